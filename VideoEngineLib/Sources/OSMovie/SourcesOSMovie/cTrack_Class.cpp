/*
 * Runs one track: it pulls clips from the application, queues them as data sources, opens them
 * ahead of time, hands them to the decoder thread and releases them in order once finished. Linked
 * tracks form a group in which one pull fetches a clip for each, tied together by a shared
 * synchroniser. fAdded, fOpened and fCurrentlyOpen steer how far ahead the track pulls and opens.
 * The mutex of fDataSourceQueue guards the queue, and fTrackSemaphore is where decoder threads
 * wait; code that holds both takes the semaphore first. Application callbacks and file opening run
 * outside the queue lock.
 */
#include "cTrack_Class.h"

#include <cstdio>
#include <string>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cDataSource.h"
#include "cNode_Graph.h"
#include "cOSMovie_Class.h"
#include "cSynchronizer.h"

namespace {
// Bound of each wait of a node thread for a clip to decode; the scan is repeated after it.
constexpr uint64_t kDecompressWaitNanos = 100000000ULL;

const char* defaultName(int32_t kind) {
    switch (kind) {
        case 0: return "Video Track";
        case 1: return "Logo Track";
        case 2: return "Audio Track";
        case 3: return "ClosedCaption Track";
        default: return "Track";
    }
}
}  // namespace

// A new track is a group of one, being its own URL master and clock master until
// AddSynchronizedTrack finds a track of higher priority. The queue gets one slot per synchroniser
// of the movie, or the minimum number when there is no movie.
cTrack_Class::cTrack_Class(cOSMovie_Class* movie, int32_t kind, OS_Movie_GetNextURLProc getNextURL,
                           OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : fMovie(movie),
      fName(defaultName(kind)),
      fURLMaster(this),
      fClockMaster(this),
      fGetNextURL(getNextURL),
      fReleasedURL(releasedURL),
      fReferenceValue(referenceValue),
      fKind(kind),
      fTrackSemaphore("cTrack_Class"),
      fDataSourceQueue(movie != nullptr ? static_cast<int32_t>(movie->getSynchronizerCount())
                                        : static_cast<int32_t>(cOSMovie_Class::kMinimumSynchronizers)) {
    setIsOutputSupported(true);
    // The logo is the one kind the synchroniser does not wait for.
    fCountsForTheStart = kind != 1;
    // The priorities choose the masters of a group: video (2) wins over sound and captions (1),
    // which win over the logo (0).
    switch (kind) {
        case 0: fURLPriority = fClockPriority = 2; break;
        case 2:
        case 3: fURLPriority = fClockPriority = 1; break;
        default: fURLPriority = fClockPriority = 0; break;
    }
    setSubclassByte(kind == 0 || kind == 1 ? 1 : 0);
}

cTrack_Class::~cTrack_Class() {
    // Stop empties the queue and gives the clips back before Free runs. The calls are qualified
    // because the parts of a derived class are already gone at this point.
    cTrack_Class::Stop();
    cTrack_Class::Free();
    OS_DetachAndClear(fNode);
}

cTrack_Class* cTrack_Class::FromHandle(OS_TrackRecord handle) {
    if (handle == nullptr) return nullptr;
    // A handle to an engine object of another class gives null, but the handle must still point to
    // a live cBasicClass for the cast to work.
    return dynamic_cast<cTrack_Class*>(reinterpret_cast<cBasicClass*>(handle));
}

int32_t cTrack_Class::getQueuedCount() {
    cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
    return fDataSourceQueue.Count();
}

void cTrack_Class::Free() { cPlay_Class::Free(); }

int32_t cTrack_Class::Setup(bool prepare) {
    // Runs once until Stop clears the setup flag. The counters are reset together because the
    // decision to pull compares fOpened with fAdded.
    if (!isSetup()) {
        cPlay_Class::Setup(prepare);
        fNoMoreURLs.store(false);
        fGroupListEnded.store(false);
        fDecompressorStopped.store(false);
        setFinished(false);
        fAdded = fDeleted = fOpened = fReadyToDecompress = fReadyToOutput = fCurrentlyOpen = 0;
        FrameQueueReset();
    }
    return 0;
}

int32_t cTrack_Class::PrepareStart() {
    if (isPlaying()) return 0;
    setFinished(false);
    const int32_t status = cPlay_Class::PrepareStart();
    if (status != 0) SetPendingStatus(status);
    // Opens the first clip before Play is called; the true argument also forces synchronisation
    // for it, so its tracks have to wait for each other.
    NextDataSourceToOpen(true);
    return status;
}

int32_t cTrack_Class::Play() {
    if (isPlaying()) return 0;
    setFinished(false);
    setPlaying(true);
    NextDataSourceToOpen(false);
    cDataSource* head = nullptr;
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        // The extra reference keeps the clip alive while it is played outside the lock, where
        // another thread may take it off the queue.
        if (fDataSourceQueue.Count() > 0) head = cBasicClass::AttachAs(fDataSourceQueue.Head());
    }
    if (head != nullptr) {
        const int32_t status = head->Play();
        if (status != 0) SetPendingStatus(status);
        cBasicClass::Detach(head);
    }
    // Cleared only after playing was set: GetInfo reports either state as playing, so it shows no
    // gap between them.
    setPrepared(false);
    return 0;
}

