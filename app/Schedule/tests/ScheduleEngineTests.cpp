// The scheduler on the real playout controller, engine and playlist documents, the real clock,
// played to "Movie File Output": a timed playlist hands over to its untimed follow-up without a
// gap, and a timed start interrupts the playlist on air.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CScheduler.h"
#include "DocumentEngineFixture.h"
#include "PlaylistScheduleDocuments.h"
#include "ScheduleFakes.h"

using namespace playout;

namespace {

class ScheduleOnTheEngine : public documenttest::DocumentEngineFixture {
protected:
    ScheduleOnTheEngine() : DocumentEngineFixture("com.example.schedule-engine-tests") {}

    void SetUp() override
    {
        DocumentEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        scheduleDocuments = std::make_unique<schedule::PlaylistScheduleDocuments>(*documents);
        scheduler = std::make_unique<schedule::CScheduler>(schedule::CScheduler::Services{
            *scheduleDocuments, durations, *defaults, alerts, *notifications, {},
            [this](const QString& line) { schedulerLog += line.toStdString() + "\n"; }, {}});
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

    static double now()
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

    void load(const QStringList& lines)
    {
        schedule::ScheduleItemList items;
        for (const QString& l : lines)
            items.push_back(std::make_shared<schedule::CScheduleItem>(l, scheduler->itemServices()));
        scheduler->setScheduleItems(std::move(items));
    }

    long count(const std::vector<std::string>& messages, const std::string& text) const
    {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    std::string schedulerLog;
    std::unique_ptr<schedule::PlaylistScheduleDocuments> scheduleDocuments;
    schedule::test::CountingDurations durations;
    std::unique_ptr<schedule::CScheduler> scheduler;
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
    }, 30));
    EXPECT_TRUE(openedAhead);
    EXPECT_GE(now(), static_cast<double>(start));
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 60))
        << scheduler->display().scheduleStatusLabel.toStdString() << "\n" << schedulerLog << "current "
        << scheduler->currentPlayingScheduleItemIndex() << " should " << scheduler->scheduledItemIndexThatShouldPlay();
    EXPECT_TRUE(alerts.alerts().empty());
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();

    const std::vector<std::string> messages = asRunMessages();
    // A's start at an offset writes its line, and so does its first clip going on air.
    EXPECT_GE(count(messages, "SCHEDULED START|A"), 1) << ::testing::PrintToString(messages);
    EXPECT_EQ(count(messages, "SCHEDULED START|B"), 1) << ::testing::PrintToString(messages);

    // A joined at its moment, played to its end, and B followed: from A's first clip's last frame,
    // all of A's second clip and then B, every frame once and in order, nothing after B. A frame
    // that the output repeats because a decode came late on a loaded host (a sanitizer build)
    // is folded: how frames keep time is the engine's business, what follows what is the scheduler's.
    const std::vector<e2e::Stamp> stamps = e2e::Distinct(e2e::ReadStamps(e2e::Recording(folder, ".mov")));
    const long first = e2e::FirstSlotOf(stamps, 0), second = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_LT(stamps[static_cast<std::size_t>(first)].frame, 10); // joined within a tick or two of its moment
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
    scheduler->setSchedulerStatus(schedule::kSchedulerEnabled);
    scheduler->startScheduler();
    ASSERT_TRUE(RunUntil([&] { return scheduler->currentPlayingScheduleItemIndex() == 1; }, 40));
    EXPECT_GE(now(), static_cast<double>(start + 3));
    ASSERT_TRUE(RunUntil([&] { return scheduler->display().scheduleStatusLabel == QLatin1String("Finished"); }, 60));
    ASSERT_TRUE(RunUntil([&] { return player->status() == 0; }, 30));
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());

    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long firstA = e2e::FirstSlotOf(stamps, 0), firstB = e2e::FirstSlotOf(stamps, 2);
    ASSERT_GE(firstA, 0);
    ASSERT_GT(firstB, firstA);
    // A (looping) was on air up to B's first frame, and never after it.
    EXPECT_EQ(stamps[static_cast<std::size_t>(firstB - 1)].clip, 0);
    for (std::size_t i = static_cast<std::size_t>(firstB); i < stamps.size(); ++i)
        EXPECT_NE(stamps[i].clip, 0) << "slot " << i;
    EXPECT_EQ(stamps[static_cast<std::size_t>(firstB)].frame, 0);
    const std::vector<std::string> messages = asRunMessages();
    EXPECT_GE(count(messages, "SCHEDULED START|A"), 1);
    // The timed start writes its line, and so does B's clip going on air.
    EXPECT_GE(count(messages, "SCHEDULED START|B"), 1) << ::testing::PrintToString(messages);
}

} // namespace
