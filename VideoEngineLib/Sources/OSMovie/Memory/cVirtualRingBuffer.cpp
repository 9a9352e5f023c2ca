/*
 * Keeps the ring in one memory object mapped at two adjacent address ranges and derives everything
 * else from two 64-bit running totals. The producer takes a pointer from LengthAvailableToWrite,
 * fills bytes there and publishes them with DidWriteLength; the consumer takes its pointer from
 * LengthAvailableToRead and gives the bytes back through AdvanceRead_and_isFinishedReadingAllData.
 * Each side stores its own total with release and loads the other's with acquire, so the bytes are
 * visible before the count that covers them.
 */
#include "cVirtualRingBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include "OS_Debug.h"

// A failed mapping shows only in the state it leaves: GetLength gives 0 and both pointer queries
// give null.
cVirtualRingBuffer::cVirtualRingBuffer(uint32_t length, int32_t arrayReference) : fArrayReference(arrayReference) {
    if (length != 0) Allocate(length);
}

cVirtualRingBuffer::~cVirtualRingBuffer() { Release(); }

// Unmaps both views in one call, which needs fLength, so the length is cleared only afterwards. It
// also works when nothing is mapped.
void cVirtualRingBuffer::Release() {
    if (fBufferStart != nullptr) munmap(fBufferStart, 2 * static_cast<size_t>(fLength));
    if (fMemoryEntry >= 0) close(fMemoryEntry);
    fMemoryEntry = -1;
    fBufferStart = fBufferEnd = nullptr;
    fLength = 0;
    Reset();
}

bool cVirtualRingBuffer::Allocate(uint32_t length) {
    Release();
    if (length == 0) return false;
    const long pageValue = sysconf(_SC_PAGESIZE);
    const uint64_t page = pageValue > 0 ? static_cast<uint64_t>(pageValue) : 4096u;
    // MAP_FIXED needs page-aligned addresses, so the second view can start only at a whole page:
    // with 4096-byte pages, 5000 becomes 8192. The 64-bit sum keeps a length near the 32-bit limit
    // from wrapping to a small one.
    const uint64_t rounded = (static_cast<uint64_t>(length) + page - 1) / page * page;
    if (rounded > UINT32_MAX) return false;
    const size_t half = static_cast<size_t>(rounded);

    const int entry = memfd_create("cVirtualRingBuffer", MFD_CLOEXEC);
    if (entry < 0) return false;
    if (ftruncate(entry, static_cast<off_t>(half)) != 0) {
        close(entry);
        return false;
    }
    // Reserve both halves at once, then lay the two views of the same memory over the
    // reservation: no other mapping can take the second half's addresses in between.
    void* reserved = mmap(nullptr, 2 * half, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        close(entry);
        return false;
    }
    uint8_t* base = static_cast<uint8_t*>(reserved);
    void* first = mmap(base, half, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, entry, 0);
    void* second = first == base ? mmap(base + half, half, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, entry, 0)
                                 : MAP_FAILED;
    // One munmap over the whole range removes the reservation and whichever view was already laid
    // over it.
    if (first != base || second != base + half) {
        munmap(base, 2 * half);
        close(entry);
        return false;
    }
    // Fault every page of both views in now, so that the reader never takes a page fault.
    for (size_t at = 0; at < 2 * half; at += static_cast<size_t>(page)) {
        *reinterpret_cast<volatile uint8_t*>(base + at) = 0;
    }

    fMemoryEntry = entry;
    fBufferStart = base;
    fBufferEnd = base + half;
    fLength = static_cast<uint32_t>(half);
    Reset();
    return true;
}

void cVirtualRingBuffer::Reset() {
    fWritingFinished.store(false, std::memory_order_relaxed);
    fTotalRead.store(0, std::memory_order_release);
    fTotalWritten.store(0, std::memory_order_release);
}

bool cVirtualRingBuffer::IsEmpty() const {
    return fTotalWritten.load(std::memory_order_acquire) == fTotalRead.load(std::memory_order_acquire);
}

