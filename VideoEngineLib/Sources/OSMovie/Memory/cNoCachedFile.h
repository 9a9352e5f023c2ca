#pragma once
// Uncached reading of clip files, serialised by gNoCachedFileMutex, so that a playout of many
// gigabytes does not push everything else out of the page cache.
//
// On Linux the file is switched to direct I/O (O_DIRECT) after opening. Direct reads go in whole
// aligned blocks: straight into the destination where it lies as the file range does within a
// block (ReadAlignment()), else through one process-wide aligned bounce buffer. Where the file
// system refuses direct I/O (when switching it on, or with EINVAL on the first read) the file is
// read through the cache straight into the destination and the range just read is dropped from
// the cache again (POSIX_FADV_DONTNEED). A read that cannot deliver every requested byte fails;
// it never hands out stale bytes.
#include <cstdint>

#include "cBasicClass.h"

class cOS_Mutex;

extern cOS_Mutex* gNoCachedFileMutex;
extern uint8_t* gBufferPtr;        // the shared bounce buffer
extern uint64_t gBufferPtrSize;    // its size in bytes (the size the next one gets, while there is none)
extern uint32_t gVirtualMemoryPageSize;

class cNoCachedFile : public cBasicClass {
public:
    cNoCachedFile() = default;
    ~cNoCachedFile() override;

    // Creates gNoCachedFileMutex once (called when an engine object is created; Read calls it too).
    static void Initialize();

    // Opens the file read-only: 0, or 33522 when it cannot be opened. An open file is closed first.
    int32_t Open(const char* path);
    // Copies length bytes at offset into dst: 0, the system error number, 37108 when the file
    // ends before the range does (dst then untouched), or -41 when no bounce buffer can be had.
    int32_t Read(void* dst, uint64_t offset, uint32_t length);
    // The block size direct reads are aligned to: a destination at an address equal to the file
    // offset modulo this is read without the bounce buffer (all but partial end blocks).
    uint32_t ReadAlignment() const { return fAlignment; }
    void Close();

    // The open descriptor (-1 when closed), e.g. to compare device and inode with another opening.
    int GetFileDescriptor() const { return fFileDescriptor; }
    // True while reads bypass the page cache by direct I/O; false on the drop-after-read path.
    bool IsDirectIO() const { return fDirectIO; }

    // Process-wide choice of the uncached method for files opened from now on: direct I/O where
    // the file system allows it (the default), or always reading through the cache and dropping
    // what was read.
    static void SetDirectIOEnabled(bool enabled);
    static bool IsDirectIOEnabled();

    enum { kOpenError = 33522, kShortReadError = 37108 };
    // Readers that place a range at an address equal to its file offset modulo this get direct
    // reads on every file system whose block is no larger (the usual 512 and 4096 bytes).
    static constexpr uint32_t kPlacementAlignment = 4096;

private:
    void FallBackToCachedReads(int error);
    int32_t ReadThroughBounceBuffer(uint8_t* dst, uint64_t offset, uint32_t length);

    int fFileDescriptor = -1;
    bool fDirectIO = false;
    uint32_t fAlignment = 4096;  // block size every read is aligned to
};
