// The scheduler on recording fake documents, a counting playlist database and a settable clock,
// its ticks driven by hand; the reader thread with the main thread's event loop.
#include "CPlaylistDatabase.h"
#include "CScheduler.h"
#include "PlaylistDatabaseDurations.h"
#include "ScheduleFakes.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace schedule {
namespace {

using test::FakeDocument;

constexpr double kMinute = 60.0;

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useFixedTimeZone();
        ASSERT_TRUE(folder.isValid());
        // Table cases run SetUp again: each starts with no documents, alerts or lines.
        scheduler.reset();
        documents.open.clear();
        documents.unopenable.clear();
        documents.offlineClips.clear();
        documents.opened.clear();
        documents.closed.clear();
        alerts.clear();
        log.clear();
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.plenwickmedia.ScheduleTests"),
                                                                  folder.filePath(QStringLiteral("prefs.plist")));
        clock = static_cast<double>(test::localTime(2014, 3, 5, 21, 0, 0));
        scheduler = std::make_unique<CScheduler>(CScheduler::Services{
            documents, durations, *defaults, alerts, center, [this] { return clock; },
            [this](const QString& line) {
                std::lock_guard lock(logMutex);
                log << line;
            },
            [] { return std::optional<QRect>(QRect(10, 40, 1900, 1000)); }});
    }
    void TearDown() override { scheduler.reset(); }

    // A playlist file named `name` lasting `seconds`.
    QString playlist(const QString& name, double seconds)
    {
        const QString path = test::makePlaylistFile(QDir(folder.path()), name + QStringLiteral(".vpls"));
        durations.set(path, seconds);
        return path;
    }
    // A line starting `fromNow` seconds from the clock's now, or untimed.
    QString line(std::optional<double> fromNow, const QString& path, bool loop = false) const
    {
        std::optional<std::time_t> start;
        if (fromNow) start = static_cast<std::time_t>(clock + *fromNow);
        return scheduleFileLine(start, path, loop).chopped(1);
    }
    void load(const QStringList& lines)
    {
        ScheduleItemList items;
        for (const QString& l : lines) items.push_back(std::make_shared<CScheduleItem>(l, scheduler->itemServices()));
        scheduler->setScheduleItems(std::move(items));
    }
    void enable()
    {
        scheduler->setSchedulerStatus(kSchedulerEnabled);
        scheduler->startScheduler();
    }
    std::shared_ptr<FakeDocument> doc(const QString& path) { return documents.document(path); }
    CScheduleItem& item(int i) { return *scheduler->scheduleItems()[static_cast<std::size_t>(i)]; }
    bool logged(const QString& text)
    {
        std::lock_guard lock(logMutex);
        return log.contains(text);
    }
    // A playlist on air, named by the document of `path` when given.
    void started(const QString& path = {})
    {
        QObject* sender = path.isEmpty() ? nullptr : &doc(path)->sender;
        center.post(QStringLiteral("PlaylistDocumentStarted"), sender);
    }
    // The end of playback, named by the document of `path` when given.
    void finished(const QString& path = {})
    {
        QObject* sender = path.isEmpty() ? nullptr : &doc(path)->sender;
        center.post(QStringLiteral("PlaylistDocumentHasFinish"), sender);
    }

    QTemporaryDir folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    test::FakeDocuments documents;
    test::CountingDurations durations;
    platform::alerts::RecordingPresenter alerts;
    platform::notify::NotificationCenter center;
    double clock = 0.0;
    std::mutex logMutex;
    QStringList log;
    std::unique_ptr<CScheduler> scheduler;
};

TEST_F(SchedulerTest, TimedPlaylistIsOpenedAheadAndStartedWhenItsMomentPasses)
{
    const QString a = playlist(QStringLiteral("A"), 60.0), b = playlist(QStringLiteral("B"), 120.0);
    load({line(-100.0, a), line(25.0, b)});
    enable();
    scheduler->schedulerTimer();
    EXPECT_TRUE(item(1).alreadyOpened());
    EXPECT_FALSE(item(0).alreadyOpened());
    EXPECT_EQ(scheduler->previousIndex(), 0); // shown as just played
    EXPECT_TRUE(scheduler->isPlaying(0));
    EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), -1);
    EXPECT_TRUE(alerts.alerts().empty());

    // Its one-shot timer is set for its moment.
    EXPECT_EQ(scheduler->timedStartIndex(), 1);
    clock += 24.9;
    scheduler->schedulerTimer();
    EXPECT_FALSE(doc(b)->playing);
    // A tick that comes after the moment before the timer did starts it as the timer would: from
    // its first frame, not joined part-way at an offset.
    clock += 0.3;
    scheduler->schedulerTimer();
    EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 1);
    EXPECT_EQ(doc(b)->calls.filter(QStringLiteral("start")), QStringList{QStringLiteral("start 0 0 0 1")});
    EXPECT_EQ(scheduler->timedStartIndex(), -1);
    EXPECT_TRUE(logged(QStringLiteral("CScheduler:schedulerTimer: Successfully started playlist ") + b));
    EXPECT_FALSE(logged(QStringLiteral("*** OFFSET : 0.200000")));
    started();
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);
    EXPECT_EQ(doc(b)->windowAt, QPoint(10, 40));
}

