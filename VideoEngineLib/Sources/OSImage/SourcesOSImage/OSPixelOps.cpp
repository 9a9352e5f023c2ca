/*
 * Fills, copies and alpha-composites rectangles of ARGB and '2vuy' memory, picking the row code
 * for the processor at run time. A call such as ARGB_Fill_SSE goes through Best to a table of
 * function pointers, then through a thin template wrapper to a shared routine that checks the
 * geometry and steps down the rows, and last to a row kernel, once per line. The scalar kernels
 * defined here set the bytes that the vector kernels must reproduce. The copies and ARGB_Paint
 * bypass the kernel choice. The chosen table is settled on first use and then kept.
 */
#include "OSPixelOps.h"

#include <cstring>

#include "OSPixelOpsRows.h"

namespace {

// ---- scalar reference rows -------------------------------------------------------------

void ScalarFill32(uint8_t* row, uint32_t pattern, size_t words) {
    // memcpy makes no demand on the alignment of row, which matters because ARGB_Paint passes
    // addresses that were not checked for it.
    for (size_t i = 0; i < words; ++i) std::memcpy(row + i * 4, &pattern, 4);
}

// The product is divided before d is added, and integer division truncates toward zero. With d =
// 100, s = 50, a = 128 this is -6400 / 255 = -25, giving 75; a flooring shift would give 74 and no
// longer match the vector rows.
inline int32_t BlendTowards(int32_t d, int32_t s, int32_t a) { return d + (s - d) * a / 255; }

inline int32_t ClampAlpha(int32_t a) { return a < 0 ? 0 : (a > 255 ? 255 : a); }

// Each step consumes two source pixels (8 bytes) and rewrites one destination pair (4 bytes), so
// pixels must be even: an odd count would read and write one pixel too far.
void ScalarAlphaCopy(uint8_t* d, const uint8_t* s, size_t pixels, int32_t offset) {
    for (size_t i = 0; i < pixels; i += 2, s += 8, d += 4) {
        // A positive offset lowers the opacity and a negative one raises it. With offset 55, alpha
        // 200 becomes 145 and alpha 40 clamps to 0.
        const int32_t a0 = ClampAlpha(s[0] - offset), a1 = ClampAlpha(s[4] - offset);
        const int32_t r0 = s[1], g0 = s[2], b0 = s[3], r1 = s[5], g1 = s[6], b1 = s[7];
        // The shift floors, with no half added first, unlike OSPixel_RGBTo2vuy. White gives (28141
        // * 255) >> 15 = 218, so luma 234 here against 235 from a fill. The vector rows floor too,
        // so a change of rounding has to be made in all of them together.
        const int32_t y0 = ((kOSPixel_YR * r0 + kOSPixel_YG * g0 + kOSPixel_YB * b0) >> 15) + 16;
        // Chroma is taken from the first pixel alone, not averaged over the pair; the second
        // pixel's colour reaches only Y1.
        const int32_t cb = ((kOSPixel_CbR * r0 + kOSPixel_CbG * g0 + kOSPixel_CbB * b0) >> 15) + 128;
        const int32_t cr = ((kOSPixel_CrR * r0 + kOSPixel_CrG * g0 + kOSPixel_CrB * b0) >> 15) + 128;
        const int32_t y1 = ((kOSPixel_YR * r1 + kOSPixel_YG * g1 + kOSPixel_YB * b1) >> 15) + 16;
        // The shared chroma bytes follow the first pixel's alpha. A pair with a0 = 0 and a1 = 255
        // therefore replaces Y1 and keeps the old Cb, Y0 and Cr.
        d[0] = static_cast<uint8_t>(BlendTowards(d[0], cb, a0));
        d[1] = static_cast<uint8_t>(BlendTowards(d[1], y0, a0));
        d[2] = static_cast<uint8_t>(BlendTowards(d[2], cr, a0));
        d[3] = static_cast<uint8_t>(BlendTowards(d[3], y1, a1));
    }
}

// Takes one pixel at a time, so it has no constraint on the count or on alignment, and zero pixels
// is a no-op.
void ScalarAlphaBlend(uint8_t* d, const uint8_t* s, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) OSPixel_BlendPixel(d + i * 4, s + i * 4);
}

