/*
 * Turns a clip's caption samples into one ring record per output frame on a thread of its own, and
 * hands those records to the video output's callback. DoThreadAction takes clips from the track
 * one after another, waits for their samples and lets CopyMediaFrame fill the ring; the callback
 * side goes through TakeRecord, which also starts, ends and skips clips. The two sides meet in the
 * ring and in the source's per-track state. fCardLock guards the callback side's own state, the
 * output source and the handed-out record, against Stop and DetachFromTrack. A record from
 * GetClosedCaptionFrame stays in the ring until ReleaseClosedCaptionFrame gives it back.
 */
#include "cNode_ClosedCaptionTrack.h"

#include <cmath>

#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cAVFrameQueue.h"
#include "cClosedCaptionDataSource.h"
#include "cDataSource.h"
#include "cOSMovie_Class.h"
#include "cSynchronizer.h"
#include "cTrack_ClosedCaption.h"

namespace {
constexpr uint8_t kCaptionType = kOS_TrackType_Audio;  // captions travel as track type 0
constexpr int32_t kRingReserve = 2;
// Bound of each wait for the reader to bring the next caption sample.
constexpr uint64_t kSampleWaitNanos = 5000000ULL;

// Two records per video frame buffer: 5 buffers give 10, and the ring adds its reserve of 2 for 12
// slots. Without a track or movie the count is 0 and the reserve alone remains.
int32_t ringCount(cTrack_ClosedCaption* track) {
    const cOSMovie_Class* movie = track != nullptr ? track->getMovie() : nullptr;
    const int32_t buffers = movie != nullptr ? static_cast<int32_t>(movie->getVideoFrameBuffers()) : 0;
    return 2 * buffers;
}
}  // namespace

cNode_ClosedCaptionTrack::cNode_ClosedCaptionTrack(cTrack_ClosedCaption* track, int32_t /*videoFrameBuffers*/)
    : fTrack(track) {
    setPriority(50, false);
    fRing = new cClosedCaptionFrameQueue(ringCount(track), kRingReserve);
}

cNode_ClosedCaptionTrack::~cNode_ClosedCaptionTrack() {
    // The thread ends first because it fills the ring. ForgetOutputSource then puts its reference
    // on the ring's deferred list, which Reset empties before the ring itself is let go.
    StopThreadNow();
    ForgetOutputSource();
    if (fRing != nullptr) fRing->Reset();
    OS_DetachAndClear(fRing);
}

void cNode_ClosedCaptionTrack::setIsOutputSupported(bool supported) {
    cNode_Thread::setIsOutputSupported(supported);
    if (fTrack != nullptr) fTrack->setIsOutputSupported(supported);
}

void cNode_ClosedCaptionTrack::SetVideoOutputTiming(double frameDuration, double clockScale) {
    // The card that asks for the records sets their pace: one record per output frame.
    if (frameDuration > 0.0 && clockScale > 0.0) setOutputFrameDuration(frameDuration / clockScale);
}

CCParams* cNode_ClosedCaptionTrack::GetClosedCaptionFrame() {
    std::lock_guard<std::mutex> lock(fCardLock);
    cClosedCaptionFrameInfo* entry = nullptr;
    int32_t ready = 0;
    bool waiting = false, started = false;
    GetClosedCaptionFrame(&entry, &ready, &waiting, &started);
    // Remembered so that the release can check the pointer it gets; the output knows the record
    // alone, not its ring entry.
    fHandedOut = entry;
    return entry != nullptr ? &entry->record : nullptr;
}

// Runs the same clip bookkeeping as a real request but hands out nothing, so a clip whose records
// are next can report that it is waiting to start.
void cNode_ClosedCaptionTrack::NoteBlackSlot() {
    std::lock_guard<std::mutex> lock(fCardLock);
    TakeRecord(false, nullptr, nullptr, nullptr, nullptr);
}

void cNode_ClosedCaptionTrack::ReleaseClosedCaptionFrame(CCParams* record) {
    std::lock_guard<std::mutex> lock(fCardLock);
    cClosedCaptionFrameInfo* entry = fHandedOut;
    // Cleared before the check, so a second release of the same record, or one that comes after
    // DetachFromTrack, gives nothing back.
    fHandedOut = nullptr;
    if (record == nullptr || entry == nullptr || record != &entry->record) return;
    ReleaseClosedCaptionFrame(entry);
}

