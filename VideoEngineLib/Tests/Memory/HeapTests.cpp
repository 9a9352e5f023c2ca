// The track's media heap: first fit, split, coalescing, the fixed descriptor pool and its
// lock, checked against a model of the heap's address space.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OS_Debug.h"
#include "OS_Types.h"
#include "cBigChunkMemoryHeap.h"

using enginetest::LogCapture;

namespace {

// Turns the outcome of building a heap into a number: the code of the OS_EngineError the
// constructor throws, or 0 when it succeeds. A constructor that throws leaves no heap to detach,
// so the release stands only on the success path. An exception of another type passes through and
// fails the calling test.
int32_t constructionError(uint32_t size, int32_t descriptors) {
    try {
        cBigChunkMemoryHeap* heap = new cBigChunkMemoryHeap(size, descriptors);
        cBasicClass::Detach(heap);
    } catch (const OS_EngineError& error) {
        return error.code;
    }
    return 0;
}

// What the heap's address space must look like: the chunks handed out (by offset) and, between
// them, the free space, which coalescing keeps as one free chunk per gap.
struct HeapModel {
    uint32_t size;
    int32_t descriptors;
    // Ordered by offset, which lets gaps() find the free space in a single pass from low to high
    // addresses.
    std::map<uint32_t, uint32_t> live;  // offset -> size

    // Keeps `at` at the end of the last live chunk and reports the space up to the next one. With
    // size 1000 and live {100: 100} the result is (0, 100) and (200, 800). Adjacent live chunks
    // give no gap between them, and a full heap gives an empty list.
    std::vector<std::pair<uint32_t, uint32_t>> gaps() const {
        std::vector<std::pair<uint32_t, uint32_t>> result;
        uint32_t at = 0;
        for (const auto& [offset, bytes] : live) {
            if (offset > at) result.emplace_back(at, offset - at);
            at = offset + bytes;
        }
        if (at < size) result.emplace_back(at, size - at);
        return result;
    }
    // Each live chunk and each gap occupies one descriptor, so the example of one live chunk
    // between two gaps leaves 8 - 3 = 5 spares out of 8. This holds only while free neighbours are
    // merged.
    int32_t spares() const { return descriptors - static_cast<int32_t>(live.size() + gaps().size()); }
};

// Walks the heap's address chain and compares it with the model: contiguous chunks from the
// start of the memory to its end, the live ones exactly the model's, no two free neighbours.
void expectMatchesModel(const cBigChunkMemoryHeap& heap, const HeapModel& model) {
    const uint8_t* memory = heap.GetMemory();
    uint32_t at = 0;
    uint32_t used = 0;
    bool previousFree = false;
    size_t liveSeen = 0;
    int chunks = 0;
    // fNext is an index into the descriptors, not a pointer, and a negative value ends the chain.
    for (const cChunkBlock* chunk = heap.GetFirstChunk(); chunk != nullptr;
         chunk = chunk->fNext >= 0 ? heap.GetDescriptor(chunk->fNext) : nullptr) {
        // Bounds the walk: a chain that loops back would otherwise never end, and a valid one
        // cannot hold more chunks than there are descriptors.
        ASSERT_LE(++chunks, heap.GetDescriptorCount()) << "address chain loops";
        ASSERT_EQ(chunk->fAddress, memory + at) << "chunks are not contiguous";
        if (chunk->fInUse) {
            auto found = model.live.find(at);
            ASSERT_NE(found, model.live.end()) << "chunk at " << at << " in use but never handed out";
            EXPECT_EQ(found->second, chunk->fSize);
            EXPECT_EQ(chunk->fHeap, &heap);
            used += chunk->fSize;
            ++liveSeen;
            previousFree = false;
        } else {
            EXPECT_FALSE(previousFree) << "two free neighbours at " << at << " were not merged";
            EXPECT_EQ(chunk->fHeap, nullptr);
            // A free chunk of zero bytes does not count as a free neighbour, so one next to a real
            // free chunk is accepted.
            previousFree = chunk->fSize > 0;
        }
        at += chunk->fSize;
    }
    EXPECT_EQ(at, heap.GetSize());
    // The loop shows that each chunk in use is known to the model; equal counts show the reverse,
    // that no chunk of the model is absent from the chain.
    EXPECT_EQ(liveSeen, model.live.size());
    EXPECT_EQ(heap.GetUsed(), used);
}

}  // namespace

