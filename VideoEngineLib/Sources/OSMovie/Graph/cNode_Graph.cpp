/*
 * Runs graph nodes and, for cNode_Thread, the life of one worker thread per node. PrepareStart or
 * Play first goes through Setup, which clears the state of the last run, and then starts the
 * worker; the worker enters DoThreadAction through the static DoThread. The atomic thread pointer
 * and the flags are shared between the worker and the threads that control it. Stop requests the
 * end, joins the worker, drops it, and only then resets the play state.
 */
#include "cNode_Graph.h"

#include <chrono>
#include <thread>

#include "OSMovie.h"

cNode_Graph::cNode_Graph() { setIsOutputSupported(true); }
cNode_Graph::~cNode_Graph() = default;

// Counter and synchro ID are cleared once per run: a second call finds the setup flag and keeps
// them, until Stop clears that flag.
int32_t cNode_Graph::Setup(bool prepare) {
    if (!isSetup()) {
        cPlay_Class::Setup(prepare);
        setDataSourceCounter(0);
        setSynchroID(0);
    }
    return 0;
}

int32_t cNode_Graph::AddSource(cNode_Graph*) { return kOS_Movie_SourceNotAcceptedError; }
void cNode_Graph::Notify() {}

cNode_Graph* cNode_Graph::FromHandle(OS_GraphNodeRecord handle) {
    if (handle == nullptr) return nullptr;
    // GetHandle made the handle from a cBasicClass pointer, so it must be cast back to exactly
    // that type first; the dynamic_cast then gives null for an object that is no node.
    return dynamic_cast<cNode_Graph*>(reinterpret_cast<cBasicClass*>(handle));
}

cNode_Thread::cNode_Thread() = default;

cNode_Thread::~cNode_Thread() { StopThreadNow(); }

int32_t cNode_Thread::Setup(bool prepare) {
    if (!isSetup()) {
        // Old flags go before the base marks the node as set up; a leftover body-ended flag would
        // make isThreadFinished report true for the new worker.
        fThreadRunning.store(false, std::memory_order_release);
        fThreadBodyEnded.store(false, std::memory_order_release);
        fLoopRestarted.store(false, std::memory_order_release);
        cNode_Graph::Setup(prepare);
    }
    return 0;
}

int32_t cNode_Thread::PrepareStart() {
    const int32_t status = cNode_Graph::PrepareStart();
    // The base call comes first because it runs the virtual Setup, which clears the thread flags.
    // A later Play finds the worker present and starts no second one.
    StartThread();
    return status;
}

int32_t cNode_Thread::Play() {
    const int32_t status = cNode_Graph::Play();
    StartThread();
    return status;
}

void cNode_Thread::WantToStop() {
    if (cOS_Thread* thread = getThread()) thread->RequestStop();
}

void cNode_Thread::StopThreadNow() {
    cOS_Thread* thread = getThread();
    if (thread != nullptr && !isThreadFinished() && thread->HasThread()) {
        // The qualified call skips subclass overrides, because this also runs from destructors.
        cNode_Thread::WantToStop();
        thread->WaitToFinish();
    }
    // A worker whose body has ended skips the block above but still has to be joined before its
    // object is released.
    if (thread != nullptr && thread->HasThread()) thread->WaitToFinish();
    cBasicClass::Detach(fThread.exchange(nullptr, std::memory_order_acq_rel));
}

int32_t cNode_Thread::Stop() {
    cOS_Thread* thread = getThread();
    if (thread != nullptr && !isThreadFinished() && thread->HasThread()) {
        // The virtual call lets a subclass add its own way of ending its loop before the join.
        WantToStop();
        thread->WaitToFinish();
    }
    StopThreadNow();
    fLoopRestarted.store(false, std::memory_order_release);
    return cNode_Graph::Stop();
}

void cNode_Thread::StopWaitingForWorkingSpace() {}

bool cNode_Thread::isThreadRequiredToStop() {
    cOS_Thread* thread = getThread();
    return thread == nullptr || thread->IsStopRequested();
}

bool cNode_Thread::isThreadFinished() {
    // An ended body counts as finished even while its thread is not yet joined.
    if (fThreadBodyEnded.load(std::memory_order_acquire)) return true;
    cOS_Thread* thread = getThread();
    return thread == nullptr || !thread->HasThread();
}

void cNode_Thread::StartThread() {
    if (getThread() != nullptr || fPriority <= 0) return;
    auto* thread = new cOS_Thread(&cNode_Thread::DoThread, this, static_cast<uint32_t>(fPriority), fFixedPriority);
    // The pointer is published before Start, since DoThread reads it at once. If Start throws, it
    // is cleared again so that a later call can try anew.
    fThread.store(thread, std::memory_order_release);
    try {
        thread->Start();
    } catch (...) {
        cBasicClass::Detach(fThread.exchange(nullptr, std::memory_order_acq_rel));
        throw;
    }
}

bool cNode_Thread::RestartEndedLoop() {
    cOS_Thread* thread = getThread();
    if (thread == nullptr || thread->IsStopRequested()) return false;
    // A loop that found no clip ends straight away; one still running is left alone.
    for (int i = 0; i < 200 && !isThreadBodyEnded(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The wait is bounded: 200 sleeps of 500 microseconds, so about 100 ms at least before a loop
    // still running makes this return false.
    if (!isThreadBodyEnded()) return false;
    if (thread->HasThread()) thread->WaitToFinish();
    cBasicClass::Detach(fThread.exchange(nullptr, std::memory_order_acq_rel));
    // The restart mark is set and the old flags are cleared before StartThread, so the new loop
    // sees them from its first step. StartThread also needs the null pointer left by the exchange
    // above.
    fLoopRestarted.store(true, std::memory_order_release);
    fThreadRunning.store(false, std::memory_order_release);
    fThreadBodyEnded.store(false, std::memory_order_release);
    StartThread();
    return getThread() != nullptr;
}

void cNode_Thread::DoThreadAction() {}

void* cNode_Thread::DoThread(void* node) {
    auto* self = static_cast<cNode_Thread*>(node);
    // The destructor sets the flag however the body is left, by return or by an unwinding
    // exception. The running flag stays true afterwards, until Setup or RestartEndedLoop clears
    // it.
    struct BodyEnd {
        cNode_Thread* node;
        ~BodyEnd() { node->fThreadBodyEnded.store(true, std::memory_order_release); }
    } bodyEnd{self};
    self->fThread.load(std::memory_order_acquire)->UpdatePriority();
    self->fThreadRunning.store(true, std::memory_order_release);
    self->DoThreadAction();
    return nullptr;
}
