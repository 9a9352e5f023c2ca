#include "cAudioFrameQueueInput.h"

#include "cAVFrameQueue.h"
#include "cDataSource.h"
#include "cNode_Graph.h"
#include "cTrack_Class.h"

// The clip's own frame queue pair: a clip shared with the video track is read into the video
// track's pair, which then holds its sound as well. A source without one uses this track's.
cAVFrameQueue* cAudioFrameQueueInput::QueueOf(cDataSource* source) const {
    cAVFrameQueue* queue = source != nullptr ? source->getAVFrameQueue() : nullptr;
    return queue != nullptr ? queue : (fTrack != nullptr ? fTrack->getFrameQueue() : nullptr);
}

bool cAudioFrameQueueInput::hasSound(cDataSource* source) {
    if (source == nullptr || !source->isUsingTrackType(kOS_TrackType_Audio) || fParameters == nullptr) return false;
    platform::movie::CodecParameters params;
    return fParameters(source, &params) && params.kind == platform::movie::MediaKind::Sound;
}

bool cAudioFrameQueueInput::getCodecParameters(cDataSource* source, platform::movie::CodecParameters* params) {
    return source != nullptr && fParameters != nullptr && fParameters(source, params);
}

bool cAudioFrameQueueInput::nextFrame(cNode_Thread* thread, cDataSource* source, cAudioClipFrame* frame, bool* last) {
    *last = false;
    cAVFrameQueue* queue = QueueOf(source);
    if (queue == nullptr) return false;
    for (;;) {
        cMediaFrame* entry = nullptr;
        const bool end = queue->NextDecompressFrame(thread, source, kOS_TrackType_Audio, &entry);
        if (entry != nullptr) {
            queue->MarkDecompressedFrame(kOS_TrackType_Audio);
            frame->data = entry->fData;
            frame->size = entry->fSize;
            frame->duration = entry->fDuration;
            frame->handle = entry;
            *last = end;
            return true;
        }
        // No frame: the end, the clip's start held back by the heap (the decoder starts with what
        // it has), or an older clip's frame was skipped (look again).
        if (end || (thread != nullptr && thread->isThreadRequiredToStop())) return false;
        if (source->isStartHeldBackByHeap() && !source->isOutputReady(kOS_TrackType_Audio)) return false;
    }
}

void cAudioFrameQueueInput::releaseFrame(cDataSource* source, cAudioClipFrame* frame) {
    cAVFrameQueue* queue = QueueOf(source);
    if (queue != nullptr && frame->handle != nullptr)
        queue->ReleaseFrame(static_cast<cMediaFrame*>(frame->handle), kOS_TrackType_Audio);
    frame->handle = nullptr;
}

void cAudioFrameQueueInput::wake(cDataSource* source) {
    cAVFrameQueue* queue = QueueOf(source);
    if (queue != nullptr) queue->WakeUpDecompressors();
}
