#pragma once
// The ring of caption records between the caption thread (which fills them, one per output
// frame) and the video output's caption callback (which takes the oldest, copies it to the
// card and gives it back). Records are given back in the order they were handed out.
//
// An entry holds a reference on its clip's source from when it is filled until its slot is
// filled again (or the ring is reset), so that a record is never left pointing at a deleted
// clip; references are only ever dropped on the caption thread or the main thread, never on
// the driver's thread. The driver side hands the sources it no longer needs to the ring
// (DeferDetach) for the same reason.
#include <atomic>
#include <cstdint>

#include "cBasicClass.h"
#include "cClosedCaptionPacket.h"
#include "cOS_Mutex.h"

class cDataSource;
class cNode_Thread;

constexpr int32_t kClosedCaption_EmptyError = 33510;     // a record given back with none in use
constexpr int32_t kClosedCaption_NoMemoryError = 33511;  // the ring's entries cannot be made

struct cClosedCaptionFrameInfo {
    CCParams record;
    int32_t index;         // position in the ring
    cDataSource* source;   // the clip the record belongs to (a reference is held)
    bool last;             // the clip's last caption frame
};

class cClosedCaptionFrameQueue : public cBasicClass {
public:
    // capacity = count + reserve; throws the engine status 33511 when the entries cannot be made.
    cClosedCaptionFrameQueue(int32_t count, int32_t reserve);
    ~cClosedCaptionFrameQueue() override;

    // Caption thread. The next entry to fill, once enough are free (the reserve is left free,
    // except for a source started by a force switch that has decoded fewer frames than the
    // reserve); null when the thread or the source's decompression is asked to stop. The entry
    // is cleared (bUseCC 0); it is handed out only after Publish.
    cClosedCaptionFrameInfo* GetFirstFree(cNode_Thread* thread, cDataSource* source);
    // Makes the entry from GetFirstFree visible to the driver side; attaches its source.
    void Publish(cClosedCaptionFrameInfo* entry, cDataSource* source, bool last);

    // Driver side. The oldest entry in use (null when none).
    cClosedCaptionFrameInfo* PeekOldest();
    // Gives the oldest entry back and wakes the caption thread; 33510 when none is in use.
    int32_t ReleaseOldest();
    // Keeps a reference the driver side is done with, to be dropped by DrainDeferred.
    void DeferDetach(cDataSource* source);

    // Caption thread or main thread: drops the deferred references.
    void DrainDeferred();
    // Empties the ring (no entry in use) and drops every reference it holds. Not while the
    // driver side may be reading.
    void Reset();
    // Wakes every waiter.
    void WakeAll();

    int32_t Capacity() const { return fCapacity; }
    int32_t Reserve() const { return fReserve; }
    int32_t Used();
    int32_t FreeCount();
    cOS_Semaphore* GetSemaphore() { return &fSemaphore; }

private:
    static constexpr int32_t kDeferredCapacity = 64;

    cOS_Semaphore fSemaphore;
    cClosedCaptionFrameInfo* fEntries = nullptr;
    int32_t fCapacity = 0;
    int32_t fUsed = 0;
    int32_t fReadIndex = 0;
    int32_t fLastWritten = -1;
    int32_t fReserve = 0;
    cDataSource* fDeferred[kDeferredCapacity] = {};
    int32_t fDeferredCount = 0;
};
