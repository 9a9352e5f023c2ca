// The double-mapped byte ring of the audio path: contiguous wrapped runs, the empty and finished
// states from the two totals, and one producer with one consumer meeting at every position.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "cVirtualRingBuffer.h"

using enginetest::LogCapture;

namespace {

uint32_t pageSize() { return static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }

// Takes the write pointer, copies the bytes as one run and only then publishes them. The ring must
// have room for all of them; a failed assertion returns from this helper without writing, and the
// calling test goes on.
void writeBytes(cVirtualRingBuffer* ring, const std::vector<uint8_t>& bytes) {
    uint8_t* at = nullptr;
    ASSERT_GE(ring->LengthAvailableToWrite(&at), bytes.size());
    ASSERT_NE(at, nullptr);
    std::memcpy(at, bytes.data(), bytes.size());
    ring->DidWriteLength(static_cast<uint32_t>(bytes.size()));
}

// Steps by 13 modulo 256, so seed 77 gives 77, 90, 103. As 13 is odd, the values repeat only after
// 256 bytes, and data shifted by less than that does not match.
std::vector<uint8_t> pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

}  // namespace

TEST(VirtualRingBuffer, LengthIsRoundedUpToWholePages) {
    const uint32_t page = pageSize();
    struct Case {
        uint32_t asked;
        uint32_t length;
    };
    // One byte more than a page costs a second page, while a length of zero stays zero and is not
    // raised to one page.
    for (const Case c : {Case{1, page}, Case{page, page}, Case{page + 1, 2 * page}, Case{0, 0}}) {
        auto* ring = new cVirtualRingBuffer(c.asked, 1);
        EXPECT_EQ(ring->GetLength(), c.length) << c.asked;
        // A non-null start value shows that the call below really stores the pointer.
        uint8_t* at = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(ring->LengthAvailableToWrite(&at), c.length);
        EXPECT_EQ(at, ring->GetBufferStart());
        EXPECT_EQ(ring->LengthAvailableToRead(&at), 0u);
        EXPECT_EQ(at, nullptr) << "an empty ring has no read pointer";
        EXPECT_TRUE(ring->IsEmpty());
        cBasicClass::Detach(ring);
    }
}

// Moves both positions to 100 bytes before the end, so that the next run has to cross it, then
// checks the run from both sides.
TEST(VirtualRingBuffer, WrappedRunsAreContiguous) {
    const uint32_t page = pageSize();
    auto* ring = new cVirtualRingBuffer(page, 1);
    ASSERT_EQ(ring->GetLength(), page);
    writeBytes(ring, pattern(page - 100, 1));
    uint8_t* at = nullptr;
    ASSERT_EQ(ring->LengthAvailableToRead(&at), page - 100);
    // Everything written has been read, yet the result is false because writing has not been
    // declared finished.
    EXPECT_FALSE(ring->AdvanceRead_and_isFinishedReadingAllData(page - 100));

    // 300 bytes from 100 before the end: one run for the writer and one for the reader.
    const std::vector<uint8_t> wrapped = pattern(300, 77);
    uint8_t* writeAt = nullptr;
    // The whole page is offered as one run although only 100 bytes remain before the end; the
    // second mapping makes the addresses behind it usable.
    EXPECT_EQ(ring->LengthAvailableToWrite(&writeAt), page);
    EXPECT_EQ(writeAt, ring->GetBufferStart() + page - 100);
    writeBytes(ring, wrapped);
    ASSERT_EQ(ring->LengthAvailableToRead(&at), 300u);
    EXPECT_EQ(at, ring->GetBufferStart() + page - 100);
    EXPECT_EQ(std::memcmp(at, wrapped.data(), 300), 0);
    // The part past the end is the start of the same memory.
    EXPECT_EQ(std::memcmp(ring->GetBufferStart(), wrapped.data() + 100, 200), 0);
    EXPECT_EQ(ring->LengthAvailableToWrite(nullptr), page - 300);

    // The read position starts 100 before the end, so 150 more bytes bring it to offset 50 of the
    // buffer, and the pointer is given in the first mapping again.
    EXPECT_FALSE(ring->AdvanceRead_and_isFinishedReadingAllData(150));
    ASSERT_EQ(ring->LengthAvailableToRead(&at), 150u);
    EXPECT_EQ(at, ring->GetBufferStart() + 50);
    EXPECT_EQ(std::memcmp(at, wrapped.data() + 150, 150), 0);
    cBasicClass::Detach(ring);
}

