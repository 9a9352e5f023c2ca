#pragma once
// Video decoding for one clip: a decoder made from the track's codec parameters, and per-slot
// decode sequences that draw each decoded picture into an engine surface through a placement.
//
// Threading: a decoder and its sequences belong to one thread (the engine's decode thread); the
// decoder uses worker threads of its own, for slices of one picture or (DecodeThreading::Frames)
// for several frames at once. Sequences must end before their decoder.
//
// Frame threads: the decoder works on framesAhead() frames after the one being drawn. The caller
// gives frames early, in decode order, with sendAhead() (the frame to draw and up to framesAhead()
// after it); each sequence frame() call then still draws exactly the picture of its own frame, in
// order. When a frame() call finds its picture not yet out and no frame given after its own, the
// pictures still in the decoder come out (the end of the clip or of its out point): none is lost.
// A frame given after that starts the decoder afresh, so it must be a sync frame.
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

enum class DecodeThreading {
    Slices,  // the slices of one picture in parallel: each picture comes out for its own frame
    Frames,  // several frames in parallel: the caller gives framesAhead() frames ahead (see above);
             // formats whose decoder has no frame threads use slices
};

struct VideoDecoderOptions {
    int threads = 0;             // worker threads; 0 = defaultDecodeThreads(track width, height)
                                 // for slices, defaultFrameThreads(...) for frames
    DecodeThreading threading = DecodeThreading::Slices;
    bool bitExactScaling = false;  // scaler without machine-specific shortcuts (reproducible output)
    int scaleThreads = 0;          // threads scaling one picture in row bands (the picture is the
                                   // same for any number); 0 = defaultScaleThreads(drawn width, height)
    int quickStartFrames = 0;      // with frame threads, for formats whose every frame stands alone:
                                   // the decoder's first frames drawn on slice threads (see quickStart())
};

// The cores the calling thread may run on (its CPU affinity, which is the process's as `taskset`
// or a container's cpuset leave it unless the thread set its own): the cores that the defaults
// below share out. The machine's count where that is unknown.
int usableCores();

// Slice threads a decoder uses by default: one per half million pixels of the picture, at least
// 1, at most half the cores and at most 8, so that the clip readers and the other
// decoders keep theirs (more threads on a small picture only cost CPU time in hand-overs).
// Without a size: the upper bound.
int defaultDecodeThreads(int width = 0, int height = 0);

// Threads that scale one picture onto a surface by default (in row bands; the decode thread waits
// for them): one per million pixels drawn, at least 1, at most half the cores and at most 8.
// Without a size: the upper bound.
int defaultScaleThreads(int width = 0, int height = 0);

// Frame threads a decoder uses by default: enough that a picture which takes several frame
// periods on one core still keeps pace and that decoding as fast as it goes uses the machine:
// for HD all the cores but the decode thread's, at least half of them and at most 12; 2 for SD;
// above 2.5 million pixels, where each thread's own picture weighs most, half the cores up to 4.
// Without a size: the upper bound (HD's).
int defaultFrameThreads(int width = 0, int height = 0);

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
    // When frames were given ahead, this frame is the oldest of them (already with the decoder;
    // a size that differs from the one given is refused as kVideoDecodeBadFrame).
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

    // Frames the decoder wants to have been given after the one a frame() call draws: 0 with
    // slice threads, threads - 1 with frame threads.
    int framesAhead() const;
    // Frames given with sendAhead() and not yet drawn.
    int framesGivenAhead() const;
    // Frames at the decoder's start that slice threads of a second decoder draw; the frames given
    // after them go to the frame threads when the first of those is drawn. A frame thread takes a
    // whole frame's time on one core for its picture, the slices of one picture share the cores,
    // so the first pictures of a clip are out sooner. 0 without frame threads and for formats
    // whose frames depend on others (the frame threads could not start after them).
    int quickStart() const;
    // Gives the decoder the clip's next frame in decode order (the one after the last given, or
    // after the last drawn when none is waiting) before the frame() call that draws it; the bytes
    // stay the caller's (the decoder copies them). Returns 0 or a
    // VideoDecodeStatus; raises VideoDecodeError like frame(). With slice threads it only queues
    // the frame's turn: it is decoded by its frame() call.
    int sendAhead(const std::uint8_t* data, std::size_t size);

    int width() const;   // the track's stored size
    int height() const;
    std::string codecName() const;
    int threadCount() const;
    bool frameThreaded() const;
    // Text of the last non-zero status a frame returned.
    const std::string& lastErrorText() const;

    // How the last frame was drawn (for tests and logs): "pack", "scale-rows" (8-bit 4:2:2
    // scaled across only), "scale", "scale-fields", "scale-field", "clipped" (nothing visible)
    // or "" before the first frame.
    const char* lastPath() const;

private:
    struct Impl;
    friend class VideoDecodeSequence;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    int decodeInto(VideoDecodeSequence& sequence, const std::uint8_t* data, std::size_t size);
    std::unique_ptr<Impl> impl_;
};

// Closes a decoder on a thread of this layer's own and returns at once: closing a frame-threaded
// decoder waits for the frames its threads are still decoding (tens of milliseconds for HD),
// which a caller going on to its next clip need not wait for. The sequences begun on it must have
// ended. Decoders handed over are closed in turn, all of them before the program exits; one
// handed over while the program exits is closed at once.
void closeInBackground(std::unique_ptr<VideoDecoder> decoder);

}  // namespace platform::movie
