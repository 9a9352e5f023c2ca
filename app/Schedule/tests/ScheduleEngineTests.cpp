// The scheduler on the real playout controller, engine and playlist documents, played to "Movie
// File Output": a timed playlist hands over to its untimed follow-up without a gap, a timed start
// interrupts the playlist on air, and the first timed start from an idle output goes out on its
// second. The test devices run their clock slower than the host's (e2e::ClockScale), so that a
// loaded host makes no frame late, and the scheduler's clock runs as slowly, counted from the
// test's start: its moments and the on-air times are seconds of the output's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "CScheduler.h"
#include "PlayoutAiring.h"
#include "DocumentEngineFixture.h"
#include "PlaylistScheduleDocuments.h"
#include "ScheduleFakes.h"
#include "platform/system/DeviceClockScale.h"

using namespace playout;

namespace {

// The sanitizers make the engine's first read and decode of a clip several times slower: how long
// a start takes, and so whether it goes out on its second, is checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimedToTheFrame = false;
#else
constexpr bool kTimedToTheFrame = true;
#endif

double wallClock()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// When each airing went on air, on the clock given (seconds of the output's clock): the engine's track is asked every millisecond what is on air and how long it has been
// out; a frame counts once it has been handed to the output, so the earliest "now less time out"
// plus one frame is the moment its first frame went out.
class OnAirWatch {
public:
    OnAirWatch(CVideoPlayer& player, std::function<double()> clock)
        : mPlayer(player), mClock(std::move(clock))
    {
        mTimer.setTimerType(Qt::PreciseTimer);
        mTimer.setInterval(1);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { sample(); });
        mTimer.start();
    }
    // The wall-clock moment the first frame of the `n`th airing of the clip at `path` went out; 0
    // when it was not seen.
    double onAir(const QString& path, int n = 0) const
    {
        for (const Airing& a : mAirings)
            if (a.path == path && n-- == 0) return a.earliest + kFrame;
        return 0.0;
    }

    static constexpr double kFrame = 0.04;

private:
    struct Airing {
        OS_Movie_ClipReference reference;
        QString path;
        double earliest;
    };
    void sample()
    {
        if (mPlayer.graph().gVideoTrack == nullptr) return;
        bool playing = false;
        OS_Movie_ClipReference reference = nullptr;
        double time = 0.0;
        if (mPlayer.engine().Track_GetInfo(mPlayer.graph().gVideoTrack, &playing, &reference, &time) != 0 ||
            reference == nullptr || time <= 0.0)
            return;
        const double now = mClock();
        for (Airing& a : mAirings)
            if (a.reference == reference) {
                a.earliest = std::min(a.earliest, now - time);
                return;
            }
        const PlayoutAiringPtr airing = PlayoutAiring::find(reference);
        if (airing == nullptr || airing->item == nullptr) return;
        mAirings.push_back({reference, airing->item->path(), now - time});
    }

    CVideoPlayer& mPlayer;
    std::function<double()> mClock;
    QTimer mTimer;
    std::vector<Airing> mAirings;
};

class ScheduleOnTheEngine : public documenttest::DocumentEngineFixture {
protected:
    ScheduleOnTheEngine() : DocumentEngineFixture("com.example.schedule-engine-tests") {}

    static void SetUpTestSuite() { e2e::ClockScale(); }

    void SetUp() override
    {
        DocumentEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        // What the devices run on (read once per process, so a test run in one process with
        // others keeps the scale the first device saw).
        scale = platform::system::deviceClockScale();
        origin = wallClock();
        scheduleDocuments = std::make_unique<schedule::PlaylistScheduleDocuments>(*documents);
        scheduler = std::make_unique<schedule::CScheduler>(schedule::CScheduler::Services{
            *scheduleDocuments, durations, *defaults, alerts, *notifications, [this] { return now(); },
            [this](const QString& line) {
                schedulerLog += line.toStdString() + "\n";
                if (line.contains(QLatin1String("Successfully started playlist"))) started.push_back({line, now()});
            },
            {},
            [this] { return player->readAhead(); }, [this](bool whilePlaying) { return startDelay(whilePlaying); },
            [this] { return player->framePeriod(); }});
    }
    void releaseBeforeDocuments() override
    {
        scheduler.reset();
        scheduleDocuments.reset();
    }

