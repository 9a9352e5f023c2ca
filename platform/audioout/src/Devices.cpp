// The device list, the shared per-device streams and the pairs that play on them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "Driver.h"
#include "Hub.h"
#include "platform/system/HostTime.h"

namespace platform::audioout {

// Turns device names into shared streams and lets stereo pairs play on them. A name is looked up
// in a list cached from the drivers; OutputDevice::open() then returns the device already open
// under that id, or builds one from a hub, a driver stream and a monitor thread. Each pair hands
// the hub a slot with its callback and channels; the first started pair starts the stream and the
// last stopped one stops it. The list and the table of open devices have separate locks, and where
// both are held the list's is taken first.
const char* audioOutErrorText(int error) {
    switch (error) {
        case kAudioOutOK: return "no error";
        case kAudioOutNoSuchDevice: return "no such audio device";
        case kAudioOutBadPair: return "audio pairs count from 1";
        case kAudioOutOpenFailed: return "the audio device could not be opened";
        case kAudioOutStartFailed: return "the audio device would not start";
        case kAudioOutTooManyPairs: return "too many pairs on the audio device";
        case kAudioOutNotStepped: return "the audio device keeps its own clock";
        case kAudioOutNotRunning: return "the audio device is not running";
        case kAudioOutRecordingFailed: return "the audio recording file could not be created";
        default: return "unknown audio output error";
    }
}

namespace {

// Atomic because the monitor threads log while the control thread may set another sink; null
// stands for stderr.
std::atomic<LogSink> gSink{nullptr};
std::atomic<bool> gStepped{false};

// Guards the three variables below. gDefault is an index into gDevices, or -1 for none, so the two
// must be changed together.
std::mutex gListMutex;
bool gListed = false;
std::vector<DeviceInfo> gDevices;
int gDefault = -1;

std::mutex gOpenMutex;
// Weak pointers, so the table never keeps a device open. An entry stays behind when its device
// goes and is overwritten at the next open.
std::map<std::string, std::weak_ptr<OutputDevice>> gOpen;  // by device id

// The order sets the order of the list, and with it which of two devices with the same name open()
// finds.
const Driver* const kDrivers[] = {&portAudioDriver(), &virtualDriver()};

// Call with gListMutex held. Each driver appends its devices and may set the default index.
void buildList() {
    if (gListed) return;
    gDevices.clear();
    gDefault = -1;
    for (const Driver* d : kDrivers) d->enumerate(gDevices, &gDefault);
    if (gDefault < 0) {
        // Without a system default: the first sound card, else the virtual device.
        for (std::size_t i = 0; i < gDevices.size() && gDefault < 0; ++i)
            if (portAudioDriver().owns(gDevices[i])) gDefault = static_cast<int>(i);
        // Runs only when the loop above found no card, as both stop once gDefault is set.
        for (std::size_t i = 0; i < gDevices.size() && gDefault < 0; ++i)
            if (gDevices[i].name == kVirtualDeviceName) gDefault = static_cast<int>(i);
    }
    gListed = true;
}

}  // namespace

void logText(const char* text) {
    // The sink is loaded once, so setting it to null in between cannot lead to a call through a
    // null pointer.
    if (LogSink sink = gSink.load()) sink(text);
    else std::fputs(text, stderr);
}

bool steppedClockRequested() { return gStepped.load(); }

void setLogSink(LogSink sink) { gSink.store(sink); }
void setSteppedClock(bool stepped) { gStepped.store(stepped); }

std::vector<DeviceInfo> listDevices() {
    std::lock_guard lock(gListMutex);
    buildList();
    return gDevices;
}

DeviceInfo defaultDevice() {
    std::lock_guard lock(gListMutex);
    buildList();
    return gDefault >= 0 ? gDevices[static_cast<std::size_t>(gDefault)] : DeviceInfo{};
}

void releaseDevices() {
    std::lock_guard lock(gListMutex);
    gListed = false;
    gDevices.clear();
    gDefault = -1;
    // The drivers are let go only when no device is open, since an open stream still belongs to
    // its driver. Open devices keep their own copy of their info and do not need the list.
    bool anyOpen = false;
    {
        std::lock_guard open(gOpenMutex);
        for (auto& [id, weak] : gOpen) anyOpen = anyOpen || !weak.expired();
    }
    if (!anyOpen)
        for (const Driver* d : kDrivers) d->release();
}

ChannelMap channelMapForPair(int pair, int deviceChannels) {
    // Pair 3 on six channels gets 5 and 6; on four channels 2 * 3 exceeds 4 and it falls back to 1
    // and 2. With one channel the right side is 0, not played, and with none both are.
    if (pair >= 1 && 2 * pair <= deviceChannels) return {2 * pair - 1, 2 * pair};
    if (deviceChannels >= 2) return {1, 2};
    return {deviceChannels >= 1 ? 1 : 0, 0};
}

// ---------------------------------------------------------------------------------------------

struct OutputDevice::Impl {
    DeviceInfo info;
    std::unique_ptr<Hub> hub;  // declared before the stream: the stream goes first
    std::unique_ptr<DriverStream> stream;

