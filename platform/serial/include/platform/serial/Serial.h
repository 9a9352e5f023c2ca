#pragma once
// Serial ports on Linux: the list of ports by stable name, opening, terminal settings and reads
// against a deadline. POSIX only.
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::serial {

struct PortEntry {
    std::string name;  // what the user picks: a /dev/serial/by-id name, else the tty's name
    std::string path;  // the device node to open
};

// Lists the serial ports. The system's list comes from SystemPortProvider; tests give their own.
class PortProvider {
public:
    virtual ~PortProvider() = default;
    virtual std::vector<PortEntry> ports() const = 0;
};

// Ports under a /dev and a /sys tree: every entry of <dev>/serial/by-id first (names that stay the
// same across plugging), then every <sys>/class/tty/<name> with a "device" link whose node is not
// already listed, except the built-in "ttyS" ports whose "type" is 0 (no UART behind them).
class SystemPortProvider : public PortProvider {
public:
    explicit SystemPortProvider(std::string devRoot = "/dev", std::string sysRoot = "/sys");
    std::vector<PortEntry> ports() const override;

private:
    std::string mDevRoot;
    std::string mSysRoot;
};

// Opens a port for reading and writing, non-blocking, without making it the controlling terminal.
// Answers the descriptor, -1 on failure.
int openPort(const std::string& path);

// The terminal settings of a raw line: speed in bits per second; parity 'E'/'e' even, 'O'/'o' odd,
// else none; 5 to 8 data bits (other values give 5); 2 stop bits when stopBits is 2, else 1; flow
// 'x' software (DC1 start, DC3 stop), 'c' hardware, else none ('d', DTR input flow, has no Linux
// counterpart and gives none). No value for a speed that Linux has no setting for.
std::optional<termios> makeTermios(long speed, char parity, int dataBits, int stopBits, char flow);

struct ApplyResult {
    bool ok = false;
    int returned = 0;  // what the settings call returned
    int error = 0;     // its errno
};

// Applies the settings at once, then raises DTR (a line that refuses DTR, like a pty, is accepted).
ApplyResult applyTermios(int fd, const termios& settings);

// Reads exactly count bytes before the deadline. A hang-up or I/O error of the line (an unplugged
// adapter) waits out the deadline and answers false: a caller that polls never spins.
bool readUntil(int fd, std::size_t count, std::uint8_t* buffer, std::chrono::steady_clock::time_point deadline);

// Reads and discards whatever input is pending.
void discardInput(int fd);

}  // namespace platform::serial