// Only asks for a stop: the clips stay queued until Stop removes them. The queue lock is let go
// before the semaphore is taken, because the decoder side takes the two in the opposite order.
void cTrack_Class::WantToStop() {
    setFinished(true);
    OS_ProgressLog("cTrack_Class::WantToStop (Track Type: %s) want to stop\n", fName);
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) fDataSourceQueue.GetAt(i)->WantToStop();
    }
    {
        cOS_MutexReentry lock(&fTrackSemaphore);
        // Lets a decoder thread waiting in NextDataSourceToDecompress look at its stop flag now
        // rather than when its wait runs out.
        fTrackSemaphore.NotifyAll();
    }
    FrameQueueWantToStop();
}

int32_t cTrack_Class::Stop() {
    setFinished(true);
    setSetup(false);
    WantToStop();
    // Takes one clip per round and holds the lock only for the removal, so the application's
    // release callback runs without it.
    for (;;) {
        cDataSource* source = nullptr;
        {
            cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
            if (fDataSourceQueue.Count() == 0) break;
            source = fDataSourceQueue.RemoveHead();
            // fLastOpened holds no reference of its own, so it must be cleared before the clip can
            // go away.
            if (fLastOpened == source) fLastOpened = nullptr;
        }
        source->WantToStop();
        fDeleted.fetch_add(1);
        if (fReleasedURL != nullptr) fReleasedURL(source->GetClipReference());
        // Drops the reference the queue held. It comes last because the clip reference is read
        // from the source just before.
        cBasicClass::Detach(source);
    }
    setPrepared(false);
    setPlaying(false);
    OS_ProgressLog("cTrack_Class::Stop (Track Type: %s) stopped\n", fName);
    return 0;
}

int32_t cTrack_Class::DoIdle() {
    // A stored error is handed out once; the next call returns 0 unless a new one has come in.
    const int32_t status = GetPendingStatus();
    SetPendingStatus(0);
    return status;
}

void cTrack_Class::AllocateHeapAndFrameQueue(double heapBytes) {
    constexpr int32_t kHeapBlocks = 128;
    const int32_t entries = fMovie != nullptr ? static_cast<int32_t>(fMovie->getQueueEntries()) : 0;
    // The upper bound is the largest value a uint32_t holds, so the cast below cannot overflow. A
    // track without a movie has 0 entries and ends here too.
    if (heapBytes < 1.0 || heapBytes > 4294967295.0 || entries <= 0) OS_ThrowEngineError(kOS_MemoryFullError);
    try {
        // What already exists is kept, so a second call changes nothing.
        if (fMemoryHeap == nullptr) fMemoryHeap = new cBigChunkMemoryHeap(static_cast<uint32_t>(heapBytes), kHeapBlocks);
        if (fFrameQueue == nullptr) fFrameQueue = new cAVFrameQueue(this, fMemoryHeap, entries, entries);
    } catch (...) {
        // If the queue cannot be built the heap goes as well, and whatever was thrown reaches the
        // caller as a memory-full error.
        FreeHeapAndFrameQueue();
        OS_ThrowEngineError(kOS_MemoryFullError);
    }
}

void cTrack_Class::FreeHeapAndFrameQueue() {
    // The queue goes first because it was built on top of the heap.
    OS_DetachAndClear(fFrameQueue);
    OS_DetachAndClear(fMemoryHeap);
}

void cTrack_Class::LogHeapAndFrameQueueStatus() {
    if (fMemoryHeap != nullptr)
        fMemoryHeap->LogStatus();
    else
        OS_Debug_Log("      No Big Chunk Frame Heap\n");
    if (fFrameQueue == nullptr) {
        OS_Debug_Log("      No Audio Video Frame Queue\n");
        return;
    }
    fFrameQueue->LogGeneralStatus();
    if (fKind == kOS_TrackType_Video || fKind == kOS_TrackType_Audio) fFrameQueue->LogStatus(static_cast<uint8_t>(fKind));
}

void cTrack_Class::FrameQueueWantToStop() {
    if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
}

void cTrack_Class::FrameQueueReset() {
    if (fFrameQueue != nullptr) fFrameQueue->Reset();
}

void cTrack_Class::FrameQueueWakeUp() {
    // A stop of the reading: the reader and the decoders waiting for its frames all look again.
    if (fFrameQueue == nullptr) return;
    fFrameQueue->WakeUpReader();
    fFrameQueue->WakeUpDecompressors();
}

