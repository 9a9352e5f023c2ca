/*
 * Turns a clip's compressed packets into interleaved stereo floats at the output rate by driving
 * libavcodec and libswresample one small step at a time. open checks the parameters and picks the
 * codec; fillBuffer then empties the fifo and calls advance until the request is met. advance
 * either takes a decoded frame and resamples it into the fifo or asks the callback for another
 * packet. When the callback answers false, the codec is drained first, then the resampler, and
 * only then is the sound finished. None of this state is locked, so calls on one decoder must not
 * overlap.
 */
#include "platform/movie/SoundDecoder.h"

#include "platform/movie/DvAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::movie {

const char* soundDecodeErrorText(int error) {
    switch (error) {
        case kSoundDecodeOK: return "no error";
        case kSoundDecodeNotSound: return "not a sound track";
        case kSoundDecodeUnsupportedFormat: return "unsupported sound format";
        case kSoundDecodeBadParameters: return "unusable sound parameters";
        case kSoundDecodeOpenFailed: return "sound decoder could not be opened";
        case kSoundDecodeCorruptInput: return "corrupt sound packet";
        case kSoundDecodeInternal: return "sound decoder failure";
        default: return "unknown sound decoder error";
    }
}

namespace {

constexpr int kOutChannels = 2;

// The decoding library's id for a sample description format, used when the container knew none.
AVCodecID codecForFormat(const CodecParameters& p) {
    // The coded width wins, and the raw width is used when the coded one is unknown. If both are
    // unknown, "twos" and "sowt" count as 16-bit, while "lpcm" finds no codec.
    const int bits = p.bitsPerCodedSample > 0 ? p.bitsPerCodedSample : p.bitsPerRawSample;
    const bool be = p.bigEndian;
    switch (p.fourcc) {
        case fourcc("twos"): return bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16BE;
        case fourcc("sowt"): return bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16LE;
        case fourcc("in24"): return be ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        case fourcc("in32"): return be ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        case fourcc("fl32"): return be ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
        case fourcc("fl64"): return be ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
        case fourcc("raw "): return AV_CODEC_ID_PCM_U8;
        case fourcc("ulaw"): return AV_CODEC_ID_PCM_MULAW;
        case fourcc("alaw"): return AV_CODEC_ID_PCM_ALAW;
        case fourcc("ima4"): return AV_CODEC_ID_ADPCM_IMA_QT;
        case fourcc("mp4a"):
        case fourcc("aac "): return AV_CODEC_ID_AAC;
        case fourcc(".mp3"): return AV_CODEC_ID_MP3;
        case fourcc("ac-3"): return AV_CODEC_ID_AC3;
        // Here the format code alone says nothing about the samples, so the float flag, width and
        // byte order decide together: 24 bits, not float and not big endian gives PCM_S24LE. An
        // unlisted width ends as kSoundDecodeUnsupportedFormat in init.
        case fourcc("lpcm"):
            if (p.floatingPoint) {
                if (bits == 64) return be ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
                if (bits == 32) return be ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
                return AV_CODEC_ID_NONE;
            }
            switch (bits) {
                case 8: return AV_CODEC_ID_PCM_S8;
                case 16: return be ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
                case 24: return be ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
                case 32: return be ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
                default: return AV_CODEC_ID_NONE;
            }
        default: return AV_CODEC_ID_NONE;
    }
}

class FfmpegSoundDecoder final : public SoundDecoder {
public:
    // The library's free functions accept pointers to null, so this also cleans up after an init
    // that stopped halfway.
    ~FfmpegSoundDecoder() override {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
    }

