#pragma once
// Pixel surfaces: rectangles of '2vuy' or ARGB pixels in engine memory, optionally several
// equal pictures ("cells") stacked vertically in one block, with the fill, copy and alpha
// compose operations the engine needs in real time.
#include <cstdint>

#include "OSGeometry.h"
#include "OSPixelOps.h"
#include "cBasicClass.h"

class cSharedBuffer;
class cARGBBitmapSurface;

// Pixel formats of surfaces and graphics worlds (the values of the engine's video pixel format).
enum : int32_t { kOSBitmap_PixelFormat_2vuy = 1, kOSBitmap_PixelFormat_ARGB = 2 };

// Status codes of the surfaces.
enum : int32_t {
    kOSBitmap_ParamErr = -50,           // no source, or a source of another pixel format
    kOSBitmap_GeometryRefused = kOSPixel_GeometryRefused,  // 33503
    kOSBitmap_NoMemory = 35402,         // no memory for the bitmap, or a shared buffer too small
    kOSBitmap_CannotLock = 35404,
    kOSBitmap_NoGraphicsWorld = 35405,
};

// The most rows (height x cells) a bitmap is meant to have; more is logged, not refused.
constexpr int32_t kOSBitmap_MaximumRows = 32000;

// A graphics world: a description of pixel memory that drawing, decoding and transfers write
// into. The surface's world points into its shared buffer; an output card's frame buffer is
// described the same way.
struct OS_GraphicsWorld {
    uint8_t* baseAddress;   // first pixel of the top row, 16-byte aligned for surfaces
    int32_t rowBytes;
    OS_Rect bounds;         // {0, 0, rows, width}
    int32_t pixelFormat;    // kOSBitmap_PixelFormat_*
    int32_t gammaLevel;     // requested gamma, 16.16 fixed (0 = the source's)
};

class cBitmapSurface : public cBasicClass {
public:
    ~cBitmapSurface() override;

    virtual int32_t getVideoPixelFormat() const = 0;
    // Clips a rectangle to the cell and aligns it to 8-pixel blocks in place.
    virtual void OptimizeRect(OS_Rect& rect) const;
    virtual int32_t AllocateBitmap(int32_t width, int32_t height) = 0;
    virtual int32_t FillRect(const OS_Rect& rect, const OS_Color& colour, uint16_t alpha, int32_t cell) = 0;
    virtual int32_t ClearAll(const OS_Color& colour, uint16_t alpha, int32_t cell);
    virtual int32_t CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                             int32_t sourceY, int32_t width, int32_t height, int32_t sourceCell,
                             int32_t destinationCell) = 0;
    virtual int32_t CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY,
                             const OS_Rect& sourceRect, int32_t sourceCell, int32_t destinationCell);
    virtual int32_t AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX,
                                 int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                 int32_t height, int32_t sourceCell, int32_t destinationCell) = 0;
    virtual int32_t AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX,
                                 int32_t destinationY, const OS_Rect& sourceRect, int32_t sourceCell,
                                 int32_t destinationCell);
    virtual int32_t CopyAll(cBitmapSurface* source, int32_t sourceCell, int32_t destinationCell);

    // Bytes a bitmap of that size needs: width rounded up to 16, rows x row bytes + 256 spare
    // bytes (saturating at UINT32_MAX). Another pixel format writes "Not implemented yet" and
    // gives 256.
    static uint32_t CalculatemMemorySize(int32_t width, int32_t height, int32_t cells, int32_t pixelFormat);

    int32_t Lock();
    void Unlock();
    void ReleaseBitmap();

    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    int32_t GetCells() const { return fCells; }
    int32_t GetRowBytes() const { return fRowBytes; }
    bool IsLocked() const { return fPixelsLocked; }
    // The graphics world, or nullptr when the bitmap could not be made.
    const OS_GraphicsWorld* GetGraphicsWorld() const { return fHasWorld ? &fWorld : nullptr; }
    cSharedBuffer* GetMemory() const { return fMemory; }
    int32_t GetGammaLevel() const { return fGammaLevel; }
    // The first byte of a cell (1-based), or nullptr without a world or for a cell out of range.
    uint8_t* CellData(int32_t cell) const;
    // {0, 0, height, width}: the rectangle of one cell.
    OS_Rect CellRect() const;

