/*
 * Holds what the output drivers have in common: the session rules of Output, the exclusive claim
 * of Driver and the process-wide Registry. A caller finds a driver in the registry, opens an
 * Output from it, sets a mode and begins a session; begin takes the driver's claim before the
 * onBegin hook runs, and end gives it back after onEnd. Mode numbers start at 1, and a number
 * outside the driver's list counts as no mode. The caption and vendor calls answer refused or
 * unimplemented unless a derived output overrides them.
 */
#include "platform/videoout/VideoOut.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace platform::videoout {

const char* statusText(Status status) {
    switch (status) {
        case Status::ok: return "no error";
        case Status::busy: return "the output is in use by another session";
        case Status::notBegun: return "no output session";
        case Status::badMode: return "no such display mode, or the mode cannot change now";
        case Status::noClock: return "the output has no clock";
        case Status::clockReadFailed: return "the output clock could not be read";
        case Status::noFrameBuffer: return "the output has no frame buffer";
        case Status::badSurface: return "the frame does not fit the output's frame buffer";
        case Status::transferFailed: return "the frame could not be transferred";
        case Status::refused: return "the output does not take this";
        case Status::unimplemented: return "the output does not implement this call";
        case Status::ioError: return "the output could not write its file";
        case Status::duplicate: return "an output driver with that subtype is registered";
        case Status::badArgument: return "bad argument";
        case Status::modeListFailed: return "the display-mode list could not be read";
    }
    return "unknown status";
}

int bytesPerPixel(std::uint32_t pixelFormat) {
    if (pixelFormat == kPixel2vuy) return 2;
    if (pixelFormat == kPixelARGB) return 4;
    return 0;
}

// Hashes the pixel bytes row by row with xor and multiply, so the result depends on their order.
// Padding after width * bpp bytes is skipped: the same picture with different rowBytes gives the
// same digest. A surface without pixels, size or known format returns the start value.
std::uint64_t frameDigest(const Surface& s) {
    std::uint64_t h = 1469598103934665603ULL;
    const int bpp = bytesPerPixel(s.pixelFormat);
    if (!s.pixels || bpp == 0 || s.width <= 0 || s.height <= 0) return h;
    const auto* base = static_cast<const std::uint8_t*>(s.pixels);
    const std::size_t rowLen = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(bpp);
    for (std::int32_t y = 0; y < s.height; ++y) {
        // The row offset is computed in pointer-sized arithmetic, since y * rowBytes could leave
        // the 32-bit range on a very large surface.
        const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * s.rowBytes;
        for (std::size_t x = 0; x < rowLen; ++x) {
            h ^= row[x];
            h *= 1099511628211ULL;
        }
    }
    return h;
}

// ---- Output ----

Output::Output(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}

Output::~Output() {
    // A derived driver ends its session in its own destructor (endIfBegun); this only makes
    // sure the claim never outlives the instance.
    if (begun_) {
        begun_ = false;
        driver_->releaseClaim();
    }
}

// For destructors of derived classes. end() calls the virtual onEnd, which must run while the
// derived members still exist; once ~Output is running, the override can no longer be reached.
void Output::endIfBegun() {
    if (begun_) end();
}

void Output::setClientName(std::string_view name) { clientName_.assign(name); }

Status Output::setDisplayMode(int modeNumber) {
    if (begun_) return Status::badMode;
    if (modeNumber < 1 || modeNumber > driver_->modeCount()) return Status::badMode;
    // mode_ is updated only after the hook accepts. While onSetDisplayMode runs, currentMode()
    // still gives the old mode, so an override must work from the number it is passed.
    const Status s = onSetDisplayMode(modeNumber);
    if (s == Status::ok) mode_ = modeNumber;
    return s;
}

const DisplayMode& Output::currentMode() const {
    static const DisplayMode none{};
    if (mode_ < 1 || mode_ > driver_->modeCount()) return none;
    return driver_->modes()[static_cast<std::size_t>(mode_ - 1)];
}

Status Output::begin() {
    if (begun_) return Status::busy;
    if (mode_ < 1 || mode_ > driver_->modeCount()) return Status::badMode;
    // The claim comes after the cheap checks, so those returns have nothing to undo. From here on
    // a failing onBegin must give the claim back, or no output of this driver could begin again.
    if (!driver_->tryClaim()) return Status::busy;
    const Status s = onBegin();
    if (s != Status::ok) {
        driver_->releaseClaim();
        return s;
    }
    begun_ = true;
    return Status::ok;
}

Status Output::end() {
    if (!begun_) return Status::notBegun;
    // The session closes even when onEnd reports an error; the status is only passed on. The claim
    // goes last, so another output cannot begin while this one is still shutting down.
    const Status s = onEnd();
    begun_ = false;
    driver_->releaseClaim();
    return s;
}

// Works from the mode alone and needs no session. For a 1920 wide mode whose frames are kPixel2vuy
// it gives 16 bits per pixel and 3840 bytes per row; for kPixelARGB, 32 bits and 7680 bytes.
Status Output::frameBuffer(FrameBufferInfo* info) {
    const DisplayMode& m = currentMode();
    if (m.width <= 0 || m.height <= 0) return Status::noFrameBuffer;
    info->width = m.width;
    info->height = m.height;
    info->pixelFormat = m.framePixelFormat();
    info->bitsPerPixel = bytesPerPixel(info->pixelFormat) * 8;
    info->rowBytes = m.width * bytesPerPixel(info->pixelFormat);
    return Status::ok;
}

