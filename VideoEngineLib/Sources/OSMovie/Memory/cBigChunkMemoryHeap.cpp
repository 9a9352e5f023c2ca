/*
 * Divides one large memory block into chunks, given out first fit and merged with free neighbours
 * when they return. The descriptors sit in a separate array and link by index, with -1 as the end.
 * Chunks with memory form the address chain (fPrevious, fNext); free ones are also in the free
 * chain, and descriptors without memory wait in the spare chain, which reuses fNextFree. Allocate
 * splits and Free merges under fLock, so two free chunks never lie side by side.
 */
#include "cBigChunkMemoryHeap.h"

#include <cstdint>

#include "OS_Debug.h"
#include "OS_Memory.h"
#include "OS_Types.h"
#include "cOS_Mutex.h"

cBigChunkMemoryHeap::cBigChunkMemoryHeap(uint32_t size, int32_t descriptors) {
    if (size == 0 || descriptors < 3) OS_ThrowEngineError(kHeapParameterError);

    // The product is formed in 64 bits so that a large descriptor count is caught here instead of
    // overflowing the 32-bit size passed to the allocator.
    const int64_t descriptorBytes = static_cast<int64_t>(descriptors) * static_cast<int64_t>(sizeof(cChunkBlock));
    if (descriptorBytes > INT32_MAX) OS_ThrowEngineError(kOS_MemoryFullError);

    // Sizes above the counting allocator's signed range fail there like exhausted memory.
    fMemory = static_cast<uint8_t*>(OS_Pointer_PhyscialAllocate(static_cast<int32_t>(size)));
    if (fMemory == nullptr) OS_ThrowEngineError(kOS_MemoryFullError);
    fDescriptors = static_cast<cChunkBlock*>(OS_Pointer_AllocateClear(static_cast<int32_t>(descriptorBytes)));
    if (fDescriptors == nullptr) {
        // The destructor does not run when a constructor throws, so each failure path has to free
        // what was allocated before it.
        OS_Pointer_Free(fMemory);
        fMemory = nullptr;
        OS_ThrowEngineError(kOS_MemoryFullError);
    }
    try {
        fLock = new cOS_Semaphore("cQTTrack");
    } catch (...) {
        OS_Pointer_Free(fDescriptors);
        OS_Pointer_Free(fMemory);
        fDescriptors = nullptr;
        fMemory = nullptr;
        throw;
    }

    fSize = size;
    fDescriptorCount = descriptors;
    for (int32_t i = 0; i < descriptors; ++i) {
        cChunkBlock& d = fDescriptors[i];
        d = cChunkBlock{};
        d.fIndex = i;
        d.fPrevious = d.fNext = d.fPreviousFree = d.fNextFree = -1;
    }
    // Descriptor 0 is one free chunk over the whole memory; the others are spares, chained
    // from the highest index down to 1.
    cChunkBlock& whole = fDescriptors[0];
    whole.fAddress = fMemory;
    whole.fSize = size;
    fFreeHead = 0;
    // With four descriptors the spare chain is 3, 2, 1 and then -1, starting at fSpareHead 3.
    for (int32_t i = descriptors - 1; i >= 1; --i) fDescriptors[i].fNextFree = (i > 1) ? i - 1 : -1;
    fSpareHead = descriptors - 1;
}

cBigChunkMemoryHeap::~cBigChunkMemoryHeap() {
    OS_Pointer_Free(fMemory);
    OS_Pointer_Free(fDescriptors);
    OS_DetachAndClear(fLock);
    if (gLog_Progress_On) OS_Debug_Log("cBigChunkMemoryHeap has been Released.\n");
}

void cBigChunkMemoryHeap::UnlinkFree(cChunkBlock* chunk) {
    // No previous entry means the chunk is the head of the chain, so calling this for a chunk that
    // is not in the free chain would overwrite fFreeHead.
    if (chunk->fPreviousFree >= 0) {
        fDescriptors[chunk->fPreviousFree].fNextFree = chunk->fNextFree;
    } else {
        fFreeHead = chunk->fNextFree;
    }
    if (chunk->fNextFree >= 0) fDescriptors[chunk->fNextFree].fPreviousFree = chunk->fPreviousFree;
    chunk->fPreviousFree = chunk->fNextFree = -1;
}

