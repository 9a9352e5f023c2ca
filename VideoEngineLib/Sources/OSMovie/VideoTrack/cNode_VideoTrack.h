#pragma once
// The video track's node: its decode thread takes the track's clips one after the other and
// decodes each into the shared pool of output frames; the video output takes the frames, strictly
// in order, one per output frame, and gives them back when shown.
#include <atomic>
#include <cstdint>

#include "OS_VideoTypes.h"
#include "cFrameTimes.h"
#include "cNode_Video.h"

class cDataSource;
class cTrack_Class;
class cVideoFrameQueue;

class cNode_VideoTrack : public cNode_Video {
public:
    static constexpr int32_t kReserve = 2;

    explicit cNode_VideoTrack(cTrack_Class* track);
    ~cNode_VideoTrack() override;

    int32_t Setup(bool prepare) override;
    void WantToStop() override;
    int32_t Stop() override;
    void StopWaitingForWorkingSpace() override;
    void Notify() override;
    int32_t Check(cNode_Graph** failingNode) override;
    void LogStatus() override;
    void DoThreadAction() override;

    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override;
    cVideoFrame* GetPreviewFrame() override;
    bool GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart, bool* sourceStarted) override;
    // Throws OS_EngineError{33510} when no frame is in use.
    void ReleaseVideoFrame(cVideoFrame* frame) override;
    // The frames published into the pool, and the wait for the next one on the pool.
    uint64_t GetFramesMadeCount() override;
    void WaitForFrameAfter(uint64_t seen, uint64_t nanoseconds) override;

    cVideoFrameQueue* getFramePool() const { return fPool; }
    int32_t getDecodeAhead() const { return fDecodeAhead.load(std::memory_order_acquire); }
    int32_t getTotalDecoded() const { return fTotalDecoded.load(std::memory_order_acquire); }
    int32_t getSourcesOutput() const { return fSourcesOutput.load(std::memory_order_acquire); }
    // Frames asked of the pool when the track has no engine object to say (tests, tools).
    void setFrameBufferCount(int32_t frames) { fFrameBufferCount = frames; }

private:
    void DecodeSource(cDataSource* source);
    void EndOutputSource(cDataSource* source);

    cTrack_Class* fTrack;
    cVideoFrameQueue* fPool = nullptr;
    std::atomic<int32_t> fDecodeAhead{2};
    std::atomic<int32_t> fDecodingID{0};
    std::atomic<int32_t> fClipDecoded{0};
    std::atomic<int32_t> fTotalDecoded{0};
    std::atomic<bool> fWaitingForSource{false};
    std::atomic<cDataSource*> fOutputSource{nullptr};
    std::atomic<int32_t> fSourcesOutput{0};
    bool fPreviousHadIssues = false;
    // The play's first picture: started, or it has waited a slot for its sound already.
    std::atomic<bool> fPictureStartedInPlay{false};
    std::atomic<bool> fFirstPictureWaited{false};
    bool FirstPictureWaitsForItsSound(cDataSource* source);
    int32_t fFrameBufferCount = 15;
    // Decode and wait statistics, seconds (informational; written by the decode thread).
    cFrameTimes fDecodeTimes;  // decoding a frame
    cFrameTimes fWaitTimes;    // waiting for the frame to decode
};
