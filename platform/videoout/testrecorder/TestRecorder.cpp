/*
 * An output driver for tests that logs what its client does and fails, stalls or shifts its clock
 * on request. The driver and its outputs share one Shared block under one mutex: the test sets
 * knobs there, and the outputs append transfers, caption answers, vendor calls and events. During
 * a session, a successful transfer queues its frame slot if a caption hook is installed, and a
 * caption thread puts the question to the hook. The clock either follows host time or moves in
 * steps made by the test or by transfers. Tests can wait for log entries through the shared
 * condition variable.
 */
#include "platform/videoout/TestRecorder.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/system/HostTime.h"
#include "platform/videoout/FrameClock.h"

namespace platform::videoout {

// At least one character must follow the prefix, so plain "AJA" is not matched. The vendor calls
// use this test to decide whether they are answered.
bool isAjaModeName(const std::string& name) { return name.size() >= 4 && name.compare(0, 3, "AJA") == 0; }
bool isBlackmagicModeName(const std::string& name) {
    return name.size() >= 11 && name.compare(0, 10, "Blackmagic") == 0;
}

namespace {

std::vector<DisplayMode> modesFromList(const std::vector<std::uint8_t>& list) {
    std::vector<ListedMode> listed;
    std::vector<DisplayMode> modes;
    // A list that cannot be parsed gives no modes. The driver can still be created, but
    // setDisplayMode and begin then answer badMode.
    if (!parseDisplayModeList(list, &listed)) return modes;
    for (const ListedMode& l : listed) {
        DisplayMode m;
        m.name = l.name;
        m.width = static_cast<std::int32_t>(l.width);
        m.height = static_cast<std::int32_t>(l.height);
        m.pixelType = l.pixelType;
        m.exportTypes = l.exportTypes;
        m.writeDimensions = l.hasDimensions;
        m.writeRefresh = l.hasRefresh;
        m.refreshOverride = l.refresh16_16;
        // The rate is the listed refresh itself (16.16 hertz); 25 Hz when none is listed.
        m.rateNumerator = l.hasRefresh && l.refresh16_16 > 0 ? static_cast<std::uint32_t>(l.refresh16_16) : 25u * 65536u;
        // With this denominator the 16.16 value becomes a plain fraction: 30 Hz is listed as
        // 1966080, and 1966080 / 65536 is 30.
        m.rateDenominator = 65536;
        modes.push_back(std::move(m));
    }
    return modes;
}

// A raw list wins over the given modes, even when it parses to nothing; the standard modes serve
// only when neither is set.
std::vector<DisplayMode> configModes(const RecorderConfig& c) {
    if (!c.rawModeList.empty()) return modesFromList(c.rawModeList);
    if (!c.modes.empty()) return c.modes;
    return standardDisplayModes();
}

}  // namespace

// State common to the driver and all its outputs, held by shared_ptr on both sides. The helper
// methods do not lock: the caller must already hold mutex.
struct TestRecorderDriver::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    RecorderKnobs knobs;
    std::vector<DisplayMode> modes;
    std::int64_t stepped = 0;       // stepped clock value
    std::int64_t clockOffset = 0;   // steps added to every kind of clock
    std::uint64_t transferCount = 0;
    std::uint64_t clockReads = 0;
    // The mode last set on any output of this driver. The driver's own stepping calls use it to
    // size a frame, since they are not tied to an output.
    int lastMode = 1;
    int instances = 0;
    std::vector<TransferRecord> transfers;
    std::vector<CaptionLogRecord> captions;
    std::vector<VendorCallRecord> vendorCalls;
    std::vector<std::string> events;
    KeyerState keyer;

    const DisplayMode& mode(int n) const {
        static const DisplayMode none{};
        return n >= 1 && n <= static_cast<int>(modes.size()) ? modes[static_cast<std::size_t>(n - 1)] : none;
    }
    std::int32_t scaleFor(const DisplayMode& m) const {
        return knobs.clockScale > 0 ? knobs.clockScale : refreshThousandths(m.refresh16_16());
    }
    // With a positive clockScale the clock counts units per second, so a frame lasts scale *
    // denominator / numerator: scale 600 at 25/1 gives 24, scale 30000 at 30000/1001 gives 1001.
    // Otherwise a frame is 1000 units at any rate. A zero numerator gives 1 to avoid dividing by
    // zero.
    std::int64_t unitsPerFrameFor(const DisplayMode& m) const {
        if (knobs.clockScale <= 0) return 1000;
        if (m.rateNumerator == 0) return 1;
        return static_cast<std::int64_t>(std::llround(static_cast<double>(knobs.clockScale) * m.rateDenominator /
                                                       m.rateNumerator));
    }
    void event(std::string text) {
        events.push_back(std::move(text));
        changed.notify_all();
    }
};

