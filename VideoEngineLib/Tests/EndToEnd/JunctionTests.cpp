// Junctions between clips played with the playout controller's own clip settings (every clip
// starts on all its outputs together, the video's reader also serves the sound): clips with
// captions one after the other, and a clip without sound between two with sound.
#include "EndToEndFixture.h"

using namespace e2e;

TEST_F(EndToEnd, CaptionedAndSilentClipsJoinWithoutAHeldFrameAndTheSoundKeepsToThePicture) {
    const std::string scc = folder + "/hello.scc";
    std::ofstream(scc) << kScc;
    const std::string withSound = MakeClip(folder, 2, 25, 900);
    const std::string silent = folder + "/silent.mov";
    ASSERT_FALSE(withSound.empty());
    ASSERT_TRUE(e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + withSound + "' -map 0:v -c copy '" + silent + "'"));
    playlist = {{MakeClip(folder, 0, 25, 500, scc)}, {MakeClip(folder, 1, 25, 700, scc)}, {silent}, {MakeClip(folder, 3, 25, 1100)}};
    for (auto& e : playlist) ASSERT_FALSE(e.path.empty());
    ControllerSettings();
    const std::vector<Piece> pieces = {{0, 0, 25, playlist[0].path},
                                       {1, 0, 25, playlist[1].path},
                                       {2, 0, 25, silent, /*sound=*/false},
                                       {3, 0, 25, playlist[3].path}};
    constexpr int kPlayouts = 3;
    for (int n = 0; n < kPlayouts; ++n) {
        const std::string recordings = NewPlayout(n);
        Build();
        PlayToEnd(10.0);
        if (HasFatalFailure()) return;
        const JunctionReport report = CheckJunctions(recordings, pieces, true);
        EXPECT_TRUE(report.clean()) << "playout " << n + 1 << " of " << kPlayouts << ": " << report.first;
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(errors.empty()) << "playout " << n + 1 << ": " << errors.front();
    }
}

namespace {

// The picture coding of the clips at a cut to a clip without sound.
struct Coding {
    const char* name;
    const char* options;  // the ffmpeg command's options for the picture
};
void PrintTo(const Coding& coding, std::ostream* out) { *out << coding.name; }

class CutToSilence : public EndToEnd, public ::testing::WithParamInterface<Coding> {};

}  // namespace

// A clip played from an in point up to an out point, then a clip without sound: the first
// clip's sound runs up to its out point, under its last frame, and not one sample further; the
// silence starts exactly with the silent clip's first frame. The cut clip follows a clip without
// sound, so that its own sound starts after a pause in the sound, with its picture's first frame
// (not a device period before or after it), and so ends with its picture.
TEST_P(CutToSilence, AClipsSoundEndsAtItsOutPointWhereItsPictureEnds) {
    const Coding& coding = GetParam();
    const std::string lead = MakeClip(folder, 0, 10, 611, "", 0.0, coding.options);
    const std::string picture = MakeClip(folder, 1, 25, 700, "", 0.0, coding.options);
    const std::string cut = MakeClip(folder, 2, 25, 523, "", 0.0, coding.options);
    const std::string after = MakeClip(folder, 3, 12, 1100, "", 0.0, coding.options);
    for (const std::string* p : {&lead, &picture, &cut, &after}) ASSERT_FALSE(p->empty());
    const std::string silent = folder + "/silent.mov";
    ASSERT_TRUE(e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + picture + "' -map 0:v -c copy '" + silent + "'"));
    playlist = {{lead}, {silent, 0, 8 / 25.0}, {cut, 3 / 25.0, 15 / 25.0}, {silent, 0, 10 / 25.0}, {after}};
    ControllerSettings();
    const std::vector<Piece> pieces = {{0, 0, 10, lead},
                                       {1, 0, 8, silent, /*sound=*/false},
                                       {2, 3, 12, cut},
                                       {1, 0, 10, silent, /*sound=*/false},
                                       {3, 0, 12, after}};
    constexpr int kPlayouts = 3;
    for (int n = 0; n < kPlayouts; ++n) {
        SCOPED_TRACE("playout " + std::to_string(n + 1) + " of " + std::to_string(kPlayouts));
        const std::string recordings = NewPlayout(n);
        Build();
        PlayToEnd(10.0);
        if (HasFatalFailure()) return;
        const JunctionReport report = CheckJunctions(recordings, pieces, true);
        EXPECT_TRUE(report.clean()) << report.first;

        // Sample by sample against the picture, from the first clip's first frame and sample
        // (which start together): the cut clip's own sound up to the slot of the second silent
        // clip's first frame, then digital silence under that clip's picture.
        const std::vector<Stamp> stamps = ReadStamps(Recording(recordings, ".mov"));
        const long leadAt = FirstSlotOf(stamps, 0);
        ASSERT_GE(leadAt, 0);
        const long cutAt = FirstSlotOf(stamps, 2, static_cast<size_t>(leadAt));
        ASSERT_GT(cutAt, leadAt);
        const long quietFrom = FirstSlotOf(stamps, 1, static_cast<size_t>(cutAt));
        ASSERT_GT(quietFrom, cutAt);
        const std::vector<float> wav = RecordedSound(recordings);
        const long origin = FindSoundStart(wav, LeftChannel(lead), 0);
        ASSERT_GE(origin, 0) << "the first clip's sound is not in the recording";
        const CutSound sound = MeasureCut(wav, LeftChannel(cut), 3 * kSamplesPerFrame, LeftChannel(after));
        ASSERT_GE(sound.origin, 0) << "the cut clip's sound is not in the recording";
        const long soundEnd = sound.origin + sound.oldRun, pictureEnd = origin + (quietFrom - leadAt) * kSamplesPerFrame;
        EXPECT_NEAR(soundEnd, pictureEnd, 1) << "the cut clip's sound must end with its last frame (slot " << quietFrom - 1
                                             << "), not " << soundEnd - pictureEnd << " samples from it";
        EXPECT_GE(sound.quiet, static_cast<long>(10 * kSamplesPerFrame - kStartAfterPauseSlack))
            << "the silent clip's picture must have silence under it from its first frame";
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, CutToSilence,
                         ::testing::Values(Coding{"ProRes", kProRes422}, Coding{"Dv", "-c:v dvvideo -pix_fmt yuv420p"}),
                         [](const ::testing::TestParamInfo<Coding>& info) { return std::string(info.param.name); });
