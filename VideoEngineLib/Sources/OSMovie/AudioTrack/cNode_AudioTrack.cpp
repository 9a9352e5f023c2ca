#include "cNode_AudioTrack.h"

#include <cmath>
#include <cstring>

#include "OSMovie.h"
#include "cAVFrameQueue.h"
#include "cAudioDecompressorSource.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cSynchronizer.h"
#include "cDataSource.h"
#include "cTrack_Class.h"
#include "cVirtualRingBuffer.h"
#include "platform/system/HostTime.h"

namespace pm = platform::movie;

std::atomic<cOS_Semaphore*> gSoundManagerMutex{nullptr};

namespace {
std::mutex gSoundManagerCreation;
// The decode thread sleeps until something it waits for changes, and each change wakes it
// (WakeDecoder):
//   - room in the ring it writes: the render callback's read that leaves a whole chunk free
//     (FinishedUsingAudioData; while the thread is not waiting for room, every read of that ring);
//   - a ring to write: the render callback, as it reads a ring to its end or passes over it
//     (EndReadSlot); the thread then recycles it;
//   - a stop of the thread (WantToStop), of the clip's decoding (setRequest_StopDecompressing of
//     the source reaches StopWaitingForWorkingSpace, the track's StopDecompressing Notify).
// The bound is only a safety net.
constexpr uint64_t kDecodeSafetyWaitNanos = 100000000ULL;
constexpr uint32_t kFrameBytes = 2 * sizeof(float);
// The clip after the one on air says it waits to start once the sound on air ends within this
// time: within the picture frame (at 25 frames a second or faster) in which the picture too
// moves on to the next clip. Earlier it would let the picture start while a longer sound plays on.
constexpr double kFollowWindowSeconds = 0.04;
// A sound that comes late to its step with its picture passes over the periods it missed when
// they last no longer than this (the output's thread comes to a slot at most about a frame late
// before it drops frames); a later sound starts late and keeps no step.
constexpr double kMostSecondsSkipped = 0.1;

void EnsureSoundManagerMutex() {
    std::lock_guard<std::mutex> lock(gSoundManagerCreation);
    if (gSoundManagerMutex.load(std::memory_order_acquire) == nullptr)
        gSoundManagerMutex.store(new cOS_Semaphore("SoundManager Mutex"), std::memory_order_release);
}

// Holds the sound decoders' lock for a scope.
class SoundManagerLock {
public:
    SoundManagerLock() : fLocker(gSoundManagerMutex.load(std::memory_order_acquire)) {}

private:
    cOS_MutexLocker fLocker;
};
}  // namespace

void OS_AudioTrack_ReleaseGlobals() {
    std::lock_guard<std::mutex> lock(gSoundManagerCreation);
    cOS_Semaphore* mutex = gSoundManagerMutex.exchange(nullptr, std::memory_order_acq_rel);
    cBasicClass::Detach(mutex);
}

uint32_t ConvertFloat64ToUnsignedFixed(double x) {
    const double whole = std::floor(x);
    return (static_cast<uint32_t>(whole) << 16) | (static_cast<uint32_t>((x - whole) * 65536.0) & 0xffffu);
}

cNode_AudioTrack::cNode_AudioTrack(cTrack_Class* track, double bufferSeconds)
    : fTrack(track), fBufferSeconds(bufferSeconds) {
    setPriority(50, false);
    setVolume(1.0f);
    EnsureSoundManagerMutex();
    for (int32_t i = 0; i < kOS_Audio_RingCount; ++i) {
        fSlots[i].ring = new cVirtualRingBuffer(0, i + 1);
        fSlots[i].ordinal = i + 1;
        fSlots[i].next = &fSlots[(i + 1) % kOS_Audio_RingCount];
    }
}

cNode_AudioTrack::~cNode_AudioTrack() {
    cNode_AudioTrack::Stop();
    StopThreadNow();
    for (Slot& slot : fSlots) cBasicClass::Detach(slot.ring);
}

cVirtualRingBuffer* cNode_AudioTrack::getRing(int32_t ordinal) const {
    return ordinal >= 1 && ordinal <= kOS_Audio_RingCount ? fSlots[ordinal - 1].ring : nullptr;
}

cDataSource* cNode_AudioTrack::getRingSource(int32_t ordinal) const {
    if (ordinal < 1 || ordinal > kOS_Audio_RingCount) return nullptr;
    const Slot& slot = fSlots[ordinal - 1];
    return slot.state.load(std::memory_order_acquire) == kSlotInUse ? slot.source.load(std::memory_order_acquire)
                                                                    : nullptr;
}

void cNode_AudioTrack::SetAudioOutputInfo(const OS_SoundDescription& description) {
    fOutputDescription = description;
    fOutputRate = std::floor(description.sampleRate);
    fFollowWindowBytes = static_cast<uint32_t>(fOutputRate * kFollowWindowSeconds) * kFrameBytes;
    if (fRingsMade) return;
    const double bytes = fOutputRate * description.numChannels * fBufferSeconds * OS_SoundBytesPerSample(description);
    fRingSize = bytes > 0.0 ? static_cast<uint32_t>(bytes) : 0u;
    bool ok = true;
    for (Slot& slot : fSlots) ok = slot.ring->Allocate(fRingSize) && ok;
    if (!ok) {
        OS_Debug_Error("**** cNode_AudioTrack: the audio rings of %u bytes could not be made ****", fRingSize);
        SetPendingStatusIfNone(kOS_Movie_MemoryFullError);
        return;
    }
    fRingsMade = true;
}

