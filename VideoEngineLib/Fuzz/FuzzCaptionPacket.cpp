// Fuzzes the caption sample parser: every frame index a sample may be asked for, and the
// entry count, on an exact-size copy of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cClosedCaptionPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> sample(data, data + size);
    const int64_t entries = CaptionSampleEntryCount(sample.data(), sample.size());
    if (entries < 0 || uint64_t(entries) > size) std::abort();
    const int64_t last = entries + 2;
    for (int64_t frame = 0; frame <= last; ++frame) {
        CCParams record;
        std::memset(&record, 0, sizeof record);
        if (outputCCpacket(sample.data(), sample.size(), &record, frame)) {
            if (record.bUseCC != 1) std::abort();
            if (record.ccType == kCCType_608) {
                if (record.ccDataSize != 2 && record.ccDataSize != 4) std::abort();
            } else if (record.ccType == kCCType_708) {
                if (record.ccDataSize <= 0 || size_t(record.ccDataSize) > size) std::abort();
            } else {
                std::abort();
            }
        } else if (record.bUseCC != 0) {
            std::abort();
        }
    }
    CCParams record{};
    outputCCpacket(sample.data(), sample.size(), &record, INT64_MAX);
    return 0;
}
