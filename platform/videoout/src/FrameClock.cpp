/*
 * Converts host nanoseconds to clock units and back in 128-bit integers, so a long run gathers no
 * rounding error. Each factory sets the rate as multiplier_ / divisor_ in units per nanosecond;
 * both conversions count from anchor_ and fold drift and slowdown into that fraction.
 */
#include "platform/videoout/FrameClock.h"

#include <cmath>

namespace platform::videoout {

using u128 = unsigned __int128;

FrameClock FrameClock::frameLocked(std::uint32_t num, std::uint32_t den, std::int32_t scale,
                                   std::int64_t unitsPerFrame) {
    FrameClock c;
    c.scale_ = scale;
    c.multiplier_ = static_cast<std::uint64_t>(num) * static_cast<std::uint64_t>(unitsPerFrame);
    c.divisor_ = static_cast<std::uint64_t>(den == 0 ? 1 : den) * 1000000000ULL;
    return c;
}

FrameClock FrameClock::secondsLocked(std::int32_t scale) {
    FrameClock c;
    c.scale_ = scale;
    c.multiplier_ = static_cast<std::uint64_t>(scale > 0 ? scale : 1);
    c.divisor_ = 1000000000ULL;
    return c;
}

// Kept in thousandths so the conversions stay integer: 1.001 becomes 1001. NaN or a value out of
// range falls back to 1000, no slowdown.
void FrameClock::setSlowdown(double hostSecondsPerSecond) {
    const double milli = std::round(hostSecondsPerSecond * 1000.0);
    slowMilli_ = milli >= 1000.0 && milli <= 1e9 ? static_cast<std::uint64_t>(milli) : 1000;
}

std::int64_t FrameClock::valueAt(std::uint64_t hostNanos) const {
    if (hostNanos <= anchor_) return 0;
    const u128 elapsed = hostNanos - anchor_;
    const u128 num = static_cast<u128>(multiplier_) * static_cast<u128>(1000000 + driftPpm_) * 1000u;
    const u128 den = static_cast<u128>(divisor_) * 1000000u * slowMilli_;
    return static_cast<std::int64_t>(elapsed * num / den);
}

// Rounds up because valueAt rounds down: at the returned time the clock already reads at least
// value.
std::uint64_t FrameClock::hostNanosAt(std::int64_t value) const {
    if (value <= 0) return anchor_;
    const u128 num = static_cast<u128>(multiplier_) * static_cast<u128>(1000000 + driftPpm_) * 1000u;
    const u128 den = static_cast<u128>(divisor_) * 1000000u * slowMilli_;
    // smallest e with floor(e * num / den) >= value: e = ceil(value * den / num)
    const u128 e = (static_cast<u128>(value) * den + num - 1) / num;
    return anchor_ + static_cast<std::uint64_t>(e);
}

// Adds half a slot before dividing, so the nearest slot wins and a tie goes up. At 25/1, 19 ms
// gives 1.95e9 / 2e9 = 0 and 20 ms gives 1.
std::int64_t slotAt(std::uint64_t elapsedNanos, std::uint32_t num, std::uint32_t den) {
    const u128 n = static_cast<u128>(elapsedNanos) * num * 2u + static_cast<u128>(den) * 1000000000u;
    return static_cast<std::int64_t>(n / (static_cast<u128>(den) * 2000000000u));
}

}  // namespace platform::videoout
