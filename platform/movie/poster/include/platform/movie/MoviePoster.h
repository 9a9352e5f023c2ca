#pragma once
// A still picture of a movie, for the programs' clip thumbnails: the frame of the movie's first
// enabled video track that is on show at a movie time, decoded from the sync sample at or before
// it forward by the track's own decoder, and drawn to fill a picture of the size asked for (the
// picture's proportions are not kept).
#include <cstdint>
#include <vector>

#include "platform/movie/MovieFile.h"

namespace platform::movie {

constexpr int kPosterNoVideo = -2170;  // the movie has no enabled video track
constexpr int kPosterNoFrame = -2171;  // no frame is on show at that time (past the end, an empty edit)

struct PosterPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;  // rows of width * 4 bytes A R G B, top row first
};

// kMovieOk and the picture, or kPosterNoVideo, kPosterNoFrame, a MovieErrors.h code (reading the
// samples) or a VideoDecodeStatus (decoding them). `movieTime` is in the movie's time units.
int moviePosterPicture(const MovieFile& movie, std::int64_t movieTime, int width, int height, PosterPicture& out);

}  // namespace platform::movie
