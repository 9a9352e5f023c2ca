/*
 * Decodes one clip into a pool of output frames. Construction works out where the picture goes,
 * makes the decoder and begins one decode sequence per slot. DecompressNextFrame then takes one
 * compressed frame at a time from the feed, decodes it and publishes a slot, and
 * OutputFinishedForFrameRef later gives the compressed frame back. The two meet in fRecords, which
 * is indexed by slot. ReleaseVideoFrameQueue drops the sequences and the decoder but keeps the
 * records and the feed, so slots already published can still be finished.
 */
#include "cDecompressionContext.h"

#include <cstdio>
#include <new>

#include "OSBitmapSurface.h"
#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "OS_Types.h"
#include "cDataSource.h"
#include "cNode_Graph.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cSynchronizer.h"
#include "cVideoDecompressionError.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"
#include "platform/movie/VideoDecoder.h"

namespace pm = platform::movie;

namespace {
constexpr int32_t kNoMemoryForEntries = 33511;
constexpr OS_Movie_Error_ID kVideoDecompressionWarning = -20011;

int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

pm::PixelRect ToPixelRect(const OS_Rect& r) { return pm::PixelRect{r.top, r.left, r.bottom, r.right}; }

// Takes the most significant byte first, so 0x64766835 gives "dvh5". Bytes outside printable ASCII
// become '?' to keep the log line readable.
void FourCCText(uint32_t code, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
        text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    text[4] = 0;
}

// A missing surface or graphics world gives a default target instead of an error here; it is left
// to beginSequence to deal with it.
pm::SurfaceTarget TargetOf(cBitmapSurface* surface) {
    pm::SurfaceTarget target;
    const OS_GraphicsWorld* world = surface != nullptr ? surface->GetGraphicsWorld() : nullptr;
    if (world == nullptr) return target;
    target.data = world->baseAddress;
    target.width = world->bounds.right - world->bounds.left;
    target.height = world->bounds.bottom - world->bounds.top;
    target.rowBytes = world->rowBytes;
    target.format = world->pixelFormat == kOSBitmap_PixelFormat_ARGB ? pm::SurfaceFormat::Argb
                                                                     : pm::SurfaceFormat::TwoVuy;
    return target;
}

// Turns a decode layer failure into the engine's error type. The text is cut to fit the error's
// fixed buffer, and a null text becomes an empty one.
[[noreturn]] void ThrowDecodeError(int32_t code, const char* text) {
    cVideoDecompressionError error;
    error.code = code;
    std::snprintf(error.text, sizeof error.text, "%s", text != nullptr ? text : "");
    OS_Debug_Error("Video decompression: %s (%d)", error.text, code);
    throw error;
}
}  // namespace

// Codec and stored size must both match for a picture to be widened: 'dvh5' at 1440x1080 becomes
// 1920x1080, while the same codec at another size keeps its stored size. Either output pointer may
// be null.
void OS_VideoDisplaySize(uint32_t fourcc, int32_t storedWidth, int32_t storedHeight, int32_t* displayWidth,
                         int32_t* displayHeight) {
    int32_t w = storedWidth;
    int32_t h = storedHeight;
    if ((fourcc == pm::fourcc("dvh5") && w == 1440 && h == 1080) ||
        (fourcc == pm::fourcc("dvh6") && w == 1280 && h == 1080)) {
        w = 1920;
        h = 1080;
    } else if ((fourcc == pm::fourcc("dvhp") || fourcc == pm::fourcc("dvhq")) && w == 960 && h == 720) {
        w = 1280;
        h = 720;
    }
    if (displayWidth != nullptr) *displayWidth = w;
    if (displayHeight != nullptr) *displayHeight = h;
}

