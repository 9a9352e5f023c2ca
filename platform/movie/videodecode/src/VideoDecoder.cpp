// One libavcodec decoder per clip; pictures drawn into engine surfaces either by our own '2vuy'
// row packing (same size, common decoder outputs) or by libswscale (everything else).
#include "platform/movie/VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

#include "platform/movie/RowScale.h"
#include "platform/movie/UyvyPack.h"
#include "platform/ffmpeg/ErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

namespace {

std::string fourccText(std::uint32_t f) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((f >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Our fourcc is packed first character high; libavcodec's tags are first character low.
std::uint32_t codecTagFromFourcc(std::uint32_t f) {
    return ((f >> 24) & 0xFF) | (((f >> 16) & 0xFF) << 8) | (((f >> 8) & 0xFF) << 16) | ((f & 0xFF) << 24);
}

// The largest picture a placement may ask for; beyond it the matrix is taken as broken.
constexpr int kMaxPlacedSize = 16384;

AVPixelFormat surfacePixelFormat(SurfaceFormat f) {
    return f == SurfaceFormat::Argb ? AV_PIX_FMT_ARGB : AV_PIX_FMT_UYVY422;
}

int bytesPerPixel(SurfaceFormat f) { return f == SurfaceFormat::Argb ? 4 : 2; }

// The decoder outputs our own pack serves at the same size.
std::optional<pack::PictureLayout> packLayout(int fmt) {
    switch (fmt) {
        case AV_PIX_FMT_UYVY422: return pack::PictureLayout::Uyvy422;
        case AV_PIX_FMT_YUV422P: return pack::PictureLayout::Yuv422P;
        case AV_PIX_FMT_YUV420P: return pack::PictureLayout::Yuv420P;
        case AV_PIX_FMT_YUV411P: return pack::PictureLayout::Yuv411P;
        case AV_PIX_FMT_YUV422P10LE: return pack::PictureLayout::Yuv422P10;
        default: return std::nullopt;
    }
}

struct ScalerKey {
    int srcW, srcH, srcFmt, dstW, dstH, dstFmt;
    int srcVChrPos;  // -513 = the scaler's default siting
    int colorspace;
    int fullRange;
    bool operator==(const ScalerKey&) const = default;
};

// The decoders' picture memory. libavcodec's own buffers are cleared when they are made, which
// a frame thread does in its setup for its first picture (8 MiB at 1080 in 10-bit 4:2:2, about
// 10 ms), and the next frame thread is handed its frame only after that setup: the first pictures
// of a decoder with N frame threads waited N times that (12 threads: 130 ms before the last one
// started). The decoders write every picture sample, and the drawing reads only those (as it does
// in the buffers libavcodec hands out again, which are not cleared either), so the buffers here
// are not cleared; their pages are then first touched by the frame threads, each on its own.
// One pool serves a clip's decoders (the quick start's and the frame threads'), in the layout
// libavcodec's own buffers have. Called from the decoders' threads, hence the lock.
class PicturePool {
public:
    ~PicturePool() {
        for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);  // the buffers out keep it
    }
    // Makes the pool the context's picture memory. libavcodec before 60 otherwise has each frame
    // thread ask the thread that feeds the decoder for its picture and wait for that thread to
    // get to it (and says so on every open); the pool takes calls from any thread.
    static void serve(AVCodecContext* c, PicturePool* pool) {
        c->opaque = pool;
        c->get_buffer2 = getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        c->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    }
    static int getBuffer(AVCodecContext* c, AVFrame* f, int flags) {
        auto* self = static_cast<PicturePool*>(c->opaque);
        if (self == nullptr || !self->get(c, f)) return avcodec_default_get_buffer2(c, f, flags);
        return 0;
    }

private:
    bool get(AVCodecContext* c, AVFrame* f) {
        const auto format = static_cast<AVPixelFormat>(f->format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
            f->width <= 0 || f->height <= 0 || (c->codec->capabilities & AV_CODEC_CAP_DR1) == 0)
            return false;
        std::lock_guard lock(mutex_);
        if (format != format_ || f->width != width_ || f->height != height_) {
            if (!layout(c, format, f->width, f->height)) return false;
        }
        AVBufferRef* bufs[4] = {};
        for (int i = 0; i < planes_; ++i) {
            bufs[i] = av_buffer_pool_get(pools_[i]);
            if (bufs[i] == nullptr) {
                for (AVBufferRef*& b : bufs) av_buffer_unref(&b);
                return false;
            }
        }
        for (int i = 0; i < planes_; ++i) {
            f->buf[i] = bufs[i];
            f->data[i] = bufs[i]->data;
            f->linesize[i] = linesizes_[i];
        }
        f->extended_data = f->data;
        return true;
    }

    // libavcodec's own layout for the picture size: the codec's aligned dimensions, every row
    // aligned for its vector code, and the slack its readers may go past a plane's end.
    bool layout(AVCodecContext* c, AVPixelFormat format, int width, int height) {
        for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);
        format_ = AV_PIX_FMT_NONE;
        int w = width, h = height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(c, &w, &h, align);
        int linesizes[4] = {};
        for (;;) {
            if (av_image_fill_linesizes(linesizes, format, w) < 0) return false;
            bool aligned = true;
            for (int i = 0; i < 4; ++i) aligned = aligned && linesizes[i] % kRowAlign == 0;
            if (aligned) break;
            w += w & ~(w - 1);
        }
        std::ptrdiff_t strides[4] = {};
        for (int i = 0; i < 4; ++i) strides[i] = linesizes[i];
        std::size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return false;
        planes_ = 0;
        for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
            pools_[i] = av_buffer_pool_init(sizes[i] + 16 + kRowAlign - 1, av_buffer_alloc);
            if (pools_[i] == nullptr) {
                for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);
                return false;
            }
            linesizes_[i] = linesizes[i];
            planes_ = i + 1;
        }
        format_ = format;
        width_ = width;
        height_ = height;
        return planes_ > 0;
    }

    static constexpr int kRowAlign = 64;
    std::mutex mutex_;
    AVBufferPool* pools_[4] = {};
    int linesizes_[4] = {};
    int planes_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int width_ = 0, height_ = 0;
};

}  // namespace

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0) return n;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int defaultDecodeThreads(int width, int height) {
    const int hw = usableCores();
    const int most = std::clamp(hw / 2, 1, 8);
    if (width <= 0 || height <= 0) return most;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    const std::int64_t perThread = 500000;
    return static_cast<int>(std::clamp<std::int64_t>((pixels + perThread - 1) / perThread, 1, most));
}