// ---- geometry checks shared by every instruction set -----------------------------------

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
// Zero and negative strides fail here, so a bottom-up image described by a negative stride is
// refused.
inline bool RowAligned(int32_t rowBytes) { return rowBytes > 0 && (rowBytes & 15) == 0; }
inline uint8_t HighByte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
// Both products are widened before multiplying, so a large y times rowBytes does not overflow 32
// bits on a 64-bit build.
inline uint8_t* RowAt(uint8_t* base, int32_t rowBytes, int32_t y, int32_t x, int32_t bytesPerPixel) {
    return base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}
inline const uint8_t* RowAt(const uint8_t* base, int32_t rowBytes, int32_t y, int32_t x, int32_t bytesPerPixel) {
    return base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}
// The area [x, x + width) in pixels lies within a row of rowBytes.
inline bool FitsRow(int32_t x, int32_t width, int32_t bytesPerPixel, int32_t rowBytes) {
    // The sum is formed in 64 bits; an x and width near the 32-bit maximum would otherwise wrap
    // negative and pass the test.
    return (static_cast<int64_t>(x) + width) * bytesPerPixel <= rowBytes;
}

int32_t ArgbFill(const OSPixelRowKernels& k, uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue) {
    // The sign tests must come before the remainder test: with both values non-negative, the
    // summed remainders are zero only if each is zero. The height of the buffer is not known here,
    // so the caller must ensure that y + height lies inside it.
    if (!data || !Aligned16(data) || !RowAligned(rowBytes) || x < 0 || y < 0 || width < 0 ||
        (x % 4) + (width % 4) != 0 || !FitsRow(x, width, 4, rowBytes))
        return kOSPixel_GeometryRefused;
    // This follows the geometry test, so an empty area with bad geometry is still reported as
    // refused.
    if (height <= 0 || width == 0) return 0;
    const uint8_t bytes[4] = {HighByte(alpha), HighByte(red), HighByte(green), HighByte(blue)};
    uint32_t pattern;
    std::memcpy(&pattern, bytes, 4);
    for (int32_t row = 0; row < height; ++row) k.fill32(RowAt(data, rowBytes, y + row, x, 4), pattern, size_t(width));
    return 0;
}

int32_t TwoVUYFill(const OSPixelRowKernels& k, uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width,
                   int32_t height, uint16_t red, uint16_t green, uint16_t blue) {
    // A width of 0 is refused here, whereas ArgbFill accepts it as an empty area.
    if (!data || !Aligned16(data) || !RowAligned(rowBytes) || x < 0 || y < 0 || width < 1 ||
        (x % 8) + (width % 8) != 0 || !FitsRow(x, width, 2, rowBytes))
        return kOSPixel_GeometryRefused;
    if (height <= 0) return 0;
    const OSPixel2vuy c = OSPixel_RGBTo2vuy(red, green, blue);
    const uint8_t bytes[4] = {c.cb, c.y, c.cr, c.y};
    uint32_t pattern;
    std::memcpy(&pattern, bytes, 4);
    // One 4-byte pattern covers two pixels, hence half the width in words: 8 pixels are 4 words,
    // or 16 bytes.
    for (int32_t row = 0; row < height; ++row)
        k.fill32(RowAt(data, rowBytes, y + row, x, 2), pattern, size_t(width) / 2);
    return 0;
}

// Copies rows of bytes; when destination rows follow source rows in one buffer, bottom-up.
void CopyRowBytes(uint8_t* d, const uint8_t* s, int32_t dRowBytes, int32_t sRowBytes, int32_t height, size_t bytes) {
    // Moving an area down within one buffer puts destination row i on a source row still to be
    // read, so the last row must go first. The order is reversed only for equal strides, where the
    // distance between source and destination is the same for each row.
    const bool backwards = d > s && dRowBytes == sRowBytes;
    for (int32_t i = 0; i < height; ++i) {
        const int32_t row = backwards ? height - 1 - i : i;
        // memmove rather than memcpy, because a purely horizontal shift makes the source and
        // destination of the same row overlap.
        std::memmove(d + static_cast<ptrdiff_t>(row) * dRowBytes, s + static_cast<ptrdiff_t>(row) * sRowBytes, bytes);
    }
}

