// Broken movies fed through the whole open path (box walk, demuxer, index checks) from memory:
// hand-made damage to a real movie, and inputs the fuzz target found. Each must give its
// error code, or open cleanly, and never crash.
#include "MovieBoxBuilder.h"
#include "MovieFixtures.h"

#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieFile.h>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace pm = platform::movie;
using namespace pm::testing;

namespace {

MovieFixtures& fixtures() {
    static MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/movie-fixtures");
    return f;
}

std::uint64_t find(const Bytes& b, const char* type, std::uint64_t from) {
    for (std::uint64_t i = from; i + 4 <= b.size(); ++i) {
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;  // the box start
    }
    return 0;
}

void put32(Bytes& b, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t get32(const Bytes& b, std::uint64_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b[at + i];
    return v;
}

// Puts `bytes` at `at` in place of the `removed` bytes there, and corrects the sizes of the boxes
// starting at `enclosing` (each must hold `at`).
void splice(Bytes& b, std::uint64_t at, std::uint64_t removed, const Bytes& bytes,
            std::initializer_list<std::uint64_t> enclosing) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + removed));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    for (const std::uint64_t box : enclosing) {
        put32(b, box, static_cast<std::uint32_t>(get32(b, box) + bytes.size() - removed));
    }
}

// The movie header made version 1, its duration 64 bits wide (the rest kept).
void setMovieDuration64(Bytes& b, std::uint64_t moov, std::uint64_t duration) {
    const std::uint64_t mvhd = find(b, "mvhd", moov);
    ASSERT_EQ(b[mvhd + 8], 0);
    const std::uint32_t size = get32(b, mvhd);
    const Bytes rest(b.begin() + static_cast<std::ptrdiff_t>(mvhd + 28), b.begin() + static_cast<std::ptrdiff_t>(mvhd + size));
    const Bytes v1 = fullBox("mvhd", 1, 0, join({u64(get32(b, mvhd + 12)), u64(get32(b, mvhd + 16)),
                                                 u32(get32(b, mvhd + 20)), u64(duration), rest}));
    splice(b, mvhd, size, v1, {moov});
}

int openBytes(const Bytes& b) {
    std::unique_ptr<pm::MovieFile> movie;
    return openMovieBytes(b.data(), b.size(), movie);
}

}  // namespace

TEST(MovieRegression, DamagedRealMovies) {
    const Bytes good = readFileBytes(fixtures().path(Fixture::UncompressedFast));
    ASSERT_EQ(openBytes(good), pm::kMovieOk);
    pm::MovieBoxes boxes;
    ASSERT_EQ(pm::walkMovieBoxes(good.data(), good.size(), boxes), pm::kMovieOk);
    const std::uint64_t moov = boxes.movieHeaderOffset;
    const std::uint64_t stco = find(good, "stco", moov);
    ASSERT_NE(stco, 0u);
    const std::uint64_t stsz = find(good, "stsz", moov);
    ASSERT_NE(stsz, 0u);

    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    std::vector<Case> cases;
    {
        Bytes b = good;
        put32(b, stco + 16, static_cast<std::uint32_t>(good.size() - 10));  // first chunk at the file's end
        cases.push_back({"chunk past the end", b, pm::kMovieErrSampleOutsideFile});
    }
    {
        Bytes b = good;
        put32(b, stsz + 12, 0x1000000);  // a 16 MB constant sample size
        cases.push_back({"sample size past the end", b, pm::kMovieErrSampleOutsideFile});
    }
    {
        Bytes b = good;
        put32(b, stco + 12, 0x7FFFFFFF);  // the chunk count far beyond the table
        cases.push_back({"chunk count beyond its table", b, pm::kMovieErrBrokenTable});
    }
    {
        Bytes b = good;
        put32(b, moov, 7);
        cases.push_back({"movie box size 7", b, pm::kMovieErrBrokenBox});
    }
    {
        Bytes b = good;
        put32(b, moov, static_cast<std::uint32_t>(good.size()));
        cases.push_back({"movie box past the end", b, pm::kMovieErrTruncated});
    }
    {
        Bytes b = good;
        b.resize(moov + 200);
        cases.push_back({"cut inside the movie box", b, pm::kMovieErrTruncated});
    }
    {
        Bytes b = good;
        const std::uint64_t trak = find(b, "trak", moov);
        put32(b, trak, 9);  // the first track box shrinks to one byte of payload
        cases.push_back({"track box too small for its children", b, pm::kMovieErrBrokenBox});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openBytes(c.bytes), c.code);
        exerciseMovieBytes(c.bytes.data(), c.bytes.size());
    }
}

