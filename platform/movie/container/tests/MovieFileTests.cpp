/*
 * Checks how movie files are opened, described and indexed, using generated fixtures with known
 * contents and ffprobe's packet lists. A typical test opens a file through openFixture, picks a
 * track by type and one-based index, and compares its parameters, sample references or time
 * mapping with expected values. The fixtures come from one shared MovieFixtures object that builds
 * a file when it is first asked for, so a first run needs ffmpeg, and the packet comparisons need
 * ffprobe. Media times count in the track's own scale and track times in the movie's; much of the
 * arithmetic converts between the two.
 */
#include "MovieFixtures.h"

#include <platform/movie/MovieFile.h>
#include <platform/movie/MovieLanguage.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace pm = platform::movie;
using pm::fourcc;
using pm::testing::Fixture;
using pm::testing::MovieFixtures;

namespace {

// The object is built on the first call, not at program start, and the tests then share it
// together with the files already made.
MovieFixtures& fixtures() {
    static MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/movie-fixtures");
    return f;
}

// A failed open is recorded with EXPECT because the fatal ASSERT macros need a function returning
// void. The pointer is handed back whatever the result, so several callers check it for null
// before use.
std::unique_ptr<pm::MovieFile> openFixture(Fixture f) {
    std::unique_ptr<pm::MovieFile> movie;
    const int r = pm::MovieFile::open(fixtures().path(f), movie);
    EXPECT_EQ(r, pm::kMovieOk) << MovieFixtures::name(f) << ": " << pm::movieErrorText(r);
    return movie;
}

// Every reference of a track, fetched the way the engine's reader does: from media time 0 in
// batches, each batch starting where the previous one ended.
struct Fetched {
    // Media time at which the record starts, kept here because fetchAll works it out by adding up
    // durations.
    std::int64_t time;
    pm::SampleReference ref;
};
// Asks again from the end of the last record until a fetch returns nothing. Ten single-sample
// records with a batch of 3 take fetches of 3, 3, 3 and 1, then an empty one.
std::vector<Fetched> fetchAll(const pm::MovieTrack& track, int batch = pm::kMaxSampleReferences) {
    std::vector<Fetched> all;
    std::int64_t next = 0;
    for (;;) {
        std::vector<pm::SampleReference> refs;
        // Times start at 0 here, so a call that leaves this at -1 while returning records fails
        // the comparison with next.
        std::int64_t first = -1;
        EXPECT_EQ(track.sampleReferences(next, batch, refs, first), pm::kMovieOk);
        if (refs.empty()) break;
        EXPECT_EQ(first, next);
        for (const auto& r : refs) {
            all.push_back({next, r});
            // A merged record stands for sampleCount samples of equal length: 9600 samples of
            // duration 1 move the time on by 9600. The cast makes the product 64 bits wide.
            next += static_cast<std::int64_t>(r.durationPerSample) * r.sampleCount;
        }
    }
    return all;
}

// These must open without error and match ffprobe packet by packet. Truncated, PastEnd, NotAMovie
// and ExternalData are in the error test instead.
const std::vector<Fixture> kGoodFixtures = {
    Fixture::Uncompressed, Fixture::UncompressedFast, Fixture::ProResApcn, Fixture::ProResApch,
    Fixture::DvPal,        Fixture::DvNtsc,           Fixture::DvcproHd,   Fixture::H264Aac,
    Fixture::Sowt,         Fixture::In24,             Fixture::Ima4,       Fixture::Languages,
    Fixture::DisabledTrack, Fixture::EditList,        Fixture::Captions,   Fixture::CoarseMediaScale,
    Fixture::CoarseMediaScaleNoEdits,
};

}  // namespace

