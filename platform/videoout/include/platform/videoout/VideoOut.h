#pragma once
// Video output devices: a registry of drivers, each a card with display modes, an exclusive
// output session, an optional frame clock, a frame buffer, one transfer per frame, a caption
// hook and the vendors' keyer calls.
//
// Threads: open, close, client name, display mode, begin, end, frame buffer, caption hook and
// vendor calls come from a control thread; readClock() and transfer() come from the output
// thread and never block on a lock held across I/O, never allocate and never log; the caption
// callback runs on a thread of the driver.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/videoout/FourCC.h"
#include "platform/videoout/ModeAtoms.h"

namespace platform::videoout {

enum class Status : std::int32_t {
    ok = 0,
    busy = -4101,             // the card is claimed by another session
    notBegun = -4102,         // no output session
    badMode = -4103,          // no such display mode, or the mode cannot change now
    noClock = -4104,          // the card has no clock
    clockReadFailed = -4105,  // the reading is filled anyway
    noFrameBuffer = -4106,    // the card gives no frame buffer
    badSurface = -4107,       // the surface does not fit the frame buffer
    transferFailed = -4108,
    refused = -4109,          // the driver does not take this (a caption hook)
    unimplemented = -4110,    // a vendor call the driver does not implement
    ioError = -4111,
    duplicate = -4112,        // a driver with that subtype is registered
    badArgument = -4113,
    modeListFailed = -4114,
    noMemory = -4115,         // the session's buffers or thread could not be made
};
const char* statusText(Status status);
constexpr std::int32_t toInt(Status status) { return static_cast<std::int32_t>(status); }

struct DriverIdentity {
    std::string name;             // at most 255 bytes
    std::uint32_t subtype = 0;    // unique among registered drivers
    std::uint32_t manufacturer = 0;
};

// A clock reading: value in units, scale in units per second.
struct ClockReading {
    std::int64_t value = 0;
    std::int32_t scale = 0;
};

struct FrameBufferInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;  // 16 for '2vuy', 32 for ARGB
    std::int32_t rowBytes = 0;
    std::uint32_t pixelFormat = 0;  // what transfer() takes: kPixel2vuy or kPixelARGB
};

// One frame in the engine's memory; rows of rowBytes, each starting with width pixels.
struct Surface {
    const void* pixels = nullptr;
    std::int32_t rowBytes = 0;
    std::uint32_t pixelFormat = 0;  // kPixel2vuy or kPixelARGB
    std::int32_t width = 0;
    std::int32_t height = 0;
};
int bytesPerPixel(std::uint32_t pixelFormat);  // 2, 4, or 0 for an unknown format

// 64-bit FNV-1a over the visible bytes of every row (padding past width is not read).
std::uint64_t frameDigest(const Surface& surface);

// The caption data of one frame, in the layout the engine's caption record has (268 bytes).
struct CaptionRecord {
    std::uint8_t use = 0;          // 1 when the record carries data
    std::uint32_t type = 0;        // 'c608' byte pairs (2 or 4 bytes) or 'c708' packet
    std::int32_t dataSize = 0;
    std::uint8_t data[256] = {};
};
static_assert(sizeof(CaptionRecord) == 268, "caption record layout");
inline constexpr std::uint32_t kCaption608 = fourCC("c608");
inline constexpr std::uint32_t kCaption708 = fourCC("c708");

// Called by the driver on its own thread once per frame slot; fills *record (use = 0: none).
// frameSlot is kBlackSlot for a slot the card shows black before its session's first frame.
using CaptionCallback = void (*)(void* reference, std::int64_t frameSlot, CaptionRecord* record);
inline constexpr std::int64_t kBlackSlot = -1;

// The vendors' private calls, by selector.
enum class VendorSelector : std::uint16_t {
    getEchoPortParams = 256,
    setTimeCode = 257,
    setDownstreamKeyerMode = 258,
    getDownstreamKeyerMode = 259,
    setDownstreamKeyerAudioMode = 260,
    getDownstreamKeyerAudioMode = 261,
    keyerOn = 534,
    keyerOff = 535,
    keyerSetBlendValue = 536,
    getCurrentFrameTime = 537,
};

// Counters of a session, for status lines and tests.
struct OutputStatistics {
    std::uint64_t transfers = 0;         // transfer() calls that succeeded
    std::uint64_t framesRecorded = 0;    // movie frames written, repeats included
    std::uint64_t framesRepeated = 0;    // slots with no new frame, filled by the previous one
    std::uint64_t framesSuperseded = 0;  // frames a later one replaced in their slot (never shown)
    std::uint64_t framesNotRecorded = 0; // frames the recorder could not keep (disk too slow)
    std::uint64_t captionsRecorded = 0;
};

class Driver;

// An open instance of a card. Destroying it ends a session it began.
class Output {
public:
    virtual ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    const Driver& driver() const { return *driver_; }
    const std::shared_ptr<Driver>& driverHandle() const { return driver_; }

    void setClientName(std::string_view name);
    const std::string& clientName() const { return clientName_; }

    // 1-based number among the driver's modes; not while a session runs (badMode).
    Status setDisplayMode(int modeNumber);
    int displayMode() const { return mode_; }
    const DisplayMode& currentMode() const;

    // The exclusive claim of the card: busy when another instance of the same driver holds it.
    Status begin();
    Status end();
    bool begun() const { return begun_; }

