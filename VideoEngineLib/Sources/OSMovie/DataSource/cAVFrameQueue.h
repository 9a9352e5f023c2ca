#pragma once
// Compressed frame queues. Each audio and video track owns one cAVFrameQueue: an audio and a
// video ring of compressed-frame descriptions (cMediaFrame), shared by the track's data sources
// one after the other, plus the track's read heap. A source's reader thread describes frames
// into the rings from the movie's sample tables; the pair decides what to read next (adjacent
// frames of both types gathered into one block of at most a quarter of the heap, audio balanced
// against video by how far each is read ahead), reads the block with one uncached read and
// hands the frames to the decoding nodes, which take them in order (NextDecompressFrame), mark
// them decoded (MarkDecompressedFrame) and release them (ReleaseFrame). A heap block goes back
// when the last frame in it is released, which wakes the reader.
//
// Threads and the "thread" arguments:
//  - read side (ReadNextBlock, ReadBlock): the source's reader thread, a cOS_Thread; its stop
//    request (IsStopRequested) ends reading. Null means "no thread object" (never stops by it).
//  - decode side (NextDecompressFrame): the decoding node's cNode_Thread; isThreadRequiredToStop
//    ends the wait. Null likewise. MarkDecompressedFrame and ReleaseFrame may be called from the
//    node thread or the output side.
// Three semaphores: the reader semaphore guards the read side, the ring bookkeeping (count,
// head, tail), the entries' states and blocks, and is where the reader sleeps; each type's
// semaphore guards that type's decode side and is where its decoder sleeps. Lock order: the
// reader semaphore before a type's semaphore. The reader releases its semaphore during a disk
// read and while it asks the source whether to sleep (that question may reach the tracks).
// WakeUpReader, WakeUpDecompressors and WantToStop take no lock. Every wait is bounded and
// re-checks its predicate.
#include <atomic>
#include <cstdint>

#include "OS_Memory.h"
#include "cBasicClass.h"
#include "cOS_Mutex.h"

class cBigChunkMemoryHeap;
class cDataSource;
class cNode_Thread;
class cOS_Thread;
class cTrack_Class;
struct cChunkBlock;

// Raised codes.
constexpr int32_t kAVFrameQueue_FullError = 33509;         // adding to a full queue
constexpr int32_t kAVFrameQueue_EmptyError = 33510;        // releasing or removing from an empty queue
constexpr int32_t kAVFrameQueue_NoMemoryError = 33511;     // no memory for the entries
constexpr int32_t kAVFrameQueue_NoQueueError = 33501;      // frames for a type whose queue does not exist
constexpr int32_t kAVFrameQueue_FrameTooLargeError = 33512;  // a frame larger than the whole heap: never readable

// Entry states.
enum : int32_t {
    kMediaFrame_Free = 0,
    kMediaFrame_Described = 1,  // to read
    kMediaFrame_Read = 3,
    kMediaFrame_Decoded = 4,    // written by the video decompression context only
};

// One compressed frame.
struct cMediaFrame {
    cDataSource* fSource;       // the source that described it (not owned); null when free
    int32_t fSourceUniqueID;
    uint8_t* fData;             // the frame's bytes inside its heap block; null until read
    uint64_t fFileOffset;
    uint32_t fSize;
    double fDuration;           // seconds
    uint32_t fMediaDuration;    // media units (samples of a whole constant-rate sound chunk)
    int32_t fFrameReference;    // ring slot index + 1
    bool fLastFrame;            // the source's last frame of this type
    int32_t fState;
    cChunkBlock* fBlock;        // heap block holding the data, once read
    int32_t fOrdinal;           // 1-based number among the consecutive frames of its source
    uint32_t fFlags;            // always 0 from the movie reader
};

// The engine's ring: one zero-filled allocation of capacity entries; head is the oldest entry,
// tail the last written (-1 when nothing was ever written); count is the span head..tail.
template <class T>
class cQueue {
public:
    explicit cQueue(int32_t capacity, int32_t noMemoryError) : fCapacity(capacity > 0 ? capacity : 1) {
        fEntries = static_cast<T*>(OS_Pointer_AllocateClear(static_cast<int32_t>(sizeof(T)) * fCapacity));
        if (fEntries == nullptr) OS_ThrowEngineError(noMemoryError);
    }
    ~cQueue() { OS_Pointer_Free(fEntries); }
    cQueue(const cQueue&) = delete;
    cQueue& operator=(const cQueue&) = delete;