TEST_F(SchedulerTest, ResynchronisesPartWayIntoFollowUpsAndLoops)
{
    struct Case {
        const char* name;
        double sinceStart;
        bool firstLoops;
        double firstDuration;
        int index;
        double offset;
    };
    const Case cases[] = {
        {"300 s into the follow-up", 600.0, false, 300.0, 1, 300.0},
        {"a loop's end stays at its end", 600.0, true, 300.0, 0, 300.0},
        {"a loop part-way", 650.0, true, 300.0, 0, 50.0},
        {"a loop many times over", 3000.0 * 300.0 + 2.0, true, 300.0, 0, 2.0},
        {"inside the first", 10.0, false, 300.0, 0, 10.0},
        {"a loop of no known duration starts at its beginning", 600.0, true, 0.0, 0, 0.0},
        {"a missing playlist is passed over", 200.0, false, 0.0, 1, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QString a = playlist(QStringLiteral("A"), c.firstDuration), b = playlist(QStringLiteral("B"), 600.0);
        load({line(-c.sinceStart, a, c.firstLoops), line(std::nullopt, b)});
        double offset = -1.0;
        EXPECT_EQ(scheduler->findIndexOfItemWeShouldBePlaying(&offset), kScheduleFound);
        EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), c.index);
        EXPECT_DOUBLE_EQ(offset, c.offset);

        enable();
        scheduler->schedulerTimer();
        auto d = doc(c.index == 0 ? a : b);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->calls.filter(QStringLiteral("startAt")), QStringList{QStringLiteral("startAt %1 0 1").arg(c.offset)});
        TearDown();
    }
}

TEST_F(SchedulerTest, FinishedAndUnsynchronisableSchedules)
{
    const QString a = playlist(QStringLiteral("A"), 300.0), b = playlist(QStringLiteral("B"), 100.0);
    load({line(-600.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Schedule finished."));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("Please verify the schedule file and try again."));
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
    EXPECT_FALSE(scheduler->isSchedulerRunning());
    EXPECT_TRUE(logged(QStringLiteral("CScheduler: scheduleAlreadyFinished")));

    for (const QStringList& lines : {QStringList{line(std::nullopt, a), line(std::nullopt, b)}, QStringList{}}) {
        alerts.clear();
        load(lines);
        enable();
        scheduler->schedulerTimer();
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Could not resynchronize."));
        EXPECT_FALSE(scheduler->isSchedulerRunning());
        EXPECT_EQ(scheduler->display().enableDisableButtonTitle, QStringLiteral("Enable"));
        EXPECT_EQ(scheduler->display().statusLEDImage, QStringLiteral("RedLED"));
        EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Disabled"));
        EXPECT_EQ(scheduler->status(), kSchedulerEnabled); // stopping leaves the status
        EXPECT_TRUE(logged(QStringLiteral("CScheduler:schedulerTimer: could not resynchronize.")));
    }
}

TEST_F(SchedulerTest, ExactlyThirtySecondsAhead)
{
    const QString a = playlist(QStringLiteral("A"), 600.0), b = playlist(QStringLiteral("B"), 600.0);
    // Resynchronising: opened only when less than 30 s remain.
    load({line(30.0, a)});
    enable();
    scheduler->schedulerTimer();
    EXPECT_FALSE(item(0).alreadyOpened());
    clock += 0.1;
    scheduler->schedulerTimer();
    EXPECT_TRUE(item(0).alreadyOpened());

    // Running: opened at 30 s or less.
    SetUp();
    const QString c = playlist(QStringLiteral("C"), 600.0), e = playlist(QStringLiteral("E"), 600.0);
    load({line(-10.0, c), line(30.0, e)});
    enable();
    scheduler->schedulerTimer(); // joins C
    started();
    clock -= 0.1;
    scheduler->schedulerTimer();
    EXPECT_FALSE(item(1).alreadyOpened());
    clock += 0.1;
    scheduler->schedulerTimer();
    EXPECT_TRUE(item(1).alreadyOpened());
    EXPECT_EQ(doc(e)->windowAt, QPoint(525, 40)); // placed as the next
    (void)b;
}

TEST_F(SchedulerTest, FollowUpOpenedAtThirtyAndCuedAtTwentySeconds)
{
    const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 120.0);
    load({line(-10.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    started();
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
    EXPECT_TRUE(item(0).alreadyStarted()); // the first item is marked like the others
    auto da = doc(a);
    for (const double remaining : {100.0, 30.1}) {
        da->remaining = remaining;
        scheduler->schedulerTimer();
        EXPECT_FALSE(item(1).alreadyOpened()) << remaining;
    }
    da->remaining = 30.0;
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(1).alreadyOpened());
    EXPECT_EQ(doc(b)->windowAt, QPoint(525, 40));
    EXPECT_TRUE(logged(QStringLiteral("$$$ Successfully opened playlist %1 (For scheduled Item at Index: 1)").arg(b)));
    da->remaining = 20.1;
    scheduler->schedulerTimer();
    EXPECT_FALSE(item(1).alreadyCued());
    da->remaining = 20.0;
    scheduler->schedulerTimer();
    EXPECT_TRUE(item(1).alreadyCued());
    EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 1);
    scheduler->schedulerTimer();
    EXPECT_EQ(doc(b)->count(QStringLiteral("loadAsNext")), 1);

    // The engine hands over: A finished, B went on air.
    finished();
    EXPECT_FALSE(da->usedByScheduler); // the first item is released like the others
    da->playing = false;
    doc(b)->playing = true;
    started();
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);
    EXPECT_EQ(da->count(QStringLiteral("requestClose")), 1);
    EXPECT_TRUE(item(1).alreadyStarted());
    EXPECT_EQ(doc(b)->windowAt, QPoint(10, 40));

    finished();
    EXPECT_TRUE(logged(QStringLiteral("Finish playing last scheduled playlist.")));
    EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
    EXPECT_FALSE(scheduler->isSchedulerRunning());
    EXPECT_EQ(doc(b)->count(QStringLiteral("requestClose")), 1);
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), -1);
}

