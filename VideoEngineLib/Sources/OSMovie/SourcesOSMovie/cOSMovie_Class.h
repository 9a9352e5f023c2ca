#pragma once
// The engine object: owns one whole playout (up to 32 tracks, 32 outputs and 128 further
// graph nodes, a pool of clip-start synchronisers, the scratch clip description, the error
// callback and the URL-release thread), and takes its members through set-up, prepare, play,
// pause, resume and stop in a fixed order. Driven from the application's main thread.
#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "OSMovie.h"
#include "cOS_Mutex.h"
#include "cOS_Thread.h"
#include "cPlay_Class.h"
#include "cURLInfo.h"

class cNode_Graph;
class cSynchronizer;
class cTrack_Class;

class cOSMovie_Class : public cPlay_Class {
public:
    static constexpr int32_t kMaxTracks = 32;
    static constexpr int32_t kMaxOutputs = 32;
    static constexpr int32_t kMaxGraphNodes = 128;
    static constexpr uint32_t kMinimumSynchronizers = 6;

    cOSMovie_Class(uint32_t synchronizerCount, double minimumReadAhead, double maximumReadAhead,
                   uint32_t audioDataRate, uint32_t videoDataRate, uint32_t videoFrameBuffers, double audioBuffer,
                   uint32_t queueEntries, OS_Movie_ErrorMsgProc errorProc);
    ~cOSMovie_Class() override;

    using cPlay_Class::PrepareStart;
    using cPlay_Class::Play;

    int32_t Setup(bool prepare) override;
    int32_t Stop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t DoIdle() override;
    void LogStatus() override;

    // Starting the playout (prepare, then play), the force switch of a track's group, waking
    // the URL-release thread and its loop, and the stop that every stop path ends in.
    virtual int32_t PrepareStart(bool preview, bool clearOnStop);
    virtual int32_t Play(bool clearOnStop);
    virtual void StartForceSwitch(cTrack_Class* track);
    virtual int32_t ForceSwitch(cTrack_Class* track, bool all);
    virtual void NotifyDeleteURLs();
    virtual void DoReleaseURLsAction();
    virtual int32_t StopProtected();

    // Registration (main thread). A null object is accepted and ignored.
    int32_t AddTrack(cTrack_Class* track);
    int32_t AddOutput(cNode_Graph* node);
    int32_t AddGraph(cNode_Graph* node);
    int32_t CheckGraph(cNode_Graph** failingNode);

    // The pull of a clip for a track and its group (any engine thread).
    void GetNextURL(cTrack_Class* track);
    // A synchroniser of the pool has become free (any engine thread, from the release of its
    // clip's last source): a pull refused for want of one is made again by the URL-release thread.
    void NotifySynchronizerFreed();

    // Reports to the application's error callback, on the calling thread.
    void SendError(cTrack_Class* track, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind,
                   OS_Movie_Error_ID errorID, double delay, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    void SendErrorArgs(cTrack_Class* track, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind,
                       OS_Movie_Error_ID errorID, double delay, const char* format, va_list arguments);

    OS_MovieRecord GetHandle() { return reinterpret_cast<OS_MovieRecord>(static_cast<cBasicClass*>(this)); }
    static cOSMovie_Class* FromHandle(OS_MovieRecord handle);

    int32_t getTrackCount() const { return fTrackCount; }
    cTrack_Class* getTrack(int32_t index) const { return index >= 0 && index < fTrackCount ? fTracks[index] : nullptr; }
    int32_t getOutputCount() const { return fOutputCount; }
    cNode_Graph* getOutput(int32_t index) const {
        return index >= 0 && index < fOutputCount ? fOutputs[index] : nullptr;
    }
    int32_t getGraphNodeCount() const { return fGraphCount; }
    cURLInfo* getScratchDescription() const { return fScratchDescription; }
    cOS_Semaphore* getURLLock() { return &fURLLock; }
    uint32_t getSynchronizerCount() const { return fSynchronizerCount; }
    cSynchronizer* getSynchronizer(uint32_t index) const {
        return index < fSynchronizerCount ? fSynchronizers[index] : nullptr;
    }
    bool isPreview() const { return fPreview; }
    bool isClearOnStop() const { return fClearOnStop; }
    uint32_t getAudioDataRate() const { return fAudioDataRate; }
    uint32_t getVideoDataRate() const { return fVideoDataRate; }
    uint32_t getVideoFrameBuffers() const { return fVideoFrameBuffers; }
    double getAudioBuffer() const { return fAudioBuffer; }
    uint32_t getQueueEntries() const { return fQueueEntries; }
    cOS_Thread* getReleaseThread() const { return fReleaseThread; }
    // Release notifications the URL-release thread has taken up, each followed by a pass
    // (for status lines and tests).
    uint64_t getServedReleaseCount() const { return fReleaseServed.load(std::memory_order_acquire); }

private:
    static void* DoReleaseURLsThread(void* movie);
    // While set, a stop of the video outputs leaves their picture on air (a restart, not an end).
    void HoldVideoOutputPictures(bool hold);
    // A force switch that restarts the engine keeps the audio devices playing through it.
    void KeepAudioDevices(bool keep);

    OS_Movie_ErrorMsgProc fErrorProc;
    cOS_Semaphore fURLLock;
    cURLInfo* fScratchDescription = nullptr;
    cTrack_Class* fTracks[kMaxTracks] = {};
    int32_t fTrackCount = 0;
    cNode_Graph* fOutputs[kMaxOutputs] = {};
    int32_t fOutputCount = 0;
    cNode_Graph* fGraphNodes[kMaxGraphNodes] = {};
    int32_t fGraphCount = 0;
    bool fPreview = false;
    bool fClearOnStop = false;
    uint32_t fAudioDataRate;
    uint32_t fVideoDataRate;
    uint32_t fVideoFrameBuffers;
    double fAudioBuffer;
    uint32_t fQueueEntries;
    uint32_t fSynchronizerCount;
    cSynchronizer** fSynchronizers = nullptr;
    cOS_Thread* fReleaseThread = nullptr;
    cOS_Semaphore fReleaseSemaphore;
    bool fReleaseRequested = false;  // under fReleaseSemaphore: a notification not yet served
    // A pull found no free synchroniser (set before each scan of the pool, cleared when one is
    // taken), and the release thread is to pull again because one was freed since.
    std::atomic<bool> fPullRefused{false};
    std::atomic<bool> fPullAgain{false};
    std::atomic<uint64_t> fReleaseServed{0};
};
