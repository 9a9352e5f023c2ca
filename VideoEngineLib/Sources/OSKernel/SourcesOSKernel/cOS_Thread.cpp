/*
 * Runs a caller's function on a pthread and lets that thread set its own scheduling. Start creates
 * the thread and WaitToFinish joins it, both under one lock, after which the object can be started
 * again. Entry wraps the body: it publishes the running thread's id, stops exceptions and marks
 * the end. Priority setters store the wanted values, but they are applied only when the caller is
 * the running thread; otherwise they wait until that thread calls UpdatePriority.
 */
#include "cOS_Thread.h"

#include <sched.h>

#include <cerrno>
#include <exception>
#include <string>

#include "OS_Debug.h"
#include "platform/system/ThreadScheduling.h"

namespace {
// A refused scheduling change is written once per process, not once per thread.
std::atomic<bool> gSchedulingFailureReported{false};

void reportSchedulingFailureOnce(const char* line, const std::string& why, uint32_t wanted, int32_t creatorBase) {
    // exchange returns the previous value, so when several threads fail at once only one of them
    // sees false and writes the lines.
    if (!gSchedulingFailureReported.exchange(true)) {
        OS_Debug_Log("%s\n", line);
        OS_Debug_Log("    (%s; wanted priority %u, creator's base priority %d; engine threads run at normal priority "
                     "in this process)\n",
                     why.c_str(), static_cast<unsigned>(wanted), static_cast<int>(creatorBase));
    }
}
}  // namespace

// Creates no thread yet. The constructing thread's priority is kept only to be shown in a
// scheduling failure report.
cOS_Thread::cOS_Thread(OS_ThreadEntryProc entry, void* parameter, uint32_t priority, bool fixed)
    : fCreatorBasePriority(getThreadPriority(pthread_self(), 0)),
      fEntry(entry),
      fParameter(parameter),
      fPriority(priority),
      fPreemptible(true),
      fTimeConstraintSet(false),
      fFixedPriority(fixed) {}

cOS_Thread::cOS_Thread(OS_ThreadEntryProc entry, void* parameter, uint32_t period, uint32_t computation,
                       uint32_t constraint, bool preemptible)
    : fCreatorBasePriority(getThreadPriority(pthread_self(), 0)),
      fEntry(entry),
      fParameter(parameter),
      fPriority(31),
      fPeriod(period),
      fComputation(computation),
      fConstraint(constraint),
      fPreemptible(preemptible),
      fTimeConstraintSet(true) {}

// A thread that was never joined is detached so that the system can reclaim it. This neither stops
// the body nor waits for it, and Entry uses the object up to its last store, so the object must
// outlive the body.
cOS_Thread::~cOS_Thread() {
    if (fHasThread.load(std::memory_order_acquire)) pthread_detach(fThread);
}

bool cOS_Thread::IsCallingThread() const {
    const pthread_t running = fRunningThread.load(std::memory_order_acquire);
    // Zero means that no body is running, and it must not be compared as if it were a thread id.
    return running != pthread_t{} && pthread_equal(running, pthread_self()) != 0;
}

void cOS_Thread::Start() {
    std::lock_guard<std::mutex> starting(fStartLock);
    // Stays true after the body has ended, until WaitToFinish joins it. A finished thread
    // therefore needs that call before Start creates a new one.
    if (fHasThread.load(std::memory_order_acquire)) return;
    // Both flags are reset before the thread exists. Done later, the reset could erase the finish
    // mark of a body that ended quickly.
    fFinished.store(false, std::memory_order_release);
    fStopRequested.store(false, std::memory_order_release);
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, &cOS_Thread::Entry, this);
    // fHasThread is still false here, so a failed Start can be tried again and the destructor has
    // nothing to detach.
    if (err != 0) OS_ThrowEngineError(err);
    fThread = thread;
    fHasThread.store(true, std::memory_order_release);
}

void* cOS_Thread::Entry(void* threadObject) {
    auto* self = static_cast<cOS_Thread*>(threadObject);
    void* result = nullptr;
    // The new thread may get here before Start has stored fThread, so it publishes its own id for
    // IsCallingThread.
    self->fRunningThread.store(pthread_self(), std::memory_order_release);
    // An exception that left a pthread start function would end the process. A caught one leaves
    // the result null.
    try {
        if (self->fEntry != nullptr) result = self->fEntry(self->fParameter);
    } catch (const OS_EngineError& error) {
        OS_Debug_Error("cOS_Thread::Entry: the thread body ended on engine error %d\n", static_cast<int>(error.code));
    } catch (const std::exception& error) {
        OS_Debug_Error("cOS_Thread::Entry: the thread body ended on an exception: %s\n", error.what());
    } catch (...) {
        OS_Debug_Error("cOS_Thread::Entry: the thread body ended on an unknown exception\n");
    }
    // Cleared before the finish mark, so whoever reads fFinished as true with acquire order also
    // sees that no body is running.
    self->fRunningThread.store(pthread_t{}, std::memory_order_release);
    self->fFinished.store(true, std::memory_order_release);
    return result;
}

