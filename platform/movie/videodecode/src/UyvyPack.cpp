// '2vuy' row packing: scalar reference, SSE2 and AVX2 versions chosen at run time.
#include "platform/movie/UyvyPack.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the vector kernels and their tables. On other processors just the scalar table is built,
// and kernelsFor gives null for the vector sets.
#define CORVANE_PACK_X86 1
#endif

namespace platform::movie::pack {
namespace {

// ---- scalar reference ----------------------------------------------------------------------

inline std::uint8_t to8(std::uint16_t v) {
    // Adding 2 before the shift rounds to nearest: 514 gives 129. The clamp is needed at the top
    // of the 10-bit range, where 1022 + 2 = 1024 shifts to 256, which would wrap to 0 in a byte.
    const unsigned r = (static_cast<unsigned>(v) + 2u) >> 2;
    return static_cast<std::uint8_t>(r > 255u ? 255u : r);
}

// Writes bytes in the order Cb, Y, Cr, Y, each chroma pair serving two pixels. It also finishes
// the rows of the vector versions, so a change here must be matched in them or the right edge will
// differ from the rest of the row.
void pack422Scalar(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                   std::uint8_t* dst, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        dst[4 * i + 0] = cb[i];
        dst[4 * i + 1] = y[2 * i];
        dst[4 * i + 2] = cr[i];
        dst[4 * i + 3] = y[2 * i + 1];
    }
    // An odd last pixel gets its Cb and Y but no Cr, so exactly 2 * width bytes are written: width
    // 5 fills dst[0..9] and never touches dst[10], which may belong to something else.
    if (width & 1) {
        dst[4 * pairs + 0] = cb[pairs];
        dst[4 * pairs + 1] = y[2 * pairs];
    }
}

void pack422P10Scalar(const std::uint16_t* y, const std::uint16_t* cb, const std::uint16_t* cr,
                      std::uint8_t* dst, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        dst[4 * i + 0] = to8(cb[i]);
        dst[4 * i + 1] = to8(y[2 * i]);
        dst[4 * i + 2] = to8(cr[i]);
        dst[4 * i + 3] = to8(y[2 * i + 1]);
    }
    if (width & 1) {
        dst[4 * pairs + 0] = to8(cb[pairs]);
        dst[4 * pairs + 1] = to8(y[2 * pairs]);
    }
}

// 4:2:2 samples [from, to) of a 4:1:1 row.
inline void upsample411Range(const std::uint8_t* c, int n, std::uint8_t* out, int from, int to) {
    // Each stored sample k yields outputs 2k and 2k+1, weighted three parts itself and one part
    // the nearer neighbour: the previous for even j, the next for odd. With c = {10, 20} the
    // outputs are 10, 13, 18, 20. The range form lets the vector versions use it for both ends of
    // a row.
    for (int j = from; j < to; ++j) {
        const int k = j >> 1;
        const unsigned mid = c[k];
        if (j & 1) {
            // The index is held at the last sample, so the right edge blends with itself rather
            // than reading c[n]. The even branch does the same at index 0.
            const unsigned next = c[std::min(k + 1, n - 1)];
            out[j] = static_cast<std::uint8_t>((3u * mid + next + 2u) >> 2);
        } else {
            const unsigned prev = c[std::max(k - 1, 0)];
            out[j] = static_cast<std::uint8_t>((prev + 3u * mid + 2u) >> 2);
        }
    }
}

void upsample411Scalar(const std::uint8_t* c, int n, std::uint8_t* out, int count) {
    if (n <= 0) return;
    // n samples can give at most 2n outputs; when count asks for more, the rest of out is left
    // unwritten.
    upsample411Range(c, n, out, 0, std::min(count, 2 * n));
}

#ifdef CORVANE_PACK_X86

// ---- SSE2 -----------------------------------------------------------------------------------

