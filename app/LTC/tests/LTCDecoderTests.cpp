// The biphase-mark decoder on libltc's signals at the common sample and frame rates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <random>

#include "AudioLTCReader.h"
#include "LTCSignal.h"

namespace {

struct Published {
    QString text;
    TimeCodeTime time;
    double seconds;
    double framesPerSecond;
};

class Recorder : public AudioLTCReader_Delegate {
public:
    explicit Recorder(AudioLTCReader* reader) : reader_(reader) { reader->setDelegate(this); }
    void timeCodeChanged() override {
        const auto c = reader_->current();
        published.push_back({c.text, c.time, c.seconds, reader_->framesPerSecond()});
    }
    void dropFrameChangedTo(bool drop) override { dropChanges.push_back(drop); }
    std::vector<Published> published;
    std::vector<bool> dropChanges;

private:
    AudioLTCReader* reader_;
};

QString textOf(const TimeCodeTime& t, bool drop) {
    return QString::asprintf(drop ? "%02i:%02i:%02i;%02i" : "%02i:%02i:%02i:%02i", t.hours, t.minutes, t.seconds,
                             t.frames);
}

void decode(AudioLTCReader& reader, const std::vector<std::int16_t>& samples, std::uint32_t block = 0,
            unsigned seed = 0) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> sizes(1, 1500);
    for (std::size_t at = 0; at < samples.size();) {
        std::uint32_t n = block ? block : sizes(random);
        n = static_cast<std::uint32_t>(std::min<std::size_t>(n, samples.size() - at));
        reader.decodeBuffer(samples.data() + at, n);
        at += n;
    }
}

std::vector<TimeCodeTime> timesOf(const std::vector<Published>& p) {
    std::vector<TimeCodeTime> out;
    for (const auto& x : p) out.push_back(x.time);
    return out;
}

void expectFrames(const std::vector<TimeCodeTime>& got, const std::vector<TimeCodeTime>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(ltctest::same(got[i], want[i]))
            << what << " frame " << i << ": " << textOf(got[i], false).toStdString() << " instead of "
            << textOf(want[i], false).toStdString();
}

struct RateCase {
    double sampleRate;
    double fps;  // 29.97: drop frame
};

class LTCDecoderRates : public ::testing::TestWithParam<RateCase> {};

// A frame read is published once two more have followed it in a run: every frame from the third
// decoded one (the fourth of the signal) on.
TEST_P(LTCDecoderRates, EveryFrameAfterTheFirstPairInOrderAtTheSignalsRate) {
    const RateCase c = GetParam();
    const bool drop = c.fps > 29.0 && c.fps < 29.99;
    const int nominal = static_cast<int>(std::lround(c.fps));
    // Across a minute (and, with drop frame, the frame numbers it skips) and an hour.
    const TimeCodeTime start = drop ? TimeCodeTime{10, 0, 59, 20} : TimeCodeTime{9, 59, 59, static_cast<std::uint8_t>(nominal - 10)};
    const ltctest::Signal signal = ltctest::make(c.sampleRate, c.fps, 3 * nominal, start);

    AudioLTCReader reader;
    reader.setInputSampleRate(c.sampleRate);
    reader.initDecoder();
    EXPECT_EQ(reader.framesPerSecond(), 25.0);
    EXPECT_EQ(reader.currentTimeCodeString(), "--:--:--:--");
    Recorder recorder(&reader);
    decode(reader, signal.samples, 512);

    const std::vector<TimeCodeTime> want(signal.frames.begin() + 3, signal.frames.end());
    expectFrames(timesOf(recorder.published), want, "in blocks of 512");
    const double rate = drop ? 29.97 : nominal;
    for (const Published& p : recorder.published) {
        EXPECT_EQ(p.text, textOf(p.time, drop));
        EXPECT_EQ(p.framesPerSecond, rate);
        EXPECT_DOUBLE_EQ(p.seconds, TimingUtilities::secondsWithTimeCodeTime(p.time, rate, drop));
    }
    EXPECT_EQ(reader.dropFrame(), drop);
    if (drop) {
        // Frames 00 and 01 of minute 1 do not exist.
        EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const TimeCodeTime& t) {
            return t.minutes == 1 && t.seconds == 0 && t.frames == 2;
        }));
    }

    // The same signal in random block sizes gives the same frames.
    AudioLTCReader again;
    again.setInputSampleRate(c.sampleRate);
    Recorder second(&again);
    decode(again, signal.samples, 0, 7);
    expectFrames(timesOf(second.published), want, "in random blocks");
}