TEST_F(SchedulerTest, NothingPlayingPreparesNoFollowUp)
{
    const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 120.0);
    load({line(-10.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    started();
    doc(a)->playing = false; // 100.0 s remain when nothing plays
    for (int i = 0; i < 3; ++i) scheduler->schedulerTimer();
    EXPECT_FALSE(item(1).alreadyOpened());
    EXPECT_EQ(scheduler->currentPlayingDocumentRemainingTime(), 100.0);
}

TEST_F(SchedulerTest, AFailedOpenOrCueTriesTheNext)
{
    for (const bool failOpen : {true, false}) {
        SCOPED_TRACE(failOpen ? "open fails" : "cue fails");
        SetUp();
        const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 120.0),
                      c = playlist(QStringLiteral("C"), 120.0);
        if (failOpen) documents.unopenable << b;
        load({line(-10.0, a), line(std::nullopt, b), line(std::nullopt, c)});
        enable();
        scheduler->schedulerTimer();
        started();
        doc(a)->remaining = 30.0;
        scheduler->schedulerTimer();
        if (!failOpen) doc(b)->loadAsNextAnswer = false;
        doc(a)->remaining = 19.0;
        scheduler->schedulerTimer();
        EXPECT_TRUE(item(2).alreadyCued());
        EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 2);
        EXPECT_TRUE(logged(failOpen ? QStringLiteral("$$$ Could not open the playlist ") + b
                                    : QStringLiteral("$$$ Could not cue the playlist ") + b));
        TearDown();
    }
}

TEST_F(SchedulerTest, TimedStartClosesEarlierItemsUnlessOfTheSamePlaylist)
{
    const QString a = playlist(QStringLiteral("A"), 600.0), b = playlist(QStringLiteral("B"), 600.0);
    load({line(-10.0, a), line(std::nullopt, b), line(25.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    started();
    doc(a)->remaining = 25.0; // B opened as the follow-up
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(1).alreadyOpened());
    ASSERT_TRUE(item(2).alreadyOpened()); // the timed one, 25 s ahead, same document as A
    clock += 25.1;
    scheduler->schedulerTimer();
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 2);
    EXPECT_EQ(doc(a)->calls.filter(QStringLiteral("start 0 0 0 1")).size(), 1);
    EXPECT_EQ(doc(a)->count(QStringLiteral("requestClose")), 0);
    EXPECT_EQ(doc(b)->count(QStringLiteral("requestClose")), 1);
    EXPECT_FALSE(item(1).alreadyOpened());
    EXPECT_TRUE(scheduler->cuedItemHasStartedFlag());
}

TEST_F(SchedulerTest, AProgrammeBackAfterATimedBreakReopensItsPlaylist)
{
    // "programme, timed break, programme": B is left when C interrupts it and scheduled again
    // straight after C, within the few seconds its document takes to close.
    const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 600.0),
                  c = playlist(QStringLiteral("C"), 32.0);
    load({line(-10.0, a), line(std::nullopt, b), line(100.0, c), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    started();
    doc(a)->remaining = 19.0;
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(1).alreadyCued());
    doc(a)->playing = false;
    finished(a);
    doc(b)->playing = true;
    started();
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);

    clock += 75.0;
    scheduler->schedulerTimer(); // C opened 25 s ahead
    clock += 25.1;
    scheduler->schedulerTimer();
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 2);
    EXPECT_TRUE(doc(b)->closeRequested); // B left
    doc(b)->playing = false;
    finished(b);
    doc(c)->playing = true;
    started();

    // C's 32 s: B is opened again at once, while its close is still pending.
    auto firstB = doc(b);
    doc(c)->remaining = 29.0;
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(3).alreadyOpened());
    EXPECT_EQ(doc(b), firstB);
    EXPECT_FALSE(firstB->closeRequested);
    EXPECT_EQ(firstB->count(QStringLiteral("cancelClose")), 1);
    // The document's close check, 5 s after the request, finds nothing left to close.
    if (firstB->closeRequested) documents.closeDocument(firstB);
    doc(c)->remaining = 19.0;
    scheduler->schedulerTimer();
    EXPECT_TRUE(item(3).alreadyCued());
    EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 3);

    // A close already on its way closes the document all the same: the item opens it afresh
    // and cues the new document.
    documents.closeDocument(firstB);
    scheduler->schedulerTimer();
    ASSERT_TRUE(doc(b));
    EXPECT_NE(doc(b), firstB);
    EXPECT_TRUE(item(3).alreadyCued());
    EXPECT_TRUE(doc(b)->loadedAsNext);
    EXPECT_FALSE(logged(QStringLiteral("$$$ Could not cue the playlist ") + b));

    // B follows C, and its end ends the schedule.
    doc(c)->playing = false;
    finished(c);
    doc(b)->playing = true;
    started();
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 3);
    finished(b);
    EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
    EXPECT_TRUE(logged(QStringLiteral("Finish playing last scheduled playlist.")));
}

TEST_F(SchedulerTest, AnInterruptedPlaylistsEndDoesNotFinishTheSchedule)
{
    // The last line is a timed start that interrupts the playlist on air.
    const QString a = playlist(QStringLiteral("A"), 600.0), c = playlist(QStringLiteral("C"), 60.0);
    load({line(-10.0, a), line(25.0, c)});
    enable();
    scheduler->schedulerTimer();
    started();
    scheduler->schedulerTimer(); // C opened
    clock += 25.1;
    scheduler->schedulerTimer();
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);
    // The switch: the controller reports A's end, then C's start.
    doc(a)->playing = false;
    finished(a);
    doc(c)->playing = true;
    started();
    EXPECT_TRUE(scheduler->isSchedulerRunning());
    EXPECT_NE(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
    EXPECT_FALSE(logged(QStringLiteral("Finish playing last scheduled playlist.")));
    EXPECT_EQ(doc(c)->count(QStringLiteral("requestClose")), 0);
    EXPECT_TRUE(doc(c)->usedByScheduler);

    // C's own end finishes it.
    clock += 60.0;
    doc(c)->playing = false;
    finished(c);
    EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
    EXPECT_EQ(doc(c)->count(QStringLiteral("requestClose")), 1);
}

