#include "MovieFixtures.h"

#include <platform/movie/MoviePoster.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace pm = platform::movie;
using pm::testing::Fixture;
using pm::testing::MovieFixtures;
using pm::testing::runProgram;

namespace {

MovieFixtures& fixtures() {
    static MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/poster-fixtures");
    return f;
}

// Ten frames of smooth gradients, each frame brighter than the one before, so that scalers
// agree closely on a frame and frames stand well apart.
enum class Clip { H264, ProRes, TwoVuy, Dv };

std::string clipPath(Clip clip) {
    static const std::string dir = fixtures().directory();
    const char* names[] = {"poster-h264.mov", "poster-prores.mov", "poster-2vuy.mov", "poster-dv.mov"};
    const std::string path = dir + "/" + names[static_cast<int>(clip)];
    if (::access(path.c_str(), R_OK) == 0) return path;
    const std::string size = clip == Clip::Dv ? "720x576" : "320x240";
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                     "-i", "nullsrc=s=" + size + ":r=25,format=yuv444p,geq=lum='40+N*16+X/16':cb='128+Y/8':cr='160-X/16'",
                                     "-frames:v", "10"};
    switch (clip) {
    case Clip::H264: argv.insert(argv.end(), {"-c:v", "libx264", "-bf", "0", "-g", "4", "-pix_fmt", "yuv420p"}); break;
    case Clip::ProRes: argv.insert(argv.end(), {"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"}); break;
    case Clip::TwoVuy: argv.insert(argv.end(), {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"}); break;
    case Clip::Dv: argv.insert(argv.end(), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}); break;
    }
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + ".mov";
    argv.push_back(temp);
    runProgram(argv);
    ::rename(temp.c_str(), path.c_str());
    return path;
}

// Frame `n` of the movie as the ffmpeg command draws it at 80 x 60, bytes A R G B.
std::string ffmpegFrame(const std::string& path, int n) {
    return runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-vf",
                       "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-s", "80x60", "-f", "rawvideo",
                       "-pix_fmt", "argb", "-"});
}

// Mean absolute difference of the colour bytes.
double difference(const std::vector<std::uint8_t>& ours, const std::string& theirs) {
    EXPECT_EQ(ours.size(), theirs.size());
    if (ours.size() != theirs.size()) return 1e9;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (i % 4 == 0) continue;  // alpha
        sum += std::abs(int(ours[i]) - int(static_cast<std::uint8_t>(theirs[i])));
        ++n;
    }
    return sum / static_cast<double>(n);
}

struct PosterCase {
    Clip clip;
    int frame;         // the frame on show at the time asked for
    double seconds;    // a time inside that frame
};

std::string caseName(const ::testing::TestParamInfo<PosterCase>& info) {
    static const char* const names[] = {"h264", "prores", "uncompressed", "dv"};
    return std::string(names[static_cast<int>(info.param.clip)]) + "_frame" + std::to_string(info.param.frame);
}

class PosterFrames : public ::testing::TestWithParam<PosterCase> {};

// The picture is the frame on show at the time, decoded forward from the sync sample before it
// (the H.264 fixture has a sync sample every fourth frame), drawn to fill 80 x 60 close to how the
// ffmpeg command scales the same frame, and clearly apart from the frames beside it.
TEST_P(PosterFrames, MatchTheFrameOnShowScaledToFill) {
    const PosterCase c = GetParam();
    const std::string path = clipPath(c.clip);
    std::unique_ptr<pm::MovieFile> movie;
    ASSERT_EQ(pm::MovieFile::open(path, movie), pm::kMovieOk);
    pm::PosterPicture picture;
    const auto time = static_cast<std::int64_t>(c.seconds * movie->timeScale());
    ASSERT_EQ(pm::moviePosterPicture(*movie, time, 80, 60, picture), pm::kMovieOk);
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 60);
    ASSERT_EQ(picture.argb.size(), 80u * 60u * 4u);
    const double same = difference(picture.argb, ffmpegFrame(path, c.frame));
    EXPECT_LT(same, 4.0);
    const double before = difference(picture.argb, ffmpegFrame(path, c.frame - 1));
    const double after = difference(picture.argb, ffmpegFrame(path, c.frame + 1));
    EXPECT_GT(before, same + 8.0);
    EXPECT_GT(after, same + 8.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PosterFrames,
                         ::testing::Values(PosterCase{Clip::H264, 6, 0.25}, PosterCase{Clip::H264, 3, 0.13},
                                           PosterCase{Clip::ProRes, 2, 0.09}, PosterCase{Clip::TwoVuy, 4, 0.17},
                                           PosterCase{Clip::Dv, 1, 0.05}),
                         caseName);

TEST(PosterFrames, NoPictureWithoutVideoOrPastTheEnd) {
    std::unique_ptr<pm::MovieFile> movie;
    pm::PosterPicture picture;
    ASSERT_EQ(pm::MovieFile::open(fixtures().path(Fixture::Ima4), movie), pm::kMovieOk);
    EXPECT_EQ(pm::moviePosterPicture(*movie, 0, 80, 60, picture), pm::kPosterNoVideo);
    ASSERT_EQ(pm::MovieFile::open(fixtures().path(Fixture::H264Aac), movie), pm::kMovieOk);
    EXPECT_EQ(pm::moviePosterPicture(*movie, movie->duration(), 80, 60, picture), pm::kPosterNoFrame);
    EXPECT_TRUE(picture.argb.empty());
    EXPECT_EQ(pm::moviePosterPicture(*movie, movie->duration() - 1, 80, 60, picture), pm::kMovieOk);
}

}  // namespace
