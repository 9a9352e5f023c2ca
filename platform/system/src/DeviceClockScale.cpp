/*
 * Parses the environment setting on the first call and keeps the result; text that is not a finite
 * number of at least 1 gives 1.
 */
#include "platform/system/DeviceClockScale.h"

#include <cmath>
#include <cstdlib>

namespace platform::system {

double deviceClockScale() {
    static const double scale = [] {
        const char* text = std::getenv("CORVANE_DEVICE_CLOCK_SCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // "2x" leaves *end at the x and gives 1.
        if (end == text || *end != '\0' || !std::isfinite(value) || value < 1.0) return 1.0;
        return value > 100.0 ? 100.0 : value;
    }();
    return scale;
}

}  // namespace platform::system
