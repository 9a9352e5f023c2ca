/*
 * Builds small movie files in memory and checks what walkMovieBoxes reports for them: the facts of
 * a sound or picture track, or the error code of a damaged structure. The helpers nest from the
 * inside out, each returning the finished bytes of a box whose size is taken from its payload, so
 * a wrong size appears only where boxWithSize or a hand-written header puts one. Every check goes
 * through walk, which compares the result code and hands back the facts. The tests share no state
 * and open no files.
 */
#include "MovieBoxBuilder.h"

#include <platform/movie/CodecParameters.h>
#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieErrors.h>

#include <gtest/gtest.h>

#include <cstring>

namespace pm = platform::movie;
using namespace pm::testing;

namespace {

Bytes ftyp() { return box("ftyp", join({str("qt  "), u32(0x200), str("qt  ")})); }
// Version 0 stores times and duration in 32 bits. The 80 zero bytes stand for the remaining header
// fields and bring the box to its full 108 bytes: 8 of box header, 4 of version and flags, 16 of
// the fields given, 80 of the rest.
Bytes mvhd0(std::uint32_t scale, std::uint32_t duration) {
    return fullBox("mvhd", 0, 0, join({u32(0), u32(0), u32(scale), u32(duration), zeros(80)}));
}
// Bit 0 of the flags marks the track enabled, so flags 1 and 3 give an enabled track and 0 a
// disabled one. The duration lies inside the zero bytes and is therefore 0.
Bytes tkhd(std::uint32_t flags, std::uint32_t id) {
    return fullBox("tkhd", 0, flags, join({u32(0), u32(0), u32(id), zeros(68)}));
}
// The subtype is what the walker reports as the track's media type.
Bytes hdlr(const char* subtype) { return fullBox("hdlr", 0, 0, join({str("mhlr"), str(subtype), zeros(12)})); }
Bytes mdhd0(std::uint32_t scale, std::uint32_t duration, std::uint16_t language) {
    return fullBox("mdhd", 0, 0, join({u32(0), u32(0), u32(scale), u32(duration), u16(language), u16(0)}));
}
// One alias entry without a payload. Entry flag 1 says the media lies in this same file.
Bytes dref(std::uint32_t entryFlags) {
    return box("dinf", fullBox("dref", 0, 0, join({u32(1), fullBox("alis", 0, entryFlags, {})})));
}
// The sample description table comes first with exactly one entry; `more` takes further sample
// tables, such as a time table or a deliberately broken one, as its siblings.
Bytes stbl(const Bytes& stsdEntry, const Bytes& more = {}) {
    return box("stbl", join({fullBox("stsd", 0, 0, join({u32(1), stsdEntry})), more}));
}
Bytes trak(const Bytes& inside) { return box("trak", inside); }
Bytes movie(const Bytes& moovInside, const Bytes& tail = {}) {
    return join({ftyp(), box("moov", moovInside), tail});
}
// An enabled sound track with id 2, lasting one second (48000 units at 48000 per second). The
// broken-table cases pass their faulty table as `more`, leaving the boxes around it well formed.
Bytes soundTrack(const Bytes& stsdEntry, const Bytes& more = {}) {
    return trak(join({tkhd(1, 2), box("mdia", join({mdhd0(48000, 48000, 0), hdlr("soun"),
                                                    box("minf", join({dref(1), stbl(stsdEntry, more)}))}))}));
}
// The 36-byte version 0 layout. The compression id is signed but stored as 16 raw bits, so -2 is
// written as 0xFFFE; the rate is 16.16 fixed point, so callers shift whole hertz left by 16.
Bytes soundEntryV0(const char* format, std::uint16_t channels, std::uint16_t bits, std::int16_t compressionId,
                   std::uint32_t rateFixed) {
    return box(format, join({zeros(6), u16(1), u16(0), u16(0), u32(0), u16(channels), u16(bits),
                             u16(static_cast<std::uint16_t>(compressionId)), u16(0), u32(rateFixed)}));
}

// A wrong code is recorded without ending the test, and the boxes come back either way. Callers
// that index into the tracks should therefore assert their count first when a missing track is
// possible.
pm::MovieBoxes walk(const Bytes& b, int expect = pm::kMovieOk) {
    pm::MovieBoxes out;
    EXPECT_EQ(pm::walkMovieBoxes(b.data(), b.size(), out), expect);
    return out;
}

}  // namespace

