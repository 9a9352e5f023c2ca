#include "cOSMovie_Class.h"

#include "cNode_AudioOutput.h"

#include "OSMovieReadAhead.h"
#include "OSMovieVersion.h"
#include "OS_Debug.h"
#include "OS_Memory.h"
#include "cNode_Graph.h"
#include "cNode_VideoOutput.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"

namespace {
// Bound of each wait of the URL-release thread; it re-checks its predicate after every wait.
constexpr uint64_t kReleaseWaitNanos = 200000000ULL;
constexpr uint64_t kFinishingWaitNanos = 1000000ULL;

void keepFirst(int32_t* first, int32_t status) {
    if (*first == 0 && status != 0) *first = status;
}
}  // namespace

cOSMovie_Class::cOSMovie_Class(uint32_t synchronizerCount, double minimumReadAhead, double maximumReadAhead,
                               uint32_t audioDataRate, uint32_t videoDataRate, uint32_t videoFrameBuffers,
                               double audioBuffer, uint32_t queueEntries, OS_Movie_ErrorMsgProc errorProc)
    : fErrorProc(nullptr),
      fURLLock("cOSMovie_Class"),
      fAudioDataRate(audioDataRate),
      fVideoDataRate(videoDataRate),
      fVideoFrameBuffers(videoFrameBuffers),
      fAudioBuffer(audioBuffer),
      fQueueEntries(queueEntries),
      fSynchronizerCount(0),
      fReleaseSemaphore("cOSMovie_Class") {
    setIsOutputSupported(true);
    OS_Debug_Log("OS_Movie created: Audio decompressor buffer: %f,  Video Frame Buffer: %d", audioBuffer,
                 static_cast<int>(videoFrameBuffers));
    fSynchronizerCount = synchronizerCount < kMinimumSynchronizers ? kMinimumSynchronizers : synchronizerCount;
    gMinimumReadaHeadTime.store(minimumReadAhead);
    gInitialMinimumReadaHeadTime.store(minimumReadAhead);
    gMaximumReadaHeadTime.store(maximumReadAhead);
    fScratchDescription = new cURLInfo();
    fErrorProc = errorProc;
    fSynchronizers = static_cast<cSynchronizer**>(
        OS_Pointer_AllocateClear(static_cast<int32_t>(sizeof(cSynchronizer*) * fSynchronizerCount)));
    if (fSynchronizers == nullptr) {
        OS_DetachAndClear(fScratchDescription);
        OS_ThrowEngineError(kOS_MemoryFullError);
    }
    try {
        for (uint32_t i = 0; i < fSynchronizerCount; ++i) fSynchronizers[i] = new cSynchronizer(this);
    } catch (...) {
        for (uint32_t i = 0; i < fSynchronizerCount; ++i) cBasicClass::Detach(fSynchronizers[i]);
        OS_Pointer_Free(fSynchronizers);
        OS_DetachAndClear(fScratchDescription);
        throw;
    }
}

cOSMovie_Class::~cOSMovie_Class() {
    StopProtected();
    OS_DetachAndClear(fScratchDescription);
    // Outputs and graph nodes first: on their way out they still reach their sources, the
    // tracks' nodes, and those reach their tracks.
    for (int32_t i = 0; i < fOutputCount; ++i) OS_DetachAndClear(fOutputs[i]);
    for (int32_t i = 0; i < fGraphCount; ++i) OS_DetachAndClear(fGraphNodes[i]);
    for (int32_t i = 0; i < fTrackCount; ++i) OS_DetachAndClear(fTracks[i]);
    fTrackCount = fOutputCount = fGraphCount = 0;
    if (fSynchronizers != nullptr) {
        for (uint32_t i = 0; i < fSynchronizerCount; ++i) OS_DetachAndClear(fSynchronizers[i]);
        OS_Pointer_Free(fSynchronizers);
        fSynchronizers = nullptr;
    }
}

cOSMovie_Class* cOSMovie_Class::FromHandle(OS_MovieRecord handle) {
    if (handle == nullptr) return nullptr;
    return dynamic_cast<cOSMovie_Class*>(reinterpret_cast<cBasicClass*>(handle));
}

