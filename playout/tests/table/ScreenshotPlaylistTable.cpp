// Pictures of a playlist window for a look by eye: a generated playlist with a clip in every row
// state (on air, paused, locked, offline, each end behaviour, in and out points, MIDI, actions,
// resize), with thumbnails and without. Writes its PNG files into the folder given as its only
// argument. Checks nothing.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "AsRunLog.h"
#include "CCustomPlaylistTableView.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "DefaultsAsRunPreferences.h"
#include "PlayoutAiring.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

using namespace playout;

namespace {

// Expects a hue from 0 to 359. The second gradient colour lies 60 degrees further on and wraps, so
// 320 gives 20 and stays a valid hue.
QImage thumbnail(int hue) {
    QImage image(80, 60, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 80, 60);
    g.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    g.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    p.drawEllipse(QPointF(40, 30), 14, 14);
    return image;
}

}  // namespace

// Returns 2 when the folder argument is missing and 0 otherwise, even if a picture could not be
// written, so a caller has to look at stderr or at the folder.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Leftovers of an interrupted run go first, so that old preferences or cached files cannot
    // change the pictures. The folder lies inside the output folder and is removed again at the
    // end.
    const QString scratch = out + QStringLiteral("/.playlist-table");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/Logs"));
    QDir().mkpath(scratch + QStringLiteral("/cache"));

    // The settings are stored before the log preferences and the player are built on the same
    // object. It is declared ahead of them, as they are handed references and it has to outlive
    // them.
    platform::defaults::Defaults defaults(QStringLiteral("com.example.screenshots"), scratch + QStringLiteral("/prefs.plist"));
    defaults.set(QStringLiteral("Video Standard Name"), "SD 50Hz (PAL)");
    defaults.set(QStringLiteral("Video Output"), "Movie File Output");
    defaults.set(QStringLiteral("Video Output Mode"), "Mode A");
    defaults.set(QStringLiteral("Audio Output"), "WAV File Output");
    defaults.set(QStringLiteral("As Run Logs Folder Path"), (scratch + QStringLiteral("/Logs")).toStdString());
    DefaultsAsRunPreferences preferences(defaults);
    AsRunLog asRun(preferences);
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    CVideoPlayer player(false, false,
                        CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), defaults, alerts,
                                               [](const std::string&) {}});
    player.beginVideoOutputWithAudioTracks(1);

    auto services = std::make_shared<ClipServices>();
    services->defaults = &defaults;
    services->alerts = &alerts;
    // Captures the player by reference, so the clips may ask for an index only while the player in
    // this function lives.
    services->newItemUniqueIndex = [&player] { return player.newItemUniqueIndex(); };
    services->diagnostic = [](const QString&) {};

    CVideoPlaylistDocument document(CVideoPlaylistDocument::Services{
        player, defaults, asRun, notifications, alerts, scratch + QStringLiteral("/cache"), nullptr, nullptr, nullptr,
        [] { return 25.0; }, {}, [](const QString&) {}, {}});

    struct Row {
        const char* name;
        double duration;
        int mode;
    };
    // The code below picks clips by their position here: 1 is trimmed, 3 has MIDI, 4 a size, 5 an
    // action, 6 is offline and 7 locked. Reordering the rows moves those states to other names.
    const Row rows[] = {{"Opening titles", 12.5, 0}, {"News at six", 1800, 0},  {"Weather", 240, 1},
                        {"Advertising break", 180, 2}, {"Station ident", 10, 3}, {"Test card", 60, 4},
                        {"Archive (missing)", 95, 0}, {"Late movie", 5400, 0},  {"Closing", 30, 0}};
    std::vector<CPlaylistItemPtr> clips;
    int hue = 0;
    for (const Row& r : rows) {
        auto c = CPlaylistItem::create(services);
        c->setFilename(QString::fromLatin1(r.name));
        c->setFileDuration(r.duration);
        // The out point starts at the full length, so a clip not trimmed below runs over its whole
        // file.
        c->setOutPoint(r.duration);
        c->setDuration(r.duration);
        c->setPlaybackMode(r.mode);
        c->setThumbnail(thumbnail(hue));
        c->setLanguagesString(QStringLiteral("ENG-FRE"));
        hue = (hue + 40) % 360;
        clips.push_back(c);
    }
    clips[1]->setInPoint(5);
    clips[1]->setOutPoint(1700);
    // Comes after both points are set, because the duration stored in the loop is still 1800 while
    // the points now span 1700 - 5 = 1695.
    clips[1]->updateDuration();
    clips[3]->setMIDIChannel(1);
    clips[3]->setMIDINote(60);
    clips[4]->setHorizontalSize(720);
    clips[4]->setVerticalSize(576);
    platform::plist::Dictionary action;
    action.set("Action Name", "Lower third");
    action.set("Action Time", 2.0);
    action.set("Action Parameter", "");
    clips[5]->setActions({platform::plist::Value(action)});
    clips[6]->setIsOffline(true);
    clips[7]->incrementLockedCount();
    document.setPlaylistArray(clips);

    auto* window = new CVideoPlaylistWindow(document, {});
    window->resize(760, 620);
    window->show();
    window->listView->setFocus();
    // The application's event loop is never entered, so showing and laying out the window happen
    // only in rounds like these.
    for (int i = 0; i < 10; ++i) app.processEvents();

    // Each picture first lets pending events run, so that changes made just before the call reach
    // the window. A failed write is reported and the remaining pictures still follow.
    auto save = [&](const QString& name) {
        for (int i = 0; i < 5; ++i) app.processEvents();
        window->listView->viewport()->repaint();
        const QString path = out + QStringLiteral("/playlist-table-") + name + QStringLiteral(".png");
        if (!window->grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    };

    // Row 0 on air (the document's own start), then paused.
    window->selectRow(0);
    document.playButtonPushed();
    // The engine reports the clip on air from now on.
    if (const PlayoutAiringPtr reading = player.currentlyReadingAiring()) {
        // The track's state has to be complete before the timer call below, which is made by hand
        // here. The reference ties the track to the airing being read; without such an airing the
        // step is skipped and the pictures are still taken.
        engine.trackPlaying = true;
        engine.trackReference = reading->reference();
        engine.trackTime = 1.0;
        player.videoTimer();
    }
    // Moves the selection off row 0, so that its on-air and paused colours are seen without the
    // selection over them.
    window->selectRow(2);
    document.setShowThumbnails(true);
    save(QStringLiteral("thumbnails-playing"));
    document.setShowThumbnails(false);
    save(QStringLiteral("list-playing"));
    // The button toggles, so this single push keeps the clip paused for all the pictures that
    // follow.
    document.pauseButtonPushed();
    document.setShowThumbnails(true);
    save(QStringLiteral("thumbnails-paused"));
    document.setShowThumbnails(false);
    save(QStringLiteral("list-paused"));
    document.setTimeCodeStart(true);
    window->listView->selectRowAlone(1);
    // Adds row 3 without clearing row 1, and the Rows flag widens the one index to the whole row,
    // so rows 1 and 3 end up selected.
    window->listView->selectionModel()->select(window->listView->model()->index(3, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    save(QStringLiteral("list-timecode-start"));
    document.stopAutoStartMode();
    document.stopPlayback();
    // Balances the lock count raised while the clips were set up.
    clips[7]->decrementLockedCount();
    // The window was built over the document, a local of this function, so it is deleted by hand
    // before the document goes out of scope.
    delete window;
    QDir(scratch).removeRecursively();
    return 0;
}
