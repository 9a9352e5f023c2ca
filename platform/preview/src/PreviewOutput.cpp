// "Preview Window": the frame clock of "Virtual Output"; each frame is copied into the session's
// three buffers on the output thread and shown by the driver's window on the main thread.
#include "platform/preview/PreviewOutput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "platform/preview/LatestFrame.h"
#include "platform/preview/PreviewWindow.h"
#include "platform/system/HostTime.h"
#include "platform/videoout/FrameClock.h"

namespace platform::preview {

namespace vo = platform::videoout;

namespace {

// The shape the picture is shown in: standard-definition frames are 4:3 pictures of non-square
// pixels, every other standard has square pixels.
double displayAspectOf(const vo::DisplayMode& m) {
    if (m.width == 720 && (m.height == 576 || m.height == 486)) return 4.0 / 3.0;
    return m.height > 0 ? static_cast<double>(m.width) / m.height : 16.0 / 9.0;
}

// Half a frame, so that no frame waits more than half a frame to be seen.
int pollMillisecondsOf(const vo::DisplayMode& m) {
    if (m.rateNumerator == 0) return 20;
    const double frameMs = 1000.0 * m.rateDenominator / m.rateNumerator;
    return std::clamp(static_cast<int>(frameMs / 2), 5, 20);
}

class PreviewDriver final : public vo::Driver {
public:
    PreviewDriver() : Driver({kPreviewOutputName, kSubtypePreviewWindow, vo::kManufacturerCorvane}, vo::standardDisplayModes()) {}

    ~PreviewDriver() override {
        // The last owner may be an engine thread: the window goes on its own thread.
        if (window_ == nullptr) return;
        if (QThread::currentThread() == window_->thread())
            delete window_;
        else
            window_->deleteLater();
    }

    PreviewWindow* window() const { return window_; }

    // Control thread: the window shows the session (made first, in a program with windows).
    void sessionBegan(std::shared_ptr<LatestFrame> frames, const vo::DisplayMode& mode) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        std::weak_ptr<PreviewDriver> self = std::static_pointer_cast<PreviewDriver>(shared_from_this());
        QMetaObject::invokeMethod(
            application,
            [self, frames = std::move(frames), name = QString::fromStdString(mode.name),
             aspect = displayAspectOf(mode), poll = pollMillisecondsOf(mode)] {
                const std::shared_ptr<PreviewDriver> driver = self.lock();
                if (!driver || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
                if (driver->window_ == nullptr) driver->window_ = new PreviewWindow;
                driver->window_->beginSession(frames, name, aspect, poll);
            },
            Qt::QueuedConnection);
    }

    void sessionEnded(std::shared_ptr<LatestFrame> frames) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        std::weak_ptr<PreviewDriver> self = std::static_pointer_cast<PreviewDriver>(shared_from_this());
        QMetaObject::invokeMethod(
            application,
            [self, frames = std::move(frames)] {
                const std::shared_ptr<PreviewDriver> driver = self.lock();
                if (driver && driver->window_ != nullptr) driver->window_->endSession(frames);
            },
            Qt::QueuedConnection);
    }

protected:
    std::unique_ptr<vo::Output> createOutput() override;

private:
    PreviewWindow* window_ = nullptr;  // main thread only (and the destructor)
};

class PreviewOutput final : public vo::Output {
public:
    explicit PreviewOutput(std::shared_ptr<vo::Driver> driver) : Output(std::move(driver)) { resetClock(currentMode()); }
    ~PreviewOutput() override { endIfBegun(); }

    vo::Status readClock(vo::ClockReading* reading) override {
        reading->value = clock_.valueAt(platform::system::hostTimeNanos());
        reading->scale = clock_.scale();
        return vo::Status::ok;
    }

    vo::Status transfer(const vo::Surface& frame) override {
        if (!active_.load(std::memory_order_acquire)) return vo::Status::notBegun;
        if (!frames_->publish(frame)) return vo::Status::badSurface;
        transfers_.fetch_add(1, std::memory_order_relaxed);
        return vo::Status::ok;
    }

    vo::OutputStatistics statistics() const override {
        vo::OutputStatistics s;
        s.transfers = transfers_.load(std::memory_order_relaxed);
        return s;
    }

protected:
    vo::Status onSetDisplayMode(int modeNumber) override {
        resetClock(driver().modes()[static_cast<std::size_t>(modeNumber - 1)]);
        return vo::Status::ok;
    }

    vo::Status onBegin() override {
        const vo::DisplayMode& m = currentMode();
        try {
            frames_ = std::make_shared<LatestFrame>(m.width, m.height, m.framePixelFormat());
        } catch (const std::bad_alloc&) {
            frames_.reset();
            return vo::Status::noMemory;
        }
        resetClock(m);
        transfers_.store(0, std::memory_order_relaxed);
        active_.store(true, std::memory_order_release);
        previewDriver().sessionBegan(frames_, m);
        return vo::Status::ok;
    }

    vo::Status onEnd() override {
        active_.store(false, std::memory_order_release);
        // The buffers stay until the next session or the instance goes: an output thread still
        // inside transfer() keeps writing into memory that exists.
        previewDriver().sessionEnded(frames_);
        return vo::Status::ok;
    }

private:
    PreviewDriver& previewDriver() { return static_cast<PreviewDriver&>(const_cast<vo::Driver&>(driver())); }

    // The card's clock restarts at 0 when its mode is set and when a session begins.
    void resetClock(const vo::DisplayMode& m) {
        clock_ = vo::FrameClock::frameLocked(m.rateNumerator, m.rateDenominator,
                                             vo::refreshThousandths(m.refresh16_16()));
        clock_.setAnchor(platform::system::hostTimeNanos());
    }

    vo::FrameClock clock_;
    std::shared_ptr<LatestFrame> frames_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint64_t> transfers_{0};
};

std::unique_ptr<vo::Output> PreviewDriver::createOutput() { return std::make_unique<PreviewOutput>(shared_from_this()); }

}  // namespace

vo::Status registerPreviewOutput() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    vo::Registry& registry = vo::Registry::shared();
    if (registry.findBySubtype(kSubtypePreviewWindow)) return vo::Status::ok;
    return registry.add(makePreviewOutputDriver());
}

std::shared_ptr<vo::Driver> makePreviewOutputDriver() { return std::make_shared<PreviewDriver>(); }

PreviewWindow* previewWindowOf(const vo::Driver& driver) {
    const auto* preview = dynamic_cast<const PreviewDriver*>(&driver);
    return preview != nullptr ? preview->window() : nullptr;
}

}  // namespace platform::preview
