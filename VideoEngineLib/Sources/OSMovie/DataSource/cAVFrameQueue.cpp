#include "cAVFrameQueue.h"

#include <algorithm>
#include <cstring>

#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cBigChunkMemoryHeap.h"
#include "cDataSource.h"
#include "cNoCachedFile.h"
#include "cNode_Graph.h"
#include "cOS_Thread.h"
#include "cTrack_Class.h"

namespace {
// Bounds of the waits; each is followed by a re-check of its predicate.
constexpr uint64_t kReaderWaitNanos = 20000000ULL;      // reader: enough read ahead, or no heap space
constexpr uint64_t kDecoderWaitNanos = 20000000ULL;     // decoder: waiting for read data

bool threadStops(cOS_Thread* thread) { return thread != nullptr && thread->IsStopRequested(); }
bool nodeStops(cNode_Thread* thread) { return thread != nullptr && thread->isThreadRequiredToStop(); }
const char* typeName(uint8_t type) { return type == 0 ? "Audio" : "Video"; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// cFrameQueue

cFrameQueue::cFrameQueue(int32_t capacity) : cQueue<cMediaFrame>(capacity, kAVFrameQueue_NoMemoryError) {}

void cFrameQueue::Reset(cBigChunkMemoryHeap* heap) {
    for (int32_t i = 0, index = fHead; i < fCount; ++i, index = NextIndex(index)) {
        cMediaFrame& entry = fEntries[index];
        if (entry.fBlock != nullptr) {
            if (--entry.fBlock->fUserValue <= 0 && heap != nullptr) heap->Free(entry.fBlock);
        }
    }
    std::memset(static_cast<void*>(fEntries), 0, sizeof(cMediaFrame) * static_cast<size_t>(fCapacity));
    fCount = 0;
    fHead = 0;
    fTail = -1;
    fAddSourceID = 0;
    fAddSeconds = 0.0;
    fAddRunCount = 0;
    fReadSourceID = 0;
    fFramesToRead = 0;
    fFramesInBlock = 0;
    fNextReadIndex = 0;
    fBlockFirstIndex = 0;
    fBlockEndIndex = 0;
    fSecondsGathered = 0.0;
    fSecondsRead = 0.0;
    fSourceFullyRead = false;
    fReadEnd = 0;
    fDecodeSourceID = 0;
    fFramesToDecode = 0;
    fDecodeIndex = 0;
    fLastFrameDecoded = false;
    fSecondsToDecode = 0.0;
}

cMediaFrame& cFrameQueue::Append() {
    if (IsFull()) OS_ThrowEngineError(kAVFrameQueue_FullError);
    fTail = NextIndex(fTail < 0 ? fCapacity - 1 : fTail);
    if (fCount == 0) fHead = fTail;
    ++fCount;
    return fEntries[fTail];
}

void cFrameQueue::ClearEntry(int32_t index) {
    cMediaFrame& entry = fEntries[index];
    entry.fSource = nullptr;
    entry.fSourceUniqueID = 0;
    entry.fData = nullptr;
    entry.fBlock = nullptr;
    entry.fState = kMediaFrame_Free;
    // The head moves over every cleared entry at the front; an entry released ahead of an older
    // one keeps its slot until the older one goes too.
    while (fCount > 0 && fEntries[fHead].fSource == nullptr) {
        fHead = NextIndex(fHead);
        --fCount;
    }
}

void cFrameQueue::DropTail() {
    if (fCount == 0) OS_ThrowEngineError(kAVFrameQueue_EmptyError);
    std::memset(static_cast<void*>(&fEntries[fTail]), 0, sizeof(cMediaFrame));
    fTail = PreviousIndex(fTail);
    --fCount;
    if (fCount == 0) fHead = NextIndex(fTail);
}

// ---------------------------------------------------------------------------------------------
// cAVFrameQueue

cAVFrameQueue::cAVFrameQueue(cTrack_Class* track, cBigChunkMemoryHeap* heap, int32_t audioCapacity,
                             int32_t videoCapacity)
    : fTrack(track), fReaderSemaphore("cAVFrameQueue"), fHeap(cBasicClass::AttachAs(heap)) {
    try {
        if (audioCapacity > 0) {
            fAudioQueue = new cFrameQueue(audioCapacity);
            fAudioSemaphore = new cOS_Semaphore("cAVFrameQueue");
            fAudioQueue->Reset(nullptr);
        }
        if (videoCapacity > 0) {
            fVideoQueue = new cFrameQueue(videoCapacity);
            fVideoSemaphore = new cOS_Semaphore("cAVFrameQueue");
            fVideoQueue->Reset(nullptr);
        }
    } catch (...) {
        delete fAudioQueue;
        delete fVideoQueue;
        OS_DetachAndClear(fAudioSemaphore);
        OS_DetachAndClear(fVideoSemaphore);
        OS_DetachAndClear(fHeap);
        throw;
    }
}

cAVFrameQueue::~cAVFrameQueue() {
    {
        cOS_MutexReentry lock(&fReaderSemaphore);
        if (fAudioQueue != nullptr) fAudioQueue->Reset(fHeap);
        if (fVideoQueue != nullptr) fVideoQueue->Reset(fHeap);
    }
    OS_DetachAndClear(fAudioSemaphore);
    OS_DetachAndClear(fVideoSemaphore);
    delete fAudioQueue;
    delete fVideoQueue;
    fAudioQueue = fVideoQueue = nullptr;
    OS_DetachAndClear(fHeap);
    OS_Debug_Log("cAVFrameQueue has been Released.\n");
}

bool cAVFrameQueue::SourceUses(cDataSource* source, uint8_t type) {
    return source != nullptr && GetQueue(type) != nullptr && source->isUsingTrackType(type);
}

double cAVFrameQueue::AddFramesToRead(cDataSource* source, uint8_t type, bool last, uint64_t fileOffset,
                                      uint32_t size, uint32_t mediaDuration, int32_t count, double seconds,
                                      uint32_t flags) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || source == nullptr) OS_ThrowEngineError(kAVFrameQueue_NoQueueError);
    cOS_MutexReentry lock(&fReaderSemaphore);
    const int32_t id = source->getUniqueID();
    for (int32_t i = 0; i < count; ++i) {
        if (queue->fAddSourceID == id) {
            queue->fAddSeconds += seconds;
            queue->fAddRunCount += 1;
        } else {
            queue->fAddSourceID = id;
            queue->fAddSeconds = seconds;
            queue->fAddRunCount = 1;
        }
        cMediaFrame& entry = queue->Append();
        entry.fSource = source;
        entry.fSourceUniqueID = id;
        entry.fData = nullptr;
        entry.fFileOffset = fileOffset;
        entry.fSize = size;
        entry.fDuration = seconds;
        entry.fMediaDuration = mediaDuration;
        entry.fFrameReference = queue->Tail() + 1;
        entry.fLastFrame = last && i == count - 1;
        entry.fState = kMediaFrame_Described;
        entry.fBlock = nullptr;
        entry.fOrdinal = queue->fAddRunCount;
        entry.fFlags = flags;
        fileOffset += size;
        queue->fFramesToRead += 1;
    }
    uint32_t largest = fLargestFrameSize.load(std::memory_order_relaxed);
    if (size > largest) fLargestFrameSize.store(size, std::memory_order_relaxed);
    if (queue->fAddSourceID != id) return 0.0;
    return queue->fAddSeconds - (queue->fReadSourceID == id ? queue->fSecondsGathered : 0.0);
}