int32_t cOSMovie_Class::AddTrack(cTrack_Class* track) {
    if (track == nullptr) return 0;
    if (fTrackCount >= kMaxTracks) return kOS_Movie_TooManyTracksError;
    fTracks[fTrackCount++] = track;
    track->setPosition(fTrackCount);
    return 0;
}

int32_t cOSMovie_Class::AddOutput(cNode_Graph* node) {
    if (node == nullptr) return 0;
    if (fOutputCount >= kMaxOutputs) return kOS_Movie_TooManyOutputsError;
    fOutputs[fOutputCount++] = node;
    return 0;
}

int32_t cOSMovie_Class::AddGraph(cNode_Graph* node) {
    if (node == nullptr) return 0;
    if (fGraphCount >= kMaxGraphNodes) return kOS_Movie_TooManyGraphNodesError;
    fGraphNodes[fGraphCount++] = node;
    return 0;
}

int32_t cOSMovie_Class::CheckGraph(cNode_Graph** failingNode) {
    if (failingNode != nullptr) *failingNode = nullptr;
    if (fOutputCount == 0) return kOS_Movie_NoOutputError;
    for (int32_t i = 0; i < fOutputCount; ++i) {
        cNode_Graph* failing = nullptr;
        const int32_t status = fOutputs[i]->Check(&failing);
        if (status != 0) {
            if (failingNode != nullptr) *failingNode = failing;
            return status;
        }
    }
    return 0;
}

int32_t cOSMovie_Class::Setup(bool prepare) {
    if (!isSetup()) {
        cPlay_Class::Setup(prepare);
        setSynchroID(0);
        if (fReleaseThread == nullptr) {
            fReleaseThread = new cOS_Thread(&cOSMovie_Class::DoReleaseURLsThread, this, 1, false);
            {
                cOS_MutexLocker lock(&fReleaseSemaphore);
                fReleaseRequested = false;
            }
            try {
                fReleaseThread->Start();
            } catch (...) {
                OS_DetachAndClear(fReleaseThread);
                throw;
            }
        }
    }
    return 0;
}

int32_t cOSMovie_Class::PrepareStart(bool preview, bool clearOnStop) {
    OS_ProgressLog("**** API got PrepareStart Message ****\n");
    if (isPlaying()) return 0;
    fPreview = preview;
    fClearOnStop = clearOnStop;
    if (!isPrepared()) {
        cNode_Graph* failing = nullptr;
        const int32_t status = CheckGraph(&failing);
        if (status != 0) return status;
    }
    cPlay_Class::PrepareStart();
    for (int32_t i = 0; i < fTrackCount; ++i) fTracks[i]->Stop();

    int32_t status = 0;
    for (int32_t i = 0; i < fOutputCount; ++i) keepFirst(&status, fOutputs[i]->Setup(true));
    if (status == 0) {
        for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Setup(true));
        if (status == 0)
            for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->PrepareStart());
        if (status == 0)
            for (int32_t i = 0; i < fOutputCount; ++i) {
                fOutputs[i]->setSubclassByte(clearOnStop ? 1 : 0);
                keepFirst(&status, fOutputs[i]->PrepareStart());
            }
    }
    if (status != 0) {
        OS_ProgressLog("**** PrepareStart we got error: %d and stopped everyting: ****\n", static_cast<int>(status));
        StopProtected();
    }
    return status;
}

int32_t cOSMovie_Class::Play(bool clearOnStop) {
    OS_ProgressLog("**** API got Play Message ****\n");
    if (isPlaying()) return 0;
    const bool wasPrepared = isPrepared();
    cPlay_Class::Play();
    if (!wasPrepared) {
        cNode_Graph* failing = nullptr;
        const int32_t status = CheckGraph(&failing);
        if (status != 0) {
            // Not left half-started: the release thread and the play flags are undone.
            StopProtected();
            return status;
        }
        for (int32_t i = 0; i < fTrackCount; ++i) fTracks[i]->Stop();
    }
    setPlaying(true);
    setPrepared(false);
    setFinished(false);
    fClearOnStop = clearOnStop;

    int32_t status = 0;
    for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Setup(false));
    if (status == 0)
        for (int32_t i = 0; i < fOutputCount; ++i) keepFirst(&status, fOutputs[i]->Setup(false));
    if (status == 0)
        for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Play());
    if (status == 0)
        for (int32_t i = 0; i < fOutputCount; ++i) {
            fOutputs[i]->setSubclassByte(clearOnStop ? 1 : 0);
            keepFirst(&status, fOutputs[i]->Play());
        }
    if (status != 0) {
        OS_ProgressLog("**** Play we got error: %d and stopped everyting: ****\n", static_cast<int>(status));
        StopProtected();
    }
    return status;
}

