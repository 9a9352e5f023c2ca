/*
 * Opens a serial port for a time reader, hands out its bytes one at a time, and turns a line of
 * ASCII time into seconds. openSerialPort has to succeed before getSerialByte can deliver, and a
 * file reference of 0 stands for no port. The line parser keeps no state between calls and takes
 * its bytes through a callback, so it also runs without a port.
 */
#include "CAdrienneBox.h"

#include "SerialPorts.h"
#include "TimecodeLog.h"

#include <unistd.h>

CAdrienneBox::~CAdrienneBox() { closeSerialPort(); }

bool CAdrienneBox::openSerialPort(const QString& ttyName) {
    if (mFileReference != 0) return false;
    const int fd = openPortByName(ttyName.toStdString());
    if (fd < 0) {
        timecodeLog("Could not open the specified port.");
        return false;
    }
    mPortName = ttyName;
    mFileReference = fd;
    configurePort(fd, 38400, 'O', 7, 1, 'n');
    mIsOpen = true;
    mRunning = true;
    return true;
}

void CAdrienneBox::closeSerialPort() {
    mRunning = false;
    if (mFileReference != 0) {
        ::close(mFileReference);
        mFileReference = 0;
        mIsOpen = false;
    }
}

bool CAdrienneBox::getSerialByte(std::uint8_t* byte) {
    std::uint8_t received = 0;
    if (!readBytes(mFileReference, 1, &received)) return false;
    *byte = received & 0x7F;
    return true;
}

std::optional<double> readReaderBoxLine(const std::function<bool(std::uint8_t*)>& getByte, double framesPerSecond) {
    std::uint8_t c = 0;
    if (!getByte(&c) || c != '\r') return std::nullopt;
    if (!getByte(&c) || c == '?') return std::nullopt;

    double sum = 0.0;
    // A bad character only clears this flag and reading goes on, so the rest of the line is
    // consumed and not left for the next pass.
    bool valid = true;
    auto digit = [&](char highest, double weight) {
        if (c >= '0' && c <= highest) sum += (c - '0') * weight;
        else valid = false;
    };
    // A byte that does not come makes the line invalid: keeping the one before would repeat it.
    auto next = [&]() { return getByte(&c); };

    digit('2', 36000.0);
    if (!next()) return std::nullopt;
    digit('9', 3600.0);
    if (!next()) return std::nullopt;
    if (c != ':') valid = false;
    if (!next()) return std::nullopt;
    digit('5', 600.0);
    if (!next()) return std::nullopt;
    digit('9', 60.0);
    if (!next()) return std::nullopt;
    if (c != ':') valid = false;
    if (!next()) return std::nullopt;
    digit('5', 10.0);
    if (!next()) return std::nullopt;
    digit('9', 1.0);
    if (!next()) return std::nullopt;
    if (c != '.' && c != ':' && c != ';') valid = false;
    if (!next()) return std::nullopt;
    // Frames become a fraction of a second: at 25 frames per second 01:02:03.12 gives 3600 + 120 +
    // 3 + 0.4 + 0.08 = 3723.48. framesPerSecond must not be zero.
    digit('3', 10.0 / framesPerSecond);
    if (!next()) return std::nullopt;
    digit('9', 1.0 / framesPerSecond);
    std::uint8_t trailer = 0;
    (void)getByte(&trailer);  // the byte after the line carries nothing
    if (!valid) return std::nullopt;
    return sum;
}
