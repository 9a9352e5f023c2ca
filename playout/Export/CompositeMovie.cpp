/*
 * Builds one movie at a time in file-level state: MakeNewCompositeMovie opens the writer, each
 * AddMovieToComposite appends a segment to it, and CloseCompositeMovie finishes it. The writer,
 * its lock on the temporary file and the two public globals are set and cleared together, so a
 * null gCompositeMovie means that no build is open. Nothing here is locked against a second
 * thread.
 */
#include "CompositeMovie.h"

#include "AbandonedExports.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/movie/MovieErrors.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace playout {

namespace pm = platform::movie;

platform::movie::MovieWriter* gCompositeMovie = nullptr;
int gCompositeMovieRefNum = -1;

namespace {

constexpr int kNoCompositeMovie = -1;
constexpr int kParamErr = -50;

std::unique_ptr<pm::MovieWriter> gCompositeOwner;
ExportTemporaryClaim gCompositeClaim;
int gCompositeBuilds = 0;

std::int64_t truncated(double value) {
    // A cast of a value outside the integer's range is undefined, so it is pinned instead. NaN
    // fails the comparison too and becomes INT64_MIN.
    if (!(value > -9.0e18 && value < 9.0e18)) return value > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<std::int64_t>(std::trunc(value));
}

void closeComposite() {
    // The writer goes before the claim, so its file is still locked while the writer is being
    // destroyed.
    gCompositeOwner.reset();
    gCompositeClaim = ExportTemporaryClaim();
    gCompositeMovie = nullptr;
    gCompositeMovieRefNum = -1;
}

}  // namespace

CompositeSegmentTimes compositeSegment(double in, double out, std::int32_t scale) {
    CompositeSegmentTimes t;
    t.start = truncated(in * scale);
    // Both ends are truncated on their own, so a segment ending where the next starts leaves no
    // gap. At scale 10, 0.19 to 0.35 starts at 1 and has length 3 - 1 = 2, where truncating the
    // difference 1.6 would give 1.
    t.length = truncated(out * scale) - t.start;
    return t;
}

int MakeNewCompositeMovie(const char* path) {
    closeComposite();
    if (path == nullptr || *path == '\0') return kParamErr;
    // The movie is written beside the destination and renamed over it at the end: its folder must
    // be there, the file need not (no empty file stands under its name while it is written).
    const std::string destination = path;
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash == 0 ? 1 : slash);
    struct stat sb{};
    if (::stat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return pm::kMovieErrFileNotFound;
    removeAbandonedExportFiles(destination);
    std::string message;
    std::unique_ptr<pm::MovieWriter> writer;
    if (const int r = pm::MovieWriter::create(path, writer, message); r != pm::kMovieOk) {
        std::fprintf(stderr, "Composite movie: %s\n", message.c_str());
        return r;
    }
    gCompositeClaim = ExportTemporaryClaim(writer->temporaryPath());
    gCompositeOwner = std::move(writer);
    gCompositeMovie = gCompositeOwner.get();
    // Counted only once a writer exists, so a failed start uses up no number.
    gCompositeMovieRefNum = ++gCompositeBuilds;
    return 0;
}

int AddMovieToComposite(const char* path, double in, double out) { return AddMovieToComposite(path, in, out, {}); }

int AddMovieToComposite(const char* path, double in, double out, const std::function<bool(double)>& progress) {
    if (path == nullptr || *path == '\0') return kParamErr;
    if (!gCompositeMovie) return kNoCompositeMovie;
    std::unique_ptr<pm::MovieFile> opened;
    if (const int r = pm::MovieFile::open(path, opened); r != pm::kMovieOk) return r;
    const CompositeSegmentTimes t = compositeSegment(in, out, opened->timeScale());
    // An out point before the in point is refused here. Zero has no special meaning as out point,
    // unlike in exporterSegment.
    if (t.length < 0 || t.start < 0) return kParamErr;
    pm::MovieSegment segment{std::shared_ptr<const pm::MovieFile>(std::move(opened)), t.start, t.length};
    std::string message;
    const int r = gCompositeMovie->append(segment, progress, message);
    if (r != pm::kMovieOk) std::fprintf(stderr, "Composite movie: %s: %s\n", path, message.c_str());
    return r;
}

int CloseCompositeMovie() {
    if (!gCompositeMovie) return kNoCompositeMovie;
    std::string message;
    // The build is closed whatever finish answers, so after a failure a new one has to be started.
    const int r = gCompositeMovie->finish(message);
    if (r != pm::kMovieOk) std::fprintf(stderr, "Composite movie: %s\n", message.c_str());
    closeComposite();
    return r;
}

}  // namespace playout
