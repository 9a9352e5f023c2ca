// SSE2 and AVX2 row loops of the pixel routines. SSE2 is part of every x86-64 processor; the
// AVX2 loops are compiled for that instruction set function by function and only called when
// the processor reports it. Both give exactly the bytes of the scalar rows in OSPixelOps.cpp.
#include "OSPixelOpsRows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

// Enables AVX2 for a single function, so the rest of the file is built for the baseline target and
// can run on processors without it.
#define OSPIXEL_AVX2 __attribute__((target("avx2")))

namespace {

// ---- SSE2 --------------------------------------------------------------------------------

void Sse2Fill32(uint8_t* row, uint32_t pattern, size_t words) {
    // The pattern already holds its bytes in memory order, so repeating the 32-bit value keeps
    // that order in the vector.
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(pattern));
    size_t i = 0;
    // Unaligned stores keep the kernel independent of the 16-byte alignment that the fills check;
    // the scalar loop below finishes up to three words.
    for (; i + 4 <= words; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i * 4), v);
    for (; i < words; ++i) std::memcpy(row + i * 4, &pattern, 4);
}

// d + (s - d) x a / 255 truncated toward zero, for 16-bit lanes with d, s, a in [0, 255]:
// |s - d| x a <= 65025, and for such n, n / 255 = (n x 0x8081) >> 23.
inline __m128i Sse2Towards(__m128i d, __m128i s, __m128i a) {
    // The absolute difference keeps the product unsigned. It can reach 65025, which fits 16 bits
    // only when read as unsigned.
    const __m128i magnitude = _mm_sub_epi16(_mm_max_epi16(s, d), _mm_min_epi16(s, d));
    const __m128i product = _mm_mullo_epi16(magnitude, a);
    // mulhi supplies the first 16 bits of the shift and srli the other 7. For d = 100, s = 50, a =
    // 128 the product is 6400 and q is 25.
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(product, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    const __m128i negative = _mm_cmpgt_epi16(d, s);
    // XOR and subtract with an all-ones mask negates q where d > s. Negating after the division is
    // what truncates toward zero, as BlendTowards does: the example ends at 100 - 25 = 75.
    return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(q, negative), negative));
}

// Packs two signed 16-bit coefficients into each 32-bit lane for the multiply-add. The low one is
// masked because its sign bits would otherwise overwrite the high one: -4857 must contribute just
// 0xED07.
inline __m128i Sse2Coefficients(int32_t low, int32_t high) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
}

