// Broken movies fed through the whole open path (box walk, demuxer, index checks) from memory:
// hand-made damage to a real movie, and inputs the fuzz target found. Each must give its
// error code, or open cleanly, and never crash.
#include "MovieBoxBuilder.h"
#include "MovieFixtures.h"

#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieFile.h>

#include <gtest/gtest.h>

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
