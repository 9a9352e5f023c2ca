/*
 * Plays a video source, with an optional caption source, out through a card on the node's own
 * thread. Setup opens the card, then the sources; StartOutput releases DoThreadAction, which calls
 * RunPeriod to fetch a frame, transfer it, follow the card's clock and sleep until the next is
 * due. Start and stop requests reach the thread through flags guarded by the semaphore. The card
 * asks for captions through CaptionCallback, and DoIdle takes over work the output thread must not
 * do. The thread has to be stopped before CloseVideoCard, because the loop uses the output without
 * a lock.
 */
#include "cNode_VideoOutput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "OS_Memory.h"
#include "OS_Types.h"
#include "VideoOutVendorCalls.h"
#include "cClosedCaptionPacket.h"
#include "cDataSource.h"
#include "cDecompressionContext.h"
#include "cDevice_VideoOutput.h"
#include "cOSMovie_Class.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoDevices_List.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;

namespace {
constexpr const char* kEngineVersion = "3.0a23";
constexpr const char* kClientName = "Corvane Video Engine";
constexpr OS_Movie_Error_ID kErrorOutput = -20003;
constexpr OS_Movie_Error_ID kWarningNotOnTime = -20004;
constexpr OS_Movie_Error_ID kWarningLate = -20005;
constexpr OS_Movie_Error_ID kWarningNoFrame = -20006;
constexpr OS_Movie_Error_ID kErrorClock = -20016;
constexpr OS_Movie_Error_ID kWarningSlowClock = -20023;
constexpr uint64_t kControlWaitNanos = 20000000;  // bound of every control wait: 20 ms
// How long the end of a playout waits for the card to take the last caption records.
constexpr double kCaptionTakeFrames = 8;
// Lateness is reported at a bounded rate whatever the clock does: the first event of a kind is
// reported in full, the further ones within a second are counted and reported together once
// per second; one late transfer reports at most this many added frame durations one by one.
constexpr double kLateReportInterval = 1.0;
constexpr int32_t kAddedFrameReports = 5;
constexpr uint8_t kVideo = kOS_TrackType_Video;

double Now() { return OS_HostTimeBase::GetCurrentTimeInSeconds(); }

// The copy belongs to the node and is released by FreeText. A null text gives an empty string,
// while a failed allocation gives null.
char* CopyText(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(OS_Pointer_Allocate(static_cast<int32_t>(length + 1)));
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void FreeText(char*& text) {
    if (text != nullptr) OS_Pointer_Free(text);
    text = nullptr;
}

// Converts clock units to seconds, so 5000 units at a scale of 25000 are 0.2 s. A scale of 0 gives
// 0 instead of a division by zero.
double Seconds(const cDevice_TimeValue& t) { return t.scale != 0.0 ? t.value / t.scale : 0.0; }

// The result is borrowed from the frame's context, so it must not be used once the frame has been
// released. Null is a normal answer that callers have to check.
cDataSource* SourceOf(cVideoFrame* frame) {
    return frame != nullptr && frame->fContext != nullptr ? frame->fContext->getDataSource() : nullptr;
}

// Decides whether the first clock reading leaves the frame duration as it is. Apart from equal
// scales, the three listed pairs count as matching, so their frame duration is not rescaled.
bool KeepsFrameDuration(double r, double s) {
    return s == r || (r == 29969 && s == 29970) || (r == 59939 && s == 29970) || (r == 23974 && s == 23976);
}
}  // namespace

// State that lives for one run of the output loop on the thread's stack. No other thread sees it,
// so it needs no lock.
struct cNode_VideoOutput::LoopState {
    // The reports of one kind of lateness warning: when the current second began, and what was
    // counted since without a report of its own.
    struct Gate {
        OS_Movie_Error_ID id;
        // Negative means that nothing of this kind has been reported yet, which lets the first
        // event through at once.
        double windowStart = -1.0;
        int32_t events = 0;
        int64_t frames = 0;
        // The longest delay among the counted events, not their sum.
        double delay = 0.0;
    };
    Gate gates[4] = {{kWarningNotOnTime}, {kWarningLate}, {kWarningNoFrame}, {kWarningSlowClock}};
    Gate& gate(OS_Movie_Error_ID id) {
        for (Gate& g : gates)
            if (g.id == id) return g;
        // An id without a gate of its own shares the one for late transfers, so the function can
        // return a reference in every case.
        return gates[1];
    }
    // Card time at which the current frame is due, moved on by one frame duration per period. The
    // scale starts at 1.0 because GetVideoClockTime multiplies host seconds by it when the card
    // has no clock.
    cDevice_TimeValue reference{0, 1.0, 0};
    cDevice_TimeValue current{0, 1.0, 0};
    // A frame kept from the last period to be shown again. It has not been released to the source
    // yet, so each path that drops it goes through ReleaseHeld.
    cVideoFrame* held = nullptr;
    // Seconds of source picture taken but not yet covered by card frames. A negative value means
    // the card has shown more time than the source delivered.
    double balance = 0;
    // Seconds of source picture still to be dropped after late periods. FetchFrame works it off.
    double catchUp = 0;
    // Periods in a row without a frame that was due. ShowFrame turns them into catch-up time and
    // sets the count back to 0.
    int32_t late = 0;
    int32_t syncWaits = 0;
    // Frame durations added to the reference since the clip began, printed with the timing ring.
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

cNode_VideoOutput::cNode_VideoOutput(cOSMovie_Class* movie, const char* standardName, const char* outputName,
                                     const char* modeName, OS_Video_PixelFormat pixelFormat,
                                     OS_Video_AlphaKeyingMode keyingMode)
    : fMovie(movie),
      fStandardName(CopyText(standardName)),
      fOutputName(CopyText(outputName)),
      fModeName(CopyText(modeName)),
      fPixelFormat(pixelFormat),
      fInitialKeyingMode(keyingMode),
      fKeyingMode(keyingMode) {
    // The priority applies to the output thread, whose sleeps have to end close to the card's
    // frame times.
    setPriority(98, true);
    setIsOutputSupported(true);
    setStopColorFlag(true);
}

cNode_VideoOutput::~cNode_VideoOutput() {
    // The thread has to be gone before the card is closed and the sources are detached, since its
    // loop uses all of them.
    WantToStop();
    StopThreadNow();
    CloseVideoCard();
    FreeText(fStandardName);
    FreeText(fOutputName);
    FreeText(fModeName);
    OS_DetachAndClear(fStopFrame);
    OS_DetachAndClear(fVideoSource);
    OS_DetachAndClear(fCaptionNode);
    // This is a second pointer to the object behind fCaptionNode and holds no reference of its
    // own, so it is only cleared.
    fCaptionSource = nullptr;
    OS_DetachAndClear(fSemaphore);
}

void cNode_VideoOutput::ReportError(OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay, const char* format,
                                    ...) {
    // Without a movie there is no receiver, and the report is dropped.
    if (fMovie == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    fMovie->SendErrorArgs(nullptr, nullptr, kind, id, delay, format, arguments);
    va_end(arguments);
}

int32_t cNode_VideoOutput::AddSource(cNode_Graph* source) {
    // The first source has to be a video node and the second a caption source. A first source of
    // another kind is ignored with status 0, and the lack of a video source comes up later in
    // Check.
    if (fVideoSource == nullptr) {
        auto* video = dynamic_cast<cNode_Video*>(source);
        if (video == nullptr) return 0;
        fVideoSource = cBasicClass::AttachAs(video);
        // With the card already open, OpenVideoCard won't run its hand-over again, so a source
        // added now gets the surface format and the standard here.
        if (fOutput != nullptr && fDevice != nullptr) {
            fVideoSource->setSurfaceFormat(getSurfaceFormat());
            fVideoSource->SetVideoOutputInfo(fDevice->getStandard());
        }
        return 0;
    }
    if (fCaptionNode != nullptr) return kVideoOutput_TooManySources;
    auto* captions = dynamic_cast<cClosedCaptionFrameSource*>(source);
    if (captions == nullptr) return kVideoOutput_SecondSourceNotCaptions;
    // The reference is taken on the node, while the caption interface of the same object is kept
    // beside it to avoid a cast at each call.
    fCaptionNode = cBasicClass::AttachAs(source);
    fCaptionSource = captions;
    if (fOutput != nullptr) fCaptionSource->SetVideoOutputTiming(fFrameDuration, fClockScale);
    return 0;
}

int32_t cNode_VideoOutput::Check(cNode_Graph** failingNode) {
    // The node names itself as the failing one, because the missing source can't be named.
    if (fVideoSource == nullptr) {
        if (failingNode != nullptr) *failingNode = this;
        return kVideoOutput_NoVideoSource;
    }
    int32_t status = fVideoSource->Check(failingNode);
    if (status == 0 && fCaptionNode != nullptr) status = fCaptionNode->Check(failingNode);
    return status;
}

int32_t cNode_VideoOutput::Setup(bool prepare) {
    // Stop drops the semaphore, so a node that is set up again needs a new one.
    if (fSemaphore == nullptr) fSemaphore = new cOS_Semaphore("cOSMovie_Class");
    // The card comes before the sources' Setup, because OpenVideoCard hands them the surface
    // format and the standard they have to deliver.
    int32_t status = OpenVideoCard();
    if (status != 0) return status;
    fTimingIndex = 0;
    std::memset(fTiming, 0, sizeof fTiming);
    // Makes the next clock reading the first one, which converts the frame duration to the clock's
    // scale. If the card stayed open and its clock kept its scale, both scales are equal by then
    // and nothing is converted twice.
    fClockReadings = 0;
    {
        cOS_MutexLocker lock(fSemaphore);
        // Requests left from an earlier run would otherwise start or end the new loop at once.
        fStartRequested = false;
        fStopRequested = false;
    }
    fPictureEnded.store(false);
    fCaptionQuestions.store(0);
    fPictureEndSeen.store(0);
    if (fVideoSource != nullptr) status = fVideoSource->Setup(prepare);
    if (status == 0 && fCaptionNode != nullptr) status = fCaptionNode->Setup(prepare);
    if (status != 0) return status;
    return cNode_Video::Setup(prepare);
}

// Finds the device by its names, opens its driver and prepares a black picture for each usable
// buffer size. An open card is kept as it is. The error exits below call CloseVideoCard, so a
// failed call leaves no half-open output behind.
int32_t cNode_VideoOutput::OpenVideoCard() {
    if (fOutput != nullptr) return 0;
    cDevice_VideoOutput* device =
        cVideoDevices_List::FindDeviceByName(fStandardName, fOutputName, fModeName, fPixelFormat);
    OS_ProgressLog("VideoOutput Mode alpha Keying mode used: %d\n", fInitialKeyingMode);
    if (device == nullptr) return kVideoOutput_NoDevice;
    fDevice = cBasicClass::AttachAs(device);
    // Duration and scale form a fraction: 1000 over a refresh of 25000 is 0.04 s per frame. The
    // first clock reading may convert both to the clock's own scale.
    fFrameDuration = device->getVideoRefreshScale();
    fClockScale = device->getRefresh();

    int32_t status = 0;
    // The device keeps the identity of its driver: two cards of one model are two drivers.
    std::shared_ptr<vo::Driver> driver = vo::Registry::shared().findBySubtype(device->getComponentSubtype());
    if (!driver) {
        CloseVideoCard();
        return kVideoOutput_NoComponent;
    }
    status = vo::toInt(driver->open(&fOutput));
    if (status != 0 || fOutput == nullptr) {
        fOutput.reset();
        CloseVideoCard();
        return status != 0 ? status : kVideoOutput_NoComponent;
    }
    fOutput->setClientName(kClientName);
    status = vo::toInt(fOutput->setDisplayMode(device->getDisplayModeNumber()));
    if (status == 0) status = vo::toInt(fOutput->begin());
    if (status != 0) {
        CloseVideoCard();
        return status;
    }
    fHasClock = fOutput->hasClock();
    // Host seconds that pass per second of the card's clock. The lower bound keeps the divisions
    // in SleepUntilNextFrame away from zero. Without a card clock the host's time is used, so the
    // factor is 1.
    fHostPerClockSecond = fHasClock ? std::max(1e-3, fOutput->hostSecondsPerClockSecond()) : 1.0;
    vo::FrameBufferInfo info;
    status = vo::toInt(fOutput->frameBuffer(&info));
    if (status == 0 && (info.width <= 0 || info.height <= 0)) status = kVideoOutput_NoFrameBuffer;
    if (status != 0) {
        CloseVideoCard();
        return status;
    }
    setAlphaKeyingMode(fInitialKeyingMode);
    cOS_VideoOutputOptionInfo* standard = device->getStandard();
    // A 32-bit buffer under a 2vuy standard is fed with ARGB surfaces. This has to be settled
    // before the stop frame is built, because its format follows from it.
    if (standard->getPixelFormat() == kOS_Video_PixelFormat_2vuy && info.bitsPerPixel == 32)
        setSurfaceFormat(kOS_Video_PixelFormat_ARGB);
    try {
        // The constructor below can throw, and clearing the field first keeps it from pointing at
        // an old buffer.
        OS_DetachAndClear(fStopFrame);
        fStopFrame = new cVideoFrameBuffer(standard, getSurfaceFormat() == kOS_Video_PixelFormat_ARGB, false);
    } catch (const OS_EngineError& e) {
        CloseVideoCard();
        return e.code;
    }
    std::memset(fStopColor, 0, sizeof fStopColor);

    const OS_Color black{0, 0, 0};
    // Index of the smallest usable option, which the stop picture will use; -1 means none so far.
    int32_t chosen = -1;
    const int32_t options = standard->getFrameBufferOptionCount();
    for (int32_t i = 0; i < options && i < kMaxSequences; ++i) {
        // An entry is switched on only after its surface has been found and cleared, so
        // OutputFrame refuses a skipped option.
        fSequence[i] = false;
        fSequenceFrameSize[i] = 0;
        const cOS_VideoOutputFrameBufferOptionInfo* option = standard->getFrameBufferOption(i);
        // Only options of kind 0 or 1 can carry a picture here; the others stay switched off.
        if (option->fKind > 1) continue;
        const OS_Rect rect{0, 0, option->fHeight, option->fWidth};
        fStopFrame->SelectCurrentSurface(fStopFrame->SurfaceIndexForRect(rect, option->fAspect));
        cBitmapSurface* surface = fStopFrame->GetCurrentSurface();
        if (surface == nullptr) {
            OS_Debug_Error("NULL Pointer");
            CloseVideoCard();
            return kVideoOutput_NoDevice;
        }
        surface->ClearAll(black, 0, 1);
        fSequence[i] = true;
        fSequenceFrameSize[i] = surface->GetRowBytes() * surface->GetHeight();
        if (chosen < 0) {
            chosen = i;
        } else {
            const cOS_VideoOutputFrameBufferOptionInfo* current = standard->getFrameBufferOption(chosen);
            // A later option wins only if it is no larger in both directions. Of 1920x1080,
            // 720x576 and 1280x720, the second is chosen and the third doesn't replace it.
            if (option->fWidth <= current->fWidth && option->fHeight <= current->fHeight) chosen = i;
        }
    }
    if (fCaptionSource != nullptr) {
        fCaptionSource->SetVideoOutputTiming(fFrameDuration, fClockScale);
        const bool accepted =
            fOutput->setCaptionCallback(&cNode_VideoOutput::CaptionCallback, this) == vo::Status::ok;
        // If the card refuses the callback, the caption node counts as unsupported, and neither
        // the start in DoIdle nor the end in isFinished waits for captions.
        fCaptionNode->setIsOutputSupported(accepted);
    }
    if (chosen < 0) {
        CloseVideoCard();
        return kVideoOutput_NoDevice;
    }
    const cOS_VideoOutputFrameBufferOptionInfo* option = standard->getFrameBufferOption(chosen);
    // The loop above left the last usable surface selected, so the chosen one is selected again.
    // ShowStopPicture fills and sends whichever surface is current.
    fStopFrame->SelectCurrentSurface(
        fStopFrame->SurfaceIndexForRect(OS_Rect{0, 0, option->fHeight, option->fWidth}, option->fAspect));
    if (fStopFrame->GetCurrentSurface() != nullptr) fStopFrame->GetCurrentSurface()->ClearAll(black, 0, 1);
    if (fVideoSource != nullptr) {
        fVideoSource->setSurfaceFormat(getSurfaceFormat());
        fVideoSource->SetVideoOutputInfo(standard);
    }
    return 0;
}

// Also serves the error exits of OpenVideoCard, so each part may still be missing. The device and
// the clock settings are reset even if no output was opened.
void cNode_VideoOutput::CloseVideoCard() {
    if (fOutput != nullptr) {
        for (int32_t i = 0; i < kMaxSequences; ++i) {
            fSequence[i] = false;
            fSequenceFrameSize[i] = 0;
        }
        // Removed before the output ends, so that the card is not left with a pointer to this
        // node.
        if (fCaptionSource != nullptr) fOutput->setCaptionCallback(nullptr, nullptr);
        const vo::Status status = fOutput->end();
        // An output that was opened but failed before it began is closed here too, so notBegun is
        // an expected answer and isn't logged.
        if (status != vo::Status::ok && status != vo::Status::notBegun)
            OS_Debug_Error("cNode_VideoOutput::CloseVideoCard end output error: %d", vo::toInt(status));
        fOutput.reset();
    }
    OS_DetachAndClear(fStopFrame);
    OS_DetachAndClear(fDevice);
    fHasClock = false;
    fHostPerClockSecond = 1.0;
}

// Called by the card to fill in the caption record that goes with a frame. Leaving use at 0 tells
// the card that there is none. Exceptions are caught inside, so none of them travels into the
// driver's code.
void cNode_VideoOutput::CaptionCallback(void* reference, int64_t slot, vo::CaptionRecord* record) {
    try {
        auto* node = static_cast<cNode_VideoOutput*>(reference);
        if (record == nullptr) return;
        if (slot == vo::kBlackSlot) {
            // Black before the first frame: no record goes with it, whatever the output thread is
            // doing meanwhile (it may be fetching the first frame and starting the clip).
            record->use = 0;
            if (node != nullptr && node->fCaptionSource != nullptr &&
                node->fFramesOutput.load(std::memory_order_acquire) == 0)
                node->fCaptionSource->NoteBlackSlot();
            // Returns before the counter below exists: black is not among the frames in
            // fFramesOutput, and counting it would let isFinished stop waiting one answer too
            // early.
            return;
        }
        // Counted once answered: the end of a playout waits for the answers to every frame shown.
        struct Answered {
            cNode_VideoOutput* node;
            // Being a destructor, it counts on every way out below, including the empty answer and
            // an exception.
            ~Answered() {
                if (node != nullptr) node->fCaptionQuestions.fetch_add(1, std::memory_order_acq_rel);
            }
        } answered{node};
        CCParams* params = node != nullptr && node->fCaptionSource != nullptr
                               ? node->fCaptionSource->GetClosedCaptionFrame()
                               : nullptr;
        if (params == nullptr) {
            // No record for this frame (a caption track that starts late, or a gap): later
            // frames may still have theirs.
            record->use = 0;
            return;
        }
        // The two structures are declared separately and must have the same size; a change to only
        // one of them stops the build here.
        static_assert(sizeof(vo::CaptionRecord) == sizeof(CCParams), "caption record layouts");
        record->use = params->bUseCC;
        record->type = params->ccType;
        record->dataSize = params->ccDataSize;
        std::memcpy(record->data, params->data, sizeof record->data);
        if (gLog_Progress_On.load(std::memory_order_relaxed)) {
            char type[5];
            // Takes the code apart from its highest byte down, so 0x41424344 is printed as ABCD.
            for (int i = 0; i < 4; ++i) type[i] = static_cast<char>((params->ccType >> (24 - 8 * i)) & 0xff);
            type[4] = 0;
            OS_Debug_LogRealTime(
                "cNode_VideoOutput::GetClosedCaption get closed caption bUseCC = %d ccType : '%.4s' ccDataSize = %d .\n",
                params->bUseCC, type, params->ccDataSize);
        }
        // The record goes back to the source only after the copy and the log line, both of which
        // still read it.
        node->fCaptionSource->ReleaseClosedCaptionFrame(params);
    } catch (...) {
        if (record != nullptr) record->use = 0;
    }
}

// Each part is prepared even if an earlier one failed, and the first status other than 0 is the
// one returned. Play does the same.
int32_t cNode_VideoOutput::PrepareStart() {
    int32_t status = cNode_Video::PrepareStart();
    if (fVideoSource != nullptr) {
        const int32_t s = fVideoSource->PrepareStart();
        if (status == 0) status = s;
    }
    if (fCaptionNode != nullptr) {
        const int32_t s = fCaptionNode->PrepareStart();
        if (status == 0) status = s;
    }
    return status;
}

int32_t cNode_VideoOutput::Play() {
    int32_t status = cNode_Video::Play();
    if (fVideoSource != nullptr) {
        const int32_t s = fVideoSource->Play();
        if (status == 0) status = s;
    }
    if (fCaptionNode != nullptr) {
        const int32_t s = fCaptionNode->Play();
        if (status == 0) status = s;
    }
    return status;
}

// Sends the preview picture from the calling thread, before the output loop is released. Nothing
// is sent until DoIdle has seen the source's preview and set the flag.
int32_t cNode_VideoOutput::ShowPreviewFrame() {
    if (fVideoSource == nullptr) return 0;
    const int32_t status = fVideoSource->ShowPreviewFrame();
    if (status != 0 || !isPreviewShown()) return status;
    cVideoFrame* frame = fVideoSource->GetPreviewFrame();
    if (frame != nullptr) {
        OutputFrame(frame->fFrameBuffer);
        cDataSource* source = SourceOf(frame);
        // A stop before the first frame of the loop then already follows this clip's setting in
        // ShowStopPicture.
        if (source != nullptr) fStopType.store(source->getStopType());
    }
    return 0;
}

int32_t cNode_VideoOutput::StartOutput() {
    if (!isOutputStarted()) {
        setOutputStarted(true);
        if (fSemaphore != nullptr) {
            cOS_MutexLocker lock(fSemaphore);
            // Set under the lock that WaitForLoopState holds while it tests the flag, so the
            // wake-up can't fall between its test and its wait.
            fStartRequested = true;
            fSemaphore->NotifyAll();
        }
    }
    if (fVideoSource != nullptr) fVideoSource->StartOutput();
    if (fCaptionNode != nullptr) fCaptionNode->StartOutput();
    return 0;
}

// Only asks for the end and doesn't release anything. The notification also cuts short the sleep
// between two frames.
void cNode_VideoOutput::WantToStop() {
    if (fSemaphore != nullptr) {
        cOS_MutexReentry lock(fSemaphore);
        fStopRequested = true;
        fSemaphore->NotifyAll();
    }
    cNode_Video::WantToStop();
    if (fVideoSource != nullptr) fVideoSource->WantToStop();
    if (fCaptionNode != nullptr) fCaptionNode->WantToStop();
}

int32_t cNode_VideoOutput::Stop() {
    // Needs the device and the output, which are still there because Stop doesn't close the card.
    // The clip supplies the audio if the keying mode is 0 or -1.
    setAudioSourceFromClip(fKeyingMode == 0 || fKeyingMode == -1);
    if (fSemaphore != nullptr) {
        cOS_MutexReentry lock(fSemaphore);
        fStopRequested = true;
        fSemaphore->NotifyAll();
    }
    cNode_Video::Stop();
    int32_t status = 0;
    if (fVideoSource != nullptr) status = fVideoSource->Stop();
    if (fCaptionNode != nullptr) fCaptionNode->Stop();
    if (fSemaphore != nullptr) {
        {
            cOS_MutexReentry lock(fSemaphore);
            fSemaphore->NotifyAll();
        }
        // Dropped last, after this node and its sources have been told to stop. Later control
        // calls test for null and skip the lock.
        OS_DetachAndClear(fSemaphore);
    }
    return status;
}

// Sets a flag without waking anyone: the loop finishes the period it is in, then enters
// WaitForLoopState at the top of the next round.
int32_t cNode_VideoOutput::Pause() {
    setPaused(true);
    if (fVideoSource != nullptr) fVideoSource->Pause();
    if (fCaptionNode != nullptr) fCaptionNode->Pause();
    return 0;
}

int32_t cNode_VideoOutput::Resume() {
    if (isPaused()) {
        setPaused(false);
        if (fSemaphore != nullptr) {
            cOS_MutexLocker lock(fSemaphore);
            // Ends the wait for the pause at once instead of after the rest of its time limit.
            fSemaphore->NotifyAll();
        }
    }
    if (fVideoSource != nullptr) fVideoSource->Resume();
    if (fCaptionNode != nullptr) fCaptionNode->Resume();
    return 0;
}

int32_t cNode_VideoOutput::DoIdle() {
    int32_t status = 0;
    if (fVideoSource != nullptr) status = fVideoSource->DoIdle();
    if (fCaptionNode != nullptr) fCaptionNode->DoIdle();
    if (isPrepared() && !isPreviewShown() && getThread() != nullptr && fVideoSource != nullptr)
        setPreviewShown(fVideoSource->isPreviewShown());
    if (isPlaying() && !isReadyToStartOutput() && getThread() != nullptr) {
        bool ready = true;
        // A source that doesn't support output is not waited for. The node becomes ready only when
        // each of the others is ready.
        if (fVideoSource != nullptr && fVideoSource->isOutputSupported() && !fVideoSource->isReadyToStartOutput())
            ready = false;
        if (fCaptionNode != nullptr && fCaptionNode->isOutputSupported() && !fCaptionNode->isReadyToStartOutput())
            ready = false;
        if (ready) setReadyToStartOutput(true);
    }
    // The whole status the output thread asked for after a missing frame: written here, on the
    // main thread, because the output thread writes no files.
    if (fStatusLogRequested.exchange(false) && fMovie != nullptr) fMovie->LogStatus();
    return status;
}

void cNode_VideoOutput::LogStatus() {
    OS_Debug_Log(">>--  VideoOutput start logging Status\n");
    if (fCaptionNode != nullptr) fCaptionNode->LogStatus();
    if (fVideoSource != nullptr) {
        const int64_t frames = fFramesOutput.load();
        OS_Debug_Log("      Transfer Time info (Total: %f, Avg: %f, Longest: %f (Frame ID: %d), Longest Current Clip: "
                     "%f, Latest: %f)\n",
                     fTransfer.total.load(), fTransfer.average(frames), fTransfer.longest.load(),
                     static_cast<int32_t>(fTransfer.longestFrame.load()), fTransfer.longestThisClip.load(),
                     fTransfer.latest.load());
        fVideoSource->LogStatus();
    } else {
        OS_Debug_Log("      Source == NULL.\n");
    }
    OS_Debug_Log("<<--  VideoOutput End logging Status\n");
}

// Reads the card's clock, or the host's if the card has none, and adds the frame duration in the
// same units. Without a card clock the caller's scale is an input, which is why readings start
// from a value with scale 1.0.
int64_t cNode_VideoOutput::GetVideoClockTime(cDevice_TimeValue* reading) {
    if (fHasClock && fOutput != nullptr) {
        vo::ClockReading r;
        const vo::Status status = fOutput->readClock(&r);
        reading->value = static_cast<double>(r.value);
        reading->scale = static_cast<double>(r.scale);
        if (status != vo::Status::ok)
            ReportError(kOS_Movie_ErrorType_Error, kErrorClock, 0.0, "**** QuickTime ClockGetTime returns Error...: %d****",
                        vo::toInt(status));
    } else {
        reading->value = Now() * reading->scale;
    }
    if (fClockReadings == 0) {
        const double r = fClockScale;
        const double s = reading->scale;
        // Keeps the frame time the same in the clock's units: 1000 at a scale of 25000 becomes 24
        // on a clock with scale 600, and both are 0.04 s. Only the first reading after Setup does
        // this; later ones reuse the result.
        if (!KeepsFrameDuration(r, s) && r != 0.0) fFrameDuration = fFrameDuration * s / r;
        fClockScale = s;
    }
    reading->frameDuration = fFrameDuration;
    return ++fClockReadings;
}

void cNode_VideoOutput::setAlphaKeyingMode(OS_Video_AlphaKeyingMode mode) {
    // Without a device the mode isn't stored either, so a call before the card is open has no
    // effect; OpenVideoCard applies the initial mode.
    if (fDevice == nullptr) return;
    fKeyingMode = mode;
    if (fOutput != nullptr) VideoOut_ApplyAlphaKeyingMode(fOutput.get(), fDevice->getDevice_VideoOutput_Vendor(), mode);
}

void cNode_VideoOutput::setAudioSourceFromClip(bool fromClip) {
    if (fDevice == nullptr || fOutput == nullptr) return;
    VideoOut_ApplyKeyerAudioSource(fOutput.get(), fDevice->getDevice_VideoOutput_Vendor(), fromClip);
}

// Sends the buffer's current surface to the card and measures the call in host time. No buffer or
// no output counts as success with nothing sent.
int32_t cNode_VideoOutput::OutputFrame(cVideoFrameBuffer* buffer) {
    if (buffer == nullptr || fOutput == nullptr) return 0;
    const int32_t index = buffer->GetCurrentSurfaceVideoOutputFrameBufferOptionIndex();
    cBitmapSurface* surface = buffer->GetCurrentSurface();
    // The option index counts from 1, while fSequence counts from 0. A surface whose option was
    // not switched on in OpenVideoCard is reported and not sent, yet the result is still 0.
    if (index < 1 || index > kMaxSequences || !fSequence[index - 1] || surface == nullptr) {
        ReportError(kOS_Movie_ErrorType_Error, kErrorOutput, 0.0,
                    "**** Internal error unknown Hardware Output Option Index: %d****", index);
        return 0;
    }
    vo::Surface frame;
    frame.pixels = surface->CellData(1);
    frame.rowBytes = surface->GetRowBytes();
    frame.pixelFormat = surface->getVideoPixelFormat() == kOSBitmap_PixelFormat_ARGB ? vo::kPixelARGB : vo::kPixel2vuy;
    frame.width = surface->GetWidth();
    frame.height = surface->GetHeight();
    const double start = Now();
    const vo::Status status = fOutput->transfer(frame);
    // Measured before the status is looked at, so failed transfers are timed as well.
    fLastCall = Now() - start;
    if (gLog_Output_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_LogRealTime("Transfer to PCI: %f Prev Fr ID: %d\n", fLastCall, fLastFrameID);
    if (status != vo::Status::ok) {
        ReportError(kOS_Movie_ErrorType_Error, kErrorOutput, 0.0, "**** Transfer to PCI error...: %d****",
                    vo::toInt(status));
        return vo::toInt(status);
    }
    return 0;
}

bool cNode_VideoOutput::WaitForLoopState(bool forStart) {
    // Waits under the node's lock, with a bounded wait that re-checks the flags, until output may
    // start (forStart) or the pause ends; false when the thread is asked to stop.
    cOS_Semaphore* semaphore = fSemaphore;
    if (semaphore == nullptr) return false;
    cOS_MutexLocker lock(semaphore);
    for (;;) {
        if (fStopRequested || isThreadRequiredToStop()) return false;
        // While paused, the loop also stays here if there is no video source, because a period
        // can't run without one.
        if (forStart ? fStartRequested : (!isPaused() && fVideoSource != nullptr)) return true;
        semaphore->WaitFor(kControlWaitNanos);
    }
}

// Copies what ShowStopPicture will need, since the clip's source may be gone by then. FetchFrame
// calls it with the first frame of each clip, and without a source the previous settings stay.
void cNode_VideoOutput::TakeClipSettings(cVideoFrame* frame) {
    cDataSource* source = SourceOf(frame);
    if (source == nullptr) return;
    fStopType.store(source->getStopType());
    const OS_ClipQuad& colour = source->getStopColor();
    for (int i = 0; i < 4; ++i) fStopColor[i] = static_cast<uint16_t>(colour.v[i]);
}

// True lets the caller report the event itself. Otherwise it is added to the gate's counts for
// ReportCountedLateness. With events at 0.0, 0.2 and 0.5 s, the first is reported and the other
// two go out together once the second is over.
bool cNode_VideoOutput::MayReportLateness(LoopState& s, OS_Movie_Error_ID id, double delay, int64_t frames) {
    LoopState::Gate& g = s.gate(id);
    const double now = Now();
    // An expired second starts a new one only if nothing is still waiting in the gate; otherwise
    // the counts would miss their joint report.
    if (g.windowStart < 0.0 || (now - g.windowStart >= kLateReportInterval && g.events == 0)) {
        g.windowStart = now;
        return true;
    }
    ++g.events;
    g.frames += frames;
    if (delay > g.delay) g.delay = delay;
    return false;
}

// Called once per period for the gates whose second is over, and with all set when the loop ends,
// so that the last counts are not lost.
void cNode_VideoOutput::ReportCountedLateness(LoopState& s, bool all) {
    const double now = Now();
    for (LoopState::Gate& g : s.gates) {
        if (g.events == 0 || (!all && now - g.windowStart < kLateReportInterval)) continue;
        ReportError(kOS_Movie_ErrorType_Warning, g.id, g.delay,
                    "**** DoVideoOutputAction %d more warning(s) of this kind in the last %.2f s (frames: %lld) ****",
                    static_cast<int>(g.events), now - g.windowStart, static_cast<long long>(g.frames));
        // The second starts again with this report, so a steady run of late periods gives about
        // one message per second and kind.
        g.windowStart = now;
        g.events = 0;
        g.frames = 0;
        g.delay = 0.0;
    }
}

void cNode_VideoOutput::ReleaseHeld(LoopState& s, cVideoFrame* frame) {
    // Forgets the held pointer before the release, so that the same frame can't be given back
    // twice.
    if (s.held == frame) s.held = nullptr;
    fVideoSource->ReleaseVideoFrame(frame);
}

bool cNode_VideoOutput::isFinished() {
    if (!cNode_Video::isFinished()) return false;
    // A card asks for a frame's caption record when it shows the frame, which may be after the
    // loop has ended: the end waits until the card has asked for every frame shown, whatever the
    // answers were (or for a few frames, from a card that stopped asking).
    if (!fPictureEnded.load() || !isSetup() || fCaptionNode == nullptr || !fCaptionNode->isOutputSupported() ||
        fCaptionQuestions.load(std::memory_order_acquire) >= fFramesOutput.load(std::memory_order_acquire))
        return true;
    const double now = Now();
    double seen = fPictureEndSeen.load();
    // Zero means that the wait has not begun. The first call to get here notes the time, and later
    // calls measure from it.
    if (seen == 0) {
        fPictureEndSeen.store(now);
        seen = now;
    }
    // At 0.04 s per frame the limit is 8 times that, 0.32 s, stretched by the host factor if the
    // card's clock runs slower. Without a clock scale 0.04 s is assumed.
    const double frame = fClockScale != 0.0 ? fFrameDuration / fClockScale : 0.04;
    return now - seen >= kCaptionTakeFrames * frame * fHostPerClockSecond;
}

// Runs on the output thread from its start to its end. The counters are cleared before the wait,
// so they are at 0 when the first frame goes out.
void cNode_VideoOutput::DoThreadAction() {
    fLastFrameID = 0;
    fFramesOutput.store(0);
    fCaptionQuestions.store(0);
    fTransfer.reset();

    if (WaitForLoopState(true)) {
        OS_Debug_LogRealTime("cNode_VideoOutput::DoVideoOutputAction start output Device (version %s) 1 Frame "
                             "Duration: %f, Clock Scale: %f\n",
                             kEngineVersion, fFrameDuration, fClockScale);
        LoopState s;
        // The first reading also converts the frame duration, so it has to come before the first
        // period. The second gives the loop a current time on the same scale.
        GetVideoClockTime(&s.reference);
        GetVideoClockTime(&s.current);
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
                // Card time went on during the pause. Starting from a new reference keeps the
                // pause from being counted as lateness and caught up on by dropping frames.
                s.reference = cDevice_TimeValue{0, 1.0, 0};
                GetVideoClockTime(&s.reference);
                continue;
            }
            bool finished = false;
            try {
                // An exception costs only the period it happened in: finished stays false and the
                // loop tries again, still checking for a stop each time round.
                finished = RunPeriod(s);
            } catch (const OS_EngineError& e) {
                OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction error %d from the video source\n", e.code);
            } catch (...) {
                OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction unexpected error from the video source\n");
            }
            if (finished) break;
        }
        // A frame kept for another showing still belongs to the source and has to go back before
        // the thread ends.
        if (s.held != nullptr) {
            try {
                ReleaseHeld(s, s.held);
            } catch (...) {
            }
        }
        ReportCountedLateness(s, true);
        OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction Finisehd Loop (version %s)\n", kEngineVersion);
    }
    // Also reached if the thread was stopped while waiting for its start, so the stop setting is
    // honoured even if no frame was shown.
    ShowStopPicture();
    OS_Debug_LogRealTime("cNode_VideoOutput::DoThreadAction stoppped output (version %s)\n", kEngineVersion);
}

void cNode_VideoOutput::ShowStopPicture() {
    const int32_t stopType = fStopType.load();
    if (fStopFrame == nullptr || fOutput == nullptr || fHoldPictureAtStop.load(std::memory_order_acquire)) return;
    // Type 2 always gives the stop colour, and type 0 only if the node's flag asks for it. With
    // the other types the card keeps the last picture it was sent.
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
    // Worked out anew for each period, because the first clock reading changes both values. A
    // scale of 0 is treated as 1.
    p.frameSeconds = fFrameDuration / (fClockScale != 0.0 ? fClockScale : 1.0);
    p.started = Now();
    // Read before the fetch, so that a frame made while this period runs is already newer than the
    // count when WaitForFrameAfter is called.
    const uint64_t framesMade = fVideoSource->GetFramesMadeCount();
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

// Takes the frame of this period and converts the source's frame rate to the card's: a held
// frame is shown again while the source runs slower; frames of another duration are dropped
// while the balance stays under half a frame, and frames are dropped to catch up after late
// periods. True when the source has ended without a frame left to show.
bool cNode_VideoOutput::FetchFrame(LoopState& s, Period& p) {
    // Here d is the card's frame duration in seconds and h half of it, the limit below which a
    // frame is too short to be shown alone.
    const double d = p.frameSeconds;
    const double h = d / 2.0;
    for (;;) {
        bool fresh = false;
        int32_t available = 0;
        // A new frame is taken if less than one card frame of picture is left over, or if nothing
        // is held. Otherwise the held frame fills this period as well.
        if (d > s.balance || s.held == nullptr) {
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
                // No frame is left to show, so the caller skips the transfer. fPictureEnded was
                // set before the finished flag, because isFinished tests the flag first and then
                // relies on it.
                return true;
            }
        } else {
            p.frame = s.held;
            available = 1;
            p.waiting = false;
            p.newClip = false;
        }
        cVideoFrame* frame = p.frame;
        // Nothing came, but the source has not ended. With show still false, RunPeriod counts the
        // period as waiting or late.
        if (frame == nullptr) break;
        cDataSource* source = SourceOf(frame);
        // A clip's first frame is always shown. Balance and catch-up belong to the previous clip
        // and would otherwise drop or repeat frames of the new one.
        if (p.newClip) {
            fTransfer.newClip();
            TakeClipSettings(frame);
            s.balance = s.catchUp = 0;
            s.adjustments = s.late = 0;
            p.show = true;
            break;
        }
        // A frame held back for the synchroniser is shown as it is, without entering the balance
        // or the catch-up.
        if (p.waiting) {
            p.show = true;
            break;
        }
        // Durations that differ by no more than 0.1 ms count as equal, so rounding doesn't start a
        // conversion.
        if (std::fabs(frame->fDuration - d) > 1e-4) {
            if (source != nullptr) source->Increase_WrongTimeFrameCounter(kVideo);
            // Only a new frame adds its duration; a repeated one was counted when it was fetched.
            const double candidate = fresh ? s.balance + frame->fDuration : s.balance;
            // On a card with 0.04 s per frame, a source frame of 0.0167 s brings the balance from
            // 0 to 0.0167, under the half of 0.02, and is dropped. The next brings it to 0.0333
            // and is shown.
            if (candidate < h && available > 0 && !p.finished) {
                s.balance = candidate;
                if (source != nullptr) source->Increase_SkipFrameCounter(kVideo);
                ReleaseHeld(s, frame);
                p.frame = nullptr;
                continue;
            }
            // One card frame of picture is used up. A 0.05 s frame on a 0.02 s card leaves 0.03,
            // so ShowFrame holds it; the second showing leaves 0.01 and it is released.
            s.balance = candidate - d;
        }
        // Frames are dropped only while the source reports some available, so catching up doesn't
        // leave the period without a picture when the source runs short.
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
    // Measured on the card's clock, unlike fLastCall, which OutputFrame takes from the host's.
    const double took = Seconds(after) - Seconds(before);
    fTransfer.add(took, count);
    // Read while the frame is still held, since the release below may end its use.
    fLastFrameID = frame->fContext != nullptr ? frame->fContext->getFrameID(frame->fFrameRef) : 0;
    if (s.late > 0) {
        if (MayReportLateness(s, kWarningNotOnTime, s.late * d, s.late))
            ReportError(kOS_Movie_ErrorType_Warning, kWarningNotOnTime, s.late * d,
                        "**** cNode_VideoOutput::DoThreadAction Waited: %d frame(s) not on time available ****",
                        s.late);
        // The missed periods become picture time to skip: 3 periods of 0.04 s ask FetchFrame to
        // drop about 0.12 s, which brings the clip back to its schedule.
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
        // The start time is set only by the clip's first frame, while the finish time moves on
        // with every frame and ends up as that of the last.
        if (p.newClip) source->setDeviceStartOutputTime(kVideo, Seconds(now));
        source->setDeviceFinishedOutputTime(kVideo, Seconds(now));
        source->addToMediaOutputTime(kVideo, d);
    }
    // The frame goes back if no more than one card frame of picture is left, or if it lasts
    // exactly one card frame. Otherwise it stays for the next period.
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
    // Waiting for the synchroniser is intended, so it is neither reported as late nor caught up
    // on.
    if (p.waiting) {
        ++s.syncWaits;
        return;
    }
    // Only the first empty period of a row can report. The others are counted in late, and
    // ShowFrame reports them together when a frame comes.
    if (s.late == 0 && MayReportLateness(s, kWarningNoFrame, p.frameSeconds, 1)) {
        ReportError(kOS_Movie_ErrorType_Warning, kWarningNoFrame, p.frameSeconds,
                    "**** DoVideoOutputAction no video frame available ****");
        OS_Debug_LogRealTime("**** DoVideoOutputAction no video frame available, previous frame: %d ****\n",
                             fLastFrameID);
        // Only a flag is set here; DoIdle writes the status later on the main thread.
        fStatusLogRequested.store(true);
        p.timingDump = true;
    }
    ++s.late;
}

// Moves the reference clock on by one frame and compares it with the card's clock: a card
// clock ahead means late transfers, caught up on by dropping frames; one far behind means a
// clock running slow. Both are reported at a bounded rate.
void cNode_VideoOutput::FollowCardClock(LoopState& s, Period& p) {
    const double d = p.frameSeconds;
    s.current = cDevice_TimeValue{0, 1.0, 0};
    GetVideoClockTime(&s.current);
    // Values on two scales can't be compared. A clock that changed its scale gets a new reference,
    // and this period counts as being on time.
    if (s.current.scale != s.reference.scale) {
        s.reference = cDevice_TimeValue{0, 1.0, 0};
        GetVideoClockTime(&s.reference);
    }
    s.reference.value += s.reference.frameDuration;
    if (s.current.value > s.reference.value) {
        // Counted from the time the frame was due, one frame before the moved reference, hence the
        // added d.
        const double lateness = Seconds(s.current) - Seconds(s.reference) + d;
        // The frame durations that bring the reference past the clock, counted at once: a clock
        // that jumped far ahead costs one step, not one per frame.
        const double step = s.reference.frameDuration;
        const double behind = s.current.value - s.reference.value;
        // With a step of 1000, a reference of 5000 and a clock at 7500, behind is 2500 and
        // ceil(2.5) adds 3 frames. The reference becomes 8000, and at a scale of 25000 the
        // catch-up grows by 0.12 s.
        int64_t added = step > 0.0 ? static_cast<int64_t>(std::ceil(behind / step)) : 1;
        if (added < 1) added = 1;
        if (step > 0.0) {
            s.reference.value += static_cast<double>(added) * step;
            while (s.current.value > s.reference.value) {  // rounding of a very large jump
                s.reference.value += step;
                ++added;
            }
        } else {
            // Without a usable step the reference can only be set to the clock itself.
            s.reference.value = s.current.value;
        }
        s.catchUp += static_cast<double>(added) * d;
        s.adjustments += static_cast<int32_t>(added > INT32_MAX ? INT32_MAX : added);
        if (MayReportLateness(s, kWarningLate, lateness, added)) {
            ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness,
                        "**** DoVideoOutputAction Transfer Frame: %f, took %f (frame duration: %f) ****",
                        static_cast<double>(fFramesOutput.load()), lateness, d);
            // Up to five added frames are reported one by one; a larger jump gets a single line
            // with its count.
            if (added <= kAddedFrameReports) {
                for (int64_t i = 0; i < added; ++i)
                    ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness, "**** Adding Frame Duration ****");
            } else {
                ReportError(kOS_Movie_ErrorType_Warning, kWarningLate, lateness,
                            "**** Adding Frame Duration: %lld frame(s) ****", static_cast<long long>(added));
            }
        }
        s.current = cDevice_TimeValue{0, 1.0, 0};
        // The reports above took time, so the sleep that follows is worked out from a new reading.
        GetVideoClockTime(&s.current);
        p.timingDump = true;
    } else if (s.reference.value > s.current.value + s.current.frameDuration) {
        // The reference is more than a frame ahead, so the clock advanced less than expected. This
        // branch only reports; SleepUntilNextFrame sets the reference back once the gap exceeds
        // two frames.
        if (MayReportLateness(s, kWarningSlowClock, 0.0, 0))
            ReportError(kOS_Movie_ErrorType_Warning, kWarningSlowClock, 0.0,
                        "**** DoVideoOutputAction Clock is running slower??? Frame: %f Current Time: %f, clock "
                        "reference time: %f ****",
                        static_cast<double>(fFramesOutput.load()), Seconds(s.current), Seconds(s.reference));
        p.timingDump = true;
    }
}

// Sleeps on the node's semaphore until the reference time of the next frame (a stop wakes it).
// A reference more than two frames ahead is set back to the card's clock first. Returns the
// seconds slept.
double cNode_VideoOutput::SleepUntilNextFrame(LoopState& s, const Period& p) {
    double slept = 0;
    // If the clock has already reached the reference, the next frame is due and the result is 0.
    // RunPeriod uses that to tell a period that didn't sleep.
    if (s.reference.value > s.current.value) {
        const double ahead = Seconds(s.reference) - Seconds(s.current);
        const double f = s.current.scale != 0.0 ? s.current.frameDuration / s.current.scale : p.frameSeconds;
        double sleep = ahead;
        if (ahead > 2.0 * f) {
            const double elapsed = (Now() - p.started) / fHostPerClockSecond;  // in card seconds
            s.reference = cDevice_TimeValue{0, 1.0, 0};
            GetVideoClockTime(&s.reference);
            // Puts the reference back to the start of this period, and the rest of one frame is
            // slept. With 0.04 s per frame and 0.01 s already used, the sleep is 0.03 s.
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
            // Tested under the lock, because a stop requested just before would already have sent
            // its notification and the thread would sleep through it.
            if (!fStopRequested && !isThreadRequiredToStop())
                fSemaphore->WaitFor(static_cast<uint64_t>(sleep * fHostPerClockSecond * 1e9));
            // Given in the card's seconds, like the sleep that was asked for. It can be shorter,
            // as any notification on the semaphore ends the wait.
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
    // The index moves on before the ring is printed, so it points at the oldest record when
    // DumpTiming starts.
    fTimingIndex = (fTimingIndex + 1) % kTimingRecords;
    if (p.timingDump && gLog_Progress_On.load(std::memory_order_relaxed)) DumpTiming(s.adjustments);
}

// Prints the ring from the oldest record to the newest. Records not written since Setup show
// zeros, because Setup clears the ring.
void cNode_VideoOutput::DumpTiming(int32_t adjustments) {
    OS_Debug_LogRealTime("Clock adjustments To Slow Clock: %d, Transfer To Long: %d.\n", 0, adjustments);
    const double* previous = nullptr;
    for (int32_t i = 0; i < kTimingRecords; ++i) {
        const double* r = fTiming[(fTimingIndex + i) % kTimingRecords];
        // The first two values are differences from the record before, and 0 in the first row. The
        // fetch time r[5] is printed ahead of the transfer time r[4], following the order of the
        // steps in a period.
        OS_Debug_LogRealTime("Elapsed CPU Time: %f, Elapsed Device Time: %f, Current CPU Time: %f, Current Device Time: "
                             "%f, Next Frame Device Time: %f, Thread slept (CPU): %f, Last Frame GetVideoFrame (CPU): "
                             "%f, Last Frame Transfer (CPU): %f, Last Frame Release (CPU): %f.\n",
                             previous != nullptr ? r[0] - previous[0] : 0.0,
                             previous != nullptr ? r[1] - previous[1] : 0.0, r[0], r[1], r[2], r[3], r[5], r[4], r[6]);
        previous = r;
    }
}
