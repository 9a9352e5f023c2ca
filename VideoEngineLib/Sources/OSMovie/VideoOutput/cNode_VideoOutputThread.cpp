// The video output node's thread: it waits for the start or the end of a pause, then runs one
// period per output frame (fetch, show or count a period without a frame), and shows the stop
// picture when the loop ends.
#include "cNode_VideoOutput.h"

#include <cmath>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cNode_VideoOutputLoop.h"
#include "cVideoFrameBuffer.h"

namespace {
constexpr const char* kEngineVersion = "3.0a23";
constexpr uint64_t kControlWaitNanos = 20000000;  // bound of every control wait: 20 ms
constexpr uint8_t kVideo = kOS_TrackType_Video;
}  // namespace

bool cNode_VideoOutput::WaitForLoopState(bool forStart) {
    // Waits under the node's lock, with a bounded wait that re-checks the flags, until output may
    // start (forStart) or the pause ends; false when the thread is asked to stop.
    cOS_Semaphore* semaphore = fSemaphore;
    if (semaphore == nullptr) return false;
    cOS_MutexLocker lock(semaphore);
    for (;;) {
        if (fStopRequested || isThreadRequiredToStop()) return false;
        if (forStart ? fStartRequested : (!isPaused() && fVideoSource != nullptr)) return true;
        semaphore->WaitFor(kControlWaitNanos);
    }
}

void cNode_VideoOutput::TakeClipSettings(cVideoFrame* frame) {
    cDataSource* source = SourceOf(frame);
    if (source == nullptr) return;
    fStopType.store(source->getStopType());
    const OS_ClipQuad& colour = source->getStopColor();
    for (int i = 0; i < 4; ++i) fStopColor[i] = static_cast<uint16_t>(colour.v[i]);
}

void cNode_VideoOutput::ReleaseHeld(LoopState& s, cVideoFrame* frame) {
    if (s.held == frame) s.held = nullptr;
    fVideoSource->ReleaseVideoFrame(frame);
}

void cNode_VideoOutput::DoThreadAction() {
    fLastFrameID = 0;
    fFramesOutput.store(0);
    fCaptionQuestions.store(0);
    fPictureEnded.store(false);  // a loop started again after its end (a switch) shows frames again
    fTransfer.reset();

    if (WaitForLoopState(true)) {
        OS_Debug_LogRealTime("cNode_VideoOutput::DoVideoOutputAction start output Device (version %s) 1 Frame "
                             "Duration: %f, Clock Scale: %f\n",
                             kEngineVersion, fFrameDuration, fClockScale);
        LoopState s;
        GetVideoClockTime(&s.reference);
        GetVideoClockTime(&s.current);
        s.currentHost = Now();
        OS_Debug_LogRealTime("cNode_VideoOutput::DoVideoOutputAction Converted Quicktime Clock (version %s) 1 Frame "
                             "Duration: %f, Clock Scale: %f\n",
                             kEngineVersion, fFrameDuration, fClockScale);
        while (!isThreadRequiredToStop()) {
            {
                bool stop = false;
                {
                    cOS_MutexLocker lock(fSemaphore);
                    stop = fStopRequested;
                }
                if (stop) break;
            }
            if (isPaused() || fVideoSource == nullptr) {
                if (!WaitForLoopState(false)) break;
                s.reference = cDevice_TimeValue{0, 1.0, 0};
                GetVideoClockTime(&s.reference);
                s.current = s.reference;
                s.currentHost = Now();
                continue;
            }
            bool finished = false;
            try {
                finished = RunPeriod(s);
            } catch (const OS_EngineError& e) {
                OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction error %d from the video source\n", e.code);
            } catch (...) {
                OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction unexpected error from the video source\n");
            }
            if (finished) break;
        }
        if (s.held != nullptr) {
            try {
                ReleaseHeld(s, s.held);
            } catch (...) {
            }
        }
        ReportCountedLateness(s, true);
        OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction Finisehd Loop (version %s)\n", kEngineVersion);
    }
    ShowStopPicture();
    OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction stoppped output (version %s)\n", kEngineVersion);
}

