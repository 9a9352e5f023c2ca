#pragma once
// The composite movie: a movie file built from segments of clips, one after the other, used by
// the playlist document's export of a whole playlist. Plain functions over one movie at a time,
// answering a status (0 on success). One thread at a time (the main thread, or the movie
// exporter's thread while it builds one).
//
// The movie is written beside the destination and renamed over it by CloseCompositeMovie, so a
// destination is replaced only by a complete movie; a clip that is the destination file itself
// is refused, and a movie that refused one never replaces the destination.
#include <cstdint>
#include <functional>

namespace platform::movie {
class MovieWriter;
}

namespace playout {

// The movie of the build in progress; none before MakeNewCompositeMovie and after
// CloseCompositeMovie.
extern platform::movie::MovieWriter* gCompositeMovie;
// The build's number (counting from 1); -1 when none is open.
extern int gCompositeMovieRefNum;

// The composite segment: from trunc(in x scale), of trunc(out x scale) - trunc(in x scale).
struct CompositeSegmentTimes {
    std::int64_t start = 0;
    std::int64_t length = 0;
};
CompositeSegmentTimes compositeSegment(double in, double out, std::int32_t scale);

// Starts a movie for the file at `path` (a file system path), written beside it and renamed
// over it when closed; a missing folder answers -43. The temporary files that killed exports left
// in that folder are removed first. A movie still open is abandoned first.
int MakeNewCompositeMovie(const char* path);
// Appends the clip's segment from `in` to `out` seconds; -1 when no movie is open; the movie
// layer's code when the clip cannot be opened, is the destination or cannot be copied.
int AddMovieToComposite(const char* path, double in, double out);
// The same, with a progress call after every sample written (the part of the segment done, 0 to
// 1) that answers false to stop: the movie then fails.
int AddMovieToComposite(const char* path, double in, double out, const std::function<bool(double)>& progress);
// Completes the movie and puts it at the destination; -1 when no movie is open.
int CloseCompositeMovie();

}  // namespace playout
