// Compressed frame queues: block gathering and the type choice, sleeping for heap space,
// releases, and dropping a stopped source's frames. Frames are described by a scripted source
// over an in-memory "file" whose every byte tells its own offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "OSMovieReadAhead.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"

using namespace enginetest;

namespace {

struct ScriptFrame {
    uint64_t offset;
    uint32_t size;
    double seconds;
};

uint8_t byteAt(uint64_t offset) { return static_cast<uint8_t>((offset * 131u + 7u) & 0xFF); }

// A source that describes its scripted frames in batches and "reads" the pattern file.
class ScriptedSource : public FakeDataSource {
public:
    ScriptedSource(CallLog* log, cAVFrameQueue* queue) : FakeDataSource(log), fQueue(queue) {}

    void Use(uint8_t type, std::vector<ScriptFrame> frames) {
        State(type).used.store(true);
        fFrames[type] = std::move(frames);
    }
    int32_t AddMoreFramesInfo(uint8_t type) override {
        auto& list = fFrames[type];
        size_t& next = fNext[type];
        for (int n = 0; n < batch && next < list.size(); ++n, ++next) {
            const ScriptFrame& f = list[next];
            fQueue->AddFramesToRead(this, type, next + 1 == list.size(), f.offset, f.size, 1, 1, f.seconds, 0);
        }
        return 0;
    }
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double, int32_t, int32_t) override {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            reads.push_back({static_cast<uint64_t>(position), static_cast<uint32_t>(bytes)});
        }
        auto* out = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < bytes; ++i) out[i] = byteAt(static_cast<uint64_t>(position) + i);
        return readError;
    }
    bool ReadEnoughDataGoingToSleep() override {
        enoughSleeps.fetch_add(1);
        return !Requested_StopReading(1);
    }
    bool NoMoreReadBufferSpaceGoingToSleep() override {
        spaceSleeps.fetch_add(1);
        return !Requested_StopReading(1);
    }
    std::vector<std::pair<uint64_t, uint32_t>> Reads() {
        std::lock_guard<std::mutex> lock(fMutex);
        return reads;
    }

    int batch = 500;
    int32_t readError = 0;
    std::atomic<int> enoughSleeps{0};
    std::atomic<int> spaceSleeps{0};

private:
    cAVFrameQueue* fQueue;
    std::map<uint8_t, std::vector<ScriptFrame>> fFrames;
    std::map<uint8_t, size_t> fNext;
    std::mutex fMutex;
    std::vector<std::pair<uint64_t, uint32_t>> reads;
};

class FrameQueues : public ::testing::Test {
protected:
    void SetUp() override {
        gMaximumReadaHeadTime = 4.0;
        Make(1 << 20, 1000);
    }
    void TearDown() override {
        if (source != nullptr) cBasicClass::Detach(source);
        if (queue != nullptr) cBasicClass::Detach(queue);
        gMaximumReadaHeadTime = 0.0;
    }
    void Make(uint32_t heapBytes, int32_t capacity) {
        heap = new cBigChunkMemoryHeap(heapBytes, 128);
        queue = new cAVFrameQueue(nullptr, heap, capacity, capacity);
        cBasicClass::Detach(heap);  // the queue holds it
        source = new ScriptedSource(&log, queue);
    }
    // Decodes and releases everything read so far of one type; checks each frame's bytes.
    int Consume(uint8_t type, std::vector<ScriptFrame>* seen = nullptr) {
        int n = 0;
        while (queue->FramesToDecode(type) > 0) {
            cMediaFrame* frame = nullptr;
            queue->NextDecompressFrame(nullptr, source, type, &frame);
            if (frame == nullptr) break;
            EXPECT_EQ(frame->fState, kMediaFrame_Read);
            for (uint32_t i = 0; i < frame->fSize; ++i)
                if (frame->fData[i] != byteAt(frame->fFileOffset + i)) {
                    ADD_FAILURE() << "wrong byte in frame at " << frame->fFileOffset;
                    break;
                }
            if (seen != nullptr) seen->push_back({frame->fFileOffset, frame->fSize, frame->fDuration});
            queue->MarkDecompressedFrame(type);
            queue->ReleaseFrame(frame, type);
            ++n;
        }
        return n;
    }

