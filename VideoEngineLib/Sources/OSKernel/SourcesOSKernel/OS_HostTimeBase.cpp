/*
 * Reads a monotonic host clock and converts its ticks to and from nanoseconds and seconds. The
 * conversions set up the shared ratios on first use, while reading the time needs no setup. An
 * installed clock replaces the system one for readings but leaves the ratios unchanged.
 */
#include "OS_HostTimeBase.h"

#include <mutex>

#include "platform/system/HostTime.h"

double OS_HostTimeBase::sToNanosNumerator = 1.0;
double OS_HostTimeBase::sToNanosDenominator = 1.0;
double OS_HostTimeBase::sFromNanosNumerator = 1.0;
double OS_HostTimeBase::sFromNanosDenominator = 1.0;
double OS_HostTimeBase::sFrequency = 1e9;
uint32_t OS_HostTimeBase::sMinDelta = 1;
bool OS_HostTimeBase::sUseMicroseconds = false;
std::atomic<bool> OS_HostTimeBase::sIsInited{false};
std::atomic<OS_HostTimeBase::HostClockProc> OS_HostTimeBase::sHostClock{nullptr};

namespace {
std::once_flag gTimeBaseOnce;
}

void OS_HostTimeBase::Initialize() {
    // Threads may race to the first conversion; call_once lets one set the values while the others
    // wait.
    std::call_once(gTimeBaseOnce, [] {
        // CLOCK_MONOTONIC counts nanoseconds: numerator and denominator are both 1.
        const double numerator = 1.0;
        const double denominator = 1.0;
        sToNanosNumerator = numerator;
        sToNanosDenominator = denominator;
        sFromNanosNumerator = denominator;
        sFromNanosDenominator = numerator;
        sFrequency = denominator / numerator * 1e9;
        sMinDelta = 1;
        sIsInited.store(true, std::memory_order_release);
    });
}

uint64_t OS_HostTimeBase::GetTheCurrentTime() {
    HostClockProc clock = sHostClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : platform::system::hostTimeNanos();
}

// A double holds 53 bits, so host times beyond about 104 days lose single nanoseconds.
double OS_HostTimeBase::ConvertToNanos(uint64_t hostTime) {
    if (!sIsInited.load(std::memory_order_acquire)) Initialize();
    return static_cast<double>(hostTime) / sToNanosDenominator * sToNanosNumerator;
}

double OS_HostTimeBase::ConvertToSeconds(uint64_t hostTime) { return ConvertToNanos(hostTime) / 1e9; }

uint64_t OS_HostTimeBase::ConvertFromNanos(double nanos) {
    if (!sIsInited.load(std::memory_order_acquire)) Initialize();
    // Converting a negative double to an unsigned integer is undefined, so such input gives 0.
    // Fractions are cut: 2.9 becomes 2.
    if (nanos <= 0.0) return 0;
    return static_cast<uint64_t>(nanos / sFromNanosDenominator * sFromNanosNumerator);
}

void OS_HostTimeBase::SetHostClock(HostClockProc clock) { sHostClock.store(clock, std::memory_order_release); }
