/*
 * Exercises TimecodeSource through its public calls for its four source types: the clock, two
 * serial protocols fed by simulators on a SimulatedPort, and audio LTC from a fake reader. The
 * clock and serial times are polled on another thread, so the tests wait for a value with a
 * deadline instead of expecting it straight after start(). The fixture diverts the timecode log
 * into a vector under a mutex, which lets a test compare the exact messages.
 */
#include "AudioLTCInput.h"
#include "DeckSimulator.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeLog.h"
#include "TimecodeSource.h"
#include "TimecodeTimeOfDaySource.h"

#include <gtest/gtest.h>

#include <QTime>

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Offers one device with two channels and constant readings. The readings differ from the source's
// own defaults of 30 fps and time 0, so a test can tell that a value came from the reader.
class FakeLTCInput final : public AudioLTCInput {
public:
    QStringList deviceNamesArray() const override { return {"Line In"}; }
    int deviceIndexWithName(const QString& name) const override { return name == "Line In" ? 0 : -1; }
    QStringList channelNamesArrayForDeviceIndex(int index) const override {
        return index == 0 ? QStringList{"Input 1 / Channel 1", "Input 1 / Channel 2"} : QStringList{};
    }
    // The position in the channel list is the index, so "Input 1 / Channel 2" on "Line In" gives
    // 1. indexOf gives -1 for an unknown channel, the same answer as for an unknown device.
    int channelIndexWithName(const QString& channel, const QString& device) const override {
        return device == "Line In" ? static_cast<int>(channelNamesArrayForDeviceIndex(0).indexOf(channel)) : -1;
    }
    bool startWithDeviceAtIndex(int device, int channel) override {
        startedDevice = device;
        startedChannel = channel;
        return true;
    }
    void stop() override { ++stops; }
    double currentTimeCodeSeconds() const override { return 4321.5; }
    double framesPerSecond() const override { return 25.0; }
    bool dropFrame() const override { return true; }
    // -2 is neither an index nor the -1 of a failed lookup, so a reader that was never started
    // stays distinguishable from one started with a bad name.
    int startedDevice = -2, startedChannel = -2, stops = 0;
};

// Waits (generously) until the source's time satisfies the condition.
template <typename Condition>
bool waitFor(const TimecodeSource& source, Condition condition) {
    // The steady clock keeps the limit right if the wall clock is changed. The 20 seconds are only
    // spent when the condition never holds.
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (condition(source.currentTimeCode())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class TimecodeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures the fixture, so TearDown() must put the previous one back before the
        // fixture's members are destroyed.
        previousSink = setTimecodeLogSink([this](const std::string& line) {
            std::lock_guard lock(logLock);
            logged.push_back(line);
        });
    }
    void TearDown() override { setTimecodeLogSink(previousSink); }
    std::vector<std::string> log() {
        std::lock_guard lock(logLock);
        return logged;
    }
    std::mutex logLock;
    std::vector<std::string> logged;
    TimecodeLogSink previousSink;
};

TEST_F(TimecodeSourceTest, TypesByName) {
    TimecodeSource source;
    EXPECT_EQ(source.sourceTypeNames(), (QStringList{"Realtime Clock", "Adrienne Box (Broadcast Mode)",
                                                     "Sony VTR Protocol", "Audio LTC"}));
    EXPECT_EQ(source.selectedSourceType(), 0);
    EXPECT_EQ(source.selectedSourceTypeName(), "Realtime Clock");
    EXPECT_DOUBLE_EQ(source.framesPerSecond(), 30.0);
    EXPECT_DOUBLE_EQ(source.currentTimeCode(), 0.0);
    source.setSelectedSourceTypeName("Sony VTR Protocol");
    EXPECT_EQ(source.selectedSourceType(), 2);
    // An empty or unknown name leaves the selection alone. An out-of-range number does replace it:
    // the type name becomes empty and start() fails.
    source.setSelectedSourceTypeName("");
    EXPECT_EQ(source.selectedSourceType(), 2);
    source.setSelectedSourceTypeName("Sundial");
    EXPECT_EQ(source.selectedSourceType(), 2);
    source.setSelectedSourceType(7);
    EXPECT_EQ(source.selectedSourceTypeName(), "");
    EXPECT_FALSE(source.start());
    source.setFramesPerSecond(0.0);  // refused: frame counts are divided by it
    EXPECT_DOUBLE_EQ(source.framesPerSecond(), 30.0);
    source.setFramesPerSecond(25.0);
    EXPECT_DOUBLE_EQ(source.framesPerSecond(), 25.0);
}

