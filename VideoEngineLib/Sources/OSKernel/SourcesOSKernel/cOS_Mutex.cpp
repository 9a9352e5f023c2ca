/*
 * Builds an owner-checked lock, a condition variable on that lock, and a lock-free wake-up for one
 * thread. The lock records its owner's thread id after taking the pthread mutex and clears it
 * before giving the mutex up, and the semaphore's waits do the same around the time they release
 * it. The wake signal uses none of this: it compares a count of wakes with the last one its waiter
 * saw and sleeps on that count through a futex.
 */
#include "cOS_Mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "OS_Debug.h"
#include "platform/system/HostTime.h"

cOS_Mutex::cOS_Mutex(const char* name) : fName(name) {
    const int err = pthread_mutex_init(&fMutex, nullptr);
    if (err != 0) OS_ThrowEngineError(err);
}

cOS_Mutex::~cOS_Mutex() { pthread_mutex_destroy(&fMutex); }

bool cOS_Mutex::IsOwnedByCaller() const {
    // Relaxed order is enough: only the calling thread stores its own id here, so it sees its own
    // latest store, and whatever another thread wrote does not compare equal.
    return pthread_equal(fOwner.load(std::memory_order_relaxed), pthread_self()) != 0;
}

void cOS_Mutex::SetOwnerToCaller() { fOwner.store(pthread_self(), std::memory_order_relaxed); }
void cOS_Mutex::ClearOwner() { fOwner.store(0, std::memory_order_relaxed); }

bool cOS_Mutex::Lock() {
    if (IsOwnedByCaller()) {
        OS_Debug_Log("cOS_Mutex::Lock: %s A thread is attempting to lock a Mutex it already owns\n",
                     fName ? fName : "");
        return false;
    }
    const int err = pthread_mutex_lock(&fMutex);
    if (err != 0) OS_ThrowEngineError(err);
    SetOwnerToCaller();
    return true;
}

void cOS_Mutex::Unlock() {
    if (!IsOwnedByCaller()) {
        OS_Debug_Log("cOS_Mutex::Unlock: %s A thread is attempting to unlock a Mutex it doesn't own\n",
                     fName ? fName : "");
        return;
    }
    // Cleared while the mutex is still held. After the unlock, another thread could already have
    // stored its id, and this store would wipe it out.
    ClearOwner();
    pthread_mutex_unlock(&fMutex);
}

bool cOS_Mutex::Try(bool* wasLocked) {
    if (wasLocked) *wasLocked = false;
    // The caller already holds the lock, so the answer is true but *wasLocked stays false. Callers
    // should unlock only when *wasLocked is true, or they would release the outer hold.
    if (IsOwnedByCaller()) return true;
    const int err = pthread_mutex_trylock(&fMutex);
    if (err == EBUSY) return false;
    if (err != 0) OS_ThrowEngineError(err);
    SetOwnerToCaller();
    if (wasLocked) *wasLocked = true;
    return true;
}

