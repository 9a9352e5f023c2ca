/*
 * Keeps one logo clip at a time and draws its picture into a single frame that is handed out again
 * and again. TakeNextSource gets a clip from the track, SetNewDataSource attaches and draws it,
 * and DropCurrentSource parks its reference in fRetired until ReleaseRetired gives it back. DoIdle
 * takes a clip only for the preview; GetVideoFrame ends clips that were asked to stop, takes the
 * following ones and starts them. Both sides share fCurrentSource, fHasLogo and the retired slots,
 * which are atomic for that reason.
 */
#include "cNode_LogoTrack.h"

#include <algorithm>

#include "OSImageFormat.h"
#include "OS_Debug.h"
#include "OS_Types.h"
#include "cLogoDataSource.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cTrack_Logo.h"
#include "cVideoFrameBuffer.h"

cNode_LogoTrack::cNode_LogoTrack(cTrack_Logo* track) : fTrack(track) { setPriority(0, false); }

// The order counts: DropCurrentSource normally only parks the reference, so ReleaseRetired has to
// follow it or the clip would never be given back.
cNode_LogoTrack::~cNode_LogoTrack() {
    DropCurrentSource();
    ReleaseRetired();
    OS_DetachAndClear(fLogoFrame.fFrameBuffer);
    OS_DetachAndClear(fStandard);
}

// A null standard leaves frame and standard as they are but still raises the count, so the first
// call returns 1 whatever it was given.
int32_t cNode_LogoTrack::SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) {
    if (standard != nullptr) {
        cVideoFrameBuffer* buffer = nullptr;
        try {
            buffer = new cVideoFrameBuffer(standard, true, false);
        } catch (const OS_EngineError& e) {
            OS_Debug_Log("**** Logo Track: no logo frame for the standard %s (Error: %d) ****\n", standard->getName(),
                         static_cast<int>(e.code));
            // A failed frame does not keep the previous one: null is stored below, DrawLogo then
            // returns false and the node has no logo to show.
            buffer = nullptr;
        }
        if (buffer != nullptr) {
            const cOS_VideoOutputFrameBufferOptionInfo* largest = standard->FindLargestFrameBufferInfo();
            if (largest != nullptr) {
                // The rectangle is written top, left, bottom, right, so a surface 1920 wide and
                // 1080 high gives {0, 0, 1080, 1920}.
                OS_Rect rect{0, 0, largest->fHeight, largest->fWidth};
                buffer->SelectCurrentSurface(buffer->SurfaceIndexForRect(rect, largest->fAspect));
            }
            buffer->ClearAll(OS_Color{0, 0, 0}, 0);
            buffer->SetUsedRect(OS_Rect{0, 0, 0, 0});
        }
        cVideoFrameBuffer* old = fLogoFrame.fFrameBuffer;
        fLogoFrame.fFrameBuffer = buffer;
        OS_DetachAndClear(old);
        cOS_VideoOutputOptionInfo* oldStandard = fStandard;
        // The new standard is attached before the old one is detached, so passing the same object
        // again cannot drop its last reference in between.
        fStandard = cBasicClass::AttachAs(standard);
        OS_DetachAndClear(oldStandard);
        // A logo already taken is drawn into the new frame.
        fHasLogo.store(DrawLogo(fCurrentSource.load()));
    }
    return fOutputInfoCounter.fetch_add(1) + 1;
}

int32_t cNode_LogoTrack::Setup(bool prepare) {
    if (!isSetup()) {
        cNode_Video::Setup(prepare);
        fOutputCounter.store(0);
    }
    return 0;
}

cLogoDataSource* cNode_LogoTrack::TakeNextSource() {
    if (fTrack == nullptr) return nullptr;
    // A source of another class becomes null here, which the callers treat as no clip.
    return dynamic_cast<cLogoDataSource*>(fTrack->NextDataSourceToDecompress(nullptr));
}

int32_t cNode_LogoTrack::DoIdle() {
    ReleaseRetired();
    // Only the first clip comes in this way. Once the preview is shown, later clips are taken by
    // GetVideoFrame. A clip without a picture also sets both flags, so an empty logo does not hold
    // back the start.
    if (!isPreviewShown() && fCurrentSource.load() == nullptr) {
        if (cLogoDataSource* source = TakeNextSource()) {
            SetNewDataSource(source);
            setPreviewShown(true);
            setReadyToStartOutput(true);
        }
    }
    return 0;
}

bool cNode_LogoTrack::DrawLogo(cLogoDataSource* source) {
    cVideoFrameBuffer* buffer = fLogoFrame.fFrameBuffer;
    if (buffer == nullptr) return false;
    // Clearing comes before the checks for a picture, so a clip without one leaves an empty frame
    // instead of the previous logo.
    buffer->ClearAll(OS_Color{0, 0, 0}, 0);
    buffer->SetUsedRect(OS_Rect{0, 0, 0, 0});
    cImageFormat* image = source != nullptr ? source->getImage() : nullptr;
    cARGBBitmapSurface* bitmap = image != nullptr ? image->GetARGBBitmap() : nullptr;
    cBitmapSurface* surface = buffer->GetCurrentSurface();
    if (bitmap == nullptr || surface == nullptr) return false;
    // The logo is placed by its own coordinates; what lies beyond the picture (or the bitmap)
    // is cut off.
    const OS_Rect r = source->getEnclosingRect();
    const int32_t left = std::max<int32_t>(r.left, 0), top = std::max<int32_t>(r.top, 0);
    // With a logo rectangle from 8 to 1928 on a surface 1920 wide and a bitmap 2000 wide, right
    // becomes 1920 and 1912 columns are composed.
    const int32_t right = std::min<int32_t>({r.right, surface->GetWidth(), bitmap->GetWidth()});
    const int32_t bottom = std::min<int32_t>({r.bottom, surface->GetHeight(), bitmap->GetHeight()});
    if (right <= left || bottom <= top) return false;
    if (buffer->AlphaComposeSurface(bitmap, 0, left, top, left, top, right - left, bottom - top) != 0) return false;
    buffer->SetUsedRect(OS_Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                                static_cast<int16_t>(right)});
    return true;
}

