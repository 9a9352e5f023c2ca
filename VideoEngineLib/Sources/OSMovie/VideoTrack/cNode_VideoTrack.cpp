/*
 * Decodes a track's video clips on one thread and hands the frames to the output, with a fixed
 * frame pool between the two. The decode loop takes clip after clip from the track and fills the
 * pool. The output side looks at the oldest frame, shows it and then gives it back, which makes
 * room for the decoder. The pool has to be made before the thread starts, because the loop ends at
 * once without it. Start, stop and finish marks on each clip's data source keep the picture in
 * step with the sound, and fOutputSource holds the clip that the output is on.
 */
#include "cNode_VideoTrack.h"

#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "OS_Types.h"
#include "cDataSource.h"
#include "cDecompressionContext.h"
#include "cOSMovie_Class.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cSynchronizer.h"
#include "cTrack_Class.h"
#include "cVideoDecompressionError.h"
#include "cVideoDecompressorSource.h"
#include "cVideoFrameQueue.h"

namespace {
// The error ID given to the source for every decoding failure; the code that was thrown appears
// only in the message text.
constexpr OS_Movie_Error_ID kVideoDecompressionError = -20011;
constexpr uint8_t kVideo = kOS_TrackType_Video;

double Now() { return OS_HostTimeBase::GetCurrentTimeInSeconds(); }

// A clip the node can decode: any source that makes a video context.
bool IsVideoClip(cDataSource* source) { return dynamic_cast<cVideoDecompressorSource*>(source) != nullptr; }

// Gives nullptr for a source that makes no video context. What the source throws passes through to
// DecodeSource, which reports it.
cQT6VideoDecompressionContext* ContextFor(cDataSource* source, cVideoFrameQueue* pool) {
    auto* video = dynamic_cast<cVideoDecompressorSource*>(source);
    return video != nullptr ? video->getVideoDecompressorForTrack(1, pool) : nullptr;
}

void NoteSynchro(cNode_VideoTrack* node, cDataSource* source) {
    cSynchronizer* synchronizer = source->getSynchronizer();
    node->setSynchroID(synchronizer != nullptr ? synchronizer->getSynchroID() : 0);
}
}  // namespace

cNode_VideoTrack::cNode_VideoTrack(cTrack_Class* track) : fTrack(track) {
    setPriority(50, false);
    setIsOutputSupported(true);
}

// The thread is stopped before the pool is let go, because the decode loop uses fPool without a
// lock.
cNode_VideoTrack::~cNode_VideoTrack() {
    StopThreadNow();
    fOutputSource.store(nullptr);
    OS_DetachAndClear(fPool);
}

// Both flags count for one play. Clearing them lets FirstPictureWaitsForItsSound hold back one
// picture again in the next play.
int32_t cNode_VideoTrack::Setup(bool prepare) {
    setSynchroID(0);
    fPictureStartedInPlay.store(false, std::memory_order_relaxed);
    fFirstPictureWaited.store(false, std::memory_order_relaxed);
    return cNode_Video::Setup(prepare);
}

// The pool is woken last, so that a decode thread blocked there finds the stop request already
// made when it looks again.
void cNode_VideoTrack::WantToStop() {
    cNode_Video::WantToStop();
    if (fTrack != nullptr) fTrack->WantToStop();
    if (fPool != nullptr) fPool->WakeUp();
}

// The pool is woken before the base class stops the thread, since a decoder waiting for a free
// frame could otherwise hold up the stop.
int32_t cNode_VideoTrack::Stop() {
    if (fPool != nullptr) fPool->WakeUp();
    const int32_t status = cNode_Video::Stop();
    fOutputSource.store(nullptr);
    return status;
}

void cNode_VideoTrack::StopWaitingForWorkingSpace() {
    if (fPool != nullptr) fPool->WakeUp();
}

void cNode_VideoTrack::Notify() {}

int32_t cNode_VideoTrack::Check(cNode_Graph**) { return 0; }