std::string rateName(const ::testing::TestParamInfo<RateCase>& info) {
    const int fps100 = static_cast<int>(std::lround(info.param.fps * 100));
    return std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz_" + std::to_string(fps100) + "cfps";
}

INSTANTIATE_TEST_SUITE_P(Rates, LTCDecoderRates,
                         ::testing::Values(RateCase{44100, 24}, RateCase{44100, 25}, RateCase{44100, 29.97},
                                           RateCase{44100, 30}, RateCase{48000, 24}, RateCase{48000, 25},
                                           RateCase{48000, 29.97}, RateCase{48000, 30}, RateCase{96000, 24},
                                           RateCase{96000, 25}, RateCase{96000, 29.97}, RateCase{96000, 30},
                                           RateCase{32000, 30}),
                         rateName);

TEST(LTCDecoderTest, DropFrameShowsASemicolonAndIsReportedOnceOnTheMainThread) {
    const ltctest::Signal signal = ltctest::make(48000, 29.97, 40, {1, 2, 3, 4});
    AudioLTCReader reader;
    Recorder recorder(&reader);
    decode(reader, signal.samples, 1024);
    ASSERT_FALSE(recorder.published.empty());
    EXPECT_TRUE(recorder.published.back().text.contains(';'));
    EXPECT_TRUE(recorder.dropChanges.empty());  // not on the decoding thread
    QElapsedTimer t;
    t.start();
    while (recorder.dropChanges.empty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.dropChanges, std::vector<bool>{true});
    EXPECT_TRUE(reader.dropFrame());
}

TEST(LTCDecoderTest, InvertedPolarityAndAStartInsideAFrameDecodeTheSameFrames) {
    const ltctest::Signal signal = ltctest::make(48000, 25, 20, {0, 0, 10, 0});
    std::vector<std::int16_t> inverted;
    for (std::int16_t s : signal.samples) inverted.push_back(static_cast<std::int16_t>(-std::max<int>(s, -32767)));
    AudioLTCReader a;
    Recorder ra(&a);
    decode(a, inverted, 333);
    expectFrames(timesOf(ra.published), {signal.frames.begin() + 3, signal.frames.end()}, "inverted");

    // From the middle of the fourth frame (1920 samples each) on: the fifth is the first whole one,
    // the seventh the first published.
    const std::vector<std::int16_t> cut(signal.samples.begin() + 3 * 1920 + 960 + 5, signal.samples.end());
    AudioLTCReader b;
    Recorder rb(&b);
    decode(b, cut, 256);
    expectFrames(timesOf(rb.published), {signal.frames.begin() + 6, signal.frames.end()}, "started inside a frame");
}

TEST(LTCDecoderTest, TheSignalMustLeaveTheHysteresisBand) {
    for (int amplitude : {1024, 1025}) {
        const ltctest::Signal signal = ltctest::make(48000, 25, 10, {0, 0, 0, 0}, amplitude);
        AudioLTCReader reader;
        Recorder recorder(&reader);
        decode(reader, signal.samples, 480);
        if (amplitude == 1024) {
            EXPECT_TRUE(recorder.published.empty());
            EXPECT_EQ(reader.currentTimeCodeString(), "--:--:--:--");
        } else {
            expectFrames(timesOf(recorder.published), {signal.frames.begin() + 3, signal.frames.end()}, "1025");
        }
    }
}