    // A playlist document open on `name`.vpls holding the stamped movies, chained.
    QString playlist(const std::string& name, const std::vector<std::string>& movies, double seconds, bool loop = false)
    {
        const QString path = playlistPath(name);
        CVideoPlaylistDocument* d = openDocument(name);
        if (d == nullptr) return path;
        std::vector<CPlaylistItemPtr> clips;
        for (const std::string& m : movies) {
            CPlaylistItemPtr c = clipOf(m);
            EXPECT_TRUE(c->isValid() && !c->isOffline());
            clips.push_back(c);
        }
        d->setPlaylistArray(clips);
        d->setChain(true);
        d->setLoop(loop);
        durations.set(path, seconds);
        return path;
    }

    // The output's clock, in seconds since the epoch.
    double now() const { return origin + (wallClock() - origin) / scale; }
    // The controller's measured start delay (host seconds) in seconds of the output's clock.
    double startDelay(bool whilePlaying) const { return player->startDelay(whilePlaying) / scale; }

    void load(const QStringList& lines)
    {
        schedule::ScheduleItemList items;
        for (const QString& l : lines)
            items.push_back(std::make_shared<schedule::CScheduleItem>(l, scheduler->itemServices()));
        scheduler->setScheduleItems(std::move(items));
    }

    // What went to air from slot `from` on, repeats of a frame folded: runs of one clip's frames
    // counting up by one, black slots left out; `blackInside` counts the black slots between the
    // first and the last slot that shows a clip.
    struct Run {
        int clip, first, last;
        bool operator==(const Run& o) const { return clip == o.clip && first == o.first && last == o.last; }
    };
    static std::vector<Run> runsOnAir(const std::vector<e2e::Stamp>& stamps, long* blackInside)
    {
        std::vector<Run> runs;
        long lastPicture = -1, black = 0, blackSince = 0;
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const e2e::Stamp& s = stamps[i];
            if (s.clip < 0) {
                if (lastPicture >= 0) ++blackSince;
                continue;
            }
            black += blackSince;
            blackSince = 0;
            lastPicture = static_cast<long>(i);
            if (!runs.empty() && runs.back().clip == s.clip && (s.frame == runs.back().last || s.frame == runs.back().last + 1))
                runs.back().last = s.frame;
            else
                runs.push_back({s.clip, s.frame, s.frame});
        }
        if (blackInside != nullptr) *blackInside = black;
        return runs;
    }
    static std::string describe(const std::vector<Run>& runs)
    {
        std::string text;
        for (const Run& r : runs)
            text += std::to_string(r.clip) + ":" + std::to_string(r.first) + "-" + std::to_string(r.last) + " ";
        return text;
    }

    long count(const std::vector<std::string>& messages, const std::string& text) const
    {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    std::string schedulerLog;
    // The moment (output clock) the scheduler had each playlist's start taken, with its line.
    std::vector<std::pair<QString, double>> started;
    double startedAt(const QString& path) const
    {
        const QString name = QFileInfo(path).fileName();
        for (const auto& [line, moment] : started)
            if (line.contains(name)) return moment;
        return 0.0;
    }
    std::unique_ptr<schedule::PlaylistScheduleDocuments> scheduleDocuments;
    schedule::test::CountingDurations durations;
    std::unique_ptr<schedule::CScheduler> scheduler;
    double scale = 1.0;
    double origin = 0.0;
};