void cTrack_Class::LogStatus() {
    LogHeapAndFrameQueueStatus();
    // Held for the whole listing, since the entries are used without references of their own.
    cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
    const int32_t count = fDataSourceQueue.Count();
    OS_Debug_Log(
        "      Data sources overview (Total Added %d, Total Opened %d, Got Decomp Send: %d, Got Ready Out Send: %d, "
        "Currently Open %d, Deleted %d, Current Capacity: %d)\n",
        static_cast<int>(fAdded.load()), static_cast<int>(fOpened.load()), static_cast<int>(fReadyToDecompress.load()),
        static_cast<int>(fReadyToOutput.load()), static_cast<int>(fCurrentlyOpen.load()),
        static_cast<int>(fDeleted.load()), static_cast<int>(fDataSourceQueue.FreeSlots()));
    for (int32_t i = 0; i < count; ++i) {
        OS_Debug_Log("      Data sources Info [%d/%d]:\n", static_cast<int>(i + 1), static_cast<int>(count));
        fDataSourceQueue.GetAt(i)->LogStatus(getMediaType());
    }
}

void cTrack_Class::SendHasNoMoreURL() {
    // Set before the wake-up, so a decoder thread that wakes finds the list ended and can leave
    // its loop.
    fNoMoreURLs.store(true, std::memory_order_release);
    cOS_MutexReentry lock(&fTrackSemaphore);
    fTrackSemaphore.NotifyAll();
}

bool cTrack_Class::TrackHasFinishedProcessing() { return isFinished(); }

// Links the whole group in both directions by recursion. If A already has B and gets C, A stores
// C, then B and C link each other, then C links A. Each track works out its own masters on the
// way, so a sound track linked to video takes video as its URL and clock master.
int32_t cTrack_Class::AddSynchronizedTrack(cTrack_Class* track) {
    if (track == nullptr || track == this) return 0;
    int32_t count = 0;
    while (count < kMaxSynchronizedTracks && fSynchronizedTracks[count] != nullptr) {
        // A track already in the list ends the recursion: when B links back to A and calls A
        // again, A finds B here and returns.
        if (fSynchronizedTracks[count] == track) return 0;
        ++count;
    }
    if (count >= kMaxSynchronizedTracks) return kOS_Movie_TooManyTracksError;
    // Stored before the recursive calls, which rely on finding it. With count at
    // kMaxSynchronizedTracks - 1, the null after it lands at index kMaxSynchronizedTracks, so the
    // array needs that extra slot.
    fSynchronizedTracks[count] = track;
    fSynchronizedTracks[count + 1] = nullptr;
    if (track->fURLPriority > fURLMaster->fURLPriority) fURLMaster = track;
    if (track->fClockPriority > fClockMaster->fClockPriority) fClockMaster = track;
    // Every earlier member and the new track link each other the same way.
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i) {
        cTrack_Class* member = fSynchronizedTracks[i];
        int32_t s = member->AddSynchronizedTrack(track);
        // The first error is kept, but the remaining links are still made.
        if (status == 0) status = s;
        s = track->AddSynchronizedTrack(member);
        if (status == 0) status = s;
    }
    const int32_t s = track->AddSynchronizedTrack(this);
    if (status == 0) status = s;
    return status;
}

int32_t cTrack_Class::CreateTrackNode(cNode_Graph** node) {
    // Hands out the node without adding a reference.
    if (node != nullptr) *node = fNode;
    return 0;
}

bool cTrack_Class::CanStoreMoreURLs() {
    const int32_t free = fDataSourceQueue.FreeSlots();
    // Ordinary pulls leave fSpareQueueSlots free so that a forced switch still finds room. With
    // one spare slot and one slot free, an ordinary pull is refused (1 > 1 fails) while a forced
    // switch may use it.
    if (fForceSwitchPending.load() > 0) return free >= 1;
    return free > fSpareQueueSlots;
}

bool cTrack_Class::NeedToOpenMoreURLs() {
    // Another clip is wanted only when every added one has been opened, which keeps the track from
    // pulling far ahead. A pending forced switch overrides that and the limit on open clips.
    return fForceSwitchPending.load() > 0 || (fCurrentlyOpen.load() < fMaximumOpenClips && fOpened.load() == fAdded.load());
}

bool cTrack_Class::NeedsAnotherURL() { return !fNoMoreURLs.load() && CanStoreMoreURLs() && NeedToOpenMoreURLs(); }

bool cTrack_Class::SynchronizedTracksNeedsAnotherURL() {
    if (!NeedsAnotherURL()) return false;
    // One pull brings a clip for the whole group, so a single track that is full or still has an
    // unopened clip holds the pull back.
    for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
        if (!fSynchronizedTracks[i]->NeedsAnotherURL()) return false;
    return true;
}

void cTrack_Class::TryOpenNextURL() {
    if (isFinished()) return;
    if (!NextDataSourceToOpen(false)) return;
    // The links are mutual, so the recursion comes back to this track. It ends at tracks that are
    // finished or for which NextDataSourceToOpen finds nothing to open.
    for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
        fSynchronizedTracks[i]->TryOpenNextURL();
}

