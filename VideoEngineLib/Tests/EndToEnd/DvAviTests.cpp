// Raw DV streams and AVI files on air: played between movies with the playout controller's own
// clip settings, every frame goes out once, in order, without a slot between clips, and the
// sound (a DV stream's own, an AVI file's sound chunks) follows sample for sample; in and out
// points cut them to the frame, as they cut a movie.
#include "EndToEndFixture.h"

using namespace e2e;

namespace {

// A stamped clip with a stereo tone as MakeClip makes it, written by the ffmpeg command's
// `format` muxer with the picture coded by `coding`.
std::string MakeStampedFile(const std::string& folder, int clip, int frames, int toneHz, const std::string& coding,
                            const std::string& format, const std::string& extension) {
    const std::string path = folder + "/clip" + std::to_string(clip) + extension;
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i - "
                                "-f lavfi -i sine=frequency=" + std::to_string(toneHz) + ":sample_rate=48000:duration=" +
                                std::to_string(frames / 25.0) + " -map 0:v -map 1:a -c:a pcm_s16le -ac 2 " + coding +
                                " -f " + format + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return "";
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth * kHeight * 2));
    for (int f = 0; f < frames; ++f) {
        const int value = (clip + 1) * 512 + f;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t luma = static_cast<uint8_t>(60 + (clip % 8) * 20);
                if (y < kStampRows && x < kBits * kBlock) luma = ((value >> (x / kBlock)) & 1) != 0 ? 235 : 16;
                uint8_t* p = &frame[static_cast<size_t>((y * kWidth + x) * 2)];
                p[0] = 128;
                p[1] = luma;
            }
        std::fwrite(frame.data(), 1, frame.size(), pipe);
    }
    return pclose(pipe) == 0 ? path : "";
}

constexpr const char* kDvPal = "-c:v dvvideo -pix_fmt yuv420p";

}  // namespace

TEST_F(EndToEnd, RawDvAndAviClipsJoinMoviesFrameForFrame) {
    const std::string movie = MakeClip(folder, 0, 25, 500);
    const std::string rawDv = MakeStampedFile(folder, 1, 25, 300, kDvPal, "dv", ".dv");
    const std::string avi = MakeStampedFile(folder, 2, 25, 700, kDvPal, "avi", ".avi");
    const std::string dvMovie = MakeStampedFile(folder, 3, 25, 900, kDvPal, "mov", ".mov");
    const std::string cutAvi = MakeStampedFile(folder, 4, 25, 1100, kDvPal, "avi", ".avi");
    for (const std::string* p : {&movie, &rawDv, &avi, &dvMovie, &cutAvi}) ASSERT_FALSE(p->empty());
    // The DV stream's frames in an AVI file of one stream: the sound is the frames' own.
    const std::string framesAvi = folder + "/frames.avi";
    ASSERT_TRUE(e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + rawDv + "' -map 0:v -c copy -f avi '" + framesAvi + "'"));
    // An AVI clip from its sixth frame up to its fifteenth, the DV stream from its eleventh to
    // its twentieth: in and out points at frames.
    playlist = {{movie}, {rawDv}, {avi}, {dvMovie}, {cutAvi, 0.2, 0.6}, {avi}, {rawDv, 0.4, 0.8}, {framesAvi}};
    ControllerSettings();
    const std::vector<Piece> pieces = {{0, 0, 25, movie},
                                       {1, 0, 25, rawDv},
                                       {2, 0, 25, avi},
                                       {3, 0, 25, dvMovie},
                                       {4, 5, 10, cutAvi},
                                       {2, 0, 25, avi},
                                       {1, 10, 10, rawDv},
                                       {1, 0, 25, rawDv}};
    const std::string recordings = NewPlayout(0);
    Build();
    PlayToEnd(20.0);
    if (HasFatalFailure()) return;
    const JunctionReport report = CheckJunctions(recordings, pieces, true);
    EXPECT_TRUE(report.clean()) << report.first;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