// Eight ARGB pixels over four '2vuy' pairs.
inline void Sse2AlphaCopy8(uint8_t* d, const uint8_t* s, __m128i offset) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i lowBytes = _mm_set1_epi32(0xFF), evenBytes = _mm_set1_epi32(0x00FF00FF);
    // A is the lowest byte of each little-endian 32-bit pixel, so the mask isolates it, and the
    // pack lines up the eight alphas in pixel order.
    const __m128i a16 = _mm_packs_epi32(_mm_and_si128(p0, lowBytes), _mm_and_si128(p1, lowBytes));
    // The offset was clamped to +-255 by the caller, so the difference lies within -255 to 510 and
    // cannot wrap in 16 bits before it is clamped.
    const __m128i alpha =
        _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(a16, offset), _mm_setzero_si128()), _mm_set1_epi16(255));
    // Zero alpha in all eight lanes would write back the destination unchanged, so the conversion
    // and the store can be skipped. One non-zero lane sends the whole block through the full path.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(alpha, _mm_setzero_si128())) == 0xFFFF) return;  // nothing shows

    // Per pixel, the 32-bit lanes A | G << 16 and R | B << 16 feed the multiply-adds.
    const __m128i ag0 = _mm_and_si128(p0, evenBytes), rb0 = _mm_and_si128(_mm_srli_epi32(p0, 8), evenBytes);
    const __m128i ag1 = _mm_and_si128(p1, evenBytes), rb1 = _mm_and_si128(_mm_srli_epi32(p1, 8), evenBytes);
    auto convert = [&](int32_t cr, int32_t cg, int32_t cb) {
        // Alpha shares a lane with green, so it gets coefficient 0 and drops out of the sum.
        const __m128i rbC = Sse2Coefficients(cr, cb), agC = Sse2Coefficients(0, cg);
        // The arithmetic shift floors negative chroma sums just as the scalar >> does; adding a
        // rounding term here would change the bytes.
        const __m128i v0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rb0, rbC), _mm_madd_epi16(ag0, agC)), 15);
        const __m128i v1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rb1, rbC), _mm_madd_epi16(ag1, agC)), 15);
        return _mm_packs_epi32(v0, v1);
    };
    const __m128i y = _mm_add_epi16(convert(kOSPixel_YR, kOSPixel_YG, kOSPixel_YB), _mm_set1_epi16(16));
    const __m128i cb = _mm_add_epi16(convert(kOSPixel_CbR, kOSPixel_CbG, kOSPixel_CbB), _mm_set1_epi16(128));
    const __m128i cr = _mm_add_epi16(convert(kOSPixel_CrR, kOSPixel_CrG, kOSPixel_CrB), _mm_set1_epi16(128));

    // Chroma and alpha of each pair's first pixel, then interleaved with the lumas.
    const __m128i evenWords = _mm_set1_epi32(0xFFFF);
    // Each 32-bit lane covers one pair. The mask keeps Cb of the first pixel, and the left shift
    // moves its Cr up while pushing out the second pixel's Cr.
    const __m128i chroma = _mm_or_si128(_mm_and_si128(cb, evenWords), _mm_slli_epi32(cr, 16));
    const __m128i evenAlpha = _mm_and_si128(alpha, evenWords);
    // The first pixel's alpha is doubled to stand beside both Cb and Cr.
    const __m128i pairAlpha = _mm_or_si128(evenAlpha, _mm_slli_epi32(evenAlpha, 16));
    // Interleaving chroma with luma yields Cb, Y0, Cr, Y1, the byte order of the destination.
    const __m128i sourceLow = _mm_unpacklo_epi16(chroma, y), sourceHigh = _mm_unpackhi_epi16(chroma, y);
    // The same interleave gives the weights a0, a0, a0, a1 for each pair, so each alpha falls in
    // the lane of the value it scales.
    const __m128i alphaLow = _mm_unpacklo_epi16(pairAlpha, alpha), alphaHigh = _mm_unpackhi_epi16(pairAlpha, alpha);

    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i zero = _mm_setzero_si128();
    // The destination bytes are widened in memory order, which the 128-bit unpacks above also
    // preserve, so no reordering is needed before the store.
    const __m128i low = Sse2Towards(_mm_unpacklo_epi8(dv, zero), sourceLow, alphaLow);
    const __m128i high = Sse2Towards(_mm_unpackhi_epi8(dv, zero), sourceHigh, alphaHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}

// There is no tail loop: the count must be a multiple of 8, which TwoVUYAlphaCopy enforces on the
// width. Each step advances 32 source bytes and 16 destination bytes.
void Sse2AlphaCopy(uint8_t* d, const uint8_t* s, size_t pixels, int32_t offset) {
    const __m128i off = _mm_set1_epi16(static_cast<short>(offset));
    for (size_t i = 0; i < pixels; i += 8) Sse2AlphaCopy8(d + i * 2, s + i * 4, off);
}

// (x x w + 16384) >> 15 in 16-bit lanes, x in [-255, 255], w in [0, 32767].
inline __m128i Sse2MulRound15(__m128i x, __m128i w) {
    // A product can reach 255 * 32767, far beyond 16 bits, so its low and high halves are computed
    // apart and joined by the unpacks into full 32-bit values.
    const __m128i lo = _mm_mullo_epi16(x, w), hi = _mm_mulhi_epi16(x, w);
    const __m128i round = _mm_set1_epi32(16384);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    return _mm_packs_epi32(p0, p1);
}

