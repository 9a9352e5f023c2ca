/*
 * Lays one pixel surface per frame-buffer option over a single shared block and composes pictures
 * onto the selected one. A caller usually turns a picture size into an index with
 * SurfaceIndexForRect, passes it to SelectCurrentSurface and then draws. Until an index is
 * selected there is no current surface, and the compose calls return an error code.
 */
#include "cVideoFrameBuffer.h"

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cSharedBuffer.h"

cVideoFrameBuffer::cVideoFrameBuffer(cOS_VideoOutputOptionInfo* standard, bool argb, bool withoutSharedBuffer)
    : fStandard(cBasicClass::AttachAs(standard)) {
    const cOS_VideoOutputFrameBufferOptionInfo* largest =
        standard != nullptr ? standard->FindLargestFrameBufferInfo() : nullptr;
    // Without a standard or an option the object stays empty: no memory, no surfaces, pixel format
    // 0. It still holds the standard.
    if (largest == nullptr) return;
    fPixelFormat = argb ? kOS_Video_PixelFormat_ARGB : largest->fPixelFormat;
    if (fPixelFormat != kOS_Video_PixelFormat_ARGB && fPixelFormat != kOS_Video_PixelFormat_2vuy) {
        OS_Debug_Error("Not implemented yet");
        return;
    }
    try {
        if (!withoutSharedBuffer) {
            // One block of the largest option's size serves all the surfaces, since only one
            // picture is valid at a time.
            const uint32_t bytes =
                cBitmapSurface::CalculatemMemorySize(largest->fWidth, largest->fHeight, 1, fPixelFormat);
            fSharedBuffer = new cSharedBuffer();
            if (fSharedBuffer->Allocate(bytes) == 0) OS_ThrowEngineError(kOSBitmap_NoMemory);
        }
        const int32_t count = standard->getFrameBufferOptionCount();
        for (int32_t i = 0; i < count && i < kMaxSurfaces; ++i) {
            const cOS_VideoOutputFrameBufferOptionInfo* option = standard->getFrameBufferOption(i);
            if (fPixelFormat == kOS_Video_PixelFormat_ARGB)
                fSurfaces[i] = new cARGBBitmapSurface(option->fWidth, option->fHeight, 1, fSharedBuffer);
            else
                fSurfaces[i] = new c2VUYBitmapSurface(option->fWidth, option->fHeight, 1, fSharedBuffer);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so everything taken so far is
        // released here before the exception goes on.
        for (cBitmapSurface*& surface : fSurfaces) OS_DetachAndClear(surface);
        OS_DetachAndClear(fSharedBuffer);
        OS_DetachAndClear(fStandard);
        throw;
    }
}

cVideoFrameBuffer::~cVideoFrameBuffer() {
    for (cBitmapSurface*& surface : fSurfaces) OS_DetachAndClear(surface);
    OS_DetachAndClear(fStandard);
    OS_DetachAndClear(fSharedBuffer);
}

// Uses right and bottom as width and height, which fits a rectangle starting at 0, 0. The -1 given
// without a standard leads to a null surface in GetSurfaceAtIndex.
int32_t cVideoFrameBuffer::SurfaceIndexForRect(const OS_Rect& rect, double aspect) const {
    if (fStandard == nullptr) return -1;
    return fStandard->FindBestFitFrameBufferIndexFor(rect.right, rect.bottom, aspect);
}

cBitmapSurface* cVideoFrameBuffer::GetSurfaceAtIndex(int32_t index) const {
    if (index < 1 || index > kMaxSurfaces) return nullptr;
    return fSurfaces[index - 1];
}

// Stores the index unchecked; GetSurfaceAtIndex tests the range at each use.
void cVideoFrameBuffer::SelectCurrentSurface(int32_t index) { fCurrentSurface = index; }

// Goes on after a failure and reports the first non-zero status: results of 0, 5 and 7 return 5.
int32_t cVideoFrameBuffer::ClearAll(const OS_Color& colour, uint16_t alpha) {
    int32_t status = 0;
    for (cBitmapSurface* surface : fSurfaces) {
        if (surface == nullptr) continue;
        const int32_t result = surface->ClearAll(colour, alpha, 1);
        if (status == 0) status = result;
    }
    return status;
}

int32_t cVideoFrameBuffer::AlphaComposeSurface(cARGBBitmapSurface* source, int32_t alphaOffset,
                                               int32_t destinationX, int32_t destinationY, int32_t sourceX,
                                               int32_t sourceY, int32_t width, int32_t height) {
    cBitmapSurface* current = GetCurrentSurface();
    if (current == nullptr) return kOSBitmap_NoGraphicsWorld;
    return current->AlphaCompose(source, alphaOffset, destinationX, destinationY, sourceX, sourceY, width, height,
                                 1, 1);
}

int32_t cVideoFrameBuffer::AlphaComposeVideoFrameBuffer(cVideoFrameBuffer* other) {
    cBitmapSurface* current = GetCurrentSurface();
    cBitmapSurface* theirs = other != nullptr ? other->GetCurrentSurface() : nullptr;
    if (current == nullptr || theirs == nullptr) return kOSBitmap_NoGraphicsWorld;
    // The cast below is valid only for an ARGB surface, so this test must come first.
    if (theirs->getVideoPixelFormat() != kOSBitmap_PixelFormat_ARGB) return kOSBitmap_ParamErr;
    auto* argb = static_cast<cARGBBitmapSurface*>(theirs);
    const OS_Rect& used = other->GetUsedRect();
    // Source and destination share the same position: a used rectangle from 100, 50 to 300, 150
    // composes 200 x 100 pixels at 100, 50 in both.
    if (used.bottom > used.top && used.right > used.left)
        return current->AlphaCompose(argb, 0, used.left, used.top, used.left, used.top, used.right - used.left,
                                     used.bottom - used.top, 1, 1);
    return current->AlphaCompose(argb, 0, 0, 0, 0, 0, current->GetWidth(), current->GetHeight(), 1, 1);
}
