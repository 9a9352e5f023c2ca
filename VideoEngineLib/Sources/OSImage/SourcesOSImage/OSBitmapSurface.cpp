/*
 * Holds video frames as ARGB or 2vuy pixels in one shared memory block, with cells of equal size
 * stacked one below the other. The constructor of each concrete class calls Construct, which
 * allocates through the class's own AllocateBitmap and sets up the graphics world that the drawing
 * methods depend on. Fills, copies and alpha blends then follow one path: check the world and the
 * cell, clip the area to the surfaces, and hand the rest to a pixel routine. An area that is
 * clipped away completely counts as success.
 */
#include "OSBitmapSurface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cSharedBuffer.h"

// The surface methods call these routines through the pointers, so another implementation can be
// chosen here without touching the classes. ARGB_Paint and ARGB_CopyRows are called directly.
const ARGB_FillProc gARGB_Fill = ARGB_Fill_SSE;
const TwoVUY_FillProc gTwoVUY_Fill = TwoVUY_Fill_SSE;
const TwoVUY_CopyFromProc gTwoVUY_CopyFrom = TwoVUY_CopyFrom_SSE;
const TwoVUY_ARGBAlphaCopyProc gTwoVUY_ARGBAlphaCopy = TwoVUY_ARGBAlphaCopy_SSE;
const ARGB_AlphaBlendProc gARGB_AlphaBlend = ARGB_AlphaBlend;

namespace {

// Added to the pixel bytes both in CalculatemMemorySize and in AllocateBitmapOf. The two must
// agree, or a buffer sized with the first would be refused by the second. Aligning the base
// address uses up to 15 of these bytes.
constexpr uint32_t kSpareBytes = 256;
constexpr int32_t kGamma2_2 = 144179;  // 2.2 in 16.16

// Rounds up to a multiple of 16: 1918 becomes 1920, and 1920 stays. Zero and negative widths give
// 0. The sum is made in 64 bits so that adding 15 cannot overflow.
int32_t RoundUp16(int32_t width) { return width <= 0 ? 0 : static_cast<int32_t>((int64_t{width} + 15) & ~int64_t{15}); }

int32_t RoundDown8(int32_t v) { return v & ~7; }
int32_t RoundUp8(int32_t v) { return (v + 7) & ~7; }

// Clamps an area [x, x + w) to [0, limit), moving the paired coordinate along.
void ClipAxis(int32_t& x, int32_t& paired, int32_t& w, int32_t limit) {
    // Moving the start to 0 shortens the area and moves the other surface's coordinate by the same
    // amount, which keeps the pixels paired. With x = -10, paired = 0 and w = 100 the result is x
    // = 0, paired = 10 and w = 90.
    if (x < 0) {
        w += x;
        paired -= x;
        x = 0;
    }
    // A start beyond the limit makes w negative here; ClipArea reports that as nothing left to
    // draw.
    if (int64_t{x} + w > limit) w = limit - x;
}

}  // namespace

// ---- cBitmapSurface --------------------------------------------------------------------

cBitmapSurface::cBitmapSurface(int32_t width, int32_t height, int32_t cells, cSharedBuffer* memory)
    : fMemory(static_cast<cSharedBuffer*>(cBasicClass::Attach(memory))),
      fWidth(width),
      fHeight(height),
      fCells(cells < 1 ? 1 : cells) {}

cBitmapSurface::~cBitmapSurface() { ReleaseBitmap(); }

// Called from the constructors of the concrete classes and not from the base constructor, where a
// virtual call would not yet reach their AllocateBitmap. A failed allocation leaves the
// constructor as an exception, after the bitmap has been released.
void cBitmapSurface::Construct() {
    const int32_t status = AllocateBitmap(fWidth, fHeight);
    if (status != 0) {
        ReleaseBitmap();
        OS_ThrowEngineError(status);
    }
    Lock();
}

