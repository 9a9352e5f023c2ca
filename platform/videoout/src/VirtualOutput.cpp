// "Virtual Output": a card with a software frame clock at the mode's exact rate on the host
// clock (slowed by deviceClockScale when the environment asks; free-running for measurements).
// Frames are checked and discarded; the caption hook is asked once per frame slot on a thread of
// the card.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "CaptionPump.h"
#include "platform/system/DeviceClockScale.h"
#include "platform/system/HostTime.h"
#include "platform/videoout/FrameClock.h"
#include "platform/videoout/VideoOut.h"
#include "platform/videoout/VirtualOutput.h"

namespace platform::videoout {

namespace {

// Read once in onBegin, so a change takes effect with the next session and leaves a running one
// alone.
std::atomic<VirtualClock> gClockKind{VirtualClock::frameLocked};

class VirtualOutput final : public Output {
public:
    explicit VirtualOutput(std::shared_ptr<Driver> driver) : Output(std::move(driver)) { resetClock(currentMode()); }
    // Ends the session here so that onEnd can stop the pump while pump_ still exists.
    ~VirtualOutput() override { endIfBegun(); }

    Status readClock(ClockReading* reading) override {
        // When free-running, each reading moves on by one whole frame whatever the time: 0, 1000,
        // 2000. The acquire pairs with the release in onBegin, so a reader that sees the flag also
        // sees the counter that was reset before it.
        if (freeRunning_.load(std::memory_order_acquire))
            reading->value = freeReadings_.fetch_add(1, std::memory_order_relaxed) * kUnitsPerFrame;
        else
            reading->value = clock_.valueAt(platform::system::hostTimeNanos());
        reading->scale = clock_.scale();
        return Status::ok;
    }

    double hostSecondsPerClockSecond() const override { return platform::system::deviceClockScale(); }

    Status transfer(const Surface& frame) override {
        if (!active_.load(std::memory_order_acquire)) return Status::notBegun;
        const DisplayMode& m = currentMode();
        // The frame must match the mode in format and size, but its rows may be padded: a 1280
        // wide ARGB frame needs rowBytes of 5120 or more. A negative rowBytes fails the same test.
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
        // Uses the number passed in, because currentMode() still names the previous mode at this
        // point.
        resetClock(driver().modes()[static_cast<std::size_t>(modeNumber - 1)]);
        return Status::ok;
    }

    Status onBegin() override {
        resetClock(currentMode());
        transfers_.store(0, std::memory_order_relaxed);
        freeReadings_.store(0, std::memory_order_relaxed);
        freeRunning_.store(gClockKind.load() == VirtualClock::freeRunning, std::memory_order_release);
        // Set after the clock and counters are reset, so a transfer let through by this flag
        // counts from the new session's zero.
        active_.store(true, std::memory_order_release);
        // The pump gets its own copy of the clock, so its timing does not depend on later changes
        // to clock_. A slot is turned into clock units first: slot 25 is looked up at 25000.
        const FrameClock clock = clock_;
        pump_.start([clock](std::int64_t slot) { return clock.hostNanosAt(slot * 1000); });
        return Status::ok;
    }

    Status onEnd() override {
        // Cleared before the pump stops, so new transfers are refused while the shutdown is in
        // progress.
        active_.store(false, std::memory_order_release);
        freeRunning_.store(false, std::memory_order_release);
        pump_.stop();
        return Status::ok;
    }

private:
    // The card's clock restarts at 0 when its mode is set and when a session begins.
    void resetClock(const DisplayMode& m) {
        clock_ = FrameClock::frameLocked(m.rateNumerator, m.rateDenominator, refreshThousandths(m.refresh16_16()));
        clock_.setSlowdown(platform::system::deviceClockScale());
        clock_.setAnchor(platform::system::hostTimeNanos());
    }

    static constexpr std::int64_t kUnitsPerFrame = 1000;

    FrameClock clock_;
    std::atomic<bool> active_{false};
    std::atomic<bool> freeRunning_{false};
    std::atomic<std::int64_t> freeReadings_{0};
    std::atomic<std::uint64_t> transfers_{0};
    CaptionPump pump_;
};

class VirtualOutputDriver final : public Driver {
public:
    VirtualOutputDriver()
        : Driver({"Virtual Output", kSubtypeVirtualOutput, kManufacturerCorvane}, standardDisplayModes()) {}

protected:
    // shared_from_this needs the driver to be owned by a shared_ptr, as makeVirtualOutputDriver
    // arranges. The output's share keeps the driver alive for as long as the output exists.
    std::unique_ptr<Output> createOutput() override { return std::make_unique<VirtualOutput>(shared_from_this()); }
};

}  // namespace

void setVirtualOutputClock(VirtualClock clock) { gClockKind.store(clock); }
VirtualClock virtualOutputClock() { return gClockKind.load(); }

std::shared_ptr<Driver> makeVirtualOutputDriver() { return std::make_shared<VirtualOutputDriver>(); }

}  // namespace platform::videoout
