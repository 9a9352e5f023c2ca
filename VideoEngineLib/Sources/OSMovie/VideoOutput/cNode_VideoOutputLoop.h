#pragma once
// What the video output node's files share: the lateness warnings, the host clock and the clock
// readings' seconds, a frame's data source, and the output loop's state and one period's findings.
#include "OS_HostTimeBase.h"
#include "cDataSource.h"
#include "cDecompressionContext.h"
#include "cNode_VideoOutput.h"
#include "cVideoFrameQueue.h"

namespace {
constexpr OS_Movie_Error_ID kWarningNotOnTime = -20004;
constexpr OS_Movie_Error_ID kWarningLate = -20005;
constexpr OS_Movie_Error_ID kWarningNoFrame = -20006;
constexpr OS_Movie_Error_ID kWarningSlowClock = -20023;

inline double Now() { return OS_HostTimeBase::GetCurrentTimeInSeconds(); }

inline double Seconds(const cDevice_TimeValue& t) { return t.scale != 0.0 ? t.value / t.scale : 0.0; }

inline cDataSource* SourceOf(cVideoFrame* frame) {
    return frame != nullptr && frame->fContext != nullptr ? frame->fContext->getDataSource() : nullptr;
}
}  // namespace

struct cNode_VideoOutput::LoopState {
    // The reports of one kind of lateness warning: when the current second began, and what was
    // counted since without a report of its own.
    struct Gate {
        OS_Movie_Error_ID id;
        double windowStart = -1.0;
        int32_t events = 0;
        int64_t frames = 0;
        double delay = 0.0;
    };
    Gate gates[4] = {{kWarningNotOnTime}, {kWarningLate}, {kWarningNoFrame}, {kWarningSlowClock}};
    Gate& gate(OS_Movie_Error_ID id) {
        for (Gate& g : gates)
            if (g.id == id) return g;
        return gates[1];
    }
    cDevice_TimeValue reference{0, 1.0, 0};
    cDevice_TimeValue current{0, 1.0, 0};
    double currentHost = 0;  // host time at which `current` was read
    cVideoFrame* held = nullptr;
    double balance = 0;
    double catchUp = 0;
    int32_t late = 0;
    int32_t syncWaits = 0;
    int32_t adjustments = 0;
};

// What one period has found out so far.
struct cNode_VideoOutput::Period {
    double frameSeconds = 0;  // the card's frame duration
    double started = 0;       // host time at the period's start
    cVideoFrame* frame = nullptr;
    bool waiting = false;     // the source holds its clip's frame back for the synchroniser
    bool newClip = false;     // the frame is its clip's first
    bool show = false;
    bool finished = false;    // the source has ended: the frame, if any, is its last
    bool timingDump = false;  // a late or empty period: the timing ring is printed
};