namespace {

class RecorderOutput final : public Output {
public:
    RecorderOutput(std::shared_ptr<Driver> driver, std::shared_ptr<TestRecorderDriver::Shared> shared)
        : Output(std::move(driver)), s_(std::move(shared)) {
        std::lock_guard lock(s_->mutex);
        // Numbers start at 1 and count up over the driver's outputs, so log entries of different
        // outputs can be told apart.
        instance_ = ++s_->instances;
        s_->event("open " + std::to_string(instance_));
        resetClockLocked(s_->mode(displayMode()));
    }

    ~RecorderOutput() override {
        // Must come before the lock, because onEnd locks the same mutex. It also puts "end" ahead
        // of "close" in the event log.
        endIfBegun();
        std::lock_guard lock(s_->mutex);
        s_->event("close " + std::to_string(instance_));
    }

    bool hasClock() const override {
        std::lock_guard lock(s_->mutex);
        return s_->knobs.clock != RecorderClock::none;
    }

    Status readClock(ClockReading* reading) override {
        std::lock_guard lock(s_->mutex);
        if (s_->knobs.clock == RecorderClock::none) return Status::noClock;
        // Readings are numbered from 0 across all outputs, and clockReadErrors names them by that
        // number. A reading refused for lack of a clock is not counted. On a requested failure the
        // value and scale are still filled in.
        const std::uint64_t read = s_->clockReads++;
        reading->value = clockValueLocked();
        reading->scale = s_->scaleFor(currentMode());
        return s_->knobs.clockReadErrors.count(read) ? Status::clockReadFailed : Status::ok;
    }

    Status frameBuffer(FrameBufferInfo* info) override {
        bool missing, wide;
        {
            std::lock_guard lock(s_->mutex);
            missing = s_->knobs.missingFrameBuffer;
            wide = s_->knobs.thirtyTwoBitBuffer;
        }
        if (missing) return Status::noFrameBuffer;
        const Status st = Output::frameBuffer(info);
        // Reports a 32-bit ARGB buffer whatever the mode's own format, with rows recomputed to
        // match: a 720 wide mode gets 2880 bytes.
        if (st == Status::ok && wide) {
            info->pixelFormat = kPixelARGB;
            info->bitsPerPixel = 32;
            info->rowBytes = info->width * 4;
        }
        return st;
    }

