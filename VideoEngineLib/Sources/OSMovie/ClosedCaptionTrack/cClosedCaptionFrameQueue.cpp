/*
 * Keeps a fixed array of caption records as a ring that one thread fills and the video output
 * empties. GetFirstFree picks and clears a slot without counting it, Publish counts it in,
 * PeekOldest shows the oldest counted slot and ReleaseOldest frees it. The lock covers the
 * counters and the deferred list; slot contents are written outside it, which relies on there
 * being a single filling thread. A source reference outlives the release of its slot and is
 * dropped with the ring's lock released.
 */
#include "cClosedCaptionFrameQueue.h"

#include <cstring>

#include "OS_Memory.h"
#include "cDataSource.h"
#include "cNode_Graph.h"

namespace {
// Bound of each wait for a free entry; the predicate is checked again after it.
constexpr uint64_t kFreeEntryWaitNanos = 20000000ULL;
}  // namespace

cClosedCaptionFrameQueue::cClosedCaptionFrameQueue(int32_t count, int32_t reserve)
    : fSemaphore("cClosedCaptionFrameQueue"), fReserve(reserve > 0 ? reserve : 0) {
    // Summed in 64 bits so that two large counts cannot overflow. A negative count is taken as 0;
    // count 8 with reserve 2 gives 10 slots.
    const int64_t capacity = int64_t(count > 0 ? count : 0) + fReserve;
    if (capacity <= 0 || capacity > 1 << 16) OS_ThrowEngineError(kClosedCaption_NoMemoryError);
    fEntries = static_cast<cClosedCaptionFrameInfo*>(
        OS_Pointer_AllocateClear(static_cast<int32_t>(sizeof(cClosedCaptionFrameInfo) * size_t(capacity))));
    if (fEntries == nullptr) OS_ThrowEngineError(kClosedCaption_NoMemoryError);
    fCapacity = static_cast<int32_t>(capacity);
    // Clearing a slot later leaves its index alone, and Publish relies on it to move the write
    // position.
    for (int32_t i = 0; i < fCapacity; ++i) fEntries[i].index = i;
}

cClosedCaptionFrameQueue::~cClosedCaptionFrameQueue() {
    // The entries still hold source references, which must be dropped before their memory goes.
    Reset();
    OS_Pointer_Free(fEntries);
}

int32_t cClosedCaptionFrameQueue::Used() {
    cOS_MutexReentry lock(&fSemaphore);
    return fUsed;
}

int32_t cClosedCaptionFrameQueue::FreeCount() {
    cOS_MutexReentry lock(&fSemaphore);
    return fCapacity - fUsed;
}

cClosedCaptionFrameInfo* cClosedCaptionFrameQueue::GetFirstFree(cNode_Thread* thread, cDataSource* source) {
    int32_t reserve = fReserve;
    // A force-switched source may use the reserve at first: with a reserve of 2, its first two
    // records need one free slot each, and from the third on two must be free.
    if (source != nullptr && source->isStartedByForceSwitch() &&
        source->getDecompressFrameCount(kOS_TrackType_Audio) < fReserve)
        reserve = 0;
    auto stopRequested = [&] {
        return (thread != nullptr && thread->isThreadRequiredToStop()) ||
               (source != nullptr && source->Requested_StopDecompressing(kOS_TrackType_Audio));
    };
    cClosedCaptionFrameInfo* entry = nullptr;
    {
        cOS_MutexReentry lock(&fSemaphore);
        // Leave the reserve free; a stop of the source's decompression ends this wait too.
        while (fCapacity - fUsed < reserve) {
            if (thread != nullptr && thread->isThreadRequiredToStop()) return nullptr;
            if (source != nullptr && source->Requested_StopDecompressing(kOS_TrackType_Audio)) break;
            fSemaphore.WaitFor(kFreeEntryWaitNanos);
        }
        for (;;) {
            if (stopRequested()) return nullptr;
            if (fCapacity - fUsed > 0) {
                // fLastWritten starts at -1, so the first slot is 0; with 10 slots, slot 9 is
                // followed by (9 + 1) % 10 = 0. Publish moves the position, so a second call
                // before it returns the same slot.
                entry = &fEntries[(fLastWritten + 1) % fCapacity];
                break;
            }
            fSemaphore.WaitFor(kFreeEntryWaitNanos);
        }
    }
    // The slot is free: only this thread touches it until Publish.
    cDataSource* previous = entry->source;
    entry->source = nullptr;
    entry->last = false;
    std::memset(&entry->record, 0, sizeof entry->record);
    cBasicClass::Detach(previous);
    DrainDeferred();
    return entry;
}