TEST(MovieBoxes, ReadsMovieTrackAndSoundVersion2Facts) {
    // Version 2 stores the rate as the bits of a 64-bit float, so they are copied into an integer
    // that can be written big-endian.
    double rate = 96000.0;
    std::uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    // The trailing size 8 with type 0 is an empty terminator box, and it counts as part of the
    // extension.
    const Bytes wave = join({box("frma", str("lpcm")), u32(8), u32(0)});
    // The old fields hold 3 channels, 16 bits and a rate of 1.0; the real values follow after the
    // 72, which is the entry's length up to the extension. One packet is 6 channels of 24 bits, so
    // 6 * 3 = 18 bytes for one frame. A reader that took the old fields would report 3 channels
    // and 16 bits.
    const Bytes entry = box("lpcm", join({zeros(6), u16(1), u16(2), u16(0), u32(0), u16(3), u16(16), u16(0xFFFE),
                                         u16(0), u32(0x10000), u32(72), u64(rateBits), u32(6), u32(0x7F000000),
                                         u32(24), u32(0xE), u32(18), u32(1), box("wave", wave)}));
    // Two 64-bit edits: an empty one of 500 movie units, marked by media time -1, then one that
    // starts 4800 media units in, a tenth of a second at 48000.
    const Bytes elst = fullBox("elst", 1, 0, join({u32(2), u64(500), u64(static_cast<std::uint64_t>(-1)), u32(0x10000),
                                                   u64(1000), u64(4800), u32(0x10000)}));
    // The duration 2^33 needs more than 32 bits and would be cut to 0 by a narrower read. The
    // language packs three 5-bit letters: 5, 14 and 7 give 0x15C7, "eng".
    const Bytes mdhd1 = fullBox("mdhd", 1, 0, join({u64(0), u64(0), u32(48000), u64(1ull << 33),
                                                   u16(0x15C7), u16(0)}));
    // The first data reference has flag 1 and is self-contained, the second has flag 0 and points
    // elsewhere. The time table holds ten samples of 1 unit and then one of 7, so the last
    // sample's duration must come from the last run.
    const Bytes track = trak(join({tkhd(0, 7), box("edts", elst),
                                   box("mdia", join({mdhd1, hdlr("soun"),
                                                     box("minf", join({box("dinf", fullBox("dref", 0, 0,
                                                        join({u32(2), fullBox("alis", 0, 1, {}), fullBox("url ", 0, 0, str("x"))}))),
                                                        stbl(entry, fullBox("stts", 0, 0, join({u32(2), u32(10), u32(1), u32(1), u32(7)})))}))}))}));
    const Bytes file = movie(join({fullBox("mvhd", 1, 0, join({u64(0), u64(0), u32(600), u64(1ull << 40), zeros(80)})), track}));
    const pm::MovieBoxes m = walk(file);
    EXPECT_EQ(m.timeScale, 600u);
    EXPECT_EQ(m.duration, 1ull << 40);
    ASSERT_EQ(m.tracks.size(), 1u);
    const pm::TrackBoxes& t = m.tracks[0];
    EXPECT_EQ(t.trackId, 7u);
    EXPECT_FALSE(t.enabled);
    ASSERT_EQ(t.edits.size(), 2u);
    EXPECT_EQ(t.edits[0].segmentDuration, 500);
    EXPECT_EQ(t.edits[0].mediaTime, -1);
    EXPECT_EQ(t.edits[1].mediaTime, 4800);
    EXPECT_EQ(t.mediaTimeScale, 48000u);
    EXPECT_EQ(t.mediaDuration, 1ull << 33);
    EXPECT_EQ(t.rawLanguage, 0x15C7);
    EXPECT_EQ(t.mediaType, pm::fourcc("soun"));
    ASSERT_EQ(t.dataReferences.size(), 2u);
    EXPECT_TRUE(t.dataReferences[0].selfContained);
    EXPECT_EQ(t.dataReferences[1].type, pm::fourcc("url "));
    EXPECT_FALSE(t.dataReferences[1].selfContained);
    EXPECT_EQ(t.sampleFormat, pm::fourcc("lpcm"));
    EXPECT_EQ(t.dataReferenceIndex, 1);
    EXPECT_EQ(t.lastSampleDuration, 7u);
    ASSERT_TRUE(t.hasSound);
    EXPECT_EQ(t.sound.version, 2);
    EXPECT_DOUBLE_EQ(t.sound.sampleRate, 96000.0);
    EXPECT_EQ(t.sound.channels, 6);
    EXPECT_EQ(t.sound.sampleSize, 24);
    // The compression id here is 0xFFFE, or -2, which in a version 0 entry means variable bit
    // rate. In version 2 it must not.
    EXPECT_FALSE(t.sound.variableBitRate);
    EXPECT_EQ(t.sound.formatSpecificFlags, 0xEu);
    EXPECT_EQ(t.sound.constBytesPerAudioPacket, 18u);
    EXPECT_EQ(t.sound.constFramesPerAudioPacket, 1u);
    ASSERT_TRUE(t.sound.hasWaveExtension);
    // The extension is kept without the 8-byte header of its own box, with the terminator
    // included.
    EXPECT_EQ(t.sound.waveExtension, wave);
}