void cAVFrameQueue::StartReadSide(cFrameQueue* queue, cDataSource* source) {
    const int32_t id = source->getUniqueID();
    if (queue->fReadSourceID == id) return;
    queue->fReadSourceID = id;
    queue->fFramesInBlock = 0;
    queue->fSecondsGathered = 0.0;
    queue->fSecondsRead = 0.0;
    queue->fSourceFullyRead = false;
    queue->fReadEnd = 0;
    // The source's frames start at its first described entry (after whatever the previous
    // source left), else right after the tail, where they will be appended.
    int32_t index = queue->NextIndex(queue->Tail() < 0 ? queue->Capacity() - 1 : queue->Tail());
    for (int32_t i = 0, at = queue->Head(); i < queue->Count(); ++i, at = queue->NextIndex(at)) {
        const cMediaFrame& entry = queue->At(at);
        if (entry.fSourceUniqueID == id && entry.fState == kMediaFrame_Described) {
            index = at;
            break;
        }
    }
    queue->fNextReadIndex = index;
    queue->fBlockFirstIndex = queue->fBlockEndIndex = index;
}

bool cAVFrameQueue::HasDescribed(cFrameQueue* queue, cDataSource* source) {
    const int32_t index = queue->fNextReadIndex;
    if (!queue->IsInSpan(index)) return false;
    const cMediaFrame& entry = queue->At(index);
    return entry.fSource == source && entry.fSourceUniqueID == source->getUniqueID() &&
           entry.fState == kMediaFrame_Described;
}

void cAVFrameQueue::GiveBackBlock(cFrameQueue* queue) {
    if (queue->fFramesInBlock == 0) return;
    queue->fNextReadIndex = queue->fBlockFirstIndex;
    queue->fFramesToRead += queue->fFramesInBlock;
    queue->fFramesInBlock = 0;
    queue->fSecondsGathered = queue->fSecondsRead;
}

bool cAVFrameQueue::EndReading(cDataSource* source) {
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        cFrameQueue* queue = GetQueue(type);
        if (queue == nullptr) continue;
        if (source != nullptr) StartReadSide(queue, source);
        GiveBackBlock(queue);
        queue->fSourceFullyRead = true;
    }
    return true;
}

