/*
 * Records a device's mix to float32 WAV files while keeping disk work off the audio side. push()
 * copies samples into a ring, and a writer thread started by begin() drains them into the file,
 * renewing the header about once a second. During a session head_ moves only in push() and tail_
 * only in drain(), which lets one producer and one writer share the ring without a lock. Pushing
 * must have stopped before end(), which waits for the last samples to be written.
 */
#include "WavRecorder.h"

#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cstring>

#include "Driver.h"
#include "platform/system/HostTime.h"
#include "platform/system/RecordingFolder.h"

namespace platform::audioout {

namespace {

// 58 bytes: the RIFF header, the fmt chunk (8 + 18), the fact chunk (8 + 4) and the data chunk's
// own header.
constexpr std::size_t kHeaderBytes = 12 + 8 + 18 + 8 + 4 + 8;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

WavRecorder::WavRecorder(Hub& hub, int channels, int sampleRate)
    : hub_(hub), channels_(channels), rate_(sampleRate) {
    // About two seconds of the device's mix, a power of two of floats.
    std::size_t cap = 1;
    while (cap < static_cast<std::size_t>(channels) * sampleRate * 2) cap <<= 1;
    // For 8 channels at 48000 Hz the goal is 768000 floats, rounded up to 1048576, about 2.7
    // seconds. The power of two lets mask_ replace a modulo.
    ring_.assign(cap, 0.0f);
    mask_ = cap - 1;
    out_.resize(16384);
}

WavRecorder::~WavRecorder() { end(); }

bool WavRecorder::openFile(std::string* why) {
    const std::string folder = platform::system::recordingFolder();
    if (folder.empty()) {
        if (why) *why = "the recording folder cannot be created";
        return false;
    }
    const std::string stem = platform::system::recordingFileName("");
    std::string path = folder + "/" + stem + ".wav";
    for (int n = 2; exists(path) && n < 1000; ++n)
        path = folder + "/" + stem + " (" + std::to_string(n) + ").wav";
    // The x mode makes fopen fail if the file appeared after the exists() check, so an existing
    // recording is not overwritten.
    file_ = std::fopen(path.c_str(), "wbx");
    if (!file_) {
        if (why) *why = "cannot create " + path;
        return false;
    }
    // Keeps the name of the session's first file when a full one is followed by another.
    if (path_.empty()) path_ = path;
    dataBytes_ = 0;
    lastHeaderBytes_ = 0;
    writeHeader();
    return true;
}

void WavRecorder::writeHeader() {
    std::uint8_t h[kHeaderBytes];
    const std::uint32_t block = static_cast<std::uint32_t>(channels_) * 4;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18);
    put16(h + 20, 3);  // IEEE float
    put16(h + 22, static_cast<std::uint16_t>(channels_));
    put32(h + 24, static_cast<std::uint32_t>(rate_));
    put32(h + 28, static_cast<std::uint32_t>(rate_) * block);
    put16(h + 32, static_cast<std::uint16_t>(block));
    put16(h + 34, 32);
    put16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    put32(h + 42, 4);
    put32(h + 46, static_cast<std::uint32_t>(dataBytes_ / block));
    std::memcpy(h + 50, "data", 4);
    put32(h + 54, static_cast<std::uint32_t>(dataBytes_));
    // The header is rewritten in place; going back to the end lets the next samples follow the old
    // ones.
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fseek(file_, 0, SEEK_END);
    lastHeaderBytes_ = dataBytes_;
}

void WavRecorder::closeFile() {
    if (!file_) return;
    writeHeader();
    std::fclose(file_);
    file_ = nullptr;
}

int WavRecorder::begin(std::string* why) {
    // Joins an earlier writer first, since it still uses the file and both counters.
    end();
    path_.clear();
    head_.store(0);
    tail_.store(0);
    if (!openFile(why)) return kAudioOutRecordingFailed;
    stop_.store(false);
    writer_ = std::thread([this] { writerLoop(); });
    return kAudioOutOK;
}

void WavRecorder::push(const float* frames, std::uint32_t count, bool mayWait) {
    const std::size_t n = static_cast<std::size_t>(count) * channels_;
    const std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t tail = tail_.load(std::memory_order_acquire);
    // head and tail only grow and are masked on access, so head - tail is the fill even after many
    // wraps. A block that does not fit is dropped whole, which keeps the channels aligned.
    if (ring_.size() - (head - tail) < n) {
        if (!mayWait) {
            hub_.noteDropout();
            return;
        }
        const std::uint64_t deadline = platform::system::hostTimeNanos() + 2'000'000'000ull;
        while (ring_.size() - (head - tail) < n && platform::system::hostTimeNanos() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            tail = tail_.load(std::memory_order_acquire);
        }
        if (ring_.size() - (head - tail) < n) {
            hub_.noteDropout();
            return;
        }
    }
    for (std::size_t i = 0; i < n; ++i) ring_[(head + i) & mask_] = frames[i];
    head_.store(head + n, std::memory_order_release);
}

std::size_t WavRecorder::drain() {
    std::size_t total = 0;
    const std::size_t block = static_cast<std::size_t>(channels_);
    for (;;) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        // Whole frames only: with 8 channels, up to 16384 floats, or 2048 frames.
        std::size_t n = std::min(head - tail, out_.size() / block * block);
        if (n == 0 || !file_) return total;
        if (dataBytes_ + n * 4 > kMaxDataBytes) {
            // The file is full: this session goes on in a new file.
            n = (kMaxDataBytes - dataBytes_) / 4 / block * block;
            // Cuts the batch to the whole frames that still fit. At 0 the next file is opened and
            // the loop starts over with dataBytes_ reset; the unread samples are still in the
            // ring.
            if (n == 0) {
                closeFile();
                std::string why;
                if (!openFile(&why)) {
                    logText(("WAV File Output: " + why + "\n").c_str());
                    return total;
                }
                continue;
            }
        }
        for (std::size_t i = 0; i < n; ++i) out_[i] = ring_[(tail + i) & mask_];
        // Frees the space once the copy is made, so that a slow disk write does not hold it back.
        tail_.store(tail + n, std::memory_order_release);
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t v;
                std::memcpy(&v, &out_[i], 4);
                v = __builtin_bswap32(v);
                std::memcpy(&out_[i], &v, 4);
            }
        }
        if (std::fwrite(out_.data(), sizeof(float), n, file_) != n) {
            logText("WAV File Output: writing the recording failed\n");
        }
        dataBytes_ += n * 4;
        total += n;
    }
}

void WavRecorder::writerLoop() {
    std::uint64_t lastHeader = platform::system::hostTimeNanos();
    for (;;) {
        // Read before draining: once stop is seen, this last pass still picks up what was pushed
        // before end().
        const bool stopping = stop_.load(std::memory_order_acquire);
        drain();
        if (stopping) break;
        // Keep the sizes current so that the file reads back even after a crash.
        const std::uint64_t now = platform::system::hostTimeNanos();
        if (file_ && dataBytes_ != lastHeaderBytes_ && now - lastHeader > 1'000'000'000ull) {
            writeHeader();
            std::fflush(file_);
            lastHeader = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    closeFile();
}

void WavRecorder::end() {
    // A second call finds no thread to join and returns, so begin() and the destructor can both
    // call this.
    if (!writer_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    writer_.join();
}

}  // namespace platform::audioout
