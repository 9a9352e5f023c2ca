// Audio devices: the pair map, the hub's mix, the WAV recorder read back by other tools,
// dropout reports and the sound-card driver on a machine that may have no card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SoundFixture.h"
#include "platform/audioout/AudioOutput.h"
#include "platform/system/DeviceClockScale.h"
#include "platform/system/HostTime.h"

using namespace platform::audioout;

namespace {

// A render callback playing a constant per channel, or a sine on the left channel.
struct Source {
    float left = 0.0f;
    float right = 0.0f;
    double sineHz = 0.0;
    std::uint64_t position = 0;
    std::atomic<std::uint64_t> calls{0};
    int sleepMs = 0;  // makes the callback late on purpose
    int lateCalls = -1;  // how many callbacks are late (-1: every one)
};

void render(void* context, float* stereo, std::uint32_t frames) {
    auto* s = static_cast<Source*>(context);
    s->calls.fetch_add(1, std::memory_order_relaxed);
    if (s->sleepMs && s->lateCalls != 0) {
        if (s->lateCalls > 0) --s->lateCalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(s->sleepMs));
    }
    for (std::uint32_t i = 0; i < frames; ++i, ++s->position) {
        stereo[2 * i] = s->sineHz > 0 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * s->sineHz *
                                                                           s->position / 48000.0))
                                      : s->left;
        stereo[2 * i + 1] = s->right;
    }
}

std::string freshRecordingFolder() {
    const std::string dir = soundfixture::tempDir() + "/rec-" + std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::setenv("CORVANE_RECORDING_FOLDER", dir.c_str(), 1);
    return dir;
}

// The WAV file's samples as the ffmpeg command reads them.
std::vector<float> readWav(const std::string& path) {
    const std::string raw = path + ".f32";
    EXPECT_TRUE(soundfixture::run("ffmpeg -nostdin -y -v error -i '" + path + "' -f f32le '" + raw + "'"));
    return soundfixture::readFloats(raw);
}

std::shared_ptr<OutputDevice> openStepped(const char* name) {
    setSteppedClock(true);
    int err = 1;
    auto d = OutputDevice::open(name, &err);
    EXPECT_EQ(err, kAudioOutOK);
    return d;
}

TEST(AudioChannelMap, PairsMapToTheirChannelsOrTheDefault) {
    struct Case {
        int pair, channels;
        ChannelMap expected;
    } cases[] = {
        {1, 8, {1, 2}}, {4, 8, {7, 8}}, {2, 8, {3, 4}}, {5, 8, {1, 2}},
        {2, 2, {1, 2}},  // a 2-channel device has no second pair: the default map
        {1, 2, {1, 2}}, {2, 3, {1, 2}}, {1, 1, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pair " + std::to_string(c.pair) + " on " + std::to_string(c.channels));
        const ChannelMap m = channelMapForPair(c.pair, c.channels);
        EXPECT_EQ(m.left, c.expected.left);
        EXPECT_EQ(m.right, c.expected.right);
    }
}

TEST(AudioDevices, ListsTheMachinesDevicesQuietly) {
    // Probing the sound libraries writes nothing to stderr, card or not.
    const std::string errPath = soundfixture::tempDir() + "/stderr-" + std::to_string(::getpid());
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* capture = std::fopen(errPath.c_str(), "w");
    ASSERT_TRUE(capture);
    ::dup2(::fileno(capture), 2);
    const auto devices = listDevices();
    const DeviceInfo def = defaultDevice();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(capture);
    EXPECT_EQ(soundfixture::capture("cat '" + errPath + "'"), "");

    ASSERT_GE(devices.size(), 2u);
    const auto& wav = devices[devices.size() - 1];
    const auto& virt = devices[devices.size() - 2];
    EXPECT_EQ(virt.name, kVirtualDeviceName);
    EXPECT_EQ(wav.name, kWavFileDeviceName);
    EXPECT_EQ(virt.outputChannels, 8);
    EXPECT_EQ(wav.outputChannels, 8);
    for (const auto& d : devices) {
        EXPECT_GT(d.outputChannels, 0) << d.name;
        EXPECT_FALSE(d.id.empty()) << d.name;
    }
    EXPECT_FALSE(def.name.empty());
    if (devices.size() == 2) {
        EXPECT_EQ(def.name, kVirtualDeviceName);
    }

    // The list can be dropped and probed again.
    releaseDevices();
    EXPECT_EQ(listDevices().size(), devices.size());
}

TEST(AudioDevices, RefusesWhatDoesNotExist) {
    int err = 0;
    EXPECT_EQ(OutputDevice::open("No Such Device", &err), nullptr);
    EXPECT_EQ(err, kAudioOutNoSuchDevice);

    setSteppedClock(false);
    auto dev = OutputDevice::open(kVirtualDeviceName, &err);
    ASSERT_TRUE(dev);
    EXPECT_EQ(OutputDevice::open(kVirtualDeviceName, &err), dev) << "one stream per device";
    Source s;
    EXPECT_EQ(OutputPair::open(dev, 0, render, &s, &err), nullptr);
    EXPECT_EQ(err, kAudioOutBadPair);
    EXPECT_EQ(dev->step(480), kAudioOutNotStepped);
    auto stepped = openStepped(kWavFileDeviceName);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->step(480), kAudioOutNotRunning) << "no session without a started pair";
}

