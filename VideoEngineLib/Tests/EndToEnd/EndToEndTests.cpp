// Whole playouts through the C interface only, onto "Movie File Output" and "WAV File Output",
// checked by reading the recordings back with the ffmpeg command. Every clip's frames carry their
// clip and frame number as a row of black and white blocks at the top of the picture.
#include "EndToEndFixture.h"

using namespace e2e;

TEST_F(EndToEnd, ThreeClipsBackToBackAreGaplessAndFrameAccurate) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    playlist = {{MakeClip(folder, 0, 30, 500, scc)}, {MakeClip(folder, 1, 40, 1000), 0.2, 1.2}, {MakeClip(folder, 2, 30, 2000)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    Build();
    PlayToEnd(8.0);
    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    std::vector<Stamp> expected;
    for (int f = 0; f < 30; ++f) expected.push_back({0, f});
    for (int f = 5; f < 30; ++f) expected.push_back({1, f});
    for (int f = 0; f < 30; ++f) expected.push_back({2, f});
    ASSERT_GE(stamps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stamps[i].clip, expected[i].clip) << "slot " << i;
        EXPECT_EQ(stamps[i].frame, expected[i].frame) << "slot " << i;
    }
}

TEST_F(EndToEnd, ABadClipInThePlaylistIsReportedAndPlayoutGoesOn) {
    const std::string notAMovie = folder + "/notes.mov";
    std::ofstream(notAMovie) << "this is not a movie\n";
    playlist = {{MakeClip(folder, 0, 10, 500)}, {folder + "/missing.mov"}, {notAMovie}, {MakeClip(folder, 3, 10, 2000)}};
    ASSERT_FALSE(playlist[0].path.empty());
    ASSERT_FALSE(playlist[3].path.empty());
    Build();
    PlayToEnd(8.0);
    const std::vector<Stamp> order = Distinct(ReadStamps(Recording(folder, ".mov")));
    std::vector<Stamp> expected;
    for (int f = 0; f < 10; ++f) expected.push_back({0, f});
    for (int f = 0; f < 10; ++f) expected.push_back({3, f});
    std::vector<Stamp> clipFrames;
    for (const Stamp& s : order)
        if (s.clip == 0 || s.clip == 3) clipFrames.push_back(s);
    ASSERT_EQ(clipFrames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(clipFrames[i] == expected[i]) << "slot " << i;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(errors.size(), 2u) << "the missing clip and the file that is no movie are each reported";
}

TEST_F(EndToEnd, StopWhilePlayingReturnsPromptly) {
    playlist = {{MakeClip(folder, 0, 50, 500)}};
    ASSERT_FALSE(playlist[0].path.empty());
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    for (int i = 0; i < 10; ++i) {
        OS_Movie_DoIdle(movie);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(OS_Movie_Stop(movie), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 2.0);
    ASSERT_EQ(OS_Movie_Delete(&movie), 0);
}

// Two hundred clips of five frames (ten files taken in turn): every frame on air in order, every
// clip released once by each track, and after the engine and its globals are deleted the
// engine's counters are back where a first, short playout left them (the device lists and the
// process-wide reader locks live as long as the process).
TEST_F(EndToEnd, TwoHundredShortClipsAllGoToAirInOrderAndEverythingIsReleased) {
    constexpr int kFiles = 10, kClips = 200, kFrames = 5;
    std::vector<std::string> files;
    for (int c = 0; c < kFiles; ++c) {
        files.push_back(MakeClip(folder, c, kFrames, 400 + 50 * c));
        ASSERT_FALSE(files.back().empty());
    }
    const std::string warmUp = folder + "/warm-up";
    ::Run("mkdir -p '" + warmUp + "'");
    setenv("CORVANE_RECORDING_FOLDER", warmUp.c_str(), 1);
    playlist = {{files[0]}};
    Build();
    PlayToEnd(8.0);
    ASSERT_EQ(OS_Movie_Delete_Globals(), 0);
    const int32_t pointers = gPointer_Count, handles = gHandle_Count, small = gSmallBlock_Count;

    setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        playlist.clear();
        for (int c = 0; c < kClips; ++c) playlist.push_back({files[static_cast<size_t>(c % kFiles)]});
        next = 0;
        current = -1;
        released.clear();
        errors.clear();
    }
    Build();
    PlayToEnd(kClips * kFrames / 25.0 + 20.0);
    const std::vector<Stamp> order = Distinct(ReadStamps(Recording(folder, ".mov")));
    std::vector<Stamp> expected;
    for (int c = 0; c < kClips; ++c)
        for (int f = 0; f < kFrames; ++f) expected.push_back({c % kFiles, f});
#if defined(__SANITIZE_THREAD__)
    // Under the race detector the whole process runs several times slower and a thousand frames
    // of real time are not always kept: the output drops a late frame to catch up, as it is
    // meant to. What went to air must still be in order, with every clip on air.
    size_t at = 0, missing = 0;
    for (const Stamp& s : order) {
        if (s.clip < 0) continue;  // black (after the last clip)
        while (at < expected.size() && !(expected[at] == s)) ++at, ++missing;
        ASSERT_LT(at, expected.size()) << "a frame out of order: clip " << s.clip << " frame " << s.frame;
        ++at;
    }
    EXPECT_LE(missing + (expected.size() - at), expected.size() / 100) << "frames dropped to catch up";
#else
    ASSERT_GE(order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(order[i] == expected[i]) << "slot " << i;
#endif
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int c = 0; c < kClips; ++c) EXPECT_EQ(released[c], 4) << "clip " << c << ": once by each of the four tracks";
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    EXPECT_EQ(OS_Movie_Delete_Globals(), 0);
    EXPECT_EQ(gPointer_Count, pointers);
    EXPECT_EQ(gHandle_Count, handles);
    EXPECT_EQ(gSmallBlock_Count, small);
}
