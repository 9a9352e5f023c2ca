// Sound and picture in step through whole playouts: each clip has its own tone, and the
// recorded WAV ("WAV File Output", pair 1 on channels 1 and 2) is matched sample by sample
// against the clip's own sound.
//
// How the two recordings line up: the WAV's sample 0 is the moment the audio output unit
// started, which the engine does for every output at once when all are ready to start; the
// movie's frame 0 is the first frame the video output transferred, on its own thread a moment
// later. Neither file records that moment, so the first clip's start (its first own sample in
// the WAV, its first frame in the movie) is the common origin, and every later clip change is
// measured from it: tone edge and picture edge must then agree to within one frame (1920 samples
// at 48 kHz and 25 fps).
#include "EndToEndFixture.h"

using namespace e2e;

namespace {

struct AvCase {
    const char* name;
    bool cut;            // cut audio when video ends
    bool forceSync;      // start each clip on all outputs together (as the controller does)
    double extraAudio;   // seconds of tone beyond each clip's picture
    double in1, out1;    // in and out points of the middle clip (-1: none)
};

[[maybe_unused]] void PrintTo(const AvCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class AudioInStep : public EndToEnd, public ::testing::WithParamInterface<AvCase> {};

TEST_P(AudioInStep, ToneEdgesFollowPictureEdgesAndEveryClipsSamplesArriveExactly) {
    const AvCase& c = GetParam();
    constexpr int kFrames = 20;
    const int tones[3] = {500, 1100, 1700};
    for (int k = 0; k < 3; ++k) {
        playlist.push_back({MakeClip(folder, k, kFrames, tones[k], "", c.extraAudio)});
        ASSERT_FALSE(playlist.back().path.empty());
    }
    if (c.in1 >= 0) {
        playlist[1].in = c.in1;
        playlist[1].out = c.out1;
    }
    withSound = true;
    cutAudio = c.cut;
    forceSync = c.forceSync;
    Build();
    PlayToEnd(8.0);

    const std::vector<Stamp> stamps = ReadStamps(Recording(folder, ".mov"));
    const std::vector<float> wav = RecordedSound(folder);
    ASSERT_FALSE(stamps.empty());
    ASSERT_FALSE(wav.empty());

    long pictureAt[3], soundAt[3];
    size_t searchFrom = 0;
    for (int k = 0; k < 3; ++k) {
        const std::vector<float> own = LeftChannel(playlist[static_cast<size_t>(k)].path);
        const bool trimmed = playlist[static_cast<size_t>(k)].in >= 0;
        const double in = trimmed ? playlist[static_cast<size_t>(k)].in : 0.0;
        const double out = trimmed ? playlist[static_cast<size_t>(k)].out : 0.0;
        const size_t first = static_cast<size_t>(std::lround(in * 48000));
        const double pictureSeconds = (out > 0 ? out : kFrames / 25.0) - in;
        // What of the clip's sound must reach the output, sample for sample: from the in point
        // to the out point, or to its end; with the cut, as long as its picture.
        size_t span = own.size() - first;
        if (out > 0) span = std::min(span, static_cast<size_t>(std::lround((out - in) * 48000)));
        const size_t pictureSpan = static_cast<size_t>(std::lround(pictureSeconds * 48000));
        if (c.cut) span = std::min(span, pictureSpan);

        pictureAt[k] = FirstSlotOf(stamps, k);
        ASSERT_GE(pictureAt[k], 0) << "clip " << k << " never showed";
        EXPECT_EQ(stamps[static_cast<size_t>(pictureAt[k])].frame, static_cast<int>(std::lround(in * 25))) << "clip " << k;
        size_t passedOver = 0;
        soundAt[k] = FindSoundStart(wav, own, first, searchFrom, &passedOver);
        ASSERT_GE(soundAt[k], 0) << "clip " << k << ": its own sound is not in the recording";
        const size_t at = static_cast<size_t>(soundAt[k]);
        ASSERT_LE(at + span, wav.size()) << "clip " << k;
        size_t same = passedOver;
        while (same < span + 960 && first + same < own.size() && at + same < wav.size() &&
               std::fabs(wav[at + same] - own[first + same]) < 1e-6f)
            ++same;
        EXPECT_GE(same, span) << "clip " << k << ": the recording leaves the clip's own samples after " << same;
        if (c.cut) {
            // (a sample or two past the end may match by chance: the next clip starts near zero)
            EXPECT_LT(same, span + 48) << "clip " << k << ": its sound went on past the end of its picture";
        }
        searchFrom = at + 1;
    }
    for (int k = 1; k < 3; ++k) {
        const long pictureEdge = (pictureAt[k] - pictureAt[0]) * kSamplesPerFrame;
        const long toneEdge = soundAt[k] - soundAt[0];
        EXPECT_LE(std::labs(toneEdge - pictureEdge), kSamplesPerFrame)
            << "clip " << k << ": tone edge at " << toneEdge << " samples, picture edge at " << pictureEdge;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AudioInStep,
                         ::testing::Values(AvCase{"SoundAsLongAsPicture", false, false, 0.0, -1, -1},
                                           AvCase{"LongerSoundCut", true, false, 0.4, -1, -1},
                                           AvCase{"LongerSoundNotCutPictureWaits", false, true, 0.4, -1, -1},
                                           AvCase{"InAndOutPoints", false, false, 0.0, 0.2, 0.6},
                                           AvCase{"InAndOutPointsCut", true, false, 0.4, 0.2, 0.6}),
                         [](const ::testing::TestParamInfo<AvCase>& info) { return std::string(info.param.name); });
