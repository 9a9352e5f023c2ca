// The horizontal row scale against libswscale's own planar output, byte for byte, on noise and on
// rows that reach both ends of the range, at every instruction-set level libswscale may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie/RowScale.h"
#include "platform/movie/UyvyPack.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace platform::movie;

// The same flags go to learnRowFilter() and to the reference context; they change libswscale's
// arithmetic, so a difference between the two would break the byte-for-byte match.
constexpr int kFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// Rows of a 4:2:2 picture: noise, then black, white and alternating extremes.
std::vector<std::uint8_t> testRows(int width, int rows, std::uint32_t seed) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(width) * rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential generator on wrapping unsigned arithmetic. The sample is taken
            // from bits 23 to 30 because the low bits of such a generator repeat after short
            // periods.
            seed = seed * 1103515245u + 12345u;
            std::uint8_t s = static_cast<std::uint8_t>(seed >> 23);
            // Rows 1 to 4 replace the noise, so a caller needs at least five rows to get every
            // pattern. The sharp steps in rows 3 and 4 make a bicubic filter overshoot, which
            // exercises the clamping at 0 and 255.
            if (y == 1) s = 0;
            if (y == 2) s = 255;
            if (y == 3) s = (x % 2) ? 255 : 16;
            if (y == 4) s = (x % 5 < 2) ? 0 : 235;
            v[static_cast<std::size_t>(y) * width + x] = s;
        }
    }
    return v;
}