cOS_Semaphore::cOS_Semaphore(const char* name) : cOS_Mutex(name) {
    pthread_condattr_t attributes;
    bool ok = pthread_condattr_init(&attributes) == 0;
    if (ok) {
        // WaitFor builds its deadline from CLOCK_MONOTONIC, so the condition variable must use the
        // same clock instead of its default, the wall clock.
        ok = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
             pthread_cond_init(&fCondition, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    // A failure here does not throw, unlike one in the mutex constructor. The lock still works,
    // while waits and notifications report errors.
    fConditionReady = ok;
    if (!ok) OS_Debug_Error("#### cOS_Semaphore::cOS_Semaphore: Could not init the cond var");
}

cOS_Semaphore::~cOS_Semaphore() {
    if (fConditionReady) pthread_cond_destroy(&fCondition);
}

void cOS_Semaphore::Wait() {
    if (!IsOwnedByCaller()) {
        OS_Debug_Error("#### cOS_Semaphore::Wait: A thread has to have locked a guard before it can wait");
        return;
    }
    // The wait releases the mutex, so ownership must be given up first and taken back once the
    // wait has the mutex again.
    ClearOwner();
    const int err = fConditionReady ? pthread_cond_wait(&fCondition, &fMutex) : EINVAL;
    SetOwnerToCaller();
    if (err != 0) OS_Debug_Error("#### cOS_Semaphore::Wait: Could not wait for a signal");
}

bool cOS_Semaphore::WaitFor(uint64_t nanoseconds) {
    if (!IsOwnedByCaller()) {
        OS_Debug_Error("#### cOS_Semaphore::WaitFor: A thread has to have locked a guard be for it can wait");
        return false;
    }
    // Whole seconds and a remainder below one second, waited on the host clock.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000ULL);
    deadline.tv_nsec += static_cast<long>(nanoseconds % 1000000000ULL);
    // Both parts are below one second, so one carry is enough. At 10.8 s with a wait of 1.5 s, the
    // fields hold 11 s and 1300000000 ns, which becomes 12 s and 300000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    ClearOwner();
    const int err = fConditionReady ? pthread_cond_timedwait(&fCondition, &fMutex, &deadline) : EINVAL;
    SetOwnerToCaller();
    if (err == ETIMEDOUT) return true;
    if (err != 0) OS_Debug_Error("#### cOS_Semaphore::WaitFor: Wait got an error");
    // False covers a notification, a spurious wake and a failed wait alike, so the caller has to
    // check its condition again.
    return false;
}

bool cOS_Semaphore::WaitUntil(uint64_t deadlineNanos) {
    const uint64_t now = platform::system::hostTimeNanos();
    // A deadline already reached returns without releasing the lock, and it keeps the subtraction
    // below from wrapping around.
    if (deadlineNanos <= now) return true;
    return WaitFor(deadlineNanos - now);
}

void cOS_Semaphore::Notify() {
    if (!fConditionReady || pthread_cond_signal(&fCondition) != 0)
        OS_Debug_Error("#### cOS_Semaphore::Notify: failed");
}

void cOS_Semaphore::NotifyAll() {
    if (!fConditionReady || pthread_cond_broadcast(&fCondition) != 0)
        OS_Debug_Error("#### cOS_Semaphore::NotifyAll: failed");
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the wake count is the futex word itself");

static uint32_t* FutexWord(std::atomic<uint32_t>* word) { return reinterpret_cast<uint32_t*>(word); }

void cOS_WakeSignal::Wake() {
    // Both sides order their two steps sequentially consistently: either the waiter sees the
    // new count before it sleeps, or this sees it asleep and wakes it. The futex wait itself
    // re-checks the count, so a Wake between the waiter's check and its sleep is kept too.
    fCount.fetch_add(1, std::memory_order_seq_cst);
    if (fSleeping.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, FutexWord(&fCount), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// For one waiting thread only, since fSeen is a plain field. With fSeen and the count both 4, the
// caller sleeps; a Wake makes the count 5, and Wait stores 5 and returns false. Three Wakes before
// a Wait merge into one immediate return.
bool cOS_WakeSignal::Wait(uint64_t nanoseconds) {
    const uint32_t seen = fSeen;
    uint32_t now = fCount.load(std::memory_order_seq_cst);
    if (now == seen) {
        fSleeping.store(1, std::memory_order_seq_cst);
        now = fCount.load(std::memory_order_seq_cst);
        if (now == seen) {
            // FUTEX_WAIT takes a duration, so no current time is added as in WaitFor.
            timespec bound{};
            bound.tv_sec = static_cast<time_t>(nanoseconds / 1000000000ULL);
            bound.tv_nsec = static_cast<long>(nanoseconds % 1000000000ULL);
            // Returns on a Wake, at the bound, on a signal or at once when the count moved on.
            syscall(SYS_futex, FutexWord(&fCount), FUTEX_WAIT_PRIVATE, seen, &bound, nullptr, 0);
        }
        fSleeping.store(0, std::memory_order_seq_cst);
        now = fCount.load(std::memory_order_seq_cst);
    }
    // Takes the latest count, so Wakes that arrived up to this last read are used up together and
    // do not cause another return.
    fSeen = now;
    return now == seen;
}
