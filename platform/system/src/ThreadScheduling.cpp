/*
 * Planning is pure arithmetic; applying and reading back act on the calling thread alone. A plan
 * carries either a FIFO priority or a nice value, and realTime tells which one counts.
 */
#include "platform/system/ThreadScheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::system {

namespace {
pid_t callingThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
}  // namespace

SchedulingPlan planForPriority(int priority, bool fixed) {
    SchedulingPlan plan;
    if (fixed && priority >= 64) {
        plan.realTime = true;
        plan.fifoPriority = std::clamp(priority - 8, 1, 99);
    } else {
        // Division truncates toward zero: 50 gives -19 / 3 = -6. Reading that back gives 31 + 18 =
        // 49, so the inverse is only approximate.
        plan.niceValue = std::clamp((31 - priority) / 3, -20, 19);
    }
    return plan;
}

bool applyToCallingThread(const SchedulingPlan& plan, std::string* why) {
    if (plan.realTime) {
        sched_param param{};
        param.sched_priority = plan.fifoPriority;
        const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        if (err != 0) {
            if (why) *why = std::string("SCHED_FIFO refused: ") + std::strerror(err);
            return false;
        }
        return true;
    }
    // A thread that was real-time before goes back to time sharing first.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    errno = 0;
    // Linux keeps the nice value per thread, so the kernel thread id is passed; 0 is not needed.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(callingThreadId()), plan.niceValue) != 0) {
        if (why) *why = std::string("nice level refused: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int callingThreadPriority() {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
        (policy == SCHED_FIFO || policy == SCHED_RR)) {
        return param.sched_priority;
    }
    // -1 is a valid nice value, so only errno, cleared beforehand, can tell a failure from a
    // result.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(callingThreadId()));
    if (errno != 0) return 31;
    return 31 - 3 * nice;
}

}  // namespace platform::system