TEST(AudioHub, MixesPairsIntoTheirChannelsWithGainAndMute) {
    const std::string folder = freshRecordingFolder();
    auto dev = openStepped(kWavFileDeviceName);
    ASSERT_TRUE(dev);
    Source a, b, c;
    a.left = 0.5f, a.right = -0.25f;
    b.left = 0.125f, b.right = 0.0625f;
    c.left = 0.25f, c.right = 0.25f;
    int err = 0;
    auto pa = OutputPair::open(dev, 1, render, &a, &err);
    auto pb = OutputPair::open(dev, 4, render, &b, &err);
    auto pc = OutputPair::open(dev, 1, render, &c, &err);  // a second source on the same pair
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_EQ(pb->channelMap().left, 7);
    ASSERT_EQ(pa->start(), kAudioOutOK);
    ASSERT_EQ(pb->start(), kAudioOutOK);
    ASSERT_EQ(pc->start(), kAudioOutOK);

    const std::uint32_t seg = 4800;
    ASSERT_EQ(dev->step(seg), kAudioOutOK);      // all at unity
    pa->setVolume(0.5f);
    ASSERT_EQ(dev->step(seg), kAudioOutOK);      // pair a at half gain
    const MuteResult m = dev->setMute(true);
    EXPECT_TRUE(m.software);
    EXPECT_FALSE(m.hardware) << "a file has no mute control of its own";
    ASSERT_EQ(dev->step(seg), kAudioOutOK);      // silence
    dev->setMute(false);
    pc->stop();
    ASSERT_EQ(dev->step(seg), kAudioOutOK);      // c stopped
    const std::uint64_t cCalls = c.calls.load();
    EXPECT_EQ(dev->framesPlayed(), 4u * seg);
    pa.reset();
    pb.reset();
    pc.reset();
    EXPECT_EQ(c.calls.load(), cCalls);
    EXPECT_EQ(a.position, 4u * seg) << "a muted pair still consumes its source";

    const std::string path = dev->recordingPath();
    ASSERT_EQ(path.rfind(folder + "/Output ", 0), 0u) << path;
    const auto got = readWav(path);
    ASSERT_EQ(got.size(), 8u * 4 * seg);
    const float expect[4][8] = {
        {0.75f, 0.0f, 0, 0, 0, 0, 0.125f, 0.0625f},
        {0.5f, 0.125f, 0, 0, 0, 0, 0.125f, 0.0625f},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0.25f, -0.125f, 0, 0, 0, 0, 0.125f, 0.0625f},
    };
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("segment " + std::to_string(s));
        int wrong = 0;
        for (std::uint32_t f = 0; f < seg; ++f)
            for (int ch = 0; ch < 8; ++ch)
                wrong += got[(s * seg + f) * 8 + ch] != expect[s][ch];
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// A render callback that notes, for its first calls, when the device says the period it
// renders ends and when the call came.
struct PeriodLog {
    static constexpr int kCalls = 20;
    OutputDevice* device = nullptr;
    std::uint64_t ends[kCalls] = {}, calledAt[kCalls] = {};
    std::atomic<int> calls{0};
};
void notePeriod(void* context, float*, std::uint32_t) {
    auto* log = static_cast<PeriodLog*>(context);
    const int n = log->calls.load(std::memory_order_relaxed);
    if (n >= PeriodLog::kCalls) return;
    log->ends[n] = log->device->renderPeriodEndNanos();
    log->calledAt[n] = platform::system::hostTimeNanos();
    log->calls.store(n + 1, std::memory_order_release);
}

}  // namespace

