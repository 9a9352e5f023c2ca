#pragma once
// The latest frame of an output session, passed from one writer thread (the output thread) to
// one reader thread (the main thread) with neither a lock nor an allocation: three buffers made
// at construction; the writer fills its own and publishes it with one atomic exchange, the reader
// takes the latest published one with another. Neither side ever waits for the other: a frame
// published while the reader still looks at an older one replaces the previous unread frame.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/videoout/VideoOut.h"

namespace platform::preview {

class LatestFrame {
public:
    struct Frame {
        const std::uint8_t* pixels = nullptr;
        std::int32_t rowBytes = 0;  // width x bytes per pixel
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t pixelFormat = 0;  // kPixel2vuy or kPixelARGB
        std::uint64_t sequence = 0;     // 1 for the session's first published frame
    };

    // Control thread: the buffers for frames of this size and format (kPixel2vuy or kPixelARGB).
    // Throws std::bad_alloc when they cannot be made.
    LatestFrame(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat);
    LatestFrame(const LatestFrame&) = delete;
    LatestFrame& operator=(const LatestFrame&) = delete;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }

    // Writer: copies the frame's visible rows and publishes them. False (nothing published) when
    // the surface is not of the buffers' size and format.
    bool publish(const videoout::Surface& frame);
    // How many frames the writer published.
    std::uint64_t published() const { return published_.load(std::memory_order_acquire); }

    // Reader: the latest frame published since the last take, or nullptr when none is new. The
    // frame stays the reader's, unchanged, until its next take.
    const Frame* takeLatest();

private:
    static constexpr std::uint32_t kFresh = 4;  // beside an index 0..2

    std::int32_t width_, height_;
    std::uint32_t pixelFormat_;
    std::size_t frameBytes_;
    std::unique_ptr<std::uint8_t[]> storage_;
    Frame frames_[3];
    std::uint32_t writeIndex_ = 0;                 // writer's own
    std::uint32_t readIndex_ = 1;                  // reader's own
    std::atomic<std::uint32_t> latest_{2};         // the third buffer, kFresh when unread
    std::atomic<std::uint64_t> published_{0};
};

}  // namespace platform::preview
