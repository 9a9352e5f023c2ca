#pragma once
// Graph nodes: play objects that can be connected as sources of one another. cNode_Thread adds
// one worker thread per node (when its priority is above 0).
#include <atomic>
#include <cstdint>

#include "OSMovie.h"
#include "cOS_Thread.h"
#include "cPlay_Class.h"

class cNode_Graph : public cPlay_Class {
public:
    cNode_Graph();
    ~cNode_Graph() override;

    int32_t Setup(bool prepare) override;

    // 37018: this node takes no sources.
    virtual int32_t AddSource(cNode_Graph* source);
    virtual void Notify();
    // Whether the node has the sources it needs; names the failing node.
    virtual int32_t Check(cNode_Graph** failingNode) = 0;

    int32_t getDataSourceCounter() const { return fDataSourceCounter.load(std::memory_order_acquire); }
    void IncreaseDataSourceCounter() { fDataSourceCounter.fetch_add(1, std::memory_order_acq_rel); }
    void setDataSourceCounter(int32_t count) { fDataSourceCounter.store(count, std::memory_order_release); }

    OS_GraphNodeRecord GetHandle() { return reinterpret_cast<OS_GraphNodeRecord>(static_cast<cBasicClass*>(this)); }
    static cNode_Graph* FromHandle(OS_GraphNodeRecord handle);

private:
    std::atomic<int32_t> fDataSourceCounter{0};
};

class cNode_Thread : public cNode_Graph {
public:
    cNode_Thread();
    ~cNode_Thread() override;

    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    void WantToStop() override;
    int32_t Stop() override;

    virtual void StopWaitingForWorkingSpace();
    virtual bool isThreadRequiredToStop();
    virtual bool isThreadFinished();
    virtual void StartThread();
    // Starts the node's loop again after it ended for want of clips while the playout goes on
    // (a force switch brings a clip); false when the loop had not ended. The loop then keeps
    // what is still on its way to air.
    bool RestartEndedLoop();
    bool isLoopRestarted() const { return fLoopRestarted.load(std::memory_order_acquire); }
    // The node's loop; it polls isThreadRequiredToStop and waits only with a time bound.
    virtual void DoThreadAction();

    bool isThreadRunning() const { return fThreadRunning.load(std::memory_order_acquire); }
    bool isThreadBodyEnded() const { return fThreadBodyEnded.load(std::memory_order_acquire); }
    int32_t getPriority() const { return fPriority; }
    void setPriority(int32_t priority, bool fixed) {
        fPriority = priority;
        fFixedPriority = fixed;
    }
    cOS_Thread* getThread() const { return fThread.load(std::memory_order_acquire); }

protected:
    // Joins and releases the worker; for subclasses' destructors, which must stop their own
    // loop before their members go.
    void StopThreadNow();

private:
    static void* DoThread(void* node);

    // Read by other nodes' threads while a force switch starts an ended loop again.
    std::atomic<cOS_Thread*> fThread{nullptr};
    std::atomic<bool> fThreadRunning{false};
    std::atomic<bool> fThreadBodyEnded{false};
    std::atomic<bool> fLoopRestarted{false};
    int32_t fPriority = 98;
    bool fFixedPriority = false;
};
