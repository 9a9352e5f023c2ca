/*
 * Runs a ring of frame slots between a decoder that fills them and an output that shows them. A
 * slot goes through GetFirstFree, Publish, a peek and ReleaseOldest, or back through
 * ReleaseSlotNotShown if it could not be filled. The slots in use run from fOutputIndex up to
 * fLastHandedOut, wrapping at the capacity, and fInUse is their count. These fields change under
 * the semaphore, whose notifications wake both sides.
 */
#include "cVideoFrameQueue.h"

#include <cstdlib>
#include <new>

#include "OS_Types.h"
#include "cDataSource.h"
#include "cNode_Graph.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoFrameBuffer.h"

namespace {
constexpr int32_t kNoMemoryForEntries = 33511;
constexpr int32_t kReleaseWithNoneInUse = 33510;
constexpr uint64_t kSlotWaitNanos = 20000000;  // re-check the stop requests every 20 ms
}  // namespace

// With 8 frames and a reserve of 2 the capacity is 10 and 11 slots are made: 0 to 9 form the ring
// and 10 is the private one.
cVideoFrameQueue::cVideoFrameQueue(int32_t frames, cOS_VideoOutputOptionInfo* standard,
                                   OS_Video_PixelFormat pixelFormat, int32_t reserve)
    : fStandard(cBasicClass::AttachAs(standard)),
      fPixelFormat(pixelFormat),
      fCapacity(frames + reserve),
      fReserve(reserve) {
    // The ring positions are taken modulo the capacity, so it must be at least 1.
    if (frames < 0 || reserve < 0 || fCapacity < 1) {
        OS_DetachAndClear(fStandard);
        OS_ThrowEngineError(kNoMemoryForEntries);
    }
    // Zeroed memory makes each frame buffer pointer null, so the cleanup below also works when
    // only some pictures were made.
    fSlots = static_cast<cVideoFrame*>(std::calloc(static_cast<size_t>(fCapacity) + 1, sizeof(cVideoFrame)));
    if (fSlots == nullptr) {
        OS_DetachAndClear(fStandard);
        OS_ThrowEngineError(kNoMemoryForEntries);
    }
    try {
        AllocateVideoFrames();
    } catch (...) {
        for (int32_t i = 0; i <= fCapacity; ++i) OS_DetachAndClear(fSlots[i].fFrameBuffer);
        std::free(fSlots);
        fSlots = nullptr;
        OS_DetachAndClear(fStandard);
        throw;
    }
}

cVideoFrameQueue::~cVideoFrameQueue() {
    if (fSlots != nullptr) {
        for (int32_t i = 0; i <= fCapacity; ++i) OS_DetachAndClear(fSlots[i].fFrameBuffer);
        std::free(fSlots);
    }
    OS_DetachAndClear(fStandard);
}

void cVideoFrameQueue::AllocateVideoFrames() {
    for (int32_t i = 0; i <= fCapacity; ++i) {
        fSlots[i].fIndex = i;
        // Drops a picture from an earlier call, so running this again replaces the pictures. On
        // the first run the pointer is null.
        OS_DetachAndClear(fSlots[i].fFrameBuffer);
        fSlots[i].fFrameBuffer = new cVideoFrameBuffer(fStandard, fPixelFormat == kOS_Video_PixelFormat_ARGB, false);
    }
}

cVideoFrame* cVideoFrameQueue::GetFirstFree(cNode_Thread* thread, cDataSource* source) {
    auto stopping = [&] {
        return (thread != nullptr && thread->isThreadRequiredToStop()) ||
               (source != nullptr && source->Requested_StopDecompressing(1));
    };
    cOS_MutexLocker lock(&fSemaphore);
    // The reserve is tested before a slot is handed out. With capacity 10 and reserve 2, a slot is
    // given at 8 in use, making 9, and the next call waits.
    int32_t need = fReserve;
    if (source != nullptr && source->isStartedByForceSwitch() && source->getDecompressFrameCount(1) < fReserve)
        need = 0;
    for (;;) {
        // Tested before the free count, so a stop request wins even when a slot is available.
        if (stopping()) return nullptr;
        const int32_t free = fCapacity - fInUse;
        if (free >= need && free > 0) break;
        fSemaphore.WaitFor(kSlotWaitNanos);
    }
    // Starts from -1, so the first slot is 0; with capacity 10, slot 9 is followed by 0. The
    // private slot lies outside this range.
    fLastHandedOut = (fLastHandedOut + 1) % fCapacity;
    ++fInUse;
    return &fSlots[fLastHandedOut];
}