// Two pixels (16-bit lanes A R G B A R G B) with their two weight words (OSPixel_BlendWeights) in the low 64 bits.
inline __m128i Sse2Blend2(__m128i d16, __m128i s16, __m128i entries) {
    const __m128i both = _mm_unpacklo_epi32(entries, entries);  // w0 a0 w0 a0 w1 a1 w1 a1
    // Spreads each pixel's weight over its four lanes; the next line does the same with the result
    // alpha from the upper word of the entry.
    const __m128i weight = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 1, 1, 1)), _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i colour = _mm_add_epi16(d16, Sse2MulRound15(_mm_sub_epi16(s16, d16), weight));
    // The arguments run from the highest lane down, so the -1 values mark lanes 0 and 4, the A
    // lanes of the two pixels. The colour formula also ran in those lanes, and its result there is
    // discarded.
    const __m128i alphaLanes = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    return _mm_or_si128(_mm_and_si128(alphaLanes, alpha), _mm_andnot_si128(alphaLanes, colour));
}

// Two pixels over an opaque destination: the result stays opaque and the weight
// (As x 255 x 32768 + 32512) / 65025 equals ((As x 257 + 1) >> 1), less 1 at 32768.
inline __m128i Sse2BlendOverOpaque(__m128i d16, __m128i s16) {
    // With an opaque destination the denominator is always 65025, so no division is needed.
    // Averaging with zero computes (x + 1) >> 1: As = 128 gives 32896 and then 16448. The product
    // peaks at 255 * 257 = 65535, so it does not wrap.
    __m128i w = _mm_avg_epu16(_mm_mullo_epi16(s16, _mm_set1_epi16(257)), _mm_setzero_si128());
    // Only As = 255 reaches 32768, which a signed 16-bit multiply would read as negative;
    // subtracting the top bit brings it to 32767 and leaves smaller weights alone.
    w = _mm_sub_epi16(w, _mm_srli_epi16(w, 15));
    // The weight was computed in the colour lanes as well, but only the one from the A lane is
    // meaningful, so it is copied over the other three.
    const __m128i weight = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i colour = _mm_add_epi16(d16, Sse2MulRound15(_mm_sub_epi16(s16, d16), weight));
    return _mm_or_si128(colour, _mm_set_epi16(0, 0, 0, 255, 0, 0, 0, 255));  // the alpha lanes hold at most 255: now 255
}

// OSPixel_BlendWeights for four pixels (32-bit lanes holding As and Ad). The division is
// estimated in single precision and then corrected to the exact integer quotient.
inline __m128i Sse2Weights(__m128i sa, __m128i da) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    // Forms As * 255 as As * 256 - As, avoiding a 32-bit multiply, which SSE2 lacks.
    const __m128i sa255 = _mm_sub_epi32(_mm_slli_epi32(sa, 8), sa);
    // Lanes below 2^16 multiply exactly with 16-bit products: low half plus high half << 16.
    auto mul = [](__m128i a, __m128i b) {
        return _mm_add_epi32(_mm_mullo_epi16(a, b), _mm_slli_epi32(_mm_mulhi_epu16(a, b), 16));
    };
    const __m128i destinationPart = mul(da, _mm_sub_epi32(_mm_set1_epi32(255), sa));
    const __m128i denominator = _mm_add_epi32(sa255, destinationPart);
    // The largest numerator is 65025 * 32768 + 32512, just under 2^31, so it is still positive as
    // a signed integer for the float conversion below.
    const __m128i numerator = _mm_add_epi32(_mm_slli_epi32(sa255, 15), _mm_srli_epi32(denominator, 1));
    // Float rounding disturbs a quotient of at most 32768 by far less than one, so truncation
    // lands at most one away from the exact value. Where both alphas are 0 this is 0 / 0, and the
    // conversion returns 0x80000000.
    __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(numerator), _mm_cvtepi32_ps(denominator)));
    // The mask meets the 16-bit limit of mul and also turns the 0x80000000 of a zero-denominator
    // lane into 0.
    __m128i r = _mm_sub_epi32(numerator, mul(_mm_and_si128(q, _mm_set1_epi32(0xFFFF)), denominator));
    // A negative remainder means the estimate was one too high. The comparison yields -1 in such
    // lanes, so adding it lowers q, and the remainder is raised by one denominator to match.
    const __m128i low = _mm_cmpgt_epi32(zero, r);
    q = _mm_add_epi32(q, low);
    r = _mm_add_epi32(r, _mm_and_si128(low, denominator));
    // A remainder of at least one denominator means the estimate was one too low; subtracting the
    // -1 mask raises q.
    q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, _mm_sub_epi32(denominator, one)));
    const __m128i limit = _mm_set1_epi32(32767);
    // A compare and select stands in for a 32-bit minimum, which SSE2 does not have. The cap keeps
    // the weight positive in the signed 16-bit multiplies that use it.
    const __m128i over = _mm_cmpgt_epi32(q, limit);
    q = _mm_or_si128(_mm_andnot_si128(over, q), _mm_and_si128(over, limit));
    // With both alphas 0 the weight must be 0, as in OSPixel_BlendWeights; this replaces whatever
    // the division left in such lanes.
    q = _mm_andnot_si128(_mm_cmpeq_epi32(denominator, zero), q);
    const __m128i x = _mm_add_epi32(destinationPart, _mm_set1_epi32(127));
    // Divides by 255 with the same multiply and shift as Sse2Towards. x is at most 65152, so it
    // still fits the unsigned 16-bit multiply.
    const __m128i alpha = _mm_add_epi32(sa, _mm_srli_epi32(_mm_mulhi_epu16(x, _mm_set1_epi32(0x8081)), 7));
    return _mm_or_si128(q, _mm_slli_epi32(alpha, 16));
}

