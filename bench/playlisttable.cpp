// The playlist table and the adding of a folder beside their floors, in one run:
//   - scroll: a 1,000-clip table with thumbnails painted from the top to the bottom, a quarter of
//     a page at a time, against a plain QTableView over a QStandardItemModel holding the same
//     texts and pictures (goal: at most 2x);
//   - folder: a folder of 200 small clips (made with the ffmpeg command on the first run) added to
//     a playlist, against giving each of the same files to a new clip alone (goal: at most 1.2x).
// Medians of each. Run by hand: bench_playlisttable [--runs N].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include "AsRunLog.h"
#include "CCustomPlaylistTableView.h"
#include "CPlaylistItem.h"
#include "CTimeCodeFormatter.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the vector by value, so sorting leaves the caller's run order alone. An even count gives
// the upper of the two middle values (of 4 sorted values, the third), not their mean; an empty
// vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Paints the viewport at every quarter page from the top to the bottom; seconds.
double ScrollThrough(QTableView& view) {
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    // Both views are stepped by their own page. The lower bound of 1 matters because the integer
    // division gives 0 for a page step under 4, and the loop below would then never advance.
    const int step = std::max(1, bar->pageStep() / 4);
    const auto start = Clock::now();
    // The exit test comes after the painting, so the bottom position is painted exactly once even
    // when the step does not divide the range. With a maximum of 100 and a step of 30 the bar goes
    // to 0, 30, 60, 90 and then 100 (value 120, clamped). A view with nothing to scroll is painted
    // once.
    for (int value = 0;; value += step) {
        bar->setValue(std::min(value, bar->maximum()));
        // render() paints at once into the image, so the cost falls inside the timed span;
        // update() would only queue a repaint for the event loop.
        view.viewport()->render(&image);
        if (value >= bar->maximum()) break;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An existing readable file is taken as it is. Otherwise ffmpeg writes to a ".part" name and mv
// renames it only on success, so an interrupted run leaves nothing that the next one would accept.
// "-f mov" is needed because ffmpeg cannot tell the container from the ".part" ending.
bool MakeClip(const std::string& path) {
    if (access(path.c_str(), R_OK) == 0) return true;
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.2 -c:v prores_ks -profile:v 0 "
        "-c:a pcm_s16le -ac 1 -f mov '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    // The loop stops one short of the end so that argv[i + 1] exists; a trailing "--runs" without
    // a number is ignored. Text that is not a number becomes 0 and is raised to 1, so each figure
    // has at least one run.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    // Has to come before the QApplication, which picks its platform plugin when constructed. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = QStringLiteral(CORVANE_BENCH_DIR) + QStringLiteral("/playlisttable");
    QDir().mkpath(dir + QStringLiteral("/Logs"));

    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.PlaylistTableBench"),
                                          dir + QStringLiteral("/prefs.plist"));
    platform::plist::Dictionary registered;
    registered.set("Path Prefix", "");
    registered.set("Logos Folder Path", "");
    registered.set("Enforce Audio Languages", false);
    registered.set("Generate Logs", false);
    defaults.registerDefaults(registered);
    playout::DefaultsAsRunPreferences preferences(defaults);
    playout::AsRunLog asRun(preferences);
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    playout::CVideoPlayer player(false, false,
                                 playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), defaults,
                                                                 alerts, [](const std::string&) {}});
    // Holds plain addresses of defaults and alerts. Both are declared earlier in main and so are
    // destroyed after the clips that share these services.
    auto services = std::make_shared<playout::ClipServices>();
    services->defaults = &defaults;
    services->alerts = &alerts;
    services->diagnostic = [](const QString&) {};
    auto newDocument = [&] {
        return std::make_unique<playout::CVideoPlaylistDocument>(playout::CVideoPlaylistDocument::Services{
            player, defaults, asRun, notifications, alerts, QString(), nullptr, nullptr, nullptr, [] { return 25.0; },
            {}, [](const QString&) {}, {}});
    };

    // ---- scrolling ----
    auto document = newDocument();
    std::vector<playout::CPlaylistItemPtr> clips;
    QStandardItemModel plain(1000, 7);
    CTimeCodeFormatter timecode;
    for (int i = 0; i < 1000; ++i) {
        QImage thumbnail(80, 60, QImage::Format_RGB32);
        // 37 and 360 have no common factor, so the hue repeats only after 360 rows and
        // neighbouring thumbnails differ: row 10 gets 370 % 360 = 10.
        thumbnail.fill(QColor::fromHsv((i * 37) % 360, 150, 200));
        auto clip = playout::CPlaylistItem::create(services);
        clip->setFilename(QStringLiteral("Clip number %1.mov").arg(i));
        clip->setFileDuration(30 + i % 60);
        clip->setOutPoint(30 + i % 60);
        clip->setDuration(30 + i % 60);
        clip->setThumbnail(thumbnail);
        clip->setLanguagesString(QStringLiteral("ENG-FRE"));
        clip->setPlaybackMode(i % 5);
        clips.push_back(clip);
        // The model takes ownership of each item given to setItem, so none is deleted here.
        plain.setItem(i, 0, new QStandardItem(QIcon(QPixmap::fromImage(thumbnail)), QString()));
        plain.setItem(i, 2, new QStandardItem(clip->filename() + QStringLiteral("  ") +
                                              timecode.stringForObjectValue(clip->duration())));
        plain.setItem(i, 4, new QStandardItem(timecode.stringForObjectValue(i * 30.0)));
        auto* logo = new QStandardItem;
        logo->setCheckable(true);
        plain.setItem(i, 5, logo);
    }
    document->setPlaylistArray(clips);
    CCustomPlaylistTableView table(*document);
    QTableView reference;
    reference.setModel(&plain);
    // 64x48 keeps the 4:3 shape of the 80x60 thumbnails, and the row height of 54 leaves 6 pixels
    // around it.
    reference.setIconSize(QSize(64, 48));
    reference.verticalHeader()->setDefaultSectionSize(54);
    reference.verticalHeader()->hide();
    for (QTableView* v : {static_cast<QTableView*>(&table), &reference}) {
        v->resize(760, 480);
        v->show();
    }
    // Handles the pending show and layout events now, so they don't land in the first timed pass.
    app.processEvents();
    std::vector<double> ours, floor;
    for (int run = 0; run < runs; ++run) {
        // The two views alternate within each run, so a slow change in machine load touches both
        // medians.
        ours.push_back(ScrollThrough(table));
        floor.push_back(ScrollThrough(reference));
    }
    std::printf("scrolling 1,000 clips with thumbnails end to end, %d runs\n", runs);
    std::printf("  playlist table        median %8.2f ms\n", Median(ours) * 1e3);
    std::printf("  QStandardItemModel    median %8.2f ms  (ratio %.2f, goal <= 2)\n", Median(floor) * 1e3,
                Median(ours) / std::max(1e-9, Median(floor)));

    // ---- a folder of 200 clips ----
    const std::string source = (dir + QStringLiteral("/clip.mov")).toStdString();
    if (!MakeClip(source)) {
        std::fprintf(stderr, "cannot make %s\n", source.c_str());
        return 1;
    }
    const QString folder = dir + QStringLiteral("/Folder");
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < 200; ++i) {
        // Pads to three digits, as in "clip 007.mov", so name order is also number order.
        const QString path = folder + QStringLiteral("/clip %1.mov").arg(i, 3, 10, QLatin1Char('0'));
        // Copies from an earlier run are reused.
        if (!QFile::exists(path)) QFile::copy(QString::fromStdString(source), path);
        files << path;
    }
    std::vector<double> adding, alone;
    for (int run = 0; run < runs; ++run) {
        // A fresh document for each run, built before the clock starts, so the row count below
        // covers this run's adding alone.
        auto target = newDocument();
        auto start = Clock::now();
        target->addFilesAndDirectoriesToPlaylist({folder}, 0);
        adding.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // With any other count the two timings would cover different amounts of work and the ratio
        // would mean nothing, so the benchmark stops here.
        if (target->numberOfRowsInTableView() != 200) {
            std::fprintf(stderr, "the folder added %d clips\n", target->numberOfRowsInTableView());
            return 1;
        }
        start = Clock::now();
        // Keeps every clip alive until the time has been read, so destroying them is not part of
        // the figure.
        std::vector<playout::CPlaylistItemPtr> kept;
        for (const QString& path : files) {
            auto clip = playout::CPlaylistItem::create(services);
            clip->setFile(path, false);
            kept.push_back(clip);
        }
        alone.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("adding a folder of 200 clips, %d runs\n", runs);
    std::printf("  folder added          median %8.2f ms\n", Median(adding) * 1e3);
    std::printf("  setFile alone         median %8.2f ms  (ratio %.2f, goal <= 1.2)\n", Median(alone) * 1e3,
                Median(adding) / std::max(1e-9, Median(alone)));
    return 0;
}