TEST_F(SchedulerTest, ATimedPlaylistOnAirAfterItsFollowUpWasCuedStaysTheCurrentOne)
{
    // A, timed and short, is started at its second; the next tick cues B before A's first frame
    // has gone out (a busy host). A's own start, told then, leaves A the playlist on air: B is
    // current only once B itself has started.
    const QString a = playlist(QStringLiteral("A"), 9.0), b = playlist(QStringLiteral("B"), 60.0);
    load({line(2.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer(); // A opened
    clock += 2.0;
    scheduler->schedulerTimer(); // A started
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
    doc(a)->remaining = 9.0;
    scheduler->schedulerTimer(); // B opened and cued
    ASSERT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 1);
    started(a);
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
    EXPECT_EQ(doc(a)->count(QStringLiteral("requestClose")), 0) << "the playlist on air is not closed";

    clock += 9.0;
    doc(a)->playing = false;
    finished(a);
    doc(b)->playing = true;
    started(b);
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);
    EXPECT_EQ(doc(a)->count(QStringLiteral("requestClose")), 1);
    clock += 60.0;
    doc(b)->playing = false;
    finished(b);
    EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
}

TEST_F(SchedulerTest, FollowUpsAreCuedAheadOfTheEnginesReadAhead)
{
    // The engine asks what follows the playlist on air as soon as it has read that far: up to its
    // read-ahead before the end. The follow-up is loaded 5 s before that (never later than 20 s
    // before the end) and opened 10 s before it is loaded.
    struct Case {
        const char* name;
        std::optional<double> videoBuffer;
        std::optional<double> controllerReadAhead;
        double cue, open;
    };
    const Case cases[] = {
        {"no preference: 5 s", std::nullopt, std::nullopt, 20.0, 30.0},
        {"20 s", 20.0, std::nullopt, 25.0, 35.0},
        {"the most the preferences offer", 25.0, std::nullopt, 30.0, 40.0},
        {"beyond it: as the controller limits it", 40.0, std::nullopt, 30.0, 40.0},
        {"the controller's own", 5.0, 24.0, 29.0, 39.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.videoBuffer) defaults->set(QStringLiteral("VideoBuffer"), platform::plist::Value(*c.videoBuffer));
        if (c.controllerReadAhead) {
            const double seconds = *c.controllerReadAhead;
            scheduler = std::make_unique<CScheduler>(CScheduler::Services{
                documents, durations, *defaults, alerts, center, [this] { return clock; }, {}, {}, [seconds] { return seconds; }});
        }
        EXPECT_DOUBLE_EQ(scheduler->followUpCueAhead(), c.cue);
        EXPECT_DOUBLE_EQ(scheduler->followUpOpenAhead(), c.open);
        const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 120.0);
        load({line(-10.0, a), line(std::nullopt, b)});
        enable();
        scheduler->schedulerTimer();
        started();
        doc(a)->remaining = c.open + 0.1;
        scheduler->schedulerTimer();
        EXPECT_FALSE(item(1).alreadyOpened());
        doc(a)->remaining = c.open;
        scheduler->schedulerTimer();
        EXPECT_TRUE(item(1).alreadyOpened());
        doc(a)->remaining = c.cue + 0.1;
        scheduler->schedulerTimer();
        EXPECT_FALSE(item(1).alreadyCued());
        doc(a)->remaining = c.cue;
        scheduler->schedulerTimer();
        EXPECT_TRUE(item(1).alreadyCued());
        TearDown();
    }
}

