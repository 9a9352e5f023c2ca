// The reader capturing through the audio input's file devices: the device dictionaries and
// lookups, the channel captured, each start failure's message, and reads of the published frame
// while the capture thread publishes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "AudioLTCReader.h"
#include "LTCSignal.h"
#include "platform/audioin/AudioInput.h"
#include "platform/audioin/FileInput.h"

namespace {

namespace audioin = platform::audioin;

// Gives each test its own directory, named after the running test, so files of the same name such
// as four.wav don't overwrite each other between tests. It has to be called from inside a test,
// since current_test_info() is null outside one.
std::string tmpPath(const std::string& name) {
    const char* base = std::getenv("CORVANE_TEST_TMP");
    std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(p);
    return (p / name).string();
}

// timeCodeChanged arrives on the capture thread while a test may be reading, so frames is guarded
// by the mutex. listChanges needs no lock, as it is written and read on the main thread.
class Recorder : public AudioLTCReader_Delegate {
public:
    void timeCodeChanged() override {
        std::lock_guard lock(mutex);
        ++frames;
    }
    void deviceListChanged() override { ++listChanges; }
    std::mutex mutex;
    int frames = 0;
    int listChanges = 0;
};

// Four channels of 25 fps LTC at 48 kHz; channel c counts from hour c + 1.
std::string fourChannelLTC(int frames, std::vector<ltctest::Signal>* ltcSignals = nullptr) {
    std::vector<ltctest::Signal> s;
    // The hour tells the channels apart: channel 2 starts at 03:00:00:00, so capturing the wrong
    // one shows at once in the decoded text.
    for (int c = 0; c < 4; ++c) s.push_back(ltctest::make(48000, 25, frames, {static_cast<std::uint8_t>(c + 1), 0, 0, 0}));
    std::vector<std::int16_t> interleaved;
    // Sample i of channel c lands at index 4 * i + c. The first signal's length bounds all four,
    // which relies on their being made with the same rate and frame count.
    for (std::size_t i = 0; i < s[0].samples.size(); ++i)
        for (int c = 0; c < 4; ++c) interleaved.push_back(s[static_cast<std::size_t>(c)].samples[i]);
    const std::string path = tmpPath("four.wav");
    EXPECT_TRUE(audioin::writeWav(path, 4, 48000, interleaved));
    if (ltcSignals) *ltcSignals = std::move(s);
    return path;
}

class AudioLTCReaderTest : public ::testing::Test {
protected:
    // With the system's own devices off, the list holds just the file devices in the order they
    // were added, so tests can rely on fixed indexes.
    void SetUp() override { audioin::setSystemDevicesEnabled(false); }
    void TearDown() override {
        audioin::removeFileDevices();
        audioin::setSystemDevicesEnabled(true);
    }
    std::uint32_t addDevice(const std::string& name, const std::string& wav, bool isDefault = false) {
        // Two inputs of two channels each, then two output channels: this is where the four "Input
        // n / Channel n" names and the "och" of 2 come from.
        audioin::FileDevice fileDevice{name, wav, {2, 2}, 2};
        fileDevice.isDefault = isDefault;
        return audioin::addFileDevice(fileDevice);
    }
    // Starts, lets the file play once, stops; answers the start's result and its log.
    std::pair<bool, std::string> run(AudioLTCReader& reader, int device, int channel, std::uint32_t id) {
        // Stderr is captured around the start alone, so the log can be compared whole with one
        // expected message.
        testing::internal::CaptureStderr();
        const bool ok = reader.startWithDeviceAtIndex(device, channel);
        const std::string log = testing::internal::GetCapturedStderr();
        if (ok) {
            // The id matters only after a successful start, so cases that must fail pass 0.
            EXPECT_TRUE(audioin::waitUntilFilePlayed(id, 60));
            reader.stop();
        }
        return {ok, log};
    }
};

TEST_F(AudioLTCReaderTest, AFourChannelDeviceIsListedWithItsChannelNamesAndLookups) {
    addDevice("Four In", fourChannelLTC(5));
    // Built after the device was added, because the constructor fills the list; a device added
    // later needs an update first.
    AudioLTCReader reader;
    ASSERT_EQ(reader.deviceNamesArray(), QStringList{"Four In"});
    const QVariantMap d = reader.devicesArray().at(0).toMap();
    EXPECT_EQ(d.value("name").toString(), "Four In");
    EXPECT_EQ(d.value("ich").toInt(), 4);
    EXPECT_EQ(d.value("och").toInt(), 2);
    EXPECT_NE(d.value("id").toUInt(), 0u);
    const QStringList channels = {"Input 1 / Channel 1", "Input 1 / Channel 2", "Input 2 / Channel 1",
                                  "Input 2 / Channel 2"};
    EXPECT_EQ(d.value("inputs").toStringList(), channels);
    EXPECT_EQ(reader.channelNamesArrayForDeviceIndex(0), channels);
    EXPECT_TRUE(reader.channelNamesArrayForDeviceIndex(1).isEmpty());
    EXPECT_EQ(reader.deviceIndexWithName("Four In"), 0);
    EXPECT_EQ(reader.deviceIndexWithName("Other"), -1);
    // Indexes run on across the inputs from 0: two channels of input 1 come before, so the first
    // channel of input 2 is 2.
    EXPECT_EQ(reader.channelIndexWithName("Input 2 / Channel 1", "Four In"), 2);
    EXPECT_EQ(reader.channelIndexWithName("Input 3 / Channel 1", "Four In"), -1);
    EXPECT_EQ(reader.channelIndexWithName("Input 1 / Channel 1", "Other"), -1);
}

TEST_F(AudioLTCReaderTest, TheChosenChannelIsCapturedAndMinusOneMeansTheDefaultsAndChannel0) {
    std::vector<ltctest::Signal> ltcSignals;
    const std::string wav = fourChannelLTC(30, &ltcSignals);
    // Added first so that the default device sits at index 1, and -1 can't pass by simply meaning
    // index 0.
    addDevice("Other", wav);
    const std::uint32_t id = addDevice("Four In", wav, true);
    AudioLTCReader reader;
    Recorder recorder;
    reader.setDelegate(&recorder);
    ASSERT_EQ(reader.deviceIndexWithName("Four In"), 1);

    ASSERT_TRUE(run(reader, 1, reader.channelIndexWithName("Input 2 / Channel 1", "Four In"), id).first);
    // Frame 30 is 29 frames after the start, which at 25 fps is 1 second and 4 frames.
    EXPECT_EQ(reader.currentTimeCodeString(), "03:00:01:04");  // the 30th frame of channel 2
    EXPECT_EQ(recorder.frames, 27);  // from the fourth on, once two have followed the second
    EXPECT_DOUBLE_EQ(reader.currentTimeCodeSeconds(), 3 * 3600 + 1 + 4 / 25.0);
    EXPECT_EQ(reader.inputSampleRate(), 48000.0);
    EXPECT_FALSE(reader.running());

    ASSERT_TRUE(run(reader, -1, -1, id).first);
    EXPECT_EQ(reader.currentTimeCodeString(), "01:00:01:04");
    // The recorder isn't reset between the runs: the second play adds 30 - 3 = 27 again, as its
    // first three frames also go unpublished.
    EXPECT_EQ(recorder.frames, 54);
}

TEST_F(AudioLTCReaderTest, EachFailingStartStepLogsItsTextAndAnswersNo) {
    const std::string wav = fourChannelLTC(5);
    AudioLTCReader none;  // no device at all: no default either (nor a sound system, on some machines)
    const auto [started, log] = run(none, -1, -1, 0);
    EXPECT_FALSE(started);
    EXPECT_TRUE(log == "AudioHardwareGetProperty failed (err = -20401)\n" ||
                log == "AudioUnitInitialize failed (err = -20400)\n")
        << log;

    addDevice("Four In", wav);
    // failFact picks which device query fails, and the same number appears in the expected
    // AudioDeviceGetProperty message.
    for (int fact = 1; fact <= 3; ++fact) {
        audioin::FileDevice fileDevice{"Fact " + std::to_string(fact), wav, {}, 0};
        fileDevice.failFact = fact;
        audioin::addFileDevice(fileDevice);
    }
    audioin::FileDevice refusing{"Refuses Open", wav, {}, 0};
    refusing.refuseOpen = true;
    audioin::addFileDevice(refusing);
    // Assigning a whole new value also drops refuseOpen, so this device gets past opening and
    // fails at the start step.
    refusing = {"Refuses Start", wav, {}, 0};
    refusing.refuseStart = true;
    audioin::addFileDevice(refusing);

    AudioLTCReader reader;
    struct Case {
        QString device;
        int channel;
        std::string log;
    };
    // One reader goes through all the cases, so anything left over from one failed start would
    // show in the next. Channel 4 is the first past the end of a device with channels 0 to 3.
    const std::vector<Case> cases = {
        {"Fact 1", 0, "AudioDeviceGetProperty(1) failed (err = -20405)\n"},
        {"Fact 2", 0, "AudioDeviceGetProperty(2) failed (err = -20405)\n"},
        {"Fact 3", 0, "AudioDeviceGetProperty(3) failed (err = -20405)\n"},
        {"Four In", 4, "AudioUnitSetProperty(6) failed (err = -20403)\n"},
        {"Refuses Open", 0, "AudioUnitInitialize failed (err = -20406)\n"},
        {"Refuses Start", 0, "AudioOutputUnitStart failed (err = -20407)\n"},
        {"Gone", 0, "AudioDeviceGetProperty(1) failed (err = -20402)\n"},  // an index past the list
    };
    for (const Case& c : cases) {
        // "Gone" is never added. Six devices are listed, so its index is 6, one past the last.
        const int index = c.device == "Gone" ? reader.deviceNamesArray().size() : reader.deviceIndexWithName(c.device);
        // A name that isn't found gives -1, which startWithDeviceAtIndex takes as the default
        // device, so the case would test something else.
        ASSERT_TRUE(c.device == "Gone" || index >= 0) << c.device.toStdString();
        EXPECT_EQ(run(reader, index, c.channel, 0), std::pair(false, c.log)) << c.device.toStdString();
        EXPECT_FALSE(reader.running());
        EXPECT_EQ(reader.currentTimeCodeString(), "--:--:--:--");
    }
    // The process goes on, and a good device still starts.
    const std::uint32_t id = audioin::addFileDevice({"Good", wav, {}, 0});
    // The reader was built before this device was added, so the list is rebuilt here before the
    // lookup by name.
    reader.updateDeviceList();
    EXPECT_TRUE(run(reader, reader.deviceIndexWithName("Good"), 0, id).first);
    // Of five frames the fourth and fifth are published, and the fifth is frame number 4.
    EXPECT_EQ(reader.currentTimeCodeString(), "01:00:00:04");
}

TEST_F(AudioLTCReaderTest, ReadersSeeTextFieldsAndSecondsOfOneFrameWhileTheCaptureThreadPublishes) {
    // The file holds 50 frames, so the 400 published frames awaited below take at least eight
    // passes through it.
    audioin::FileDevice fileDevice{"Looping", fourChannelLTC(50), {}, 0};
    fileDevice.loop = true;
    const std::uint32_t id = audioin::addFileDevice(fileDevice);
    AudioLTCReader reader;
    Recorder recorder;
    reader.setDelegate(&recorder);
    ASSERT_TRUE(reader.startWithDeviceAtIndex(0, 3));
    std::atomic<bool> done{false};
    std::atomic<int> checked{0}, mismatched{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                // One call copies all the fields under one lock. Separate accessors lock
                // separately, so their values could come from different frames.
                const AudioLTCReader::Current c = reader.current();
                // Before the first timecode the text is dashes while the fields are zero, which
                // would count as a mismatch.
                if (!c.stamp.isValid()) continue;
                const TimeCodeTime t = c.time;
                const QString text = QString::asprintf("%02i:%02i:%02i:%02i", t.hours, t.minutes, t.seconds, t.frames);
                const double seconds = TimingUtilities::secondsWithTimeCodeTime(t, 25.0, false);
                // Seconds are compared exactly, so the reader must compute them from the same
                // fields at the same rate without drop frame. Hour 4 is channel 3's.
                if (text != c.text || seconds != c.seconds || t.hours != 4) ++mismatched;
                ++checked;
            }
        });
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        {
            std::lock_guard lock(recorder.mutex);
            // Both counts must be reached, so that reads and publishing really overlap. After 60
            // seconds the loop gives up and the expectations below report the shortfall. The lock
            // is released before the sleep so the capture thread isn't held up.
            if ((recorder.frames >= 400 && checked.load() >= 1000) || timer.elapsed() > 60000) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The threads use locals of this test by reference, so they are joined before anything goes
    // out of scope.
    done = true;
    for (auto& t : readers) t.join();
    reader.stop();
    EXPECT_GE(recorder.frames, 400);
    EXPECT_GE(checked.load(), 1000);
    EXPECT_EQ(mismatched.load(), 0);
    EXPECT_GT(audioin::fileFramesDelivered(id), 0u);
}