TEST_F(TimecodeSourceTest, StopRightAfterStartLeavesNoThread) {
    SimulatedPort port("line");
    FakeLTCInput ltc;
    // The numbers follow the order of sourceTypeNames(). Types 1 and 2 need a simulator at the
    // other end of the port; the clock and audio LTC do not.
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<ReaderBoxSimulator> box;
        std::unique_ptr<DeckSimulator> deck;
        if (type == 1) box = std::make_unique<ReaderBoxSimulator>(port, 10, 0, 0, 0);
        if (type == 2) deck = std::make_unique<DeckSimulator>(port);
        TimecodeSource source(&ltc);
        source.setSelectedSourceType(type);
        source.setSelectedSerialPortName("line");
        source.setSelectedAudioInputDeviceName("Line In");
        source.setSelectedAudioInputChannelName("Input 1 / Channel 2");
        // Repeated rounds on the same source show that it can be started again after a stop.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(source.start());
            const auto start = Clock::now();
            source.stop();
            // Bounds how long stop() may block while the poller winds down.
            EXPECT_LT(Clock::now() - start, 2s + 500ms);
            EXPECT_FALSE(source.hasRunningThread());
        }
    }
    EXPECT_EQ(ltc.startedDevice, 0);
    EXPECT_EQ(ltc.startedChannel, 1);
    // One stop for each of the three audio LTC rounds. The other types leave the reader alone, and
    // destroying a source that is already stopped adds no further call.
    EXPECT_EQ(ltc.stops, 3);
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(TimecodeSourceTest, StartingAgainReplacesThePoller) {
    TimecodeSource source;
    ASSERT_TRUE(source.start());
    // There is deliberately no stop() in between: the single one below must be enough to leave no
    // thread behind.
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(waitFor(source, [](double t) { return t > 0.0; }));
    source.stop();
    EXPECT_FALSE(source.hasRunningThread());
}

TEST_F(TimecodeSourceTest, SerialTypesNeedAPortThatOpens) {
    TimecodeSource source;
    for (const int type : {1, 2}) {
        source.setSelectedSourceType(type);
        source.setSelectedSerialPortName("");
        EXPECT_FALSE(source.start());
        source.setSelectedSerialPortName("no-such-port");
        EXPECT_FALSE(source.start());
        EXPECT_FALSE(source.hasRunningThread());
    }
    // Four failed starts give two messages. An empty port name is refused without logging, and
    // each type has its own wording, here in loop order.
    EXPECT_EQ(log(), (std::vector<std::string>{"Could not open the specified port.", "Could not open specified port."}));
    source.setSelectedSourceType(3);  // audio LTC without a reader
    EXPECT_FALSE(source.start());
}

TEST_F(TimecodeSourceTest, TheClockIsTheLocalTimeOfDay) {
    TimecodeSource source;
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(waitFor(source, [](double t) { return t != 0.0; }));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(60ms);  // a value stored after "before" was read
        const double before = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
        std::this_thread::sleep_for(60ms);
        const double value = source.currentTimeCode();
        // msecsSinceStartOfDay() counts whole milliseconds, so the extra one allows for a stored
        // value with a finer fraction.
        const double after = QTime::currentTime().msecsSinceStartOfDay() / 1000.0 + 0.001;
        if (after < before) continue;  // midnight passed
        EXPECT_GE(value, before);
        EXPECT_LE(value, after);
    }
    source.stop();
}

