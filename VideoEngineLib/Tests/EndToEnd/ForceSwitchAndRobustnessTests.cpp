// Force switches, bad clips in the middle of a playlist and stops in every phase of a playout,
// through the C interface only, checked on the recordings.
#include <sys/stat.h>

#include "EndToEndFixture.h"

using namespace e2e;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// A long clip is cut by a force switch while it plays; the controller names the clip to switch
// to while it holds the switch open. The clips already pulled after it are dropped with it.
TEST_F(EndToEnd, AForceSwitchCutsTheClipOnAirAndTheNewClipFollowsAtOnce) {
    playlist = {{MakeClip(folder, 0, 100, 500)}, {MakeClip(folder, 1, 10, 1000)}, {MakeClip(folder, 2, 10, 1200)},
                {MakeClip(folder, 3, 15, 1500)}};
    holdBack = 3;
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    withSound = true;
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    double onAirTime = 0;
    ASSERT_TRUE(WaitOnAir(0, 1.0, 6.0, &onAirTime)) << "clip 0 never played a second";
    ASSERT_EQ(OS_Track_StartForceSwitch(video), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdBack = -1;
        next = 3;  // the operator's choice: clip 3
    }
    ASSERT_EQ(OS_Track_ForceSwitch(video, true), 0);
    IdleToEnd(8.0);

    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    const long switched = FirstSlotOf(stamps, 3);
    ASSERT_GE(switched, 0) << "the clip switched to never showed";
    // Clip 0 went to air at slot 0; the switch came when it had shown onAirTime seconds.
    const long switchSlot = static_cast<long>(std::lround(onAirTime * 25));
    // The list seemed to end after clip 2, so the engine restarts with the new clip: the slot in
    // progress, the new clip's decode-ahead of two frames, the stop and start of the engine's
    // threads, the idle tick that starts the outputs and the period that takes the frame.
    EXPECT_LE(switched - switchSlot, 1 + 2 + 1 + 1 + 1) << "the new clip is on air within six slots of the switch";
    EXPECT_GE(switched, switchSlot - 1);
    for (size_t i = static_cast<size_t>(switched); i < stamps.size(); ++i) {
        EXPECT_NE(stamps[i].clip, 0) << "slot " << i << ": a frame of the cut clip after the switch";
        EXPECT_TRUE(stamps[i].clip != 1 && stamps[i].clip != 2) << "slot " << i << ": a dropped clip played";
    }
    std::vector<Stamp> after;
    for (size_t i = static_cast<size_t>(switched); i < stamps.size(); ++i) after.push_back(stamps[i]);
    const std::vector<Stamp> order = Distinct(after);
    ASSERT_GE(order.size(), 15u);
    for (int f = 0; f < 15; ++f) EXPECT_TRUE(order[static_cast<size_t>(f)] == (Stamp{3, f})) << "frame " << f;
    const std::vector<Stamp> before = Distinct(std::vector<Stamp>(stamps.begin(), stamps.begin() + switched));
    // Up to the switch clip 0 in order, its last frame held until the new clip's first: no black.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(before[i] == (Stamp{0, static_cast<int>(i)}))
            << "change " << i << ": clip " << before[i].clip << " frame " << before[i].frame;
    std::lock_guard<std::mutex> lock(mutex);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(released[c], 4) << "clip " << c << " is released once by each track";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Bad clips in the middle of a playlist, each between two good ones: reported through the error
// callback, and playout goes on with the next clip.
TEST_F(EndToEnd, BrokenClipsMidPlaylistAreReportedAndSkipped) {
    const std::string truncated = folder + "/truncated.mov";
    const std::string notAMovie = folder + "/notes.mov";
    const std::string doomed = folder + "/doomed.mov";
    const std::string whole = MakeClip(folder, 7, 10, 900);
    ASSERT_FALSE(whole.empty());
    ASSERT_TRUE(::Run("head -c 60000 '" + whole + "' > '" + truncated + "'"));
    std::ofstream(notAMovie) << "plain text, no movie\n";
    ASSERT_TRUE(::Run("cp '" + whole + "' '" + doomed + "'"));
    playlist = {{MakeClip(folder, 0, 12, 500)}, {folder + "/missing.mov"},     {MakeClip(folder, 2, 8, 700)},
                {truncated},                    {MakeClip(folder, 4, 8, 1100)}, {notAMovie},
                {MakeClip(folder, 6, 25, 1300)}, {doomed},                      {MakeClip(folder, 8, 8, 1700)}};
    withSound = true;
    deleteWhile = {6, doomed};  // the file of clip 7 is deleted while clip 6 plays
    Build();
    PlayToEnd(15.0);
    const std::vector<Stamp> order = Distinct(ReadStamps(Recording(folder, ".mov")));
    std::vector<Stamp> good;
    for (const Stamp& s : order)
        if (s.clip % 2 == 0) good.push_back(s);
    std::vector<Stamp> expected;
    for (int c : {0, 2, 4, 6, 8})
        for (int f = 0; f < (c == 0 ? 12 : c == 6 ? 25 : 8); ++f) expected.push_back({c, f});
    ASSERT_EQ(good.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(good[i] == expected[i]) << "slot " << i;
    std::lock_guard<std::mutex> lock(mutex);
    for (int c : {1, 3, 5, 7}) EXPECT_TRUE(failed.count(c) == 1) << "clip " << c << " is reported as an error";
    for (int c : {0, 2, 4, 6, 8}) EXPECT_TRUE(failed.count(c) == 0) << "clip " << c << " is good";
}

// Stop in every phase of a playout returns promptly and leaves an engine that plays again.
TEST_F(EndToEnd, StopReturnsPromptlyInEveryPhase) {
    enum Phase { kPrepared, kWaitingForStart, kPlaying, kPaused, kJunction, kEnded };
    const char* const names[] = {"after prepare", "waiting for the start", "playing", "paused", "at a junction", "after the end"};
    const std::string a = MakeClip(folder, 0, 10, 500), b = MakeClip(folder, 1, 10, 900);
    ASSERT_FALSE(a.empty() || b.empty());
    for (int phase = kPrepared; phase <= kEnded; ++phase) {
        SCOPED_TRACE(names[phase]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            playlist = {{a}, {b}};
            next = 0;
            current = -1;
        }
        withSound = true;
        Build();
        ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
        auto idleFor = [&](double seconds, const std::function<bool()>& until = nullptr) {
            const auto start = std::chrono::steady_clock::now();
            while (SecondsSince(start) < WallSeconds(seconds)) {
                OS_Movie_DoIdle(movie);
                if (until && until()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        auto onAir = [&] {
            bool playing = false;
            void* reference = nullptr;
            double time = 0;
            OS_Track_GetInfo(video, &playing, &reference, &time);
            return std::pair{reference, time};
        };
        if (phase != kPrepared) {
            ASSERT_EQ(OS_Movie_Play(movie, true), 0);
        }
        if (phase == kPlaying || phase == kPaused)
            idleFor(5.0, [&] { return onAir().first == ReferenceFor(0) && onAir().second > 0.1; });
        if (phase == kPaused) {
            ASSERT_EQ(OS_Movie_Pause(movie), 0);
            idleFor(0.1);
        }
        if (phase == kJunction)
            idleFor(5.0, [&] { return onAir().first == ReferenceFor(0) && onAir().second >= 0.36; });
        if (phase == kEnded)
            idleFor(8.0, [&] {
                bool playing = false;
                void* reference = nullptr;
                double time = 0;
                OS_Track_GetInfo(video, &playing, &reference, &time);
                return !playing;
            });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(OS_Movie_Stop(movie), 0);
        EXPECT_LT(SecondsSince(before), 2.0);
        EXPECT_EQ(OS_Movie_Stop(movie), 0) << "a second stop does nothing";
        ASSERT_EQ(OS_Movie_Delete(&movie), 0);
    }
}
