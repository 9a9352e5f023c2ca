#pragma once
// What the container layer knows of a track's coding, handed to the decoders.
// Plain values only: no library type crosses the movie layer's interface.
#include <cstdint>
#include <vector>

namespace platform::movie {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

enum class MediaKind { Video, Sound, ClosedCaption, Other };

struct CodecParameters {
    MediaKind kind = MediaKind::Other;
    std::uint32_t fourcc = 0;      // the first sample description's format ('2vuy', 'apcn', 'sowt', 'c608' ...)
    int codecId = 0;               // the decoding library's codec id for that format; 0 when none is known
    std::int64_t bitRate = 0;
    int bitsPerCodedSample = 0;
    int bitsPerRawSample = 0;
    std::vector<std::uint8_t> extradata;  // codec configuration (avcC, esds payload, 'wave' contents ...)

    // video
    int width = 0;
    int height = 0;
    int videoDelay = 0;            // frames of reordering the stream declares (B-frames when > 0)

    // sound
    double sampleRate = 0.0;
    int channels = 0;
    int blockAlign = 0;
    int frameSize = 0;             // samples per packet for fixed-size codecs
    bool bigEndian = false;
    bool floatingPoint = false;
    // The sound of a DV stream: each packet is a whole DV frame, whose audio blocks hold the
    // samples (16-bit or 12-bit, the first stereo pair plays).
    bool dvFrames = false;
};

}  // namespace platform::movie
