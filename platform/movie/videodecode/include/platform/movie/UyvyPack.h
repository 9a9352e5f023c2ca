#pragma once
// Row kernels that pack decoded planar Y'CbCr into '2vuy' (bytes Cb Y0 Cr Y1 per pixel pair) at
// the same size. Each kernel has a scalar reference and vector versions that give the same bytes.
//
// Definitions (the scalar kernels are the reference):
// - 4:2:2, 8 bit: samples are interleaved unchanged.
// - 4:2:2, 10 bit (little-endian 16-bit words, 0..1023): out = min((v + 2) >> 2, 255), i.e. the
//   nearest 8-bit value, halves rounded up, codes above 1021 saturating at 255.
// - 4:1:1 -> 4:2:2 chroma (horizontal, chroma sited at the centre of its four luma samples):
//   with c[k] the 4:1:1 sample and k = j / 2, the 4:2:2 sample j is
//     j even: (c[k-1] + 3 c[k] + 2) >> 2        j odd: (3 c[k] + c[k+1] + 2) >> 2
//   where c[-1] = c[0] and c[n] = c[n-1] at the row's ends (n = 4:1:1 samples in the row).
// - 4:2:0 -> 4:2:2 chroma (vertical) needs no arithmetic: each chroma line serves two luma lines,
//   in a progressive picture lines 2k and 2k+1, in an interlaced picture the two lines of the same
//   field (see chromaLineFor420).
// A row of `width` pixels writes exactly 2 x width bytes: with an odd width the last pixel gets its
// Cb and Y and the Cr byte after it is left alone.
#include <cstddef>
#include <cstdint>

namespace platform::movie::pack {

using Pack422Fn = void (*)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint8_t* dst, int width);
using Pack422P10Fn = void (*)(const std::uint16_t* y, const std::uint16_t* cb,
                              const std::uint16_t* cr, std::uint8_t* dst, int width);
// 4:1:1 chroma row of n samples -> `count` 4:2:2 samples (count <= 2 n).
using Upsample411Fn = void (*)(const std::uint8_t* chroma, int n, std::uint8_t* out, int count);

struct Kernels {
    const char* name;
    Pack422Fn pack422;
    Pack422P10Fn pack422p10;
    Upsample411Fn upsample411;
};

enum class Isa { Scalar, Sse2, Avx2 };

// The kernel set for an instruction set; null when this machine or build cannot run it.
const Kernels* kernelsFor(Isa isa);
// The fastest kernel set this machine runs (chosen once, at first use).
const Kernels& bestKernels();

// The 4:2:0 chroma line that serves picture line y.
constexpr int chromaLineFor420(int y, bool interlaced) {
    return interlaced ? (((y >> 2) << 1) | (y & 1)) : (y >> 1);
}

// A decoded picture in one of the layouts the pack handles (planes not owned).
enum class PictureLayout {
    Uyvy422,    // packed, already '2vuy'
    Yuv422P,    // 8-bit planar 4:2:2
    Yuv420P,    // 8-bit planar 4:2:0
    Yuv411P,    // 8-bit planar 4:1:1
    Yuv422P10,  // 10-bit planar 4:2:2, little-endian 16-bit words
};

struct PlanarPicture {
    PictureLayout layout = PictureLayout::Yuv422P;
    int width = 0;
    int height = 0;
    bool interlaced = false;  // only changes 4:2:0 chroma
    const std::uint8_t* planes[3] = {};
    std::ptrdiff_t strides[3] = {};  // bytes per row of each plane
};

// Packs the picture's area {srcY, srcX, srcY + height, srcX + width} into '2vuy' rows starting at
// dst. srcX must be even; width may be odd (see above). Widths up to 16384 pixels.
void packPicture(const PlanarPicture& picture, int srcX, int srcY, int width, int height,
                 std::uint8_t* dst, std::ptrdiff_t dstStride, const Kernels& kernels = bestKernels());

}  // namespace platform::movie::pack
