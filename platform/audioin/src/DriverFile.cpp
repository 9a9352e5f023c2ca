// Input devices of tests: a 16-bit PCM WAV played from a thread of the device's stream, in blocks
// of 256 to 1024 frames, paced in real time or as fast as the callback takes them.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "Driver.h"
#include "platform/audioin/FileInput.h"
#include "platform/system/HostTime.h"

namespace platform::audioin {

namespace {

// Plays WAV files as if they were capture devices. enumerate lists the registered files that can
// be read, open copies the settings and loads the samples, and FileStream hands one channel to the
// callback from its own thread. Each key has one Played record that outlives the streams: the
// stream writes its progress there, and waitUntilFilePlayed and fileFramesDelivered read it.
// gMutex guards the registrations and the map of records, and is released before updateDeviceList,
// since that call comes back into enumerate.
struct Wav {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// The top byte is widened before the shift: as an int, a value of 0x80 or more would move into the
// sign bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Walks the chunks and succeeds at the first data chunk that follows a valid fmt chunk; other
// chunks are skipped.
bool readWav(const std::string& path, Wav* wav) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    std::size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction cannot wrap. A chunk
        // that claims more than is there refuses the whole file instead of giving a part of it.
        if (size > bytes.size() - body) return false;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            if (le16(&bytes[body]) != 1 || le16(&bytes[body + 14]) != 16) return false;  // PCM, 16-bit
            wav->channels = le16(&bytes[body + 2]);
            wav->sampleRate = static_cast<int>(le32(&bytes[body + 4]));
            haveFormat = wav->channels > 0 && wav->sampleRate > 0;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
            wav->samples.resize(size / 2);
            for (std::size_t i = 0; i < wav->samples.size(); ++i)
                wav->samples[i] = static_cast<std::int16_t>(le16(&bytes[body + 2 * i]));
            return true;
        }
        // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte, so the next
        // header is 6 bytes after the body's start.
        at = body + size + (size & 1);
    }
    return false;
}

struct Played {
    std::mutex mutex;
    std::condition_variable changed;
    bool played = false;
    std::atomic<std::uint64_t> frames{0};
};

std::mutex gMutex;
std::vector<FileDevice> gFileDevices;
std::map<std::string, std::shared_ptr<Played>> gPlayed;  // by key

std::string keyOf(const std::string& name) { return "file:" + name; }

// Makes the record on first use, so a wait may begin before the device is opened and still share
// the object with the later stream.
std::shared_ptr<Played> playedFor(const std::string& key) {
    std::lock_guard lock(gMutex);
    auto& p = gPlayed[key];
    if (!p) p = std::make_shared<Played>();
    return p;
}

void enumerate(std::vector<DriverDevice>& out, bool, bool*) {
    std::lock_guard lock(gMutex);
    for (const FileDevice& s : gFileDevices) {
        Wav wav;
        // A file that cannot be read is left out of the list, and addFileDevice then answers 0.
        if (!readWav(s.wavPath, &wav)) continue;
        DriverDevice d;
        d.key = keyOf(s.name);
        d.isDefault = s.isDefault;
        d.failFact = s.failFact;
        d.info.name = s.name;
        // Streams {2, 2} over a stereo file make a device of 4 channels, of which channels 2 and 3
        // deliver silence.
        d.info.inputStreams = s.inputStreams.empty() ? std::vector<int>{wav.channels} : s.inputStreams;
        for (int c : d.info.inputStreams) d.info.inputChannels += c;
        d.info.outputChannels = s.outputChannels;
        d.info.sampleRate = wav.sampleRate;
        d.info.bufferFrames = 1024;
        d.info.safetyOffset = 0;
        out.push_back(std::move(d));
    }
}

bool owns(const std::string& key) { return key.rfind("file:", 0) == 0; }

// Has one playing thread at a time. mutex_ guards quit_ while that thread runs; stop sets it and
// wakes the thread before joining, so a paced wait need not run to its end.
class FileStream final : public DriverStream {
public:
    FileStream(FileDevice fileDevice, Wav wav, int channel, CaptureProc proc, void* context)
        : fileDevice_(std::move(fileDevice)), wav_(std::move(wav)), channel_(channel), proc_(proc), context_(context),
          played_(playedFor(keyOf(fileDevice_.name))) {
        buffer_.resize(kMaxBlock);
    }
    ~FileStream() override { stop(); }

    int start() override {
        if (fileDevice_.refuseStart) return kAudioInStartFailed;
        {
            std::lock_guard lock(played_->mutex);
            // Cleared before the thread starts, so that a wait after this start is not satisfied
            // by the run before.
            played_->played = false;
        }
        played_->frames.store(0);
        quit_ = false;
        // The earlier thread must have been joined, because assigning over a joinable one ends the
        // process. Capture::start keeps a second start away.
        thread_ = std::thread([this] { run(); });
        return kAudioInOK;
    }

    void stop() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    static constexpr std::uint32_t kMinBlock = 256, kMaxBlock = 1024;