int defaultScaleThreads(int width, int height) {
    // One per million pixels drawn: every band costs its thread a wake-up and its own filter
    // state, which on a real-time playout is CPU time spent for nothing but speed.
    const int hw = usableCores();
    const int most = std::clamp(hw / 2, 1, 8);
    if (width <= 0 || height <= 0) return most;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    const std::int64_t perThread = 1000000;
    return static_cast<int>(std::clamp<std::int64_t>((pixels + perThread - 1) / perThread, 1, most));
}

int defaultFrameThreads(int width, int height) {
    const int hw = usableCores();
    const int half = std::clamp(hw / 2, 1, 8);
    // HD: every core but the one the decode thread takes (drawing each picture) while a clip
    // decodes as fast as it goes; the clip's reader, the sound and the output wait most of that
    // time. Each frame thread takes a whole frame's time on one core for its picture (1080i
    // ProRes 422: 15 to 38 ms, by the machine), so the pictures come out only as fast as the
    // threads share the cores: with half of 15 cores a free-running playout got 0.6 of the ffmpeg
    // command's speed, and on 8 cores 5 threads got 0.8 of it, 7 threads all of it.
    // At most 12: every frame thread holds a decoded picture of its own, 8 MiB at 1080 in 10-bit
    // 4:2:2 (12 threads: 34 MiB more at the peak of a 1080i ProRes playout than 7).
    const int hd = std::clamp(hw - 1, half, 12);
    if (width <= 0 || height <= 0) return hd;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels <= 1000000) return std::min(half, 2);
    // Up to 33 MB a picture at 2160p in 10-bit 4:2:2.
    if (pixels > 2500000) return std::min(half, 4);
    return hd;
}

struct VideoDecoder::Impl {
    PicturePool pictures;  // outlives the contexts below, which take their pictures from it
    CodecParameters params;
    const AVCodec* codec = nullptr;
    AVCodecContext* ctx = nullptr;
    AVCodecContext* startCtx = nullptr;  // slice threads for the first frames (quick start), then none
    std::int64_t quickFrames = 0;        // frames numbered below this are drawn by startCtx
    std::deque<AVPacket*> held;          // frames for the frame threads, given during the quick start
    AVPacket* packet = nullptr;
    AVFrame* spare = nullptr;
    bool bitExact = false;
    std::string lastError;
    std::string reorders;    // the refusal text
    const char* lastPath = "";
    std::int64_t packetsSent = 0;
    bool refused = false;  // the stream turned out unplayable; every later frame is refused too
    bool rawTwoVuy = false;  // uncompressed '2vuy' of even width
    bool frameThreads = false;
    bool drained = false;            // the decoder gave out everything; the next frame restarts it
    std::int64_t nextToDraw = 0;     // number (decode order) of the frame the next frame() call draws
    std::int64_t lastPicture = -1;   // number of the last picture that came out
    std::deque<std::size_t> ahead;   // sizes of the frames given ahead, oldest first
    std::deque<AVFrame*> ready;      // pictures out of the decoder, not yet drawn, in order
    std::string pendingError;        // a decoding error not yet reported for its frame
    std::vector<std::pair<ScalerKey, SwsContext*>> scalers;
    int scaleThreads = 0;            // 0 = by the size of the picture drawn
    AVFrame* scaleSrc = nullptr;     // the picture (or one field of it) being scaled, shared with the decoder's
    AVFrame* scaleDst = nullptr;     // the surface (or scratch) rows it is scaled into, not owned
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> planes;  // planar rows a scale writes before they are packed as '2vuy'
    std::vector<std::uint8_t> rowPlanes;  // one scaled row of each plane, packed as '2vuy' at once

    ~Impl() {
        for (auto& s : scalers) sws_freeContext(s.second);
        av_frame_free(&scaleSrc);
        av_frame_free(&scaleDst);
        dropReady();
        av_frame_free(&spare);
        av_packet_free(&packet);
        for (AVPacket* p : held) av_packet_free(&p);
        avcodec_free_context(&startCtx);
        avcodec_free_context(&ctx);
    }

    int fail(int code, std::string text) {
        lastError = std::move(text);
        return code;
    }

    void dropReady() {
        for (AVFrame* f : ready) av_frame_free(&f);
        ready.clear();
    }
    VideoDecodeError refuse() {
        refused = true;
        dropReady();
        return VideoDecodeError(kVideoDecodeReordering, reorders);
    }
    int send(AVCodecContext* c, const std::uint8_t* data, std::size_t size, std::int64_t number);
    int submit(AVCodecContext* c, AVPacket* pkt);
    int hold(const std::uint8_t* data, std::size_t size, std::int64_t number);
    int releaseHeld();
    void collect();
    void drain();
    int drawQuick(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size, std::int64_t number);
    int drawSliced(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size, std::int64_t number);
    int drawFrameThreaded(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size, bool given,
                          std::int64_t number);

