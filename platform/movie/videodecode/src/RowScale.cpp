// Horizontal scaling of 8-bit planes with libswscale's own filter, learnt from libswscale.
#include "platform/movie/RowScale.h"

#include "platform/movie/UyvyPack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANE_ROWSCALE_X86 1
#endif

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::movie::rowscale {

namespace {

// One output sample as libswscale makes it: 15-bit intermediate, then one vertical tap to 8 bits.
inline std::uint8_t outputSample(int sum) {
    // With 1.0 = 16384, a flat area of 200 sums to 3276800; shifted by 7 that is 25600, and (25600
    // + 64) >> 7 gives 200 again. Negative coefficients can push the sum below 0 and overshoot can
    // push it past 255, hence the clip at both ends.
    int v = sum >> 7;
    if (v > 32767) v = 32767;
    v = (v + 64) >> 7;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The scalar reference, for output samples from up to but not including to. Both src and dst point
// at the start of their rows, whatever the range. It reads kTaps bytes from first[i] on, which
// readFilter keeps inside the source row. The int sum can't overflow: four products of at most 255
// x 32768 stay near 33 million.
void scaleRange(const PlaneFilter& f, const std::uint8_t* src, std::uint8_t* dst, int from, int to) {
    for (int i = from; i < to; ++i) {
        const std::uint8_t* s = src + f.first[static_cast<std::size_t>(i)];
        const std::int16_t* c = f.coef.data() + static_cast<std::size_t>(i) * kTaps;
        int sum = 0;
        for (int j = 0; j < kTaps; ++j) sum += static_cast<int>(s[j]) * c[j];
        dst[i] = outputSample(sum);
    }
}

#ifdef CORVANE_ROWSCALE_X86
__attribute__((target("avx2"))) inline __m256i groupSums(const PlaneFilter::Group& g, const std::uint8_t* src) {
    // The same 16 source bytes go into both halves of the register because the byte shuffle can't
    // cross from one 128-bit lane to the other.
    const __m256i s = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + g.base)));
    const __m256i lo = _mm256_shuffle_epi8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.lowPairs)));
    const __m256i hi = _mm256_shuffle_epi8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.highPairs)));
    // Each madd multiplies 16-bit pairs and adds neighbours, so lo gives s0*c0 + s1*c1 and hi
    // gives s2*c2 + s3*c3 for each output sample. Their sum is the four-tap sum, samples 0-3 in
    // the low lane and 4-7 in the high one.
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(lo, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.lowCoef))),
                                         _mm256_madd_epi16(hi, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.highCoef))));
    return _mm256_srai_epi32(sum, 7);
}

// Sixteen output samples (two groups): the sums saturated to 16 bits as libswscale's
// intermediates are, rounded and clipped to bytes as its 8-bit output is.
__attribute__((target("avx2"))) inline __m128i sixteenSamples(const PlaneFilter::Group& a, const PlaneFilter::Group& b,
                                                             const std::uint8_t* src) {
    // The pack works lane by lane and leaves a0-3 b0-3 | a4-7 b4-7; the permute below swaps the
    // two middle quarters to give a0-7 b0-7. Its saturation at 32767 is the cap that outputSample
    // applies by hand.
    __m256i w = _mm256_packs_epi32(groupSums(a, src), groupSums(b, src));
    w = _mm256_permute4x64_epi64(w, 0xD8);
    // The addition must saturate: 32767 + 64 would wrap to a negative number and come out as 0,
    // while held at 32767 it shifts down to 255.
    w = _mm256_srai_epi16(_mm256_adds_epi16(w, _mm256_set1_epi16(64)), 7);
    return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}