TEST(MovieBoxes, OlderSoundLayoutsAndImageDescriptions) {
    // Version 0 with compression id -2: variable bit rate, 16.16 rate.
    const pm::MovieBoxes a = walk(movie(join({mvhd0(600, 60), soundTrack(soundEntryV0("mp4a", 2, 16, -2, 44100u << 16))})));
    ASSERT_EQ(a.tracks.size(), 1u);
    EXPECT_EQ(a.tracks[0].sound.version, 0);
    EXPECT_DOUBLE_EQ(a.tracks[0].sound.sampleRate, 44100.0);
    EXPECT_TRUE(a.tracks[0].sound.variableBitRate);
    EXPECT_FALSE(a.tracks[0].sound.hasWaveExtension);

    // Version 1: the four packet fields.
    const Bytes v1 = box("ima4", join({zeros(6), u16(1), u16(1), u16(0), u32(0), u16(2), u16(16), u16(0xFFFF),
                                       u16(0), u32((22050u << 16) | 0x8000), u32(64), u32(34), u32(68), u32(2)}));
    // The low half 0x8000 of the rate is one half, giving 22050.5. The packet fields are 64
    // samples, 34 bytes per packet, 68 bytes per frame (34 for each of 2 channels) and 2 bytes per
    // sample.
    const pm::MovieBoxes b = walk(movie(join({mvhd0(600, 60), soundTrack(v1)})));
    const pm::SoundDescription& s = b.tracks[0].sound;
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.compressionId, -1);
    EXPECT_FALSE(s.variableBitRate);
    EXPECT_DOUBLE_EQ(s.sampleRate, 22050.5);
    EXPECT_EQ(s.samplesPerPacket, 64u);
    EXPECT_EQ(s.bytesPerFrame, 68u);

    // The name field is always 32 bytes: a length byte, then up to 31 characters padded with
    // zeros.
    Bytes name(32, 0);
    name[0] = 9;
    std::memcpy(&name[1], "Component", 9);
    const Bytes image = box("apcn", join({zeros(6), u16(1), u16(0), u16(0), u32(0), u32(0), u32(0), u16(1920),
                                          u16(1080), u32(0x480000), u32(0x480000), u32(0), u16(1), name, u16(24),
                                          u16(0xFFFF)}));
    const Bytes video = trak(join({tkhd(3, 1), box("mdia", join({mdhd0(2500, 100, 0), hdlr("vide"),
                                                                box("minf", join({dref(1), stbl(image)}))}))}));
    const pm::MovieBoxes c = walk(movie(join({mvhd0(600, 60), video})));
    ASSERT_TRUE(c.tracks[0].hasImage);
    EXPECT_TRUE(c.tracks[0].enabled);
    EXPECT_EQ(c.tracks[0].image.width, 1920);
    EXPECT_EQ(c.tracks[0].image.height, 1080);
    EXPECT_EQ(c.tracks[0].image.depth, 24);
    EXPECT_EQ(c.tracks[0].image.compressorName, "Component");
}

