/*
 * Runs the deck client against a simulated deck on a simulated port, and against replies held in
 * memory. The simulated deck records the frames it receives, while its status bytes, time and
 * fault setting decide its answers, so a test can check both what was sent and what was decoded. A
 * frame is two command bytes, up to 15 data bytes and a checksum, the low byte of the sum of the
 * rest; the low four bits of the first byte count the data bytes. The last test covers the list of
 * ports.
 */
#include "CSerialVTR.h"
#include "DeckSimulator.h"
#include "SerialPorts.h"
#include "SimulatedPort.h"
#include "TimecodeLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>

namespace {

using Bytes = DeckSimulator::Bytes;
using Fault = DeckSimulator::Fault;

// Values are not range-checked here, so a test can build labels that the client has to refuse,
// such as frame 30.
TimeCodeRecord record(int h, int m, int s, int f) {
    TimeCodeRecord r{};
    r.t = TimeCodeTime{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s),
                       static_cast<std::uint8_t>(f)};
    return r;
}

std::string text(const TimeCodeTime& t) { return TimingUtilities::stringWithTimeCodeTime(t, false).toStdString(); }

class DeckTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink = setTimecodeLogSink([this](const std::string& line) { logged.push_back(line); });
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a closed
        // port.
        ASSERT_TRUE(vtr.openSerialPort("deck"));
    }
    void TearDown() override {
        deck.stop();
        setTimecodeLogSink(previousSink);
    }
    // The order of these members matters: the port is built before the deck that answers on it and
    // destroyed after it.
    SimulatedPort port{"deck"};
    DeckSimulator deck{port};
    CSerialVTR vtr;
    std::vector<std::string> logged;
    TimecodeLogSink previousSink;
};

