// The scheduler's per-tick costs beside the controller's, and reading a schedule beside its floor:
//   - SchedulerTickResynchronising: a tick that is not synchronised works out what should be on
//     air over 1,000 items, walking from a start 10,000 s ago through 999 follow-ups of which 100
//     have no known duration (asked again of the playlist database each time);
//   - SchedulerTickRunning: a synchronised tick over the same 1,000 items (the timed-start search
//     looks at every item after the one on air);
//   - ControllerTimerTick: one tick of the controller's 0.04 s timer on the scripted engine; the
//     scheduler's ticks share the main thread with it;
//   - ReadSchedule: reading a 1,000-line schedule file as the reader thread does (decoding,
//     splitting, one item a line with its existence and duration, the order check) beside
//     SplitScheduleLines, splitting the same text into lines alone.
// Run by hand: bench_schedule.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "CScheduler.h"
#include "CVideoPlayer.h"
#include "ScheduleFakes.h"
#include "ScheduleFile.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace {

bool ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_schedule";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    return true;
}

constexpr int kItems = 1000;

struct Bench {
    Bench()
    {
        schedule::test::useFixedTimeZone();
        folder = QStringLiteral(CORVANE_BENCH_DIR "/schedule-%1").arg(::getpid());
        QDir().mkpath(folder);
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.example.bench-schedule"),
                                                                  folder + QStringLiteral("/prefs.plist"));
        clock = static_cast<double>(schedule::test::localTime(2014, 3, 5, 21, 0, 0));
        scheduler = std::make_unique<schedule::CScheduler>(schedule::CScheduler::Services{
            documents, durations, *defaults, alerts, notifications, [this] { return clock; }, [](const QString&) {}, {}});
        // A start 10,000 s ago, then follow-ups of 20 s; every tenth has no known duration.
        const QString first = schedule::test::makePlaylistFile(QDir(folder), QStringLiteral("first.vpls"));
        durations.set(first, 20.0);
        text = schedule::scheduleFileLine(static_cast<std::time_t>(clock) - 10000, first, false);
        for (int i = 1; i < kItems; ++i) {
            const QString path = schedule::test::makePlaylistFile(QDir(folder), QStringLiteral("p%1.vpls").arg(i));
            if (i % 10 != 0) durations.set(path, 20.0);
            text += schedule::scheduleFileLine(std::nullopt, path, false);
        }
        file = folder + QStringLiteral("/Schedule.txt");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    ~Bench() { QDir(folder).removeRecursively(); }

    void load()
    {
        schedule::ScheduleItemList items;
        for (const QString& line : schedule::scheduleLines(text))
            items.push_back(std::make_shared<schedule::CScheduleItem>(line, scheduler->itemServices()));
        scheduler->setScheduleItems(std::move(items));
    }

    bool application = ensureApplication(); // before the notification center
    QString folder;
    QString text;
    QString file;
    double clock = 0.0;
    schedule::test::FakeDocuments documents;
    schedule::test::CountingDurations durations;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::notify::NotificationCenter notifications;
    std::unique_ptr<schedule::CScheduler> scheduler;
};

void BM_SchedulerTickResynchronising(benchmark::State& state)
{
    Bench b;
    b.load();
    for (auto _ : state) {
        double offset = 0.0;
        benchmark::DoNotOptimize(b.scheduler->findIndexOfItemWeShouldBePlaying(&offset));
    }
}
BENCHMARK(BM_SchedulerTickResynchronising);

void BM_SchedulerTickRunning(benchmark::State& state)
{
    Bench b;
    b.load();
    // The first playlist is on air: the first tick adopts it, and the scheduler is synchronised.
    b.documents.openDocument(b.scheduler->scheduleItems().front()->playlistURLString());
    b.documents.open.front()->playing = true;
    b.clock -= 10000.0 - 5.0;
    b.scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    b.scheduler->startScheduler();
    b.scheduler->schedulerTimer();
    if (!b.scheduler->cuedItemHasStartedFlag()) state.SkipWithError("not synchronised");
    for (auto _ : state) b.scheduler->schedulerTimer();
}
BENCHMARK(BM_SchedulerTickRunning);

void BM_ControllerTimerTick(benchmark::State& state)
{
    ensureApplication();
    const QString folder = QStringLiteral(CORVANE_BENCH_DIR "/schedule-controller-%1").arg(::getpid());
    QDir().mkpath(folder);
    platform::defaults::Defaults defaults(QStringLiteral("com.example.bench-schedule"), folder + QStringLiteral("/prefs.plist"));
    platform::alerts::RecordingPresenter alerts;
    playouttest::ScriptedEngine engine;
    playout::CVideoPlayer player(false, false,
                                 playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), defaults,
                                                                 alerts, [](const std::string&) {}});
    player.beginVideoOutputWithAudioTracks(1);
    for (auto _ : state) player.videoTimer();
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_ControllerTimerTick);

void BM_ReadSchedule(benchmark::State& state)
{
    Bench b;
    const schedule::ScheduleItemServices services = b.scheduler->itemServices();
    for (auto _ : state) {
        QFile f(b.file);
        f.open(QIODevice::ReadOnly);
        const std::optional<QString> text = schedule::decodeScheduleText(f.readAll());
        std::vector<std::shared_ptr<schedule::CScheduleItem>> items;
        std::vector<schedule::ScheduleOrderEntry> order;
        for (const QString& line : schedule::scheduleLines(*text)) {
            items.push_back(std::make_shared<schedule::CScheduleItem>(line, services));
            order.push_back({items.back()->hasStartDateTime(), items.back()->startDateTime()});
        }
        benchmark::DoNotOptimize(schedule::firstOutOfOrderLine(order));
    }
}
BENCHMARK(BM_ReadSchedule);

void BM_SplitScheduleLines(benchmark::State& state)
{
    Bench b;
    for (auto _ : state) benchmark::DoNotOptimize(schedule::scheduleLines(b.text));
}
BENCHMARK(BM_SplitScheduleLines);

} // namespace

BENCHMARK_MAIN();
