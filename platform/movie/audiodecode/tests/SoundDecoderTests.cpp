// The sound decoder against the ffmpeg command's own decode of the same generated clips.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SoundFixture.h"
#include "platform/movie/SoundDecoder.h"

using namespace platform::movie;
using soundfixture::SoundTrack;

namespace {

// Two chirps, so that every alignment but the right one correlates poorly.
std::string stereoSource(int rate) {
    // The phase grows with t squared, so over 0.5 s the left channel climbs from 300 to 1800 Hz
    // (300 + 3000t) while the right falls from 900 to 300 Hz (900 - 1200t). Differing channels
    // also make a left-right swap show up.
    return "-f lavfi -i 'aevalsrc=exprs=0.4*sin(2*PI*(300+1500*t)*t)|0.3*sin(2*PI*(900-600*t)*t)"
           ":s=" + std::to_string(rate) + ":d=0.5'";
}
std::string monoSource(int rate) {
    // Rises from 200 to 2000 Hz over the half second (200 + 3600t).
    return "-f lavfi -i 'aevalsrc=exprs=0.5*sin(2*PI*(200+1800*t)*t):s=" + std::to_string(rate) +
           ":d=0.5'";
}

// Reading position of one decode over a track. The track is borrowed and must outlive the Feed;
// each decode needs a Feed of its own, because next only moves forward.
struct Feed {
    explicit Feed(const SoundTrack* t) : track(t) {}
    const SoundTrack* track = nullptr;
    std::size_t next = 0;
    int calls = 0;
    // The default -1 equals no packet index, so nothing is damaged unless a test asks for it.
    long corruptPacket = -1;           // this packet is handed over damaged
    // Lives here and not in feed(), because the frame still points at these bytes after the
    // callback has returned.
    std::vector<std::uint8_t> damaged;
};

// The decoder's pull callback: lends one packet per call, without copying it, and answers false
// once the track has run out.
bool feed(void* context, SoundInputFrame* frame) {
    auto* f = static_cast<Feed*>(context);
    // Counted before the end check, so a call that gets no packet counts too; the hold test relies
    // on that to see whether an ended input is asked again.
    ++f->calls;
    if (f->next >= f->track->packets.size()) return false;
    const auto& bytes = f->track->packets[f->next];
    frame->data = bytes.data();
    frame->size = bytes.size();
    frame->frames = f->track->packetFrames[f->next];
    // Only the bytes shrink; frame->frames keeps the full count. The min covers packets shorter
    // than 6 bytes.
    if (static_cast<long>(f->next) == f->corruptPacket) {
        // Cut short, as by a damaged file: the decoder runs out of bits mid-element.
        f->damaged.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 6));
        frame->data = f->damaged.data();
        frame->size = f->damaged.size();
    }
    // Moves past a damaged packet as well, so it is handed over once and the following pull gets
    // the next good one.
    ++f->next;
    return true;
}

// Everything one full decode produced: interleaved stereo samples, the error of each failed fill,
// and what the last fill said about held input.
struct Decoded {
    std::vector<float> samples;
    std::vector<int> errors;
    bool lastAnswerHeldInput = true;
};

// Pulls the whole clip in fills of 1/16 s, the way the audio track node does.
Decoded decodeAll(SoundDecoder& d, Feed& feedState, std::size_t chunk = 3000) {
    Decoded out;
    // Two floats per frame, while chunk and framesWritten count frames.
    std::vector<float> buf(chunk * 2);
    // The guard ends the loop if the decoder never reports finished. A half-second clip needs only
    // about 8 fills of 3000 frames.
    for (int guard = 0; guard < 100000 && !d.finished(); ++guard) {
        const FillResult r = d.fillBuffer(feed, &feedState, buf.data(), chunk);
        // An error is recorded but does not stop the loop, which lets the corrupt-packet test see
        // the sound that follows.
        if (r.error) {
            out.errors.push_back(r.error);
            EXPECT_EQ(r.framesWritten, 0u) << "a failed fill carries no frames";
        }
        // A fill may be short, and the buffer beyond framesWritten still holds samples of an
        // earlier one.
        out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + r.framesWritten * 2);
        out.lastAnswerHeldInput = r.stillHoldsInput;
    }
    return out;
}

