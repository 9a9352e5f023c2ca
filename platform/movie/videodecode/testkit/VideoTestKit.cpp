/*
 * Reads a clip's video packets with libavformat, decodes the first one with libavcodec and
 * converts that picture to UYVY with libswscale. Data moves in that order: readVideoPackets fills
 * a VideoPackets, the ReferencePicture constructor decodes from it, and ReferenceScaler sets up
 * its context from the decoded frame before convert writes pixels. The constructors report no
 * error themselves; a failure shows as valid() returning false, and a scaler made from an invalid
 * picture is invalid too.
 */
#include "platform/movie/VideoTestKit.h"

#include <algorithm>

#include "platform/ffmpeg/ErrorText.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::movie::testkit {

namespace {

// libavformat keeps the sample description's format little-endian first; ours reads as text.
std::uint32_t swapFourcc(std::uint32_t tag) {
    // Reverses the four bytes: '2vuy' arrives as 0x79757632 and leaves as 0x32767579. Applying it
    // twice gives the tag back, so the same function serves both directions.
    return ((tag & 0xFF) << 24) | (((tag >> 8) & 0xFF) << 16) | (((tag >> 16) & 0xFF) << 8) | (tag >> 24);
}

}  // namespace

// The clip is emptied first, so both failure returns leave it without parameters or packets.
bool readVideoPackets(const std::string& path, VideoPackets* clip, std::string* why) {
    *clip = {};
    AVFormatContext* fmt = nullptr;
    // On failure avformat_open_input frees the context itself, so this return has nothing to
    // close.
    if (const int e = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr); e < 0) {
        if (why != nullptr) *why = "cannot open " + path + ": " + ffmpeg::errorText(e);
        return false;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        if (why != nullptr) *why = "no video in " + path;
        avformat_close_input(&fmt);
        return false;
    }
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    CodecParameters& p = clip->params;
    p.kind = MediaKind::Video;
    p.fourcc = swapFourcc(par->codec_tag);
    p.codecId = par->codec_id;
    p.bitRate = par->bit_rate;
    p.bitsPerCodedSample = par->bits_per_coded_sample;
    p.bitsPerRawSample = par->bits_per_raw_sample;
    p.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    p.width = par->width;
    p.height = par->height;
    p.videoDelay = par->video_delay;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // The bytes are copied because the unref below may free the packet's buffer; packets of
        // other streams need that unref as well.
        if (pkt->stream_index == index) clip->packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return true;
}

struct ReferencePicture::Impl {
    AVFrame* frame = av_frame_alloc();
    ~Impl() { av_frame_free(&frame); }
};

ReferencePicture::ReferencePicture(const VideoPackets& clip) : impl_(std::make_unique<Impl>()) {
    // Returning early leaves the frame without data, which valid() reports as false.
    if (clip.packets.empty() || impl_->frame == nullptr) return;
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(clip.params.codecId));
    AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) return;
    ctx->width = clip.params.width;
    ctx->height = clip.params.height;
    // The parameters hold the tag in text order, so it is swapped back to libavcodec's order.
    ctx->codec_tag = swapFourcc(clip.params.fourcc);
    ctx->bits_per_coded_sample = clip.params.bitsPerCodedSample;
    if (!clip.params.extradata.empty()) {
        // The context owns this buffer and avcodec_free_context releases it, so it must come from
        // av_mallocz. The zeroed padding is needed by the decoder and is not counted in
        // extradata_size.
        ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(clip.params.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata != nullptr) {
            std::copy(clip.params.extradata.begin(), clip.params.extradata.end(), ctx->extradata);
            ctx->extradata_size = static_cast<int>(clip.params.extradata.size());
        }
    }
    // One packet is sent and the decoder is never drained, so a picture held back for reordering
    // would not come out.
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        // A padded copy: the decoder may read a little past the packet's end.
        std::vector<std::uint8_t> data(clip.packets[0]);
        data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* pkt = av_packet_alloc();
        if (pkt != nullptr) {
            pkt->data = data.data();
            // The size leaves out the padding added to the copy.
            pkt->size = static_cast<int>(clip.packets[0].size());
            if (avcodec_send_packet(ctx, pkt) == 0) avcodec_receive_frame(ctx, impl_->frame);
            // The bytes belong to the vector, so the packet lets go of them before it is freed.
            pkt->data = nullptr;
            pkt->size = 0;
            av_packet_free(&pkt);
        }
    }
    avcodec_free_context(&ctx);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
ReferencePicture::~ReferencePicture() = default;

// The frame is allocated before decoding, so only data[0] tells whether a picture arrived.
bool ReferencePicture::valid() const { return impl_->frame != nullptr && impl_->frame->data[0] != nullptr; }
int ReferencePicture::width() const { return valid() ? impl_->frame->width : 0; }
int ReferencePicture::height() const { return valid() ? impl_->frame->height : 0; }

pack::PlanarPicture ReferencePicture::planar() const {
    pack::PlanarPicture p;
    if (!valid()) return p;
    const AVFrame* f = impl_->frame;
    switch (f->format) {
        case AV_PIX_FMT_UYVY422: p.layout = pack::PictureLayout::Uyvy422; break;
        case AV_PIX_FMT_YUV420P: p.layout = pack::PictureLayout::Yuv420P; break;
        case AV_PIX_FMT_YUV411P: p.layout = pack::PictureLayout::Yuv411P; break;
        case AV_PIX_FMT_YUV422P10LE: p.layout = pack::PictureLayout::Yuv422P10; break;
        default: p.layout = pack::PictureLayout::Yuv422P; break;
    }
    p.width = f->width;
    p.height = f->height;
    p.interlaced = f->interlaced_frame != 0;
    // Only pointers and strides are taken: the planes stay owned by the frame and last as long as
    // this object. A packed format such as UYVY fills just the first.
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = f->data[i];
        p.strides[i] = f->linesize[i];
    }
    return p;
}

std::string ReferencePicture::pixelFormatName() const {
    const char* name = valid() ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(impl_->frame->format)) : nullptr;
    return name != nullptr ? name : "";
}

struct ReferenceScaler::Impl {
    SwsContext* sws = nullptr;
    // sws_freeContext accepts null, which is what an invalid scaler holds.
    ~Impl() { sws_freeContext(sws); }
};

// The picture is kept by reference and convert reads its frame, so it must outlive the scaler.
ReferenceScaler::ReferenceScaler(const ReferencePicture& picture, ScalerFlags flags)
    : picture_(picture), impl_(std::make_unique<Impl>()) {
    if (!picture.valid()) return;
    const AVFrame* f = picture.impl_->frame;
    const int swsFlags = flags == ScalerFlags::layer ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BICUBIC;
    // Source and destination sizes are equal, so only the pixel format and chroma sampling change.
    impl_->sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                AV_PIX_FMT_UYVY422, swsFlags, nullptr, nullptr, nullptr);
}

ReferenceScaler::~ReferenceScaler() = default;

bool ReferenceScaler::valid() const { return impl_->sws != nullptr; }

void ReferenceScaler::convert(std::uint8_t* dst, std::ptrdiff_t rowBytes) {
    if (!valid()) return;
    const AVFrame* f = picture_.impl_->frame;
    // UYVY is packed, so only the first plane and stride are used. dst must have room for the
    // picture's height in rows of rowBytes.
    std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    sws_scale(impl_->sws, f->data, f->linesize, 0, f->height, planes, strides);
}

}  // namespace platform::movie::testkit