void cTrack_Class::RetrieveNextURL(cURLInfo* description) {
    OS_Debug_Log("Lets retrieve next URL from our caller API (%s) ***\n", fName);
    // The application fills in the description in place. Without a callback, or when the callback
    // leaves it untouched, it stays empty, which the callers read as the end of the list.
    if (fGetNextURL != nullptr) fGetNextURL(GetHandle(), fReferenceValue, description->GetHandle());
}

bool cTrack_Class::FollowNextURL(cURLInfo* description, cSynchronizer* synchronizer) {
    if (description->IsEmpty()) {
        OS_ProgressLog("*** GetNextURL: no more URL's (%s) ***\n", fName);
        return false;
    }
    // With a filled description GetNextURL only creates and queues the clip; it neither asks the
    // application again nor turns to other tracks.
    GetNextURL(description, synchronizer);
    return true;
}

void cTrack_Class::SendGroupHasNoMoreURL() {
    SendHasNoMoreURL();
    for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
        fSynchronizedTracks[i]->SendHasNoMoreURL();
}

// Works in two roles. Called with an empty description, the track leads: it asks the application,
// queues its clip, then gets one for each linked track under the same synchroniser. Called with a
// filled one, through FollowNextURL, it only queues its own clip.
void cTrack_Class::GetNextURL(cURLInfo* description, cSynchronizer* synchronizer) {
    bool leader = false;
    if (description->IsEmpty()) {
        // A follower's list ended in an earlier pull: this pull is the end of the group's list,
        // as if the application had left the description empty.
        if (!fGroupListEnded.load(std::memory_order_acquire)) RetrieveNextURL(description);
        if (description->IsEmpty()) {
            OS_ProgressLog("*** GetNextURL: no more URL's (%s) ***\n", fName);
            SendGroupHasNoMoreURL();
            return;
        }
        leader = true;
    }
    if (!isAllocated()) Allocate();
    // Set before the source is registered, so the clip's first start decision already sees it.
    if (description->GetForceSynchronizationAtStart() && synchronizer != nullptr) synchronizer->setForceSynchronization();

    cDataSource* source = CreateDataSource();
    if (source == nullptr) return;
    source->CopyDescription(*description, getMediaType(), synchronizer);
    AddDataSource(source, synchronizer);

    // An empty first slot means that the track is in no group, so there is nobody to fetch for.
    if (leader && fSynchronizedTracks[0] != nullptr) {
        // Read before the loop below resets the description. A shared track plays the very same
        // source, queued on both tracks, for instance one file with picture and sound.
        cTrack_Class* shared = description->GetSharedTrack();
        if (shared == this) shared = nullptr;
        if (shared != nullptr) {
            const uint8_t sharedType = shared->getMediaType();
            // Has to come before AddDataSource, because the synchroniser copies these two options
            // when the source is registered.
            if (description->GetIgnoreWhenWrong()) source->setIgnoreWhenWrong(sharedType);
            if (description->GetDontWaitForMeToStart()) source->setDontWaitForMeToStart(sharedType);
            shared->AddDataSource(source, synchronizer);
        }
        bool listEnded = false;
        for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i) {
            cTrack_Class* follower = fSynchronizedTracks[i];
            // It already got its clip through the shared source, so the application is not asked
            // on its behalf.
            if (follower == shared) continue;
            // Without the reset, a callback that sets nothing would leave the previous track's
            // clip in place, and the end of this follower's list would go unnoticed.
            description->Reset();
            follower->RetrieveNextURL(description);
            if (!follower->FollowNextURL(description, synchronizer)) listEnded = true;
        }
        // A follower whose list has ended ends the group's. The other tracks keep this clip; the
        // end is marked at the next pull, once every track has read the clips it holds, so that
        // each plays them to the end and then finishes.
        if (listEnded) fGroupListEnded.store(true, std::memory_order_release);
    }
    // Drops the reference from creation; each queue that took the source holds its own.
    cBasicClass::Detach(source);
}

// GetNextURL takes null as nothing to queue and ends the pull there for this track.
cDataSource* cTrack_Class::CreateDataSource() { return nullptr; }

void cTrack_Class::AddDataSource(cDataSource* source, cSynchronizer* synchronizer) {
    if (source == nullptr || !isOutputSupported()) return;
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        if (fDataSourceQueue.IsFull()) {
            OS_Debug_Break("cTrack_Class::AddDataSource: The datasource queue is full");
        } else {
            // The first clip added after a forced switch uses up the pending mark. It is flagged
            // as started by the switch, and its tracks must start in step.
            if (fForceSwitchPending.load() > 0) {
                source->setStartedByForceSwitch(true);
                fForceSwitchPending.fetch_sub(1);
                if (synchronizer != nullptr) synchronizer->setForceSynchronization();
            }
            fAdded.fetch_add(1);
            fDataSourceQueue.Add(source);
            InitDataSource(source);
            OS_ProgressLog("%s added a new URL (File path: %s, File Unique ID: %d, Synchro ID: %d)\n", fName,
                           source->getPath() != nullptr ? source->getPath() : "",
                           static_cast<int>(source->getUniqueID()),
                           synchronizer != nullptr ? static_cast<int>(synchronizer->getSynchroID()) : 0);
        }
    }
    // A new clip means that the list goes on, so a track that had reached its end starts pulling
    // again.
    fNoMoreURLs.store(false, std::memory_order_release);
}