void cNode_LogoTrack::SetNewDataSource(cLogoDataSource* source) {
    if (source == nullptr) {
        DropCurrentSource();
        fHasLogo.store(false);
        return;
    }
    // The old clip goes first, then the new one is attached and drawn. Decompressing is reported
    // finished straight away, because the whole picture is already in the frame and no further
    // step follows.
    DropCurrentSource();
    fCurrentSource.store(cBasicClass::AttachAs(source));
    fHasLogo.store(DrawLogo(source));
    source->setOutputCanStart(kOS_TrackType_Video);
    source->setOutputIsWaitingToStart(kOS_TrackType_Video);
    source->setDecompressingFinished(kOS_TrackType_Video);
    IncreaseDataSourceCounter();
}

void cNode_LogoTrack::DropCurrentSource() {
    // The exchange lets just one caller obtain the pointer, so the node's single reference cannot
    // be parked or detached twice.
    cLogoDataSource* source = fCurrentSource.exchange(nullptr);
    if (source == nullptr) return;
    // The last reference may go with it: the source is given back on the main thread.
    for (auto& slot : fRetired) {
        cLogoDataSource* expected = nullptr;
        if (slot.compare_exchange_strong(expected, source)) return;
    }
    // Reached only when all eight slots are occupied; the reference is then given back on the
    // calling thread.
    cBasicClass::Detach(source);
}

void cNode_LogoTrack::ReleaseRetired() {
    for (auto& slot : fRetired) cBasicClass::Detach(slot.exchange(nullptr));
}

bool cNode_LogoTrack::GetVideoFrame(cVideoFrame** frame, int32_t* framesReady, bool* waitingToStart,
                                    bool* sourceStarted) {
    // The out pointers may each be null. The fixed 100 stands for a still picture that cannot run
    // short of frames.
    if (frame != nullptr) *frame = nullptr;
    if (framesReady != nullptr) *framesReady = 100;
    if (waitingToStart != nullptr) *waitingToStart = false;
    if (sourceStarted != nullptr) *sourceStarted = false;

    cLogoDataSource* current = fCurrentSource.load();
    // After a requested stop the code below looks for the next clip in the same call, so a change
    // of logo needs no extra call.
    if (current != nullptr && current->Requested_StopOutput(kOS_TrackType_Video)) {
        current->setOutputFinished(kOS_TrackType_Video);
        DropCurrentSource();
        fHasLogo.store(false);
        current = nullptr;
    }
    if (current == nullptr) {
        if (cLogoDataSource* next = TakeNextSource()) SetNewDataSource(next);
        current = fCurrentSource.load();
        if (current == nullptr) return false;
    }
    if (!current->isOutputStarted(kOS_TrackType_Video)) {
        // The call that starts a clip hands out the frame without asking fHasLogo; later calls do
        // ask. Until the start is allowed no frame is given, although the picture is already
        // drawn.
        if (current->canStartOutput(kOS_TrackType_Video, false)) {
            current->setOutputStarted(kOS_TrackType_Video, true);
            fOutputCounter.fetch_add(1);
            if (frame != nullptr) *frame = &fLogoFrame;
            if (sourceStarted != nullptr) *sourceStarted = true;
        } else if (waitingToStart != nullptr) {
            *waitingToStart = true;
        }
        return false;
    }
    if (fHasLogo.load() && frame != nullptr) *frame = &fLogoFrame;
    return false;
}

cVideoFrame* cNode_LogoTrack::GetPreviewFrame() { return &fLogoFrame; }
void cNode_LogoTrack::ReleaseVideoFrame(cVideoFrame*) {}
int32_t cNode_LogoTrack::Check(cNode_Graph**) { return 0; }

void cNode_LogoTrack::WantToStop() {
    cNode_Video::WantToStop();
    if (fTrack != nullptr) fTrack->WantToStop();
}

int32_t cNode_LogoTrack::Stop() {
    const int32_t status = cNode_Video::Stop();
    if (cLogoDataSource* current = fCurrentSource.load()) {
        // The clip is told before it is dropped, since the pointer may no longer be used once the
        // reference has been parked.
        current->setOutputFinished(kOS_TrackType_Video);
        DropCurrentSource();
    }
    fHasLogo.store(false);
    ReleaseRetired();
    return status;
}

void cNode_LogoTrack::DetachFromTrack() {
    DropCurrentSource();
    ReleaseRetired();
    fHasLogo.store(false);
    // With the track cleared, TakeNextSource returns null and WantToStop skips the track, so a
    // node that is still held can go on being called.
    fTrack = nullptr;
}

void cNode_LogoTrack::LogStatus() {
    OS_Debug_Log(">>--  LogoTrack Decompression start logging Status\n");
    if (cLogoDataSource* current = fCurrentSource.load())
        OS_Debug_Log("      DataSource info (File Unique ID: %d))\n", static_cast<int>(current->getUniqueID()));
    else
        OS_Debug_Log("      No DataSource\n");
    OS_Debug_Log("      Total Sources outputed: %d (adjusted Output Counter: %d).\n",
                 static_cast<int>(getDataSourceCounter()), static_cast<int>(fOutputCounter.load()));
    OS_Debug_Log("<<--  LogoTrack Decompression End logging Status\n");
}
