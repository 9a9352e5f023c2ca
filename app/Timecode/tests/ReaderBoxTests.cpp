/*
 * Checks the reader box's line parser on bytes held in memory, then through a CAdrienneBox opened
 * on a simulated port. In both, readReaderBoxLine draws bytes from a getter until it has a time or
 * gives up, and the tests look at the value and at how many reads were spent. The port tests share
 * a fixture that collects log lines, so a test can require a message or silence.
 */
#include "CAdrienneBox.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace {

// Bytes as the port hands them over; a read past the end fails as a timed-out read does.
struct ScriptedBytes {
    std::deque<std::uint8_t> bytes;
    int failedReads = 0;
    explicit ScriptedBytes(const std::string& text) : bytes(text.begin(), text.end()) {}
    bool operator()(std::uint8_t* byte) {
        if (bytes.empty()) {
            ++failedReads;
            return false;
        }
        *byte = bytes.front();
        bytes.pop_front();
        return true;
    }
};

// 12:34:56 is 43200 + 2040 + 56 = 45296 s; 12 frames add 0.48 at 25 and 0.4 at 30. The limits
// apply digit by digit, so 29 hours and 39 frames pass while 32 hours or 40 frames do not.
TEST(ReaderBoxLineTest, LinesAndTheirValues) {
    struct Case {
        const char* bytes;
        double fps;
        std::optional<double> seconds;
    } cases[] = {
        {"\r12:34:56.12 ", 25, 45296.48},
        {"\r12:34:56;12 ", 25, 45296.48},
        {"\r12:34:56:12 ", 25, 45296.48},
        {"\r12:34:56.12 ", 30, 45296.4},
        {"\r00:00:00.00 ", 25, 0.0},
        {"\r23:59:59.39 ", 25, 86399 + 39 / 25.0},  // frame tens up to 3 pass
        {"\r29:00:00.00 ", 25, 29 * 3600.0},        // beyond one day, yet within the digit ranges
        {"\r12.34:56.12 ", 25, std::nullopt},       // the separator after the hours must be ":"
        {"\r12:34.56.12 ", 25, std::nullopt},
        {"\r12:34:56-12 ", 25, std::nullopt},
        {"\r32:00:00.00 ", 25, std::nullopt},
        {"\r12:64:00.00 ", 25, std::nullopt},
        {"\r12:34:60.00 ", 25, std::nullopt},
        {"\r12:34:56.40 ", 25, std::nullopt},
        {"\r1a:34:56.12 ", 25, std::nullopt},
        {"\r?? NO CODE  ", 25, std::nullopt},
        {"12:34:56.12 ", 25, std::nullopt},          // no CR before it: the pass ends at once
        {"\r12:34:56.1", 25, std::nullopt},          // cut before the frame units
        {"\r12:34:56.12", 25, 45296.48},             // the trailer missing changes nothing
    };
    for (const Case& c : cases) {
        // Keeps the CR out of the failure message; the one case without a CR loses its first digit
        // there.
        SCOPED_TRACE(std::string(c.bytes).substr(1));
        ScriptedBytes source(c.bytes);
        const std::optional<double> seconds = readReaderBoxLine(std::ref(source), c.fps);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
        }
    }
}

TEST(ReaderBoxLineTest, APassStopsAtTheFirstMissingByte) {
    // Each missing byte is one read time-out: a cut line costs one, not one per remaining character.
    ScriptedBytes source("\r12:3");
    // std::ref makes the parser work on this object, so the failed reads are counted here and not
    // in a copy.
    EXPECT_FALSE(readReaderBoxLine(std::ref(source), 25));
    EXPECT_EQ(source.failedReads, 1);
    // The bytes run out right behind the "?", so a single further read would show up as a failure.
    ScriptedBytes question("\r?");
    EXPECT_FALSE(readReaderBoxLine(std::ref(question), 25));
    EXPECT_EQ(question.failedReads, 0);
}

class ReaderBoxPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds this fixture's address, so TearDown has to put the previous one back.
        previousSink = setTimecodeLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override { setTimecodeLogSink(previousSink); }
    std::optional<double> pass(CAdrienneBox& box) {
        return readReaderBoxLine([&box](std::uint8_t* byte) { return box.getSerialByte(byte); }, 25.0);
    }
    SimulatedPort port{"reader-box"};
    std::vector<std::string> logged;
    TimecodeLogSink previousSink;
};

TEST_F(ReaderBoxPortTest, OpensConfiguresAndMasksTheBytes) {
    CAdrienneBox box;
    EXPECT_FALSE(box.isOpen());
    ASSERT_TRUE(box.openSerialPort("reader-box"));
    EXPECT_TRUE(box.isOpen());
    EXPECT_FALSE(box.openSerialPort("reader-box"));  // one port at a time

    std::vector<unsigned char> highBits;
    // Setting the top bit turns CR, 0x0D, into 0x8D, so a time comes out only if that bit is
    // cleared before the parser compares characters.
    for (const char c : std::string("\r12:34:56.12 ")) highBits.push_back(static_cast<unsigned char>(c | 0x80));
    port.send(highBits);  // 0x8D 0xB1 0xB2 ...
    const std::optional<double> seconds = pass(box);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 45296.48, 1e-9);

    box.closeSerialPort();
    EXPECT_FALSE(box.isOpen());
    std::uint8_t byte = 0;
    EXPECT_FALSE(box.getSerialByte(&byte));
    EXPECT_TRUE(logged.empty());
}

TEST_F(ReaderBoxPortTest, ACutLineThenSilenceStoresNothing) {
    CAdrienneBox box;
    ASSERT_TRUE(box.openSerialPort("reader-box"));
    port.send(std::string("\r12:34:56.1"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pass(box));
    // One read time-out is 10 ticks of 1/60 s, about 167 ms; 160 leaves a small margin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(160));
    // Two lines wait in the port at once. The "?" ends the first pass without touching the second
    // line, whose CR then starts the next pass: 10 x 3600 = 36000 s.
    port.send(std::string("\r?\r10:00:00.00 "));
    EXPECT_FALSE(pass(box));  // the "?" line
    const std::optional<double> next = pass(box);
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(*next, 36000.0);
}

TEST_F(ReaderBoxPortTest, AnUnknownPortIsNotOpened) {
    CAdrienneBox box;
    EXPECT_FALSE(box.openSerialPort("no-such-port"));
    EXPECT_FALSE(box.isOpen());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Could not open the specified port.");
}

TEST_F(ReaderBoxPortTest, TheSimulatorCountsFrames) {
    CAdrienneBox box;
    ASSERT_TRUE(box.openSerialPort("reader-box"));
    ReaderBoxSimulator simulator(port, 10, 0, 0, 0);
    std::optional<double> first, later;
    // A pass that does not begin at a CR returns nothing, as does one that finds no bytes yet,
    // hence the repeated tries.
    for (int i = 0; i < 100 && !first; ++i) first = pass(box);
    for (int i = 0; i < 100 && !later; ++i) later = pass(box);
    simulator.stop();
    ASSERT_TRUE(first && later);
    EXPECT_GE(*first, 36000.0);
    EXPECT_GT(*later, *first);
    // The simulator starts at 10:00:00:00, or 36000 s; ten minutes above that leaves room for a
    // slow run yet catches a misread hour.
    EXPECT_LT(*later, 36000.0 + 600.0);
}

}  // namespace
