// The clip pull end to end through the C interface: a group whose caption list ends before its
// video list, a pool with as few synchronisers as the engine takes, and a force switch while
// every queue slot a pull may take is taken; checked on the recordings.
#include <algorithm>

#include "EndToEndFixture.h"

using namespace e2e;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// What went to air (repeats folded) is `expected` in order, and nothing but black after it.
void ExpectOnAirInOrder(const std::vector<Stamp>& order, const std::vector<Stamp>& expected) {
    ASSERT_GE(order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(order[i] == expected[i]) << "slot " << i << ": clip " << order[i].clip << " frame " << order[i].frame
                                             << ", wanted clip " << expected[i].clip << " frame " << expected[i].frame;
    for (size_t i = expected.size(); i < order.size(); ++i)
        EXPECT_EQ(order[i].clip, -1) << "slot " << i << ": frame " << order[i].frame << " after the last clip";
}

std::vector<Stamp> FramesOf(const std::vector<std::pair<int, int>>& clips) {
    std::vector<Stamp> frames;
    for (const auto& [clip, count] : clips)
        for (int f = 0; f < count; ++f) frames.push_back({clip, f});
    return frames;
}

class ClipPull : public EndToEnd {
protected:
    // The fixture's answers, except that the caption track's list ends before clip
    // `captionClips`: from there on its callback leaves the description empty.
    static int32_t NextWithShortCaptionList(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
        auto* self = static_cast<ClipPull*>(value);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (track == self->captions && self->current >= self->captionClips) {
                OS_Movie_URLProperty_SetNoMoreURLs(info);
                return 0;
            }
        }
        return Next(track, value, info);
    }

    int captionClips = 1;
};

}  // namespace