// Works through the groups two at a time, so f must have been through prepare(). It gives the
// bytes of scaleRange, which it also calls for what the vector code can't do.
__attribute__((target("avx2"))) void scaleRowAvx2(const PlaneFilter& f, const std::uint8_t* src, std::uint8_t* dst) {
    const int pairs = f.dstW / 16;
    for (int p = 0; p < pairs; ++p) {
        const PlaneFilter::Group& a = f.groups[static_cast<std::size_t>(2 * p)];
        const PlaneFilter::Group& b = f.groups[static_cast<std::size_t>(2 * p + 1)];
        // One group that can't be loaded as 16 bytes sends just these sixteen samples to the
        // scalar code; later pairs still use the vector path.
        if (!a.vector || !b.vector) {
            scaleRange(f, src, dst, 16 * p, 16 * p + 16);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * p), sixteenSamples(a, b, src));
    }
    // The tail includes a last group without a partner: with dstW = 1000 there are 62 pairs for
    // 992 samples, and the other 8 are done here.
    scaleRange(f, src, dst, 16 * pairs, f.dstW);
}

// Eight output samples of a group rounded to 8 bits but for the clip: (sum + 8192) >> 14 is
// libswscale's two roundings ((sum >> 7) + 64) >> 7 in one, and where its 16-bit saturation
// would bite the result is past 255 either way, which the byte packing clips as it does.
__attribute__((target("avx2"))) inline __m256i groupRounded(const PlaneFilter::Group& g, const std::uint8_t* src) {
    const __m256i s = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + g.base)));
    const __m256i lo = _mm256_shuffle_epi8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.lowPairs)));
    const __m256i hi = _mm256_shuffle_epi8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.highPairs)));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(lo, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.lowCoef))),
                                         _mm256_madd_epi16(hi, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.highCoef))));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8192)), 14);
}

