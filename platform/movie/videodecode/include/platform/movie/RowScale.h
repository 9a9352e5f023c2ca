// Horizontal-only scaling of 8-bit 4:2:2 pictures (DVCPRO HD's 1440 or 960 stored samples shown
// as 1920 or 1280) with libswscale's own filter, in fewer passes than libswscale makes.
//
// libswscale scales a row of 8-bit samples in two steps: a horizontal filter into 15-bit
// intermediates (the sum of the filter's taps, shifted right by 7 and held at 32767 at most),
// then, at an unchanged height, one vertical tap back to 8 bits ((v + 64) >> 7, clipped). The
// filter (its first source sample and coefficients for each output sample) is libswscale's
// private state, so it is learnt from libswscale itself: `learnRowFilter` scales probe rows
// to 16-bit output, from which every coefficient can be read back exactly, then checks the
// learnt filter against libswscale's 8-bit output on test pictures before it is used at all.
// A filter it cannot learn (more taps than we keep, or any difference) is none, and the caller
// goes on scaling with libswscale.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::movie::rowscale {

constexpr int kTaps = 4;

// One plane's filter: output sample i is made from source samples first[i] .. first[i] + kTaps - 1.
struct PlaneFilter {
    int srcW = 0, dstW = 0;
    std::vector<std::int32_t> first;
    std::vector<std::int16_t> coef;  // kTaps per output sample, 1.0 = 16384

    // For the vector kernel: groups of 8 output samples whose taps lie within 16 source
    // bytes from `base`, with their byte shuffles and coefficient pairs.
    struct Group {
        std::int32_t base = 0;
        bool vector = false;
        alignas(32) std::uint8_t lowPairs[32];
        alignas(32) std::uint8_t highPairs[32];
        alignas(32) std::int16_t lowCoef[16];
        alignas(32) std::int16_t highCoef[16];
    };
    std::vector<Group> groups;

    void prepare();  // fills groups from first and coef
};

// The luma and chroma filters of one scale (srcW to dstW luma samples, chroma at half).
struct Filter422 {
    PlaneFilter luma, chroma;
};

// One output row of a plane, by the given filter. `avx2` picks the vector kernel (where the
// machine has it); the output is the same either way.
void scaleRow(const PlaneFilter& f, const std::uint8_t* src, std::uint8_t* dst, bool avx2);

// One row of a 4:2:2 picture scaled and packed as '2vuy' (`width` pixels, even, at most the
// filter's): the bytes of scaleRow's three rows packed. `rows` is scratch of rowBytes(f).
void scalePackRow(const Filter422& f, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                  std::uint8_t* out, int width, std::uint8_t* rows, bool avx2);
inline std::size_t rowBytes(const Filter422& f) {
    return static_cast<std::size_t>(f.luma.dstW + 2 * f.chroma.dstW) + 3 * 64;
}

// Whether our vector kernel may run: the machine has AVX2 and libavutil's CPU flags (which the
// tests narrow) allow it.
bool vectorKernelAllowed();

// The filter libswscale uses for an 8-bit 4:2:2 picture srcW samples wide scaled to dstW at the
// same height with `swsFlags` and `srcVChrPos`, learnt and checked as above; null where it cannot
// be used. Learnt once per shape, flags and libavutil CPU flags, and kept for the process.
std::shared_ptr<const Filter422> learnRowFilter(int srcW, int dstW, int swsFlags, int srcVChrPos);

}  // namespace platform::movie::rowscale
