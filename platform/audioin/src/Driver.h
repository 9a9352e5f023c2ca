#pragma once
// The table of input drivers: each lists its devices and opens one capture stream per device.
#include <memory>
#include <string>
#include <vector>

#include "platform/audioin/AudioInput.h"

namespace platform::audioin {

struct DriverDevice {
    DeviceInfo info;  // without its id
    std::string key;  // driver and device
    bool isDefault = false;
    int failFact = 0;
};

class DriverStream {
public:
    virtual ~DriverStream() = default;
    virtual int start() = 0;
    virtual void stop() = 0;  // returns once the callback no longer runs
};

struct Driver {
    // Adds the devices; `refresh` asks the driver to look again where it can.
    void (*enumerate)(std::vector<DriverDevice>& out, bool refresh, bool* refreshed);
    bool (*owns)(const std::string& key);
    std::unique_ptr<DriverStream> (*open)(const DriverDevice& device, int channel, CaptureProc proc, void* context,
                                          int* error);
    bool (*available)();  // the driver can capture in this process
};

const Driver& portAudioInputDriver();
const Driver& fileInputDriver();
bool systemDevicesEnabled();
// The key of a listed device (empty when none).
std::string keyForId(std::uint32_t id);

}  // namespace platform::audioin
