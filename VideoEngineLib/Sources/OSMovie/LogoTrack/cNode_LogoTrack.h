#pragma once
// The logo track's node: one output-sized, transparent ARGB frame holding the current logo
// clip's picture at its own coordinates, handed out as the node's only frame. It has no thread:
// its work happens in the compositor's calls on the output thread and in DoIdle on the main
// thread.
#include <atomic>
#include <cstdint>

#include "cNode_Video.h"
#include "cVideoFrameQueue.h"

class cLogoDataSource;
class cOS_VideoOutputOptionInfo;
class cTrack_Logo;
class cVideoFrameBuffer;

class cNode_LogoTrack : public cNode_Video {
public:
    explicit cNode_LogoTrack(cTrack_Logo* track);
    ~cNode_LogoTrack() override;

    using cPlay_Class::LogStatus;

    // Makes the logo frame for the standard; returns how often it was given a standard.
    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override;
    int32_t Setup(bool prepare) override;
    int32_t DoIdle() override;
    // The logo frame, or none (no logo, or the clip waits for its synchronised start). Never
    // reports the node finished.
    bool GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart, bool* sourceStarted) override;
    cVideoFrame* GetPreviewFrame() override;
    void ReleaseVideoFrame(cVideoFrame* frame) override;
    int32_t Check(cNode_Graph** failingNode) override;
    void WantToStop() override;
    int32_t Stop() override;
    void LogStatus() override;

    // Takes the logo clip (null: none): its picture is composed into the logo frame.
    void SetNewDataSource(cLogoDataSource* source);

    // The track is going away: the clip held is let go and the node no longer refers to the
    // track (the compositor may keep the node a while longer). Main thread, output stopped.
    void DetachFromTrack();

    bool hasLogo() const { return fHasLogo.load(std::memory_order_acquire); }
    cVideoFrameBuffer* getLogoFrameBuffer() const { return fLogoFrame.fFrameBuffer; }
    cLogoDataSource* getCurrentSource() const { return fCurrentSource.load(std::memory_order_acquire); }
    int32_t getOutputCounter() const { return fOutputCounter.load(); }

private:
    // Drops the current source; its reference is given back on the main thread.
    void DropCurrentSource();
    // Clears the logo frame and composes the source's picture into it; true when it shows one.
    bool DrawLogo(cLogoDataSource* source);
    void ReleaseRetired();
    cLogoDataSource* TakeNextSource();

    static constexpr int kRetiredSlots = 8;

    std::atomic<int32_t> fOutputInfoCounter{0};
    cOS_VideoOutputOptionInfo* fStandard = nullptr;
    std::atomic<int32_t> fOutputCounter{0};
    cTrack_Logo* fTrack;
    std::atomic<cLogoDataSource*> fCurrentSource{nullptr};
    cVideoFrame fLogoFrame{};  // the frame handed out; its buffer is the logo frame buffer
    std::atomic<bool> fHasLogo{false};
    std::atomic<cLogoDataSource*> fRetired[kRetiredSlots] = {};
};