__attribute__((target("sse2"))) void pack422Sse2(const std::uint8_t* y, const std::uint8_t* cb,
                                                 const std::uint8_t* cr, std::uint8_t* dst,
                                                 int width) {
    int x = 0;
    // A block needs 16 luma and 8 samples of each chroma and writes 32 bytes, so the condition
    // keeps loads and stores inside the row. x stays a multiple of 16, which makes x / 2 an exact
    // chroma index.
    for (; x + 16 <= width; x += 16) {
        const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
        // Cb and Cr are interleaved first; interleaving that with luma then puts a chroma byte
        // before each Y. Swapping the operands of either step would change the byte order.
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(uv, yy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(uv, yy));
    }
    // The last 0 to 15 pixels start at an even x, so the scalar code begins on a whole chroma
    // pair.
    if (x < width) pack422Scalar(y + x, cb + x / 2, cr + x / 2, dst + 2 * x, width - x);
}

// The result is still 16-bit; the clamp to 255 comes from the caller's packus. That instruction
// reads its input as signed, which works because the shift leaves at most 16383. The saturating
// add stops 65534 and 65535 from wrapping to 0 and 1, so even out-of-range input matches to8.
__attribute__((target("sse2"))) inline __m128i to8x8Sse2(const std::uint16_t* p) {
    const __m128i two = _mm_set1_epi16(2);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_srli_epi16(_mm_adds_epu16(v, two), 2);
}

__attribute__((target("sse2"))) void pack422P10Sse2(const std::uint16_t* y,
                                                    const std::uint16_t* cb,
                                                    const std::uint16_t* cr, std::uint8_t* dst,
                                                    int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i yy = _mm_packus_epi16(to8x8Sse2(y + x), to8x8Sse2(y + x + 8));
        const __m128i u16 = to8x8Sse2(cb + x / 2);
        const __m128i v16 = to8x8Sse2(cr + x / 2);
        // Packing the register with itself just fills the upper half; the low unpack below uses
        // the first 8 bytes.
        const __m128i u = _mm_packus_epi16(u16, u16);
        const __m128i v = _mm_packus_epi16(v16, v16);
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), _mm_unpacklo_epi8(uv, yy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x + 16), _mm_unpackhi_epi8(uv, yy));
    }
    if (x < width) pack422P10Scalar(y + x, cb + x / 2, cr + x / 2, dst + 2 * x, width - x);
}

// Interior 4:1:1 samples k in [1, n - 1) in blocks of 8: each gives the even and odd 4:2:2 sample,
// stored as one 16-bit word (even in the low byte) so no byte interleave is needed.
__attribute__((target("sse2"))) void upsample411Sse2(const std::uint8_t* c, int n,
                                                     std::uint8_t* out, int count) {
    if (n <= 0) return;
    count = std::min(count, 2 * n);
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Starts at 1 because a block also loads c[k-1], which for k = 0 would lie before the row.
    int k = 1;
    // Block k..k+7 reads c[k-1 .. k+8] and writes out[2k .. 2k+15].
    for (; k + 9 <= n && 2 * k + 16 <= count; k += 8) {
        const __m128i prev = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k - 1)), zero);
        const __m128i mid = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k)), zero);
        const __m128i next = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k + 1)), zero);
        // The largest sum, 4 * 255 + 2 = 1022, fits easily in 16 bits, so plain adds are enough.
        const __m128i mid3 = _mm_add_epi16(_mm_add_epi16(mid, mid), mid);
        const __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, mid3), two), 2);
        const __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(next, mid3), two), 2);
        // Both results are at most 255, so the shifted odd values and the even ones share no bits.
        // x86 stores the low byte first, which puts the even sample at the lower address.
        const __m128i words = _mm_or_si128(even, _mm_slli_epi16(odd, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), words);
    }
    // The two outputs of sample 0, which the blocks skip. The minimum covers a count of 0 or 1.
    upsample411Range(c, n, out, 0, std::min(2, count));
    // Resumes at the first output no block wrote. With n = 20 and count = 40, blocks run at k = 1
    // and 9, leaving k = 17, so outputs 34 to 39 are made here. If no block ran, it starts at 2.
    upsample411Range(c, n, out, std::max(2 * k, 2), count);
}

// ---- AVX2 -----------------------------------------------------------------------------------