    int scalerFlags() const {
        return SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | (bitExact ? SWS_BITEXACT : 0);
    }
    SwsContext* scaler(const ScalerKey& key);
    bool scaleRows(const AVFrame* f, int srcH, int dstH, int field, int fields, int chrPos, std::uint8_t* out,
                   std::ptrdiff_t outStride, int width);
    int place(const VideoDecodeSequence& seq, int width, int height, PixelRect& dst, PixelRect& vis);
    bool copyRaw(const VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size);
    int draw(VideoDecodeSequence& seq, const AVFrame* f);
    void packRows(const AVFrame* f, const SurfaceTarget& t, const PixelRect& dst, const PixelRect& vis);
    int scaleInto(const AVFrame* f, const PixelRect& dst, SurfaceFormat format, std::uint8_t* out,
                  std::ptrdiff_t stride, bool deinterlace);
};

SwsContext* VideoDecoder::Impl::scaler(const ScalerKey& key) {
    for (auto& s : scalers) {
        if (s.first == key) return s.second;
    }
    SwsContext* sws = sws_alloc_context();
    if (!sws) return nullptr;
    const int flags = scalerFlags();
    // Row bands of the picture on the scaler's own worker threads: every output row is computed
    // from the same source rows with the same filter whichever thread makes it, so the picture is
    // the same as on one thread.
    const int threads = scaleThreads > 0 ? scaleThreads : defaultScaleThreads(key.dstW, key.dstH);
    av_opt_set_int(sws, "threads", threads, 0);
    av_opt_set_int(sws, "srcw", key.srcW, 0);
    av_opt_set_int(sws, "srch", key.srcH, 0);
    av_opt_set_int(sws, "src_format", key.srcFmt, 0);
    av_opt_set_int(sws, "dstw", key.dstW, 0);
    av_opt_set_int(sws, "dsth", key.dstH, 0);
    av_opt_set_int(sws, "dst_format", key.dstFmt, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "src_v_chr_pos", key.srcVChrPos, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    if (key.dstFmt == AV_PIX_FMT_ARGB) {
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0) {
            sws_setColorspaceDetails(sws, sws_getCoefficients(key.colorspace),
                                     key.fullRange ? 1 : srcRange, table, dstRange, brightness,
                                     contrast, saturation);
        }
    }
    // A handful of shapes per clip at most (frame, two fields, a few placements).
    if (scalers.size() >= 8) {
        sws_freeContext(scalers.front().second);
        scalers.erase(scalers.begin());
    }
    scalers.emplace_back(key, sws);
    return sws;
}

void VideoDecoder::Impl::packRows(const AVFrame* f, const SurfaceTarget& t, const PixelRect& dst,
                                  const PixelRect& vis) {
    pack::PlanarPicture pic;
    pic.layout = *packLayout(f->format);
    pic.width = f->width;
    pic.height = f->height;
    pic.interlaced = f->interlaced_frame != 0;
    for (int p = 0; p < 3; ++p) {
        pic.planes[p] = f->data[p];
        pic.strides[p] = f->linesize[p];
    }
    pack::packPicture(pic, vis.left - dst.left, vis.top - dst.top, vis.width(), vis.height(),
                      t.data + vis.top * t.rowBytes + static_cast<std::ptrdiff_t>(vis.left) * 2, t.rowBytes);
}

