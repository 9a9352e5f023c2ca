#pragma once
#include <cstdint>

namespace platform::videoout {

// A card clock computed from the host clock: value = floor(elapsed ns x multiplier / divisor),
// counted from an anchor host time. Exact integer arithmetic, so N frames at any rational rate
// advance the value by exactly N frame durations.
class FrameClock {
public:
    FrameClock() = default;
    // unitsPerFrame units per frame at rate num/den frames per second; scale is reported as is
    // (the drivers report the refresh in thousandths of a hertz with 1000 units per frame).
    static FrameClock frameLocked(std::uint32_t rateNumerator, std::uint32_t rateDenominator,
                                  std::int32_t scale, std::int64_t unitsPerFrame = 1000);
    // A clock of `scale` units per second of host time.
    static FrameClock secondsLocked(std::int32_t scale);

    void setAnchor(std::uint64_t hostNanos) { anchor_ = hostNanos; }
    std::uint64_t anchor() const { return anchor_; }
    // Runs fast (positive) or slow (negative) by this many parts per million.
    void setDriftPpm(std::int32_t ppm) { driftPpm_ = ppm; }
    // One second of this clock lasts `hostSecondsPerSecond` seconds of host time (1 or more,
    // kept to a thousandth): a slowed clock.
    void setSlowdown(double hostSecondsPerSecond);
    double slowdown() const { return static_cast<double>(slowMilli_) / 1000.0; }

    std::int32_t scale() const { return scale_; }
    std::int64_t valueAt(std::uint64_t hostNanos) const;
    // The first host time at which the clock reads at least `value`.
    std::uint64_t hostNanosAt(std::int64_t value) const;

private:
    std::uint64_t anchor_ = 0;
    std::int32_t scale_ = 1;
    // value = elapsedNs * multiplier_ * (1e6 + drift) * 1000 / (divisor_ * 1e6 * slowMilli_)
    std::uint64_t multiplier_ = 1;
    std::uint64_t divisor_ = 1000000000ULL;
    std::int32_t driftPpm_ = 0;
    std::uint64_t slowMilli_ = 1000;
};

// The slot a frame falls in: elapsed ns since slot 0 at rate num/den, rounded to nearest.
std::int64_t slotAt(std::uint64_t elapsedNanos, std::uint32_t rateNumerator, std::uint32_t rateDenominator);

}  // namespace platform::videoout