TEST_F(SchedulerTest, TimedStartsRunOnTheirSecond)
{
    // On a clock that runs: the moment is a whole second 1.1 s ahead, between two ticks (and
    // beyond what the set-up takes on a loaded host).
    QElapsedTimer elapsed;
    const double moment = static_cast<double>(test::localTime(2014, 3, 5, 21, 0, 0));
    const double begin = moment - 1.1;
    auto running = [&] { return begin + static_cast<double>(elapsed.nsecsElapsed()) / 1e9; };
    for (const bool onAir : {false, true}) {
        SCOPED_TRACE(onAir ? "interrupting the playlist on air" : "the first start after launch");
        SetUp();
        elapsed.start();
        // The controller's start takes 0.12 s from a stopped output, 0.05 s as a switch. A switch
        // puts the new clip out in the output's first frame slot after it is ready: it is asked for
        // half a slot (40 ms) earlier as well, so that it lands in the slot nearest its moment.
        const double delay = onAir ? 0.05 + 0.02 : 0.12;
        CScheduler timed(CScheduler::Services{documents, durations, *defaults, alerts, center, running, {}, {}, {},
                                              [](bool whilePlaying) { return whilePlaying ? 0.05 : 0.12; },
                                              [] { return 0.04; }});
        const QString a = playlist(QStringLiteral("A"), 600.0), c = playlist(QStringLiteral("C"), 600.0);
        ScheduleItemList items;
        for (const QString& l : {scheduleFileLine(static_cast<std::time_t>(moment) - 100, a, false).chopped(1),
                                 scheduleFileLine(static_cast<std::time_t>(moment), c, false).chopped(1)})
            items.push_back(std::make_shared<CScheduleItem>(l, timed.itemServices()));
        if (!onAir) items.erase(items.begin());
        timed.setScheduleItems(std::move(items));
        timed.setSchedulerStatus(kSchedulerEnabled);
        timed.startScheduler();
        timed.schedulerTimer();
        if (onAir) {
            ASSERT_TRUE(doc(a));
            center.post(QStringLiteral("PlaylistDocumentStarted"));
            timed.schedulerTimer();
        }
        const int index = onAir ? 1 : 0;
        ASSERT_EQ(timed.timedStartIndex(), index);
        // Asked for that much ahead, so that its first frame goes out on the second.
        EXPECT_NEAR(timed.timedStartRemainingTime(), (moment - delay - running()) * 1000.0, 15.0);
        double startedAt = 0.0;
        doc(c)->onStart = [&] { startedAt = running(); };
        QElapsedTimer limit;
        limit.start();
        while (startedAt == 0.0 && limit.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Never before it is due, from its first clip, with nothing to join part-way.
        EXPECT_GE(startedAt, moment - delay);
        EXPECT_EQ(doc(c)->calls.filter(QStringLiteral("start")), QStringList{QStringLiteral("start 0 0 0 1")});
        EXPECT_EQ(timed.currentPlayingScheduleItemIndex(), index);
        EXPECT_EQ(timed.scheduledItemIndexThatShouldPlay(), index);
        EXPECT_TRUE(timed.cuedItemHasStartedFlag());
        EXPECT_EQ(timed.timedStartIndex(), -1);
        if (onAir) {
            EXPECT_EQ(doc(a)->count(QStringLiteral("requestClose")), 1);
        }
        TearDown();
    }
}

TEST_F(SchedulerTest, ATimedStartDueWhileNothingIsOnAirIsPreparedAhead)
{
    // Nothing on air: the output is prepared on the first online clip as soon as the playlist
    // opens, 30 s ahead, and the start at the moment is the one it was prepared for.
    const QString a = playlist(QStringLiteral("A"), 600.0), c = playlist(QStringLiteral("C"), 600.0);
    documents.offlineClips[c] = {true, false};
    load({line(25.0, c)});
    enable();
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(0).alreadyOpened());
    EXPECT_EQ(doc(c)->prerolledIndex, 1);
    clock += 25.1;
    scheduler->schedulerTimer();
    EXPECT_EQ(doc(c)->calls.filter(QStringLiteral("start")), QStringList{QStringLiteral("start 1 0 0 1")});
    EXPECT_FALSE(logged(QStringLiteral("*** OFFSET : 0.100000")));

    // Disabled before its moment: the preparation is let go.
    SetUp();
    load({line(25.0, c)});
    enable();
    scheduler->schedulerTimer();
    EXPECT_EQ(doc(c)->prerolledIndex, 0);
    scheduler->enableDisableButtonPushed();
    EXPECT_EQ(doc(c)->prerolledIndex, -1);

    // Refused (the output busy): not asked again on every tick.
    SetUp();
    documents.openDocument(c);
    doc(c)->prerollAnswer = false;
    load({line(25.0, c)});
    enable();
    for (int i = 0; i < 5; ++i) {
        scheduler->schedulerTimer();
        clock += 0.2;
    }
    EXPECT_EQ(doc(c)->prerolls, 1);
    EXPECT_EQ(doc(c)->prerolledIndex, -1);

    // A playlist on air: the start cuts it by a switch, and nothing is prepared.
    SetUp();
    load({line(-10.0, a), line(25.0, c)});
    enable();
    scheduler->schedulerTimer();
    ASSERT_TRUE(doc(a));
    doc(a)->playing = true;
    started();
    scheduler->schedulerTimer();
    ASSERT_TRUE(item(1).alreadyOpened());
    scheduler->schedulerTimer();
    EXPECT_EQ(doc(c)->prerolls, 0);
}