// A picture rectangle takes precedence and is used as given, with square pixels. Otherwise the
// picture is centred in the output option that suits its size and pixel aspect. The result counts
// as supported only when a destination was set and the option is of a kind handled here.
cVideoPlacement OS_ComputeVideoPlacement(const cOS_VideoOutputOptionInfo* standard, OS_Video_FieldOrder fieldOrder,
                                         int32_t displayWidth, int32_t displayHeight, int32_t sourceWidth,
                                         int32_t sourceHeight, const OS_Rect* pictureRect) {
    cVideoPlacement p;
    p.source = OS_Rect{0, 0, S16(sourceHeight), S16(sourceWidth)};
    // The width of a stored pixel relative to its height: 1440 stored columns shown as 1920 give
    // 1.333. A zero source width falls back to 1.0 and avoids the division.
    double aspect = sourceWidth > 0 ? static_cast<double>(displayWidth) / sourceWidth : 1.0;
    const cOS_VideoOutputFrameBufferOptionInfo* option = nullptr;
    bool placed = false;
    if (pictureRect != nullptr) {
        p.destination = *pictureRect;
        p.display = *pictureRect;
        aspect = 1.0;
        p.optionAspect = 1.0;
        p.deinterlace = true;
        option = standard != nullptr ? standard->FindExactFrameBufferForAspect(1.0) : nullptr;
        placed = true;
    } else if (standard != nullptr) {
        option = standard->FindExactFrameBufferFor(sourceWidth, sourceHeight, aspect);
        if (option == nullptr) option = standard->FindBestFitFrameBufferFor(sourceWidth, sourceHeight, aspect);
        if (option != nullptr) {
            const bool matching = !(aspect - option->fAspect >= 0.0001);
            if (matching) {
                // With matching pixel aspects the stored picture is centred without scaling. A
                // picture larger than the option gets a negative offset and hangs over evenly:
                // 1088 lines in 1080 give a top of -4.
                const int32_t top = (option->fHeight - sourceHeight) / 2;
                const int32_t left = (option->fWidth - sourceWidth) / 2;
                p.destination = OS_Rect{S16(top), S16(left), S16(top + sourceHeight), S16(left + sourceWidth)};
                placed = true;
            } else if (option->fAspect == 1.0) {
                // An option with square pixels takes the picture at its display size, so a
                // 1440x1080 picture shown as 1920x1080 fills a 1920x1080 option from 0,0. The
                // stretch has then absorbed the pixel aspect, which is why it becomes 1.0.
                const int32_t top = (option->fHeight - displayHeight) / 2;
                const int32_t left = (option->fWidth - displayWidth) / 2;
                p.destination = OS_Rect{S16(top), S16(left), S16(top + displayHeight), S16(left + displayWidth)};
                aspect = 1.0;
                placed = true;
            } else {
                OS_Debug_Error("not supported yet.");
            }
            // Keep the field order of the output: a picture whose first field is the output's
            // first field starts on an even line, otherwise on an odd one. Progressive material
            // and progressive outputs are left where they are.
            if (placed && fieldOrder != kOS_Video_FieldOrder_Progressive &&
                option->fFieldOrder != kOS_Video_FieldOrder_Progressive) {
                // For example, 480 lines in a 486-line option are centred at top 3. If both have
                // the same field order the top must be even, so the picture moves up to 2 and its
                // bottom from 483 to 482. Moving both edges keeps the height, so no rescaling
                // creeps in.
                const bool wantEven = option->fFieldOrder == fieldOrder;
                const bool isEven = (p.destination.top & 1) == 0;
                if (isEven != wantEven) {
                    p.destination.top = S16(p.destination.top - 1);
                    p.destination.bottom = S16(p.destination.bottom - 1);
                }
            }
            p.optionAspect = option->fAspect;
        }
        p.display = OS_Rect{0, 0, S16(displayHeight), S16(displayWidth)};
    }
    p.aspect = aspect;
    p.option = option;
    if (option == nullptr || option->fKind > 1) {
        OS_Debug_Error("not supported yet.");
        placed = false;
    }
    p.supported = placed;
    return p;
}

cDecompressionContext::~cDecompressionContext() = default;
cVideoDecompressionContext::~cVideoDecompressionContext() = default;