// Four groups' 32 bytes in their order: each group's lanes hold its samples 0-3 and 4-7, so the
// packed bytes come out as dwords a0 b0 c0 d0 | a1 b1 c1 d1 and are put back in one permute.
__attribute__((target("avx2"))) inline __m256i thirtyTwoSamples(__m256i a, __m256i b, __m256i c, __m256i d) {
    // The first packs saturate to signed 16 bits, which keeps a value that is too large or
    // negative on its side of the byte range, so the unsigned pack still clips it to 255 or 0.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 32 pixels per step straight to '2vuy': 32 luma and 16 of each chroma sample, interleaved in
// registers (Cb Y Cr Y). Steps a group of which cannot be loaded whole, and the row's tail, go
// through the plain rows.
__attribute__((target("avx2"))) void scalePackAvx2(const Filter422& f, const std::uint8_t* y, const std::uint8_t* cb,
                                                  const std::uint8_t* cr, std::uint8_t* out, int width,
                                                  std::uint8_t* rows) {
    // A step uses four luma groups and two chroma groups. Taking the minimum with both filters'
    // sizes keeps the group indexes in range: for 1920 pixels there are 60 steps, and the last
    // uses luma groups 236 to 239 and chroma groups 118 and 119.
    const int steps = std::min(width / 32, std::min(f.luma.dstW / 32, f.chroma.dstW / 16));
    auto g = [](const PlaneFilter& p, int i) -> const PlaneFilter::Group& { return p.groups[static_cast<std::size_t>(i)]; };
    int done = 0;
    for (int s = 0; s < steps; ++s) {
        const bool vector = g(f.luma, 4 * s).vector && g(f.luma, 4 * s + 1).vector && g(f.luma, 4 * s + 2).vector &&
                            g(f.luma, 4 * s + 3).vector && g(f.chroma, 2 * s).vector && g(f.chroma, 2 * s + 1).vector;
        // This stops the vector loop instead of skipping a step, because done is a single
        // boundary: all pixels from there to width go through the plain rows below.
        if (!vector) break;
        const __m256i luma = thirtyTwoSamples(groupRounded(g(f.luma, 4 * s), y), groupRounded(g(f.luma, 4 * s + 1), y),
                                              groupRounded(g(f.luma, 4 * s + 2), y), groupRounded(g(f.luma, 4 * s + 3), y));
        // Both chroma planes share one filter and one register: the 16 Cb samples end up in the
        // low half and the 16 Cr samples in the high half.
        const __m256i chroma = thirtyTwoSamples(groupRounded(g(f.chroma, 2 * s), cb), groupRounded(g(f.chroma, 2 * s + 1), cb),
                                                groupRounded(g(f.chroma, 2 * s), cr), groupRounded(g(f.chroma, 2 * s + 1), cr));
        const __m128i y0 = _mm256_castsi256_si128(luma), y1 = _mm256_extracti128_si256(luma, 1);
        const __m128i u = _mm256_castsi256_si128(chroma), v = _mm256_extracti128_si256(chroma, 1);
        // First Cb and Cr are interleaved to Cb0 Cr0 Cb1 Cr1, then the luma goes between them
        // below, giving Cb0 Y0 Cr0 Y1. The four stores write 64 bytes for 32 pixels.
        const __m128i uv0 = _mm_unpacklo_epi8(u, v), uv1 = _mm_unpackhi_epi8(u, v);
        __m128i* o = reinterpret_cast<__m128i*>(out + 64 * s);
        _mm_storeu_si128(o, _mm_unpacklo_epi8(uv0, y0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(uv0, y0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(uv1, y1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(uv1, y1));
        done = 32 * (s + 1);
    }
    // done is a multiple of 32, so done / 2 is exactly the first chroma sample not yet written.
    // The scratch rows are filled at their absolute positions, so x indexes them as it does the
    // picture.
    if (done < width) {
        std::uint8_t* ry = rows;
        // The 64 bytes of spacing after each row belong to the 3 * 64 that rowBytes adds; the two
        // must change together.
        std::uint8_t* ru = ry + f.luma.dstW + 64;
        std::uint8_t* rv = ru + f.chroma.dstW + 64;
        scaleRange(f.luma, y, ry, done, width);
        scaleRange(f.chroma, cb, ru, done / 2, (width + 1) / 2);
        scaleRange(f.chroma, cr, rv, done / 2, (width + 1) / 2);
        for (int x = done; x + 1 < width; x += 2) {
            std::uint8_t* o = out + 2 * x;
            o[0] = ru[x / 2];
            o[1] = ry[x];
            o[2] = rv[x / 2];
            o[3] = ry[x + 1];
        }
    }
}
#endif

// ---- learning the filter from libswscale

SwsContext* makeContext(int srcW, int dstW, int height, AVPixelFormat dstFormat, int flags, int srcVChrPos) {
    // The caller owns the returned context and frees it with sws_freeContext. Source and output
    // get the same height, so the scaling is horizontal only. The options have to be set before
    // sws_init_context, which builds the filters from them.
    SwsContext* sws = sws_alloc_context();
    if (!sws) return nullptr;
    av_opt_set_int(sws, "threads", 1, 0);
    av_opt_set_int(sws, "srcw", srcW, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV422P, 0);
    av_opt_set_int(sws, "dstw", dstW, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", dstFormat, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "src_v_chr_pos", srcVChrPos, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

// An owned 4:2:2 picture, zero-filled, with chroma widths rounded up for an odd luma width.
// Strides are in bytes and include 64 spare bytes after each row's samples.
struct Planes {
    int widths[3] = {};
    int height = 0;
    int bytes = 1;  // per sample
    std::vector<std::uint8_t> data[3];
    Planes(int w, int h, int bytesPerSample) : height(h), bytes(bytesPerSample) {
        widths[0] = w;
        widths[1] = widths[2] = (w + 1) / 2;
        for (int p = 0; p < 3; ++p)
            data[p].assign(static_cast<std::size_t>(widths[p] * bytes + 64) * static_cast<std::size_t>(h), 0);
    }
    std::ptrdiff_t stride(int p) const { return widths[p] * bytes + 64; }
    std::uint8_t* row(int p, int y) { return data[p].data() + stride(p) * y; }
};

// Hands the whole picture over as one slice. sws_scale returns the number of output rows, so an
// error or a short result both count as failure.
bool scaleWith(SwsContext* sws, Planes& in, Planes& out) {
    const std::uint8_t* src[4] = {in.row(0, 0), in.row(1, 0), in.row(2, 0), nullptr};
    const int srcStride[4] = {static_cast<int>(in.stride(0)), static_cast<int>(in.stride(1)), static_cast<int>(in.stride(2)), 0};
    std::uint8_t* dst[4] = {out.row(0, 0), out.row(1, 0), out.row(2, 0), nullptr};
    const int dstStride[4] = {static_cast<int>(out.stride(0)), static_cast<int>(out.stride(1)), static_cast<int>(out.stride(2)), 0};
    return sws_scale(sws, src, srcStride, 0, in.height, dst, dstStride) == out.height;
}

// The rounding of libswscale's 16-bit output from 8-bit samples: floor((sum + 32) / 64).
int sixteenBitOutput(std::int64_t sum) {
    const std::int64_t v = sum + 32;
    // Integer division rounds towards zero, so negative values are handled apart to get a true
    // floor: a sum of -64 gives v = -32 and -((32 + 63) / 64) = -1, where a plain division would
    // give 0.
    return static_cast<int>(v >= 0 ? v / 64 : -((-v + 63) / 64));
}

constexpr int kSpacing = 16;   // between the probe samples of one row: more than any filter we keep spans
// A mid-level background leaves room below it, so the negative coefficients show in an unsigned
// output instead of being clipped at 0. With coefficients adding up to 16384 the background comes
// out as 128 * 16384 / 64 = 32768.
constexpr int kBackground = 128;
constexpr int kProbe = 192;  // 64 over the background: a coefficient c adds exactly c to the 16-bit output

// Row 0 of the probe picture is all background; row r has a probe sample at every column
// congruent to r - 1 modulo kSpacing. An output sample's 16-bit value over the background is
// 2 * (sum of its coefficients); a probe in its taps adds floor((64 c + 32) / 64) = c for that
// tap's coefficient c.
bool readFilter(Planes& out, int plane, int srcW, int dstW, PlaneFilter& f) {
    // Recovers one plane's filter by comparing the probe rows with row 0, output sample by output
    // sample. Whatever doesn't fit the model returns false, with f possibly half filled, so the
    // caller must drop it then.
    f.srcW = srcW;
    f.dstW = dstW;
    if (srcW < kTaps || dstW <= 0) return false;
    f.first.assign(static_cast<std::size_t>(dstW), 0);
    f.coef.assign(static_cast<std::size_t>(dstW) * kTaps, 0);
    auto at = [&](int row, int i) {
        std::uint16_t v;
        std::memcpy(&v, out.row(plane, row) + 2 * i, 2);
        return static_cast<int>(v);
    };
    for (int i = 0; i < dstW; ++i) {
        const int base = at(0, i);
        // The background is 2 * sum exactly, so an odd value means the output was not made the way
        // this reading assumes.
        if (base % 2 != 0) return false;
        const int sum = base / 2;
        // The source position the output sample is centred on.
        const double centre = (i + 0.5) * srcW / dstW - 0.5;
        int lowest = srcW, highest = -1, found = 0;
        std::int32_t taps[kSpacing] = {};
        int columns[kSpacing] = {};
        for (int r = 1; r <= kSpacing; ++r) {
            const int d = at(r, i) - base;
            // No difference means that no probe of this row lies under a tap with a non-zero
            // coefficient.
            if (d == 0) continue;
            int c = 0;
            bool solved = false;
            // Looks for the coefficient whose rounded contribution is d and refuses the filter if
            // two would do. For d = 5 the match is guess 5, since (64 * 5 + 32) / 64 rounds down
            // to 5.
            for (int guess = d - 3; guess <= d + 3; ++guess) {
                if (sixteenBitOutput(static_cast<std::int64_t>(kProbe - kBackground) * guess) == d) {
                    if (solved) return false;
                    c = guess;
                    solved = true;
                }
            }
            if (!solved || c == 0 || c > 32767 || c < -32768) return false;
            // The probe column of this row nearest to the centre.
            const int phase = r - 1;
            // A row tells the column only modulo kSpacing, so the candidate nearest the centre is
            // taken. For 1440 to 1920 and i = 100 the centre is 74.875; phase 10 gives
            // lround(64.875 / 16) = 4, hence column 10 + 64 = 74.
            const int k = phase + static_cast<int>(std::lround((centre - phase) / kSpacing)) * kSpacing;
            if (k < 0 || k >= srcW) return false;
            if (found == kSpacing) return false;
            taps[found] = c;
            columns[found] = k;
            ++found;
            lowest = std::min(lowest, k);
            highest = std::max(highest, k);
        }
        // The span from the first to the last non-zero tap has to fit in kTaps, counting any zero
        // coefficients between them.
        if (found == 0 || highest - lowest + 1 > kTaps) return false;
        // At the right edge the window moves left so that all four reads stay in the row. With
        // srcW = 1440 and taps at 1438 and 1439, first becomes 1436 and the coefficients land in
        // slots 2 and 3, with zeros before them.
        int first = std::min(lowest, srcW - kTaps);
        int total = 0;
        for (int t = 0; t < found; ++t) {
            f.coef[static_cast<std::size_t>(i) * kTaps + static_cast<std::size_t>(columns[t] - first)] =
                static_cast<std::int16_t>(taps[t]);
            total += taps[t];
        }
        // The flat row gives the sum of all coefficients independently, so a tap that was missed
        // or misread shows up as a difference here.
        if (total != sum) return false;
        f.first[static_cast<std::size_t>(i)] = first;
    }
    // Must come last, since prepare() builds the groups from the finished first and coef.
    f.prepare();
    return true;
}

// A few pictures that reach every corner: noise, black, white, and single-sample edges.
void fillCheckPicture(Planes& p) {
    // A fixed seed makes the check repeatable, so a given filter is judged on the same pictures
    // each time.
    std::uint32_t seed = 0x2545F491u;
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < p.height; ++y) {
            std::uint8_t* row = p.row(plane, y);
            for (int x = 0; x < p.widths[plane]; ++x) {
                // The top byte is used because the low bits of a generator that wraps at a power
                // of two repeat after very few steps.
                seed = seed * 1664525u + 1013904223u;
                std::uint8_t v = static_cast<std::uint8_t>(seed >> 24);
                // Rows 0 and 5 of each six stay noise. The hard edges of cases 3 and 4 drive the
                // sums past both ends of the byte range wherever the filter has negative
                // coefficients, which exercises the clipping.
                switch (y % 6) {
                    case 1: v = 0; break;
                    case 2: v = 255; break;
                    case 3: v = (x & 1) ? 255 : 0; break;
                    case 4: v = (x % 3 == 0) ? 0 : 255; break;
                    default: break;
                }
                row[x] = v;
            }
        }
    }
}

std::shared_ptr<const Filter422> learn(int srcW, int dstW, int flags, int srcVChrPos) {
    // The smallest width accepted, 8, leaves 4 chroma samples, just enough for kTaps. Narrowing is
    // refused, and equal widths are let through.
    if (srcW < 2 * kTaps || dstW < srcW || dstW > 16384) return nullptr;
    auto filter = std::make_shared<Filter422>();
    {
        // One background row plus one row for each of the kSpacing phases, so that the probes
        // together visit every source column while staying 16 apart within a row.
        Planes probe(srcW, kSpacing + 1, 1);
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y <= kSpacing; ++y) {
                std::uint8_t* row = probe.row(plane, y);
                for (int x = 0; x < probe.widths[plane]; ++x)
                    row[x] = (y > 0 && x % kSpacing == y - 1) ? kProbe : kBackground;
            }
        }
        Planes out(dstW, kSpacing + 1, 2);
        SwsContext* sws = makeContext(srcW, dstW, kSpacing + 1, AV_PIX_FMT_YUV422P16LE, flags, srcVChrPos);
        if (!sws) return nullptr;
        const bool scaled = scaleWith(sws, probe, out);
        sws_freeContext(sws);
        if (!scaled) return nullptr;
        if (!readFilter(out, 0, srcW, dstW, filter->luma)) return nullptr;
        if (!readFilter(out, 1, (srcW + 1) / 2, (dstW + 1) / 2, filter->chroma)) return nullptr;
        PlaneFilter cr;
        // Filter422 keeps a single chroma filter for Cb and Cr, so the one read from the Cr plane
        // has to be identical.
        if (!readFilter(out, 2, (srcW + 1) / 2, (dstW + 1) / 2, cr) || cr.first != filter->chroma.first ||
            cr.coef != filter->chroma.coef)
            return nullptr;
    }
    // The check: libswscale's own 8-bit output against ours, with every kernel we may run.
    constexpr int kCheckRows = 24;
    Planes in(srcW, kCheckRows, 1);
    fillCheckPicture(in);
    Planes want(dstW, kCheckRows, 1);
    SwsContext* sws = makeContext(srcW, dstW, kCheckRows, AV_PIX_FMT_YUV422P, flags, srcVChrPos);
    if (!sws) return nullptr;
    const bool scaled = scaleWith(sws, in, want);
    sws_freeContext(sws);
    if (!scaled) return nullptr;
    std::vector<std::uint8_t> got(static_cast<std::size_t>(dstW) + 64);
    // The scalar code is checked first, then the vector code where it is allowed. A single
    // differing byte in either refuses the filter altogether, so the caller never gets one that
    // works with just one of them.
    for (bool avx2 : {false, true}) {
        if (avx2 && !vectorKernelAllowed()) continue;
        for (int plane = 0; plane < 3; ++plane) {
            const PlaneFilter& f = plane == 0 ? filter->luma : filter->chroma;
            for (int y = 0; y < kCheckRows; ++y) {
                scaleRow(f, in.row(plane, y), got.data(), avx2);
                if (std::memcmp(got.data(), want.row(plane, y), static_cast<std::size_t>(f.dstW)) != 0) return nullptr;
            }
        }
    }
    return filter;
}

}  // namespace

// Turns the filter into the tables the vector kernels load, one group per 8 whole output samples;
// up to 7 samples at the end belong to no group and stay with scaleRange. Call it again whenever
// first or coef changes.
void PlaneFilter::prepare() {
    groups.assign(static_cast<std::size_t>(dstW / 8), Group{});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Group& group = groups[g];
        // A shuffle index with its top bit set writes a zero byte. Bytes 1 and 3 of each pair keep
        // that value, which widens the source bytes to 16 bits for the multiplication.
        std::memset(group.lowPairs, 0x80, sizeof group.lowPairs);
        std::memset(group.highPairs, 0x80, sizeof group.highPairs);
        std::memset(group.lowCoef, 0, sizeof group.lowCoef);
        std::memset(group.highCoef, 0, sizeof group.highCoef);
        const int start = static_cast<int>(g) * 8;
        // The 16 bytes loaded stay within the row: the last groups load the row's last 16.
        group.base = std::min(first[static_cast<std::size_t>(start)], srcW - 16);
        // A source row shorter than 16 samples makes base negative, and the group is left to the
        // scalar code.
        bool fits = group.base >= 0;
        for (int o = 0; o < 8 && fits; ++o) {
            const int i = start + o;
            const int off = first[static_cast<std::size_t>(i)] - group.base;
            // All four taps must lie in the 16 loaded bytes. For 1440 to 1920, eight outputs
            // advance about 6 source samples, so together with the taps they normally fit.
            if (off < 0 || off + kTaps > 16) {
                fits = false;
                break;
            }
            // Samples 0-3 go to the low lane and 4-7 to the high one. Sample 5, for example, has
            // lane 1 and slot 1: its shuffle bytes start at 20 and its coefficient pairs at 10.
            const int lane = o / 4, slot = o % 4;
            std::uint8_t* lo = group.lowPairs + lane * 16 + slot * 4;
            std::uint8_t* hi = group.highPairs + lane * 16 + slot * 4;
            lo[0] = static_cast<std::uint8_t>(off);
            lo[2] = static_cast<std::uint8_t>(off + 1);
            hi[0] = static_cast<std::uint8_t>(off + 2);
            hi[2] = static_cast<std::uint8_t>(off + 3);
            const std::int16_t* c = coef.data() + static_cast<std::size_t>(i) * kTaps;
            group.lowCoef[lane * 8 + slot * 2] = c[0];
            group.lowCoef[lane * 8 + slot * 2 + 1] = c[1];
            group.highCoef[lane * 8 + slot * 2] = c[2];
            group.highCoef[lane * 8 + slot * 2 + 1] = c[3];
        }
        // When false, the tables may be only partly filled; the kernels test this flag before they
        // use them.
        group.vector = fits;
    }
}