// Gives the buffer size to provide when the caller supplies the memory. One ARGB cell of 1920 x
// 1080 needs 1080 * 1920 * 4 + 256 = 8294656 bytes. Too many rows are only logged, and an unknown
// pixel format gives just the spare bytes.
uint32_t cBitmapSurface::CalculatemMemorySize(int32_t width, int32_t height, int32_t cells, int32_t pixelFormat) {
    const int64_t rounded = RoundUp16(width);
    const int64_t rows = int64_t{std::max(height, 0)} * std::max(cells, 1);
    if (rows > kOSBitmap_MaximumRows)
        OS_Debug_Log(" cBitmapSurface::CalculatemMemorySize we reached maximum height %d, Cells: %d",
                     static_cast<int>(height), static_cast<int>(cells));
    int64_t bytesPerPixel;
    if (pixelFormat == kOSBitmap_PixelFormat_ARGB) {
        bytesPerPixel = 4;
    } else if (pixelFormat == kOSBitmap_PixelFormat_2vuy) {
        bytesPerPixel = 2;
    } else {
        OS_Debug_Log("Not implemented yet");
        return kSpareBytes;
    }
    const int64_t bytes = rows * rounded * bytesPerPixel + kSpareBytes;  // at most about 2^64 / 2^17: no overflow
    return bytes > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

int32_t cBitmapSurface::AllocateBitmapOf(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t pixelFormat,
                                         const char* className) {
    // A new bitmap replaces the old one's world; the memory (given or made before) stays.
    Unlock();
    // The world is dropped first, so every failure below leaves the surface without one and
    // CellData returns null.
    fWorld = OS_GraphicsWorld{};
    fHasWorld = false;
    const int32_t rounded = RoundUp16(width);
    const int64_t rows = int64_t{std::max(height, 0)} * fCells;
    if (rows > kOSBitmap_MaximumRows)
        OS_Debug_Log(" %s::AllocateBitmap we reached maximum height %d, Cells: %d", className,
                     static_cast<int>(height), static_cast<int>(fCells));
    const int64_t rowBytes = int64_t{rounded} * bytesPerPixel;
    const int64_t needed = rows * rowBytes + kSpareBytes;
    // The surface keeps the rounded width, so a request for 1918 pixels reports and clips at 1920.
    // fHeight stays the height of a single cell, while the world's bounds cover the rows of all
    // cells.
    fWidth = rounded;
    fHeight = std::max(height, 0);
    fRowBytes = static_cast<int32_t>(std::min<int64_t>(rowBytes, INT32_MAX));
    if (needed > INT32_MAX) {
        OS_Debug_Break(" %s::AllocateBitmap bitmap of %d x %d (%d cells) is too large", className,
                       static_cast<int>(rounded), static_cast<int>(height), static_cast<int>(fCells));
        OS_DetachAndClear(fMemory);
        return kOSBitmap_NoMemory;
    }
    if (fMemory == nullptr) {
        // An engine error from the buffer becomes a status here, so callers of AllocateBitmap see
        // a return code; Construct turns it back into an exception.
        try {
            fMemory = new cSharedBuffer(static_cast<uint32_t>(needed));
        } catch (const OS_EngineError&) {
            fMemory = nullptr;
        }
        if (fMemory == nullptr || fMemory->GetData() == nullptr) {
            OS_DetachAndClear(fMemory);
            return kOSBitmap_NoMemory;
        }
    } else if (fMemory->GetData() == nullptr || fMemory->GetSize() < needed) {
        // An existing buffer is never enlarged, whether it was given or made by an earlier call. A
        // bitmap that does not fit is refused, and the surface lets go of the buffer.
        OS_Debug_Break(" %s::AllocateBitmap fBitmapMemory size is too small %u and needed: %u ", className,
                       static_cast<unsigned>(fMemory->GetSize()), static_cast<unsigned>(needed));
        OS_DetachAndClear(fMemory);
        return kOSBitmap_NoMemory;
    }
    // The spare bytes leave room to start the rows on a 16-byte boundary.
    auto* data = static_cast<uint8_t*>(fMemory->GetData());
    // An address ending in 8 moves on by 8 bytes; the outer mask turns 16 into 0 for one already
    // aligned. Row lengths are multiples of 32 or 64 bytes, so every row and every cell then
    // starts on a 16-byte boundary.
    data += (16 - (reinterpret_cast<uintptr_t>(data) & 15)) & 15;
    fWorld.baseAddress = data;
    fWorld.rowBytes = fRowBytes;
    // Rectangles have 16-bit fields, so the bounds stop at 32767: 40 cells of 1080 rows make 43200
    // rows but are recorded as 32767. CellData works from fHeight and does not depend on this.
    fWorld.bounds = OS_Rect{0, 0, static_cast<int16_t>(std::min<int64_t>(rows, INT16_MAX)),
                            static_cast<int16_t>(std::min<int32_t>(rounded, INT16_MAX))};
    fWorld.pixelFormat = pixelFormat;
    fWorld.gammaLevel = pixelFormat == kOSBitmap_PixelFormat_2vuy ? kGamma2_2 : 0;
    fGammaLevel = fWorld.gammaLevel;
    fHasWorld = true;
    return 0;
}

// Only sets a flag. A surface without a world, or one already locked, also returns 0.
// AllocateBitmapOf clears the flag, so a later direct AllocateBitmap leaves the surface unlocked
// until Lock is called again.
int32_t cBitmapSurface::Lock() {
    if (!fHasWorld || fPixelsLocked) return 0;
    if (fWorld.baseAddress == nullptr) return kOSBitmap_CannotLock;
    fPixelsLocked = true;
    return 0;
}

void cBitmapSurface::Unlock() { fPixelsLocked = false; }

// The world points into the shared memory, so it is reset before the reference to that memory is
// given up.
void cBitmapSurface::ReleaseBitmap() {
    Unlock();
    fWorld = OS_GraphicsWorld{};
    fHasWorld = false;
    OS_DetachAndClear(fMemory);
}

// Cells count from 1. In an ARGB surface of 1920 x 1080, cell 3 starts 2 * 1080 * 7680 = 16588800
// bytes in. The cast makes the whole product pointer-sized, since tall stacks could exceed 32
// bits.
uint8_t* cBitmapSurface::CellData(int32_t cell) const {
    if (!fHasWorld || cell < 1 || cell > fCells) return nullptr;
    return fWorld.baseAddress + static_cast<ptrdiff_t>(cell - 1) * fHeight * fRowBytes;
}

// Covers one cell in that cell's own coordinates. Both FillRect methods clip against it, which
// keeps a fill from running into the next cell.
OS_Rect cBitmapSurface::CellRect() const {
    return OS_Rect{0, 0, static_cast<int16_t>(std::min(fHeight, int32_t{INT16_MAX})),
                   static_cast<int16_t>(std::min(fWidth, int32_t{INT16_MAX}))};
}

void cBitmapSurface::OptimizeRect(OS_Rect& rect) const {
    int32_t top = rect.top, left = rect.left, bottom = rect.bottom, right = rect.right;
    // Bottom is limited first because top is then held to it, so the rectangle cannot end up
    // upside down.
    if (bottom > fHeight) bottom = fHeight;
    if (bottom < 0) bottom = 0;
    if (top < 0)
        top = 0;
    else if (top > bottom)
        top = bottom;
    if (right < 0) right = 0;
    if (left < 0) {
        left = 0;
        right = right > fWidth ? fWidth : RoundUp8(right);
    } else {
        if (right > fWidth) right = fWidth;
        if (left > right) {
            left = right;
        } else {
            // Left moves down before the width is measured, so that the rounding still covers the
            // old right edge. Columns 15 to 23 become 8 to 24; measured earlier, the width of 8
            // would end at 16 and lose columns 16 to 22. The surface width is a multiple of 16, so
            // right stays within it.
            left = RoundDown8(left);
            right = left + RoundUp8(right - left);
        }
    }
    rect = OS_Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                   static_cast<int16_t>(right)};
}

