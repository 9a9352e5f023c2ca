#pragma once
// A reference-counted owned block of bytes; the Cleared form hands out zero-filled memory.
#include <cstdint>

#include "cBasicClass.h"

class cSharedBuffer : public cBasicClass {
public:
    cSharedBuffer() = default;
    explicit cSharedBuffer(uint32_t size);
    ~cSharedBuffer() override;

    // Frees any previous block and allocates size bytes (nothing for 0); returns the size, or 0
    // when the allocation failed.
    uint32_t Allocate(uint32_t size);
    void Free();

    void* GetData() const { return fData; }
    uint32_t GetSize() const { return fSize; }

protected:
    uint32_t AllocateBlock(uint32_t size, bool clear);

    void* fData = nullptr;
    uint32_t fSize = 0;
};

class cSharedBufferCleared : public cSharedBuffer {
public:
    cSharedBufferCleared() = default;
    explicit cSharedBufferCleared(uint32_t size);
    uint32_t AllocateClear(uint32_t size);
};