// For each CPU level and shape, libswscale scales a whole planar picture once as the reference;
// the row scale then has to reproduce it, first packed as '2vuy' and then plane by plane, with the
// scalar and the vector kernel.
TEST(RowScale, RowsScaledAcrossAreLibswscalesOwnPlanarRows) {
    struct Case {
        int srcW, dstW;
        int flags;
    };
    const Case cases[] = {
        {1440, 1920, kFlags},                 // DVCPRO HD 1080
        {960, 1280, kFlags},                  // DVCPRO HD 720
        {1280, 1920, kFlags},                 // HDV-style 1080 stored width
        {1440, 1920, kFlags | SWS_BITEXACT},  // as the tests' reference conversions
        {720, 1920, kFlags},
        {1442, 1922, kFlags},                 // widths that leave a tail after the vector groups
        {1440, 1930, kFlags},
    };
    // Read before anything is forced, because afterwards the call returns the forced flags.
    const int detected = av_get_cpu_flags();
    // 0 leaves libswscale its plain C code, the masked set stops at SSE2, and -1 ends the forcing
    // so that all the machine has may be used.
    for (int cpu : {0, detected & (AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2), -1}) {
        SCOPED_TRACE("CPU flags " + std::to_string(cpu));
        // This has to come before the filter is learned and the context is made: libswscale picks
        // its routines when a context is set up.
        av_force_cpu_flags(cpu);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.srcW) + " to " + std::to_string(c.dstW) + " flags " + std::to_string(c.flags));
            const auto filter = rowscale::learnRowFilter(c.srcW, c.dstW, c.flags, -513);
            ASSERT_TRUE(filter);
            constexpr int kRows = 40;
            // Chroma widths round up and may be odd even where the luma width is even: 1442 to
            // 1922 scales chroma from 721 to 961.
            const int srcCW = (c.srcW + 1) / 2, dstCW = (c.dstW + 1) / 2;
            std::vector<std::uint8_t> planes[3] = {testRows(c.srcW, kRows, 1), testRows(srcCW, kRows, 2), testRows(srcCW, kRows, 3)};
            std::vector<std::uint8_t> want[3] = {std::vector<std::uint8_t>(static_cast<std::size_t>(c.dstW) * kRows),
                                                 std::vector<std::uint8_t>(static_cast<std::size_t>(dstCW) * kRows),
                                                 std::vector<std::uint8_t>(static_cast<std::size_t>(dstCW) * kRows)};
            // Source and destination share format and height, so only the horizontal scale changes
            // the samples.
            SwsContext* sws = sws_getContext(c.srcW, kRows, AV_PIX_FMT_YUV422P, c.dstW, kRows, AV_PIX_FMT_YUV422P, c.flags,
                                             nullptr, nullptr, nullptr);
            ASSERT_NE(sws, nullptr);
            const std::uint8_t* src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), nullptr};
            const int srcStride[4] = {c.srcW, srcCW, srcCW, 0};
            std::uint8_t* dst[4] = {want[0].data(), want[1].data(), want[2].data(), nullptr};
            const int dstStride[4] = {c.dstW, dstCW, dstCW, 0};
            // sws_scale() returns the number of lines it put out; fewer than kRows would leave
            // zeros in the reference.
            ASSERT_EQ(sws_scale(sws, src, srcStride, 0, kRows, dst, dstStride), kRows);
            sws_freeContext(sws);
            for (bool avx2 : {false, true}) {
                if (avx2 && !rowscale::vectorKernelAllowed()) continue;
                SCOPED_TRACE(avx2 ? "vector kernel" : "scalar kernel");
                // Scaled and packed as '2vuy' in one step: libswscale's planar rows packed.
                if (c.dstW % 2 == 0) {
                    // The work buffer's size comes from the filter through rowBytes(); a packed
                    // row takes two bytes per pixel.
                    std::vector<std::uint8_t> rows(rowscale::rowBytes(*filter)), packed(static_cast<std::size_t>(c.dstW) * 2),
                        reference(packed.size());
                    for (int y = 0; y < kRows; ++y) {
                        rowscale::scalePackRow(*filter, planes[0].data() + static_cast<std::size_t>(y) * c.srcW,
                                               planes[1].data() + static_cast<std::size_t>(y) * srcCW,
                                               planes[2].data() + static_cast<std::size_t>(y) * srcCW, packed.data(), c.dstW,
                                               rows.data(), avx2);
                        // The reference is packed by the scalar kernel even when the vector row
                        // scale is on trial, so the expected bytes do not depend on vector code.
                        pack::kernelsFor(pack::Isa::Scalar)->pack422(want[0].data() + static_cast<std::size_t>(y) * c.dstW,
                                                                     want[1].data() + static_cast<std::size_t>(y) * dstCW,
                                                                     want[2].data() + static_cast<std::size_t>(y) * dstCW,
                                                                     reference.data(), c.dstW);
                        const auto diff = std::mismatch(packed.begin(), packed.end(), reference.begin());
                        // The byte tells the component: byte 9 is the second of the group 8 to 11,
                        // so the luma of pixel 4.
                        ASSERT_TRUE(diff.first == packed.end()) << "'2vuy' row " << y << " byte " << (diff.first - packed.begin());
                    }
                }
                for (int p = 0; p < 3; ++p) {
                    // Cb and Cr have the same widths and share one filter.
                    const rowscale::PlaneFilter& f = p == 0 ? filter->luma : filter->chroma;
                    const int sw = p == 0 ? c.srcW : srcCW, dw = p == 0 ? c.dstW : dstCW;
                    // scaleRow() is given no output length, so the filter's own width must equal
                    // the buffer's before it writes.
                    ASSERT_EQ(f.dstW, dw);
                    std::vector<std::uint8_t> got(static_cast<std::size_t>(dw));
                    for (int y = 0; y < kRows; ++y) {
                        rowscale::scaleRow(f, planes[p].data() + static_cast<std::size_t>(y) * sw, got.data(), avx2);
                        const std::uint8_t* w = want[p].data() + static_cast<std::size_t>(y) * dw;
                        const auto diff = std::mismatch(got.begin(), got.end(), w);
                        ASSERT_TRUE(diff.first == got.end()) << "plane " << p << " row " << y << " sample "
                                                             << (diff.first - got.begin());
                    }
                }
            }
        }
        // The forced flags hold for the whole process, so detection is restored for whatever runs
        // next.
        av_force_cpu_flags(-1);
    }
}

// A shape libswscale scales with more taps than the row scale keeps (a reduction) is left to
// libswscale: no filter.
TEST(RowScale, ShapesItCannotMatchHaveNoFilter) {
    EXPECT_FALSE(rowscale::learnRowFilter(1920, 1440, kFlags, -513));
    // This one enlarges, but from a row of only four samples; it too has to be refused.
    EXPECT_FALSE(rowscale::learnRowFilter(4, 1920, kFlags, -513));
}

}  // namespace