TEST(BigChunkMemoryHeap, ConstructionRefusesBadParametersAndMissingMemory) {
    struct Case {
        uint32_t size;
        int32_t descriptors;
        int32_t error;
    };
    // Two descriptors are refused and three accepted, which pins the lower limit. The last two
    // cases combine one ordinary value with one very large value and expect a different code from
    // the parameter errors.
    for (const Case c : {Case{0, 128, 33501}, Case{1000, 2, 33501}, Case{1000, -1, 33501}, Case{1000, 3, 0},
                         Case{3000000000u, 128, -41}, Case{1000, INT32_MAX, -41}}) {
        EXPECT_EQ(constructionError(c.size, c.descriptors), c.error) << c.size << " bytes, " << c.descriptors;
    }
}

TEST(BigChunkMemoryHeap, ThousandByteHeapMergesTheRemainderBack) {
    auto* heap = new cBigChunkMemoryHeap(1000, 128);
    cChunkBlock* first = heap->Allocate(600, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fSize, 600u);
    EXPECT_EQ(first->fUserValue, 7);
    EXPECT_EQ(first->fAddress, heap->GetMemory());
    EXPECT_EQ(heap->GetUsed(), 600u);
    // Only 400 bytes are left after the first 600, so the request must return null and leave the
    // used count alone.
    EXPECT_EQ(heap->Allocate(600, 8), nullptr);
    heap->Free(first);
    EXPECT_EQ(heap->GetUsed(), 0u);
    // Succeeds only if freeing the 600 bytes joined them with the 400 behind them; two separate
    // free chunks could not serve 1000.
    cChunkBlock* whole = heap->Allocate(1000, 9);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->fSize, 1000u);
    heap->Free(whole);
    // Freeing null must be harmless.
    heap->Free(nullptr);
    cBasicClass::Detach(heap);
}

// Runs the same kind of random sequence with scarce and plentiful descriptors and predicts the
// outcome of each allocation from the model alone. The generator's seed is fixed for each
// descriptor count, so a failing step number can be reproduced.
TEST(BigChunkMemoryHeap, RandomOperationsMatchTheModel) {
    for (const int32_t descriptors : {3, 8, 128}) {
        const uint32_t size = 1 << 16;
        auto* heap = new cBigChunkMemoryHeap(size, descriptors);
        HeapModel model{size, descriptors, {}};
        std::map<uint32_t, cChunkBlock*> chunks;  // offset -> chunk
        std::mt19937 random(1234 + descriptors);
        int refused = 0;
        int handedOutWhole = 0;
        for (int step = 0; step < 4000; ++step) {
            const bool allocate = chunks.empty() || random() % 100 < 55;
            if (allocate) {
                // Mostly small frames, now and then one that nearly fills the heap.
                const uint32_t bytes = 1 + (random() % 10 == 0 ? random() % size : random() % (size / 32));
                // Gaps and spares are taken before the call, because the allocation changes both
                // and the prediction depends on the earlier state.
                const auto gapsBefore = model.gaps();
                const int32_t sparesBefore = model.spares();
                const auto fit = std::find_if(gapsBefore.begin(), gapsBefore.end(),
                                              [bytes](const auto& gap) { return gap.second >= bytes; });
                cChunkBlock* chunk = heap->Allocate(bytes, step);
                // Whether the request may fail depends only on the gaps: running out of
                // descriptors must never cause a refusal, since a fitting chunk can still go out
                // whole.
                if (fit == gapsBefore.end()) {
                    ASSERT_EQ(chunk, nullptr) << "step " << step << ": no gap of " << bytes << " bytes";
                    ++refused;
                    continue;
                }
                ASSERT_NE(chunk, nullptr) << "step " << step << ": a free chunk of " << bytes << " bytes exists";
                const uint32_t offset = static_cast<uint32_t>(chunk->fAddress - heap->GetMemory());
                // Looks the gap up by the returned offset instead of using `fit`, so the check
                // accepts a chunk from any gap that is large enough, not just the lowest one.
                const auto gap = std::find_if(gapsBefore.begin(), gapsBefore.end(),
                                              [offset](const auto& g) { return g.first == offset; });
                ASSERT_NE(gap, gapsBefore.end()) << "a chunk is carved from the start of a free chunk";
                ASSERT_GE(gap->second, bytes);
                // For 200 bytes from a gap of 500, a spare descriptor gives a chunk of 200 and a
                // free rest of 300; without a spare the caller gets all 500. An exact fit needs no
                // split in either case.
                const bool split = gap->second > bytes && sparesBefore > 0;
                EXPECT_EQ(chunk->fSize, split ? bytes : gap->second);
                handedOutWhole += gap->second > bytes && !split;
                EXPECT_EQ(chunk->fUserValue, step);
                // The caller's bytes: stamped now, checked when freed (overlap would overwrite them).
                std::fill(chunk->fAddress, chunk->fAddress + chunk->fSize, static_cast<uint8_t>(offset * 7 + 1));
                // Records the size handed out, not the size asked for; after a whole hand-out the
                // two differ, and the gaps would come out wrong.
                model.live[offset] = chunk->fSize;
                chunks[offset] = chunk;
            } else {
                auto it = chunks.begin();
                std::advance(it, random() % chunks.size());
                cChunkBlock* chunk = it->second;
                // The stamp is derived again from the offset, so it need not be stored: offset 100
                // gives 701, which is 189 as a byte.
                const uint8_t stamp = static_cast<uint8_t>(it->first * 7 + 1);
                ASSERT_TRUE(std::all_of(chunk->fAddress, chunk->fAddress + chunk->fSize,
                                        [stamp](uint8_t b) { return b == stamp; }))
                    << "chunk at " << it->first << " was overwritten by another chunk";
                // The bytes are checked before this call, because afterwards the heap may merge
                // the chunk or hand its memory out again.
                heap->Free(chunk);
                // The model entry goes first, since erasing from `chunks` invalidates the iterator
                // that supplies the offset.
                model.live.erase(it->first);
                chunks.erase(it);
            }
            if (step % 50 == 0) expectMatchesModel(*heap, model);
            // Stops at the first mismatch, including one raised inside the helper, because later
            // steps would only repeat the same disagreement.
            if (HasFatalFailure() || HasFailure()) break;
        }
        // Covers the steps since the last periodic check, up to 49 of them.
        expectMatchesModel(*heap, model);
        // The sequence reaches both limits: a full heap and, with few descriptors, no spare.
        EXPECT_GT(refused, 0);
        // With 128 descriptors the sequence is not required to run out of spares.
        if (descriptors < 128) {
            EXPECT_GT(handedOutWhole, 0);
        }
        for (auto& [offset, chunk] : chunks) heap->Free(chunk);
        model.live.clear();
        expectMatchesModel(*heap, model);
        const cChunkBlock* only = heap->GetFirstChunk();
        ASSERT_NE(only, nullptr);
        EXPECT_EQ(only->fNext, -1) << "all freed leaves one chunk";
        EXPECT_EQ(only->fSize, size);
        EXPECT_FALSE(only->fInUse);
        // After all the splitting and merging, a request for the full size must still fit in the
        // single chunk that is left.
        cChunkBlock* whole = heap->Allocate(size, 0);
        EXPECT_NE(whole, nullptr);
        heap->Free(whole);
        cBasicClass::Detach(heap);
    }
}