int32_t TwoVUYCopyFrom(uint8_t* dst, const uint8_t* src, int32_t dRowBytes, int32_t sRowBytes, int32_t dx,
                       int32_t dy, int32_t sx, int32_t sy, int32_t width, int32_t height) {
    // No kernel table is passed: the copy is plain memmove, so the tables of the three instruction
    // sets share this one function.
    if (!dst || !src || !Aligned16(dst) || !Aligned16(src) || !RowAligned(dRowBytes) || !RowAligned(sRowBytes) ||
        dx < 0 || dy < 0 || sx < 0 || sy < 0 || width <= 0 || (dx % 8) + (sx % 8) + (width % 8) != 0 ||
        !FitsRow(dx, width, 2, dRowBytes) || !FitsRow(sx, width, 2, sRowBytes))
        return kOSPixel_GeometryRefused;
    if (height <= 0) return 0;
    CopyRowBytes(RowAt(dst, dRowBytes, dy, dx, 2), RowAt(src, sRowBytes, sy, sx, 2), dRowBytes, sRowBytes, height,
                 size_t(width) * 2);
    return 0;
}

int32_t TwoVUYAlphaCopy(const OSPixelRowKernels& k, uint8_t* dst, const uint8_t* src, int32_t dRowBytes,
                        int32_t sRowBytes, int32_t offset, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                        int32_t width, int32_t height) {
    // dx needs only a multiple of 4, which is 8 bytes of '2vuy', so a destination row may start in
    // the middle of a 16-byte block. The kernels must therefore use unaligned loads and stores on
    // it.
    if (!dst || !src || !Aligned16(dst) || !Aligned16(src) || !RowAligned(dRowBytes) || !RowAligned(sRowBytes) ||
        dx < 0 || dy < 0 || sx < 0 || sy < 0 || width <= 0 || (dx % 4) + (sx % 8) + (width % 8) != 0 ||
        !FitsRow(dx, width, 2, dRowBytes) || !FitsRow(sx, width, 4, sRowBytes))
        return kOSPixel_GeometryRefused;
    if (height <= 0) return 0;
    // Beyond +-255 every alpha clamps the same way, so the row loops work in 16 bits.
    const int32_t off = offset < -255 ? -255 : (offset > 255 ? 255 : offset);
    for (int32_t row = 0; row < height; ++row)
        k.alphaCopy(RowAt(dst, dRowBytes, dy + row, dx, 2), RowAt(src, sRowBytes, sy + row, sx, 4), size_t(width), off);
    return 0;
}

int32_t ArgbAlphaBlend(const OSPixelRowKernels& k, uint8_t* dst, const uint8_t* src, int32_t dRowBytes,
                       int32_t sRowBytes, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                       int32_t height) {
    // Alignment is not tested, so the blend kernels have to cope with odd addresses and with
    // widths that leave a remainder.
    if (!dst || !src || dRowBytes <= 0 || sRowBytes <= 0 || dx < 0 || dy < 0 || sx < 0 || sy < 0 || width < 0 ||
        !FitsRow(dx, width, 4, dRowBytes) || !FitsRow(sx, width, 4, sRowBytes))
        return kOSPixel_GeometryRefused;
    if (width == 0 || height <= 0) return 0;
    for (int32_t row = 0; row < height; ++row)
        k.alphaBlend(RowAt(dst, dRowBytes, dy + row, dx, 4), RowAt(src, sRowBytes, sy + row, sx, 4), size_t(width));
    return 0;
}

// One set of entry points per instruction set.
template <int I>
const OSPixelRowKernels& Rows();
template <>
const OSPixelRowKernels& Rows<0>() { return kOSPixelRows_Scalar; }
// Dereferences a pointer that is null on targets without these rows, so the wrappers built on it
// may run only after OSPixel_Routines has handed out their table.
template <>
const OSPixelRowKernels& Rows<1>() { return *kOSPixelRows_SSE2; }
template <>
const OSPixelRowKernels& Rows<2>() { return *kOSPixelRows_AVX2; }