// Covers failures at three depths: the path, the kind of file behind it, and the contents, where
// for example sample data lying outside the file has its own code.
TEST(MovieFile, BrokenOrForeignFilesGiveClearErrors) {
    const std::string tmp = std::string(CORVANE_TEST_BINARY_DIR) + "/movie-open-errors";
    ::mkdir(tmp.c_str(), 0755);
    // mkfifo fails if the name exists, so a FIFO left by an earlier run is unlinked first.
    const std::string fifo = tmp + "/fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = tmp + "/empty.mov";
    pm::testing::writeFileBytes(empty, {});

    struct Case {
        std::string path;
        int code;
    };
    // The two entries with a scheme must be looked up as plain file names and so not be found. The
    // part after "file:" names a fixture that exists, so stripping the prefix would show up here
    // as a successful open.
    const Case cases[] = {
        {"", pm::kMovieErrBadPath},
        {tmp + "/missing.mov", pm::kMovieErrFileNotFound},
        {"http://example.com/clip.mov", pm::kMovieErrFileNotFound},
        {"file:" + fixtures().path(Fixture::Uncompressed), pm::kMovieErrFileNotFound},
        {tmp, pm::kMovieErrNotRegularFile},
        {fifo, pm::kMovieErrNotRegularFile},  // and the open does not wait for a writer
        {empty, pm::kMovieErrNotAMovie},
        {fixtures().path(Fixture::NotAMovie), pm::kMovieErrNotAMovie},
        {fixtures().path(Fixture::Truncated), pm::kMovieErrTruncated},
        {fixtures().path(Fixture::PastEnd), pm::kMovieErrSampleOutsideFile},
        {fixtures().path(Fixture::ExternalData), pm::kMovieErrExternalData},
    };
    for (const Case& c : cases) {
        std::unique_ptr<pm::MovieFile> movie;
        EXPECT_EQ(pm::MovieFile::open(c.path, movie), c.code) << c.path;
        // A failed open must leave the caller's pointer null. The text check then catches a code
        // for which movieErrorText has nothing but its fallback.
        EXPECT_EQ(movie, nullptr);
        EXPECT_STRNE(pm::movieErrorText(c.code), "unknown movie error");
    }
}