// The caption track's list ends after the first clip while the video list goes on. The empty
// answer ends the whole group's list: the group takes no further clip, plays the clips it holds
// (clip 1, taken by its other tracks in the same pull) and the playout ends by itself.
TEST_F(ClipPull, AnEmptyCaptionAnswerEndsTheGroupAfterItsQueuedClips) {
    constexpr int kClips = 6, kFrames = 10;
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    for (int c = 0; c < kClips; ++c) {
        playlist.push_back({MakeClip(folder, c, kFrames, 500 + 100 * c, c == 0 ? scc : "")});
        ASSERT_FALSE(playlist.back().path.empty());
    }
    withSound = true;
    Build(&NextWithShortCaptionList);
    PlayToEnd(30.0);
    EXPECT_TRUE(endedByItself) << "the playout never ended: the group waits for a clip no pull brings";

    ExpectOnAirInOrder(Distinct(ReadStamps(Recording(folder, ".mov"))), FramesOf({{0, kFrames}, {1, kFrames}}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(next, 2) << "no clip is asked for after the empty answer";
    EXPECT_EQ(released[0], 4) << "clip 0: once by each of the four tracks";
    EXPECT_EQ(released[1], 3) << "clip 1: by the video, audio and logo tracks, which took it";
    for (int c = 2; c < kClips; ++c) EXPECT_EQ(released[c], 0) << "clip " << c << " was never taken";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// As few synchronisers as the engine takes (six: one per clip in flight) and clips much shorter
// than the read-ahead: the pool, not the read-ahead, limits how many clips are taken ahead, so
// pulls are refused for want of a free synchroniser and the queues run dry between pulls. Every
// frame still goes to air in order and the playout ends by itself.
TEST_F(ClipPull, ASmallSynchronizerPoolPutsEveryFrameOnAir) {
    constexpr int kFiles = 10, kClips = 40, kFrames = 5;
    std::vector<std::string> files;
    for (int c = 0; c < kFiles; ++c) {
        files.push_back(MakeClip(folder, c, kFrames, 400 + 50 * c));
        ASSERT_FALSE(files.back().empty());
    }
    for (int c = 0; c < kClips; ++c) playlist.push_back({files[static_cast<size_t>(c % kFiles)]});
    synchronizers = 6;
    withSound = true;
    Build();
    PlayToEnd(kClips * kFrames / 25.0 + 30.0);
    EXPECT_TRUE(endedByItself) << "the playout stalled";

    std::vector<Stamp> expected;
    for (int c = 0; c < kClips; ++c)
        for (int f = 0; f < kFrames; ++f) expected.push_back({c % kFiles, f});
    ExpectOnAirInOrder(Distinct(ReadStamps(Recording(folder, ".mov"))), expected);
    std::lock_guard<std::mutex> lock(mutex);
    for (int c = 0; c < kClips; ++c) EXPECT_EQ(released[c], 4) << "clip " << c << ": once by each of the four tracks";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Six synchronisers: behind a long clip on air the queues take four short clips and then no more,
// keeping their last slot and the pool its last synchroniser for a force switch. A switch made
// then cuts the long clip and the clip switched to follows; the short clips never go to air.
TEST_F(ClipPull, AForceSwitchWhileTheQueueIsFullCutsToTheNewClip) {
    constexpr int kLong = 100, kShort = 5, kTarget = 7, kTargetFrames = 15;
    playlist.push_back({MakeClip(folder, 0, kLong, 500)});
    for (int c = 1; c < kTarget; ++c) playlist.push_back({MakeClip(folder, c, kShort, 500 + 100 * c)});
    playlist.push_back({MakeClip(folder, kTarget, kTargetFrames, 1500)});
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    synchronizers = 6;
    withSound = true;
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);

    // Clip 0 has been on air for a second and the clips behind it were taken (clip 0's file was
    // read to its end, so nothing but room holds the next pull back).
    double onAirTime = 0;
    bool full = false;
    const auto waitStart = std::chrono::steady_clock::now();
    while (SecondsSince(waitStart) < WallSeconds(10.0)) {
        OS_Movie_DoIdle(movie);
        bool playing = false;
        void* onAir = nullptr;
        OS_Track_GetInfo(video, &playing, &onAir, &onAirTime);
        {
            std::lock_guard<std::mutex> lock(mutex);
            full = next >= 5;
        }
        if (full && onAir == ReferenceFor(0) && onAirTime >= 1.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(full) << "the queues never took the clips behind clip 0";
    ASSERT_GE(onAirTime, 1.0) << "clip 0 never played a second";
    ASSERT_LT(onAirTime, 2.0) << "the switch came too late to show a cut";
    ASSERT_EQ(OS_Track_StartForceSwitch(video), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        next = kTarget;
    }
    ASSERT_EQ(OS_Track_ForceSwitch(video, true), 0);
    IdleToEnd(20.0);
    EXPECT_TRUE(endedByItself) << "the playout never ended after the switch";

    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    const long switched = FirstSlotOf(stamps, kTarget);
    ASSERT_GE(switched, 0) << "the clip switched to never showed";
    // Clip 0 went to air at slot 0 and had shown onAirTime seconds at the switch; it is cut there
    // (a bound of two seconds for a loaded machine), not played out to its end.
    const long switchSlot = std::lround(onAirTime * 25);
    int lastOfClip0 = -1;
    for (const Stamp& s : stamps)
        if (s.clip == 0) lastOfClip0 = std::max(lastOfClip0, s.frame);
    EXPECT_LT(lastOfClip0, switchSlot + 50) << "clip 0 was not cut by the switch";
    EXPECT_LT(lastOfClip0, kLong - 1) << "clip 0 played out to its end";
    for (size_t i = 0; i < stamps.size(); ++i)
        EXPECT_TRUE(stamps[i].clip == -1 || stamps[i].clip == 0 || stamps[i].clip == kTarget)
            << "slot " << i << ": clip " << stamps[i].clip << ", dropped by the switch, went to air";
    std::vector<Stamp> after(stamps.begin() + switched, stamps.end());
    ExpectOnAirInOrder(Distinct(after), FramesOf({{kTarget, kTargetFrames}}));
    std::lock_guard<std::mutex> lock(mutex);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(released[c], 4) << "clip " << c << ": once by each of the four tracks";
    for (int c = 5; c < kTarget; ++c) EXPECT_EQ(released[c], 0) << "clip " << c << " was never taken";
    EXPECT_EQ(released[kTarget], 4);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
