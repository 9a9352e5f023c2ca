// Whole playouts through the C interface only, onto "Movie File Output" and "WAV File Output",
// checked by reading the recordings back with the ffmpeg command. Every clip's frames carry their
// clip and frame number as a row of black and white blocks at the top of the picture.
#include "EndToEndFixture.h"

using namespace e2e;

namespace {

// The clip settings a playlist is played with, how many times, and whether other work loads the
// machine meanwhile. A fault at a junction that shows in some playouts only needs several.
struct Settings {
    const char* name;
    bool controller;  // the playout controller's own clip settings (see ControllerSettings)
    int playouts;
    bool loaded;      // busy processes on half the cores during the playouts
};

[[maybe_unused]] void PrintTo(const Settings& s, std::ostream* out) { *out << s.name; }

std::string SettingsName(const ::testing::TestParamInfo<Settings>& info) { return info.param.name; }

}  // namespace

class Playouts : public EndToEnd, public ::testing::WithParamInterface<Settings> {
protected:
    // Plays the playlist as often as the settings say, each playout checked slot by slot around
    // every junction; expects every one to be clean and tells how many were not.
    void PlayEach(const std::vector<Piece>& pieces, double bound, const std::function<void(int)>& alsoCheck) {
        const Settings& s = GetParam();
        if (s.controller) ControllerSettings();
        std::unique_ptr<BackgroundLoad> load;
        if (s.loaded) load = std::make_unique<BackgroundLoad>();
        int held = 0, faulty = 0;
        for (int n = 0; n < s.playouts; ++n) {
            const std::string recordings = NewPlayout(n);
            Build();
            PlayToEnd(bound);
            if (HasFatalFailure()) return;
            const JunctionReport report = CheckJunctions(recordings, pieces, withSound);
            if (report.heldFrames > 0) ++held;
            if (!report.clean()) ++faulty;
            EXPECT_TRUE(report.clean()) << "playout " << n + 1 << " of " << s.playouts << ": " << report.first;
            std::lock_guard<std::mutex> lock(mutex);
            alsoCheck(n + 1);
        }
        std::printf("[ junctions ] %s: %d of %d playouts held a frame, %d of %d had a fault%s\n", s.name, held,
                    s.playouts, faulty, s.playouts,
                    load ? (" (" + std::to_string(load->size()) + " busy processes)").c_str() : "");
    }
};

// Three clips back to back, the middle one trimmed by in and out points: every frame due goes to
// air once, in order, and with sound every clip's samples follow the clip before without a gap.
TEST_P(Playouts, ThreeClipsBackToBackAreGaplessAndFrameAccurate) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    playlist = {{MakeClip(folder, 0, 50, 500, scc)}, {MakeClip(folder, 1, 50, 1000), 0.4, 1.6}, {MakeClip(folder, 2, 50, 2000)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    PlayEach({{0, 0, 50, playlist[0].path}, {1, 10, 30, playlist[1].path}, {2, 0, 50, playlist[2].path}}, 14.0,
             [&](int n) { EXPECT_TRUE(errors.empty()) << "playout " << n << ": " << errors.front(); });
}

// A clip that cannot be played between two good ones: reported, and the good ones go to air as
// if it had never been in the playlist.
TEST_P(Playouts, ABadClipInThePlaylistIsReportedAndPlayoutGoesOn) {
    const std::string notAMovie = folder + "/notes.mov";
    std::ofstream(notAMovie) << "this is not a movie\n";
    playlist = {{MakeClip(folder, 0, 25, 500)}, {folder + "/missing.mov"}, {notAMovie}, {MakeClip(folder, 3, 25, 2000)}};
    ASSERT_FALSE(playlist[0].path.empty());
    ASSERT_FALSE(playlist[3].path.empty());
    PlayEach({{0, 0, 25, playlist[0].path}, {3, 0, 25, playlist[3].path}}, 10.0, [&](int n) {
        EXPECT_GE(errors.size(), 2u) << "playout " << n << ": the missing clip and the file that is no movie are each reported";
        EXPECT_EQ(failed.count(0) + failed.count(3), 0u) << "playout " << n << ": only the bad clips are reported";
    });
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Playouts,
                         ::testing::Values(Settings{"AsTheTestsSetThem", false, 1, false},
                                           Settings{"ControllerSettings", true, 4, false},
                                           Settings{"ControllerSettingsUnderLoad", true, 4, true}),
                         SettingsName);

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

// The status log may be asked for at any moment of a playout (the operator's status command, and
// the output itself after a missing frame): it reads state that the engine's threads are changing
// meanwhile, through a junction, captions and sound included.
TEST_F(EndToEnd, TheStatusLogCanBeWrittenThroughoutAPlayout) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    playlist = {{MakeClip(folder, 0, 25, 500, scc)}, {MakeClip(folder, 1, 25, 1000)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    EXPECT_EQ(OS_Movie_LogStatus(movie), 0);
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    for (int i = 0; i < 75; ++i) {  // three seconds: both clips, their junction and the end
        OS_Movie_DoIdle(movie);
        EXPECT_EQ(OS_Movie_LogStatus(movie), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(OS_Movie_Stop(movie), 0);
    EXPECT_EQ(OS_Movie_LogStatus(movie), 0);
    ASSERT_EQ(OS_Movie_Delete(&movie), 0);
}

// Two hundred clips of five frames (ten files taken in turn): every frame on air in order, every
// clip released once by each track, and after the engine and its globals are deleted the
// engine's counters are back where a first, short playout left them (the device lists and the
// process-wide reader locks live as long as the process).
class Endurance : public Playouts {};

TEST_P(Endurance, TwoHundredShortClipsAllGoToAirInOrderAndEverythingIsReleased) {
    constexpr int kFiles = 10, kClips = 200, kFrames = 5;
    if (GetParam().controller) ControllerSettings();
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
    ASSERT_GE(order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(order[i] == expected[i]) << "slot " << i;
    // Every slot around each of the 199 junctions: no frame held, and with sound every clip's
    // samples straight after the clip before.
    std::vector<Piece> pieces;
    for (int c = 0; c < kClips; ++c) pieces.push_back({c % kFiles, 0, kFrames, files[static_cast<size_t>(c % kFiles)]});
    const JunctionReport report = CheckJunctions(folder, pieces, withSound);
    EXPECT_TRUE(report.clean()) << report.heldFrames << " held frame(s), " << report.soundFaults
                                << " clip(s) with a fault in their sound: " << report.first;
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

INSTANTIATE_TEST_SUITE_P(EndToEnd, Endurance,
                         ::testing::Values(Settings{"AsTheTestsSetThem", false, 1, false},
                                           Settings{"ControllerSettings", true, 1, false}),
                         SettingsName);
