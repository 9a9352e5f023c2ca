// The movie files that are not made of boxes: raw DV streams and AVI files. Each is opened to
// the same facts a movie of boxes gives (movie time scale and duration, tracks with their first
// sample description and their sample references), so that the clip checks and the engine's
// reader treat them as they treat a movie of the same codec. Nothing here reads media for
// playing: a raw DV file's frames lie at fixed places, an AVI file's samples where its index
// says, and the engine reads them itself.
#include "DemuxerIo.h"
#include "TrackBuilder.h"

#include <platform/movie/DvAudio.h>
#include <platform/movie/MovieLanguage.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace platform::movie {
namespace {

constexpr std::int64_t kMaxMediaTime = std::int64_t{1} << 62;

int readAt(int fd, std::uint64_t fileSize, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset > fileSize || n > fileSize - offset) return kMovieErrSampleOutsideFile;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return kMovieErrIo;
        done += static_cast<std::size_t>(r);
    }
    return kMovieOk;
}

// The DV flavour of a frame starting with `head`: a DIF sequence's header block (section type
// 0, sequence and block number 0), then what its source packs say. Null for anything else.
const AVDVProfile* dvProfileOf(const std::uint8_t* head, std::size_t n) {
    if (n < DV_PROFILE_BYTES || head[0] != 0x1F || head[1] != 0x07 || head[2] != 0x00) return nullptr;
    return av_dv_frame_profile(nullptr, head, static_cast<unsigned>(n));
}

// The sample description format a movie of boxes gives the same DV flavour.
std::uint32_t dvFormat(const AVDVProfile& p) {
    if (p.width == 720) {
        if (p.height == 480) return p.pix_fmt == AV_PIX_FMT_YUV422P ? fourcc("dv5n") : fourcc("dvc ");
        if (p.pix_fmt == AV_PIX_FMT_YUV422P) return fourcc("dv5p");
        return p.pix_fmt == AV_PIX_FMT_YUV420P ? fourcc("dvcp") : fourcc("dvpp");
    }
    if (p.height == 720) return p.time_base.den == 50 ? fourcc("dvhq") : fourcc("dvhp");
    return p.time_base.den == 25 ? fourcc("dvh5") : fourcc("dvh6");
}

void putBe16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void putBe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}

// What every sample description starts with: its size, format, reserved bytes, data reference
// index, version, revision and vendor.
std::vector<std::uint8_t> descriptionHead(std::uint32_t size, std::uint32_t format) {
    std::vector<std::uint8_t> b;
    putBe32(b, size);
    putBe32(b, format);
    b.insert(b.end(), 6, 0);
    putBe16(b, 1);                        // data reference index
    putBe16(b, 0);                        // version
    putBe16(b, 0);                        // revision
    putBe32(b, 0);                        // vendor
    return b;
}

// A sample description in the layout a movie of boxes stores, for the programs that keep a
// copy of it (the clip's elementary descriptions).
std::vector<std::uint8_t> imageDescriptionBytes(const ImageDescription& d) {
    std::vector<std::uint8_t> b = descriptionHead(86, d.format);
    putBe32(b, 0);                        // temporal quality
    putBe32(b, 0x200);                    // spatial quality
    putBe16(b, static_cast<std::uint32_t>(d.width));
    putBe16(b, static_cast<std::uint32_t>(d.height));
    putBe32(b, 0x00480000);               // 72 dpi
    putBe32(b, 0x00480000);
    putBe32(b, 0);                        // data size
    putBe16(b, 1);                        // frames per sample
    const std::size_t name = std::min<std::size_t>(d.compressorName.size(), 31);
    b.push_back(static_cast<std::uint8_t>(name));
    b.insert(b.end(), d.compressorName.begin(), d.compressorName.begin() + static_cast<std::ptrdiff_t>(name));
    b.insert(b.end(), 31 - name, 0);
    putBe16(b, static_cast<std::uint32_t>(d.depth));
    putBe16(b, 0xFFFF);                   // no colour table
    return b;
}

std::vector<std::uint8_t> soundDescriptionBytes(const SoundDescription& d) {
    std::vector<std::uint8_t> b = descriptionHead(36, d.format);
    putBe16(b, static_cast<std::uint32_t>(d.channels));
    putBe16(b, static_cast<std::uint32_t>(d.sampleSize));
    putBe16(b, static_cast<std::uint32_t>(static_cast<std::uint16_t>(d.compressionId)));
    putBe16(b, 0);                        // packet size
    const double rate = std::clamp(d.sampleRate, 0.0, 65535.0);
    putBe32(b, static_cast<std::uint32_t>(rate * 65536.0));
    return b;
}