void cTrack_Class::InitDataSource(cDataSource* source) {
    cSynchronizer* synchronizer = source->getSynchronizer();
    // Every track that queues the source registers it under its own position, so a shared source
    // gets one entry per track. Only the track that is its own clock master is registered as the
    // clock.
    if (synchronizer != nullptr)
        synchronizer->AddDataSource_NotReantrant(source, fPosition, fName, fCountsForTheStart, fClockMaster == this,
                                                 getMediaType());
    source->setTrack(getMediaType(), this);
}

// Pulls a clip if one is needed, then opens the oldest unopened clip in the queue. Returns true
// when a clip was taken for opening, even if opening it failed; the error is then kept as the
// pending status.
bool cTrack_Class::NextDataSourceToOpen(bool prepare) {
    if (fNoMoreURLs.load()) {
        OS_ProgressLog("*** %s GetNextDataSource: no more URL's ***\n", fName);
        return false;
    }
    if (fMovie != nullptr) fMovie->GetNextURL(this);

    const uint8_t type = getMediaType();
    cDataSource* toOpen = nullptr;
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        const int32_t capacity = fDataSourceQueue.Capacity();
        OS_ProgressLog(
            "cTrack_Class::NextDataSourceToOpen %s: (Before test, capacity: %d, added: %d, opened: %d, Currently Open: "
            "%d )***\n",
            fName, static_cast<int>(capacity), static_cast<int>(fAdded.load()), static_cast<int>(fOpened.load()),
            static_cast<int>(fCurrentlyOpen.load()));
        // With a limit of 2, two clips open, 3 opened and 4 added, the fourth waits until
        // SendDataSourceClosed lowers the open count to 1.
        if ((fCurrentlyOpen.load() < fMaximumOpenClips || (fLastOpened != nullptr && !fLastOpened->isTrackOpen(type))) &&
            fOpened.load() < fAdded.load()) {
            OS_ProgressLog(
                "cTrack_Class::NextDataSourceToOpen %s: (Look for next URL to open, capacity: %d, added: %d, opened: "
                "%d, Currently Open: %d )***\n",
                fName, static_cast<int>(capacity), static_cast<int>(fAdded.load()), static_cast<int>(fOpened.load()),
                static_cast<int>(fCurrentlyOpen.load()));
            for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) {
                cDataSource* candidate = fDataSourceQueue.GetAt(i);
                if (!candidate->isTrackOpen(type)) {
                    toOpen = candidate;
                    break;
                }
            }
        }
        if (toOpen != nullptr) {
            if (prepare && toOpen->getSynchronizer() != nullptr) toOpen->getSynchronizer()->setForceSynchronization();
            // Counted and marked inside the lock although the file is opened outside it, so a
            // second thread coming in meanwhile does not count the same clip as still to be
            // opened.
            fOpened.fetch_add(1);
            // Capped, because the second half of the test above can let a clip through when the
            // limit is already reached.
            if (fCurrentlyOpen.load() < fMaximumOpenClips) fCurrentlyOpen.fetch_add(1);
            fLastOpened = toOpen;
            toOpen->MarkGoingToOpenTrack(type);
            cBasicClass::Attach(toOpen);  // kept alive while the file is opened outside the lock
        } else {
            OS_ProgressLog("####cTrack_Class::NextDataSourceToOpen: %s couldn't find any URL (Capacity: %d) ####\n",
                           fName, static_cast<int>(capacity));
        }
    }
    if (toOpen == nullptr) return false;
    // Preparing and opening may report errors to the application: outside the queue lock.
    if (prepare) {
        const int32_t status = toOpen->PrepareStartTrack(type);
        // Kept for DoIdle to hand out; opening still goes ahead.
        if (status != 0) SetPendingStatus(status);
    }
    const int32_t status = toOpen->OpenTrack(type);
    if (status != 0) SetPendingStatus(status);
    OS_ProgressLog("cTrack_Class::NextDataSourceToOpen: opened track (File Unique ID: %d) %s\n",
                   static_cast<int>(toOpen->getUniqueID()), fName);
    cBasicClass::Detach(toOpen);
    return true;
}

void cTrack_Class::SendReleaseDataSource() {
    if (fMovie != nullptr) fMovie->NotifyDeleteURLs();
}