// Setting the context marks the slot as ready: a peek before this returns the slot with a null
// context.
void cVideoFrameQueue::Publish(cVideoFrame* slot, cDecompressionContext* context) {
    cOS_MutexLocker lock(&fSemaphore);
    slot->fFrameRef = slot->fIndex;
    slot->fContext = context;
    fPublished.fetch_add(1, std::memory_order_acq_rel);
    fSemaphore.NotifyAll();
}

void cVideoFrameQueue::WaitForPublishedAfter(uint64_t seen, uint64_t nanoseconds) {
    cOS_MutexLocker lock(&fSemaphore);
    // The count is compared under the semaphore that Publish holds while raising it, so a frame
    // published just before the wait is not missed.
    if (fPublished.load(std::memory_order_acquire) == seen) fSemaphore.WaitFor(nanoseconds);
}

void cVideoFrameQueue::ReleaseSlotNotShown(cVideoFrame* slot) {
    cOS_MutexLocker lock(&fSemaphore);
    // Only the newest slot can be taken back; another would leave a gap in the ring, so the call
    // is ignored.
    if (slot == nullptr || fInUse <= 0 || slot->fIndex != fLastHandedOut) return;
    slot->fContext = nullptr;
    // Adding the capacity keeps the value from going negative: with capacity 10, slot 0 steps back
    // to 9, and the next request gets 0 again.
    fLastHandedOut = (fLastHandedOut + fCapacity - 1) % fCapacity;
    --fInUse;
    fSemaphore.NotifyAll();
}

cVideoFrame* cVideoFrameQueue::PeekOldestInUse(cDecompressionContext** context) {
    cOS_MutexLocker lock(&fSemaphore);
    cVideoFrame* slot = fInUse > 0 ? &fSlots[fOutputIndex] : nullptr;
    if (context != nullptr) *context = slot != nullptr ? slot->fContext : nullptr;
    return slot;
}

cVideoFrame* cVideoFrameQueue::PeekInUse(int32_t behind, cDecompressionContext** context) {
    cOS_MutexLocker lock(&fSemaphore);
    // With capacity 10, the oldest at 8 and behind 3, this gives slot 1, provided at least 4 are
    // in use.
    cVideoFrame* slot = behind >= 0 && behind < fInUse ? &fSlots[(fOutputIndex + behind) % fCapacity] : nullptr;
    if (context != nullptr) *context = slot != nullptr ? slot->fContext : nullptr;
    return slot;
}

void cVideoFrameQueue::ReleaseOldest() {
    {
        cOS_MutexLocker lock(&fSemaphore);
        if (fInUse <= 0) OS_ThrowEngineError(kReleaseWithNoneInUse);
        cVideoFrame& slot = fSlots[fOutputIndex];
        slot.fContext = nullptr;
        slot.fFrameRef = 0;
        --fInUse;
        fOutputIndex = (fOutputIndex + 1) % fCapacity;
        fSemaphore.NotifyAll();
    }
}

// The published count is kept, so values of `seen` taken earlier stay comparable. Pictures stay
// allocated.
void cVideoFrameQueue::Reset() {
    cOS_MutexLocker lock(&fSemaphore);
    fInUse = 0;
    fOutputIndex = 0;
    fLastHandedOut = -1;
    for (int32_t i = 0; i <= fCapacity; ++i) {
        fSlots[i].fContext = nullptr;
        fSlots[i].fFrameRef = 0;
        fSlots[i].fComposeCounter = 0;
    }
}

// Frees no slot: a woken decoder checks its stop requests and the free count again, so a stop must
// be requested before this call to end its wait.
void cVideoFrameQueue::WakeUp() {
    cOS_MutexReentry lock(&fSemaphore);
    fSemaphore.NotifyAll();
}

int32_t cVideoFrameQueue::GetInUse() {
    cOS_MutexReentry lock(&fSemaphore);
    return fInUse;
}

int32_t cVideoFrameQueue::GetOutputIndex() {
    cOS_MutexReentry lock(&fSemaphore);
    return fOutputIndex;
}
