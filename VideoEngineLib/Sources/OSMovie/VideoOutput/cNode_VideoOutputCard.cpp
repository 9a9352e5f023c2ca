// The video output node's card: opening it in the chosen display mode with its frame buffers and
// stop frame, closing it, reading its clock, the keyer and its sound source, and the transfer of
// one frame.
#include "cNode_VideoOutput.h"

#include <algorithm>
#include <cstring>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "VideoOutVendorCalls.h"
#include "cDevice_VideoOutput.h"
#include "cNode_VideoOutputLoop.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoDevices_List.h"
#include "cVideoFrameBuffer.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;

namespace {
constexpr const char* kClientName = "Corvane Video Engine";
constexpr OS_Movie_Error_ID kErrorOutput = -20003;
constexpr OS_Movie_Error_ID kErrorClock = -20016;

// True when a card clock of scale s may be used with a nominal scale r without rescaling the frame
// duration. Near-equal pairs count as equal: for 29969 against 29970 a duration of 1000 stays 1000
// instead of becoming about 1000.03.
bool KeepsFrameDuration(double r, double s) {
    return s == r || (r == 29969 && s == 29970) || (r == 59939 && s == 29970) || (r == 23974 && s == 23976);
}
}  // namespace

// Opens the card once; a call while it is open returns 0 at once. After the device is attached,
// each failure goes through CloseVideoCard, so a failed open leaves no half-open card and can be
// tried again.
int32_t cNode_VideoOutput::OpenVideoCard() {
    if (fOutput != nullptr) return 0;
    cDevice_VideoOutput* device =
        cVideoDevices_List::FindDeviceByName(fStandardName, fOutputName, fModeName, fPixelFormat);
    OS_ProgressLog("VideoOutput Mode alpha Keying mode used: %d\n", fInitialKeyingMode);
    if (device == nullptr) return kVideoOutput_NoDevice;
    fDevice = cBasicClass::AttachAs(device);
    // Despite the getter names, the first value is used as clock units per frame and the second as
    // units per second: 1000 and 25000 give 1000 / 25000 = 0.04 s per frame.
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
        // Dropped before CloseVideoCard, which would otherwise call end() on an output that failed
        // to open.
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
    // The lower bound keeps the factor above zero, since isFinished multiplies its waiting time by
    // it. Without a card clock the host clock is read, so the factor is exactly 1.
    fHostPerClockSecond = fHasClock ? std::max(1e-3, fOutput->hostSecondsPerClockSecond()) : 1.0;
    vo::FrameBufferInfo info;
    status = vo::toInt(fOutput->frameBuffer(&info));
    if (status == 0 && (info.width <= 0 || info.height <= 0)) status = kVideoOutput_NoFrameBuffer;
    if (status != 0) {
        CloseVideoCard();
        return status;
    }
    // Has to follow the attaching of the device and the opening of the output: without a device
    // the call does nothing, and without an output the mode is only remembered.
    setAlphaKeyingMode(fInitialKeyingMode);
    cOS_VideoOutputOptionInfo* standard = device->getStandard();
    // A 32-bit card buffer overrides a 2vuy standard. This is settled before the stop frame is
    // built and the source is told its format, so both use ARGB.
    if (standard->getPixelFormat() == kOS_Video_PixelFormat_2vuy && info.bitsPerPixel == 32)
        setSurfaceFormat(kOS_Video_PixelFormat_ARGB);
    try {
        OS_DetachAndClear(fStopFrame);
        fStopFrame = new cVideoFrameBuffer(standard, getSurfaceFormat() == kOS_Video_PixelFormat_ARGB, false);
    } catch (const OS_EngineError& e) {
        CloseVideoCard();
        return e.code;
    }
    std::memset(fStopColor, 0, sizeof fStopColor);

    const OS_Color black{0, 0, 0};
    int32_t chosen = -1;
    const int32_t options = standard->getFrameBufferOptionCount();
    for (int32_t i = 0; i < options && i < kMaxSequences; ++i) {
        fSequence[i] = false;
        fSequenceFrameSize[i] = 0;
        const cOS_VideoOutputFrameBufferOptionInfo* option = standard->getFrameBufferOption(i);
        // A skipped option keeps its fSequence entry false, so OutputFrame refuses frames for it.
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
            // Takes an option that is no larger in either dimension, the later one on a tie. After
            // 1920x1080, 1280x720 replaces it; a following 720x1080 does not, because it is
            // taller.
            if (option->fWidth <= current->fWidth && option->fHeight <= current->fHeight) chosen = i;
        }
    }
    if (fCaptionSource != nullptr) {
        fCaptionSource->SetVideoOutputTiming(fFrameDuration, fClockScale);
        const bool accepted =
            fOutput->setCaptionCallback(&cNode_VideoOutput::CaptionCallback, this) == vo::Status::ok;
        // isFinished waits for the card's caption questions only when this is set, so a card that
        // refuses the callback does not delay the end of a playout.
        fCaptionNode->setIsOutputSupported(accepted);
    }
    if (chosen < 0) {
        CloseVideoCard();
        return kVideoOutput_NoDevice;
    }
    const cOS_VideoOutputFrameBufferOptionInfo* option = standard->getFrameBufferOption(chosen);
    // The loop left the last usable option's surface selected, so the chosen one is selected
    // again.
    fStopFrame->SelectCurrentSurface(
        fStopFrame->SurfaceIndexForRect(OS_Rect{0, 0, option->fHeight, option->fWidth}, option->fAspect));
    if (fStopFrame->GetCurrentSurface() != nullptr) fStopFrame->GetCurrentSurface()->ClearAll(black, 0, 1);
    if (fVideoSource != nullptr) {
        fVideoSource->setSurfaceFormat(getSurfaceFormat());
        fVideoSource->SetVideoOutputInfo(standard);
    }
    return 0;
}