void cTrack_Class::StopSynchronizedDataSources(uint32_t synchroID) {
    OS_ProgressLog(">>>>-- Stop DataSources Synchro ID: %d %s.\n", static_cast<int>(synchroID), fName);
    int32_t found = 0;
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) {
            cDataSource* source = fDataSourceQueue.GetAt(i);
            // Compares ids rather than pointers, because a synchroniser is used again for later
            // clips under a new id.
            if (source->getSynchronizer() != nullptr && source->getSynchronizer()->getSynchroID() == synchroID) {
                // Both media are stopped whatever this track's own type is, since one source can
                // carry picture and sound.
                source->setRequest_StopReading(kOS_TrackType_Audio);
                source->setRequest_StopReading(kOS_TrackType_Video);
                ++found;
            }
        }
    }
    OS_ProgressLog("--<<<< Stop DataSources Synchro ID: %d (Found: %d) %s\n", static_cast<int>(synchroID),
                   static_cast<int>(found), fName);
}

int32_t cTrack_Class::DeleteFinishedDataSources(bool* finishing) {
    // A caller that holds the queue lock may be in the middle of walking the queue, so nothing is
    // removed under it and the application is not called back with the lock held.
    if (fDataSourceQueue.GetMutex()->IsOwnedByCaller()) return 0;
    const uint8_t type = getMediaType();
    int32_t deleted = 0;
    for (;;) {
        cDataSource* source = nullptr;
        {
            cOS_MutexLocker lock(fDataSourceQueue.GetMutex());
            // Looks only at the head: a finished clip behind an unfinished one waits, so clips are
            // given back in the order in which they were queued.
            if (fDataSourceQueue.Count() > 0 && fDataSourceQueue.Head()->isFinished()) {
                source = fDataSourceQueue.RemoveHead();
                if (fLastOpened == source) fLastOpened = nullptr;
            } else if (finishing != nullptr && fDataSourceQueue.Count() > 0 && fDataSourceQueue.Head()->isFinishing()) {
                *finishing = true;
            }
        }
        if (source == nullptr) break;
        // A clip lost to a read error that is not to be ignored takes its partners on the linked
        // tracks with it. The id is fetched while this source, and with it the link to its
        // synchroniser, is still held.
        if (source->getReadError() != 0 && !source->ignoreWhenWrong(type) && source->getSynchronizer() != nullptr) {
            const uint32_t synchroID = source->getSynchronizer()->getSynchroID();
            for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
                fSynchronizedTracks[i]->StopSynchronizedDataSources(synchroID);
        }
        fDeleted.fetch_add(1);
        if (fReleasedURL != nullptr) fReleasedURL(source->GetClipReference());
        cBasicClass::Detach(source);
        ++deleted;
    }
    // Only the URL master passes the call on. The links are mutual, so a follower doing the same
    // would send it straight back.
    if (fURLMaster == this)
        for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
            deleted += fSynchronizedTracks[i]->DeleteFinishedDataSources(finishing);
    return deleted;
}

void cTrack_Class::StartForceSwitch() {
    if (fMovie != nullptr) fMovie->StartForceSwitch(this);
}

int32_t cTrack_Class::ForceSwitch(bool all) { return fMovie != nullptr ? fMovie->ForceSwitch(this, all) : 0; }

void cTrack_Class::MarkForceSwitchMode() {
    // A forced switch opens the lists again even after their end was reported, since new clips are
    // about to be pulled.
    fNoMoreURLs.store(false);
    fGroupListEnded.store(false);
    // Stored rather than added up, so several switches before the next clip still mark just one
    // clip. Until then the mark lets pulls use the spare slots and ignore the limit on open clips.
    fForceSwitchPending.store(1);
    if (fURLMaster == this)
        for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
            fSynchronizedTracks[i]->MarkForceSwitchMode();
}

bool cTrack_Class::DidWeStoppedDecompresssor() {
    // Set by NextDataSourceToDecompress when a decoder loop ends because the list has run out.
    if (fDecompressorStopped.load()) return true;
    for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i)
        if (fSynchronizedTracks[i]->fDecompressorStopped.load()) return true;
    return false;
}

bool cTrack_Class::RestartStoppedDecompressors() {
    bool restarted = true;
    auto restart = [&](cTrack_Class* track) {
        if (!track->fDecompressorStopped.load()) return;
        // A node that is missing or is not a thread node gives null here and counts as not
        // restarted.
        auto* node = dynamic_cast<cNode_Thread*>(track->getNode());
        // Cleared before the restart, because the new loop may end at once and set the flag again;
        // clearing it afterwards would wipe that out.
        track->fDecompressorStopped.store(false);
        bool started = false;
        try {
            started = node != nullptr && node->RestartEndedLoop();
        } catch (...) {
            started = false;
        }
        // The flag goes back up so that a later call tries this track again. One failure makes the
        // overall result false, but the other tracks are still restarted.
        if (!started) {
            track->fDecompressorStopped.store(true);
            restarted = false;
        }
    };
    restart(this);
    for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i) restart(fSynchronizedTracks[i]);
    return restarted;
}

