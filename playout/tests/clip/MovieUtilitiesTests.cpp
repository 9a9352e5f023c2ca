// The movie utilities over the movie layer: rounding, the video codec, the thread-safety of codec
// components, and the files behind the video and sound tracks.
#include <gtest/gtest.h>

#include "MovieUtilities.h"
#include "VerifyFixtures.h"
#include "platform/movie/CodecComponents.h"
#include "platform/movie/MovieFile.h"

namespace cliptest {
namespace {

using namespace playout;
namespace pm = platform::movie;

OSType code(const char* s) {
    return (OSType(std::uint8_t(s[0])) << 24) | (OSType(std::uint8_t(s[1])) << 16) | (OSType(std::uint8_t(s[2])) << 8) |
           OSType(std::uint8_t(s[3]));
}

std::unique_ptr<ToolboxMovie> openMovie(Movie m) {
    std::unique_ptr<ToolboxMovie> movie;
    EXPECT_EQ(OpenMovieWithoutResolvingDataRefs(QString::fromStdString(VerifyFixtures::shared().path(m)), movie), 0);
    return movie;
}

TEST(MovieUtilities, RoundToUnitRoundsHalvesAwayFromZero) {
    struct Case {
        double value, unit, expected;
    };
    for (const Case& c : {Case{0.1, 0.04, 0.12}, Case{-0.02, 0.04, -0.04}, Case{0.05, 0.04, 0.04},
                          Case{0.06, 0.04, 0.08}, Case{12.345, 0.04, 12.36}, Case{0, 0.04, 0}}) {
        EXPECT_NEAR(RoundToUnit(c.value, c.unit), c.expected, 1e-12) << c.value;
    }
}

TEST(MovieUtilities, OpeningTheStructureLeavesDataReferencesAlone) {
    std::unique_ptr<ToolboxMovie> movie;
    EXPECT_EQ(OpenMovieWithoutResolvingDataRefs(QString(), movie), -50);
    EXPECT_FALSE(movie);
    EXPECT_EQ(OpenMovieWithoutResolvingDataRefs(QStringLiteral("/nonexistent/clip.mov"), movie), pm::kMovieErrFileNotFound);

    // A movie whose sound lies elsewhere opens as a structure, though not for playing.
    const std::string external = VerifyFixtures::shared().path(Movie::ExternalSound);
    EXPECT_EQ(OpenMovieWithoutResolvingDataRefs(QString::fromStdString(external), movie), 0);
    ASSERT_TRUE(movie);
    EXPECT_EQ(CountAudioTracks(*movie), 1);
    std::unique_ptr<pm::MovieFile> file;
    EXPECT_EQ(pm::MovieFile::open(external, file), pm::kMovieErrExternalData);
}

TEST(MovieUtilities, VideoCodecTypeIsNullWithoutVideo) {
    EXPECT_EQ(GetMovieVideoCodecType(*openMovie(Movie::AudioOnly)), pm::fourcc("null"));
    EXPECT_EQ(GetMovieVideoCodecType(*openMovie(Movie::ProRes)), pm::fourcc("apcn"));
    EXPECT_EQ(GetMovieVideoCodecType(*openMovie(Movie::Mp4vUpper)), pm::fourcc("MP4V"));
    EXPECT_EQ(GetMovieVideoCodecType(*openMovie(Movie::Yuvu)), pm::fourcc("yuvu"));
}

TEST(MovieUtilities, ComponentsAreThreadSafeUnlessMarkedOtherwise) {
    EXPECT_TRUE(IsComponentThreadSafe(pm::kComponentTypeDecompressor, pm::fourcc("avc1")));
    EXPECT_TRUE(IsComponentThreadSafe(pm::kComponentTypeDecompressor, pm::fourcc("apcn")));
    // No component at all: nothing to refuse.
    EXPECT_TRUE(IsComponentThreadSafe(pm::kComponentTypeDecompressor, pm::fourcc("zzzz")));
    EXPECT_TRUE(IsComponentThreadSafe(pm::kComponentTypeMediaHandler, pm::fourcc("tmcd")));
    struct Unsafe {
        Unsafe() { pm::overrideCodecComponentFlags(pm::kComponentTypeDecompressor, pm::fourcc("avc1"), 0u); }
        ~Unsafe() { pm::overrideCodecComponentFlags(pm::kComponentTypeDecompressor, pm::fourcc("avc1"), std::nullopt); }
    };
    {
        const Unsafe unsafe;
        EXPECT_FALSE(IsComponentThreadSafe(pm::kComponentTypeDecompressor, pm::fourcc("avc1")));
        EXPECT_FALSE(IsComponentThreadSafe(0, pm::fourcc("avc1")));  // 0 matches any type
    }
    EXPECT_TRUE(IsComponentThreadSafe(pm::kComponentTypeDecompressor, pm::fourcc("avc1")));
}

// The formats a decoder of ours takes are listed as components; those without a decoder are not.
TEST(MovieUtilities, ComponentTableListsTheDecodableFormats) {
    for (const char* listed : {"2vuy", "apcn", "apch", "avc1", "dvcp", "dvc ", "dvh5", "mp4v", "v210", "jpeg"}) {
        EXPECT_FALSE(pm::findCodecComponents(pm::kComponentTypeDecompressor,
                                             code(listed))
                         .empty())
            << listed;
    }
    for (const char* unlisted : {"r408", "v216", "y420", "yuvu"}) {
        EXPECT_TRUE(pm::findCodecComponents(pm::kComponentTypeDecompressor,
                                            code(unlisted))
                        .empty())
            << unlisted;
    }
}

struct ElementaryCase {
    Movie movie;
    OSErr videoStatus;
    bool videoPath;          // the movie's own file as the video's
    int soundTracks;
    QString soundPath;       // empty: the movie's own file
};

class ElementaryInfo : public ::testing::TestWithParam<ElementaryCase> {};

TEST_P(ElementaryInfo, NameTheFilesBehindTheTracks) {
    const ElementaryCase c = GetParam();
    const auto movie = openMovie(c.movie);
    ASSERT_TRUE(movie);
    QString path;
    std::optional<QByteArray> description;
    EXPECT_EQ(GetVideoElementaryInfoForMovie(*movie, path, description), c.videoStatus);
    if (c.videoPath) {
        EXPECT_EQ(path, movie->path);
        ASSERT_TRUE(description);
        // The copy of the first sample description: its own box, size first.
        ASSERT_GE(description->size(), 16);
        EXPECT_EQ(code(description->mid(4, 4).constData()), movie->boxes.tracks[0].sampleFormat);
        const auto size = static_cast<int>((std::uint8_t(description->at(0)) << 24) | (std::uint8_t(description->at(1)) << 16) |
                                           (std::uint8_t(description->at(2)) << 8) | std::uint8_t(description->at(3)));
        EXPECT_EQ(size, description->size());
    } else {
        // Without a video track nothing is named; with two the description is withheld.
        if (c.videoStatus == 0) {
            EXPECT_TRUE(path.isNull());
        }
        EXPECT_FALSE(description);
    }
    EXPECT_EQ(CountAudioTracks(*movie), c.soundTracks);
    for (int i = 0; i < c.soundTracks; ++i) {
        QString soundPath;
        std::optional<QByteArray> soundDescription;
        EXPECT_EQ(GetAudioElementaryInfoForMovie(*movie, i, soundPath, soundDescription), 0);
        EXPECT_EQ(soundPath, c.soundPath.isNull() ? movie->path : c.soundPath);
        EXPECT_TRUE(soundDescription);
    }
    QString none;
    std::optional<QByteArray> noDescription;
    EXPECT_EQ(GetAudioElementaryInfoForMovie(*movie, c.soundTracks, none, noDescription), -2028);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, ElementaryInfo,
    ::testing::Values(ElementaryCase{Movie::ProRes, 0, true, 1, QString()},
                      // The caption track is passed over: one video track.
                      ElementaryCase{Movie::Captions, 0, true, 0, QString()},
                      ElementaryCase{Movie::TwoVideo, -2028, false, 0, QString()},
                      ElementaryCase{Movie::AudioOnly, 0, false, 1, QString()},
                      // Self-contained references of either type are the movie's own file.
                      ElementaryCase{Movie::Alias, 0, true, 1, QString()},
                      // An external reference that names no file gives an empty path.
                      ElementaryCase{Movie::ExternalSound, 0, true, 1, QStringLiteral("")}),
    [](const auto& info) {
        std::string n = movieName(info.param.movie);
        for (char& ch : n) {
            if (ch == '-') ch = '_';
        }
        return n;
    });

TEST(MovieUtilities, AnExternalReferenceNamesItsFile) {
    const auto movie = openMovie(Movie::ExternalVideo);
    ASSERT_TRUE(movie);
    QString path;
    std::optional<QByteArray> description;
    EXPECT_EQ(GetVideoElementaryInfoForMovie(*movie, path, description), 0);
    EXPECT_EQ(path, QString::fromStdString(VerifyFixtures::shared().path(Movie::ProRes)));
    EXPECT_TRUE(description);
}

}  // namespace
}  // namespace cliptest
