#pragma once
// Running figures of a time taken once per frame (by the card to take a frame, by the decoder to
// make one, by a track waiting for space): the total, the longest and on which frame, the longest
// of the current clip and the latest. One thread adds to them; the status log reads them on
// another, so every figure is atomic (each alone: the log needs no snapshot of them all).
#include <atomic>
#include <cstdint>

struct cFrameTimes {
    std::atomic<double> total{0}, longest{0}, longestThisClip{0}, latest{0};
    std::atomic<int64_t> longestFrame{0};

    void reset() {
        for (auto* figure : {&total, &longest, &longestThisClip, &latest}) figure->store(0, kOrder);
        longestFrame.store(0, kOrder);
    }
    void newClip() { longestThisClip.store(0, kOrder); }
    // Only the one thread that measures adds.
    void add(double seconds, int64_t frame) {
        total.store(total.load(kOrder) + seconds, kOrder);
        if (seconds > longest.load(kOrder)) {
            longest.store(seconds, kOrder);
            longestFrame.store(frame, kOrder);
        }
        if (seconds > longestThisClip.load(kOrder)) longestThisClip.store(seconds, kOrder);
        latest.store(seconds, kOrder);
    }
    double average(int64_t frames) const { return frames > 0 ? total.load(kOrder) / static_cast<double>(frames) : 0.0; }

private:
    static constexpr std::memory_order kOrder = std::memory_order_relaxed;
};