int32_t cOSMovie_Class::DoIdle() {
    int32_t status = 0;
    for (int32_t i = 0; i < fOutputCount; ++i) keepFirst(&status, fOutputs[i]->DoIdle());
    for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->DoIdle());

    int32_t finishedTracks = 0;
    for (int32_t i = 0; i < fTrackCount; ++i)
        if (fTracks[i]->TrackHasFinishedProcessing()) ++finishedTracks;
    if (isPlaying() && finishedTracks == fTrackCount) StopProtected();

    if (fPreview && isPrepared() && !isPreviewShown()) {
        bool allShown = true;
        for (int32_t i = 0; i < fOutputCount; ++i) allShown = allShown && fOutputs[i]->isPreviewShown();
        if (allShown) {
            for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->ShowPreviewFrame();
            setPreviewShown(true);
        }
    }

    if (isPlaying()) {
        if (!isOutputStarted()) {
            bool allReady = true;
            for (int32_t i = 0; i < fOutputCount; ++i)
                allReady = allReady && (!fOutputs[i]->isOutputSupported() || fOutputs[i]->isReadyToStartOutput());
            if (allReady) {
                setOutputStarted(true);
                for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->StartOutput();
            }
        }
        int32_t finishedOutputs = 0;
        for (int32_t i = 0; i < fOutputCount; ++i)
            if (fOutputs[i]->isFinished()) ++finishedOutputs;
        if (finishedOutputs == fOutputCount) StopProtected();
    }
    return status;
}

int32_t cOSMovie_Class::StopProtected() {
    OS_ProgressLog("**** Private Stop Message ****\n");
    // A stop in the middle of a force switch gives the URL lock back, so that the release
    // thread's pull cannot wait for it while we wait for that thread.
    if (fURLLock.IsOwnedByCaller()) fURLLock.Unlock();
    cPlay_Class::Stop();

    int32_t status = 0;
    for (int32_t i = 0; i < fTrackCount; ++i) fTracks[i]->setFinished(true);
    for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->WantToStop();
    NotifyDeleteURLs();
    for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->Stop();
    for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Stop());

    setFinished(true);
    if (fReleaseThread != nullptr) {
        fReleaseThread->RequestStop();
        NotifyDeleteURLs();
        fReleaseThread->WaitToFinish();
        OS_DetachAndClear(fReleaseThread);
    }
    setSetup(false);
    return status;
}

int32_t cOSMovie_Class::Stop() {
    OS_ProgressLog("**** API got Stop Message ****\n");
    return StopProtected();
}

int32_t cOSMovie_Class::Pause() {
    OS_ProgressLog("**** API got Pause Message ****\n");
    int32_t status = 0;
    if (isPlaying() && !isPaused()) {
        setPaused(true);
        for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->Pause();
        for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Pause());
    }
    return status;
}

int32_t cOSMovie_Class::Resume() {
    OS_ProgressLog("**** API got Resume Message ****\n");
    int32_t status = 0;
    if (isPlaying() && isPaused()) {
        setPaused(false);
        for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->Resume();
        for (int32_t i = 0; i < fTrackCount; ++i) keepFirst(&status, fTracks[i]->Resume());
    }
    return status;
}

void cOSMovie_Class::StartForceSwitch(cTrack_Class* track) {
    OS_ProgressLog("**** API got StartForceSwitch Message ****\n");
    if (!fURLLock.IsOwnedByCaller()) fURLLock.Lock();  // kept until ForceSwitch
    if (track != nullptr && track->getURLMaster() != nullptr) track->getURLMaster()->MarkForceSwitchMode();
}

