/*
 * Builds video standards from a table of codes and matches a requested picture size and aspect to
 * the frame-buffer options of a standard. NewForStandardCode makes a standard with one option, and
 * AddPlaybackBufferInfo can append more, up to four. The searches walk the options in the order
 * they were added, so that order decides ties. They return pointers that the standard still owns,
 * which are valid only while it lives. Aspect tests are one-sided: a request of 1.0 matches an
 * option of 1.33, but a request of 1.33 does not match an option of 1.0.
 */
#include "cOS_VideoOutputOptionInfo.h"

#include <cstring>

#include "OS_Debug.h"

namespace {

// One row of the code table. Refresh values are frames per second times 1000, and both ends of the
// range are accepted, so a standard of 29969 to 29970 takes either value.
struct StandardCode {
    int16_t width, height;
    OS_Video_RefreshRate refreshMinimum, refreshMaximum;
    OS_Video_FieldOrder fieldOrder;
};

// Codes 1-21: frame size, refresh range (frame rate, also for interlaced standards) and the
// field order of the standard's frame buffer.
constexpr StandardCode kStandardCodes[21] = {
    {720, 576, 25000, 25000, 2},    // SD 50Hz (PAL)
    {720, 486, 29969, 29970, 3},    // SD 60Hz (NTSC)
    {1920, 1080, 25000, 25000, 2},  // HD 1080i/50 (PAL)
    {1920, 1080, 29969, 29970, 2},  // HD 1080i/60 (NTSC)
    {1280, 720, 50000, 50000, 1},   // HD 720p50 (PAL)
    {1280, 720, 59939, 59940, 1},   // HD 720p59.94 (NTSC)
    {1280, 720, 60000, 60000, 1},   // HD 720p60 (NTSC)
    {1920, 1080, 23974, 23976, 1},  // HD 1080p23.976
    {1920, 1080, 24000, 24000, 1},  // HD 1080p24
    {1920, 1080, 50000, 50000, 1},  // HD 1080p50
    {1920, 1080, 59939, 59940, 1},  // HD 1080p59.94
    {1920, 1080, 60000, 60000, 1},  // HD 1080p60
    {1920, 1080, 25000, 25000, 1},  // HD 1080p25
    {2048, 1536, 23974, 23976, 1},  // 2K 23.98
    {2048, 1536, 24000, 24000, 1},  // 2K 24
    {2048, 1536, 25000, 25000, 1},  // 2K 25
    {3840, 2160, 23974, 23976, 1},  // 4K 2160p23.98
    {3840, 2160, 24000, 24000, 1},  // 4K 2160p24
    {3840, 2160, 25000, 25000, 1},  // 4K 2160p25
    {3840, 2160, 29969, 29970, 1},  // 4K 2160p29.97
    {3840, 2160, 30000, 30000, 1},  // 4K 2160p30
};

// Parallel to kStandardCodes: code n is at index n - 1 in both tables, so an entry added, removed
// or moved in one needs the same change in the other.
constexpr const char* kStandardNames[21] = {
    "SD 50Hz (PAL)",      "SD 60Hz (NTSC)",      "HD 1080i/50 (PAL)", "HD 1080i/60 (NTSC)", "HD 720p50 (PAL)",
    "HD 720p59.94 (NTSC)", "HD 720p60 (NTSC)",    "HD 1080p23.976",    "HD 1080p24",         "HD 1080p50",
    "HD 1080p59.94",      "HD 1080p60",          "HD 1080p25",        "2K 23.98",           "2K 24",
    "2K 25",              "4K 2160p23.98",       "4K 2160p24",        "4K 2160p25",         "4K 2160p29.97",
    "4K 2160p30",
};

// Gives the standard its own copy, which its destructor frees with delete[]. A null name stays
// null, and getName then reports it as an empty string.
char* copyName(const char* name) {
    if (name == nullptr) return nullptr;
    const std::size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    // The extra byte carries the terminating zero along.
    std::memcpy(copy, name, n + 1);
    return copy;
}

// A requested aspect matches unless it exceeds the option's by 1e-4 or more.
bool aspectMatches(double requested, double option) { return requested - option < 1e-4; }

}  // namespace