// Each round chooses the type to read, gathers a block of its adjacent frames with the other
// type's frames inside it and reads it; a round that gathers nothing sleeps while the source has
// read far enough ahead.
bool cAVFrameQueue::ReadNextBlock(cOS_Thread* thread, cDataSource* source, double minimumReadAhead) {
    if (source == nullptr) return true;
    cOS_MutexReentry lock(&fReaderSemaphore);
    const uint32_t quarterHeap = fHeap != nullptr ? fHeap->GetSize() / 4 : 0;
    for (;;) {
        if (threadStops(thread) || source->Requested_StopReading(1)) return EndReading(source);
        const bool usesAudio = SourceUses(source, 0);
        const bool usesVideo = SourceUses(source, 1);
        if (!usesAudio && !usesVideo) return EndReading(source);
        if (usesAudio) StartReadSide(fAudioQueue, source);
        if (usesVideo) StartReadSide(fVideoQueue, source);
        const double maximum = gMaximumReadaHeadTime.load(std::memory_order_relaxed);
        const bool forced = source->isStartedByForceSwitch();

        uint8_t type = 0;
        if (!ChooseTypeToRead(source, usesAudio, usesVideo, maximum, forced, &type)) return EndReading(source);
        cFrameQueue* queue = GetQueue(type);
        const uint8_t otherType = type == 0 ? 1 : 0;
        cFrameQueue* otherQueue = (type == 0 ? usesVideo : usesAudio) ? GetQueue(otherType) : nullptr;

        BlockSpan block;
        if (queue->fSecondsToDecode < maximum || (forced && !source->canDecompressingStart(type)))
            GatherAdjacentFrames(queue, otherQueue, source, type, minimumReadAhead, quarterHeap, &block);
        if (queue->fFramesInBlock > 0) {
            if (otherQueue != nullptr && !otherQueue->fSourceFullyRead)
                GatherFramesInside(otherQueue, source, otherType, block);
            return ReadGatheredBlock(thread, source, type, queue, otherQueue, block);
        }

        // Nothing gathered: the source is read to its end, or has read far enough ahead.
        if ((!usesAudio || fAudioQueue->fSourceFullyRead) && (!usesVideo || fVideoQueue->fSourceFullyRead))
            return EndReading(source);
        if (threadStops(thread) || source->Requested_StopReading(1)) return EndReading(source);
        SleepWhileReadAhead(source);
    }
}

// The type that is read less far goes first; a type whose decoders hold more than the maximum
// read ahead gives way, unless a force-switched clip's type still waits to start decoding. A
// type read to its end gives way to the other; false when both are.
bool cAVFrameQueue::ChooseTypeToRead(cDataSource* source, bool usesAudio, bool usesVideo, double maximum, bool forced,
                                     uint8_t* chosen) {
    uint8_t type;
    const bool freeChoice = usesAudio && usesVideo;
    if (!freeChoice) {
        type = usesVideo ? 1 : 0;
    } else if (fVideoQueue->fSecondsRead <= fAudioQueue->fSecondsRead) {
        if (forced && !source->canDecompressingStart(1))
            type = 1;
        else
            type = fVideoQueue->fSecondsToDecode <= maximum ? 1 : 0;
    } else {
        if (forced && !source->canDecompressingStart(0))
            type = 0;
        else
            type = fAudioQueue->fSecondsToDecode <= maximum ? 0 : 1;
    }
    if (GetQueue(type)->fSourceFullyRead) {
        const uint8_t other = type == 0 ? 1 : 0;
        if (!freeChoice || GetQueue(other)->fSourceFullyRead) return false;
        type = other;
    }
    *chosen = type;
    return true;
}

// The entry at the queue's read cursor when it is a described frame of the source, after asking
// the source to describe more when there is none and the ring has room for a batch. Null when
// there is none; the source is then read to its end for this type unless the ring was full.
cMediaFrame* cAVFrameQueue::NextFrameToGather(cFrameQueue* queue, cDataSource* source, uint8_t type) {
    if (!HasDescribed(queue, source)) {
        if (queue->Free() < fRefillThreshold) return nullptr;
        source->AddMoreFramesInfo(type);
        if (!HasDescribed(queue, source)) {
            queue->fSourceFullyRead = true;
            return nullptr;
        }
    }
    return &queue->At(queue->fNextReadIndex);
}

// True when the queue's next frame of the source to read lies before `offset` in the file.
bool cAVFrameQueue::ReadsBehind(cFrameQueue* queue, cDataSource* source, uint64_t offset) {
    return !queue->fSourceFullyRead && HasDescribed(queue, source) && queue->At(queue->fNextReadIndex).fFileOffset < offset;
}

// Takes the frame at the read cursor into the block. True when it was the source's last.
bool cAVFrameQueue::GatherFrame(cFrameQueue* queue, const cMediaFrame& entry) {
    queue->fNextReadIndex = queue->NextIndex(queue->fNextReadIndex);
    queue->fFramesToRead -= 1;
    queue->fFramesInBlock += 1;
    queue->fSecondsGathered += entry.fDuration;
    if (!entry.fLastFrame) return false;
    queue->fSourceFullyRead = true;
    return true;
}