int32_t cNode_AudioTrack::Setup(bool prepare) {
    if (!isSetup()) {
        cNode_Audio::Setup(prepare);
        fAdjustedOutputCounter = 0;
    }
    return 0;
}

void cNode_AudioTrack::WantToStop() {
    cNode_Audio::WantToStop();
    WakeDecoder();
    if (fTrack != nullptr) fTrack->WantToStop();
    cAudioClipInput* input = fInput.load(std::memory_order_acquire);
    if (input != nullptr) input->wake(fSource.load(std::memory_order_acquire));
}

void cNode_AudioTrack::StopWaitingForWorkingSpace() {
    WakeDecoder();
    cAudioClipInput* input = fInput.load(std::memory_order_acquire);
    if (input != nullptr) input->wake(fSource.load(std::memory_order_acquire));
}

void cNode_AudioTrack::Notify() { WakeDecoder(); }

int32_t cNode_AudioTrack::Check(cNode_Graph**) { return 0; }

int32_t cNode_AudioTrack::Stop() {
    const int32_t status = cNode_Audio::Stop();
    fReadSlot = nullptr;
    fSoundFlowing = false;
    fSoundStartedInPlay.store(false, std::memory_order_relaxed);
    fWriteSlot.store(nullptr, std::memory_order_release);
    DeliverRealTimeHandOffs();
    for (Slot& slot : fSlots) FreeSlot(&slot);
    return status;
}

void cNode_AudioTrack::FreeSlot(Slot* slot) {
    cDataSource* source = slot->source.exchange(nullptr, std::memory_order_acq_rel);
    slot->ring->Reset();  // before the slot shows free: the decode thread may take it at once
    slot->state.store(kSlotFree, std::memory_order_release);
    cBasicClass::Detach(source);
}

// ---------------------------------------------------------------------------------------------
// Render side

void cNode_AudioTrack::HandOffFinished(cDataSource* source) {
    const uint32_t tail = fHandOffTail.load(std::memory_order_relaxed);
    // At most one entry per ring is outstanding, so the queue never fills.
    fHandOff[tail % kHandOffCapacity] = source;
    fHandOffTail.store(tail + 1, std::memory_order_release);
}

void cNode_AudioTrack::DeliverRealTimeHandOffs() {
    cDataSource* played[kOS_Audio_RingCount] = {};
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(fHandOffMutex);
        uint32_t head = fHandOffHead.load(std::memory_order_relaxed);
        const uint32_t tail = fHandOffTail.load(std::memory_order_acquire);
        while (head != tail) {
            cDataSource* source = fHandOff[head % kHandOffCapacity];
            ++head;
            fHandOffHead.store(head, std::memory_order_release);
            if (source != nullptr) source->setOutputFinished(kOS_TrackType_Audio);
        }
        // A ring the output has read to its end lets go of its clip here, off the render
        // thread, rather than when the ring is next written: a played clip kept alive keeps its
        // synchroniser from the next pull.
        for (Slot& slot : fSlots) {
            if (slot.state.load(std::memory_order_acquire) != kSlotReaderDone) continue;
            played[count++] = slot.source.exchange(nullptr, std::memory_order_acq_rel);
            slot.ring->Reset();
            slot.state.store(kSlotFree, std::memory_order_release);
        }
    }
    for (int32_t i = 0; i < count; ++i) cBasicClass::Detach(played[i]);
}

void cNode_AudioTrack::EndReadSlot(Slot* slot, cDataSource* source) {
    HandOffFinished(source);
    slot->state.store(kSlotReaderDone, std::memory_order_release);
    fNewSource = true;
    Slot* following = slot->next;
    fReadSlot.store(following, std::memory_order_relaxed);
    if (following->state.load(std::memory_order_acquire) == kSlotInUse) {
        cDataSource* next = following->source.load(std::memory_order_acquire);
        if (next != nullptr) next->setOutputIsWaitingToStart(kOS_TrackType_Audio);
    }
    WakeDecoder();
}

void cNode_AudioTrack::AnnounceFollowing(Slot* onAir) {
    // A clip without sound (a complete, empty ring) is passed over without a sample, so the clip
    // after it waits to start from then on as well (it starts once its picture is on air).
    // Clips are decoded in the order they were made, so their unique IDs grow along the circle:
    // each is told once.
    Slot* next = onAir->next;
    for (int32_t n = 1; n < kOS_Audio_RingCount && next->state.load(std::memory_order_acquire) == kSlotInUse; ++n) {
        cDataSource* source = next->source.load(std::memory_order_acquire);
        if (source == nullptr) return;
        if (source->getUniqueID() > fAnnouncedID) {
            fAnnouncedID = source->getUniqueID();
            if (!source->isOutputStarted(kOS_TrackType_Audio)) source->setOutputIsWaitingToStart(kOS_TrackType_Audio);
        }
        if (!next->ring->IsWritingFinished() || next->ring->LengthAvailableToRead(nullptr) > 0) return;
        next = next->next;
    }
}