void scalePackRow(const Filter422& f, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                  std::uint8_t* out, int width, std::uint8_t* rows, bool avx2) {
#ifdef CORVANE_ROWSCALE_X86
    // The processor is tested again here, so asking for avx2 on a machine without it falls back to
    // the plain rows instead of running an illegal instruction.
    if (avx2 && __builtin_cpu_supports("avx2")) {
        scalePackAvx2(f, y, cb, cr, out, width, rows);
        return;
    }
#else
    (void)avx2;
#endif
    // Without the vector kernel the three rows are scaled in full into the scratch, laid out as in
    // scalePackAvx2, and then the first width pixels are packed.
    std::uint8_t* ry = rows;
    std::uint8_t* ru = ry + f.luma.dstW + 64;
    std::uint8_t* rv = ru + f.chroma.dstW + 64;
    scaleRange(f.luma, y, ry, 0, f.luma.dstW);
    scaleRange(f.chroma, cb, ru, 0, f.chroma.dstW);
    scaleRange(f.chroma, cr, rv, 0, f.chroma.dstW);
    pack::bestKernels().pack422(ry, ru, rv, out, width);
}

bool vectorKernelAllowed() {
#ifdef CORVANE_ROWSCALE_X86
    // The flags are read at each call, so narrowing libavutil's CPU flags during a run takes
    // effect at the next call.
    return __builtin_cpu_supports("avx2") && (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) != 0;
#else
    return false;
#endif
}