// 8-bit 4:2:2 scaled across only (DVCPRO HD's stored width to the picture's), with libswscale's
// filter learnt once: each row of each plane in one pass, packed as '2vuy' while still in cache.
// The bytes are those of libswscale's planar output packed (the filter is checked against it).
bool VideoDecoder::Impl::scaleRows(const AVFrame* f, int srcH, int dstH, int field, int fields, int chrPos,
                                   std::uint8_t* out, std::ptrdiff_t outStride, int width) {
    if (srcH != dstH || width <= 0 || (width & 1)) return false;
    const auto filter = rowscale::learnRowFilter(f->width, width, scalerFlags(), chrPos);
    if (!filter) return false;
    if (width > filter->luma.dstW) return false;
    const std::size_t need = rowscale::rowBytes(*filter);
    try {
        if (rowPlanes.size() < need) rowPlanes.resize(need);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool avx2 = rowscale::vectorKernelAllowed();
    for (int row = 0; row < dstH; ++row) {
        const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(field) + static_cast<std::ptrdiff_t>(row) * fields;
        rowscale::scalePackRow(*filter, f->data[0] + line * f->linesize[0], f->data[1] + line * f->linesize[1],
                               f->data[2] + line * f->linesize[2], out + static_cast<std::ptrdiff_t>(row) * outStride,
                               width, rowPlanes.data(), avx2);
    }
    return true;
}

int VideoDecoder::Impl::scaleInto(const AVFrame* f, const PixelRect& dst, SurfaceFormat format,
                                  std::uint8_t* out, std::ptrdiff_t stride, bool deinterlace) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc) return fail(kVideoDecodeConversion, "unknown picture format");
    const bool is420 = f->format == AV_PIX_FMT_YUV420P;
    int colorspace = SWS_CS_ITU601;
    switch (f->colorspace) {
        case AVCOL_SPC_BT709: colorspace = SWS_CS_ITU709; break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: colorspace = SWS_CS_ITU601; break;
        case AVCOL_SPC_SMPTE240M: colorspace = SWS_CS_SMPTE240M; break;
        case AVCOL_SPC_FCC: colorspace = SWS_CS_FCC; break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: colorspace = SWS_CS_BT2020; break;
        default: colorspace = f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601; break;
    }
    const int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const int dstFmt = surfacePixelFormat(format);
    const int nbPlanes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
    const bool interlaced = f->interlaced_frame != 0;

    // 8-bit planar pictures whose chroma has every line, scaled to '2vuy' at their own height: the
    // scaler's planar output (vector code) packed by ours gives the bytes its '2vuy' output (plain
    // code, the larger part of the scale's time) gives: both round each filtered sample the same way.
    const bool planarFirst = dstFmt == AV_PIX_FMT_UYVY422 &&
                             (f->format == AV_PIX_FMT_YUV422P || f->format == AV_PIX_FMT_YUV411P);

    auto run = [&](int srcH, int dstH, int field, int fields, int chrPos, std::uint8_t* o,
                   std::ptrdiff_t oStride) -> int {
        const bool viaPlanes = planarFirst && srcH == dstH;
        const int w = dst.width();
        if (viaPlanes && f->format == AV_PIX_FMT_YUV422P && scaleRows(f, srcH, dstH, field, fields, chrPos, o, oStride, w)) {
            lastPath = "scale-rows";
            return kVideoDecodeOK;
        }
        const std::ptrdiff_t lumaStride = (static_cast<std::ptrdiff_t>(w) + 63) & ~std::ptrdiff_t{63};
        const std::ptrdiff_t chromaStride = (static_cast<std::ptrdiff_t>(w + 1) / 2 + 63) & ~std::ptrdiff_t{63};
        if (viaPlanes) {
            const std::size_t need = static_cast<std::size_t>(lumaStride + 2 * chromaStride) * static_cast<std::size_t>(dstH) + 64;
            try {
                if (planes.size() < need) planes.resize(need);
            } catch (const std::bad_alloc&) {
                return fail(kVideoDecodeOutOfMemory, "no memory for the picture");
            }
        }
        SwsContext* sws = scaler({f->width, srcH, f->format, w, dstH, viaPlanes ? AV_PIX_FMT_YUV422P : dstFmt, chrPos,
                                  colorspace, fullRange});
        if (!sws) return fail(kVideoDecodeConversion,
                              std::string("no conversion from ") + desc->name + " to the surface");
        // Frames over the decoder's picture and the destination rows, made without copying a
        // pixel: the source shares the picture's buffers, the destination wraps memory not ours.
        if (av_frame_ref(scaleSrc, f) < 0) return fail(kVideoDecodeOutOfMemory, "no memory for the picture");
        for (int p = 0; p < nbPlanes && p < 4; ++p) {
            scaleSrc->data[p] = f->data[p] + static_cast<std::ptrdiff_t>(field) * f->linesize[p];
            scaleSrc->linesize[p] = f->linesize[p] * fields;
        }
        scaleSrc->height = srcH;
        scaleDst->buf[0] = viaPlanes ? av_buffer_create(planes.data(), planes.size(), [](void*, std::uint8_t*) {}, nullptr, 0)
                                     : av_buffer_create(o, static_cast<std::size_t>(oStride) * static_cast<std::size_t>(dstH),
                                                        [](void*, std::uint8_t*) {}, nullptr, 0);
        if (!scaleDst->buf[0]) {
            av_frame_unref(scaleSrc);
            return fail(kVideoDecodeOutOfMemory, "no memory for the picture");
        }
        if (viaPlanes) {
            std::uint8_t* luma = planes.data();
            scaleDst->data[0] = luma;
            scaleDst->data[1] = luma + lumaStride * dstH;
            scaleDst->data[2] = luma + (lumaStride + chromaStride) * dstH;
            scaleDst->linesize[0] = static_cast<int>(lumaStride);
            scaleDst->linesize[1] = scaleDst->linesize[2] = static_cast<int>(chromaStride);
            scaleDst->format = AV_PIX_FMT_YUV422P;
        } else {
            scaleDst->data[0] = o;
            scaleDst->linesize[0] = static_cast<int>(oStride);
            scaleDst->format = dstFmt;
        }
        scaleDst->width = w;
        scaleDst->height = dstH;
        const int scaled = sws_scale_frame(sws, scaleDst, scaleSrc);
        std::uint8_t* planeRows[3] = {scaleDst->data[0], scaleDst->data[1], scaleDst->data[2]};
        av_frame_unref(scaleSrc);
        av_frame_unref(scaleDst);
        if (scaled < 0) return fail(kVideoDecodeConversion, "picture conversion failed");
        if (viaPlanes) {
            pack::PlanarPicture pic;
            pic.layout = pack::PictureLayout::Yuv422P;
            pic.width = w;
            pic.height = dstH;
            for (int p = 0; p < 3; ++p) pic.planes[p] = planeRows[p];
            pic.strides[0] = lumaStride;
            pic.strides[1] = pic.strides[2] = chromaStride;
            pack::packPicture(pic, 0, 0, w, dstH, o, oStride);
        }
        return kVideoDecodeOK;
    };

    if (deinterlace) {
        lastPath = "scale-field";
        return run(f->height / 2, dst.height(), 0, 2, is420 ? 64 : -513, out, stride);
    }
    const bool fieldWise = interlaced && f->height % 2 == 0 && dst.height() % 2 == 0 &&
                           (dst.height() != f->height || desc->log2_chroma_h > 0);
    if (fieldWise) {
        lastPath = "scale-fields";
        int r = run(f->height / 2, dst.height() / 2, 0, 2, is420 ? 64 : -513, out, stride * 2);
        if (r != kVideoDecodeOK) return r;
        return run(f->height / 2, dst.height() / 2, 1, 2, is420 ? 192 : -513, out + stride, stride * 2);
    }
    lastPath = "scale";
    return run(f->height, dst.height(), 0, 1, -513, out, stride);
}

