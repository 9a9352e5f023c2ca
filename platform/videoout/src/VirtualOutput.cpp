// "Virtual Output": a card with a software frame clock at the mode's exact rate on the host
// clock. Frames are checked and discarded; the caption hook is asked once per frame slot on a
// thread of the card.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "CaptionPump.h"
#include "platform/system/HostTime.h"
#include "platform/videoout/FrameClock.h"
#include "platform/videoout/VideoOut.h"

namespace platform::videoout {

namespace {

class VirtualOutput final : public Output {
public:
    explicit VirtualOutput(std::shared_ptr<Driver> driver) : Output(std::move(driver)) { resetClock(currentMode()); }
    ~VirtualOutput() override { endIfBegun(); }

    Status readClock(ClockReading* reading) override {
        reading->value = clock_.valueAt(platform::system::hostTimeNanos());
        reading->scale = clock_.scale();
        return Status::ok;
    }

    Status transfer(const Surface& frame) override {
        if (!active_.load(std::memory_order_acquire)) return Status::notBegun;
        const DisplayMode& m = currentMode();
        if (!frame.pixels || frame.pixelFormat != m.framePixelFormat() || frame.width != m.width ||
            frame.height != m.height || frame.rowBytes < frame.width * bytesPerPixel(frame.pixelFormat))
            return Status::badSurface;
        transfers_.fetch_add(1, std::memory_order_relaxed);
        return Status::ok;
    }

    Status setCaptionCallback(CaptionCallback callback, void* reference) override {
        pump_.setCallback(callback, reference);
        return Status::ok;
    }

    OutputStatistics statistics() const override {
        OutputStatistics s;
        s.transfers = transfers_.load(std::memory_order_relaxed);
        return s;
    }

protected:
    Status onSetDisplayMode(int modeNumber) override {
        resetClock(driver().modes()[static_cast<std::size_t>(modeNumber - 1)]);
        return Status::ok;
    }

    Status onBegin() override {
        resetClock(currentMode());
        transfers_.store(0, std::memory_order_relaxed);
        active_.store(true, std::memory_order_release);
        const FrameClock clock = clock_;
        pump_.start([clock](std::int64_t slot) { return clock.hostNanosAt(slot * 1000); });
        return Status::ok;
    }

    Status onEnd() override {
        active_.store(false, std::memory_order_release);
        pump_.stop();
        return Status::ok;
    }

private:
    // The card's clock restarts at 0 when its mode is set and when a session begins.
    void resetClock(const DisplayMode& m) {
        clock_ = FrameClock::frameLocked(m.rateNumerator, m.rateDenominator, refreshThousandths(m.refresh16_16()));
        clock_.setAnchor(platform::system::hostTimeNanos());
    }

    FrameClock clock_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint64_t> transfers_{0};
    CaptionPump pump_;
};

class VirtualOutputDriver final : public Driver {
public:
    VirtualOutputDriver()
        : Driver({"Virtual Output", kSubtypeVirtualOutput, kManufacturerCorvane}, standardDisplayModes()) {}

protected:
    std::unique_ptr<Output> createOutput() override { return std::make_unique<VirtualOutput>(shared_from_this()); }
};

}  // namespace

std::shared_ptr<Driver> makeVirtualOutputDriver() { return std::make_shared<VirtualOutputDriver>(); }

}  // namespace platform::videoout
