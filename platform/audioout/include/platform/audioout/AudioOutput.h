#pragma once
// Audio output devices: one stream per device with all of its output channels (float32 at
// 48 kHz), shared by every stereo pair that plays on it. Each started pair's render callback
// is mixed, times the pair's volume, into the pair's two device channels.
//
// Threads: everything here is called from the main (control) thread except the render
// callbacks, which run on the device's real-time thread (or, for a stepped device, inside
// OutputDevice::step). A render callback must not wait, allocate, log or take a lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audioout {

constexpr double kDeviceSampleRate = 48000.0;

// The names of the two devices every machine has.
inline constexpr const char* kVirtualDeviceName = "Virtual Audio Output";
inline constexpr const char* kWavFileDeviceName = "WAV File Output";

// The line written through the log sink for every reported dropout.
inline constexpr const char* kDropoutText = "#### ERROR: AUDIO DROPOUT. ####\n";
// The start of the line written when a virtual device's clock was held up and made up the
// missed samples at once (no gap in its sound or its recording); the line goes on with counts.
inline constexpr const char* kCatchUpText = "#### WARNING: AUDIO CLOCK CATCH-UP:";

enum AudioOutError : int {
    kAudioOutOK = 0,
    kAudioOutNoSuchDevice = -20200,   // no device of that name (and no default device)
    kAudioOutBadPair = -20201,        // pair numbers count from 1
    kAudioOutOpenFailed = -20202,     // the driver refused the device's stream (format, busy)
    kAudioOutStartFailed = -20203,    // the stream would not start
    kAudioOutTooManyPairs = -20204,   // the device's pair table is full
    kAudioOutNotStepped = -20205,     // step() on a device that keeps its own clock
    kAudioOutNotRunning = -20206,     // step() while no pair is started
    kAudioOutRecordingFailed = -20207,  // the recording file could not be created
};

const char* audioOutErrorText(int error);

struct DeviceInfo {
    std::string name;    // as the driver gives it
    std::string id;      // driver and device, stable while the device is present
    int outputChannels = 0;
};

// Every output device of the machine with at least one output channel, in driver order
// (sound cards first, then "Virtual Audio Output" and "WAV File Output"). Probed once and
// kept until releaseDevices(). Never fails: a machine without sound cards lists the two
// virtual devices only.
std::vector<DeviceInfo> listDevices();

// The system's default output device (the first sound card's default, or
// "Virtual Audio Output" without a card).
DeviceInfo defaultDevice();

// Forgets the list; the next listDevices() probes the drivers again.
void releaseDevices();

// Where dropout reports and driver messages go (called on a non-real-time thread).
// nullptr restores the default, which writes to stderr.
using LogSink = void (*)(const char* text);
void setLogSink(LogSink sink);

// The two virtual devices opened after this call keep a real-time clock (false, the default)
// or run only when the test calls OutputDevice::step (true).
void setSteppedClock(bool stepped);

// Device channels (counting from 1) that a stereo pair plays on; 0 means not played.
struct ChannelMap {
    int left = 1;
    int right = 2;
};

// Pair p plays on channels 2p-1 and 2p when the device has them, otherwise on the default
// map 1-2 (a one-channel device plays the left channel only).
ChannelMap channelMapForPair(int pair, int deviceChannels);

// What a pair's render callback delivers: always interleaved float32 stereo at 48 kHz in the
// machine's own byte order; the hub converts nothing.
struct StreamFormat {
    double sampleRate = kDeviceSampleRate;
    int channels = 2;
    int bitsPerSample = 32;
    bool floatingPoint = true;
    bool interleaved = true;
};

// Fills `frames` interleaved stereo float frames. The buffer comes zeroed.
using RenderProc = void (*)(void* context, float* stereo, std::uint32_t frames);

struct MuteResult {
    bool software = false;  // the device's mix gain (always applied)
    bool hardware = false;  // the device's own mute control, where it has one
};

class OutputDevice {
public:
    // Opens the named device ("" for the default device), or shares the one already open.
    // Returns null and sets *error when there is no such device or its stream cannot open.
    static std::shared_ptr<OutputDevice> open(const std::string& name, int* error);

    ~OutputDevice();

    const DeviceInfo& info() const;
    int channels() const;
    double sampleRate() const;  // always kDeviceSampleRate

    // Mutes the whole device: its mix gain goes to 0 and its own mute control is set where
    // there is one. Unmuting restores both.
    MuteResult setMute(bool muted);
    bool muted() const;

    // While enabled, every underrun or overload the device reports is written once through
    // the log sink as kDropoutText, and the catch-ups of a virtual device's clock as a warning
    // starting with kCatchUpText. Counting goes on either way.
    void setDropoutListener(bool enabled);
    std::uint64_t dropouts() const;
    std::uint64_t catchUps() const;

    // Frames the device has played since it was opened.
    std::uint64_t framesPlayed() const;
    // Render callbacks: the host time (platform::system::hostTimeNanos) at which the device's
    // own clock reaches the end of the period being rendered; 0 when the device does not say
    // (a hardware device, a stepped clock).
    std::uint64_t renderPeriodEndNanos() const;
    bool running() const;  // at least one pair is started

    // Stepped devices: runs the device for `frames` frames now, on the calling thread.
    bool stepped() const;
    int step(std::uint32_t frames);

    // "WAV File Output": the file of the current session, or of the last one (else empty).
    std::string recordingPath() const;

    struct Impl;
    explicit OutputDevice(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// One stereo pair on a device: the unit the audio output node plays through.
class OutputPair {
public:
    // Adds a pair to the device (not yet started). `render` is called for every period
    // while the pair is started.
    static std::unique_ptr<OutputPair> open(std::shared_ptr<OutputDevice> device, int pair,
                                            RenderProc render, void* context, int* error);
    ~OutputPair();  // stops the pair and removes it from the device

    ChannelMap channelMap() const;
    StreamFormat format() const { return StreamFormat{}; }
    OutputDevice& device() const;
    int pairNumber() const;

    // start() begins calling the render callback (starting the device's stream with its
    // first pair); stop() returns once the callback no longer runs for this pair.
    int start();
    void stop();
    bool started() const;

    // The pair's gain (1.0 at open); 0 silences it.
    void setVolume(float volume);
    float volume() const;

    struct Slot;

private:
    OutputPair() = default;
    std::shared_ptr<OutputDevice> device_;
    std::unique_ptr<Slot> slot_;
    int pair_ = 0;
    bool started_ = false;
};

}  // namespace platform::audioout