    // Logs the attempt whatever its outcome, then wakes the waiting tests. The order inside
    // matters: a requested clock step comes before the clock is read, and the advance for the
    // frame and for lateness comes after, so those two show only in later readings.
    Status transfer(const Surface& frame) override {
        std::chrono::nanoseconds delay{0};
        TransferRecord r;
        {
            std::lock_guard lock(s_->mutex);
            // Counts attempts from 0 over all outputs, failed ones included. The knobs that pick
            // out single transfers use this index.
            r.index = s_->transferCount++;
            r.instance = instance_;
            r.hostNanos = platform::system::hostTimeNanos();
            const RecorderKnobs& k = s_->knobs;
            if (auto step = k.clockStepAtTransfer.find(r.index); step != k.clockStepAtTransfer.end())
                s_->clockOffset += step->second;
            const DisplayMode& m = currentMode();
            r.clockScale = s_->scaleFor(m);
            if (k.clock == RecorderClock::none) {
                r.clockValue = 0;
                // Without a clock the slot comes from the host time passed since the session
                // began.
                r.slot = slotAt(r.hostNanos - beginNanos_, m.rateNumerator, m.rateDenominator ? m.rateDenominator : 1);
            } else {
                r.clockValue = clockValueLocked();
                const std::int64_t upf = s_->unitsPerFrameFor(m);
                // Rounds to the nearest frame: at 1000 units per frame, 2400 falls in slot 2 and
                // 2600 in slot 3.
                r.slot = static_cast<std::int64_t>(std::floor(static_cast<double>(r.clockValue) / upf + 0.5));
            }
            r.pixelFormat = frame.pixelFormat;
            r.width = frame.width;
            r.height = frame.height;
            r.rowBytes = frame.rowBytes;
            const int bpp = bytesPerPixel(frame.pixelFormat);
            // The first matching reason wins: a missing session hides a bad surface, and a bad
            // surface hides a requested failure.
            if (!begun()) r.result = Status::notBegun;
            else if (!frame.pixels || bpp == 0 || frame.width <= 0 || frame.height <= 0 || frame.rowBytes < frame.width * bpp)
                r.result = Status::badSurface;
            else if (k.failingTransfers.count(r.index)) r.result = Status::transferFailed;
            // A transfer made to fail by failingTransfers still gets its digest, so a test can
            // tell which picture was lost.
            if (r.result != Status::badSurface && frame.pixels && bpp > 0) {
                r.digest = frameDigest(frame);
                if (k.keepFrameCopies) {
                    const std::size_t rowLen = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(bpp);
                    // The copy is packed: row y starts at rowLen * y, and the padding of the
                    // source rows is left out.
                    r.bytes.resize(rowLen * static_cast<std::size_t>(frame.height));
                    for (std::int32_t y = 0; y < frame.height; ++y)
                        std::memcpy(r.bytes.data() + rowLen * static_cast<std::size_t>(y),
                                    static_cast<const std::uint8_t*>(frame.pixels) +
                                        static_cast<std::ptrdiff_t>(y) * frame.rowBytes,
                                    rowLen);
                }
            }
            // With framesPerTransfer at 1 and 1000 units per frame, three transfers on a stepped
            // clock starting at 0 record 0, 1000 and 2000.
            if (k.framesPerTransfer != 0) s_->stepped += k.framesPerTransfer * s_->unitsPerFrameFor(m);
            if (auto late = k.lateTransfers.find(r.index); late != k.lateTransfers.end()) {
                s_->stepped += late->second;
                delay = k.lateTransferDelay;
            }
            s_->transfers.push_back(r);
            s_->changed.notify_all();
        }
        if (r.result == Status::ok) transferred_.store(true, std::memory_order_release);
        if (r.result == Status::ok && hook_.installed()) {
            // Taken only after s_->mutex has been released. The two locks are never held together
            // in this class, so they cannot deadlock against each other; keep it that way.
            std::lock_guard lock(queueMutex_);
            pending_.push_back(r.slot);
            queueWake_.notify_one();
        }
        // Sleeps with no lock held, so the caption thread and waiting tests carry on. The record
        // is already in the log by now, while the caller is still held up.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        return r.result;
    }

    Status setCaptionCallback(CaptionCallback callback, void* reference) override {
        {
            std::lock_guard lock(s_->mutex);
            // A refusal leaves a previously installed hook in place.
            if (s_->knobs.refuseCaptionHook) {
                s_->event("caption hook refused " + std::to_string(instance_));
                return Status::refused;
            }
            s_->event(std::string(callback ? "caption hook " : "caption hook removed ") + std::to_string(instance_));
        }
        // Called without s_->mutex, because set can wait for a running callback, and that callback
        // may itself call a driver method that needs the mutex.
        hook_.set(callback, reference);
        return Status::ok;
    }

