/*
 * Turns a movie on disk into tracks that can say where the samples for a given time lie.
 * MovieFile::open checks the file, sniffs its container, and either hands it to
 * openStreamContainer or walks its boxes and runs libavformat's mov demuxer on the same descriptor
 * through DemuxerSession. For a box track MovieTrackBuilder runs make, fillCodec, build (which
 * ends in layOut) and finish in that order, as later steps read what earlier ones left. The
 * demuxer is gone once open returns: time queries search the sorted records, and readMedia uses
 * the descriptor MovieFile owns.
 */
#include <platform/movie/MovieFile.h>
#include <platform/movie/MovieLanguage.h>

#include "DemuxerIo.h"
#include "TrackBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <new>

namespace platform::movie {

namespace detail {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Our I/O under the demuxer: reads of the one descriptor, bounded by the size seen at open.
int readFileIo(void* opaque, std::uint8_t* buf, int n) {
    auto* io = static_cast<FileIo*>(opaque);
    // The size seen at open is the limit, so bytes appended to the file later are not read. A seek
    // may have left the position past the end; that also ends here, before the subtraction below
    // could go negative.
    if (io->position >= io->size) return AVERROR_EOF;
    const std::int64_t want = std::min<std::int64_t>(n, io->size - io->position);
    for (;;) {
        // pread takes the position from FileIo and leaves the descriptor's own offset alone, so
        // the demuxer and other readers of the same descriptor do not disturb each other. A short
        // read is fine: the count returned is what moves the position.
        const ssize_t r = ::pread(io->fd, buf, static_cast<std::size_t>(want), static_cast<off_t>(io->position));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return AVERROR(errno);
        // The file has become shorter than it was at open. Returning 0 would not tell libavformat
        // that the data has ended; it expects AVERROR_EOF.
        if (r == 0) return AVERROR_EOF;
        io->position += r;
        return static_cast<int>(r);
    }
}

std::int64_t seekFileIo(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    // A size query, not a seek: it must answer without moving the position. AVSEEK_FORCE is only a
    // hint combined with the whence value, so it is masked off before whence is compared.
    if (whence & AVSEEK_SIZE) return io->size;
    whence &= ~AVSEEK_FORCE;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = io->position;
    else if (whence == SEEK_END) base = io->size;
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    // The first test keeps base + offset from overflowing, and being evaluated first it guards the
    // sum in the second. Going past the end is allowed, as with lseek; the next read then reports
    // the end of the file.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    io->position = base + offset;
    return io->position;
}

// Every other file the demuxer might want (external data references) is refused.
int refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

// Also cleans up after an open that stopped half-way, so each member may still be null. The format
// context goes first because closing it may still use pb. With AVFMT_FLAG_CUSTOM_IO libavformat
// leaves pb to us, and the buffer is freed through pb->buffer since libavformat may have replaced
// the one we allocated.
DemuxerSession::~DemuxerSession() {
    avformat_close_input(&ctx);
    if (pb) {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
}

// Borrows `fd`: the caller keeps it open for the session's life and closes it. pb holds the
// address of the member `io`, so the session must stay at one place in memory once opened. On an
// error whatever was allocated is left for the destructor. libavformat takes the options it knows
// out of `options`; the caller frees the rest.
int DemuxerSession::open(int fd, std::uint64_t fileSize, const char* format, AVDictionary** options) {
    io = FileIo{fd, static_cast<std::int64_t>(fileSize), 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return kMovieErrNoMemory;
    pb = avio_alloc_context(buffer, kIoBufferSize, 0, &io, readFileIo, nullptr, seekFileIo);
    if (!pb) {
        // Until avio_alloc_context succeeds nothing else refers to the buffer, and the destructor
        // reaches it only through pb, so it has to be freed here.
        av_free(buffer);
        return kMovieErrNoMemory;
    }
    ctx = avformat_alloc_context();
    if (!ctx) return kMovieErrNoMemory;
    ctx->pb = pb;
    ctx->io_open = refuseOtherFiles;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Naming the demuxer skips libavformat's probing: the container has already been chosen by the
    // caller.
    const AVInputFormat* demuxer = av_find_input_format(format);
    if (!demuxer) return kMovieErrUnreadable;
    // On failure libavformat frees the context and sets ctx to null, which the destructor's close
    // accepts.
    const int opened = avformat_open_input(&ctx, nullptr, demuxer, options);
    if (opened < 0) return opened == AVERROR(ENOMEM) ? kMovieErrNoMemory : kMovieErrUnreadable;
    return kMovieOk;
}

}  // namespace detail

namespace {

// Half of the int64 range. A media time up to this limit plus a 32-bit duration still fits, which
// lets layOut add a sample's length to its time without a check.
constexpr std::int64_t kMaxMediaTime = std::int64_t{1} << 62;

int errnoToMovieError(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return kMovieErrFileNotFound;
    case EACCES:
    case EPERM: return kMovieErrPermission;
    case ENAMETOOLONG: return kMovieErrBadPath;
    case ENOMEM: return kMovieErrNoMemory;
    // Opening a socket, or a device node with no device behind it, fails with these codes before
    // fstat could tell what the path is, so they give the same error as the S_ISREG test.
    case ENXIO:
    case ENODEV: return kMovieErrNotRegularFile;
    default: return kMovieErrIo;
    }
}

MediaKind kindOf(std::uint32_t mediaType) {
    if (mediaType == fourcc("vide")) return MediaKind::Video;
    if (mediaType == fourcc("soun")) return MediaKind::Sound;
    if (mediaType == fourcc("clcp")) return MediaKind::ClosedCaption;
    return MediaKind::Other;
}

// Relies on libavcodec's numbering, where the PCM ids form one block that starts at PCM_S16LE and
// lies below the ADPCM block, whose first id is ADPCM_IMA_QT.
bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

bool bigEndianPcm(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_S64BE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64BE: return true;
    default: return false;
    }
}

bool floatPcm(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE: return true;
    default: return false;
    }
}

// Reverses the four bytes: the tag of "avc1" is 0x31637661 and becomes 0x61766331, first character
// on top, the order in which the box walker's codes are compared with fourcc().
std::uint32_t tagToFourcc(std::uint32_t tag) {
    // Codec tags are stored first character in the low byte.
    return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
}

// Computes value * to / from in 128 bits, so the product cannot overflow, cuts the fraction and
// clamps the result to int64. 101 units at scale 600 are 15.15 at scale 90 and give 15. `from`
// must be positive; callers check their time scales first.
std::int64_t rescaleDown(std::int64_t value, std::int64_t to, std::int64_t from) {
    const __int128 r = static_cast<__int128>(value) * to / from;
    if (r > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (r < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// As rescaleDown, but a fraction goes to the next higher integer: 101 at scale 600 gives (9090 +
// 599) / 600 = 16 at scale 90. For a negative product plain division already rounds up, as it cuts
// toward zero.
std::int64_t rescaleUp(std::int64_t value, std::int64_t to, std::int64_t from) {
    const __int128 p = static_cast<__int128>(value) * to;
    const __int128 r = p >= 0 ? (p + from - 1) / from : p / from;
    if (r > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (r < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// A bare statistic that orders no other memory, hence the relaxed accesses. It counts attempts:
// openPlainFile adds one before it knows whether the open will succeed.
std::atomic<std::uint64_t> gMovieOpens{0};

// Opens `path` for reading as a plain file and counts the open. Non-blocking, so that a FIFO
// cannot hold the open; cleared once we know it is a file. `fd` is set whenever it was opened.
int openPlainFile(const std::string& path, int& fd, struct stat& sb) {
    gMovieOpens.fetch_add(1, std::memory_order_relaxed);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errnoToMovieError(errno);
    // The checks look at the descriptor, not at the path again, so they describe the very file
    // that will be read. From here on an error return leaves `fd` open, and the caller has to
    // close it.
    if (::fstat(fd, &sb) != 0) return errnoToMovieError(errno);
    if (!S_ISREG(sb.st_mode)) return kMovieErrNotRegularFile;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return kMovieOk;
}

}  // namespace

std::uint64_t movieOpenCount() { return gMovieOpens.load(std::memory_order_relaxed); }

// Reads only the header structure of a movie, without keeping a file open. `out` is cleared first,
// so a bad path or a failed open leaves it empty rather than holding an earlier result.
int walkMoviePath(const std::string& path, MovieBoxes& out) {
    out = MovieBoxes{};
    if (path.empty()) return kMovieErrBadPath;
    int fd = -1;
    struct stat sb{};
    int r = openPlainFile(path, fd, sb);
    if (r == kMovieOk) {
        const auto size = static_cast<std::uint64_t>(sb.st_size);
        const ContainerKind kind = sniffContainer(fd, size);
        if (kind == ContainerKind::Boxes) {
            r = walkMovieFile(fd, size, out);
        } else {
            // openStreamContainer builds tracks along with the boxes; here they are dropped.
            // Should it fail, `out` is emptied again so that no half-filled description gets out.
            std::vector<std::unique_ptr<MovieTrack>> tracks;
            r = openStreamContainer(kind, fd, size, out, tracks);
            if (r != kMovieOk) out = MovieBoxes{};
        }
    }
    // Reached on failures too, because openPlainFile can return an error with the descriptor
    // already open.
    if (fd >= 0) ::close(fd);
    return r;
}

// Fills exactly `size` bytes at `out` or fails, in which case part of `out` may have been written.
// pread keeps the descriptor's offset out of it, so calls do not depend on one another's position.
int MovieFile::readMedia(std::uint64_t offset, std::uint32_t size, std::uint8_t* out) const {
    // Written as a subtraction because offset + size could wrap. The first test ensures that
    // fileSize_ - offset is not negative.
    if (offset > fileSize_ || size > fileSize_ - offset) return kMovieErrSampleOutsideFile;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t r = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        // Zero bytes inside the checked range means that the file has shrunk since it was opened.
        // That is an error here, and looping on it would never end.
        if (r <= 0) return kMovieErrIo;
        done += static_cast<std::size_t>(r);
    }
    return kMovieOk;
}

const char* movieErrorText(int code) {
    switch (code) {
    case kMovieOk: return "no error";
    case kMovieErrIo: return "the movie file could not be read";
    case kMovieErrFileNotFound: return "movie file not found";
    case kMovieErrPermission: return "the movie file may not be read";
    case kMovieErrNotAMovie: return "the file is not a movie";
    case kMovieErrTruncated: return "the movie file is truncated";
    case kMovieErrBrokenBox: return "the movie file's structure is broken";
    case kMovieErrBrokenTable: return "a sample table of the movie is broken";
    case kMovieErrSampleOutsideFile: return "a sample table points past the end of the movie file";
    case kMovieErrExternalData: return "the movie refers to media data in another file";
    case kMovieErrNotRegularFile: return "the path is not a regular file";
    case kMovieErrBadPath: return "invalid movie path";
    case kMovieErrUnsupported: return "compressed movie headers are not supported";
    case kMovieErrNoMemory: return "out of memory while opening the movie";
    case kMovieErrBadArgument: return "invalid argument";
    case kMovieErrUnreadable: return "the movie header could not be read";
    case kMovieErrNoIndex: return "the AVI file has no index of its samples";
    default: return "unknown movie error";
    }
}

int MovieTrack::language() const { return movieLanguageFromCode(boxes_.rawLanguage); }

// Index of the record that holds mediaTime: the last one starting at or before it, then back to
// the first of those with the same time, so zero-length samples are not skipped. With times 0, 10,
// 10, 20 a search for 15 lands on index 2 and steps back to 1. A time before the first record
// gives 0. Callers rule out an empty list first.
std::size_t MovieTrack::recordAt(std::int64_t mediaTime) const {
    auto it = std::upper_bound(records_.begin(), records_.end(), mediaTime,
                               [](std::int64_t t, const Record& r) { return t < r.time; });
    std::size_t i = it == records_.begin() ? 0 : static_cast<std::size_t>(it - records_.begin()) - 1;
    while (i > 0 && records_[i - 1].time == records_[i].time) --i;
    return i;
}

// Lists up to maxRecords references from the one holding mediaTime onward, with the start of the
// first in firstTime. A time at or past the media's end is no error: it gives an empty list, and
// firstTime stays at mediaTime.
int MovieTrack::sampleReferences(std::int64_t mediaTime, int maxRecords, std::vector<SampleReference>& out,
                                 std::int64_t& firstTime) const {
    out.clear();
    firstTime = mediaTime;
    if (mediaTime < 0 || maxRecords <= 0) return kMovieErrBadArgument;
    if (records_.empty() || mediaTime >= mediaEnd_) return kMovieOk;
    std::size_t i = recordAt(mediaTime);
    const Record& r = records_[i];
    SampleReference first{r.offset, r.size, r.durationPerSample, r.count, r.flags};
    firstTime = r.time;
    // A merged sound record is cut to begin at the packet holding mediaTime. For mono IMA 4:1 (64
    // samples in 34 bytes), a record at 0 with 640 samples in 340 bytes and mediaTime 200: skip is
    // 200 / 64 * 64 = 192, bytes is 3 * 34 = 102, so the reference starts 102 bytes further on
    // with 238 bytes and 448 samples, and firstTime is 192.
    if (packetSamples_ > 0 && mediaTime > r.time) {
        const std::uint64_t skip = static_cast<std::uint64_t>(mediaTime - r.time) / packetSamples_ * packetSamples_;
        if (skip > 0 && skip < r.count) {
            const std::uint64_t bytes = skip / packetSamples_ * packetBytes_;
            first.offset += bytes;
            first.size -= static_cast<std::uint32_t>(bytes);
            first.sampleCount -= static_cast<std::uint32_t>(skip);
            firstTime = r.time + static_cast<std::int64_t>(skip);
        }
    }
    // maxRecords comes from the caller and may be huge, so the reservation is limited to the
    // records that are left.
    out.reserve(static_cast<std::size_t>(std::min<std::size_t>(maxRecords, records_.size() - i)));
    out.push_back(first);
    for (++i; i < records_.size() && out.size() < static_cast<std::size_t>(maxRecords); ++i) {
        const Record& n = records_[i];
        out.push_back({n.offset, n.size, n.durationPerSample, n.count, n.flags});
    }
    return kMovieOk;
}

// Returns the start time of the nearest sync sample, or -1 when there is none or mediaTime lies
// outside the media.
std::int64_t MovieTrack::syncSampleAtOrBefore(std::int64_t mediaTime) const {
    if (mediaTime < 0 || records_.empty() || mediaTime >= mediaEnd_) return -1;
    // Starting one above and decrementing inside the test lets the unsigned index visit 0 and then
    // stop without wrapping.
    for (std::size_t i = recordAt(mediaTime) + 1; i-- > 0;) {
        if (!(records_[i].flags & kSampleNotSync)) return records_[i].time;
    }
    return -1;
}

// Start of the first sample at or after mediaTime, or -1 when no more begin. Inside a merged
// record a packet counts as the unit, so the result is a packet's start.
std::int64_t MovieTrack::nextSampleTime(std::int64_t mediaTime) const {
    if (mediaTime < 0) mediaTime = 0;
    if (records_.empty() || mediaTime >= mediaEnd_) return -1;
    const std::size_t i = recordAt(mediaTime);
    const Record& r = records_[i];
    if (r.time >= mediaTime) return r.time;
    if (packetSamples_ > 0) {
        const std::uint64_t into = static_cast<std::uint64_t>(mediaTime - r.time);
        // Rounds up to a packet boundary. With 64 samples per packet and a record of 128 samples,
        // 10 samples in gives 64, while 65 gives 128, which is no longer in the record, and the
        // search goes on to the next one.
        const std::uint64_t k = (into + packetSamples_ - 1) / packetSamples_ * packetSamples_;
        if (k < r.count) return r.time + static_cast<std::int64_t>(k);
    }
    // The record found began before mediaTime and was the last to do so, so the first one with a
    // greater time is the next sample.
    auto it = std::upper_bound(records_.begin(), records_.end(), mediaTime,
                               [](std::int64_t t, const Record& rec) { return t < rec.time; });
    return it == records_.end() ? -1 : it->time;
}

// Maps a time in movie units to media units through the edit list. -1 stands for no media: a bad
// argument, an empty edit or a time after the last edit. Without edits the media simply starts at
// track time 0.
std::int64_t MovieTrack::trackTimeToMediaTime(std::int64_t trackTime, std::int32_t movieTimeScale) const {
    const std::int64_t mediaScale = boxes_.mediaTimeScale;
    if (trackTime < 0 || movieTimeScale <= 0 || mediaScale <= 0) return -1;
    if (boxes_.edits.empty()) return rescaleDown(trackTime, mediaScale, movieTimeScale);
    std::int64_t start = 0;
    for (const MovieEdit& e : boxes_.edits) {
        // Segment durations are in movie units, an edit's mediaTime in media units, so only the
        // distance into the segment is rescaled. Take movie scale 600, media scale 24000, an empty
        // edit of 600 and then one from media time 1000: track time 900 is 300 into the second,
        // 300 * 24000 / 600 = 12000, giving 13000.
        if (trackTime - start < e.segmentDuration) {
            if (e.mediaTime < 0) return -1;
            if (e.mediaRate == 0) return e.mediaTime;  // a dwell: the one media time held
            const std::int64_t into = rescaleDown(trackTime - start, mediaScale, movieTimeScale);
            return into > std::numeric_limits<std::int64_t>::max() - e.mediaTime ? -1 : e.mediaTime + into;
        }
        start += e.segmentDuration;
    }
    return -1;
}

// Finds the next sample the edit list will show at or after trackTime. The result is that sample's
// media time, not a track time. Unlike trackTimeToMediaTime it passes over empty edits and clamps
// a negative time to 0.
std::int64_t MovieTrack::nextSampleFromTrackTime(std::int64_t trackTime, std::int32_t movieTimeScale) const {
    const std::int64_t mediaScale = boxes_.mediaTimeScale;
    if (movieTimeScale <= 0 || mediaScale <= 0) return -1;
    if (trackTime < 0) trackTime = 0;
    if (boxes_.edits.empty()) return nextSampleTime(rescaleUp(trackTime, mediaScale, movieTimeScale));
    std::int64_t start = 0;
    for (const MovieEdit& e : boxes_.edits) {
        const std::int64_t end =
            e.segmentDuration > std::numeric_limits<std::int64_t>::max() - start ? std::numeric_limits<std::int64_t>::max()
                                                                                 : start + e.segmentDuration;
        if (trackTime < end && e.mediaTime >= 0) {
            // Rounding up keeps a sample that began just before trackTime from being returned as
            // the next one. The edit's length is rounded down, so a sample at or beyond its end is
            // not taken as part of it.
            const std::int64_t into = rescaleUp(trackTime - start, mediaScale, movieTimeScale);
            const std::int64_t span = rescaleDown(e.segmentDuration, mediaScale, movieTimeScale);
            if (into <= kMaxMediaTime && span <= kMaxMediaTime && e.mediaTime <= kMaxMediaTime) {
                const std::int64_t next = nextSampleTime(e.mediaTime + (e.mediaRate == 0 ? 0 : into));
                // A sample found past the edit's span belongs to media this edit does not show. A
                // dwell has no such limit, as it holds one media time however long it lasts.
                if (next >= 0 && (e.mediaRate == 0 || next < e.mediaTime + span)) return next;
            }
        }
        // Keeps trackTime from lying before the start of the following edit, so the distance into
        // an edit is never negative.
        if (trackTime < end) trackTime = end;  // nothing more in this edit: on to the next one
        start = end;
    }
    return -1;
}

double MovieFile::durationSeconds() const {
    // A header without a time scale gives 0 instead of a division by zero.
    return boxes_.timeScale ? static_cast<double>(boxes_.duration) / boxes_.timeScale : 0.0;
}

// Also runs when MovieFile::open gives up part-way: openPlainFile stores the descriptor straight
// into fd_, so no error path there has to close it.
MovieFile::~MovieFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The index starts at 1 and counts only tracks that pass both filters. With a video track and
// three sound tracks of which the second is disabled, index 2 for sound and EnabledOnly gives the
// third sound track. The pointer belongs to the movie and dies with it.
const MovieTrack* MovieFile::indexedTrack(int index, std::uint32_t mediaType, TrackSelection selection) const {
    if (index < 1) return nullptr;
    int n = 0;
    for (const auto& t : tracks_) {
        if (t->mediaType() != mediaType) continue;
        if (selection == TrackSelection::EnabledOnly && !t->enabled()) continue;
        if (++n == index) return t.get();
    }
    return nullptr;
}

namespace {

// A sound track whose samples come in packets of constant size: PCM (one sample per packet)
// and IMA 4:1 (64 samples in 34 bytes per channel). Their references may be merged.
void constantRatePackets(const AVCodecParameters* p, std::uint32_t& samples, std::uint32_t& bytes) {
    // Zeros mean "not constant rate" and leave each index entry as a record of its own. Both
    // values are set or neither, so layOut may divide by the byte count once it has seen a sample
    // count. Stereo 16-bit PCM gives 1 sample in 4 bytes, stereo IMA 4:1 gives 64 in 68.
    samples = bytes = 0;
    const int channels = p->ch_layout.nb_channels;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO || channels <= 0 || channels > 64) return;
    if (p->codec_id == AV_CODEC_ID_ADPCM_IMA_QT) {
        samples = 64;
        bytes = 34u * static_cast<std::uint32_t>(channels);
    } else if (isPcm(p->codec_id)) {
        const int bits = av_get_bits_per_sample(p->codec_id);
        if (bits <= 0 || bits % 8) return;
        samples = 1;
        bytes = static_cast<std::uint32_t>(bits / 8 * channels);
    }
}

}  // namespace

// Returns null if the track object cannot be allocated. The unsigned media duration is clamped to
// int64, since later arithmetic on it is signed.
std::unique_ptr<MovieTrack> MovieTrackBuilder::make(const TrackBoxes& boxes) {
    std::unique_ptr<MovieTrack> track(new (std::nothrow) MovieTrack());
    if (track) {
        track->boxes_ = boxes;
        track->mediaDuration_ = boxes.mediaDuration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(boxes.mediaDuration);
    }
    return track;
}

// Fills the codec parameters from the boxes first, then lets the demuxer's stream add to them or
// replace them. `st` may be null for a track the demuxer did not report; the values from the boxes
// then stand alone.
void MovieTrackBuilder::fillCodec(MovieTrack& track, const AVStream* st) {
    const TrackBoxes& t = track.boxes_;
    CodecParameters& c = track.codec_;
    c.kind = kindOf(t.mediaType);
    c.fourcc = t.sampleFormat;
    if (t.hasImage) {
        c.width = t.image.width;
        c.height = t.image.height;
    }
    if (t.hasSound) {
        c.sampleRate = t.sound.sampleRate;
        c.channels = t.sound.channels;
        c.bitsPerCodedSample = t.sound.sampleSize;
    }
    if (!st) return;
    const AVCodecParameters* p = st->codecpar;
    if (c.fourcc == 0 && p->codec_tag != 0) c.fourcc = tagToFourcc(p->codec_tag);
    c.codecId = p->codec_id;
    c.bitRate = p->bit_rate;
    if (p->bits_per_coded_sample > 0) c.bitsPerCodedSample = p->bits_per_coded_sample;
    c.bitsPerRawSample = p->bits_per_raw_sample;
    if (p->extradata && p->extradata_size > 0) c.extradata.assign(p->extradata, p->extradata + p->extradata_size);
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (p->width > 0) c.width = p->width;
        if (p->height > 0) c.height = p->height;
        c.videoDelay = p->video_delay;
    }
    if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        // The sample rate from the boxes wins and the stream's is a fallback, whereas the channel
        // count goes the other way. It has to be settled before the block sizes below, which
        // multiply by it.
        if (c.sampleRate <= 0.0 && p->sample_rate > 0) c.sampleRate = p->sample_rate;
        if (p->ch_layout.nb_channels > 0) c.channels = p->ch_layout.nb_channels;
        c.blockAlign = p->block_align;
        c.frameSize = p->frame_size;
        if (p->codec_id == AV_CODEC_ID_ADPCM_IMA_QT) {
            // The same packet shape that constantRatePackets uses: 34 bytes per channel for 64
            // samples.
            if (c.blockAlign <= 0) c.blockAlign = 34 * c.channels;
            if (c.frameSize <= 0) c.frameSize = 64;
        }
        if (isPcm(p->codec_id)) {
            const int bits = av_get_bits_per_sample(p->codec_id);
            if (c.blockAlign <= 0 && bits > 0) c.blockAlign = bits / 8 * c.channels;
            if (c.frameSize <= 0) c.frameSize = 1;
        }
        c.bigEndian = bigEndianPcm(p->codec_id);
        c.floatingPoint = floatPcm(p->codec_id);
    }
}

void MovieTrackBuilder::setPackets(MovieTrack& t, const AVStream* st) {
    constantRatePackets(st->codecpar, t.packetSamples_, t.packetBytes_);
}

// A track's references from the demuxer's index: every sample checked against the file's
// size, times made to start at 0.
int MovieTrackBuilder::build(MovieTrack& t, const AVStream* st, std::uint64_t fileSize, std::int64_t movieDuration,
                             std::int64_t movieScale) {
    const int n = avformat_index_get_entries_count(st);
    // A stream without index entries is not an error; the track stays without records, and its
    // time queries find nothing.
    if (n <= 0) return kMovieOk;
    const AVIndexEntry* first = avformat_index_get_entry(const_cast<AVStream*>(st), 0);
    if (!first) return kMovieErrBrokenTable;
    // The first timestamp becomes the origin: -1024, 0, 1024 turn into 0, 1024, 2048.
    const std::int64_t t0 = first->timestamp;
    setPackets(t, st);

    std::vector<IndexEntry> entries;
    try {
        entries.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (!e || e->pos < 0 || e->size < 0) return kMovieErrBrokenTable;
        const auto pos = static_cast<std::uint64_t>(e->pos);
        const auto size = static_cast<std::uint64_t>(e->size);
        if (pos > fileSize || size > fileSize - pos) return kMovieErrSampleOutsideFile;
        // Times must not go backwards, and stay far enough from the type's limit that
        // adding a sample's duration can never overflow.
        if (e->timestamp < t0 || (t0 < 0 && e->timestamp > kMaxMediaTime + t0) ||
            (t0 >= 0 && e->timestamp - t0 > kMaxMediaTime) ||
            (!entries.empty() && e->timestamp - t0 < entries.back().time)) {
            return kMovieErrBrokenTable;
        }
        entries.push_back({e->timestamp - t0, pos, static_cast<std::uint32_t>(size), (e->flags & AVINDEX_KEYFRAME) != 0});
    }
    return layOut(t, entries, movieDuration, movieScale);
}

// Contiguous constant-rate sound is merged.
int MovieTrackBuilder::layOut(MovieTrack& t, std::vector<IndexEntry>& entries, std::int64_t movieDuration,
                              std::int64_t movieScale) {
    if (entries.empty()) return kMovieOk;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        if (e.time < 0 || e.time > kMaxMediaTime || (i > 0 && e.time < entries[i - 1].time)) return kMovieErrBrokenTable;
    }
    // Constant-rate sound: every entry must hold whole packets and last exactly its samples.
    if (t.packetSamples_ > 0) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const IndexEntry& e = entries[i];
            const bool whole = e.size % t.packetBytes_ == 0;
            const std::int64_t samples = static_cast<std::int64_t>(e.size / t.packetBytes_) * t.packetSamples_;
            // The distance to the next entry must equal the samples held; the last entry has no
            // successor and is tested for size alone. One entry that fails turns merging off for
            // the whole track, because positions inside a record are computed on the assumption of
            // an unbroken constant rate.
            const bool timed = i + 1 == entries.size() || entries[i + 1].time - e.time == samples;
            if (!whole || !timed || samples == 0) {
                t.packetSamples_ = t.packetBytes_ = 0;
                break;
            }
        }
    }

    std::vector<MovieTrack::Record>& out = t.records_;
    try {
        out.reserve(entries.size());
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    if (t.packetSamples_ > 0) {
        // Merge contiguous entries, up to half a second of sound per reference.
        const std::uint64_t scale = std::max<std::uint64_t>(t.boxes_.mediaTimeScale, 1);
        // Half a second cut down to whole packets, but at least one. At 44100 with 64 samples per
        // packet that is 22050 / 64 = 344 packets, or 22016 samples. An entry that is already
        // longer is kept whole, not split.
        const std::uint64_t cap = std::max<std::uint64_t>(scale / 2 / t.packetSamples_, 1) * t.packetSamples_;
        for (const IndexEntry& e : entries) {
            const std::uint64_t samples = static_cast<std::uint64_t>(e.size / t.packetBytes_) * t.packetSamples_;
            if (!out.empty()) {
                MovieTrack::Record& r = out.back();
                // Merging needs neighbours in both the file and in time, since a reference
                // describes one run of bytes. The sum is taken in 64 bits because a record's size
                // has only 32.
                if (r.offset + r.size == e.pos && r.time + r.count == e.time && r.count + samples <= cap &&
                    static_cast<std::uint64_t>(r.size) + e.size <= std::numeric_limits<std::uint32_t>::max()) {
                    r.size += e.size;
                    r.count += static_cast<std::uint32_t>(samples);
                    continue;
                }
            }
            if (samples > std::numeric_limits<std::uint32_t>::max()) return kMovieErrBrokenTable;
            // Each sound sample lasts one time unit, so `count` is also the record's length in
            // media time. The flags stay 0, which makes the record a sync point.
            out.push_back({e.time, e.pos, e.size, 1, static_cast<std::uint32_t>(samples), 0});
        }
        const MovieTrack::Record& last = out.back();
        t.mediaEnd_ = last.time + last.count;
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const IndexEntry& e = entries[i];
            std::int64_t duration;
            if (i + 1 < entries.size()) {
                // Not negative, since the loop at the top has checked the order. Samples with
                // equal times get a duration of 0.
                duration = entries[i + 1].time - e.time;
            } else if (t.boxes_.lastSampleDuration > 0) {
                duration = t.boxes_.lastSampleDuration;
            } else {
                // A last sample without a duration lasts to the media's end, else to the
                // movie's end (captions are written so). Either end may lie anywhere in the
                // type's range: only an end after the sample gives a duration.
                std::int64_t end = t.mediaDuration_;
                // Example: the last sample is at 900, the media also ends at 900, and movie and
                // media scale are both 600. A movie duration of 1200 then gives an end of 1200 and
                // a duration of 300.
                if (end <= e.time && movieDuration > 0 && movieScale > 0 && t.boxes_.mediaTimeScale > 0) {
                    end = rescaleDown(movieDuration, t.boxes_.mediaTimeScale, movieScale);
                }
                duration = end > e.time ? end - e.time : 0;
                // Without a usable end the previous sample's duration is repeated; a lone sample
                // has none to repeat and gets 0.
                if (duration <= 0) duration = out.empty() ? 0 : out.back().durationPerSample;
            }
            if (duration > std::numeric_limits<std::uint32_t>::max()) return kMovieErrBrokenTable;
            out.push_back({e.time, e.pos, e.size, static_cast<std::uint32_t>(duration), 1, e.sync ? 0u : kSampleNotSync});
            if (!e.sync) t.hasNonSync_ = true;
        }
        const MovieTrack::Record& last = out.back();
        t.mediaEnd_ = last.time + last.durationPerSample;
    }
    for (const MovieTrack::Record& r : out) t.sampleCount_ += r.count;
    return kMovieOk;
}