    int32_t Capacity() const { return fCapacity; }
    int32_t Count() const { return fCount; }
    int32_t Free() const { return fCapacity - fCount; }
    bool IsFull() const { return fCount >= fCapacity; }
    int32_t Head() const { return fHead; }
    int32_t Tail() const { return fTail; }
    int32_t NextIndex(int32_t index) const { return (index + 1) % fCapacity; }
    int32_t PreviousIndex(int32_t index) const { return (index + fCapacity - 1) % fCapacity; }
    // True when the index lies in the occupied span head..tail.
    bool IsInSpan(int32_t index) const {
        return fCount > 0 && index >= 0 && ((index - fHead + fCapacity) % fCapacity) < fCount;
    }
    T& At(int32_t index) { return fEntries[index]; }
    const T& At(int32_t index) const { return fEntries[index]; }
    T* Entries() { return fEntries; }

protected:
    T* fEntries = nullptr;
    int32_t fCapacity;
    int32_t fCount = 0;
    int32_t fHead = 0;
    int32_t fTail = -1;
};

// One type's ring with its add, read and decode cursors.
class cFrameQueue : public cQueue<cMediaFrame> {
public:
    explicit cFrameQueue(int32_t capacity);

    // Releases every entry's block share to the heap, then zeroes all cursors (empty ring).
    void Reset(cBigChunkMemoryHeap* heap);

    // Appends one entry after the tail (33509 when full) and returns it.
    cMediaFrame& Append();
    // Clears the entry and moves the head over every cleared entry at the front.
    void ClearEntry(int32_t index);
    // Takes the tail entry off (RemoveRemainingToReadFrames).
    void DropTail();

    // add side
    int32_t fAddSourceID = 0;
    double fAddSeconds = 0.0;
    int32_t fAddRunCount = 0;
    // read side
    int32_t fReadSourceID = 0;
    int32_t fFramesToRead = 0;
    int32_t fFramesInBlock = 0;
    int32_t fNextReadIndex = 0;
    int32_t fBlockFirstIndex = 0;
    int32_t fBlockEndIndex = 0;
    double fSecondsGathered = 0.0;
    double fSecondsRead = 0.0;
    bool fSourceFullyRead = false;
    uint64_t fReadEnd = 0;  // end offset of the source's frames read so far (the furthest)
    // decode side (the two counts are also read by the reader's choice, hence atomic)
    int32_t fDecodeSourceID = 0;
    std::atomic<int32_t> fFramesToDecode{0};
    int32_t fDecodeIndex = 0;
    bool fLastFrameDecoded = false;
    std::atomic<double> fSecondsToDecode{0.0};
};

class cAVFrameQueue : public cBasicClass {
public:
    // Queues are made only for a capacity above 0. Attaches the heap.
    cAVFrameQueue(cTrack_Class* track, cBigChunkMemoryHeap* heap, int32_t audioCapacity, int32_t videoCapacity);
    ~cAVFrameQueue() override;

    // Reader thread: appends count frames of equal size and duration at consecutive offsets.
    // Returns the source's seconds described but not yet gathered for reading. 33501 without
    // that type's queue, 33509 when the queue fills.
    double AddFramesToRead(cDataSource* source, uint8_t type, bool last, uint64_t fileOffset, uint32_t size,
                           uint32_t mediaDuration, int32_t count, double seconds, uint32_t flags);

    // Reader thread: reads at most one block; true when the source's reading must end.
    bool ReadNextBlock(cOS_Thread* thread, cDataSource* source, double minimumReadAhead);
    // Allocates a heap block (sleeping while there is no space) and reads it. 0 or the read error
    // (33512 for a block the heap can never hold). While it sleeps for a source that has not
    // started and whose frames are all the heap holds, the source's start is held back by the
    // heap (cDataSource::isStartHeldBackByHeap).
    int32_t ReadBlock(cOS_Thread* thread, cDataSource* source, uint64_t fileOffset, uint32_t bytes,
                      int32_t audioFrames, double audioSeconds, int32_t videoFrames, double videoSeconds);

    // Decoding node: the next read frame of the source into *frame (null when none). True when
    // no more will come (the frame is still given when it is the source's last). False without a
    // frame also when the source's start is held back by the heap and the type is not ready: its
    // decoder is to start with what it has and ask again.
    bool NextDecompressFrame(cNode_Thread* thread, cDataSource* source, uint8_t type, cMediaFrame** frame);
    // Decoding node: the source's frame `offset` places after the one NextDecompressFrame gives
    // (0: that one), for a decoder that works on frames ahead. Waits for it to be read like
    // NextDecompressFrame (without its warning); false, and no frame, when the source has no
    // frame there (its last frame comes before), its reading ended, decoding stops, or the
    // start is held back by the heap as for NextDecompressFrame. Moves nothing and releases
    // nothing.
    bool PeekDecompressFrame(cNode_Thread* thread, cDataSource* source, uint8_t type, int32_t offset,
                             cMediaFrame** frame);
    // Moves the decode cursor past the current frame.
    void MarkDecompressedFrame(uint8_t type);
    // Drops the frame and its share of its heap block (the last share frees it, waking the reader).
    void ReleaseFrame(cMediaFrame* frame, uint8_t type);