cQT6VideoDecompressionContext::cQT6VideoDecompressionContext(
    cDataSource* source, cVideoFrameQueue* queue, OS_Video_FieldOrder fieldOrder, int32_t displayWidth,
    int32_t displayHeight, int32_t sourceWidth, int32_t sourceHeight, const OS_Rect* pictureRect,
    const pm::CodecParameters& imageDescription, bool hasNonSyncSamples, bool cutAudioWhenVideoEnds,
    std::unique_ptr<cCompressedVideoFeed> feed)
    : fQueue(queue),
      fDataSource(source),
      fFeed(std::move(feed)),
      fNonSync(hasNonSyncSamples),
      fCutAudio(cutAudioWhenVideoEnds) {
    if (queue == nullptr) OS_ThrowEngineError(kNoMemoryForEntries);
    fCapacity = queue->GetCapacity();
    // The extra record serves index fCapacity, a slot that gets a sequence like the others but
    // that OutputFinishedForFrameRef turns away. The non-throwing allocation lets a shortage be
    // reported with the engine's own code.
    fRecords.reset(new (std::nothrow) SlotRecord[static_cast<size_t>(fCapacity) + 1]);
    if (!fRecords) OS_ThrowEngineError(kNoMemoryForEntries);

    fPlacement = OS_ComputeVideoPlacement(queue->GetStandard(), fieldOrder, displayWidth, displayHeight,
                                          sourceWidth, sourceHeight, pictureRect);
    // Every sequence draws with this matrix, which maps the stored picture onto its destination;
    // 1440 columns onto 1920 is a horizontal scale of 4/3.
    fMatrix = pm::rectMatrix(ToPixelRect(fPlacement.source), ToPixelRect(fPlacement.destination));
    if (fPlacement.option != nullptr) {
        const OS_Rect optionRect{0, 0, fPlacement.option->fHeight, fPlacement.option->fWidth};
        // Slot 0 answers for the whole pool: the same index is then used on every slot, so their
        // frame buffers must be laid out alike.
        fSurfaceIndex = queue->GetSlot(0)->fFrameBuffer->SurfaceIndexForRect(optionRect, fPlacement.aspect);
    }

    try {
        // Frame threads (where the format has them): the decoder works on the frames after the
        // one it draws, which the reader has mostly read already; each frame still comes out
        // in order for its own slot. The two frames a clip that is switched to waits for
        // before it goes to air are drawn on slice threads, which give them sooner, where a
        // picture is large enough to share among them (HD and up): a smaller one would be drawn
        // on one thread, later than the frame threads give it.
        pm::VideoDecoderOptions options;
        options.threading = pm::DecodeThreading::Frames;
        options.quickStartFrames = pm::defaultDecodeThreads(sourceWidth, sourceHeight) > 1 ? 2 : 0;
        fDecoder = pm::VideoDecoder::create(imageDescription, options);
    } catch (const pm::VideoDecodeError& e) {
        ThrowDecodeError(e.code(), e.what());
    } catch (const std::bad_alloc&) {
        ThrowDecodeError(pm::kVideoDecodeOutOfMemory, "no memory for the decoder");
    }
    char codec[5];
    FourCCText(imageDescription.fourcc, codec);
    OS_Debug_Log("UpdateDataSource (File Unique ID: %d) find decompressor for Video codec: '%s' Width: %d, height: %d\n",
                 source != nullptr ? source->getUniqueID() : 0, codec, sourceWidth, sourceHeight);

    for (int32_t i = 0; i <= fCapacity; ++i) {
        SlotRecord& record = fRecords[i];
        record.needsClear = true;
        record.sequence.reset();
        // Each sequence is bound to the surface at fSurfaceIndex. DecompressNextFrame selects that
        // same index before it clears or copies, so all of them work on one surface.
        cBitmapSurface* surface = queue->GetSlot(i)->fFrameBuffer->GetSurfaceAtIndex(fSurfaceIndex);
        try {
            record.sequence = fDecoder->beginSequence(TargetOf(surface), fMatrix,
                                                      fPlacement.deinterlace ? pm::kDecodeDeinterlace : 0u);
        } catch (const pm::VideoDecodeError& e) {
            // The destructor does not run when a constructor throws, and members are destroyed in
            // reverse order of declaration, the decoder before the records. Ending the sequences
            // here keeps them from outliving their decoder.
            EndSequences();
            ThrowDecodeError(e.code(), e.what());
        }
    }
}

// The explicit order matters: left to member destruction, fDecoder would go before the sequences
// in fRecords that it began.
cQT6VideoDecompressionContext::~cQT6VideoDecompressionContext() {
    EndSequences();
    fRecords.reset();
    fDecoder.reset();
}

void cQT6VideoDecompressionContext::EndSequences() {
    if (!fRecords) return;
    for (int32_t i = 0; i <= fCapacity; ++i) fRecords[i].sequence.reset();
}

// Wakes a decode thread waiting in the feed. It sets no stop flag itself; DecompressNextFrame asks
// the thread and the data source whether to stop once it is awake.
void cQT6VideoDecompressionContext::StopDecompressing() {
    if (fFeed) fFeed->WantToStop();
}

void cQT6VideoDecompressionContext::LogStatus() {
    OS_Debug_Log(">>--  Video Decompression start logging Status\n");
    OS_Debug_Log("\t\tStatus: Waiting for for next frame %d, Waiting for Next VideoFrameBuffer: %d, "
                 "fLastDecompressedDataSourceUniqueID: %d.\n",
                 fWaitingForFrame.load() ? 1 : 0, fWaitingForSlot.load() ? 1 : 0, fLastSourceID.load());
}

// The flag stays readable after the slot's output has finished, since only the compressed frame
// handle is cleared then. It changes when the slot is next filled.
bool cQT6VideoDecompressionContext::isLastFrame(int32_t frameRef) {
    if (!fRecords || frameRef < 0 || frameRef > fCapacity) return false;
    return fRecords[frameRef].last;
}

