// The input device list with its stable ids, the device facts and the capture's set-up steps.
#include <atomic>
#include <map>
#include <mutex>

#include "Driver.h"

namespace platform::audioin {

// Keeps the list of capture devices and walks a Capture through its set-up. rebuild gathers the
// drivers' devices and gives each key a stable id; the queries answer from that list under gMutex
// and fill it first if needed. A Capture copies its device out of the list in setDevice, checks
// rate and channel against that copy, and finds the driver by its key in open. setDevice comes
// before the format and the channel, the callback anywhere before open, and start last.
const char* audioInErrorText(int error) {
    switch (error) {
        case kAudioInOK: return "no error";
        case kAudioInNoBackend: return "no audio input in this process";
        case kAudioInNoDevice: return "no default audio input device";
        case kAudioInNoSuchDevice: return "no such audio input device";
        case kAudioInBadChannel: return "the audio input device has no such channel";
        case kAudioInBadFormat: return "the audio input format is not the device's";
        case kAudioInRefused: return "the audio input device refused the setting";
        case kAudioInOpenFailed: return "the audio input stream could not be opened";
        case kAudioInStartFailed: return "the audio input stream would not start";
        case kAudioInNotReady: return "the audio input is not set up for this step";
        default: return "unknown audio input error";
    }
}

namespace {

std::mutex gMutex;  // the list (control threads)
// False makes the next query build the list again, without asking the drivers to refresh.
bool gListed = false;
std::vector<DriverDevice> gDevices;
std::map<std::string, std::uint32_t> gIds;  // by key, for the life of the process
std::uint32_t gNextId = 1;
std::atomic<bool> gSystemDevices{true};

const Driver* const kDrivers[] = {&portAudioInputDriver(), &fileInputDriver()};

// The caller holds gMutex. Pointers that find gave out earlier are dead afterwards.
bool rebuild(bool refresh) {
    bool refreshed = false;
    gDevices.clear();
    for (const Driver* d : kDrivers) {
        if (d == &portAudioInputDriver() && !gSystemDevices.load()) continue;
        bool r = false;
        d->enumerate(gDevices, refresh, &r);
        // Only PortAudio's refresh counts for the answer of updateDeviceList.
        refreshed = refreshed || (d == &portAudioInputDriver() && r);
    }
    // Dropped before the ids are given, so a device without inputs uses up no number.
    std::erase_if(gDevices, [](const DriverDevice& d) { return d.info.inputChannels <= 0; });
    for (DriverDevice& d : gDevices) {
        // A known key keeps its number: if the first two keys got 1 and 2, and the first one
        // vanishes and returns, it is 1 again and gNextId is still 3.
        auto [it, added] = gIds.try_emplace(d.key, gNextId);
        if (added) ++gNextId;
        d.info.id = it->second;
    }
    gListed = true;
    return refreshed;
}

void ensureListed() {
    if (!gListed) rebuild(false);
}

// The pointer leads into gDevices, so it may be used only while gMutex is held. Id 0 matches
// nothing because numbering starts at 1.
const DriverDevice* find(std::uint32_t id) {
    ensureListed();
    for (const DriverDevice& d : gDevices)
        if (d.info.id == id) return &d;
    return nullptr;
}

const Driver* driverFor(const std::string& key) {
    for (const Driver* d : kDrivers)
        if (d->owns(key)) return d;
    return nullptr;
}

}  // namespace

bool systemDevicesEnabled() { return gSystemDevices.load(); }
void setSystemDevicesEnabled(bool enabled) {
    gSystemDevices.store(enabled);
    std::lock_guard lock(gMutex);
    gListed = false;
}

std::string keyForId(std::uint32_t id) {
    std::lock_guard lock(gMutex);
    const DriverDevice* d = find(id);
    return d ? d->key : std::string();
}

std::vector<DeviceInfo> devices() {
    std::lock_guard lock(gMutex);
    ensureListed();
    std::vector<DeviceInfo> out;
    for (const DriverDevice& d : gDevices) out.push_back(d.info);
    return out;
}

bool updateDeviceList() {
    std::lock_guard lock(gMutex);
    return rebuild(true);
}

int defaultInputDevice(std::uint32_t* id) {
    std::lock_guard lock(gMutex);
    ensureListed();
    // The sound cards' default first, then a file device marked as the default.
    for (int pass = 0; pass < 2; ++pass)
        for (const DriverDevice& d : gDevices)
            if (d.isDefault && (pass == 1 || portAudioInputDriver().owns(d.key))) {
                *id = d.info.id;
                return kAudioInOK;
            }
    return kAudioInNoDevice;
}

namespace {
// The facts are numbered from 1 to 3, so a failFact of 0 refuses none. take runs under gMutex and
// only on success; otherwise the out parameter is untouched.
template <typename F>
int fact(std::uint32_t id, int which, F&& take) {
    std::lock_guard lock(gMutex);
    const DriverDevice* d = find(id);
    if (!d) return kAudioInNoSuchDevice;
    if (d->failFact == which) return kAudioInRefused;
    take(*d);
    return kAudioInOK;
}
}  // namespace

int deviceSafetyOffset(std::uint32_t id, std::uint32_t* frames) {
    return fact(id, 1, [&](const DriverDevice& d) { *frames = d.info.safetyOffset; });
}
int deviceBufferFrames(std::uint32_t id, std::uint32_t* frames) {
    return fact(id, 2, [&](const DriverDevice& d) { *frames = d.info.bufferFrames; });
}
// A two-channel device gives 4 bytes per frame: the size is for the whole device, not for the one
// captured channel.
int deviceInputFormat(std::uint32_t id, StreamFormat* format) {
    return fact(id, 3, [&](const DriverDevice& d) {
        *format = StreamFormat{d.info.sampleRate, d.info.inputChannels, 16, 2 * d.info.inputChannels};
    });
}

// ---------------------------------------------------------------------------------------------

struct Capture::Impl {
    // A copy, so a later rebuild of the list does not touch a capture already set up.
    DriverDevice device;
    bool haveDevice = false;
    CaptureProc proc = nullptr;
    void* context = nullptr;
    bool formatSet = false;
    int channel = -1;
    std::unique_ptr<DriverStream> stream;
    bool running = false;
};

Capture::Capture() : impl_(std::make_unique<Impl>()) {}
Capture::~Capture() {
    // Stopped first so that no callback is running when the stream is destroyed.
    stop();
    impl_->stream.reset();
}

std::unique_ptr<Capture> Capture::create(int* error) {
    bool any = false;
    // PortAudio is asked first; the file driver is asked only when PortAudio cannot capture.
    for (const Driver* d : kDrivers) any = any || d->available();
    if (!any) {
        if (error) *error = kAudioInNoBackend;
        return nullptr;
    }
    if (error) *error = kAudioInOK;
    return std::unique_ptr<Capture>(new Capture());
}

int Capture::setDevice(std::uint32_t id) {
    if (impl_->stream) return kAudioInRefused;
    std::lock_guard lock(gMutex);
    const DriverDevice* d = find(id);
    if (!d) return kAudioInNoSuchDevice;
    impl_->device = *d;
    impl_->haveDevice = true;
    // Rate and channel were checked against the former device, so both must be set again; the
    // callback stays.
    impl_->formatSet = false;
    impl_->channel = -1;
    return kAudioInOK;
}

int Capture::setCallback(CaptureProc proc, void* context) {
    if (impl_->stream) return kAudioInRefused;
    if (!proc) return kAudioInRefused;
    impl_->proc = proc;
    impl_->context = context;
    return kAudioInOK;
}

int Capture::setFormat(double sampleRate) {
    if (!impl_->haveDevice) return kAudioInNotReady;
    // An exact comparison: 44100 on a 48000 device is refused, not resampled. Pass the rate that
    // deviceInputFormat gave.
    if (sampleRate != impl_->device.info.sampleRate) return kAudioInBadFormat;
    impl_->formatSet = true;
    return kAudioInOK;
}

int Capture::setChannel(int channel) {
    if (!impl_->haveDevice) return kAudioInNotReady;
    if (channel < 0 || channel >= impl_->device.info.inputChannels) return kAudioInBadChannel;
    impl_->channel = channel;
    return kAudioInOK;
}

int Capture::open() {
    if (impl_->stream) return kAudioInOK;
    if (!impl_->haveDevice || !impl_->proc || !impl_->formatSet || impl_->channel < 0) return kAudioInNotReady;
    const Driver* driver = driverFor(impl_->device.key);
    if (!driver) return kAudioInNoSuchDevice;
    int error = kAudioInOK;
    impl_->stream = driver->open(impl_->device, impl_->channel, impl_->proc, impl_->context, &error);
    // A driver that gives no stream must not pass for success, even if it left error at OK.
    if (!impl_->stream) return error == kAudioInOK ? kAudioInOpenFailed : error;
    return kAudioInOK;
}

int Capture::start() {
    if (!impl_->stream) return kAudioInNotReady;
    if (impl_->running) return kAudioInOK;
    const int e = impl_->stream->start();
    if (e != kAudioInOK) return e;
    impl_->running = true;
    return kAudioInOK;
}

// The stream stays open, so start may follow again. Before a start, or after an earlier stop, this
// does nothing.
void Capture::stop() {
    if (!impl_->running) return;
    impl_->stream->stop();
    impl_->running = false;
}

}  // namespace platform::audioin