// Four pixels: skipped when no source pixel shows, copied when all are opaque.
inline void Sse2Blend4(uint8_t* d, const uint8_t* s) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i sourceAlpha = _mm_and_si128(sv, lowByte);
    // The two source-only shortcuts come before the destination is loaded, so blocks that are
    // fully transparent or fully opaque need no destination read. Both give what the full formula
    // gives.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sourceAlpha, _mm_setzero_si128())) == 0xFFFF) return;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sourceAlpha, lowByte)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
        return;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i destinationAlpha = _mm_and_si128(dv, lowByte);
    const __m128i zero = _mm_setzero_si128();
    // This shortcut needs all four destination pixels opaque; a single translucent one sends the
    // block to the general path with its division.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(destinationAlpha, lowByte)) == 0xFFFF) {
        const __m128i low = Sse2BlendOverOpaque(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
        const __m128i high = Sse2BlendOverOpaque(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
        return;
    }
    const __m128i entries = Sse2Weights(sourceAlpha, destinationAlpha);
    // The first two entries serve the low pixels. The call after it moves the other two down,
    // because Sse2Blend2 reads only the low 64 bits.
    const __m128i low = Sse2Blend2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), entries);
    const __m128i high = Sse2Blend2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero),
                                    _mm_unpackhi_epi64(entries, entries));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}

// Finishes the pixels left over from a vector loop through the scalar reference itself, so the
// tail cannot differ from it.
void BlendTail(uint8_t* d, const uint8_t* s, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) OSPixel_BlendPixel(d + i * 4, s + i * 4);
}

void Sse2AlphaBlend(uint8_t* d, const uint8_t* s, size_t pixels) {
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) Sse2Blend4(d + i * 4, s + i * 4);
    BlendTail(d + i * 4, s + i * 4, pixels - i);
}

// ---- AVX2 --------------------------------------------------------------------------------

OSPIXEL_AVX2 void Avx2Fill32(uint8_t* row, uint32_t pattern, size_t words) {
    const __m256i v = _mm256_set1_epi32(static_cast<int32_t>(pattern));
    size_t i = 0;
    for (; i + 8 <= words; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i * 4), v);
    // At most 7 words remain, so one half-width store leaves no more than three for the scalar
    // loop.
    if (i + 4 <= words) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i * 4), _mm256_castsi256_si128(v));
        i += 4;
    }
    for (; i < words; ++i) std::memcpy(row + i * 4, &pattern, 4);
}

