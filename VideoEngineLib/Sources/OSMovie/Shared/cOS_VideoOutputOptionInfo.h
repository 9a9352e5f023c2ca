#pragma once
// A video standard the application offers, with up to four frame-buffer options.
#include <stdint.h>

#include "OS_VideoTypes.h"
#include "cBasicClass.h"

// One frame buffer a standard can be played from (24 bytes, owned by its standard).
struct cOS_VideoOutputFrameBufferOptionInfo {
    int16_t fWidth;
    int16_t fHeight;
    OS_Video_FieldOrder fFieldOrder;
    OS_Video_PixelFormat fPixelFormat;
    int32_t fKind;  // 0 in every registered option; options above 1 get no transfer on the card
    double fAspect;
};
static_assert(sizeof(cOS_VideoOutputFrameBufferOptionInfo) == 24, "frame-buffer option layout");

class cOS_VideoOutputOptionInfo : public cBasicClass {
public:
    enum { kMaxFrameBufferOptions = 4 };

    cOS_VideoOutputOptionInfo(const char* name, int16_t width, int16_t height, OS_Video_PixelFormat pixelFormat,
                              OS_Video_RefreshRate refreshMinimum, OS_Video_RefreshRate refreshMaximum,
                              OS_Video_DisplayType displayType);
    ~cOS_VideoOutputOptionInfo() override;

    // The standard of a code 1-21 (name and pixel format as given) with its single option;
    // none for any other code.
    static cOS_VideoOutputOptionInfo* NewForStandardCode(const char* name, OS_Video_PixelFormat pixelFormat,
                                                         int32_t code);

    // The name under which the playout controller registers a code ("SD 50Hz (PAL)" for 1 ...);
    // null outside 1-21.
    static const char* NameForStandardCode(int32_t code);

    bool isEqualReference(const char* name, OS_Video_PixelFormat pixelFormat) const;
    bool isEqualTo(const cOS_VideoOutputOptionInfo* other) const;

    // Takes the option (allocated with new). A fifth is refused with an error line; the
    // caller then keeps it (false).
    bool AddPlaybackBufferInfo(cOS_VideoOutputFrameBufferOptionInfo* option);

    cOS_VideoOutputFrameBufferOptionInfo* FindExactFrameBufferFor(int32_t width, int32_t height, double aspect) const;
    cOS_VideoOutputFrameBufferOptionInfo* FindExactFrameBufferForAspect(double aspect) const;
    cOS_VideoOutputFrameBufferOptionInfo* FindBestFitFrameBufferFor(int32_t width, int32_t height, double aspect) const;
    int32_t FindBestFitFrameBufferIndexFor(int32_t width, int32_t height, double aspect) const;
    cOS_VideoOutputFrameBufferOptionInfo* FindLargestFrameBufferInfo() const;

    int32_t getFrameBufferOptionCount() const { return fFrameBufferOptionCount; }
    cOS_VideoOutputFrameBufferOptionInfo* getFrameBufferOption(int32_t index) const;  // 0-based
    const char* getName() const { return fName != nullptr ? fName : ""; }
    int16_t getWidth() const { return fWidth; }
    int16_t getHeight() const { return fHeight; }
    OS_Video_PixelFormat getPixelFormat() const { return fPixelFormat; }
    OS_Video_RefreshRate getRefreshMinimum() const { return fRefreshMinimum; }
    OS_Video_RefreshRate getRefreshMaximum() const { return fRefreshMaximum; }
    OS_Video_DisplayType getDisplayType() const { return fDisplayType; }
    bool acceptsRefresh(OS_Video_RefreshRate refresh) const {
        return refresh >= fRefreshMinimum && refresh <= fRefreshMaximum;
    }

    cOS_VideoOutputOptionInfo* getNext() const { return fNext; }
    void setNext(cOS_VideoOutputOptionInfo* next) { fNext = next; }

private:
    cOS_VideoOutputFrameBufferOptionInfo* fFrameBufferOptions[kMaxFrameBufferOptions] = {};
    int32_t fFrameBufferOptionCount = 0;
    char* fName = nullptr;
    int16_t fWidth;
    int16_t fHeight;
    OS_Video_PixelFormat fPixelFormat;
    OS_Video_RefreshRate fRefreshMinimum;
    OS_Video_RefreshRate fRefreshMaximum;
    OS_Video_DisplayType fDisplayType;
    cOS_VideoOutputOptionInfo* fNext = nullptr;
};