// Starts without any frame-buffer option; until one is added the searches that return a pointer
// find nothing. The caller's name string may be freed afterwards.
cOS_VideoOutputOptionInfo::cOS_VideoOutputOptionInfo(const char* name, int16_t width, int16_t height,
                                                     OS_Video_PixelFormat pixelFormat,
                                                     OS_Video_RefreshRate refreshMinimum,
                                                     OS_Video_RefreshRate refreshMaximum,
                                                     OS_Video_DisplayType displayType)
    : fName(copyName(name)),
      fWidth(width),
      fHeight(height),
      fPixelFormat(pixelFormat),
      fRefreshMinimum(refreshMinimum),
      fRefreshMaximum(refreshMaximum),
      fDisplayType(displayType) {}

// Options accepted by AddPlaybackBufferInfo are freed here, so they must not be deleted elsewhere
// or shared between two standards.
cOS_VideoOutputOptionInfo::~cOS_VideoOutputOptionInfo() {
    for (int32_t i = 0; i < fFrameBufferOptionCount; ++i) delete fFrameBufferOptions[i];
    delete[] fName;
}

// Looks up row code - 1. Code 4, for example, reads row 3: 1920 x 1080, refresh 29969 to 29970,
// field order 2. The caller owns the result.
cOS_VideoOutputOptionInfo* cOS_VideoOutputOptionInfo::NewForStandardCode(const char* name,
                                                                         OS_Video_PixelFormat pixelFormat,
                                                                         int32_t code) {
    if (code < 1 || code > 21) return nullptr;
    const StandardCode& c = kStandardCodes[code - 1];
    auto* standard =
        new cOS_VideoOutputOptionInfo(name, c.width, c.height, pixelFormat, c.refreshMinimum, c.refreshMaximum, 1);
    // The only option has the standard's own size and aspect 1.0, so a request with an aspect of
    // about 1.0001 or more matches nothing in it.
    auto* option = new cOS_VideoOutputFrameBufferOptionInfo{c.width, c.height, c.fieldOrder, pixelFormat, 0, 1.0};
    // The list is still empty here, so the option is accepted and the result needs no check.
    standard->AddPlaybackBufferInfo(option);
    return standard;
}

const char* cOS_VideoOutputOptionInfo::NameForStandardCode(int32_t code) {
    return code >= 1 && code <= 21 ? kStandardNames[code - 1] : nullptr;
}

// Identity is name plus pixel format; size, refresh range and options are not compared. A null
// name counts as equal to an empty one.
bool cOS_VideoOutputOptionInfo::isEqualReference(const char* name, OS_Video_PixelFormat pixelFormat) const {
    if (pixelFormat != fPixelFormat) return false;
    return std::strcmp(name != nullptr ? name : "", getName()) == 0;
}

bool cOS_VideoOutputOptionInfo::isEqualTo(const cOS_VideoOutputOptionInfo* other) const {
    return other != nullptr && isEqualReference(other->getName(), other->fPixelFormat);
}

// Ownership passes only when this returns true. A null option is refused without an error line, a
// full list with one.
bool cOS_VideoOutputOptionInfo::AddPlaybackBufferInfo(cOS_VideoOutputFrameBufferOptionInfo* option) {
    if (option == nullptr) return false;
    if (fFrameBufferOptionCount >= kMaxFrameBufferOptions) {
        OS_Debug_Error("cOS_VideoOutputOptionInfo::AddPlaybackBufferInfo: There is not enough storage available to "
                       "store another PlaybackBufferInfo.");
        return false;
    }
    fFrameBufferOptions[fFrameBufferOptionCount++] = option;
    return true;
}

cOS_VideoOutputFrameBufferOptionInfo* cOS_VideoOutputOptionInfo::getFrameBufferOption(int32_t index) const {
    return index >= 0 && index < fFrameBufferOptionCount ? fFrameBufferOptions[index] : nullptr;
}

// Size must match exactly, while the aspect passes if the request is below the option's or less
// than 1e-4 above it. The first match in list order wins.
cOS_VideoOutputFrameBufferOptionInfo* cOS_VideoOutputOptionInfo::FindExactFrameBufferFor(int32_t width,
                                                                                         int32_t height,
                                                                                         double aspect) const {
    for (int32_t i = 0; i < fFrameBufferOptionCount; ++i) {
        cOS_VideoOutputFrameBufferOptionInfo* o = fFrameBufferOptions[i];
        if (o->fWidth == width && o->fHeight == height && aspectMatches(aspect, o->fAspect)) return o;
    }
    return nullptr;
}