TEST(LTCDecoderTest, SilencePublishesNothingAndKeepsTheLastValue) {
    AudioLTCReader reader;
    Recorder recorder(&reader);
    const std::vector<std::int16_t> silence(48000 * 2, 0);
    decode(reader, silence, 1000);
    EXPECT_TRUE(recorder.published.empty());
    EXPECT_EQ(reader.currentTimeCodeString(), "--:--:--:--");
    EXPECT_FALSE(reader.lastTimeCodeChangeTimeStamp().isValid());
    EXPECT_EQ(reader.framesPerSecond(), 25.0);

    const ltctest::Signal signal = ltctest::make(48000, 30, 5, {12, 0, 0, 0});
    decode(reader, signal.samples, 1000);
    decode(reader, silence, 1000);
    ASSERT_EQ(recorder.published.size(), 2u);
    EXPECT_EQ(reader.currentTimeCodeString(), "12:00:00:04");
    EXPECT_EQ(reader.framesPerSecond(), 30.0);
    EXPECT_TRUE(reader.lastTimeCodeChangeTimeStamp().isValid());
}

TEST(LTCDecoderTest, TheSampleCountWrapsWithoutLosingAFrame) {
    // The count starts just below its wrap; frames on both sides of it decode.
    const ltctest::Signal signal = ltctest::make(48000, 25, 30, {0, 0, 0, 0});
    AudioLTCReader reader;
    Recorder recorder(&reader);
    // As after 24.8 hours at 48 kHz: 20,000 samples before the count wraps.
    reader.startSampleCountAt(0xFFFFFFFFu - 20000u);
    decode(reader, signal.samples, 1024);
    expectFrames(timesOf(recorder.published), {signal.frames.begin() + 3, signal.frames.end()}, "across the wrap");
    EXPECT_EQ(reader.framesPerSecond(), 25.0);
}

TEST(LTCDecoderTest, AJitteredSignalDecodesAsLibltcsDecoderHasIt) {
    const ltctest::Signal clean = ltctest::make(48000, 25, 100, {5, 4, 3, 0});
    // A slowly wandering sampling clock: up to 3 samples early or late.
    std::mt19937 random(11);
    std::normal_distribution<double> step(0.0, 0.05);
    std::vector<std::int16_t> jittered;
    double offset = 0.0;
    for (std::size_t i = 0; i < clean.samples.size(); ++i) {
        offset = std::clamp(offset + step(random), -3.0, 3.0);
        const long at = std::clamp(static_cast<long>(std::lround(static_cast<double>(i) + offset)), 0L,
                                   static_cast<long>(clean.samples.size()) - 1);
        jittered.push_back(clean.samples[static_cast<std::size_t>(at)]);
    }
    LTCDecoder* d = ltc_decoder_create(1920, 200);
    std::vector<short> shorts(jittered.begin(), jittered.end());
    ltc_decoder_write_s16(d, shorts.data(), shorts.size(), 0);
    std::vector<TimeCodeTime> theirs;
    LTCFrameExt frame;
    while (ltc_decoder_read(d, &frame)) {
        SMPTETimecode t;
        ltc_frame_to_time(&t, &frame.ltc, 0);
        theirs.push_back({t.hours, t.mins, t.secs, t.frame});
    }
    ltc_decoder_free(d);
    ASSERT_GT(theirs.size(), 90u);

    AudioLTCReader reader;
    Recorder recorder(&reader);
    decode(reader, jittered, 0, 3);
    // libltc reports a frame at the end of its own sync word, this decoder at the first bit after
    // its 64 data bits, having read the frames that follow a sync word, and only at the third of
    // a run: the first three frames are libltc's alone (two when libltc did not read the first),
    // the last one (whose sync word ends the signal) this decoder's alone.
    if (ltctest::same(theirs.front(), clean.frames.front())) theirs.erase(theirs.begin());
    theirs.erase(theirs.begin(), theirs.begin() + 2);
    std::vector<TimeCodeTime> ours = timesOf(recorder.published);
    ASSERT_FALSE(ours.empty());
    EXPECT_TRUE(ltctest::same(ours.back(), clean.frames.back()));
    if (ours.size() == theirs.size() + 1) ours.pop_back();
    expectFrames(ours, theirs, "jittered");
}