    // Must succeed once before fillBuffer is called, since advance uses ctx_ and frame_ without
    // checking them. A failing step simply returns, and the destructor frees what was allocated so
    // far.
    int init(const CodecParameters& p, const SoundOutputFormat& out, std::string* why) {
        if (p.kind != MediaKind::Sound) return fail(kSoundDecodeNotSound, "not a sound track", why);
        // The negated comparison also catches NaN, which fails every ordinary comparison.
        if (!(p.sampleRate > 0.0) || !std::isfinite(p.sampleRate) || p.sampleRate > 1.0e6)
            return fail(kSoundDecodeBadParameters, "the clip's sample rate is unusable", why);
        if (p.channels <= 0 || p.channels > 64)
            return fail(kSoundDecodeBadParameters, "the clip's channel count is unusable", why);
        if (!(out.sampleRate > 0.0) || out.sampleRate > 1.0e6)
            return fail(kSoundDecodeBadParameters, "the output sample rate is unusable", why);

        // A codec id from the container takes precedence over the sample description's format.
        AVCodecID id = p.codecId != 0 ? static_cast<AVCodecID>(p.codecId) : codecForFormat(p);
        // DV sound: the samples taken out of each frame are 16-bit stereo.
        dv_ = p.dvFrames;
        if (dv_) {
            if (p.channels != 2) return fail(kSoundDecodeBadParameters, "DV sound is a stereo pair", why);
            // Replaces whatever id was chosen above: the codec is fed the samples that
            // dvAudioSamples extracts, never the DV frame itself.
            id = AV_CODEC_ID_PCM_S16LE;
        }
        const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            return fail(kSoundDecodeUnsupportedFormat, "no decoder for the clip's sound format", why);

        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return fail(kSoundDecodeInternal, "out of memory", why);

        inRate_ = p.sampleRate;
        outRate_ = out.sampleRate;
        inChannels_ = p.channels;
        ctx_->sample_rate = static_cast<int>(std::llround(p.sampleRate));
        av_channel_layout_default(&ctx_->ch_layout, p.channels);
        ctx_->bit_rate = p.bitRate;
        ctx_->bits_per_coded_sample = p.bitsPerCodedSample;
        ctx_->bits_per_raw_sample = p.bitsPerRawSample;
        ctx_->block_align = p.blockAlign;
        ctx_->frame_size = p.frameSize;
        if (const AVCodecDescriptor* d = avcodec_descriptor_get(id);
            d && std::strncmp(d->name, "pcm_", 4) == 0) {
            // PCM is cut at whole sample frames: the block is one frame of all channels.
            const int bytes = av_get_bits_per_sample(id) / 8;
            // Overrides the container's block size; 16-bit stereo gives 2 bytes x 2 channels = 4.
            if (bytes > 0) ctx_->block_align = bytes * p.channels;
        } else if (id == AV_CODEC_ID_ADPCM_IMA_QT && ctx_->block_align <= 0) {
            ctx_->block_align = 34 * p.channels;  // 64 samples in 34 bytes per channel
        }
        if (!p.extradata.empty()) {
            // libavcodec may read a little past the end of the extradata, so it needs zeroed
            // padding behind it. The buffer belongs to the context and is freed with it.
            ctx_->extradata = static_cast<std::uint8_t*>(
                av_mallocz(p.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx_->extradata) return fail(kSoundDecodeInternal, "out of memory", why);
            std::memcpy(ctx_->extradata, p.extradata.data(), p.extradata.size());
            ctx_->extradata_size = static_cast<int>(p.extradata.size());
        }
        ctx_->thread_count = 1;
        if (avcodec_open2(ctx_, codec, nullptr) < 0)
            return fail(kSoundDecodeOpenFailed, "the sound decoder refused the clip's parameters", why);
        return kSoundDecodeOK;
    }

    // Each pass copies what the fifo has, then takes one step to refill it. With 300 frames in the
    // fifo and 1024 wanted, 300 are copied; if the next step yields 1024 more, 724 of them
    // complete the request and 300 stay for the next fill. A step may also yield nothing, as when
    // a packet was only sent, and the loop just goes on.
    FillResult fillBuffer(SoundInputProc input, void* context, float* out,
                          std::size_t frames) override {
        FillResult result;
        if (pendingError_ != kSoundDecodeOK) {
            // A bad packet met during the previous fill, after it had already produced sound.
            result.error = pendingError_;
            // Cleared as it is reported, so each stored error is answered once and the following
            // fill decodes again.
            pendingError_ = kSoundDecodeOK;
            result.stillHoldsInput = holdsInput();
            return result;
        }
        std::size_t produced = 0;
        while (produced < frames) {
            produced += takeFromFifo(out + produced * kOutChannels, frames - produced);
            if (produced == frames || finished_) break;
            const int step = advance(input, context, /*mayPull=*/true);
            if (step < 0) {
                // An error can be answered at once only if this fill has no sound yet. If 500
                // frames were already copied, they go out as a success and the error waits for the
                // next call.
                if (produced == 0) result.error = step;
                else pendingError_ = step;
                break;
            }
        }
        // Decode what the decoder already has without asking for more input, so that the
        // answer about held input is true exactly when there is sound left to hand out.
        if (!finished_ && fifoFrames() == 0 && pendingError_ == kSoundDecodeOK && result.error == 0) {
            // With mayPull false the input callback is not touched. An error met here belongs to
            // the next fill, because this one may already carry sound.
            const int step = advance(input, context, /*mayPull=*/false);
            if (step < 0) pendingError_ = step;
        }
        result.framesWritten = result.error == kSoundDecodeOK ? produced : 0;
        result.stillHoldsInput = holdsInput();
        return result;
    }

    // finished_ speaks only for the codec and the resampler; sound can still be waiting in the
    // fifo.
    bool finished() const override { return finished_ && fifoFrames() == 0; }
    double inputSampleRate() const override { return inRate_; }
    double outputSampleRate() const override { return outRate_; }
    int inputChannels() const override { return inChannels_; }
    std::uint64_t corruptPackets() const override { return corrupt_; }

private:
    static int fail(int code, const char* text, std::string* why) {
        if (why) *why = text;
        return code;
    }

    // fifoRead_ counts floats, not frames: 2048 floats with 600 read leave 1448, or 724 frames.
    std::size_t fifoFrames() const { return (fifo_.size() - fifoRead_) / kOutChannels; }

    // After the input has ended this stays true until flushTail sets finished_, even if the tail
    // turns out to be empty. A waiting error counts as well, so that the caller comes back to
    // collect it.
    bool holdsInput() const {
        return fifoFrames() > 0 || (inputEnded_ && !finished_) || pendingError_ != 0;
    }

    std::size_t takeFromFifo(float* out, std::size_t want) {
        const std::size_t n = std::min(want, fifoFrames());
        if (n == 0) return 0;
        std::memcpy(out, fifo_.data() + fifoRead_, n * kOutChannels * sizeof(float));
        fifoRead_ += n * kOutChannels;
        // The storage is reset only when fully read, so no floats need moving. fillBuffer calls
        // advance only with an empty fifo, which keeps it from growing over the length of a clip.
        if (fifoRead_ == fifo_.size()) {
            fifo_.clear();
            fifoRead_ = 0;
        }
        return n;
    }

    // One step of work: a decoded frame resampled into the fifo, a packet sent, or the tail
    // flushed. Returns 0 to go on, or an error for a refused packet.
    int advance(SoundInputProc input, void* context, bool mayPull) {
        // Receiving comes before sending: the codec is asked for all the frames it has ready
        // before it is given another packet.
        int r = avcodec_receive_frame(ctx_, frame_);
        if (r == 0) {
            const int e = resample(frame_);
            av_frame_unref(frame_);
            return e;
        }
        if (r == AVERROR(EAGAIN)) {
            if (!mayPull) return 0;
            if (inputEnded_) return flushTail();
            SoundInputFrame f;
            if (!input || !input(context, &f)) {
                inputEnded_ = true;
                // A null packet puts the codec into draining: later calls receive its last frames
                // and then AVERROR_EOF, which leads to flushTail.
                avcodec_send_packet(ctx_, nullptr);
                return 0;
            }
            // An empty packet is passed over, because a packet with neither data nor size would
            // tell libavcodec that the stream has ended.
            if (f.size == 0 || !f.data) return 0;
            // The packet's size field is an int, so a larger size would not survive the cast
            // below.
            if (f.size > static_cast<std::size_t>(INT32_MAX)) {
                ++corrupt_;
                return kSoundDecodeCorruptInput;
            }
            if (dv_) {
                // The frame's samples; a frame that lost its sound plays as silence.
                dvSamples_.resize(kDvMaxSamples * 2);
                std::size_t n = dvAudioSamples(static_cast<const std::uint8_t*>(f.data), f.size, dvSamples_.data(), kDvMaxSamples);
                if (n == 0) {
                    // Silence as long as the frame should have lasted keeps later sound in time.
                    // The length is clamped to the buffer, and a frame of unknown length (0) is
                    // skipped.
                    n = static_cast<std::size_t>(std::clamp<std::int64_t>(f.frames, 0, kDvMaxSamples));
                    std::fill(dvSamples_.begin(), dvSamples_.end(), std::int16_t{0});
                }
                if (n == 0) return 0;
                f.data = dvSamples_.data();
                // Bytes, not frames: 1602 stereo frames make 1602 x 2 x 2 = 6408.
                f.size = n * 2 * sizeof(std::int16_t);
            }
            // Not reference counted: the decoder copies the bytes it keeps.
            packet_->data = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(f.data));
            packet_->size = static_cast<int>(f.size);
            packet_->duration = f.frames;
            const int s = avcodec_send_packet(ctx_, packet_);
            // The bytes were only lent by the callback or by dvSamples_, so the packet must not
            // keep pointing at them after the send.
            packet_->data = nullptr;
            packet_->size = 0;
            if (s < 0 && s != AVERROR(EAGAIN)) {
                ++corrupt_;
                return kSoundDecodeCorruptInput;
            }
            return 0;
        }
        // When pulling is not allowed the tail is left alone; holdsInput stays true, so the caller
        // asks again and the next fill flushes it.
        if (r == AVERROR_EOF) return mayPull ? flushTail() : 0;
        // Running out of memory is not the packet's fault, so it is not counted as corrupt.
        if (r == AVERROR(ENOMEM)) return kSoundDecodeInternal;
        // A packet the decoder could not make sense of; the next one is decoded as usual.
        ++corrupt_;
        return kSoundDecodeCorruptInput;
    }