__attribute__((target("avx2"))) inline void interleave32Avx2(__m128i u, __m128i v, __m256i yy,
                                                             std::uint8_t* dst) {
    // uv holds the pairs for pixels 0-15 in its low lane and 16-31 in its high lane; the in-lane
    // unpacks then give pixels {0-7, 16-23} and {8-15, 24-31}, put back in order by the permutes.
    const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    const __m256i lo = _mm256_unpacklo_epi8(uv, yy);
    const __m256i hi = _mm256_unpackhi_epi8(uv, yy);
    // Selector 0x20 joins the low lanes of lo and hi (pixels 0-7 and 8-15); 0x31 below joins their
    // high lanes (16-23 and 24-31).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

__attribute__((target("avx2"))) void pack422Avx2(const std::uint8_t* y, const std::uint8_t* cb,
                                                 const std::uint8_t* cr, std::uint8_t* dst,
                                                 int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2));
        interleave32Avx2(u, v, yy, dst + 2 * x);
    }
    // The remainder goes down through the narrower versions: a width of 50 takes 32 pixels here,
    // 16 in SSE2 and 2 in the scalar code.
    if (x < width) pack422Sse2(y + x, cb + x / 2, cr + x / 2, dst + 2 * x, width - x);
}

// Sixteen-sample form of to8x8Sse2, with the same rounding and the same reliance on the caller's
// packus for the clamp.
__attribute__((target("avx2"))) inline __m256i to8x16Avx2(const std::uint16_t* p) {
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_srli_epi16(_mm256_adds_epu16(v, two), 2);
}

__attribute__((target("avx2"))) void pack422P10Avx2(const std::uint16_t* y,
                                                    const std::uint16_t* cb,
                                                    const std::uint16_t* cr, std::uint8_t* dst,
                                                    int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // packus works per lane; the 64-bit permute restores the sample order.
        const __m256i yy = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(to8x16Avx2(y + x), to8x16Avx2(y + x + 16)), 0xD8);
        const __m256i u16 = to8x16Avx2(cb + x / 2);
        const __m256i v16 = to8x16Avx2(cr + x / 2);
        // Packing u16 with itself leaves the 8-byte groups as A A B B. The permute makes them A B
        // A B, so the low 128 bits hold all 16 samples in order.
        const __m128i u = _mm256_castsi256_si128(
            _mm256_permute4x64_epi64(_mm256_packus_epi16(u16, u16), 0xD8));
        const __m128i v = _mm256_castsi256_si128(
            _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0xD8));
        interleave32Avx2(u, v, yy, dst + 2 * x);
    }
    if (x < width) pack422P10Sse2(y + x, cb + x / 2, cr + x / 2, dst + 2 * x, width - x);
}

__attribute__((target("avx2"))) void upsample411Avx2(const std::uint8_t* c, int n,
                                                     std::uint8_t* out, int count) {
    if (n <= 0) return;
    count = std::min(count, 2 * n);
    const __m256i two = _mm256_set1_epi16(2);
    int k = 1;
    // Block k..k+15 reads c[k-1 .. k+16] and writes out[2k .. 2k+31].
    for (; k + 17 <= n && 2 * k + 32 <= count; k += 16) {
        // This widening keeps the samples in order across both lanes, so unlike the packing code
        // no permute is needed before the store.
        const __m256i prev = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k - 1)));
        const __m256i mid = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k)));
        const __m256i next = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + 1)));
        const __m256i mid3 = _mm256_add_epi16(_mm256_add_epi16(mid, mid), mid);
        const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(prev, mid3), two), 2);
        const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(next, mid3), two), 2);
        const __m256i words = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), words);
    }
    upsample411Range(c, n, out, 0, std::min(2, count));
    // The scalar code takes the whole remainder, since the SSE2 version works from the start of a
    // row and cannot resume at k.
    upsample411Range(c, n, out, std::max(2 * k, 2), count);
}

#endif  // CORVANE_PACK_X86

// The entries are positional and share one signature per slot, so every set must list its
// functions in this same order.
const Kernels kScalar{"scalar", pack422Scalar, pack422P10Scalar, upsample411Scalar};
#ifdef CORVANE_PACK_X86
const Kernels kSse2{"sse2", pack422Sse2, pack422P10Sse2, upsample411Sse2};
const Kernels kAvx2{"avx2", pack422Avx2, pack422P10Avx2, upsample411Avx2};
#endif

}  // namespace