// Sixteen lanes of the same steps as Sse2Towards. The two must stay in step, because Avx2AlphaCopy
// uses both forms within one row.
OSPIXEL_AVX2 inline __m256i Avx2Towards(__m256i d, __m256i s, __m256i a) {
    const __m256i magnitude = _mm256_sub_epi16(_mm256_max_epi16(s, d), _mm256_min_epi16(s, d));
    const __m256i product = _mm256_mullo_epi16(magnitude, a);
    const __m256i q =
        _mm256_srli_epi16(_mm256_mulhi_epu16(product, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
    const __m256i negative = _mm256_cmpgt_epi16(d, s);
    return _mm256_add_epi16(d, _mm256_sub_epi16(_mm256_xor_si256(q, negative), negative));
}

OSPIXEL_AVX2 inline __m256i Avx2Coefficients(int32_t low, int32_t high) {
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
}

// Sixteen ARGB pixels over eight '2vuy' pairs. The 128-bit halves of the packed vectors hold
// pixels 0-3 and 8-11 (low half) and 4-7 and 12-15 (high half); the destination is widened
// in the matching order and the result put back in memory order at the end.
OSPIXEL_AVX2 inline void Avx2AlphaCopy16(uint8_t* d, const uint8_t* s, __m256i offset) {
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i lowBytes = _mm256_set1_epi32(0xFF), evenBytes = _mm256_set1_epi32(0x00FF00FF);
    // The 256-bit pack works inside each 128-bit half, so the alphas come out as pixels 0-3, 8-11,
    // 4-7, 12-15. The packs in convert give the same order, which keeps colour and alpha lanes
    // matched.
    const __m256i a16 = _mm256_packs_epi32(_mm256_and_si256(p0, lowBytes), _mm256_and_si256(p1, lowBytes));
    const __m256i alpha = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(a16, offset), _mm256_setzero_si256()),
                                           _mm256_set1_epi16(255));
    if (_mm256_testz_si256(alpha, alpha)) return;  // nothing shows

    const __m256i ag0 = _mm256_and_si256(p0, evenBytes), rb0 = _mm256_and_si256(_mm256_srli_epi32(p0, 8), evenBytes);
    const __m256i ag1 = _mm256_and_si256(p1, evenBytes), rb1 = _mm256_and_si256(_mm256_srli_epi32(p1, 8), evenBytes);
    // A lambda is a function of its own and does not take over the target of the enclosing one, so
    // the attribute is repeated; otherwise the AVX2 intrinsics could not be inlined into it.
    auto convert = [&](int32_t cr, int32_t cg, int32_t cb) OSPIXEL_AVX2 {
        const __m256i rbC = Avx2Coefficients(cr, cb), agC = Avx2Coefficients(0, cg);
        const __m256i v0 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb0, rbC), _mm256_madd_epi16(ag0, agC)), 15);
        const __m256i v1 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb1, rbC), _mm256_madd_epi16(ag1, agC)), 15);
        return _mm256_packs_epi32(v0, v1);
    };
    const __m256i y = _mm256_add_epi16(convert(kOSPixel_YR, kOSPixel_YG, kOSPixel_YB), _mm256_set1_epi16(16));
    const __m256i cb = _mm256_add_epi16(convert(kOSPixel_CbR, kOSPixel_CbG, kOSPixel_CbB), _mm256_set1_epi16(128));
    const __m256i cr = _mm256_add_epi16(convert(kOSPixel_CrR, kOSPixel_CrG, kOSPixel_CrB), _mm256_set1_epi16(128));

    const __m256i evenWords = _mm256_set1_epi32(0xFFFF);
    const __m256i chroma = _mm256_or_si256(_mm256_and_si256(cb, evenWords), _mm256_slli_epi32(cr, 16));
    const __m256i evenAlpha = _mm256_and_si256(alpha, evenWords);
    const __m256i pairAlpha = _mm256_or_si256(evenAlpha, _mm256_slli_epi32(evenAlpha, 16));
    // Unpacking inside the halves undoes the pack order: the low result holds pixels 0-7 and the
    // high one 8-15, each already in memory order.
    const __m256i sourceLow = _mm256_unpacklo_epi16(chroma, y), sourceHigh = _mm256_unpackhi_epi16(chroma, y);
    const __m256i alphaLow = _mm256_unpacklo_epi16(pairAlpha, alpha);
    const __m256i alphaHigh = _mm256_unpackhi_epi16(pairAlpha, alpha);

    // The widening load keeps memory order across the halves, which is why d0 pairs with sourceLow
    // and d1 with sourceHigh.
    const __m256i d0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    const __m256i d1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16)));
    const __m256i packed = _mm256_packus_epi16(Avx2Towards(d0, sourceLow, alphaLow), Avx2Towards(d1, sourceHigh, alphaHigh));
    // packus interleaves the halves again, leaving the quarters as pixels 0-3, 8-11, 4-7, 12-15;
    // swapping the middle two restores memory order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