int VideoDecoder::Impl::place(const VideoDecodeSequence& seq, int width, int height, PixelRect& dst,
                              PixelRect& vis) {
    const SurfaceTarget& t = seq.target();
    dst = mapPicture(seq.matrix(), params.width > 0 ? params.width : width,
                     params.height > 0 ? params.height : height);
    if (dst.width() > kMaxPlacedSize || dst.height() > kMaxPlacedSize)
        return fail(kVideoDecodeBadTarget, "placement larger than any picture");
    if (t.format == SurfaceFormat::TwoVuy && (dst.left & 1)) {
        // '2vuy' pixels come in pairs sharing their chroma: move to the pair's start.
        dst.left -= 1;
        dst.right -= 1;
    }
    vis = dst.empty() ? PixelRect{} : clipRect(dst, t.width, t.height, seq.mask());
    if (t.format == SurfaceFormat::TwoVuy && !vis.empty()) vis.left &= ~1;
    return kVideoDecodeOK;
}

// Uncompressed '2vuy' frames of exactly one picture, placed at their own size on a '2vuy'
// surface, are already what the surface holds: copied straight from the caller's bytes.
bool VideoDecoder::Impl::copyRaw(const VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size) {
    if (!rawTwoVuy || seq.target().format != SurfaceFormat::TwoVuy) return false;
    const int w = params.width, h = params.height;
    if (size != static_cast<std::size_t>(w) * 2 * static_cast<std::size_t>(h)) return false;
    PixelRect dst, vis;
    if (place(seq, w, h, dst, vis) != kVideoDecodeOK || dst.width() != w || dst.height() != h) return false;
    lastPath = "clipped";
    if (vis.empty()) return true;
    pack::PlanarPicture pic;
    pic.layout = pack::PictureLayout::Uyvy422;
    pic.width = w;
    pic.height = h;
    pic.planes[0] = data;
    pic.strides[0] = static_cast<std::ptrdiff_t>(w) * 2;
    const SurfaceTarget& t = seq.target();
    pack::packPicture(pic, vis.left - dst.left, vis.top - dst.top, vis.width(), vis.height(),
                      t.data + vis.top * t.rowBytes + static_cast<std::ptrdiff_t>(vis.left) * 2, t.rowBytes);
    lastPath = "pack";
    return true;
}

int VideoDecoder::Impl::draw(VideoDecodeSequence& seq, const AVFrame* f) {
    const SurfaceTarget& t = seq.target();
    PixelRect dst, vis;
    if (const int r = place(seq, f->width, f->height, dst, vis); r != kVideoDecodeOK) return r;
    lastPath = "clipped";
    if (vis.empty()) return kVideoDecodeOK;

    const bool deinterlace = (seq.flags() & kDecodeDeinterlace) && f->interlaced_frame && f->height >= 2;
    if (!deinterlace && t.format == SurfaceFormat::TwoVuy && dst.width() == f->width &&
        dst.height() == f->height && packLayout(f->format)) {
        lastPath = "pack";
        packRows(f, t, dst, vis);
        return kVideoDecodeOK;
    }

    const int bpp = bytesPerPixel(t.format);
    // Straight into the surface when all of the picture is visible; else through a picture of
    // the destination size, of which the visible part is copied.
    const bool direct = vis == dst && !(t.format == SurfaceFormat::TwoVuy && (dst.width() & 1));
    if (direct) {
        return scaleInto(f, dst, t.format, t.data + dst.top * t.rowBytes + static_cast<std::ptrdiff_t>(dst.left) * bpp,
                         t.rowBytes, deinterlace);
    }
    const std::ptrdiff_t stride = ((static_cast<std::ptrdiff_t>(dst.width()) + 1) * bpp + 63) & ~std::ptrdiff_t{63};
    const std::size_t need = static_cast<std::size_t>(stride) * static_cast<std::size_t>(dst.height()) + 64;
    try {
        if (scratch.size() < need) scratch.resize(need);
    } catch (const std::bad_alloc&) {
        return fail(kVideoDecodeOutOfMemory, "no memory for the picture");
    }
    const char* path = nullptr;
    int r = scaleInto(f, dst, t.format, scratch.data(), stride, deinterlace);
    if (r != kVideoDecodeOK) return r;
    path = lastPath;
    for (int row = vis.top; row < vis.bottom; ++row) {
        std::memcpy(t.data + row * t.rowBytes + static_cast<std::ptrdiff_t>(vis.left) * bpp,
                    scratch.data() + (row - dst.top) * stride + static_cast<std::ptrdiff_t>(vis.left - dst.left) * bpp,
                    static_cast<std::size_t>(vis.width()) * bpp);
    }
    lastPath = path;
    return kVideoDecodeOK;
}