TEST_F(SchedulerTest, AdoptsAPlayingDocument)
{
    const QString a = playlist(QStringLiteral("A"), 600.0), b = playlist(QStringLiteral("B"), 600.0);
    documents.openDocument(b);
    doc(b)->playing = true;
    load({line(-10.0, a), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
    EXPECT_TRUE(scheduler->cuedItemHasStartedFlag());
    EXPECT_EQ(documents.document(a), nullptr); // nothing started

    // The first item's own document on air when enabled: adopted, then marked started when it
    // reports that it went on air, as every later item is.
    SetUp();
    const QString c = playlist(QStringLiteral("C"), 600.0);
    documents.openDocument(c);
    doc(c)->playing = true;
    load({line(-10.0, c), line(std::nullopt, b)});
    enable();
    scheduler->schedulerTimer();
    EXPECT_FALSE(item(0).alreadyStarted());
    started();
    EXPECT_TRUE(item(0).alreadyStarted());
    EXPECT_TRUE(doc(c)->usedByScheduler);
}

TEST_F(SchedulerTest, EnableAndDisableStoreTheSettingAtOnce)
{
    const QString a = playlist(QStringLiteral("A"), 600.0);
    load({line(100.0, a)});
    scheduler->enableDisableButtonPushed();
    EXPECT_TRUE(scheduler->isSchedulerRunning());
    EXPECT_EQ(scheduler->status(), kSchedulerEnabled);
    EXPECT_TRUE(defaults->boolean(kEnableSchedulingKey));
    platform::defaults::Defaults reread(QStringLiteral("com.plenwickmedia.ScheduleTests"),
                                        folder.filePath(QStringLiteral("prefs.plist")));
    EXPECT_TRUE(reread.boolean(kEnableSchedulingKey)); // on disk already
    EXPECT_EQ(scheduler->display().enableDisableButtonTitle, QStringLiteral("Disable"));
    EXPECT_EQ(scheduler->display().enableDisableMenuTitle, QStringLiteral("Disable Schedule"));
    scheduler->enableDisableButtonPushed();
    EXPECT_FALSE(scheduler->isSchedulerRunning());
    EXPECT_EQ(scheduler->status(), kSchedulerDisabled);
    platform::defaults::Defaults again(QStringLiteral("com.plenwickmedia.ScheduleTests"),
                                       folder.filePath(QStringLiteral("prefs.plist")));
    EXPECT_FALSE(again.boolean(kEnableSchedulingKey));
    EXPECT_TRUE(again.contains(kEnableSchedulingKey));
}

// ---- reading ----

class SchedulerReadingTest : public SchedulerTest {
protected:
    QString writeSchedule(const QByteArray& bytes)
    {
        const QString path = folder.filePath(QStringLiteral("Schedule.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Runs the event loop until the reading has finished (bounded by a generous limit).
    bool waitForReading()
    {
        QElapsedTimer timer;
        timer.start();
        while (scheduler->isReadingSchedule() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return !scheduler->isReadingSchedule();
    }
};

TEST_F(SchedulerReadingTest, UnreadableFilesChangeNothing)
{
    const QString a = playlist(QStringLiteral("A"), 600.0);
    load({line(100.0, a)});
    for (const QString& path : {folder.filePath(QStringLiteral("none.txt")), writeSchedule("\t\t/\xE9t\xE9\t0\n"), QString()}) {
        alerts.clear();
        scheduler->startReadingSchedule(path);
        EXPECT_FALSE(scheduler->isReadingSchedule());
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Schedule Error"));
        EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("The Schedule file cannot be read, therefore it has not been "
                                                          "loaded. Please verify the Schedule file and try again."));
        ASSERT_EQ(scheduler->scheduleItems().size(), 1u);
        EXPECT_EQ(item(0).playlistURLString(), a);
    }
}

TEST_F(SchedulerReadingTest, OutOfOrderAndImpossibleStartsNameTheirLine)
{
    const QString a = playlist(QStringLiteral("A"), 600.0);
    struct Case {
        QByteArray text;
        int line;
    };
    const QByteArray p = a.toUtf8();
    const Case cases[] = {
        {"2014-03-05\t21:00:00\t" + p + "\t0\n2014-03-05\t21:00:00\t" + p + "\t0\n", 2},
        {"\t\t" + p + "\t0\n2014-02-30\t21:00:00\t" + p + "\t0\n", 2},
        {"2014-03-05\t21:00:00\t" + p + "\t0\n\n\t\t" + p + "\t0\n2014-03-05\t21:00\t" + p + "\t0\n", 4},
        {"2014-03-05\t24:00:00\t" + p + "\t0\n", 1},
    };
    load({line(100.0, a)});
    scheduler->setSchedulerStatus(kSchedulerEnabled);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        alerts.clear();
        scheduler->startReadingSchedule(writeSchedule(c.text));
        ASSERT_TRUE(waitForReading());
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Error reading the schedule file"));
        EXPECT_EQ(alerts.alerts()[0].text,
                  QStringLiteral("The schedule file you are trying to read presents at least one date and/or time "
                                 "inconsistency at line %1. Therefore it has not been loaded. Please verify the "
                                 "Schedule file and try again.")
                      .arg(c.line));
        EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{QStringLiteral("ok")});
        ASSERT_EQ(scheduler->scheduleItems().size(), 1u); // the old schedule stays
        EXPECT_TRUE(scheduler->isSchedulerRunning());     // and runs again
    }
}

TEST_F(SchedulerReadingTest, GoodReadingReplacesTheListAndRestartsAnEnabledScheduler)
{
    const QString a = playlist(QStringLiteral("A"), 600.0), b = playlist(QStringLiteral("B"), 10.0);
    load({line(100.0, a)});
    QByteArray text = "\xEF\xBB\xBF";
    for (int i = 0; i < 10; ++i) text += line(1000.0 + 600.0 * i, i % 2 ? a : b).toUtf8() + "\r\n";
    text += "\t\t" + b.toUtf8() + "\t1\r\n";
    std::vector<double> progress;
    QObject::connect(scheduler.get(), &CScheduler::displayChanged, [&] {
        if (scheduler->display().progressPanelShown) progress.push_back(scheduler->display().progress);
    });
    scheduler->setSchedulerStatus(kSchedulerEnabled);
    scheduler->startReadingSchedule(writeSchedule(text));
    EXPECT_TRUE(scheduler->isReadingSchedule());
    EXPECT_FALSE(scheduler->isSchedulerRunning()); // stopped while reading
    EXPECT_TRUE(scheduler->display().progressPanelShown);
    EXPECT_EQ(scheduler->display().progressPanelTitle, QStringLiteral("Operation in Progress"));
    EXPECT_EQ(scheduler->display().progressOperation, QStringLiteral("Reading Schedule File..."));
    ASSERT_TRUE(waitForReading());
    EXPECT_TRUE(alerts.alerts().empty());
    ASSERT_EQ(scheduler->scheduleItems().size(), 11u);
    EXPECT_TRUE(item(1).isValid());
    EXPECT_FALSE(item(0).isValid()); // 10 s
    EXPECT_TRUE(item(10).shouldLoop());
    EXPECT_FALSE(item(10).hasStartDateTime());
    EXPECT_TRUE(scheduler->isSchedulerRunning());
    EXPECT_FALSE(scheduler->display().progressPanelShown);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NEAR(progress.back(), 10.0 / 11.0, 1e-6);

    // Disabled: the list is replaced, the scheduler stays stopped.
    scheduler->stopScheduler();
    scheduler->setSchedulerStatus(kSchedulerDisabled);
    scheduler->startReadingSchedule(writeSchedule(line(100.0, a).toUtf8()));
    ASSERT_TRUE(waitForReading());
    EXPECT_EQ(scheduler->scheduleItems().size(), 1u);
    EXPECT_FALSE(scheduler->isSchedulerRunning());
}

TEST_F(SchedulerReadingTest, LinesThatCannotBePlacedAreSaidByNumberAndShownRed)
{
    const QString a = playlist(QStringLiteral("A"), 600.0);
    const QByteArray p = a.toUtf8();
    // Line 2: a space where the tab belongs; line 3: empty; line 5: three fields.
    const QByteArray text = line(100.0, a).toUtf8() + "\n" + "2014-03-05 21:05:00\t" + p + "\t0\n" + "\n" + "\t\t" + p +
                            "\t0\n" + "\t" + p + "\t0\n";
    scheduler->startReadingSchedule(writeSchedule(text));
    ASSERT_TRUE(waitForReading());
    ASSERT_EQ(scheduler->scheduleItems().size(), 5u);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row + 1);
        const bool bad = row == 1 || row == 2 || row == 4;
        EXPECT_EQ(scheduler->isInvalidRow(row), bad);
        std::lock_guard lock(logMutex);
        EXPECT_EQ(log.filter(QStringLiteral("Schedule line %1 is left out").arg(row + 1)).size(), bad ? 1 : 0);
    }
    EXPECT_TRUE(alerts.alerts().empty());
}

// An alert that stays up, as a modal alert does, running its own event loop until the test
// answers it: `whileUp` runs every few milliseconds inside that loop and answers with answer().
class BlockingPresenter : public platform::alerts::Presenter {
public:
    int present(const platform::alerts::Alert& alert) override
    {
        shown.push_back(alert.title);
        QEventLoop loop;
        bool answered = false;
        answer = [&] { answered = true; };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (whileUp && !answered) whileUp();
            if (answered) loop.quit();
        });
        poll.start(5);
        loop.exec();
        answer = {};
        return 0;
    }
    std::function<void()> whileUp;
    std::function<void()> answer;
    std::vector<QString> shown;
};