OSPIXEL_AVX2 void Avx2AlphaCopy(uint8_t* d, const uint8_t* s, size_t pixels, int32_t offset) {
    const __m256i off = _mm256_set1_epi16(static_cast<short>(offset));
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) Avx2AlphaCopy16(d + i * 2, s + i * 4, off);
    // The count is a multiple of 8, so what remains is either nothing or exactly one block of
    // eight.
    if (i < pixels) Sse2AlphaCopy8(d + i * 2, s + i * 4, _mm256_castsi256_si128(off));
}

// Two pixels per 128-bit half, with their weight words at the matching places.
OSPIXEL_AVX2 inline __m256i Avx2Blend(__m256i d16, __m256i s16, __m256i both) {
    const __m256i weight = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(both, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(both, _MM_SHUFFLE(1, 1, 1, 1)), _MM_SHUFFLE(1, 1, 1, 1));
    // mulhrs computes (x * w + 16384) >> 15 in one instruction, the same integer as
    // Sse2MulRound15. It reads the weight as signed, so it too depends on the cap of 32767.
    const __m256i colour = _mm256_add_epi16(d16, _mm256_mulhrs_epi16(_mm256_sub_epi16(s16, d16), weight));
    const __m256i alphaLanes = _mm256_set_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
    return _mm256_blendv_epi8(colour, alpha, alphaLanes);
}

// Uses the closed-form weight of Sse2BlendOverOpaque, so it is valid only when each destination
// pixel in the vector has alpha 255.
OSPIXEL_AVX2 inline __m256i Avx2BlendOverOpaque(__m256i d16, __m256i s16) {
    __m256i w = _mm256_avg_epu16(_mm256_mullo_epi16(s16, _mm256_set1_epi16(257)), _mm256_setzero_si256());
    w = _mm256_sub_epi16(w, _mm256_srli_epi16(w, 15));
    const __m256i weight = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i colour = _mm256_add_epi16(d16, _mm256_mulhrs_epi16(_mm256_sub_epi16(s16, d16), weight));
    return _mm256_or_si256(colour, _mm256_set_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255));
}