void cNode_VideoOutput::ShowStopPicture() {
    const int32_t stopType = fStopType.load();
    if (fStopFrame == nullptr || fOutput == nullptr || fHoldPictureAtStop.load(std::memory_order_acquire)) return;
    if (stopType == 2 || (stopType == 0 && getStopColorFlag())) {
        const OS_Color colour{fStopColor[0], fStopColor[1], fStopColor[2]};
        if (fStopFrame->GetCurrentSurface() != nullptr) fStopFrame->GetCurrentSurface()->ClearAll(colour, fStopColor[3], 1);
        OutputFrame(fStopFrame);
    }
}

// One output period: the frame to show is fetched, shown, the reference clock follows the card's
// clock, and the thread sleeps until the next frame is due. A period that showed nothing and
// found the clock already past the next frame (a free-running clock) waits, for at most a frame,
// for the source's next frame instead of asking again at once. True when the loop ends.
bool cNode_VideoOutput::RunPeriod(LoopState& s) {
    Period p;
    p.frameSeconds = fFrameDuration / (fClockScale != 0.0 ? fClockScale : 1.0);
    p.started = Now();
    const uint64_t framesMade = fVideoSource->GetFramesMadeCount();
    fVideoSource->SetSlotStart(SlotStart(s));
    if (FetchFrame(s, p)) return true;
    if (p.show && p.frame != nullptr)
        ShowFrame(s, p);
    else
        CountPeriodWithoutFrame(s, p);
    if (p.finished) return true;
    FollowCardClock(s, p);
    ReportCountedLateness(s, false);
    const double cpuAfterFrame = Now();
    const double slept = SleepUntilNextFrame(s, p);
    if (slept <= 0.0 && !(p.show && p.frame != nullptr))
        fVideoSource->WaitForFrameAfter(framesMade, static_cast<uint64_t>(p.frameSeconds * fHostPerClockSecond * 1e9));
    RecordTiming(s, p, cpuAfterFrame, slept);
    return false;
}

// A frame held to be shown again whose clip was cut by a force switch that has since taken the
// picture over: it is not shown again; the source's next frame (the new clip's) is fetched.
// Like any frame taken, it holds the clip's picture until it is shown.
bool cNode_VideoOutput::HeldFrameIsCut(cVideoFrame* frame) {
    cDataSource* source = SourceOf(frame);
    if (source == nullptr) return false;
    source->setPictureBeingTaken(true);
    return source->isCutByForceSwitch() && source->Requested_StopOutput(kVideo);
}

// Takes the frame of this period and converts the source's frame rate to the card's: a held
// frame is shown again while the source runs slower; frames of another duration are dropped
// while the balance stays under half a frame, and frames are dropped to catch up after late
// periods. True when the source has ended without a frame left to show.
bool cNode_VideoOutput::FetchFrame(LoopState& s, Period& p) {
    const double d = p.frameSeconds;
    const double h = d / 2.0;
    for (;;) {
        bool fresh = false;
        int32_t available = 0;
        if (d > s.balance || s.held == nullptr || HeldFrameIsCut(s.held)) {
            cVideoFrame* fetched = nullptr;
            bool w = false;
            bool n = false;
            if (s.held != nullptr) ReleaseHeld(s, s.held);
            const bool done = fVideoSource->GetVideoFrame(&fetched, &available, &w, &n);
            p.frame = fetched;
            p.waiting = w;
            p.newClip = n;
            fresh = true;
            // The source's last frame goes on the air like any other; the end comes with the
            // period after it, when the source has nothing more: a switch made while that frame
            // is on air is taken up in the next slot, as any other.
            if (done && p.frame == nullptr) {
                fPictureEnded.store(true);
                setFinished(true);
                p.finished = true;
                fLastFetch = Now() - p.started;
                return true;
            }
        } else {
            p.frame = s.held;
            available = 1;
            p.waiting = false;
            p.newClip = false;
        }
        cVideoFrame* frame = p.frame;
        if (frame == nullptr) break;
        cDataSource* source = SourceOf(frame);
        if (p.newClip) {
            fTransfer.newClip();
            TakeClipSettings(frame);
            s.balance = s.catchUp = 0;
            s.adjustments = s.late = 0;
            p.show = true;
            break;
        }
        if (p.waiting) {
            p.show = true;
            break;
        }
        if (std::fabs(frame->fDuration - d) > 1e-4) {
            if (source != nullptr) source->Increase_WrongTimeFrameCounter(kVideo);
            const double candidate = fresh ? s.balance + frame->fDuration : s.balance;
            if (candidate < h && available > 0 && !p.finished) {
                s.balance = candidate;
                if (source != nullptr) source->Increase_SkipFrameCounter(kVideo);
                ReleaseHeld(s, frame);
                p.frame = nullptr;
                continue;
            }
            s.balance = candidate - d;
        }
        if (s.catchUp > 0 && available > 0 && !p.finished) {
            s.catchUp -= frame->fDuration;
            if (source != nullptr) source->Increase_SkipFrameCounter(kVideo);
            ReleaseHeld(s, frame);
            p.frame = nullptr;
            continue;
        }
        p.show = true;
        break;
    }
    fLastFetch = Now() - p.started;
    return false;
}