TEST(MovieFile, TracksAndCodecParameters) {
    // Width and height are compared in the video rows, rate and channels in the sound rows; the
    // zeros elsewhere are not read by a check.
    struct Case {
        Fixture fixture;
        std::uint32_t mediaType;
        std::uint32_t format;
        const char* codec;
        int width, height;
        double rate;
        int channels;
    };
    const Case cases[] = {
        {Fixture::Uncompressed, fourcc("vide"), fourcc("2vuy"), "rawvideo", 64, 48, 0, 0},
        {Fixture::Uncompressed, fourcc("soun"), fourcc("twos"), "pcm_s16be", 0, 0, 48000, 1},
        {Fixture::ProResApcn, fourcc("vide"), fourcc("apcn"), "prores", 64, 48, 0, 0},
        {Fixture::ProResApch, fourcc("vide"), fourcc("apch"), "prores", 64, 48, 0, 0},
        {Fixture::DvPal, fourcc("vide"), fourcc("dvcp"), "dvvideo", 720, 576, 0, 0},
        {Fixture::DvNtsc, fourcc("vide"), fourcc("dvc "), "dvvideo", 720, 480, 0, 0},
        {Fixture::DvcproHd, fourcc("vide"), fourcc("dvh5"), "dvvideo", 1440, 1080, 0, 0},
        {Fixture::H264Aac, fourcc("vide"), fourcc("avc1"), "h264", 64, 48, 0, 0},
        {Fixture::H264Aac, fourcc("soun"), fourcc("mp4a"), "aac", 0, 0, 48000, 2},
        {Fixture::Sowt, fourcc("soun"), fourcc("sowt"), "pcm_s16le", 0, 0, 48000, 2},
        {Fixture::In24, fourcc("soun"), fourcc("in24"), "pcm_s24be", 0, 0, 48000, 2},
        {Fixture::Ima4, fourcc("soun"), fourcc("ima4"), "adpcm_ima_qt", 0, 0, 48000, 2},
        {Fixture::Captions, fourcc("clcp"), fourcc("c608"), "eia_608", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MovieFixtures::name(c.fixture));
        auto movie = openFixture(c.fixture);
        ASSERT_NE(movie, nullptr);
        // Index 1 is the first track of the given type, not of the file: for Uncompressed it
        // yields picture or sound depending on the type asked for.
        const pm::MovieTrack* t = movie->indexedTrack(1, c.mediaType, pm::TrackSelection::EnabledOnly);
        ASSERT_NE(t, nullptr);
        const pm::CodecParameters& p = t->codecParameters();
        EXPECT_EQ(t->sampleFormat(), c.format);
        EXPECT_EQ(p.fourcc, c.format);
        // codecId holds a libavcodec identifier, so the library's own name for it can be compared
        // as text.
        EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(p.codecId)), c.codec);
        EXPECT_GT(t->mediaTimeScale(), 0);
        EXPECT_GT(t->sampleCount(), 0u);
        if (c.mediaType == fourcc("vide")) {
            EXPECT_EQ(p.kind, pm::MediaKind::Video);
            ASSERT_NE(t->imageDescription(), nullptr);
            EXPECT_EQ(t->imageDescription()->format, c.format);
            EXPECT_EQ(t->imageDescription()->width, c.width);
            EXPECT_EQ(t->imageDescription()->height, c.height);
            EXPECT_EQ(p.width, c.width);
            EXPECT_EQ(p.height, c.height);
            // The H.264 fixture is encoded without B-frames (-bf 0), so even there no reordering
            // delay is expected.
            EXPECT_EQ(p.videoDelay, 0);
        } else if (c.mediaType == fourcc("soun")) {
            EXPECT_EQ(p.kind, pm::MediaKind::Sound);
            ASSERT_NE(t->soundDescription(), nullptr);
            EXPECT_EQ(t->soundDescription()->format, c.format);
            EXPECT_DOUBLE_EQ(t->soundDescription()->sampleRate, c.rate);
            EXPECT_DOUBLE_EQ(p.sampleRate, c.rate);
            EXPECT_EQ(p.channels, c.channels);
            // With the scale equal to the sample rate, one media unit is one sound sample. The
            // merge and split test relies on this when it treats times as sample numbers.
            EXPECT_EQ(t->mediaTimeScale(), 48000);
        } else {
            EXPECT_EQ(p.kind, pm::MediaKind::ClosedCaption);
        }
    }

    auto twos = openFixture(Fixture::Uncompressed);
    const auto* s = twos->indexedTrack(1, fourcc("soun"), pm::TrackSelection::EnabledOnly);
    EXPECT_TRUE(s->codecParameters().bigEndian);
    EXPECT_EQ(s->codecParameters().blockAlign, 2);
    EXPECT_TRUE(s->constantRateSound());
    EXPECT_FALSE(s->soundDescription()->variableBitRate);

    auto sowt = openFixture(Fixture::Sowt);
    EXPECT_FALSE(sowt->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All)->codecParameters().bigEndian);

    auto in24 = openFixture(Fixture::In24);
    const auto& p24 = in24->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All)->codecParameters();
    EXPECT_EQ(p24.bitsPerCodedSample, 24);
    // Two channels of 3 bytes make 6 bytes per block.
    EXPECT_EQ(p24.blockAlign, 6);
    EXPECT_TRUE(p24.bigEndian);
    EXPECT_FALSE(p24.floatingPoint);

    auto ima4 = openFixture(Fixture::Ima4);
    const auto* ti = ima4->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All);
    // IMA4 packs 64 samples of one channel into 34 bytes, so a stereo packet has 2 x 34 = 68 bytes
    // and still lasts 64 samples, not 128.
    EXPECT_EQ(ti->codecParameters().blockAlign, 68);
    EXPECT_EQ(ti->codecParameters().frameSize, 64);
    EXPECT_EQ(ti->samplesPerPacket(), 64u);
    EXPECT_FALSE(ti->soundDescription()->variableBitRate);  // written with the variable-rate id
    EXPECT_EQ(ti->bytesPerPacket(), 68u);

    auto h264 = openFixture(Fixture::H264Aac);
    const auto* v = h264->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
    EXPECT_FALSE(v->codecParameters().extradata.empty());  // avcC
    // The encoder setting -g 4 puts key frames at most four frames apart, not on each frame, so
    // ten frames include some that depend on others.
    EXPECT_TRUE(v->hasNonSyncSamples());
    const auto* aac = h264->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All);
    EXPECT_FALSE(aac->codecParameters().extradata.empty());  // the decoder configuration
    EXPECT_FALSE(aac->constantRateSound());
    EXPECT_TRUE(aac->soundDescription()->variableBitRate);

    auto raw = openFixture(Fixture::Uncompressed);
    EXPECT_FALSE(raw->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All)->hasNonSyncSamples());
}