TEST_F(ScheduleOnTheEngine, TimedPlaylistHandsOverToItsFollowUpWithoutAGap)
{
    // A lasts 9 s: B is cued at once (less than 20 s remain), well before the engine, reading 5 s
    // ahead, asks what follows A's last clip, as in a real schedule.
    const std::string a1 = e2e::MakeClip(folder, 0, 200, 500), a2 = e2e::MakeClip(folder, 1, 25, 1000),
                      b1 = e2e::MakeClip(folder, 2, 25, 1500);
    ASSERT_FALSE(a1.empty() || a2.empty() || b1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    const QString a = playlist("A", {a1, a2}, 9.0), b = playlist("B", {b1}, 1.0);
    const std::time_t start = static_cast<std::time_t>(std::floor(now())) + 3;
    load({schedule::scheduleFileLine(start, a, false).chopped(1), schedule::scheduleFileLine(std::nullopt, b, false).chopped(1)});
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();

    // Opened ahead of its time, started at the first tick after it.
    bool openedAhead = false;
    ASSERT_TRUE(RunUntil([&] {
        if (scheduler->scheduleItems()[0]->alreadyOpened() && now() < static_cast<double>(start)) openedAhead = true;
        return scheduler->currentPlayingScheduleItemIndex() == 0;
    }, 30)) << scheduler->display().scheduleStatusLabel.toStdString() << "\n" << schedulerLog << "player status "
            << player->status() << ", should " << scheduler->scheduledItemIndexThatShouldPlay();
    EXPECT_TRUE(openedAhead);
    // Asked for just ahead of its second (the scheduler takes a start due once less than 2 ms are left).
    EXPECT_GE(now(), static_cast<double>(start) - startDelay(false) - 0.002) << std::fixed << now();
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 60))
        << scheduler->display().scheduleStatusLabel.toStdString() << "\n" << schedulerLog << "current "
        << scheduler->currentPlayingScheduleItemIndex() << " should " << scheduler->scheduledItemIndexThatShouldPlay();
    EXPECT_TRUE(alerts.alerts().empty());
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();

    const std::vector<std::string> messages = asRunMessages();
    // One line per scheduled start.
    EXPECT_EQ(count(messages, "SCHEDULED START|A"), 1) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "SCHEDULED START|B"), 1) << ::testing::PrintToString(messages);

    // A joined at its moment, played to its end, and B followed: from A's first clip's last frame,
    // all of A's second clip and then B, every frame once and in order, nothing after B. A frame
    // that the output repeats because a decode came late on a loaded host (a sanitizer build)
    // is folded: how frames keep time is the engine's business, what follows what is the scheduler's.
    const std::vector<e2e::Stamp> stamps = e2e::Distinct(e2e::ReadStamps(e2e::Recording(folder, ".mov")));
    const long first = e2e::FirstSlotOf(stamps, 0), second = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(stamps[static_cast<std::size_t>(first)].frame, 0); // started on its second, not joined part-way
    std::string aired;
    const std::size_t from = static_cast<std::size_t>(std::max(first, second - 5));
    for (std::size_t i = from; i < stamps.size() && i < from + 80; ++i)
        aired += std::to_string(stamps[i].clip) + ":" + std::to_string(stamps[i].frame) + " ";
    SCOPED_TRACE(aired);
    std::vector<e2e::Stamp> expected{{0, 199}};
    for (int f = 0; f < 25; ++f) expected.push_back({1, f});
    for (int f = 0; f < 25; ++f) expected.push_back({2, f});
    ASSERT_GE(stamps.size(), static_cast<std::size_t>(second - 1) + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const e2e::Stamp& s = stamps[static_cast<std::size_t>(second - 1) + i];
        EXPECT_TRUE(s == expected[i]) << "slot " << i << ": clip " << s.clip << " frame " << s.frame << ", expected clip "
                                      << expected[i].clip << " frame " << expected[i].frame;
    }
    for (std::size_t i = static_cast<std::size_t>(second - 1) + expected.size(); i < stamps.size(); ++i)
        EXPECT_LT(stamps[i].clip, 0) << "slot " << i;
}

