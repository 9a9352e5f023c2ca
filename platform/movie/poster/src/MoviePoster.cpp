/*
 * Turns one movie time into one scaled ARGB picture. The time is mapped through the track's edits
 * to a media time, then to a sync sample, and samples are read and decoded in order from there
 * until one covers that media time. The decoder draws straight into a local pixel buffer, which
 * reaches the caller only on success; every error return leaves the result empty.
 */
#include "platform/movie/MoviePoster.h"

#include "platform/movie/VideoDecoder.h"

#include <new>

namespace platform::movie {

int moviePosterPicture(const MovieFile& movie, std::int64_t movieTime, int width, int height, PosterPicture& out) {
    out = PosterPicture{};
    if (width <= 0 || height <= 0 || movieTime < 0) return kMovieErrBadArgument;
    const MovieTrack* track = movie.indexedTrack(1, fourcc("vide"), TrackSelection::EnabledOnly);
    if (!track) return kPosterNoVideo;
    if (movieTime >= movie.duration()) return kPosterNoFrame;
    const std::int64_t target = track->trackTimeToMediaTime(movieTime, movie.timeScale());
    // A negative target means that no media plays at this time, so no sync sample is looked up.
    const std::int64_t sync = target < 0 ? -1 : track->syncSampleAtOrBefore(target);
    if (sync < 0) return kPosterNoFrame;

    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    const CodecParameters& codec = track->codecParameters();
    // A missing stored size becomes 1, so the source rectangle of the matrix is never empty.
    const int storedWidth = codec.width > 0 ? codec.width : 1;
    const int storedHeight = codec.height > 0 ? codec.height : 1;
    try {
        auto decoder = VideoDecoder::create(codec);
        const SurfaceTarget surface{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4,
                                    SurfaceFormat::Argb};
        auto sequence = decoder->beginSequence(
            surface, rectMatrix({0, 0, storedHeight, storedWidth}, {0, 0, height, width}));
        // The frames from the sync sample up to the one on show are decoded without being drawn.
        sequence->setMask(PixelRect{});
        std::vector<SampleReference> refs;
        std::vector<std::uint8_t> bytes;
        std::int64_t time = sync;
        for (;;) {
            std::int64_t first = 0;
            if (const int r = track->sampleReferences(time, 16, refs, first); r != kMovieOk) return r;
            if (refs.empty()) return kPosterNoFrame;
            for (const SampleReference& ref : refs) {
                const std::int64_t span = static_cast<std::int64_t>(ref.durationPerSample) * ref.sampleCount;
                // With one-unit samples, sync 4 and target 6, samples 4 and 5 end at 5 and 6 and
                // are passed; sample 6 ends at 7 and is shown. A span of zero also stops here,
                // since time would not advance.
                const bool onShow = target < first + span || span <= 0;
                try {
                    bytes.resize(ref.size);
                } catch (const std::bad_alloc&) {
                    return kMovieErrNoMemory;
                }
                if (const int r = movie.readMedia(ref.offset, ref.size, bytes.data()); r != kMovieOk) return r;
                if (onShow) sequence->setMask(std::nullopt);
                const int r = sequence->frame(bytes.data(), bytes.size());
                if (onShow) {
                    // Only the shown frame's status counts; a failed earlier frame does not end
                    // the loop.
                    if (r != kVideoDecodeOK) return r;
                    out.width = width;
                    out.height = height;
                    out.argb = std::move(pixels);
                    return kMovieOk;
                }
                first += span;
            }
            time = first;
        }
    } catch (const VideoDecodeError& e) {
        return e.code();
    }
}

}  // namespace platform::movie
