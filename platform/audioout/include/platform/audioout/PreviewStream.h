#pragma once
// A small stereo stream for the programs' movie previews: float32 interleaved stereo at 48 kHz
// on the desktop's default output, through a PortAudio stream of its own. It never opens one of
// the playout's devices and shares no stream or pair with them. Without a default output, or
// when the device refuses the stream, it opens silent: it takes every frame and plays none.
//
// The sound is queued on the stream's own timeline, counted in frames from its opening:
// position() is the frame the device takes next, and write() puts frames at the positions given,
// dropping those whose time has passed. One non-real-time thread at a time writes; clear() and
// the volume may come from any thread. The real-time side never waits, allocates or locks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audioout {

class PreviewStream {
public:
    static constexpr std::uint32_t kCapacityFrames = 8192;  // about 0.17 s queued at most

    // On the desktop's default output device. Never fails: when there is no default output or
    // it does not open, the stream is silent and *why (when given) says why.
    static std::unique_ptr<PreviewStream> openDefaultOutput(std::string* why = nullptr);
    // A stream that no device plays: step() plays it on the calling thread.
    static std::unique_ptr<PreviewStream> openStepped();
    ~PreviewStream();
    PreviewStream(const PreviewStream&) = delete;
    PreviewStream& operator=(const PreviewStream&) = delete;

    // A device plays the stream, or it is stepped. A silent stream's position never moves.
    bool audible() const { return audible_; }

    // The gain on everything played from now on (1.0 at open; below 0 counts as 0).
    void setVolume(float volume);
    float volume() const { return gain_.load(std::memory_order_relaxed); }

    // Seconds from a frame's turn on the stream's timeline to its sound leaving the device, as
    // the device tells it (0 for a stepped or silent stream).
    double latency() const { return latency_; }

    // The position of the next frame played.
    std::uint64_t position() const { return read_.load(std::memory_order_acquire); }
    // The position just after the last frame queued.
    std::uint64_t queuedUntil() const { return write_.load(std::memory_order_acquire); }

    // Queues `frames` frames to play from position `at` on. Frames whose position has been
    // played, or is already queued, are dropped; a gap before `at` plays silence. Answers how
    // many of the frames were taken (dropped ones count): fewer than `frames` when the queue is
    // full, the rest to be written again once the device has played some.
    std::size_t write(std::uint64_t at, const float* stereo, std::size_t frames);

    // Nothing queued before the call plays.
    void clear();

    // Stepped streams: plays `frames` frames into `out` now (false, nothing played, otherwise).
    bool step(float* out, std::uint32_t frames);

    struct Device;

private:
    PreviewStream();
    // The real-time side: fills `out` with the frames from the current position on.
    void render(float* out, std::uint32_t frames);
    friend struct Device;

    std::vector<float> ring_;  // kCapacityFrames stereo frames, slot = position % capacity
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> discard_{0};  // frames before this position never play
    std::atomic<float> gain_{1.0f};
    bool audible_ = false;
    bool stepped_ = false;
    double latency_ = 0.0;
    std::unique_ptr<Device> device_;
};

}  // namespace platform::audioout