namespace {

// Whether a clip's sound must end now because its output was asked to stop. A clip whose sound
// is cut at the end of its picture is told so when its last frame is handed to the video
// output, as that frame goes to air: its sound still plays on until it has been out as long as
// the picture, so that the last frame is not left silent. Every other stop is at once.
bool StopOutputDue(cDataSource* source) {
    if (!source->Requested_StopOutput(kOS_TrackType_Audio)) return false;
    if (!source->isOutputStarted(kOS_TrackType_Audio)) return true;
    auto* sound = dynamic_cast<cAudioDecompressorSource*>(source);
    if (sound == nullptr || !sound->cutAudioWhenVideoTracksEnds(kOS_TrackType_Video)) return true;
    return source->getMediaOutputTime(kOS_TrackType_Audio) + 1e-9 >= source->getMediaOutputTime(kOS_TrackType_Video);
}

}  // namespace

cDataSource* cNode_AudioTrack::ForceSwitchSuccessor(Slot* slot) const {
    // The clips between the cut one and the one switched to were dropped unheard: their rings
    // are passed over.
    Slot* next = slot->next;
    for (int32_t n = 1; n < kOS_Audio_RingCount && next->state.load(std::memory_order_acquire) == kSlotInUse; ++n) {
        cDataSource* source = next->source.load(std::memory_order_acquire);
        if (source == nullptr) return nullptr;
        if (source->isStartedByForceSwitch()) return source;
        if (!source->Requested_StopOutput(kOS_TrackType_Audio) || source->isOutputStarted(kOS_TrackType_Audio))
            return nullptr;
        next = next->next;
    }
    return nullptr;
}

bool cNode_AudioTrack::PictureEndsForGood(cDataSource* cut, cDataSource* successor) {
    // The cut clip's picture was told to stop and no frame of it is on its way to air (in this
    // order: the output marks a frame taken before it looks at the stop), so its picture time is
    // final and the output's next fetch drops the rest of it; the new clip's picture starts at
    // that fetch when every track of it is ready and waiting there.
    if (!cut->Requested_StopOutput(kOS_TrackType_Video) || cut->isPictureBeingTaken()) return false;
    cSynchronizer* synchronizer = successor->getSynchronizer();
    return synchronizer != nullptr && synchronizer->canClockMasterStartAtItsNextTick();
}

bool cNode_AudioTrack::CutDue(Slot* slot, cDataSource* source, uint32_t* allowedBytes) {
    *allowedBytes = UINT32_MAX;
    // A clip cut by a force switch: its sound plays on under its picture, which stays on air
    // until the new clip's first frame, and ends where its picture ends, sample for sample; the
    // new clip's sound then follows in the same period, with the new clip's first frame.
    if (source->isCutByForceSwitch() && source->Requested_StopOutput(kOS_TrackType_Audio) &&
        source->isOutputStarted(kOS_TrackType_Audio) && source->isOutputStarted(kOS_TrackType_Video) &&
        fOutputRate > 0.0) {
        cDataSource* successor = ForceSwitchSuccessor(slot);
        // The new clip's sound is not decoding yet: its picture cannot go to air before it is.
        if (successor == nullptr && !source->isOutputFinished(kOS_TrackType_Video)) return false;
        if (successor != nullptr) {
            if (!successor->isOutputStarted(kOS_TrackType_Audio)) successor->setOutputIsWaitingToStart(kOS_TrackType_Audio);
            // Until the new clip's picture is due, where the cut falls is not known yet. It is
            // once the cut clip's picture has ended for good and the new clip's starts at the
            // output's next fetch: the new clip's first frame then goes out where the cut clip's
            // picture ends, however late the output's thread comes to that fetch, and its sound
            // with it.
            if (!successor->isOutputStarted(kOS_TrackType_Video) &&
                !successor->canFollowOutput(kOS_TrackType_Audio, fPreviousClipHadPlaybackIssues)) {
                if (!PictureEndsForGood(source, successor)) return false;
                successor->setOutputIsWaitingToStart(kOS_TrackType_Video);
            }
            const uint64_t cut =
                static_cast<uint64_t>(std::llround(source->getMediaOutputTime(kOS_TrackType_Video) * fOutputRate));
            const uint64_t played = slot->ring->GetTotalRead() / kFrameBytes;
            if (played >= cut) return true;
            const uint64_t left = (cut - played) * kFrameBytes;
            *allowedBytes = left < UINT32_MAX ? static_cast<uint32_t>(left) : UINT32_MAX;
            return false;
        }
    }
    return StopOutputDue(source);
}

uint32_t cNode_AudioTrack::LimitRead(cVirtualRingBuffer* ring, uint32_t bytes) {
    Slot* slot = fReadSlot.load(std::memory_order_relaxed);
    if (slot == nullptr || slot->ring != ring) return bytes;
    return bytes < fReadAllowedBytes ? bytes : fReadAllowedBytes;
}

double cNode_AudioTrack::RenderPeriodEnd() const {
    const double told = getRenderPeriodEnd();
    return told > 0.0 ? told : OS_HostTimeBase::GetCurrentTimeInSeconds();
}

