/*
 * Builds the decompression context for a clip from its codec description and data source. It
 * derives the display size from the codec and stored size, converts the clip's picture rectangle
 * if it has one, and wraps the compressed frame queue in a feed that the context then owns.
 */
#include "cVideoDecompressorFactory.h"

#include "OS_Debug.h"
#include "cAVFrameQueueVideoFeed.h"
#include "cDataSource.h"

cQT6VideoDecompressionContext* OS_NewVideoDecompressionContext(cDataSource* source, cVideoFrameQueue* queue,
                                                               OS_Video_FieldOrder fieldOrder,
                                                               const platform::movie::CodecParameters& description,
                                                               bool hasNonSyncSamples, bool cutAudioWhenVideoEnds,
                                                               cAVFrameQueue* frameQueue) {
    const int32_t id = source != nullptr ? source->getUniqueID() : 0;
    if (hasNonSyncSamples)
        OS_Debug_Log("cNode_VideoTrack Start Video (has P-frame) Decompress (File Unique ID: %d) \n", id);
    else
        OS_Debug_Log("cNode_VideoTrack Start Video Decompress (File Unique ID: %d) \n", id);
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    OS_VideoDisplaySize(description.fourcc, description.width, description.height, &displayWidth, &displayHeight);
    OS_Rect rect{};
    const OS_Rect* pictureRect = nullptr;
    if (source != nullptr && source->hasPictureRect()) {
        // The clip gives {horizontal, vertical, width, height}.
        const OS_ClipQuad& q = source->getPictureRect();
        // Position and size become edges, vertical first: {100, 50, 640, 360} gives top 50, left
        // 100, bottom 410 and right 740.
        rect = OS_Rect{q.v[1], q.v[0], static_cast<int16_t>(q.v[1] + q.v[3]), static_cast<int16_t>(q.v[0] + q.v[2])};
        // Pointing at a local is enough, because the constructor copies the rectangle into its
        // placement and keeps no pointer.
        pictureRect = &rect;
    }
    // The caller receives the new context; errors thrown by its constructor pass through.
    return new cQT6VideoDecompressionContext(source, queue, fieldOrder, displayWidth, displayHeight, description.width,
                                             description.height, pictureRect, description, hasNonSyncSamples,
                                             cutAudioWhenVideoEnds,
                                             std::make_unique<cAVFrameQueueVideoFeed>(frameQueue));
}