// ---- VideoDecoder -------------------------------------------------------------------------------

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::create(const CodecParameters& p, const VideoDecoderOptions& options) {
    const std::string format = fourccText(p.fourcc);
    if (p.kind != MediaKind::Video)
        throw VideoDecodeError(kVideoDecodeNoDecoder, "track '" + format + "' is not a video track");
    const AVCodec* codec = p.codecId != 0 ? avcodec_find_decoder(static_cast<AVCodecID>(p.codecId)) : nullptr;
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        throw VideoDecodeError(kVideoDecodeNoDecoder, "no decoder for video format '" + format + "'");
    if (p.videoDelay > 0)
        throw VideoDecodeError(kVideoDecodeReordering,
                               "video format '" + format + "': the stream reorders pictures (B-frames), "
                               "which cannot be played; re-encode without B-frames");
    if (p.width <= 0 || p.height <= 0 || p.width > kMaxPlacedSize || p.height > kMaxPlacedSize)
        throw VideoDecodeError(kVideoDecodeOpenFailed, "video format '" + format + "': unusable picture size " +
                                                           std::to_string(p.width) + "x" + std::to_string(p.height));

    auto impl = std::make_unique<Impl>();
    impl->params = p;
    impl->codec = codec;
    impl->bitExact = options.bitExactScaling;
    impl->scaleThreads = options.scaleThreads;
    impl->rawTwoVuy = p.codecId == AV_CODEC_ID_RAWVIDEO && p.fourcc == fourcc("2vuy") && p.width % 2 == 0;
    impl->ctx = avcodec_alloc_context3(codec);
    if (impl->ctx) PicturePool::serve(impl->ctx, &impl->pictures);
    impl->packet = av_packet_alloc();
    impl->spare = av_frame_alloc();
    impl->scaleSrc = av_frame_alloc();
    impl->scaleDst = av_frame_alloc();
    if (!impl->ctx || !impl->packet || !impl->spare || !impl->scaleSrc || !impl->scaleDst)
        throw VideoDecodeError(kVideoDecodeOutOfMemory, "no memory for the video decoder");

    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) throw VideoDecodeError(kVideoDecodeOutOfMemory, "no memory for the video decoder");
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = static_cast<AVCodecID>(p.codecId);
    par->codec_tag = codecTagFromFourcc(p.fourcc);
    par->width = p.width;
    par->height = p.height;
    par->bit_rate = p.bitRate;
    par->bits_per_coded_sample = p.bitsPerCodedSample;
    par->bits_per_raw_sample = p.bitsPerRawSample;
    par->video_delay = p.videoDelay;
    if (!p.extradata.empty()) {
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(p.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) {
            avcodec_parameters_free(&par);
            throw VideoDecodeError(kVideoDecodeOutOfMemory, "no memory for the video decoder");
        }
        std::memcpy(par->extradata, p.extradata.data(), p.extradata.size());
        par->extradata_size = static_cast<int>(p.extradata.size());
    }
    const int copied = avcodec_parameters_to_context(impl->ctx, par);
    if (copied < 0) {
        avcodec_parameters_free(&par);
        throw VideoDecodeError(kVideoDecodeOpenFailed, "video format '" + format + "': " + ffmpeg::errorText(copied));
    }

    impl->reorders = "video format '" + format +
                     "': the stream reorders pictures (B-frames), which cannot be played; "
                     "re-encode without B-frames";
    const int frameThreads = options.threads > 0 ? options.threads : defaultFrameThreads(p.width, p.height);
    const bool frames = options.threading == DecodeThreading::Frames && frameThreads > 1 &&
                        (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
    if (frames) {
        // Frame threads need the decoder free to hold pictures back; the order is checked here.
        impl->ctx->thread_count = frameThreads;
        impl->ctx->thread_type = FF_THREAD_FRAME;
    } else {
        impl->ctx->thread_count = options.threads > 0 ? options.threads : defaultDecodeThreads(p.width, p.height);
        impl->ctx->thread_type = FF_THREAD_SLICE;
        impl->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    const int opened = avcodec_open2(impl->ctx, codec, nullptr);
    if (opened < 0) {
        avcodec_parameters_free(&par);
        throw VideoDecodeError(kVideoDecodeOpenFailed,
                               "video format '" + format + "': the decoder refused the stream (" + ffmpeg::errorText(opened) + ")");
    }
    if (impl->ctx->has_b_frames > 0) {
        avcodec_parameters_free(&par);
        throw VideoDecodeError(kVideoDecodeReordering, impl->reorders);
    }
    impl->frameThreads = frames && impl->ctx->active_thread_type == FF_THREAD_FRAME;
    // The quick start needs every frame to stand alone: the frame threads then start at any frame.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    if (impl->frameThreads && options.quickStartFrames > 0 && descriptor != nullptr &&
        (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0 && !impl->rawTwoVuy) {
        AVCodecContext* start = avcodec_alloc_context3(codec);
        if (start != nullptr && avcodec_parameters_to_context(start, par) >= 0) {
            start->thread_count = defaultDecodeThreads(p.width, p.height);
            start->thread_type = FF_THREAD_SLICE;
            start->flags |= AV_CODEC_FLAG_LOW_DELAY;
            PicturePool::serve(start, &impl->pictures);
            if (avcodec_open2(start, codec, nullptr) >= 0) {
                impl->startCtx = start;
                impl->quickFrames = options.quickStartFrames;
                start = nullptr;
            }
        }
        // Without it the frame threads draw every frame, as they would anyway.
        avcodec_free_context(&start);
    }
    avcodec_parameters_free(&par);
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(impl)));
}

std::unique_ptr<VideoDecodeSequence> VideoDecoder::beginSequence(const SurfaceTarget& target,
                                                                 const PlacementMatrix& matrix, unsigned flags) {
    const std::int64_t minRow = static_cast<std::int64_t>(target.width) * bytesPerPixel(target.format);
    if (!target.data || target.width <= 0 || target.height <= 0 || target.rowBytes < minRow)
        throw VideoDecodeError(kVideoDecodeBadTarget, "unusable surface for decoding");
    return std::unique_ptr<VideoDecodeSequence>(new VideoDecodeSequence(*this, target, matrix, flags));
}

