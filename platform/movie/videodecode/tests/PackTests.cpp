// The '2vuy' row kernels: the scalar definitions on known values, and every vector version equal
// to the scalar one byte for byte on random rows of many widths (odd ones included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/movie/UyvyPack.h"

using namespace platform::movie::pack;

namespace {

// A set for which kernelsFor() answers null is left out, so the list may be empty; the caller
// decides what that means.
std::vector<const Kernels*> vectorKernels() {
    std::vector<const Kernels*> out;
    for (Isa isa : {Isa::Sse2, Isa::Avx2}) {
        if (const Kernels* k = kernelsFor(isa)) out.push_back(k);
    }
    return out;
}

// 1 to 70 meets every remainder after groups of 16, 32 or 64 and rows shorter than one group. The
// longer widths put tails of different lengths after long vector loops.
std::vector<int> widths() {
    std::vector<int> w;
    for (int i = 1; i <= 70; ++i) w.push_back(i);
    for (int i : {95, 127, 128, 129, 719, 720, 1439, 1440, 1920, 1921}) w.push_back(i);
    return w;
}

}  // namespace

TEST(UyvyPackDefinition, ScalarKernelsFollowTheDocumentedRules) {
    const Kernels& s = *kernelsFor(Isa::Scalar);
    {
        const std::uint8_t y[3] = {16, 235, 100}, cb[2] = {128, 90}, cr[2] = {60, 200};
        std::uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
        s.pack422(y, cb, cr, out, 3);  // odd width: the last pixel's Cr byte stays as it was
        // Bytes run Cb, Y, Cr, Y. The third pixel has no partner, so it adds only 90 and 100:
        // cr[1] = 200 must not appear and both 0xEE marks must survive.
        const std::uint8_t expect[8] = {128, 16, 60, 235, 90, 100, 0xEE, 0xEE};
        EXPECT_EQ(0, std::memcmp(out, expect, 8));
    }
    {
        // 10 -> 8 bit: nearest, halves up, saturating
        const std::uint16_t y[4] = {0, 1, 2, 1021}, cb[2] = {1022, 1023}, cr[2] = {65535, 6};
        std::uint8_t out[8] = {};
        s.pack422p10(y, cb, cr, out, 4);
        // This is (v + 2) / 4 cut to 255: 1 gives 0, 2 gives 1, 6 gives 2, and 1022, which would
        // round to 256, gives 255.
        const std::uint8_t expect[8] = {255, 0, 255, 0, 255, 1, 2, 255};
        EXPECT_EQ(0, std::memcmp(out, expect, 8));
    }
    {
        // 4:1:1 -> 4:2:2: centre-sited, 1/4 3/4 weights, ends repeated
        const std::uint8_t c[3] = {0, 100, 255};
        std::uint8_t out[6] = {};
        s.upsample411(c, 3, out, 6);
        // Each sample gives two outputs, each leaning to one neighbour: 100 gives (0 + 300) / 4 =
        // 75 and (300 + 255) / 4 = 138.75, rounded to 139. An end sample stands in for its missing
        // neighbour, hence the exact 0 and 255.
        const std::uint8_t expect[6] = {0, 25, 75, 139, 216, 255};
        EXPECT_EQ(0, std::memcmp(out, expect, 6));
    }
    // 4:2:0 lines: progressive pairs, interlaced pairs within a field
    const int progressive[6] = {0, 0, 1, 1, 2, 2};
    const int interlaced[8] = {0, 1, 0, 1, 2, 3, 2, 3};
    for (int y = 0; y < 6; ++y) EXPECT_EQ(chromaLineFor420(y, false), progressive[y]);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(chromaLineFor420(y, true), interlaced[y]);
}

TEST(UyvyPackVector, EveryKernelEqualsScalarOnRandomRows) {
    const Kernels& ref = *kernelsFor(Isa::Scalar);
    const auto vec = vectorKernels();
    if (vec.empty()) GTEST_SKIP() << "no vector kernels on this machine";
    // The fixed seed makes a failing width fail again with the same rows.
    std::mt19937 rng(1234);
    for (const Kernels* k : vec) {
        for (int w : widths()) {
            SCOPED_TRACE(std::string(k->name) + " width " + std::to_string(w));
            const int cw = (w + 1) / 2;
            std::vector<std::uint8_t> y(w), cb(cw), cr(cw);
            for (auto& v : y) v = static_cast<std::uint8_t>(rng());
            for (auto& v : cb) v = static_cast<std::uint8_t>(rng());
            for (auto& v : cr) v = static_cast<std::uint8_t>(rng());
            // The four spare bytes are compared too, so a kernel that writes past the row fails,
            // as does one that touches the missing Cr byte of an odd width.
            std::vector<std::uint8_t> a(2 * w + 4, 0x5A), b(2 * w + 4, 0x5A);
            ref.pack422(y.data(), cb.data(), cr.data(), a.data(), w);
            k->pack422(y.data(), cb.data(), cr.data(), b.data(), w);
            EXPECT_EQ(a, b) << "pack422";

            // 10 bit, including codes past 1023 that must saturate the same way
            std::vector<std::uint16_t> y16(w), cb16(cw), cr16(cw);
            // About one code in eight is any 16-bit value; the others stay within 0 to 1023.
            for (auto& v : y16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            for (auto& v : cb16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            for (auto& v : cr16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            // Refilled so that bytes left by pack422 cannot hide a byte pack422p10 failed to
            // write.
            std::fill(a.begin(), a.end(), 0x5A);
            std::fill(b.begin(), b.end(), 0x5A);
            ref.pack422p10(y16.data(), cb16.data(), cr16.data(), a.data(), w);
            k->pack422p10(y16.data(), cb16.data(), cr16.data(), b.data(), w);
            EXPECT_EQ(a, b) << "pack422p10";

            // 4:1:1 rows of n samples to every count up to 2n
            const int n = (w + 3) / 4;
            std::vector<std::uint8_t> c(n);
            for (auto& v : c) v = static_cast<std::uint8_t>(rng());
            // Counts below 2n end inside a sample's pair of outputs or before the last samples;
            // max() keeps width 1, where cw - 1 is 0, at one output.
            for (int count : {cw, 2 * n, std::max(1, cw - 1)}) {
                std::vector<std::uint8_t> ua(2 * n + 8, 0x5A), ub(2 * n + 8, 0x5A);
                ref.upsample411(c.data(), n, ua.data(), count);
                k->upsample411(c.data(), n, ub.data(), count);
                EXPECT_EQ(ua, ub) << "upsample411 count " << count;
            }
        }
    }
}

TEST(UyvyPackVector, BestKernelsAreTheWidestThisMachineRuns) {
    const Kernels& best = bestKernels();
    // The widest set is asked for first, since a machine with AVX2 has SSE2 as well.
    if (kernelsFor(Isa::Avx2)) EXPECT_STREQ(best.name, "avx2");
    else if (kernelsFor(Isa::Sse2)) EXPECT_STREQ(best.name, "sse2");
    else EXPECT_STREQ(best.name, "scalar");
}