// Full and empty both have the read and write positions at the same place; the difference of the
// totals tells them apart, being the whole length in one case and zero in the other.
TEST(VirtualRingBuffer, WriteAllThenReadAllIsEmptyAndFinished) {
    const uint32_t page = pageSize();
    auto* ring = new cVirtualRingBuffer(2 * page, 1);
    const uint32_t length = ring->GetLength();
    writeBytes(ring, pattern(length, 5));
    EXPECT_EQ(ring->LengthAvailableToWrite(nullptr), 0u) << "a full ring has no room";
    EXPECT_EQ(ring->LengthAvailableToRead(nullptr), length) << "a full ring is not empty";
    EXPECT_FALSE(ring->IsEmpty());

    EXPECT_FALSE(ring->AdvanceRead_and_isFinishedReadingAllData(length));
    uint8_t* at = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(ring->LengthAvailableToRead(&at), 0u);
    EXPECT_EQ(at, nullptr);
    EXPECT_TRUE(ring->IsEmpty());
    EXPECT_EQ(ring->LengthAvailableToWrite(nullptr), length);

    // Finished only once writing has finished and everything written was read.
    writeBytes(ring, pattern(10, 9));
    // Set while 10 bytes are still unread: reading 4 leaves 6 and is not the end, and reading
    // those 6 is. Advancing by zero afterwards just asks again.
    ring->SetWritingFinished(true);
    EXPECT_FALSE(ring->AdvanceRead_and_isFinishedReadingAllData(4));
    EXPECT_TRUE(ring->AdvanceRead_and_isFinishedReadingAllData(6));
    EXPECT_TRUE(ring->AdvanceRead_and_isFinishedReadingAllData(0));
    // The totals keep counting across laps of the buffer and are not set back when it runs empty.
    EXPECT_EQ(ring->GetTotalRead(), uint64_t{length} + 10);
    EXPECT_EQ(ring->GetTotalWritten(), uint64_t{length} + 10);

    // Consuming more than is there, or publishing more than fits, cannot pass the other side.
    EXPECT_TRUE(ring->AdvanceRead_and_isFinishedReadingAllData(100));
    EXPECT_EQ(ring->GetTotalRead(), ring->GetTotalWritten());
    {
        LogCapture logs;
        // The ring is empty here, so the excess byte is cut off, the whole length becomes readable
        // and one error is logged.
        ring->DidWriteLength(length + 1);
        EXPECT_EQ(ring->LengthAvailableToRead(nullptr), length);
        EXPECT_EQ(logs.CountError("cVirtualRingBuffer::DidWriteLength:"), 1);
    }

    // The ring is full and marked finished at this point; the reset drops the unread bytes, clears
    // both totals and takes the finished mark back.
    ring->Reset();
    EXPECT_TRUE(ring->IsEmpty());
    EXPECT_FALSE(ring->IsWritingFinished());
    EXPECT_EQ(ring->GetTotalWritten(), 0u);
    EXPECT_EQ(ring->LengthAvailableToWrite(nullptr), length);
    cBasicClass::Detach(ring);
}

TEST(VirtualRingBuffer, StatusLineReportsTheTotals) {
    LogCapture logs;
    const uint32_t page = pageSize();
    auto* ring = new cVirtualRingBuffer(page, 3);
    ring->SetFileReference(5);
    writeBytes(ring, pattern(100, 0));
    // Leaves 60 of the 100 bytes, which is why the first line expects 60 to read and a page less
    // 60 to write.
    ring->AdvanceRead_and_isFinishedReadingAllData(40);
    ring->LogStatus();
    ring->AdvanceRead_and_isFinishedReadingAllData(60);
    // Set only after the remaining bytes were read, so the second line shows finished and empty
    // together.
    ring->SetWritingFinished(true);
    ring->LogStatus();
    char expected[2][400];
    std::snprintf(expected[0], sizeof expected[0],
                  "       Virtual Ring Buffer (Available to Read: 60, Available to Write: %u,  Buffer Size %u, Is "
                  "Finished 0, Is Empty: 0, File Ref 5, ArrayReference 3, Total Read Size: 40, Total Write Size 100)",
                  page - 60, page);
    std::snprintf(expected[1], sizeof expected[1],
                  "       Virtual Ring Buffer (Available to Read: 0, Available to Write: %u,  Buffer Size %u, Is "
                  "Finished 1, Is Empty: 1, File Ref 5, ArrayReference 3, Total Read Size: 100, Total Write Size 100)",
                  page, page);
    EXPECT_EQ(logs.CountDebug(expected[0]), 1) << logs.DebugText();
    EXPECT_EQ(logs.CountDebug(expected[1]), 1) << logs.DebugText();
    cBasicClass::Detach(ring);
}