    // Works in two calls at the end of the input: the first moves the resampler's remaining sound
    // into the fifo, the second finds it flushed and sets finished_. If no frame was ever decoded
    // there is no resampler, and the first call finishes at once. resample also uses the first
    // stage when the stream changes its format.
    int flushTail() {
        if (swr_ && !swrFlushed_) {
            swrFlushed_ = true;
            const int cap = swr_get_out_samples(swr_, 0);
            if (cap > 0) {
                const std::size_t base = fifo_.size();
                fifo_.resize(base + static_cast<std::size_t>(cap) * kOutChannels);
                std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(fifo_.data() + base);
                // Null input makes the resampler give out the samples it still holds back for its
                // filter.
                const int n = swr_convert(swr_, &dst, cap, nullptr, 0);
                fifo_.resize(base + static_cast<std::size_t>(std::max(n, 0)) * kOutChannels);
                if (n < 0) return kSoundDecodeInternal;
            }
            return 0;
        }
        finished_ = true;
        return 0;
    }

    // Builds a new resampler for frames like this one and drops the old one, so any tail worth
    // keeping must be flushed before the call. On failure swr_ is null again, and the next frame
    // tries anew.
    int setupResampler(const AVFrame* f) {
        swr_free(&swr_);
        AVChannelLayout in{};
        // A layout that gives only a channel count does not say which speaker each channel feeds,
        // so the library's default for that count is used.
        if (f->ch_layout.nb_channels > 0 && f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_copy(&in, &f->ch_layout);
        else
            av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels
                                                                        : inChannels_);
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        // The decoded rate can differ from the track's (implicit SBR doubles it); otherwise the
        // track's own rate is used as it stands.
        const int inRate = f->sample_rate > 0 ? f->sample_rate : static_cast<int>(std::llround(inRate_));
        const int outRate = static_cast<int>(std::llround(outRate_));
        int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &in,
                                    static_cast<AVSampleFormat>(f->format), inRate, 0, nullptr);
        const int n = in.nb_channels;
        // One row per output channel and n entries in each row. For stereo, entry 0 is left to
        // left and entry 3 is right to right; for mono, entries 0 and 1 feed the same input to
        // both sides.
        std::vector<double> matrix(static_cast<std::size_t>(kOutChannels) * n, 0.0);
        if (r >= 0) {
            if (n == 1) {
                matrix[0] = 1.0;  // mono to both channels at unity gain
                matrix[1] = 1.0;
            } else if (n == 2) {
                matrix[0] = 1.0;  // stereo straight
                matrix[3] = 1.0;
            } else {
                // With more channels the library works out the mix: centre and surround at about
                // 0.707, the low-frequency channel left out, and the sums normalised so that they
                // do not overflow.
                r = swr_build_matrix2(&in, &outLayout, M_SQRT1_2, M_SQRT1_2, 0.0, 1.0, 1.0,
                                      matrix.data(), n, AV_MATRIX_ENCODING_NONE, nullptr);
            }
        }
        // The matrix has to be set before swr_init, which fixes the resampler's configuration.
        if (r >= 0) r = swr_set_matrix(swr_, matrix.data(), n);
        if (r >= 0) r = swr_init(swr_);
        av_channel_layout_uninit(&in);
        if (r < 0) {
            swr_free(&swr_);
            return kSoundDecodeInternal;
        }
        swrFormat_ = f->format;
        // Keeps the frame's own value even when it is 0 and the track's rate was used instead.
        // resample compares against the same field, so such a stream does not rebuild the
        // resampler for every frame.
        swrRate_ = f->sample_rate;
        swrChannels_ = f->ch_layout.nb_channels;
        swrFlushed_ = false;
        return 0;
    }

