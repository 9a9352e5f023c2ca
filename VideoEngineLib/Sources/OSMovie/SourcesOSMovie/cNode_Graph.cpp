/*
 * Supplies the default behaviour of graph nodes and, on top of it, nodes that run a worker thread.
 * PrepareStart or Play starts the thread, which runs DoThreadAction through the static entry
 * point. Stopping requests an end, waits for the thread and then deletes its object. The two
 * atomic flags carry the body's progress to other threads.
 */
#include "cNode_Graph.h"

#include "OSMovie.h"

cNode_Graph::cNode_Graph() { setIsOutputSupported(true); }
cNode_Graph::~cNode_Graph() = default;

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
    return dynamic_cast<cNode_Graph*>(reinterpret_cast<cBasicClass*>(handle));
}

cNode_Thread::cNode_Thread() = default;

cNode_Thread::~cNode_Thread() { StopThreadNow(); }

int32_t cNode_Thread::Setup(bool prepare) {
    if (!isSetup()) {
        fThreadRunning.store(false, std::memory_order_release);
        fThreadBodyEnded.store(false, std::memory_order_release);
        cNode_Graph::Setup(prepare);
    }
    return 0;
}

int32_t cNode_Thread::PrepareStart() {
    const int32_t status = cNode_Graph::PrepareStart();
    StartThread();
    return status;
}

int32_t cNode_Thread::Play() {
    const int32_t status = cNode_Graph::Play();
    StartThread();
    return status;
}

void cNode_Thread::WantToStop() {
    if (fThread != nullptr) fThread->RequestStop();
}

void cNode_Thread::StopThreadNow() {
    if (fThread != nullptr && !isThreadFinished() && fThread->HasThread()) {
        // Qualified to skip overrides, since this also runs from the destructor, when the derived
        // parts are gone.
        cNode_Thread::WantToStop();
        fThread->WaitToFinish();
    }
    // The body sets its ended flag before the thread has returned, so a finished body must still
    // be waited for before the object goes.
    if (fThread != nullptr && fThread->HasThread()) fThread->WaitToFinish();
    OS_DetachAndClear(fThread);
}

int32_t cNode_Thread::Stop() {
    if (fThread != nullptr && !isThreadFinished() && fThread->HasThread()) {
        // A virtual call, so a subclass's own way of stopping takes effect before the wait.
        WantToStop();
        fThread->WaitToFinish();
    }
    StopThreadNow();
    return cNode_Graph::Stop();
}

void cNode_Thread::StopWaitingForWorkingSpace() {}

bool cNode_Thread::isThreadRequiredToStop() { return fThread == nullptr || fThread->IsStopRequested(); }

bool cNode_Thread::isThreadFinished() {
    return fThreadBodyEnded.load(std::memory_order_acquire) || fThread == nullptr || !fThread->HasThread();
}

void cNode_Thread::StartThread() {
    // Play after PrepareStart keeps the existing thread. A priority of 0 or below means the node
    // runs without one.
    if (fThread != nullptr || fPriority <= 0) return;
    // Stored before Start because the new thread reads fThread at once.
    fThread = new cOS_Thread(&cNode_Thread::DoThread, this, static_cast<uint32_t>(fPriority), fFixedPriority);
    try {
        fThread->Start();
    } catch (...) {
        OS_DetachAndClear(fThread);
        throw;
    }
}

void cNode_Thread::DoThreadAction() {}

void* cNode_Thread::DoThread(void* node) {
    auto* self = static_cast<cNode_Thread*>(node);
    struct BodyEnd {
        cNode_Thread* node;
        // Being in a destructor, this follows DoThreadAction on an early return too.
        ~BodyEnd() { node->fThreadBodyEnded.store(true, std::memory_order_release); }
    } bodyEnd{self};
    self->fThread->UpdatePriority();
    self->fThreadRunning.store(true, std::memory_order_release);
    self->DoThreadAction();
    return nullptr;
}
