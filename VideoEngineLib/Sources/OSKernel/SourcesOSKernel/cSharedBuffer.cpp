/*
 * Holds one heap block at a time; both allocation calls go through AllocateBlock, which frees the
 * old block first, so earlier contents and pointers from GetData are gone even when the new
 * allocation fails.
 */
#include "cSharedBuffer.h"

#include "OS_Memory.h"

cSharedBuffer::cSharedBuffer(uint32_t size) { Allocate(size); }

cSharedBuffer::~cSharedBuffer() { Free(); }

uint32_t cSharedBuffer::AllocateBlock(uint32_t size, bool clear) {
    Free();
    if (size == 0) return 0;
    // The allocator takes a signed 32-bit count, so 0x80000000 bytes is refused here instead of
    // turning negative in the cast.
    if (size > static_cast<uint32_t>(INT32_MAX)) return 0;
    const int32_t bytes = static_cast<int32_t>(size);
    fData = clear ? OS_Pointer_AllocateClear(bytes) : OS_Pointer_Allocate(bytes);
    if (fData == nullptr) return 0;
    fSize = size;
    return size;
}

uint32_t cSharedBuffer::Allocate(uint32_t size) { return AllocateBlock(size, false); }

void cSharedBuffer::Free() {
    if (fData != nullptr) OS_Pointer_Free(fData);
    fData = nullptr;
    fSize = 0;
}

cSharedBufferCleared::cSharedBufferCleared(uint32_t size) { AllocateClear(size); }

uint32_t cSharedBufferCleared::AllocateClear(uint32_t size) { return AllocateBlock(size, true); }