    int resample(const AVFrame* f) {
        if (f->nb_samples <= 0) return 0;
        if (!swr_ || f->format != swrFormat_ || f->sample_rate != swrRate_ ||
            f->ch_layout.nb_channels != swrChannels_) {
            if (swr_) {
                // The stream changed its format: hand out the old resampler's tail first.
                const int flushed = flushTail();
                if (flushed < 0) return flushed;
            }
            if (const int e = setupResampler(f); e < 0) return e;
        }
        // An upper bound that includes samples still buffered inside the resampler. At 44100 to
        // 48000 Hz, 1024 frames become about 1115, and the fifo is cut back below to what was
        // really written.
        const int cap = swr_get_out_samples(swr_, f->nb_samples);
        if (cap < 0) return kSoundDecodeInternal;
        const std::size_t base = fifo_.size();
        fifo_.resize(base + static_cast<std::size_t>(cap) * kOutChannels);
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(fifo_.data() + base);
        const int n = swr_convert(swr_, &dst, cap, const_cast<const std::uint8_t**>(f->extended_data),
                                  f->nb_samples);
        // A negative count is treated as 0, so a failed conversion leaves the fifo as it was
        // before.
        fifo_.resize(base + static_cast<std::size_t>(std::max(n, 0)) * kOutChannels);
        return n < 0 ? kSoundDecodeInternal : 0;
    }

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* swr_ = nullptr;
    // The frame properties swr_ was built for; a frame that differs in any of the three gets a new
    // resampler.
    int swrFormat_ = -1;
    int swrRate_ = 0;
    int swrChannels_ = 0;
    bool swrFlushed_ = false;

    double inRate_ = 0.0;
    double outRate_ = 48000.0;
    int inChannels_ = 0;

    static constexpr std::size_t kDvMaxSamples = 4096;  // more than any DV frame holds
    bool dv_ = false;
    std::vector<std::int16_t> dvSamples_;

    std::vector<float> fifo_;  // resampled stereo not yet handed out
    std::size_t fifoRead_ = 0;
    // Never cleared once set, so the callback is not asked again after it has answered false.
    bool inputEnded_ = false;
    bool finished_ = false;
    // Holds at most one error, because the next fill reports it before decoding anything more.
    int pendingError_ = kSoundDecodeOK;
    std::uint64_t corrupt_ = 0;
};

}  // namespace

std::unique_ptr<SoundDecoder> SoundDecoder::open(const CodecParameters& params,
                                                 const SoundOutputFormat& output, int* error,
                                                 std::string* why) {
    auto d = std::make_unique<FfmpegSoundDecoder>();
    // The result is stored on success too, so *error is kSoundDecodeOK whenever a decoder is
    // returned.
    const int e = d->init(params, output, why);
    if (error) *error = e;
    if (e != kSoundDecodeOK) return nullptr;
    return d;
}

}  // namespace platform::movie
