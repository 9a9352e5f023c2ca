// The movie clip's video decompression context: made on the video decode thread when the clip's
// turn comes, kept by the source as its video decompressor for the rest of its life.
#include "cOSMovieDataSource.h"
#include "cVideoDecompressorFactory.h"
#include "cVideoFrameQueue.h"

namespace {
void StopVideoDecompressor(cBasicClass* context) {
    static_cast<cQT6VideoDecompressionContext*>(context)->StopDecompressing();
}
void LogVideoDecompressor(cBasicClass* context) { static_cast<cQT6VideoDecompressionContext*>(context)->LogStatus(); }
}  // namespace

cQT6VideoDecompressionContext* cOSMovieDataSource::getVideoDecompressorForTrack(uint8_t type, cVideoFrameQueue* queue) {
    if (type != kOS_TrackType_Video || queue == nullptr) return nullptr;
    if (getDecompressor(type) != nullptr) return static_cast<cQT6VideoDecompressionContext*>(getDecompressor(type));
    const platform::movie::CodecParameters* parameters = getVideoCodecParameters();
    if (parameters == nullptr) return nullptr;
    platform::movie::CodecParameters description = *parameters;
    if (description.fourcc == 0) description.fourcc = getVideoFormat();
    if (description.width == 0) description.width = getVideoWidth();
    if (description.height == 0) description.height = getVideoHeight();
    cQT6VideoDecompressionContext* context =
        OS_NewVideoDecompressionContext(this, queue, getVideoFieldOrder(), description, hasVideoNonSyncSamples(),
                                        cutAudioWhenVideoTracksEnds(type), getAVFrameQueue());
    setDecompressor(type, context, &StopVideoDecompressor, &LogVideoDecompressor);
    cBasicClass::Detach(context);  // the source holds it now
    return context;
}
