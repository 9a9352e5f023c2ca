#pragma once
// The sound a DV frame carries in its audio blocks: what its source pack says of it, and its
// first stereo pair as 16-bit samples.
#include <cstddef>
#include <cstdint>

namespace platform::movie {

struct DvAudioInfo {
    int sampleRate = 0;     // 48000, 44100 or 32000
    int samples = 0;        // sample frames in this DV frame
    bool twelveBit = false; // 12-bit non-linear samples (else 16-bit linear)
};

// The sound of the DV frame `frame` (a whole frame of `size` bytes); false when the frame
// carries none this layer plays (no audio source pack, or a layout other than 16-bit linear or
// 12-bit non-linear).
bool dvAudioInfo(const std::uint8_t* frame, std::size_t size, DvAudioInfo& info);

// The samples of the frame's first stereo pair, interleaved left and right, into `out` (room for
// `capacity` sample frames); the number of sample frames written, 0 when the frame has no sound.
std::size_t dvAudioSamples(const std::uint8_t* frame, std::size_t size, std::int16_t* out, std::size_t capacity);

// Sample frames in DV frame `index` of a stream at `sampleRate` whose frames last num/den s:
// the pattern a DV stream of locked sound keeps (1600, 1602, 1602, 1602, 1602 at 48 kHz and
// 29.97 frames a second), else the whole rate spread evenly over the frames.
std::uint32_t dvAudioFrameSamples(std::uint64_t index, int sampleRate, int num, int den);

}  // namespace platform::movie