int32_t cNode_ClosedCaptionTrack::Setup(bool prepare) {
    if (!isSetup()) cNode_Thread::Setup(prepare);
    return 0;
}

void cNode_ClosedCaptionTrack::WantToStop() {
    // The stop request goes out before the wakes, so that a wait they end finds it when it tests
    // again.
    cNode_Thread::WantToStop();
    if (fTrack != nullptr) fTrack->WantToStop();
    if (cAVFrameQueue* queue = fFrameQueue.load()) queue->WantToStop();
    if (fRing != nullptr) fRing->WakeAll();
}

int32_t cNode_ClosedCaptionTrack::Stop() {
    if (fRing != nullptr) fRing->WakeAll();
    const int32_t status = cNode_Thread::Stop();
    {
        // The callback may be inside TakeRecord or a release, both of which use the output source.
        // The reference goes to the deferred list here and is dropped below, on the calling
        // thread, once the card lock is free.
        std::lock_guard<std::mutex> lock(fCardLock);
        ForgetOutputSource();
    }
    if (fRing != nullptr) fRing->DrainDeferred();
    return status;
}

void cNode_ClosedCaptionTrack::DetachFromTrack() {
    // The order matters: the thread uses the track and fills the ring, so it must have ended
    // before Reset and before fTrack is cleared. The card lock keeps the callback out while the
    // entries are wiped, and clearing fHandedOut turns a late release into a no-op.
    StopThreadNow();
    {
        std::lock_guard<std::mutex> lock(fCardLock);
        ForgetOutputSource();
        fHandedOut = nullptr;
        if (fRing != nullptr) fRing->Reset();
    }
    fTrack = nullptr;
}

void cNode_ClosedCaptionTrack::LogStatus() {
    OS_Debug_Log(">>--  Closed Caption Decompression start logging Status\n");
    if (cAVFrameQueue* queue = fFrameQueue.load())
        queue->LogStatus(kCaptionType);
    else
        OS_Debug_Log("      No Closed Caption AV Frame Queue\n");
}

void cNode_ClosedCaptionTrack::Notify() {}
int32_t cNode_ClosedCaptionTrack::Check(cNode_Graph**) { return 0; }

void cNode_ClosedCaptionTrack::StopWaitingForWorkingSpace() {
    if (cAVFrameQueue* queue = fFrameQueue.load()) queue->WantToStop();
    if (fRing != nullptr) fRing->WakeAll();
}

void cNode_ClosedCaptionTrack::setOutputFrameDuration(double seconds) {
    // CopyMediaFrame divides by this value, so zero, negative and non-finite durations are refused
    // and the previous one stays.
    if (seconds > 0.0 && std::isfinite(seconds)) fFrameSeconds.store(seconds, std::memory_order_release);
}

cDataSource* cNode_ClosedCaptionTrack::getNextDataSourceToDecompress() {
    return fTrack != nullptr ? fTrack->NextDataSourceToDecompress(this) : nullptr;
}