    // Stopped source: drop its described, unread frames (from the tail back) or its read,
    // undecoded ones (from the decode cursor on).
    void RemoveRemainingToReadFrames(cDataSource* source, uint8_t type);
    void RemoveRemainingToDecompressFrames(cDataSource* source, uint8_t type);

    void WakeUpReader();
    void WakeUpDecompressors();
    void WantToStop();
    // Empties both queues.
    void Reset();

    void LogStatus(uint8_t type);
    void LogGeneralStatus();

    cFrameQueue* GetQueue(uint8_t type) const { return type == 0 ? fAudioQueue : fVideoQueue; }
    cBigChunkMemoryHeap* GetHeap() const { return fHeap; }
    cTrack_Class* GetTrack() const { return fTrack; }
    uint32_t GetLargestFrameSize() const { return fLargestFrameSize.load(std::memory_order_relaxed); }
    bool IsReaderSleeping() const { return fReaderSleeping.load(std::memory_order_acquire); }
    // Lock-free snapshots for status lines and tests (exact only while the queue is quiet).
    int32_t FramesToDecode(uint8_t type);
    double SecondsToDecode(uint8_t type);

    static constexpr int32_t kRefillThreshold = 500;

private:
    cOS_Semaphore* TypeSemaphore(uint8_t type) { return type == 0 ? fAudioSemaphore : fVideoSemaphore; }
    bool SourceUses(cDataSource* source, uint8_t type);
    // Restarts the read cursor of the queue for this source when it was on another one.
    void StartReadSide(cFrameQueue* queue, cDataSource* source);
    // True when the entry at the read cursor is a described frame of this source.
    bool HasDescribed(cFrameQueue* queue, cDataSource* source);
    bool ReadsBehind(cFrameQueue* queue, cDataSource* source, uint64_t offset);
    // Ends the source's reading: both queues fully read, a gathered unread block given back.
    bool EndReading(cDataSource* source);
    // The file span of the block being gathered.
    struct BlockSpan {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    // The steps of ReadNextBlock, under the reader semaphore.
    bool ChooseTypeToRead(cDataSource* source, bool usesAudio, bool usesVideo, double maximum, bool forced,
                          uint8_t* chosen);
    cMediaFrame* NextFrameToGather(cFrameQueue* queue, cDataSource* source, uint8_t type);
    bool GatherFrame(cFrameQueue* queue, const cMediaFrame& entry);
    void GatherAdjacentFrames(cFrameQueue* queue, cFrameQueue* otherQueue, cDataSource* source, uint8_t type,
                              double minimumReadAhead, uint32_t quarterHeap, BlockSpan* block);
    void GatherFramesInside(cFrameQueue* queue, cDataSource* source, uint8_t type, const BlockSpan& block);
    bool ReadGatheredBlock(cOS_Thread* thread, cDataSource* source, uint8_t type, cFrameQueue* queue,
                           cFrameQueue* otherQueue, const BlockSpan& block);
    void SleepWhileReadAhead(cDataSource* source);
    void SleepOneWait();
    // Whether no heap block is held by another source's frames (reader semaphore held).
    bool HeapHoldsOnly(cDataSource* source);
    // Marks (or clears) the source's start as held back by the heap and wakes its decoders.
    void HoldBackStart(cDataSource* source, bool held);
    // Whether a decoder of the type waiting for the source's frames is to give up its wait: the
    // source's start is held back by the heap and the type is not ready yet.
    static bool StartHeldBack(cDataSource* source, uint8_t type);
    void GiveBackBlock(cFrameQueue* queue);
    void ReleaseBlockShare(cMediaFrame& entry);

    cTrack_Class* fTrack;
    cFrameQueue* fAudioQueue = nullptr;
    cFrameQueue* fVideoQueue = nullptr;
    cOS_Semaphore fReaderSemaphore;
    cOS_Semaphore* fAudioSemaphore = nullptr;
    cOS_Semaphore* fVideoSemaphore = nullptr;
    std::atomic<uint32_t> fLargestFrameSize{0};
    cBigChunkMemoryHeap* fHeap;
    int32_t fRefillThreshold = kRefillThreshold;
    std::atomic<bool> fReaderSleeping{false};
    std::atomic<double> fSleepStartedAt{0.0};
    std::atomic<double> fWokeAt{0.0};
};
