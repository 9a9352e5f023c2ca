#pragma once
// A track's media memory: one large block, carved first-fit into chunks for the compressed
// frames of its clips and given back with coalescing, so that reading never calls the system
// allocator per frame. Chunk bookkeeping uses a fixed pool of descriptors (128 per track), so a
// heap holds at most that many chunks (free or in use) at once.
#include <atomic>
#include <cstdint>

#include "cBasicClass.h"

class cBigChunkMemoryHeap;
class cOS_Semaphore;

// One chunk of a heap: in use (handed out by Allocate) or free. The frame queues keep the
// number of frames that still share a chunk in its user value.
struct cChunkBlock {
    bool fInUse;
    uint8_t* fAddress;            // start of the chunk inside the heap's memory (null: spare descriptor)
    uint32_t fSize;               // bytes
    int32_t fUserValue;           // the value given to Allocate
    int32_t fPrevious;            // neighbours in address order (-1 = none)
    int32_t fNext;
    int32_t fPreviousFree;        // free-list links; fNextFree also chains the spare descriptors
    int32_t fNextFree;
    cBigChunkMemoryHeap* fHeap;   // set while the chunk is in use, null while it is free
    int32_t fIndex;               // own position in the descriptor array
};

class cBigChunkMemoryHeap : public cBasicClass {
public:
    // Raises 33501 for a size of 0 or fewer than 3 descriptors, -41 when the memory or the
    // descriptors cannot be allocated.
    cBigChunkMemoryHeap(uint32_t size, int32_t descriptors);
    ~cBigChunkMemoryHeap() override;

    // First fit along the free list; the chunk is split when it is larger than asked and a
    // spare descriptor is left, else handed out whole. Null when no free chunk is large enough.
    cChunkBlock* Allocate(uint32_t bytes, int32_t userValue);
    // Gives a chunk back and merges it with free neighbours. Null is ignored; a chunk that is not
    // in use by this heap is reported and ignored.
    void Free(cChunkBlock* chunk);
    // The first free chunk of at least that many bytes, taken off the free list and handed out
    // whole (in use, user value 0); give it back with Free. Null when there is none.
    cChunkBlock* FindFirstFitted(uint32_t bytes);
    void LogStatus();

    uint32_t GetSize() const { return fSize; }
    uint32_t GetUsed() const { return fUsed.load(std::memory_order_relaxed); }
    int32_t GetDescriptorCount() const { return fDescriptorCount; }
    const uint8_t* GetMemory() const { return fMemory; }
    // Diagnostics: a descriptor by index, and the chunk at the start of the memory (walk on with
    // fNext). Read them only while no other thread uses the heap.
    const cChunkBlock* GetDescriptor(int32_t index) const;
    const cChunkBlock* GetFirstChunk() const;

    enum { kHeapParameterError = 33501 };

private:
    cChunkBlock* TakeFirstFitted(uint32_t bytes);  // caller holds the lock
    void UnlinkFree(cChunkBlock* chunk);
    void PushFree(cChunkBlock* chunk);
    void ReleaseDescriptor(cChunkBlock* chunk);
    void MarkInUse(cChunkBlock* chunk, int32_t userValue);

    cOS_Semaphore* fLock = nullptr;
    uint8_t* fMemory = nullptr;
    uint32_t fSize = 0;
    std::atomic<uint32_t> fUsed{0};  // changed under the lock, read by the status lines
    int32_t fDescriptorCount = 0;
    int32_t fFreeHead = -1;
    int32_t fSpareHead = -1;
    cChunkBlock* fDescriptors = nullptr;
};