// Opens for 48 kHz output, whatever the track's own rate. A failed open is recorded with its
// reason but does not end the test, and the result is returned as it came.
std::unique_ptr<SoundDecoder> openTrack(const SoundTrack& t) {
    int err = 0;
    std::string why;
    auto d = SoundDecoder::open(t.params, SoundOutputFormat{48000.0}, &err, &why);
    EXPECT_EQ(err, kSoundDecodeOK) << why;
    return d;
}

// One row of the format table. exact selects equality of every float; otherwise the decode is
// aligned within maxLag and judged by similarity. expectFrames 0 leaves the length to the
// comparison with the reference.
struct FormatCase {
    const char* name;
    std::string source;
    const char* codecArgs;
    const char* fourcc;       // what the sample description must say
    bool exact;               // 48 kHz PCM and the like: sample for sample
    const char* refFilter;    // for the ffmpeg command's reference decode
    long expectFrames;        // exact output length when > 0
    long maxLag = 0;          // frames of offset allowed against the reference (priming)
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SoundFormats : public ::testing::TestWithParam<FormatCase> {};

// Makes the clip, decodes its packets through SoundDecoder, lets the ffmpeg command decode the
// same file, and compares the two at 48 kHz stereo.
TEST_P(SoundFormats, MatchesTheReferenceDecode) {
    const FormatCase& c = GetParam();
    const std::string clip = soundfixture::makeMedia(std::string("fmt-") + c.name + ".mov",
                                                     c.source + " " + c.codecArgs);
    ASSERT_FALSE(clip.empty());
    SoundTrack track;
    std::string why;
    ASSERT_TRUE(soundfixture::readSoundTrack(clip, &track, &why)) << why;
    // fourcc takes an array of five chars, so the pointer is viewed as one; a row's code must
    // therefore be exactly four characters plus the terminator.
    ASSERT_EQ(track.params.fourcc, fourcc(*reinterpret_cast<const char(*)[5]>(c.fourcc)))
        << "the fixture does not carry the intended format";

    auto d = openTrack(track);
    ASSERT_TRUE(d);
    Feed f(&track);
    const Decoded got = decodeAll(*d, f);
    EXPECT_TRUE(got.errors.empty());
    EXPECT_FALSE(got.lastAnswerHeldInput);
    const auto ref = soundfixture::referenceDecode(clip, c.refFilter);
    ASSERT_FALSE(ref.empty());

    if (c.expectFrames > 0) {
        // Holds across rates too: 22050 frames at 44.1 kHz and 48000 at 96 kHz both come out as
        // 24000.
        EXPECT_EQ(static_cast<long>(got.samples.size() / 2), c.expectFrames);
    }
    if (c.exact) {
        // Must stop the test on a mismatch, since the loop below indexes both vectors by the
        // reference's size.
        ASSERT_EQ(got.samples.size(), ref.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) differ += got.samples[i] != ref[i];
        EXPECT_EQ(differ, 0u);
    } else {
        // Correlation ignores loudness, so a decode at half level would still score 1. The two RMS
        // checks catch that: the stereo chirps have an RMS of about 0.25, well above the 0.15
        // floor.
        const auto m = soundfixture::bestMatch(got.samples, ref, c.maxLag);
        EXPECT_GT(m.correlation, 0.995);
        EXPECT_LT(m.rmsError, 0.01);
        EXPECT_GT(m.rmsSignal, 0.15) << "the decode lost its level";
        // For AAC the lengths may differ by 2200 frames; rows with maxLag 0 must match the
        // reference length exactly.
        EXPECT_NEAR(static_cast<double>(got.samples.size()) / 2.0, ref.size() / 2.0,
                    static_cast<double>(2 * c.maxLag));
    }
}

// 24000 frames are 0.5 s at 48 kHz. The _enda rows carry the same FourCC as their neighbours with
// the bytes in the other order, so the code alone cannot select the byte order. ima4 is lossy but
// still exact here, because one decoder is compared with another and not with the source.
const FormatCase kFormats[] = {
    {"twos", stereoSource(48000), "-c:a pcm_s16be", "twos", true, "", 24000},
    {"sowt", stereoSource(48000), "-c:a pcm_s16le", "sowt", true, "", 24000},
    {"in24", stereoSource(48000), "-c:a pcm_s24be", "in24", true, "", 24000},
    {"in24_enda", stereoSource(48000), "-c:a pcm_s24le", "in24", true, "", 24000},
    {"fl32", stereoSource(48000), "-c:a pcm_f32be", "fl32", true, "", 24000},
    {"fl32_enda", stereoSource(48000), "-c:a pcm_f32le", "fl32", true, "", 24000},
    {"ima4", stereoSource(48000), "-c:a adpcm_ima_qt", "ima4", true, "", 24000},
    // The file's edit skips the encoder's priming; the decoder hands out all it decodes.
    {"aac", stereoSource(48000), "-c:a aac -b:a 192k", "mp4a", false, "", 0, 1100},
    // Mono plays on both channels at full level (the command's own default is 3 dB down).
    {"mono", monoSource(48000), "-c:a pcm_s16be", "twos", true, "pan=stereo|c0=c0|c1=c0", 24000},
    {"rate44100", stereoSource(44100), "-c:a pcm_s16be", "twos", false, "", 24000},
    {"rate96000", stereoSource(96000), "-c:a pcm_s24le", "lpcm", false, "", 24000},
};

// Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SoundFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Decodes one track twice, intact and with one packet cut short, then compares the length and the
// end of the two results.
TEST(SoundDecoder, CorruptPacketIsReportedAndDecodingGoesOn) {
    const std::string clip =
        soundfixture::makeMedia("corrupt-aac.mov", stereoSource(48000) + " -c:a aac -b:a 128k");
    ASSERT_FALSE(clip.empty());
    SoundTrack track;
    std::string why;
    ASSERT_TRUE(soundfixture::readSoundTrack(clip, &track, &why)) << why;
    // Makes sure that packet 8 exists and that good packets follow it.
    ASSERT_GT(track.packets.size(), 12u);

    auto clean = openTrack(track);
    Feed cleanFeed(&track);
    const Decoded whole = decodeAll(*clean, cleanFeed);

    auto d = openTrack(track);
    Feed f(&track);
    f.corruptPacket = 8;
    const Decoded got = decodeAll(*d, f);
    // One damaged packet must give one failed fill, neither swallowed nor repeated on later fills.
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0], kSoundDecodeCorruptInput);
    EXPECT_EQ(d->corruptPackets(), 1u);
    // Only the bad packet's 1024 frames are missing; what follows it decodes as before.
    EXPECT_EQ(whole.samples.size() - got.samples.size(), 2u * 1024u);
    // 8192 frames, or eight AAC packets, in samples. The tails are aligned from the end because
    // everything after the gap sits 1024 frames earlier in the damaged decode.
    const std::size_t tail = 2 * 8192;
    ASSERT_GT(got.samples.size(), tail);
    // The decoder's noise substitution may differ in the last bits; the sound is the same.
    double diff = 0.0, level = 0.0;
    // Starts at 1 because size() - i with i = 0 would be one past the last sample.
    for (std::size_t i = 1; i <= tail; ++i) {
        const double x = whole.samples[whole.samples.size() - i], y = got.samples[got.samples.size() - i];
        diff += (x - y) * (x - y);
        level += x * x;
    }
    // The square root of the energy ratio is the RMS difference relative to the signal, here below
    // 1%.
    EXPECT_LT(std::sqrt(diff / level), 0.01);
}