// Chunk i lies at offset 10 * i, because the allocations fill the heap from its start with nothing
// freed in between.
TEST(BigChunkMemoryHeap, WithoutSpareDescriptorsChunksAreHandedOutWhole) {
    auto* heap = new cBigChunkMemoryHeap(100000, 128);
    std::vector<cChunkBlock*> chunks;
    for (int i = 0; i < 127; ++i) {
        chunks.push_back(heap->Allocate(10, i));
        ASSERT_NE(chunks.back(), nullptr);
        EXPECT_EQ(chunks.back()->fSize, 10u);
    }
    // 127 chunks in use and the free rest use all 128 descriptors: the rest goes out whole.
    cChunkBlock* rest = heap->Allocate(10, 127);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->fSize, 100000u - 1270u);
    EXPECT_EQ(heap->Allocate(1, 0), nullptr) << "nothing is free";
    EXPECT_EQ(heap->GetUsed(), 100000u);

    // A freed chunk between two in use needs no descriptor and is handed out whole again.
    heap->Free(chunks[50]);
    cChunkBlock* again = heap->Allocate(4, 0);
    // The same descriptor comes back: both neighbours are in use, so chunk 50 could not merge, and
    // its 10 bytes are the only free space.
    ASSERT_EQ(again, chunks[50]);
    EXPECT_EQ(again->fSize, 10u);

    // Freeing a neighbour merges and gives a descriptor back, so splitting works again.
    heap->Free(chunks[51]);
    heap->Free(chunks[52]);
    // Chunks 51 and 52 have become one free chunk of 20 bytes, which released a descriptor; it is
    // used here to split off 5 bytes and keep 15 free.
    cChunkBlock* split = heap->Allocate(5, 0);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->fSize, 5u);
    EXPECT_EQ(split->fAddress, chunks[51]->fAddress);
    cBasicClass::Detach(heap);
}

