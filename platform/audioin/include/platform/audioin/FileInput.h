#pragma once
// Input devices for tests: each plays a 16-bit PCM WAV file (any number of channels) from a thread
// of its own, in blocks of 256 to 1024 frames, in real time or as fast as the callback takes them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::audioin {

struct FileDevice {
    std::string name;
    std::string wavPath;
    std::vector<int> inputStreams;  // channels per stream; empty: one stream of the file's channels
    int outputChannels = 0;
    bool isDefault = false;  // the default input device while file devices are the only ones
    bool paced = false;      // real time; otherwise as fast as the callback takes the blocks
    bool loop = false;       // starts the file again at its end
    std::uint32_t seed = 1;  // of the block sizes
    // Faults: the device fact (1 safety offset, 2 buffer size, 3 format) or the step refused.
    int failFact = 0;
    bool refuseOpen = false;
    bool refuseStart = false;
};

// Adds the device (listed from the next updateDeviceList) and answers its id after that update.
std::uint32_t addFileDevice(const FileDevice& fileDevice);
void removeFileDevices();
// Leaves the sound cards out of the list (tests that must see only their own devices).
void setSystemDevicesEnabled(bool enabled);
// Blocks until the device's stream has played its file once (or `seconds` passed); false on time-out.
bool waitUntilFilePlayed(std::uint32_t id, double seconds);
// Frames the device's stream has delivered since it started.
std::uint64_t fileFramesDelivered(std::uint32_t id);
// Makes a WAV of 16-bit PCM from interleaved samples (test set-up).
bool writeWav(const std::string& path, int channels, int sampleRate, const std::vector<std::int16_t>& interleaved);

}  // namespace platform::audioin