TEST(MovieRegression, DurationsAtTheEdgeOfTheirRange) {
    // A movie header may declare up to 2^64 - 1 units; a last sample without a duration of its
    // own lasts to the media's end, else to the movie's (found by the fuzz target).
    const Bytes good = readFileBytes(fixtures().path(Fixture::Uncompressed));  // movie header at the end
    pm::MovieBoxes boxes;
    ASSERT_EQ(pm::walkMovieBoxes(good.data(), good.size(), boxes), pm::kMovieOk);
    const std::uint64_t moov = boxes.movieHeaderOffset;
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 63;
    {
        SCOPED_TRACE("movie duration 2^63");
        Bytes b = good;
        setMovieDuration64(b, moov, kHuge);
        std::unique_ptr<pm::MovieFile> movie;
        ASSERT_EQ(openMovieBytes(b.data(), b.size(), movie), pm::kMovieOk);
        EXPECT_EQ(movie->duration(), std::numeric_limits<std::int64_t>::max());
        exerciseMovieBytes(b.data(), b.size());
    }
    {
        SCOPED_TRACE("movie duration 2^63, the video's last sample without a duration, no media duration");
        Bytes b = good;
        const std::uint64_t trak = find(b, "trak", moov);  // the video track comes first
        ASSERT_EQ(get32(b, find(b, "hdlr", trak) + 16), pm::fourcc("vide"));
        const std::uint64_t mdia = find(b, "mdia", trak), minf = find(b, "minf", mdia);
        const std::uint64_t stbl = find(b, "stbl", minf), stts = find(b, "stts", stbl);
        ASSERT_EQ(get32(b, stts + 12), 1u);  // one run: 5 frames of one duration
        const std::uint32_t frames = get32(b, stts + 16), delta = get32(b, stts + 20);
        ASSERT_EQ(frames, 5u);
        splice(b, stts + 12, 12, join({u32(2), u32(frames - 1), u32(delta), u32(1), u32(0)}),
               {moov, trak, mdia, minf, stbl, stts});
        put32(b, find(b, "mdhd", mdia) + 24, 0);
        setMovieDuration64(b, moov, kHuge);
        EXPECT_EQ(openBytes(b), pm::kMovieErrBrokenTable);  // its last frame would last to the movie's end
        exerciseMovieBytes(b.data(), b.size());
    }
}

TEST(MovieRegression, RepeatedChapterReferencesLeaveNothingBehind) {
    // A track reference naming the video track as the movie's chapter track four times: the
    // demuxer would read its first frame as a chapter picture once per reference and keep only
    // the last (found by the fuzz target: every open left three frames behind).
    const Bytes good = readFileBytes(fixtures().path(Fixture::Uncompressed));  // movie header at the end
    pm::MovieBoxes boxes;
    ASSERT_EQ(pm::walkMovieBoxes(good.data(), good.size(), boxes), pm::kMovieOk);
    const std::uint64_t moov = boxes.movieHeaderOffset;
    Bytes b = good;
    const std::uint64_t trak = find(b, "trak", moov);
    const std::uint32_t video = boxes.tracks.at(0).trackId;
    ASSERT_EQ(boxes.tracks.at(0).mediaType, pm::fourcc("vide"));
    splice(b, trak + 8, 0, box("tref", box("chap", join({u32(video), u32(video), u32(video), u32(video)}))),
           {moov, trak});
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<pm::MovieFile> movie;
        ASSERT_EQ(openMovieBytes(b.data(), b.size(), movie), pm::kMovieOk);
        const pm::MovieTrack* v = movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::All);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->sampleCount(), 5u);  // still a video track of its own frames
    }
    exerciseMovieBytes(b.data(), b.size());
}

TEST(MovieRegression, EveryFixturePrefixFailsCleanly) {
    // Cutting a movie anywhere gives an error or a smaller movie, never a crash.
    const Bytes good = readFileBytes(fixtures().path(Fixture::H264Aac));
    for (std::size_t cut = 0; cut < good.size(); cut += 97) {
        const int r = exerciseMovieBytes(good.data(), cut);
        EXPECT_TRUE(r == pm::kMovieOk || r == pm::kMovieErrTruncated || r == pm::kMovieErrNotAMovie ||
                    r == pm::kMovieErrBrokenBox || r == pm::kMovieErrSampleOutsideFile)
            << cut << ": " << r;
    }
}

TEST(MovieRegression, OneMovieServesSeveralThreads) {
    std::unique_ptr<pm::MovieFile> movie;
    ASSERT_EQ(pm::MovieFile::open(fixtures().path(Fixture::Sowt), movie), pm::kMovieOk);
    const pm::MovieTrack* s = movie->indexedTrack(1, pm::fourcc("soun"), pm::TrackSelection::All);
    ASSERT_NE(s, nullptr);
    std::vector<pm::SampleReference> expected;
    std::int64_t first = 0;
    ASSERT_EQ(s->sampleReferences(100, 500, expected, first), pm::kMovieOk);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 200; ++k) {
                std::vector<pm::SampleReference> refs;
                std::int64_t f = 0;
                s->sampleReferences(100, 500, refs, f);
                if (refs.size() != expected.size() || f != first || refs[0].offset != expected[0].offset) ++mismatches[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
