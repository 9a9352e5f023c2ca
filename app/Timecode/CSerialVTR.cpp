/*
 * Drives a tape deck by sending short binary frames and checking the frame that comes back. The
 * public transport commands forward to private methods that build a request, pass it to exchange
 * and compare the first reply bytes with the expected answer. exchange flushes old input, adds the
 * checksum, writes, then reads and verifies the reply, so a call blocks until the reply is in or
 * the line gives up. A line must be open first. Requests share that line without a lock, so calls
 * on one object must not overlap.
 */
#include "CSerialVTR.h"

#include "SerialPorts.h"
#include "TimecodeLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The serial port as the deck client's line.
class FileLine final : public VTRLine {
public:
    // Borrows the descriptor: closeSerialPort closes it, after this object is gone.
    explicit FileLine(int fd) : mFd(fd) {}
    void flushInput() override { flushInPort(mFd); }
    bool writeAll(const std::uint8_t* bytes, std::size_t count) override {
        ssize_t written;
        // A write interrupted by a signal before any byte went out is repeated; a short write
        // counts as failure, since only part of a frame was sent.
        do {
            written = ::write(mFd, bytes, count);
        } while (written < 0 && errno == EINTR);
        return written == static_cast<ssize_t>(count);
    }
    bool readExactly(int count, std::uint8_t* buffer) override { return readBytes(mFd, count, buffer); }

private:
    int mFd;
};

// The low four bits of the first byte give the number of data bytes, and a frame is that number
// plus 3 bytes long: 0x24 means 4 data bytes and 7 in all.
constexpr int dataCount(const std::uint8_t* frame) { return frame[0] & 0x0F; }

// Packs two decimal digits into one byte, 29 becoming 0x29; values must lie in 0 to 99.
std::uint8_t bcd(int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }
std::uint8_t fromBcd(std::uint8_t value) { return static_cast<std::uint8_t>((value >> 4) * 10 + (value & 0x0F)); }

bool isAck(const std::uint8_t* reply) { return reply[0] == 0x10 && reply[1] == 0x01; }

}  // namespace

// mFileReference stays 0 here, so closing drops the line without closing a descriptor.
CSerialVTR::CSerialVTR(std::unique_ptr<VTRLine> line) : mIsOpen(true), mRunning(true), mLine(std::move(line)) {}

CSerialVTR::~CSerialVTR() { closeSerialPort(); }

QStringList CSerialVTR::serialPortsNames() {
    QStringList names;
    for (const std::string& name : getPortsList()) names.append(QString::fromStdString(name));
    return names;
}

bool CSerialVTR::openSerialPort(const QString& ttyName) {
    // mLine is tested too, so a client built over a caller's line refuses a port until it has been
    // closed.
    if (mFileReference != 0 || mLine) return false;
    const int fd = openPortByName(ttyName.toStdString());
    if (fd < 0) {
        timecodeLog("Could not open specified port.");
        return false;
    }
    mPortName = ttyName;
    mFileReference = fd;
    configurePort(fd, 38400, 'O', 8, 1, 'n');
    mLine = std::make_unique<FileLine>(fd);
    mIsOpen = true;
    mRunning = true;
    return true;
}

void CSerialVTR::closeSerialPort() {
    mRunning = false;
    mLine.reset();
    if (mFileReference != 0) {
        ::close(mFileReference);
        mFileReference = 0;
    }
    mIsOpen = false;
}

// Sums the two command bytes and the data, keeps the low 8 bits and stores them right behind the
// data: 0x21 0x12 0x10 gets 0x43 at index 3.
void CSerialVTR::computeCheckSum(std::uint8_t* buffer) {
    const int n = dataCount(buffer);
    unsigned sum = 0;
    for (int i = 0; i < n + 2; ++i) sum += buffer[i];
    buffer[n + 2] = static_cast<std::uint8_t>(sum);
}

bool CSerialVTR::sendVTRCommand(std::uint8_t* buffer) {
    if (!mLine) return false;
    // Bytes left from an earlier, late reply would otherwise be read as the answer to this
    // request.
    mLine->flushInput();
    computeCheckSum(buffer);
    return mLine->writeAll(buffer, static_cast<std::size_t>(dataCount(buffer) + 3));
}

bool CSerialVTR::getVTRData(std::uint8_t* buffer) {
    if (!mLine) return false;
    // The length is unknown until the first byte is in, so two bytes come first and then the data
    // plus checksum: after 0x74 another 5 are read. The largest count, 15, just fills
    // kFrameBufferSize.
    if (!mLine->readExactly(2, buffer)) return false;
    const int n = dataCount(buffer);
    if (!mLine->readExactly(n + 1, buffer + 2)) return false;
    // A reply whose checksum is wrong is taken as no reply.
    unsigned sum = 0;
    for (int i = 0; i < n + 2; ++i) sum += buffer[i];
    return static_cast<std::uint8_t>(sum) == buffer[n + 2];
}

