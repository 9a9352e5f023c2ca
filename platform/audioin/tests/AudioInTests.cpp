// The audio input layer on its file devices: the list, each set-up step's refusal, the captured
// channel and its blocks; the device folder watch; and the sound cards as PortAudio lists them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/audioin/AudioInput.h"
#include "platform/audioin/FileInput.h"
#include "platform/audioout/PortAudioSession.h"

namespace platform::audioin {
namespace {

std::string tmpDir() {
    const char* base = std::getenv("CORVANE_TEST_TMP");
    std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(p);
    return p.string();
}

// Four channels; sample i of channel c is c * 1000 + i % 1000.
std::string fourChannelWav(int frames, int rate = 48000) {
    // Interleaved by frame: frame 1234 holds 234, 1234, 2234 and 3234, so a wrong channel shows in
    // the thousands and a lost or repeated frame in the rest.
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 4; ++c) s.push_back(static_cast<std::int16_t>(c * 1000 + i % 1000));
    const std::string path = tmpDir() + "/four.wav";
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(writeWav(path, 4, rate, s));
    return path;
}

// What a capture delivered, joined in `samples`, with the size of each callback in `blocks`. The
// test thread takes the mutex while a capture might still be delivering.
struct Sink {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    std::vector<std::uint32_t> blocks;
    static void proc(void* self, const std::int16_t* s, std::uint32_t n) {
        auto* k = static_cast<Sink*>(self);
        std::lock_guard lock(k->mutex);
        k->samples.insert(k->samples.end(), s, s + n);
        k->blocks.push_back(n);
    }
};

class AudioInTest : public ::testing::Test {
protected:
    // With the cards hidden, a list of exactly one device and the absence of a default input hold
    // on any machine.
    void SetUp() override { setSystemDevicesEnabled(false); }
    void TearDown() override {
        removeFileDevices();
        setSystemDevicesEnabled(true);
    }
};

TEST_F(AudioInTest, AFileDeviceIsListedWithItsStreamsAndFacts) {
    // The two streams of two channels add up to the file's four. The rate of 96000 differs from
    // the helper's usual 48000, so the format read back must come from this file.
    FileDevice fileDevice{"Four In", fourChannelWav(2000, 96000), {2, 2}, 6};
    const std::uint32_t id = addFileDevice(fileDevice);
    ASSERT_NE(id, 0u);
    const auto list = devices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Four In");
    EXPECT_EQ(list[0].inputChannels, 4);
    EXPECT_EQ(list[0].outputChannels, 6);
    EXPECT_EQ(list[0].inputStreams, (std::vector<int>{2, 2}));
    StreamFormat f;
    ASSERT_EQ(deviceInputFormat(id, &f), kAudioInOK);
    EXPECT_EQ(f.sampleRate, 96000.0);
    EXPECT_EQ(f.channels, 4);
    std::uint32_t frames = 0;
    EXPECT_EQ(deviceBufferFrames(id, &frames), kAudioInOK);
    EXPECT_EQ(deviceSafetyOffset(id, &frames), kAudioInOK);
    EXPECT_EQ(addFileDevice(fileDevice), id);  // the same device keeps its id
    std::uint32_t def = 0;
    EXPECT_EQ(defaultInputDevice(&def), kAudioInNoDevice);
    fileDevice.isDefault = true;
    // Adding the device again under its name also takes over the changed flag: it becomes the
    // default while its id stays the same.
    addFileDevice(fileDevice);
    ASSERT_EQ(defaultInputDevice(&def), kAudioInOK);
    EXPECT_EQ(def, id);
    EXPECT_EQ(deviceSafetyOffset(id + 100, &frames), kAudioInNoSuchDevice);
}

TEST_F(AudioInTest, TheChosenChannelArrivesWholeInBlocksOf256To1024) {
    const std::uint32_t id = addFileDevice({"Four In", fourChannelWav(20000), {}, 0});
    int error = 0;
    auto capture = Capture::create(&error);
    ASSERT_TRUE(capture);
    Sink sink;
    ASSERT_EQ(capture->setDevice(id), kAudioInOK);
    ASSERT_EQ(capture->setCallback(&Sink::proc, &sink), kAudioInOK);
    ASSERT_EQ(capture->setFormat(48000), kAudioInOK);
    ASSERT_EQ(capture->setChannel(2), kAudioInOK);
    ASSERT_EQ(capture->open(), kAudioInOK);
    ASSERT_EQ(capture->start(), kAudioInOK);
    ASSERT_TRUE(waitUntilFilePlayed(id, 30));
    // Stopping first means that no further block can arrive while the totals are compared.
    capture->stop();
    std::lock_guard lock(sink.mutex);
    ASSERT_EQ(sink.samples.size(), 20000u);
    // The expected values wrap every 1000 frames: sample 1999 is 2999 and sample 2000 is 2000
    // again.
    for (std::size_t i = 0; i < sink.samples.size(); ++i)
        ASSERT_EQ(sink.samples[i], 2000 + static_cast<int>(i % 1000)) << i;
    // The last block is left out because it carries the remainder: in blocks of 256, 20000 frames
    // make 78 blocks and 32 frames over. Writing b + 1 < size() also keeps an empty list from
    // wrapping below zero.
    for (std::size_t b = 0; b + 1 < sink.blocks.size(); ++b) {
        EXPECT_GE(sink.blocks[b], 256u);
        EXPECT_LE(sink.blocks[b], 1024u);
    }
    EXPECT_EQ(fileFramesDelivered(id), 20000u);
}

TEST_F(AudioInTest, EachSetUpStepRefusesWhatItCannotDo) {
    const std::string wav = fourChannelWav(1000);
    const std::uint32_t id = addFileDevice({"Four In", wav, {}, 0});
    FileDevice refusing{"Refusing", wav, {}, 0};
    refusing.refuseOpen = true;
    const std::uint32_t refusesOpen = addFileDevice(refusing);
    // Assigning a fresh device clears the flag set for the one before, so each device fails at one
    // point only.
    refusing = {"Stuck", wav, {}, 0};
    refusing.refuseStart = true;
    const std::uint32_t refusesStart = addFileDevice(refusing);
    refusing = {"No Format", wav, {}, 0};
    refusing.failFact = 3;
    const std::uint32_t noFormat = addFileDevice(refusing);
    StreamFormat f;
    EXPECT_EQ(deviceInputFormat(noFormat, &f), kAudioInRefused);

    Sink sink;
    // Runs the set-up in order and returns the code of each step. An unknown device ends it at
    // once; a refused format or channel does not, so the list also shows that open() then answers
    // kAudioInNotReady. start() is tried only after a successful open().
    auto setUp = [&](std::uint32_t device, int channel, double rate) {
        int error = 0;
        auto c = Capture::create(&error);
        EXPECT_TRUE(c);
        std::vector<int> steps = {c->setDevice(device)};
        if (steps.back() != kAudioInOK) return std::pair(std::move(c), steps);
        steps.push_back(c->setCallback(&Sink::proc, &sink));
        steps.push_back(c->setFormat(rate));
        steps.push_back(c->setChannel(channel));
        steps.push_back(c->open());
        if (steps.back() == kAudioInOK) steps.push_back(c->start());
        return std::pair(std::move(c), steps);
    };
    EXPECT_EQ(setUp(9999, 0, 48000).second, (std::vector<int>{kAudioInNoSuchDevice}));
    // Channels count from 0 here, so 4 is the first one past a four-channel device.
    EXPECT_EQ(setUp(id, 4, 48000).second,
              (std::vector<int>{kAudioInOK, kAudioInOK, kAudioInOK, kAudioInBadChannel, kAudioInNotReady}));
    // The file runs at 48000, and a different rate is refused rather than converted.
    EXPECT_EQ(setUp(id, 0, 44100).second,
              (std::vector<int>{kAudioInOK, kAudioInOK, kAudioInBadFormat, kAudioInOK, kAudioInNotReady}));
    EXPECT_EQ(setUp(refusesOpen, 0, 48000).second,
              (std::vector<int>{kAudioInOK, kAudioInOK, kAudioInOK, kAudioInOK, kAudioInOpenFailed}));
    EXPECT_EQ(setUp(refusesStart, 0, 48000).second,
              (std::vector<int>{kAudioInOK, kAudioInOK, kAudioInOK, kAudioInOK, kAudioInOK, kAudioInStartFailed}));
    // The captures were temporaries, gone at the end of each statement above, so the sink can be
    // read without its lock.
    EXPECT_TRUE(sink.samples.empty());
}

TEST_F(AudioInTest, StopReturnsOnceTheCallbackNoLongerRuns) {
    // 4800 frames last a tenth of a second; looping keeps the device delivering, so only stop()
    // can end the callbacks.
    FileDevice fileDevice{"Looping", fourChannelWav(4800), {}, 0};
    fileDevice.loop = true;
    fileDevice.paced = true;
    const std::uint32_t id = addFileDevice(fileDevice);
    int error = 0;
    auto c = Capture::create(&error);
    Sink sink;
    ASSERT_EQ(c->setDevice(id), kAudioInOK);
    ASSERT_EQ(c->setCallback(&Sink::proc, &sink), kAudioInOK);
    ASSERT_EQ(c->setFormat(48000), kAudioInOK);
    ASSERT_EQ(c->setChannel(0), kAudioInOK);
    ASSERT_EQ(c->open(), kAudioInOK);
    ASSERT_EQ(c->start(), kAudioInOK);
    while (fileFramesDelivered(id) < 2048) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c->stop();
    std::size_t after = 0;
    {
        std::lock_guard lock(sink.mutex);
        after = sink.samples.size();
    }
    // At 48000 frames a second, 50 ms is 2400 frames, more than two of the largest blocks, so a
    // callback still running would show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.samples.size(), after);
    EXPECT_GE(after, 2048u);
}

TEST(AudioInWatchTest, DevicesComingAndGoingAreToldApartFromOtherEvents) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("CORVANE_TEST_TMP") ? std::getenv("CORVANE_TEST_TMP") : "/tmp") / "snd";
    // A node left by an earlier run would turn the creation below into a mere rewrite.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::mutex m;
    std::condition_variable cv;
    std::vector<bool> events;
    DeviceWatch watch(
        [&](bool list) {
            std::lock_guard lock(m);
            events.push_back(list);
            cv.notify_all();
        },
        folder.string());
    ASSERT_TRUE(watch.watching());
    const auto node = folder / "pcmC0D0c";
    { std::ofstream(node.string()) << ""; }
    std::size_t before = 0;
    {
        std::unique_lock lock(m);
        // The predicate is checked before waiting, so an event that came before this line is not
        // missed.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !events.empty(); }));
        EXPECT_TRUE(events.front());
        // Creating the file may raise more than one event; the next wait asks for one beyond those
        // seen so far.
        before = events.size();
    }
    ::chmod(node.c_str(), 0600);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() > before; }));
        EXPECT_FALSE(events.back());
    }
    DeviceWatch none([](bool) {}, (folder / "absent").string());
    EXPECT_FALSE(none.watching());
}

