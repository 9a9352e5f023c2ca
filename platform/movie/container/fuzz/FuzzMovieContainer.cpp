// Feeds arbitrary bytes through the whole container path: open (our box walk, or the raw DV
// and AVI readers, the demuxer's header parse, the index copy and its checks), track lookup,
// sample-reference fetches, next sample times and edit mapping. Any crash, leak or undefined
// behaviour is a finding, and so is an open that does not give the structure walk's own error
// for bytes the walk refuses.
#include "MovieFixtures.h"

#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieErrors.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::movie::MovieBoxes boxes;
    (void)platform::movie::walkMovieBoxes(data, size, boxes);
    const int walked = platform::movie::testing::walkMovieBytes(data, size, boxes);
    const int opened = platform::movie::testing::exerciseMovieBytes(data, size);
    if (walked != platform::movie::kMovieOk && opened != walked) {
        std::fprintf(stderr, "open gave %d where the structure walk gave %d\n", opened, walked);
        std::abort();
    }
    return 0;
}