TEST(MovieFile, MovieFactsAndIdentity) {
    const std::string path = fixtures().path(Fixture::Uncompressed);
    auto movie = openFixture(Fixture::Uncompressed);
    ASSERT_NE(movie, nullptr);
    struct stat sb{};
    ASSERT_EQ(::stat(path.c_str(), &sb), 0);
    EXPECT_EQ(movie->device(), static_cast<std::uint64_t>(sb.st_dev));
    EXPECT_EQ(movie->inode(), static_cast<std::uint64_t>(sb.st_ino));
    EXPECT_EQ(movie->fileSize(), static_cast<std::uint64_t>(sb.st_size));
    // Five frames at 25 per second last 0.2 s, which is 200 units on a scale of 1000.
    EXPECT_EQ(movie->timeScale(), 1000);
    EXPECT_EQ(movie->duration(), 200);
    EXPECT_DOUBLE_EQ(movie->durationSeconds(), 0.2);
    EXPECT_EQ(movie->trackCount(), 2u);
    const auto* v = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::EnabledOnly);
    ASSERT_NE(v, nullptr);
    // Multiplying before dividing keeps the result exact: on a scale of 12800 this is 64000 / 25 =
    // 2560.
    EXPECT_EQ(v->mediaDuration(), 5 * v->mediaTimeScale() / 25);
    ASSERT_EQ(v->edits().size(), 1u);
    // The two fields use different scales: mediaTime counts media units, segmentDuration movie
    // units, so the 200 below is again 0.2 s.
    EXPECT_EQ(v->edits()[0].mediaTime, 0);
    EXPECT_EQ(v->edits()[0].segmentDuration, 200);
    ASSERT_EQ(v->dataReferences().size(), 1u);
    EXPECT_TRUE(v->dataReferences()[0].selfContained);
}