    // Vendor calls: logged always, answered for the family of the current mode.
    Status getEchoPortParams(std::uint32_t* out) override {
        // The echo port value is always given as 0, and a null pointer is accepted.
        return vendor(VendorSelector::getEchoPortParams, {}, Family::aja, [&](TestRecorderDriver::KeyerState&) {
            if (out) *out = 0;
        });
    }
    Status setTimeCode(std::uint32_t a, std::uint32_t b) override {
        return vendor(VendorSelector::setTimeCode, {a, b}, Family::aja, [](TestRecorderDriver::KeyerState&) {});
    }
    Status setDownstreamKeyerMode(std::uint32_t mode, std::uint32_t level, std::uint32_t third) override {
        return vendor(VendorSelector::setDownstreamKeyerMode, {mode, level, third}, Family::aja,
                      [&](TestRecorderDriver::KeyerState& k) {
                          k.mode = mode;
                          k.level = level;
                          k.third = third;
                      });
    }
    Status getDownstreamKeyerMode(std::uint32_t* mode, std::uint32_t* level, std::uint32_t* third) override {
        // The final true asks vendor to log the values handed back, as this call has no input
        // arguments to show.
        return vendor(VendorSelector::getDownstreamKeyerMode, {}, Family::aja, [&](TestRecorderDriver::KeyerState& k) {
            if (mode) *mode = k.mode;
            if (level) *level = k.level;
            if (third) *third = k.third;
        }, true);
    }
    Status setDownstreamKeyerAudioMode(std::uint32_t audioMode) override {
        return vendor(VendorSelector::setDownstreamKeyerAudioMode, {audioMode}, Family::aja,
                      [&](TestRecorderDriver::KeyerState& k) { k.audioMode = audioMode; });
    }
    Status getDownstreamKeyerAudioMode(std::uint32_t* audioMode) override {
        return vendor(VendorSelector::getDownstreamKeyerAudioMode, {}, Family::aja,
                      [&](TestRecorderDriver::KeyerState& k) {
                          if (audioMode) *audioMode = k.audioMode;
                      }, true);
    }
    Status getCurrentFrameTime(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override {
        return vendor(VendorSelector::getCurrentFrameTime, {a, b, c, d}, Family::aja, [](TestRecorderDriver::KeyerState&) {});
    }
    Status keyerOn(std::uint8_t external) override {
        return vendor(VendorSelector::keyerOn, {external}, Family::blackmagic, [&](TestRecorderDriver::KeyerState& k) {
            k.blackmagicOn = true;
            k.blackmagicExternal = external != 0;
        });
    }
    Status keyerOff() override {
        // Only the on flag changes; the external flag and the blend value keep their last setting.
        return vendor(VendorSelector::keyerOff, {}, Family::blackmagic,
                      [](TestRecorderDriver::KeyerState& k) { k.blackmagicOn = false; });
    }
    Status keyerSetBlendValue(std::uint8_t blend) override {
        return vendor(VendorSelector::keyerSetBlendValue, {blend}, Family::blackmagic,
                      [&](TestRecorderDriver::KeyerState& k) { k.blend = blend; });
    }

protected:
    Status onSetDisplayMode(int modeNumber) override {
        std::lock_guard lock(s_->mutex);
        s_->lastMode = modeNumber;
        s_->event("mode " + std::to_string(instance_) + " " + std::to_string(modeNumber));
        // Looks the mode up by number because currentMode() changes only after this hook returns
        // ok.
        resetClockLocked(s_->mode(modeNumber));
        return Status::ok;
    }

    Status onBegin() override {
        {
            std::lock_guard lock(s_->mutex);
            // Returns before the thread is started, so there is nothing to stop; Output::begin
            // gives the claim back.
            if (s_->knobs.busyBegin) {
                s_->event("busy " + std::to_string(instance_));
                return Status::busy;
            }
            s_->event("begin " + std::to_string(instance_) + " " + clientName());
            resetClockLocked(currentMode());
            beginNanos_ = platform::system::hostTimeNanos();
        }
        {
            // Clears what an earlier session left behind. With stopping_ still true the new
            // caption thread would quit as soon as its queue was empty, and old slots would be
            // asked again.
            std::lock_guard lock(queueMutex_);
            stopping_ = false;
            pending_.clear();
        }
        transferred_.store(false, std::memory_order_release);
        // Started last, when the queue and flags it reads are ready.
        captionThread_ = std::thread([this] { captionLoop(); });
        return Status::ok;
    }

    Status onEnd() override {
        {
            // The flag is set under the lock that the waiting thread uses for its check, so the
            // wake-up cannot fall between check and sleep.
            std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        queueWake_.notify_all();
        // Joins without holding a lock, since the loop needs both mutexes to finish. Slots still
        // queued are asked first, so their captions are logged before the "end" event.
        if (captionThread_.joinable()) captionThread_.join();
        std::lock_guard lock(s_->mutex);
        s_->event("end " + std::to_string(instance_));
        return Status::ok;
    }

private:
    enum class Family { aja, blackmagic };

    // Common path of the vendor calls. The call is logged even when the current mode's name
    // belongs to the other family or to none; it is then unimplemented and apply is not run. The
    // keyer state lives in Shared, so it is common to all outputs and outlasts a session. apply
    // runs with s_->mutex held and must not lock it again.
    template <typename Apply>
    Status vendor(VendorSelector selector, std::vector<std::uint32_t> args, Family family, Apply apply,
                  bool logOuts = false) {
        std::lock_guard lock(s_->mutex);
        VendorCallRecord r;
        r.selector = selector;
        r.modeName = currentMode().name;
        const bool answered = family == Family::aja ? isAjaModeName(r.modeName) : isBlackmagicModeName(r.modeName);
        r.result = answered ? Status::ok : Status::unimplemented;
        if (answered) apply(s_->keyer);
        // Replaces the logged arguments with the values returned. An unanswered call returned
        // none, so its list stays empty.
        if (logOuts && answered) {
            if (selector == VendorSelector::getDownstreamKeyerMode) args = {s_->keyer.mode, s_->keyer.level, s_->keyer.third};
            else if (selector == VendorSelector::getDownstreamKeyerAudioMode) args = {s_->keyer.audioMode};
        }
        r.arguments = std::move(args);
        s_->vendorCalls.push_back(std::move(r));
        s_->changed.notify_all();
        return answered ? Status::ok : Status::unimplemented;
    }

    // The output thread reads `installed` without the lock, which the caption thread holds
    // while it asks: a transfer never waits for a caption question.
    struct Hook {
        // Waits for a question in progress, so after it returns the old callback is no longer
        // running and its reference can be released. For the same reason a callback must not
        // replace the hook from within itself.
        void set(CaptionCallback c, void* r) {
            std::lock_guard lock(m);
            callback = c;
            reference = r;
            present.store(c != nullptr, std::memory_order_release);
        }
        bool installed() const { return present.load(std::memory_order_acquire); }
        bool ask(std::int64_t slot, CaptionRecord* record) const {
            std::lock_guard lock(m);
            // Checked again under the lock, because the hook may have been removed after the slot
            // was queued. The caption is then logged with hookInstalled false.
            if (!callback) return false;
            callback(reference, slot, record);
            return true;
        }
        mutable std::mutex m;
        CaptionCallback callback = nullptr;
        void* reference = nullptr;
        std::atomic<bool> present{false};
    };

    // Runs on the session's caption thread and asks for one slot per pass. Real slots go first, in
    // transfer order. When the queue is empty it may ask for kBlackSlot, but only with the knob
    // on, a hook installed and no successful transfer yet in this session.
    void captionLoop() {
        for (;;) {
            std::int64_t slot;
            {
                bool black = false;
                {
                    std::lock_guard knobs(s_->mutex);
                    black = s_->knobs.askBlackSlots;
                }
                black = black && !transferred_.load(std::memory_order_acquire);
                std::unique_lock lock(queueMutex_);
                // The timeout serves two ends: it paces the black questions at about 5 ms, and it
                // makes the loop look at the knob again at least every 50 ms when idle, since
                // setKnobs does not wake it.
                queueWake_.wait_for(lock, std::chrono::milliseconds(black ? 5 : 50),
                                    [this] { return stopping_ || !pending_.empty(); });
                if (pending_.empty()) {
                    // Tested only once the queue is empty, so stopping does not drop queued slots.
                    if (stopping_) return;
                    if (!black || !hook_.installed()) continue;
                    slot = kBlackSlot;
                } else {
                    slot = pending_.front();
                    pending_.pop_front();
                }
            }
            CaptionLogRecord log;
            log.slot = slot;
            // The queue lock is already released here, so a slow callback does not hold up a
            // transfer.
            log.hookInstalled = hook_.ask(slot, &log.record);
            std::lock_guard lock(s_->mutex);
            s_->captions.push_back(log);
            s_->changed.notify_all();
        }
    }

    // Caller holds s_->mutex.
    void resetClockLocked(const DisplayMode& m) {
        // Rebuilds only this output's host-time clock. The stepped value and the offset in Shared
        // are left alone, so a stepped clock carries on across mode changes and sessions.
        if (s_->knobs.clockScale > 0) clock_ = FrameClock::secondsLocked(s_->knobs.clockScale);
        else clock_ = FrameClock::frameLocked(m.rateNumerator, m.rateDenominator ? m.rateDenominator : 1,
                                              refreshThousandths(m.refresh16_16()));
        clock_.setDriftPpm(s_->knobs.driftPpm);
        clock_.setAnchor(platform::system::hostTimeNanos());
    }

    // Caller holds s_->mutex. The clock offset is added to stepped and host-time values alike.
    std::int64_t clockValueLocked() const {
        if (s_->knobs.clock == RecorderClock::stepped) return s_->stepped + s_->clockOffset;
        // Works on a copy so that the drift knob as it stands now applies to the reading, while
        // clock_ keeps its settings in this const method.
        FrameClock c = clock_;
        c.setDriftPpm(s_->knobs.driftPpm);
        return c.valueAt(platform::system::hostTimeNanos()) + s_->clockOffset;
    }

    std::shared_ptr<TestRecorderDriver::Shared> s_;
    int instance_ = 0;
    FrameClock clock_;
    std::uint64_t beginNanos_ = 0;
    Hook hook_;
    // Guards pending_ and stopping_, and is the mutex that queueWake_ waits on.
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<std::int64_t> pending_;
    bool stopping_ = false;
    std::atomic<bool> transferred_{false};  // a transfer of this session succeeded
    std::thread captionThread_;
};

}  // namespace

TestRecorderDriver::TestRecorderDriver(RecorderConfig config)
    : Driver({config.name, config.subtype, config.manufacturer}, configModes(config)),
      shared_(std::make_shared<Shared>()) {
    // Clients get the configured bytes unchanged instead of a list rebuilt from the parsed modes,
    // so a damaged list reaches them as it is.
    if (!config.rawModeList.empty()) atoms_ = config.rawModeList;
    shared_->knobs = config.knobs;
    // Copied so that the outputs can look modes up by the same numbers through Shared.
    shared_->modes = modes();
}

TestRecorderDriver::~TestRecorderDriver() = default;

std::shared_ptr<TestRecorderDriver> TestRecorderDriver::create(RecorderConfig config) {
    // The driver must be owned by a shared_ptr, because createOutput calls shared_from_this.
    return std::make_shared<TestRecorderDriver>(std::move(config));
}

std::unique_ptr<Output> TestRecorderDriver::createOutput() {
    return std::make_unique<RecorderOutput>(shared_from_this(), shared_);
}

Status TestRecorderDriver::displayModeList(std::vector<std::uint8_t>* atoms) const {
    {
        std::lock_guard lock(shared_->mutex);
        // On a requested failure *atoms is left untouched. The modes themselves stay usable.
        if (shared_->knobs.modeListFails) return Status::modeListFailed;
    }
    return Driver::displayModeList(atoms);
}

RecorderKnobs TestRecorderDriver::knobs() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->knobs;
}

// Replaces the whole set. To change one knob, take knobs(), alter the copy and pass it back;
// otherwise the others are overwritten too.
void TestRecorderDriver::setKnobs(const RecorderKnobs& knobs) {
    std::lock_guard lock(shared_->mutex);
    shared_->knobs = knobs;
}

void TestRecorderDriver::advanceFrames(std::int64_t frames) {
    std::lock_guard lock(shared_->mutex);
    // Frames are sized by the last mode set: with clockScale 600 at 25 fps, 3 frames add 3 * 24 =
    // 72 units. Readings show this only when the clock kind is stepped.
    shared_->stepped += frames * shared_->unitsPerFrameFor(shared_->mode(shared_->lastMode));
    shared_->changed.notify_all();
}

void TestRecorderDriver::advanceUnits(std::int64_t units) {
    std::lock_guard lock(shared_->mutex);
    shared_->stepped += units;
    shared_->changed.notify_all();
}

void TestRecorderDriver::setClockValue(std::int64_t value) {
    std::lock_guard lock(shared_->mutex);
    // Offsets from earlier clock steps stay in force: after a step of 500, setting 2000 makes the
    // clock read 2500.
    shared_->stepped = value;
    shared_->changed.notify_all();
}

// Gives the stepped value plus offset even when the outputs are running on host time.
std::int64_t TestRecorderDriver::clockValue() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->stepped + shared_->clockOffset;
}

