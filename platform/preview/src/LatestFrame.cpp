/*
 * Passes frames from one writing thread to one reading thread through three buffers cut from a
 * single allocation. The writer fills its own buffer and swaps it into latest_; the reader swaps
 * the buffer it held for that one, so neither waits and an untaken frame is simply replaced.
 */
#include "platform/preview/LatestFrame.h"

#include <cstring>
#include <new>

namespace platform::preview {

LatestFrame::LatestFrame(std::int32_t width, std::int32_t height, std::uint32_t pixelFormat)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), pixelFormat_(pixelFormat) {
    const int bpp = videoout::bytesPerPixel(pixelFormat);
    // An unknown pixel format leaves as bad_alloc too, which PreviewOutput::onBegin() answers with
    // noMemory.
    if (bpp == 0) throw std::bad_alloc();
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bpp);
    frameBytes_ = rowBytes * static_cast<std::size_t>(height_);
    // Zeroed once here, so that the output thread never touches a page the first time.
    storage_.reset(new std::uint8_t[frameBytes_ * 3 + 1]());
    for (std::size_t i = 0; i < 3; ++i) {
        frames_[i].pixels = storage_.get() + i * frameBytes_;
        frames_[i].rowBytes = static_cast<std::int32_t>(rowBytes);
        frames_[i].width = width_;
        frames_[i].height = height_;
        frames_[i].pixelFormat = pixelFormat_;
    }
}

bool LatestFrame::publish(const videoout::Surface& frame) {
    const int bpp = videoout::bytesPerPixel(frame.pixelFormat);
    if (!frame.pixels || frame.pixelFormat != pixelFormat_ || frame.width != width_ || frame.height != height_ ||
        frame.rowBytes < width_ * bpp)
        return false;
    Frame& target = frames_[writeIndex_];
    auto* out = const_cast<std::uint8_t*>(target.pixels);
    const auto* in = static_cast<const std::uint8_t*>(frame.pixels);
    const auto rowLength = static_cast<std::size_t>(target.rowBytes);
    // Padded rows go one by one: 720 pixels of 2vuy copy 1440 bytes from a 1504-byte row.
    if (frame.rowBytes == target.rowBytes) {
        std::memcpy(out, in, frameBytes_);
    } else {
        for (std::int32_t y = 0; y < height_; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * rowLength,
                        in + static_cast<std::ptrdiff_t>(y) * frame.rowBytes, rowLength);
    }
    // Set before the exchange, since afterwards the reader may own this buffer.
    target.sequence = published_.load(std::memory_order_relaxed) + 1;
    // Release: the bytes above are visible to the reader that takes this index.
    const std::uint32_t previous = latest_.exchange(writeIndex_ | kFresh, std::memory_order_acq_rel);
    // Either a buffer the reader gave back or a frame it never took, never the one it holds.
    writeIndex_ = previous & ~kFresh;
    published_.store(target.sequence, std::memory_order_release);
    return true;
}

const LatestFrame::Frame* LatestFrame::takeLatest() {
    // Without this check a second call would swap back an older frame. The returned frame stays
    // unchanged until a later call returns another.
    if ((latest_.load(std::memory_order_acquire) & kFresh) == 0) return nullptr;
    const std::uint32_t previous = latest_.exchange(readIndex_, std::memory_order_acq_rel);
    readIndex_ = previous & ~kFresh;
    return &frames_[readIndex_];
}

}  // namespace platform::preview
