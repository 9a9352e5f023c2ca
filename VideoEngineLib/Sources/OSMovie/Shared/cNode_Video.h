#pragma once
// Base of every node that hands decoded pictures to the video output: the video track node,
// the logo compositor. The output calls these on its own thread (GetVideoFrame,
// ReleaseVideoFrame) and on the main thread (SetVideoOutputInfo, GetPreviewFrame).
#include <atomic>
#include <cstdint>

#include "cNode_Graph.h"

class cOS_VideoOutputOptionInfo;
struct cVideoFrame;

class cNode_Video : public cNode_Thread {
public:
    cNode_Video() = default;
    ~cNode_Video() override;

    // The output's standard; the source makes its frame pool for it. 0 or an engine code.
    virtual int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard);
    // The next frame to show, without taking it; null when none is ready.
    virtual cVideoFrame* GetPreviewFrame();
    // The next frame to show (null when none this time), the frames ready after it, whether the
    // clip waits for its start and whether this frame starts a clip. True when the source has
    // finished. The base is no frame source: count 0, true.
    virtual bool GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart,
                               bool* sourceStarted);
    // Gives back the oldest frame handed out.
    virtual void ReleaseVideoFrame(cVideoFrame* frame);
    // For an output whose clock is already past its next frame when it finds none (a
    // free-running clock): the count of frames made ready so far, read without a lock, and a
    // wait of at most `nanoseconds` for one made after `seen`. The base makes none and returns.
    virtual uint64_t GetFramesMadeCount();
    virtual void WaitForFrameAfter(uint64_t seen, uint64_t nanoseconds);
    // The output, before each GetVideoFrame: the host time (seconds) at which the slot being
    // fetched begins on the output's clock, whenever the output's thread gets to run. A clip
    // whose picture starts in that slot counts as started then. A compositor passes it on.
    virtual void SetSlotStart(double hostSeconds);
    double getSlotStart() const { return fSlotStart.load(std::memory_order_relaxed); }

    // The pixel format the output wants from its source: 0 the standard's own, 2 ARGB. The output
    // writes it before SetVideoOutputInfo.
    int32_t getSurfaceFormat() const { return fSurfaceFormat.load(std::memory_order_acquire); }
    void setSurfaceFormat(int32_t format) { fSurfaceFormat.store(format, std::memory_order_release); }

private:
    std::atomic<int32_t> fSurfaceFormat{0};
    std::atomic<double> fSlotStart{0.0};
};
