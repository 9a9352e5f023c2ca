/*
 * Opens a pseudo-terminal pair and lists its slave side as the one serial port while the object
 * lives. A simulated device reads and writes the master side.
 */
#include "SimulatedPort.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

class OnePortProvider final : public platform::serial::PortProvider {
public:
    // Holds copies of both strings, so the entry does not depend on the SimulatedPort.
    OnePortProvider(std::string name, std::string path) : mEntry{std::move(name), std::move(path)} {}
    std::vector<platform::serial::PortEntry> ports() const override { return {mEntry}; }

private:
    platform::serial::PortEntry mEntry;
};

}  // namespace

SimulatedPort::SimulatedPort(std::string name) : mName(std::move(name)) {
    mMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster < 0 || ::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0) throw std::runtime_error("no pty");
    mSlavePath = ::ptsname(mMaster);
    // Raw from the start, so that nothing the device sends before the client configures is echoed.
    mSlaveKeeper = ::open(mSlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(mSlaveKeeper, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(mSlaveKeeper, TCSANOW, &raw);
    setSerialPortProvider(std::make_shared<OnePortProvider>(mName, mSlavePath));
}

SimulatedPort::~SimulatedPort() {
    // The port leaves the list before its descriptors close, so that no new lookup finds a dead
    // path.
    setSerialPortProvider(nullptr);
    closeMaster();
    if (mSlaveKeeper >= 0) ::close(mSlaveKeeper);
}

void SimulatedPort::closeMaster() {
    if (mMaster >= 0) ::close(mMaster);
    // With -1 kept here a second call, such as the destructor's, closes nothing.
    mMaster = -1;
}

void SimulatedPort::send(const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take part of the bytes; the next pass goes on from there.
        const ssize_t n = ::write(mMaster, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("pty write failed");
        done += static_cast<std::size_t>(n);
    }
}
