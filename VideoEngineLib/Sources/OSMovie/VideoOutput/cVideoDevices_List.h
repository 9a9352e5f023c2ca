#pragma once
// The process-wide list of registered video standards and of the output devices built from the
// installed cards' display modes. Main thread only; no lock.
#include <stdint.h>

#include "OS_Memory.h"
#include "OS_VideoTypes.h"

class cOS_VideoOutputOptionInfo;
class cDevice_VideoOutput;

enum {
    kVideoStandardError = -20100,     // missing, unknown code, or registered twice
    kVideoDeviceNotFoundError = 37019,
};

class cVideoDevices_List {
public:
    // Registers the standard of a code 1-21 under the name and pixel format: 0, -20100 for a
    // duplicate of name and pixel format, and -20100 (nothing registered) for another code.
    static int32_t RegisterStandardCode(const char* name, OS_Video_PixelFormat pixelFormat, int32_t code);

    // Takes the caller's reference to the standard and puts it at the head of the list; a
    // standard equal to one in the list is refused with -20100 (the caller keeps its reference).
    static int32_t AddVideoOutputOption(cOS_VideoOutputOptionInfo* standard);
    static cOS_VideoOutputOptionInfo* FindVideoStandardByName(const char* name, OS_Video_PixelFormat pixelFormat);
    static cOS_VideoOutputOptionInfo* isSupported_OutputVideoStandard(OS_Video_PixelFormat pixelFormat,
                                                                      OS_Video_RefreshRate refresh, int32_t width,
                                                                      int32_t height);

    static int32_t Build();
    static void CheckAndNewQTOutputComponent(OS_Handle componentName, const char* modeName, int32_t modeNameLength,
                                             uint32_t componentSubtype, int32_t displayModeNumber, int32_t width,
                                             int32_t height, OS_Video_PixelFormat pixelFormat,
                                             OS_Video_RefreshRate refresh);
    static int32_t Release();

    static int32_t getDeviceName(int32_t n, const char* standardName, char* componentName, char* modeName,
                                 OS_Video_PixelFormat pixelFormat, int32_t capacity);
    static cDevice_VideoOutput* FindDeviceByName(const char* standardName, const char* componentName,
                                                 const char* modeName, OS_Video_PixelFormat pixelFormat);

    // For the preferences and tests: the built devices in list order.
    static int32_t getDeviceCount() { return gDeviceCount; }
    static cDevice_VideoOutput* getDevice(int32_t index);  // 0-based
    static int32_t getVideoStandardsCount() { return gVideoStandardsCount; }
    static cOS_VideoOutputOptionInfo* getVideoStandards() { return gVideoStandards; }

private:
    static cOS_VideoOutputOptionInfo* gVideoStandards;
    static int32_t gVideoStandardsCount;
    static cDevice_VideoOutput** gDevices;
    static int32_t gDeviceCount;
    static int32_t gDeviceAllocationCount;
};
