#pragma once
// The logo compositor: takes each frame of its background source (the video track node) and
// composes the logo source's frame onto it in place, once per frame however often the frame is
// asked for, then hands it on to the video output.
#include <atomic>
#include <cstdint>

#include "cNode_Video.h"

class cOSMovie_Class;

constexpr int32_t kOS_Movie_SourceNotVideoError = 37022;
constexpr int32_t kOS_Movie_SourceSlotsFullError = 37023;
constexpr int32_t kOS_Movie_SourceMissingError = 37102;

class cNode_VideoAlphaCompose : public cNode_Video {
public:
    explicit cNode_VideoAlphaCompose(cOSMovie_Class* movie);
    ~cNode_VideoAlphaCompose() override;

    using cPlay_Class::LogStatus;

    // First the background, then the logo source; each a video node (37022), no third (37023).
    int32_t AddSource(cNode_Graph* source) override;
    int32_t Check(cNode_Graph** failingNode) override;
    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override;
    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    int32_t StartOutput() override;
    int32_t ShowPreviewFrame() override;
    void WantToStop() override;
    int32_t Stop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t DoIdle() override;
    cVideoFrame* GetPreviewFrame() override;
    bool GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart, bool* sourceStarted) override;
    void ReleaseVideoFrame(cVideoFrame* frame) override;
    // The picture's frames decide when there is a frame to show: those of the background.
    uint64_t GetFramesMadeCount() override;
    void SetSlotStart(double hostSeconds) override;
    void WaitForFrameAfter(uint64_t seen, uint64_t nanoseconds) override;
    void LogStatus() override;

    int32_t getComposeLimit() const { return fComposeLimit.load(std::memory_order_acquire); }
    cNode_Video* getBackgroundSource() const { return fBackground; }
    cNode_Video* getLogoSource() const { return fLogo; }

private:
    // Composes the logo frame onto the frame once (by its compose counter).
    void ComposeOnce(cVideoFrame* frame, cVideoFrame* logo);

    std::atomic<int32_t> fComposeLimit{0};
    cNode_Video* fBackground = nullptr;  // attached
    cNode_Video* fLogo = nullptr;        // attached
};
