/*
 * Runs the pixel fill, copy and blend routines of each instruction set the machine offers and
 * checks the bytes they write. AvailableRoutines lists the routine tables with the scalar one
 * first, and the tests call through these tables on buffers padded with guard bytes. Some tests
 * compare with expected values worked out by hand or in floating point. The random test instead
 * takes the scalar result as the reference and demands identical bytes from the vector versions,
 * guards included. The geometry tests pin down which positions, widths and alignments each routine
 * accepts, since a caller has to fall back to other code on a refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "OSPixelOps.h"

namespace {

// A 16-byte aligned pixel buffer with a guard band before and after, so that writes outside
// the given area show up.
class Buffer {
public:
    Buffer(int rowBytes, int rows, uint8_t fill = 0) : rowBytes_(rowBytes), rows_(rows) {
        // Three guards' worth of extra bytes: 64 lie ahead of the pixels, up to 15 go to
        // alignment, and at least 113 remain behind the last row.
        storage_.assign(static_cast<size_t>(rowBytes) * rows + 3 * kGuard, fill);
        auto addr = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        // Moves the start up to the next multiple of 16. An address ending in 8 gives 8 more
        // bytes, an offset of 72; the outer mask turns a step of 16 into 0 when the address is
        // already aligned.
        offset_ = kGuard + ((16 - (addr & 15)) & 15);
    }
    uint8_t* data() { return storage_.data() + offset_; }
    const uint8_t* data() const { return storage_.data() + offset_; }
    uint8_t* at(int x, int y, int bytesPerPixel) { return data() + y * rowBytes_ + x * bytesPerPixel; }
    int rowBytes() const { return rowBytes_; }
    int rows() const { return rows_; }
    // The whole storage including guards and row padding, so comparing two of these also finds
    // writes outside the area.
    std::vector<uint8_t>& all() { return storage_; }
    const std::vector<uint8_t>& all() const { return storage_; }
    // Fills the guards with random bytes as well, so a stray write is unlikely to match what was
    // there.
    void randomize(std::mt19937& rng) {
        for (auto& b : storage_) b = static_cast<uint8_t>(rng());
    }

private:
    static constexpr size_t kGuard = 64;
    int rowBytes_, rows_;
    // Kept as an offset rather than a pointer, so a copied Buffer addresses its own storage and a
    // pixel has the same index in both copies.
    size_t offset_ = 0;
    std::vector<uint8_t> storage_;
};

// The order matters: scalar is asked for first, and the random test takes the first entry as its
// reference. Instruction sets for which no table is returned are left out.
std::vector<const OSPixelRoutines*> AvailableRoutines() {
    std::vector<const OSPixelRoutines*> list;
    for (auto isa : {OSPixelISA::kScalar, OSPixelISA::kSSE2, OSPixelISA::kAVX2})
        if (auto r = OSPixel_Routines(isa)) list.push_back(r);
    return list;
}

}  // namespace

TEST(PixelOps, FillColours) {
    struct Case {
        // Components have 16 bits and the high byte decides, which is why 0x00FF comes out as
        // black.
        uint16_t r, g, b;
        uint8_t cb, y, cr;
    };
    const Case cases[] = {
        {0, 0, 0, 128, 16, 128},
        {65535, 65535, 65535, 128, 235, 128},
        {0xFF00, 0, 0, 90, 81, 240},  // pure red
        {0x00FF, 0x00FF, 0x00FF, 128, 16, 128},  // only the high bytes count
    };
    for (const auto* r : AvailableRoutines()) {
        SCOPED_TRACE(r->name);
        for (const auto& c : cases) {
            // 0xEE marks untouched bytes. A row of 64 bytes holds 32 pixels of 2vuy.
            Buffer b(64, 4, 0xEE);
            // The area is x 8, y 1, width 16, height 2, so columns 8 to 23 of rows 1 and 2 must
            // change and the rest must keep the mark.
            ASSERT_EQ(r->twoVUYFill(b.data(), 64, 8, 1, 16, 2, c.r, c.g, c.b), 0);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 32; x += 2) {
                    // Four bytes Cb Y Cr Y describe two pixels that share their chroma, hence the
                    // step of 2 in x.
                    const uint8_t* p = b.at(x, y, 2);
                    const bool inside = y >= 1 && y < 3 && x >= 8 && x < 24;
                    const uint8_t expected[4] = {inside ? c.cb : uint8_t(0xEE), inside ? c.y : uint8_t(0xEE),
                                                 inside ? c.cr : uint8_t(0xEE), inside ? c.y : uint8_t(0xEE)};
                    ASSERT_EQ(std::memcmp(p, expected, 4), 0) << x << "," << y << " colour " << c.r;
                }
            Buffer a(64, 3, 0xEE);
            // The same 64 bytes are 16 ARGB pixels. Columns 4 to 11 of row 1 are filled, and the
            // alpha 0x80FF must arrive as 0x80.
            ASSERT_EQ(r->argbFill(a.data(), 64, 4, 1, 8, 1, 0x80FF, c.r, c.g, c.b), 0);
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = a.at(x, 1, 4);
                if (x >= 4 && x < 12) {
                    const uint8_t expected[4] = {0x80, uint8_t(c.r >> 8), uint8_t(c.g >> 8), uint8_t(c.b >> 8)};
                    ASSERT_EQ(std::memcmp(p, expected, 4), 0) << x;
                } else {
                    ASSERT_EQ(p[0], 0xEE) << x;
                }
            }
            // The rows above and below the filled one must still carry the mark.
            EXPECT_EQ(a.at(4, 0, 4)[0], 0xEE);
            EXPECT_EQ(a.at(4, 2, 4)[0], 0xEE);
        }
    }
}

// Fixes which areas are refused and which are carried out. Callers depend on the refusal code to
// choose a slower path, so loosening or tightening a rule here changes what they draw.
TEST(PixelOps, GeometryRefusals) {
    // 256 bytes a row are 128 pixels of 2vuy or 64 of ARGB, the limits that the "past the row"
    // cases cross: 120 + 16 = 136, 60 + 8 = 68 and 56 + 16 = 72.
    Buffer b(256, 8), s(256, 8);
    uint8_t* d = b.data();
    const uint8_t* src = s.data();
    struct Case {
        const char* name;
        int32_t got;
        int32_t expected;
    };
    for (const auto* r : AvailableRoutines()) {
        SCOPED_TRACE(r->name);
        // The routines run while this table is being built, one after the other on the same
        // buffers; the loop below just compares results. The 2vuy fill needs x and width in
        // multiples of 8, the ARGB fill takes x 4, and the alpha copy takes x 4 in the destination
        // but not in the source. Width 0 is refused while height 0 succeeds. The blend has no
        // alignment rules, though its area must still lie within the row.
        const Case cases[] = {
            {"2vuy fill at x 4", r->twoVUYFill(d, 256, 4, 0, 8, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill width 12", r->twoVUYFill(d, 256, 8, 0, 12, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill width 0", r->twoVUYFill(d, 256, 0, 0, 0, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill negative x", r->twoVUYFill(d, 256, -8, 0, 16, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill past the row", r->twoVUYFill(d, 256, 120, 0, 16, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill unaligned data", r->twoVUYFill(d + 8, 256, 0, 0, 8, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill unaligned rows", r->twoVUYFill(d, 248, 0, 0, 8, 1, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy fill height 0", r->twoVUYFill(d, 256, 0, 0, 8, 0, 0, 0, 0), 0},
            {"argb fill at x 4 width 8", r->argbFill(d, 256, 4, 0, 8, 1, 0, 0, 0, 0), 0},
            {"argb fill at x 2", r->argbFill(d, 256, 2, 0, 8, 1, 0, 0, 0, 0), kOSPixel_GeometryRefused},
            {"argb fill width 6", r->argbFill(d, 256, 0, 0, 6, 1, 0, 0, 0, 0), kOSPixel_GeometryRefused},
            {"argb fill past the row", r->argbFill(d, 256, 60, 0, 8, 1, 0, 0, 0, 0), kOSPixel_GeometryRefused},
            {"2vuy copy source x 4", r->twoVUYCopyFrom(d, src, 256, 256, 0, 0, 4, 0, 8, 1), kOSPixel_GeometryRefused},
            {"2vuy copy negative source y", r->twoVUYCopyFrom(d, src, 256, 256, 0, 0, 0, -1, 8, 1), kOSPixel_GeometryRefused},
            {"2vuy copy", r->twoVUYCopyFrom(d, src, 256, 256, 8, 1, 16, 2, 64, 3), 0},
            {"alpha copy at x 4", r->twoVUYAlphaCopy(d, src, 256, 256, 0, 4, 0, 0, 0, 8, 1), 0},
            {"alpha copy at x 2", r->twoVUYAlphaCopy(d, src, 256, 256, 0, 2, 0, 0, 0, 8, 1), kOSPixel_GeometryRefused},
            {"alpha copy source x 4", r->twoVUYAlphaCopy(d, src, 256, 256, 0, 0, 0, 4, 0, 8, 1), kOSPixel_GeometryRefused},
            {"alpha copy width 4", r->twoVUYAlphaCopy(d, src, 256, 256, 0, 0, 0, 0, 0, 4, 1), kOSPixel_GeometryRefused},
            {"alpha copy past the source row", r->twoVUYAlphaCopy(d, src, 256, 256, 0, 0, 0, 56, 0, 16, 1), kOSPixel_GeometryRefused},
            {"blend any geometry", r->argbAlphaBlend(d + 3, src + 5, 253, 251, 1, 1, 3, 2, 7, 3), 0},
            {"blend negative x", r->argbAlphaBlend(d, src, 256, 256, -1, 0, 0, 0, 4, 1), kOSPixel_GeometryRefused},
            {"blend past the row", r->argbAlphaBlend(d, src, 256, 256, 60, 0, 0, 0, 8, 1), kOSPixel_GeometryRefused},
        };
        // EXPECT lets the loop go on, so one run reports each rule that is broken.
        for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

TEST(PixelOps, AlphaCopyExactness) {
    // Source pairs (A R G B, A R G B) and offset -> the destination bytes Cb Y0 Cr Y1, starting
    // from a destination of 100 50 200 150 (white is Cb 128, Y 234, Cr 127).
    struct Case {
        const char* name;
        uint8_t src[8];
        // Subtracted from each pixel's alpha, with results below 0 counting as 0. In the last case
        // 255 - 155 = 100 drives the chroma and first luma, while 110 - 155 leaves the second luma
        // at 150.
        int32_t offset;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {"opaque white", {255, 255, 255, 255, 255, 255, 255, 255}, 0, {128, 234, 127, 234}},
        {"opaque black", {255, 0, 0, 0, 255, 0, 0, 0}, 0, {128, 16, 128, 16}},
        {"offset 255 leaves the destination", {255, 255, 255, 255, 255, 9, 9, 9}, 255, {100, 50, 200, 150}},
        {"transparent leaves the destination", {0, 255, 255, 255, 0, 255, 255, 255}, 0, {100, 50, 200, 150}},
        // Chroma and the first luma follow the first pixel's alpha, the second luma its own:
        // 100 + (128 - 100) x 128 / 255 = 114; 150 + (16 - 150) x 255 / 255 = 16 ...
        {"half then opaque", {128, 255, 255, 255, 255, 0, 0, 0}, 0, {114, 142, 164, 16}},
        // ... and the division truncates toward zero: 200 + (127 - 200) x 100 / 255 = 172 (171.4), 100 + 28 x 100 / 255 = 110.
        {"offset lowers the alpha", {255, 255, 255, 255, 110, 255, 255, 255}, 155, {110, 122, 172, 150}},
    };
    for (const auto* r : AvailableRoutines()) {
        SCOPED_TRACE(r->name);
        for (const auto& c : cases) {
            // Eight pixels, the smallest width the alpha copy accepts: 16 bytes of 2vuy and 32 of
            // ARGB.
            Buffer d(16, 1), s(32, 1);
            for (int i = 0; i < 8; i += 2) std::memcpy(d.at(i, 0, 2), "\x64\x32\xC8\x96", 4);
            // The same pair is repeated four times, so every position within a vector must give
            // the same answer.
            for (int i = 0; i < 8; i += 2) std::memcpy(s.at(i, 0, 4), c.src, 8);
            ASSERT_EQ(r->twoVUYAlphaCopy(d.data(), s.data(), 16, 32, c.offset, 0, 0, 0, 0, 8, 1), 0);
            for (int i = 0; i < 8; i += 2)
                EXPECT_EQ(std::memcmp(d.at(i, 0, 2), c.expected, 4), 0)
                    << c.name << " pair " << i / 2 << ": " << int(d.at(i, 0, 2)[0]) << " " << int(d.at(i, 0, 2)[1])
                    << " " << int(d.at(i, 0, 2)[2]) << " " << int(d.at(i, 0, 2)[3]);
        }
    }
}

TEST(PixelOps, BlendIdentitiesAndAccuracy) {
    // Every pair of alphas, with colour pairs from the ends and the middle of the range.
    const uint8_t colours[] = {0, 77, 200, 255};
    std::vector<uint8_t> src, dst;
    for (int as = 0; as < 256; ++as)
        for (int ad = 0; ad < 256; ++ad)
            for (uint8_t cs : colours)
                for (uint8_t cd : colours) {
                    // The three channels get different values derived from one colour, so that
                    // swapped channels are noticed.
                    src.insert(src.end(), {uint8_t(as), cs, uint8_t(255 - cs), uint8_t(cs / 2)});
                    dst.insert(dst.end(), {uint8_t(ad), cd, uint8_t(cd ^ 0x55), uint8_t(255 - cd)});
                }
    const int32_t pixels = static_cast<int32_t>(src.size() / 4);
    for (const auto* r : AvailableRoutines()) {
        SCOPED_TRACE(r->name);
        // The blend writes over its destination, so each table starts from a new copy and dst
        // stays available for the comparison.
        std::vector<uint8_t> out = dst;
        // One long row: every vector width and the tail see every case.
        ASSERT_EQ(r->argbAlphaBlend(out.data(), src.data(), pixels * 4, pixels * 4, 0, 0, 0, 0, pixels, 1), 0);
        // Stops after ten failures; a broken routine would otherwise report up to a million
        // pixels.
        int failures = 0;
        for (int32_t i = 0; i < pixels && failures < 10; ++i) {
            const uint8_t* s = &src[i * 4];
            const uint8_t* d = &dst[i * 4];
            const uint8_t* o = &out[i * 4];
            // This test comes first because source alpha 0 wins even when the destination alpha is
            // 0 too: the destination colour must survive.
            if (s[0] == 0) {
                if (std::memcmp(o, d, 4) != 0) ++failures, ADD_FAILURE() << "alpha 0 changed pixel " << i;
                continue;
            }
            // An opaque source, or an empty destination, must give the source bytes exactly,
            // without the tolerance used further down.
            if (s[0] == 255 || d[0] == 0) {
                if (std::memcmp(o, s, 4) != 0) ++failures, ADD_FAILURE() << "source not copied at pixel " << i;
                continue;
            }
            // The reference for colours not multiplied by alpha: weigh both colours, then divide
            // by the resulting alpha. Source 200 at alpha 128 over an opaque 0 gives 200 x 128 /
            // 255 = 100.4, so 100 and 101 pass. The divisor cannot be 0, as source alpha 0 was
            // dealt with above.
            const double sa = s[0] / 255.0, da = d[0] / 255.0;
            const double oa = sa + da * (1 - sa);
            bool ok = std::fabs(o[0] - oa * 255) <= 1.0;
            for (int c = 1; c < 4; ++c) ok = ok && std::fabs(o[c] - (s[c] * sa + d[c] * da * (1 - sa)) / oa) <= 1.0;
            if (!ok) ++failures, ADD_FAILURE() << "pixel " << i << " off by more than 1";
        }
    }
}

// Compares the vector routines with the scalar one over 300 random layouts. Where the scalar table
// is the sole one, the inner loop has nothing to compare and just the return codes are checked.
TEST(PixelOps, SimdMatchesScalarOnRandomData) {
    const auto routines = AvailableRoutines();
    ASSERT_GE(routines.size(), 1u);
    std::printf("pixel routines in use: %s\n", OSPixel_Routines(OSPixel_BestISA())->name);
    const OSPixelRoutines& ref = *routines[0];
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(20261218);
    // Both limits are included. Each call advances the shared generator, so adding or moving one
    // changes all later rounds.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        // Row bytes with padding past the area; positions and widths as each routine allows.
        const int rows = pick(1, 9);
        const int blocks = pick(1, 12);
        const int dx8 = pick(0, 3) * 8, sx8 = pick(0, 3) * 8;
        const int width8 = blocks * 8;
        // Sized for 4 bytes a pixel, which leaves the 2vuy runs with room to spare. Padding goes
        // in steps of 16 so the rows stay aligned as the fills require.
        const int dstRowBytes = (dx8 + width8) * 4 + pick(0, 4) * 16;
        const int srcRowBytes = (sx8 + width8) * 4 + pick(0, 4) * 16;
        // Setting the lowest bit makes the width odd. The upper limit width8 + 7 is odd already,
        // so the result cannot exceed it.
        const int oddWidth = pick(1, width8 + 7) | 1;
        const int dx = pick(0, 5), sx = pick(0, 5);
        // The 64 extra bytes make room for the blend, which starts 2 pixels in, at sx up to 5, and
        // may be 7 wider than width8: 14 pixels or 56 bytes. The two extra rows leave one above
        // and one below areas that start at row 1.
        Buffer srcBuf(srcRowBytes + 64, rows + 2);
        srcBuf.randomize(rng);
        // Some rows fully transparent or opaque, so that the vector shortcuts run too.
        for (int y = 0; y < rows + 2; ++y) {
            const int kind = pick(0, 3);
            // Kinds 0 and 1 make the row transparent or opaque; 2 and 3 leave its random alphas,
            // so about half the rows stay mixed.
            if (kind < 2)
                for (int x = 0; x < srcRowBytes / 4; ++x) srcBuf.at(x, y, 4)[0] = kind == 0 ? 0 : 255;
        }
        Buffer dstBase(dstRowBytes + 64, rows + 2);
        dstBase.randomize(rng);
        // And some destination rows opaque, as video is.
        for (int y = 0; y < rows + 2; ++y)
            if (pick(0, 2) == 0)
                for (int x = 0; x < dstBase.rowBytes() / 4; ++x) dstBase.at(x, y, 4)[0] = 255;
        // One round in four uses an offset, reaching past 255 in both directions so that the
        // limiting of the alpha is compared too.
        const int offset = pick(0, 3) == 0 ? pick(-300, 300) : 0;
        const int dx4 = pick(0, 7) * 4;

        struct Run {
            const char* what;
            // The lambdas refer to this round's variables and to rng itself, so they have to be
            // called within the round.
            std::function<int32_t(const OSPixelRoutines&, Buffer&)> call;
        };
        const Run runs[] = {
            {"argb fill", [&](const OSPixelRoutines& r, Buffer& d) {
                 return r.argbFill(d.data(), d.rowBytes(), dx8, 1, width8, rows, 0x1234, 0x5678, 0x9ABC, 0xDEF0);
             }},
            {"2vuy fill", [&](const OSPixelRoutines& r, Buffer& d) {
                 return r.twoVUYFill(d.data(), d.rowBytes(), dx8, 1, width8, rows, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()));
             }},
            {"2vuy alpha copy", [&](const OSPixelRoutines& r, Buffer& d) {
                 return r.twoVUYAlphaCopy(d.data(), srcBuf.data(), d.rowBytes(), srcBuf.rowBytes(), offset, dx4, 1, sx8,
                                          1, width8, rows);
             }},
            {"argb blend, odd width", [&](const OSPixelRoutines& r, Buffer& d) {
                 return r.argbAlphaBlend(d.data() + 4, srcBuf.data() + 8, d.rowBytes(), srcBuf.rowBytes(), dx, 1, sx,
                                         0, oddWidth, rows);
             }},
        };
        for (const auto& run : runs) {
            // The 2vuy fill draws its colours from rng during the call. Reseeding before each call
            // gives every routine the same colours; without it the results would differ for no
            // fault of the routine.
            const auto seed = rng();
            Buffer expected = dstBase;
            rng.seed(seed);
            ASSERT_EQ(run.call(ref, expected), 0) << run.what;
            for (size_t i = 1; i < routines.size(); ++i) {
                Buffer got = dstBase;
                rng.seed(seed);
                ASSERT_EQ(run.call(*routines[i], got), 0) << run.what;
                // Compares the complete storage, so a vector routine that writes into padding or
                // guards fails even when its picture is right.
                ASSERT_TRUE(got.all() == expected.all()) << run.what << " " << routines[i]->name << " round " << round;
            }
        }
    }
}

TEST(PixelOps, CopiesMoveExactlyTheArea) {
    std::mt19937 rng(7);
    Buffer src(128, 6);
    src.randomize(rng);
    for (const auto* r : AvailableRoutines()) {
        SCOPED_TRACE(r->name);
        Buffer dst(128, 6, 0xEE);
        // Copies 24 x 3 pixels from x 8, y 1 to x 16, y 2.
        ASSERT_EQ(r->twoVUYCopyFrom(dst.data(), src.data(), 128, 128, 16, 2, 8, 1, 24, 3), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = y >= 2 && y < 5 && x >= 16 && x < 40;
                const uint8_t* got = dst.at(x, y, 2);
                if (inside) {
                    // The source lies 8 columns left and 1 row up: destination 16,2 must hold
                    // source 8,1.
                    ASSERT_EQ(std::memcmp(got, src.at(x - 8, y - 1, 2), 2), 0) << x << "," << y;
                } else {
                    ASSERT_EQ(got[0], 0xEE) << x << "," << y;
                }
            }
    }
    // Overlapping areas of one buffer move as if through a copy.
    Buffer one(64, 8);
    one.randomize(rng);
    const std::vector<uint8_t> before = one.all();
    // Keeps the contents from before the move, as the move overwrites part of its own source.
    Buffer copy = one;
    // Rows 0 to 4 move to rows 2 to 6, one column to the right. Copying from the top down would
    // overwrite rows 2 to 4 before they were read.
    ASSERT_EQ(ARGB_CopyRows(one.data(), one.data(), 64, 64, 1, 2, 0, 0, 10, 5), 0);
    for (int y = 0; y < 5; ++y)
        ASSERT_EQ(std::memcmp(one.at(1, y + 2, 4), copy.at(0, y, 4), 40), 0) << y;
    // A refused fill's fallback paints any geometry, opaque.
    Buffer p(64, 2, 0);
    // X 1 and width 3 are off the grid that the fill routines demand. No alpha is passed, and the
    // pixels come out with alpha 0xFF.
    ASSERT_EQ(ARGB_Paint(p.data(), 64, 1, 1, 3, 1, 0x1100, 0x2200, 0x3300), 0);
    EXPECT_EQ(std::memcmp(p.at(1, 1, 4), "\xFF\x11\x22\x33\xFF\x11\x22\x33\xFF\x11\x22\x33", 12), 0);
    // The pixels right and left of the three painted ones must stay empty.
    EXPECT_EQ(p.at(4, 1, 4)[0], 0);
    EXPECT_EQ(p.at(0, 1, 4)[0], 0);
}