int32_t cQT6VideoDecompressionContext::getFrameID(int32_t frameRef) {
    if (!fRecords || frameRef < 0 || frameRef > fCapacity) return 0;
    return fRecords[frameRef].ordinal;
}

void cQT6VideoDecompressionContext::ReleaseVideoFrameQueue(cVideoFrameQueue*) {
    // The sequences belong to the decoder and must end before it is handed away below.
    EndSequences();
    // The clip's decoding is over: the decoder's threads and pictures (several pictures of the
    // clip's size for a frame-threaded HD decoder) go now, not when the clip is let go after its
    // last frame has been shown, so that the next clip's decoder does not stand beside them. They
    // are closed on the decoder layer's closing thread: closing waits for the frames the threads
    // still decode (at a cut, those of a clip that will not be shown), which the next clip's
    // decoding, on this thread, does not wait for.
    pm::closeInBackground(std::move(fDecoder));
    // From here on DecompressNextFrame returns true at once, so it never reaches the decoder that
    // has gone.
    fQueue = nullptr;
}

// Handles at most one frame per call. True means the caller should stop calling: the last frame
// was decoded, none will come, a stop was requested or no slot could be had. False without a
// decoded frame means only that none was given this time.
bool cQT6VideoDecompressionContext::DecompressNextFrame(cNode_Thread* thread, cTrack_Class* track,
                                                        double* waitSeconds, double* copySeconds) {
    const double start = OS_HostTimeBase::GetCurrentTimeInSeconds();
    if (waitSeconds != nullptr) *waitSeconds = 0.0;
    if (copySeconds != nullptr) *copySeconds = 0.0;
    if (fQueue == nullptr || !fFeed) return true;
    auto stopping = [&] {
        return (thread != nullptr && thread->isThreadRequiredToStop()) ||
               (fDataSource != nullptr && fDataSource->Requested_StopDecompressing(kOS_TrackType_Video));
    };

    // 1. The next compressed frame.
    cCompressedVideoFrame frame;
    fWaitingForFrame = true;
    const bool noMore = fFeed->NextFrame(thread, fDataSource, &frame);
    fWaitingForFrame = false;
    // A frame obtained just before a stop is left alone: MarkDecompressed has not been called, so
    // the queue's decode cursor has not moved past it.
    if (stopping()) return true;
    if (frame.handle == nullptr) return noMore;
    const bool last = frame.last;

    // 2. A free slot.
    fWaitingForSlot = true;
    cVideoFrame* slot = fQueue->GetFirstFree(thread, fDataSource);
    fWaitingForSlot = false;
    if (slot == nullptr) return true;
    const double decodeStart = OS_HostTimeBase::GetCurrentTimeInSeconds();
    if (waitSeconds != nullptr) *waitSeconds = decodeStart - start;

    // 3. The target: the slot, or the private slot that keeps the previous picture.
    cVideoFrame* target = fNonSync ? fQueue->GetPrivateSlot() : slot;
    SlotRecord& targetRecord = fRecords[target->fIndex];
    target->fFrameBuffer->SelectCurrentSurface(fSurfaceIndex);
    cBitmapSurface* surface = target->fFrameBuffer->GetCurrentSurface();

    // 4. First use of the slot by this clip: the clip's background.
    if (targetRecord.needsClear && fClearBeforeFirstUse && surface != nullptr && fDataSource != nullptr) {
        const OS_ClipQuad& bg = fDataSource->getBackgroundColor();
        const OS_Color colour{static_cast<uint16_t>(bg.v[0]), static_cast<uint16_t>(bg.v[1]),
                              static_cast<uint16_t>(bg.v[2])};
        surface->ClearAll(colour, static_cast<uint16_t>(bg.v[3]), 1);
    }
    targetRecord.needsClear = false;

    // 5. Decode.
    int status = 0;
    if (targetRecord.sequence) {
        targetRecord.sequence->setMatrix(fMatrix);
        if (targetRecord.hasMask) targetRecord.sequence->setMask(targetRecord.mask);
        try {
            // The frame to draw and the decoder's frames ahead of it go in first, in decode order.
            while (!fGivenLast && fDecoder->framesGivenAhead() <= fDecoder->framesAhead()) {
                cCompressedVideoFrame ahead;
                if (!fFeed->PeekFrame(thread, fDataSource, fDecoder->framesGivenAhead(), &ahead)) break;
                // A frame the decoder refuses here is reported by its own frame() call.
                fDecoder->sendAhead(ahead.data, ahead.size);
                if (ahead.last) fGivenLast = true;
            }
            status = targetRecord.sequence->frame(frame.data, frame.size);
        } catch (const pm::VideoDecodeError& e) {
            // The slot was already taken from the pool, so it has to go back before the error
            // leaves, or the pool would be one slot short.
            fQueue->ReleaseSlotNotShown(slot);
            ThrowDecodeError(e.code(), e.what());
        }
    } else {
        status = pm::kVideoDecodeBadTarget;
    }
    fLastOrdinal = frame.ordinal;
    fLastSourceID = fDataSource != nullptr ? fDataSource->getUniqueID() : 0;
    if (fDataSource != nullptr) fDataSource->Inc_DecompressFrameCount(kOS_TrackType_Video);
    ++fDecoded;
    // A non-zero status is only a warning. The frame is still published below, so the clip keeps
    // its frame count and timing.
    if (status != 0 && fDataSource != nullptr)
        fDataSource->SendError(track, kOS_Movie_ErrorType_Warning, kVideoDecompressionWarning, 0.0,
                               "Video Decompression Error: %d, Sequence: %d, (File Unique ID: %d), FrameID %d, "
                               "Datasize parameter %d.\n",
                               status, target->fIndex, fLastSourceID.load(), frame.ordinal,
                               static_cast<int32_t>(frame.size));

    // 6. From the private slot into the pool's slot.
    if (target != slot) {
        slot->fFrameBuffer->SelectCurrentSurface(fSurfaceIndex);
        cBitmapSurface* destination = slot->fFrameBuffer->GetCurrentSurface();
        if (destination != nullptr && surface != nullptr) destination->CopyAll(surface, 1, 1);
    }

    // 7. The slot shows this frame from now on.
    SlotRecord& record = fRecords[slot->fIndex];
    record.frame = frame.handle;
    record.last = last;
    record.ordinal = frame.ordinal;
    // Media time is the sum of the durations before this frame: with 0.04 seconds each, frames
    // start at 0, 0.04 and 0.08.
    slot->fMediaTime = fNextMediaTime;
    slot->fDuration = frame.duration;
    slot->fComposeCounter = 0;
    slot->fFrameBuffer->SetUsedRect(OS_Rect{0, 0, 0, 0});
    fNextMediaTime += frame.duration;
    if (last && fDataSource != nullptr) fDataSource->setDecompressedLastFrame(kOS_TrackType_Video);
    fFeed->MarkDecompressed(frame);
    // Publishing comes after the record and the slot's times are filled in, since output may use
    // the slot from this point.
    fQueue->Publish(slot, this);

    // 8. Timing.
    const double done = OS_HostTimeBase::GetCurrentTimeInSeconds();
    if (copySeconds != nullptr) *copySeconds = done - decodeStart;
    if (gLog_Decompress_Performance_On.load(std::memory_order_relaxed))
        OS_Debug_Log("Video decompress: %d ms, FrameID: %d, Slot: %d, Mask: %d\n",
                     static_cast<int32_t>((done - decodeStart) * 1000.0), frame.ordinal, slot->fIndex,
                     targetRecord.hasMask ? 1 : 0);
    return last;
}