    CallLog log;
    cBigChunkMemoryHeap* heap = nullptr;
    cAVFrameQueue* queue = nullptr;
    ScriptedSource* source = nullptr;
};

// An interleaved file: video frames with audio chunks between them and a few padding gaps,
// one far gap. Every frame's bytes are read exactly once and no byte twice.
TEST_F(FrameQueues, InterleavedFileIsReadWithoutOverlapOrHoles) {
    std::vector<ScriptFrame> video, audio;
    uint64_t at = 100;
    for (int i = 0; i < 40; ++i) {
        video.push_back({at, 3000u + static_cast<uint32_t>(i % 5) * 100u, 0.04});
        at += video.back().size + (i % 7 == 0 ? 64 : 0);  // small padding gaps are read through
        if (i % 4 == 3) {
            audio.push_back({at, 1920, 0.16});
            at += 1920;
        }
        if (i == 20) at += 200000;  // a far gap starts a new block
    }
    source->Use(0, audio);
    source->Use(1, video);
    std::vector<ScriptFrame> seenAudio, seenVideo;
    int blocks = 0;
    while (!queue->ReadNextBlock(nullptr, source, 0.5)) {
        ++blocks;
        Consume(0, &seenAudio);
        Consume(1, &seenVideo);
        ASSERT_LT(blocks, 200);
    }
    Consume(0, &seenAudio);
    Consume(1, &seenVideo);

    auto sameFrames = [](const std::vector<ScriptFrame>& a, const std::vector<ScriptFrame>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].offset != b[i].offset || a[i].size != b[i].size) return false;
        return true;
    };
    EXPECT_TRUE(sameFrames(seenVideo, video));
    EXPECT_TRUE(sameFrames(seenAudio, audio));

    auto reads = source->Reads();
    std::sort(reads.begin(), reads.end());
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].first, reads[i - 1].first + reads[i - 1].second) << "byte read twice";
    // The far gap is never read.
    for (const auto& r : reads) {
        const uint64_t gapStart = video[20].offset + video[20].size + 1920;
        EXPECT_FALSE(r.first < gapStart + 100000 && r.first + r.second > gapStart + 100000);
    }
    EXPECT_EQ(heap->GetUsed(), 0u);
}

// A file with a sound chunk after every picture, the pictures' decoding held up (over the
// maximum read ahead): the sound is read on ahead of the pictures, chunk by chunk, without the
// pictures between its chunks, which it could not take; the pictures are read after, each byte
// once.
TEST_F(FrameQueues, SoundReadAheadOfHeldUpPicturesLeavesThePicturesBetweenItsChunks) {
    std::vector<ScriptFrame> video, audio;
    uint64_t at = 100;
    for (int i = 0; i < 30; ++i) {
        video.push_back({at, 3000, 0.04});
        at += 3000;
        audio.push_back({at, 1920, 0.04});
        at += 1920;
    }
    source->Use(0, audio);
    source->Use(1, video);
    queue->GetQueue(1)->fSecondsToDecode = 5.0;  // the pictures' decoders are full
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 0.5));
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 0.5));
    for (const auto& r : source->Reads())
        for (const ScriptFrame& v : video)
            EXPECT_FALSE(r.first < v.offset + v.size && v.offset < r.first + r.second)
                << "the sound's read at " << r.first << " holds the picture at " << v.offset;
    EXPECT_EQ(Consume(0), 2) << "a chunk a block";
    EXPECT_EQ(Consume(1), 0);
    queue->GetQueue(1)->fSecondsToDecode = 0.0;
    std::vector<ScriptFrame> seenAudio, seenVideo;
    int blocks = 0;
    while (!queue->ReadNextBlock(nullptr, source, 0.5)) {
        Consume(0, &seenAudio);
        Consume(1, &seenVideo);
        ASSERT_LT(++blocks, 200);
    }
    Consume(0, &seenAudio);
    Consume(1, &seenVideo);
    EXPECT_EQ(seenVideo.size(), video.size());
    auto reads = source->Reads();
    std::sort(reads.begin(), reads.end());
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].first, reads[i - 1].first + reads[i - 1].second) << "byte read twice";
    EXPECT_EQ(heap->GetUsed(), 0u);
}