int32_t cBitmapSurface::ClearAll(const OS_Color& colour, uint16_t alpha, int32_t cell) {
    return FillRect(CellRect(), colour, alpha, cell);
}

int32_t cBitmapSurface::CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY,
                                 const OS_Rect& sourceRect, int32_t sourceCell, int32_t destinationCell) {
    return CopyFrom(source, destinationX, destinationY, sourceRect.left, sourceRect.top,
                    sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top, sourceCell,
                    destinationCell);
}

int32_t cBitmapSurface::AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX,
                                     int32_t destinationY, const OS_Rect& sourceRect, int32_t sourceCell,
                                     int32_t destinationCell) {
    return AlphaCompose(source, alphaOffset, destinationX, destinationY, sourceRect.left, sourceRect.top,
                        sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top, sourceCell,
                        destinationCell);
}

// The size comes from this surface. A smaller source is handled by the clipping in CopyFrom, and
// pixels beyond it keep their old content.
int32_t cBitmapSurface::CopyAll(cBitmapSurface* source, int32_t sourceCell, int32_t destinationCell) {
    return CopyFrom(source, 0, 0, 0, 0, fWidth, fHeight, sourceCell, destinationCell);
}

bool cBitmapSurface::ClipArea(const cBitmapSurface& source, int32_t& dx, int32_t& dy, int32_t& sx, int32_t& sy,
                              int32_t& w, int32_t& h) const {
    ClipAxis(dx, sx, w, fWidth);
    // Clipping against the source can move the destination start, so the destination is checked
    // again afterwards. Both axes work this way.
    ClipAxis(sx, dx, w, source.fWidth);
    ClipAxis(dx, sx, w, fWidth);
    ClipAxis(dy, sy, h, fHeight);
    ClipAxis(sy, dy, h, source.fHeight);
    ClipAxis(dy, sy, h, fHeight);
    return w > 0 && h > 0;
}

