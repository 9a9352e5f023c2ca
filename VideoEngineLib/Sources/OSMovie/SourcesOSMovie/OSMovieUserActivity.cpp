/*
 * Holds the application's hook and the host time of the last notice, so that the idle poll can
 * space out its calls to the hook.
 */
#include "OSMovieUserActivity.h"

#include <atomic>

#include "OS_HostTimeBase.h"

namespace {
std::atomic<OS_Movie_UserActivityProc> gUserActivityProc{nullptr};
double gLastUserActivity = 0.0;
bool gUserActivityReported = false;
}  // namespace

extern "C" void OS_Movie_SetUserActivityProc(OS_Movie_UserActivityProc proc) {
    gUserActivityProc.store(proc, std::memory_order_release);
    // Makes the next poll due at once, so a newly set hook does not wait out the running interval.
    gUserActivityReported = false;
}

bool OS_Movie_ReportUserActivityIfDue() {
    const double now = OS_HostTimeBase::GetCurrentTimeInSeconds();
    // At exactly 30.0 s the notice is not yet due; at 30.1 s it is.
    if (gUserActivityReported && now - gLastUserActivity <= kOSMovie_UserActivityInterval) return false;
    gUserActivityReported = true;
    gLastUserActivity = now;
    if (OS_Movie_UserActivityProc proc = gUserActivityProc.load(std::memory_order_acquire)) proc();
    return true;
}
