/*
 * Holds the play state that the control thread and the workers share, together with overridable
 * steps whose defaults mostly just change flags. A run goes from Setup through PrepareStart and
 * Play to Stop, and the next Setup clears the remains. Each flag is atomic by itself, but a group
 * of them is not changed as one step, so a reader may see a Stop half done.
 */
#pragma once
// Base of the engine object, tracks, graph nodes and data sources: a pending status and the
// play-state flags, with the operations the engine object calls on every member in a fixed
// order. Flags are atomic: worker threads poll them while the main thread changes them.
#include <atomic>
#include <cstdint>

#include "cBasicClass.h"

class cPlay_Class : public cBasicClass {
public:
    cPlay_Class() = default;
    ~cPlay_Class() override;

    virtual void Enable(bool enable);
    // Overridable, so a subclass can work out the answer from its own state, as the logo source
    // does; getFinishedFlag reads only the stored flag.
    virtual bool isFinished();
    virtual void setIsOutputSupported(bool supported);
    virtual void Allocate();
    virtual void Free();
    // An override that adds resets should do them only when isSetup is false, since PrepareStart
    // and Play call this again during a run.
    virtual int32_t Setup(bool prepare);
    virtual int32_t PrepareStart();
    virtual int32_t Play();
    virtual int32_t ShowPreviewFrame();
    virtual int32_t StartOutput();
    virtual void WantToStop();
    virtual int32_t Stop();
    virtual int32_t Pause();
    virtual int32_t Resume();
    // Returns the pending status without clearing it, so the same error comes back until it is
    // overwritten.
    virtual int32_t DoIdle();
    virtual void LogStatus();

    int32_t GetPendingStatus() const { return fPendingStatus.load(std::memory_order_acquire); }
    // Overwrites without a check: storing 0 also wipes a pending error.
    void SetPendingStatus(int32_t status) { fPendingStatus.store(status, std::memory_order_release); }
    // Keeps the first error: a later one does not overwrite a pending status.
    void SetPendingStatusIfNone(int32_t status);

    bool isAllocated() const { return fAllocated.load(std::memory_order_acquire); }
    bool isOutputSupported() const { return fOutputSupported.load(std::memory_order_acquire); }
    bool isSetup() const { return fSetup.load(std::memory_order_acquire); }
    bool isPrepared() const { return fPrepared.load(std::memory_order_acquire); }
    bool isPreviewShown() const { return fPreviewShown.load(std::memory_order_acquire); }
    bool isPlaying() const { return fPlaying.load(std::memory_order_acquire); }
    bool isReadyToStartOutput() const { return fReadyToStartOutput.load(std::memory_order_acquire); }
    bool isOutputStarted() const { return fOutputStarted.load(std::memory_order_acquire); }
    bool isPaused() const { return fPaused.load(std::memory_order_acquire); }
    bool getFinishedFlag() const { return fFinished.load(std::memory_order_acquire); }
    uint8_t getSubclassByte() const { return fSubclassByte.load(std::memory_order_acquire); }
    uint32_t getSynchroID() const { return fSynchroID.load(std::memory_order_acquire); }

    // Release stores pair with the acquire loads above: a thread that sees a new flag value also
    // sees what was written before it was set.
    void setAllocated(bool v) { fAllocated.store(v, std::memory_order_release); }
    void setSetup(bool v) { fSetup.store(v, std::memory_order_release); }
    void setPrepared(bool v) { fPrepared.store(v, std::memory_order_release); }
    void setPreviewShown(bool v) { fPreviewShown.store(v, std::memory_order_release); }
    void setPlaying(bool v) { fPlaying.store(v, std::memory_order_release); }
    void setReadyToStartOutput(bool v) { fReadyToStartOutput.store(v, std::memory_order_release); }
    void setOutputStarted(bool v) { fOutputStarted.store(v, std::memory_order_release); }
    void setPaused(bool v) { fPaused.store(v, std::memory_order_release); }
    void setFinished(bool v) { fFinished.store(v, std::memory_order_release); }
    void setSubclassByte(uint8_t v) { fSubclassByte.store(v, std::memory_order_release); }
    void setSynchroID(uint32_t v) { fSynchroID.store(v, std::memory_order_release); }

private:
    std::atomic<int32_t> fPendingStatus{0};
    // Not touched by Setup or Stop, so an allocation can outlast several runs.
    std::atomic<bool> fAllocated{false};
    // False until set; the constructor of cNode_Graph turns it on for graph nodes.
    std::atomic<bool> fOutputSupported{false};
    // Guards Setup: the exchange there lets one caller through per run, and Stop opens it again.
    std::atomic<bool> fSetup{false};
    std::atomic<bool> fPrepared{false};
    std::atomic<bool> fPreviewShown{false};
    std::atomic<bool> fPlaying{false};
    std::atomic<bool> fReadyToStartOutput{false};
    std::atomic<bool> fOutputStarted{false};
    std::atomic<bool> fPaused{false};
    // False in a new object, true after Stop, and false again with the next Setup.
    std::atomic<bool> fFinished{false};
    std::atomic<uint8_t> fSubclassByte{0};
    std::atomic<uint32_t> fSynchroID{0};
};
