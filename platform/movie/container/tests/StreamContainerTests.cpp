// Raw DV streams and AVI files through the container layer: the same facts and references a
// movie of the same codec gives, checked against ffprobe's own packet list and the bytes the
// ffmpeg command decodes.
#include "MovieFixtures.h"

#include <platform/movie/DvAudio.h>
#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieFile.h>
#include <platform/movie/MovieLanguage.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pm = platform::movie;
using pm::fourcc;
using pm::testing::Fixture;
using pm::testing::MovieFixtures;

namespace {

MovieFixtures& fixtures() {
    static MovieFixtures f(std::string(CORVANE_TEST_BINARY_DIR) + "/movie-fixtures");
    return f;
}

std::unique_ptr<pm::MovieFile> open(Fixture f) {
    std::unique_ptr<pm::MovieFile> movie;
    const int r = pm::MovieFile::open(fixtures().path(f), movie);
    EXPECT_EQ(r, pm::kMovieOk) << MovieFixtures::name(f) << ": " << pm::movieErrorText(r);
    return movie;
}

struct Fetched {
    std::int64_t time;
    pm::SampleReference ref;
};

// Every reference of a track, fetched as the engine's reader does: in batches from time 0.
std::vector<Fetched> fetchAll(const pm::MovieTrack& track) {
    std::vector<Fetched> all;
    std::int64_t next = 0;
    for (;;) {
        std::vector<pm::SampleReference> refs;
        std::int64_t first = -1;
        EXPECT_EQ(track.sampleReferences(next, 2, refs, first), pm::kMovieOk);
        if (refs.empty()) break;
        EXPECT_EQ(first, next);
        for (const auto& r : refs) {
            all.push_back({next, r});
            next += static_cast<std::int64_t>(r.durationPerSample) * r.sampleCount;
        }
    }
    return all;
}

// The bytes of all references of a track, one after the other.
std::string bytesOf(const pm::MovieFile& movie, const pm::MovieTrack& track) {
    std::string out;
    for (const Fetched& f : fetchAll(track)) {
        std::string chunk(f.ref.size, '\0');
        EXPECT_EQ(movie.readMedia(f.ref.offset, f.ref.size, reinterpret_cast<std::uint8_t*>(chunk.data())), pm::kMovieOk);
        out += chunk;
    }
    return out;
}

std::string decoded(const std::string& path, const std::vector<std::string>& output) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", path};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.push_back("-");
    return pm::testing::runProgram(argv);
}

}  // namespace