int32_t cOSMovie_Class::ForceSwitch(cTrack_Class* track, bool all) {
    OS_ProgressLog("**** API got ForceSwitch Message (minimum Read Time: %f) ****\n", gMinimumReadaHeadTime.load());
    cTrack_Class* master = track != nullptr ? track->getURLMaster() : nullptr;
    // Decoders that ran out of clips start again, and the switch goes on as any other: the clip
    // on air plays on until the new clip's first frame, its sound up to that frame. Only when one
    // cannot start again is the playout restarted with the new clip.
    const bool stopped = master != nullptr && master->DidWeStoppedDecompresssor();
    bool restart = stopped && !(isPlaying() && master->RestartStoppedDecompressors());
    // An output that has already shown the end of the clip on air cannot take the new clip.
    for (int32_t i = 0; i < fOutputCount && stopped && !restart; ++i)
        if (fOutputs[i]->isOutputSupported() && fOutputs[i]->isFinished()) restart = true;
    if (master == nullptr || restart) {
        if (fURLLock.IsOwnedByCaller()) fURLLock.Unlock();
    }
    if (master == nullptr) return 0;
    if (restart) {
        OS_ProgressLog("**** We stopped decompressor so special force switch case. ****\n");
        // A switch, not the end: the video outputs keep the cut clip's last frame on air (no
        // stop picture) until the new clip's first frame.
        HoldVideoOutputPictures(true);
        KeepAudioDevices(true);
        StopProtected();
        HoldVideoOutputPictures(false);
        Play(fClearOnStop);
        KeepAudioDevices(false);
        return 0;
    }
    // The clips queued before the switch are stopped while no pull can run: the clip pulled for
    // the switch (here, or by a reader thread that was waiting for the lock) is never among them.
    const int32_t status = master->StopReading(all);
    if (fURLLock.IsOwnedByCaller()) fURLLock.Unlock();
    master->TryOpenNextURL();
    OS_ProgressLog("**** API End ForceSwitch Message ****\n");
    return status;
}

void cOSMovie_Class::KeepAudioDevices(bool keep) {
    for (int32_t i = 0; i < fOutputCount; ++i)
        if (auto* output = dynamic_cast<cNode_AudioOutput*>(fOutputs[i])) output->setKeepDeviceAtStop(keep);
}

void cOSMovie_Class::HoldVideoOutputPictures(bool hold) {
    for (int32_t i = 0; i < fOutputCount; ++i)
        if (auto* output = dynamic_cast<cNode_VideoOutput*>(fOutputs[i])) output->setHoldPictureAtStop(hold);
}

void cOSMovie_Class::NotifyDeleteURLs() {
    OS_ProgressLog("cOSMovie_Class::NotifyDeleteURLs we got notification.\n");
    cOS_MutexReentry lock(&fReleaseSemaphore);
    fReleaseRequested = true;
    fReleaseSemaphore.Notify();
}

void cOSMovie_Class::NotifySynchronizerFreed() {
    if (!fPullRefused.exchange(false, std::memory_order_acq_rel)) return;
    fPullAgain.store(true, std::memory_order_release);
    NotifyDeleteURLs();
}

void* cOSMovie_Class::DoReleaseURLsThread(void* movie) {
    static_cast<cOSMovie_Class*>(movie)->DoReleaseURLsAction();
    return nullptr;
}

