#pragma once
// Sound decoding for the audio track node: a clip's compressed sound, pulled packet by packet
// through the caller's callback, becomes float32 interleaved stereo at the output rate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/movie/CodecParameters.h"

namespace platform::movie {

// Answers of the sound decoder. 0 is success; every failure is negative.
enum SoundDecodeError : int {
    kSoundDecodeOK = 0,
    kSoundDecodeNotSound = -20100,         // the parameters describe no sound track
    kSoundDecodeUnsupportedFormat = -20101, // no decoder for the format
    kSoundDecodeBadParameters = -20102,    // rate, channels or block size unusable
    kSoundDecodeOpenFailed = -20103,       // the decoder or resampler refused to open
    kSoundDecodeCorruptInput = -20104,     // a packet could not be decoded; decoding goes on
    kSoundDecodeInternal = -20105,         // out of memory or a library failure mid-stream
};

// Text for a SoundDecodeError, for log lines.
const char* soundDecodeErrorText(int error);

// One compressed packet lent to the decoder by the input callback. The bytes must stay valid
// until the callback is called again or FillBuffer returns, whichever is first.
struct SoundInputFrame {
    const void* data = nullptr;
    std::size_t size = 0;
    std::int64_t frames = 0;  // sample frames the packet holds at the clip's rate (0 when unknown)
};

// Supplies the next packet of the clip and answers true, or answers false when the clip has
// no more input. After the first false the decoder flushes its tail and never asks again.
using SoundInputProc = bool (*)(void* context, SoundInputFrame* frame);

struct SoundOutputFormat {
    double sampleRate = 48000.0;  // output rate; always stereo float32 interleaved
};

struct FillResult {
    // 0, or kSoundDecodeCorruptInput / kSoundDecodeInternal. An answer with an error carries
    // no frames: frames decoded before a bad packet come in the answer before it, so a caller
    // that drops the output of a failed fill loses nothing.
    int error = kSoundDecodeOK;
    std::size_t framesWritten = 0;
    // True while the decoder still holds decoded sound it has not handed out (or, after the
    // input ended, a tail it has not flushed yet). False once the input ended and everything
    // has been delivered: the clip's sound is complete.
    bool stillHoldsInput = false;
};

class SoundDecoder {
public:
    // Opens a decoder for the track described by `params` (decoding by codec id, or by the
    // sample description's format when no id is known). Returns null and sets *error (and *why
    // when given) when the track cannot be decoded.
    static std::unique_ptr<SoundDecoder> open(const CodecParameters& params,
                                              const SoundOutputFormat& output, int* error,
                                              std::string* why = nullptr);
    virtual ~SoundDecoder() = default;

    // Writes up to `frames` stereo frames (2 x frames floats) into `out`, pulling packets
    // through `input` as needed.
    virtual FillResult fillBuffer(SoundInputProc input, void* context, float* out,
                                  std::size_t frames) = 0;

    // True once the input ended and every frame has been handed out.
    virtual bool finished() const = 0;

    virtual double inputSampleRate() const = 0;   // the clip's rate
    virtual double outputSampleRate() const = 0;
    virtual int inputChannels() const = 0;

    // Packets the decoder refused since it was opened.
    virtual std::uint64_t corruptPackets() const = 0;

protected:
    SoundDecoder() = default;
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;
};

}  // namespace platform::movie
