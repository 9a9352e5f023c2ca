// "Virtual Audio Output" and "WAV File Output": eight channels at 48 kHz on the host clock
// (slowed by deviceClockScale when the environment asks).
// The first discards its mix; the second records every session as a float32 WAV file.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Driver.h"
#include "WavRecorder.h"
#include "platform/system/DeviceClockScale.h"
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
        // One second of the device's clock lasts `scale` seconds of host time (1 but in tests).
        using u128 = unsigned __int128;
        const u128 hostPerSecond = static_cast<u128>(std::llround(platform::system::deviceClockScale() * 1e9));
        auto due = [&](std::uint64_t frames) {
            return t0 + static_cast<std::uint64_t>(static_cast<u128>(frames) * hostPerSecond / kRate);
        };
        auto owedAt = [&](std::uint64_t now) {
            return static_cast<std::uint64_t>(static_cast<u128>(now - t0) * kRate / hostPerSecond);
        };
        while (!quit_.load(std::memory_order_acquire)) {
            platform::system::sleepUntilHostNanos(due(done + kPeriodFrames));
            const std::uint64_t owed = owedAt(platform::system::hostTimeNanos());
            if (owed > done + 3 * kPeriodFrames) {
                // The thread was held up for more than two periods. Up to a second is made up at
                // once (the sound comes late but has no gap: a catch-up); beyond, the clock skips
                // ahead and the samples between are lost (a dropout).
                if (owed > done + kRate) {
                    hub_.noteDropout();
                    done = owed - kPeriodFrames;
                } else {
                    hub_.noteCatchUp();
                }
            }
            while (done + kPeriodFrames <= owed && !quit_.load(std::memory_order_relaxed)) {
                hub_.setPeriodEndNanos(due(done + kPeriodFrames));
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
