#pragma once
// The engine's object for one clip while it is read, decoded and played out. This abstract base
// holds the clip description, the unique identity printed in every log line, the link to the
// clip's synchroniser and the error path, and declares the operations through which tracks,
// synchronisers, frame queues and nodes drive every concrete source.
//
// Track type: 0 audio, 1 video (the caption path travels as 0). One source can serve an audio
// and a video track of the same clip, with one state record per type.
#include <atomic>
#include <cstdint>

#include "OSMovie.h"
#include "cPlay_Class.h"
#include "cURLInfo.h"

class cAVFrameQueue;
class cNode_Thread;
class cSynchronizer;
class cTrack_Class;

constexpr uint8_t kOS_TrackType_Audio = 0;
constexpr uint8_t kOS_TrackType_Video = 1;

// The thirteen status flags and three options a concrete source keeps per track type, and whether
// a track of the type holds the source. Each flag starts at 0 and only ever goes to 1, with one
// writer side; readers poll them without locks.
struct cDataSourceTrackState {
    std::atomic<bool> used{false};
    std::atomic<bool> readingStarted{false};
    std::atomic<bool> readingAddedLastFrame{false};
    std::atomic<bool> readingFinished{false};
    std::atomic<bool> requestStopReading{false};
    std::atomic<bool> decompressCanStart{false};
    std::atomic<bool> decompressStarted{false};
    std::atomic<bool> decompressedLastFrame{false};
    std::atomic<bool> decompressingFinished{false};
    std::atomic<bool> requestStopDecompress{false};
    std::atomic<bool> outputCanStart{false};
    std::atomic<bool> outputStarted{false};
    std::atomic<bool> outputFinished{false};
    std::atomic<bool> requestStopOutput{false};
    std::atomic<bool> ignoreWhenWrong{false};
    std::atomic<bool> dontWaitForMeToStart{false};
    std::atomic<bool> cutAudioWhenVideoTracksEnds{false};
    // The host time (seconds) at which the output of the type starts, on the output's clock, when
    // the track knows it (0: the time at which it is marked started).
    std::atomic<double> outputStartsAt{0.0};
    // The start (host seconds, on the output's clock) of the latest slot whose fetch found the
    // type's first frame but could not start it, so that it goes out in a later slot (0: none).
    std::atomic<double> outputPassedSlot{0.0};
};

class cDataSource : public cPlay_Class {
public:
    cDataSource();
    ~cDataSource() override;

    using cPlay_Class::isOutputStarted;
    using cPlay_Class::LogStatus;
    using cPlay_Class::setOutputStarted;

    // True when at least one used type has started reading and every used type that started
    // reading has finished reading, decompressing and output.
    bool isFinished() override;
    // True while the source is done but a call that marked one of its ends has not returned yet
    // (it does not count as finished then): the release thread looks at it again shortly.
    virtual bool isFinishing() { return false; }

