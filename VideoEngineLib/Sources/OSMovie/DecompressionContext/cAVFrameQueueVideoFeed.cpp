/*
 * Lets a decompression context read the video side of a compressed frame queue through the feed
 * interface. NextFrame and PeekFrame copy the queue's entry into a cCompressedVideoFrame whose
 * handle is the entry itself, and Release later takes that handle back to free it. The data
 * pointer is borrowed from the entry, so it must not be used after Release.
 */
#include "cAVFrameQueueVideoFeed.h"

#include "cAVFrameQueue.h"
#include "cDataSource.h"

cAVFrameQueueVideoFeed::cAVFrameQueueVideoFeed(cAVFrameQueue* queue) : fQueue(cBasicClass::AttachAs(queue)) {}

cAVFrameQueueVideoFeed::~cAVFrameQueueVideoFeed() { OS_DetachAndClear(fQueue); }

namespace {
void Describe(cMediaFrame* entry, cCompressedVideoFrame* frame) {
    frame->handle = entry;
    frame->data = entry->fData;
    frame->size = entry->fSize;
    frame->duration = entry->fDuration;
    frame->last = entry->fLastFrame;
    frame->ordinal = entry->fOrdinal;
}
}  // namespace

bool cAVFrameQueueVideoFeed::NextFrame(cNode_Thread* thread, cDataSource* source, cCompressedVideoFrame* frame) {
    *frame = cCompressedVideoFrame{};
    // Without a queue the answer is "none will come" with a null handle, which ends the clip in
    // the context.
    if (fQueue == nullptr) return true;
    cMediaFrame* entry = nullptr;
    const bool none = fQueue->NextDecompressFrame(thread, source, kOS_TrackType_Video, &entry);
    // The two results are independent: a last frame may come together with true.
    if (entry != nullptr) Describe(entry, frame);
    return none;
}

bool cAVFrameQueueVideoFeed::PeekFrame(cNode_Thread* thread, cDataSource* source, int32_t offset,
                                       cCompressedVideoFrame* frame) {
    *frame = cCompressedVideoFrame{};
    cMediaFrame* entry = nullptr;
    if (fQueue == nullptr || !fQueue->PeekDecompressFrame(thread, source, kOS_TrackType_Video, offset, &entry)) return false;
    Describe(entry, frame);
    return true;
}

void cAVFrameQueueVideoFeed::MarkDecompressed(const cCompressedVideoFrame&) {
    if (fQueue != nullptr) fQueue->MarkDecompressedFrame(kOS_TrackType_Video);
}

void cAVFrameQueueVideoFeed::Release(void* handle) {
    if (fQueue != nullptr && handle != nullptr)
        fQueue->ReleaseFrame(static_cast<cMediaFrame*>(handle), kOS_TrackType_Video);
}

void cAVFrameQueueVideoFeed::WantToStop() {
    if (fQueue != nullptr) fQueue->WantToStop();
}