TEST_F(DeckTest, EachCommandSendsItsFrames) {
    // The expected frames are whole and in order, checksum included. A cue to 01:02:03:29 goes out
    // as 29 03 02 01, frames first and each field in BCD; the 4 in 0x24 counts those bytes, and
    // the sum is 0x84. The two steps and record need two frames each.
    struct Case {
        const char* name;
        std::function<bool(CSerialVTR&)> command;
        std::vector<Bytes> frames;
        // A predicate normally follows its status bit; the remote one is true while its bit is
        // clear, because that bit means local.
        bool answer = true;  // with every status bit clear
    } cases[] = {
        {"stop", &CSerialVTR::VTRStop, {{0x20, 0x00, 0x20}}},
        {"play", &CSerialVTR::VTRPlay, {{0x20, 0x01, 0x21}}},
        {"standby off", &CSerialVTR::VTRStandByOff, {{0x20, 0x04, 0x24}}},
        {"standby on", &CSerialVTR::VTRStandByOn, {{0x20, 0x05, 0x25}}},
        {"eject", &CSerialVTR::VTREject, {{0x20, 0x0F, 0x2F}}},
        {"forward", &CSerialVTR::VTRForward, {{0x20, 0x10, 0x30}}},
        {"rewind", &CSerialVTR::VTRRewind, {{0x20, 0x20, 0x40}}},
        {"step forward", &CSerialVTR::VTRStepForward, {{0x21, 0x12, 0x10, 0x43}, {0x21, 0x12, 0x00, 0x33}}},
        {"step reverse", &CSerialVTR::VTRStepReverse, {{0x21, 0x22, 0x10, 0x53}, {0x21, 0x22, 0x00, 0x43}}},
        {"cue", [](CSerialVTR& v) { return v.VTRCue(record(1, 2, 3, 29)); },
         {{0x24, 0x31, 0x29, 0x03, 0x02, 0x01, 0x84}}},
        {"prepare record", [](CSerialVTR& v) { return v.VTRPrepareRecord(record(1, 2, 3, 29)); },
         {{0x24, 0x31, 0x29, 0x03, 0x02, 0x01, 0x84}, {0x20, 0x02, 0x22}}},
        {"record", &CSerialVTR::VTRRecord, {{0x20, 0x05, 0x25}, {0x20, 0x02, 0x22}}},
        {"reset counter", &CSerialVTR::VTRResetCounter, {{0x40, 0x08, 0x48}}},
        {"info", [](CSerialVTR& v) { return v.VTRInfo(nullptr, nullptr); }, {{0x00, 0x11, 0x11}}},
        {"remote", &CSerialVTR::VTRIsInRemoteMode, {{0x61, 0x20, 0x01, 0x82}}},
        {"playing", &CSerialVTR::VTRIsPlaying, {{0x61, 0x20, 0x11, 0x92}}, false},
        {"cueing", &CSerialVTR::VTRIsCueing, {{0x61, 0x20, 0x41, 0xC2}}, false},
        {"end of tape", &CSerialVTR::VTRAtEndOfTape, {{0x61, 0x20, 0x81, 0x02}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of the previous case would otherwise be compared with this one's.
        deck.clearFrames();
        const bool answer = c.command(vtr);
        // The deck works alongside this thread, so the comparison waits until it has noted the
        // expected number of frames.
        ASSERT_TRUE(deck.waitForFrames(c.frames.size()));
        EXPECT_EQ(deck.frames(), c.frames);
        EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(deck.rejectedFrames(), 0);
    EXPECT_TRUE(logged.empty());
}

TEST_F(DeckTest, ACueBeyondTheRangesSendsNothing) {
    // Each record has just one field one past its range: 30 frames, 24 hours, 60 minutes or 60
    // seconds.
    for (const TimeCodeRecord r : {record(1, 2, 3, 30), record(24, 0, 0, 0), record(0, 60, 0, 0), record(0, 0, 60, 0)}) {
        EXPECT_FALSE(vtr.VTRCue(r));
        EXPECT_FALSE(vtr.VTRPrepareRecord(r));
    }
    ASSERT_TRUE(vtr.VTRPlay());  // the next frame the deck sees is this one
    ASSERT_TRUE(deck.waitForFrames(1));
    EXPECT_EQ(deck.frames(), (std::vector<Bytes>{{0x20, 0x01, 0x21}}));
}

TEST_F(DeckTest, StatusBitsAndDeviceType) {
    deck.setStatusByte(0, 0x21);  // local, no tape
    deck.setStatusByte(1, 0x05);  // playing and forwarding
    // The index is the upper digit of the client's request byte: 0x11 asks for byte 1, 0x41 for
    // byte 4 and 0x81 for byte 8.
    deck.setStatusByte(4, 0x01);
    deck.setStatusByte(8, 0x10);
    EXPECT_FALSE(vtr.VTRIsInRemoteMode());
    EXPECT_FALSE(vtr.VTRHasTape());
    EXPECT_TRUE(vtr.VTRIsPlaying());
    EXPECT_FALSE(vtr.VTRIsRecording());
    EXPECT_TRUE(vtr.VTRIsForwarding());
    EXPECT_FALSE(vtr.VTRIsRewinding());
    EXPECT_TRUE(vtr.VTRIsCueing());
    EXPECT_TRUE(vtr.VTRAtEndOfTape());
    // Both predicates flip to true on a zero byte, which shows that they read their bits as
    // negations.
    deck.setStatusByte(0, 0x00);
    EXPECT_TRUE(vtr.VTRIsInRemoteMode());
    EXPECT_TRUE(vtr.VTRHasTape());

    // The second byte is read as BCD, so 0x25 gives device 25; the standard is the low digit of
    // 0x21.
    deck.setDeviceType(0x21, 0x25);
    std::uint16_t device = 0;
    int standard = -1;
    ASSERT_TRUE(vtr.VTRInfo(&device, &standard));
    EXPECT_EQ(device, 25);
    EXPECT_EQ(standard, 1);
}

TEST_F(DeckTest, NoDeckAnswersNoForEveryPredicateAndCommand) {
    deck.setFault(Fault::Silence);
    deck.setStatusByte(1, 0xFF);
    // Remote and tape are true on clear bits, so false here shows that a missing reply is not
    // taken for a status of zeros. Playing is false although its byte has every bit set.
    for (auto predicate : {&CSerialVTR::VTRIsInRemoteMode, &CSerialVTR::VTRHasTape, &CSerialVTR::VTRIsPlaying,
                           &CSerialVTR::VTRAtEndOfTape})
        EXPECT_FALSE((vtr.*predicate)());
    EXPECT_FALSE(vtr.VTRPlay());
    // The exact comparison also shows that the four failed predicates before the command logged
    // nothing.
    EXPECT_EQ(logged, std::vector<std::string>{"Control Command Failed!"});
    // The 7 is a marker: a failed query must leave the caller's variable alone.
    std::uint16_t device = 7;
    EXPECT_FALSE(vtr.VTRInfo(&device, nullptr));
    EXPECT_EQ(device, 7);
}

TEST_F(DeckTest, CurrentTimeAndItsRequest) {
    deck.setTime(1, 56, 34, 12);  // answered as 74 04 12 34 56 01
    struct Case {
        std::uint8_t timerMode;
        bool vitc;
        // With timer mode 0 the request depends on vitc, 0x01 or 0x02; with modes 1 and 3 it is
        // 0x04 whatever vitc says.
        std::uint8_t request;
    } cases[] = {{0, false, 0x01}, {0, true, 0x02}, {3, false, 0x04}, {1, true, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        deck.setTimerMode(c.timerMode);
        deck.clearFrames();
        TimeCodeTime time;
        ASSERT_TRUE(vtr.VTRCurrentTimeCode(&time, c.vitc));
        EXPECT_EQ(text(time), "01:56:34:12");
        ASSERT_TRUE(deck.waitForFrames(2));
        const std::vector<Bytes> frames = deck.frames();
        // Each reading takes two exchanges: the first asks for the timer mode, and its answer
        // picks the data byte of the second.
        EXPECT_EQ(frames[0], (Bytes{0x60, 0x36, 0x96}));
        EXPECT_EQ(frames[1], DeckSimulator::withChecksum({0x61, 0x0C, c.request}));
    }
    TimeCodeTime selected;
    deck.clearFrames();
    // Selection 3 goes out as 0x08, and as the first frame: no timer-mode query comes before it.
    ASSERT_TRUE(vtr.VTRCurrentSelectTimeCode(3, &selected));
    EXPECT_EQ(text(selected), "01:56:34:12");
    ASSERT_TRUE(deck.waitForFrames(1));
    EXPECT_EQ(deck.frames()[0], (Bytes{0x61, 0x0C, 0x08, 0x75}));
}

TEST_F(DeckTest, FaultyTimeRepliesGiveZeros) {
    deck.setTime(10, 20, 30, 10);
    TimeCodeTime time;
    // A good reading first fills time, so the zeros after the first fault were written by the
    // failing call and not left from the start.
    ASSERT_TRUE(vtr.VTRCurrentTimeCode(&time, false));
    for (const Fault fault : {Fault::Silence, Fault::WrongGroup, Fault::ShortReply, Fault::BadChecksum}) {
        SCOPED_TRACE(static_cast<int>(fault));
        deck.setFault(fault);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(vtr.VTRCurrentTimeCode(&time, false));
        EXPECT_EQ(text(time), "00:00:00:00");
        // The bound is generous and only catches a call that keeps waiting.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // A good reading on the same open port shows that none of the faults leaves bytes that spoil a
    // later reply.
    deck.setFault(Fault::None);
    EXPECT_TRUE(vtr.VTRCurrentTimeCode(&time, false));
    EXPECT_EQ(text(time), "10:20:30:10");
}

TEST_F(DeckTest, ALateReplyIsDroppedByTheNextExchange) {
    deck.setTime(1, 0, 0, 0);
    deck.setFault(Fault::Late);
    TimeCodeTime time;
    EXPECT_FALSE(vtr.VTRCurrentTimeCode(&time, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // its reply has arrived by now
    deck.setFault(Fault::None);
    // A different hour tells the replies apart: 01:00:00:00 here would be the late one.
    deck.setTime(2, 0, 0, 0);
    // The late time reply waits in the input; the next exchange discards it before it asks.
    ASSERT_TRUE(vtr.VTRCurrentTimeCode(&time, false));
    EXPECT_EQ(text(time), "02:00:00:00");
}

TEST_F(DeckTest, ADeckThatStopsReadingFailsTheWrite) {
    deck.setFault(Fault::StopsReading);
    std::uint8_t frame[CSerialVTR::kFrameBufferSize] = {0x2F, 0x00};  // 15 data bytes: 18 in all
    bool refused = false;
    // sendVTRCommand does not fail until the unread bytes have filled the line, so it takes many
    // tries; 100,000 of them, 1.8 million bytes, bound the loop.
    for (int i = 0; i < 100000 && !refused; ++i) refused = !vtr.sendVTRCommand(frame);
    EXPECT_TRUE(refused);  // the line's buffer fills; a frame not written whole is a failure
}

TEST_F(DeckTest, TheSimulatorRejectsABadChecksum) {
    // The bad frame bypasses the client, whose own frames carry the right sum; here 0x20 + 0x01
    // would need 0x21. O_NOCTTY keeps the simulated terminal from becoming the process's
    // controlling terminal.
    const int fd = ::open(port.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const std::uint8_t bad[] = {0x20, 0x01, 0x00};
    ASSERT_EQ(::write(fd, bad, sizeof bad), 3);
    ASSERT_TRUE(deck.waitForFrames(1));
    EXPECT_EQ(deck.rejectedFrames(), 1);
    std::uint8_t reply[CSerialVTR::kFrameBufferSize] = {};
    // The deck's refusal comes back on the shared line, so the client can read it: one data byte,
    // 04, and the sum 0x11 + 0x12 + 0x04 = 0x27.
    ASSERT_TRUE(vtr.getVTRData(reply));
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x11, 0x12, 0x04, 0x27}));
    ::close(fd);
}

TEST(DeckPortTest, OpeningAndClosing) {
    std::vector<std::string> logged;
    const TimecodeLogSink previous = setTimecodeLogSink([&](const std::string& line) { logged.push_back(line); });
    SimulatedPort port("deck-port");
    // This test does without the fixture because it needs a client that has not been opened yet.
    CSerialVTR vtr;
    EXPECT_FALSE(vtr.isOpen());
    EXPECT_FALSE(vtr.VTRPlay());  // not open: nothing sent, nothing logged
    EXPECT_FALSE(vtr.openSerialPort("elsewhere"));
    EXPECT_EQ(logged, std::vector<std::string>{"Could not open specified port."});
    ASSERT_TRUE(vtr.openSerialPort("deck-port"));
    EXPECT_FALSE(vtr.openSerialPort("deck-port"));
    EXPECT_EQ(CSerialVTR::serialPortsNames(), QStringList{"deck-port"});
    vtr.closeSerialPort();
    EXPECT_FALSE(vtr.isOpen());
    std::uint8_t frame[CSerialVTR::kFrameBufferSize] = {0x20, 0x01};
    // After closing, a direct send has to fail as well, not just the commands built on it.
    EXPECT_FALSE(vtr.sendVTRCommand(frame));
    // The sink refers to the local list, so it has to go before the function returns.
    setTimecodeLogSink(previous);
}

// Replies from memory: the decoding masks and the frame bound.
class MemoryLine final : public VTRLine {
public:
    explicit MemoryLine(std::deque<std::uint8_t>& bytes) : mBytes(bytes) {}
    // Must leave the queue alone: the tests queue replies before the client asks, and a real flush
    // would throw them away.
    void flushInput() override {}
    bool writeAll(const std::uint8_t*, std::size_t) override { return true; }
    bool readExactly(int count, std::uint8_t* buffer) override {
        for (int i = 0; i < count; ++i) {
            // Bytes taken before the queue ran dry stay consumed, as on a real line.
            if (mBytes.empty()) return false;
            buffer[i] = mBytes.front();
            mBytes.pop_front();
        }
        return true;
    }

private:
    std::deque<std::uint8_t>& mBytes;
};

TEST(DeckReplyTest, FlagBitsAreMaskedOff) {
    // Declared before the client, so the queue outlives the line object that refers to it.
    std::deque<std::uint8_t> bytes;
    CSerialVTR vtr(std::make_unique<MemoryLine>(bytes));
    auto serve = [&bytes](Bytes reply) {
        for (const std::uint8_t b : DeckSimulator::withChecksum(std::move(reply))) bytes.push_back(b);
    };
    // Answers the timer-mode query that comes first; the time reply is queued behind it.
    serve({0x71, 0x36, 0x00});
    // Hours and frames keep six bits, minutes and seconds seven: 0xD2 becomes 0x12, 0xB4 0x34,
    // 0xD6 0x56 and 0xC1 0x01.
    serve({0x74, 0x04, 0xD2, 0xB4, 0xD6, 0xC1});  // drop frame, colour frame, field and group flags set
    TimeCodeTime time;
    ASSERT_TRUE(vtr.VTRCurrentTimeCode(&time, false));
    EXPECT_EQ(text(time), "01:56:34:12");

    serve({0x7F, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});  // the longest frame
    // One byte more than the longest frame, preset to 0xEE, so a write past the limit shows.
    std::uint8_t buffer[CSerialVTR::kFrameBufferSize + 1];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_TRUE(vtr.getVTRData(buffer));
    // Two command bytes come first, so index 16 holds the fifteenth and last data byte.
    EXPECT_EQ(buffer[16], 15);
    EXPECT_EQ(buffer[CSerialVTR::kFrameBufferSize], 0xEE);
}

}  // namespace

namespace {

class ManyPorts final : public platform::serial::PortProvider {
public:
    std::vector<platform::serial::PortEntry> ports() const override {
        std::vector<platform::serial::PortEntry> list;
        // Eleven entries are one more than the list may return, and the long names would reveal
        // any shortening.
        for (int i = 0; i < 11; ++i)
            list.push_back({"usb-Example_Serial_Adapter_With_A_Name_Longer_Than_Forty_Characters_" + std::to_string(i),
                            "/nonexistent/tty" + std::to_string(i)});
        return list;
    }
};

TEST(SerialPortListTest, AtMostTenPortsWithTheirWholeNames) {
    setSerialPortProvider(std::make_shared<ManyPorts>());
    const std::vector<std::string> names = getPortsList();
    // Fatal on a mismatch, since the lines below index the list.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[9], "usb-Example_Serial_Adapter_With_A_Name_Longer_Than_Forty_Characters_9");
    EXPECT_EQ(CSerialVTR::serialPortsNames().size(), 10);
    EXPECT_EQ(openPortByName("no such port"), -1);
    EXPECT_EQ(openPortByName(""), -1);
    EXPECT_EQ(openPortByName(names[0]), -1);  // listed, but its node cannot be opened
    // The provider is shared by the whole process, so the test takes its own out again.
    setSerialPortProvider(nullptr);
}

}  // namespace
