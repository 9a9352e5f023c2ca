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

std::vector<const Kernels*> vectorKernels() {
    std::vector<const Kernels*> out;
    for (Isa isa : {Isa::Sse2, Isa::Avx2}) {
        if (const Kernels* k = kernelsFor(isa)) out.push_back(k);
    }
    return out;
}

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
        const std::uint8_t expect[8] = {128, 16, 60, 235, 90, 100, 0xEE, 0xEE};
        EXPECT_EQ(0, std::memcmp(out, expect, 8));
    }
    {
        // 10 -> 8 bit: nearest, halves up, saturating
        const std::uint16_t y[4] = {0, 1, 2, 1021}, cb[2] = {1022, 1023}, cr[2] = {65535, 6};
        std::uint8_t out[8] = {};
        s.pack422p10(y, cb, cr, out, 4);
        const std::uint8_t expect[8] = {255, 0, 255, 0, 255, 1, 2, 255};
        EXPECT_EQ(0, std::memcmp(out, expect, 8));
    }
    {
        // 4:1:1 -> 4:2:2: centre-sited, 1/4 3/4 weights, ends repeated
        const std::uint8_t c[3] = {0, 100, 255};
        std::uint8_t out[6] = {};
        s.upsample411(c, 3, out, 6);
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
    std::mt19937 rng(1234);
    for (const Kernels* k : vec) {
        for (int w : widths()) {
            SCOPED_TRACE(std::string(k->name) + " width " + std::to_string(w));
            const int cw = (w + 1) / 2;
            std::vector<std::uint8_t> y(w), cb(cw), cr(cw);
            for (auto& v : y) v = static_cast<std::uint8_t>(rng());
            for (auto& v : cb) v = static_cast<std::uint8_t>(rng());
            for (auto& v : cr) v = static_cast<std::uint8_t>(rng());
            std::vector<std::uint8_t> a(2 * w + 4, 0x5A), b(2 * w + 4, 0x5A);
            ref.pack422(y.data(), cb.data(), cr.data(), a.data(), w);
            k->pack422(y.data(), cb.data(), cr.data(), b.data(), w);
            EXPECT_EQ(a, b) << "pack422";

            // 10 bit, including codes past 1023 that must saturate the same way
            std::vector<std::uint16_t> y16(w), cb16(cw), cr16(cw);
            for (auto& v : y16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            for (auto& v : cb16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            for (auto& v : cr16) v = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1024);
            std::fill(a.begin(), a.end(), 0x5A);
            std::fill(b.begin(), b.end(), 0x5A);
            ref.pack422p10(y16.data(), cb16.data(), cr16.data(), a.data(), w);
            k->pack422p10(y16.data(), cb16.data(), cr16.data(), b.data(), w);
            EXPECT_EQ(a, b) << "pack422p10";

            // 4:1:1 rows of n samples to every count up to 2n
            const int n = (w + 3) / 4;
            std::vector<std::uint8_t> c(n);
            for (auto& v : c) v = static_cast<std::uint8_t>(rng());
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
    if (kernelsFor(Isa::Avx2)) EXPECT_STREQ(best.name, "avx2");
    else if (kernelsFor(Isa::Sse2)) EXPECT_STREQ(best.name, "sse2");
    else EXPECT_STREQ(best.name, "scalar");
}

// Whole pictures, packed from an area that starts inside the picture, against a per-pixel
// reading of the definitions.
TEST(UyvyPackPicture, AreasOfEveryLayoutFollowTheDefinitions) {
    struct Case {
        const char* what;
        PictureLayout layout;
        int width, height;
        bool interlaced;
        int srcX, srcY, areaW, areaH;
    };
    const Case cases[] = {
        {"4:2:2", PictureLayout::Yuv422P, 37, 5, false, 4, 1, 33, 4},
        {"4:2:0 progressive", PictureLayout::Yuv420P, 36, 7, false, 2, 0, 34, 7},
        {"4:2:0 interlaced, short last field pair", PictureLayout::Yuv420P, 36, 6, true, 0, 0, 36, 6},
        {"4:1:1 from an offset", PictureLayout::Yuv411P, 45, 3, true, 6, 1, 39, 2},
        {"10 bit 4:2:2", PictureLayout::Yuv422P10, 35, 3, false, 2, 0, 33, 3},
        {"packed", PictureLayout::Uyvy422, 34, 3, false, 8, 1, 20, 2},
    };
    std::mt19937 rng(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool tenBit = c.layout == PictureLayout::Yuv422P10;
        const int cw = c.layout == PictureLayout::Yuv411P ? (c.width + 3) / 4 : (c.width + 1) / 2;
        const int ch = c.layout == PictureLayout::Yuv420P ? (c.height + 1) / 2 : c.height;
        const int sampleBytes = tenBit ? 2 : 1;
        std::vector<std::uint8_t> planes[3];
        PlanarPicture pic;
        pic.layout = c.layout;
        pic.width = c.width;
        pic.height = c.height;
        pic.interlaced = c.interlaced;
        for (int p = 0; p < 3; ++p) {
            const int w = c.layout == PictureLayout::Uyvy422 ? (p == 0 ? 2 * c.width : 0) : (p == 0 ? c.width : cw);
            const int h = p == 0 ? c.height : ch;
            // rows not packed tight (16-bit rows stay 2-byte aligned)
            pic.strides[p] = static_cast<std::ptrdiff_t>(w) * sampleBytes + (tenBit ? 4 : 3);
            planes[p].resize(static_cast<std::size_t>(pic.strides[p]) * h + 1);
            for (auto& b : planes[p]) b = static_cast<std::uint8_t>(rng());
            if (tenBit) {
                for (std::size_t i = 1; i < planes[p].size(); i += 2) planes[p][i] &= 3;  // 0..1023
            }
            pic.planes[p] = planes[p].data();
        }
        auto sample = [&](int p, int x, int y) -> unsigned {
            const std::uint8_t* row = planes[p].data() + y * pic.strides[p];
            return tenBit ? row[2 * x] | (row[2 * x + 1] << 8) : row[x];
        };
        auto to8 = [&](unsigned v) { return tenBit ? std::min((v + 2) >> 2, 255u) : v; };
        auto chroma = [&](int p, int x, int y) -> unsigned {  // 4:2:2 chroma of pixel pair x / 2
            const int j = x / 2;
            switch (c.layout) {
                case PictureLayout::Yuv420P: {
                    int line = c.interlaced ? ((y >> 2) << 1) | (y & 1) : y >> 1;
                    if (line >= ch) line -= 2;
                    return sample(p, j, line);
                }
                case PictureLayout::Yuv411P: {
                    const int k = j / 2;
                    const unsigned mid = sample(p, k, y);
                    if (j & 1) return (3 * mid + sample(p, std::min(k + 1, cw - 1), y) + 2) >> 2;
                    return (sample(p, std::max(k - 1, 0), y) + 3 * mid + 2) >> 2;
                }
                default:
                    return to8(sample(p, j, y));
            }
        };
        const std::ptrdiff_t stride = 2 * c.areaW + 6;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * c.areaH, 0xCC);
        packPicture(pic, c.srcX, c.srcY, c.areaW, c.areaH, out.data(), stride);
        std::size_t wrong = 0;
        for (int y = 0; y < c.areaH; ++y) {
            for (int x = 0; x < c.areaW; ++x) {
                const int sx = c.srcX + x, sy = c.srcY + y;
                unsigned luma, chromaByte;
                if (c.layout == PictureLayout::Uyvy422) {
                    luma = planes[0][sy * pic.strides[0] + 2 * sx + 1];
                    chromaByte = planes[0][sy * pic.strides[0] + 2 * sx];
                } else {
                    luma = to8(sample(0, sx, sy));
                    chromaByte = chroma(x % 2 == 0 ? 1 : 2, sx, sy);
                }
                wrong += out[y * stride + 2 * x] != chromaByte;
                wrong += out[y * stride + 2 * x + 1] != luma;
            }
            for (std::ptrdiff_t b = 2 * c.areaW; b < stride; ++b) wrong += out[y * stride + b] != 0xCC;
        }
        EXPECT_EQ(wrong, 0u);
    }
}
