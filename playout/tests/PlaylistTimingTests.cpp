// The playlist's arithmetic over clip durations: its duration by the current clip's end behaviour,
// where a position of a chained playlist falls, which clip encloses a time of day, and snapping.
#include <gtest/gtest.h>

#include <vector>

#include "PlaylistTiming.h"

using namespace playout;

namespace {

std::vector<ClipTiming> durations(std::initializer_list<double> seconds) {
    std::vector<ClipTiming> clips;
    for (double s : seconds) clips.push_back({s, false, 0, 0});
    return clips;
}

}  // namespace

TEST(PlaylistTiming, DurationFollowsTheCurrentClipsEndBehaviourThenChain) {
    struct Case {
        int current;
        int mode;  // of the current clip
        bool chain;
        double expected;
    };
    // Clips of 10, 20 and 30 s; clip 1 carries the end behaviour under test.
    const Case cases[] = {
        {1, 1, true, 20},  {1, 2, true, 20},  {1, 4, true, 20},   // stop, hold, loop: the clip alone
        {1, 3, false, 60},                                        // next: every clip, chain or not
        {1, 0, true, 60},  {1, 0, false, 20},                     // follow the playlist
        {-1, 1, true, 60}, {-1, 1, false, 0},                     // no current clip
        {7, 1, false, 0},                                         // an index outside is none
    };
    for (const Case& c : cases) {
        std::vector<ClipTiming> clips = durations({10, 20, 30});
        clips[1].playbackMode = c.mode;
        EXPECT_DOUBLE_EQ(playlistDuration(clips, c.current, c.chain), c.expected)
            << "current " << c.current << " mode " << c.mode << " chain " << c.chain;
    }
}

TEST(PlaylistTiming, PositionsFallInTheLaterClipOnABoundaryAndInTheLastPastTheEnd) {
    struct Case {
        double position;
        int index;
        double offset;
    };
    const Case cases[] = {
        {0, 0, 0},      {9.5, 0, 9.5},  {10, 1, 0},    // exactly the end of clip 0 is clip 1 at 0
        {29.99, 1, 19.99}, {30, 2, 0},  {60, 2, 30},   // at the end: the last clip
        {75, 2, 45},                                   // past the end: beyond the last clip's length
    };
    const std::vector<ClipTiming> clips = durations({10, 20, 30});
    for (const Case& c : cases) {
        const PositionLookup found = findPositionInPlaylist(clips, c.position);
        ASSERT_TRUE(found.found) << c.position;
        EXPECT_EQ(found.where.index, c.index) << c.position;
        EXPECT_NEAR(found.where.offset, c.offset, 1e-9) << c.position;
    }
}

TEST(PlaylistTiming, OfflineClipsArePassedOverAndTheNextPlaysFromItsStart) {
    std::vector<ClipTiming> clips = durations({10, 20, 30, 5});
    clips[1].offline = clips[2].offline = true;
    std::vector<std::size_t> skipped;
    const PositionLookup found = findPositionInPlaylist(clips, 15, [&](std::size_t i) { skipped.push_back(i); });
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.where.index, 3);
    EXPECT_EQ(found.where.offset, 0);
    EXPECT_EQ(skipped, (std::vector<std::size_t>{1, 2}));

    clips[3].offline = true;  // nothing left after the clip that holds the position
    EXPECT_FALSE(findPositionInPlaylist(clips, 15).found);
    EXPECT_FALSE(findPositionInPlaylist({}, 0).found);
}

TEST(PlaylistTiming, TheEnclosingClipIsTheLatestStartedOneAndTheEarlierRowOnATie) {
    auto clip = [](double start, double duration) { return ClipTiming{duration, false, start, 0}; };
    struct Case {
        std::vector<ClipTiming> clips;
        double t;
        int index;
        double offset;
    };
    const Case cases[] = {
        {{clip(100, 50), clip(120, 50)}, 130, 1, 10},   // both enclose: the later start
        {{clip(100, 50), clip(100, 80)}, 130, 0, 30},   // equal starts: the earlier row
        {{clip(100, 50)}, 150, 0, 50},                  // the end itself is inside
        {{clip(100, 50)}, 99.99, -1, 0},
        {{clip(100, 50)}, 150.01, -1, 0},
        {{}, 0, -1, 0},
    };
    for (const Case& c : cases) {
        const PositionInPlaylist found = findEnclosingClipIndex(c.clips, c.t);
        EXPECT_EQ(found.index, c.index) << c.t;
        if (c.index >= 0) {
            EXPECT_NEAR(found.offset, c.offset, 1e-9) << c.t;
        }
    }
}

TEST(PlaylistTiming, SnappingAndTimeOfDay) {
    EXPECT_NEAR(roundToUnit(0.019, 0.04), 0.0, 1e-12);
    EXPECT_NEAR(roundToUnit(0.021, 0.04), 0.04, 1e-12);
    EXPECT_NEAR(roundToUnit(10.05, 0.04), 10.04, 1e-9);
    EXPECT_DOUBLE_EQ(startInPlaylist(durations({10, 20, 30}), 2), 30);
    EXPECT_DOUBLE_EQ(startInPlaylist(durations({10, 20, 30}), 0), 0);

    std::tm local{};
    local.tm_year = 124, local.tm_mon = 4, local.tm_mday = 6, local.tm_hour = 14, local.tm_min = 3,
    local.tm_sec = 22, local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    EXPECT_DOUBLE_EQ(localTimeOfDay(when, 0.25), 14 * 3600 + 3 * 60 + 22 + 0.25);
}