uint32_t cVirtualRingBuffer::LengthAvailableToRead(uint8_t** readPointer) {
    const uint64_t read = fTotalRead.load(std::memory_order_relaxed);
    const uint64_t written = fTotalWritten.load(std::memory_order_acquire);
    // Totals are not wrapped at the ring's end; only the offset is. With length 8192, read 8000
    // and written 9000, 1000 bytes start at offset 8000 and the last 808 are reached through the
    // second view.
    const uint32_t available = static_cast<uint32_t>(written - read);
    if (readPointer != nullptr) {
        *readPointer = (available == 0 || fLength == 0) ? nullptr : fBufferStart + read % fLength;
    }
    return available;
}

bool cVirtualRingBuffer::AdvanceRead_and_isFinishedReadingAllData(uint32_t bytes) {
    const uint64_t read = fTotalRead.load(std::memory_order_relaxed);
    const uint64_t available = fTotalWritten.load(std::memory_order_acquire) - read;
    // Clamping keeps the read total from passing the written one, which would make the unsigned
    // fill level wrap to a huge value.
    const uint64_t taken = bytes < available ? bytes : available;
    const uint64_t nowRead = read + taken;
    fTotalRead.store(nowRead, std::memory_order_release);
    // Writing finished is set after the last write, so once it is seen the written total is final.
    if (!fWritingFinished.load(std::memory_order_acquire)) return false;
    // Loaded again because the producer may have published more between the first load and setting
    // the flag.
    return nowRead >= fTotalWritten.load(std::memory_order_acquire);
}

uint32_t cVirtualRingBuffer::LengthAvailableToWrite(uint8_t** writePointer) {
    const uint64_t written = fTotalWritten.load(std::memory_order_relaxed);
    const uint64_t read = fTotalRead.load(std::memory_order_acquire);
    // A full ring differs by fLength and an empty one by 0, so no byte has to stay unused to tell
    // them apart.
    const uint32_t available = fLength - static_cast<uint32_t>(written - read);
    if (writePointer != nullptr) *writePointer = fLength == 0 ? nullptr : fBufferStart + written % fLength;
    return available;
}

void cVirtualRingBuffer::DidWriteLength(uint32_t bytes) {
    const uint64_t written = fTotalWritten.load(std::memory_order_relaxed);
    const uint32_t room = fLength - static_cast<uint32_t>(written - fTotalRead.load(std::memory_order_acquire));
    if (bytes > room) {
        OS_Debug_Break("cVirtualRingBuffer::DidWriteLength: %u bytes written into %u free bytes", bytes, room);
        bytes = room;
    }
    fTotalWritten.store(written + bytes, std::memory_order_release);
}

void cVirtualRingBuffer::SetWritingFinished(bool finished) {
    fWritingFinished.store(finished, std::memory_order_release);
}

void cVirtualRingBuffer::LogStatus() {
    const uint64_t read = fTotalRead.load(std::memory_order_acquire);
    const uint64_t written = fTotalWritten.load(std::memory_order_acquire);
    // The read total was loaded first; outside a Reset, a written total loaded later cannot be
    // below it, so the difference does not underflow.
    const uint32_t filled = static_cast<uint32_t>(written - read);
    OS_Debug_Log(
        "       Virtual Ring Buffer (Available to Read: %d, Available to Write: %d,  Buffer Size %lu, Is Finished %d, "
        "Is Empty: %d, File Ref %d, ArrayReference %d, Total Read Size: %lu, Total Write Size %lu)\n",
        static_cast<int>(filled), static_cast<int>(fLength - filled), static_cast<unsigned long>(fLength),
        IsWritingFinished() ? 1 : 0, filled == 0 ? 1 : 0, static_cast<int>(fFileReference),
        static_cast<int>(fArrayReference), static_cast<unsigned long>(read), static_cast<unsigned long>(written));
}