std::int64_t TestRecorderDriver::unitsPerFrame() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->unitsPerFrameFor(shared_->mode(shared_->lastMode));
}

std::vector<TransferRecord> TestRecorderDriver::transfers() const {
    std::lock_guard lock(shared_->mutex);
    // Returns a copy made under the lock, so the caller can go through it while transfers
    // continue. The other log getters work the same way.
    return shared_->transfers;
}

std::vector<CaptionLogRecord> TestRecorderDriver::captions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->captions;
}

std::vector<VendorCallRecord> TestRecorderDriver::vendorCalls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->vendorCalls;
}

std::vector<std::string> TestRecorderDriver::events() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
}

// Empties the logs but not the counters: after five transfers the next one still has index 5. The
// keyer state, the clock and the instance numbers are kept as well.
void TestRecorderDriver::clearLogs() {
    std::lock_guard lock(shared_->mutex);
    shared_->transfers.clear();
    shared_->captions.clear();
    shared_->vendorCalls.clear();
    shared_->events.clear();
}

bool TestRecorderDriver::waitForTransfers(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // Returns at once if the log is already long enough, and false if the time runs out. Failed
    // transfers count too, and n is measured against what the log holds since the last clearLogs.
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->transfers.size() >= n; });
}

bool TestRecorderDriver::waitForCaptions(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // Counts logged answers, including black slots and questions that found no hook.
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->captions.size() >= n; });
}

TestRecorderDriver::KeyerState TestRecorderDriver::keyerState() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->keyer;
}

}  // namespace platform::videoout
