/*
 * Lays the logo node's frame over each background frame, writing straight into the background's
 * buffer, and passes that frame on. AddSource fills the background slot first and the logo slot
 * second, and control calls are then forwarded to whichever sources are present. The background
 * alone decides the frame timing, the finished state and where a frame is released.
 * SetVideoOutputInfo sets fComposeLimit, and ComposeOnce compares it with the counter in each
 * frame so that a frame asked for again is not blended again.
 */
#include "cNode_VideoAlphaCompose.h"

#include "OS_Debug.h"
#include "OS_VideoTypes.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"

namespace {
// Keeps the first failure: results 0, 5 and 7 leave 5 in status. The callers still run every step,
// so one failing source does not keep the other from being called.
void keepFirst(int32_t* status, int32_t result) {
    if (*status == 0) *status = result;
}
}  // namespace

cNode_VideoAlphaCompose::cNode_VideoAlphaCompose(cOSMovie_Class*) { setPriority(0, false); }

cNode_VideoAlphaCompose::~cNode_VideoAlphaCompose() {
    OS_DetachAndClear(fLogo);
    OS_DetachAndClear(fBackground);
}

// The slot is chosen before the source is examined, so with both slots taken even a source that is
// not video gets the slots-full error. A null or unsuitable source leaves the slot empty, and the
// next call fills that same slot.
int32_t cNode_VideoAlphaCompose::AddSource(cNode_Graph* source) {
    cNode_Video* video = dynamic_cast<cNode_Video*>(source);
    cNode_Video** slot = nullptr;
    if (fBackground == nullptr)
        slot = &fBackground;
    else if (fLogo == nullptr)
        slot = &fLogo;
    else
        return kOS_Movie_SourceSlotsFullError;
    OS_DetachAndClear(*slot);
    if (video == nullptr) return kOS_Movie_SourceNotVideoError;
    *slot = cBasicClass::AttachAs(video);
    return 0;
}

// Both sources are required, and this node names itself as the failing one if either is absent.
// The logo is checked only after the background has passed.
int32_t cNode_VideoAlphaCompose::Check(cNode_Graph** failingNode) {
    if (fBackground == nullptr || fLogo == nullptr) {
        if (failingNode != nullptr) *failingNode = this;
        return kOS_Movie_SourceMissingError;
    }
    int32_t status = fBackground->Check(failingNode);
    if (status == 0) status = fLogo->Check(failingNode);
    return status;
}

int32_t cNode_VideoAlphaCompose::SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) {
    int32_t limit = 0;
    if (fBackground != nullptr) {
        fBackground->setSurfaceFormat(getSurfaceFormat());
        limit = fBackground->SetVideoOutputInfo(standard);
    }
    if (fLogo != nullptr) {
        // The logo needs ARGB whatever format the background uses, because its alpha decides where
        // the background stays visible.
        fLogo->setSurfaceFormat(kOS_Video_PixelFormat_ARGB);
        fLogo->SetVideoOutputInfo(standard);
        // The logo node's own return value is not used; the one added here is the room for a
        // single compose. If the background returns 3, the limit is 4, and a frame whose counter
        // is 3 is composed once.
        limit += 1;
    }
    fComposeLimit.store(limit, std::memory_order_release);
    return limit;
}

int32_t cNode_VideoAlphaCompose::Setup(bool prepare) {
    int32_t status = 0;
    // The sources are set up before this node, while PrepareStart, Play and Stop deal with this
    // node first.
    if (fBackground != nullptr) keepFirst(&status, fBackground->Setup(prepare));
    if (fLogo != nullptr) keepFirst(&status, fLogo->Setup(prepare));
    keepFirst(&status, cNode_Video::Setup(prepare));
    return status;
}

int32_t cNode_VideoAlphaCompose::PrepareStart() {
    int32_t status = cNode_Video::PrepareStart();
    if (fBackground != nullptr) keepFirst(&status, fBackground->PrepareStart());
    if (fLogo != nullptr) keepFirst(&status, fLogo->PrepareStart());
    return status;
}

int32_t cNode_VideoAlphaCompose::Play() {
    int32_t status = cNode_Video::Play();
    if (fBackground != nullptr) keepFirst(&status, fBackground->Play());
    if (fLogo != nullptr) keepFirst(&status, fLogo->Play());
    return status;
}

int32_t cNode_VideoAlphaCompose::StartOutput() {
    int32_t status = 0;
    if (fBackground != nullptr) keepFirst(&status, fBackground->StartOutput());
    if (fLogo != nullptr) keepFirst(&status, fLogo->StartOutput());
    return status;
}

int32_t cNode_VideoAlphaCompose::ShowPreviewFrame() {
    // The logo preview is asked for only if the background's call returned 0. Neither result
    // reaches the caller.
    if (fBackground != nullptr && fBackground->ShowPreviewFrame() == 0 && fLogo != nullptr) fLogo->ShowPreviewFrame();
    return 0;
}

void cNode_VideoAlphaCompose::WantToStop() {
    cNode_Video::WantToStop();
    if (fBackground != nullptr) fBackground->WantToStop();
    if (fLogo != nullptr) fLogo->WantToStop();
}

int32_t cNode_VideoAlphaCompose::Stop() {
    int32_t status = cNode_Video::Stop();
    if (fBackground != nullptr) keepFirst(&status, fBackground->Stop());
    if (fLogo != nullptr) keepFirst(&status, fLogo->Stop());
    return status;
}

