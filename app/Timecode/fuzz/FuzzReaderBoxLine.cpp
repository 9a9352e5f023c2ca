// The reader box's line parser on arbitrary bytes: each input byte is one read; a byte with the
// value 0xFF (after the first, which picks the frame rate) stands for a read that timed out.
// A value comes only from a valid line and lies within the digit ranges.
#include "CAdrienneBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const double rates[] = {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
    const double fps = rates[data[0] % 8];
    std::size_t at = 1;
    auto getByte = [&](std::uint8_t* byte) {
        if (at >= size) return false;
        const std::uint8_t b = data[at++];
        if (b == 0xFF) return false;
        *byte = b & 0x7F;  // as the box hands it over
        return true;
    };
    while (at < size) {
        const std::size_t begin = at;
        const std::optional<double> seconds = readReaderBoxLine(getByte, fps);
        if (seconds) {
            // CR and 11 characters at least, and every field within its range.
            if (at - begin < 12) std::abort();
            if (!(*seconds >= 0.0) || *seconds > 29 * 3600.0 + 59 * 60 + 59 + 39 / fps + 1e-9) std::abort();
            const std::uint8_t* line = data + begin + 1;
            if ((line[2] & 0x7F) != ':' || (line[5] & 0x7F) != ':') std::abort();
        }
        if (at == begin) ++at;
    }
    return 0;
}