TEST_F(ScheduleOnTheEngine, TimedStartInterruptsThePlaylistOnAir)
{
    const std::string a1 = e2e::MakeClip(folder, 0, 25, 500), b1 = e2e::MakeClip(folder, 2, 25, 1500);
    ASSERT_FALSE(a1.empty() || b1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    const QString a = playlist("A", {a1}, 1.0, true), b = playlist("B", {b1}, 1.0);
    const std::time_t start = static_cast<std::time_t>(std::floor(now())) + 2;
    load({schedule::scheduleFileLine(start, a, true).chopped(1), schedule::scheduleFileLine(start + 3, b, false).chopped(1)});
    OnAirWatch watch(*player, [this] { return now(); });
    // B is asked for ahead of its second by the switch's delay, as the controller expects it
    // before any switch was seen, and half a frame slot.
    const double bAhead = startDelay(true) + player->framePeriod() / 2;
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();
    ASSERT_TRUE(RunUntil([&] { return scheduler->currentPlayingScheduleItemIndex() == 1; }, 40));
    // Not before that moment (the scheduler takes a start due once less than 2 ms are left).
    const double bAsked = startedAt(b);
    ASSERT_GT(bAsked, 0.0) << schedulerLog;
    EXPECT_GE(bAsked, static_cast<double>(start + 3) - bAhead - 0.002) << std::fixed << bAsked;
    // The schedule is over when B, its last line, has played out: A's end at the switch is not
    // B's.
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 60));
    EXPECT_EQ(player->currentlyPlayingItem(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());
    // A, from a stopped output prepared ahead, puts its first frame out on its second, to the
    // frame. B, interrupting A, is asked for within a frame of its moment and never goes out
    // before its second; when it goes out is then how long the switch took, which a loaded host
    // makes longer than the controller expects (the take-to-air figure of bench_playout).
    const QString aClip = QString::fromStdString(a1), bClip = QString::fromStdString(b1);
    const double aOnAir = watch.onAir(aClip), bOnAir = watch.onAir(bClip);
    EXPECT_GE(bOnAir, static_cast<double>(start + 3) - OnAirWatch::kFrame)
        << std::fixed << bOnAir << ", asked " << bAsked;
    if (kTimedToTheFrame) {
        EXPECT_LE(bAsked, static_cast<double>(start + 3) - bAhead + OnAirWatch::kFrame) << std::fixed << bAsked;
        EXPECT_NEAR(aOnAir, static_cast<double>(start), OnAirWatch::kFrame) << std::fixed << aOnAir;
    }

    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long firstA = e2e::FirstSlotOf(stamps, 0), firstB = e2e::FirstSlotOf(stamps, 2);
    ASSERT_GE(firstA, 0);
    ASSERT_GT(firstB, firstA);
    // A (looping) was on air up to B's first frame, and never after it.
    EXPECT_EQ(stamps[static_cast<std::size_t>(firstB - 1)].clip, 0);
    for (std::size_t i = static_cast<std::size_t>(firstB); i < stamps.size(); ++i)
        EXPECT_NE(stamps[i].clip, 0) << "slot " << i;
    EXPECT_EQ(stamps[static_cast<std::size_t>(firstB)].frame, 0);
    EXPECT_EQ(stamps[static_cast<std::size_t>(firstA)].frame, 0);
    // The recording's slots keep the wall clock's time between the two starts.
    if (kTimedToTheFrame) {
        EXPECT_NEAR(static_cast<double>(firstB - firstA), (bOnAir - aOnAir) / OnAirWatch::kFrame, 1.0);
    }
    const std::vector<std::string> messages = asRunMessages();
    // Each scheduled start is in the log once; the looping A logs each restart of its clip.
    EXPECT_EQ(count(messages, "SCHEDULED START|A"), count(messages, "CLIP START|clip0")) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "SCHEDULED START|B"), 1) << ::testing::PrintToString(messages);
}