int32_t cNode_VideoAlphaCompose::Pause() {
    // The node is marked paused before the sources are asked. Unlike Stop, the chain ends at the
    // first failure: if the background cannot pause, the logo is not asked. Resume works the same
    // way.
    setPaused(true);
    int32_t status = fBackground != nullptr ? fBackground->Pause() : 0;
    if (status == 0 && fLogo != nullptr) status = fLogo->Pause();
    return status;
}

int32_t cNode_VideoAlphaCompose::Resume() {
    setPaused(false);
    int32_t status = fBackground != nullptr ? fBackground->Resume() : 0;
    if (status == 0 && fLogo != nullptr) status = fLogo->Resume();
    return status;
}

int32_t cNode_VideoAlphaCompose::DoIdle() {
    if (fBackground == nullptr || fLogo == nullptr) return 0;
    int32_t status = fBackground->DoIdle();
    if (status == 0) status = fLogo->DoIdle();
    if (fBackground->isPreviewShown() && fLogo->isPreviewShown()) setPreviewShown(true);
    // A source that does not support output does not hold back the start. Both flags are only ever
    // set to true here, and they are examined even when a DoIdle above returned an error.
    const bool backgroundReady = !fBackground->isOutputSupported() || fBackground->isReadyToStartOutput();
    const bool logoReady = !fLogo->isOutputSupported() || fLogo->isReadyToStartOutput();
    if (backgroundReady && logoReady) setReadyToStartOutput(true);
    return status;
}

void cNode_VideoAlphaCompose::ComposeOnce(cVideoFrame* frame, cVideoFrame* logo) {
    if (frame == nullptr || frame->fFrameBuffer == nullptr || logo == nullptr || logo->fFrameBuffer == nullptr) return;
    if (frame->fComposeCounter >= fComposeLimit.load(std::memory_order_acquire)) return;
    // The counter lives in the frame, so preview and normal output share it: a frame composed up
    // to the limit by one is left alone by the other.
    frame->fComposeCounter += 1;
    frame->fFrameBuffer->AlphaComposeVideoFrameBuffer(logo->fFrameBuffer);
}

cVideoFrame* cNode_VideoAlphaCompose::GetPreviewFrame() {
    if (fBackground == nullptr) return nullptr;
    cVideoFrame* frame = fBackground->GetPreviewFrame();
    if (fLogo != nullptr) ComposeOnce(frame, fLogo->GetPreviewFrame());
    return frame;
}

bool cNode_VideoAlphaCompose::GetVideoFrame(cVideoFrame** frameOut, int32_t* framesReady, bool* waitingToStart,
                                            bool* sourceStarted) {
    cVideoFrame* frame = nullptr;
    // Without a background the node reports itself finished, with no frame and zero frames ready.
    bool finished = true;
    if (fBackground != nullptr) {
        finished = fBackground->GetVideoFrame(&frame, framesReady, waitingToStart, sourceStarted);
    } else {
        if (framesReady != nullptr) *framesReady = 0;
        if (waitingToStart != nullptr) *waitingToStart = false;
        if (sourceStarted != nullptr) *sourceStarted = false;
    }
    if (fLogo != nullptr) {
        cVideoFrame* logo = nullptr;
        // The logo reports into local variables, so its constant 100 frames ready and its waiting
        // state do not overwrite the background's values.
        int32_t ready = 0;
        bool waiting = false, started = false;
        // The logo is asked even when the background had no frame, so that its clips can still
        // start and change. Its finished result is ignored.
        fLogo->GetVideoFrame(&logo, &ready, &waiting, &started);
        if (frame != nullptr && logo != nullptr && frame->fFrameBuffer != nullptr && logo->fFrameBuffer != nullptr &&
            frame->fComposeCounter < fComposeLimit.load(std::memory_order_acquire)) {
            ComposeOnce(frame, logo);
            fLogo->ReleaseVideoFrame(logo);
        }
    }
    if (frameOut != nullptr) *frameOut = frame;
    return finished;
}

void cNode_VideoAlphaCompose::SetSlotStart(double hostSeconds) {
    cNode_Video::SetSlotStart(hostSeconds);
    if (fBackground != nullptr) fBackground->SetSlotStart(hostSeconds);
    if (fLogo != nullptr) fLogo->SetSlotStart(hostSeconds);
}

uint64_t cNode_VideoAlphaCompose::GetFramesMadeCount() {
    return fBackground != nullptr ? fBackground->GetFramesMadeCount() : 0;
}

void cNode_VideoAlphaCompose::WaitForFrameAfter(uint64_t seen, uint64_t nanoseconds) {
    // Without a background this returns at once, so a caller must not count on it for pacing.
    if (fBackground != nullptr) fBackground->WaitForFrameAfter(seen, nanoseconds);
}

void cNode_VideoAlphaCompose::ReleaseVideoFrame(cVideoFrame* frame) {
    // The frame handed out is the background's own, so it goes back there; a composed logo frame
    // was already released in GetVideoFrame.
    if (fBackground != nullptr) fBackground->ReleaseVideoFrame(frame);
}

void cNode_VideoAlphaCompose::LogStatus() {
    OS_Debug_Log(">>--  VideoAlphaCompose start logging Status\n");
    if (fBackground != nullptr) {
        OS_Debug_Log("      fBackgroundSource:\n");
        fBackground->LogStatus();
    } else {
        OS_Debug_Log("      fBackgroundSource == NULL.\n");
    }
    if (fLogo != nullptr) {
        OS_Debug_Log("      fLogoSource:\n");
        fLogo->LogStatus();
    } else {
        OS_Debug_Log("      fLogoSource == NULL.\n");
    }
    OS_Debug_Log("<<--  VideoAlphaCompose End logging Status\n");
}