// Returns false when GetFirstFree gives up on a stop request. clipSeconds is the media time
// covered so far and is carried from sample to sample, so rounding does not add up. With 0.04 s
// frames and 1.0 s before the first sample, 25 empty records come first; a 0.2 s sample then
// brings the total due to 1.2 / 0.04 = 30, which makes 5 records.
bool cNode_ClosedCaptionTrack::CopyMediaFrame(cDataSource* source, cMediaFrame* frame, bool last,
                                              double* clipSeconds) {
    const uint8_t* bytes = frame->fData;
    const size_t size = bytes != nullptr ? frame->fSize : 0;
    // One record per output frame the sample lasts, and at least one per pair (or packet) it
    // carries; the running total keeps the clip's records in step with its media time.
    const double frameSeconds = fFrameSeconds.load(std::memory_order_acquire);
    const double duration = frame->fDuration > 0.0 && std::isfinite(frame->fDuration) ? frame->fDuration : 0.0;
    // The frames before the sample's start (after an in point, up to the clip's first caption)
    // carry no caption data.
    const int64_t start = static_cast<int64_t>(std::llround(*clipSeconds / frameSeconds));
    while (fClipRecords.load() < start) {
        cClosedCaptionFrameInfo* entry = fRing->GetFirstFree(this, source);
        if (entry == nullptr) return false;
        // The entry is published as GetFirstFree cleared it, with bUseCC 0, so the output gets a
        // record without captions.
        fRing->Publish(entry, source, false);
        source->Inc_DecompressFrameCount(kCaptionType);
        fClipRecords.fetch_add(1);
        fTotalRecords.fetch_add(1);
        AnnounceReadyWhenDue(source, false);
    }
    *clipSeconds += duration;
    const int64_t due = static_cast<int64_t>(std::llround(*clipSeconds / frameSeconds));
    // Measured against the records already made, so a surplus is paid back: if that 5-record
    // sample held 6 pairs, 31 records exist, and the next 0.2 s sample, due at 35, gets 4.
    int64_t records = due - fClipRecords.load();
    const int64_t entries = CaptionSampleEntryCount(bytes, size);
    if (records < entries) records = entries;
    // A sample without duration or data still gets a record, since the clip's last mark needs one
    // to travel on.
    if (records < 1) records = 1;
    for (int64_t i = 0; i < records; ++i) {
        cClosedCaptionFrameInfo* entry = fRing->GetFirstFree(this, source);
        if (entry == nullptr) return false;
        // Past the sample's own data, a 608 sample still yields 0x80 filler bytes, while a 708
        // sample leaves the record cleared. The return value is not needed, as bUseCC tells the
        // two apart.
        outputCCpacket(bytes, size, &entry->record, i);
        fRing->Publish(entry, source, last && i == records - 1);
        source->Inc_DecompressFrameCount(kCaptionType);
        fClipRecords.fetch_add(1);
        fTotalRecords.fetch_add(1);
        // A long sample fills the ring by itself: the clip may start once enough are made.
        AnnounceReadyWhenDue(source, false);
    }
    return true;
}

// Lets a clip start once, when fDecodeAhead records exist. A clip shorter than that is let through
// by lastSeen, provided it made at least one record; a clip with none is handled at the end of its
// turn in DoThreadAction.
void cNode_ClosedCaptionTrack::AnnounceReadyWhenDue(cDataSource* source, bool lastSeen) {
    if (fClipAnnounced) return;
    const int32_t clipRecords = fClipRecords.load();
    if (!(clipRecords >= fDecodeAhead.load() || (lastSeen && clipRecords > 0))) return;
    fClipAnnounced = true;
    OS_Debug_Log("ClosedCaption: Is Ready for Output [PrepareStart: %d] (File Unique ID: %d, Number Frames: %d) \n",
                 int(fPreparedAtStart), static_cast<int>(source->getUniqueID()), static_cast<int>(clipRecords));
    if (source->getDecompressFrameCount(kCaptionType) > 0) source->setOutputCanStart(kCaptionType);
    setReadyToStartOutput(true);
}

// False means a stop was requested. True means a sample is there or reading has finished, and in
// the second case NextDecompressFrame is left to report the end. The wait uses the ring's
// semaphore, so WakeAll ends it as well.
bool cNode_ClosedCaptionTrack::WaitForReadSample(cAVFrameQueue* queue, cDataSource* source) {
    while (queue->FramesToDecode(kCaptionType) <= 0) {
        if (isThreadRequiredToStop() || source->Requested_StopDecompressing(kCaptionType)) return false;
        if (source->isReadingFinished(kCaptionType)) return true;
        cOS_MutexReentry lock(fRing->GetSemaphore());
        fRing->GetSemaphore()->WaitFor(kSampleWaitNanos);
    }
    return true;
}