bool cNode_AudioTrack::PictureStartsAfterThisPeriod(cDataSource* source) const {
    // After a pause in the sound of a play (a clip without sound, a pause, a late clip), a
    // clip's sound starts where its picture does, in the step the play's first sound and
    // picture kept. The render callback fills the device period that ends as it is called
    // (the device's clock reaches the period's end then, or, when the device says so, at the
    // time it tells), so the period's samples belong to the time just before. The sound starts
    // at the beginning of the period nearest to where it is due: with this one when that is
    // less than half a period after the beginning, else with a later one. (Where the picture's
    // frames and the device's periods keep one grid, as on the file devices, the first sample
    // goes out with the first frame.) The play's first sound keeps no step yet: on a device that
    // tells when its period ends it starts with the period nearest its picture's start in the
    // same way; on one that does not, with the period being filled once its picture is on air.
    if (!fSoundStartedInPlay.load(std::memory_order_relaxed) && getRenderPeriodEnd() <= 0.0) return false;
    const double period = getRenderPeriodSeconds();
    const double due = SoundDue(source);
    if (period <= 0.0 || due <= 0.0) return false;
    return due - (RenderPeriodEnd() - period) > period / 2.0;
}

double cNode_AudioTrack::SoundDue(cDataSource* source) const {
    cSynchronizer* synchronizer = source->getSynchronizer();
    const double pictureStarted = synchronizer != nullptr ? synchronizer->clockMasterStartTime() : 0.0;
    if (pictureStarted <= 0.0) return 0.0;
    return pictureStarted - (fSoundStartedInPlay.load(std::memory_order_relaxed) ? fPictureLead : 0.0);
}

bool cNode_AudioTrack::PictureSlotPassed(cDataSource* source) const {
    // A clip straight after the sound of the one before follows on in the slot where that sound
    // ends, where its picture is due. When the output has fetched that slot already and could not
    // start the picture (the clip was not ready in time), the picture goes out in a later slot:
    // the sound waits for it, as after a pause. (The period belongs to the slot in which more
    // than half of it lies.)
    if (source->isOutputStarted(kOS_TrackType_Video)) return false;
    const double passed = source->getOutputPassedSlot(kOS_TrackType_Video);
    const double period = getRenderPeriodSeconds();
    if (passed <= 0.0 || period <= 0.0) return false;
    return RenderPeriodEnd() - period / 2.0 > passed;
}

uint32_t cNode_AudioTrack::SkipToItsStep(cDataSource* source, cVirtualRingBuffer* ring) {
    // A sound that starts after a pause, or the play's first, goes out from the period nearest
    // where it is due (PictureStartsAfterThisPeriod). When its picture went on air only after
    // that period had gone out without it (the output's thread came late to the picture's slot,
    // after the device had filled the period), the sound comes late to its step by whole
    // periods: their samples are passed over, and the rest goes out in step with the picture.
    // What is not decoded yet cannot be passed over; the last sample of the clip always plays.
    const uint32_t frames = getRenderPeriodFrames();
    const double period = getRenderPeriodSeconds();
    const double due = SoundDue(source);
    if (frames == 0 || period <= 0.0 || fOutputRate <= 0.0 || due <= 0.0) return 0;
    const double behind = std::floor(((RenderPeriodEnd() - period) - due) / period + 0.5);
    if (behind < 1.0 || behind * frames > kMostSecondsSkipped * fOutputRate) return 0;
    const uint64_t periodBytes = static_cast<uint64_t>(frames) * kFrameBytes;
    uint64_t there = ring->LengthAvailableToRead(nullptr);
    if (there > fReadAllowedBytes) there = fReadAllowedBytes;
    uint64_t periods = static_cast<uint64_t>(behind);
    if (there <= periods * periodBytes) periods = there > 0 ? (there - 1) / periodBytes : 0;
    if (periods == 0) return 0;
    const uint32_t bytes = static_cast<uint32_t>(periods * periodBytes);
    FinishedUsingAudioData(ring, bytes);
    if (fReadAllowedBytes != UINT32_MAX) fReadAllowedBytes -= bytes;
    OS_Debug_LogRealTime("AudioTrack: the sound came %d period(s) late to its picture and passes over them "
                         "(File Unique ID: %d)\n",
                         static_cast<int>(periods), static_cast<int>(source->getUniqueID()));
    return static_cast<uint32_t>(periods);
}

void cNode_AudioTrack::NoteSoundStarted(cDataSource* source, uint32_t periodsSkipped) {
    if (fSoundStartedInPlay.load(std::memory_order_relaxed)) return;
    // The first sound of the play, which starts with the outputs: how far after the beginning
    // of this period, less the periods passed over, the picture went on air.
    fPictureLead = 0.0;
    const double period = getRenderPeriodSeconds();
    cSynchronizer* synchronizer = source->getSynchronizer();
    const double pictureStarted = synchronizer != nullptr ? synchronizer->clockMasterStartTime() : 0.0;
    if (period > 0.0 && pictureStarted > 0.0) {
        const double lead = pictureStarted - (RenderPeriodEnd() - period) + periodsSkipped * period;
        // (a picture that started long before its sound keeps no step to follow)
        if (lead > -period && lead < period) fPictureLead = lead;
    }
    fSoundStartedInPlay.store(true, std::memory_order_relaxed);
}

