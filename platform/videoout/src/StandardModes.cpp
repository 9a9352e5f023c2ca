/*
 * Expands a constant table of output formats into the list of display modes that a driver can
 * offer. Each format gives two neighbouring modes, one per pixel type, so the table row at index i
 * fills the list entries 2i and 2i + 1. The list is built on the first call and handed out by
 * reference from then on, which keeps the order, and with it the mode numbers, fixed while the
 * program runs.
 */
#include "platform/videoout/VideoOut.h"

namespace platform::videoout {

namespace {

struct StandardFormat {
    const char* name;
    std::int32_t width, height;
    std::uint32_t num, den;
    FieldOrder order;
};

// The output standards the playout offers, at their exact frame rates (interlaced formats
// by frame rate, not field rate).
constexpr StandardFormat kFormats[] = {
    {"PAL 576i50", 720, 576, 25, 1, FieldOrder::upperFirst},
    {"NTSC 486i59.94", 720, 486, 30000, 1001, FieldOrder::lowerFirst},
    {"1080i50", 1920, 1080, 25, 1, FieldOrder::upperFirst},
    {"1080i59.94", 1920, 1080, 30000, 1001, FieldOrder::upperFirst},
    {"720p50", 1280, 720, 50, 1, FieldOrder::progressive},
    {"720p59.94", 1280, 720, 60000, 1001, FieldOrder::progressive},
    {"720p60", 1280, 720, 60, 1, FieldOrder::progressive},
    {"1080p23.98", 1920, 1080, 24000, 1001, FieldOrder::progressive},
    {"1080p24", 1920, 1080, 24, 1, FieldOrder::progressive},
    {"1080p50", 1920, 1080, 50, 1, FieldOrder::progressive},
    {"1080p59.94", 1920, 1080, 60000, 1001, FieldOrder::progressive},
    {"1080p60", 1920, 1080, 60, 1, FieldOrder::progressive},
    {"1080p25", 1920, 1080, 25, 1, FieldOrder::progressive},
    {"2K 1536p23.98", 2048, 1536, 24000, 1001, FieldOrder::progressive},
    {"2K 1536p24", 2048, 1536, 24, 1, FieldOrder::progressive},
    {"2K 1536p25", 2048, 1536, 25, 1, FieldOrder::progressive},
    {"2160p23.98", 3840, 2160, 24000, 1001, FieldOrder::progressive},
    {"2160p24", 3840, 2160, 24, 1, FieldOrder::progressive},
    {"2160p25", 3840, 2160, 25, 1, FieldOrder::progressive},
    {"2160p29.97", 3840, 2160, 30000, 1001, FieldOrder::progressive},
    {"2160p30", 3840, 2160, 30, 1, FieldOrder::progressive},
};

}  // namespace

// The static is initialised once even when several threads make the first call together, and the
// vector is const, so readers need no lock.
const std::vector<DisplayMode>& standardDisplayModes() {
    static const std::vector<DisplayMode> modes = [] {
        std::vector<DisplayMode> v;
        for (const StandardFormat& f : kFormats) {
            // YUV comes before ARGB. With mode numbers starting at 1, mode 1 is PAL in YUV, mode 2
            // is PAL in ARGB and mode 3 is NTSC in YUV, so a row inserted in the table moves the
            // numbers of the rows after it.
            for (const std::uint32_t pixel : {kPixel2vuy, kPixelARGB}) {
                DisplayMode m;
                m.name = std::string(f.name) + (pixel == kPixel2vuy ? " YUV 4:2:2" : " ARGB");
                m.width = f.width;
                m.height = f.height;
                m.rateNumerator = f.num;
                m.rateDenominator = f.den;
                m.fieldOrder = f.order;
                m.pixelType = pixel;
                m.exportTypes = {pixel};
                v.push_back(std::move(m));
            }
        }
        return v;
    }();
    return modes;
}

}  // namespace platform::videoout