void cNode_ClosedCaptionTrack::DoThreadAction() {
    // A loop started again by a force switch keeps the records still to be shown.
    if (!isLoopRestarted()) {
        // Records of an earlier run would otherwise be shown before the new ones.
        fTotalRecords.store(0);
        if (fRing != nullptr) fRing->Reset();
    }
    const bool prepared = isPrepared();
    fPreparedAtStart = prepared;
    // A prepared start fills the ring up to its reserve before output may begin, 10 records in a
    // ring of 12; otherwise 2 are enough.
    fDecodeAhead.store(prepared && fRing != nullptr ? fRing->Capacity() - kRingReserve : 2);
    OS_Debug_Log("ClosedCaption Decompressor started PrepareStart: %d, Decompress Count: %d\n", int(prepared),
                 static_cast<int>(fDecodeAhead.load()));
    while (fRing != nullptr && !isThreadRequiredToStop()) {
        fDecodingSourceID.store(0);
        fWaitingForSource.store(true);
        cDataSource* source = getNextDataSourceToDecompress();
        fWaitingForSource.store(false);
        if (source == nullptr) {
            OS_Debug_Log("**** ClosedCaption Decompressor No more datasources available.****\n");
            break;
        }
        // Keeps the source alive for the whole decoding turn; each way out of the turn must detach
        // it, including the early stop just below.
        cBasicClass::Attach(source);
        source->setDecompressingStarted(kCaptionType, this);
        if (isThreadRequiredToStop()) {
            cBasicClass::Detach(source);
            break;
        }
        fClipRecords.store(0);
        fDecodingSourceID.store(source->getUniqueID());
        cAVFrameQueue* queue = source->getAVFrameQueue();
        fFrameQueue.store(queue);
        // The clip's caption time starts at its in point, which may lie before its first sample.
        const auto* captionSource = dynamic_cast<const cClosedCaptionDataSource*>(source);
        double clipSeconds = captionSource != nullptr ? captionSource->getLeadingSeconds() : 0.0;
        fClipAnnounced = false;
        while (!isThreadRequiredToStop() && !source->Requested_StopDecompressing(kCaptionType)) {
            // Captions are sparse: wait here, quietly, until a sample is read (or none will come).
            if (queue != nullptr && !WaitForReadSample(queue, source)) break;
            cMediaFrame* frame = nullptr;
            // Without a queue the clip counts as having no more samples, so it ends after one pass
            // with no records.
            const bool noMore = queue == nullptr || queue->NextDecompressFrame(this, source, kCaptionType, &frame);
            bool last = noMore;
            if (frame != nullptr) {
                last = noMore || frame->fLastFrame;
                // The result is not looked at: a copy cut short by a stop is caught by the stop
                // test after the frame is given back. The sample's bytes are read during this
                // call, so the frame may be released only after it.
                CopyMediaFrame(source, frame, last, &clipSeconds);
                if (last) source->setDecompressedLastFrame(kCaptionType);
                frame->fState = kMediaFrame_Decoded;
                queue->MarkDecompressedFrame(kCaptionType);
                queue->ReleaseFrame(frame, kCaptionType);
            }
            if (isThreadRequiredToStop() || source->Requested_StopDecompressing(kCaptionType)) break;
            AnnounceReadyWhenDue(source, last);
            setPreviewShown(true);
            if (last) break;
        }
        // Repeated for clips that left the loop through a stop: TakeRecord drops a stopped clip's
        // remaining records, or ends it on an empty ring, once this mark is set.
        source->setDecompressedLastFrame(kCaptionType);
        // The large lead applies to the first clip of a run; those after it start with 2 records.
        fDecodeAhead.store(2);
        OS_Debug_Log(
            "ClosedCaption Finished Datasource ClosedCaption Decompress (Frames Decompressed: %u)  (File Unique ID: %d) "
            "\n",
            static_cast<unsigned>(source->getDecompressFrameCount(kCaptionType)), static_cast<int>(source->getUniqueID()));
        if (source->getDecompressFrameCount(kCaptionType) == 0) {
            // Nothing to show for this clip: its caption output ends at once so the next can start.
            source->setOutputCanStart(kCaptionType);
            source->setOutputStarted(kCaptionType, false);
            source->setOutputFinished(kCaptionType);
            // Nor does the output wait for this node: a playlist may open with clips that carry
            // no captions.
            setReadyToStartOutput(true);
        }
        source->setDecompressingFinished(kCaptionType);
        // Cleared before the source is detached, because the queue was obtained from that source
        // and other methods reach it through this field.
        fFrameQueue.store(nullptr);
        cBasicClass::Detach(source);
        fRing->DrainDeferred();
    }
    OS_Debug_Log(">>>> Closed Caption decompression thread stopped. <<<<\n");
    // The thread ended without any clip becoming ready, so the track is told to stop instead of
    // waiting for captions.
    if (!isReadyToStartOutput() && fTrack != nullptr) fTrack->WantToStop();
}

// Overwrites the field without detaching, so it must be null on entry; both callers test that. A
// source without a synchronizer sets the synchro ID to 0.
void cNode_ClosedCaptionTrack::BecomeOutputSource(cDataSource* source) {
    fOutputSource = cBasicClass::AttachAs(source);
    setSynchroID(source->getSynchronizer() != nullptr ? source->getSynchronizer()->getSynchroID() : 0);
}