// A self-contained enabled track of one sample description.
TrackBoxes trackBoxes(std::uint32_t trackId, std::uint32_t mediaType, std::uint32_t format, std::uint32_t mediaScale) {
    TrackBoxes t;
    t.trackId = trackId;
    t.trackFlags = 0xF;
    t.enabled = true;
    t.mediaType = mediaType;
    t.mediaTimeScale = mediaScale;
    t.rawLanguage = packIso639("und");
    DataReference self;
    self.type = fourcc("alis");
    self.flags = 1;
    self.selfContained = true;
    t.dataReferences.push_back(self);
    t.dataReferenceIndex = 1;
    t.sampleDescriptionCount = 1;
    t.sampleFormat = format;
    t.sampleFormats = {format};
    return t;
}

void describeImage(TrackBoxes& t, int width, int height, const char* name) {
    t.hasImage = true;
    t.image.format = t.sampleFormat;
    t.image.width = width;
    t.image.height = height;
    t.image.depth = 24;
    t.image.compressorName = name;
    t.firstSampleDescription = imageDescriptionBytes(t.image);
}

// Adds a track with `entries` (media units from 0) to the movie; it sets the movie's duration
// when it lasts longer than the tracks before it.
int addTrack(const TrackBoxes& boxes, std::vector<IndexEntry>& entries, const AVStream* st, MovieBoxes& movie,
             std::vector<std::unique_ptr<MovieTrack>>& tracks, void (*codec)(CodecParameters&, const void*),
             const void* context) {
    std::unique_ptr<MovieTrack> track = MovieTrackBuilder::make(boxes);
    if (!track) return kMovieErrNoMemory;
    MovieTrackBuilder::fillCodec(*track, st);
    if (codec) codec(MovieTrackBuilder::codec(*track), context);
    if (st && boxes.hasSound) MovieTrackBuilder::setPackets(*track, st);
    if (const int r = MovieTrackBuilder::layOut(*track, entries, 0, 0); r != kMovieOk) return r;
    MovieTrackBuilder::finish(*track);
    const std::int64_t end = MovieTrackBuilder::mediaEnd(*track);
    if (movie.timeScale > 0 && boxes.mediaTimeScale > 0) {
        const __int128 scaled = (static_cast<__int128>(end) * movie.timeScale + boxes.mediaTimeScale - 1) / boxes.mediaTimeScale;
        const auto inMovie = static_cast<std::uint64_t>(std::min<__int128>(scaled, kMaxMediaTime));
        movie.duration = std::max(movie.duration, inMovie);
    }
    // The facts the programs read from the structure, as the layer's track now holds them.
    TrackBoxes facts = boxes;
    facts.mediaDuration = static_cast<std::uint64_t>(track->mediaDuration());
    if (track->soundDescription()) facts.sound = *track->soundDescription();
    movie.tracks.push_back(facts);
    tracks.push_back(std::move(track));
    return kMovieOk;
}

// The sound DV frames carry, as the first frame's audio source pack describes it: a track of
// the same frames, each lasting the samples it holds. Nothing when the frames carry none.
int addDvSound(int fd, std::uint64_t fileSize, std::vector<IndexEntry> entries, const AVDVProfile& p, MovieBoxes& movie,
               std::vector<std::unique_ptr<MovieTrack>>& tracks) {
    if (entries.empty() || entries.front().size < static_cast<std::uint32_t>(p.frame_size)) return kMovieOk;
    std::vector<std::uint8_t> first;
    try {
        first.resize(entries.front().size);
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    if (const int r = readAt(fd, fileSize, entries.front().pos, first.data(), first.size()); r != kMovieOk) return r;
    DvAudioInfo sound;
    if (!dvAudioInfo(first.data(), first.size(), sound)) return kMovieOk;
    const auto trackId = static_cast<std::uint32_t>(tracks.size() + 1);
    TrackBoxes audio = trackBoxes(trackId, fourcc("soun"), fourcc("dvca"), static_cast<std::uint32_t>(sound.sampleRate));
    audio.hasSound = true;
    audio.sound.format = audio.sampleFormat;
    audio.sound.sampleRate = sound.sampleRate;
    audio.sound.channels = 2;
    audio.sound.sampleSize = 16;
    audio.sound.compressionId = -2;
    audio.firstSampleDescription = soundDescriptionBytes(audio.sound);
    std::int64_t time = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].time = time;
        time += dvAudioFrameSamples(i, sound.sampleRate, p.time_base.num, p.time_base.den);
    }
    audio.lastSampleDuration = dvAudioFrameSamples(entries.size() - 1, sound.sampleRate, p.time_base.num, p.time_base.den);
    return addTrack(audio, entries, nullptr, movie, tracks,
                    [](CodecParameters& c, const void*) {
                        c.dvFrames = true;
                        c.bitsPerCodedSample = 16;
                    },
                    nullptr);
}

