// Pictures of a playlist window with its clip inspector open for a look by eye: the window at its
// default width grown by the inspector, a PAL clip of anamorphic 16:9 (a round disc) and one of
// 4:3 in the preview, letterboxed. Writes its PNG files into the folder given as its only
// argument (the movies are made there by the ffmpeg command). Checks nothing.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <memory>

#include "AsRunLog.h"
#include "CClipDrawerController.h"
#include "CPlaylistItem.h"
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

using namespace playout;

namespace {

// A 720x576 movie of the given pixel aspect with a disc that is round as the picture is shown.
bool makeMovie(const QString& path, const char* pixelAspect, double sar) {
    // The disc test stretches X by the pixel aspect, so distances are measured as the picture is
    // shown and not as it is stored. The radius is H/4 = 144 lines; at 64/45 the disc reaches only
    // about 101 stored pixels to each side and turns round once the pixels are widened. Around it
    // the test picture is dimmed to 60 percent.
    const QString disc = QStringLiteral("testsrc=s=720x576:r=25:d=1,format=yuv444p,geq=lum='if(lt(hypot((X-W/2)*%1,Y-H/2),H/4),235,lum(X,Y)*0.6)':cb='cb(X,Y)':cr='cr(X,Y)',setsar=%2")
                             .arg(sar)
                             .arg(QString::fromLatin1(pixelAspect));
    QProcess ffmpeg;
    // The arguments reach ffmpeg as a list with no shell between, so the spaces in the movie names
    // need no quoting.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                                            QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                            QStringLiteral("-i"), disc, QStringLiteral("-c:v"), QStringLiteral("rawvideo"),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("uyvy422"), QStringLiteral("-tag:v"),
                                            QStringLiteral("2vuy"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The application comes before the argument check because it takes Qt's own options, such as
    // -platform, out of argc and argv; the check then counts only the program's name and the
    // folder.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QString scratch = out + QStringLiteral("/.clip-inspector");
    // A run that ended early leaves this folder behind, so it is emptied first and no old
    // preferences or cache reach the pictures.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/Logs"));
    QDir().mkpath(scratch + QStringLiteral("/cache"));
    const QString wide = scratch + QStringLiteral("/Anamorphic 16x9.mov");
    const QString narrow = scratch + QStringLiteral("/PAL 4x3.mov");
    // The shown widths follow from the stored 720: 720 * 64/45 = 1024, and 1024x576 is 16:9; 720 *
    // 16/15 = 768, and 768x576 is 4:3.
    if (!makeMovie(wide, "64/45", 64.0 / 45.0) || !makeMovie(narrow, "16/15", 16.0 / 15.0)) {
        std::fprintf(stderr, "ffmpeg could not make the movies\n");
        return 1;
    }

    platform::defaults::Defaults defaults(QStringLiteral("com.example.screenshots"), scratch + QStringLiteral("/prefs.plist"));
    defaults.set(QStringLiteral("As Run Logs Folder Path"), (scratch + QStringLiteral("/Logs")).toStdString());
    DefaultsAsRunPreferences preferences(defaults);
    AsRunLog asRun(preferences);
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    // The player and the document are declared after the engine, defaults and alerts they are
    // given, so they are destroyed before them.
    CVideoPlayer player(false, false,
                        CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), defaults, alerts,
                                               [](const std::string&) {}});
    player.beginVideoOutputWithAudioTracks(1);
    auto services = std::make_shared<ClipServices>();
    services->defaults = &defaults;
    services->alerts = &alerts;
    services->newItemUniqueIndex = [&player] { return player.newItemUniqueIndex(); };
    services->diagnostic = [](const QString&) {};
    CVideoPlaylistDocument document(CVideoPlaylistDocument::Services{
        player, defaults, asRun, notifications, alerts, scratch + QStringLiteral("/cache"), nullptr, nullptr, nullptr,
        [] { return 25.0; }, {}, [](const QString&) {}, {}});
    std::vector<CPlaylistItemPtr> clips;
    // The order here sets the rows that save() selects below: 0 is the anamorphic clip, 1 the 4:3
    // one.
    for (const QString& path : {wide, narrow}) {
        auto c = CPlaylistItem::create(services);
        c->setFile(path, false);
        clips.push_back(c);
    }
    document.setPlaylistArray(clips);

    auto* window = new CVideoPlaylistWindow(document, {});
    window->resize(760, 620);
    window->show();
    for (int i = 0; i < 10; ++i) app.processEvents();
    document.toggleDrawer();

    auto save = [&](int row, const QString& name) {
        window->selectRow(row);
        MoviePreviewWidget* preview = window->drawer->movieView;
        // Times count in units of the time scale, so half the scale is half a second, the middle
        // of the one-second movie.
        preview->setCurrentTime(preview->timeScale() / 2);
        // The picture arrives through the event loop, so events are run until the preview reports
        // exactly the time asked for. After 10 seconds the wait ends and the window is saved as it
        // stands.
        QElapsedTimer timer;
        timer.start();
        while (preview->pictureTime() != preview->timeScale() / 2 && timer.elapsed() < 10000) app.processEvents();
        for (int i = 0; i < 10; ++i) app.processEvents();
        const QString path = out + QStringLiteral("/clip-inspector-") + name + QStringLiteral(".png");
        if (!window->grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    };
    save(0, QStringLiteral("anamorphic-16x9"));
    save(1, QStringLiteral("pal-4x3"));
    // The window works on the document, a local of main, so it is deleted while the document still
    // exists.
    delete window;
    QDir(scratch).removeRecursively();
    return 0;
}