// The virtual clock tells each render when, on the host clock, the period being rendered ends:
// period after period 10 ms of its clock apart, each reached by the time it is rendered (the
// engine starts a clip's sound after a pause by it).
TEST(AudioHub, AVirtualClockTellsWhenEachPeriodItRendersEnds) {
    setSteppedClock(false);
    int err = 1;
    auto dev = OutputDevice::open(kVirtualDeviceName, &err);
    ASSERT_TRUE(dev);
    PeriodLog log;
    log.device = dev.get();
    auto pair = OutputPair::open(dev, 1, notePeriod, &log, &err);
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->start(), kAudioOutOK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.calls.load(std::memory_order_acquire) < PeriodLog::kCalls && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pair->stop();
    ASSERT_EQ(log.calls.load(std::memory_order_acquire), PeriodLog::kCalls);
    const auto period = static_cast<std::uint64_t>(std::llround(platform::system::deviceClockScale() * 10e6));
    for (int i = 0; i < PeriodLog::kCalls; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        ASSERT_GT(log.ends[i], 0u);
        EXPECT_LE(log.ends[i], log.calledAt[i]) << "rendered before its period ended";
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(log.ends[i] - log.ends[i - 1]), static_cast<double>(period), 1.0);
        }
    }
}

TEST(AudioWavFile, EachSessionReadsBackWithOtherTools) {
    const std::string folder = freshRecordingFolder();
    auto dev = openStepped(kWavFileDeviceName);
    ASSERT_TRUE(dev);
    Source tone;
    tone.sineHz = 1000.0;
    int err = 0;
    auto pair = OutputPair::open(dev, 1, render, &tone, &err);
    ASSERT_TRUE(pair);
    std::vector<std::string> files;
    const std::uint32_t lengths[] = {48000, 12345};
    for (std::uint32_t frames : lengths) {
        ASSERT_EQ(pair->start(), kAudioOutOK);
        ASSERT_EQ(dev->step(frames), kAudioOutOK);
        pair->stop();
        files.push_back(dev->recordingPath());
    }
    ASSERT_NE(files[0], files[1]) << "every session has a file of its own";

    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string q = "'" + files[i] + "'";
        EXPECT_EQ(soundfixture::capture("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
                                        "duration_ts -of default=nw=1 " + q),
                  "codec_name=pcm_f32le\nsample_rate=48000\nchannels=8\nduration_ts=" +
                      std::to_string(lengths[i]) + "\n");
        EXPECT_EQ(soundfixture::capture("sox --i -r " + q), "48000\n");
        EXPECT_EQ(soundfixture::capture("sox --i -c " + q), "8\n");
        EXPECT_EQ(soundfixture::capture("sox --i -s " + q), std::to_string(lengths[i]) + "\n");
    }
    // The tone itself, sample for sample, on channel 1 only.
    const auto got = readWav(files[0]);
    ASSERT_EQ(got.size(), 8u * 48000);
    int wrong = 0;
    for (std::uint32_t f = 0; f < 48000; ++f) {
        const float want = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * f / 48000.0));
        wrong += got[f * 8] != want;
        for (int ch = 1; ch < 8; ++ch) wrong += got[f * 8 + ch] != 0.0f;
    }
    EXPECT_EQ(wrong, 0);
}

