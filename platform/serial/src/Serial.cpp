/*
 * Finds serial ports, opens and configures them, and reads from them against a deadline.
 * SystemPortProvider merges the stable links under /dev with the ttys under /sys and yields the
 * path that openPort takes. makeTermios builds the line settings without touching a device, and
 * applyTermios puts them on an open descriptor. readUntil and discardInput rely on those settings:
 * raw input, and reads that return at once, so that waiting is done by poll alone. No state is
 * kept between calls; the caller owns the descriptor and closes it.
 */
#include "platform/serial/Serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::serial {

namespace fs = std::filesystem;

SystemPortProvider::SystemPortProvider(std::string devRoot, std::string sysRoot)
    : mDevRoot(std::move(devRoot)), mSysRoot(std::move(sysRoot)) {}

namespace {

// A missing or unreadable folder gives an empty list, and an error midway ends the listing with
// what was found so far. Sorting is needed because directory iteration has no defined order.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isUnknownBuiltInPort(const fs::path& ttyFolder) {
    const std::string name = ttyFolder.filename().string();
    if (name.rfind("ttyS", 0) != 0) return false;
    std::ifstream type(ttyFolder / "type");
    int value = -1;
    // The stream is tested before the value, because a failed parse stores 0 and would look like a
    // port without hardware. A port with no readable type is therefore kept.
    return type >> value && value == 0;
}

}  // namespace

std::vector<PortEntry> SystemPortProvider::ports() const {
    std::vector<PortEntry> list;
    std::vector<std::string> listedNodes;  // tty names the stable names point at
    const fs::path byId = fs::path(mDevRoot) / "serial" / "by-id";
    for (const fs::path& link : sortedEntries(byId)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(link, ec);
        if (!ec) {
            // A link target is relative to the folder of the link: "../../ttyUSB0" becomes
            // /dev/serial/by-id/../../ttyUSB0, normalized to /dev/ttyUSB0, and "ttyUSB0" is
            // remembered.
            if (target.is_relative()) target = byId / target;
            listedNodes.push_back(target.lexically_normal().filename().string());
        }
        // Listed even when the link could not be read; its tty is then not remembered and may
        // appear a second time under its plain name.
        list.push_back({link.filename().string(), link.string()});
    }
    for (const fs::path& tty : sortedEntries(fs::path(mSysRoot) / "class" / "tty")) {
        std::error_code ec;
        // Virtual consoles and the like have no "device" entry; an error while looking counts as
        // absent.
        if (!fs::exists(tty / "device", ec)) continue;
        const std::string name = tty.filename().string();
        if (std::find(listedNodes.begin(), listedNodes.end(), name) != listedNodes.end()) continue;
        if (isUnknownBuiltInPort(tty)) continue;
        list.push_back({name, (fs::path(mDevRoot) / name).string()});
    }
    return list;
}

int openPort(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

namespace {

// The B constants are codes rather than plain numbers, so a speed has to be looked up; there is no
// rounding to a near one.
std::optional<speed_t> speedSetting(long speed) {
    static const struct {
        long bits;
        speed_t setting;
    } table[] = {{50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
                 {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
                 {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
                 {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
                 {2000000, B2000000}};
    for (const auto& row : table)
        if (row.bits == speed) return row.setting;
    return std::nullopt;
}

}  // namespace

std::optional<termios> makeTermios(long speed, char parity, int dataBits, int stopBits, char flow) {
    const std::optional<speed_t> setting = speedSetting(speed);
    if (!setting) return std::nullopt;
    termios t{};
    cfmakeraw(&t);
    cfsetispeed(&t, *setting);
    cfsetospeed(&t, *setting);
    t.c_cflag |= CREAD | CLOCAL;
    // cfmakeraw has chosen 8 data bits. The size is a field of several bits, so it must be cleared
    // before another size is OR-ed in, or the two would mix.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    switch (dataBits) {
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: t.c_cflag |= CS5; break;
    }
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    if (parity == 'E' || parity == 'e') t.c_cflag |= PARENB;
    // PARODD just selects the kind of parity; PARENB switches it on. For example 'O' with 7 data
    // bits and 1 stop bit gives CS7 | PARENB | PARODD.
    if (parity == 'O' || parity == 'o') t.c_cflag |= PARENB | PARODD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == 'x') {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 17;
        t.c_cc[VSTOP] = 19;
    } else if (flow == 'c') {
        t.c_cflag |= CRTSCTS;
    }
    // With both at 0 a read returns at once with whatever is there, possibly nothing; readUntil
    // does the waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

ApplyResult applyTermios(int fd, const termios& settings) {
    ApplyResult result;
    result.returned = tcsetattr(fd, TCSANOW, &settings);
    // errno is saved before the ioctl below, which may overwrite it.
    result.error = result.returned == 0 ? 0 : errno;
    result.ok = result.returned == 0;
    if (result.ok) {
        // TIOCMBIS raises the given line and leaves the other modem lines as they are.
        int dtr = TIOCM_DTR;
        (void)ioctl(fd, TIOCMBIS, &dtr);  // refused by ptys and some adapters; the line works without it
    }
    return result;
}

bool readUntil(int fd, std::size_t count, std::uint8_t* buffer, std::chrono::steady_clock::time_point deadline) {
    // Descriptor 0 counts as "no port", like -1, and is answered at once without waiting for the
    // deadline. On any false answer, bytes that did arrive are already consumed and stay at the
    // front of the buffer.
    if (fd <= 0) return false;
    std::size_t got = 0;
    while (got < count) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Rounded up: with 0.4 ms left, rounding down would give poll a timeout of 0 and the loop
        // would spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A timeout goes back to the clock check at the top, which decides whether the deadline
        // has passed.
        if (ready == 0) continue;
        // Input is looked at before the hang-up flags, so bytes that arrived before the line went
        // down are still delivered.
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer + got, count - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;  // end of file or an I/O error
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
    }
    if (got == count) return true;
    // The line is gone: wait out the deadline so that a polling caller does not spin.
    std::this_thread::sleep_until(deadline);
    return false;
}

void discardInput(int fd) {
    if (fd <= 0) return;
    std::uint8_t chunk[256];
    // Ends at the first read that yields nothing or fails, so it needs a descriptor whose reads do
    // not block.
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
}

}  // namespace platform::serial
