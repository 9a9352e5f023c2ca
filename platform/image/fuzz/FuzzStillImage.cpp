// Feeds arbitrary bytes through sniffing, the header checks, decoding and placing, with limits
// small enough that every accepted picture fits the fuzzer's memory. Any crash, leak or
// undefined behaviour is a finding; so is a decoded picture that disagrees with its header.
#include "platform/image/StillImage.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::image;
    const Limits limits{1u << 20, 512, 512};
    sniffFormat(data, size);
    Header header;
    const bool headerOk = readHeader(data, size, header, limits).ok();
    Picture picture;
    if (!decode(data, size, picture, limits).ok()) return 0;
    if (!headerOk || picture.width != header.width || picture.height != header.height ||
        picture.argb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
        std::abort();
    std::vector<std::uint8_t> destination(64 * 32 * 4);
    place(picture, destination.data(), 64 * 4, 64, 32, -3, 5, picture.width, picture.height);
    place(picture, destination.data(), 64 * 4, 64, 32, 2, -1, 37, 19);
    return 0;
}
