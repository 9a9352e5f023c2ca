#pragma once
// The codec components the movie layer offers, as the programs ask after them: one video
// decompressor ('imdc') for each movie video format that a decoder of ours takes. Each carries
// the thread-safe flag: our decoders are made per clip and share nothing, so any number of
// clips may decode at once on their own threads.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/movie/CodecParameters.h"

namespace platform::movie {

constexpr std::uint32_t kComponentTypeDecompressor = fourcc("imdc");
constexpr std::uint32_t kComponentTypeMediaHandler = fourcc("mhlr");
constexpr std::uint32_t kComponentThreadSafe = 1u << 28;  // in CodecComponent::flags

struct CodecComponent {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;       // the movie format's FourCC for decompressors
    std::uint32_t manufacturer = 0;
    std::uint32_t flags = 0;
};

// Every component whose type and subtype match (0 matches any), in table order.
std::vector<CodecComponent> findCodecComponents(std::uint32_t type, std::uint32_t subtype);

// Gives the components of that type and subtype other flags until cleared with nullopt, for
// tests of the checks that read them (a decompressor that may not be shared between threads).
void overrideCodecComponentFlags(std::uint32_t type, std::uint32_t subtype, std::optional<std::uint32_t> flags);

// Whether a decoder of this layer takes the track's format: a video track whose format maps to a
// codec with a decoder. (Formats such as 'yuvu' or 'r408' have none.) Whether the stream
// reorders its pictures, which no decoder here plays, is the parameters' videoDelay.
bool videoDecoderAvailable(const CodecParameters& parameters);

}  // namespace platform::movie
