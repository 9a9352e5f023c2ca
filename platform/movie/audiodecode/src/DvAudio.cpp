#include "platform/movie/DvAudio.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include <algorithm>

namespace platform::movie {
namespace {

constexpr std::size_t kBlock = 80;              // bytes of a DIF block
constexpr std::size_t kSequence = 150 * kBlock; // bytes of a DIF sequence
constexpr std::uint8_t kAudioSourcePack = 0x50;
constexpr int kRates[3] = {48000, 44100, 32000};

// The audio source pack: in the fourth audio block of an even DIF sequence, the first of an odd
// one (the audio blocks are the 7th of a sequence and every 16th after it).
const std::uint8_t* audioSourcePack(const std::uint8_t* frame, std::size_t size, const AVDVProfile& p) {
    for (std::size_t s = 0; s < 2 && s < static_cast<std::size_t>(p.difseg_size); ++s) {
        const std::size_t at = s * kSequence + (6 + 16 * (s % 2 == 0 ? 3 : 0)) * kBlock + 3;
        if (at + 5 <= size && frame[at] == kAudioSourcePack) return frame + at;
    }
    return nullptr;
}

struct Layout {
    const AVDVProfile* profile;
    DvAudioInfo info;
};

bool layoutOf(const std::uint8_t* frame, std::size_t size, Layout& out) {
    const AVDVProfile* p = av_dv_frame_profile(nullptr, frame, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
    // Standard definition only: there the first DIF channel carries the first stereo pair.
    if (!p || size < static_cast<std::size_t>(p->frame_size) || p->height > 576 || !p->audio_shuffle) return false;
    const std::uint8_t* pack = audioSourcePack(frame, size, *p);
    if (!pack) return false;
    const int rate = (pack[4] >> 3) & 0x07;
    const int quantization = pack[4] & 0x07;
    const int stype = pack[3] & 0x1F;
    if (rate > 2 || quantization > 1 || (stype != 0 && stype != 2)) return false;
    out.profile = p;
    out.info.sampleRate = kRates[rate];
    out.info.samples = p->audio_min_samples[rate] + (pack[1] & 0x3F);
    out.info.twelveBit = quantization == 1;
    return true;
}

// A 12-bit non-linear sample as the 16-bit linear value it stands for.
std::int16_t expand12(std::uint16_t sample) {
    const int s = sample < 0x800 ? sample : sample - 0x1000;  // two's complement, 12 bits
    const int magnitude = s < 0 ? -s - 1 : s;
    const int segment = magnitude >> 8;                        // 0 .. 7
    int value;
    if (segment < 2) {
        value = magnitude;
    } else {
        const int shift = segment - 1;
        value = ((magnitude - 256 * shift) << shift);
    }
    return static_cast<std::int16_t>(s < 0 ? -value - 1 : value);
}

}  // namespace

bool dvAudioInfo(const std::uint8_t* frame, std::size_t size, DvAudioInfo& info) {
    Layout l{};
    if (!frame || !layoutOf(frame, size, l)) return false;
    info = l.info;
    return true;
}

std::size_t dvAudioSamples(const std::uint8_t* frame, std::size_t size, std::int16_t* out, std::size_t capacity) {
    Layout l{};
    if (!frame || !out || !layoutOf(frame, size, l)) return 0;
    const AVDVProfile& p = *l.profile;
    const auto samples = static_cast<std::size_t>(l.info.samples);
    if (samples > capacity) return 0;
    const std::size_t values = samples * 2;  // left and right
    std::fill(out, out + values, std::int16_t{0});
    const auto stride = static_cast<std::size_t>(p.audio_stride);
    const int sequences = p.difseg_size;
    const int half = sequences / 2;
    for (int i = 0; i < sequences; ++i) {
        // 12-bit sound: the first pair lies in the first half of the sequences, its left and
        // right samples side by side.
        if (l.info.twelveBit && i >= half) break;
        const std::uint8_t* sequence = frame + static_cast<std::size_t>(i) * kSequence;
        for (int j = 0; j < 9; ++j) {
            const std::uint8_t* block = sequence + (6 + 16 * static_cast<std::size_t>(j)) * kBlock;
            if (!l.info.twelveBit) {
                for (std::size_t d = 8; d < kBlock; d += 2) {
                    const std::size_t at = p.audio_shuffle[i][j] + (d - 8) / 2 * stride;
                    if (at >= values) continue;
                    const auto v = static_cast<std::uint16_t>(block[d] << 8 | block[d + 1]);
                    out[at] = v == 0x8000 ? 0 : static_cast<std::int16_t>(v);  // 0x8000 marks a lost sample
                }
            } else {
                for (std::size_t d = 8; d + 2 < kBlock; d += 3) {
                    const auto left = static_cast<std::uint16_t>(block[d] << 4 | block[d + 2] >> 4);
                    const auto right = static_cast<std::uint16_t>(block[d + 1] << 4 | (block[d + 2] & 0x0F));
                    const std::size_t atLeft = p.audio_shuffle[i % half][j] + (d - 8) / 3 * stride;
                    const std::size_t atRight = p.audio_shuffle[i % half + half][j] + (d - 8) / 3 * stride;
                    if (atLeft < values) out[atLeft] = left == 0x800 ? 0 : expand12(left);
                    if (atRight < values) out[atRight] = right == 0x800 ? 0 : expand12(right);
                }
            }
        }
    }
    return samples;
}

std::uint32_t dvAudioFrameSamples(std::uint64_t index, int sampleRate, int num, int den) {
    if (sampleRate <= 0 || num <= 0 || den <= 0) return 0;
    if (sampleRate == 48000 && num == 1001 && den == 30000) {
        static constexpr std::uint32_t kPattern[5] = {1600, 1602, 1602, 1602, 1602};
        return kPattern[index % 5];
    }
    // Whole samples up to the end of this frame, less those up to its start.
    const auto upTo = [&](std::uint64_t frames) {
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(frames) * static_cast<unsigned>(sampleRate) *
                                          static_cast<unsigned>(num) / static_cast<unsigned>(den));
    };
    return static_cast<std::uint32_t>(upTo(index + 1) - upTo(index));
}

}  // namespace platform::movie
