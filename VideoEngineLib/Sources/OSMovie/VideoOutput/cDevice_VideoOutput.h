#pragma once
// One output device: a card (video output driver) in one of its display modes, offered for one
// registered standard and pixel format.
#include <stdint.h>

#include "OS_Memory.h"
#include "OS_VideoTypes.h"
#include "cBasicClass.h"

class cOS_VideoOutputOptionInfo;

enum {
    kDevice_VideoOutput_Vendor_Unknown = 0,
    kDevice_VideoOutput_Vendor_Blackmagic = 1,
    kDevice_VideoOutput_Vendor_AJA = 2,
};

class cDevice_VideoOutput : public cBasicClass {
public:
    // componentName: a handle holding a length-prefixed name (one length byte, then the
    // characters). Without it the standard and the component name stay empty.
    cDevice_VideoOutput(cOS_VideoOutputOptionInfo* standard, OS_Handle componentName, const char* modeName,
                        int32_t modeNameLength, uint32_t componentSubtype, int32_t displayModeNumber, int16_t width,
                        int16_t height, int32_t refresh, OS_Video_PixelFormat pixelFormat);
    ~cDevice_VideoOutput() override;

    virtual int32_t getDevice_VideoOutput_Vendor() const { return fVendor; }

    // Copies both names, each cut to capacity - 1 characters; 0.
    int32_t getName(char* componentName, char* modeName, int32_t capacity) const;
    bool isEqual(const char* componentName, const char* modeName, OS_Video_PixelFormat pixelFormat) const;
    double getVideoRefreshScale() const { return 1000.0; }
    void LogToDebugger() const;

    // The vendor a mode name stands for: "AJA..." (4 characters or more) 2, "Blackmagic..."
    // (11 or more) 1, otherwise 0.
    static int32_t VendorForModeName(const char* modeName);

    cOS_VideoOutputOptionInfo* getStandard() const { return fStandard; }
    const char* getComponentName() const { return fComponentName != nullptr ? fComponentName : ""; }
    const char* getModeName() const { return fModeName != nullptr ? fModeName : ""; }
    uint32_t getComponentSubtype() const { return fComponentSubtype; }
    int32_t getDisplayModeNumber() const { return fDisplayModeNumber; }
    int16_t getWidth() const { return fWidth; }
    int16_t getHeight() const { return fHeight; }
    int32_t getRefresh() const { return fRefresh; }
    OS_Video_PixelFormat getPixelFormat() const { return fPixelFormat; }

private:
    cOS_VideoOutputOptionInfo* fStandard = nullptr;  // not attached
    char* fComponentName = nullptr;
    char* fModeName = nullptr;
    uint32_t fComponentSubtype;
    int32_t fDisplayModeNumber;
    int16_t fWidth;
    int16_t fHeight;
    int32_t fRefresh;
    OS_Video_PixelFormat fPixelFormat;
    int32_t fVendor = kDevice_VideoOutput_Vendor_Unknown;
};
