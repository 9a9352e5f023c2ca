#pragma once
// A thin worker thread object. The thread applies its own scheduling: every engine thread body
// calls UpdatePriority as its first step. A body never lets an engine code or any other
// exception escape: Entry catches it, reports it to the error log and ends the body.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cBasicClass.h"

typedef void* (*OS_ThreadEntryProc)(void* parameter);

class cOS_Thread : public cBasicClass {
public:
    // Priority form: wanted priority (0..127) and whether it is a fixed priority.
    cOS_Thread(OS_ThreadEntryProc entry, void* parameter, uint32_t priority, bool fixed);
    // Time-constraint form (host-time units); no engine thread uses it.
    cOS_Thread(OS_ThreadEntryProc entry, void* parameter, uint32_t period, uint32_t computation,
               uint32_t constraint, bool preemptible);
    ~cOS_Thread() override;

    // Creates the system thread unless one exists. Throws OS_EngineError{errno} when it cannot.
    // Starts from several threads at once make one thread: the check and the creation are one
    // step under the start lock.
    void Start();
    // Joins the thread when one exists and forgets it, so that it can be started again.
    void WaitToFinish();

    // Applies the stored scheduling to the calling thread, when that is this object's own
    // (the body's first step); it changes none of the stored settings.
    void UpdatePriority();
    void SetPriority(uint32_t priority, bool fixed);
    void SetTimeConstraints(uint32_t period, uint32_t computation, uint32_t constraint, bool preemptible);
    int32_t GetScheduledPriority() const;
    // Priority of a thread for log lines: kind 0 the base priority, kind 1 the current one.
    static int32_t getThreadPriority(pthread_t thread, int32_t kind);

    bool HasThread() const { return fHasThread.load(std::memory_order_acquire); }
    bool IsFinished() const { return fFinished.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return fStopRequested.load(std::memory_order_acquire); }
    void RequestStop() { fStopRequested.store(true, std::memory_order_release); }
    // True when called on this object's own running thread.
    bool IsCallingThread() const;
    int32_t GetCreatorBasePriority() const { return fCreatorBasePriority; }
    uint32_t GetPriority() const { return fPriority; }
    bool IsFixedPriority() const { return fFixedPriority; }

    // Lets a test see the once-per-process scheduling failure line again.
    static void ResetSchedulingFailureReport();

private:
    static void* Entry(void* threadObject);
    void ApplyPriority(uint32_t priority, bool fixed);
    void ApplyTimeConstraints();

    std::mutex fStartLock;  // one start or join at a time
    pthread_t fThread{};
    std::atomic<bool> fHasThread{false};
    int32_t fCreatorBasePriority = 0;
    OS_ThreadEntryProc fEntry = nullptr;
    void* fParameter = nullptr;
    uint32_t fPriority = 0;
    uint32_t fPeriod = 0;
    uint32_t fComputation = 0;
    uint32_t fConstraint = 0;
    bool fPreemptible = true;
    bool fTimeConstraintSet = false;
    bool fFixedPriority = false;
    std::atomic<bool> fFinished{false};
    std::atomic<bool> fStopRequested{false};
    std::atomic<pthread_t> fRunningThread{0};  // set by the body itself when it starts
};
