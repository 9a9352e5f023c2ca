#pragma once
// The table of output drivers. Each driver lists its devices and opens one stream per device
// that calls the device's hub for every period.
#include <memory>
#include <string>
#include <vector>

#include "Hub.h"
#include "platform/audioout/AudioOutput.h"

namespace platform::audioout {

class DriverStream {
public:
    virtual ~DriverStream() = default;
    virtual int start() = 0;  // begins calling the hub
    virtual void stop() = 0;  // returns once the hub is no longer called
    virtual bool setHardwareMute(bool) { return false; }  // true when the device has one
    virtual bool stepped() const { return false; }
    virtual int step(std::uint32_t) { return kAudioOutNotStepped; }
    virtual std::string recordingPath() const { return {}; }
};

struct Driver {
    const char* name;
    // Adds the driver's devices; sets *isDefault to the index (into `out`) of the system
    // default when the driver has one.
    void (*enumerate)(std::vector<DeviceInfo>& out, int* defaultIndex);
    bool (*owns)(const DeviceInfo& device);
    std::unique_ptr<DriverStream> (*open)(const DeviceInfo& device, Hub& hub, int* error,
                                          std::string* why);
    void (*release)();  // forgets probed state (only called with no stream open)
};

const Driver& portAudioDriver();
const Driver& virtualDriver();

// Log lines from driver code on control threads.
void logText(const char* text);

bool steppedClockRequested();

}  // namespace platform::audioout