// Callable with no source set. The reference goes to the ring's deferred list because this may run
// on the driver's thread, where a clip must not be destroyed.
void cNode_ClosedCaptionTrack::ForgetOutputSource() {
    cDataSource* source = fOutputSource;
    fOutputSource = nullptr;
    if (source == nullptr) return;
    if (fRing != nullptr)
        fRing->DeferDetach(source);
    else
        cBasicClass::Detach(source);
}

bool cNode_ClosedCaptionTrack::GetClosedCaptionFrame(cClosedCaptionFrameInfo** entryOut, int32_t* framesReady,
                                                     bool* waitingToStart, bool* sourceStarted) {
    return TakeRecord(true, entryOut, framesReady, waitingToStart, sourceStarted);
}

// Finds the next record to show and moves the clip on output through waiting, started and finished
// on the way. The entry is looked at but left in the ring. Returns true when the output has come
// to an end: the thread has ended with nothing to hand out, the entry is its clip's last, or the
// clip on output is finished.
bool cNode_ClosedCaptionTrack::TakeRecord(bool mayHandOut, cClosedCaptionFrameInfo** entryOut, int32_t* framesReady,
                                          bool* waitingToStart, bool* sourceStarted) {
    cClosedCaptionFrameInfo* entry = nullptr;
    bool waiting = false;
    bool started = false;
    try {
        if (fRing != nullptr && (isReadyToStartOutput() || !isOutputSupported())) {
            cClosedCaptionFrameInfo* candidate = nullptr;
            int32_t dropped = 0;
            // Each pass that continues has given one record back, so the loop ends at a usable
            // record or an empty ring.
            for (int32_t pass = 0;; ++pass) {
                cClosedCaptionFrameInfo* oldest = fRing->PeekOldest();
                if (oldest == nullptr) {
                    cDataSource* on = fOutputSource;
                    // An empty ring alone does not end a clip, as decoding may just be behind. It
                    // ends here when its output is to stop, or when its decoding was stopped and
                    // its last frame is marked.
                    if (on != nullptr && (on->Requested_StopOutput(kCaptionType) ||
                                          (on->Requested_StopDecompressing(kCaptionType) &&
                                           on->isDecompressedLastFrame(kCaptionType)))) {
                        on->setOutputIsWaitingToStart(kCaptionType);
                        on->setOutputStarted(kCaptionType, false);
                        on->setOutputFinished(kCaptionType);
                        // Read while the source is still held; the next clip's canStartOutput
                        // takes it into account.
                        fPreviousHadPlaybackIssues = on->hadPlaybackIssues(kCaptionType);
                        ForgetOutputSource();
                    }
                    break;
                }
                cDataSource* source = oldest->source;
                // A clip cut short by a stop may have no record marked last, so its end is
                // recognised by the next clip's record arriving. One that had not started is
                // marked started first, then finished.
                if (fOutputSource != nullptr && source != nullptr &&
                    source->getUniqueID() != fOutputSource->getUniqueID()) {
                    if (!fOutputSource->isOutputStarted(kCaptionType)) {
                        fOutputSource->setOutputIsWaitingToStart(kCaptionType);
                        fOutputSource->setOutputStarted(kCaptionType, false);
                    }
                    fOutputSource->setOutputFinished(kCaptionType);
                    ForgetOutputSource();
                }
                if (source == nullptr) {
                    // Cannot happen (every published entry has its clip); give it back.
                    ReleaseEntry();
                    continue;
                }
                // A clip already on output whose decoding alone was stopped still plays the
                // records it has; one that had not started loses them.
                if (source->Requested_StopOutput(kCaptionType) ||
                    (!source->isOutputStarted(kCaptionType) && source->Requested_StopDecompressing(kCaptionType) &&
                     source->isDecompressedLastFrame(kCaptionType))) {
                    if (fOutputSource == nullptr) {
                        // ReleaseClosedCaptionFrame counts and finishes through fOutputSource, so
                        // the dropped clip must be the output source before its record goes back.
                        BecomeOutputSource(source);
                        source->setOutputIsWaitingToStart(kCaptionType);
                        source->setOutputStarted(kCaptionType, true);
                    }
                    ReleaseClosedCaptionFrame(oldest);
                    ++dropped;
                    if (pass > 0)
                        OS_Debug_LogRealTime("ClosedCaption dropped %d record(s) of a stopped clip (free: %d)\n",
                                             static_cast<int>(dropped), static_cast<int>(fRing->FreeCount()));
                    continue;
                }
                candidate = oldest;
                if (fOutputSource == nullptr) BecomeOutputSource(source);
                break;
            }
            // For a black slot the clip reports that it is waiting, but canStartOutput is not
            // asked and the record stays for a later request.
            if (candidate != nullptr && fOutputSource != nullptr && !mayHandOut) {
                if (!fOutputSource->isOutputStarted(kCaptionType)) {
                    fOutputSource->setOutputIsWaitingToStart(kCaptionType);
                    waiting = true;
                }
            } else if (candidate != nullptr && fOutputSource != nullptr) {
                if (fOutputSource->isOutputStarted(kCaptionType)) {
                    entry = candidate;
                } else {
                    fOutputSource->setOutputIsWaitingToStart(kCaptionType);
                    // While this refuses, the record remains the oldest and is offered again on
                    // the next request.
                    if (fOutputSource->canStartOutput(kCaptionType, fPreviousHadPlaybackIssues)) {
                        fOutputSource->setOutputStarted(kCaptionType, true);
                        started = true;
                        IncreaseDataSourceCounter();
                        fPreviousHadPlaybackIssues = false;
                        entry = candidate;
                    } else {
                        waiting = true;
                    }
                }
            }
        }
    } catch (...) {
        // An engine error ends here instead of passing into the output's callback, which simply
        // gets no record this time.
        OS_Debug_LogRealTime("**** ClosedCaption: caption record not handed out (engine error) ****\n");
        entry = nullptr;
    }
    const bool finished = (entry == nullptr && isThreadBodyEnded()) || (entry != nullptr && entry->last) ||
                          (fOutputSource != nullptr && fOutputSource->isOutputFinished(kCaptionType));
    if (entryOut != nullptr) *entryOut = entry;
    if (waitingToStart != nullptr) *waitingToStart = waiting;
    if (sourceStarted != nullptr) *sourceStarted = started;
    if (framesReady != nullptr) {
        int32_t ready = 0;
        // The handed-out entry still counts as used, so 5 in use means 4 more ready. After a
        // clip's last record 0 is reported, even if the next clip has records.
        if (entry != nullptr && !entry->last && fRing != nullptr) ready = fRing->Used() - 1;
        *framesReady = ready > 0 ? ready : 0;
    }
    return finished;
}

