// "Virtual Audio Output" and "WAV File Output": eight channels at 48 kHz on the host clock.
// The first discards its mix; the second records every session as a float32 WAV file.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Driver.h"
#include "WavRecorder.h"
#include "platform/system/HostTime.h"
#include "platform/system/ThreadScheduling.h"

namespace platform::audioout {

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 48000;
constexpr std::uint32_t kPeriodFrames = 480;  // 10 ms
constexpr const char* kVirtualId = "virtual:discard";
constexpr const char* kWavId = "virtual:wav";

class VirtualStream final : public DriverStream {
public:
    VirtualStream(Hub& hub, bool stepped, bool record)
        : hub_(hub), stepped_(stepped), buffer_(static_cast<std::size_t>(kPeriodFrames) * kChannels) {
        if (record) recorder_ = std::make_unique<WavRecorder>(hub, kChannels, kRate);
    }
    ~VirtualStream() override { stop(); }

    int start() override {
        if (running_) return kAudioOutOK;
        if (recorder_) {
            std::string why;
            if (const int e = recorder_->begin(&why); e != kAudioOutOK) {
                logText(("WAV File Output: " + why + "\n").c_str());
                return e;
            }
        }
        running_ = true;
        if (!stepped_) {
            quit_.store(false);
            clock_ = std::thread([this] { clockLoop(); });
        }
        return kAudioOutOK;
    }

    void stop() override {
        if (!running_) return;
        quit_.store(true);
        if (clock_.joinable()) clock_.join();
        running_ = false;
        if (recorder_) recorder_->end();
    }

    bool stepped() const override { return stepped_; }

    int step(std::uint32_t frames) override {
        if (!stepped_) return kAudioOutNotStepped;
        if (!running_) return kAudioOutNotRunning;
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, kPeriodFrames);
            period(n, /*mayWait=*/true);
            frames -= n;
        }
        return kAudioOutOK;
    }

    std::string recordingPath() const override { return recorder_ ? recorder_->path() : std::string(); }

private:
    void period(std::uint32_t frames, bool mayWait) {
        hub_.render(buffer_.data(), frames);
        if (recorder_) recorder_->push(buffer_.data(), frames, mayWait);
    }

    void clockLoop() {
        std::string why;
        platform::system::applyToCallingThread(platform::system::planForPriority(98, true), &why);
        const std::uint64_t t0 = platform::system::hostTimeNanos();
        std::uint64_t done = 0;  // frames rendered since t0
        auto due = [&](std::uint64_t frames) { return t0 + frames * 1'000'000'000ull / kRate; };
        while (!quit_.load(std::memory_order_acquire)) {
            platform::system::sleepUntilHostNanos(due(done + kPeriodFrames));
            const std::uint64_t now = platform::system::hostTimeNanos();
            const std::uint64_t owed = (now - t0) * kRate / 1'000'000'000ull;
            if (owed > done + 3 * kPeriodFrames) {
                // The thread was held up for more than two periods: an overload.
                hub_.noteDropout();
                if (owed > done + kRate) done = owed - kPeriodFrames;  // over a second: skip ahead
            }
            while (done + kPeriodFrames <= owed && !quit_.load(std::memory_order_relaxed)) {
                period(kPeriodFrames, /*mayWait=*/false);
                done += kPeriodFrames;
            }
        }
    }

    Hub& hub_;
    const bool stepped_;
    std::vector<float> buffer_;
    std::unique_ptr<WavRecorder> recorder_;
    std::thread clock_;
    std::atomic<bool> quit_{false};
    bool running_ = false;
};

void enumerate(std::vector<DeviceInfo>& out, int*) {
    out.push_back({kVirtualDeviceName, kVirtualId, kChannels});
    out.push_back({kWavFileDeviceName, kWavId, kChannels});
}

bool owns(const DeviceInfo& d) { return d.id == kVirtualId || d.id == kWavId; }

std::unique_ptr<DriverStream> open(const DeviceInfo& d, Hub& hub, int* error, std::string*) {
    *error = kAudioOutOK;
    return std::make_unique<VirtualStream>(hub, steppedClockRequested(), d.id == kWavId);
}

void release() {}

const Driver kDriver{"virtual", enumerate, owns, open, release};

}  // namespace

const Driver& virtualDriver() { return kDriver; }

}  // namespace platform::audioout
