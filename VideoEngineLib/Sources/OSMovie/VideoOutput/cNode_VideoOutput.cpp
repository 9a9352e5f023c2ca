// The video output node in the graph: its making, its sources and set-up, and the play-state calls
// it passes on to them. The card, the captions, the output thread and its frame timing are in the
// files named for them beside this one.
#include "cNode_VideoOutput.h"

#include <cstring>

#include "OS_Debug.h"
#include "OS_Memory.h"
#include "OS_Types.h"
#include "cClosedCaptionPacket.h"
#include "cDevice_VideoOutput.h"
#include "cNode_VideoOutputLoop.h"
#include "cOSMovie_Class.h"
#include "cVideoFrameBuffer.h"
#include "platform/videoout/VideoOut.h"

namespace {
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
}  // namespace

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
    setPriority(98, true);
    setIsOutputSupported(true);
    setStopColorFlag(true);
}

cNode_VideoOutput::~cNode_VideoOutput() {
    WantToStop();
    StopThreadNow();
    CloseVideoCard();
    FreeText(fStandardName);
    FreeText(fOutputName);
    FreeText(fModeName);
    OS_DetachAndClear(fStopFrame);
    OS_DetachAndClear(fVideoSource);
    OS_DetachAndClear(fCaptionNode);
    fCaptionSource = nullptr;
    OS_DetachAndClear(fSemaphore);
}

void cNode_VideoOutput::ReportError(OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay, const char* format,
                                    ...) {
    if (fMovie == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    fMovie->SendErrorArgs(nullptr, nullptr, kind, id, delay, format, arguments);
    va_end(arguments);
}

int32_t cNode_VideoOutput::AddSource(cNode_Graph* source) {
    if (fVideoSource == nullptr) {
        auto* video = dynamic_cast<cNode_Video*>(source);
        if (video == nullptr) return 0;
        fVideoSource = cBasicClass::AttachAs(video);
        if (fOutput != nullptr && fDevice != nullptr) {
            fVideoSource->setSurfaceFormat(getSurfaceFormat());
            fVideoSource->SetVideoOutputInfo(fDevice->getStandard());
        }
        return 0;
    }
    if (fCaptionNode != nullptr) return kVideoOutput_TooManySources;
    auto* captions = dynamic_cast<cClosedCaptionFrameSource*>(source);
    if (captions == nullptr) return kVideoOutput_SecondSourceNotCaptions;
    fCaptionNode = cBasicClass::AttachAs(source);
    fCaptionSource = captions;
    if (fOutput != nullptr) fCaptionSource->SetVideoOutputTiming(fFrameDuration, fClockScale);
    return 0;
}

int32_t cNode_VideoOutput::Check(cNode_Graph** failingNode) {
    if (fVideoSource == nullptr) {
        if (failingNode != nullptr) *failingNode = this;
        return kVideoOutput_NoVideoSource;
    }
    int32_t status = fVideoSource->Check(failingNode);
    if (status == 0 && fCaptionNode != nullptr) status = fCaptionNode->Check(failingNode);
    return status;
}

int32_t cNode_VideoOutput::Setup(bool prepare) {
    if (fSemaphore == nullptr) fSemaphore = new cOS_Semaphore("cOSMovie_Class");
    int32_t status = OpenVideoCard();
    if (status != 0) return status;
    fTimingIndex = 0;
    std::memset(fTiming, 0, sizeof fTiming);
    fClockReadings = 0;
    {
        cOS_MutexLocker lock(fSemaphore);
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

int32_t cNode_VideoOutput::ShowPreviewFrame() {
    if (fVideoSource == nullptr) return 0;
    const int32_t status = fVideoSource->ShowPreviewFrame();
    if (status != 0 || !isPreviewShown()) return status;
    cVideoFrame* frame = fVideoSource->GetPreviewFrame();
    if (frame != nullptr) {
        OutputFrame(frame->fFrameBuffer);
        cDataSource* source = SourceOf(frame);
        if (source != nullptr) fStopType.store(source->getStopType());
    }
    return 0;
}

int32_t cNode_VideoOutput::StartOutput() {
    if (!isOutputStarted()) {
        setOutputStarted(true);
        if (fSemaphore != nullptr) {
            cOS_MutexLocker lock(fSemaphore);
            fStartRequested = true;
            fSemaphore->NotifyAll();
        }
    }
    if (fVideoSource != nullptr) fVideoSource->StartOutput();
    if (fCaptionNode != nullptr) fCaptionNode->StartOutput();
    return 0;
}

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
        OS_DetachAndClear(fSemaphore);
    }
    return status;
}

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
