#pragma once
// A deck on an RS-422 line spoken to with the 9-pin remote protocol: transport, jog, cue-up,
// record, status sense, device type and time sense.
#include "TimingUtilities.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

// The byte line under the deck client: the serial port, or bytes in memory for tests.
class VTRLine {
public:
    virtual ~VTRLine() = default;
    virtual void flushInput() = 0;
    // Writes the bytes; true only when every one was written.
    virtual bool writeAll(const std::uint8_t* bytes, std::size_t count) = 0;
    // Reads count bytes within the read time-out; true only when all arrived.
    virtual bool readExactly(int count, std::uint8_t* buffer) = 0;
};

class CSerialVTR {
public:
    // The longest frame: CMD1, CMD2, 15 data bytes and the checksum.
    static constexpr std::size_t kFrameBufferSize = 18;

    CSerialVTR() = default;
    // A client over a line of the caller's, open from the start.
    explicit CSerialVTR(std::unique_ptr<VTRLine> line);
    ~CSerialVTR();
    CSerialVTR(const CSerialVTR&) = delete;
    CSerialVTR& operator=(const CSerialVTR&) = delete;

    static QStringList serialPortsNames();

    bool isOpen() const { return mIsOpen; }
    bool openSerialPort(const QString& ttyName);
    void closeSerialPort();

    // Framing: the buffer holds at least kFrameBufferSize bytes.
    static void computeCheckSum(std::uint8_t* buffer);
    bool sendVTRCommand(std::uint8_t* buffer);
    bool getVTRData(std::uint8_t* buffer);

    bool VTRStop();
    bool VTRPlay();
    bool VTRStandByOff();
    bool VTRStandByOn();
    bool VTREject();
    bool VTRForward();
    bool VTRRewind();
    bool VTRStepForward();
    bool VTRStepReverse();
    bool VTRCue(TimeCodeRecord time);
    bool VTRPrepareRecord(TimeCodeRecord time);
    bool VTRRecord();
    bool VTRResetCounter();
    bool VTRInfo(std::uint16_t* deviceNumber, int* standard);

    bool VTRIsInRemoteMode();
    bool VTRHasTape();
    bool VTRIsPlaying();
    bool VTRIsRecording();
    bool VTRIsForwarding();
    bool VTRIsRewinding();
    bool VTRIsCueing();
    bool VTRAtEndOfTape();

    // Time sense with the request byte 2 to the power of exponent.
    bool VTRCurrentSelectTimeCode(int exponent, TimeCodeTime* timeCode);
    // The deck's current LTC (or VITC) time, or its timer when it runs in timer mode; zeros on failure.
    bool VTRCurrentTimeCode(TimeCodeTime* timeCode, bool vitc);

private:
    bool exchange(std::uint8_t* request, std::uint8_t* reply);
    bool _vControlCommand(std::uint8_t cmd2);
    bool _vStepForwardCommand();
    bool _vStepReverseCommand();
    bool _vCueCommand(TimeCodeRecord time);
    bool _vPrepareRecordCommand(TimeCodeRecord time);
    bool _vRecordCommand();
    bool _vResetCounterCmd();
    bool _vDeviceInfoCmd(std::uint16_t* deviceNumber, int* standard);
    // The bit of the status byte; a failed exchange answers nothing (no value).
    int _vStatusCommand(int byteIndex, int bitIndex);
    bool _vGetStatusBuffer(int byteIndex, std::uint8_t* reply);
    bool _vSelectTimeCodeCommand(std::uint8_t request, TimeCodeTime* timeCode);
    bool _vTimeCodeCommand(TimeCodeTime* timeCode, bool vitc);

    QString mPortName;
    bool mIsOpen = false;
    int mFileReference = 0;
    bool mRunning = false;
    std::unique_ptr<VTRLine> mLine;
};
