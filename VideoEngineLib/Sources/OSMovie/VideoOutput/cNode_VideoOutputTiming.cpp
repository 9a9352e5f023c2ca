// The video output node's frame timing: lateness reported at a bounded rate, the reference clock
// following the card's, the sleep until the next frame is due, and the ring of the last periods'
// timings.
#include "cNode_VideoOutput.h"

#include <climits>
#include <cmath>

#include "OS_Debug.h"
#include "cNode_VideoOutputLoop.h"

namespace {
// Lateness is reported at a bounded rate whatever the clock does: the first event of a kind is
// reported in full, the further ones within a second are counted and reported together once
// per second; one late transfer reports at most this many added frame durations one by one.
constexpr double kLateReportInterval = 1.0;
constexpr int32_t kAddedFrameReports = 5;
}  // namespace

bool cNode_VideoOutput::MayReportLateness(LoopState& s, OS_Movie_Error_ID id, double delay, int64_t frames) {
    LoopState::Gate& g = s.gate(id);
    const double now = Now();
    if (g.windowStart < 0.0 || (now - g.windowStart >= kLateReportInterval && g.events == 0)) {
        g.windowStart = now;
        return true;
    }
    ++g.events;
    g.frames += frames;
    if (delay > g.delay) g.delay = delay;
    return false;
}

void cNode_VideoOutput::ReportCountedLateness(LoopState& s, bool all) {
    const double now = Now();
    for (LoopState::Gate& g : s.gates) {
        if (g.events == 0 || (!all && now - g.windowStart < kLateReportInterval)) continue;
        ReportError(kOS_Movie_ErrorType_Warning, g.id, g.delay,
                    "**** DoVideoOutputAction %d more warning(s) of this kind in the last %.2f s (frames: %lld) ****",
                    static_cast<int>(g.events), now - g.windowStart, static_cast<long long>(g.frames));
        g.windowStart = now;
        g.events = 0;
        g.frames = 0;
        g.delay = 0.0;
    }
}

// Moves the reference clock on by one frame and compares it with the card's clock: a card
// clock ahead means late transfers, caught up on by dropping frames; one far behind means a
// clock running slow. Both are reported at a bounded rate.
void cNode_VideoOutput::FollowCardClock(LoopState& s, Period& p) {
    const double d = p.frameSeconds;
    s.current = cDevice_TimeValue{0, 1.0, 0};
    GetVideoClockTime(&s.current);
    s.currentHost = Now();
    if (s.current.scale != s.reference.scale) {
        s.reference = cDevice_TimeValue{0, 1.0, 0};
        GetVideoClockTime(&s.reference);
    }
    s.reference.value += s.reference.frameDuration;
    if (s.current.value > s.reference.value) {
        const double lateness = Seconds(s.current) - Seconds(s.reference) + d;
        // The frame durations that bring the reference past the clock, counted at once: a clock
        // that jumped far ahead costs one step, not one per frame.
        const double step = s.reference.frameDuration;
        const double behind = s.current.value - s.reference.value;
        int64_t added = step > 0.0 ? static_cast<int64_t>(std::ceil(behind / step)) : 1;
        if (added < 1) added = 1;
        if (step > 0.0) {
            s.reference.value += static_cast<double>(added) * step;
            while (s.current.value > s.reference.value) {  // rounding of a very large jump
                s.reference.value += step;
                ++added;
            }
        } else {
            s.reference.value = s.current.value;
        }
        s.catchUp += static_cast<double>(added) * d;
        s.adjustments += static_cast<int32_t>(added > INT32_MAX ? INT32_MAX : added);
        if (MayReportLateness(s, kWarningLate, lateness, added)) {
            ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness,
                        "**** DoVideoOutputAction Transfer Frame: %f, took %f (frame duration: %f) ****",
                        static_cast<double>(fFramesOutput.load()), lateness, d);
            if (added <= kAddedFrameReports) {
                for (int64_t i = 0; i < added; ++i)
                    ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness, "**** Adding Frame Duration ****");
            } else {
                ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness,
                            "**** Adding Frame Duration: %lld frame(s) ****", static_cast<long long>(added));
            }
        }
        s.current = cDevice_TimeValue{0, 1.0, 0};
        GetVideoClockTime(&s.current);
        s.currentHost = Now();
        p.timingDump = true;
    } else if (s.reference.value > s.current.value + s.current.frameDuration) {
        if (MayReportLateness(s, kWarningSlowClock, 0.0, 0))
            ReportError(kOS_Movie_ErrorType_Warning, kWarningSlowClock, 0.0,
                        "**** DoVideoOutputAction Clock is running slower??? Frame: %f Current Time: %f, clock "
                        "reference time: %f ****",
                        static_cast<double>(fFramesOutput.load()), Seconds(s.current), Seconds(s.reference));
        p.timingDump = true;
    }
}