// ---- cARGBBitmapSurface ----------------------------------------------------------------

cARGBBitmapSurface::cARGBBitmapSurface(int32_t width, int32_t height, int32_t cells, cSharedBuffer* memory)
    : cBitmapSurface(width, height, cells, memory) {
    Construct();
}

cARGBBitmapSurface::~cARGBBitmapSurface() = default;

int32_t cARGBBitmapSurface::AllocateBitmap(int32_t width, int32_t height) {
    return AllocateBitmapOf(width, height, 4, kOSBitmap_PixelFormat_ARGB, "cARGBBitmapSurface");
}

int32_t cARGBBitmapSurface::FillRect(const OS_Rect& rect, const OS_Color& colour, uint16_t alpha, int32_t cell) {
    if (!fHasWorld) return kOSBitmap_NoGraphicsWorld;
    uint8_t* data = CellData(cell);
    if (data == nullptr) return kOSBitmap_GeometryRefused;
    OS_Rect area;
    area.Intersect(rect, CellRect());
    if (area.IsEmpty()) return 0;
    const int32_t status = gARGB_Fill(data, fRowBytes, area.left, area.top, area.Width(), area.Height(), alpha,
                                      colour.red, colour.green, colour.blue);
    // Only a refusal of the geometry leads to the plain painting; success and other errors go
    // straight back to the caller.
    if (status != kOSPixel_GeometryRefused) return status;
    // Off the block grid: painted plainly, opaque (the alpha is not applied).
    return ARGB_Paint(data, fRowBytes, area.left, area.top, area.Width(), area.Height(), colour.red, colour.green,
                      colour.blue);
}

int32_t cARGBBitmapSurface::CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY,
                                     int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                     int32_t sourceCell, int32_t destinationCell) {
    // Copies do not convert between formats, so a 2vuy source is an error here.
    if (source == nullptr || source->getVideoPixelFormat() != kOSBitmap_PixelFormat_ARGB) return kOSBitmap_ParamErr;
    uint8_t* d = CellData(destinationCell);
    const uint8_t* s = source->CellData(sourceCell);
    // CellData also gives null when there is no world, so this test comes first to report the
    // missing world and not a bad cell.
    if (!fHasWorld || !source->GetGraphicsWorld()) return kOSBitmap_NoGraphicsWorld;
    if (d == nullptr || s == nullptr) return kOSBitmap_GeometryRefused;
    if (!ClipArea(*source, destinationX, destinationY, sourceX, sourceY, width, height)) return 0;
    return ARGB_CopyRows(d, s, fRowBytes, source->GetRowBytes(), destinationX, destinationY, sourceX, sourceY, width,
                         height);
}