// The pool is made once: a later call, or one without a standard, changes nothing and still
// returns 0. The movie's buffer count takes precedence over the node's own. A failure to make the
// pool comes back as its error code and leaves fPool null.
int32_t cNode_VideoTrack::SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) {
    if (fPool != nullptr || standard == nullptr) return 0;
    int32_t frames = fFrameBufferCount;
    if (fTrack != nullptr && fTrack->getMovie() != nullptr)
        frames = static_cast<int32_t>(fTrack->getMovie()->getVideoFrameBuffers());
    // An ARGB surface keeps its format whatever the standard says; any other surface takes the
    // standard's pixel format.
    const OS_Video_PixelFormat format =
        getSurfaceFormat() == kOS_Video_PixelFormat_ARGB ? kOS_Video_PixelFormat_ARGB : standard->getPixelFormat();
    try {
        fPool = new cVideoFrameQueue(frames, standard, format, kReserve);
    } catch (const OS_EngineError& e) {
        return e.code;
    }
    return 0;
}

void cNode_VideoTrack::DoThreadAction() {
    fDecodeTimes.reset();
    fWaitTimes.reset();
    // A loop started again by a force switch keeps the frames still to be shown.
    if (!isLoopRestarted()) {
        fTotalDecoded.store(0);
        if (fPool != nullptr) fPool->Reset();
    }
    const int32_t capacity = fPool != nullptr ? fPool->GetCapacity() : 0;
    // The number of frames the first clip must have ready before output may start. A prepared
    // start fills the pool up to the reserve. A capacity no larger than kReserve would give zero
    // or less, which a count starting at 1 never equals, so 2 is used then, as it is for an
    // unprepared start.
    fDecodeAhead.store(isPrepared() && capacity > kReserve ? capacity - kReserve : 2);
    OS_Debug_Log("Video Decompressor started PrepareStart: %d, Decompress Count: %d\n", isPrepared() ? 1 : 0,
                 fDecodeAhead.load());

    while (!isThreadRequiredToStop()) {
        fWaitingForSource.store(true);
        cDataSource* source = fTrack != nullptr ? fTrack->NextDataSourceToDecompress(this) : nullptr;
        fWaitingForSource.store(false);
        // A source that is not a video clip ends the loop just as a missing one does; it is not
        // skipped in favour of the next.
        if (source == nullptr || !IsVideoClip(source) || fPool == nullptr) {
            OS_Debug_Log("**** Video Decompressor No more datasources available.****\n");
            break;
        }
        // The reference keeps the source alive through DecodeSource, even if the track lets go of
        // it meanwhile.
        cBasicClass::Attach(source);
        DecodeSource(source);
        cBasicClass::Detach(source);
    }

    OS_Debug_Log(">>>> Video decompression thread stopped. <<<<\n");
    // If the node is still not ready when the thread ends, there is no picture to start with, so
    // the track is told to stop too.
    if (!isReadyToStartOutput() && fTrack != nullptr) fTrack->WantToStop();
}

