#pragma once
// The engine's host clock. Host time is CLOCK_MONOTONIC in nanoseconds, so the time base is 1/1;
// the factors are still read once and every conversion goes through them. Tests may install a
// host clock of their own.
#include <atomic>
#include <cstdint>

class OS_HostTimeBase {
public:
    static void Initialize();

    // Current host time in host units.
    static uint64_t GetTheCurrentTime();
    static double ConvertToNanos(uint64_t hostTime);
    static double ConvertToSeconds(uint64_t hostTime);
    static uint64_t ConvertFromNanos(double nanos);
    static double GetCurrentTimeInNanos() { return ConvertToNanos(GetTheCurrentTime()); }
    static double GetCurrentTimeInSeconds() { return ConvertToSeconds(GetTheCurrentTime()); }

    // Replaces the host clock (null restores CLOCK_MONOTONIC). For tests.
    typedef uint64_t (*HostClockProc)();
    static void SetHostClock(HostClockProc clock);

    static double sToNanosNumerator;
    static double sToNanosDenominator;
    static double sFromNanosNumerator;
    static double sFromNanosDenominator;
    static double sFrequency;
    static uint32_t sMinDelta;
    static bool sUseMicroseconds;
    static std::atomic<bool> sIsInited;

private:
    static std::atomic<HostClockProc> sHostClock;
};