TEST(AudioInSoundCardsTest, PortAudioListsWhatThereIsWithoutFailing) {
    setSystemDevicesEnabled(true);
    updateDeviceList();
    // Without a card the loop has nothing to check, and the test still shows that listing does not
    // fail.
    for (const DeviceInfo& d : devices()) {
        EXPECT_GT(d.inputChannels, 0) << d.name;
        EXPECT_GT(d.sampleRate, 0) << d.name;
        EXPECT_NE(d.id, 0u);
    }
    updateDeviceList();  // no stream is open: PortAudio may look again
}

TEST(AudioInSoundCardsTest, PortAudioIsListedAgainOnlyWhileNoStreamOfEitherLayerIsOpen) {
    namespace session = platform::audioout::portaudio;
    setSystemDevicesEnabled(true);
    // PortAudio may be impossible to initialise on this machine; the last check then expects false
    // instead of true.
    bool initialised = false;
    {
        std::lock_guard lock(session::sessionMutex());
        initialised = session::ensureSession();
        // Only the session's count goes up; no real stream is needed to block the new listing.
        session::streamOpened();  // as an audio output's stream does
    }
    EXPECT_FALSE(updateDeviceList());
    {
        std::lock_guard lock(session::sessionMutex());
        EXPECT_FALSE(session::refreshSession());
        session::streamClosed();
        // Zero also shows that no earlier test in this process left a stream counted as open.
        EXPECT_EQ(session::openStreams(), 0);
    }
    EXPECT_EQ(updateDeviceList(), initialised);
}

}  // namespace
}  // namespace platform::audioin