// Transfers the frame to the card, keeps the transfer statistics, reports the periods that had
// no frame in time, and releases the frame or holds it to be shown again.
void cNode_VideoOutput::ShowFrame(LoopState& s, Period& p) {
    const double d = p.frameSeconds;
    cVideoFrame* frame = p.frame;
    cDataSource* source = SourceOf(frame);
    cDevice_TimeValue before{0, 1.0, 0};
    cDevice_TimeValue after{0, 1.0, 0};
    GetVideoClockTime(&before);
    OutputFrame(frame->fFrameBuffer);
    const int64_t count = fFramesOutput.fetch_add(1) + 1;
    GetVideoClockTime(&after);
    const double took = Seconds(after) - Seconds(before);
    fTransfer.add(took, count);
    fLastFrameID = frame->fContext != nullptr ? frame->fContext->getFrameID(frame->fFrameRef) : 0;
    if (s.late > 0) {
        if (MayReportLateness(s, kWarningNotOnTime, s.late * d, s.late))
            ReportError(kOS_Movie_ErrorType_Warning, kWarningNotOnTime, s.late * d,
                        "**** cNode_VideoOutput::DoThreadAction Waited: %d frame(s) not on time available ****",
                        s.late);
        s.catchUp += s.late * d;
        if (source != nullptr) source->signalPlaybackIssues(kVideo);
        s.late = 0;
    }
    if (s.syncWaits > 0 || p.newClip) {
        OS_ProgressLogRealTime("cNode_VideoOutput::DoThreadAction Waited: %d frame(s) for synchronisation.\n", s.syncWaits);
        s.syncWaits = 0;
    }
    cDevice_TimeValue now{0, 1.0, 0};
    GetVideoClockTime(&now);
    if (source != nullptr) {
        if (p.newClip) source->setDeviceStartOutputTime(kVideo, Seconds(now));
        source->setDeviceFinishedOutputTime(kVideo, Seconds(now));
        source->addToMediaOutputTime(kVideo, d);
        source->setPictureBeingTaken(false);
    }
    if (d >= s.balance || frame->fDuration == d || p.finished) {
        ReleaseHeld(s, frame);
    } else {
        s.held = frame;
    }
    fLastRelease = Now() - p.started;
}

// A period that shows nothing: one waited for the synchroniser, or one late because the source
// had no frame (reported at a bounded rate, and caught up on once frames come again).
void cNode_VideoOutput::CountPeriodWithoutFrame(LoopState& s, Period& p) {
    if (p.waiting) {
        ++s.syncWaits;
        return;
    }
    if (s.late == 0 && MayReportLateness(s, kWarningNoFrame, p.frameSeconds, 1)) {
        ReportError(kOS_Movie_ErrorType_Warning, kWarningNoFrame, p.frameSeconds,
                    "**** DoVideoOutputAction no video frame available ****");
        OS_Debug_LogRealTime("**** DoVideoOutputAction no video frame available, previous frame: %d ****\n",
                             fLastFrameID);
        fStatusLogRequested.store(true);
        p.timingDump = true;
    }
    ++s.late;
}