    // The card's clock (output thread). A read error still fills the reading.
    virtual bool hasClock() const { return true; }
    virtual Status readClock(ClockReading* reading) = 0;
    // How many seconds of host time one second of the card's clock lasts: 1 for a clock locked
    // to the host clock, more for a slowed one. Waits for a clock time use it (any thread).
    virtual double hostSecondsPerClockSecond() const { return 1.0; }

    virtual Status frameBuffer(FrameBufferInfo* info);

    // One frame for the next slot (output thread): copies or discards, never blocks on I/O.
    virtual Status transfer(const Surface& frame) = 0;

    // Installs (callback non-null) or removes the caption hook; refused when the driver has none.
    virtual Status setCaptionCallback(CaptionCallback callback, void* reference);

    virtual OutputStatistics statistics() const { return {}; }
    // The file of the current or last session of a recording driver (empty for others).
    virtual std::string recordingPath() const { return {}; }

    // Vendor calls; unimplemented unless the driver answers them.
    virtual Status getEchoPortParams(std::uint32_t* out);
    virtual Status setTimeCode(std::uint32_t a, std::uint32_t b);
    virtual Status setDownstreamKeyerMode(std::uint32_t mode, std::uint32_t level, std::uint32_t third);
    virtual Status getDownstreamKeyerMode(std::uint32_t* mode, std::uint32_t* level, std::uint32_t* third);
    virtual Status setDownstreamKeyerAudioMode(std::uint32_t audioMode);
    virtual Status getDownstreamKeyerAudioMode(std::uint32_t* audioMode);
    virtual Status getCurrentFrameTime(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    virtual Status keyerOn(std::uint8_t external);
    virtual Status keyerOff();
    virtual Status keyerSetBlendValue(std::uint8_t blend);

protected:
    explicit Output(std::shared_ptr<Driver> driver);
    virtual Status onSetDisplayMode(int /*modeNumber*/) { return Status::ok; }
    virtual Status onBegin() = 0;
    virtual Status onEnd() = 0;
    // Driver code that must end a session from a destructor calls this first.
    void endIfBegun();

private:
    std::shared_ptr<Driver> driver_;
    std::string clientName_;
    int mode_ = 1;
    bool begun_ = false;
};

// A kind of card. Modes and identity are fixed once registered.
class Driver : public std::enable_shared_from_this<Driver> {
public:
    virtual ~Driver() = default;
    const DriverIdentity& identity() const { return identity_; }
    const std::vector<DisplayMode>& modes() const { return modes_; }
    int modeCount() const { return static_cast<int>(modes_.size()); }

    // The display-mode list in atom form.
    virtual Status displayModeList(std::vector<std::uint8_t>* atoms) const;

    // Opens an instance; each instance knows its driver.
    Status open(std::unique_ptr<Output>* out);

    // The exclusive claim (Output::begin/end use it).
    bool tryClaim();
    void releaseClaim();
    bool claimed() const { return claimed_.load(); }

protected:
    Driver(DriverIdentity identity, std::vector<DisplayMode> modes);
    virtual std::unique_ptr<Output> createOutput() = 0;
    std::vector<std::uint8_t> atoms_;

private:
    DriverIdentity identity_;
    std::vector<DisplayMode> modes_;
    std::atomic<bool> claimed_{false};
};

using LogSink = void (*)(void* context, const char* line);

// The drivers in a fixed order. shared() starts with "Virtual Output" and "Movie File Output".
class Registry {
public:
    Registry() = default;
    static Registry& shared();

    std::size_t count() const;
    std::shared_ptr<Driver> driverAt(std::size_t index) const;  // enumeration order
    std::shared_ptr<Driver> findBySubtype(std::uint32_t subtype) const;
    std::shared_ptr<Driver> findByName(std::string_view name) const;

    Status add(std::shared_ptr<Driver> driver);  // appended; duplicate subtype refused
    bool remove(const Driver* driver);
    void clear();
    void addBuiltInDrivers();  // appends the built-in drivers not yet present

    // Log lines of the drivers go to the sink (default: stderr). Called from control and driver
    // threads, never from the output thread. nullptr restores stderr.
    static void setLogSink(LogSink sink, void* context);
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Driver>> drivers_;
};

// The built-in drivers.
inline constexpr std::uint32_t kManufacturerCorvane = fourCC("Crvn");
inline constexpr std::uint32_t kSubtypeVirtualOutput = fourCC("virt");
inline constexpr std::uint32_t kSubtypeMovieFileOutput = fourCC("mfil");
std::shared_ptr<Driver> makeVirtualOutputDriver();

struct MovieFileOutputOptions {
    std::string folder;                         // empty: the recording folder
    std::size_t ringBytes = 128u << 20;         // frame ring budget; 3 to 64 frames
    // The host clock of the card's clock and of the slots (nanoseconds); null: the engine's
    // host clock. Tests give a clock of their own to place frames in slots exactly.
    std::uint64_t (*hostClock)() = nullptr;
};
std::shared_ptr<Driver> makeMovieFileOutputDriver(MovieFileOutputOptions options = {});

// The modes of the built-in drivers: the 21 output standards in '2vuy' and ARGB (42 modes).
const std::vector<DisplayMode>& standardDisplayModes();

}  // namespace platform::videoout