TEST_F(AudioLTCReaderTest, TheDeviceListFollowsTheWatchAndOtherEventsAreLogged) {
    // Capture begins before construction because the constructor itself logs the empty list.
    testing::internal::CaptureStderr();
    AudioLTCReader reader;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No devices\n");
    EXPECT_TRUE(reader.deviceNamesArray().isEmpty());
    Recorder recorder;
    reader.setDelegate(&recorder);

    addDevice("Late", fourChannelLTC(3));
    AHPropertyListenerProc(true, &reader);  // as the watch's thread does: queued to the main thread
    // Still empty, because the update runs only once the main thread processes events, as the loop
    // below does for up to 10 seconds.
    EXPECT_TRUE(reader.deviceNamesArray().isEmpty());
    QElapsedTimer t;
    t.start();
    while (recorder.listChanges == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(recorder.listChanges, 1);
    EXPECT_EQ(reader.deviceNamesArray(), QStringList{"Late"});

    testing::internal::CaptureStderr();
    // This message is written during the call itself, so no events need processing before it is
    // read.
    AHPropertyListenerProc(false, &reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AHPropertyListenerProc: unknown message\n");
}

// Doesn't use the fixture, so the system's devices stay enabled and the result depends on the
// machine. With none present the loop has nothing to check and the test passes.
TEST(AudioLTCReaderSoundCardsTest, TheSoundCardsAreListedWithoutFailing) {
    AudioLTCReader reader;
    for (int i = 0; i < reader.deviceNamesArray().size(); ++i) {
        const QVariantMap d = reader.devicesArray().at(i).toMap();
        // A device without input channels must not be listed at all.
        EXPECT_GT(d.value("ich").toInt(), 0);
        EXPECT_EQ(reader.channelNamesArrayForDeviceIndex(i).size(), d.value("ich").toInt());
    }
}

}  // namespace
