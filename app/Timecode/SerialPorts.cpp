/*
 * Lists, opens, configures and reads serial ports on top of the platform::serial layer. Names are
 * looked up through a replaceable provider, shared by the whole process and guarded by a mutex.
 * The configuring, flushing and reading functions work on a descriptor such as openPortByName
 * returns.
 */
#include "SerialPorts.h"

#include "TimecodeLog.h"

#include <mutex>

namespace {

std::mutex gProviderLock;
std::shared_ptr<const platform::serial::PortProvider> gProvider;

// Creates the system provider on first use, and again after a null one was set. Returning a shared
// copy keeps the object alive through a ports() call even if another thread replaces it meanwhile.
std::shared_ptr<const platform::serial::PortProvider> provider() {
    std::lock_guard lock(gProviderLock);
    if (!gProvider) gProvider = std::make_shared<platform::serial::SystemPortProvider>();
    return gProvider;
}

// Caps the listing only; openPortByName searches every entry.
constexpr std::size_t kMaximumPorts = 10;

}  // namespace

void setSerialPortProvider(std::shared_ptr<const platform::serial::PortProvider> newProvider) {
    std::lock_guard lock(gProviderLock);
    gProvider = std::move(newProvider);
}

std::vector<std::string> getPortsList() {
    std::vector<std::string> names;
    for (const platform::serial::PortEntry& port : provider()->ports()) {
        if (names.size() == kMaximumPorts) break;
        names.push_back(port.name);
    }
    return names;
}

int openPortByName(const std::string& name) {
    if (name.empty()) return -1;
    for (const platform::serial::PortEntry& port : provider()->ports())
        if (port.name == name) return platform::serial::openPort(port.path);
    return -1;
}

bool configurePort(int fd, long speed, char parity, int dataBits, int stopBits, char flow) {
    if (flow == 'd') timecodeLog("DTR input flow control is not available on this system; the line runs without flow control");
    const std::optional<termios> settings = platform::serial::makeTermios(speed, parity, dataBits, stopBits, flow);
    if (!settings) {
        timecodeLog("The serial speed %ld is not available on this system", speed);
        return false;
    }
    const platform::serial::ApplyResult applied = platform::serial::applyTermios(fd, *settings);
    if (!applied.ok) timecodeLog("ioctl - TIOCSETA returned %d (errno %d)\n", applied.returned, applied.error);
    return applied.ok;
}

void flushInPort(int fd) {
    if (fd == 0) return;
    platform::serial::discardInput(fd);
}

bool readBytes(int fd, int count, std::uint8_t* buffer) {
    if (fd <= 0 || count < 0) return false;
    // One deadline covers the whole count, not each byte: 10/60 second, or 166666 microseconds.
    // Multiplying first matters, as 10 / 60 alone is 0 in integers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 * 10 / 60);
    return platform::serial::readUntil(fd, static_cast<std::size_t>(count), buffer, deadline);
}