// Checks stillHoldsInput at three points: in the middle of a packet, while draining the clip, and
// after the end.
TEST(SoundDecoder, FillAnswersWhetherItStillHoldsInput) {
    const std::string clip =
        soundfixture::makeMedia("hold.mov", stereoSource(48000) + " -c:a aac -b:a 128k");
    ASSERT_FALSE(clip.empty());
    SoundTrack track;
    std::string why;
    ASSERT_TRUE(soundfixture::readSoundTrack(clip, &track, &why)) << why;
    auto d = openTrack(track);
    Feed f(&track);
    std::vector<float> buf(2 * 4096);

    // A fill smaller than one packet's sound: the rest stays in the decoder.
    FillResult r = d->fillBuffer(feed, &f, buf.data(), 100);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.framesWritten, 100u);
    EXPECT_TRUE(r.stillHoldsInput);
    const int callsAfterFirst = f.calls;
    // 100 + 900 = 1000 frames still fit in the 1024 of one AAC packet, so this fill needs no new
    // input.
    r = d->fillBuffer(feed, &f, buf.data(), 900);
    EXPECT_EQ(r.framesWritten, 900u);
    EXPECT_EQ(f.calls, callsAfterFirst) << "held sound is handed out before new input is pulled";

    // Starts with the 1000 frames the two fills above took.
    std::size_t total = 1000;
    while (!d->finished()) {
        r = d->fillBuffer(feed, &f, buf.data(), 4096);
        ASSERT_EQ(r.error, 0);
        total += r.framesWritten;
        // Leaves on the fill's own answer, so the check below proves that it agrees with
        // finished().
        if (!r.stillHoldsInput) break;
    }
    EXPECT_TRUE(d->finished()) << "no held input means the clip's sound is complete";
    const int callsAtEnd = f.calls;
    r = d->fillBuffer(feed, &f, buf.data(), 4096);
    EXPECT_EQ(r.framesWritten, 0u);
    EXPECT_FALSE(r.stillHoldsInput);
    EXPECT_EQ(f.calls, callsAtEnd) << "an ended input is not asked again";
    // A lower bound only: AAC output includes the encoder's priming and comes in whole packets, so
    // it can exceed the clip's 24000 frames.
    EXPECT_GE(total, 24000u);
}

