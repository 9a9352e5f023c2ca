// Clips whose data rate is above what the engine's video heap was sized for: the heap then holds
// less of the clip than its start would wait for (the picture's decode-ahead, or, on a cued
// start, the two seconds of sound that fill the audio buffer), and every decoded frame keeps its
// compressed bytes in the heap until it is shown. Such a clip must still go to air, every frame
// and all of its sound.
#include "EndToEndFixture.h"

using namespace e2e;

namespace {

struct HeapCase {
    const char* name;
    uint32_t videoDataRate;  // the heap is this times the maximum read-ahead plus 3 s (8 s here)
    bool cued;               // PrepareStart well before Play: the sound waits for a full buffer
};

[[maybe_unused]] void PrintTo(const HeapCase& c, std::ostream* out) { *out << c.name; }

std::string HeapCaseName(const ::testing::TestParamInfo<HeapCase>& info) { return info.param.name; }

}  // namespace

class HighBitRate : public EndToEnd, public ::testing::WithParamInterface<HeapCase> {};

// An uncompressed 720x576 clip (about 20.7 MB/s) with sound, against a heap of 8 MiB (less than
// the 15 frames the picture decodes ahead before its start) and of 16 MiB (the picture's start
// fits, the sound's full buffer on a cued start does not).
TEST_P(HighBitRate, AClipAboveTheHeapGoesToAirWholeWithItsSound) {
    const HeapCase& c = GetParam();
    videoDataRate = c.videoDataRate;
    constexpr int kFrames = 50;
    playlist = {{MakeClip(folder, 0, kFrames, 500, "", 0.0, kUncompressed2vuy)}};
    ASSERT_FALSE(playlist[0].path.empty());
    ControllerSettings();
    Build();
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    if (c.cued) {
        for (int i = 0; i < 25; ++i) {
            OS_Movie_DoIdle(movie);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    IdleToEnd(20.0);
    EXPECT_TRUE(endedByItself) << "the playout did not end by itself within 20 s";
    const JunctionReport report = CheckJunctions(folder, {{0, 0, kFrames, playlist[0].path}}, true);
    EXPECT_TRUE(report.clean()) << report.first;
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HighBitRate,
                         ::testing::Values(HeapCase{"HeapBelowThePictureDecodeAhead", 1048576, false},
                                           HeapCase{"HeapBelowTheCuedSoundBuffer", 2097152, true}),
                         HeapCaseName);

// A heap smaller than one frame of a clip can never hold that clip: it is reported through the
// error callback, and the playout goes on with the next clip, which fits.
TEST_F(EndToEnd, AClipWhoseFrameIsLargerThanTheHeapIsReportedAndThePlayoutGoesOn) {
    videoDataRate = 65536;  // a 512 KiB heap: frames of 810 KiB uncompressed, a few KiB in ProRes
    playlist = {{MakeClip(folder, 0, 10, 500, "", 0.0, kUncompressed2vuy)}, {MakeClip(folder, 1, 25, 1000)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    ControllerSettings();
    Build();
    PlayToEnd(20.0);
    EXPECT_TRUE(endedByItself) << "the playout did not end by itself within 20 s";
    const JunctionReport report = CheckJunctions(folder, {{1, 0, 25, playlist[1].path}}, true);
    EXPECT_TRUE(report.clean()) << report.first;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(failed.count(0), 1u) << "the error names the clip that cannot fit";
    EXPECT_EQ(failed.count(1), 0u) << "and only that one";
}