// Gives back the ring's oldest entry, whichever that is, so callers must be done with it.
void cNode_ClosedCaptionTrack::ReleaseEntry() {
    const int32_t status = fRing != nullptr ? fRing->ReleaseOldest() : kClosedCaption_EmptyError;
    if (status != 0)
        OS_Debug_LogRealTime("**** ClosedCaption: record given back with none in use (%d) ****\n",
                             static_cast<int>(status));
}

void cNode_ClosedCaptionTrack::ReleaseClosedCaptionFrame(cClosedCaptionFrameInfo* entry) {
    const double started = gLog_Release_Performance_On.load() ? OS_HostTimeBase::GetCurrentTimeInSeconds() : 0.0;
    try {
        if (fOutputSource != nullptr) fOutputSource->Inc_OutputFrameCount(kCaptionType);
        if (entry != nullptr && entry->last && fOutputSource != nullptr) {
            fOutputSource->setOutputFinished(kCaptionType);
            // The slot still holds its own reference, so the entry's source outlives this.
            ForgetOutputSource();
        }
    } catch (...) {
        OS_Debug_LogRealTime("**** ClosedCaption: clip end not recorded (engine error) ****\n");
    }
    // Read before ReleaseEntry, since afterwards the caption thread may clear the slot for a new
    // record.
    const bool clipEnded = entry != nullptr && entry->last;
    ReleaseEntry();
    if (clipEnded && fRing != nullptr) {
        // The next clip's first record is next in line: that clip waits to start, in the very
        // next frame, as its picture does.
        cClosedCaptionFrameInfo* next = fRing->PeekOldest();
        if (next != nullptr && next->source != nullptr && !next->source->isOutputStarted(kCaptionType) &&
            !next->source->Requested_StopOutput(kCaptionType))
            next->source->setOutputIsWaitingToStart(kCaptionType);
    }
    if (gLog_Release_Performance_On.load())
        OS_Debug_LogRealTime("ReleaseClosedCaptionFrame: %f ms\n",
                             (OS_HostTimeBase::GetCurrentTimeInSeconds() - started) * 1000.0);
}