// Noise on the line, alone and over a signal, at several levels around and far above the
// decoder's hysteresis: nothing it publishes is a frame that was not sent (libltc's decoder on the
// same input, the oracle, reads no frame from noise alone either), the rate and the drop-frame
// flag never follow the noise, and over a signal it still reads most frames.
TEST(LTCDecoderTest, NoiseNeverPublishesAFrameThatWasNotSent) {
    auto libltcFrames = [](const std::vector<std::int16_t>& samples) {
        LTCDecoder* d = ltc_decoder_create(1920, 200);
        std::vector<short> shorts(samples.begin(), samples.end());
        for (std::size_t at = 0; at < shorts.size(); at += 4096)
            ltc_decoder_write_s16(d, shorts.data() + at, std::min<std::size_t>(4096, shorts.size() - at), 0);
        std::vector<TimeCodeTime> out;
        LTCFrameExt frame;
        while (ltc_decoder_read(d, &frame)) {
            SMPTETimecode t;
            ltc_frame_to_time(&t, &frame.ltc, 0);
            out.push_back({t.hours, t.mins, t.secs, t.frame});
        }
        ltc_decoder_free(d);
        return out;
    };
    auto sentIn = [](const std::vector<TimeCodeTime>& sent, const TimeCodeTime& t) {
        return std::any_of(sent.begin(), sent.end(), [&](const TimeCodeTime& s) { return ltctest::same(s, t); });
    };
    struct Case {
        const char* what;
        double fps;       // of the signal; 0: noise alone
        double sigma;     // of the noise, in sample units
        double minShare;  // of the sent frames published, at least
    };
    const Case cases[] = {
        {"noise just above the hysteresis", 0, 1100, 0},
        {"noise twice the hysteresis", 0, 2048, 0},
        {"loud noise", 0, 8000, 0},
        {"full-scale noise", 0, 24000, 0},
        {"25 fps, faint noise", 25, 1500, 0.9},
        {"25 fps, strong noise", 25, 4000, 0.3},
        {"25 fps, noise that breaks the frames", 25, 9000, 0},
        {"29.97 drop frame, faint noise", 29.97, 1500, 0.9},
        {"29.97 drop frame, strong noise", 29.97, 4000, 0.3},
        {"29.97 drop frame, noise that breaks the frames", 29.97, 9000, 0},
        {"30 fps, noise as loud as the signal", 30, 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> samples;
        std::vector<TimeCodeTime> sent;
        if (c.fps > 0) {
            ltctest::Signal signal = ltctest::make(48000, c.fps, 250, {23, 59, 50, 0});
            samples = std::move(signal.samples);
            sent = std::move(signal.frames);
        } else {
            samples.assign(48000 * 20, 0);
        }
        std::mt19937 random(static_cast<unsigned>(c.sigma));
        std::normal_distribution<double> noise(0.0, c.sigma);
        for (std::int16_t& v : samples) v = static_cast<std::int16_t>(std::clamp(v + noise(random), -32768.0, 32767.0));
        const std::vector<TimeCodeTime> theirs = libltcFrames(samples);
        if (c.fps == 0) {
            EXPECT_TRUE(theirs.empty()) << theirs.size() << " frames read by libltc";
        }

        AudioLTCReader reader;
        Recorder recorder(&reader);
        decode(reader, samples, 0, 5);
        QCoreApplication::processEvents();
        std::size_t falseFrames = 0;
        for (const Published& p : recorder.published)
            if (!sentIn(sent, p.time) && ++falseFrames <= 3)
                ADD_FAILURE() << "published " << p.text.toStdString() << ", never sent";
        EXPECT_EQ(falseFrames, 0u);
        // The drop-frame flag follows the frames published, once.
        const bool drop = c.fps > 29.0 && c.fps < 29.99 && !recorder.published.empty();
        EXPECT_EQ(reader.dropFrame(), drop);
        EXPECT_EQ(recorder.dropChanges.size(), drop ? 1u : 0u);
        if (c.fps == 0) {
            EXPECT_TRUE(recorder.published.empty());
            EXPECT_EQ(reader.currentTimeCodeString(), "--:--:--:--");
            EXPECT_EQ(reader.framesPerSecond(), 25.0);
        } else if (!recorder.published.empty()) {
            EXPECT_EQ(reader.framesPerSecond(), c.fps);
        }
        EXPECT_GE(static_cast<double>(recorder.published.size()), c.minShare * static_cast<double>(sent.size()))
            << "libltc read " << theirs.size();
    }
}

}  // namespace
