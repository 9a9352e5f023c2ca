#pragma once
// The pool of decoded frames between the decode thread and the video output: capacity slots
// (frames asked for + reserve) handed out in ring order to the decoder and shown and given back
// in the same order by the output, plus one private slot that only decompression uses.
#include <atomic>
#include <cstdint>

#include "OS_VideoTypes.h"
#include "cBasicClass.h"
#include "cOS_Mutex.h"

class cDataSource;
class cNode_Thread;
class cOS_VideoOutputOptionInfo;
class cDecompressionContext;
class cVideoFrameBuffer;

// One slot of the pool.
struct cVideoFrame {
    cVideoFrameBuffer* fFrameBuffer;              // owned by the pool
    int32_t fIndex;                               // position in the pool, set once
    double fMediaTime;                            // seconds: the clip's media time of the frame
    double fDuration;                             // seconds
    int32_t fComposeCounter;                      // times the logo compositor drew on it
    cDecompressionContext* fContext;              // the context that filled it; null when free
    int32_t fFrameRef;                            // the slot index again, per decoded frame
};

class cVideoFrameQueue : public cBasicClass {
public:
    // Throws OS_EngineError{33511} when the slots cannot be had, {35402} for the pictures.
    cVideoFrameQueue(int32_t frames, cOS_VideoOutputOptionInfo* standard, OS_Video_PixelFormat pixelFormat,
                     int32_t reserve);
    ~cVideoFrameQueue() override;

    virtual void AllocateVideoFrames();

    // The next free slot in ring order for the decoder, keeping the reserve free (a source
    // started by a force switch that has decoded fewer frames than the reserve may use it);
    // null when the thread or the source's video decompression is asked to stop.
    cVideoFrame* GetFirstFree(cNode_Thread* thread, cDataSource* source);
    // Makes a filled slot visible to the output: its context is set under the semaphore, the
    // count of published frames moves on and a waiting output wakes.
    void Publish(cVideoFrame* slot, cDecompressionContext* context);
    // The frames published so far (read without the semaphore).
    uint64_t GetPublishedCount() const { return fPublished.load(std::memory_order_acquire); }
    // Waits at most `nanoseconds` for a frame published after `seen` (any wake-up of the pool
    // ends the wait); returns at once when there is one already.
    void WaitForPublishedAfter(uint64_t seen, uint64_t nanoseconds);
    // Takes back the slot just handed out when it could not be filled.
    void ReleaseSlotNotShown(cVideoFrame* slot);
    // The oldest slot in use (the next to show), or null; with the context that filled it (null
    // while the decoder is still drawing into it).
    cVideoFrame* PeekOldestInUse(cDecompressionContext** context = nullptr);
    // The slot `behind` places after the oldest in use (0: the oldest), or null when fewer are in
    // use; with its context as above.
    cVideoFrame* PeekInUse(int32_t behind, cDecompressionContext** context = nullptr);
    // Clears the oldest slot and moves the output index on; throws OS_EngineError{33510} with
    // no slot in use. Wakes the decoder.
    void ReleaseOldest();
    // None in use, output index 0, nothing handed out.
    void Reset();
    // Wakes a decoder waiting for a slot.
    void WakeUp();

    cVideoFrame* GetSlot(int32_t index) { return index >= 0 && index <= fCapacity ? &fSlots[index] : nullptr; }
    cVideoFrame* GetPrivateSlot() { return &fSlots[fCapacity]; }
    cOS_Semaphore* GetSemaphore() { return &fSemaphore; }
    cOS_VideoOutputOptionInfo* GetStandard() const { return fStandard; }
    OS_Video_PixelFormat GetPixelFormat() const { return fPixelFormat; }
    int32_t GetCapacity() const { return fCapacity; }
    int32_t GetReserve() const { return fReserve; }
    // Read under the semaphore.
    int32_t GetInUse();
    int32_t GetOutputIndex();

private:
    cOS_Semaphore fSemaphore{"cVideoFrameQueue"};
    cOS_VideoOutputOptionInfo* fStandard;
    OS_Video_PixelFormat fPixelFormat;
    cVideoFrame* fSlots = nullptr;
    int32_t fCapacity;
    int32_t fInUse = 0;
    int32_t fOutputIndex = 0;
    int32_t fLastHandedOut = -1;
    int32_t fReserve;
    std::atomic<uint64_t> fPublished{0};  // changed under the semaphore
};
