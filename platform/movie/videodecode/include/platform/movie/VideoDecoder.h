#pragma once
// Video decoding for one clip: a decoder made from the track's codec parameters, and per-slot
// decode sequences that draw each decoded picture into an engine surface through a placement.
//
// Threading: a decoder and its sequences belong to one thread (the engine's decode thread); the
// decoder uses worker threads of its own for slices. Sequences must end before their decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/movie/CodecParameters.h"
#include "platform/movie/VideoPlacement.h"

namespace platform::movie {

// Status codes of the decode layer (0 = success).
enum VideoDecodeStatus : int {
    kVideoDecodeOK = 0,
    kVideoDecodeNoDecoder = -2101,      // no decoder for the track's format
    kVideoDecodeReordering = -2102,     // the stream reorders pictures (B-frames): not playable here
    kVideoDecodeOpenFailed = -2103,     // the decoder refused the parameters
    kVideoDecodeBadFrame = -2104,       // the frame's bytes could not be decoded
    kVideoDecodeNoPicture = -2105,      // the frame gave no picture
    kVideoDecodeBadTarget = -2106,      // the surface description is unusable
    kVideoDecodeConversion = -2107,     // no conversion to the surface's format
    kVideoDecodeOutOfMemory = -2108,
};

// Raised when a clip cannot be decoded at all (an opening error for the engine).
class VideoDecodeError : public std::runtime_error {
public:
    VideoDecodeError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

enum class SurfaceFormat {
    TwoVuy,  // '2vuy': 8-bit 4:2:2, bytes Cb Y0 Cr Y1 per pixel pair
    Argb,    // 32-bit, bytes A R G B
};

// The memory of one engine surface (not owned).
struct SurfaceTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowBytes = 0;
    SurfaceFormat format = SurfaceFormat::TwoVuy;
};

// Sequence flags.
constexpr unsigned kDecodeDeinterlace = 1024;  // draw one field of interlaced pictures, scaled

struct VideoDecoderOptions {
    int threads = 0;             // slice threads; 0 = defaultDecodeThreads(track width, height)
    bool bitExactScaling = false;  // scaler without machine-specific shortcuts (reproducible output)
};

// Slice threads a decoder uses by default: one per half million pixels of the picture, at least
// 1, at most half the machine's cores and at most 8, so that the clip readers and the other
// decoders keep theirs (more threads on a small picture only cost CPU time in hand-overs).
// Without a size: the upper bound.
int defaultDecodeThreads(int width = 0, int height = 0);

class VideoDecoder;

// One slot's sequence: a surface, a placement, an optional mask and flags.
class VideoDecodeSequence {
public:
    ~VideoDecodeSequence();
    VideoDecodeSequence(const VideoDecodeSequence&) = delete;
    VideoDecodeSequence& operator=(const VideoDecodeSequence&) = delete;

    void setMatrix(const PlacementMatrix& matrix) { matrix_ = matrix; }
    // Pixels outside the mask are left as they are; nullopt draws the whole placement. On '2vuy'
    // surfaces the drawn area (placement and mask) starts at the left pixel of a pixel pair, since
    // the two pixels share their chroma: an odd left edge moves one pixel left.
    void setMask(const std::optional<PixelRect>& mask) { mask_ = mask; }
    void setFlags(unsigned flags, unsigned mask) { flags_ = (flags_ & ~mask) | (flags & mask); }
    const PlacementMatrix& matrix() const { return matrix_; }
    unsigned flags() const { return flags_; }
    const std::optional<PixelRect>& mask() const { return mask_; }
    const SurfaceTarget& target() const { return target_; }

    // Decodes one compressed frame (the bytes stay the caller's) and draws its picture. Returns 0 or
    // a VideoDecodeStatus for this frame alone (decoding can go on with the next frame); raises
    // VideoDecodeError when the stream turns out not to be playable (pictures reordered).
    int frame(const std::uint8_t* data, std::size_t size);

private:
    friend class VideoDecoder;
    VideoDecodeSequence(VideoDecoder& decoder, const SurfaceTarget& target,
                        const PlacementMatrix& matrix, unsigned flags);

    VideoDecoder& decoder_;
    SurfaceTarget target_;
    PlacementMatrix matrix_;
    std::optional<PixelRect> mask_;
    unsigned flags_;
};

class VideoDecoder {
public:
    // Raises VideoDecodeError for a format without decoder, a stream that declares reordering,
    // or parameters the decoder refuses.
    static std::unique_ptr<VideoDecoder> create(const CodecParameters& parameters,
                                                const VideoDecoderOptions& options = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Raises VideoDecodeError(kVideoDecodeBadTarget) for an unusable surface description.
    std::unique_ptr<VideoDecodeSequence> beginSequence(const SurfaceTarget& target,
                                                       const PlacementMatrix& matrix,
                                                       unsigned flags = 0);

    int width() const;   // the track's stored size
    int height() const;
    std::string codecName() const;
    int threadCount() const;
    // Text of the last non-zero status a frame returned.
    const std::string& lastErrorText() const;

    // How the last frame was drawn (for tests and logs): "pack", "scale", "scale-fields",
    // "scale-field", "clipped" (nothing visible) or "" before the first frame.
    const char* lastPath() const;

private:
    struct Impl;
    friend class VideoDecodeSequence;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    int decodeInto(VideoDecodeSequence& sequence, const std::uint8_t* data, std::size_t size);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::movie