// The references must cover exactly the bytes ffprobe lists, packet for packet, with merged
// constant-rate sound records covering runs of consecutive packets.
TEST(MovieFile, SampleReferencesMatchProbe) {
    for (Fixture f : kGoodFixtures) {
        SCOPED_TRACE(MovieFixtures::name(f));
        auto movie = openFixture(f);
        ASSERT_NE(movie, nullptr);
        const auto probe = pm::testing::probePackets(fixtures().path(f));
        for (std::size_t ti = 0; ti < movie->trackCount(); ++ti) {
            // The track's position in the movie is matched with ffprobe's stream_index, so both
            // have to count the tracks in the same order.
            const pm::MovieTrack& track = movie->track(ti);
            SCOPED_TRACE("track " + std::to_string(ti));
            std::vector<pm::testing::ProbePacket> packets;
            for (const auto& p : probe) {
                if (p.stream == static_cast<int>(ti)) packets.push_back(p);
            }
            ASSERT_FALSE(packets.empty());
            const auto refs = fetchAll(track);
            if (track.mediaType() == fourcc("clcp")) {
                // The demuxer hands caption samples on without their 'cdat' header, so only
                // times and counts compare; the engine reads the whole sample.
                ASSERT_EQ(refs.size(), packets.size());
                for (std::size_t i = 0; i < refs.size(); ++i) {
                    EXPECT_EQ(refs[i].time, packets[i].dts - packets[0].dts);
                    EXPECT_EQ(refs[i].ref.durationPerSample, packets[i].duration);
                }
                continue;
            }
            // k runs through the packets once and is not reset per record, so a gap or overlap
            // between two records puts the following comparisons out of step.
            std::size_t k = 0;
            std::uint64_t total = 0;
            std::int64_t t0 = packets[0].dts;
            for (const Fetched& r : refs) {
                ASSERT_LT(k, packets.size());
                EXPECT_EQ(r.ref.offset, packets[k].pos);
                EXPECT_EQ(r.time, packets[k].dts - t0);
                // The flags are compared with the first packet the record covers; 0 stands for a
                // sync sample.
                EXPECT_EQ(r.ref.flags, packets[k].key ? 0u : pm::kSampleNotSync);
                std::uint64_t bytes = 0;
                std::int64_t duration = 0;
                std::uint64_t end = r.ref.offset;
                // Takes packets until the record's bytes are used up: with packets of 4096 bytes,
                // a record of 12288 takes three. A record ending inside a packet makes bytes
                // overshoot its size, and the comparison after the loop fails.
                while (k < packets.size() && bytes < r.ref.size) {
                    EXPECT_EQ(packets[k].pos, end) << "a record covers bytes ffprobe does not list";
                    end += packets[k].size;
                    bytes += packets[k].size;
                    duration += packets[k].duration;
                    ++k;
                }
                EXPECT_EQ(bytes, r.ref.size);
                EXPECT_EQ(static_cast<std::int64_t>(r.ref.durationPerSample) * r.ref.sampleCount, duration);
                // Merging is reserved for constant-rate sound; a picture or AAC record must
                // describe a single sample.
                if (!track.constantRateSound()) {
                    EXPECT_EQ(r.ref.sampleCount, 1u);
                }
                total += r.ref.sampleCount;
            }
            // Packets left over would mean that the references stop short of what ffprobe lists.
            EXPECT_EQ(k, packets.size());
            EXPECT_EQ(total, track.sampleCount());
        }
    }
}