bool cNode_AudioTrack::GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) {
    *ring = nullptr;
    *waitingToStart = false;
    *sourceStarted = false;
    if (!isPlaying()) {
        fReadSlot.store(nullptr, std::memory_order_relaxed);
        fSoundFlowing = false;
        *waitingToStart = true;
        return false;
    }
    if (fReadSlot.load(std::memory_order_relaxed) == nullptr) fReadSlot.store(&fSlots[0], std::memory_order_relaxed);
    while (fReadSlot.load(std::memory_order_relaxed)->state.load(std::memory_order_acquire) == kSlotInUse) {
        Slot* slot = fReadSlot.load(std::memory_order_relaxed);
        cDataSource* source = slot->source.load(std::memory_order_acquire);
        cVirtualRingBuffer* r = slot->ring;
        const bool complete = r->IsWritingFinished();
        uint32_t allowed = UINT32_MAX;
        if (!CutDue(slot, source, &allowed) && (!complete || r->LengthAvailableToRead(nullptr) > 0)) {
            fReadAllowedBytes = allowed;
            if (source->isOutputStarted(kOS_TrackType_Audio)) {
                if (complete && r->LengthAvailableToRead(nullptr) <= fFollowWindowBytes) AnnounceFollowing(slot);
                fSoundFlowing = true;
                fNewSource = false;
                *ring = r;
                return false;
            }
            source->setOutputIsWaitingToStart(kOS_TrackType_Audio);
            // Straight after the sound of the clip before, the clip follows on as soon as its
            // picture is due; after a pause it waits for its picture to be on air.
            const bool allowed = fSoundFlowing
                                     ? source->canFollowOutput(kOS_TrackType_Audio, fPreviousClipHadPlaybackIssues) &&
                                           !PictureSlotPassed(source)
                                     : source->canStartOutput(kOS_TrackType_Audio, fPreviousClipHadPlaybackIssues) &&
                                           !PictureStartsAfterThisPeriod(source);
            if (!allowed) {
                // The rest of this device period goes out without the clip: its sound starts with
                // the next period at the earliest, in step with a picture that starts at most half
                // a period before that.
                const double period = getRenderPeriodSeconds();
                if (period > 0.0)
                    source->setOutputWentOnWithout(kOS_TrackType_Audio, RenderPeriodEnd() - period / 2.0);
                fSoundFlowing = false;
                *waitingToStart = true;
                return false;
            }
            const bool afterPause = !fSoundFlowing;
            fSoundFlowing = true;
            NoteSoundStarted(source, afterPause ? SkipToItsStep(source, r) : 0);
            source->setOutputStarted(kOS_TrackType_Audio, true);
            *sourceStarted = true;
            fSourcesOutput.fetch_add(1, std::memory_order_acq_rel);
            fNewSource = false;
            *ring = r;
            return false;
        }
        // The clip is over (read wholly, or its output was asked to stop). One without any
        // sound is a pause for the clip after it.
        if (r->GetTotalRead() == 0 && !source->Requested_StopOutput(kOS_TrackType_Audio)) fSoundFlowing = false;
        if (!source->isOutputStarted(kOS_TrackType_Audio)) source->setOutputStarted(kOS_TrackType_Audio, false);
        fPreviousClipHadPlaybackIssues = source->hadPlaybackIssues(kOS_TrackType_Audio);
        EndReadSlot(slot, source);
    }
    fSoundFlowing = false;
    *waitingToStart = true;
    // Nothing more once the decode thread has ended for good: a loop that a force switch starts
    // again counts as running from the moment it is restarted.
    return fOutOfSources.load(std::memory_order_acquire) && (isThreadBodyEnded() || getThread() == nullptr);
}

bool cNode_AudioTrack::FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) {
    Slot* slot = fReadSlot.load(std::memory_order_relaxed);
    if (slot == nullptr || slot->ring != ring || slot->state.load(std::memory_order_acquire) != kSlotInUse) return false;
    cDataSource* source = slot->source.load(std::memory_order_acquire);
    const double bytesPerSecond = fOutputRate * kFrameBytes;
    if (bytesPerSecond > 0.0) source->addToMediaOutputTime(kOS_TrackType_Audio, bytes / bytesPerSecond);
    if (!ring->AdvanceRead_and_isFinishedReadingAllData(bytes)) {
        if (slot == fWriteSlot.load(std::memory_order_acquire) && ReadGivesDecoderWork(ring)) WakeDecoder();
        return false;
    }
    EndReadSlot(slot, source);
    return true;
}