// Hands one frame to the decoder, numbered by its place in decode order. The packet only points
// at the caller's bytes (no buffer): the decoder copies them. A decoder with frame threads that
// holds a finished picture takes the packet once that picture is out.
int VideoDecoder::Impl::send(AVCodecContext* c, const std::uint8_t* data, std::size_t size, std::int64_t number) {
    if (c == ctx && (startCtx != nullptr || !held.empty())) return hold(data, size, number);
    AVPacket* pkt = packet;
    av_packet_unref(pkt);
    pkt->data = const_cast<std::uint8_t*>(data);
    pkt->size = static_cast<int>(size);
    pkt->pts = number;
    pkt->dts = number;
    const int r = submit(c, pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    return r;
}

// The frame threads wait while the quick start's slices decode its pictures, so that the cores
// are theirs: the frames given meanwhile are kept (copied) and handed over when the first frame
// after them is drawn. Handing them over takes a while (each frame thread's first picture is
// fresh memory), which the quick start's last picture thus no longer waits for.
int VideoDecoder::Impl::hold(const std::uint8_t* data, std::size_t size, std::int64_t number) {
    AVPacket* copy = av_packet_alloc();
    if (copy == nullptr || av_new_packet(copy, static_cast<int>(size)) < 0) {
        av_packet_free(&copy);
        return fail(kVideoDecodeOutOfMemory, "no memory for the frame");
    }
    std::memcpy(copy->data, data, size);
    copy->pts = number;
    copy->dts = number;
    held.push_back(copy);
    return kVideoDecodeOK;
}

int VideoDecoder::Impl::releaseHeld() {
    int r = kVideoDecodeOK;
    for (; !held.empty(); held.pop_front()) {
        const int sent = submit(ctx, held.front());
        av_packet_free(&held.front());
        if (sent != kVideoDecodeOK && r == kVideoDecodeOK) r = sent;
    }
    return r;
}

int VideoDecoder::Impl::submit(AVCodecContext* c, AVPacket* pkt) {
    const bool threaded = frameThreads && c == ctx;
    if (drained && c == ctx) {
        avcodec_flush_buffers(ctx);
        drained = false;
    }
    int sent = avcodec_send_packet(c, pkt);
    if (sent == AVERROR(EAGAIN) && threaded) {
        collect();
        sent = avcodec_send_packet(c, pkt);
    }
    ++packetsSent;
    if (sent == AVERROR(EAGAIN)) throw refuse();
    if (sent < 0) {
        // With frame threads the error is an earlier frame's, whose picture will be missing.
        if (threaded) {
            pendingError = ffmpeg::errorText(sent);
            return kVideoDecodeOK;
        }
        return fail(kVideoDecodeBadFrame, "frame could not be decoded (" + ffmpeg::errorText(sent) + ")");
    }
    return kVideoDecodeOK;
}

// Takes every picture the decoder has finished. Pictures come out in decode order, which must be
// display order: a decoder that announces reordering, a B picture, or a picture older than one
// already out all mean the stream depends on pictures still to come.
void VideoDecoder::Impl::collect() {
    for (;;) {
        const int r = avcodec_receive_frame(ctx, spare);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            pendingError = ffmpeg::errorText(r);
            if (!frameThreads) break;
            continue;
        }
        if (ctx->has_b_frames > 0 || spare->pict_type == AV_PICTURE_TYPE_B ||
            (spare->pts != AV_NOPTS_VALUE && spare->pts <= lastPicture)) {
            av_frame_unref(spare);
            throw refuse();
        }
        if (spare->pts != AV_NOPTS_VALUE) lastPicture = spare->pts;
        AVFrame* f = av_frame_alloc();
        if (!f) {
            av_frame_unref(spare);
            pendingError = "no memory for the picture";
            continue;
        }
        av_frame_move_ref(f, spare);
        ready.push_back(f);
    }
    if (ctx->has_b_frames > 0) throw refuse();
}

// No frame follows the ones given: everything still in the decoder comes out.
void VideoDecoder::Impl::drain() {
    if (drained) return;
    avcodec_send_packet(ctx, nullptr);  // the end of the frames; collect() takes what comes out
    collect();
    drained = true;
}

// A quick start's frame: the start context's slice threads give its picture for its own packet
// (every frame stands alone). After the last of them the start context is closed.
int VideoDecoder::Impl::drawQuick(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size,
                                  std::int64_t number) {
    int r = send(startCtx, data, size, number);
    if (r == kVideoDecodeOK) {
        const int got = avcodec_receive_frame(startCtx, spare);
        if (got >= 0) {
            r = draw(seq, spare);
            av_frame_unref(spare);
        } else {
            r = fail(kVideoDecodeBadFrame, "frame could not be decoded (" + ffmpeg::errorText(got) + ")");
        }
    }
    if (number + 1 >= quickFrames) avcodec_free_context(&startCtx);
    return r;
}

// Slice threads, low delay: every picture comes out for its own packet.
int VideoDecoder::Impl::drawSliced(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size,
                                   std::int64_t number) {
    if (const int r = send(ctx, data, size, number); r != kVideoDecodeOK) return r;
    pendingError.clear();
    collect();
    if (ready.empty()) {
        if (!pendingError.empty())
            return fail(kVideoDecodeBadFrame, "frame could not be decoded (" + pendingError + ")");
        return fail(kVideoDecodeNoPicture, "frame gave no picture (it may depend on frames before it)");
    }
    // A picture for an earlier packet that comes out late: the stream holds pictures back.
    if (ready.size() > 1 || (ready.front()->pts != AV_NOPTS_VALUE && ready.front()->pts != number)) throw refuse();
    AVFrame* f = ready.front();
    ready.pop_front();
    const int r = draw(seq, f);
    av_frame_free(&f);
    return r;
}

// Frame threads: the frames after this one are already with the decoder (or there are none),
// so this frame's picture is out once the decoder has taken them, or once it is drained.
int VideoDecoder::Impl::drawFrameThreaded(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size,
                                          bool given, std::int64_t number) {
    if (!given) {
        if (const int r = send(ctx, data, size, number); r != kVideoDecodeOK) return r;
    }
    collect();
    auto dropOlder = [&] {
        while (!ready.empty() && ready.front()->pts != AV_NOPTS_VALUE && ready.front()->pts < number) {
            AVFrame* f = ready.front();
            ready.pop_front();
            av_frame_free(&f);
        }
    };
    dropOlder();
    if (ready.empty()) {
        drain();
        dropOlder();
    }
    if (ready.empty() || (ready.front()->pts != AV_NOPTS_VALUE && ready.front()->pts > number)) {
        std::string why = pendingError.empty() ? "it gave no picture" : pendingError;
        pendingError.clear();
        return fail(kVideoDecodeBadFrame, "frame could not be decoded (" + why + ")");
    }
    AVFrame* f = ready.front();
    ready.pop_front();
    const int r = draw(seq, f);
    av_frame_free(&f);
    return r;
}

