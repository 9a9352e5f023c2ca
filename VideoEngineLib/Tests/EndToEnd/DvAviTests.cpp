// Raw DV streams and AVI files on air: played between movies with the playout controller's own
// clip settings, every frame goes out once, in order, without a slot between clips, and the
// sound (a DV stream's own, an AVI file's sound chunks) follows sample for sample; in and out
// points cut them to the frame, as they cut a movie.
#include "EndToEndFixture.h"

using namespace e2e;

namespace {

// A television system: the output's video standard and the DV clips made for it.
struct VideoSystem {
    const char* name;
    const char* standard;  // the output's video standard
    int height;            // of the clips' pictures
    FrameRate rate;
    const char* dv;        // the ffmpeg command's options for its DV picture
    int frames;            // of each clip: five frames or a multiple, where the NTSC sound is whole
};

void PrintTo(const VideoSystem& system, std::ostream* out) { *out << system.standard; }

const VideoSystem kSystems[] = {
    {"Pal", "SD 50Hz (PAL)", 576, {25, 1}, "-c:v dvvideo -pix_fmt yuv420p", 25},
    {"Ntsc", "SD 60Hz (NTSC)", 480, {30000, 1001}, "-c:v dvvideo -pix_fmt yuv411p", 30},
};

// A stamped clip of the system's picture size and rate with a stereo tone as MakeClip makes
// it, written by the ffmpeg command's `format` muxer with the picture coded by `coding`.
std::string MakeStampedFile(const VideoSystem& system, const std::string& folder, int clip, int toneHz,
                            const std::string& coding, const std::string& format, const std::string& extension) {
    const std::string path = folder + "/clip" + std::to_string(clip) + extension;
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt uyvy422 -s 720x" +
                                std::to_string(system.height) + " -r " + std::to_string(system.rate.num) + "/" +
                                std::to_string(system.rate.den) + " -i - " +
                                ToneInput(toneHz, system.frames / system.rate.fps()) +
                                " -map 0:v -map 1:a -c:a pcm_s16le -ac 2 " + coding + " -f " + format + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return "";
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth * system.height * 2));
    for (int f = 0; f < system.frames; ++f) {
        const int value = (clip + 1) * 512 + f;
        for (int y = 0; y < system.height; ++y)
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

class DvAviPlayout : public EndToEnd, public ::testing::WithParamInterface<VideoSystem> {};

}  // namespace

// On a PAL output PAL clips, on an NTSC output (29.97 fps, its sound 1600 and 1602 samples a
// frame) NTSC clips.
TEST_P(DvAviPlayout, RawDvAndAviClipsJoinMoviesFrameForFrame) {
    const VideoSystem& system = GetParam();
    const int n = system.frames;
    const std::string movie = MakeStampedFile(system, folder, 0, 500, kProRes422, "mov", ".mov");
    const std::string rawDv = MakeStampedFile(system, folder, 1, 300, system.dv, "dv", ".dv");
    const std::string avi = MakeStampedFile(system, folder, 2, 700, system.dv, "avi", ".avi");
    const std::string dvMovie = MakeStampedFile(system, folder, 3, 900, system.dv, "mov", ".mov");
    const std::string cutAvi = MakeStampedFile(system, folder, 4, 1100, system.dv, "avi", ".avi");
    for (const std::string* p : {&movie, &rawDv, &avi, &dvMovie, &cutAvi}) ASSERT_FALSE(p->empty());
    // The DV stream's frames in an AVI file of one stream: the sound is the frames' own.
    const std::string framesAvi = folder + "/frames.avi";
    ASSERT_TRUE(e2e::Run("ffmpeg -nostdin -y -loglevel error -i '" + rawDv + "' -map 0:v -c copy -f avi '" + framesAvi + "'"));
    // An AVI clip from its sixth frame up to its fifteenth, the DV stream from its eleventh to
    // its twentieth: in and out points at frames.
    const auto at = [&](int frame) { return frame / system.rate.fps(); };
    playlist = {{movie}, {rawDv}, {avi}, {dvMovie}, {cutAvi, at(5), at(15)}, {avi}, {rawDv, at(10), at(20)}, {framesAvi}};
    ControllerSettings();
    standard = system.standard;
    const std::vector<Piece> pieces = {{0, 0, n, movie},
                                       {1, 0, n, rawDv},
                                       {2, 0, n, avi},
                                       {3, 0, n, dvMovie},
                                       {4, 5, 10, cutAvi},
                                       {2, 0, n, avi},
                                       {1, 10, 10, rawDv},
                                       {1, 0, n, rawDv}};
    const std::string recordings = NewPlayout(0);
    Build();
    PlayToEnd(20.0);
    if (HasFatalFailure()) return;
    const JunctionReport report = CheckJunctions(recordings, pieces, true, system.rate);
    EXPECT_TRUE(report.clean()) << report.first;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DvAviPlayout, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<VideoSystem>& info) { return std::string(info.param.name); });
