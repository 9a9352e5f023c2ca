#pragma once
// The machine's audio output devices, for the application (names and stereo pair counts) and
// for the audio output nodes. Every device with at least one output channel is listed, in the
// order the audio layer gives them; callers count from 1.
#include <cstdint>
#include <memory>
#include <string>

#include "cBasicClass.h"
#include "platform/audioout/AudioOutput.h"

// No device at that index.
constexpr int32_t kOS_Audio_BadDeviceIndexError = 37020;

class cDevice_AudioOutput : public cBasicClass {
public:
    explicit cDevice_AudioOutput(const platform::audioout::DeviceInfo& info);
    ~cDevice_AudioOutput() override;

    // Output channels of the device (0 when unknown).
    int32_t CountChannels() const;
    void getName(char* buffer, int32_t size) const;
    bool isEqual(const char* name) const;
    const std::string& getName() const { return fInfo.name; }
    // The audio layer's stable identity of the device (driver and device).
    const std::string& getDeviceID() const { return fInfo.id; }

    // A node starts using the device: the first user opens its stream and installs the dropout
    // listener. `muted` is the user's mute state. 0 or the audio layer's error.
    int32_t StartUsing(bool muted);
    // The node stops using it; the last user removes the listener and closes the stream.
    void EndUsing(bool muted);
    // A user's mute state changed. The device's own mute is on exactly while every user of the
    // device is muted, so muting one pair never silences another pair of the same device.
    // Result: whether the device's mute could be set (software gain and/or its own control).
    platform::audioout::MuteResult Mute(bool muted);

    int32_t getUseCount() const { return fUseCount; }
    int32_t getMutedUsers() const { return fMutedUsers; }
    // The open stream while the device is in use (null otherwise).
    std::shared_ptr<platform::audioout::OutputDevice> getOutputDevice() const { return fDevice; }

    // Where the audio layer's dropout reports arrive (a non-real-time thread): the debug log.
    static void Dropout_PropertyListenerProc(const char* text);

private:
    platform::audioout::MuteResult ApplyMute();

    platform::audioout::DeviceInfo fInfo;
    int32_t fUseCount = 0;
    int32_t fMutedUsers = 0;
    std::shared_ptr<platform::audioout::OutputDevice> fDevice;
};

// Static storage only; main thread.
class cAudioDevices_List {
public:
    // Once: lists the devices (0, or -41 when the list cannot be stored).
    static int32_t Build();
    // Releases every device and empties the list; the next use lists them again.
    static void Release();
    // Name and stereo pairs (channels / 2) of device `index` (1-based); 37020 and an empty
    // name outside 1..count.
    static int32_t getDeviceName(int32_t index, char* buffer, int32_t size, int32_t* pairs);
    static cDevice_AudioOutput* FindDeviceByName(const char* name);
    // The entry of the system's default output device (null when it is not in the list).
    static cDevice_AudioOutput* FindDefaultDevice();
    static int32_t getDeviceCount();
    static cDevice_AudioOutput* getDevice(int32_t index);

private:
    static cDevice_AudioOutput** gDevices;
    static int32_t gDeviceCount;
    static int32_t gDeviceAllocationCount;
};
