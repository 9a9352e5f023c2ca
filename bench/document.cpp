// The playlist document's two per-tick costs beside their floors:
//   - NextItem: the next-clip search on 10,000 clips, all offline but the last, asked from clip 0,
//     against a bare loop over the same clips' offline and valid flags (the lock and the search
//     for the asking clip's row are the difference);
//   - PositionTick: a position report that writes the restart-position file (the position goes
//     back each time, so every report writes) against writing that file alone.
// Run by hand: bench_document.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "RestartPositionFile.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace {

bool ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_document";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    return true;
}

struct Bench {
    Bench() {
        folder = QStringLiteral(CORVANE_BENCH_DIR "/document-%1").arg(::getpid());
        QDir().mkpath(folder);
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.example.bench-document"),
                                                                  folder + QStringLiteral("/prefs.plist"));
        defaults->set(QStringLiteral("Audio Output"), "WAV File Output");
        preferences = std::make_unique<playout::DefaultsAsRunPreferences>(*defaults);
        asRun = std::make_unique<playout::AsRunLog>(*preferences);
        player = std::make_unique<playout::CVideoPlayer>(
            false, false,
            playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), *defaults, alerts,
                                            [](const std::string&) {}});
        player->beginVideoOutputWithAudioTracks(1);
        clipServices = std::make_shared<playout::ClipServices>();
        clipServices->defaults = defaults.get();
        document = std::make_unique<playout::CVideoPlaylistDocument>(playout::CVideoPlaylistDocument::Services{
            *player, *defaults, *asRun, notifications, alerts, folder, nullptr, nullptr, nullptr, {}, {},
            [](const QString&) {}, {}});
    }
    ~Bench() {
        document.reset();
        QDir(folder).removeRecursively();
    }

    std::vector<playout::CPlaylistItemPtr> clips(std::size_t count, bool offlineButLast) {
        std::vector<playout::CPlaylistItemPtr> made;
        for (std::size_t i = 0; i < count; ++i) {
            auto c = playout::CPlaylistItem::create(clipServices);
            c->setDuration(10);
            c->setIsOffline(offlineButLast && i + 1 < count);
            made.push_back(c);
        }
        return made;
    }

    bool application = ensureApplication();  // before the notification center
    QString folder;
    playouttest::ScriptedEngine engine;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::unique_ptr<playout::DefaultsAsRunPreferences> preferences;
    std::unique_ptr<playout::AsRunLog> asRun;
    platform::notify::NotificationCenter notifications;
    std::unique_ptr<playout::CVideoPlayer> player;
    std::shared_ptr<playout::ClipServices> clipServices;
    std::unique_ptr<playout::CVideoPlaylistDocument> document;
};

void BM_NextItem(benchmark::State& state) {
    Bench b;
    auto clips = b.clips(10000, true);
    b.document->setPlaylistArray(clips);
    b.document->setChain(true);
    for (auto _ : state) benchmark::DoNotOptimize(b.document->nextItem(clips.front().get(), true, true));
}
BENCHMARK(BM_NextItem);

void BM_NextItemFloor(benchmark::State& state) {
    Bench b;
    auto clips = b.clips(10000, true);
    for (auto _ : state) {
        const playout::CPlaylistItem* found = nullptr;
        for (std::size_t i = 1; i < clips.size() && found == nullptr; ++i)
            if (!clips[i]->isOffline() && clips[i]->isValid()) found = clips[i].get();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NextItemFloor);

void BM_PositionTick(benchmark::State& state) {
    Bench b;
    auto clips = b.clips(3, false);
    b.document->setPlaylistArray(clips);
    b.document->startPlayback(0, 0, false, false);
    b.document->itemHasStartedPlayingBack(clips[0]);
    double position = 100;
    for (auto _ : state) {
        // Every report goes back by a little, so each one writes the file.
        b.document->itemPositionHasChanged(clips[0], position);
        position -= 0.001;
    }
}
BENCHMARK(BM_PositionTick);

void BM_RestartFileAlone(benchmark::State& state) {
    Bench b;
    const QString file = b.folder + QStringLiteral("/alone.plist");
    double position = 100;
    for (auto _ : state) {
        playout::writeRestartPositionFile(file, QString(), 0, position);  // as the untitled document writes
        position -= 0.001;
    }
}
BENCHMARK(BM_RestartFileAlone);

}  // namespace

BENCHMARK_MAIN();
