#pragma once
// The LTC reader box on a serial port: ASCII time lines, 38400 baud, 7 data bits, odd parity.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CAdrienneBox {
public:
    CAdrienneBox() = default;
    ~CAdrienneBox();
    CAdrienneBox(const CAdrienneBox&) = delete;
    CAdrienneBox& operator=(const CAdrienneBox&) = delete;

    bool openSerialPort(const QString& ttyName);
    void closeSerialPort();
    bool isOpen() const { return mIsOpen; }
    // One byte within the read time-out, reduced to its low 7 bits.
    bool getSerialByte(std::uint8_t* byte);

private:
    QString mPortName;
    bool mIsOpen = false;
    int mFileReference = 0;
    bool mRunning = false;
};

// One pass of the reader-box poller over a byte source: hunts for the CR that ends a line, then reads
// "HH:MM:SS.FF" (the frame separator "." ":" or ";") and the byte after it. Answers the seconds of a
// whole valid line; nothing for a "?" line, a character out of its range, or a byte that did not come.
std::optional<double> readReaderBoxLine(const std::function<bool(std::uint8_t*)>& getByte, double framesPerSecond);