// Decodes one clip into the pool and sets its marks in order: started, output can start, last
// frame decoded, finished. Errors are reported here and not passed on, so a failed clip reaches
// the closing marks as well and the thread goes on to the next one.
void cNode_VideoTrack::DecodeSource(cDataSource* source) {
    source->setDecompressingStarted(kVideo, this);
    fDecodingID.store(source->getUniqueID());
    fClipDecoded.store(0);
    fDecodeTimes.newClip();
    fWaitTimes.newClip();

    const double started = Now();
    cQT6VideoDecompressionContext* context = nullptr;
    try {
        context = ContextFor(source, fPool);
    } catch (const cVideoDecompressionError& e) {
        // The context stays null after a failure here, so the decode loop is skipped and the clip
        // is closed below as one without frames.
        source->SendError(fTrack, kOS_Movie_ErrorType_Error, kVideoDecompressionError, 0.0,
                          "Video Decompression Error: %d (%s), (File Unique ID: %d)\n", e.code, e.text,
                          source->getUniqueID());
    } catch (const OS_EngineError& e) {
        source->SendError(fTrack, kOS_Movie_ErrorType_Error, kVideoDecompressionError, 0.0,
                          "Video Decompression Error: %d, (File Unique ID: %d)\n", e.code, source->getUniqueID());
    }
    if (gLog_Release_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_Log("SetVideoInformation durations: %d\n", static_cast<int32_t>((Now() - started) * 1000.0));

    int32_t clipFrames = 0;
    bool announced = false;
    if (context != nullptr) {
        while (!isThreadRequiredToStop() && !source->Requested_StopDecompressing(kVideo)) {
            // DecompressNextFrame returns only whether the clip is done. Comparing the count
            // before and after shows whether the call produced a frame, which it may also do on
            // its final call.
            const int32_t before = context->getDecodedCount();
            double wait = 0.0;
            double copy = 0.0;
            bool done = false;
            try {
                done = context->DecompressNextFrame(this, fTrack, &wait, &copy);
            } catch (const cVideoDecompressionError& e) {
                source->SendError(fTrack, kOS_Movie_ErrorType_Error, kVideoDecompressionError, 0.0,
                                  "Video Decompression Error: %d (%s), (File Unique ID: %d)\n", e.code, e.text,
                                  source->getUniqueID());
                // An error ends this clip, but frames decoded before it stay in the pool and can
                // still be shown.
                done = true;
            } catch (const OS_EngineError& e) {
                source->SendError(fTrack, kOS_Movie_ErrorType_Error, kVideoDecompressionError, 0.0,
                                  "Video Decompression Error: %d, (File Unique ID: %d)\n", e.code,
                                  source->getUniqueID());
                done = true;
            }
            if (context->getDecodedCount() > before) {
                ++clipFrames;
                fClipDecoded.store(clipFrames);
                const int32_t total = fTotalDecoded.fetch_add(1) + 1;
                fWaitTimes.add(wait, total);
                fDecodeTimes.add(copy, total);
                setPreviewShown(true);
            }
            // Ready with the decode-ahead, with all of a shorter clip, or with what is decoded
            // when the heap can hold no more of the clip before it starts.
            const bool lastDecoded = source->isDecompressedLastFrame(kVideo);
            const int32_t ahead = fDecodeAhead.load();
            // With a decode-ahead of 8, the eighth frame announces the clip; a clip of 3 frames is
            // announced at its third, once the last-frame mark is set. Testing for equality is
            // enough because clipFrames grows by one at a time and the decode-ahead does not
            // change during the loop.
            if (!announced && clipFrames > 0 &&
                (clipFrames == ahead || (lastDecoded && clipFrames < ahead) || source->isStartHeldBackByHeap())) {
                OS_Debug_Log("VideoTrack: Is Ready for Output [PrepareStart: %d] (File Unique ID: %d, Number "
                             "Frames: %d) \n",
                             isPrepared() ? 1 : 0, source->getUniqueID(), clipFrames);
                // The clip is marked before the node. GetVideoFrame tests the node first, so once
                // it gets past that test it finds this clip able to start.
                source->setOutputCanStart(kVideo);
                setReadyToStartOutput(true);
                announced = true;
            }
            // Tested only after the announcement, so that a final call which also brought a frame
            // still counts towards being ready.
            if (done) break;
        }
    }

    // Needed after a stop, an error or a null context, where the loop may have ended without this
    // mark. GetVideoFrame relies on it to close a clip that was told to stop decoding.
    source->setDecompressedLastFrame(kVideo);
    // A clip shorter than the decode-ahead is ready once all of it is decoded.
    if (clipFrames > 0 && !announced) {
        // This also covers a clip cut short by a stop request or an error: the frames it has can
        // still go out.
        OS_Debug_Log("VideoTrack: Is Ready for Output [PrepareStart: %d] (File Unique ID: %d, Number Frames: %d) \n",
                     isPrepared() ? 1 : 0, source->getUniqueID(), clipFrames);
        source->setOutputCanStart(kVideo);
        setReadyToStartOutput(true);
    }
    // Only the first clip of a run waits for the large decode-ahead; each later one is ready after
    // two frames.
    fDecodeAhead.store(2);
    OS_ProgressLog("VideoTrack: decompressed %d frames (File Unique ID: %d)\n", clipFrames, source->getUniqueID());
    // GetVideoFrame learns of a clip only through its frames in the pool. A clip with none would
    // never be started or finished there, so all its output marks are set here.
    if (clipFrames == 0) {
        source->setOutputCanStart(kVideo);
        source->setOutputStarted(kVideo, false);
        source->setOutputFinished(kVideo);
    }
    if (context != nullptr) context->ReleaseVideoFrameQueue(fPool);
    source->setDecompressingFinished(kVideo);
    fDecodingID.store(0);
}

// Only looks at the oldest frame. It stays in the pool and must not be released on account of the
// preview.
cVideoFrame* cNode_VideoTrack::GetPreviewFrame() {
    if (fPool == nullptr || !isPreviewShown()) return nullptr;
    cDecompressionContext* context = nullptr;
    cVideoFrame* slot = fPool->PeekOldestInUse(&context);
    return context != nullptr ? slot : nullptr;
}

// A clip that never started still passes through waiting and started, so its marks come in the
// usual order before it is finished.
void cNode_VideoTrack::EndOutputSource(cDataSource* source) {
    if (!source->isOutputStarted(kVideo)) {
        source->setOutputIsWaitingToStart(kVideo);
        source->setOutputStarted(kVideo, false);
    }
    source->setOutputFinished(kVideo);
}

bool cNode_VideoTrack::FirstPictureWaitsForItsSound(cDataSource* source) {
    // The play's first picture starts with its sound. When the output came to the picture's slot
    // late (its thread held up by the host) and the sound, waiting for the picture, has meanwhile
    // gone out past where it could start with that slot, the picture takes the next slot
    // instead, with its sound. Once: a picture never waits again for a sound that passed it.
    if (fPictureStartedInPlay.load(std::memory_order_relaxed) || fFirstPictureWaited.load(std::memory_order_relaxed))
        return false;
    const double slot = getSlotStart();
    cSynchronizer* synchronizer = source->getSynchronizer();
    if (slot <= 0.0 || synchronizer == nullptr) return false;
    // Times are in seconds. With a slot at 10.000 and the sound in step only from 10.020, the
    // picture waits and 20 ms is logged; with the sound in step from 9.990 it starts in this slot.
    const double inStepFrom = synchronizer->startInStepFrom();
    if (inStepFrom <= slot) return false;
    fFirstPictureWaited.store(true, std::memory_order_relaxed);
    OS_Debug_LogRealTime("VideoTrack: the first picture waits a slot for its sound, gone on %.1f ms past its slot "
                         "(File Unique ID: %d)\n",
                         (inStepFrom - slot) * 1000.0, static_cast<int>(source->getUniqueID()));
    return true;
}

// Returns true when the output is over, not when a frame was found. The frame handed out stays in
// the pool until ReleaseVideoFrame is called. Each of the out parameters may be null.
bool cNode_VideoTrack::GetVideoFrame(cVideoFrame** frameOut, int32_t* framesReady, bool* waitingToStart,
                                     bool* sourceStarted) {
    if (frameOut != nullptr) *frameOut = nullptr;
    if (framesReady != nullptr) *framesReady = 0;
    if (waitingToStart != nullptr) *waitingToStart = false;
    if (sourceStarted != nullptr) *sourceStarted = false;

    cVideoFrame* frame = nullptr;
    cDecompressionContext* frameContext = nullptr;
    if (fPool != nullptr && (isReadyToStartOutput() || !isOutputSupported())) {
        int32_t removed = 0;
        for (;;) {
            cDecompressionContext* context = nullptr;
            cVideoFrame* slot = fPool->PeekOldestInUse(&context);
            cDataSource* current = fOutputSource.load();
            if (context == nullptr) {
                // An empty pool alone does not end the current clip, since its decoder may just be
                // late. It ends when its output was told to stop, or when decoding was told to
                // stop and the last frame is done.
                if (current != nullptr &&
                    (current->Requested_StopOutput(kVideo) ||
                     (current->Requested_StopDecompressing(kVideo) && current->isDecompressedLastFrame(kVideo)))) {
                    current->setOutputIsWaitingToStart(kVideo);
                    current->setOutputStarted(kVideo, false);
                    current->setOutputFinished(kVideo);
                    // Kept for the next clip's canStartOutput and cleared once a clip has started.
                    fPreviousHadIssues = current->hadPlaybackIssues(kVideo);
                    fOutputSource.store(nullptr);
                }
                break;
            }
            cDataSource* source = context->getDataSource();
            // Before the stop is looked at: the sound may cut the clip where its picture ends
            // only while no frame of it is on its way to air (see CutDue of the audio track).
            source->setPictureBeingTaken(true);
            // Frames lie in the pool clip after clip, so a frame of another clip at the head means
            // that the current one has none left.
            if (current != nullptr && source != current) {
                EndOutputSource(current);
                fOutputSource.store(nullptr);
                current = nullptr;
            }
            // A clip already on air that was only told to stop decoding is not dropped here: the
            // frames it has decoded are still shown.
            if (source->Requested_StopOutput(kVideo) ||
                (!source->isOutputStarted(kVideo) && source->Requested_StopDecompressing(kVideo) &&
                 source->isDecompressedLastFrame(kVideo))) {
                // The clip becomes current before its frame is dropped, so that a later pass,
                // finding the pool empty or another clip at the head, knows which clip to finish.
                if (current == nullptr) {
                    fOutputSource.store(source);
                    NoteSynchro(this, source);
                    source->setOutputIsWaitingToStart(kVideo);
                    source->setOutputStartsAt(kVideo, getSlotStart());
                    source->setOutputStarted(kVideo, true);
                }
                ReleaseVideoFrame(slot);
                ++removed;
                continue;
            }
            frame = slot;
            frameContext = context;
            if (current == nullptr) {
                fOutputSource.store(source);
                NoteSynchro(this, source);
            }
            break;
        }
        if (removed > 0)
            OS_Debug_LogRealTime("GetVideoFrame Removed Force Switch Frames ctr: %d, available capacity: %d.\n",
                                 removed, fPool->GetCapacity() - fPool->GetInUse());
    }

    if (frame != nullptr) {
        cDataSource* source = fOutputSource.load();
        if (source != nullptr && !source->isOutputStarted(kVideo)) {
            source->setOutputIsWaitingToStart(kVideo);
            // The sound test comes last because it uses up the play's single wait; it is reached
            // only when the clip could otherwise start now. A context that cuts the audio where
            // the video ends skips canStartOutput.
            const bool allowed =
                (frameContext->isCutAudioWhenVideoEnds() || source->canStartOutput(kVideo, fPreviousHadIssues)) &&
                !FirstPictureWaitsForItsSound(source);
            if (!allowed) {
                if (waitingToStart != nullptr) *waitingToStart = true;
                // The sound that would follow on in this slot waits for a later one with it.
                if (getSlotStart() > 0.0) source->setOutputPassedSlot(kVideo, getSlotStart());
                // The frame was only looked at, so it remains at the head of the pool and is tried
                // again in the next slot.
                frame = nullptr;
            } else {
                source->setOutputStartsAt(kVideo, getSlotStart());
                source->setOutputStarted(kVideo, true);
                fPictureStartedInPlay.store(true, std::memory_order_relaxed);
                if (sourceStarted != nullptr) *sourceStarted = true;
                fSourcesOutput.fetch_add(1);
                fPreviousHadIssues = false;
            }
        }
    }

    const bool last = frame != nullptr && frameContext->isLastFrame(frame->fFrameRef);
    if (last) {
        // The clip on air shows its last frame: a next clip whose first frame is decoded
        // already waits to start, in the very next slot.
        cDecompressionContext* nextContext = nullptr;
        fPool->PeekInUse(1, &nextContext);
        cDataSource* following = nextContext != nullptr ? nextContext->getDataSource() : nullptr;
        if (following != nullptr && following != fOutputSource.load() && !following->isOutputStarted(kVideo) &&
            !following->Requested_StopOutput(kVideo))
            following->setOutputIsWaitingToStart(kVideo);
    }
    if (frameOut != nullptr) *frameOut = frame;
    // The frame handed out is still counted in the pool, hence the minus one: 5 in use gives 4. A
    // clip's last frame reports 0 even when frames of the next clip are waiting.
    if (framesReady != nullptr && frame != nullptr) *framesReady = last ? 0 : fPool->GetInUse() - 1;
    // Finished once the decode thread has ended and nothing is left to show after this frame: the
    // last frame of a clip is not the end while the next clip's frames wait in the pool.
    const bool threadEnded = isThreadBodyEnded() || getThread() == nullptr;
    if (!threadEnded) return false;
    const int32_t inUse = fPool != nullptr ? fPool->GetInUse() : 0;
    // A frame held back for its start is still in the pool, so the output is not taken as over
    // while it waits.
    if (frame == nullptr) return inUse == 0 && (waitingToStart == nullptr || !*waitingToStart);
    // The last frame itself is still in use here: 1 means nothing follows, while 3 means two
    // frames of a next clip are still to be shown.
    return last && inUse <= 1;
}

// Gives back the oldest frame in the pool, so frames must be released in the order they were got,
// once each. Without a pool nothing happens; an empty pool throws 33510.
void cNode_VideoTrack::ReleaseVideoFrame(cVideoFrame* frame) {
    if (fPool == nullptr) return;
    const bool release = gLog_Release_Performance_On.load(std::memory_order_relaxed);
    const double start = release ? Now() : 0.0;
    cDecompressionContext* context = nullptr;
    cVideoFrame* oldest = fPool->PeekOldestInUse(&context);
    if (oldest == nullptr) OS_ThrowEngineError(33510);
    if (frame == nullptr) frame = oldest;
    int32_t frameID = 0;
    if (context != nullptr) {
        frameID = context->getFrameID(oldest->fFrameRef);
        // When the context reports its clip's output finished, no clip is current any more, and
        // the next GetVideoFrame takes up the following one afresh. This is done before
        // ReleaseOldest, after which the decoder may use the slot again.
        if (context->OutputFinishedForFrameRef(oldest->fFrameRef)) fOutputSource.store(nullptr);
    }
    fPool->ReleaseOldest();
    if (release) {
        OS_Debug_LogRealTime("cNode_VideoTrack::ReleaseVideoFrame release frameID: %d, Video Frame ID: %d (capacity %d)\n",
                             frameID, oldest->fIndex, fPool->GetCapacity());
        OS_Debug_LogRealTime("fVideoFrameQueue Release Frame: %d\n", static_cast<int32_t>((Now() - start) * 1000.0));
    }
}

// Read this count before looking for a frame and pass it to WaitForFrameAfter, so that a frame
// published in between is not missed.
uint64_t cNode_VideoTrack::GetFramesMadeCount() { return fPool != nullptr ? fPool->GetPublishedCount() : 0; }

// Without a pool this returns at once and does not wait out the time.
void cNode_VideoTrack::WaitForFrameAfter(uint64_t seen, uint64_t nanoseconds) {
    if (fPool != nullptr) fPool->WaitForPublishedAfter(seen, nanoseconds);
}

// Can run while decoding goes on. Each figure is loaded by itself, so figures in one report may be
// a frame apart.
void cNode_VideoTrack::LogStatus() {
    OS_Debug_Log(">>--  Video Decompression start logging Status\n");
    OS_Debug_Log("\t\tStatus: Working Thread Stopped: %d, waiting for Source: %d, fURLSynchroUniqueID: %d.\n",
                 isThreadFinished() ? 1 : 0, fWaitingForSource.load() ? 1 : 0, static_cast<int32_t>(getSynchroID()));
    if (fPool != nullptr)
        OS_Debug_Log("      Video Frame Rendering Queue capacity: %d, free: %d\n", fPool->GetCapacity(),
                     fPool->GetCapacity() - fPool->GetInUse());
    else
        OS_Debug_Log("      No Video Frame Rendering Queue\n");
    // Loaded once, so that both averages and the printed frame count use the same number.
    const int32_t total = fTotalDecoded.load();
    OS_Debug_Log("      Decompress Time info (Total: %f, Avg: %f, Longest: %f (Frame ID: %d), Longest Current Clip: %f, "
                 "Latest: %f)\n",
                 fDecodeTimes.total.load(), fDecodeTimes.average(total), fDecodeTimes.longest.load(),
                 static_cast<int32_t>(fDecodeTimes.longestFrame.load()), fDecodeTimes.longestThisClip.load(),
                 fDecodeTimes.latest.load());
    OS_Debug_Log("      Wait Time info (Total: %f, Avg: %f, Longest: %f (Frame ID: %d), Longest Current Clip: %f, "
                 "Latest: %f)\n",
                 fWaitTimes.total.load(), fWaitTimes.average(total), fWaitTimes.longest.load(),
                 static_cast<int32_t>(fWaitTimes.longestFrame.load()), fWaitTimes.longestThisClip.load(),
                 fWaitTimes.latest.load());
    OS_Debug_Log("      Frames decompressed: %d\n", total);
    OS_Debug_Log("      Source being decompressed (File Unique ID: %d), frames: %d\n", fDecodingID.load(),
                 fClipDecoded.load());
    OS_Debug_Log("      Total Sources outputed: %d \n", fSourcesOutput.load());
    OS_Debug_Log("<<--  Video Decompression End logging Status\n");
}