// A raw DV stream is its frames at fixed places: every frame a sync sample of one frame time,
// at the flavour's frame size, in the movie's own time scale; the codec as a movie names it.
// Its sound is a track of the same frames, each lasting the samples its audio blocks hold.
TEST(StreamContainers, RawDvFramesLieAtFixedPlacesOfTheirSystem) {
    struct Case {
        Fixture fixture;
        std::uint32_t format;
        int width, height;
        std::int32_t scale;
        std::uint32_t frameTime;
        std::uint32_t frameSize;
        std::uint64_t frames;
        bool sound;
    };
    const Case cases[] = {
        {Fixture::RawDvPal, fourcc("dvcp"), 720, 576, 25, 1, 144000, 3, true},
        {Fixture::RawDvNtsc, fourcc("dvc "), 720, 480, 30000, 1001, 120000, 2, false},
        {Fixture::RawDvNtscSound, fourcc("dvc "), 720, 480, 30000, 1001, 120000, 6, true},
        {Fixture::RawDvCut, fourcc("dvcp"), 720, 576, 25, 1, 144000, 2, true},  // the cut frame is not played
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MovieFixtures::name(c.fixture));
        auto movie = open(c.fixture);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->timeScale(), c.scale);
        EXPECT_EQ(movie->duration(), static_cast<std::int64_t>(c.frames * c.frameTime));
        ASSERT_EQ(movie->trackCount(), c.sound ? 2u : 1u);
        const pm::MovieTrack* video = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::EnabledOnly);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->mediaTimeScale(), c.scale);
        EXPECT_EQ(video->mediaDuration(), static_cast<std::int64_t>(c.frames * c.frameTime));
        EXPECT_EQ(video->sampleCount(), c.frames);
        EXPECT_FALSE(video->hasNonSyncSamples());
        EXPECT_EQ(video->sampleFormat(), c.format);
        ASSERT_NE(video->imageDescription(), nullptr);
        EXPECT_EQ(video->imageDescription()->width, c.width);
        EXPECT_EQ(video->imageDescription()->height, c.height);
        const pm::CodecParameters& p = video->codecParameters();
        EXPECT_EQ(p.kind, pm::MediaKind::Video);
        EXPECT_EQ(p.fourcc, c.format);
        EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(p.codecId)), "dvvideo");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);

        const auto refs = fetchAll(*video);
        ASSERT_EQ(refs.size(), c.frames);
        // ffprobe's own demuxer finds the same frames (the cut one aside).
        const auto packets = pm::testing::probePackets(fixtures().path(c.fixture), 0);
        ASSERT_GE(packets.size(), c.frames);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].time, static_cast<std::int64_t>(i * c.frameTime));
            EXPECT_EQ(refs[i].ref.offset, i * c.frameSize);
            EXPECT_EQ(refs[i].ref.offset, packets[i].pos);
            EXPECT_EQ(refs[i].ref.size, c.frameSize);
            EXPECT_EQ(refs[i].ref.size, packets[i].size);
            EXPECT_EQ(refs[i].ref.durationPerSample, c.frameTime);
            EXPECT_EQ(refs[i].ref.sampleCount, 1u);
            EXPECT_EQ(refs[i].ref.flags, 0u);
        }
        // An in point inside a frame plays from the next frame, as in a movie.
        EXPECT_EQ(video->nextSampleFromTrackTime(c.frameTime / 2 + 1, c.scale), static_cast<std::int64_t>(c.frameTime));
        EXPECT_EQ(video->nextSampleFromTrackTime(static_cast<std::int64_t>(c.frames * c.frameTime), c.scale), -1);

        const pm::MovieTrack* sound = movie->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All);
        ASSERT_EQ(sound != nullptr, c.sound);
        if (sound) {
            EXPECT_EQ(sound->sampleFormat(), fourcc("dvca"));
            EXPECT_TRUE(sound->enabled());
            EXPECT_EQ(sound->mediaTimeScale(), 48000);
            const pm::CodecParameters& a = sound->codecParameters();
            EXPECT_EQ(a.kind, pm::MediaKind::Sound);
            EXPECT_TRUE(a.dvFrames);
            EXPECT_EQ(a.channels, 2);
            EXPECT_DOUBLE_EQ(a.sampleRate, 48000);
            ASSERT_NE(sound->soundDescription(), nullptr);
            EXPECT_TRUE(sound->soundDescription()->variableBitRate);  // one frame a sample
            const auto samples = fetchAll(*sound);
            ASSERT_EQ(samples.size(), c.frames);
            std::int64_t total = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                EXPECT_EQ(samples[i].ref.offset, refs[i].ref.offset);
                EXPECT_EQ(samples[i].ref.size, c.frameSize);
                EXPECT_EQ(samples[i].ref.sampleCount, 1u);
                // Each frame lasts the samples its own audio source pack counts.
                std::vector<std::uint8_t> frame(c.frameSize);
                ASSERT_EQ(movie->readMedia(samples[i].ref.offset, c.frameSize, frame.data()), pm::kMovieOk);
                pm::DvAudioInfo info;
                ASSERT_TRUE(pm::dvAudioInfo(frame.data(), frame.size(), info));
                EXPECT_EQ(samples[i].ref.durationPerSample, static_cast<std::uint32_t>(info.samples)) << "frame " << i;
                total += info.samples;
            }
            EXPECT_EQ(sound->mediaDuration(), total);
            // ffmpeg's own demuxer takes as many samples out of the frames.
            const std::string pcm = decoded(fixtures().path(c.fixture), {"-map", "0:a", "-f", "s16le"});
            if (c.fixture != Fixture::RawDvCut) {
                EXPECT_EQ(static_cast<std::size_t>(total), pcm.size() / 4);
            }
        }

        // The structure the clip checks read: one self-contained video track of that codec.
        pm::MovieBoxes boxes;
        ASSERT_EQ(pm::walkMoviePath(fixtures().path(c.fixture), boxes), pm::kMovieOk);
        EXPECT_EQ(boxes.timeScale, static_cast<std::uint32_t>(c.scale));
        EXPECT_EQ(boxes.duration, c.frames * c.frameTime);
        ASSERT_EQ(boxes.tracks.size(), c.sound ? 2u : 1u);
        const pm::TrackBoxes& t = boxes.tracks[0];
        EXPECT_EQ(t.mediaType, fourcc("vide"));
        EXPECT_TRUE(t.enabled);
        EXPECT_EQ(t.sampleFormat, c.format);
        EXPECT_EQ(t.sampleFormats, std::vector<std::uint32_t>{c.format});
        ASSERT_EQ(t.dataReferences.size(), 1u);
        EXPECT_TRUE(t.dataReferences[0].selfContained);
        ASSERT_GE(t.firstSampleDescription.size(), 8u);
        EXPECT_EQ((std::uint32_t{t.firstSampleDescription[4]} << 24 | t.firstSampleDescription[5] << 16 |
                   t.firstSampleDescription[6] << 8 | t.firstSampleDescription[7]),
                  c.format);
    }
}

