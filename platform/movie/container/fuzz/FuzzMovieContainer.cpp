// Feeds arbitrary bytes through the whole container path: open (our box walk, the demuxer's
// header parse, the index copy and its checks), track lookup, sample-reference fetches, next
// sample times and edit mapping. Any crash, leak or undefined behaviour is a finding.
#include "MovieFixtures.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::movie::testing::exerciseMovieBytes(data, size);
    return 0;
}
