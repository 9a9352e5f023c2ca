#pragma once
// What the audio track and its node ask of a clip's data source beyond the data-source base:
// the coding of the clip's sound and whether its sound ends with its picture. A source without
// it has no sound of its own to decode, and its sound stops at once when its output is stopped.
#include <cstdint>

namespace platform::movie {
struct CodecParameters;
}

class cAudioDecompressorSource {
public:
    virtual ~cAudioDecompressorSource() = default;
    // The coding of the clip's chosen sound track (null without a real one); valid once the
    // audio type's decompression may start, and for the source's whole life after that.
    virtual const platform::movie::CodecParameters* getSoundCodecParameters() const = 0;
    // Whether the clip's sound is cut when the picture of that type ends.
    virtual bool cutAudioWhenVideoTracksEnds(uint8_t type) = 0;
};