TEST(MovieFile, ConstantRateSoundIsMergedAndSplitAtTheExactSample) {
    struct Case {
        Fixture fixture;
        // The smallest unit at which a record can be split. A Sowt sample is 2 channels x 2 bytes
        // = 4 bytes and can stand alone, while Ima4 divides only between packets of 64 samples.
        std::uint32_t granule;  // samples per packet
        std::uint32_t packetBytes;
    };
    for (const Case& c : {Case{Fixture::Sowt, 1, 4}, Case{Fixture::In24, 1, 6}, Case{Fixture::Ima4, 64, 68},
                          Case{Fixture::Uncompressed, 1, 2}}) {
        SCOPED_TRACE(MovieFixtures::name(c.fixture));
        auto movie = openFixture(c.fixture);
        const pm::MovieTrack* s = movie->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->constantRateSound());
        const auto whole = fetchAll(*s);
        // Sound is the last track in these fixtures, so its stream number is the track count less
        // one: 1 beside a picture, 0 where the sound stands alone.
        const auto probe = pm::testing::probePackets(fixtures().path(c.fixture),
                                                     static_cast<int>(movie->trackCount()) - 1);
        EXPECT_LT(whole.size(), probe.size()) << "contiguous packets are merged";

        // A fetch inside the first record starts at the packet holding that time.
        const Fetched& r0 = whole[0];
        // Two packets are about to be cut from the front of this record, so it must be long enough
        // to leave a remainder to check.
        ASSERT_GT(r0.ref.sampleCount, 3 * c.granule);
        // A time in the third packet. For Ima4 it is 2 x 64 + 32 = 160, the middle of that packet;
        // a packet of one sample has no middle, so there it is simply 2.
        const std::int64_t at = c.granule == 1 ? 2 : 2 * c.granule + c.granule / 2;
        std::vector<pm::SampleReference> refs;
        std::int64_t first = -1;
        ASSERT_EQ(s->sampleReferences(at, 3, refs, first), pm::kMovieOk);
        ASSERT_FALSE(refs.empty());
        // The start is rounded down to a packet: 160 / 64 * 64 = 128. Two whole packets are
        // skipped, so for Ima4 the offset grows by 2 x 68 = 136 bytes and the size shrinks by as
        // much.
        EXPECT_EQ(first, at / c.granule * c.granule);
        EXPECT_EQ(refs[0].offset, r0.ref.offset + 2 * c.packetBytes);
        EXPECT_EQ(refs[0].size, r0.ref.size - 2 * c.packetBytes);
        EXPECT_EQ(refs[0].sampleCount, r0.ref.sampleCount - 2 * c.granule);
        EXPECT_EQ(refs[0].durationPerSample, 1u);
        EXPECT_EQ(refs[0].flags, 0u);
        // The cut concerns the first record; the one after it starts where it did in the full
        // fetch.
        if (whole.size() > 1) {
            EXPECT_EQ(refs[1].offset, whole[1].ref.offset);
        }

        // Every sample (packet) is a start.
        EXPECT_EQ(s->nextSampleTime(at), (at + c.granule - 1) / c.granule * c.granule);
        // A time that is already a start comes back unchanged, whereas 160 inside an Ima4 packet
        // moves up to (160 + 63) / 64 * 64 = 192.
        EXPECT_EQ(s->nextSampleTime(2 * c.granule), 2 * c.granule);
        EXPECT_EQ(s->nextSampleTime(0), 0);
    }
}

TEST(MovieFile, FetchesInSmallBatchesAndPastTheEnd) {
    auto movie = openFixture(Fixture::H264Aac);
    const pm::MovieTrack* v = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
    const auto big = fetchAll(*v);
    const auto small = fetchAll(*v, 3);
    ASSERT_EQ(big.size(), 10u);
    ASSERT_EQ(small.size(), big.size());
    for (std::size_t i = 0; i < big.size(); ++i) {
        EXPECT_EQ(big[i].ref.offset, small[i].ref.offset);
        EXPECT_EQ(big[i].time, small[i].time);
    }
    std::vector<pm::SampleReference> refs;
    std::int64_t first = 0;
    // Inside a frame: from that frame's start.
    ASSERT_EQ(v->sampleReferences(big[3].time + 1, 500, refs, first), pm::kMovieOk);
    EXPECT_EQ(first, big[3].time);
    // Frames 3 to 9 of ten.
    EXPECT_EQ(refs.size(), 7u);
    // The end of the media is a valid place to ask and gives an empty list, which is what ends the
    // loop in fetchAll. A negative time or a batch of zero is an argument error instead.
    EXPECT_EQ(v->sampleReferences(v->mediaDuration(), 500, refs, first), pm::kMovieOk);
    EXPECT_TRUE(refs.empty());
    EXPECT_EQ(v->sampleReferences(-1, 500, refs, first), pm::kMovieErrBadArgument);
    EXPECT_EQ(v->sampleReferences(0, 0, refs, first), pm::kMovieErrBadArgument);
}

