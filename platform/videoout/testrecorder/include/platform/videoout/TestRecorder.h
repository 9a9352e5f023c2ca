#pragma once
// The test recorder: a card for tests only (library platform_videoout_testrecorder). It logs
// every transfer, every caption record and every vendor call, and has fault knobs for the
// clock, the transfers, the claim, the frame buffer and the caption hook.
//
// Clock kinds:
//   stepped     - the test moves the clock (advanceFrames/advanceUnits/setClockValue); engine
//                 code can then run slot by slot without sleeping. Starts at 0.
//   frameLocked - the host clock at the mode's exact rate (like "Virtual Output"); drift applies.
//   none        - the card has no clock (hasClock() false, readClock() noClock).
// The scale is the mode's refresh in thousandths of a hertz with 1000 units per frame, unless
// clockScale is set (e.g. 600): the clock then counts clockScale units per second.
//
// Slot of a transfer: the clock value at the transfer divided by the units per frame, rounded
// (for a clock of kind none, the host time since begin at the mode's rate).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/videoout/VideoOut.h"

namespace platform::videoout {

enum class RecorderClock { stepped, frameLocked, none };

struct RecorderKnobs {
    RecorderClock clock = RecorderClock::stepped;
    std::int32_t clockScale = 0;        // 0: refresh in thousandths; otherwise units per second
    std::int32_t driftPpm = 0;          // frameLocked / seconds clocks run fast (+) or slow (-)
    std::map<std::uint64_t, std::int64_t> clockStepAtTransfer;  // transfer index -> units added
    std::set<std::uint64_t> clockReadErrors;                     // read index (0-based) fails
    std::map<std::uint64_t, std::int64_t> lateTransfers;  // transfer index -> units the stepped
                                                          // clock moves during that transfer
    std::chrono::nanoseconds lateTransferDelay{0};        // host sleep inside each late transfer
    std::set<std::uint64_t> failingTransfers;             // transfer index -> transferFailed
    // The stepped clock moves this many frames after each transfer, so that a clocked loop
    // finds the next slot due at once and runs slot by slot without sleeping.
    std::int64_t framesPerTransfer = 0;
    bool busyBegin = false;            // begin() answers busy
    bool missingFrameBuffer = false;   // frameBuffer() answers noFrameBuffer
    bool refuseCaptionHook = false;    // setCaptionCallback() answers refused
    bool thirtyTwoBitBuffer = false;   // a 32-bit ARGB frame buffer even on a '2vuy' mode
    bool modeListFails = false;        // displayModeList() answers modeListFailed
    bool keepFrameCopies = false;      // each transfer record holds the frame's bytes
    // Until an instance's first transfer, the caption hook is also asked, every 5 ms of host
    // time, for a slot shown black (kBlackSlot), as a card asks before its first frame; these
    // questions are logged with slot kBlackSlot.
    bool askBlackSlots = false;
};

struct RecorderConfig {
    std::string name = "Test Recorder";
    std::uint32_t subtype = fourCC("trec");
    std::uint32_t manufacturer = kManufacturerCorvane;
    std::vector<DisplayMode> modes;            // empty: standardDisplayModes()
    std::vector<std::uint8_t> rawModeList;     // when not empty, the list given as is (its
                                               // 'qdmi' atoms are the modes, in order)
    RecorderKnobs knobs;
};

struct TransferRecord {
    std::uint64_t index = 0;        // 0-based, over the driver's life
    int instance = 0;               // which open instance (1-based)
    std::uint64_t hostNanos = 0;
    std::int64_t clockValue = 0;
    std::int32_t clockScale = 0;
    std::int64_t slot = 0;
    std::uint64_t digest = 0;       // frameDigest() of the surface
    std::uint32_t pixelFormat = 0;
    std::int32_t width = 0, height = 0, rowBytes = 0;
    Status result = Status::ok;
    std::vector<std::uint8_t> bytes;  // tightly packed rows, when keepFrameCopies
};

struct CaptionLogRecord {
    std::int64_t slot = 0;
    bool hookInstalled = false;
    CaptionRecord record;
};

struct VendorCallRecord {
    VendorSelector selector{};
    std::string modeName;            // the mode current at the call
    std::vector<std::uint32_t> arguments;  // values passed in (out values for getters)
    Status result = Status::ok;
};

class TestRecorderDriver final : public Driver {
public:
    static std::shared_ptr<TestRecorderDriver> create(RecorderConfig config = {});

    Status displayModeList(std::vector<std::uint8_t>* atoms) const override;

    RecorderKnobs knobs() const;
    void setKnobs(const RecorderKnobs& knobs);

    // Stepped clock.
    void advanceFrames(std::int64_t frames);  // units per frame of the current mode
    void advanceUnits(std::int64_t units);
    void setClockValue(std::int64_t value);
    std::int64_t clockValue() const;          // what readClock would answer now
    std::int64_t unitsPerFrame() const;       // of the mode most recently set (rounded)

    // Logs (copies).
    std::vector<TransferRecord> transfers() const;
    std::vector<CaptionLogRecord> captions() const;
    std::vector<VendorCallRecord> vendorCalls() const;
    std::vector<std::string> events() const;  // "open 1", "client 1 <name>", "mode 1 3",
                                              // "begin 1", "busy 2", "end 1", "close 1"
    void clearLogs();

    // Waits (bounded) until at least n records of that log exist.
    bool waitForTransfers(std::size_t n, std::chrono::milliseconds timeout) const;
    bool waitForCaptions(std::size_t n, std::chrono::milliseconds timeout) const;

    // Keyer state answered to the vendor getters (AJA modes).
    struct KeyerState {
        std::uint32_t mode = 0, level = 65536, third = 7, audioMode = 0;
        bool blackmagicOn = false, blackmagicExternal = false;
        std::uint8_t blend = 0;
    };
    KeyerState keyerState() const;

    struct Shared;  // state shared with the instances

    explicit TestRecorderDriver(RecorderConfig config);  // use create()
    ~TestRecorderDriver() override;

protected:
    std::unique_ptr<Output> createOutput() override;

private:
    std::shared_ptr<Shared> shared_;
};

// The modes of a mode-name family decide which vendor calls the recorder answers: a mode named
// "AJA ..." answers the downstream-keyer calls, "Blackmagic ..." the keyer on/off/blend calls.
bool isAjaModeName(const std::string& name);
bool isBlackmagicModeName(const std::string& name);

}  // namespace platform::videoout