TEST_F(ScheduleOnTheEngine, AProgrammeATimedBreakAndTheProgrammeAgain)
{
    // A, then B; C, timed 12 s after A, interrupts B; then B again, opened at once (C is short)
    // while the close that C's start asked of B is still pending. A lasts 8 s and C 12 s, so that
    // the engine, reading 5 s ahead, asks what follows them after their follow-up has been cued,
    // and asks for B again only after B's document has had its 5 s close check.
    const std::string a1 = e2e::MakeClip(folder, 0, 200, 500), b1 = e2e::MakeClip(folder, 1, 125, 1000),
                      c1 = e2e::MakeClip(folder, 2, 300, 1500);
    ASSERT_FALSE(a1.empty() || b1.empty() || c1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    const QString a = playlist("A", {a1}, 8.0), b = playlist("B", {b1}, 5.0), c = playlist("C", {c1}, 12.0);
    const std::time_t start = static_cast<std::time_t>(std::floor(now())) + 3;
    load({schedule::scheduleFileLine(start, a, false).chopped(1), schedule::scheduleFileLine(std::nullopt, b, false).chopped(1),
          schedule::scheduleFileLine(start + 12, c, false).chopped(1),
          schedule::scheduleFileLine(std::nullopt, b, false).chopped(1)});
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 90))
        << schedulerLog;
    EXPECT_EQ(player->currentlyPlayingItem(), nullptr); // B's own end, not an earlier one
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(schedulerLog.find("Could not cue"), std::string::npos) << schedulerLog;

    const std::vector<std::string> messages = asRunMessages();
    EXPECT_EQ(count(messages, "SCHEDULED START|A"), 1) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "SCHEDULED START|B"), 2) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "SCHEDULED START|C"), 1) << ::testing::PrintToString(messages);

    // A whole, B until C's start, C whole, B whole: every frame once, in order, no black between.
    long black = 0;
    const std::vector<Run> runs = runsOnAir(e2e::ReadStamps(e2e::Recording(folder, ".mov")), &black);
    SCOPED_TRACE(describe(runs));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs[0] == (Run{0, 0, 199}));
    // B ran from A's end to C's start.
    EXPECT_EQ(runs[1].clip, 1);
    EXPECT_EQ(runs[1].first, 0);
    EXPECT_GT(runs[1].last, 50);
    EXPECT_TRUE(runs[2] == (Run{2, 0, 299}));
    EXPECT_TRUE(runs[3] == (Run{1, 0, 124}));
    EXPECT_EQ(black, 0);
}

TEST_F(ScheduleOnTheEngine, TheLongestReadAheadHandsOverAndARereadBeforeItAirsTheFollowUpOnce)
{
    // "VideoBuffer" 25 s, the most the preferences offer: the engine asks what follows A's last
    // clip 25 s before its end. 4 s before the hand-over, when the engine has taken B already,
    // the schedule is read again.
    set("VideoBuffer", 25.0);
    const std::string a1 = e2e::MakeClip(folder, 0, 375, 500), a2 = e2e::MakeClip(folder, 2, 375, 700),
                      b1 = e2e::MakeClip(folder, 4, 50, 1000);
    ASSERT_FALSE(a1.empty() || a2.empty() || b1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    ASSERT_DOUBLE_EQ(player->readAhead(), 25.0);
    const QString a = playlist("A", {a1, a2}, 30.0), b = playlist("B", {b1}, 2.0);
    const std::time_t start = static_cast<std::time_t>(std::floor(now())) + 3;
    const QStringList lines{schedule::scheduleFileLine(start, a, false).chopped(1),
                            schedule::scheduleFileLine(std::nullopt, b, false).chopped(1)};
    const QString schedulePath = QString::fromStdString(folder + "/Schedule.txt");
    {
        QFile file(schedulePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((lines.join(u'\n') + u'\n').toUtf8());
    }
    set("Schedule File Path", schedulePath.toStdString());
    load(lines);
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();
    ASSERT_TRUE(RunUntil([&] { return now() >= static_cast<double>(start) + 26.0; }, 60));
    CVideoPlaylistDocument* bDocument = qobject_cast<CVideoPlaylistDocument*>(documents->documentForPath(b));
    ASSERT_NE(bDocument, nullptr);
    EXPECT_TRUE(bDocument->isTakenAsNext()) << schedulerLog;
    scheduler->readSchedule();
    ASSERT_TRUE(RunUntil([&] { return !scheduler->isReadingSchedule(); }, 30));
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 30))
        << schedulerLog;
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());

    const std::vector<std::string> messages = asRunMessages();
    EXPECT_EQ(count(messages, "SCHEDULED START|B"), 1) << ::testing::PrintToString(messages);
    long black = 0;
    const std::vector<Run> runs = runsOnAir(e2e::ReadStamps(e2e::Recording(folder, ".mov")), &black);
    SCOPED_TRACE(describe(runs));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0] == (Run{0, 0, 374}));
    EXPECT_TRUE(runs[1] == (Run{2, 0, 374}));
    EXPECT_TRUE(runs[2] == (Run{4, 0, 49}));
    EXPECT_EQ(black, 0);
}

