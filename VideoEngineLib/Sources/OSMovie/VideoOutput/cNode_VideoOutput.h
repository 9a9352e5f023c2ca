#pragma once
// The graph node that owns the output card: it opens the card in the chosen display mode and runs
// the engine's only clocked thread, which once per output frame takes a decoded frame from its
// video source, converts the source's frame rate to the card's by repeating or dropping frames,
// transfers the frame and sleeps until the next frame is due on the card's clock. It also keeps
// the transfer statistics, reports lateness through the engine's error callback, shows the stop
// picture when playback ends, hands the card each frame's caption data and drives the keyer.
//
// Threads: the main thread makes the play-state calls, DoIdle and LogStatus and opens the card;
// the output thread runs the loop and never allocates, writes files or waits on a lock the main
// thread holds for long (its log lines go through the real-time log); the caption callback runs
// on the driver's thread. Start, pause and stop are flags set under the node's lock and waited
// for with time-bounded predicate waits, so a stop is never missed.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>

#include "OSMovie.h"
#include "OS_VideoTypes.h"
#include "cClosedCaptionFrameSource.h"
#include "cFrameTimes.h"
#include "cNode_Video.h"
#include "cOS_Mutex.h"

namespace platform::videoout {
class Output;
struct CaptionRecord;
}

class cDevice_VideoOutput;
class cOSMovie_Class;
class cVideoFrameBuffer;

// One reading of the card's clock.
struct cDevice_TimeValue {
    double value;          // clock units
    double scale;          // clock units per second
    double frameDuration;  // clock units per output frame
};

// Status codes of the node.
enum : int32_t {
    kVideoOutput_NoVideoSource = 37102,
    kVideoOutput_SecondSourceNotCaptions = 37022,
    kVideoOutput_TooManySources = 37023,
    kVideoOutput_NoDevice = 37107,
    kVideoOutput_NoComponent = -2005,
    kVideoOutput_NoFrameBuffer = 35405,
};

class cNode_VideoOutput : public cNode_Video {
public:
    enum { kMaxSequences = 4, kTimingRecords = 10 };

    cNode_VideoOutput(cOSMovie_Class* movie, const char* standardName, const char* outputName, const char* modeName,
                      OS_Video_PixelFormat pixelFormat, OS_Video_AlphaKeyingMode keyingMode);
    ~cNode_VideoOutput() override;

    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    int32_t ShowPreviewFrame() override;
    int32_t StartOutput() override;
    void WantToStop() override;
    int32_t Stop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t DoIdle() override;
    // Finished once the source has ended and the card has taken the caption records of the
    // frames shown (or a few frames have passed without it taking them).
    bool isFinished() override;
    void LogStatus() override;
    int32_t AddSource(cNode_Graph* source) override;
    int32_t Check(cNode_Graph** failingNode) override;
    void DoThreadAction() override;

    // Fills the reading (the caller sets scale 1.0, the rest 0); returns the readings so far.
    virtual int64_t GetVideoClockTime(cDevice_TimeValue* reading);
    virtual void setAlphaKeyingMode(OS_Video_AlphaKeyingMode mode);
    virtual void setAudioSourceFromClip(bool fromClip);

    void CloseVideoCard();
    // Transfers the buffer's current surface; 0 or the card's error.
    int32_t OutputFrame(cVideoFrameBuffer* buffer);