void cOS_Thread::WaitToFinish() {
    // Held during the whole join, so two waiters cannot join the same thread: the second finds
    // fHasThread false and returns. Start also blocks here until the body ends.
    std::lock_guard<std::mutex> joining(fStartLock);
    if (!fHasThread.load(std::memory_order_acquire)) return;
    const int err = pthread_join(fThread, nullptr);
    if (err == ESRCH) {
        OS_Debug_Log("!@#$!@#$pthread_join: thread was already stopped...\n");
        return;
    }
    if (err != 0) OS_ThrowEngineError(err);
    fHasThread.store(false, std::memory_order_release);
    fThread = pthread_t{};
}

void cOS_Thread::UpdatePriority() {
    if (fTimeConstraintSet)
        ApplyTimeConstraints();
    else
        ApplyPriority(fPriority, fFixedPriority);
}

// From another thread this only records the wish. Clearing fTimeConstraintSet makes a later
// UpdatePriority apply this priority and not the earlier time constraints.
void cOS_Thread::SetPriority(uint32_t priority, bool fixed) {
    fPriority = priority;
    fFixedPriority = fixed;
    fTimeConstraintSet = false;
    ApplyPriority(priority, fixed);
}

void cOS_Thread::ApplyPriority(uint32_t priority, bool fixed) {
    // A Linux thread sets its own scheduling; the wanted priority is mapped absolutely.
    if (!IsCallingThread()) return;
    const platform::system::SchedulingPlan plan =
        platform::system::planForPriority(static_cast<int>(priority), fixed);
    std::string why;
    if (!platform::system::applyToCallingThread(plan, &why)) {
        reportSchedulingFailureOnce(plan.realTime ? "cOS_Thread::SetPriority: failed to set the fixed-priority policy"
                                                  : "cOS_Thread::SetPriority: failed to set the precedence",
                                    why, priority, fCreatorBasePriority);
    }
}

void cOS_Thread::SetTimeConstraints(uint32_t period, uint32_t computation, uint32_t constraint, bool preemptible) {
    fPeriod = period;
    fComputation = computation;
    fConstraint = constraint;
    fPreemptible = preemptible;
    fTimeConstraintSet = true;
    ApplyTimeConstraints();
}

// The stored period, computation and constraint do not enter the plan; a time-constrained thread
// asks for fixed priority 96 whatever they are.
void cOS_Thread::ApplyTimeConstraints() {
    if (!IsCallingThread()) return;
    // The nearest Linux form of a time-constrained thread is a real-time one.
    std::string why;
    if (!platform::system::applyToCallingThread(platform::system::planForPriority(96, true), &why))
        reportSchedulingFailureOnce("cOS_Thread::SetTimeConstraints: thread_policy_set failed", why, 96,
                                    fCreatorBasePriority);
}

int32_t cOS_Thread::GetScheduledPriority() const {
    return fHasThread.load(std::memory_order_acquire) ? getThreadPriority(fThread, 1) : 0;
}

// Gives 0 when there is no thread, the query fails or the policy is not handled below. Real-time
// policies return the kernel's own number, so a SCHED_FIFO thread at 50 gives 50.
int32_t cOS_Thread::getThreadPriority(pthread_t thread, int32_t kind) {
    (void)kind;  // Linux keeps no separate depressed priority
    if (thread == pthread_t{}) return 0;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread, &policy, &param) != 0) return 0;
    switch (policy) {
        case SCHED_OTHER:
            // callingThreadPriority can speak only for the caller, so another thread under
            // SCHED_OTHER is reported as 31 whatever its real setting.
            return pthread_equal(thread, pthread_self()) ? platform::system::callingThreadPriority() : 31;
        case SCHED_FIFO:
        case SCHED_RR:
            return param.sched_priority;
        default:
            return 0;
    }
}

// Lets the next refused scheduling change be logged again.
void cOS_Thread::ResetSchedulingFailureReport() { gSchedulingFailureReported.store(false); }