    void run() {
        std::mt19937 random(fileDevice_.seed);
        std::uniform_int_distribution<std::uint32_t> blockSize(kMinBlock, kMaxBlock);
        const std::size_t channels = static_cast<std::size_t>(wav_.channels);
        const std::size_t total = channels ? wav_.samples.size() / channels : 0;
        const std::uint64_t begin = platform::system::hostTimeNanos();
        std::uint64_t delivered = 0;
        std::size_t at = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (quit_) return;
            }
            if (at >= total) {
                if (!fileDevice_.loop || total == 0) break;
                at = 0;
            }
            // The last block holds what is left and may be shorter than kMinBlock: with 1000
            // frames and a first block of 700, at most 300 can follow.
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(blockSize(random), total - at));
            // A file channel beyond the file's own channels reads as silence.
            for (std::uint32_t i = 0; i < n; ++i)
                buffer_[i] = static_cast<std::size_t>(channel_) < channels ? wav_.samples[(at + i) * channels +
                                                                                        static_cast<std::size_t>(channel_)]
                                                                         : 0;
            at += n;
            if (fileDevice_.paced) {
                // Due times count from begin over all delivered frames, so late wake-ups do not
                // add up. A block is handed over once its last frame would have been recorded: a
                // first block of 480 frames at 48000 Hz is due after 10 ms.
                const std::uint64_t due = begin + static_cast<std::uint64_t>(
                                                      static_cast<double>(delivered + n) * 1e9 / wav_.sampleRate);
                std::unique_lock lock(mutex_);
                while (!quit_ && platform::system::hostTimeNanos() < due)
                    wake_.wait_for(lock, std::chrono::nanoseconds(due - platform::system::hostTimeNanos()));
                if (quit_) return;
            }
            proc_(context_, buffer_.data(), n);
            delivered += n;
            played_->frames.store(delivered);
        }
        {
            std::lock_guard lock(played_->mutex);
            // Set after the last frame count, so whoever waits for it finds the full count. A stop
            // in the middle of the file returns earlier and leaves it false.
            played_->played = true;
        }
        played_->changed.notify_all();
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_; });
    }

    // Declared before played_, whose initialiser reads the name from this member because the
    // parameter has been moved from.
    FileDevice fileDevice_;
    Wav wav_;
    int channel_;
    CaptureProc proc_;
    void* context_;
    std::shared_ptr<Played> played_;
    std::vector<std::int16_t> buffer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
};

std::unique_ptr<DriverStream> open(const DriverDevice& device, int channel, CaptureProc proc, void* context,
                                   int* error) {
    FileDevice fileDevice;
    {
        std::lock_guard lock(gMutex);
        bool found = false;
        for (const FileDevice& s : gFileDevices)
            if (keyOf(s.name) == device.key) {
                // A copy, so removing or replacing the device does not disturb a stream that is
                // open.
                fileDevice = s;
                found = true;
            }
        if (!found) {
            *error = kAudioInNoSuchDevice;
            return nullptr;
        }
    }
    Wav wav;
    if (fileDevice.refuseOpen || !readWav(fileDevice.wavPath, &wav)) {
        *error = kAudioInOpenFailed;
        return nullptr;
    }
    *error = kAudioInOK;
    return std::make_unique<FileStream>(std::move(fileDevice), std::move(wav), channel, proc, context);
}

bool available() {
    std::lock_guard lock(gMutex);
    return !gFileDevices.empty();
}

const Driver kDriver{enumerate, owns, open, available};

}  // namespace

const Driver& fileInputDriver() { return kDriver; }

std::uint32_t addFileDevice(const FileDevice& fileDevice) {
    {
        std::lock_guard lock(gMutex);
        // A device of the same name is replaced, and as its key is the same it keeps its id.
        std::erase_if(gFileDevices, [&](const FileDevice& s) { return s.name == fileDevice.name; });
        gFileDevices.push_back(fileDevice);
    }
    updateDeviceList();
    // The key is compared as well, since a sound card may carry the same name.
    for (const DeviceInfo& d : devices())
        if (d.name == fileDevice.name && keyForId(d.id) == keyOf(fileDevice.name)) return d.id;
    return 0;
}

void removeFileDevices() {
    {
        std::lock_guard lock(gMutex);
        gFileDevices.clear();
    }
    updateDeviceList();
}

bool waitUntilFilePlayed(std::uint32_t id, double seconds) {
    const std::string key = keyForId(id);
    if (key.empty()) return false;
    auto p = playedFor(key);
    std::unique_lock lock(p->mutex);
    return p->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return p->played; });
}

std::uint64_t fileFramesDelivered(std::uint32_t id) {
    const std::string key = keyForId(id);
    if (key.empty()) return 0;
    return playedFor(key)->frames.load();
}

bool writeWav(const std::string& path, int channels, int sampleRate, const std::vector<std::int16_t>& interleaved) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto put32 = [&](std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto put16 = [&](std::uint32_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out the first 8 bytes and counts 4 for WAVE, 24 for the fmt chunk, 8
    // for the data header and then the samples. 960 samples make 1920 data bytes and a size of
    // 1956.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(static_cast<std::uint32_t>(channels));
    put32(static_cast<std::uint32_t>(sampleRate));
    put32(static_cast<std::uint32_t>(sampleRate * channels * 2));
    put16(static_cast<std::uint32_t>(channels * 2));
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (std::int16_t s : interleaved) put16(static_cast<std::uint16_t>(s));
    const bool ok = std::ferror(f) == 0;
    // fclose stands first so that the file is closed even after a write error; its own result
    // counts because the final flush can fail.
    return std::fclose(f) == 0 && ok;
}

}  // namespace platform::audioin