// The template argument binds the kernel set at compile time, giving each instruction set a plain
// function whose address fits the public function pointer types.
template <int I>
int32_t FillT(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t alpha,
              uint16_t red, uint16_t green, uint16_t blue) {
    return ArgbFill(Rows<I>(), data, rowBytes, x, y, width, height, alpha, red, green, blue);
}
template <int I>
int32_t TwoVUYFillT(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint16_t red, uint16_t green, uint16_t blue) {
    return TwoVUYFill(Rows<I>(), data, rowBytes, x, y, width, height, red, green, blue);
}
template <int I>
int32_t AlphaCopyT(uint8_t* dst, const uint8_t* src, int32_t dRowBytes, int32_t sRowBytes, int32_t offset, int32_t dx,
                   int32_t dy, int32_t sx, int32_t sy, int32_t width, int32_t height) {
    return TwoVUYAlphaCopy(Rows<I>(), dst, src, dRowBytes, sRowBytes, offset, dx, dy, sx, sy, width, height);
}
template <int I>
int32_t BlendT(uint8_t* dst, const uint8_t* src, int32_t dRowBytes, int32_t sRowBytes, int32_t dx, int32_t dy,
               int32_t sx, int32_t sy, int32_t width, int32_t height) {
    return ArgbAlphaBlend(Rows<I>(), dst, src, dRowBytes, sRowBytes, dx, dy, sx, sy, width, height);
}

template <int I>
constexpr OSPixelRoutines MakeRoutines(const char* name) {
    return OSPixelRoutines{name, FillT<I>, TwoVUYFillT<I>, TwoVUYCopyFrom, AlphaCopyT<I>, BlendT<I>};
}

const OSPixelRoutines kScalarRoutines = MakeRoutines<0>("scalar");
// Building this table only takes function addresses; it does not touch the kernel pointer, so it
// may exist where the SSE2 rows are null.
const OSPixelRoutines kSSE2Routines = MakeRoutines<1>("SSE2");
const OSPixelRoutines kAVX2Routines = MakeRoutines<2>("AVX2");

const OSPixelRoutines& Best() {
    // The static is initialised once, even with concurrent first calls. The dereference relies on
    // OSPixel_BestISA naming only a set for which OSPixel_Routines returns a table.
    static const OSPixelRoutines* const best = OSPixel_Routines(OSPixel_BestISA());
    return *best;
}

}  // namespace

const OSPixelRowKernels kOSPixelRows_Scalar = {ScalarFill32, ScalarAlphaCopy, ScalarAlphaBlend};

const OSPixelRoutines* OSPixel_Routines(OSPixelISA isa) {
    switch (isa) {
        case OSPixelISA::kScalar: return &kScalarRoutines;
        case OSPixelISA::kSSE2: return kOSPixelRows_SSE2 ? &kSSE2Routines : nullptr;
        // Both conditions are needed: the rows must have been built for this target and the
        // running processor must report AVX2.
        case OSPixelISA::kAVX2: return kOSPixelRows_AVX2 && OSPixel_CPUHasAVX2() ? &kAVX2Routines : nullptr;
    }
    return nullptr;
}

OSPixelISA OSPixel_BestISA() {
    // Tried from widest to narrowest; scalar needs no test because its table is unconditional.
    if (OSPixel_Routines(OSPixelISA::kAVX2)) return OSPixelISA::kAVX2;
    if (OSPixel_Routines(OSPixelISA::kSSE2)) return OSPixelISA::kSSE2;
    return OSPixelISA::kScalar;
}