void cClosedCaptionFrameQueue::Publish(cClosedCaptionFrameInfo* entry, cDataSource* source, bool last) {
    if (entry == nullptr) return;
    // The source and the last flag are in place before fUsed rises; the driver side finds slots
    // through fUsed, so it cannot meet a half-filled one.
    entry->source = cBasicClass::AttachAs(source);
    entry->last = last;
    cOS_MutexReentry lock(&fSemaphore);
    fLastWritten = entry->index;
    ++fUsed;
}

// The entry stays counted as used, so repeated calls return the same one until ReleaseOldest.
cClosedCaptionFrameInfo* cClosedCaptionFrameQueue::PeekOldest() {
    cOS_MutexReentry lock(&fSemaphore);
    return fUsed > 0 ? &fEntries[fReadIndex] : nullptr;
}

int32_t cClosedCaptionFrameQueue::ReleaseOldest() {
    cOS_MutexReentry lock(&fSemaphore);
    if (fUsed <= 0) return kClosedCaption_EmptyError;
    --fUsed;
    // The slot keeps its source reference, so giving a record back destroys nothing on the
    // driver's thread.
    fReadIndex = (fReadIndex + 1) % fCapacity;
    fSemaphore.NotifyAll();
    return 0;
}

void cClosedCaptionFrameQueue::DeferDetach(cDataSource* source) {
    if (source == nullptr) return;
    {
        cOS_MutexReentry lock(&fSemaphore);
        if (fDeferredCount < kDeferredCapacity) {
            fDeferred[fDeferredCount++] = source;
            fSemaphore.NotifyAll();
            return;
        }
    }
    // Not reached in practice (the driver side holds one source at a time).
    cBasicClass::Detach(source);
}

void cClosedCaptionFrameQueue::DrainDeferred() {
    cDataSource* drained[kDeferredCapacity];
    int32_t count = 0;
    {
        cOS_MutexReentry lock(&fSemaphore);
        count = fDeferredCount;
        // Copied out first so that a source destroyed by its last Detach does not go while the
        // lock is held.
        for (int32_t i = 0; i < count; ++i) drained[i] = fDeferred[i];
        fDeferredCount = 0;
    }
    for (int32_t i = 0; i < count; ++i) cBasicClass::Detach(drained[i]);
}

void cClosedCaptionFrameQueue::Reset() {
    cDataSource* held[1 << 8];
    {
        cOS_MutexReentry lock(&fSemaphore);
        fUsed = 0;
        fReadIndex = 0;
        fLastWritten = -1;
    }
    // Works in batches of 256 to bound the stack array: 600 slots go as 256, 256 and 88.
    for (int32_t i = 0; i < fCapacity;) {
        int32_t count = 0;
        for (; i < fCapacity && count < int32_t(sizeof held / sizeof held[0]); ++i) {
            held[count++] = fEntries[i].source;
            fEntries[i].source = nullptr;
            fEntries[i].last = false;
            std::memset(&fEntries[i].record, 0, sizeof fEntries[i].record);
        }
        for (int32_t k = 0; k < count; ++k) cBasicClass::Detach(held[k]);
    }
    DrainDeferred();
}

void cClosedCaptionFrameQueue::WakeAll() {
    cOS_MutexReentry lock(&fSemaphore);
    fSemaphore.NotifyAll();
}
