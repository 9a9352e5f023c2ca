#pragma once
// Audio input devices and a one-channel capture of native int16 samples, for timecode read from an
// audio signal. Drivers: sound cards through PortAudio (the process's one PortAudio session, shared
// with platform/audioout) and WAV files registered by tests (FileInput.h).
//
// A capture is set up in steps, each of which can be refused with its own error: the device, the
// callback, the format (16-bit, one channel, at the device's rate), the channel, then open and
// start. Threads: everything here is called from one control thread; the capture callback runs on
// the driver's thread and must not block, allocate or lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audioin {

enum AudioInError : int {
    kAudioInOK = 0,
    kAudioInNoBackend = -20400,     // no audio input backend in this process
    kAudioInNoDevice = -20401,      // no default input device
    kAudioInNoSuchDevice = -20402,  // no device of that id (any more)
    kAudioInBadChannel = -20403,    // the device has no such input channel
    kAudioInBadFormat = -20404,     // the format asked is not the device's rate, 16-bit, one channel
    kAudioInRefused = -20405,       // the device refused the setting
    kAudioInOpenFailed = -20406,    // the stream could not be opened
    kAudioInStartFailed = -20407,   // the stream would not start
    kAudioInNotReady = -20408,      // a step asked before the ones it needs
};

const char* audioInErrorText(int error);

struct DeviceInfo {
    std::uint32_t id = 0;  // stable while the device is present; 0 is no device
    std::string name;
    int inputChannels = 0;
    int outputChannels = 0;
    std::vector<int> inputStreams;  // channels per input stream, in order
    double sampleRate = 48000.0;   // the device's default input rate
    std::uint32_t safetyOffset = 0;
    std::uint32_t bufferFrames = 512;
};

// Every input device with at least one input channel, as of the last update, in driver order.
std::vector<DeviceInfo> devices();
// Reads the drivers' device lists again. PortAudio's own list is refreshed only while no stream of
// this layer or of platform/audioout is open; answers whether it was.
bool updateDeviceList();

int defaultInputDevice(std::uint32_t* id);
int deviceSafetyOffset(std::uint32_t id, std::uint32_t* frames);
int deviceBufferFrames(std::uint32_t id, std::uint32_t* frames);
struct StreamFormat {
    double sampleRate = 0;
    int channels = 0;  // of the device's input
    int bitsPerSample = 16;
    int bytesPerFrame = 2;
};
int deviceInputFormat(std::uint32_t id, StreamFormat* format);

// Called with `frames` samples of the chosen channel.
using CaptureProc = void (*)(void* context, const std::int16_t* samples, std::uint32_t frames);

class Capture {
public:
    // A capture unit; null and *error kAudioInNoBackend when the process has no audio input.
    static std::unique_ptr<Capture> create(int* error);
    ~Capture();  // stops and closes

    int setDevice(std::uint32_t id);
    int setCallback(CaptureProc proc, void* context);
    int setFormat(double sampleRate);  // 16-bit signed, one channel, native byte order
    int setChannel(int channel);       // the device's input channel, from 0
    int open();                        // the stream, with the channels up to the chosen one
    int start();
    void stop();  // returns once the callback no longer runs

    struct Impl;

private:
    Capture();
    std::unique_ptr<Impl> impl_;
};

// Watches /dev/snd for sound devices coming and going. `changed(true)` for a change of the device
// list, `changed(false)` for any other event of the folder; called on the watch's own thread.
class DeviceWatch {
public:
    explicit DeviceWatch(std::function<void(bool deviceListChanged)> changed, const std::string& folder = "/dev/snd");
    ~DeviceWatch();  // ends the thread (joined)
    bool watching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::audioin