// Each row spoils one thing in an otherwise plausible file. Bad box sizes and short headers give
// kMovieErrBrokenBox, table counts or contents that cannot hold give kMovieErrBrokenTable, and a
// top-level box reaching past the end of the file gives kMovieErrTruncated.
TEST(MovieBoxes, BrokenStructuresEndTheWalkWithAnError) {
    const Bytes sound = soundEntryV0("twos", 1, 16, 0, 48000u << 16);
    struct Case {
        const char* what;
        Bytes file;
        int code;
    };
    // Some rows guard arithmetic. 0x40000000 chunk offsets of 4 bytes make 2^32, which wraps to 0
    // in 32 bits and would pass a careless bounds check. The row with far too many samples has
    // tables that fit their boxes, but 1000 chunks of 0xFFFFFFFF samples imply about 4.3 trillion.
    // Edit time 0xFFFFFFF0 is -16, while only -1 marks an empty edit. The RIFF string passes its
    // length of 20 because it contains zero bytes.
    const Case cases[] = {
        {"child size below 8", movie(join({mvhd0(600, 60), boxWithSize(4, "free", {})})), pm::kMovieErrBrokenBox},
        {"child past its parent", movie(join({mvhd0(600, 60), boxWithSize(64, "trak", zeros(8))})), pm::kMovieErrBrokenBox},
        {"64-bit size below 16", movie(join({mvhd0(600, 60), join({u32(1), str("free"), u64(8)})})), pm::kMovieErrBrokenBox},
        {"short movie header", movie(fullBox("mvhd", 0, 0, zeros(4))), pm::kMovieErrBrokenBox},
        {"short track header", movie(join({mvhd0(600, 60), trak(fullBox("tkhd", 0, 0, zeros(4)))})), pm::kMovieErrBrokenBox},
        {"short sound description", movie(join({mvhd0(600, 60), soundTrack(box("twos", zeros(20)))})), pm::kMovieErrBrokenBox},
        {"movie header past the end", join({ftyp(), boxWithSize(4000, "moov", mvhd0(600, 60))}), pm::kMovieErrTruncated},
        {"media data past the end before the movie header", join({ftyp(), boxWithSize(4000, "mdat", zeros(16))}), pm::kMovieErrTruncated},
        {"top-level size below 8", join({ftyp(), boxWithSize(3, "free", {})}), pm::kMovieErrBrokenBox},
        {"not a movie", str(std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20)), pm::kMovieErrNotAMovie},
        {"no movie header", join({ftyp(), box("mdat", zeros(32))}), pm::kMovieErrNotAMovie},
        {"compressed movie header", movie(box("cmov", zeros(16))), pm::kMovieErrUnsupported},
        {"sample sizes past their box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("stsz", 0, 0, join({u32(0), u32(1000), u32(2)})))})), pm::kMovieErrBrokenTable},
        {"chunk offsets past their box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("stco", 0, 0, join({u32(0x40000000), u32(2)})))})), pm::kMovieErrBrokenTable},
        {"64-bit chunk offsets past their box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("co64", 0, 0, join({u32(2), u64(2)})))})), pm::kMovieErrBrokenTable},
        {"time table past its box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("stts", 0, 0, join({u32(3), u32(1), u32(1)})))})), pm::kMovieErrBrokenTable},
        {"chunk table past its box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("stsc", 0, 0, join({u32(2), u32(1), u32(1), u32(1)})))})), pm::kMovieErrBrokenTable},
        {"edit list past its box", movie(join({mvhd0(600, 60), trak(box("edts", fullBox("elst", 0, 0, join({u32(5), u32(1), u32(0), u32(0x10000)}))))})), pm::kMovieErrBrokenTable},
        {"edit before the media start", movie(join({mvhd0(600, 60), trak(box("edts", fullBox("elst", 0, 0, join({u32(1), u32(1), u32(0xFFFFFFF0), u32(0x10000)}))))})), pm::kMovieErrBrokenTable},
        {"data references past their box", movie(join({mvhd0(600, 60), trak(box("mdia", box("minf", box("dinf", fullBox("dref", 0, 0, join({u32(9), fullBox("alis", 0, 1, {})}))))))})), pm::kMovieErrBrokenTable},
        {"sample descriptions past their box", movie(join({mvhd0(600, 60), trak(box("mdia", box("minf", box("stbl", fullBox("stsd", 0, 0, join({u32(100), sound}))))))})), pm::kMovieErrBrokenTable},
        {"chunk table implying far too many samples", movie(join({mvhd0(600, 60), soundTrack(sound, join({fullBox("stsz", 0, 0, join({u32(2), u32(1)})), fullBox("stsc", 0, 0, join({u32(1), u32(1), u32(0xFFFFFFFF), u32(1)})), fullBox("stco", 0, 0, join({u32(1000), zeros(4000)}))}))})), pm::kMovieErrBrokenTable},
        {"chunk runs out of order", movie(join({mvhd0(600, 60), soundTrack(sound, join({fullBox("stsz", 0, 0, join({u32(2), u32(1)})), fullBox("stsc", 0, 0, join({u32(2), u32(5), u32(1), u32(1), u32(2), u32(1), u32(1)})), fullBox("stco", 0, 0, join({u32(1), u32(0)}))}))})), pm::kMovieErrBrokenTable},
        {"sample groups past their box", movie(join({mvhd0(600, 60), soundTrack(sound, fullBox("sbgp", 0, 0, join({str("roll"), u32(1000), u64(1)})))})), pm::kMovieErrBrokenTable},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows fail at the same line inside walk.
        SCOPED_TRACE(c.what);
        walk(c.file, c.code);
    }
}

TEST(MovieBoxes, SpecialSizesAndPaddingAreAccepted) {
    // Size 0: to the end of the parent (here of the file).
    const Bytes toEnd = join({ftyp(), join({u32(0), str("moov"), mvhd0(600, 60)})});
    EXPECT_EQ(walk(toEnd).timeScale, 600u);
    // A 64-bit size on the movie box, a 32-bit zero terminator inside it.
    const Bytes inner = join({mvhd0(700, 70), u32(0)});
    // A 32-bit size of 1 announces a 64-bit size after the type. That size counts its own 16-byte
    // header, hence the 16 added to the 112 bytes inside.
    const Bytes large = join({ftyp(), u32(1), str("moov"), u64(inner.size() + 16), inner});
    EXPECT_EQ(walk(large).timeScale, 700u);
    // A cut inside the media data after the movie header still walks; its samples are checked at open.
    const Bytes cut = join({movie(mvhd0(600, 60)), boxWithSize(100000, "mdat", zeros(10))});
    // The order matters: the same kind of cut in media data that comes before the movie header is
    // expected to give kMovieErrTruncated.
    EXPECT_EQ(walk(cut).timeScale, 600u);
}