bool CSerialVTR::exchange(std::uint8_t* request, std::uint8_t* reply) {
    // Cleared so that nothing of a previous exchange remains in a reused reply buffer.
    std::memset(reply, 0, kFrameBufferSize);
    return sendVTRCommand(request) && getVTRData(reply);
}

bool CSerialVTR::_vControlCommand(std::uint8_t cmd2) {
    if (!mIsOpen) return false;
    std::uint8_t request[kFrameBufferSize] = {0x20, cmd2};
    std::uint8_t reply[kFrameBufferSize];
    const bool ok = exchange(request, reply) && isAck(reply);
    if (!ok) timecodeLog("Control Command Failed!");
    return ok;
}

bool CSerialVTR::VTRStop() { return _vControlCommand(0x00); }
bool CSerialVTR::VTRPlay() { return _vControlCommand(0x01); }
bool CSerialVTR::VTRStandByOff() { return _vControlCommand(0x04); }
bool CSerialVTR::VTRStandByOn() { return _vControlCommand(0x05); }
bool CSerialVTR::VTREject() { return _vControlCommand(0x0F); }
bool CSerialVTR::VTRForward() { return _vControlCommand(0x10); }
bool CSerialVTR::VTRRewind() { return _vControlCommand(0x20); }

bool CSerialVTR::_vStepForwardCommand() {
    if (!mIsOpen) return false;
    std::uint8_t reply[kFrameBufferSize];
    std::uint8_t jog[kFrameBufferSize] = {0x21, 0x12, 0x10};
    bool ok = exchange(jog, reply) && isAck(reply);
    std::uint8_t halt[kFrameBufferSize] = {0x21, 0x12, 0x00};
    // The halt goes out whether or not the jog was acknowledged. The exchange must stay left of
    // ||, since a true ok in front would skip it and leave the jog without its halt. One
    // acknowledgement of the two is enough for true.
    ok = (exchange(halt, reply) && isAck(reply)) || ok;
    if (!ok) timecodeLog("Control Command Failed!");
    return ok;
}

bool CSerialVTR::_vStepReverseCommand() {
    if (!mIsOpen) return false;
    std::uint8_t reply[kFrameBufferSize];
    std::uint8_t jog[kFrameBufferSize] = {0x21, 0x22, 0x10};
    bool ok = exchange(jog, reply) && isAck(reply);
    std::uint8_t halt[kFrameBufferSize] = {0x21, 0x22, 0x00};
    ok = (exchange(halt, reply) && isAck(reply)) || ok;
    if (!ok) timecodeLog("Control Command Failed!");
    return ok;
}

bool CSerialVTR::VTRStepForward() { return _vStepForwardCommand(); }
bool CSerialVTR::VTRStepReverse() { return _vStepReverseCommand(); }

bool CSerialVTR::_vCueCommand(TimeCodeRecord time) {
    if (!mIsOpen) return false;
    const TimeCodeTime& t = time.t;
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.frames > 29) return false;
    // Frames go first and hours last, in BCD: 10:20:30:12 is sent as 24 31 12 30 20 10 with
    // checksum C7, all in hex.
    std::uint8_t request[kFrameBufferSize] = {0x24, 0x31, bcd(t.frames), bcd(t.seconds), bcd(t.minutes), bcd(t.hours)};
    std::uint8_t reply[kFrameBufferSize];
    return exchange(request, reply) && isAck(reply);
}

bool CSerialVTR::VTRCue(TimeCodeRecord time) { return _vCueCommand(time); }

bool CSerialVTR::_vPrepareRecordCommand(TimeCodeRecord time) {
    // The cue also brings the open and range checks, and its refusal keeps the second command from
    // being sent.
    if (!_vCueCommand(time)) return false;
    std::uint8_t request[kFrameBufferSize] = {0x20, 0x02};
    std::uint8_t reply[kFrameBufferSize];
    return exchange(request, reply) && isAck(reply);
}

bool CSerialVTR::VTRPrepareRecord(TimeCodeRecord time) { return _vPrepareRecordCommand(time); }

bool CSerialVTR::_vRecordCommand() {
    if (!mIsOpen) return false;
    std::uint8_t reply[kFrameBufferSize];
    std::uint8_t standBy[kFrameBufferSize] = {0x20, 0x05};
    // The record command follows only once the standby request is acknowledged.
    if (!(exchange(standBy, reply) && isAck(reply))) return false;
    std::uint8_t record[kFrameBufferSize] = {0x20, 0x02};
    return exchange(record, reply) && isAck(reply);
}

bool CSerialVTR::VTRRecord() { return _vRecordCommand(); }

bool CSerialVTR::_vResetCounterCmd() {
    if (!mIsOpen) return false;
    std::uint8_t request[kFrameBufferSize] = {0x40, 0x08};
    std::uint8_t reply[kFrameBufferSize];
    return exchange(request, reply) && isAck(reply);
}

bool CSerialVTR::VTRResetCounter() { return _vResetCounterCmd(); }

