/*
 * Holds one card and display mode as plain values, with both names copied into zero-terminated
 * buffers that the object owns and frees. The constructor is the only place that sets the state;
 * after it the object only answers questions, so the accessors need no order of calls. The vendor
 * is worked out once from the copied mode name and then served from its field.
 */
#include "cDevice_VideoOutput.h"

#include <algorithm>
#include <cstring>

#include "OS_Debug.h"

namespace {

// Takes a counted text that need not end in a zero. A length of 0 leaves the source untouched, so
// a pointer past an empty handle is never read.
char* copyCounted(const char* text, std::size_t length) {
    char* copy = new char[length + 1];
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void copyCut(char* out, const char* text, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return;
    // One byte of the capacity is kept for the terminator: with a capacity of 4, "Progressive"
    // becomes "Pro".
    const std::size_t n = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

cDevice_VideoOutput::cDevice_VideoOutput(cOS_VideoOutputOptionInfo* standard, OS_Handle componentName,
                                         const char* modeName, int32_t modeNameLength, uint32_t componentSubtype,
                                         int32_t displayModeNumber, int16_t width, int16_t height, int32_t refresh,
                                         OS_Video_PixelFormat pixelFormat)
    : fComponentSubtype(componentSubtype),
      fDisplayModeNumber(displayModeNumber),
      fWidth(width),
      fHeight(height),
      fRefresh(refresh),
      fPixelFormat(pixelFormat) {
    if (componentName != nullptr && *componentName != nullptr) {
        fStandard = standard;
        const int32_t size = OS_Handle_GetSize(componentName);
        const char* bytes = *componentName;
        // The length byte is read as unsigned, so lengths of 128 to 255 don't turn negative. A
        // handle of size 0 has no length byte to read.
        std::size_t length = size > 0 ? static_cast<unsigned char>(bytes[0]) : 0;
        // A length byte that claims more than the handle holds is cut to what is there.
        if (size > 0 && length > static_cast<std::size_t>(size - 1)) length = static_cast<std::size_t>(size - 1);
        fComponentName = copyCounted(bytes + 1, length);
    }
    if (modeName != nullptr && modeNameLength > 0) fModeName = copyCounted(modeName, static_cast<std::size_t>(modeNameLength));
    else fModeName = copyCounted("", 0);
    // Uses the copy, because the caller's text is bounded by its length and may lack a terminator.
    fVendor = VendorForModeName(fModeName);
}

cDevice_VideoOutput::~cDevice_VideoOutput() {
    delete[] fComponentName;
    delete[] fModeName;
}

int32_t cDevice_VideoOutput::VendorForModeName(const char* modeName) {
    if (modeName == nullptr) return kDevice_VideoOutput_Vendor_Unknown;
    const std::size_t n = std::strlen(modeName);
    if (n >= 4 && std::strncmp(modeName, "AJA", 3) == 0) return kDevice_VideoOutput_Vendor_AJA;
    if (n >= 11 && std::strncmp(modeName, "Blackmagic", 10) == 0) return kDevice_VideoOutput_Vendor_Blackmagic;
    return kDevice_VideoOutput_Vendor_Unknown;
}

int32_t cDevice_VideoOutput::getName(char* componentName, char* modeName, int32_t capacity) const {
    copyCut(componentName, getComponentName(), capacity);
    copyCut(modeName, getModeName(), capacity);
    return 0;
}

bool cDevice_VideoOutput::isEqual(const char* componentName, const char* modeName,
                                  OS_Video_PixelFormat pixelFormat) const {
    const bool sameComponent = std::strcmp(componentName != nullptr ? componentName : "", getComponentName()) == 0;
    // Without a mode name the component name alone decides, and the pixel format is ignored.
    if (modeName == nullptr || modeName[0] == '\0') return sameComponent;
    return sameComponent && std::strcmp(modeName, getModeName()) == 0 && pixelFormat == fPixelFormat;
}

void cDevice_VideoOutput::LogToDebugger() const {
    if (gLog_Progress_On)
        OS_Debug_Log("VideoOutput Mode that's chosen is: %s (width: %d height: %d refresh rate: %d)\n", getModeName(),
                     static_cast<int>(fWidth), static_cast<int>(fHeight), static_cast<int>(fRefresh));
}