TEST(VirtualRingBuffer, ReadingTheRingTakesNoPageFault) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's checks fault in its own shadow pages on the first reads; counted in release only";
#endif
    const uint32_t page = pageSize();
    auto* ring = new cVirtualRingBuffer(64 * page, 1);
    const uint8_t* start = ring->GetBufferStart();
    rusage before{};
    rusage after{};
    // Counts for the calling thread alone, so faults taken by other threads do not disturb the
    // result.
    getrusage(RUSAGE_THREAD, &before);
    unsigned sum = 0;
    // Touches one byte in each page over twice the length, which covers both mappings. The
    // volatile access keeps the compiler from dropping the reads.
    for (uint32_t at = 0; at < 2 * ring->GetLength(); at += page) sum += *reinterpret_cast<const volatile uint8_t*>(start + at);
    getrusage(RUSAGE_THREAD, &after);
    // A new ring reads as zeros through both mappings.
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(after.ru_minflt - before.ru_minflt, 0) << "both views are faulted in when the ring is made";
    cBasicClass::Detach(ring);
}

// One producer writes a counting pattern in random runs, one consumer reads it back in random
// runs and checks every byte; they meet at the full and the empty state over and over.
TEST(VirtualRingBuffer, ProducerAndConsumerThreadsLoseNoByte) {
    const uint32_t page = pageSize();
    auto* ring = new cVirtualRingBuffer(2 * page, 1);
    const uint32_t length = ring->GetLength();
    const uint64_t total = 6ull * 1024 * 1024;
    // The period 251 does not divide the ring's length, so a byte left from the previous lap
    // differs from the expected one. With a length of 8192 the shift is 8192 % 251 = 160.
    auto expectedByte = [](uint64_t i) { return static_cast<uint8_t>(i % 251); };

    std::thread producer([&] {
        std::mt19937 random(11);
        uint64_t written = 0;
        while (written < total) {
            uint8_t* at = nullptr;
            const uint32_t room = ring->LengthAvailableToWrite(&at);
            if (room == 0) {
                std::this_thread::yield();
                continue;
            }
            // A run may be as long as the ring, then it is cut to the free room and to what is
            // left of the total, so the producer often fills the ring completely and stops exactly
            // at `total`.
            uint64_t run = 1 + random() % length;
            if (run > room) run = room;
            if (run > total - written) run = total - written;
            for (uint64_t k = 0; k < run; ++k) at[k] = expectedByte(written + k);
            // Published only after the bytes are in place; the other order would let the consumer
            // read them before they were written.
            ring->DidWriteLength(static_cast<uint32_t>(run));
            written += run;
        }
        // Comes after the last publication. Set earlier, it could meet a ring that is empty for a
        // moment, and the consumer would stop before the end.
        ring->SetWritingFinished(true);
    });

    std::mt19937 random(29);
    uint64_t read = 0;
    uint64_t mismatches = 0;
    bool finished = false;
    while (!finished) {
        uint8_t* at = nullptr;
        const uint32_t available = ring->LengthAvailableToRead(&at);
        // An empty ring may just mean that the producer is behind. Advancing by zero asks whether
        // it is the end, which is needed because the finished mark can arrive after the consumer
        // has already read the last byte.
        if (available == 0) {
            finished = ring->AdvanceRead_and_isFinishedReadingAllData(0);
            if (!finished) std::this_thread::yield();
            continue;
        }
        uint32_t run = 1 + random() % length;
        if (run > available) run = available;
        // Compared before the advance below, which gives the space back to the producer for
        // overwriting.
        for (uint32_t k = 0; k < run; ++k) mismatches += at[k] != expectedByte(read + k);
        read += run;
        finished = ring->AdvanceRead_and_isFinishedReadingAllData(run);
    }
    // The producer uses the ring until it returns, so it is joined before the final checks and the
    // release.
    producer.join();
    EXPECT_EQ(read, total);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(ring->IsEmpty());
    cBasicClass::Detach(ring);
}