// The chosen type's frames that follow one another in the file, until the block holds the
// minimum read ahead or a quarter of the heap.
void cAVFrameQueue::GatherAdjacentFrames(cFrameQueue* queue, cFrameQueue* otherQueue, cDataSource* source,
                                         uint8_t type, double minimumReadAhead, uint32_t quarterHeap,
                                         BlockSpan* block) {
    queue->fBlockFirstIndex = queue->fNextReadIndex;
    for (;;) {
        const double blockSeconds = queue->fSecondsGathered - queue->fSecondsRead;
        if (queue->fFramesInBlock > 0 &&
            (blockSeconds >= minimumReadAhead || block->end - block->start >= quarterHeap))
            break;
        cMediaFrame* entry = NextFrameToGather(queue, source, type);
        if (entry == nullptr) break;
        const uint64_t start = entry->fFileOffset;
        const uint64_t end = start + entry->fSize;
        if (queue->fFramesInBlock == 0) {
            block->start = start;
            block->end = end;
        } else {
            // Small gaps (up to the largest frame seen) are read through; a frame behind the
            // block or far beyond it starts the next block, and so does one that would take the
            // block past a quarter of the heap.
            if (start < block->start || start > block->end + GetLargestFrameSize()) break;
            // A gap that may hold bytes of the other type read already is not read again: the
            // block ends before it. Nor is one while the other type's reading lies behind the
            // block: its frames in the gap would not come along (they come from its read cursor
            // on), and it would read them again.
            if (start > block->end && otherQueue != nullptr &&
                (otherQueue->fReadEnd > block->end || ReadsBehind(otherQueue, source, block->start)))
                break;
            if (std::max(block->end, end) - block->start > quarterHeap) break;
            block->end = std::max(block->end, end);
        }
        if (GatherFrame(queue, *entry)) break;
    }
    queue->fBlockEndIndex = queue->fNextReadIndex;
}

// The other type's frames that lie wholly inside the block come along with it.
void cAVFrameQueue::GatherFramesInside(cFrameQueue* queue, cDataSource* source, uint8_t type,
                                       const BlockSpan& block) {
    queue->fBlockFirstIndex = queue->fNextReadIndex;
    for (;;) {
        cMediaFrame* entry = NextFrameToGather(queue, source, type);
        if (entry == nullptr) break;
        if (entry->fFileOffset < block.start || entry->fFileOffset + entry->fSize > block.end) break;
        if (GatherFrame(queue, *entry)) break;
    }
    queue->fBlockEndIndex = queue->fNextReadIndex;
}

// Reads the gathered block with one read. True when the source's reading ends: a read error
// (the first one stays the source's) or a stop.
bool cAVFrameQueue::ReadGatheredBlock(cOS_Thread* thread, cDataSource* source, uint8_t type, cFrameQueue* queue,
                                      cFrameQueue* otherQueue, const BlockSpan& block) {
    auto framesOf = [](cFrameQueue* q) { return q != nullptr ? q->fFramesInBlock : 0; };
    auto secondsOf = [](cFrameQueue* q) {
        return q != nullptr && q->fFramesInBlock > 0 ? q->fSecondsGathered - q->fSecondsRead : 0.0;
    };
    cFrameQueue* audio = type == 0 ? queue : otherQueue;
    cFrameQueue* video = type == 1 ? queue : otherQueue;
    const int32_t status = ReadBlock(thread, source, block.start, static_cast<uint32_t>(block.end - block.start),
                                     framesOf(audio), secondsOf(audio), framesOf(video), secondsOf(video));
    if (status != 0) {
        OS_Debug_Error("#### cAVFrameQueue::ReadNextBlock read error %d (File Unique ID: %d) ####\n",
                       static_cast<int>(status), static_cast<int>(source->getUniqueID()));
        source->setReadError(status);
        return EndReading(source);
    }
    if (threadStops(thread) || source->Requested_StopReading(1)) return EndReading(source);
    return false;
}

// Asks the source whether to sleep and sleeps one wait bound (or until woken). The question may
// reach the tracks (a force switch stops older clips): it is asked without the reader
// semaphore, so that no track lock is ever taken below it.
void cAVFrameQueue::SleepWhileReadAhead(cDataSource* source) {
    fReaderSemaphore.Unlock();
    const bool sleep = source->ReadEnoughDataGoingToSleep();
    fReaderSemaphore.Lock();
    if (sleep) SleepOneWait();
}

// One wait bound of the reader's sleep (or until woken), under the reader semaphore, with the
// times the status log shows.
void cAVFrameQueue::SleepOneWait() {
    fReaderSleeping.store(true, std::memory_order_release);
    fSleepStartedAt.store(OS_HostTimeBase::GetCurrentTimeInSeconds(), std::memory_order_relaxed);
    fReaderSemaphore.WaitFor(kReaderWaitNanos);
    fWokeAt.store(OS_HostTimeBase::GetCurrentTimeInSeconds(), std::memory_order_relaxed);
    fReaderSleeping.store(false, std::memory_order_release);
}