// An AVI file's samples are where its index says: each reference the bytes of one chunk past
// its header (the picture and the sound themselves), the sound timed by its bytes.
TEST(StreamContainers, AviSamplesAreWhereItsIndexSays) {
    struct Case {
        Fixture fixture;
        std::uint32_t format;
        const char* codec;
        int width, height;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {Fixture::AviDv, fourcc("dvcp"), "dvvideo", 720, 576, 3},
        {Fixture::AviUyvy, fourcc("2vuy"), "rawvideo", 64, 48, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MovieFixtures::name(c.fixture));
        const std::string path = fixtures().path(c.fixture);
        auto movie = open(c.fixture);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->timeScale(), 25);
        EXPECT_EQ(movie->duration(), static_cast<std::int64_t>(c.frames));
        const pm::MovieTrack* video = movie->indexedTrack(1, fourcc("vide"), pm::TrackSelection::EnabledOnly);
        const pm::MovieTrack* sound = movie->indexedTrack(1, fourcc("soun"), pm::TrackSelection::EnabledOnly);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(sound, nullptr);

        EXPECT_EQ(video->sampleFormat(), c.format);
        EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(video->codecParameters().codecId)), c.codec);
        ASSERT_NE(video->imageDescription(), nullptr);
        EXPECT_EQ(video->imageDescription()->width, c.width);
        EXPECT_EQ(video->imageDescription()->height, c.height);
        EXPECT_EQ(video->mediaTimeScale(), 25);
        EXPECT_EQ(video->sampleCount(), c.frames);
        const auto refs = fetchAll(*video);
        const auto packets = pm::testing::probePackets(path, 0);
        ASSERT_EQ(refs.size(), c.frames);
        ASSERT_EQ(packets.size(), c.frames);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].time, static_cast<std::int64_t>(i));
            EXPECT_EQ(refs[i].ref.offset, packets[i].pos);  // the bytes past the chunk's header
            EXPECT_EQ(refs[i].ref.size, packets[i].size);
            EXPECT_EQ(refs[i].ref.durationPerSample, 1u);
            EXPECT_EQ(refs[i].ref.flags, 0u);
        }
        if (c.fixture == Fixture::AviUyvy) {
            EXPECT_EQ(bytesOf(*movie, *video), decoded(path, {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "uyvy422"}));
        }

        EXPECT_EQ(sound->sampleFormat(), fourcc("sowt"));
        const pm::CodecParameters& a = sound->codecParameters();
        EXPECT_STREQ(avcodec_get_name(static_cast<AVCodecID>(a.codecId)), "pcm_s16le");
        EXPECT_EQ(a.channels, 2);
        EXPECT_DOUBLE_EQ(a.sampleRate, 48000);
        EXPECT_EQ(sound->mediaTimeScale(), 48000);
        EXPECT_TRUE(sound->constantRateSound());
        ASSERT_NE(sound->soundDescription(), nullptr);
        EXPECT_FALSE(sound->soundDescription()->variableBitRate);
        EXPECT_EQ(sound->language(), pm::kLanguageUnspecified);
        const std::string pcm = decoded(path, {"-map", "0:a", "-f", "s16le"});
        EXPECT_EQ(sound->sampleCount(), pcm.size() / 4);
        EXPECT_EQ(sound->mediaDuration(), static_cast<std::int64_t>(pcm.size() / 4));
        EXPECT_EQ(bytesOf(*movie, *sound), pcm);
        // An in point inside the sound starts at that very sample.
        std::vector<pm::SampleReference> from;
        std::int64_t first = -1;
        ASSERT_EQ(sound->sampleReferences(1000, 1, from, first), pm::kMovieOk);
        ASSERT_EQ(from.size(), 1u);
        EXPECT_EQ(first, 1000);

        pm::MovieBoxes boxes;
        ASSERT_EQ(pm::walkMoviePath(path, boxes), pm::kMovieOk);
        ASSERT_EQ(boxes.tracks.size(), 2u);
        EXPECT_EQ(boxes.tracks[0].mediaType, fourcc("vide"));
        EXPECT_EQ(boxes.tracks[0].sampleFormat, c.format);
        EXPECT_EQ(boxes.tracks[1].mediaType, fourcc("soun"));
        EXPECT_EQ(boxes.tracks[1].sampleFormat, fourcc("sowt"));
        for (const pm::TrackBoxes& t : boxes.tracks) {
            ASSERT_EQ(t.dataReferences.size(), 1u);
            EXPECT_TRUE(t.dataReferences[0].selfContained);
        }
    }
}

