#pragma once
// A track: one media stream of the playout (video, audio pair, logo, closed captions). Tracks
// pull clips one at a time from the application through its next-clip callback and keep a
// short queue of data sources that the track's node reads, decodes and outputs in order.
// All tracks of an engine object form one synchronised group: one pull fills the same clip
// into every track, the clip's sources share one synchroniser, and the URL-release thread
// hands finished clips back to the application.
//
// Lock order: the engine's URL lock, then the track semaphore, then a track's queue mutex
// (never two tracks' queue mutexes at once). The queue mutex is released before any
// application callback, before opening a file and before dropping a reference that may delete
// a source.
#include <atomic>
#include <cstdint>

#include "OSMovie.h"
#include "cOS_Mutex.h"
#include "cPlay_Class.h"
#include "cThreadSafeQueue.h"
#include "cURLInfo.h"

class cAVFrameQueue;
class cBigChunkMemoryHeap;
class cDataSource;
class cNode_Graph;
class cNode_Thread;
class cOSMovie_Class;
class cSynchronizer;

class cTrack_Class : public cPlay_Class {
public:
    static constexpr int32_t kMaxSynchronizedTracks = 32;

    // kind: 0 video, 1 logo, 2 audio, 3 closed captions.
    cTrack_Class(cOSMovie_Class* movie, int32_t kind, OS_Movie_GetNextURLProc getNextURL,
                 OS_Movie_ReleasedURLProc releasedURL, void* referenceValue);
    ~cTrack_Class() override;

    using cPlay_Class::LogStatus;

    void Free() override;
    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    void WantToStop() override;
    int32_t Stop() override;
    int32_t DoIdle() override;
    void LogStatus() override;

    // The group and its clip pull: the end of the playlist, whether the track still has work,
    // the synchronised tracks, and whether (and when) the group needs its next clip.
    virtual void SendHasNoMoreURL();
    virtual bool TrackHasFinishedProcessing();
    virtual int32_t AddSynchronizedTrack(cTrack_Class* track);
    // Each kind of track makes its own node.
    virtual int32_t CreateTrackNode(cNode_Graph** node);
    virtual bool CanStoreMoreURLs();
    virtual bool NeedToOpenMoreURLs();
    virtual bool NeedsAnotherURL();
    virtual bool SynchronizedTracksNeedsAnotherURL();
    virtual void TryOpenNextURL();
    virtual void RetrieveNextURL(cURLInfo* description);
    virtual void GetNextURL(cURLInfo* description, cSynchronizer* synchronizer);
    // The track's data sources: each kind of track makes its own reader; the queue of sources,
    // their opening, release and the deletion of the finished ones.
    virtual cDataSource* CreateDataSource();
    virtual void AddDataSource(cDataSource* source, cSynchronizer* synchronizer);
    virtual void InitDataSource(cDataSource* source);
    virtual bool NextDataSourceToOpen(bool prepare);
    virtual void SendReleaseDataSource();
    virtual void StopSynchronizedDataSources(uint32_t synchroID);
    // Releases the finished sources at the head of this track's queue (and of its group's, for
    // the group's lead); sets `finishing` when a head source is done but still being marked so.
    virtual int32_t DeleteFinishedDataSources(bool* finishing = nullptr);
    // The force switch: the group drops what it has queued and cuts to a new clip.
    virtual void StartForceSwitch();
    virtual int32_t ForceSwitch(bool all);
    virtual void MarkForceSwitchMode();
    virtual bool DidWeStoppedDecompresssor();
    // Starts again the decoders of this track and its synchronised tracks that stopped for want
    // of clips, so that a force switch can cut to its clip while the clip on air plays on; false
    // when one of them cannot be.
    bool RestartStoppedDecompressors();
    virtual int32_t StopReading(bool all);
    // Hands the node thread the next clip to decode (null when it is asked to stop or there is
    // nothing more). The queue keeps its reference; a node that works on the source after it
    // has raised its last finishing flag holds its own reference (Attach) until it is done.
    virtual cDataSource* NextDataSourceToDecompress(cNode_Thread* thread);
    virtual void StopDecompressing(cDataSource* source, bool stopOutputToo);
    virtual void SendReadyToDecompress(cDataSource* source);
    virtual void SendReadyToOutput(cDataSource* source);
    virtual void SendDataSourceClosed();
    // What is on air: whether the track plays, the clip's reference and its time.
    virtual int32_t GetInfo(bool* playing, OS_Movie_ClipReference* reference, double* time);

    // The frame queue and the heap of the tracks that read (video, audio, captions; the logo
    // track has neither): stop, reset and wake the queue (its reader and its decoders), and
    // write both statuses ("No ..." lines for what the track does not have).
    virtual void FrameQueueWantToStop();
    virtual void FrameQueueReset();
    virtual void FrameQueueWakeUp();
    virtual void LogHeapAndFrameQueueStatus();

    // Reports a problem with a clip: to the debug log and to the application's error callback.
    void SendErrorArgs(OS_Movie_ClipReference reference, OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID,
                       double delay, const char* format, va_list arguments);