Status Output::setCaptionCallback(CaptionCallback, void*) { return Status::refused; }
Status Output::getEchoPortParams(std::uint32_t*) { return Status::unimplemented; }
Status Output::setTimeCode(std::uint32_t, std::uint32_t) { return Status::unimplemented; }
Status Output::setDownstreamKeyerMode(std::uint32_t, std::uint32_t, std::uint32_t) { return Status::unimplemented; }
Status Output::getDownstreamKeyerMode(std::uint32_t*, std::uint32_t*, std::uint32_t*) { return Status::unimplemented; }
Status Output::setDownstreamKeyerAudioMode(std::uint32_t) { return Status::unimplemented; }
Status Output::getDownstreamKeyerAudioMode(std::uint32_t*) { return Status::unimplemented; }
Status Output::getCurrentFrameTime(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return Status::unimplemented;
}
Status Output::keyerOn(std::uint8_t) { return Status::unimplemented; }
Status Output::keyerOff() { return Status::unimplemented; }
Status Output::keyerSetBlendValue(std::uint8_t) { return Status::unimplemented; }

// ---- Driver ----

Driver::Driver(DriverIdentity identity, std::vector<DisplayMode> modes)
    : identity_(std::move(identity)), modes_(std::move(modes)) {
    // Longer names are cut to 255 bytes, and findByName then matches only the shortened form.
    if (identity_.name.size() > 255) identity_.name.resize(255);
    atoms_ = buildDisplayModeList(modes_);
}

Status Driver::displayModeList(std::vector<std::uint8_t>* atoms) const {
    *atoms = atoms_;
    return Status::ok;
}

Status Driver::open(std::unique_ptr<Output>* out) {
    if (!out) return Status::badArgument;
    *out = createOutput();
    // A null result from createOutput is also reported as badArgument, and it has already replaced
    // what *out held.
    return *out ? Status::ok : Status::badArgument;
}

bool Driver::tryClaim() {
    bool expected = false;
    // The exchange succeeds only from false to true, so of several outputs racing to begin, one
    // wins and the others get false without waiting.
    return claimed_.compare_exchange_strong(expected, true);
}

void Driver::releaseClaim() { claimed_.store(false); }

// ---- Registry ----

namespace {

// Guards the sink and its context as a pair, so a message never reaches a new sink with the old
// context.
std::mutex gLogMutex;
LogSink gLogSink = nullptr;
void* gLogContext = nullptr;

}  // namespace

Registry& Registry::shared() {
    // The registry is never deleted, so it can still be used while other statics are destroyed.
    // Nothing called from this initialiser may call shared() itself, because the static is not
    // ready yet.
    static Registry* registry = [] {
        auto* r = new Registry;
        r->addBuiltInDrivers();
        return r;
    }();
    return *registry;
}

std::size_t Registry::count() const {
    std::lock_guard lock(mutex_);
    return drivers_.size();
}

std::shared_ptr<Driver> Registry::driverAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index past the end gives null, which matters because the list can shrink between count()
    // and this call. The returned shared pointer keeps the driver alive even if it is removed
    // afterwards.
    return index < drivers_.size() ? drivers_[index] : nullptr;
}

std::shared_ptr<Driver> Registry::findBySubtype(std::uint32_t subtype) const {
    std::lock_guard lock(mutex_);
    for (const auto& d : drivers_)
        if (d->identity().subtype == subtype) return d;
    return nullptr;
}

std::shared_ptr<Driver> Registry::findByName(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& d : drivers_)
        if (d->identity().name == name) return d;
    return nullptr;
}

Status Registry::add(std::shared_ptr<Driver> driver) {
    if (!driver) return Status::badArgument;
    // The duplicate check and the insertion share one lock, so two threads cannot both register
    // the same subtype.
    std::lock_guard lock(mutex_);
    for (const auto& d : drivers_)
        if (d->identity().subtype == driver->identity().subtype) return Status::duplicate;
    drivers_.push_back(std::move(driver));
    return Status::ok;
}

bool Registry::remove(const Driver* driver) {
    std::lock_guard lock(mutex_);
    for (auto it = drivers_.begin(); it != drivers_.end(); ++it) {
        if (it->get() == driver) {
            drivers_.erase(it);
            return true;
        }
    }
    return false;
}

void Registry::clear() {
    std::lock_guard lock(mutex_);
    drivers_.clear();
}

// Can be repeated, for example after clear(), and then adds only what is absent. It takes no lock
// itself because findBySubtype and add each lock mutex_; if another thread registers the subtype
// in between, add answers duplicate.
void Registry::addBuiltInDrivers() {
    if (!findBySubtype(kSubtypeVirtualOutput)) add(makeVirtualOutputDriver());
    if (!findBySubtype(kSubtypeMovieFileOutput)) add(makeMovieFileOutputDriver());
}

void Registry::setLogSink(LogSink sink, void* context) {
    std::lock_guard lock(gLogMutex);
    gLogSink = sink;
    gLogContext = context;
}

void Registry::log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut and stays terminated. Formatting happens before the lock
    // to keep the locked part short.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard lock(gLogMutex);
    // The sink runs with gLogMutex held. It must not call log or setLogSink, which would deadlock;
    // in return, once setLogSink has returned, the previous sink is no longer running.
    if (gLogSink) gLogSink(gLogContext, line);
    else std::fprintf(stderr, "%s\n", line);
}

}  // namespace platform::videoout