int32_t cTrack_Class::StopReading(bool all) {
    const uint8_t type = getMediaType();
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) {
            cDataSource* source = fDataSourceQueue.GetAt(i);
            // The clip on air is marked as cut in either case, but its reading stops only when all
            // is true; the clips queued behind it are stopped regardless.
            if (source->isOnAir(type)) source->setCutByForceSwitch();
            if (all || !source->isOnAir(type)) source->setRequest_StopReading(type);
        }
    }
    if (fURLMaster == this)
        for (int32_t i = 0; i < kMaxSynchronizedTracks && fSynchronizedTracks[i] != nullptr; ++i) {
            const int32_t status = fSynchronizedTracks[i]->StopReading(all);
            if (status != 0) SetPendingStatusIfNone(status);
        }
    // Comes after the requests, so the reader and decoders that wake up find them already set.
    FrameQueueWakeUp();
    return GetPendingStatus();
}

// Takes a clip that was stopped before decoding began through all remaining stages in their usual
// order, so that nothing waits for frames it will never deliver.
void cTrack_Class::FinishOffStoppedSource(cDataSource* source) {
    const uint8_t type = getMediaType();
    OS_ProgressLog(
        "____ cTrack_Class::NextDataSourceToDecompress the %s received stopreading so stop it (File Unique ID: %d). "
        "____\n",
        fName, static_cast<int>(source->getUniqueID()));
    // Decoding is stopped for both media, while output and the stage marks below concern only this
    // track's type.
    source->setRequest_StopDecompressing(kOS_TrackType_Audio);
    source->setRequest_StopDecompressing(kOS_TrackType_Video);
    source->setRequest_StopOutput(type);
    source->setDecompressingStarted(type, nullptr);
    source->setDecompressedLastFrame(type);
    source->setDecompressingFinished(type);
    source->setOutputCanStart(type);
    source->setOutputStarted(type, false);
    source->setOutputFinished(type);
}

// Gives the decoder thread the oldest clip that is ready, waiting if there is none. The semaphore
// is held from the scan to the wait, so a wake-up sent in between is not lost. Null means that
// there is no thread to wait for, that the thread has to stop, or that the list has ended.
cDataSource* cTrack_Class::NextDataSourceToDecompress(cNode_Thread* thread) {
    const uint8_t type = getMediaType();
    cOS_MutexReentry semaphore(&fTrackSemaphore);
    for (;;) {
        cDataSource* found = nullptr;
        {
            cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
            for (int32_t i = 0; i < fDataSourceQueue.Count() && found == nullptr; ++i) {
                cDataSource* source = fDataSourceQueue.GetAt(i);
                if (!source->isWaitingToDecompress(type)) continue;
                if (source->Requested_StopReading(type)) {
                    FinishOffStoppedSource(source);
                    continue;
                }
                // Claimed while the queue lock is held, before the clip is handed out.
                source->setDecompressingStarted(type, nullptr);
                found = source;
            }
        }
        if (found != nullptr) return found;
        if (thread == nullptr) return nullptr;
        if (thread->isThreadRequiredToStop()) {
            OS_ProgressLog(">>>> cTrack_Class::NextDataSourceToDecompress %s caller thread want's to stop. <<<<\n",
                           fName);
            return nullptr;
        }
        if (fNoMoreURLs.load()) {
            // Reached only after the scan found nothing, so clips already waiting are decoded
            // before the list's end counts. The flag tells RestartStoppedDecompressors that this
            // loop has to be started again.
            fDecompressorStopped.store(true);
            return nullptr;
        }
        fTrackSemaphore.WaitFor(kDecompressWaitNanos);
    }
}

// Once a newer clip is ready, older ones whose reading was already stopped have no more use for
// the decoder. With A stopped, B running and C now ready, A is told to stop decoding and B is left
// alone.
void cTrack_Class::StopDecompressing(cDataSource* source, bool stopOutputToo) {
    const uint8_t type = getMediaType();
    bool stoppedAny = false;
    {
        cOS_MutexReentry semaphore(&fTrackSemaphore);
        // A newer clip that is itself being stopped cannot take over, so the older ones are then
        // left as they are. With a null source only the wake-up at the end happens.
        if (source != nullptr && !source->Requested_StopReading(type)) {
            cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
            for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) {
                cDataSource* older = fDataSourceQueue.GetAt(i);
                if (older == source) break;
                if (!older->Requested_StopReading(type)) continue;
                older->setRequest_StopDecompressing(type);
                stoppedAny = true;
                // With stopOutputToo set, a fully decoded older clip also gives up its output, so
                // that its frames do not keep their space.
                if (stopOutputToo && older->isDecompressingFinished(type)) {
                    OS_ProgressLog(
                        "#### The (File Unique ID: %d) had to force stop output for full decompressed file (File Unique "
                        "ID: %d)  no read space available####\n",
                        static_cast<int>(source->getUniqueID()), static_cast<int>(older->getUniqueID()));
                    older->setRequest_StopOutput(type);
                }
            }
        }
        // Sent even if nothing was stopped: this is also how a decoder waiting for a clip learns
        // that one is ready.
        fTrackSemaphore.NotifyAll();
    }
    // Done after the semaphore is let go, so that the node is not woken while this thread still
    // holds it.
    if (stoppedAny && fNode != nullptr) fNode->Notify();
}