    // The C interface's handle for this track, and back (null for a wrong object).
    OS_TrackRecord GetHandle() { return reinterpret_cast<OS_TrackRecord>(static_cast<cBasicClass*>(this)); }
    static cTrack_Class* FromHandle(OS_TrackRecord handle);

    bool countsForTheStart() const { return fCountsForTheStart; }
    void setCountsForTheStart(bool counts) { fCountsForTheStart = counts; }
    int32_t getPosition() const { return fPosition; }
    void setPosition(int32_t position) { fPosition = position; }
    cOSMovie_Class* getMovie() const { return fMovie; }
    const char* getName() const { return fName; }
    void setName(const char* name) { fName = name; }
    uint8_t getMediaType() const { return getSubclassByte(); }
    int32_t getKind() const { return fKind; }
    cTrack_Class* getURLMaster() const { return fURLMaster; }
    cTrack_Class* getClockMaster() const { return fClockMaster; }
    cTrack_Class* getSynchronizedTrack(int32_t index) const {
        return index >= 0 && index < kMaxSynchronizedTracks ? fSynchronizedTracks[index] : nullptr;
    }
    int32_t getURLPriority() const { return fURLPriority; }
    int32_t getClockPriority() const { return fClockPriority; }
    void* getReferenceValue() const { return fReferenceValue; }
    cNode_Graph* getNode() const { return fNode; }
    void setNode(cNode_Graph* node) { fNode = node; }
    int32_t getForceSwitchPending() const { return fForceSwitchPending.load(std::memory_order_acquire); }
    bool hasNoMoreURLs() const { return fNoMoreURLs.load(std::memory_order_acquire); }
    bool isDecompressorStopped() const { return fDecompressorStopped.load(std::memory_order_acquire); }
    cOS_Semaphore* getTrackSemaphore() { return &fTrackSemaphore; }
    cThreadSafeQueue<cDataSource*>* getDataSourceQueue() { return &fDataSourceQueue; }
    cAVFrameQueue* getFrameQueue() const { return fFrameQueue; }
    cBigChunkMemoryHeap* getMemoryHeap() const { return fMemoryHeap; }
    int32_t getAddedCount() const { return fAdded.load(); }
    int32_t getDeletedCount() const { return fDeleted.load(); }
    int32_t getOpenedCount() const { return fOpened.load(); }
    int32_t getReadyToDecompressCount() const { return fReadyToDecompress.load(); }
    int32_t getReadyToOutputCount() const { return fReadyToOutput.load(); }
    int32_t getCurrentlyOpenCount() const { return fCurrentlyOpen.load(); }
    // Number of queued sources (under the queue's own lock).
    int32_t getQueuedCount();

protected:
    // A follower's part of a pull: the leader has asked this track's callback already. False
    // when the answer was empty (this follower's list has ended), which ends the whole group's
    // at its next pull.
    bool FollowNextURL(cURLInfo* description, cSynchronizer* synchronizer);
    // No more URLs on this track and on every synchronised track.
    void SendGroupHasNoMoreURL();
    void FinishOffStoppedSource(cDataSource* source);

    // For the subclasses' Allocate: a read heap of `heapBytes` in 128 blocks and the frame
    // queue pair with the engine's queue-entry count for both types, each made once; raises -41
    // when the size is out of range or either cannot be made (neither is then kept).
    void AllocateHeapAndFrameQueue(double heapBytes);
    void FreeHeapAndFrameQueue();

    // Set by AllocateHeapAndFrameQueue; released by FreeHeapAndFrameQueue.
    cBigChunkMemoryHeap* fMemoryHeap = nullptr;
    cAVFrameQueue* fFrameQueue = nullptr;
    cNode_Graph* fNode = nullptr;

private:
    bool fCountsForTheStart = true;
    int32_t fPosition = 0;
    cOSMovie_Class* fMovie;
    const char* fName;
    cTrack_Class* fSynchronizedTracks[kMaxSynchronizedTracks + 1] = {};
    cTrack_Class* fURLMaster;
    cTrack_Class* fClockMaster;
    OS_Movie_GetNextURLProc fGetNextURL;
    OS_Movie_ReleasedURLProc fReleasedURL;
    void* fReferenceValue;
    int32_t fURLPriority = 0;
    int32_t fClockPriority = 0;
    int32_t fKind;
    std::atomic<int32_t> fForceSwitchPending{0};
    std::atomic<bool> fNoMoreURLs{false};
    std::atomic<bool> fGroupListEnded{false};  // URL master: a follower's list ended; the next pull ends the group's
    std::atomic<bool> fDecompressorStopped{false};
    cOS_Semaphore fTrackSemaphore;
    int32_t fMaximumOpenClips = 1;
    int32_t fSpareQueueSlots = 1;
    cThreadSafeQueue<cDataSource*> fDataSourceQueue;
    cDataSource* fLastOpened = nullptr;
    std::atomic<int32_t> fAdded{0};
    std::atomic<int32_t> fDeleted{0};
    std::atomic<int32_t> fOpened{0};
    std::atomic<int32_t> fReadyToDecompress{0};
    std::atomic<int32_t> fReadyToOutput{0};
    std::atomic<int32_t> fCurrentlyOpen{0};
};