bool cAVFrameQueue::HeapHoldsOnly(cDataSource* source) {
    const int32_t id = source->getUniqueID();
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        cFrameQueue* queue = GetQueue(type);
        if (queue == nullptr) continue;
        for (int32_t i = 0, index = queue->Head(); i < queue->Count(); ++i, index = queue->NextIndex(index)) {
            const cMediaFrame& entry = queue->At(index);
            if (entry.fBlock != nullptr && entry.fSourceUniqueID != id) return false;
        }
    }
    return true;
}

void cAVFrameQueue::HoldBackStart(cDataSource* source, bool held) {
    if (source->isStartHeldBackByHeap() == held) return;
    source->setStartHeldBackByHeap(held);
    if (!held) return;
    OS_ProgressLog(
        "cAVFrameQueue::ReadBlock (File Unique ID: %d) the heap (%u bytes) holds no more of the clip before its start: "
        "it starts with what is decoded\n",
        static_cast<int>(source->getUniqueID()), static_cast<unsigned>(fHeap->GetSize()));
    WakeUpDecompressors();
}

bool cAVFrameQueue::StartHeldBack(cDataSource* source, uint8_t type) {
    return source->isStartHeldBackByHeap() && !source->isOutputReady(type);
}

int32_t cAVFrameQueue::ReadBlock(cOS_Thread* thread, cDataSource* source, uint64_t fileOffset, uint32_t bytes,
                                 int32_t audioFrames, double audioSeconds, int32_t videoFrames, double videoSeconds) {
    if (fHeap == nullptr || source == nullptr) return 0;
    cOS_MutexReentry lock(&fReaderSemaphore);
    // A block the whole heap cannot hold would keep the reader asleep for good.
    if (bytes > fHeap->GetSize()) return kAVFrameQueue_FrameTooLargeError;
    // Room to start the bytes where they lie within a block of the file, so that the uncached
    // reader puts them straight into the heap (given up when the heap is too small for it).
    constexpr uint32_t kBlock = cNoCachedFile::kPlacementAlignment;
    const uint32_t slack = fHeap->GetSize() >= kBlock && bytes <= fHeap->GetSize() - (kBlock - 1) ? kBlock - 1 : 0;
    cChunkBlock* block = nullptr;
    for (;;) {
        if (threadStops(thread) || source->Requested_StopReading(1)) {
            HoldBackStart(source, false);
            return 0;
        }
        block = fHeap->Allocate(bytes + slack, audioFrames + videoFrames);
        if (block != nullptr) break;
        // Before its start a clip frees nothing: each decoded frame keeps its compressed bytes
        // until it is shown. When the heap holds nothing else, no room will come until the clip
        // starts, so it starts with what it has instead of waiting for frames that cannot come.
        bool waitsForItsStart = false;
        for (uint8_t type : {uint8_t{0}, uint8_t{1}})
            if (source->isUsingTrackType(type) && !source->isOutputStarted(type)) waitsForItsStart = true;
        HoldBackStart(source, waitsForItsStart && HeapHoldsOnly(source));
        fReaderSemaphore.Unlock();
        const bool sleep = source->NoMoreReadBufferSpaceGoingToSleep();
        fReaderSemaphore.Lock();
        if (sleep) SleepOneWait();
    }
    HoldBackStart(source, false);
    // The disk read runs without the reader semaphore, so that releases go on meanwhile.
    fReaderSemaphore.Unlock();
    uint8_t* data = block->fAddress;
    if (slack != 0) data += (fileOffset - reinterpret_cast<uintptr_t>(data)) % kBlock;
    const int32_t status = source->ReadData(data, static_cast<int64_t>(fileOffset),
                                            static_cast<int32_t>(bytes), std::max(audioSeconds, videoSeconds),
                                            audioFrames, videoFrames);
    fReaderSemaphore.Lock();
    if (status != 0) {
        // Nothing of the block will be decoded: it goes back at once.
        fHeap->Free(block);
        return status;
    }
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        const int32_t frames = type == 0 ? audioFrames : videoFrames;
        cFrameQueue* queue = GetQueue(type);
        if (frames <= 0 || queue == nullptr) continue;
        for (int32_t i = 0, index = queue->fBlockFirstIndex; i < frames; ++i, index = queue->NextIndex(index)) {
            cMediaFrame& entry = queue->At(index);
            entry.fBlock = block;
            entry.fData = data + (entry.fFileOffset - fileOffset);
            entry.fState = kMediaFrame_Read;
            queue->fReadEnd = std::max(queue->fReadEnd, entry.fFileOffset + entry.fSize);
        }
        const double seconds = queue->fSecondsGathered - queue->fSecondsRead;
        queue->fSecondsRead = queue->fSecondsGathered;
        queue->fFramesInBlock = 0;
        cOS_Semaphore* semaphore = TypeSemaphore(type);
        cOS_MutexReentry typeLock(semaphore);
        queue->fFramesToDecode += frames;
        queue->fSecondsToDecode += seconds;
        semaphore->NotifyAll();
    }
    if (gLog_Read_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_LogRealTime(
            "cAVFrameQueue::ReadBlock (File Unique ID: %d) Audio Frames: %d, Video Frames: %d (to decompress Audio: %d, "
            "Video: %d)\n",
            static_cast<int>(source->getUniqueID()), static_cast<int>(audioFrames), static_cast<int>(videoFrames),
            fAudioQueue != nullptr ? static_cast<int>(fAudioQueue->fFramesToDecode.load()) : 0,
            fVideoQueue != nullptr ? static_cast<int>(fVideoQueue->fFramesToDecode.load()) : 0);
    return status;
}