TEST_F(SchedulerReadingTest, AFailedReadingRestartsTheScheduleBeforeItsAlert)
{
    BlockingPresenter presenter;
    CScheduler reader(CScheduler::Services{documents, durations, *defaults, presenter, center, [this] { return clock; },
                                           [](const QString&) {}, {}});
    const QString a = playlist(QStringLiteral("A"), 600.0);
    reader.setScheduleItems({std::make_shared<CScheduleItem>(line(20.0, a), reader.itemServices())});
    reader.setSchedulerStatus(kSchedulerEnabled);
    const QByteArray p = a.toUtf8();
    const QString bad = writeSchedule("2014-03-05\t21:10:00\t" + p + "\t0\n2014-03-05\t21:09:00\t" + p + "\t0\n");

    // While the operator reads the alert: the reading is over, the old schedule runs again and
    // its ticks go on (its timed playlist, 20 s ahead, is opened).
    bool restartedUnderTheAlert = false;
    QElapsedTimer up;
    presenter.whileUp = [&] {
        if (!up.isValid()) up.start();
        restartedUnderTheAlert = !reader.isReadingSchedule() && reader.isSchedulerRunning() &&
                                 reader.scheduleItems()[0]->alreadyOpened();
        if (restartedUnderTheAlert || up.elapsed() > 10000) presenter.answer();
    };
    reader.startReadingSchedule(bad);
    QElapsedTimer limit;
    limit.start();
    while (presenter.shown.empty() && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], QStringLiteral("Error reading the schedule file"));
    EXPECT_TRUE(restartedUnderTheAlert);
    ASSERT_EQ(reader.scheduleItems().size(), 1u);
    EXPECT_EQ(reader.scheduleItems()[0]->playlistURLString(), a);
}

TEST_F(SchedulerReadingTest, AFollowUpTheEngineHasTakenIsNotCuedAgain)
{
    // B is loaded as next and the engine has taken its first clip; then the schedule is read
    // again, or disabled and enabled, a few seconds before the hand-over.
    for (const bool reread : {true, false}) {
        SCOPED_TRACE(reread ? "read again" : "disabled and enabled");
        SetUp();
        const QString a = playlist(QStringLiteral("A"), 120.0), b = playlist(QStringLiteral("B"), 120.0);
        const QStringList lines{line(-100.0, a), line(std::nullopt, b)};
        load(lines);
        enable();
        scheduler->schedulerTimer();
        started();
        doc(a)->remaining = 19.0;
        scheduler->schedulerTimer();
        ASSERT_TRUE(item(1).alreadyCued());
        doc(b)->loadedAsNext = false;
        doc(b)->takenAsNext = true;

        clock += 15.0;
        doc(a)->remaining = 4.0;
        if (reread) {
            scheduler->startReadingSchedule(writeSchedule((lines.join(u'\n') + u'\n').toUtf8()));
            ASSERT_TRUE(waitForReading());
        } else {
            scheduler->enableDisableButtonPushed();
            scheduler->enableDisableButtonPushed();
        }
        ASSERT_TRUE(scheduler->isSchedulerRunning());
        scheduler->schedulerTimer(); // A, on air, adopted
        ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
        scheduler->schedulerTimer();
        EXPECT_TRUE(item(1).alreadyCued());
        EXPECT_EQ(scheduler->scheduledItemIndexThatShouldPlay(), 1);
        EXPECT_EQ(doc(b)->count(QStringLiteral("loadAsNext")), 1); // not loaded a second time

        doc(a)->playing = false;
        finished(a);
        doc(b)->playing = true;
        started();
        EXPECT_EQ(scheduler->currentPlayingScheduleItemIndex(), 1);
        finished(b);
        EXPECT_EQ(scheduler->display().scheduleStatusLabel, QStringLiteral("Finished"));
        TearDown();
    }
}

// Answers with a hook on each question.
class HookedDurations : public test::CountingDurations {
public:
    double playlistDuration(const QString& path, int32_t* missingClips) override
    {
        if (hook) hook();
        return CountingDurations::playlistDuration(path, missingClips);
    }
    std::function<void()> hook;
};