    std::mutex control;     // start/stop bookkeeping and mute, control threads only
    // The stream runs while this is above 0; it changes only under `control`.
    int startedPairs = 0;
    bool muted = false;

    // Dropout reports: counted on the real-time side, logged from this thread.
    std::atomic<bool> listener{false};
    std::mutex monitorMutex;
    std::condition_variable monitorWake;
    bool monitorQuit = false;
    std::thread monitor;

    // Polls the hub's counters every 20 ms, so that the real-time side only has to count and never
    // logs. The counts found at the start are the baseline.
    void monitorLoop() {
        std::uint64_t reported = hub->dropouts();
        std::uint64_t reportedCatchUps = hub->catchUps();
        std::uint64_t lastCatchUpReport = 0;
        std::unique_lock lock(monitorMutex);
        while (!monitorQuit) {
            // When asked to quit, the loop still makes one last pass. As ~Impl() stops the stream
            // beforehand, that pass sees the final counts.
            monitorWake.wait_for(lock, std::chrono::milliseconds(20), [&] { return monitorQuit; });
            const std::uint64_t now = hub->dropouts();
            const std::uint64_t catchUps = hub->catchUps();
            const std::uint64_t at = platform::system::hostTimeNanos();
            // Catch-ups at most once a second, with their count since the last line.
            const bool catchUpLine = catchUps != reportedCatchUps &&
                                     (lastCatchUpReport == 0 || at - lastCatchUpReport >= 1'000'000'000ull);
            if (now == reported && !catchUpLine) continue;
            // With 50 new dropouts in one pass, 8 lines are written and the other 42 are not made
            // up later, because `reported` moves on to the full count.
            const std::uint64_t fresh = std::min<std::uint64_t>(now - reported, 8);  // never a flood
            reported = now;
            char line[256] = {};
            if (catchUpLine) {
                // The first number counts since the last line, the second since the start: 5
                // reported and 7 now gives 2 time(s) (7 so far).
                std::snprintf(line, sizeof line,
                              "%s the clock thread of \"%s\" was held up %llu time(s) (%llu so far); it made the "
                              "missed samples at once, the sound has no gap ####\n",
                              kCatchUpText, info.name.c_str(),
                              static_cast<unsigned long long>(catchUps - reportedCatchUps),
                              static_cast<unsigned long long>(catchUps));
                reportedCatchUps = catchUps;
                lastCatchUpReport = at;
            }
            // Checked after the counts have moved on, so switching the listener on later does not
            // bring up old events.
            if (!listener.load()) continue;
            // Logging happens without the lock so that a slow sink does not hold up whoever sets
            // monitorQuit. A wake-up sent meanwhile is not lost, because the next wait checks the
            // flag first.
            lock.unlock();
            for (std::uint64_t i = 0; i < fresh; ++i) logText(kDropoutText);
            if (line[0] != '\0') logText(line);
            lock.lock();
        }
    }

    // The stream stops first, then the thread is joined while the hub it reads still exists. After
    // a failed open neither may be there, hence both checks.
    ~Impl() {
        if (stream) stream->stop();
        if (monitor.joinable()) {
            {
                std::lock_guard lock(monitorMutex);
                monitorQuit = true;
            }
            monitorWake.notify_all();
            monitor.join();
        }
    }
};

OutputDevice::OutputDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputDevice::~OutputDevice() = default;

std::shared_ptr<OutputDevice> OutputDevice::open(const std::string& name, int* error) {
    DeviceInfo info;
    bool found = false;
    {
        std::lock_guard lock(gListMutex);
        buildList();
        if (name.empty()) {
            if (gDefault >= 0) {
                info = gDevices[static_cast<std::size_t>(gDefault)];
                found = true;
            }
        } else {
            // The first device of that name wins; a later one with the same name cannot be reached
            // by name.
            for (const auto& d : gDevices)
                if (d.name == name) {
                    info = d;
                    found = true;
                    break;
                }
        }
    }
    if (!found) {
        if (error) *error = kAudioOutNoSuchDevice;
        return nullptr;
    }

    // Held until the new device is in the table, so two callers cannot both open a stream on the
    // same device.
    std::lock_guard lock(gOpenMutex);
    // For an id not seen before, the lookup inserts an empty entry, whose lock() gives null and
    // leads on to the opening below.
    if (auto shared = gOpen[info.id].lock()) {
        if (error) *error = kAudioOutOK;
        return shared;
    }
    const Driver* driver = nullptr;
    for (const Driver* d : kDrivers)
        if (d->owns(info)) driver = d;
    auto impl = std::make_unique<Impl>();
    impl->info = info;
    impl->hub = std::make_unique<Hub>(info.outputChannels);
    // Preset so that a device no driver owns also comes back as an open failure.
    int e = kAudioOutOpenFailed;
    std::string why;
    if (driver) impl->stream = driver->open(info, *impl->hub, &e, &why);
    if (!impl->stream) {
        if (!why.empty()) logText(("Audio device \"" + info.name + "\": " + why + "\n").c_str());
        // A driver that returned no stream but left the code at OK is still reported as a failure,
        // so a null result never goes with kAudioOutOK.
        if (error) *error = e != kAudioOutOK ? e : kAudioOutOpenFailed;
        return nullptr;
    }
    Impl* raw = impl.get();
    // The thread reads the hub at once, so it starts only after hub and stream are in place. The
    // raw pointer stays valid when `impl` is moved, as only ownership changes hands, and ~Impl()
    // joins the thread.
    raw->monitor = std::thread([raw] { raw->monitorLoop(); });
    auto device = std::make_shared<OutputDevice>(std::move(impl));
    gOpen[info.id] = device;
    if (error) *error = kAudioOutOK;
    return device;
}

const DeviceInfo& OutputDevice::info() const { return impl_->info; }
int OutputDevice::channels() const { return impl_->info.outputChannels; }
double OutputDevice::sampleRate() const { return kDeviceSampleRate; }

MuteResult OutputDevice::setMute(bool muted) {
    // One lock over all three changes keeps the flag, the mix gain and the hardware control in
    // agreement.
    std::lock_guard lock(impl_->control);
    impl_->muted = muted;
    impl_->hub->setMasterGain(muted ? 0.0f : 1.0f);
    MuteResult r;
    r.software = true;
    r.hardware = impl_->stream->setHardwareMute(muted);
    return r;
}

bool OutputDevice::muted() const {
    std::lock_guard lock(impl_->control);
    return impl_->muted;
}

void OutputDevice::setDropoutListener(bool enabled) { impl_->listener.store(enabled); }
std::uint64_t OutputDevice::dropouts() const { return impl_->hub->dropouts(); }
std::uint64_t OutputDevice::catchUps() const { return impl_->hub->catchUps(); }
std::uint64_t OutputDevice::framesPlayed() const { return impl_->hub->framesPlayed(); }
std::uint64_t OutputDevice::renderPeriodEndNanos() const { return impl_->hub->periodEndNanos(); }

bool OutputDevice::running() const {
    std::lock_guard lock(impl_->control);
    return impl_->startedPairs > 0;
}

bool OutputDevice::stepped() const { return impl_->stream->stepped(); }

int OutputDevice::step(std::uint32_t frames) {
    if (!impl_->stream->stepped()) return kAudioOutNotStepped;
    {
        std::lock_guard lock(impl_->control);
        if (impl_->startedPairs == 0) return kAudioOutNotRunning;
    }
    // The control lock is released by now: the render callbacks run inside this call, and one that
    // asked for running() or muted() would otherwise deadlock.
    return impl_->stream->step(frames);
}

std::string OutputDevice::recordingPath() const {
    std::lock_guard lock(impl_->control);
    return impl_->stream->recordingPath();
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<OutputPair> OutputPair::open(std::shared_ptr<OutputDevice> device, int pair,
                                             RenderProc render, void* context, int* error) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return std::unique_ptr<OutputPair>();
    };
    if (!device) return fail(kAudioOutNoSuchDevice);
    if (pair < 1 || !render) return fail(kAudioOutBadPair);
    std::unique_ptr<OutputPair> p(new OutputPair());
    p->slot_ = std::make_unique<Slot>();
    const ChannelMap map = channelMapForPair(pair, device->channels());
    p->slot_->render = render;
    p->slot_->context = context;
    // Slots count channels from 0, so channels 3 and 4 become 2 and 3, and a side that is not
    // played becomes -1.
    p->slot_->left = map.left - 1;
    p->slot_->right = map.right - 1;
    // The slot is filled in completely before the hub gets to see it.
    if (!device->impl().hub->add(p->slot_.get())) return fail(kAudioOutTooManyPairs);
    p->device_ = std::move(device);
    p->pair_ = pair;
    if (error) *error = kAudioOutOK;
    return p;
}

OutputPair::~OutputPair() {
    // Stopping comes first so that no callback is using the slot when it is removed; the hub must
    // drop its pointer before the slot is freed.
    stop();
    device_->impl().hub->remove(slot_.get());
}

ChannelMap OutputPair::channelMap() const { return {slot_->left + 1, slot_->right + 1}; }
OutputDevice& OutputPair::device() const { return *device_; }
int OutputPair::pairNumber() const { return pair_; }

int OutputPair::start() {
    if (started_) return kAudioOutOK;
    auto& impl = device_->impl();
    std::lock_guard lock(impl.control);
    // Set before the stream starts, so the pair is already heard in the first period; taken back
    // if the stream refuses, leaving the pair as it was.
    slot_->started.store(true, std::memory_order_release);
    if (impl.startedPairs == 0) {
        if (const int e = impl.stream->start(); e != kAudioOutOK) {
            slot_->started.store(false, std::memory_order_release);
            return e;
        }
    }
    ++impl.startedPairs;
    started_ = true;
    return kAudioOutOK;
}

void OutputPair::stop() {
    if (!started_) return;
    auto& impl = device_->impl();
    slot_->started.store(false, std::memory_order_seq_cst);  // ordered before quiesce()'s look
    // Waits out a period that may still be using this pair, which is what lets the caller free the
    // callback's context after stop().
    impl.hub->quiesce();
    std::lock_guard lock(impl.control);
    started_ = false;
    // Other started pairs keep the stream running: with two started, the first stop leaves 1 and
    // the second stops it.
    if (--impl.startedPairs == 0) impl.stream->stop();
}

bool OutputPair::started() const { return started_; }
// Relaxed order is enough because the gain stands alone; no other data is published with it.
void OutputPair::setVolume(float volume) { slot_->gain.store(volume, std::memory_order_relaxed); }
float OutputPair::volume() const { return slot_->gain.load(std::memory_order_relaxed); }

}  // namespace platform::audioout