// The vector path reads f.groups, so the filter must be prepared; the scalar path needs just first
// and coef.
void scaleRow(const PlaneFilter& f, const std::uint8_t* src, std::uint8_t* dst, bool avx2) {
#ifdef CORVANE_ROWSCALE_X86
    if (avx2 && __builtin_cpu_supports("avx2")) {
        scaleRowAvx2(f, src, dst);
        return;
    }
#else
    (void)avx2;
#endif
    scaleRange(f, src, dst, 0, f.dstW);
}

std::shared_ptr<const Filter422> learnRowFilter(int srcW, int dstW, int swsFlags, int srcVChrPos) {
    using Key = std::tuple<int, int, int, int, int>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const Filter422>> learnt;
    // The CPU flags are part of the key because libswscale chooses its code, and with it the
    // filter's details, by them.
    const Key key{srcW, dstW, swsFlags, srcVChrPos, av_get_cpu_flags()};
    // Held while learning too, so threads that ask for the same shape at once wait for a single
    // result instead of each learning it.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = learnt.find(key);
    if (it != learnt.end()) return it->second;
    // A handful of shapes in a whole run; the map never grows past a few dozen.
    if (learnt.size() >= 64) learnt.clear();
    // A null result is stored as well, so a shape that can't be learnt is not tried again at each
    // call. Clearing the map leaves filters still in use alive, since their holders share
    // ownership.
    auto filter = learn(srcW, dstW, swsFlags, srcVChrPos);
    learnt.emplace(key, filter);
    return filter;
}

}  // namespace platform::movie::rowscale