OSPIXEL_AVX2 inline __m256i Avx2Weights(__m256i sa, __m256i da) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i sa255 = _mm256_sub_epi32(_mm256_slli_epi32(sa, 8), sa);
    const __m256i destinationPart = _mm256_mullo_epi32(da, _mm256_sub_epi32(_mm256_set1_epi32(255), sa));
    const __m256i denominator = _mm256_add_epi32(sa255, destinationPart);
    const __m256i numerator = _mm256_add_epi32(_mm256_slli_epi32(sa255, 15), _mm256_srli_epi32(denominator, 1));
    __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), _mm256_cvtepi32_ps(denominator)));
    // AVX2 has a full 32-bit multiply, so q needs no mask here: in a lane with a zero denominator
    // the product is 0 whatever q holds.
    __m256i r = _mm256_sub_epi32(numerator, _mm256_mullo_epi32(q, denominator));
    const __m256i low = _mm256_cmpgt_epi32(zero, r);
    q = _mm256_add_epi32(q, low);
    r = _mm256_add_epi32(r, _mm256_and_si256(low, denominator));
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(denominator, one)));
    q = _mm256_min_epi32(q, _mm256_set1_epi32(32767));
    // Must follow the corrections and the minimum, since those still alter q in lanes with a zero
    // denominator.
    q = _mm256_andnot_si256(_mm256_cmpeq_epi32(denominator, zero), q);
    const __m256i x = _mm256_add_epi32(destinationPart, _mm256_set1_epi32(127));
    const __m256i alpha = _mm256_add_epi32(sa, _mm256_srli_epi32(_mm256_mulhi_epu16(x, _mm256_set1_epi32(0x8081)), 7));
    return _mm256_or_si256(q, _mm256_slli_epi32(alpha, 16));
}

OSPIXEL_AVX2 void Avx2AlphaBlend(uint8_t* d, const uint8_t* s, size_t pixels) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        uint8_t* dp = d + i * 4;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        const __m256i sourceAlpha = _mm256_and_si256(sv, lowByte);
        // The shortcuts use continue where Sse2Blend4 returns, because this loop body handles just
        // one block of the row.
        if (_mm256_testz_si256(sourceAlpha, sourceAlpha)) continue;
        // Comparing with -1 tests all 32 mask bits, so the eight pixels must all be opaque for the
        // plain copy.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sourceAlpha, lowByte)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
        const __m256i destinationAlpha = _mm256_and_si256(dv, lowByte);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(destinationAlpha, lowByte)) == -1) {
            const __m256i low = Avx2BlendOverOpaque(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
            const __m256i high = Avx2BlendOverOpaque(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_packus_epi16(low, high));
            continue;
        }
        const __m256i entries = Avx2Weights(sourceAlpha, destinationAlpha);
        // Halves: pixels 0,1 | 4,5 and 2,3 | 6,7, as the byte unpacks lay them out.
        const __m256i low = Avx2Blend(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero),
                                      _mm256_unpacklo_epi32(entries, entries));
        const __m256i high = Avx2Blend(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero),
                                       _mm256_unpackhi_epi32(entries, entries));
        // No permute is needed, unlike in Avx2AlphaCopy16: the bytes were unpacked within the
        // halves and packus packs them within the halves, so the order cancels out.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), _mm256_packus_epi16(low, high));
    }
    // One SSE2 block takes four of the up to seven remaining pixels, leaving at most three for the
    // scalar tail.
    if (i + 4 <= pixels) {
        Sse2Blend4(d + i * 4, s + i * 4);
        i += 4;
    }
    BlendTail(d + i * 4, s + i * 4, pixels - i);
}

const OSPixelRowKernels kSse2Rows = {Sse2Fill32, Sse2AlphaCopy, Sse2AlphaBlend};
const OSPixelRowKernels kAvx2Rows = {Avx2Fill32, Avx2AlphaCopy, Avx2AlphaBlend};

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a
// namespace-scope const would be private to this file and OSPixelOps.cpp could not link to it.
const OSPixelRowKernels* const kOSPixelRows_SSE2 = &kSse2Rows;
const OSPixelRowKernels* const kOSPixelRows_AVX2 = &kAvx2Rows;

bool OSPixel_CPUHasAVX2() {
    // The static caches the answer, so the processor is queried once however often
    // OSPixel_Routines asks.
    static const bool has = [] {
        // Sets up the compiler's processor data explicitly, which matters if the first query comes
        // while static objects are still being constructed.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#else

// On other processors both sets are null, so OSPixel_Routines returns nullptr for them and
// OSPixel_BestISA settles on scalar.
const OSPixelRowKernels* const kOSPixelRows_SSE2 = nullptr;
const OSPixelRowKernels* const kOSPixelRows_AVX2 = nullptr;
bool OSPixel_CPUHasAVX2() { return false; }

#endif
