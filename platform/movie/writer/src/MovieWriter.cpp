/*
 * Copies stretches of opened movies into one new QuickTime movie without recoding. create() makes
 * a hidden temporary file beside the destination; the first append() that passes its checks opens
 * the muxer and fixes the tracks, and later segments must match them. Samples travel from the
 * source's sample references through a packet to libavformat, whose output comes back through the
 * file callbacks here. State carries the track clocks and the failure flags from call to call.
 * finish() completes the file and renames it into place; every other ending goes through abort(),
 * which removes it.
 */
#include <platform/movie/MovieLanguage.h>
#include <platform/movie/MovieWriter.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace platform::movie {

namespace {

// The muxer's output is gathered into blocks of up to 1 MiB before it reaches writeFileOut().
constexpr int kIoBufferSize = 1 << 20;
constexpr std::uint32_t kCaptionFormat = fourcc("c608");

// Our I/O under the muxer: writes and seeks of the temporary file's descriptor; the first
// failure is kept, so that a full disk or a file size limit ends the write with its reason.
struct FileOut {
    // -1 means no open descriptor; abort(), finish() and ~State() rely on it so that a descriptor
    // is closed once only.
    int fd = -1;
    int error = 0;  // errno of the first failed write or seek
};

// Writes the whole block or fails. A short write goes on from where it stopped, an interrupted one
// is repeated, and a write of zero bytes counts as EIO so the loop cannot spin. Once an error is
// kept, later calls return it without touching the file.
int writeFileOut(void* opaque, std::uint8_t* buf, int n) {
    auto* out = static_cast<FileOut*>(opaque);
    if (out->error) return AVERROR(out->error);
    int done = 0;
    while (done < n) {
        const ssize_t w = ::write(out->fd, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            out->error = w < 0 ? errno : EIO;
            return AVERROR(out->error);
        }
        done += static_cast<int>(w);
    }
    return n;
}

std::int64_t seekFileOut(void* opaque, std::int64_t offset, int whence) {
    auto* out = static_cast<FileOut*>(opaque);
    // A size query must not move the file position, so it is answered from fstat().
    if (whence & AVSEEK_SIZE) {
        struct stat sb{};
        return ::fstat(out->fd, &sb) == 0 ? static_cast<std::int64_t>(sb.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat hint that lseek() does not know, so it is taken off first.
    whence &= ~AVSEEK_FORCE;
    const off_t r = ::lseek(out->fd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        if (!out->error) out->error = errno;
        return AVERROR(errno);
    }
    return r;
}

// The process's file creation mask, read without changing it (other threads may make files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal; strtoul() skips the blank after the six characters of the label.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Used where the status file or its line is absent; it gives files of mode 0644.
    return 022;
}

// Reverses the four bytes: 'c608' is 0x63363038 here and 0x38303663 for the muxer.
std::uint32_t muxerTag(std::uint32_t f) {
    // The libraries keep a FourCC with its first character in the low byte.
    return ((f >> 24) & 0xFF) | ((f >> 8) & 0xFF00) | ((f << 8) & 0xFF0000) | ((f & 0xFF) << 24);
}

// Takes the characters from the high byte down and shows unprintable ones as '?', so the text can
// go into a message.
std::string fourccText(std::uint32_t f) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((f >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Converts a time between scales, rounding down: 1 unit at 30000 per second becomes 1 at 48000,
// not 1.6. av_rescale_rnd() keeps the product from overflowing 64 bits. A scale of zero or less
// gives 0 instead of a division by zero.
std::int64_t rescale(std::int64_t value, std::int64_t to, std::int64_t from) {
    if (from <= 0 || to <= 0) return 0;
    return av_rescale_rnd(value, to, from, AV_ROUND_DOWN);
}

// The tracks of a movie that are copied: the first enabled video track, every enabled sound
// track, the first enabled 'c608' caption track, in that order.
std::vector<const MovieTrack*> copiedTracks(const MovieFile& movie) {
    std::vector<const MovieTrack*> video, sound, captions;
    for (std::size_t i = 0; i < movie.trackCount(); ++i) {
        const MovieTrack& t = movie.track(i);
        // Skipped before the kind is looked at, so a disabled or empty video track does not take
        // the place of the first usable one.
        if (!t.enabled() || t.sampleCount() == 0) continue;
        switch (t.codecParameters().kind) {
        case MediaKind::Video:
            if (video.empty()) video.push_back(&t);
            break;
        case MediaKind::Sound: sound.push_back(&t); break;
        case MediaKind::ClosedCaption:
            if (captions.empty() && t.sampleFormat() == kCaptionFormat) captions.push_back(&t);
            break;
        default: break;
        }
    }
    // The position in this list becomes the stream index and the index into State's per-track
    // vectors, so the order must be the same for every segment. The pointers refer to tracks of
    // the movie and need it alive.
    std::vector<const MovieTrack*> out = video;
    out.insert(out.end(), sound.begin(), sound.end());
    out.insert(out.end(), captions.begin(), captions.end());
    return out;
}

// A caption sample holds 'cdat' (field 1) and 'cdt2' (field 2) boxes of byte pairs; the muxer
// takes caption data as triplets of a field marker and a pair, as the demuxer gives it.
std::vector<std::uint8_t> captionTriplets(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    // Boxes start with a big-endian size and a type, eight bytes together. The size check below
    // keeps `at` from passing `size`, so this unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        const std::uint32_t boxSize = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                      (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
        const std::uint32_t type = (std::uint32_t{data[at + 4]} << 24) | (std::uint32_t{data[at + 5]} << 16) |
                                   (std::uint32_t{data[at + 6]} << 8) | data[at + 7];
        // A box smaller than its own header, size 0 above all, would stall the loop, and one
        // larger than the rest would read past the data. Triplets found so far are kept.
        if (boxSize < 8 || boxSize > size - at) break;
        const std::uint8_t marker = type == fourcc("cdat") ? 0xFC : type == fourcc("cdt2") ? 0xFD : 0;
        if (marker) {
            // A 12-byte 'cdat' box holds two pairs, at offsets 8 and 10, and gives six bytes. An
            // odd byte at the end is dropped.
            for (std::size_t i = at + 8; i + 1 < at + boxSize; i += 2) {
                out.push_back(marker);
                out.push_back(data[i]);
                out.push_back(data[i + 1]);
            }
        }
        at += boxSize;
    }
    return out;
}

const char* kindText(MediaKind k) {
    switch (k) {
    case MediaKind::Video: return "video";
    case MediaKind::Sound: return "sound";
    case MediaKind::ClosedCaption: return "caption";
    default: return "other";
    }
}

// Why a track of a segment cannot go where the movie's track is; empty when it can.
std::string difference(const CodecParameters& a, const CodecParameters& b) {
    // `a` is the movie's track and `b` the segment's. Time scale and language are not compared:
    // times are converted to the first segment's scale, and the language stays as the first
    // segment gave it.
    if (a.kind != b.kind) return std::string(kindText(b.kind)) + " track where the movie has a " + kindText(a.kind) + " track";
    if (a.fourcc != b.fourcc || a.codecId != b.codecId)
        return std::string(kindText(b.kind)) + " coded as '" + fourccText(b.fourcc) + "', the movie's as '" +
               fourccText(a.fourcc) + "'";
    if (a.width != b.width || a.height != b.height)
        return "picture of " + std::to_string(b.width) + "x" + std::to_string(b.height) + ", the movie's of " +
               std::to_string(a.width) + "x" + std::to_string(a.height);
    if (a.sampleRate != b.sampleRate || a.channels != b.channels || a.bitsPerCodedSample != b.bitsPerCodedSample ||
        a.blockAlign != b.blockAlign || a.bigEndian != b.bigEndian || a.floatingPoint != b.floatingPoint)
        return "sound of other parameters than the movie's";
    // The muxer was given one codec configuration per track, so samples that need another one
    // cannot follow in the same track.
    if (a.extradata != b.extradata) return std::string(kindText(b.kind)) + " of another codec configuration";
    return {};
}

}  // namespace

// All that lasts between calls. It lives on the heap behind a unique_ptr, so the address of `out`
// that the I/O context holds stays valid for the writer's life.
struct MovieWriter::State {
    FileOut out;
    AVIOContext* pb = nullptr;
    AVFormatContext* ctx = nullptr;
    // Set once the muxer has accepted the tracks; from then on the vectors below are filled and a
    // new segment is checked against them.
    bool headerWritten = false;
    // A write stopped part way or the muxer could not be opened; append() then refuses and
    // finish() discards the file.
    bool failed = false;
    // Stays set even if later segments succeed, so finish() cannot replace a movie that was asked
    // for as a source.
    bool refusedSource = false;
    // The temporary file has been renamed or removed; abort() then does nothing.
    bool done = false;
    // Whether a file stood at the destination when create() looked; only then do the two numbers
    // below mean anything.
    bool haveDestination = false;
    std::uint64_t destDevice = 0, destInode = 0;
    // The movie's tracks, as the first segment written gave them.
    std::vector<CodecParameters> tracks;
    std::vector<std::int32_t> trackScales;  // the first segment's media time scales
    std::vector<std::int64_t> nextTime;     // per track, in its scale: where the next segment's samples go
    std::int64_t movieDuration = 0;         // in movieScale
    std::int32_t movieScale = 0;

    ~State() {
        // The format context goes first because it still points at `pb`, which it does not free
        // when the I/O is the caller's. The buffer is released through pb->buffer, since
        // libavformat may have replaced the one it was given, and avio_context_free() leaves it
        // alone.
        if (ctx) avformat_free_context(ctx);
        if (pb) {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
        if (out.fd >= 0) ::close(out.fd);
    }
};

const char* movieWriteErrorText(int code) {
    switch (code) {
    case kWriteErrCancelled: return "the export was cancelled";
    case kWriteErrSameFile: return "the destination is one of the movies being exported";
    case kWriteErrNotCopyable: return "the clip's tracks cannot be copied into the movie";
    case kWriteErrWrite: return "the movie file could not be written";
    case kWriteErrCreate: return "the movie file could not be created";
    case kWriteErrEmpty: return "no clip could be written";
    case kWriteErrMuxer: return "the movie could not be assembled";
    case kWriteErrFinished: return "the movie is already closed";
    case kWriteErrDestination: return "the destination cannot be replaced";
    default: return movieErrorText(code);
    }
}

// Device and inode together identify a file whatever name or link leads to it. A path that cannot
// be looked up counts as a different file.
bool isSameFile(const std::string& path, const MovieFile& movie) {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0 && static_cast<std::uint64_t>(sb.st_dev) == movie.device() &&
           static_cast<std::uint64_t>(sb.st_ino) == movie.inode();
}

MovieWriter::MovieWriter() : s_(std::make_unique<State>()) {}

// After a successful finish() this does nothing, because `done` is set.
MovieWriter::~MovieWriter() { abort(); }

// Checks the destination, then makes the temporary file. The caller's pointer is set only on
// success; on a failure the local writer is destroyed and takes what it made with it.
int MovieWriter::create(const std::string& destination, std::unique_ptr<MovieWriter>& writer, std::string& message) {
    // Destroys a writer the caller still held, which removes its unfinished file.
    writer.reset();
    if (destination.empty()) {
        message = "no destination";
        return kWriteErrCreate;
    }
    std::unique_ptr<MovieWriter> w(new MovieWriter());
    w->destination_ = destination;
    struct stat sb{};
    // A failed lookup is not an error here: usually the destination does not exist yet.
    if (::stat(destination.c_str(), &sb) == 0) {
        if (!S_ISREG(sb.st_mode)) {
            message = "the destination is not a plain file";
            return kWriteErrDestination;
        }
        w->s_->haveDestination = true;
        w->s_->destDevice = static_cast<std::uint64_t>(sb.st_dev);
        w->s_->destInode = static_cast<std::uint64_t>(sb.st_ino);
    }
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
    // "/m/a.mov" becomes "/m/.a.mov.XXXXXX" and "a.mov" becomes "./.a.mov.XXXXXX". Staying in the
    // same folder keeps the later rename within one file system, where it replaces the destination
    // in one step.
    std::string temp = folder + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // mkostemp() writes the chosen name into the buffer, hence the copy with its own terminator.
    // It creates the file for the owner alone, so the mode is widened afterwards to what an
    // ordinary new file gets, 0644 under a mask of 022.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        message = std::string("cannot create a file beside the destination: ") + std::strerror(errno);
        return kWriteErrCreate;
    }
    w->tempPath_ = name.data();
    w->s_->out.fd = fd;
    ::fchmod(fd, 0666 & ~currentUmask());
    writer = std::move(w);
    return kMovieOk;
}

// May be called more than once. Bytes still in the muxer's buffer are dropped, as the file goes
// anyway; the contexts are freed later by ~State(), which finds the descriptor already -1.
void MovieWriter::abort() {
    if (!s_ || s_->done) return;
    s_->done = true;
    if (s_->out.fd >= 0) {
        ::close(s_->out.fd);
        s_->out.fd = -1;
    }
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

namespace {

// Sets up the muxer's streams from the first segment's tracks.
int openMuxer(MovieWriter::State& s, const std::vector<const MovieTrack*>& tracks, std::int32_t movieScale,
              std::string& message) {
    // The writer has no file name for the muxer to judge by, so the QuickTime format is named
    // outright.
    const AVOutputFormat* mov = av_guess_format("mov", nullptr, nullptr);
    if (!mov || avformat_alloc_output_context2(&s.ctx, mov, nullptr, nullptr) < 0 || !s.ctx) {
        message = "no movie muxer";
        return kWriteErrMuxer;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return kMovieErrNoMemory;
    // Opened for writing only, with no read callback. Until this succeeds the buffer is still
    // ours, which is why the failure branch frees it.
    s.pb = avio_alloc_context(buffer, kIoBufferSize, 1, &s.out, nullptr, writeFileOut, seekFileOut);
    if (!s.pb) {
        av_free(buffer);
        return kMovieErrNoMemory;
    }
    s.ctx->pb = s.pb;
    // Tells libavformat that the I/O context belongs to the caller.
    s.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Streams are made in the order of `tracks`, so stream i, trackScales[i] and nextTime[i] all
    // belong to the same track. A failure in here leaves them half filled; append() then marks the
    // writer failed, so they are not used again.
    for (const MovieTrack* t : tracks) {
        const CodecParameters& c = t->codecParameters();
        AVStream* st = avformat_new_stream(s.ctx, nullptr);
        if (!st) return kMovieErrNoMemory;
        AVCodecParameters* p = st->codecpar;
        p->codec_type = c.kind == MediaKind::Video   ? AVMEDIA_TYPE_VIDEO
                        : c.kind == MediaKind::Sound ? AVMEDIA_TYPE_AUDIO
                                                     : AVMEDIA_TYPE_SUBTITLE;
        p->codec_id = static_cast<AVCodecID>(c.codecId);
        // The source's own FourCC is set so that the muxer does not choose another for the same
        // codec.
        p->codec_tag = muxerTag(c.fourcc);
        p->bit_rate = c.bitRate;
        p->bits_per_coded_sample = c.bitsPerCodedSample;
        p->bits_per_raw_sample = c.bitsPerRawSample;
        if (!c.extradata.empty()) {
            // Decoders may read a little past the extradata, so libavcodec asks for zeroed padding
            // behind it. The stream's parameters own this memory and free it with the context.
            p->extradata = static_cast<std::uint8_t*>(av_mallocz(c.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) return kMovieErrNoMemory;
            std::memcpy(p->extradata, c.extradata.data(), c.extradata.size());
            p->extradata_size = static_cast<int>(c.extradata.size());
        }
        if (c.kind == MediaKind::Video) {
            p->width = c.width;
            p->height = c.height;
            p->video_delay = c.videoDelay;
        } else if (c.kind == MediaKind::Sound) {
            p->sample_rate = static_cast<int>(c.sampleRate);
            av_channel_layout_default(&p->ch_layout, c.channels);
            p->block_align = c.blockAlign;
            p->frame_size = c.frameSize;
        }
        // Only a request: the muxer may settle on another time base when the header is written, so
        // append() converts each time to the stream's actual one.
        st->time_base = AVRational{1, t->mediaTimeScale()};
        // The track keeps its language (the muxer stores it as the classic code where one exists).
        if (const char* iso = iso639ForMovieLanguage(t->language())) av_dict_set(&st->metadata, "language", iso, 0);
        s.tracks.push_back(c);
        s.trackScales.push_back(t->mediaTimeScale());
        s.nextTime.push_back(0);
    }
    s.movieScale = movieScale;
    AVDictionary* options = nullptr;
    // The new movie takes the first segment's time scale, in which State counts movieDuration.
    av_dict_set_int(&options, "movie_timescale", movieScale, 0);
    const int r = avformat_write_header(s.ctx, &options);
    av_dict_free(&options);
    if (r < 0) {
        // A failed write also surfaces as a muxer error, so the kept errno is looked at first and
        // gives the real reason.
        if (s.out.error) {
            message = std::strerror(s.out.error);
            return kWriteErrWrite;
        }
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, text, sizeof text);
        message = std::string("the muxer refused the tracks: ") + text;
        return kWriteErrMuxer;
    }
    s.headerWritten = true;
    return kMovieOk;
}

// One track's part of a segment: its samples from `from` to `end` (media units), read in
// batches of sample references.
struct Cursor {
    // Borrowed from the segment's movie, which the caller's shared_ptr keeps open during append().
    const MovieTrack* track = nullptr;
    std::size_t stream = 0;
    std::int64_t from = 0;      // media time of the first sample copied
    std::int64_t end = 0;       // media time the copy stops at
    std::int64_t base = 0;      // output time (stream scale) of `from`
    std::int64_t next = 0;      // media time of the next sample to read
    // The current batch; `at` is the sample being looked at, and reaching the end of the batch
    // asks for another from `next`.
    std::vector<SampleReference> refs;
    std::size_t at = 0;
    std::int64_t refTime = 0;   // media time of refs[at]
    bool finished = false;
};

}  // namespace

// Works in three stages: check the segment and place a cursor on each track, open the muxer if
// this is the first segment accepted, then copy samples in time order. A segment refused as not
// copyable is refused in the first stage, before any output, so the writer can go on. From the
// second stage on, an error marks the writer as failed.
int MovieWriter::append(const MovieSegment& segment, const WriteProgress& progress, std::string& message) {
    State& s = *s_;
    message.clear();
    if (s.done || s.failed) return kWriteErrFinished;
    if (!segment.movie) return kMovieErrBadArgument;
    const MovieFile& movie = *segment.movie;
    if (s.haveDestination && movie.device() == s.destDevice && movie.inode() == s.destInode) {
        s.refusedSource = true;
        message = movieWriteErrorText(kWriteErrSameFile);
        return kWriteErrSameFile;
    }
    const std::int32_t scale = movie.timeScale();
    if (scale <= 0) {
        message = "the movie has no time scale";
        return kWriteErrNotCopyable;
    }
    // The range is cut to the movie: with a duration of 1000, start 900 and length 300 copy 100
    // units.
    std::int64_t start = std::max<std::int64_t>(segment.start, 0);
    std::int64_t length = std::min<std::int64_t>(segment.length, movie.duration() - start);
    // Nothing to copy is a success, but the segment is not counted; finish() still reports an
    // empty movie if no other was written.
    if (length <= 0) return kMovieOk;

    const std::vector<const MovieTrack*> tracks = copiedTracks(movie);
    if (tracks.empty()) {
        message = "the clip has no video, sound or caption track";
        return kWriteErrNotCopyable;
    }
    for (const MovieTrack* t : tracks) {
        if (t->codecParameters().codecId == 0) {
            message = std::string("the clip's ") + kindText(t->codecParameters().kind) + " track is coded as '" +
                      fourccText(t->sampleFormat()) + "', which cannot be copied";
            return kWriteErrNotCopyable;
        }
        // The copy gives each sample one time for decoding and display, which cannot express
        // reordered pictures.
        if (t->codecParameters().kind == MediaKind::Video && t->codecParameters().videoDelay > 0) {
            message = "the clip's pictures are stored out of display order";
            return kWriteErrNotCopyable;
        }
    }
    if (s.headerWritten) {
        if (tracks.size() != s.tracks.size()) {
            message = "the clip has " + std::to_string(tracks.size()) + " tracks to copy, the movie " +
                      std::to_string(s.tracks.size());
            return kWriteErrNotCopyable;
        }
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const std::string d = difference(s.tracks[i], tracks[i]->codecParameters());
            if (!d.empty()) {
                message = "the clip's " + d;
                return kWriteErrNotCopyable;
            }
        }
    }

    // Where each track's samples start and end.
    std::vector<Cursor> cursors;
    // Where this segment begins in the new movie, in its time scale.
    const std::int64_t movieOffset = s.headerWritten ? s.movieDuration : 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const MovieTrack* t = tracks[i];
        Cursor c;
        c.track = t;
        c.stream = i;
        const std::int64_t mediaStart = t->trackTimeToMediaTime(start, scale);
        // A negative media time means the track has nothing at the in point. Sound and captions
        // then stay silent for this whole segment, but a movie has to start on a picture.
        if (mediaStart < 0) {
            if (t->codecParameters().kind == MediaKind::Video) {
                message = "the clip's video has no picture at the in point";
                return kWriteErrNotCopyable;
            }
            c.finished = true;
            cursors.push_back(c);
            continue;
        }
        c.end = mediaStart + rescale(length, t->mediaTimeScale(), scale);
        std::int64_t first = mediaStart;
        // On return `first` is the media time of the first reference, which may lie before the
        // time asked for when the in point falls inside a sample.
        if (const int r = t->sampleReferences(mediaStart, kMaxSampleReferences, c.refs, first); r != kMovieOk) {
            message = movieErrorText(r);
            return r;
        }
        if (c.refs.empty()) {
            c.finished = true;
            cursors.push_back(c);
            continue;
        }
        // The first picture copied must be a sync sample, or it would depend on pictures that are
        // not in the new movie.
        if (t->codecParameters().kind == MediaKind::Video && t->syncSampleAtOrBefore(mediaStart) != first) {
            message = "the clip's in point is not on a key frame";
            return kWriteErrNotCopyable;
        }
        // A caption may have started long before the in point, so its time counts from the in
        // point itself. Video and sound count from the start of the first sample copied, which is
        // copied whole.
        c.from = t->codecParameters().kind == MediaKind::ClosedCaption ? mediaStart : first;
        c.refTime = first;
        c.next = first;
        cursors.push_back(std::move(c));
    }

    // Opened only after every check has passed, so a refused first segment does not fix the tracks
    // for the others.
    if (!s.headerWritten) {
        if (const int r = openMuxer(s, tracks, scale, message); r != kMovieOk) {
            s.failed = true;
            return r;
        }
    }
    for (Cursor& c : cursors) {
        const std::int64_t outScale = s.trackScales[c.stream];
        // Each track starts at the segment's place in the movie or after its own last sample,
        // whichever is later, so times never run back. With an offset of 1000 at 600 per second, a
        // 48000 track starts at 80000; if its earlier sound ran to 80300, it starts there.
        c.base = std::max(s.nextTime[c.stream], rescale(movieOffset, outScale, s.movieScale));
    }

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        s.failed = true;
        return kMovieErrNoMemory;
    }
    int result = kMovieOk;
    const double total = static_cast<double>(length) / scale;
    // A merge of the tracks: each round refills the cursors that ran out, picks the earliest
    // sample, writes it and moves that cursor on.
    for (;;) {
        // The track whose next sample comes first in time.
        Cursor* pick = nullptr;
        double pickTime = 0;
        for (Cursor& c : cursors) {
            if (c.finished) continue;
            if (c.at >= c.refs.size()) {
                std::int64_t first = c.next;
                if (const int r = c.track->sampleReferences(c.next, kMaxSampleReferences, c.refs, first); r != kMovieOk) {
                    message = movieErrorText(r);
                    result = r;
                    // Leaves only the loop over the cursors; the test of `result` after it ends
                    // the copy.
                    break;
                }
                c.at = 0;
                c.refTime = first;
                if (c.refs.empty()) {
                    c.finished = true;
                    continue;
                }
            }
            if (c.refTime >= c.end) {
                c.finished = true;
                continue;
            }
            // In seconds from each track's own start, because the tracks have different time
            // scales. A caption from before the in point counts as 0. The strict comparison below
            // gives a tie to the earlier track, so video goes first.
            const double t = static_cast<double>(std::max(c.refTime, c.from) - c.from) / c.track->mediaTimeScale();
            if (!pick || t < pickTime) {
                pick = &c;
                pickTime = t;
            }
        }
        if (result != kMovieOk || !pick) break;

        Cursor& c = *pick;
        // A copy, because a sound reference may be shortened below while the cursor still steps by
        // the full one.
        SampleReference ref = c.refs[c.at];
        std::int64_t duration = static_cast<std::int64_t>(ref.durationPerSample) * ref.sampleCount;
        // Compressed sound can be cut only between packets, so the count rounds up: with 64
        // samples per packet, 100 wanted samples keep 128, which is two packets. If rounding
        // reaches the whole reference, it stays uncut.
        if (c.track->constantRateSound() && c.refTime + ref.sampleCount > c.end) {
            // The last reference of a sound range: only the samples up to the end.
            const std::uint32_t keep = static_cast<std::uint32_t>(
                (c.end - c.refTime + c.track->samplesPerPacket() - 1) / c.track->samplesPerPacket() * c.track->samplesPerPacket());
            if (keep < ref.sampleCount) {
                ref.size = keep / c.track->samplesPerPacket() * c.track->bytesPerPacket();
                ref.sampleCount = keep;
                duration = static_cast<std::int64_t>(ref.durationPerSample) * keep;
            }
        }
        const std::int64_t placed = std::max(c.refTime, c.from);
        // With the in point at 1000, a caption at 900 lasting 300 is placed at 1000 and lasts 200.
        if (c.refTime < c.from) duration -= c.from - c.refTime;  // a caption held from before the in point
        if (av_new_packet(pkt, static_cast<int>(ref.size)) < 0) {
            result = kMovieErrNoMemory;
            break;
        }
        if (const int r = movie.readMedia(ref.offset, ref.size, pkt->data); r != kMovieOk) {
            message = std::string("reading the clip failed: ") + movieErrorText(r);
            result = r;
            break;
        }
        if (c.track->codecParameters().kind == MediaKind::ClosedCaption) {
            const std::vector<std::uint8_t> triplets = captionTriplets(pkt->data, ref.size);
            // The triplets differ in size from the boxes they came from, so the packet is made
            // anew. A sample without caption pairs still goes out, as an empty packet.
            av_packet_unref(pkt);
            if (av_new_packet(pkt, static_cast<int>(triplets.size())) < 0) {
                result = kMovieErrNoMemory;
                break;
            }
            if (!triplets.empty()) std::memcpy(pkt->data, triplets.data(), triplets.size());
        }
        const std::int64_t outScale = s.trackScales[c.stream];
        // Worked out from the segment's base each time, not by adding up durations, so rounding
        // errors do not pile up within a segment.
        const std::int64_t outTime = c.base + rescale(placed - c.from, outScale, c.track->mediaTimeScale());
        // At least one unit, so that nextTime moves past every sample written.
        const std::int64_t outDuration = std::max<std::int64_t>(rescale(duration, outScale, c.track->mediaTimeScale()), 1);
        AVStream* st = s.ctx->streams[c.stream];
        const AVRational from{1, static_cast<int>(outScale)};
        pkt->stream_index = static_cast<int>(c.stream);
        pkt->dts = pkt->pts = av_rescale_q(outTime, from, st->time_base);
        pkt->duration = av_rescale_q(outDuration, from, st->time_base);
        pkt->flags = (ref.flags & kSampleNotSync) ? 0 : AV_PKT_FLAG_KEY;
        s.nextTime[c.stream] = outTime + outDuration;
        // av_write_frame() does no interleaving of its own and relies on the order chosen above.
        // The packet stays ours, so it is released here and used again.
        const int w = av_write_frame(s.ctx, pkt);
        av_packet_unref(pkt);
        // Checked before the muxer's own result, and even when that is good: output is buffered,
        // so the failure may belong to an earlier sample.
        if (s.out.error) {
            message = std::strerror(s.out.error);
            result = kWriteErrWrite;
            break;
        }
        if (w < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(w, text, sizeof text);
            message = std::string("the muxer refused a sample: ") + text;
            result = kWriteErrMuxer;
            break;
        }
        // Steps by the uncut reference. After a shortened one this lands at or past the end, and
        // the next round finishes the track.
        c.next = c.refTime + static_cast<std::int64_t>(c.refs[c.at].durationPerSample) * c.refs[c.at].sampleCount;
        c.refTime = c.next;
        ++c.at;
        // The fraction is where the sample just written begins: 5 seconds into a 10-second segment
        // gives 0.5. It may therefore stay below 1 on the last call.
        if (progress && !progress(total > 0 ? std::min(1.0, pickTime / total) : 1.0)) {
            result = kWriteErrCancelled;
            message = movieWriteErrorText(kWriteErrCancelled);
            break;
        }
    }
    av_packet_free(&pkt);
    // Part of the segment is already in the file and cannot be taken back, so the writer can go no
    // further.
    if (result != kMovieOk) {
        s.failed = true;
        return result;
    }
    // Advances by the length asked for, not by where samples ended; nextTime keeps any overrun for
    // each track.
    s.movieDuration = movieOffset + rescale(length, s.movieScale, scale);
    ++segmentsWritten_;
    return kMovieOk;
}

// Succeeds once and is final either way: a failure removes the temporary file and leaves the
// destination as it was. The steps must keep their order: trailer, flush, error check, sync to
// disk, close, rename.
int MovieWriter::finish(std::string& message) {
    State& s = *s_;
    message.clear();
    if (s.done) return kWriteErrFinished;
    int result = kMovieOk;
    if (s.failed) {
        // The failing append() already gave its reason, so the message stays empty here.
        result = kWriteErrFinished;
    } else if (s.refusedSource) {
        result = kWriteErrSameFile;
        message = movieWriteErrorText(kWriteErrSameFile);
    } else if (!s.headerWritten || segmentsWritten_ == 0) {
        result = kWriteErrEmpty;
        message = movieWriteErrorText(kWriteErrEmpty);
    } else {
        const int r = av_write_trailer(s.ctx);
        // The last bytes may still sit in the buffer; only after they are pushed out do the error
        // fields tell whether everything was written.
        avio_flush(s.pb);
        if (s.out.error || s.pb->error < 0) {
            message = std::strerror(s.out.error ? s.out.error : EIO);
            result = kWriteErrWrite;
        } else if (r < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(r, text, sizeof text);
            message = std::string("the movie could not be completed: ") + text;
            result = kWriteErrMuxer;
        } else if (::fsync(s.out.fd) != 0) {
            message = std::strerror(errno);
            result = kWriteErrWrite;
        } else if (::close(s.out.fd) != 0) {
            // The descriptor is given up even when close() reports an error; closing it again in
            // abort() could hit one another thread has just opened.
            s.out.fd = -1;
            message = std::strerror(errno);
            result = kWriteErrWrite;
        } else {
            s.out.fd = -1;
            if (::rename(tempPath_.c_str(), destination_.c_str()) != 0) {
                message = std::string("cannot replace the destination: ") + std::strerror(errno);
                result = kWriteErrDestination;
            } else {
                // From here the temporary name is gone, and this flag keeps the destructor from
                // trying to remove it.
                s.done = true;
                return kMovieOk;
            }
        }
    }
    // Every failure above ends here.
    abort();
    return result;
}

}  // namespace platform::movie