void cTrack_Class::SendReadyToDecompress(cDataSource* source) {
    fReadyToDecompress.fetch_add(1);
    if (source != nullptr)
        OS_ProgressLog("%s (File Unique ID: %d) is ready for decompressing (Video Frames: %d, Audio Frames: %d)\n", fName,
                       static_cast<int>(source->getUniqueID()),
                       static_cast<int>(source->getReadFrameCount(kOS_TrackType_Video)),
                       static_cast<int>(source->getReadFrameCount(kOS_TrackType_Audio)));
    StopDecompressing(source, false);
}

// The same handover one stage later: an older clip whose decoding was told to stop keeps its
// output until a newer clip has frames to show, so the switch leaves no hole.
void cTrack_Class::SendReadyToOutput(cDataSource* source) {
    const uint8_t type = getMediaType();
    if (source != nullptr && !source->Requested_StopDecompressing(type)) {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        for (int32_t i = 0; i < fDataSourceQueue.Count(); ++i) {
            cDataSource* older = fDataSourceQueue.GetAt(i);
            if (older == source) break;
            if (older->Requested_StopDecompressing(type)) older->setRequest_StopOutput(type);
        }
    }
    fReadyToOutput.fetch_add(1);
}

void cTrack_Class::SendDataSourceClosed() {
    cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
    fLastOpened = nullptr;
    // Frees a place for the next clip to open. The test keeps the count from going below 0, which
    // would let too many clips open afterwards.
    if (fCurrentlyOpen.load() > 0) fCurrentlyOpen.fetch_sub(1);
}

int32_t cTrack_Class::GetInfo(bool* playing, OS_Movie_ClipReference* reference, double* time) {
    const uint8_t type = getMediaType();
    bool isPlayingNow = this->isPlaying();
    OS_Movie_ClipReference ref = nullptr;
    double seconds = 0.0;
    {
        cOS_MutexReentry lock(fDataSourceQueue.GetMutex());
        cDataSource* chosen = nullptr;
        // The clip on air comes first. Failing that, and only while the track is not finished, the
        // first clip whose output is not over is reported; otherwise the reference is null and the
        // time 0.
        for (int32_t i = 0; i < fDataSourceQueue.Count() && chosen == nullptr; ++i)
            if (fDataSourceQueue.GetAt(i)->isOnAir(type)) chosen = fDataSourceQueue.GetAt(i);
        if (chosen == nullptr && !isFinished())
            for (int32_t i = 0; i < fDataSourceQueue.Count() && chosen == nullptr; ++i)
                if (!fDataSourceQueue.GetAt(i)->isOutputFinished(type)) chosen = fDataSourceQueue.GetAt(i);
        if (chosen != nullptr) {
            // Copied out while the lock is held, because the clip may be released as soon as it is
            // let go.
            ref = chosen->GetClipReference();
            seconds = chosen->getMediaOutputTime(type);
        }
    }
    if (isPrepared()) isPlayingNow = true;
    if (playing != nullptr) *playing = isPlayingNow;
    if (reference != nullptr) *reference = ref;
    if (time != nullptr) *time = seconds;
    return 0;
}

void cTrack_Class::SendErrorArgs(OS_Movie_ClipReference reference, OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID,
                                 double delay, const char* format, va_list arguments) {
    if (format != nullptr) {
        va_list copy;
        // Formatting uses up a va_list, so each pass works on a copy and the caller's list stays
        // usable for the movie at the end.
        va_copy(copy, arguments);
        char small[512];
        const int needed = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        std::string text;
        // The result leaves out the terminator: 511 characters still fit in the 512 bytes, while
        // 512 need a second pass into a buffer of 513.
        if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
            text = small;
        } else if (needed > 0) {
            text.assign(static_cast<size_t>(needed) + 1, '\0');
            va_copy(copy, arguments);
            std::vsnprintf(text.data(), text.size(), format, copy);
            va_end(copy);
            // Cuts off the terminator that vsnprintf wrote, so the string has exactly the length
            // of the text.
            text.resize(static_cast<size_t>(needed));
        }
        OS_Debug_Log("%s %s %d: %s", fName, kind == kOS_Movie_ErrorType_Warning ? "warning" : "error",
                     static_cast<int>(errorID), text.c_str());
    }
    // The movie gets the original format and arguments, not the logged text, and also when there
    // was no format to log.
    if (fMovie != nullptr) fMovie->SendErrorArgs(this, reference, kind, errorID, delay, format, arguments);
}