bool cAVFrameQueue::NextDecompressFrame(cNode_Thread* thread, cDataSource* source, uint8_t type,
                                        cMediaFrame** frame) {
    if (frame != nullptr) *frame = nullptr;
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || source == nullptr || frame == nullptr) return true;
    cMediaFrame* skipped = nullptr;
    bool result;
    {
        cOS_Semaphore* semaphore = TypeSemaphore(type);
        cOS_MutexReentry lock(semaphore);
        const int32_t id = source->getUniqueID();
        if (queue->fDecodeSourceID != id) {
            queue->fDecodeSourceID = id;
            queue->fLastFrameDecoded = false;
        }
        if (queue->fLastFrameDecoded) return true;
        if (nodeStops(thread) || source->Requested_StopDecompressing(type)) return true;
        bool warned = false;
        double waitStart = 0.0;
        while (queue->fFramesToDecode <= 0) {
            if (source->isReadingFinished(type) || nodeStops(thread) || source->Requested_StopDecompressing(type))
                return true;
            if (!warned) {
                warned = true;
                waitStart = OS_HostTimeBase::GetCurrentTimeInSeconds();
                // The warning reaches the application: sent without holding the queue's lock.
                semaphore->Unlock();
                if (type == 0)
                    source->SendError(fTrack, kOS_Movie_ErrorType_Warning, -20010, 0.0,
                                      "####Audio: Waiting for Read to finish...(just not ideal)####");
                else
                    source->SendError(fTrack, kOS_Movie_ErrorType_Warning, -20009, 0.0,
                                      "####Video: Waiting for Read to finish...(just not ideal)####");
                semaphore->Lock();
                continue;
            }
            semaphore->WaitFor(kDecoderWaitNanos);
            // No more of the clip can be read before it starts: the caller gets no frame now.
            if (queue->fFramesToDecode <= 0 && StartHeldBack(source, type)) return false;
        }
        if (warned && gLog_Decompress_Performance_On.load(std::memory_order_relaxed))
            OS_Debug_LogRealTime("Waited %d miliseconds for read data.",
                                 static_cast<int>((OS_HostTimeBase::GetCurrentTimeInSeconds() - waitStart) * 1000.0));
        cMediaFrame& entry = queue->At(queue->fDecodeIndex);
        if (entry.fSourceUniqueID == id && entry.fSource == source) {
            *frame = &entry;
            return entry.fLastFrame;
        }
        // A source that has read everything without a single frame of this type (a movie without
        // captions, a clip whose span is empty) has no end to mark: the newer source's frame is its
        // plain successor.
        if (entry.fSourceUniqueID > id && source->isReadingFinished(type) && source->getReadFrameCount(type) == 0)
            return true;
        const int32_t ordinal = entry.fOrdinal, reference = entry.fFrameReference, frameID = entry.fSourceUniqueID;
        semaphore->Unlock();
        source->SendError(fTrack, kOS_Movie_ErrorType_Warning, -20013, 0.0,
                          "####%s: NextDecompressFrame the Datasource did not mark GOOD the end of Frame (this FrameID: "
                          "%d, Index: %d, Frame File Unique ID: %d, Current File Unique ID: %d))...@#$",
                          typeName(type), static_cast<int>(ordinal), static_cast<int>(reference),
                          static_cast<int>(frameID), static_cast<int>(id));
        if (fTrack != nullptr) fTrack->LogStatus();
        semaphore->Lock();
        // The entry may have moved on meanwhile: look again.
        if (queue->fFramesToDecode <= 0) return false;
        cMediaFrame& now = queue->At(queue->fDecodeIndex);
        if (now.fSourceUniqueID == id && now.fSource == source) return false;
        if (now.fSourceUniqueID > id) return true;
        // An older source's frame: skipped as if decoded, its share given back below.
        queue->fSecondsToDecode -= now.fDuration;
        queue->fFramesToDecode -= 1;
        queue->fDecodeIndex = queue->NextIndex(queue->fDecodeIndex);
        skipped = &now;
        result = false;
    }
    ReleaseFrame(skipped, type);
    return result;
}

