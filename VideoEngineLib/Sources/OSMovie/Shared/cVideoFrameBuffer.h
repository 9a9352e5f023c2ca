#pragma once
// One output-sized frame of the video path: up to four pixel surfaces, one per frame-buffer
// option of the output standard, all drawing into the same shared block of memory, so that only
// the current surface holds a valid picture.
#include <cstdint>

#include "OSBitmapSurface.h"
#include "OSGeometry.h"
#include "OS_VideoTypes.h"
#include "cBasicClass.h"

class cOS_VideoOutputOptionInfo;
class cSharedBuffer;

class cVideoFrameBuffer : public cBasicClass {
public:
    enum { kMaxSurfaces = 4 };

    // ARGB flag: ARGB surfaces whatever the standard's format. Every caller passes false as the
    // last flag (the shared buffer is always made). Throws OS_EngineError{35402} when the memory
    // cannot be had.
    cVideoFrameBuffer(cOS_VideoOutputOptionInfo* standard, bool argb, bool withoutSharedBuffer);
    ~cVideoFrameBuffer() override;

    // The standard's best-fit frame-buffer index (1-based) for a picture of rect's right x bottom.
    int32_t SurfaceIndexForRect(const OS_Rect& rect, double aspect) const;
    // 1-based; null outside the options.
    cBitmapSurface* GetSurfaceAtIndex(int32_t index) const;
    void SelectCurrentSurface(int32_t index);
    cBitmapSurface* GetCurrentSurface() const { return GetSurfaceAtIndex(fCurrentSurface); }
    int32_t GetCurrentSurfaceVideoOutputFrameBufferOptionIndex() const { return fCurrentSurface; }

    // Clears every surface (cell 1).
    int32_t ClearAll(const OS_Color& colour, uint16_t alpha);
    // The current surface's alpha compose of an ARGB picture; 35405 without a current surface.
    int32_t AlphaComposeSurface(cARGBBitmapSurface* source, int32_t alphaOffset, int32_t destinationX,
                                int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                                int32_t height);
    // Composes the other buffer's current picture over this one's: over its used rectangle when
    // that is not empty, else whole. 35405 when either has no current surface.
    int32_t AlphaComposeVideoFrameBuffer(cVideoFrameBuffer* other);

    const OS_Rect& GetUsedRect() const { return fUsedRect; }
    void SetUsedRect(const OS_Rect& rect) { fUsedRect = rect; }
    OS_Video_PixelFormat GetPixelFormat() const { return fPixelFormat; }
    cOS_VideoOutputOptionInfo* GetStandard() const { return fStandard; }
    cSharedBuffer* GetSharedBuffer() const { return fSharedBuffer; }

private:
    cOS_VideoOutputOptionInfo* fStandard;
    cSharedBuffer* fSharedBuffer = nullptr;
    cBitmapSurface* fSurfaces[kMaxSurfaces] = {};
    int32_t fCurrentSurface = -1;
    OS_Rect fUsedRect{0, 0, 0, 0};
    OS_Video_PixelFormat fPixelFormat = 0;
};