TEST(MovieFile, NextSampleTimeOfVideo) {
    auto movie = openFixture(Fixture::Uncompressed);
    const pm::MovieTrack* v = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
    const std::int64_t frame = v->mediaTimeScale() / 25;
    // The five frames start at 0 to 4 x frame. A negative time goes to the first start; a time
    // inside the last frame has no start after it and gives -1, although the media still runs
    // there.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-5, 0}, {0, 0}, {1, frame}, {frame, frame}, {frame + 1, 2 * frame}, {4 * frame, 4 * frame},
        {4 * frame + 1, -1}, {5 * frame, -1},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(v->nextSampleTime(t), want) << t;
}

TEST(MovieFile, EditListMapsTrackTimeToMediaTime) {
    auto movie = openFixture(Fixture::EditList);
    ASSERT_NE(movie, nullptr);
    const std::int32_t scale = movie->timeScale();
    ASSERT_EQ(scale, 1000);
    const pm::MovieTrack* v = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
    const pm::MovieTrack* a = movie->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    const std::int64_t frame = v->mediaTimeScale() / 25;
    // The fixture's first edit is patched to begin one frame into the media, so track time 0
    // already shows the second frame.
    EXPECT_EQ(v->edits().at(0).mediaTime, frame);
    struct Case {
        const pm::MovieTrack* track;
        std::int64_t trackTime;
        std::int64_t media;
    };
    // Track times are milliseconds here, so 40 is one frame past the edit's start. The extra
    // millisecond at 41 is cut to whole media units: on a scale of 12800, 12.8 becomes 12. The
    // sound begins with an empty edit of 100, so 150 is 50 ms into it, or 50 x 48 = 2400 samples.
    const Case cases[] = {
        {v, 0, frame},
        {v, 40, 2 * frame},
        {v, 41, 2 * frame + v->mediaTimeScale() / 1000},
        {v, -1, -1},
        {v, 10000, -1},
        {a, 0, -1},      // the empty edit
        {a, 99, -1},
        {a, 100, 0},
        {a, 150, 2400},
    };
    for (const Case& c : cases) EXPECT_EQ(c.track->trackTimeToMediaTime(c.trackTime, scale), c.media) << c.trackTime;

    // In points: the first sample playing at or after a track time.
    const Case inPoints[] = {
        {v, 0, frame},          {v, 1, 2 * frame},  {v, 40, 2 * frame}, {v, 120, 4 * frame},
        {v, 121, -1},           {a, 0, 0},          {a, 100, 0},        {a, 150, 2400},
        {a, 299, 9552},         {a, 300, -1},
    };
    // Unlike the mapping above, a time inside a frame moves on to the next start, and one in the
    // empty edit to the first sound sample. The picture's last start, 4 x frame, plays at 120, so
    // 121 has none. Sound at 299 is 199 x 48 = 9552.
    for (const Case& c : inPoints) {
        EXPECT_EQ(c.track->nextSampleFromTrackTime(c.trackTime, scale), c.media) << "in point " << c.trackTime;
    }

    // The in point the engine asks for: the next sample at or after the edit's media time.
    auto plain = openFixture(Fixture::Uncompressed);
    const pm::MovieTrack* pv = plain->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
    const std::int64_t m = pv->trackTimeToMediaTime(50, plain->timeScale());
    // 50 x 12800 / 1000 = 640 lies inside the frame that starts at 512, so the next start is 2 x
    // 512 = 1024.
    EXPECT_EQ(m, 640);
    EXPECT_EQ(pv->nextSampleTime(m), 1024);
}