TEST_F(SchedulerReadingTest, CancelKeepsTheOldListAndQuittingReturnsPromptly)
{
    HookedDurations hooked;
    const QString a = playlist(QStringLiteral("A"), 600.0);
    hooked.set(a, 600.0);
    CScheduler reader(CScheduler::Services{documents, hooked, *defaults, alerts, center, [this] { return clock; },
                                           [](const QString&) {}, {}});
    ScheduleItemList old{std::make_shared<CScheduleItem>(line(100.0, a), reader.itemServices())};
    reader.setScheduleItems(old);
    QByteArray text;
    for (int i = 0; i < 200; ++i) text += "\t\t" + a.toUtf8() + "\t0\n";
    const QString path = writeSchedule(text);

    // Cancelled by the operator after the third line.
    std::atomic<int> asked{0};
    hooked.hook = [&] {
        if (++asked == 3) reader.stopReadingSchedule();
    };
    reader.startReadingSchedule(path);
    QElapsedTimer timer;
    timer.start();
    while (reader.isReadingSchedule() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reader.scheduleItems(), old);
    EXPECT_EQ(asked.load(), 3);

    // Quitting mid-reading: every line is slow, the quit cancels and joins after the current one.
    asked = 0;
    hooked.hook = [&] {
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    reader.startReadingSchedule(path);
    while (asked.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reader.shutdown();
    EXPECT_LT(asked.load(), 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.scheduleItems(), old);
}

TEST_F(SchedulerReadingTest, ReaderAndMainThreadAskTheDatabaseAtOnce)
{
    QStringList paths;
    QByteArray text;
    for (int i = 0; i < 50; ++i) {
        paths << playlist(QStringLiteral("P%1").arg(i), 60.0 + i);
        text += "\t\t" + paths.back().toUtf8() + "\t0\n";
    }
    scheduler->startReadingSchedule(writeSchedule(text));
    int asked = 0;
    while (scheduler->isReadingSchedule()) {
        int32_t missing = 0;
        EXPECT_GT(durations.playlistDuration(paths[asked % paths.size()], &missing), 0.0);
        ++asked;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(scheduler->scheduleItems().size(), 50u);
}

TEST_F(SchedulerReadingTest, ReaderAndMainThreadAskTheRealDatabaseAtOnce)
{
    std::atomic<int> measured{0};
    playout::CPlaylistDatabase database(folder.filePath(QStringLiteral("database")),
                                        [&](const QString& path, int32_t* missing) {
                                            ++measured;
                                            if (missing != nullptr) *missing = 1;
                                            return 60.0 + static_cast<double>(path.size());
                                        },
                                        [](const QString&) {});
    PlaylistDatabaseDurations real(&database);
    CScheduler reader(CScheduler::Services{documents, real, *defaults, alerts, center, [this] { return clock; },
                                           [](const QString&) {}, {}});
    QStringList paths;
    QByteArray text;
    for (int i = 0; i < 80; ++i) {
        paths << test::makePlaylistFile(QDir(folder.path()), QStringLiteral("R%1.vpls").arg(i));
        text += "\t\t" + paths.back().toUtf8() + "\t0\n";
    }
    reader.startReadingSchedule(writeSchedule(text));
    int asked = 0;
    while (reader.isReadingSchedule()) {
        int32_t missing = 0;
        EXPECT_GT(real.playlistDuration(paths[(asked * 7) % paths.size()], &missing), 60.0);
        EXPECT_EQ(missing, 1);
        ++asked;
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(reader.scheduleItems().size(), 80u);
    EXPECT_TRUE(reader.scheduleItems()[5]->isValid());
    EXPECT_EQ(reader.scheduleItems()[5]->missingClips(), 1);
    EXPECT_GE(measured.load(), 80); // each playlist measured (twice at most when both ask first at once)

    // Without a database every playlist answers 0.
    PlaylistDatabaseDurations none;
    EXPECT_EQ(none.playlistDuration(paths[0], nullptr), 0.0);
}

// ---- re-entry ----

// An alert that stays up for a while, running a nested event loop as a modal panel does.
class NestedLoopPresenter : public platform::alerts::Presenter {
public:
    int present(const platform::alerts::Alert& alert) override
    {
        shown.push_back(alert.title);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (until()) loop.quit();
        });
        check.start(5);
        loop.exec();
        return 0;
    }
    std::function<bool()> until;
    std::vector<QString> shown;
};

TEST_F(SchedulerTest, NoTickRunsInsideAnotherWhileAnAlertIsUp)
{
    NestedLoopPresenter presenter;
    CScheduler nested(CScheduler::Services{documents, durations, *defaults, presenter, center,
                                           [this] { return clock; }, [](const QString&) {}, {}});
    const QString a = playlist(QStringLiteral("A"), 600.0);
    nested.setScheduleItems({std::make_shared<CScheduleItem>(line(std::nullopt, a), nested.itemServices())});
    // The controller's 0.04 s timer, sharing the main thread.
    int controllerTicks = 0;
    QTimer controller;
    controller.setInterval(40);
    QObject::connect(&controller, &QTimer::timeout, [&] { ++controllerTicks; });
    controller.start();
    // Qt does not deliver a timer again while its own slot runs; any other way in (a second timer,
    // a repeating timer of another dispatcher) is what the tick's guard refuses. This one calls the
    // tick every 0.2 s, as the scheduler's timer would.
    QTimer again;
    again.setInterval(200);
    QObject::connect(&again, &QTimer::timeout, [&] { nested.schedulerTimer(); });
    again.start();
    presenter.until = [&] { return nested.refusedTicks() >= 3 && controllerTicks >= 10; };
    nested.setSchedulerStatus(kSchedulerEnabled);
    nested.startScheduler();
    QElapsedTimer timer;
    timer.start();
    while (presenter.shown.empty() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0], QStringLiteral("Could not resynchronize."));
    EXPECT_GE(nested.refusedTicks(), 3);
    EXPECT_GE(controllerTicks, 10);
    EXPECT_EQ(nested.stopCount(), 1);
    EXPECT_FALSE(nested.isSchedulerRunning());
}

} // namespace
} // namespace schedule