std::mutex gLogMutex;
std::vector<std::string> gLog;
void collect(const char* text) {
    std::lock_guard lock(gLogMutex);
    gLog.emplace_back(text);
}

// A held-up clock thread of "WAV File Output": up to a second it makes the missed periods at
// once, so the recording has no gap (a catch-up, a warning); beyond, the clock skips ahead and
// the samples between are lost (a dropout, an error). Each is reported from another thread.
TEST(AudioDropouts, AHeldUpVirtualClockIsACatchUpUnlessItSkipsAhead) {
    struct Case {
        int heldMs;
        bool skips;
    } cases[] = {{60, false}, {300, false}, {1300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("held up " + std::to_string(c.heldMs) + " ms");
        {
            std::lock_guard lock(gLogMutex);
            gLog.clear();
        }
        setLogSink(collect);
        setSteppedClock(false);
        freshRecordingFolder();
        int err = 0;
        auto dev = OutputDevice::open(kWavFileDeviceName, &err);
        ASSERT_TRUE(dev);
        Source late;
        late.sineHz = 997.0;
        late.sleepMs = c.heldMs;
        late.lateCalls = 1;  // the first period's render holds the clock thread up once
        auto pair = OutputPair::open(dev, 1, render, &late, &err);
        ASSERT_TRUE(pair);
        dev->setDropoutListener(true);
        ASSERT_EQ(pair->start(), kAudioOutOK);
        const char* expected = c.skips ? kDropoutText : kCatchUpText;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (bool seen = false; !seen;) {
            {
                std::lock_guard lock(gLogMutex);
                for (const auto& line : gLog) seen = seen || line.rfind(expected, 0) == 0;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing was reported";
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A tenth of a second past the hold-up is recorded before the session ends.
        const std::uint64_t wanted = static_cast<std::uint64_t>(c.heldMs + 100) * 48;
        while (dev->framesPlayed() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pair.reset();
        const std::string path = dev->recordingPath();
        if (c.skips) {
            EXPECT_GE(dev->dropouts(), 1u);
        } else {
            EXPECT_EQ(dev->dropouts(), 0u) << "a made-up period is no dropout";
            EXPECT_GE(dev->catchUps(), 1u);
        }
        dev.reset();  // its reporting thread ends with it
        setLogSink(nullptr);
        {
            std::lock_guard lock(gLogMutex);
            for (const auto& line : gLog)
                EXPECT_TRUE(line == kDropoutText || line.rfind(kCatchUpText, 0) == 0) << line;
        }
        // The recording holds every period rendered, the tone sample for sample (a skip leaves
        // out time, not samples of the source).
        const auto got = readWav(path);
        ASSERT_GE(got.size(), 8u * 4800);
        std::size_t wrong = 0;
        for (std::size_t f = 0; f < got.size() / 8; ++f)
            wrong += std::fabs(got[f * 8] - static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * f / 48000.0))) > 1e-6f;
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(AudioHub, PairsComeAndGoWhileTheDeviceRuns) {
    setSteppedClock(false);
    int err = 0;
    auto dev = OutputDevice::open(kVirtualDeviceName, &err);
    ASSERT_TRUE(dev);
    Source steady;
    auto keep = OutputPair::open(dev, 1, render, &steady, &err);
    ASSERT_EQ(keep->start(), kAudioOutOK);
    for (int round = 0; round < 20; ++round) {
        Source s;
        auto p = OutputPair::open(dev, 1 + round % 4, render, &s, &err);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->start(), kAudioOutOK);
        p->setVolume(0.5f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        p.reset();  // the source goes out of scope right after: no callback may still use it
    }
    EXPECT_TRUE(dev->running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (steady.calls.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(steady.calls.load(), 3u) << "the device's own clock drives the callbacks";
    keep.reset();
    EXPECT_FALSE(dev->running());
}

}  // namespace
