#pragma once
// A byte ring mapped twice in a row in the address space: the filled part (for the reader) and
// the free part (for the writer) are always one contiguous run, even when they wrap.
//
// One producer thread writes and one consumer thread (the audio render callback) reads, without
// a lock. Each side writes only its own running total (bytes written, bytes read); positions,
// fill level and the empty state are derived from the two totals, so the two threads can meet
// at any point without losing or repeating a byte. The consumer side never allocates, blocks,
// logs or faults a page in.
#include <atomic>
#include <cstdint>

#include "cBasicClass.h"

class cVirtualRingBuffer : public cBasicClass {
public:
    // Maps a ring of at least `length` bytes (nothing for 0); the second argument is kept for
    // the status line.
    cVirtualRingBuffer(uint32_t length, int32_t arrayReference);
    ~cVirtualRingBuffer() override;

    // Maps the ring, its length rounded up to whole pages, in place of any earlier one. False
    // (and no ring) when a step fails. Call it while neither side uses the ring.
    bool Allocate(uint32_t length);

    // Consumer side. Bytes ready to read from *readPointer on (one contiguous run); 0 and a null
    // pointer when the ring is empty. The pointer may be null when only the count is wanted.
    uint32_t LengthAvailableToRead(uint8_t** readPointer);
    // Consumes bytes (at most what is there); true once writing has finished and everything
    // written has been read.
    bool AdvanceRead_and_isFinishedReadingAllData(uint32_t bytes);

    // Producer side. Free bytes from *writePointer on (one contiguous run); the pointer may be
    // null when only the count is wanted.
    uint32_t LengthAvailableToWrite(uint8_t** writePointer);
    // Publishes bytes written at the write pointer (at most the free length).
    void DidWriteLength(uint32_t bytes);
    // Set by the producer once it has written everything (after its last DidWriteLength).
    void SetWritingFinished(bool finished);
    bool IsWritingFinished() const { return fWritingFinished.load(std::memory_order_acquire); }

    // Empties the ring and clears writing finished, for its next use. Only while neither side is
    // reading or writing it; the written total becomes 0 last, so a producer that sees 0 there
    // finds the ring wholly free.
    void Reset();

    bool IsEmpty() const;
    uint32_t GetLength() const { return fLength; }
    uint8_t* GetBufferStart() const { return fBufferStart; }
    uint64_t GetTotalRead() const { return fTotalRead.load(std::memory_order_acquire); }
    uint64_t GetTotalWritten() const { return fTotalWritten.load(std::memory_order_acquire); }
    int32_t GetFileReference() const { return fFileReference; }
    void SetFileReference(int32_t reference) { fFileReference = reference; }
    int32_t GetArrayReference() const { return fArrayReference; }

    void LogStatus();

private:
    void Release();

    int fMemoryEntry = -1;           // the memory object mapped twice
    uint8_t* fBufferStart = nullptr;
    uint8_t* fBufferEnd = nullptr;   // start + length; the second view runs from here to start + 2 x length
    uint32_t fLength = 0;
    std::atomic<uint64_t> fTotalRead{0};     // written by the consumer only
    std::atomic<uint64_t> fTotalWritten{0};  // written by the producer only
    std::atomic<bool> fWritingFinished{false};
    int32_t fFileReference = 0;
    int32_t fArrayReference = 0;
};