int VideoDecoder::sendAhead(const std::uint8_t* data, std::size_t size) {
    Impl& d = *impl_;
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return d.fail(kVideoDecodeBadFrame, "empty or oversized frame");
    if (d.refused) throw VideoDecodeError(kVideoDecodeReordering, d.reorders);
    const std::int64_t number = d.nextToDraw + static_cast<std::int64_t>(d.ahead.size());
    d.ahead.push_back(size);
    // A quick start's frames are decoded by their own frame() calls.
    if (!d.frameThreads || number < d.quickFrames) return kVideoDecodeOK;
    return d.send(d.ctx, data, size, number);
}

int VideoDecoder::decodeInto(VideoDecodeSequence& seq, const std::uint8_t* data, std::size_t size) {
    Impl& d = *impl_;
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return d.fail(kVideoDecodeBadFrame, "empty or oversized frame");
    if (d.refused) throw VideoDecodeError(kVideoDecodeReordering, d.reorders);
    const bool given = !d.ahead.empty();
    const std::int64_t number = d.nextToDraw++;
    if (given) {
        const std::size_t givenSize = d.ahead.front();
        d.ahead.pop_front();
        if (givenSize != size)
            return d.fail(kVideoDecodeBadFrame, "frame differs from the one given ahead for its turn");
    }
    if (d.frameThreads && number < d.quickFrames) return d.drawQuick(seq, data, size, number);
    if (d.frameThreads) {
        if (const int r = d.releaseHeld(); r != kVideoDecodeOK) return r;
        return d.drawFrameThreaded(seq, data, size, given, number);
    }
    if (d.copyRaw(seq, data, size)) return kVideoDecodeOK;
    return d.drawSliced(seq, data, size, number);
}

int VideoDecoder::width() const { return impl_->params.width; }
int VideoDecoder::height() const { return impl_->params.height; }
std::string VideoDecoder::codecName() const { return impl_->codec->name; }
int VideoDecoder::threadCount() const { return impl_->ctx->thread_count; }
bool VideoDecoder::frameThreaded() const { return impl_->frameThreads; }
int VideoDecoder::framesAhead() const { return impl_->frameThreads ? impl_->ctx->thread_count - 1 : 0; }
int VideoDecoder::framesGivenAhead() const { return static_cast<int>(impl_->ahead.size()); }
int VideoDecoder::quickStart() const { return static_cast<int>(impl_->quickFrames); }
const std::string& VideoDecoder::lastErrorText() const { return impl_->lastError; }
const char* VideoDecoder::lastPath() const { return impl_->lastPath; }

namespace {

// Set once the closing thread has ended at the program's exit (a constant-initialised flag, so it
// outlives every other object).
std::atomic<bool> gCloserGone{false};

// The thread that closes the decoders handed to closeInBackground: started when one is handed
// over and none runs, it ends once none waits, so that a program that has ended its playout keeps
// no thread of it. At the program's exit what is still being closed is waited for.
class DecoderCloser {
public:
    static DecoderCloser& instance() {
        static DecoderCloser closer;
        return closer;
    }
    void close(std::unique_ptr<VideoDecoder> decoder) {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(decoder));
        if (running_) return;
        // One that ran before has ended (it stops running under the lock, then only returns).
        if (thread_.joinable()) thread_.join();
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    ~DecoderCloser() {
        if (thread_.joinable()) thread_.join();
        gCloserGone.store(true);
    }

private:
    DecoderCloser() = default;
    void run() {
        pthread_setname_np(pthread_self(), "decoder close");
        std::unique_lock lock(mutex_);
        while (!waiting_.empty()) {
            std::unique_ptr<VideoDecoder> decoder = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            decoder.reset();
            lock.lock();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::deque<std::unique_ptr<VideoDecoder>> waiting_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace

void closeInBackground(std::unique_ptr<VideoDecoder> decoder) {
    if (!decoder) return;
    if (gCloserGone.load()) return;  // the program is exiting: `decoder` closes here
    DecoderCloser::instance().close(std::move(decoder));
}

// ---- VideoDecodeSequence ------------------------------------------------------------------------

VideoDecodeSequence::VideoDecodeSequence(VideoDecoder& decoder, const SurfaceTarget& target,
                                         const PlacementMatrix& matrix, unsigned flags)
    : decoder_(decoder), target_(target), matrix_(matrix), flags_(flags) {}

VideoDecodeSequence::~VideoDecodeSequence() = default;

int VideoDecodeSequence::frame(const std::uint8_t* data, std::size_t size) {
    return decoder_.decodeInto(*this, data, size);
}

}  // namespace platform::movie

#if defined(__SANITIZE_THREAD__)
// FFmpeg's frame threads hand pictures over with atomics in code the race detector does not see,
// so the heap blocks its workers allocate and the decode thread frees look unsynchronised. The
// allocations FFmpeg's own libraries make are left out of the detector; our code is still watched.
// The scaler's band threads are libavutil's too, so the scaler's own locking around them (whose
// other half the detector no longer sees) is left out with it.
// (Defined here, with the decoder, so that every program that decodes under the detector has it.)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libavutil.so\n"
           "called_from_lib:libavcodec.so\n"
           "called_from_lib:libswscale.so\n";
}
#endif