// New entries go to the front, so the search meets the latest freed chunk first; the chain is
// sorted neither by address nor by size.
void cBigChunkMemoryHeap::PushFree(cChunkBlock* chunk) {
    chunk->fPreviousFree = -1;
    chunk->fNextFree = fFreeHead;
    if (fFreeHead >= 0) fDescriptors[fFreeHead].fPreviousFree = chunk->fIndex;
    fFreeHead = chunk->fIndex;
}

// A descriptor whose chunk was merged away goes back to the spare chain.
void cBigChunkMemoryHeap::ReleaseDescriptor(cChunkBlock* chunk) {
    // The index is saved because the reset wipes it. The reset also clears the address, by which
    // GetFirstChunk tells a spare from a real chunk.
    const int32_t index = chunk->fIndex;
    *chunk = cChunkBlock{};
    chunk->fIndex = index;
    chunk->fPrevious = chunk->fNext = chunk->fPreviousFree = -1;
    chunk->fNextFree = fSpareHead;
    fSpareHead = index;
}

void cBigChunkMemoryHeap::MarkInUse(cChunkBlock* chunk, int32_t userValue) {
    chunk->fInUse = true;
    chunk->fUserValue = userValue;
    chunk->fHeap = this;
    // The separate load and store are not one atomic step; the lock held by both callers keeps
    // updates from being lost.
    fUsed.store(fUsed.load(std::memory_order_relaxed) + chunk->fSize, std::memory_order_relaxed);
}

// The caller must hold fLock. The first chunk large enough wins, even if a closer fit comes later.
cChunkBlock* cBigChunkMemoryHeap::TakeFirstFitted(uint32_t bytes) {
    for (int32_t i = fFreeHead; i >= 0; i = fDescriptors[i].fNextFree) {
        cChunkBlock* chunk = &fDescriptors[i];
        if (chunk->fSize >= bytes) {
            UnlinkFree(chunk);
            return chunk;
        }
    }
    return nullptr;
}

cChunkBlock* cBigChunkMemoryHeap::FindFirstFitted(uint32_t bytes) {
    cOS_MutexLocker locker(fLock);
    cChunkBlock* chunk = TakeFirstFitted(bytes);
    // The chunk is not split: a request for 100 bytes that meets a free chunk of 1000 takes, and
    // counts as used, all 1000.
    if (chunk != nullptr) MarkInUse(chunk, 0);
    return chunk;
}

cChunkBlock* cBigChunkMemoryHeap::Allocate(uint32_t bytes, int32_t userValue) {
    cOS_MutexLocker locker(fLock);
    cChunkBlock* chunk = TakeFirstFitted(bytes);
    if (chunk == nullptr) return nullptr;

    // A request for 300 from a chunk of 1000 leaves a free rest of 700 that starts 300 bytes
    // further on. With no spare descriptor left, the caller gets the whole chunk, so fSize may
    // exceed the request.
    if (chunk->fSize > bytes && fSpareHead >= 0) {
        cChunkBlock* rest = &fDescriptors[fSpareHead];
        // The next spare must be read before PushFree, which overwrites fNextFree with the free
        // chain's link.
        fSpareHead = rest->fNextFree;
        rest->fInUse = false;
        rest->fHeap = nullptr;
        rest->fUserValue = 0;
        rest->fAddress = chunk->fAddress + bytes;
        rest->fSize = chunk->fSize - bytes;
        rest->fPrevious = chunk->fIndex;
        rest->fNext = chunk->fNext;
        if (chunk->fNext >= 0) fDescriptors[chunk->fNext].fPrevious = rest->fIndex;
        chunk->fNext = rest->fIndex;
        chunk->fSize = bytes;
        PushFree(rest);
    }
    MarkInUse(chunk, userValue);
    return chunk;
}