bool CSerialVTR::_vDeviceInfoCmd(std::uint16_t* deviceNumber, int* standard) {
    if (!mIsOpen) return false;
    std::uint8_t request[kFrameBufferSize] = {0x00, 0x11};
    std::uint8_t reply[kFrameBufferSize];
    if (!(exchange(request, reply) && reply[0] == 0x12 && reply[1] == 0x11)) return false;
    // Both pointers may be null, and their targets keep their old values on failure.
    if (deviceNumber) *deviceNumber = fromBcd(reply[3]);
    if (standard) *standard = reply[2] & 0x0F;
    return true;
}

bool CSerialVTR::VTRInfo(std::uint16_t* deviceNumber, int* standard) { return _vDeviceInfoCmd(deviceNumber, standard); }

bool CSerialVTR::_vGetStatusBuffer(int byteIndex, std::uint8_t* reply) {
    if (!mIsOpen) return false;
    // The high half of the data byte selects the status byte and the low half asks for one byte,
    // so index 4 gives 0x41; byteIndex must stay within 0 to 15.
    std::uint8_t request[kFrameBufferSize] = {0x61, 0x20, static_cast<std::uint8_t>(byteIndex * 16 + 1)};
    return exchange(request, reply) && reply[0] == 0x71 && reply[1] == 0x20;
}

// Answers -1 on a failed exchange, a value that matches neither the == 0 nor the == 1 of the
// predicates below.
int CSerialVTR::_vStatusCommand(int byteIndex, int bitIndex) {
    std::uint8_t reply[kFrameBufferSize];
    if (!_vGetStatusBuffer(byteIndex, reply)) return -1;
    return (reply[2] >> bitIndex) & 1;
}

// A failed status exchange answers NO, also for the predicates that answer the inverted bit.
bool CSerialVTR::VTRIsInRemoteMode() { return _vStatusCommand(0, 0) == 0; }
// This bit is set when there is no tape: a status byte of 0x20 shifted right by 5 gives 1, hence
// false.
bool CSerialVTR::VTRHasTape() { return _vStatusCommand(0, 5) == 0; }
bool CSerialVTR::VTRIsPlaying() { return _vStatusCommand(1, 0) == 1; }
bool CSerialVTR::VTRIsRecording() { return _vStatusCommand(1, 1) == 1; }
bool CSerialVTR::VTRIsForwarding() { return _vStatusCommand(1, 2) == 1; }
bool CSerialVTR::VTRIsRewinding() { return _vStatusCommand(1, 3) == 1; }
bool CSerialVTR::VTRIsCueing() { return _vStatusCommand(4, 0) == 1; }
bool CSerialVTR::VTRAtEndOfTape() { return _vStatusCommand(8, 4) == 1; }

bool CSerialVTR::_vSelectTimeCodeCommand(std::uint8_t request, TimeCodeTime* timeCode) {
    *timeCode = TimeCodeTime{};
    if (!mIsOpen) return false;
    std::uint8_t sense[kFrameBufferSize] = {0x61, 0x0C, request};
    std::uint8_t reply[kFrameBufferSize];
    // Only a reply with the four time bytes is decoded.
    if (!(exchange(sense, reply) && reply[0] == 0x74)) return false;
    // The masks drop the bits above the tens digit, which are no part of the number: 0x52 becomes
    // 0x12 and then 12 frames.
    timeCode->frames = fromBcd(reply[2] & 0x3F);
    timeCode->seconds = fromBcd(reply[3] & 0x7F);
    timeCode->minutes = fromBcd(reply[4] & 0x7F);
    timeCode->hours = fromBcd(reply[5] & 0x3F);
    return true;
}

bool CSerialVTR::VTRCurrentSelectTimeCode(int exponent, TimeCodeTime* timeCode) {
    // Above 7 the shifted bit falls outside the request byte, and the cast would leave 0.
    if (exponent < 0 || exponent > 7) {
        *timeCode = TimeCodeTime{};
        return false;
    }
    return _vSelectTimeCodeCommand(static_cast<std::uint8_t>(1u << exponent), timeCode);
}

bool CSerialVTR::_vTimeCodeCommand(TimeCodeTime* timeCode, bool vitc) {
    *timeCode = TimeCodeTime{};
    if (!mIsOpen) return false;
    std::uint8_t timerMode[kFrameBufferSize] = {0x60, 0x36};
    std::uint8_t reply[kFrameBufferSize];
    if (!(exchange(timerMode, reply) && reply[0] == 0x71)) return false;
    // A nonzero timer-mode byte wins over vitc and asks for the timer with 4; otherwise 2 asks for
    // VITC and 1 for LTC.
    const std::uint8_t request = reply[2] != 0 ? 4 : (vitc ? 2 : 1);
    return _vSelectTimeCodeCommand(request, timeCode);
}

bool CSerialVTR::VTRCurrentTimeCode(TimeCodeTime* timeCode, bool vitc) { return _vTimeCodeCommand(timeCode, vitc); }
