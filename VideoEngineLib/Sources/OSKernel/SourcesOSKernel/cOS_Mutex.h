#pragma once
// Owner-checked engine locks. The mutex is not recursive: a second Lock by its owner is refused
// and logged (it returns false and the caller skips its Unlock); an Unlock by a thread that does
// not own it is logged and ignored. The semaphore adds a condition variable on the host clock
// (CLOCK_MONOTONIC): the owner waits on it, any thread notifies it.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "cBasicClass.h"

class cOS_Mutex : public cBasicClass {
public:
    explicit cOS_Mutex(const char* name);
    ~cOS_Mutex() override;

    virtual bool Lock();
    virtual void Unlock();
    virtual bool Try(bool* wasLocked);

    // True when the calling thread holds the lock.
    bool IsOwnedByCaller() const;
    const char* GetName() const { return fName; }

protected:
    void SetOwnerToCaller();
    void ClearOwner();

    const char* fName;
    std::atomic<pthread_t> fOwner{0};
    pthread_mutex_t fMutex;
};

class cOS_Semaphore : public cOS_Mutex {
public:
    explicit cOS_Semaphore(const char* name);
    ~cOS_Semaphore() override;

    // Waits without a time bound. Engine code waits with WaitFor and re-checks its predicate.
    virtual void Wait();
    // Waits at most the given nanoseconds; true exactly when the wait timed out.
    virtual bool WaitFor(uint64_t nanoseconds);
    // Waits until the host clock (nanoseconds) reaches the deadline; true when it timed out.
    virtual bool WaitUntil(uint64_t deadlineNanos);
    virtual void Notify();
    virtual void NotifyAll();

private:
    pthread_cond_t fCondition;
    bool fConditionReady = false;
};

// A wake-up for one waiting thread that any thread may give, the audio render callback among
// them: Wake neither blocks nor allocates (an atomic add, and a futex wake only while the waiter
// sleeps). Every Wake given after the waiter's last Wait returned makes its next Wait return at
// once, so none is lost, whenever it comes.
class cOS_WakeSignal {
public:
    void Wake();
    // The waiting thread: returns at once when woken since its last Wait returned, else sleeps
    // until a Wake or at most the given nanoseconds. True when it returns without a Wake (the bound
    // passed, or a signal came).
    bool Wait(uint64_t nanoseconds);

private:
    std::atomic<uint32_t> fCount{0};     // Wakes given (the futex word)
    std::atomic<uint32_t> fSleeping{0};  // 1 while the waiter may be asleep on fCount
    uint32_t fSeen = 0;                  // the waiter's: fCount when its last Wait returned
};

// Locks a cOS_Mutex for a scope, and unlocks it only when this scope's Lock took it.
class cOS_MutexLocker {
public:
    explicit cOS_MutexLocker(cOS_Mutex* mutex) : fMutex(mutex), fLocked(mutex != nullptr && mutex->Lock()) {}
    ~cOS_MutexLocker() {
        if (fLocked) fMutex->Unlock();
    }
    cOS_MutexLocker(const cOS_MutexLocker&) = delete;
    cOS_MutexLocker& operator=(const cOS_MutexLocker&) = delete;
    bool DidLock() const { return fLocked; }

private:
    cOS_Mutex* fMutex;
    bool fLocked;
};

// Locks a cOS_Mutex for a scope unless the calling thread already holds it (then it neither
// locks nor logs, and leaves the unlock to the outer holder).
class cOS_MutexReentry {
public:
    explicit cOS_MutexReentry(cOS_Mutex* mutex)
        : fMutex(mutex), fLocked(mutex != nullptr && !mutex->IsOwnedByCaller() && mutex->Lock()) {}
    ~cOS_MutexReentry() {
        if (fLocked) fMutex->Unlock();
    }
    cOS_MutexReentry(const cOS_MutexReentry&) = delete;
    cOS_MutexReentry& operator=(const cOS_MutexReentry&) = delete;
    bool DidLock() const { return fLocked; }

private:
    cOS_Mutex* fMutex;
    bool fLocked;
};
