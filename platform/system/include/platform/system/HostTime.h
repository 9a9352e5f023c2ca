#pragma once
#include <cstdint>

namespace platform::system {

// The engine's host clock: CLOCK_MONOTONIC in nanoseconds. Waits in the engine use the
// same clock, so a change of the time of day never disturbs them.
std::uint64_t hostTimeNanos();

// The same clock in seconds.
double hostTimeSeconds();

// Sleeps until the host clock reaches the given time (returns at once when it has passed).
void sleepUntilHostNanos(std::uint64_t deadline);

}  // namespace platform::system