void cOSMovie_Class::DoReleaseURLsAction() {
    cOS_Thread* self = fReleaseThread;
    while (self != nullptr && !self->IsStopRequested()) {
        // Taken before the deletions: a synchroniser they free asks for the next pass.
        const bool pullAgain = fPullAgain.exchange(false, std::memory_order_acq_rel);
        int32_t deleted = 0;
        bool finishing = false;
        for (int32_t i = 0; i < fTrackCount; ++i) deleted += fTracks[i]->DeleteFinishedDataSources(&finishing);
        if (deleted > 0 || pullAgain)
            for (int32_t i = 0; i < fTrackCount; ++i) fTracks[i]->TryOpenNextURL();
        if (deleted > 0)
            OS_ProgressLog("cOSMovie_Class::DoReleaseURLsAction deleted some URL's\n");
        else
            OS_ProgressLog("cOSMovie_Class::DoReleaseURLsAction no URL's were deleted\n");
        // A notification that arrived during the pass is kept in fReleaseRequested, so the wait
        // below returns at once and nothing is lost. A source that was done but still being
        // marked so is looked at again shortly: the call that saw it done may have notified
        // before this pass.
        cOS_MutexLocker lock(&fReleaseSemaphore);
        if (finishing && !fReleaseRequested && !self->IsStopRequested()) fReleaseSemaphore.WaitFor(kFinishingWaitNanos);
        while (!finishing && !fReleaseRequested && !self->IsStopRequested()) fReleaseSemaphore.WaitFor(kReleaseWaitNanos);
        if (fReleaseRequested) fReleaseServed.fetch_add(1, std::memory_order_acq_rel);
        fReleaseRequested = false;
    }
}

void cOSMovie_Class::GetNextURL(cTrack_Class* track) {
    if (track == nullptr) return;
    bool noSynchronizer = false;
    {
        cOS_MutexReentry lock(&fURLLock);
        if (track->SynchronizedTracksNeedsAnotherURL()) {
            fScratchDescription->Reset();
            // Marked before the scan, by an exchange that pairs with the one in
            // NotifySynchronizerFreed: either the release of a synchroniser freed meanwhile sees
            // the mark, or this exchange reads that release's and the scan sees it free.
            fPullRefused.exchange(true, std::memory_order_acq_rel);
            cSynchronizer* synchronizer = nullptr;
            for (uint32_t i = 0; i < fSynchronizerCount && synchronizer == nullptr; ++i)
                if (fSynchronizers[i]->isFree()) synchronizer = fSynchronizers[i];
            if (synchronizer == nullptr) {
                noSynchronizer = true;
            } else {
                fPullRefused.store(false);
                synchronizer->TakeForNewClip();
                if (track->getURLMaster() != nullptr) track->getURLMaster()->GetNextURL(fScratchDescription, synchronizer);
            }
        } else if (!track->CanStoreMoreURLs() && track->getForceSwitchPending() > 0) {
            // A full queue is the read-ahead limit of a small synchroniser pool, and a pull check
            // then is routine; only a force switch that finds no room is worth the status.
            OS_Debug_Log(
                "****-----This is strange we have no more URL storage space anymore for this track (lets log status):\n");
            track->LogStatus();
        }
    }
    if (noSynchronizer)
        SendError(nullptr, nullptr, kOS_Movie_ErrorType_Warning, kOS_Movie_Error_NoSynchronizerAvailable, 0.0,
                  "We couldn't find any Synchronizer objects, that's weird but currently only tested with 3 "
                  "synchronized tracks.\n");
}

void cOSMovie_Class::SendError(cTrack_Class* track, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind,
                               OS_Movie_Error_ID errorID, double delay, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    SendErrorArgs(track, reference, kind, errorID, delay, format, arguments);
    va_end(arguments);
}

void cOSMovie_Class::SendErrorArgs(cTrack_Class* track, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind,
                                   OS_Movie_Error_ID errorID, double delay, const char* format, va_list arguments) {
    if (fErrorProc == nullptr) return;
    va_list copy;
    va_copy(copy, arguments);  // the caller may use its own list again
    fErrorProc(GetHandle(), track != nullptr ? track->GetHandle() : nullptr, reference, kind, errorID, delay, format,
               copy);
    va_end(copy);
}

void cOSMovie_Class::LogStatus() {
    OS_Debug_Log(
        "******************************************OS_Movie start logging Status (Version Engine: "
        "%s)******************************************\n",
        kOSMovieEngineVersion);
    for (int32_t i = 0; i < fOutputCount; ++i) fOutputs[i]->LogStatus();
    for (int32_t i = 0; i < fTrackCount; ++i) fTracks[i]->LogStatus();
    OS_Debug_Log(
        "******************************************OS_Movie End logging "
        "Status******************************************\n");
}
