// Pictures of the playlist window and its sheets for a look by eye: screenshot_sheets <folder>
// writes one PNG of the window, one per sheet (MIDI assignment, offline clip, playlist settings, in
// and out points, actions) and of the clip inspector drawer, over a playlist on the scripted
// engine, with a small clip made by the ffmpeg command.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <tuple>

#include "AsRunLog.h"
#include "CActionsManager.h"
#include "CClipDrawerController.h"
#include "CDocumentSheets.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "DefaultsAsRunPreferences.h"
#include "MoviePreviewWidget.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace {

// Runs the event loop for 20 rounds and sleeps 10 ms after each, so shows, layouts, paints and
// results handed over from other threads reach the screen before a grab. A call lasts at least 200
// ms and waits for no particular condition: whatever needs longer is missing from the picture.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Grabs the smallest rectangle holding both frames, so a sheet that reaches past its window is not
// cut off.
bool save(QWidget* window, QDialog* sheet, const QString& path) {
    settle();
    // The sheet over its window, as the user sees it.
    const QRect area = window->frameGeometry().united(sheet->frameGeometry());
    QPixmap picture = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // A desktop that gives no screen grab, or a sliver under 10 pixels wide, makes the sheet
    // render itself; the picture then shows the sheet without the window behind it.
    if (picture.isNull() || picture.width() < 10) picture = sheet->grab();
    // The image format follows from the file name's suffix, so callers have to pass a name ending
    // in .png.
    const bool ok = picture.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// The same steps as save, for the window's own frame; the fallback picture lacks the title bar,
// which the desktop draws.
bool saveWindow(QWidget* window, const QString& path) {
    settle();
    const QRect area = window->frameGeometry();
    QPixmap picture = QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (picture.isNull() || picture.width() < 10) picture = window->grab();
    const bool ok = picture.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when the setup fails or a picture could not be
// written, 0 when all were written.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_sheets <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString work = QDir(out).filePath(QStringLiteral(".sheets-work"));
    QDir().mkpath(work);
    const QString clipPath = QDir(work).filePath(QStringLiteral("Clip.mov"));
    QProcess ffmpeg;
    // Two seconds of a 320 by 180 test pattern at 25 frames a second, uncompressed: 50 frames of
    // 115,200 bytes, close to 6 MB. The -y option overwrites a clip left by a run that ended
    // early, where ffmpeg would otherwise ask.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=320x180:r=25:d=2"),
                  QStringLiteral("-c:v"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("uyvy422"), QStringLiteral("-tag:v"), QStringLiteral("2vuy"), clipPath});
    // The wait also fails when ffmpeg could not be started, so a machine without it ends here too.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    // From here on each object is handed to later ones, and locals are destroyed in reverse order:
    // the document goes before the player, the log and the preferences it was given. Keep the
    // declarations in this order.
    platform::defaults::Defaults defaults("com.example.screenshot-sheets", QDir(work).filePath("prefs.plist"));
    playout::DefaultsAsRunPreferences preferences(defaults);
    playout::AsRunLog asRun(preferences);
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    playout::CVideoPlayer player(false, false,
                                 {engine, playouttest::startingClipCallbacks(), defaults, alerts, [](const std::string&) {}});
    // The frame rate callback answers 25, the rate the test clip was made at.
    playout::CVideoPlaylistDocument document({player, defaults, asRun, notifications, alerts, work, nullptr, nullptr,
                                              nullptr, [] { return 25.0; }, {}, [](const QString&) {}, {}});
    // The actions folder the name popup lists: two scripts; the clip's third action names one that
    // is gone.
    const QString actionsFolder = QDir(work).filePath(QStringLiteral("Actions"));
    QDir().mkpath(actionsFolder);
    for (const QString& name : {QStringLiteral("Show Title.sh"), QStringLiteral("Logo On.sh")}) {
        QFile script(QDir(actionsFolder).filePath(name));
        if (!script.open(QIODevice::WriteOnly)) return 1;
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    CActionsManager actionsManager(actionsFolder, [](const QString&) {});
    // The services hold plain pointers to locals of main, so those locals must outlive every clip
    // made with them.
    auto clipServices = std::make_shared<playout::ClipServices>();
    clipServices->defaults = &defaults;
    clipServices->alerts = &alerts;
    clipServices->diagnostic = [](const QString&) {};
    clipServices->actionsManager = &actionsManager;
    document.setClipServices(clipServices);
    // The clip takes its services from the document, so setClipServices has to come first.
    auto clip = playout::CPlaylistItem::create(document.clipServices());
    clip->setFile(clipPath, false);
    platform::plist::Array actions;
    // The first entry spells out its tuple type and the braced ones convert to it. Name and
    // parameter are therefore C strings, turned into std::string below.
    for (auto [time, name, parameter] :
         {std::tuple{0.5, "Show Title", "lower third"}, {1.2, "Logo On", ""}, {1.6, "Station ID", "gone"}}) {
        platform::plist::Dictionary action;
        action.set(playout::clipkeys::kActionName, std::string(name));
        action.set(playout::clipkeys::kActionTime, time);
        action.set(playout::clipkeys::kActionParameter, std::string(parameter));
        actions.emplace_back(std::move(action));
    }
    clip->setActions(actions);
    document.setPlaylistArray({clip});

    auto* window = new CVideoPlaylistWindow(document, {});
    window->move(40, 40);
    window->show();
    settle();
    CDocumentSheets* sheets = window->sheets;
    bool ok = true;
    // The &= operator always evaluates its right side, so one failed picture does not stop the
    // later ones from being taken.
    ok &= saveWindow(window, QDir(out).filePath("playlist-window.png"));

    // Each sheet is opened through the document, pictured and cancelled before the next is opened.
    document.assignMIDINoteToPlayButton();
    document.setAssignMIDINoteFields(0, 60);
    sheets->assignMIDINoteFieldsChanged();
    ok &= save(window, sheets->assignMIDINotePanel(), QDir(out).filePath("sheet-assign-midi-note.png"));
    document.cancelAssignMIDINote();

    // Nothing here creates a file at this path; it is only set, before the sheet opens.
    document.setLastOfflineClipPath(QDir(work).filePath("Offline Clip"));
    document.offlineClipSettingsButtonPushed();
    ok &= save(window, sheets->offlineClipSettingsPanel(), QDir(out).filePath("sheet-offline-clip.png"));
    document.cancelOfflineClipSettingsButtonPushed();

    document.playlistSettingsButtonPushed();
    ok &= save(window, sheets->playlistSettingsPanel(), QDir(out).filePath("sheet-playlist-settings.png"));
    document.cancelPlaylistSettingsButtonPushed();

    document.configureButton(0);
    // Times are in movie units and the time scale is the units in one second, so this moves to one
    // second, halfway through the clip. The picture is decoded on another thread and has only the
    // settling time in save to arrive.
    sheets->configurationPreview()->setCurrentTime(sheets->configurationPreview()->timeScale());
    ok &= save(window, sheets->clipConfigurationPanel(), QDir(out).filePath("sheet-in-out-points.png"));
    document.cancelConfigurationAction();

    document.editActions(0);
    ok &= save(window, sheets->actionsPanel(), QDir(out).filePath("sheet-actions.png"));
    document.cancelActionsSetting();

    // The clip inspector drawer beside the table, its clip selected, then its position and size sheet.
    window->resize(window->width() + 360, window->height());
    document.toggleDrawer();
    window->selectRow(0);
    window->drawer->setSelectedItems({0});
    ok &= saveWindow(window, QDir(out).filePath("drawer.png"));
    window->drawer->setResizeButtonPushed();
    ok &= save(window, window->drawer->resizePanel, QDir(out).filePath("drawer-position-and-size.png"));
    window->drawer->cancelResizeButtonPushed();

    // The window was given the document by reference, so it is deleted while the document still
    // exists.
    delete window;
    document.windowWillClose();
    // Only a run that gets this far removes the work folder; the early returns above leave it
    // behind.
    QDir(work).removeRecursively();
    return ok ? 0 : 1;
}