// Starts from PCM parameters that open, then spoils one field per case, so each refusal can be
// traced to that field.
TEST(SoundDecoder, RefusesWhatItCannotDecode) {
    CodecParameters pcm;
    pcm.kind = MediaKind::Sound;
    pcm.fourcc = fourcc("twos");
    pcm.sampleRate = 48000.0;
    pcm.channels = 2;
    pcm.bitsPerCodedSample = 16;

    struct Case {
        const char* what;
        CodecParameters params;
        int expected;
    };
    std::vector<Case> cases;
    // The unspoiled baseline has to open, otherwise the refusals below would prove nothing.
    cases.push_back({"by format, no codec id", pcm, kSoundDecodeOK});
    CodecParameters video = pcm;
    video.kind = MediaKind::Video;
    cases.push_back({"a video track", video, kSoundDecodeNotSound});
    CodecParameters unknown = pcm;
    unknown.fourcc = fourcc("zzzz");
    cases.push_back({"an unknown format", unknown, kSoundDecodeUnsupportedFormat});
    CodecParameters noRate = pcm;
    noRate.sampleRate = 0.0;
    cases.push_back({"no sample rate", noRate, kSoundDecodeBadParameters});
    CodecParameters noChannels = pcm;
    noChannels.channels = 0;
    cases.push_back({"no channels", noChannels, kSoundDecodeBadParameters});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset, so that open has to write its code on success as well as on failure.
        int err = 12345;
        std::string why;
        auto d = SoundDecoder::open(c.params, SoundOutputFormat{}, &err, &why);
        EXPECT_EQ(err, c.expected);
        // A decoder comes back exactly when the code is OK; a refusal gives null and a reason in
        // words.
        EXPECT_EQ(d != nullptr, c.expected == kSoundDecodeOK);
        if (c.expected != kSoundDecodeOK) {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace

// The sound of a raw DV stream: each packet a whole frame, its first stereo pair taken out of
// the audio blocks, sample for sample as the ffmpeg command's own DV demuxer takes it; both at
// 48 kHz (16-bit) and with the 12-bit samples of 32 kHz (the stream re-marked as 12-bit, read
// alike by both).
TEST(SoundDecoder, DvFramesGiveTheirFirstStereoPair) {
    struct Case {
        const char* name;
        int rate;
        bool twelveBit;
    };
    // At 25 frames per second, 0.2 s gives the five DV frames the loops below count on.
    const Case cases[] = {{"dv-48k", 48000, false}, {"dv-32k-12bit", 32000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = soundfixture::makeMedia(
            std::string(c.name) + "-16bit.dv",
            "-f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 -f lavfi -i "
            "'aevalsrc=exprs=0.4*sin(2*PI*(300+1500*t)*t)|0.3*sin(2*PI*(900-600*t)*t):s=" +
                std::to_string(c.rate) + ":d=0.2' -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv");
        ASSERT_FALSE(made.empty());
        std::string bytes = soundfixture::capture("cat '" + made + "'");
        // A 625-line DV frame: 12 DIF sequences of 150 blocks of 80 bytes, 12 x 12000 = 144000.
        constexpr std::size_t kFrame = 144000;
        ASSERT_EQ(bytes.size(), 5 * kFrame);
        std::string path = made;
        if (c.twelveBit) {
            // Quantization 1 in every audio source pack (4th audio block of an even DIF
            // sequence, 1st of an odd one).
            for (std::size_t f = 0; f < 5; ++f)
                for (std::size_t s = 0; s < 12; ++s) {
                    // Six blocks precede the first audio block of a sequence, audio blocks come
                    // every 16th block, and 3 skips the block's ID bytes. Sequence 0 uses block 6
                    // + 48 = 54, offset 4323; sequence 1 uses block 6, offset 12000 + 483 = 12483.
                    const std::size_t at = f * kFrame + s * 12000 + (6 + 16 * (s % 2 == 0 ? 3 : 0)) * 80 + 3;
                    // Only a pack whose first byte is 0x50 is changed. The mask keeps the upper
                    // five bits of its last byte and replaces the low three with 1.
                    if (static_cast<std::uint8_t>(bytes[at]) == 0x50) bytes[at + 4] = static_cast<char>((bytes[at + 4] & 0xF8) | 1);
                }
            // The re-marked bytes go to a file of their own, so the ffmpeg command reads exactly
            // what the packets below contain.
            path = soundfixture::tempDir() + "/" + c.name + ".dv";
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        SoundTrack track;
        track.params.kind = MediaKind::Sound;
        track.params.fourcc = fourcc("dvca");
        track.params.sampleRate = c.rate;
        track.params.channels = 2;
        track.params.dvFrames = true;
        for (std::size_t f = 0; f < 5; ++f) {
            track.packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(f * kFrame),
                                       bytes.begin() + static_cast<std::ptrdiff_t>((f + 1) * kFrame));
            // 1920 frames per packet at 48 kHz, 1280 at 32 kHz.
            track.packetFrames.push_back(c.rate / 25);
        }
        int err = 0;
        // Output at the track's own rate avoids resampling, which would rule out a
        // sample-for-sample comparison.
        auto d = SoundDecoder::open(track.params, SoundOutputFormat{static_cast<double>(c.rate)}, &err);
        ASSERT_TRUE(d) << err;
        Feed feedState(&track);
        const Decoded got = decodeAll(*d, feedState);
        EXPECT_TRUE(got.errors.empty());
        EXPECT_EQ(d->corruptPackets(), 0u);

        const std::string pcm = soundfixture::capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:0 -f s16le -");
        ASSERT_EQ(got.samples.size(), pcm.size() / 2);
        std::size_t differ = 0, loud = 0;
        for (std::size_t i = 0; i < got.samples.size(); ++i) {
            std::int16_t v;
            std::memcpy(&v, pcm.data() + 2 * i, 2);
            // One 16-bit step is about 3.1e-5, so 1e-6 forgives float rounding but not a sample
            // that is off by one.
            if (std::fabs(got.samples[i] - v / 32768.0f) > 1e-6f) ++differ;
            if (std::abs(v) > 1000) ++loud;
        }
        EXPECT_EQ(differ, 0u);
        // Two silent decodes would also agree, so over a quarter of the samples must exceed 1000
        // of 32768.
        EXPECT_GT(loud, got.samples.size() / 4);  // the chirps, not silence
    }
}