// ---- raw DV

int openRawDv(int fd, std::uint64_t fileSize, MovieBoxes& movie, std::vector<std::unique_ptr<MovieTrack>>& tracks) {
    std::uint8_t head[DV_PROFILE_BYTES];
    if (const int r = readAt(fd, fileSize, 0, head, sizeof head); r != kMovieOk) return r;
    const AVDVProfile* p = dvProfileOf(head, sizeof head);
    if (!p || p->frame_size <= 0 || p->time_base.num <= 0 || p->time_base.den <= 0) return kMovieErrNotAMovie;
    // Only whole frames play: a stream cut inside its last frame ends before it.
    const auto frameSize = static_cast<std::uint64_t>(p->frame_size);
    const std::uint64_t frames = fileSize / frameSize;
    if (frames == 0) return kMovieErrNotAMovie;
    const auto scale = static_cast<std::uint32_t>(p->time_base.den);
    const auto unit = static_cast<std::int64_t>(p->time_base.num);
    if (frames > static_cast<std::uint64_t>(kMaxMediaTime / unit)) return kMovieErrBrokenTable;

    movie.timeScale = scale;
    movie.duration = 0;
    TrackBoxes video = trackBoxes(1, fourcc("vide"), dvFormat(*p), scale);
    video.lastSampleDuration = static_cast<std::uint32_t>(unit);
    describeImage(video, p->width, p->height, scale == 25 || scale == 50 ? "DV - PAL" : "DV/DVCPRO - NTSC");

    std::vector<IndexEntry> entries;
    try {
        entries.reserve(static_cast<std::size_t>(frames));
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    for (std::uint64_t i = 0; i < frames; ++i) {
        entries.push_back({static_cast<std::int64_t>(i) * unit, i * frameSize, static_cast<std::uint32_t>(frameSize), true});
    }
    struct Dv {
        const AVDVProfile* profile;
    } dv{p};
    if (const int r = addTrack(video, entries, nullptr, movie, tracks,
                               [](CodecParameters& c, const void* context) {
                                   const AVDVProfile* profile = static_cast<const Dv*>(context)->profile;
                                   c.codecId = AV_CODEC_ID_DVVIDEO;
                                   c.bitRate = static_cast<std::int64_t>(profile->frame_size) * 8 * profile->time_base.den /
                                               profile->time_base.num;
                               },
                               &dv);
        r != kMovieOk) {
        return r;
    }

    return addDvSound(fd, fileSize, entries, *p, movie, tracks);
}

// ---- AVI

std::uint32_t lowTag(std::uint32_t tag) {  // a library tag, first character in the low byte
    return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
}

// The sample description format a movie of boxes gives the same coding; the AVI file's own
// code for codings no movie of boxes names the same way (the clip check refuses those).
std::uint32_t aviVideoFormat(const AVCodecParameters* p, const AVDVProfile* dv) {
    if (p->codec_id == AV_CODEC_ID_DVVIDEO && dv) return dvFormat(*dv);
    if (p->codec_id == AV_CODEC_ID_MJPEG) return fourcc("jpeg");
    const std::uint32_t own = lowTag(p->codec_tag);
    if (p->codec_id == AV_CODEC_ID_RAWVIDEO) {
        if (own == fourcc("UYVY") || own == fourcc("2vuy") || own == fourcc("HDYC")) return fourcc("2vuy");
        if (own == fourcc("YUY2") || own == fourcc("yuvs")) return fourcc("yuvs");
    }
    if (p->codec_id == AV_CODEC_ID_V210) return fourcc("v210");
    return own;
}

std::uint32_t aviSoundFormat(const AVCodecParameters* p) {
    switch (p->codec_id) {
    case AV_CODEC_ID_PCM_S16LE: return fourcc("sowt");
    case AV_CODEC_ID_PCM_S16BE: return fourcc("twos");
    case AV_CODEC_ID_PCM_U8: return fourcc("raw ");
    case AV_CODEC_ID_PCM_S24LE: return fourcc("in24");
    case AV_CODEC_ID_PCM_S32LE: return fourcc("in32");
    case AV_CODEC_ID_PCM_F32LE: return fourcc("fl32");
    case AV_CODEC_ID_PCM_F64LE: return fourcc("fl64");
    case AV_CODEC_ID_PCM_MULAW: return fourcc("ulaw");
    case AV_CODEC_ID_PCM_ALAW: return fourcc("alaw");
    case AV_CODEC_ID_MP3: return fourcc(".mp3");
    case AV_CODEC_ID_AC3: return fourcc("ac-3");
    case AV_CODEC_ID_AAC: return fourcc("mp4a");
    default: return (std::uint32_t{'m'} << 24) | (std::uint32_t{'s'} << 16) | (p->codec_tag & 0xFFFF);
    }
}

bool pcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// The index of one stream: offsets of the samples' bytes (past each chunk's own 8-byte header),
// times in units of the stream's time base numerator. Constant-rate sound is timed by its bytes.
int aviEntries(int fd, std::uint64_t fileSize, const AVStream* st, std::vector<IndexEntry>& entries) {
    const int n = avformat_index_get_entries_count(st);
    const AVCodecParameters* p = st->codecpar;
    const bool timedByBytes = p->codec_type == AVMEDIA_TYPE_AUDIO && pcm(p->codec_id) && p->block_align > 0;
    try {
        entries.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return kMovieErrNoMemory;
    }
    const std::int64_t unit = st->time_base.num;
    std::int64_t t0 = 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (!e || e->pos < 0 || e->size < 0) return kMovieErrBrokenTable;
        const auto chunk = static_cast<std::uint64_t>(e->pos);
        const auto size = static_cast<std::uint64_t>(e->size);
        if (chunk > fileSize || fileSize - chunk < 8 || size > fileSize - chunk - 8) return kMovieErrSampleOutsideFile;
        if (i == 0) {
            // The index must name the chunk itself: its header gives the same size.
            std::uint8_t header[8];
            if (const int r = readAt(fd, fileSize, chunk, header, sizeof header); r != kMovieOk) return r;
            const std::uint32_t stored = header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t{header[7]} << 24);
            if (stored != size) return kMovieErrBrokenTable;
            t0 = e->timestamp;
        }
        std::int64_t time;
        if (timedByBytes) {
            time = static_cast<std::int64_t>(bytes / static_cast<std::uint64_t>(p->block_align));
            bytes += size;
        } else {
            if (e->timestamp < t0 || e->timestamp - t0 > kMaxMediaTime / std::max<std::int64_t>(unit, 1)) return kMovieErrBrokenTable;
            time = (e->timestamp - t0) * unit;
        }
        if (size == 0) continue;  // a dropped frame: the one before lasts longer
        entries.push_back({time, chunk + 8, static_cast<std::uint32_t>(size), (e->flags & AVINDEX_KEYFRAME) != 0});
    }
    return kMovieOk;
}