TEST(MovieFile, InPointsOnAMediaScaleCoarserThanTheMovies) {
    // One media unit is a frame of 40 ms, 40 movie units: an in point between two frames starts
    // at the later one, whether an edit maps the track or not.
    struct Case {
        std::int64_t trackTime;  // movie units
        std::int64_t media;      // the first frame at or after it, -1 for none
    };
    // The conversion has to round up: 480 / 40 is exactly 12, but 481 / 40 = 12.025 gives 13. The
    // 25 frames start at 0 to 24, so 960 is the last time with an answer. The mapping checked
    // after the loop rounds down instead, 500 / 40 = 12.5 to 12.
    const Case cases[] = {
        {0, 0}, {1, 1}, {39, 1}, {40, 1}, {480, 12}, {481, 13}, {500, 13}, {520, 13}, {960, 24}, {961, -1}, {999, -1},
    };
    for (const Fixture f : {Fixture::CoarseMediaScale, Fixture::CoarseMediaScaleNoEdits}) {
        SCOPED_TRACE(MovieFixtures::name(f));
        auto movie = openFixture(f);
        ASSERT_NE(movie, nullptr);
        ASSERT_EQ(movie->timeScale(), 1000);
        const pm::MovieTrack* v = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::All);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->mediaTimeScale(), 25);
        // The two files differ in the -use_editlist option, and the same table must hold with one
        // edit and with none.
        ASSERT_EQ(v->edits().size(), f == Fixture::CoarseMediaScale ? 1u : 0u);
        for (const Case& c : cases) {
            EXPECT_EQ(v->nextSampleFromTrackTime(c.trackTime, movie->timeScale()), c.media) << "in point " << c.trackTime;
        }
        // The frame on air at 0.5 s is the one before the in point.
        EXPECT_EQ(v->trackTimeToMediaTime(500, movie->timeScale()), 12);
    }
}

TEST(MovieFile, TrackChoiceByTypeIndexAndEnabledState) {
    auto lang = openFixture(Fixture::Languages);
    auto disabled = openFixture(Fixture::DisabledTrack);
    auto captions = openFixture(Fixture::Captions);
    ASSERT_TRUE(lang && disabled && captions);
    const std::uint32_t soun = fourcc("soun");
    struct Case {
        const pm::MovieFile* movie;
        std::uint32_t type;
        int index;
        pm::TrackSelection selection;
        int language;  // -1: no track
    };
    const auto E = pm::TrackSelection::EnabledOnly;
    const auto A = pm::TrackSelection::All;
    // Languages has sound tagged fra, ger and eng in that order, reported as 1, 2 and 0. In the
    // other file the second track is disabled, so index 2 among enabled tracks moves on to the
    // third (0), while All still finds the second (2). Index 0 or one past the last gives null.
    const Case cases[] = {
        {lang.get(), soun, 1, E, 1},  {lang.get(), soun, 2, E, 2},      {lang.get(), soun, 3, E, 0},
        {lang.get(), soun, 4, E, -1}, {lang.get(), soun, 0, E, -1},     {disabled.get(), soun, 1, E, 1},
        {disabled.get(), soun, 2, E, 0}, {disabled.get(), soun, 3, E, -1}, {disabled.get(), soun, 2, A, 2},
        {disabled.get(), soun, 3, A, 0},
    };
    for (const Case& c : cases) {
        const pm::MovieTrack* t = c.movie->indexedTrack(c.index, c.type, c.selection);
        if (c.language < 0) {
            EXPECT_EQ(t, nullptr) << c.index;
        } else {
            ASSERT_NE(t, nullptr) << c.index;
            EXPECT_EQ(t->language(), c.language) << c.index;
        }
    }
    const pm::MovieTrack* second = disabled->indexedTrack(2, soun, A);
    EXPECT_FALSE(second->enabled());
    EXPECT_EQ(second->rawLanguageCode(), 2);
    // Tracks are counted per type: the one picture is index 1 whatever the number of sound tracks,
    // and a type the movie lacks gives null.
    EXPECT_NE(lang->indexedTrack(1, fourcc("vide"), E), nullptr);
    EXPECT_EQ(lang->indexedTrack(2, fourcc("vide"), E), nullptr);
    EXPECT_EQ(lang->indexedTrack(1, fourcc("clcp"), E), nullptr);
    const pm::MovieTrack* cc = captions->indexedTrack(1, fourcc("clcp"), E);
    ASSERT_NE(cc, nullptr);
    EXPECT_GT(cc->sampleCount(), 0u);
}