// The host time at which the slot about to be fetched begins on the card's clock, worked out from
// the last clock reading: the reference's slot, or, when the thread comes a frame or more after
// it, the slot the clock has got to. So the time at which a clip counts as started is its slot's,
// however late the thread woke for it.
double cNode_VideoOutput::SlotStart(const LoopState& s) const {
    const cDevice_TimeValue& c = s.current;
    if (c.scale == 0.0 || c.scale != s.reference.scale || s.currentHost <= 0.0) return Now();
    const double hostPerUnit = fHostPerClockSecond / c.scale;
    const double clockNow = c.value + (Now() - s.currentHost) / hostPerUnit;
    double slot = s.reference.value;
    const double step = s.reference.frameDuration;
    if (step > 0.0 && clockNow - slot >= step) slot += std::floor((clockNow - slot) / step) * step;
    return s.currentHost + (slot - c.value) * hostPerUnit;
}

// Sleeps on the node's semaphore until the reference time of the next frame (a stop wakes it).
// A reference more than two frames ahead is set back to the card's clock first. Returns the
// seconds slept.
double cNode_VideoOutput::SleepUntilNextFrame(LoopState& s, const Period& p) {
    double slept = 0;
    if (s.reference.value > s.current.value) {
        const double ahead = Seconds(s.reference) - Seconds(s.current);
        const double f = s.current.scale != 0.0 ? s.current.frameDuration / s.current.scale : p.frameSeconds;
        double sleep = ahead;
        if (ahead > 2.0 * f) {
            const double elapsed = (Now() - p.started) / fHostPerClockSecond;  // in card seconds
            s.reference = cDevice_TimeValue{0, 1.0, 0};
            GetVideoClockTime(&s.reference);
            s.reference.value -= elapsed * s.reference.scale;
            sleep = f - elapsed;
            OS_ProgressLogRealTime("****** Reference Clock is being reset to new time: %f cpu elapsed time: %f\n",
                           Seconds(s.reference), elapsed);
        }
        if (gLog_Output_Performance_On.load(std::memory_order_relaxed))
            OS_Debug_LogRealTime("Output Thread sleep time: %f\n", sleep);
        if (sleep > 0.3)
            OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction your are going to sleep for longer then 0.3 "
                                 "seconds: %f\n",
                                 sleep);
        if (sleep > 0) {
            // The sleep is in the card's seconds; its clock may run slower than the host's.
            const double start = Now();
            cOS_MutexLocker lock(fSemaphore);
            if (!fStopRequested && !isThreadRequiredToStop())
                fSemaphore->WaitFor(static_cast<uint64_t>(sleep * fHostPerClockSecond * 1e9));
            slept = (Now() - start) / fHostPerClockSecond;
        }
    }
    return slept;
}

// Writes the period's timings into the ring of the last periods, and prints the ring after a
// period that was late or found no frame.
void cNode_VideoOutput::RecordTiming(const LoopState& s, const Period& p, double cpuAfterFrame, double slept) {
    double* record = fTiming[fTimingIndex];
    record[0] = cpuAfterFrame;
    record[1] = Seconds(s.current);
    record[2] = Seconds(s.reference);
    record[3] = slept;
    record[4] = fTransfer.latest.load(std::memory_order_relaxed);
    record[5] = fLastFetch;
    record[6] = fLastRelease;
    fTimingIndex = (fTimingIndex + 1) % kTimingRecords;
    if (p.timingDump && gLog_Progress_On.load(std::memory_order_relaxed)) DumpTiming(s.adjustments);
}

void cNode_VideoOutput::DumpTiming(int32_t adjustments) {
    OS_Debug_LogRealTime("Clock adjustments To Slow Clock: %d, Transfer To Long: %d.\n", 0, adjustments);
    const double* previous = nullptr;
    for (int32_t i = 0; i < kTimingRecords; ++i) {
        const double* r = fTiming[(fTimingIndex + i) % kTimingRecords];
        OS_Debug_LogRealTime("Elapsed CPU Time: %f, Elapsed Device Time: %f, Current CPU Time: %f, Current Device Time: "
                             "%f, Next Frame Device Time: %f, Thread slept (CPU): %f, Last Frame GetVideoFrame (CPU): "
                             "%f, Last Frame Transfer (CPU): %f, Last Frame Release (CPU): %f.\n",
                             previous != nullptr ? r[0] - previous[0] : 0.0,
                             previous != nullptr ? r[1] - previous[1] : 0.0, r[0], r[1], r[2], r[3], r[5], r[4], r[6]);
        previous = r;
    }
}