bool cAVFrameQueue::PeekDecompressFrame(cNode_Thread* thread, cDataSource* source, uint8_t type, int32_t offset,
                                        cMediaFrame** frame) {
    if (frame != nullptr) *frame = nullptr;
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || source == nullptr || frame == nullptr || offset < 0) return false;
    cOS_Semaphore* semaphore = TypeSemaphore(type);
    cOS_MutexReentry lock(semaphore);
    const int32_t id = source->getUniqueID();
    if (queue->fDecodeSourceID != id || queue->fLastFrameDecoded) return false;
    while (queue->fFramesToDecode <= offset) {
        if (source->isReadingFinished(type) || nodeStops(thread) || source->Requested_StopDecompressing(type))
            return false;
        semaphore->WaitFor(kDecoderWaitNanos);
        if (queue->fFramesToDecode <= offset && StartHeldBack(source, type)) return false;
    }
    int32_t index = queue->fDecodeIndex;
    for (int32_t i = 0; i <= offset; ++i) {
        const cMediaFrame& entry = queue->At(index);
        if (entry.fSourceUniqueID != id || entry.fSource != source) return false;
        if (i == offset) break;
        if (entry.fLastFrame) return false;
        index = queue->NextIndex(index);
    }
    *frame = &queue->At(index);
    return true;
}

void cAVFrameQueue::MarkDecompressedFrame(uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr) return;
    {
        cOS_MutexReentry lock(TypeSemaphore(type));
        if (queue->fFramesToDecode <= 0) return;
        const cMediaFrame& entry = queue->At(queue->fDecodeIndex);
        queue->fSecondsToDecode -= entry.fDuration;
        if (queue->fSecondsToDecode.load() < 0.0) queue->fSecondsToDecode = 0.0;
        if (entry.fLastFrame) queue->fLastFrameDecoded = true;
        queue->fFramesToDecode -= 1;
        queue->fDecodeIndex = queue->NextIndex(queue->fDecodeIndex);
    }
    // Less is waiting to be decoded: a reader that had enough may read on.
    fReaderSemaphore.Notify();
}

void cAVFrameQueue::ReleaseBlockShare(cMediaFrame& entry) {
    if (entry.fBlock == nullptr) return;
    cChunkBlock* block = entry.fBlock;
    entry.fBlock = nullptr;
    block->fUserValue -= 1;
    if (block->fUserValue <= 0) {
        if (fHeap != nullptr) fHeap->Free(block);
        fReaderSemaphore.NotifyAll();
        if (gLog_Release_Performance_On.load(std::memory_order_relaxed))
            OS_Debug_LogRealTime("cAVFrameQueue::ReleaseFrame chunk freed\n");
    } else if (gLog_Release_Performance_On.load(std::memory_order_relaxed)) {
        OS_Debug_LogRealTime("cAVFrameQueue::ReleaseFrame chunk reference count %d\n",
                             static_cast<int>(block->fUserValue));
    }
}

void cAVFrameQueue::ReleaseFrame(cMediaFrame* frame, uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || frame == nullptr) return;
    cOS_MutexReentry lock(&fReaderSemaphore);
    const int32_t index = static_cast<int32_t>(frame - queue->Entries());
    if (index < 0 || index >= queue->Capacity()) return;
    if (queue->Count() == 0 || frame->fSource == nullptr) OS_ThrowEngineError(kAVFrameQueue_EmptyError);
    ReleaseBlockShare(*frame);
    queue->ClearEntry(index);
}

void cAVFrameQueue::RemoveRemainingToReadFrames(cDataSource* source, uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || source == nullptr) return;
    cOS_MutexReentry lock(&fReaderSemaphore);
    const int32_t id = source->getUniqueID();
    int32_t removed = 0;
    while (queue->Count() > 0) {
        const cMediaFrame& entry = queue->At(queue->Tail());
        if (entry.fSourceUniqueID != id || entry.fState != kMediaFrame_Described) break;
        queue->DropTail();
        queue->fFramesToRead -= 1;
        if (queue->fAddSourceID == id && queue->fAddRunCount > 0) queue->fAddRunCount -= 1;
        ++removed;
    }
    if (queue->Count() > 0) {
        // The source's frames that stay end with a last frame, so that its decoder finds its
        // end; another source's entry is left as it is.
        cMediaFrame& tail = queue->At(queue->Tail());
        if (tail.fSourceUniqueID == id) {
            cOS_MutexReentry typeLock(TypeSemaphore(type));
            tail.fLastFrame = true;
        }
    } else {
        OS_Debug_Log("cAVFrameQueue::RemoveRemainingToReadFrames %s queue is empty now\n", typeName(type));
    }
    if (queue->fReadSourceID == id) {
        queue->fFramesInBlock = 0;
        queue->fNextReadIndex = queue->NextIndex(queue->Tail() < 0 ? queue->Capacity() - 1 : queue->Tail());
    }
    OS_ProgressLog("cAVFrameQueue::RemoveRemainingToReadFrames %s removed %d frames (File Unique ID: %d)\n",
                   typeName(type), static_cast<int>(removed), static_cast<int>(id));
}