cOS_VideoOutputFrameBufferOptionInfo* cOS_VideoOutputOptionInfo::FindExactFrameBufferForAspect(double aspect) const {
    for (int32_t i = 0; i < fFrameBufferOptionCount; ++i)
        if (aspectMatches(aspect, fFrameBufferOptions[i]->fAspect)) return fFrameBufferOptions[i];
    return nullptr;
}

// Works in three stages: the smallest option that holds the request, then the largest with a
// fitting aspect, then one of the standard's own size. With options 720 x 576 and 1920 x 1080,
// both of aspect 1.0, a request for 1280 x 720 at 1.0 gets the second in stage one; 2048 x 1536
// fits neither and gets the second in stage two.
cOS_VideoOutputFrameBufferOptionInfo* cOS_VideoOutputOptionInfo::FindBestFitFrameBufferFor(int32_t width,
                                                                                           int32_t height,
                                                                                           double aspect) const {
    if (fFrameBufferOptionCount == 0) return nullptr;
    // The smallest option that holds the request (among equal sizes the last wins).
    cOS_VideoOutputFrameBufferOptionInfo* choice = nullptr;
    for (int32_t i = 0; i < fFrameBufferOptionCount; ++i) {
        cOS_VideoOutputFrameBufferOptionInfo* o = fFrameBufferOptions[i];
        if (o->fWidth < width || o->fHeight < height || !aspectMatches(aspect, o->fAspect)) continue;
        // A candidate replaces the choice only if it is no larger in both directions. If one is
        // narrower but taller than the other, the earlier one stays.
        if (choice == nullptr || (o->fWidth <= choice->fWidth && o->fHeight <= choice->fHeight)) choice = o;
    }
    if (choice != nullptr) return choice;
    // None holds it: the largest option of a matching aspect, grown from the first.
    choice = fFrameBufferOptions[0];
    // The first option is the starting size whatever its aspect, which is why the aspect of the
    // choice is tested again after the loop.
    for (int32_t i = 1; i < fFrameBufferOptionCount; ++i) {
        cOS_VideoOutputFrameBufferOptionInfo* o = fFrameBufferOptions[i];
        if (aspectMatches(aspect, o->fAspect) && o->fWidth >= choice->fWidth && o->fHeight >= choice->fHeight)
            choice = o;
    }
    if (aspectMatches(aspect, choice->fAspect)) return choice;
    // Last resort: the requested aspect is dropped and an option of the standard's own size is
    // sought. The result may still be null.
    return FindExactFrameBufferFor(fWidth, fHeight, 1.0);
}

// Turns the best fit into a 1-based index, the form cVideoFrameBuffer uses for its surfaces. The
// option is found by pointer identity, so two options with equal contents keep separate indices.
int32_t cOS_VideoOutputOptionInfo::FindBestFitFrameBufferIndexFor(int32_t width, int32_t height,
                                                                  double aspect) const {
    const cOS_VideoOutputFrameBufferOptionInfo* best = FindBestFitFrameBufferFor(width, height, aspect);
    for (int32_t i = 0; i < fFrameBufferOptionCount; ++i)
        if (best != nullptr && fFrameBufferOptions[i] == best) return i + 1;
    // Reached when the best fit is null, which includes a standard without options. The caller
    // then gets index 1, not an error value.
    OS_Debug_Error("This is wrong we should find it");
    return 1;
}

// An option must be at least as wide and as high as the current choice to replace it, so one that
// is wider but lower leaves the choice unchanged, and of equal sizes the last wins.
// cVideoFrameBuffer sizes its shared memory by this result.
cOS_VideoOutputFrameBufferOptionInfo* cOS_VideoOutputOptionInfo::FindLargestFrameBufferInfo() const {
    if (fFrameBufferOptionCount == 0) return nullptr;
    cOS_VideoOutputFrameBufferOptionInfo* largest = fFrameBufferOptions[0];
    for (int32_t i = 1; i < fFrameBufferOptionCount; ++i) {
        cOS_VideoOutputFrameBufferOptionInfo* o = fFrameBufferOptions[i];
        if (o->fWidth >= largest->fWidth && o->fHeight >= largest->fHeight) largest = o;
    }
    return largest;
}
