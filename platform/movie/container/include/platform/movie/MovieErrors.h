#pragma once
// Result codes of the movie container layer. 0 is success; every failure is a plain negative
// integer, so the engine can hand it on as a clip's error code unchanged.
namespace platform::movie {

constexpr int kMovieOk = 0;
constexpr int kMovieErrIo = -36;                // reading the file failed
constexpr int kMovieErrFileNotFound = -43;      // no file at that path
constexpr int kMovieErrPermission = -54;        // the file may not be read
constexpr int kMovieErrNotAMovie = -2150;       // the file holds no movie (no movie header, not a movie file)
constexpr int kMovieErrTruncated = -2151;       // the movie header runs past the end of the file
constexpr int kMovieErrBrokenBox = -2152;       // a box size below 8 or past its parent's end
constexpr int kMovieErrBrokenTable = -2153;     // a sample table that does not fit its box or is inconsistent
constexpr int kMovieErrSampleOutsideFile = -2154;  // a sample lies (partly) past the end of the file
constexpr int kMovieErrExternalData = -2155;    // a track's media lives in another file: refused
constexpr int kMovieErrNotRegularFile = -2156;  // the path names a directory, device, FIFO or socket
constexpr int kMovieErrBadPath = -2157;         // empty path
constexpr int kMovieErrUnsupported = -2158;     // a compressed movie header
constexpr int kMovieErrNoMemory = -2159;        // out of memory while opening
constexpr int kMovieErrBadArgument = -2160;     // negative media time, no room for records ...
constexpr int kMovieErrUnreadable = -2161;      // the demuxer could not read the movie header
constexpr int kMovieErrNoIndex = -2162;         // an AVI file without an index of its samples

// A short English text for a code, for log lines ("unknown movie error" for others).
const char* movieErrorText(int code);

}  // namespace platform::movie