// A DV AVI file without sound chunks of its own (one stream of whole DV frames): its sound is
// the frames' own, as in a raw DV stream.
TEST(StreamContainers, DvAviFileWithoutSoundChunksPlaysTheSoundOfItsFrames) {
    auto avi = open(Fixture::AviDvFrameSound);
    auto raw = open(Fixture::RawDvPal);
    ASSERT_NE(avi, nullptr);
    ASSERT_NE(raw, nullptr);
    const pm::MovieTrack* video = avi->indexedTrack(1, fourcc("vide"), pm::TrackSelection::EnabledOnly);
    const pm::MovieTrack* sound = avi->indexedTrack(1, fourcc("soun"), pm::TrackSelection::EnabledOnly);
    const pm::MovieTrack* rawSound = raw->indexedTrack(1, fourcc("soun"), pm::TrackSelection::EnabledOnly);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(rawSound, nullptr);
    EXPECT_EQ(video->sampleFormat(), fourcc("dvcp"));
    EXPECT_EQ(sound->sampleFormat(), fourcc("dvca"));
    EXPECT_TRUE(sound->codecParameters().dvFrames);
    EXPECT_EQ(sound->mediaDuration(), rawSound->mediaDuration());
    const auto pictures = fetchAll(*video);
    const auto samples = fetchAll(*sound);
    ASSERT_EQ(samples.size(), pictures.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].ref.offset, pictures[i].ref.offset);
        EXPECT_EQ(samples[i].ref.size, 144000u);
        EXPECT_EQ(samples[i].ref.durationPerSample, 1920u);
    }
    // An AVI file with sound chunks plays those, not the frames' sound.
    auto chunks = open(Fixture::AviDv);
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(chunks->indexedTrack(1, fourcc("soun"), pm::TrackSelection::All)->sampleFormat(), fourcc("sowt"));
    EXPECT_EQ(chunks->indexedTrack(2, fourcc("soun"), pm::TrackSelection::All), nullptr);
}

// Files that look like DV or AVI but cannot be played as such give a clear error, the same from
// the structure walk as from the open.
TEST(StreamContainers, BrokenDvAndAviFilesGiveClearErrors) {
    const std::string dir = fixtures().directory();
    const auto dv = pm::testing::readFileBytes(fixtures().path(Fixture::RawDvPal));
    const auto avi = pm::testing::readFileBytes(fixtures().path(Fixture::AviUyvy));

    // Less than one frame of DV.
    const std::string shortDv = dir + "/broken-short.dv";
    pm::testing::writeFileBytes(shortDv, std::vector<std::uint8_t>(dv.begin(), dv.begin() + 100000));
    // An index whose third entry names a place past the end of the file, and one whose
    // entries come out before the file's start.
    std::vector<std::uint8_t> farIndex = avi;
    std::size_t idx1 = 0;
    for (std::size_t i = 0; i + 4 <= farIndex.size(); ++i)
        if (std::memcmp(&farIndex[i], "idx1", 4) == 0) idx1 = i;
    ASSERT_GT(idx1, 0u);
    std::vector<std::uint8_t> beforeStart = farIndex;
    const std::uint32_t megabyte = 1u << 20;
    for (int k = 0; k < 4; ++k) farIndex[idx1 + 8 + 2 * 16 + 8 + k] = static_cast<std::uint8_t>(megabyte >> (8 * k));
    const std::string far = dir + "/broken-far-index.avi";
    pm::testing::writeFileBytes(far, farIndex);
    for (int k = 0; k < 4; ++k) beforeStart[idx1 + 8 + 8 + k] = 0x7F;  // the first entry's offset
    const std::string before = dir + "/broken-index-before-start.avi";
    pm::testing::writeFileBytes(before, beforeStart);
    // The same file with its index cut off.
    const std::string cut = dir + "/broken-cut.avi";
    pm::testing::writeFileBytes(cut, std::vector<std::uint8_t>(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(idx1)));

    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {shortDv, pm::kMovieErrNotAMovie},
        {fixtures().path(Fixture::AviNoIndex), pm::kMovieErrNoIndex},
        {cut, pm::kMovieErrNoIndex},
        {far, pm::kMovieErrSampleOutsideFile},
        {before, pm::kMovieErrBrokenTable},
    };
    for (const Case& c : cases) {
        std::unique_ptr<pm::MovieFile> movie;
        EXPECT_EQ(pm::MovieFile::open(c.path, movie), c.code) << c.path;
        EXPECT_EQ(movie, nullptr);
        pm::MovieBoxes boxes;
        EXPECT_EQ(pm::walkMoviePath(c.path, boxes), c.code) << c.path;
        EXPECT_TRUE(boxes.tracks.empty());
        EXPECT_STRNE(pm::movieErrorText(c.code), "unknown movie error");
    }
}
