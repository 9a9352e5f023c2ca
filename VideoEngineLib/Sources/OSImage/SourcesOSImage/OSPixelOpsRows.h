#pragma once
// Row loops behind the pixel routines (OSPixelOps.h): the geometry is already checked, the
// pointers point at the first pixel of the row. One set per instruction set; all give the
// same bytes as the scalar set.
#include <cstddef>
#include <cstdint>

struct OSPixelRowKernels {
    // Writes `words` copies of a 4-byte pattern (bytes in memory order).
    void (*fill32)(uint8_t* row, uint32_t pattern, size_t words);
    // ARGB pixels over '2vuy' pairs; `pixels` is a multiple of 8; offset within [-255, 255].
    void (*alphaCopy)(uint8_t* destination, const uint8_t* source, size_t pixels, int32_t offset);
    // ARGB over ARGB (OSPixel_BlendWeights).
    void (*alphaBlend)(uint8_t* destination, const uint8_t* source, size_t pixels);
};

// The straight-alpha "over" of a source alpha As over a destination alpha Ad:
//   result alpha = As + Ad (255 - As) / 255, rounded;
//   source weight = As x 255 / (As x 255 + Ad (255 - As)) in 1/32768, rounded, at most 32767;
// each colour becomes d + (((s - d) x weight + 16384) >> 15). A weight of 32767 still gives the
// source exactly (for |s - d| <= 255), so an opaque source, or a visible source over a fully
// transparent destination, is copied; a transparent source has weight 0 and keeps the
// destination's alpha, so it leaves the destination pixel as it is.
// Returns weight | result alpha << 16. The vector rows compute the same integers.
inline uint32_t OSPixel_BlendWeights(uint32_t as, uint32_t ad) {
    const uint32_t denominator = as * 255 + ad * (255 - as);
    uint32_t weight = denominator ? (as * 255 * 32768 + denominator / 2) / denominator : 0;
    if (weight > 32767) weight = 32767;
    const uint32_t alpha = as + (ad * (255 - as) + 127) / 255;
    return weight | (alpha << 16);
}

// One pixel of the blend, the reference for every row loop.
inline void OSPixel_BlendPixel(uint8_t* d, const uint8_t* s) {
    const uint32_t t = OSPixel_BlendWeights(s[0], d[0]);
    const int32_t w = static_cast<int32_t>(t & 0xFFFF);
    d[0] = static_cast<uint8_t>(t >> 16);
    for (int c = 1; c < 4; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w + 16384) >> 15));
}

// The colour-space constants of the '2vuy' conversion (fixed point, 15 fractional bits).
enum : int32_t {
    kOSPixel_YR = 8414, kOSPixel_YG = 16519, kOSPixel_YB = 3208,
    kOSPixel_CbR = -4857, kOSPixel_CbG = -9535, kOSPixel_CbB = 14392,
    kOSPixel_CrR = 14392, kOSPixel_CrG = -12052, kOSPixel_CrB = -2341,
};

extern const OSPixelRowKernels kOSPixelRows_Scalar;
// nullptr where the build target has no such instructions.
extern const OSPixelRowKernels* const kOSPixelRows_SSE2;
extern const OSPixelRowKernels* const kOSPixelRows_AVX2;
bool OSPixel_CPUHasAVX2();