protected:
    cBitmapSurface(int32_t width, int32_t height, int32_t cells, cSharedBuffer* memory);
    // The common part of both formats' AllocateBitmap.
    int32_t AllocateBitmapOf(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t pixelFormat,
                             const char* className);
    // Builds the surface: allocates, locks; throws OS_EngineError{35402} when the bitmap cannot
    // be made, so a surface always has its pixels.
    void Construct();
    // Clips an area of this cell and the source's to both surfaces; false when nothing is left.
    bool ClipArea(const cBitmapSurface& source, int32_t& dx, int32_t& dy, int32_t& sx, int32_t& sy, int32_t& w,
                  int32_t& h) const;

    cSharedBuffer* fMemory = nullptr;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fCells = 1;
    int32_t fRowBytes = 0;
    OS_GraphicsWorld fWorld{};
    bool fHasWorld = false;
    bool fPixelsLocked = false;
    int32_t fGammaLevel = 0;
};

class cARGBBitmapSurface : public cBitmapSurface {
public:
    // Throws OS_EngineError{35402} when the bitmap cannot be made (no memory, or a given buffer
    // smaller than the bitmap needs).
    cARGBBitmapSurface(int32_t width, int32_t height, int32_t cells = 1, cSharedBuffer* memory = nullptr);
    ~cARGBBitmapSurface() override;

    int32_t getVideoPixelFormat() const override { return kOSBitmap_PixelFormat_ARGB; }
    int32_t AllocateBitmap(int32_t width, int32_t height) override;
    int32_t FillRect(const OS_Rect& rect, const OS_Color& colour, uint16_t alpha, int32_t cell) override;
    using cBitmapSurface::AlphaCompose;
    using cBitmapSurface::CopyFrom;
    int32_t CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                     int32_t sourceY, int32_t width, int32_t height, int32_t sourceCell,
                     int32_t destinationCell) override;
    int32_t AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX, int32_t destinationY,
                         int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t sourceCell,
                         int32_t destinationCell) override;
};

class c2VUYBitmapSurface : public cBitmapSurface {
public:
    c2VUYBitmapSurface(int32_t width, int32_t height, int32_t cells = 1, cSharedBuffer* memory = nullptr);
    ~c2VUYBitmapSurface() override;

    int32_t getVideoPixelFormat() const override { return kOSBitmap_PixelFormat_2vuy; }
    int32_t AllocateBitmap(int32_t width, int32_t height) override;
    int32_t FillRect(const OS_Rect& rect, const OS_Color& colour, uint16_t alpha, int32_t cell) override;
    using cBitmapSurface::AlphaCompose;
    using cBitmapSurface::CopyFrom;
    int32_t CopyFrom(cBitmapSurface* source, int32_t destinationX, int32_t destinationY, int32_t sourceX,
                     int32_t sourceY, int32_t width, int32_t height, int32_t sourceCell,
                     int32_t destinationCell) override;
    int32_t AlphaCompose(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX, int32_t destinationY,
                         int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t sourceCell,
                         int32_t destinationCell) override;
};

// The process-wide pixel routines the surfaces call: the best form of each for this processor.
extern const ARGB_FillProc gARGB_Fill;
extern const TwoVUY_FillProc gTwoVUY_Fill;
extern const TwoVUY_CopyFromProc gTwoVUY_CopyFrom;
extern const TwoVUY_ARGBAlphaCopyProc gTwoVUY_ARGBAlphaCopy;
extern const ARGB_AlphaBlendProc gARGB_AlphaBlend;