// The alpha offset is ignored for ARGB destinations; only the 2vuy version passes it on. The
// source type already fixes the format, so no format check is made.
int32_t cARGBBitmapSurface::AlphaCompose(cARGBBitmapSurface* source, int32_t /*alphaOffset*/, int32_t destinationX,
                                         int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                         int32_t height, int32_t sourceCell, int32_t destinationCell) {
    if (source == nullptr) return kOSBitmap_ParamErr;
    if (!fHasWorld || !source->GetGraphicsWorld()) return kOSBitmap_NoGraphicsWorld;
    uint8_t* d = CellData(destinationCell);
    const uint8_t* s = source->CellData(sourceCell);
    if (d == nullptr || s == nullptr) return kOSBitmap_GeometryRefused;
    if (!ClipArea(*source, destinationX, destinationY, sourceX, sourceY, width, height)) return 0;
    return gARGB_AlphaBlend(d, s, fRowBytes, source->GetRowBytes(), destinationX, destinationY, sourceX, sourceY,
                            width, height);
}

// ---- c2VUYBitmapSurface ----------------------------------------------------------------

c2VUYBitmapSurface::c2VUYBitmapSurface(int32_t width, int32_t height, int32_t cells, cSharedBuffer* memory)
    : cBitmapSurface(width, height, cells, memory) {
    Construct();
}

c2VUYBitmapSurface::~c2VUYBitmapSurface() = default;

int32_t c2VUYBitmapSurface::AllocateBitmap(int32_t width, int32_t height) {
    return AllocateBitmapOf(width, height, 2, kOSBitmap_PixelFormat_2vuy, "c2VUYBitmapSurface");
}

// The alpha is ignored, and there is no plain painting to fall back on: a refusal by the fill
// routine is returned to the caller, unlike in the ARGB version.
int32_t c2VUYBitmapSurface::FillRect(const OS_Rect& rect, const OS_Color& colour, uint16_t /*alpha*/, int32_t cell) {
    if (!fHasWorld) return kOSBitmap_NoGraphicsWorld;
    uint8_t* data = CellData(cell);
    if (data == nullptr) return kOSBitmap_GeometryRefused;
    OS_Rect area;
    area.Intersect(rect, CellRect());
    if (area.IsEmpty()) return 0;
    return gTwoVUY_Fill(data, fRowBytes, area.left, area.top, area.Width(), area.Height(), colour.red, colour.green,
                        colour.blue);
}

int32_t c2VUYBitmapSurface::CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY,
                                     int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                     int32_t sourceCell, int32_t destinationCell) {
    if (source == nullptr || source->getVideoPixelFormat() != kOSBitmap_PixelFormat_2vuy) return kOSBitmap_ParamErr;
    if (!fHasWorld || !source->GetGraphicsWorld()) return kOSBitmap_NoGraphicsWorld;
    uint8_t* d = CellData(destinationCell);
    const uint8_t* s = source->CellData(sourceCell);
    if (d == nullptr || s == nullptr) return kOSBitmap_GeometryRefused;
    if (!ClipArea(*source, destinationX, destinationY, sourceX, sourceY, width, height)) return 0;
    return gTwoVUY_CopyFrom(d, s, fRowBytes, source->GetRowBytes(), destinationX, destinationY, sourceX, sourceY,
                            width, height);
}

int32_t c2VUYBitmapSurface::AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX,
                                         int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                         int32_t height, int32_t sourceCell, int32_t destinationCell) {
    if (source == nullptr) return kOSBitmap_ParamErr;
    if (!fHasWorld || !source->GetGraphicsWorld()) return kOSBitmap_NoGraphicsWorld;
    uint8_t* d = CellData(destinationCell);
    const uint8_t* s = source->CellData(sourceCell);
    if (d == nullptr || s == nullptr) return kOSBitmap_GeometryRefused;
    if (!ClipArea(*source, destinationX, destinationY, sourceX, sourceY, width, height)) return 0;
    return gTwoVUY_ARGBAlphaCopy(d, s, fRowBytes, source->GetRowBytes(), alphaOffset, destinationX, destinationY,
                                 sourceX, sourceY, width, height);
}