TEST_F(TimecodeSourceTest, TheReaderBoxDrivesTheTime) {
    SimulatedPort port("reader-box");
    TimecodeSource source;
    source.setFramesPerSecond(25.0);
    source.setSelectedSourceTypeName("Adrienne Box (Broadcast Mode)");
    source.setSelectedSerialPortName("reader-box");
    ASSERT_TRUE(source.start());
    {
        // The box starts at 10:00:00:00, which is 36000 s. Reaching 36000.2, five frames later at
        // 25 fps, shows that the time advances and not just that one line was read. The block
        // destroys the box before the last time is noted.
        ReaderBoxSimulator box(port, 10, 0, 0, 0);
        ASSERT_TRUE(waitFor(source, [](double t) { return t >= 36000.0; }));
        ASSERT_TRUE(waitFor(source, [](double t) { return t >= 36000.2; }));
    }
    const double kept = source.currentTimeCode();
    EXPECT_LT(kept, 36000.0 + 600.0);
    port.send(std::string("\r?\r?\r?"));
    std::this_thread::sleep_for(500ms);  // "?" lines and silence
    EXPECT_DOUBLE_EQ(source.currentTimeCode(), kept);
    port.send(std::string("\r12:34:56.12 "));
    // 12:34:56 is 45296 s, and 12 frames at 25 fps add 0.48 s. The tolerance absorbs
    // floating-point rounding.
    ASSERT_TRUE(waitFor(source, [](double t) { return std::abs(t - 45296.48) < 1e-9; }));
    source.stop();
    EXPECT_FALSE(source.hasRunningThread());
}

TEST_F(TimecodeSourceTest, TheDeckDrivesTheTimeAndNoAnswerIsNoTime) {
    SimulatedPort port("deck");
    DeckSimulator deck(port);
    deck.setTime(10, 0, 1, 5);
    TimecodeSource source;
    source.setFramesPerSecond(25.0);
    source.setSelectedSourceTypeName("Sony VTR Protocol");
    source.setSelectedSerialPortName("deck");
    ASSERT_TRUE(source.start());
    const double expected = 36001.0 + 5 / 25.0;
    ASSERT_TRUE(waitFor(source, [&](double t) { return std::abs(t - expected) < 1e-9; }));

    deck.setFault(DeckSimulator::Fault::Silence);
    // A silent deck turns the time into NaN, whereas the reader box keeps its last time. NaN fails
    // ordered comparisons, so code that reads the time has to expect it.
    ASSERT_TRUE(waitFor(source, [](double t) { return std::isnan(t); }));
    deck.setFault(DeckSimulator::Fault::BadChecksum);  // a corrupted time is never taken
    // The deck moves on while its checksums are bad. If such an answer were accepted, the time
    // would become 36002 instead of staying NaN.
    deck.setTime(10, 0, 2, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(std::isnan(source.currentTimeCode()));
    deck.setFault(DeckSimulator::Fault::None);
    // Exact comparison works because frame 0 adds no fraction to the whole seconds.
    ASSERT_TRUE(waitFor(source, [](double t) { return t == 36002.0; }));

    const TimecodeTimeOfDaySource timeOfDay(source);
    const playout::TimeOfDaySource& asDocumentsSeeIt = timeOfDay;
    EXPECT_GE(asDocumentsSeeIt.currentTimeCode(), 36002.0);
    source.stop();
    EXPECT_FALSE(source.hasRunningThread());
}

TEST_F(TimecodeSourceTest, AudioLTCIsTheReadersValue) {
    FakeLTCInput ltc;
    TimecodeSource source(&ltc);
    source.setSelectedSourceType(3);
    // The channel list belongs to the selected device, so it is empty until a device name is set.
    EXPECT_TRUE(source.audioInputChannelNames().isEmpty());
    source.setSelectedAudioInputDeviceName("Line In");
    EXPECT_EQ(source.audioInputChannelNames().size(), 2);
    EXPECT_EQ(source.audioInputDeviceNames(), QStringList{"Line In"});
    EXPECT_FALSE(source.start());  // no channel name
    source.setSelectedAudioInputChannelName("Input 1 / Channel 1");
    ASSERT_TRUE(source.start());
    // Audio LTC needs no poller: time, rate and drop-frame flag come from the reader, so they can
    // be checked at once without waitFor().
    EXPECT_FALSE(source.hasRunningThread());
    EXPECT_DOUBLE_EQ(source.currentTimeCode(), 4321.5);
    EXPECT_DOUBLE_EQ(source.framesPerSecond(), 25.0);
    EXPECT_TRUE(source.dropFrame());
    // The flag depends on the selected type: the reader still answers true, but the clock does not
    // use it.
    source.setSelectedSourceType(0);
    EXPECT_FALSE(source.dropFrame());
}

}  // namespace
