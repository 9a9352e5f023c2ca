#pragma once
// What the video track node asks of a clip's data source beyond the data-source base: the node
// decodes every source that implements it and knows no reader by name.
#include <cstdint>

class cQT6VideoDecompressionContext;
class cVideoFrameQueue;

class cVideoDecompressorSource {
public:
    virtual ~cVideoDecompressorSource() = default;
    // Makes (once) and returns the clip's video decompression context drawing into the pool.
    virtual cQT6VideoDecompressionContext* getVideoDecompressorForTrack(uint8_t type, cVideoFrameQueue* queue) = 0;
};
