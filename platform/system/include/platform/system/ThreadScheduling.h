#pragma once
#include <string>

namespace platform::system {

// How an engine priority (0..127, higher runs first) is applied to a Linux thread.
struct SchedulingPlan {
    bool realTime = false;  // SCHED_FIFO
    int fifoPriority = 0;   // 1..99 when realTime
    int niceValue = 0;      // -20..19 otherwise
};

// The mapping table: a fixed priority of 64 and above becomes SCHED_FIFO (98 -> 90);
// every other priority becomes a nice level around the default (31 -> 0, 50 -> -6, 48 -> -5).
SchedulingPlan planForPriority(int priority, bool fixed);

// Applies the plan to the calling thread. Returns true on success; on failure returns false,
// leaves the thread at its current scheduling and describes the refusal in *why.
bool applyToCallingThread(const SchedulingPlan& plan, std::string* why);

// Current policy and priority of the calling thread, for log lines: the SCHED_FIFO priority
// for a real-time thread, otherwise 31 minus three times the nice value (the inverse map).
int callingThreadPriority();

}  // namespace platform::system
