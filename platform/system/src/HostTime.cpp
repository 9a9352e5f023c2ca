/*
 * Reads and waits on one monotonic clock, so a deadline is hostTimeNanos() plus an interval.
 */
#include "platform/system/HostTime.h"

#include <cerrno>
#include <ctime>

namespace platform::system {

std::uint64_t hostTimeNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

double hostTimeSeconds() { return static_cast<double>(hostTimeNanos()) / 1e9; }

void sleepUntilHostNanos(std::uint64_t deadline) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000ULL);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000ULL);
    // The deadline is absolute, so after a signal the same timespec is used again without
    // lengthening the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace platform::system