// The type that is behind is read first; a type that holds more than the maximum read ahead
// gives way. Audio and video lie far apart so that each block holds one type.
TEST_F(FrameQueues, TypeChoiceFollowsWhatIsBehind) {
    struct Case {
        const char* name;
        double audioToDecode;  // seconds of audio already waiting to be decoded (fake)
        std::vector<uint8_t> expectedFirstTypes;
    };
    const std::vector<Case> cases = {
        {"balanced: video first, then audio, then video", 0.0, {1, 0, 1, 0}},
        {"audio queue over the maximum: video again", 5.0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<ScriptFrame> video, audio;
        for (int i = 0; i < 100; ++i) video.push_back({static_cast<uint64_t>(i) * 1000, 1000, 0.04});
        for (int i = 0; i < 100; ++i) audio.push_back({1000000 + static_cast<uint64_t>(i) * 500, 500, 0.04});
        source->Use(0, audio);
        source->Use(1, video);
        queue->GetQueue(0)->fSecondsToDecode = c.audioToDecode;
        std::vector<uint8_t> types;
        for (size_t i = 0; i < c.expectedFirstTypes.size(); ++i) {
            const size_t before = source->Reads().size();
            ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 1.0));
            ASSERT_EQ(source->Reads().size(), before + 1);
            types.push_back(source->Reads().back().first >= 1000000 ? 0 : 1);
            Consume(1);
            // the audio frames stay undecoded in the second case
            if (c.audioToDecode == 0.0) Consume(0);
        }
        EXPECT_EQ(types, c.expectedFirstTypes);
    }
}

// With video read 2.0 s ahead and audio 1.0 s, the next block is audio.
TEST_F(FrameQueues, AudioBehindIsReadNext) {
    std::vector<ScriptFrame> video, audio;
    for (int i = 0; i < 100; ++i) video.push_back({static_cast<uint64_t>(i) * 1000, 1000, 0.04});
    for (int i = 0; i < 100; ++i) audio.push_back({1000000 + static_cast<uint64_t>(i) * 500, 500, 0.04});
    source->Use(0, audio);
    source->Use(1, video);
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 2.0));  // video 2.0 s
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 1.0));  // audio 1.0 s
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 1.0));
    const auto reads = source->Reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_LT(reads[0].first, 1000000u);
    EXPECT_GE(reads[1].first, 1000000u);
    EXPECT_GE(reads[2].first, 1000000u);
}

// A heap too small for the next block puts the reader to sleep; releasing the frames of the
// block in the heap frees it and the reader goes on.
TEST_F(FrameQueues, HeapFullSleepsUntilARelease) {
    TearDown();
    gMaximumReadaHeadTime = 100.0;
    Make(64 * 1024, 1000);
    std::vector<ScriptFrame> video;
    for (int i = 0; i < 40; ++i) video.push_back({static_cast<uint64_t>(i) * 10000, 10000, 0.04});
    source->Use(1, video);
    // Each block is at most a quarter of the heap (one frame); six blocks fill it.
    int blocks = 0;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!queue->ReadNextBlock(nullptr, source, 10.0)) {
            ++blocks;
            if (blocks == 8) break;
        }
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return queue->IsReaderSleeping() && source->spaceSleeps.load() > 0; }));
    EXPECT_FALSE(done.load());
    const int readBefore = static_cast<int>(source->Reads().size());
    // Release one frame: its block goes back and the reader wakes.
    cMediaFrame* frame = nullptr;
    queue->NextDecompressFrame(nullptr, source, 1, &frame);
    ASSERT_NE(frame, nullptr);
    queue->MarkDecompressedFrame(1);
    queue->ReleaseFrame(frame, 1);
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(source->Reads().size()) > readBefore; }));
    source->setRequest_StopReading(1);
    queue->WantToStop();
    reader.join();
}