TEST_F(ScheduleOnTheEngine, ANextPlaylistLoadedAfterTheEnginesLastRequestStillFollows)
{
    // The engine, reading 5 s ahead, has asked what follows A's 8 s clip and heard there is
    // nothing; B is loaded as the next playlist after that. It follows A's end with no black (the
    // switch that hands it over may cut the last frame or two of A, never more).
    const std::string a1 = e2e::MakeClip(folder, 0, 200, 500), b1 = e2e::MakeClip(folder, 1, 25, 1000);
    ASSERT_FALSE(a1.empty() || b1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    playlist("A", {a1}, 8.0);
    const QString b = playlist("B", {b1}, 1.0);
    auto* aDocument = qobject_cast<CVideoPlaylistDocument*>(documents->documentForPath(playlistPath("A")));
    auto* bDocument = qobject_cast<CVideoPlaylistDocument*>(documents->documentForPath(b));
    ASSERT_TRUE(aDocument != nullptr && bDocument != nullptr);
    aDocument->startPlayback(0, 0, false, false);
    ASSERT_TRUE(RunUntil([&] { return player->currentPosition() > 5.0; }, 30));
    ASSERT_TRUE(bDocument->loadAsNextPlaylist());
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();

    long black = 0;
    const std::vector<Run> runs = runsOnAir(e2e::ReadStamps(e2e::Recording(folder, ".mov")), &black);
    SCOPED_TRACE(describe(runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].clip, 0);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_GE(runs[0].last, 197);
    EXPECT_TRUE(runs[1] == (Run{1, 0, 24}));
    EXPECT_EQ(black, 0);
}

TEST_F(ScheduleOnTheEngine, TheFirstTimedStartFromAStoppedOutputAirsOnItsSecond)
{
    // The program runs with its output idle: nothing has played since the engine was built, so
    // no start has been measured yet. A, timed, opens 30 s ahead (at once here) and must put its
    // first frame out on its second, not a few frames after it as the output opens then.
    const std::string a1 = e2e::MakeClip(folder, 0, 50, 500);
    ASSERT_FALSE(a1.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    const QString a = playlist("A", {a1}, 2.0);
    const std::time_t start = static_cast<std::time_t>(std::floor(now())) + 4;
    load({schedule::scheduleFileLine(start, a, false).chopped(1)});
    OnAirWatch watch(*player, [this] { return now(); });
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 40))
        << schedulerLog;
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());
    // Started from its first frame at its moment, not joined late at an offset.
    EXPECT_EQ(schedulerLog.find("*** OFFSET"), std::string::npos) << schedulerLog;

    const double aOnAir = watch.onAir(QString::fromStdString(a1));
    EXPECT_NEAR(aOnAir, static_cast<double>(start), OnAirWatch::kFrame) << std::fixed << aOnAir << " for " << start;

    // Nothing of A before it (no cued picture held on air: its first frame is out for one slot),
    // then every frame of it once, in order.
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long first = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(first, 0);
    ASSERT_GT(stamps.size(), static_cast<std::size_t>(first) + 1);
    EXPECT_EQ(stamps[static_cast<std::size_t>(first)].frame, 0);
    EXPECT_EQ(stamps[static_cast<std::size_t>(first) + 1].frame, 1);
    long black = 0;
    const std::vector<Run> runs = runsOnAir(stamps, &black);
    SCOPED_TRACE(describe(runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0] == (Run{0, 0, 49}));
    EXPECT_EQ(black, 0);
    // Its sound starts with its picture, sample for sample, as the outputs start together.
    const e2e::JunctionReport report = e2e::CheckJunctions(folder, {{0, 0, 50, a1}}, true);
    EXPECT_TRUE(report.clean()) << report.first;
    const std::vector<std::string> messages = asRunMessages();
    EXPECT_EQ(count(messages, "SCHEDULED START|A"), 1) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "CLIP START|clip0"), 1) << ::testing::PrintToString(messages);
}

} // namespace
