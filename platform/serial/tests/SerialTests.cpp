/*
 * Tests the serial code without hardware. A pseudo-terminal pair stands in for the line: the tests
 * write on the master side as the device would, and the code under test works on the slave side.
 * The port list is tested against a temporary folder holding a fake /dev and /sys. Timing checks
 * use the steady clock with wide margins, so a slow machine does not fail them.
 */
#include "platform/serial/Serial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace platform::serial;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A pty pair: the test plays the device on the master side.
struct Pty {
    // -1 means "not open"; the destructor skips such an end.
    int master = -1;
    int slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        // The slave can be opened once access is granted and the lock is taken off, so both calls
        // come before openPort.
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        slave = openPort(::ptsname(master));
        EXPECT_GT(slave, 0);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void closeMaster() {
        ::close(master);
        // Marks the end as closed, so the destructor does not close the same number again, which
        // might belong to another file by then.
        master = -1;
    }
    void send(std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> v(bytes);
        // A short write would leave the reader waiting for bytes that never come, so the whole
        // list must go out in one call.
        ASSERT_EQ(::write(master, v.data(), v.size()), static_cast<ssize_t>(v.size()));
    }
};

TEST(SerialSettingsTest, MakeTermiosFromArguments) {
    struct Case {
        long speed;
        char parity;
        int bits, stop;
        char flow;
        // Flags that must be set, flags that must be clear, and the exact software flow flags.
        // Flags named in neither of the first two are not checked, except for the character size.
        tcflag_t cflagSet, cflagClear, iflagSet;
        speed_t speedSetting;
    } cases[] = {
        {38400, 'O', 7, 1, 'n', CS7 | PARENB | PARODD | CREAD | CLOCAL, CSTOPB | CRTSCTS, 0, B38400},
        {38400, 'o', 8, 1, ' ', CS8 | PARENB | PARODD, CSTOPB, 0, B38400},
        {9600, 'E', 8, 2, 'n', CS8 | PARENB | CSTOPB, PARODD, 0, B9600},
        {9600, 'e', 6, 1, 'n', CS6 | PARENB, PARODD, 0, B9600},
        {19200, 'N', 5, 3, 'n', CS5, PARENB | CSTOPB, 0, B19200},
        {19200, 'x', 9, 1, 'x', CS5, PARENB | CRTSCTS, IXON | IXOFF, B19200},  // 9 bits give 5
        {115200, 'n', 8, 1, 'c', CS8 | CRTSCTS, PARENB, 0, B115200},
        {115200, 'n', 8, 1, 'd', CS8, CRTSCTS | PARENB, 0, B115200},  // no DTR flow on Linux: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + c.parity + std::to_string(c.bits) + c.flow);
        const std::optional<termios> t = makeTermios(c.speed, c.parity, c.bits, c.stop, c.flow);
        ASSERT_TRUE(t);
        // The character size is compared as a whole field, since a test for single bits could not
        // tell a size from a larger one that shares its bits. The remaining flags are tested bit
        // by bit on the next line.
        EXPECT_EQ(t->c_cflag & CSIZE, c.cflagSet & CSIZE);
        EXPECT_EQ(t->c_cflag & (c.cflagSet & ~CSIZE), c.cflagSet & ~CSIZE);
        EXPECT_EQ(t->c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(t->c_iflag & (IXON | IXOFF), c.iflagSet);
        EXPECT_EQ(cfgetispeed(&*t), c.speedSetting);
        EXPECT_EQ(cfgetospeed(&*t), c.speedSetting);
        EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
        EXPECT_EQ(t->c_oflag & OPOST, 0u);
        if (c.flow == 'x') {
            EXPECT_EQ(t->c_cc[VSTART], 17);
            EXPECT_EQ(t->c_cc[VSTOP], 19);
        }
    }
    // A speed missing from the table is refused, not replaced by a neighbour such as 9600.
    EXPECT_FALSE(makeTermios(12345, 'n', 8, 1, 'n'));
}

TEST(SerialLineTest, ConfiguresAPtyThatRefusesDtr) {
    Pty pty;
    const std::optional<termios> t = makeTermios(38400, 'O', 7, 1, 'n');
    ASSERT_TRUE(t);
    const ApplyResult applied = applyTermios(pty.slave, *t);
    EXPECT_TRUE(applied.ok) << applied.returned << " " << applied.error;
    termios now{};
    // Reads the settings back from the terminal, to show that they took effect and not just that
    // the call succeeded.
    ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
    EXPECT_EQ(now.c_lflag & ICANON, 0u);
    // Counts on no file being open at a number this far up, so the settings call fails with EBADF
    // and the error must be passed on.
    const ApplyResult onAFile = applyTermios(pty.master + 1000, *t);
    EXPECT_FALSE(onAFile.ok);
    EXPECT_EQ(onAFile.returned, -1);
    EXPECT_EQ(onAFile.error, EBADF);
}

class SerialReadTest : public ::testing::Test {
protected:
    // A new pty collects input into lines, so bytes without a line feed would not become readable;
    // the raw settings must be on before a test sends anything. GoogleTest builds a new fixture
    // for each test, so each has its own pty.
    void SetUp() override { ASSERT_TRUE(applyTermios(pty.slave, *makeTermios(38400, 'n', 8, 1, 'n')).ok); }
    Pty pty;
    static constexpr auto kWait = std::chrono::milliseconds(200);
};

TEST_F(SerialReadTest, WholePartialAndTimedOutReads) {
    std::uint8_t buffer[4] = {};
    pty.send({1, 2, 3, 4});
    // The ten seconds are just an upper bound: the read returns as soon as the fourth byte is in.
    EXPECT_TRUE(readUntil(pty.slave, 4, buffer, Clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);

    pty.send({5, 6});
    auto start = Clock::now();
    // Two of four bytes arrive, so the read has to use up its whole 200 ms and fail, yet the
    // buffer already begins with the 5.
    EXPECT_FALSE(readUntil(pty.slave, 4, buffer, start + kWait));
    EXPECT_GE(Clock::now() - start, kWait);
    EXPECT_EQ(buffer[0], 5);

    start = Clock::now();
    // The failed read above has consumed both the 5 and the 6, so even a single byte is no longer
    // there to read.
    EXPECT_FALSE(readUntil(pty.slave, 1, buffer, start + kWait));
    EXPECT_GE(Clock::now() - start, kWait);
}

TEST_F(SerialReadTest, AHungUpLineAnswersNoAtItsDeadline) {
    // Closing the master hangs up the slave; poll then reports at once instead of waiting, which
    // is the case readUntil has to slow down.
    pty.closeMaster();
    std::uint8_t byte = 0;
    for (int i = 0; i < 2; ++i) {  // each read waits out its deadline: no spinning on the dead line
        const auto start = Clock::now();
        EXPECT_FALSE(readUntil(pty.slave, 1, &byte, start + kWait));
        EXPECT_GE(Clock::now() - start, kWait);
    }
}

TEST_F(SerialReadTest, NoDescriptorAnswersNoAtOnce) {
    std::uint8_t byte = 0;
    for (const int fd : {0, -1}) {
        const auto start = Clock::now();
        // The deadline is 30 s away and the limit below is 20 s, so the test fails if the call
        // waits for its deadline.
        EXPECT_FALSE(readUntil(fd, 1, &byte, start + std::chrono::seconds(30)));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    }
}

TEST_F(SerialReadTest, DiscardInputDropsPendingBytes) {
    // Larger than the 256-byte chunk of discardInput, so one read cannot empty the line.
    std::vector<std::uint8_t> many(1000, 0x55);
    ASSERT_EQ(::write(pty.master, many.data(), many.size()), 1000);
    pty.send({9});
    // Wait until the last byte has reached the slave's input, then drop it all.
    std::uint8_t byte = 0;
    // Bytes written to the master reach the slave with a delay. The loop waits for 1000 + 1 = 1001
    // pending bytes, in up to 500 steps of 10 ms, about 5 s.
    for (int i = 0; i < 500; ++i) {
        int pending = 0;
        ASSERT_EQ(ioctl(pty.slave, FIONREAD, &pending), 0);
        if (pending == 1001) break;
        usleep(10000);
    }
    discardInput(pty.slave);
    EXPECT_FALSE(readUntil(pty.slave, 1, &byte, Clock::now() + std::chrono::milliseconds(100)));
    // The line must still work after the discard, and the 7 differs from the bytes sent before, so
    // a leftover would show.
    pty.send({7});
    EXPECT_TRUE(readUntil(pty.slave, 1, &byte, Clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(byte, 7);
    discardInput(0);  // nothing to do
}

// A fake /dev and /sys.
class PortListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        // The test's name is part of the folder, so tests running side by side do not disturb each
        // other; the removal below clears what an aborted run left behind.
        root = fs::path(tmp ? tmp : "/tmp") /
               ("serial-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "dev" / "serial" / "by-id");
        fs::create_directories(root / "sys" / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root); }
    // Adds a tty to the fake /sys. A negative type writes no "type" file, as opposed to type 0,
    // which writes one that says so.
    void tty(const std::string& name, bool device, int type = -1) {
        const fs::path folder = root / "sys" / "class" / "tty" / name;
        fs::create_directories(folder);
        if (device) fs::create_directories(folder / "device");
        if (type >= 0) std::ofstream(folder / "type") << type << "\n";
    }
    void byId(const std::string& name, const std::string& node) {
        // Climbs from dev/serial/by-id to dev, as the real links do. The target is not created:
        // ports() reads the link's text and does not need the node.
        fs::create_symlink("../../" + node, root / "dev" / "serial" / "by-id" / name);
    }
    std::vector<PortEntry> list() const {
        return SystemPortProvider((root / "dev").string(), (root / "sys").string()).ports();
    }
    fs::path root;
};

TEST_F(PortListTest, StableNamesFirstUnknownBuiltInPortsDropped) {
    const std::string longName = "usb-Example_Corporation_USB_to_RS-422_Serial_Converter_AB0123456789-if00-port0";
    byId(longName, "ttyUSB0");
    tty("ttyUSB0", true);
    tty("ttyUSB1", true);
    tty("ttyS0", true, 4);   // a real UART
    tty("ttyS1", true, 0);   // nothing behind it
    tty("tty1", false);      // a virtual console
    const std::vector<PortEntry> ports = list();
    // One stable link plus two ttys: ttyUSB0 is already covered by the link, ttyS1 has type 0 and
    // tty1 has no device. In the sorted rest ttyS0 comes before ttyUSB1, as 'S' sorts before 'U'.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, longName);  // whole, however long
    EXPECT_EQ(ports[0].path, (root / "dev" / "serial" / "by-id" / longName).string());
    EXPECT_EQ(ports[1].name, "ttyS0");
    EXPECT_EQ(ports[1].path, (root / "dev" / "ttyS0").string());
    EXPECT_EQ(ports[2].name, "ttyUSB1");
}

TEST_F(PortListTest, EmptyOrMissingTrees) {
    // First the folders exist but are empty, then they are gone altogether; neither may throw.
    EXPECT_TRUE(list().empty());
    fs::remove_all(root / "dev");
    fs::remove_all(root / "sys");
    EXPECT_TRUE(list().empty());
}

}  // namespace