// A frame larger than the whole heap can never be read: the source gets a read error instead
// of a reader asleep for good; a failing read gives its block back.
TEST_F(FrameQueues, UnreadableBlocksEndReadingWithAnError) {
    TearDown();
    gMaximumReadaHeadTime = 4.0;
    Make(64 * 1024, 1000);
    source->Use(1, {{0, 100000, 0.04}});
    EXPECT_TRUE(queue->ReadNextBlock(nullptr, source, 1.0));
    EXPECT_EQ(source->getReadError(), kAVFrameQueue_FrameTooLargeError);

    TearDown();
    gMaximumReadaHeadTime = 4.0;
    Make(1 << 20, 1000);
    source->Use(1, {{0, 1000, 0.04}, {1000, 1000, 0.04}});
    source->readError = 37108;
    EXPECT_TRUE(queue->ReadNextBlock(nullptr, source, 1.0));
    EXPECT_EQ(source->getReadError(), 37108);
    EXPECT_EQ(heap->GetUsed(), 0u);
    EXPECT_EQ(queue->FramesToDecode(1), 0);
}

// A stopped source: its described frames leave from the tail (the last one kept is marked
// last), its read frames leave from the decode cursor and their heap blocks go back.
TEST_F(FrameQueues, StoppedSourceFramesAreDropped) {
    std::vector<ScriptFrame> video;
    for (int i = 0; i < 50; ++i) video.push_back({static_cast<uint64_t>(i) * 100, 100, 0.04});
    source->Use(1, video);
    source->batch = 50;
    ASSERT_FALSE(queue->ReadNextBlock(nullptr, source, 0.39));  // 10 frames read, 40 described
    cFrameQueue* q = queue->GetQueue(1);
    EXPECT_EQ(q->Count(), 50);
    EXPECT_EQ(queue->FramesToDecode(1), 10);
    queue->RemoveRemainingToReadFrames(source, 1);
    EXPECT_EQ(q->Count(), 10);
    EXPECT_TRUE(q->At(q->Tail()).fLastFrame);
    EXPECT_GT(heap->GetUsed(), 0u);
    queue->RemoveRemainingToDecompressFrames(source, 1);
    EXPECT_EQ(q->Count(), 0);
    EXPECT_EQ(queue->FramesToDecode(1), 0);
    EXPECT_EQ(heap->GetUsed(), 0u);
    // The decoder now finds the end.
    cMediaFrame* frame = nullptr;
    source->setReadingFinished(1);
    EXPECT_TRUE(queue->NextDecompressFrame(nullptr, source, 1, &frame));
    EXPECT_EQ(frame, nullptr);
}

// Raised codes: frames for a missing queue, and a full queue.
TEST_F(FrameQueues, RaisedCodes) {
    TearDown();
    heap = new cBigChunkMemoryHeap(1 << 16, 16);
    queue = new cAVFrameQueue(nullptr, heap, 0, 4);
    cBasicClass::Detach(heap);
    source = new ScriptedSource(&log, queue);
    try {
        queue->AddFramesToRead(source, 0, false, 0, 10, 1, 1, 0.1, 0);
        ADD_FAILURE() << "no audio queue";
    } catch (const OS_EngineError& e) {
        EXPECT_EQ(e.code, 33501);
    }
    try {
        queue->AddFramesToRead(source, 1, false, 0, 10, 1, 5, 0.1, 0);
        ADD_FAILURE() << "queue of 4";
    } catch (const OS_EngineError& e) {
        EXPECT_EQ(e.code, 33509);
    }
}

// Decoder waits for read data (bounded, re-checked) and ends when reading finished.
TEST_F(FrameQueues, DecoderWaitsForReaderThenEnds) {
    std::vector<ScriptFrame> video = {{0, 100, 0.04}, {100, 100, 0.04}};
    source->Use(1, video);
    std::atomic<int> got{0};
    std::atomic<bool> ended{false};
    std::thread decoder([&] {
        for (;;) {
            cMediaFrame* frame = nullptr;
            const bool last = queue->NextDecompressFrame(nullptr, source, 1, &frame);
            if (frame != nullptr) {
                got.fetch_add(1);
                queue->MarkDecompressedFrame(1);
                queue->ReleaseFrame(frame, 1);
            }
            if (last) break;
        }
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(got.load(), 0);
    while (!queue->ReadNextBlock(nullptr, source, 1.0)) {
    }
    decoder.join();
    EXPECT_EQ(got.load(), 2);
    EXPECT_TRUE(ended.load());
}

}  // namespace
