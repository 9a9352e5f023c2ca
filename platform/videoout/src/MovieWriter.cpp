/*
 * Muxes raw frames and caption byte pairs into a QuickTime movie with libavformat, on a file
 * descriptor that it owns from open() on. The calls go open(), then per slot an optional
 * writeCaption() and a writeFrame(), then finish(). Packets pass through the muxer into an AVIO
 * buffer, whose callbacks write and seek on the descriptor. The slot number is the only timestamp,
 * counted in a time base of one frame. Failures return false with a text in *error, and release()
 * is the shared teardown for failed opens, finish() and the destructor.
 */
#include "MovieWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "platform/videoout/FourCC.h"
#include "platform/ffmpeg/ErrorText.h"

namespace platform::videoout {

namespace {

// AVIO write callback: write() may take only part of the buffer, so it loops until all is out. If
// 600000 of 1048576 bytes go first, the next round offers the remaining 448576. A signal before
// any byte moved is retried; other errors go back as negative AVERROR codes.
int writeFd(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seekFd(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file size, not a move. Measuring it moves the offset to the end, so
    // the old offset is put back, or the next write would land in the wrong place.
    if (whence == AVSEEK_SIZE) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is a libavformat flag mixed into whence; lseek() would not accept it.
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

}  // namespace

MovieWriter::~MovieWriter() { release(); }

// Writes no trailer, so a movie dropped without finish() keeps only what was already flushed. It
// can be called in any state, as each resource is tested and then cleared.
void MovieWriter::release() {
    if (ctx_) {
        avformat_free_context(ctx_);
        ctx_ = nullptr;
    }
    if (io_) {
        // Frees the buffer through io_, since libavformat may have replaced the one allocated in
        // open(); avio_context_free() leaves it to the caller.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // The streams belong to ctx_ and went with it, so only the pointers are cleared.
    videoStream_ = captionStream_ = nullptr;
    headerWritten_ = false;
    captionsBegun_ = false;
}

bool MovieWriter::open(int fd, const MovieFormat& f, std::string* error) {
    // Must come before fd_ is set, or it would close the new descriptor. From then on each failure
    // path closes fd through release().
    release();
    fd_ = fd;
    const int bufferSize = 1 << 20;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) {
        *error = "out of memory";
        release();
        return false;
    }
    // The callbacks get the address of fd_, not its value, so this object must stay in place while
    // io_ exists.
    io_ = avio_alloc_context(buffer, bufferSize, 1, &fd_, nullptr, writeFd, seekFd);
    if (!io_) {
        // io_ is null here, so release() would not find the buffer.
        av_free(buffer);
        *error = "out of memory";
        release();
        return false;
    }
    int r = avformat_alloc_output_context2(&ctx_, nullptr, "mov", nullptr);
    if (r < 0 || !ctx_) {
        *error = "no QuickTime muxer: " + ffmpeg::errorText(r);
        release();
        return false;
    }
    ctx_->pb = io_;
    ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;

    // The time base is the inverse of the frame rate, so one tick is exactly one frame: 30000/1001
    // fps gives 1001/30000 s, and slot 30 starts at 1.001 s.
    tbNum_ = static_cast<std::int32_t>(f.rateDenominator);
    tbDen_ = static_cast<std::int32_t>(f.rateNumerator);
    videoStream_ = avformat_new_stream(ctx_, nullptr);
    if (!videoStream_) {
        *error = "out of memory";
        release();
        return false;
    }
    AVCodecParameters* v = videoStream_->codecpar;
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codec_id = AV_CODEC_ID_RAWVIDEO;
    const bool yuv = f.pixelFormat == kPixel2vuy;
    v->format = yuv ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_ARGB;
    v->codec_tag = yuv ? MKTAG('2', 'v', 'u', 'y') : MKTAG('r', 'a', 'w', ' ');
    v->bits_per_coded_sample = yuv ? 16 : 32;
    v->width = f.width;
    v->height = f.height;
    v->sample_aspect_ratio = AVRational{1, 1};
    v->field_order = f.fieldOrder == FieldOrder::upperFirst   ? AV_FIELD_TT
                     : f.fieldOrder == FieldOrder::lowerFirst ? AV_FIELD_BB
                                                              : AV_FIELD_PROGRESSIVE;
    videoStream_->time_base = AVRational{tbNum_, tbDen_};
    videoStream_->avg_frame_rate = AVRational{tbDen_, tbNum_};

    // Tracks must be declared before the header is written, so captions cannot be added later in
    // the session.
    if (f.captions) {
        captionStream_ = avformat_new_stream(ctx_, nullptr);
        if (!captionStream_) {
            *error = "out of memory";
            release();
            return false;
        }
        captionStream_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        captionStream_->codecpar->codec_id = AV_CODEC_ID_EIA_608;
        captionStream_->time_base = AVRational{tbNum_, tbDen_};
    }
    // A fragmented movie: the header (with an empty index) first, then every second a fragment
    // of the frames and captions of that second with its own index. A run that is killed leaves
    // a movie that reads back up to its last complete fragment.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", kFragmentMicroseconds, 0);
    r = avformat_write_header(ctx_, &options);
    av_dict_free(&options);
    if (r == 0) r = flushToFile();
    if (r < 0) {
        *error = "cannot start the movie: " + ffmpeg::errorText(r);
        release();
        return false;
    }
    headerWritten_ = true;
    return true;
}

bool MovieWriter::writeFrame(const std::uint8_t* bytes, std::size_t size, std::int64_t slot, std::string* error) {
    if (!ctx_) {
        *error = "movie not open";
        return false;
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        *error = "out of memory";
        return false;
    }
    // The packet only borrows the caller's bytes: it has no buffer reference, so av_packet_free()
    // leaves them alone.
    pkt->data = const_cast<std::uint8_t*>(bytes);
    pkt->size = static_cast<int>(size);
    pkt->stream_index = videoStream_->index;
    pkt->pts = pkt->dts = slot;
    pkt->duration = 1;
    pkt->flags = AV_PKT_FLAG_KEY;
    // The muxer may change a stream's time base when it writes the header. At 25 fps with a stream
    // base of 1/12800, slot 3 becomes 1536.
    av_packet_rescale_ts(pkt, AVRational{tbNum_, tbDen_}, videoStream_->time_base);
    int r = av_write_frame(ctx_, pkt);
    av_packet_free(&pkt);
    if (r >= 0) r = flushToFile();
    if (r < 0) {
        *error = "cannot write a frame: " + ffmpeg::errorText(r);
        return false;
    }
    return true;
}

// A fragment the muxer has completed goes to the file at once, not when the buffer fills.
int MovieWriter::flushToFile() {
    // avio_flush() returns nothing; a failed write shows only in io_->error.
    avio_flush(io_);
    return io_->error < 0 ? io_->error : 0;
}

bool MovieWriter::writeCaption(const std::uint8_t* pairs, int pairCount, std::int64_t slot, std::string* error) {
    if (!ctx_ || !captionStream_) {
        *error = "no caption track";
        return false;
    }
    // A fragment's index starts each track at the fragment's start, so a caption track whose first
    // record comes after the session's first slot would have that record moved to slot 0: the
    // track begins at slot 0 with a triplet that carries no data (cc_valid clear), which readers
    // of captions pass over.
    if (!captionsBegun_) {
        // Slot 0 needs no filler. If the first captions come at slot 12, the track gets F8 80 80
        // at slot 0, then the real pairs at 12.
        captionsBegun_ = true;
        if (slot > 0) {
            static const std::uint8_t kNoData[2] = {0x80, 0x80};
            if (!writeCaptionTriplets(kNoData, 1, 0xF8, 0, error)) return false;
        }
    }
    return writeCaptionTriplets(pairs, pairCount, 0xFC, slot, error);
}

bool MovieWriter::writeCaptionTriplets(const std::uint8_t* pairs, int pairCount, std::uint8_t field1Marker,
                                       std::int64_t slot, std::string* error) {
    // cc_data triplets: a marker byte per pair (0xFC field 1, 0xFD field 2) and the pair.
    std::uint8_t triplets[6];
    int n = 0;
    // At most two pairs are taken, which fills the six bytes: FC a b FD c d.
    for (int i = 0; i < pairCount && i < 2; ++i) {
        triplets[n++] = i == 0 ? field1Marker : 0xFD;
        triplets[n++] = pairs[2 * i];
        triplets[n++] = pairs[2 * i + 1];
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        *error = "out of memory";
        return false;
    }
    pkt->data = triplets;
    pkt->size = n;
    pkt->stream_index = captionStream_->index;
    pkt->pts = pkt->dts = slot;
    pkt->duration = 1;
    pkt->flags = AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(pkt, AVRational{tbNum_, tbDen_}, captionStream_->time_base);
    // Not flushed here; the flush in the next writeFrame() or in finish() covers it.
    const int r = av_write_frame(ctx_, pkt);
    av_packet_free(&pkt);
    if (r < 0) {
        *error = "cannot write a caption: " + ffmpeg::errorText(r);
        return false;
    }
    return true;
}

bool MovieWriter::finish(std::string* error) {
    bool ok = true;
    // A trailer is valid only after a header was written.
    if (ctx_ && headerWritten_) {
        const int r = av_write_trailer(ctx_);
        if (r < 0) {
            *error = "cannot finish the movie: " + ffmpeg::errorText(r);
            ok = false;
        }
        avio_flush(io_);
        // Buffered bytes can still fail at this flush. The ok test keeps the first error's text.
        if (io_->error < 0 && ok) {
            *error = "cannot finish the movie: " + ffmpeg::errorText(io_->error);
            ok = false;
        }
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && ok) {
        *error = std::string("cannot close the movie: ") + std::strerror(errno);
        ok = false;
    }
    // Cleared even when close() failed, so that release() does not close the same number again.
    fd_ = -1;
    release();
    return ok;
}

}  // namespace platform::videoout