// Null means the build or the processor lacks the set, so callers must test the result; Scalar is
// always available. The tables are static, so a returned pointer stays valid.
const Kernels* kernelsFor(Isa isa) {
    switch (isa) {
        case Isa::Scalar:
            return &kScalar;
#ifdef CORVANE_PACK_X86
        case Isa::Sse2:
            // The kernels are compiled for their own target whatever the build flags, so this
            // run-time check is what keeps unsupported instructions from being executed.
            return __builtin_cpu_supports("sse2") ? &kSse2 : nullptr;
        case Isa::Avx2:
            return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
#else
        default:
            return nullptr;
#endif
    }
    return nullptr;
}

// Draws a rectangle of the picture, with dst at the rectangle's own first pixel. The caller must
// keep the rectangle inside both picture and destination; it is not clipped here. Refused
// arguments return silently with dst untouched.
void packPicture(const PlanarPicture& pic, int srcX, int srcY, int width, int height,
                 std::uint8_t* dst, std::ptrdiff_t dstStride, const Kernels& k) {
    constexpr int kMaxWidth = 16384;
    // An odd srcX would start in the middle of a chroma pair. The width limit bounds the two stack
    // rows below: at 16384 pixels, pairs is 8192.
    if (width <= 0 || height <= 0 || pic.width > kMaxWidth || (srcX & 1)) return;
    const int chromaHeight = (pic.height + 1) / 2;
    const int pairs = (pic.width + 1) / 2;
    // Rounded up so that a partial last group has its sample: a width of 722 gives 181 samples,
    // enough for the 361 pairs asked for.
    const int n411 = (pic.width + 3) / 4;
    std::uint8_t cb411[kMaxWidth / 2 + 32];
    std::uint8_t cr411[kMaxWidth / 2 + 32];
    // Widened before multiplying so that a large picture's offset cannot overflow int.
    auto row = [&](int plane, int line) { return pic.planes[plane] + static_cast<std::ptrdiff_t>(line) * pic.strides[plane]; };
    for (int i = 0; i < height; ++i) {
        const int sy = srcY + i;
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(i) * dstStride;
        switch (pic.layout) {
            case PictureLayout::Uyvy422:
                std::memcpy(out, row(0, sy) + 2 * srcX, 2 * static_cast<std::size_t>(width));
                break;
            case PictureLayout::Yuv422P:
                k.pack422(row(0, sy) + srcX, row(1, sy) + srcX / 2, row(2, sy) + srcX / 2, out, width);
                break;
            case PictureLayout::Yuv420P: {
                int line = chromaLineFor420(sy, pic.interlaced);
                while (line >= chromaHeight) line -= 2;  // a short last pair of field lines
                if (line < 0) line = chromaHeight - 1;
                k.pack422(row(0, sy) + srcX, row(1, line) + srcX / 2, row(2, line) + srcX / 2, out, width);
                break;
            }
            case PictureLayout::Yuv411P:
                // The row is upsampled from its start even when srcX is not 0, so each sample
                // blends with its true neighbours and a clipped drawing matches the same part of a
                // full one.
                k.upsample411(row(1, sy), n411, cb411, pairs);
                k.upsample411(row(2, sy), n411, cr411, pairs);
                k.pack422(row(0, sy) + srcX, cb411 + srcX / 2, cr411 + srcX / 2, out, width);
                break;
            case PictureLayout::Yuv422P10: {
                // Strides are in bytes, so the row address is found before the cast; srcX then
                // counts 16-bit samples.
                auto row16 = [&](int plane) { return reinterpret_cast<const std::uint16_t*>(row(plane, sy)); };
                k.pack422p10(row16(0) + srcX, row16(1) + srcX / 2, row16(2) + srcX / 2, out, width);
                break;
            }
        }
    }
}

const Kernels& bestKernels() {
    // Chosen once, on the first call; C++ makes this initialisation thread-safe, so later calls
    // from any thread just read the pointer.
    static const Kernels* best = [] {
        // Widest first, as the first supported set wins.
        for (Isa isa : {Isa::Avx2, Isa::Sse2}) {
            if (const Kernels* k = kernelsFor(isa)) return k;
        }
        return &kScalar;
    }();
    return *best;
}

}  // namespace platform::movie::pack