    // Show the stop colour at the end of a clip of stop type 0: the play object's subclass byte,
    // which the engine object sets from "clear on stop" before it prepares and plays its outputs.
    void setStopColorFlag(bool on) { setSubclassByte(on ? 1 : 0); }
    bool getStopColorFlag() const { return getSubclassByte() != 0; }
    // While set, the end of the output loop shows no stop picture: the last frame stays on the
    // card (the engine restarts its outputs for a force switch).
    void setHoldPictureAtStop(bool hold) { fHoldPictureAtStop.store(hold, std::memory_order_release); }
    bool isCardOpen() const { return fOutput != nullptr; }
    platform::videoout::Output* getCard() const { return fOutput.get(); }
    cVideoFrameBuffer* getStopFrameBuffer() const { return fStopFrame; }
    int64_t getFramesOutput() const { return fFramesOutput.load(std::memory_order_relaxed); }
    double getFrameDurationUnits() const { return fFrameDuration; }
    double getClockScale() const { return fClockScale; }
    OS_Video_AlphaKeyingMode getKeyingMode() const { return fKeyingMode; }
    cNode_Video* getVideoSource() const { return fVideoSource; }
    // Transfer times in seconds (informational, read without a lock).
    double getTotalTransferTime() const { return fTransfer.total.load(std::memory_order_relaxed); }
    double getLongestTransferTime() const { return fTransfer.longest.load(std::memory_order_relaxed); }

protected:
    // Reports to the engine's error callback (no track, no clip reference). Called from the
    // output thread: must not block.
    virtual void ReportError(OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

private:
    struct LoopState;
    struct Period;
    int32_t OpenVideoCard();
    bool RunPeriod(LoopState& s);
    static bool HeldFrameIsCut(cVideoFrame* frame);
    bool FetchFrame(LoopState& s, Period& p);
    void ShowFrame(LoopState& s, Period& p);
    void CountPeriodWithoutFrame(LoopState& s, Period& p);
    void FollowCardClock(LoopState& s, Period& p);
    double SleepUntilNextFrame(LoopState& s, const Period& p);
    double SlotStart(const LoopState& s) const;
    void RecordTiming(const LoopState& s, const Period& p, double cpuAfterFrame, double slept);
    void ReleaseHeld(LoopState& s, cVideoFrame* frame);
    // True when a lateness warning of that kind may be reported now; otherwise it is counted
    // (with its delay and frames) for the next report of the counted ones.
    bool MayReportLateness(LoopState& s, OS_Movie_Error_ID id, double delay, int64_t frames);
    // Reports the counted warnings of each kind whose second has passed (all: every kind).
    void ReportCountedLateness(LoopState& s, bool all);
    void TakeClipSettings(cVideoFrame* frame);
    void ShowStopPicture();
    void DumpTiming(int32_t adjustments);
    bool WaitForLoopState(bool forStart);
    static void CaptionCallback(void* reference, int64_t frameSlot, platform::videoout::CaptionRecord* record);

    cOSMovie_Class* fMovie;
    char* fStandardName = nullptr;
    char* fOutputName = nullptr;
    char* fModeName = nullptr;
    std::unique_ptr<platform::videoout::Output> fOutput;
    bool fHasClock = false;
    // Host seconds per second of the card's clock: waits for a clock time last that much.
    double fHostPerClockSecond = 1.0;
    double fFrameDuration = 1000.0;
    double fClockScale = 25000.0;
    int64_t fClockReadings = 0;
    cDevice_VideoOutput* fDevice = nullptr;
    cVideoFrameBuffer* fStopFrame = nullptr;
    uint16_t fStopColor[4] = {0, 0, 0, 0};
    bool fSequence[kMaxSequences] = {};
    int32_t fSequenceFrameSize[kMaxSequences] = {};
    cOS_Semaphore* fSemaphore = nullptr;
    cNode_Video* fVideoSource = nullptr;
    cNode_Graph* fCaptionNode = nullptr;
    cClosedCaptionFrameSource* fCaptionSource = nullptr;
    std::atomic<int32_t> fStopType{0};
    std::atomic<bool> fHoldPictureAtStop{false};
    OS_Video_PixelFormat fPixelFormat;
    OS_Video_AlphaKeyingMode fInitialKeyingMode;
    OS_Video_AlphaKeyingMode fKeyingMode;

    // Loop control, under fSemaphore.
    bool fStartRequested = false;
    bool fStopRequested = false;
    std::atomic<bool> fStatusLogRequested{false};

    // The end of a playout: the source has ended (output thread); the caption questions the
    // card has asked for frames it shows (card thread, answered, with or without a record);
    // when the main thread first saw the end.
    std::atomic<bool> fPictureEnded{false};
    std::atomic<int64_t> fCaptionQuestions{0};
    std::atomic<double> fPictureEndSeen{0};

    // Statistics (written by the output thread, read without a lock: informational).
    std::atomic<int64_t> fFramesOutput{0};
    // Also the first-frame handshake with the card's caption questions: a question for a black
    // slot reads it and, while no frame is out, only tells the caption source that it is
    // waited for (it never takes a record there); the output thread never waits for it.
    double fLastCall = 0;
    cFrameTimes fTransfer;  // how long the card took to take each frame
    int32_t fLastFrameID = 0;
    double fLastFetch = 0, fLastRelease = 0;
    int32_t fTimingIndex = 0;
    double fTiming[kTimingRecords][7] = {};
};