OSPixel2vuy OSPixel_RGBTo2vuy(uint16_t red, uint16_t green, uint16_t blue) {
    const int32_t r = HighByte(red), g = HighByte(green), b = HighByte(blue);
    OSPixel2vuy c;
    // Adding 16384, half of 1 << 15, rounds to nearest. Full red gives Y 81, Cb 90, Cr 240, and
    // white gives 235, 128, 128. The results stay within 16 to 240, so the casts lose nothing and
    // no clamp is needed.
    c.y = static_cast<uint8_t>(((kOSPixel_YR * r + kOSPixel_YG * g + kOSPixel_YB * b + 16384) >> 15) + 16);
    c.cb = static_cast<uint8_t>(((kOSPixel_CbR * r + kOSPixel_CbG * g + kOSPixel_CbB * b + 16384) >> 15) + 128);
    c.cr = static_cast<uint8_t>(((kOSPixel_CrR * r + kOSPixel_CrG * g + kOSPixel_CrB * b + 16384) >> 15) + 128);
    return c;
}

int32_t ARGB_Fill_SSE(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue) {
    return Best().argbFill(data, rowBytes, x, y, width, height, alpha, red, green, blue);
}

int32_t TwoVUY_Fill_SSE(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint16_t red, uint16_t green, uint16_t blue) {
    return Best().twoVUYFill(data, rowBytes, x, y, width, height, red, green, blue);
}

int32_t TwoVUY_CopyFrom_SSE(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                            int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                            int32_t sourceY, int32_t width, int32_t height) {
    return TwoVUYCopyFrom(destination, source, destinationRowBytes, sourceRowBytes, destinationX, destinationY,
                          sourceX, sourceY, width, height);
}

int32_t TwoVUY_ARGBAlphaCopy_SSE(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                                 int32_t sourceRowBytes, int32_t alphaOffset, int32_t destinationX,
                                 int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                 int32_t height) {
    return Best().twoVUYAlphaCopy(destination, source, destinationRowBytes, sourceRowBytes, alphaOffset,
                                  destinationX, destinationY, sourceX, sourceY, width, height);
}

int32_t ARGB_AlphaBlend(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                        int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                        int32_t sourceY, int32_t width, int32_t height) {
    return Best().argbAlphaBlend(destination, source, destinationRowBytes, sourceRowBytes, destinationX,
                                 destinationY, sourceX, sourceY, width, height);
}

int32_t ARGB_CopyRows(uint8_t* destination, const uint8_t* source, int32_t destinationRowBytes,
                      int32_t sourceRowBytes, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                      int32_t sourceY, int32_t width, int32_t height) {
    if (!destination || !source || destinationRowBytes <= 0 || sourceRowBytes <= 0 || destinationX < 0 ||
        destinationY < 0 || sourceX < 0 || sourceY < 0 || width < 0 ||
        !FitsRow(destinationX, width, 4, destinationRowBytes) || !FitsRow(sourceX, width, 4, sourceRowBytes))
        return kOSPixel_GeometryRefused;
    if (width == 0 || height <= 0) return 0;
    // Both start addresses include the x and y offsets, so the overlap order in CopyRowBytes is
    // decided by the areas themselves and not by the buffer bases.
    CopyRowBytes(RowAt(destination, destinationRowBytes, destinationY, destinationX, 4),
                 RowAt(source, sourceRowBytes, sourceY, sourceX, 4), destinationRowBytes, sourceRowBytes, height,
                 size_t(width) * 4);
    return 0;
}

int32_t ARGB_Paint(uint8_t* data, int32_t rowBytes, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint16_t red, uint16_t green, uint16_t blue) {
    if (!data || rowBytes <= 0 || x < 0 || y < 0 || width < 0 || !FitsRow(x, width, 4, rowBytes))
        return kOSPixel_GeometryRefused;
    if (width == 0 || height <= 0) return 0;
    const uint8_t bytes[4] = {255, HighByte(red), HighByte(green), HighByte(blue)};
    uint32_t pattern;
    std::memcpy(&pattern, bytes, 4);
    // Calls the scalar fill directly, since it accepts unaligned rows and widths that are not
    // whole blocks.
    for (int32_t row = 0; row < height; ++row) ScalarFill32(RowAt(data, rowBytes, y + row, x, 4), pattern, size_t(width));
    return 0;
}