int openAvi(int fd, std::uint64_t fileSize, MovieBoxes& movie, std::vector<std::unique_ptr<MovieTrack>>& tracks) {
    detail::DemuxerSession s;
    if (const int r = s.open(fd, fileSize, "avi", nullptr); r != kMovieOk) return r;

    // The movie's time scale is its picture's, else its first sound's.
    movie.timeScale = 0;
    for (int pass = 0; pass < 2 && movie.timeScale == 0; ++pass) {
        for (unsigned i = 0; i < s.ctx->nb_streams && movie.timeScale == 0; ++i) {
            const AVStream* st = s.ctx->streams[i];
            const AVMediaType want = pass == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
            if (st->codecpar->codec_type != want || avformat_index_get_entries_count(st) <= 0) continue;
            if (want == AVMEDIA_TYPE_AUDIO && pcm(st->codecpar->codec_id)) {
                if (st->codecpar->sample_rate > 0) movie.timeScale = static_cast<std::uint32_t>(st->codecpar->sample_rate);
            } else if (st->time_base.num > 0 && st->time_base.den > 0) {
                movie.timeScale = static_cast<std::uint32_t>(st->time_base.den);
            }
        }
    }
    bool streams = false;
    bool ownSound = false;
    for (unsigned i = 0; i < s.ctx->nb_streams; ++i) {
        const AVStream* st = s.ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && avformat_index_get_entries_count(st) > 0) ownSound = true;
    }
    const AVDVProfile* dvSound = nullptr;  // DV pictures whose frames carry the file's sound
    std::vector<IndexEntry> dvEntries;
    for (unsigned i = 0; i < s.ctx->nb_streams; ++i) {
        const AVStream* st = s.ctx->streams[i];
        const AVCodecParameters* p = st->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        streams = true;
        if (avformat_index_get_entries_count(st) <= 0 || movie.timeScale == 0) continue;
        if (st->time_base.num <= 0 || st->time_base.den <= 0) return kMovieErrBrokenTable;
        std::vector<IndexEntry> entries;
        if (const int r = aviEntries(fd, fileSize, st, entries); r != kMovieOk) return r;
        if (entries.empty()) continue;
        const auto trackId = static_cast<std::uint32_t>(tracks.size() + 1);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            const AVDVProfile* dv = nullptr;
            std::uint8_t head[DV_PROFILE_BYTES];
            if (p->codec_id == AV_CODEC_ID_DVVIDEO && entries.front().size >= sizeof head &&
                readAt(fd, fileSize, entries.front().pos, head, sizeof head) == kMovieOk) {
                dv = dvProfileOf(head, sizeof head);
            }
            TrackBoxes video = trackBoxes(trackId, fourcc("vide"), aviVideoFormat(p, dv),
                                          static_cast<std::uint32_t>(st->time_base.den));
            video.lastSampleDuration = static_cast<std::uint32_t>(st->time_base.num);
            describeImage(video, dv ? dv->width : p->width, dv ? dv->height : p->height, "");
            if (dv && !ownSound && !dvSound) {
                dvSound = dv;
                dvEntries = entries;
            }
            if (const int r = addTrack(video, entries, st, movie, tracks, nullptr, nullptr); r != kMovieOk) return r;
        } else {
            const bool byBytes = pcm(p->codec_id) && p->block_align > 0;
            if (byBytes && p->sample_rate <= 0) return kMovieErrBrokenTable;
            const auto scale = static_cast<std::uint32_t>(byBytes ? p->sample_rate : st->time_base.den);
            TrackBoxes sound = trackBoxes(trackId, fourcc("soun"), aviSoundFormat(p), scale);
            sound.hasSound = true;
            sound.sound.format = sound.sampleFormat;
            sound.sound.sampleRate = p->sample_rate;
            sound.sound.channels = p->ch_layout.nb_channels;
            sound.sound.sampleSize = p->bits_per_coded_sample > 0 ? p->bits_per_coded_sample : 16;
            sound.sound.compressionId = byBytes ? 0 : -2;
            sound.firstSampleDescription = soundDescriptionBytes(sound.sound);
            if (const int r = addTrack(sound, entries, st, movie, tracks, nullptr, nullptr); r != kMovieOk) return r;
        }
    }
    if (tracks.empty()) return streams ? kMovieErrNoIndex : kMovieErrNotAMovie;
    // A DV file of one stream (or without sound chunks): the sound is in its frames.
    if (dvSound) return addDvSound(fd, fileSize, std::move(dvEntries), *dvSound, movie, tracks);
    return kMovieOk;
}

}  // namespace

ContainerKind sniffContainer(int fd, std::uint64_t fileSize) {
    std::uint8_t head[DV_PROFILE_BYTES];
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, sizeof head));
    if (n < 12 || readAt(fd, fileSize, 0, head, n) != kMovieOk) return ContainerKind::Boxes;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) return ContainerKind::Avi;
    if (dvProfileOf(head, n)) return ContainerKind::RawDv;
    return ContainerKind::Boxes;
}

int openStreamContainer(ContainerKind kind, int fd, std::uint64_t fileSize, MovieBoxes& boxes,
                        std::vector<std::unique_ptr<MovieTrack>>& tracks) {
    boxes = MovieBoxes{};
    tracks.clear();
    int r = kMovieErrNotAMovie;
    if (kind == ContainerKind::RawDv) r = openRawDv(fd, fileSize, boxes, tracks);
    if (kind == ContainerKind::Avi) r = openAvi(fd, fileSize, boxes, tracks);
    if (r != kMovieOk) {
        boxes = MovieBoxes{};
        tracks.clear();
    }
    return r;
}

}  // namespace platform::movie