void cBigChunkMemoryHeap::Free(cChunkBlock* chunk) {
    if (chunk == nullptr) return;
    cOS_MutexLocker locker(fLock);
    // The address is tested against the descriptor array, including its alignment to a whole
    // entry, before a field of the chunk is read. A second Free of the same chunk is then caught
    // by fInUse, which the first one cleared.
    const uintptr_t at = reinterpret_cast<uintptr_t>(chunk);
    const uintptr_t first = reinterpret_cast<uintptr_t>(fDescriptors);
    const bool ours = at >= first && at < first + sizeof(cChunkBlock) * static_cast<size_t>(fDescriptorCount) &&
                      (at - first) % sizeof(cChunkBlock) == 0;
    if (!ours || chunk->fHeap != this || !chunk->fInUse) {
        OS_Debug_Break("cBigChunkMemoryHeap::Free: the chunk is not in use by this heap");
        return;
    }
    fUsed.store(fUsed.load(std::memory_order_relaxed) - chunk->fSize, std::memory_order_relaxed);
    chunk->fInUse = false;
    chunk->fHeap = nullptr;
    chunk->fUserValue = 0;

    // Spares are not in use either, but they are not in the address chain, so an index taken from
    // there cannot lead to one.
    auto isFree = [this](int32_t index) { return index >= 0 && !fDescriptors[index].fInUse; };
    // Takes `gone` out of the address chain (its bytes have been given to a neighbour).
    auto unlinkAddress = [this](cChunkBlock* gone) {
        if (gone->fPrevious >= 0) fDescriptors[gone->fPrevious].fNext = gone->fNext;
        if (gone->fNext >= 0) fDescriptors[gone->fNext].fPrevious = gone->fPrevious;
    };

    if (isFree(chunk->fPrevious)) {
        cChunkBlock* previous = &fDescriptors[chunk->fPrevious];
        // Saved now, because ReleaseDescriptor resets the chunk's links. With 200 free before, 300
        // returned and 500 free after, the previous chunk grows to 1000 and two descriptors become
        // spares.
        const int32_t nextIndex = chunk->fNext;
        previous->fSize += chunk->fSize;
        unlinkAddress(chunk);
        ReleaseDescriptor(chunk);
        if (isFree(nextIndex)) {
            cChunkBlock* next = &fDescriptors[nextIndex];
            previous->fSize += next->fSize;
            UnlinkFree(next);
            unlinkAddress(next);
            ReleaseDescriptor(next);
        }
    } else if (isFree(chunk->fNext)) {
        cChunkBlock* next = &fDescriptors[chunk->fNext];
        // The next chunk keeps its place in the free chain and merely starts earlier, so no
        // PushFree is needed.
        next->fAddress = chunk->fAddress;
        next->fSize += chunk->fSize;
        unlinkAddress(chunk);
        ReleaseDescriptor(chunk);
    } else {
        PushFree(chunk);
    }
}

void cBigChunkMemoryHeap::LogStatus() {
    OS_Debug_Log("      Big Frame Chunk Info (Heap Size: %d, Used Heap: %d)\n", static_cast<int>(fSize),
                 static_cast<int>(GetUsed()));
}

const cChunkBlock* cBigChunkMemoryHeap::GetDescriptor(int32_t index) const {
    if (index < 0 || index >= fDescriptorCount) return nullptr;
    return &fDescriptors[index];
}

// The first chunk need not be descriptor 0: if that one is merged into the free chunk after it, it
// becomes a spare and the other descriptor then starts the memory.
const cChunkBlock* cBigChunkMemoryHeap::GetFirstChunk() const {
    for (int32_t i = 0; i < fDescriptorCount; ++i) {
        const cChunkBlock& d = fDescriptors[i];
        if (d.fAddress != nullptr && d.fPrevious < 0) return &d;
    }
    return nullptr;
}