// Works after ReleaseVideoFrameQueue too, as it needs only the records, the feed and the data
// source.
bool cQT6VideoDecompressionContext::OutputFinishedForFrameRef(int32_t frameRef) {
    if (!fRecords || frameRef < 0 || frameRef >= fCapacity) return false;
    SlotRecord& record = fRecords[frameRef];
    const bool release = gLog_Release_Performance_On.load(std::memory_order_relaxed);
    const double start = release ? OS_HostTimeBase::GetCurrentTimeInSeconds() : 0.0;
    if (record.frame != nullptr && fFeed) fFeed->Release(record.frame);
    // Clearing the handle keeps a repeated call from releasing the same frame twice.
    record.frame = nullptr;
    if (release)
        OS_Debug_LogRealTime("fAVFrameQueue Release Frame: %d\n",
                             static_cast<int32_t>((OS_HostTimeBase::GetCurrentTimeInSeconds() - start) * 1000.0));
    ++fOutput;
    if (fDataSource != nullptr) fDataSource->Inc_OutputFrameCount(kOS_TrackType_Video);
    if (!record.last) return false;
    if (fDataSource != nullptr) {
        // Only the clip's last frame gets here, so the audio is told to stop once that picture has
        // been output, and only for clips set up to cut it.
        if (fCutAudio && fDataSource->getSynchronizer() != nullptr)
            fDataSource->getSynchronizer()->setVideoOutputSendAudioShouldStop();
        fDataSource->setOutputFinished(kOS_TrackType_Video);
    }
    return true;
}
