// "Movie File Output": the frame clock of "Virtual Output", and every session (begin..end)
// recorded as an uncompressed QuickTime movie, one movie frame per output slot.
//
// The output thread copies each frame into a preallocated ring and returns; a writer thread of
// the session takes the frames in order, fills slots that got no frame with the previous frame,
// asks the caption hook once per slot and writes the movie. When the ring is full the frame is
// not recorded (its slot repeats the previous frame), counted, and the writer logs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "CaptionPump.h"
#include "MovieWriter.h"
#include "platform/system/DeviceClockScale.h"
#include "platform/system/HostTime.h"
#include "platform/system/RecordingFolder.h"
#include "platform/videoout/FrameClock.h"
#include "platform/videoout/VideoOut.h"

namespace platform::videoout {

namespace {

constexpr std::size_t kMinRingFrames = 3;
constexpr std::size_t kMaxRingFrames = 64;
constexpr std::int64_t kUnitsPerFrame = 1000;  // clock units per frame (FrameClock::frameLocked's default)
constexpr int kPhaseRun = 5;  // frames in consecutive slots that move the phase of the slots on

// Creates "<folder>/<name>.mov", or "<name> 2.mov", "<name> 3.mov" ... when taken.
int createUniqueFile(const std::string& folder, const std::string& fileName, std::string* path) {
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate =
            folder + "/" + (n == 1 ? fileName : stem + " " + std::to_string(n) + ".mov");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

class MovieFileOutput final : public Output {
public:
    MovieFileOutput(std::shared_ptr<Driver> driver, MovieFileOutputOptions options)
        : Output(std::move(driver)), options_(std::move(options)) {
        resetClock(currentMode());
    }
    ~MovieFileOutput() override { endIfBegun(); }

    Status readClock(ClockReading* reading) override {
        reading->value = clock_.valueAt(now());
        reading->scale = clock_.scale();
        return Status::ok;
    }

    Status transfer(const Surface& frame) override {
        if (!active_.load(std::memory_order_acquire)) return Status::notBegun;
        const int bpp = bytesPerPixel(frame.pixelFormat);
        if (!frame.pixels || frame.pixelFormat != format_.pixelFormat || frame.width != format_.width ||
            frame.height != format_.height || frame.rowBytes < frame.width * bpp)
            return Status::badSurface;

        // The slot is the card's clock at the transfer, counted from the first frame's: a late
        // frame lands where the clock has got to, as on a card. A frame that comes while the
        // slot of its clock is taken waits for the next slot; a frame that comes while one
        // already waits there takes its place (the writer keeps the last frame of each slot).
        // So frames never fall behind the clock for good: what goes wrong shows as repeats
        // and replaced frames, and picture and sound stay in step.
        const std::int64_t value = clock_.valueAt(now());
        if (!haveFirst_) {
            haveFirst_ = true;
            phase_.store(value, std::memory_order_relaxed);
        }
        // The phase (where slot 0 starts) follows the frames: a frame earlier in its slot moves
        // it back to that frame at once; a run of frames in consecutive slots all later in them
        // (a cued picture set the phase, then the output began at another) moves it on to the
        // earliest of them. Lateness counts from there.
        const std::int64_t clockSlot = slotOfClock(value);
        const std::int64_t phase = phase_.load(std::memory_order_relaxed);
        const std::int64_t late = value - (phase + clockSlot * kUnitsPerFrame);
        if (late < 0) {
            phase_.store(value - clockSlot * kUnitsPerFrame, std::memory_order_relaxed);
            runFrames_ = 0;
        } else {
            if (clockSlot == lastSlot_ + 1 && !waiting_ && runFrames_ > 0) {
                runLate_ = std::min(runLate_, late);
                ++runFrames_;
            } else {
                runFrames_ = 1;
                runLate_ = late;
            }
            if (runFrames_ >= kPhaseRun) {
                if (runLate_ > 0) phase_.store(phase + runLate_, std::memory_order_relaxed);
                runFrames_ = 0;
            }
        }
        std::int64_t slot = clockSlot;
        if (clockSlot == lastSlot_ && !waiting_ && transfers_.load(std::memory_order_relaxed) == 1) {
            // The frame after the first one, in the slot that the first one took: the first frame
            // set the phase however late it came in its own slot, and this one, on the output's
            // time, is early for the next slot, which it takes, moving the phase back to itself.
            // Else the frame after it, on time for that slot, would replace it.
            slot = lastSlot_ + 1;
            phase_.store(value - slot * kUnitsPerFrame, std::memory_order_relaxed);
            runFrames_ = 0;
            waiting_ = false;
        } else {
            if (clockSlot <= lastSlot_) slot = waiting_ ? lastSlot_ : lastSlot_ + 1;
            waiting_ = slot > clockSlot;
        }
        lastSlot_ = slot;
        transfers_.fetch_add(1, std::memory_order_relaxed);

        const std::uint64_t produced = produced_.load(std::memory_order_relaxed);
        if (produced - released_.load(std::memory_order_acquire) >= ring_.size()) {
            notRecorded_.fetch_add(1, std::memory_order_relaxed);
            return Status::ok;
        }
        Entry& e = ring_[produced % ring_.size()];
        const std::size_t rowLen = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(bpp);
        const auto* src = static_cast<const std::uint8_t*>(frame.pixels);
        if (static_cast<std::size_t>(frame.rowBytes) == rowLen) {
            std::memcpy(e.bytes.data(), src, rowLen * static_cast<std::size_t>(frame.height));
        } else {
            for (std::int32_t y = 0; y < frame.height; ++y)
                std::memcpy(e.bytes.data() + rowLen * static_cast<std::size_t>(y),
                            src + static_cast<std::ptrdiff_t>(y) * frame.rowBytes, rowLen);
        }
        e.slot = slot;
        produced_.store(produced + 1, std::memory_order_release);
        wake_.notify_one();
        return Status::ok;
    }

    Status setCaptionCallback(CaptionCallback callback, void* reference) override {
        hook_.setCallback(callback, reference);
        return Status::ok;
    }

    OutputStatistics statistics() const override {
        OutputStatistics s;
        s.transfers = transfers_.load(std::memory_order_relaxed);
        s.framesRecorded = recorded_.load(std::memory_order_relaxed);
        s.framesRepeated = repeated_.load(std::memory_order_relaxed);
        s.framesSuperseded = superseded_.load(std::memory_order_relaxed);
        s.framesNotRecorded = notRecorded_.load(std::memory_order_relaxed);
        s.captionsRecorded = captions_.load(std::memory_order_relaxed);
        return s;
    }

    std::string recordingPath() const override { return path_; }

    double hostSecondsPerClockSecond() const override { return clock_.slowdown(); }

protected:
    Status onSetDisplayMode(int modeNumber) override {
        resetClock(driver().modes()[static_cast<std::size_t>(modeNumber - 1)]);
        return Status::ok;
    }

    Status onBegin() override {
        const DisplayMode& m = currentMode();
        format_ = MovieFormat{};
        format_.width = m.width;
        format_.height = m.height;
        format_.pixelFormat = m.framePixelFormat();
        format_.rateNumerator = m.rateNumerator;
        format_.rateDenominator = m.rateDenominator ? m.rateDenominator : 1;
        format_.fieldOrder = m.fieldOrder;
        if (format_.width <= 0 || format_.height <= 0 || format_.rateNumerator == 0) return Status::badMode;

        const std::string folder = options_.folder.empty() ? platform::system::recordingFolder() : options_.folder;
        if (folder.empty()) {
            Registry::log("Movie File Output: the recording folder cannot be created; nothing is recorded");
            return Status::ioError;
        }
        std::string path;
        fd_ = createUniqueFile(folder, platform::system::recordingFileName(".mov"), &path);
        if (fd_ < 0) {
            Registry::log("Movie File Output: cannot create a movie in \"%s\": %s", folder.c_str(), std::strerror(errno));
            return Status::ioError;
        }
        path_ = path;

        // The ring exists (and its pages are touched) before the first frame arrives.
        const std::size_t frameBytes = static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height) *
                                       static_cast<std::size_t>(bytesPerPixel(format_.pixelFormat));
        const std::size_t frames = std::clamp(options_.ringBytes / frameBytes, kMinRingFrames, kMaxRingFrames);
        try {
            ring_.clear();
            ring_.resize(frames);
            for (Entry& e : ring_) e.bytes.assign(frameBytes, 0);
        } catch (const std::bad_alloc&) {
            return abandonSession("no memory for the frame ring");
        }

        produced_.store(0);
        released_.store(0);
        transfers_.store(0);
        recorded_.store(0);
        repeated_.store(0);
        superseded_.store(0);
        notRecorded_.store(0);
        captions_.store(0);
        haveFirst_ = false;
        waiting_ = false;
        runFrames_ = 0;
        lastSlot_ = -1;
        resetClock(m);
        {
            std::lock_guard lock(waitMutex_);
            stopping_ = false;
        }
        try {
            writer_ = std::thread([this] { writerLoop(); });
        } catch (const std::system_error&) {
            return abandonSession("cannot start the writer thread");
        }
        active_.store(true, std::memory_order_release);
        Registry::log("Movie File Output: recording to \"%s\" (%dx%d %s, %u/%u fps)", path_.c_str(), format_.width,
                      format_.height, fourCCText(format_.pixelFormat).c_str(), format_.rateNumerator,
                      format_.rateDenominator);
        return Status::ok;
    }

    Status onEnd() override {
        active_.store(false, std::memory_order_release);
        {
            std::lock_guard lock(waitMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (writer_.joinable()) writer_.join();
        ring_.clear();
        ring_.shrink_to_fit();
        return writeFailed_ ? Status::ioError : Status::ok;
    }

private:
    struct Entry {
        std::vector<std::uint8_t> bytes;
        std::int64_t slot = 0;
    };

    Status abandonSession(const char* why) {
        Registry::log("Movie File Output: %s; nothing is recorded", why);
        ring_.clear();
        ring_.shrink_to_fit();
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        return Status::noMemory;
    }

    void resetClock(const DisplayMode& m) {
        clock_ = FrameClock::frameLocked(m.rateNumerator, m.rateDenominator ? m.rateDenominator : 1,
                                         refreshThousandths(m.refresh16_16()));
        clock_.setSlowdown(platform::system::deviceClockScale());
        clock_.setAnchor(now());
    }

    // The slot of a clock value. The engine transfers each frame just after its due time, never
    // before: a transfer up to three quarters of a frame later than the phase of the slots, or a
    // quarter earlier, still belongs to its slot.
    std::int64_t slotOfClock(std::int64_t value) const {
        const std::int64_t d = value - phase_.load(std::memory_order_relaxed) + kUnitsPerFrame / 4;
        return d >= 0 ? d / kUnitsPerFrame : -((-d + kUnitsPerFrame - 1) / kUnitsPerFrame);
    }

    std::uint64_t now() const { return options_.hostClock ? options_.hostClock() : platform::system::hostTimeNanos(); }

    // Writer thread: one movie frame (and one caption question) per slot.
    void writerLoop() {
        MovieWriter movie;
        std::string error;
        writeFailed_ = false;
        bool opened = false;
        bool warned708 = false;
        std::uint64_t next = 0;
        std::int64_t lastWritten = -1;
        std::uint64_t reportedDrops = 0;
        std::uint64_t lastDropReport = 0;
        std::int64_t blankSlot = 0;  // next clock slot to ask the caption hook about before the first frame
        const std::size_t frameBytes = ring_.empty() ? 0 : ring_[0].bytes.size();

        auto fail = [&](const std::string& what) {
            if (!writeFailed_) Registry::log("Movie File Output: %s; the rest of \"%s\" is not recorded", what.c_str(), path_.c_str());
            writeFailed_ = true;
        };
        auto writeSlot = [&](const std::uint8_t* bytes, std::int64_t slot) {
            CaptionRecord record;
            const bool asked = hook_.ask(slot, &record);
            if (writeFailed_) return;
            if (asked && record.use) {
                if (record.type == kCaption608 && (record.dataSize == 2 || record.dataSize == 4)) {
                    if (movie.hasCaptionTrack()) {
                        if (movie.writeCaption(record.data, record.dataSize / 2, slot, &error))
                            captions_.fetch_add(1, std::memory_order_relaxed);
                        else
                            fail(error);
                    }
                } else if (!warned708) {
                    warned708 = true;
                    Registry::log("Movie File Output: caption records of type '%s' are not recorded (only 'c608')",
                                  fourCCText(record.type).c_str());
                }
            }
            if (writeFailed_) return;
            if (!movie.writeFrame(bytes, frameBytes, slot, &error)) fail(error);
            else recorded_.fetch_add(1, std::memory_order_relaxed);
        };
        auto reportDrops = [&](bool final) {
            const std::uint64_t drops = notRecorded_.load(std::memory_order_relaxed);
            const std::uint64_t now = platform::system::hostTimeNanos();
            if (drops != reportedDrops && (final || now - lastDropReport >= 1000000000ULL)) {
                Registry::log("Movie File Output: the disk cannot keep up; %llu frame(s) of \"%s\" not recorded so far "
                              "(their slots repeat the previous frame)",
                              static_cast<unsigned long long>(drops), path_.c_str());
                reportedDrops = drops;
                lastDropReport = now;
            }
        };
        // Slots the engine filled late are logged at most once a second, with what they were.
        std::uint64_t reportedRepeats = 0, reportedSuperseded = 0, lastRepeatReport = 0;
        auto reportRepeats = [&](bool final) {
            const std::uint64_t repeats = repeated_.load(std::memory_order_relaxed);
            const std::uint64_t superseded = superseded_.load(std::memory_order_relaxed);
            const std::uint64_t now = platform::system::hostTimeNanos();
            if ((repeats != reportedRepeats || superseded != reportedSuperseded) &&
                (final || lastRepeatReport == 0 || now - lastRepeatReport >= 1000000000ULL)) {
                Registry::log("Movie File Output: %llu slot(s) of \"%s\" repeated the frame before (no new frame in "
                              "time) and %llu frame(s) were replaced in their slot by a later one, %llu and %llu so far",
                              static_cast<unsigned long long>(repeats - reportedRepeats), path_.c_str(),
                              static_cast<unsigned long long>(superseded - reportedSuperseded),
                              static_cast<unsigned long long>(repeats), static_cast<unsigned long long>(superseded));
                reportedRepeats = repeats;
                reportedSuperseded = superseded;
                lastRepeatReport = now;
            }
        };
        auto stopRequested = [&] {
            std::lock_guard lock(waitMutex_);
            return stopping_;
        };

        std::uint64_t shown = 0;  // the entry last written (valid once lastWritten >= 0)
        for (;;) {
            const std::uint64_t produced = produced_.load(std::memory_order_acquire);
            auto wait = std::chrono::milliseconds(20);
            if (next < produced) {
                Entry& e = ring_[next % ring_.size()];
                // A frame that came for a slot already written (it replaced a waiting frame the
                // clock had just put on air) goes in the slot after it.
                if (lastWritten >= 0 && e.slot <= lastWritten) e.slot = lastWritten + 1;
                if (!opened) {
                    opened = true;
                    MovieFormat f = format_;
                    f.captions = hook_.installed();
                    if (!movie.open(fd_, f, &error)) fail(error);
                    fd_ = -1;
                }
                // A frame is written once its slot is settled: a later frame has come, or the
                // clock has left its slot (a transfer now would go in a later one).
                const bool followed = next + 1 < produced;
                const std::int64_t clockSlot = slotOfClock(clock_.valueAt(now()));
                if (followed || clockSlot > e.slot || stopRequested()) {
                    if (followed && ring_[(next + 1) % ring_.size()].slot == e.slot) {
                        superseded_.fetch_add(1, std::memory_order_relaxed);
                    } else {
                        if (lastWritten >= 0) {
                            const Entry& previous = ring_[shown % ring_.size()];
                            for (std::int64_t s = lastWritten + 1; s < e.slot; ++s) {
                                writeSlot(previous.bytes.data(), s);
                                repeated_.fetch_add(1, std::memory_order_relaxed);
                            }
                        }
                        writeSlot(e.bytes.data(), e.slot);
                        lastWritten = e.slot;
                        shown = next;
                        // The frames before this one are no longer needed for repeats.
                        released_.store(next, std::memory_order_release);
                    }
                    ++next;
                    reportDrops(false);
                    reportRepeats(false);
                    continue;
                }
                const std::uint64_t due =
                    clock_.hostNanosAt(phase_.load(std::memory_order_relaxed) + (e.slot + 1) * kUnitsPerFrame -
                                       kUnitsPerFrame / 4);
                const std::uint64_t at = now();
                wait = std::min(wait, std::chrono::milliseconds(due > at ? (due - at) / 1000000 + 1 : 1));
            }
            // Until the first frame arrives the card shows black, and like a card it still asks
            // the caption hook once per frame slot: the caption track may wait for that question
            // before it lets the first clip start.
            if (!opened) {
                const std::int64_t slotNow = clock_.valueAt(now()) / kUnitsPerFrame;
                for (; blankSlot <= slotNow && produced_.load(std::memory_order_acquire) == 0; ++blankSlot) {
                    CaptionRecord discarded;
                    hook_.ask(kBlackSlot, &discarded);
                }
                const std::uint64_t due = clock_.hostNanosAt(blankSlot * kUnitsPerFrame), at = now();
                wait = std::min(wait, std::chrono::milliseconds(due > at ? (due - at) / 1000000 + 1 : 1));
            }
            {
                std::unique_lock lock(waitMutex_);
                if (stopping_ && produced_.load(std::memory_order_acquire) == next) break;
                const std::uint64_t seen = produced;
                wake_.wait_for(lock, wait, [&] {
                    return stopping_ || produced_.load(std::memory_order_acquire) > seen;
                });
            }
            reportDrops(false);
            reportRepeats(false);
        }
        // Slots after the last frame written, to the last transfer's, repeat it.
        if (opened && lastWritten >= 0) {
            const Entry& last = ring_[shown % ring_.size()];
            for (std::int64_t s = lastWritten + 1; s <= lastSlot_; ++s) {
                writeSlot(last.bytes.data(), s);
                repeated_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        released_.store(next, std::memory_order_release);
        reportDrops(true);
        reportRepeats(true);
        if (opened) {
            if (!movie.finish(&error)) fail(error);
        } else {
            ::close(fd_);
            fd_ = -1;
            ::unlink(path_.c_str());
            Registry::log("Movie File Output: no frame reached \"%s\"; the empty file is removed", path_.c_str());
        }
    }

    MovieFileOutputOptions options_;
    FrameClock clock_;
    MovieFormat format_;
    std::string path_;
    int fd_ = -1;
    std::vector<Entry> ring_;
    std::thread writer_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool writeFailed_ = false;  // writer thread while it runs; read after join
    std::atomic<bool> active_{false};
    CaptionHook hook_;

    // Output thread only (the phase, the clock value where slot 0 starts, is read by the writer
    // once a frame is produced).
    bool haveFirst_ = false;
    bool waiting_ = false;  // the last frame waits in the slot after its clock's
    int runFrames_ = 0;            // frames in consecutive slots so far,
    std::int64_t runLate_ = 0;     // the least any of them was late in its slot
    std::atomic<std::int64_t> phase_{0};
    std::int64_t lastSlot_ = -1;

    std::atomic<std::uint64_t> produced_{0};
    std::atomic<std::uint64_t> released_{0};
    std::atomic<std::uint64_t> transfers_{0}, recorded_{0}, repeated_{0}, superseded_{0}, notRecorded_{0}, captions_{0};
};

class MovieFileOutputDriver final : public Driver {
public:
    explicit MovieFileOutputDriver(MovieFileOutputOptions options)
        : Driver({"Movie File Output", kSubtypeMovieFileOutput, kManufacturerCorvane}, standardDisplayModes()),
          options_(std::move(options)) {}

protected:
    std::unique_ptr<Output> createOutput() override {
        return std::make_unique<MovieFileOutput>(shared_from_this(), options_);
    }

private:
    MovieFileOutputOptions options_;
};

}  // namespace

std::shared_ptr<Driver> makeMovieFileOutputDriver(MovieFileOutputOptions options) {
    return std::make_shared<MovieFileOutputDriver>(std::move(options));
}

}  // namespace platform::videoout
