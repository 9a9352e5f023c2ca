/*
 * Mixes the started pairs of one device into its interleaved buffer. The audio thread calls
 * render(), while control threads publish and withdraw slots through an array of atomic pointers,
 * so neither side takes a lock. The counter cycle_ tells remove() when a render that may have
 * loaded the old pointer is over.
 */
#include "Hub.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/system/HostTime.h"

namespace platform::audioout {

Hub::Hub(int channels) : channels_(channels), scratch_(2 * kChunkFrames, 0.0f) {
    for (auto& s : slots_) s.store(nullptr, std::memory_order_relaxed);
}

void Hub::render(float* device, std::uint32_t frames) {
    cycle_.fetch_add(1, std::memory_order_seq_cst);
    while (frames > 0) {
        const std::uint32_t n = frames < kChunkFrames ? frames : kChunkFrames;
        renderChunk(device, n);
        device += static_cast<std::size_t>(n) * channels_;
        frames -= n;
        frames_.fetch_add(n, std::memory_order_relaxed);
    }
    cycle_.fetch_add(1, std::memory_order_seq_cst);
}

void Hub::renderChunk(float* device, std::uint32_t frames) {
    const std::size_t ch = static_cast<std::size_t>(channels_);
    std::memset(device, 0, sizeof(float) * ch * frames);
    const float master = master_.load(std::memory_order_relaxed);
    float* stereo = scratch_.data();
    for (auto& entry : slots_) {
        OutputPair::Slot* s = entry.load(std::memory_order_acquire);
        if (!s || !s->started.load(std::memory_order_acquire)) continue;
        std::memset(stereo, 0, sizeof(float) * 2 * frames);
        s->render(s->context, stereo, frames);
        const float g = s->gain.load(std::memory_order_relaxed) * master;
        // Tested after the pair's own render call, so that a silent pair still keeps time.
        if (g == 0.0f) continue;
        const int l = s->left, r = s->right;
        float* out = device;
        for (std::uint32_t i = 0; i < frames; ++i, out += ch) {
            if (l >= 0) out[l] += g * stereo[2 * i];
            if (r >= 0) out[r] += g * stereo[2 * i + 1];
        }
    }
}

bool Hub::add(OutputPair::Slot* slot) {
    for (auto& entry : slots_) {
        OutputPair::Slot* expected = nullptr;
        if (entry.compare_exchange_strong(expected, slot, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void Hub::remove(OutputPair::Slot* slot) {
    for (auto& entry : slots_) {
        OutputPair::Slot* expected = slot;
        entry.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    // A render may have loaded the pointer just before it was cleared, so wait before the caller
    // reuses or frees the slot.
    quiesce();
}

void Hub::quiesce() const {
    const std::uint64_t seen = cycle_.load(std::memory_order_seq_cst);
    // Even means no render is running, and a later one finds the slot already cleared.
    if ((seen & 1) == 0) return;
    // A render was running: wait (bounded) until it has finished.
    const std::uint64_t deadline = platform::system::hostTimeNanos() + 2'000'000'000ull;
    // Any change ends the wait: from 7, both 8 (finished) and 9 (the next render) mean that render
    // is over.
    while (cycle_.load(std::memory_order_seq_cst) == seen &&
           platform::system::hostTimeNanos() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace platform::audioout
