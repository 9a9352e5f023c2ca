#pragma once
// The mixing hub of one device: the real-time side of every pair that plays on it.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/audioout/AudioOutput.h"

namespace platform::audioout {

struct OutputPair::Slot {
    RenderProc render = nullptr;
    void* context = nullptr;
    int left = 0;    // device channel index from 0, or -1
    int right = 1;
    std::atomic<bool> started{false};
    std::atomic<float> gain{1.0f};
};

class Hub {
public:
    static constexpr int kMaxPairs = 64;
    static constexpr std::uint32_t kChunkFrames = 4096;

    explicit Hub(int channels);

    int channels() const { return channels_; }

    // Real-time: zeroes `device` (frames x channels interleaved) and adds every started pair.
    void render(float* device, std::uint32_t frames);

    // Main thread: publishes a slot (false when the table is full) / withdraws it and returns
    // once no render can still be using it.
    bool add(OutputPair::Slot* slot);
    void remove(OutputPair::Slot* slot);
    // Returns once any render in progress at the time of the call has finished.
    void quiesce() const;

    void noteDropout() { dropouts_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t dropouts() const { return dropouts_.load(std::memory_order_relaxed); }
    // A virtual clock held up (its thread was late) that made the missed periods at once: the
    // sound has no gap, only came late.
    void noteCatchUp() { catchUps_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t catchUps() const { return catchUps_.load(std::memory_order_relaxed); }
    std::uint64_t framesPlayed() const { return frames_.load(std::memory_order_relaxed); }
    // The host time (ns) at which the device's clock reaches the end of the period being
    // rendered, told by a driver that keeps its own clock before it renders; 0 when unknown.
    void setPeriodEndNanos(std::uint64_t nanos) { periodEnd_.store(nanos, std::memory_order_relaxed); }
    std::uint64_t periodEndNanos() const { return periodEnd_.load(std::memory_order_relaxed); }

    void setMasterGain(float g) { master_.store(g, std::memory_order_relaxed); }
    float masterGain() const { return master_.load(std::memory_order_relaxed); }

private:
    void renderChunk(float* device, std::uint32_t frames);

    const int channels_;
    std::array<std::atomic<OutputPair::Slot*>, kMaxPairs> slots_{};
    std::atomic<std::uint64_t> cycle_{0};  // odd while a render runs
    std::atomic<std::uint64_t> dropouts_{0};
    std::atomic<std::uint64_t> catchUps_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> periodEnd_{0};
    std::atomic<float> master_{1.0f};
    std::vector<float> scratch_;  // one pair's stereo, made before the stream runs
};

}  // namespace platform::audioout