bool cNode_AudioTrack::ReadGivesDecoderWork(cVirtualRingBuffer* ring) const {
    // The thread sets the flag after it found less than a chunk free, and then waits. Seen set,
    // the room counted here (this side's read total, the other's written total) is at least what
    // the thread will find, so the read that frees a chunk is the one that wakes it.
    if (!fWaitingForSpace.load(std::memory_order_seq_cst)) return true;
    const uint64_t filled = ring->GetTotalWritten() - ring->GetTotalRead();
    return filled <= ring->GetLength() && ring->GetLength() - filled >= fDecodeChunkBytes.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Decode thread

void cNode_AudioTrack::WaitForWork() { fWake.Wait(kDecodeSafetyWaitNanos); }

bool cNode_AudioTrack::BecomeReady(cDataSource* source) {
    if (fClipReady) return false;
    fClipReady = true;
    source->setOutputCanStart(kOS_TrackType_Audio);
    setReadyToStartOutput(true);
    return true;
}

void cNode_AudioTrack::RecycleSlot(Slot*) { DeliverRealTimeHandOffs(); }

void cNode_AudioTrack::DoThreadAction() {
    fInputEnded = false;
    fFramesDecodedTotal = 0;
    fWaitTotal = fWaitLongest = fWaitLatest = 0.0;
    fWaitLongestFrame = 0;
    fPrepareStart = isPrepared() && !isPlaying();
    OS_Debug_Log("Audio Decompressor started PrepareStart: %d, \n", fPrepareStart ? 1 : 0);
    {
        fOutOfSources.store(false, std::memory_order_release);
        bool first = fWriteSlot.load(std::memory_order_acquire) == nullptr;
        while (!isThreadRequiredToStop()) {
            DeliverRealTimeHandOffs();
            fWaitingForSource.store(true, std::memory_order_release);
            cDataSource* source = fTrack != nullptr ? fTrack->NextDataSourceToDecompress(this) : nullptr;
            fWaitingForSource.store(false, std::memory_order_release);
            if (source == nullptr) {
                OS_Debug_Log("**** Audio Decompressor No more datasources available.****\n");
                break;
            }
            cBasicClass::Attach(source);  // the ring holds it until the output is done with it
            source->setDecompressingStarted(kOS_TrackType_Audio, this);

            Slot* slot = fWriteSlot.load(std::memory_order_acquire);
            if (slot == nullptr) slot = &fSlots[0];
            if (first) {
                source->setOutputIsWaitingToStart(kOS_TrackType_Audio);
                first = false;
            }
            setVolume(source->getVolume());
            RecycleSlot(slot);
            bool logged = false;
            while (slot->state.load(std::memory_order_acquire) != kSlotFree && !isThreadRequiredToStop()) {
                if (!logged) {
                    OS_Debug_Log("**** No more Audio Ring Buffers available for Decompression this is weird.****\n");
                    slot->ring->LogStatus();
                    logged = true;
                }
                fWaitingForRing.store(true, std::memory_order_release);
                WaitForWork();
                RecycleSlot(slot);
            }
            fWaitingForRing.store(false, std::memory_order_release);
            if (slot->state.load(std::memory_order_acquire) != kSlotFree) {
                // Asked to stop while waiting for a ring.
                source->setDecompressingFinished(kOS_TrackType_Audio);
                cBasicClass::Detach(source);
                break;
            }
            slot->ring->Reset();
            slot->source.store(source, std::memory_order_release);
            slot->state.store(kSlotInUse, std::memory_order_release);
            fWriteSlot.store(slot, std::memory_order_release);
            DecodeClip(source, slot);
        }
        fOutOfSources.store(true, std::memory_order_release);
        OS_Debug_Log(">>>> Audio decompression thread stopped. <<<<\n");
    }
    if (!isReadyToStartOutput() && fTrack != nullptr) fTrack->WantToStop();
}

void cNode_AudioTrack::DecodeClip(cDataSource* source, Slot* slot) {
    fSource.store(source, std::memory_order_release);
    fClipReady = false;
    fInputEnded = false;
    fLastFrameTaken.store(false, std::memory_order_release);
    fHasLentFrame = false;
    fFramesDecodedClip = 0;
    fSamplesRead = 0;
    fSamplesDecompressed.store(0, std::memory_order_release);
    fSecondsHandedToConverter = 0.0;
    fWaitLongestClip = 0.0;
    fLastSourceID = source->getUniqueID();
    int32_t error = 0;
    cVirtualRingBuffer* ring = slot->ring;

    if (source->Requested_StopDecompressing(kOS_TrackType_Audio)) {
        EndClip(source, slot, 0);
        return;
    }
    cAudioClipInput* input = fInput.load(std::memory_order_acquire);
    if (input == nullptr || !input->hasSound(source)) {
        // A clip without audio: a complete, empty ring that ends once the output reaches it.
        ring->SetWritingFinished(true);
        source->setDecompressedLastFrame(kOS_TrackType_Audio);
        BecomeReady(source);
        EndClip(source, slot, 0);
        return;
    }

    pm::CodecParameters params;
    if (!input->getCodecParameters(source, &params)) {
        EndClip(source, slot, pm::kSoundDecodeBadParameters);
        return;
    }
    fInputRate = params.sampleRate;
    {
        SoundManagerLock lock;
        std::string why;
        int openError = 0;
        pm::SoundOutputFormat format;
        format.sampleRate = fOutputRate;
        fDecoder = pm::SoundDecoder::open(params, format, &openError, &why);
        if (!fDecoder) {
            error = openError != 0 ? openError : pm::kSoundDecodeOpenFailed;
            OS_Debug_Log("**** Audio Decompression: %s (File Unique ID: %d) ****\n",
                         why.empty() ? pm::soundDecodeErrorText(error) : why.c_str(), source->getUniqueID());
        }
    }
    if (error != 0) {
        EndClip(source, slot, error);
        return;
    }

    const uint32_t bytesPerSecond = static_cast<uint32_t>(fOutputRate) * kFrameBytes;
    const uint32_t want = bytesPerSecond / 16 - (bytesPerSecond / 16) % kFrameBytes;
    fDecodeChunkBytes.store(want, std::memory_order_relaxed);
    const double outPoint = source->getOutPoint();
    const bool cut = outPoint > 0.0;
    const uint64_t allowed = cut ? static_cast<uint64_t>((outPoint - source->getInPoint()) * fOutputRate) : 0;
    const bool perf = gLog_Decompress_Performance_On.load(std::memory_order_relaxed);

    while (!isThreadRequiredToStop() && !source->Requested_StopDecompressing(kOS_TrackType_Audio) &&
           slot->state.load(std::memory_order_acquire) == kSlotInUse) {
        uint8_t* writePointer = nullptr;
        const uint32_t room = ring->LengthAvailableToWrite(&writePointer);
        if (room < want) {
            if (fPrepareStart) {
                if (BecomeReady(source))
                    OS_Debug_Log("AudioTrack: Is Ready for Output [PrepareStart: %d] (File Unique ID: %d, Bytes In Buffer: %d) \n",
                                 1, source->getUniqueID(), static_cast<int>(ring->LengthAvailableToRead(nullptr)));
                fPrepareStart = false;
            }
            fWaitingForSpace.store(true, std::memory_order_seq_cst);
            if (perf) OS_Debug_Log("Audio Decompression going to sleep.\n");
            WaitForWork();
            if (perf) OS_Debug_Log("Audio Decompression waking up sleep.\n");
            fWaitingForSpace.store(false, std::memory_order_release);
            continue;
        }
        pm::FillResult result;
        {
            SoundManagerLock lock;
            result = fDecoder->fillBuffer(&cNode_AudioTrack::FillSoundConverterBufferCallback, this,
                                          reinterpret_cast<float*>(writePointer), want / kFrameBytes);
        }
        uint64_t frames = result.framesWritten;
        if (result.error != 0) {
            source->SendError(fTrack, kOS_Movie_ErrorType_Warning, kOS_Movie_Error_SoundConverterFill, 0.0,
                              "****SoundConverterFillBuffer returned error %d, ****", result.error);
            frames = 0;
        }
        bool cutReached = false;
        const uint64_t decompressed = fSamplesDecompressed.load(std::memory_order_relaxed);
        if (cut && decompressed + frames >= allowed) {
            cutReached = true;
            if (decompressed + frames > allowed) {
                frames = decompressed >= allowed ? 0 : allowed - decompressed;
                ++fAdjustedOutputCounter;
                OS_Debug_Log("AudioTrack: We adjust number of output samples decompressed: %llu Allowd by Duration:  %llu (File Unique ID: %d) \n",
                             static_cast<unsigned long long>(decompressed + frames),
                             static_cast<unsigned long long>(allowed), source->getUniqueID());
            }
        }
        ring->DidWriteLength(static_cast<uint32_t>(frames * kFrameBytes));
        fSamplesDecompressed.store(decompressed + frames, std::memory_order_release);
        if (!fPrepareStart && result.error == 0) BecomeReady(source);
        if (cutReached || (fInputEnded && !result.stillHoldsInput)) {
            GiveBackLentFrame();
            ring->SetWritingFinished(true);
            source->setDecompressedLastFrame(kOS_TrackType_Audio);
            break;
        }
    }
    EndClip(source, slot, 0);
}

void cNode_AudioTrack::EndClip(cDataSource* source, Slot* slot, int32_t error) {
    GiveBackLentFrame();
    BecomeReady(source);
    const double rate = fOutputRate > 0.0 ? fOutputRate : 1.0;
    OS_Debug_Log("-------------Audio Finished: At Read Time: %f, Decompressed: %f\n", fSamplesRead / rate,
                 fSamplesDecompressed.load(std::memory_order_acquire) / rate);
    slot->ring->SetWritingFinished(true);
    source->setDecompressedLastFrame(kOS_TrackType_Audio);
    fWriteSlot.store(slot->next, std::memory_order_release);
    if (error != 0) OS_Debug_Log("Audio Decompression Error: %d\n", error);
    OS_ProgressLog("Audio Decompression of File Unique ID %d ended (frames: %d)\n", source->getUniqueID(),
                   fFramesDecodedClip.load());
    fSource.store(nullptr, std::memory_order_release);
    source->setDecompressingFinished(kOS_TrackType_Audio);
    if (fDecoder) {
        SoundManagerLock lock;
        fDecoder.reset();
    }
}

void cNode_AudioTrack::GiveBackLentFrame() {
    if (!fHasLentFrame) return;
    fHasLentFrame = false;
    fSamplesRead += static_cast<uint64_t>(fOutputRate * fLentFrame.duration);
    cAudioClipInput* input = fInput.load(std::memory_order_acquire);
    cDataSource* source = fSource.load(std::memory_order_acquire);
    if (input != nullptr && source != nullptr) input->releaseFrame(source, &fLentFrame);
    ++fFramesDecodedClip;
    ++fFramesDecodedTotal;
    fLentFrame = cAudioClipFrame{};
}

bool cNode_AudioTrack::FillSoundConverterBufferCallback(void* node, pm::SoundInputFrame* frame) {
    return static_cast<cNode_AudioTrack*>(node)->FillSoundConverterBuffer(frame);
}

bool cNode_AudioTrack::FillSoundConverterBuffer(pm::SoundInputFrame* frame) {
    GiveBackLentFrame();
    frame->data = nullptr;
    frame->size = 0;
    frame->frames = 0;
    cDataSource* source = fSource.load(std::memory_order_acquire);
    cAudioClipInput* input = fInput.load(std::memory_order_acquire);
    if (fInputEnded || fLastFrameTaken.load(std::memory_order_acquire) || isThreadRequiredToStop() ||
        source == nullptr || input == nullptr || source->Requested_StopDecompressing(kOS_TrackType_Audio)) {
        fInputEnded = true;  // the decoder asks no more after a refusal
        return false;
    }
    fWaitingForFrame.store(true, std::memory_order_release);
    const double started = platform::system::hostTimeSeconds();
    cAudioClipFrame next;
    bool last = false;
    bool got = input->nextFrame(this, source, &next, &last);
    // The heap holds no more of the clip before it starts, and only its start makes room: the
    // clip is ready with the sound decoded so far, and the frame is waited for again.
    while (!got && !fClipReady && source->isStartHeldBackByHeap() && !isThreadRequiredToStop()) {
        if (BecomeReady(source))
            OS_Debug_Log("AudioTrack: Is Ready for Output [heap full before the start] (File Unique ID: %d, Samples: %llu)\n",
                         source->getUniqueID(),
                         static_cast<unsigned long long>(fSamplesDecompressed.load(std::memory_order_relaxed)));
        got = input->nextFrame(this, source, &next, &last);
    }
    const double waited = platform::system::hostTimeSeconds() - started;
    fWaitingForFrame.store(false, std::memory_order_release);
    fWaitLatest = waited;
    fWaitTotal += waited;
    if (waited > fWaitLongestClip) fWaitLongestClip = waited;
    if (waited > fWaitLongest) {
        fWaitLongest = waited;
        fWaitLongestFrame = fFramesDecodedTotal + 1;
    }
    if (last) fLastFrameTaken.store(true, std::memory_order_release);
    if (!got) {
        fInputEnded = true;
        return false;
    }
    fLentFrame = next;
    fHasLentFrame = true;
    fLastFrameOrdinal = fFramesDecodedClip + 1;
    fSecondsHandedToConverter += next.duration;
    frame->data = next.data;
    frame->size = next.size;
    frame->frames = static_cast<int64_t>(next.duration * fInputRate + 0.5);
    return true;
}

void cNode_AudioTrack::LogStatus() {
    OS_Debug_Log(">>--  Audio Decompression start logging Status\n");
    OS_Debug_Log("\t\tStatus: Working Thread Stopped: %d,  waiting for Source: %d, for frame %d, Decompression Space: %d, fURLSynchroUniqueID: %d.\n",
                 isThreadFinished() ? 1 : 0, fWaitingForSource.load() ? 1 : 0, fWaitingForFrame.load() ? 1 : 0,
                 fWaitingForSpace.load() ? 1 : 0, static_cast<int>(getSynchroID()));
    Slot* write = fWriteSlot.load(std::memory_order_acquire);
    if (write != nullptr) {
        OS_Debug_Log("\t\tDecompressed Audio Buffer Info:\n");
        write->ring->LogStatus();
    } else {
        OS_Debug_Log("\t\tDecompressed Audio Buffer is empty.\n");
    }
    Slot* read = fReadSlot.load(std::memory_order_relaxed);
    if (read != nullptr) {
        OS_Debug_Log("\t\tOutput Audio Buffer Info:\n");
        read->ring->LogStatus();
    } else {
        OS_Debug_Log("\t\tOutput Audio Buffer is empty.\n");
    }
    // The pair the clip being decoded is read into: a clip shared with the video track has its
    // sound in that track's pair. Without a clip (or a pair of its own), this track's pair.
    cDataSource* decoding = fSource.load(std::memory_order_acquire);
    cAVFrameQueue* pair = decoding != nullptr ? decoding->getAVFrameQueue() : nullptr;
    if (pair == nullptr && fTrack != nullptr) pair = fTrack->getFrameQueue();
    if (pair != nullptr)
        pair->LogStatus(kOS_TrackType_Audio);
    else
        OS_Debug_Log("      No Audio Video Frame Queue\n");
    const int32_t decoded = fFramesDecodedTotal.load();
    const double average = decoded > 0 ? fWaitTotal.load() / decoded : 0.0;
    OS_Debug_Log("      Sleeping Time info (Total: %f, Avg: %f, Longest: %f (Frame ID: %d), Longest Current Clip: %f, Latest: %f)\n",
                 fWaitTotal.load(), average, fWaitLongest.load(), fWaitLongestFrame.load(), fWaitLongestClip.load(),
                 fWaitLatest.load());
    OS_Debug_Log("      Frames Decompression info (Total: %d, Last DataSource File Unique ID: %d, Frames: %d, Last Frame ID: %d)\n",
                 decoded, fLastSourceID.load(), fFramesDecodedClip.load(), fLastFrameOrdinal.load());
    cDataSource* source = decoding;
    if (source != nullptr)
        OS_Debug_Log("      DataSource info (File Unique ID: %d) is Got Last Frame %d, Finished Audio Decompress: %d, Run out of sources %d.\n",
                     source->getUniqueID(), fLastFrameTaken.load() ? 1 : 0,
                     source->isDecompressingFinished(kOS_TrackType_Audio) ? 1 : 0, fOutOfSources.load() ? 1 : 0);
    else
        OS_Debug_Log("      No DataSource info, is Finished %d, Run out of sources %d.\n", isThreadFinished() ? 1 : 0,
                     fOutOfSources.load() ? 1 : 0);
    OS_Debug_Log("      Total Sources outputed: %d (New Source %d) (adjusted Output Counter: %d).\n",
                 static_cast<int>(fSourcesOutput.load()), fNewSource.load() ? 1 : 0, fAdjustedOutputCounter.load());
    OS_Debug_Log("<<--  Audio Decompression End logging Status\n");
}
