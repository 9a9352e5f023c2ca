#pragma once
// Writes one movie file from segments of opened movies by copying their samples as they are: the
// first enabled video track, every enabled sound track and the first 'c608' caption track of each
// segment, read through the movie's own sample references, in time order, into a self-contained
// movie. Every segment must have the same tracks with the same coding as the first one written,
// and its video must start on a sync sample; a segment that does not is left out whole and the
// writer goes on with the next.
//
// The movie is written to a temporary file in the destination's folder and renamed over the
// destination only by finish(); until then an older file there is untouched, and a writer that
// is destroyed or aborted unfinished removes its temporary file. A segment whose movie is the
// destination itself (the same device and inode, links followed) is refused, and a writer that
// refused one never replaces the destination.
//
// One writer is used by one thread at a time; the movies it reads may be shared.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/movie/MovieFile.h"

namespace platform::movie {

constexpr int kWriteErrCancelled = -2180;    // the progress call asked to stop
constexpr int kWriteErrSameFile = -2181;     // the destination is a movie the writer reads
constexpr int kWriteErrNotCopyable = -2182;  // the segment's tracks cannot be copied into this movie
constexpr int kWriteErrWrite = -2183;        // writing the file failed
constexpr int kWriteErrCreate = -2184;       // the temporary file could not be made
constexpr int kWriteErrEmpty = -2185;        // no segment was written
constexpr int kWriteErrMuxer = -2186;        // the muxer refused the tracks or a sample
constexpr int kWriteErrFinished = -2187;     // the writer was already finished or aborted
constexpr int kWriteErrDestination = -2188;  // the destination cannot be replaced (a directory ...)

// A short English text for a writer code; movieErrorText() for the others.
const char* movieWriteErrorText(int code);

struct MovieSegment {
    std::shared_ptr<const MovieFile> movie;
    std::int64_t start = 0;   // in the movie's time units
    std::int64_t length = 0;  // in the movie's time units; 0 writes nothing
};

// Called after every sample written with the part of the segment done (0 to 1); false stops
// the write.
using WriteProgress = std::function<bool(double fraction)>;

// Whether `path` (links followed) names the file `movie` was opened from.
bool isSameFile(const std::string& path, const MovieFile& movie);

class MovieWriter {
public:
    // Makes the temporary file beside `destination`. kMovieOk, or kWriteErrCreate /
    // kWriteErrDestination with `message` saying why.
    static int create(const std::string& destination, std::unique_ptr<MovieWriter>& writer, std::string& message);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Appends a segment at the end of the movie. kMovieOk; kWriteErrNotCopyable (nothing of the
    // segment was written, `message` says why, the writer goes on); any other code ends the
    // write (the writer can then only be aborted).
    int append(const MovieSegment& segment, const WriteProgress& progress, std::string& message);

    // Completes the file, flushes it to the disk and renames it over the destination.
    int finish(std::string& message);

    // Removes the temporary file; the destination stays as it was.
    void abort();

    const std::string& temporaryPath() const { return tempPath_; }
    int segmentsWritten() const { return segmentsWritten_; }

    struct State;

private:
    MovieWriter();
    std::unique_ptr<State> s_;
    std::string destination_;
    std::string tempPath_;
    int segmentsWritten_ = 0;
};

}  // namespace platform::movie