void cAVFrameQueue::RemoveRemainingToDecompressFrames(cDataSource* source, uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr || source == nullptr) return;
    cOS_MutexReentry lock(&fReaderSemaphore);
    cOS_MutexReentry typeLock(TypeSemaphore(type));
    const int32_t id = source->getUniqueID();
    int32_t removed = 0, first = 0, lastRemoved = 0;
    bool sawLast = false;
    while (queue->fFramesToDecode > 0) {
        if (queue->fDecodeSourceID == id && queue->fLastFrameDecoded) break;
        const int32_t index = queue->fDecodeIndex;
        cMediaFrame& entry = queue->At(index);
        if (entry.fSourceUniqueID != id) break;
        if (removed == 0) first = entry.fFrameReference;
        lastRemoved = entry.fFrameReference;
        queue->fSecondsToDecode -= entry.fDuration;
        if (queue->fSecondsToDecode.load() < 0.0) queue->fSecondsToDecode = 0.0;
        if (entry.fLastFrame) sawLast = true;
        ReleaseBlockShare(entry);
        queue->ClearEntry(index);
        queue->fFramesToDecode -= 1;
        queue->fDecodeIndex = queue->NextIndex(index);
        ++removed;
    }
    if (sawLast && queue->fDecodeSourceID == id) queue->fLastFrameDecoded = true;
    OS_ProgressLog(
        "cAVFrameQueue::RemoveRemainingToDecompressFrames %s removed %d frames (first: %d, last: %d, File Unique ID: "
        "%d)\n",
        typeName(type), static_cast<int>(removed), static_cast<int>(first), static_cast<int>(lastRemoved),
        static_cast<int>(id));
}

// The wake-ups take no lock: they are called from tracks and sources that may hold their own
// locks. A notify that races a waiter's start costs it at most one wait bound.
void cAVFrameQueue::WakeUpReader() { fReaderSemaphore.NotifyAll(); }

void cAVFrameQueue::WakeUpDecompressors() {
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        cOS_Semaphore* semaphore = TypeSemaphore(type);
        if (semaphore != nullptr) semaphore->NotifyAll();
    }
}

void cAVFrameQueue::WantToStop() {
    WakeUpReader();
    WakeUpDecompressors();
}

void cAVFrameQueue::Reset() {
    cOS_MutexReentry lock(&fReaderSemaphore);
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        cFrameQueue* queue = GetQueue(type);
        if (queue == nullptr) continue;
        cOS_MutexReentry typeLock(TypeSemaphore(type));
        queue->Reset(fHeap);
    }
}

int32_t cAVFrameQueue::FramesToDecode(uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr) return 0;
    cOS_MutexReentry lock(TypeSemaphore(type));
    return queue->fFramesToDecode;
}

double cAVFrameQueue::SecondsToDecode(uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr) return 0.0;
    cOS_MutexReentry lock(TypeSemaphore(type));
    return queue->fSecondsToDecode;
}

void cAVFrameQueue::LogStatus(uint8_t type) {
    cFrameQueue* queue = GetQueue(type);
    if (queue == nullptr) return;
    cOS_MutexReentry lock(&fReaderSemaphore);
    cOS_MutexReentry typeLock(TypeSemaphore(type));
    if (queue->Count() == 0) {
        OS_Debug_Log("      %s Frame Queue Empty.\n", typeName(type));
        return;
    }
    OS_Debug_Log("      %s Frame Queue Info:\n", typeName(type));
    OS_Debug_Log("\t\t\tReading (Seconds to read: %f, Frames to read: %d, Frames in block: %d, Source fully read: %d)\n",
                 queue->fAddSeconds - queue->fSecondsGathered, static_cast<int>(queue->fFramesToRead),
                 static_cast<int>(queue->fFramesInBlock), queue->fSourceFullyRead ? 1 : 0);
    OS_Debug_Log("\t\t\tDecompression (Seconds to decompress: %f, Frames to decompress: %d, Last frame decompressed: %d)\n",
                 queue->fSecondsToDecode.load(), static_cast<int>(queue->fFramesToDecode.load()),
                 queue->fLastFrameDecoded ? 1 : 0);
}

void cAVFrameQueue::LogGeneralStatus() {
    const double now = OS_HostTimeBase::GetCurrentTimeInSeconds();
    if (fReaderSleeping.load(std::memory_order_acquire))
        OS_Debug_Log("\t\t\tRead is at Sleep waiting for: %f (seconds)\n",
                     now - fSleepStartedAt.load(std::memory_order_relaxed));
    else
        OS_Debug_Log("\t\t\tRead is a wake last sleep time lasted for: %f (seconds)\n",
                     fWokeAt.load(std::memory_order_relaxed) - fSleepStartedAt.load(std::memory_order_relaxed));
}