// Comes last, since it needs the mediaEnd_ and the records that layOut produced. A media duration
// of 0 in the header is replaced by the end of the samples.
void MovieTrackBuilder::finish(MovieTrack& t) {
    if (t.mediaDuration_ == 0) t.mediaDuration_ = t.mediaEnd_;
    // "Variable bit rate" tells the reader how to turn a reference into frames: one frame
    // per sample with its own duration, or the whole reference as one frame of `count`
    // samples. That follows how our references are laid out, not the description's
    // compression id alone (IMA 4:1 is often written with the variable-rate id).
    if (t.boxes_.hasSound && !t.records_.empty()) t.boxes_.sound.variableBitRate = !t.constantRateSound();
}

// `movie` is set only on full success and is null after any error. The work is done on `m`, whose
// destructor closes the descriptor on the early returns.
int MovieFile::open(const std::string& path, std::unique_ptr<MovieFile>& movie) {
    movie.reset();
    if (path.empty()) return kMovieErrBadPath;
    std::unique_ptr<MovieFile> m(new (std::nothrow) MovieFile());
    if (!m) return kMovieErrNoMemory;

    struct stat sb{};
    if (const int r = openPlainFile(path, m->fd_, sb); r != kMovieOk) return r;
    m->fileSize_ = static_cast<std::uint64_t>(sb.st_size);
    m->device_ = static_cast<std::uint64_t>(sb.st_dev);
    m->inode_ = static_cast<std::uint64_t>(sb.st_ino);

    const ContainerKind kind = sniffContainer(m->fd_, m->fileSize_);
    if (kind != ContainerKind::Boxes) {
        if (const int r = openStreamContainer(kind, m->fd_, m->fileSize_, m->boxes_, m->tracks_); r != kMovieOk) return r;
        movie = std::move(m);
        return kMovieOk;
    }

    if (const int r = walkMovieFile(m->fd_, m->fileSize_, m->boxes_); r != kMovieOk) return r;

    for (const TrackBoxes& t : m->boxes_.tracks) {
        // A track with no sample description or no data references has nothing to check here.
        if (t.sampleDescriptionCount == 0 || t.dataReferences.empty()) continue;
        const std::size_t idx = t.dataReferenceIndex;
        // The reference index starts at 1. When it names an entry, only that one has to lie in
        // this file; when it is out of range there is no telling which one applies, so one
        // external reference is enough to refuse the movie.
        if (idx >= 1 && idx <= t.dataReferences.size()) {
            if (!t.dataReferences[idx - 1].selfContained) return kMovieErrExternalData;
        } else {
            for (const DataReference& d : t.dataReferences) {
                if (!d.selfContained) return kMovieErrExternalData;
            }
        }
    }

    AVDictionary* options = nullptr;
    // Edits are applied by this code in trackTimeToMediaTime and nextSampleFromTrackTime. If the
    // demuxer applied them as well, the index times would no longer be plain media times and the
    // edits would count twice.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    // Chapters are never played. The demuxer would read a frame of a chapter track for each
    // reference to it and keep only the last one, losing the others.
    av_dict_set(&options, "ignore_chapters", "1", 0);
    // Declared after `m`, so on an error return it is destroyed first, while the descriptor it
    // borrows is still open.
    detail::DemuxerSession s;
    const int opened = s.open(m->fd_, m->fileSize_, "mov", &options);
    // Needed whether or not the open succeeded: options the demuxer did not take are still in the
    // dictionary.
    av_dict_free(&options);
    if (opened != kMovieOk) return opened;

    // A stream is handed out once. If two tracks carry the same id, the first takes the first
    // matching stream and the second the next, instead of both sharing one index.
    std::vector<bool> used(s.ctx->nb_streams, false);
    for (const TrackBoxes& t : m->boxes_.tracks) {
        std::unique_ptr<MovieTrack> track = MovieTrackBuilder::make(t);
        if (!track) return kMovieErrNoMemory;
        AVStream* st = nullptr;
        for (unsigned i = 0; i < s.ctx->nb_streams; ++i) {
            if (!used[i] && static_cast<std::uint32_t>(s.ctx->streams[i]->id) == t.trackId) {
                used[i] = true;
                st = s.ctx->streams[i];
                break;
            }
        }
        // A track with no matching stream is still kept, with its description but no records, so
        // tracks_ follows the order of the boxes without gaps.
        MovieTrackBuilder::fillCodec(*track, st);
        if (st) {
            if (const int r = MovieTrackBuilder::build(*track, st, m->fileSize_, m->duration(), m->boxes_.timeScale); r != kMovieOk) return r;
        }
        MovieTrackBuilder::finish(*track);
        m->tracks_.push_back(std::move(track));
    }
    movie = std::move(m);
    return kMovieOk;
}

}  // namespace platform::movie