void cNode_VideoOutput::CloseVideoCard() {
    if (fOutput != nullptr) {
        for (int32_t i = 0; i < kMaxSequences; ++i) {
            fSequence[i] = false;
            fSequenceFrameSize[i] = 0;
        }
        // The callback holds a bare pointer to this node, so it is removed while the output still
        // exists.
        if (fCaptionSource != nullptr) fOutput->setCaptionCallback(nullptr, nullptr);
        const vo::Status status = fOutput->end();
        // notBegun is expected when the display mode or begin() failed during opening, so it is
        // not logged.
        if (status != vo::Status::ok && status != vo::Status::notBegun)
            OS_Debug_Error("cNode_VideoOutput::CloseVideoCard end output error: %d", vo::toInt(status));
        fOutput.reset();
    }
    // Outside the check on the output, because an open that fails early has attached a device but
    // has no output.
    OS_DetachAndClear(fStopFrame);
    OS_DetachAndClear(fDevice);
    fHasClock = false;
    fHostPerClockSecond = 1.0;
}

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
        // Host seconds in the caller's scale; with the scale of 1.0 the caller sets, the value is
        // plain seconds.
        reading->value = Now() * reading->scale;
    }
    // Only the first reading converts the frame duration to the clock's real scale. From 1000 at
    // 25000, a clock of 90000 gives 1000 * 90000 / 25000 = 3600 units, and the host clock at 1.0
    // gives 0.04; both are still 40 ms.
    if (fClockReadings == 0) {
        const double r = fClockScale;
        const double s = reading->scale;
        if (!KeepsFrameDuration(r, s) && r != 0.0) fFrameDuration = fFrameDuration * s / r;
        fClockScale = s;
    }
    reading->frameDuration = fFrameDuration;
    return ++fClockReadings;
}

void cNode_VideoOutput::setAlphaKeyingMode(OS_Video_AlphaKeyingMode mode) {
    if (fDevice == nullptr) return;
    fKeyingMode = mode;
    if (fOutput != nullptr) VideoOut_ApplyAlphaKeyingMode(fOutput.get(), fDevice->getDevice_VideoOutput_Vendor(), mode);
}

// Unlike the keying mode, the choice is not stored, so it takes effect only while the card is
// open.
void cNode_VideoOutput::setAudioSourceFromClip(bool fromClip) {
    if (fDevice == nullptr || fOutput == nullptr) return;
    VideoOut_ApplyKeyerAudioSource(fOutput.get(), fDevice->getDevice_VideoOutput_Vendor(), fromClip);
}

// A result of 0 does not prove that a frame was sent: a missing buffer, a closed card and an
// unusable option index also return 0, the last after an error report.
int32_t cNode_VideoOutput::OutputFrame(cVideoFrameBuffer* buffer) {
    if (buffer == nullptr || fOutput == nullptr) return 0;
    const int32_t index = buffer->GetCurrentSurfaceVideoOutputFrameBufferOptionIndex();
    cBitmapSurface* surface = buffer->GetCurrentSurface();
    // The buffer's index counts from 1 and fSequence from 0: index 1 checks fSequence[0], while 0
    // or 5 is refused before the array is read.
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
    // Taken before the status is checked, so a failed transfer is timed too.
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
