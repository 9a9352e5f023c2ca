/*
 * Checks the rectangle and point arithmetic, then the ARGB and 2vuy bitmap surfaces built on it:
 * memory size, shared buffers, fills, clipping, copies and alpha composition. A surface is divided
 * into cells, numbered from 1 and stacked in one block of memory, so several tests make sure that
 * work on one cell leaves the next alone. Surfaces and buffers are reference counted, and a Holder
 * releases each at the end of its scope. Areas reaching outside a cell are clipped, while
 * positions off the pixel grid are refused for 2vuy and painted another way for ARGB fills.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LogCapture.h"
#include "OSBitmapSurface.h"
#include "OSGeometry.h"
#include "OS_Types.h"
#include "cSharedBuffer.h"

using enginetest::LogCapture;

namespace {

const OS_Color kBlack = {0, 0, 0};
const OS_Color kWhite = {65535, 65535, 65535};

// The result carries one reference that belongs to the caller. With no memory given the surface
// provides its own; otherwise it draws into the buffer passed in, and the constructor throws if
// that is too small.
template <class Surface>
Surface* Make(int32_t width, int32_t height, int32_t cells = 1, cSharedBuffer* memory = nullptr) {
    return new Surface(width, height, cells, memory);
}

// Stands in for a manual release, so a failed ASSERT or a thrown exception does not leave the
// reference behind.
struct Holder {
    cBasicClass* object;
    ~Holder() { cBasicClass::Detach(object); }
};

}  // namespace

TEST(Geometry, RectAndPointOperations) {
    OS_Rect r;
    r.Set(10, 20, 50, 60);  // left, top, right, bottom
    EXPECT_EQ(r, (OS_Rect{20, 10, 60, 50}));
    // Index 0 is the top left corner as a point and index 1 the bottom right.
    EXPECT_EQ(r[0].v, 20);
    EXPECT_EQ(r[0].h, 10);
    EXPECT_EQ(r[1].v, 60);
    EXPECT_EQ(r[1].h, 50);
    OS_Rect s;
    s.Set(OS_Point{20, 10}, OS_Point{60, 50});
    EXPECT_EQ(s, r);

    // A point shifts both corners alike, while a rectangle is added edge by edge and so can change
    // the size.
    EXPECT_EQ(r + (OS_Point{1, 2}), (OS_Rect{21, 12, 61, 52}));
    EXPECT_EQ(r - (OS_Point{1, 2}), (OS_Rect{19, 8, 59, 48}));
    EXPECT_EQ(r + (OS_Rect{1, 2, 3, 4}), (OS_Rect{21, 12, 63, 54}));
    OS_Rect t = r;
    t += OS_Point{5, 5};
    t -= OS_Rect{5, 5, 5, 5};
    EXPECT_EQ(t, r);

    struct Contains {
        int16_t h, v;
        bool inside;
    };
    // The right and bottom edges count as inside here: 50,60 is contained and 51,60 is not.
    for (const auto& c : {Contains{10, 20, true}, Contains{50, 60, true}, Contains{51, 60, false},
                          Contains{30, 19, false}}) {
        EXPECT_EQ(r.Contains(c.h, c.v), c.inside) << c.h << "," << c.v;
        EXPECT_EQ(r.Contains(OS_Point{c.v, c.h}), c.inside);
    }
    EXPECT_TRUE(r.Contains(OS_Rect{20, 10, 60, 50}));
    EXPECT_FALSE(r.Contains(OS_Rect{19, 10, 60, 50}));

    struct Overlap {
        OS_Rect other;
        bool overlaps;
    };
    // Overlap, unlike Contains, does not count a shared edge: a rectangle ending at bottom 20
    // misses one whose top is 20, and with bottom 21 it overlaps.
    for (const auto& c : {Overlap{{0, 0, 21, 11}, true}, Overlap{{0, 0, 20, 11}, false}, Overlap{{60, 10, 70, 50}, false},
                          Overlap{{30, 30, 40, 40}, true}}) {
        EXPECT_EQ(r.Overlap(c.other), c.overlaps) << c.other.top << "," << c.other.left;
    }
    OS_Rect i;
    // Takes the larger of the tops and lefts and the smaller of the bottoms and rights: 20, 30,
    // 40, 50.
    i.Intersect(r, OS_Rect{0, 30, 40, 100});
    EXPECT_EQ(i, (OS_Rect{20, 30, 40, 50}));
    i.Intersect(r, OS_Rect{100, 100, 120, 120});
    EXPECT_TRUE(i.IsEmpty());

    OS_Point p{100, -5};
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], -5);
    // Each coordinate moves to the nearest edge: v 100 comes down to the bottom 60, h -5 goes up
    // to the left 10.
    p.ConstrainTo(r);
    EXPECT_EQ(p.v, 60);
    EXPECT_EQ(p.h, 10);
}

TEST(Surfaces, SizesRowBytesAndMemory) {
    EXPECT_EQ(cBitmapSurface::CalculatemMemorySize(1920, 1080, 1, kOSBitmap_PixelFormat_ARGB), 1920u * 1080 * 4 + 256);
    EXPECT_EQ(cBitmapSurface::CalculatemMemorySize(1920, 1080, 1, kOSBitmap_PixelFormat_2vuy), 1920u * 1080 * 2 + 256);
    // The width is rounded up to a multiple of 16 first, so 1918 counts as 1920, and three cells
    // of 10 rows make 30.
    EXPECT_EQ(cBitmapSurface::CalculatemMemorySize(1918, 10, 3, kOSBitmap_PixelFormat_2vuy), 1920u * 30 * 2 + 256);
    // An unknown pixel format adds nothing for pixels and leaves the fixed 256 bytes.
    EXPECT_EQ(cBitmapSurface::CalculatemMemorySize(100, 100, 1, 7), 256u);
    // A size that does not fit in 32 bits is held at the maximum instead of wrapping round to a
    // small number that a buffer could satisfy.
    EXPECT_EQ(cBitmapSurface::CalculatemMemorySize(32767, 32767, 32767, kOSBitmap_PixelFormat_ARGB), UINT32_MAX);

    auto* argb = Make<cARGBBitmapSurface>(1918, 4);
    Holder a{argb};
    EXPECT_EQ(argb->GetWidth(), 1920);
    EXPECT_EQ(argb->GetRowBytes(), 1920 * 4);
    EXPECT_EQ(argb->getVideoPixelFormat(), 2);
    EXPECT_TRUE(argb->IsLocked());
    auto* yuv = Make<c2VUYBitmapSurface>(1918, 4, 2);
    Holder b{yuv};
    EXPECT_EQ(yuv->GetRowBytes(), 1920 * 2);
    EXPECT_EQ(yuv->getVideoPixelFormat(), 1);
    EXPECT_EQ(yuv->GetGammaLevel(), 144179);
    ASSERT_NE(yuv->GetGraphicsWorld(), nullptr);
    // Both cells lie in one world, one below the other: 2 x 4 rows.
    EXPECT_EQ(yuv->GetGraphicsWorld()->bounds, (OS_Rect{0, 0, 8, 1920}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(yuv->CellData(1)) % 16, 0u);
    EXPECT_EQ(yuv->CellData(2) - yuv->CellData(1), 4 * 1920 * 2);
    // A cell number beyond the last gives null rather than an address past the memory.
    EXPECT_EQ(yuv->CellData(3), nullptr);
}

TEST(Surfaces, SharedBuffersMustBeLargeEnough) {
    LogCapture logs;
    const uint32_t needed = cBitmapSurface::CalculatemMemorySize(64, 8, 2, kOSBitmap_PixelFormat_2vuy);
    // One byte short of the 64 x 16 x 2 + 256 = 2304 needed, to test the limit exactly.
    auto* small = new cSharedBuffer(needed - 1);
    auto* exact = new cSharedBuffer(needed);
    Holder hs{small}, he{exact};
    struct Case {
        cSharedBuffer* buffer;
        bool accepted;
    };
    for (const Case c : {Case{small, false}, Case{exact, true}}) {
        const int32_t before = c.buffer->GetReferenceCount();
        try {
            // When the constructor throws, no Holder comes into being, so the surface itself must
            // give back any reference to the buffer it has taken.
            Holder surface{Make<c2VUYBitmapSurface>(64, 8, 2, c.buffer)};
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(static_cast<cBitmapSurface*>(surface.object)->GetMemory(), c.buffer);
            // A live surface holds one reference of its own, which lets the buffer outlast its
            // creator's.
            EXPECT_EQ(c.buffer->GetReferenceCount(), before + 1);
        } catch (const OS_EngineError& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.code, 35402);
        }
        EXPECT_EQ(c.buffer->GetReferenceCount(), before);  // released either way
    }
    EXPECT_EQ(logs.CountError("c2VUYBitmapSurface::AllocateBitmap fBitmapMemory size is too small"), 1);
    EXPECT_THROW(Holder{Make<cARGBBitmapSurface>(64, 8, 2, small)}, OS_EngineError);
    EXPECT_EQ(logs.CountError("cARGBBitmapSurface::AllocateBitmap fBitmapMemory size is too small"), 1);

    // Two surfaces of the two formats over one buffer draw into the same memory.
    const uint32_t both = cBitmapSurface::CalculatemMemorySize(64, 8, 1, kOSBitmap_PixelFormat_ARGB);
    auto* shared = new cSharedBuffer(both);
    Holder hb{shared};
    auto* argb = Make<cARGBBitmapSurface>(64, 8, 1, shared);
    auto* yuv = Make<c2VUYBitmapSurface>(128, 8, 1, shared);
    Holder x{argb}, y{yuv};
    EXPECT_EQ(argb->CellData(1), yuv->CellData(1));

    // More rows than a bitmap is meant to have are logged, not refused.
    Holder tall{Make<c2VUYBitmapSurface>(16, 16001, 2)};
    EXPECT_EQ(logs.CountDebug("c2VUYBitmapSurface::AllocateBitmap we reached maximum height 16001, Cells: 2"), 1);
}

TEST(Surfaces, FillsClearsAndRefusals) {
    auto* yuv = Make<c2VUYBitmapSurface>(32, 4, 2);
    auto* argb = Make<cARGBBitmapSurface>(16, 4, 2);
    Holder h1{yuv}, h2{argb};
    ASSERT_EQ(yuv->ClearAll(kBlack, 0, 1), 0);
    ASSERT_EQ(yuv->ClearAll(kWhite, 0, 2), 0);
    // 32 pixels of 2 bytes in 4 rows are 256 bytes a cell, compared in groups of two pixels.
    for (int i = 0; i < 32 * 4 * 2; i += 4) {
        ASSERT_EQ(std::memcmp(yuv->CellData(1) + i, "\x80\x10\x80\x10", 4), 0) << i;
        ASSERT_EQ(std::memcmp(yuv->CellData(2) + i, "\x80\xEB\x80\xEB", 4), 0) << i;
    }
    // X 4 is off the 8-pixel grid of 2vuy, and the fill is refused; the ARGB surface accepts the
    // same rectangle further down.
    EXPECT_EQ(yuv->FillRect(OS_Rect{0, 4, 1, 12}, kWhite, 0, 1), 33503);
    EXPECT_EQ(yuv->FillRect(OS_Rect{0, 0, 1, 8}, kWhite, 0, 3), 33503);  // no such cell

    ASSERT_EQ(argb->ClearAll(kBlack, 0, 1), 0);
    ASSERT_EQ(argb->ClearAll(OS_Color{0x1100, 0x2200, 0x3300}, 0x4400, 2), 0);
    EXPECT_EQ(std::memcmp(argb->CellData(2), "\x44\x11\x22\x33", 4), 0);
    EXPECT_EQ(argb->CellData(1)[0], 0);  // the other cell is untouched
    EXPECT_EQ(argb->FillRect(OS_Rect{0, 4, 1, 12}, kWhite, 0x8000, 1), 0);  // x 4, width 8: on the grid
    EXPECT_EQ(argb->CellData(1)[4 * 4], 0x80);
    // Off the grid the rectangle is still painted, opaque.
    EXPECT_EQ(argb->FillRect(OS_Rect{1, 1, 2, 4}, kWhite, 0x1000, 1), 0);
    const uint8_t* row1 = argb->CellData(1) + argb->GetRowBytes();
    EXPECT_EQ(std::memcmp(row1 + 4, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(row1[0], 0);
    EXPECT_EQ(row1[16], 0);
    // A rectangle reaching outside the cell is clipped to it: the next cell stays as it was.
    EXPECT_EQ(argb->FillRect(OS_Rect{-3, -8, 40, 100}, kBlack, 0x7700, 1), 0);
    EXPECT_EQ(argb->CellData(1)[0], 0x77);
    EXPECT_EQ(std::memcmp(argb->CellData(2), "\x44\x11\x22\x33", 4), 0);
}

// Limits a rectangle to the 16 x 32 surface and widens its columns to multiples of 8. Rows are
// clipped but not rounded.
TEST(Surfaces, OptimizeRect) {
    auto* s = Make<cARGBBitmapSurface>(16, 32);
    Holder h{s};
    struct Case {
        OS_Rect in, out;
    };
    // In the second case left 13 goes down to 8 and right 15 up to 16. An inverted rectangle
    // collapses onto its bottom and right edges, which makes it empty.
    const Case cases[] = {
        {{-5, 3, 40, 30}, {0, 0, 32, 16}},
        {{10, 13, 18, 15}, {10, 8, 18, 16}},
        {{2, 9, 5, 11}, {2, 8, 5, 16}},
        {{2, -4, 5, 3}, {2, 0, 5, 8}},
        {{2, -4, 5, 40}, {2, 0, 5, 16}},
        {{20, 12, 10, 6}, {10, 6, 10, 6}},   // top below bottom, left beyond right
        {{-9, -9, -3, -2}, {0, 0, 0, 0}},    // wholly outside: empty, never inverted
    };
    for (const auto& c : cases) {
        OS_Rect r = c.in;
        s->OptimizeRect(r);
        EXPECT_EQ(r, c.out) << c.in.top << "," << c.in.left << "," << c.in.bottom << "," << c.in.right << " -> "
                            << r.top << "," << r.left << "," << r.bottom << "," << r.right;
    }
}

TEST(Surfaces, CopyAndCompose) {
    auto* src = Make<cARGBBitmapSurface>(16, 4);
    auto* dst = Make<cARGBBitmapSurface>(16, 4);
    auto* yuv = Make<c2VUYBitmapSurface>(16, 4);
    Holder h1{src}, h2{dst}, h3{yuv};
    ASSERT_EQ(src->ClearAll(kWhite, 0xFFFF, 1), 0);
    // The source ends up transparent in columns 0 to 7 and opaque white in 8 to 15, so one call
    // shows both ends of the blend.
    ASSERT_EQ(src->FillRect(OS_Rect{0, 0, 4, 8}, kBlack, 0, 1), 0);  // left half transparent
    ASSERT_EQ(dst->ClearAll(OS_Color{0x1000, 0x2000, 0x3000}, 0xFFFF, 1), 0);
    ASSERT_EQ(yuv->ClearAll(kBlack, 0, 1), 0);

    EXPECT_EQ(dst->AlphaCompose(src, 0, 0, 0, OS_Rect{0, 0, 4, 16}, 1, 1), 0);
    EXPECT_EQ(std::memcmp(dst->CellData(1), "\xFF\x10\x20\x30", 4), 0);        // under the transparent half
    EXPECT_EQ(std::memcmp(dst->CellData(1) + 8 * 4, "\xFF\xFF\xFF\xFF", 4), 0);  // under the opaque half

    // The offset is taken off each source alpha, and 255 leaves nothing even of an opaque pixel.
    EXPECT_EQ(yuv->AlphaCompose(src, 255, 0, 0, OS_Rect{0, 0, 4, 16}, 1, 1), 0);  // offset 255: no change
    EXPECT_EQ(std::memcmp(yuv->CellData(1) + 8 * 2, "\x80\x10\x80\x10", 4), 0);
    EXPECT_EQ(yuv->AlphaCompose(src, 0, 0, 0, OS_Rect{0, 0, 4, 16}, 1, 1), 0);
    EXPECT_EQ(std::memcmp(yuv->CellData(1), "\x80\x10\x80\x10", 4), 0);
    EXPECT_EQ(std::memcmp(yuv->CellData(1) + 8 * 2, "\x80\xEA\x7F\xEA", 4), 0);  // white: 128 234 127 234

    // Copies: the same format only; areas reaching outside either surface are clipped.
    EXPECT_EQ(dst->CopyFrom(yuv, 0, 0, 0, 0, 8, 1, 1, 1), -50);
    // The request of 40 x 10 is cut to the 16 x 4 source, and from x 4, y 1 the destination has
    // room for 12 x 3.
    EXPECT_EQ(dst->CopyFrom(src, 4, 1, OS_Rect{0, 0, 10, 40}, 1, 1), 0);
    // Row 1, column 4 receives the source's first pixel, which is transparent black.
    EXPECT_EQ(std::memcmp(dst->CellData(1) + dst->GetRowBytes() + 4 * 4, "\x00\x00\x00\x00", 4), 0);
    EXPECT_EQ(std::memcmp(dst->CellData(1) + 4 * 4, "\xFF\x10\x20\x30", 4), 0);  // row 0 untouched
    auto* yuv2 = Make<c2VUYBitmapSurface>(16, 4);
    Holder h4{yuv2};
    ASSERT_EQ(yuv2->ClearAll(kWhite, 0, 1), 0);
    EXPECT_EQ(yuv2->CopyAll(yuv, 1, 1), 0);
    EXPECT_EQ(std::memcmp(yuv2->CellData(1), yuv->CellData(1), 16 * 4 * 2), 0);
    // Destination x 4 breaks the 8-pixel grid, and a 2vuy copy then reports the refusal to its
    // caller.
    EXPECT_EQ(yuv2->CopyFrom(yuv, 4, 0, 0, 0, 8, 1, 1, 1), 33503);
}