    // The operations below answer from and write to the type's record (State) unless a source
    // says otherwise. A type counts as used once a track of it holds the source; the stage
    // questions say no for a type that is not used. A stop of reading is the whole source's.
    virtual bool isUsingTrackType(uint8_t type);
    virtual bool isTrackOpen(uint8_t type);
    virtual bool isOnAir(uint8_t type);
    virtual bool isOutputStarted(uint8_t type);
    virtual bool canDecompressingStart(uint8_t type);
    virtual bool isWaitingToDecompress(uint8_t type);
    virtual bool isDecompressedLastFrame(uint8_t type);
    virtual bool isDecompressingFinished(uint8_t type);
    virtual bool isOutputFinished(uint8_t type);
    virtual bool isReadingFinished(uint8_t type);
    virtual bool ignoreWhenWrong(uint8_t type);
    virtual bool canStartOutput(uint8_t type, bool hadPlaybackIssue);
    // The same question for a stream that plays on from clip to clip without a pause (sound):
    // see cSynchronizer::canFollowOutput.
    bool canFollowOutput(uint8_t type, bool hadPlaybackIssue);
    virtual bool DontWaitForMeToStart(uint8_t type);
    virtual void Inc_DecompressFrameCount(uint8_t type);
    virtual void Inc_OutputFrameCount(uint8_t type);
    virtual void Increase_WrongTimeFrameCounter(uint8_t type);
    virtual void Increase_SkipFrameCounter(uint8_t type);
    virtual int32_t getReadFrameCount(uint8_t type);
    virtual int32_t getDecompressFrameCount(uint8_t type);
    virtual int32_t getTrackIndex(uint8_t type) = 0;
    virtual void addToMediaOutputTime(uint8_t type, double seconds) = 0;
    virtual cAVFrameQueue* getAVFrameQueue();
    virtual double getMediaOutputTime(uint8_t type);
    virtual void setDeviceStartOutputTime(uint8_t type, double seconds);
    virtual void setDeviceFinishedOutputTime(uint8_t type, double seconds);
    virtual void setIgnoreWhenWrong(uint8_t type);
    virtual void setCutAudioWhenVideoTracksEnds(uint8_t type, bool cut);
    virtual void setDontWaitForMeToStart(uint8_t type);
    virtual void setDecompressingCanStart(uint8_t type);
    virtual void setPath(const char* path);
    virtual void setTrackIndex(uint8_t type, int32_t index1, int32_t index2);
    virtual void setTrackByLanguage(uint8_t type, OS_Language_ID language1, OS_Language_ID language2);
    virtual void setInOut(double inPoint, double outPoint);
    virtual void setDecompressingStarted(uint8_t type, cNode_Thread* thread);
    virtual void setOutputCanStart(uint8_t type) = 0;
    virtual void setOutputIsWaitingToStart(uint8_t type);
    virtual void setOutputStarted(uint8_t type, bool logStart) = 0;
    // Before setOutputStarted: where on the output's clock the type's output starts.
    void setOutputStartsAt(uint8_t type, double hostSeconds) { State(type).outputStartsAt.store(hostSeconds); }
    // A slot the type's output let pass without starting (its first frame there, not allowed yet).
    void setOutputPassedSlot(uint8_t type, double hostSeconds) { State(type).outputPassedSlot.store(hostSeconds); }
    double getOutputPassedSlot(uint8_t type) { return State(type).outputPassedSlot.load(); }
    // While the type's output waits to start: its device went on without the clip up to where it
    // can start in step only with a picture that starts at `hostSeconds` or later (told to the
    // synchroniser).
    void setOutputWentOnWithout(uint8_t type, double hostSeconds);
    virtual void setTrack(uint8_t type, cTrack_Class* track) = 0;
    virtual OS_Video_FieldOrder getVideoFieldOrder();
    virtual bool Requested_StopReading(uint8_t type);
    virtual bool Requested_StopDecompressing(uint8_t type);
    virtual bool Requested_StopOutput(uint8_t type);
    virtual void setRequest_StopReading(uint8_t type);
    virtual void setRequest_StopDecompressing(uint8_t type);
    // Also tells the synchroniser that the output of the type's track stops.
    virtual void setRequest_StopOutput(uint8_t type);
    virtual void setReadingFinished(uint8_t type);
    virtual void setDecompressedLastFrame(uint8_t type);
    virtual void setDecompressingFinished(uint8_t type) = 0;
    virtual void setOutputFinished(uint8_t type) = 0;
    // Tells the synchroniser that the type's output was late.
    virtual void signalPlaybackIssues(uint8_t type);
    virtual bool hadPlaybackIssues(uint8_t type);
    // Describes more of the type's frames into the frame queue pair; nothing by default.
    virtual int32_t AddMoreFramesInfo(uint8_t type);
    virtual bool NoMoreReadBufferSpaceGoingToSleep();
    virtual bool ReadEnoughDataGoingToSleep();
    virtual int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds,
                             int32_t audioFrames, int32_t videoFrames) = 0;
    virtual void MarkGoingToOpenTrack(uint8_t type);
    virtual int32_t OpenTrack(uint8_t type) = 0;
    virtual int32_t PrepareStartTrack(uint8_t type);
    virtual void RemoveRemainingToReadFrames(uint8_t type);
    virtual void RemoveRemainingToDecompressFrames(uint8_t type);
    virtual void Close() = 0;
    virtual void LogStatus(uint8_t type) = 0;

    // Reports a problem: with a track it reaches the application's error callback (with the
    // clip reference) and the debug log; without one it goes to the system log.
    void SendError(cTrack_Class* track, OS_Movie_ErrorType kind, OS_Movie_Error_ID errorID, double delay,
                   const char* format, ...) __attribute__((format(printf, 6, 7)));

    // Takes the clip's settings for a track of the given media type from the description
    // (the track calls this from its pull).
    void CopyDescription(const cURLInfo& description, uint8_t mediaType, cSynchronizer* synchronizer);

    // The finishing rule: when the given type has read and decoded (or read and output)
    // everything and the other type is unused or done too, marks the source finished and asks
    // the release thread, through the track, to collect it. True when it did so now.
    bool FinishIfDone(uint8_t type, cTrack_Class* track);

    // Leaves the synchroniser entry of the given track position (for each type served, from the
    // concrete source's destructor).
    void ReleaseFromSynchronizer(int32_t position);

    OS_Movie_ClipReference GetClipReference() const { return GetReferenceWord(); }
    void SetClipReference(OS_Movie_ClipReference reference) { SetReferenceWord(reference); }
    const char* getPath() const { return fPath; }
    int32_t getMediaDuration() const { return fMediaDuration; }
    void setMediaDuration(int32_t duration) { fMediaDuration = duration; }
    int32_t getReadError() const { return fReadError.load(std::memory_order_acquire); }
    // Keeps the first error only.
    void setReadError(int32_t error);
    double getInPoint() const { return fInPoint; }
    double getOutPoint() const { return fOutPoint; }
    float getVolume() const { return fVolume; }
    void setVolume(float volume) { fVolume = volume; }
    int32_t getStopType() const { return fStopType; }
    void setStopType(int32_t stopType) { fStopType = stopType; }
    cSynchronizer* getSynchronizer() const { return fSynchronizer; }
    void setSynchronizer(cSynchronizer* synchronizer) { fSynchronizer = synchronizer; }
    int32_t getUniqueID() const { return fUniqueID; }
    bool isStartedByForceSwitch() const { return fStartedByForceSwitch.load(std::memory_order_acquire); }
    void setStartedByForceSwitch(bool started) { fStartedByForceSwitch.store(started, std::memory_order_release); }
    // On air when a force switch came: its outputs hand over to the clip switched to.
    bool isCutByForceSwitch() const { return fCutByForceSwitch.load(std::memory_order_acquire); }
    void setCutByForceSwitch() { fCutByForceSwitch.store(true, std::memory_order_release); }
    // The picture output's hold on the clip: set while the output takes a frame of the clip
    // (before it looks whether the clip's picture was told to stop), cleared once that frame is
    // shown and counted in the clip's picture time. Seen clear after the stop was asked for, the
    // picture time is final: the output's next look at the clip sees the stop and shows no more.
    // (Sequentially consistent on both sides, with the stop request.)
    void setPictureBeingTaken(bool taken) { fPictureBeingTaken.store(taken); }
    bool isPictureBeingTaken() const { return fPictureBeingTaken.load(); }
    void setVideoFieldOrder(OS_Video_FieldOrder order) { fFieldOrder = order; }
    bool hasPictureRect() const { return fPictureRectSet; }
    const OS_ClipQuad& getPictureRect() const { return fPictureRect; }
    void setPictureRect(const OS_ClipQuad& rect) {
        fPictureRect = rect;
        fPictureRectSet = true;
    }
    const OS_ClipQuad& getStopColor() const { return fStopColor; }
    void setStopColor(const OS_ClipQuad& colour) { fStopColor = colour; }
    const OS_ClipQuad& getBackgroundColor() const { return fBackgroundColor; }
    void setBackgroundColor(const OS_ClipQuad& colour) { fBackgroundColor = colour; }
    bool areFramesQueued() const { return fFramesQueued.load(std::memory_order_acquire); }
    void setFramesQueued() { fFramesQueued.store(true, std::memory_order_release); }
    // Whether the type has told its tracks that its output can start.
    bool isOutputReady(uint8_t type) { return State(type).outputCanStart.load(); }
    // Set by the reader while it needs room for more of the clip, the read heap holds nothing but
    // this clip's frames and the clip has not started: only the clip's own output can make room,
    // so each type that still waits for more before it is ready starts with what it has decoded.
    // Cleared as soon as the reader has its room again.
    bool isStartHeldBackByHeap() const { return fStartHeldBackByHeap.load(std::memory_order_acquire); }
    void setStartHeldBackByHeap(bool held) { fStartHeldBackByHeap.store(held, std::memory_order_release); }

    // Class counter of the unique IDs: the first source of the process gets 1.
    static std::atomic<int32_t> fUniqueID_Counter;

protected:
    // The record of a type's stages and options. A source that serves one type only may give
    // the same record for both.
    virtual cDataSourceTrackState& State(uint8_t type) = 0;
    // The record's status line of the status log.
    void LogStateLine(uint8_t type);

private:
    char* fPath = nullptr;
    int32_t fMediaDuration = 0;
    std::atomic<int32_t> fReadError{0};
    double fInPoint = 0.0;
    double fOutPoint = 0.0;
    float fVolume = 1.0f;
    int32_t fStopType = 0;
    cSynchronizer* fSynchronizer = nullptr;
    int32_t fUniqueID = 0;
    std::atomic<bool> fStartedByForceSwitch{false};
    std::atomic<bool> fCutByForceSwitch{false};
    std::atomic<bool> fPictureBeingTaken{false};
    OS_Video_FieldOrder fFieldOrder = 0;
    bool fPictureRectSet = false;
    OS_ClipQuad fPictureRect{};
    OS_ClipQuad fStopColor{};
    OS_ClipQuad fBackgroundColor{};
    std::atomic<bool> fFramesQueued{false};
    std::atomic<bool> fStartHeldBackByHeap{false};
};
