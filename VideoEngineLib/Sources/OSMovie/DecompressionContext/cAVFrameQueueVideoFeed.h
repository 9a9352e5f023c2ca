#pragma once
// The video side of a track's compressed frame queue pair, as the decompression context takes
// its frames.
#include "cDecompressionContext.h"

class cAVFrameQueue;

class cAVFrameQueueVideoFeed : public cCompressedVideoFeed {
public:
    // Holds a reference to the queue pair.
    explicit cAVFrameQueueVideoFeed(cAVFrameQueue* queue);
    ~cAVFrameQueueVideoFeed() override;

    bool NextFrame(cNode_Thread* thread, cDataSource* source, cCompressedVideoFrame* frame) override;
    bool PeekFrame(cNode_Thread* thread, cDataSource* source, int32_t offset, cCompressedVideoFrame* frame) override;
    void MarkDecompressed(const cCompressedVideoFrame& frame) override;
    void Release(void* handle) override;
    void WantToStop() override;

private:
    cAVFrameQueue* fQueue;
};