TEST(BigChunkMemoryHeap, FindFirstFittedHandsTheChunkOutWholeUntilFreed) {
    auto* heap = new cBigChunkMemoryHeap(1000, 8);
    cChunkBlock* a = heap->Allocate(100, 0);
    cChunkBlock* b = heap->Allocate(100, 0);
    heap->Free(a);  // free: [0,100) and [200,1000)
    // The gap of 100 at the start is too small, so the 800 bytes at offset 200 are taken, with no
    // split even though descriptors are spare.
    cChunkBlock* found = heap->FindFirstFitted(150);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fAddress, heap->GetMemory() + 200);
    EXPECT_EQ(found->fSize, 800u);
    EXPECT_TRUE(found->fInUse);
    EXPECT_EQ(heap->GetUsed(), 900u);
    // The neighbour's free must not merge into the chunk that was taken.
    heap->Free(b);
    // The freed chunk joins the gap on its left, giving 200 bytes, and stops at the chunk in use
    // on its right.
    EXPECT_EQ(heap->GetFirstChunk()->fSize, 200u);
    EXPECT_EQ(heap->Allocate(250, 0), nullptr);
    heap->Free(found);
    EXPECT_EQ(heap->GetFirstChunk()->fSize, 1000u);
    EXPECT_EQ(heap->FindFirstFitted(1001), nullptr);
    cBasicClass::Detach(heap);
}

TEST(BigChunkMemoryHeap, ForeignAndDoubleFreesAreIgnored) {
    LogCapture logs;
    auto* heap = new cBigChunkMemoryHeap(1000, 8);
    auto* other = new cBigChunkMemoryHeap(1000, 8);
    cChunkBlock* a = heap->Allocate(100, 0);
    cChunkBlock* b = heap->Allocate(100, 0);
    cChunkBlock* c = other->Allocate(100, 0);
    heap->Free(a);
    // Chunk `b` is still in use behind `a`, so the first free merged nothing and `a` is a plain
    // free chunk when it is passed in again.
    heap->Free(a);
    heap->Free(c);
    // Each heap still counts its one remaining chunk: neither the repeated free nor the one sent
    // to the wrong heap changed a total.
    EXPECT_EQ(heap->GetUsed(), 100u);
    EXPECT_EQ(other->GetUsed(), 100u);
    EXPECT_EQ(logs.CountError("cBigChunkMemoryHeap::Free: the chunk is not in use by this heap"), 2);
    heap->Free(b);
    EXPECT_EQ(heap->GetFirstChunk()->fSize, 1000u);
    other->Free(c);
    cBasicClass::Detach(heap);
    cBasicClass::Detach(other);
}

TEST(BigChunkMemoryHeap, ReaderAndDecoderThreadsShareTheHeap) {
    auto* heap = new cBigChunkMemoryHeap(1 << 16, 128);
    // Each thread fills its chunks with its own stamp and checks them before freeing, so memory
    // given to two threads at once shows up as a foreign byte.
    auto worker = [heap](uint8_t stamp) {
        std::mt19937 random(stamp);
        std::vector<cChunkBlock*> mine;
        for (int i = 0; i < 3000; ++i) {
            if (mine.size() < 20 && random() % 2 == 0) {
                // A null result is tolerated, since fragmentation and hand-outs of whole chunks by
                // the other threads may leave no room.
                if (cChunkBlock* chunk = heap->Allocate(1 + random() % 500, stamp)) {
                    std::fill(chunk->fAddress, chunk->fAddress + chunk->fSize, stamp);
                    mine.push_back(chunk);
                }
            } else if (!mine.empty()) {
                cChunkBlock* chunk = mine.back();
                mine.pop_back();
                for (uint32_t k = 0; k < chunk->fSize; ++k) ASSERT_EQ(chunk->fAddress[k], stamp);
                heap->Free(chunk);
            }
        }
        for (cChunkBlock* chunk : mine) heap->Free(chunk);
    };
    std::vector<std::thread> threads;
    for (uint8_t t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
    for (auto& thread : threads) thread.join();
    // Read after the joins, when no thread changes the heap any more. Zero used bytes and one
    // chunk of 65536 show that no update was lost between threads.
    EXPECT_EQ(heap->GetUsed(), 0u);
    EXPECT_EQ(heap->GetFirstChunk()->fSize, 1u << 16);
    cBasicClass::Detach(heap);
}

TEST(BigChunkMemoryHeap, StatusAndReleaseLines) {
    LogCapture logs;
    // The flag is global, so it is switched off again at the end of the test and does not carry
    // over into later ones.
    gLog_Progress_On = true;
    auto* heap = new cBigChunkMemoryHeap(4096, 128);
    cChunkBlock* chunk = heap->Allocate(1000, 0);
    heap->LogStatus();
    EXPECT_EQ(logs.CountDebug("      Big Frame Chunk Info (Heap Size: 4096, Used Heap: 1000)"), 1);
    heap->Free(chunk);
    cBasicClass::Detach(heap);
    EXPECT_EQ(logs.CountDebug("cBigChunkMemoryHeap has been Released."), 1);
    gLog_Progress_On = false;
}
