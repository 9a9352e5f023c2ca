// Sound-card inputs through PortAudio's ALSA and JACK host APIs, in the session shared with the
// audio outputs. A capture opens the device at its default rate with as many channels as reach
// the chosen one (16-bit interleaved) and hands that channel over in a buffer made at open.
#include <portaudio.h>

#include <algorithm>

#include "Driver.h"
#include "platform/audioout/PortAudioSession.h"

namespace platform::audioin {

namespace {

namespace session = platform::audioout::portaudio;

// Lists sound-card inputs and captures one channel of one of them. enumerate fills gLast from
// PortAudio or repeats it as it stands, and the keys it writes are what open later searches for.
// PortAudioCapture opens and starts the stream, after which its callback copies the chosen channel
// into buffer_ and calls proc_. The control side calls PortAudio under the session mutex, while
// the callback itself takes no lock.
std::vector<DriverDevice> gLast;  // the list PortAudio gave at its last initialisation

bool usableHostApi(PaHostApiIndex api) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    return info && (info->type == paALSA || info->type == paJACK);
}

// An index may mean another device once PortAudio has been initialised again, so a device is known
// by its host API and name instead.
std::string keyFor(PaDeviceIndex i) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
    return std::string(api->type == paJACK ? "pa-jack:" : "pa-alsa:") + d->name;
}

void enumerate(std::vector<DriverDevice>& out, bool refresh, bool* refreshed) {
    std::lock_guard lock(session::sessionMutex());
    // An empty list is asked for again each time, even without refresh.
    bool listAgain = gLast.empty();
    if (refresh) {
        *refreshed = session::refreshSession();
        listAgain = listAgain || *refreshed;
    }
    // If no session can be had, the former list is kept.
    if (listAgain && session::ensureSession()) {
        gLast.clear();
        const PaDeviceIndex count = Pa_GetDeviceCount();
        const PaDeviceIndex def = Pa_GetDefaultInputDevice();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
            if (!d || d->maxInputChannels <= 0 || !usableHostApi(d->hostApi)) continue;
            DriverDevice dev;
            dev.key = keyFor(i);
            dev.isDefault = i == def;
            dev.info.name = d->name;
            dev.info.inputChannels = d->maxInputChannels;
            dev.info.outputChannels = std::max(0, d->maxOutputChannels);
            // PortAudio tells only a total, so the device counts as a single stream.
            dev.info.inputStreams = {d->maxInputChannels};
            dev.info.sampleRate = d->defaultSampleRate;
            dev.info.safetyOffset = 0;
            // Latency in seconds times the rate, cut to whole frames: 0.0087 s at 44100 Hz is
            // 383.67, which gives 383.
            dev.info.bufferFrames = static_cast<std::uint32_t>(d->defaultLowInputLatency * d->defaultSampleRate);
            gLast.push_back(std::move(dev));
        }
    }
    out.insert(out.end(), gLast.begin(), gLast.end());
}

bool owns(const std::string& key) { return key.rfind("pa-alsa:", 0) == 0 || key.rfind("pa-jack:", 0) == 0; }

class PortAudioCapture final : public DriverStream {
public:
    static constexpr std::size_t kMaxFrames = 8192;

    PortAudioCapture(int channel, CaptureProc proc, void* context)
        : channel_(channel), proc_(proc), context_(context), buffer_(kMaxFrames) {}
    ~PortAudioCapture() override {
        // Called before the lock below, because stop takes the same mutex while the stream is
        // running.
        stop();
        std::lock_guard lock(session::sessionMutex());
        if (stream_) {
            Pa_CloseStream(stream_);
            // The counterpart of streamOpened, told only for a stream that was really opened.
            session::streamClosed();
        }
    }

    int open(const DriverDevice& device) {
        std::lock_guard lock(session::sessionMutex());
        if (!session::ensureSession()) return kAudioInOpenFailed;
        PaDeviceIndex index = paNoDevice;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (keyFor(i) == device.key) index = i;
        if (index == paNoDevice) return kAudioInNoSuchDevice;
        const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
        // Channels are opened from the first one up, so reaching channel 2 takes three; they
        // arrive interleaved.
        channels_ = channel_ + 1;
        PaStreamParameters in{};
        in.device = index;
        in.channelCount = channels_;
        in.sampleFormat = paInt16;
        in.suggestedLatency = d->defaultLowInputLatency;
        if (Pa_OpenStream(&stream_, &in, nullptr, d->defaultSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                          &PortAudioCapture::callback, this) != paNoError) {
            // Null keeps the destructor from closing a stream that never opened.
            stream_ = nullptr;
            return kAudioInOpenFailed;
        }
        session::streamOpened();
        return kAudioInOK;
    }

    int start() override {
        if (running_) return kAudioInOK;
        std::lock_guard lock(session::sessionMutex());
        if (Pa_StartStream(stream_) != paNoError) return kAudioInStartFailed;
        running_ = true;
        return kAudioInOK;
    }

    // Holds the session mutex while waiting for the last callback, so the callback must never need
    // that mutex.
    void stop() override {
        if (!running_) return;
        std::lock_guard lock(session::sessionMutex());
        Pa_StopStream(stream_);  // returns after the last callback
        running_ = false;
    }

private:
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioCapture*>(user);
        const auto* samples = static_cast<const std::int16_t*>(input);
        // Without input data there is nothing to hand over, but the stream goes on.
        if (!samples) return paContinue;
        const std::size_t stride = static_cast<std::size_t>(self->channels_);
        const std::size_t channel = static_cast<std::size_t>(self->channel_);
        unsigned long done = 0;
        while (done < frames) {
            // PortAudio chooses the block length, so a long block is split to fit buffer_: 10000
            // frames become calls of 8192 and 1808.
            const std::size_t n = std::min<std::size_t>(kMaxFrames, frames - done);
            // With channel 2 of three opened, frame 5 is read from samples[5 * 3 + 2], which is
            // samples[17].
            for (std::size_t i = 0; i < n; ++i) self->buffer_[i] = samples[(done + i) * stride + channel];
            self->proc_(self->context_, self->buffer_.data(), static_cast<std::uint32_t>(n));
            done += n;
        }
        return paContinue;
    }

    int channel_;
    int channels_ = 1;
    CaptureProc proc_;
    void* context_;
    std::vector<std::int16_t> buffer_;
    PaStream* stream_ = nullptr;
    bool running_ = false;
};

std::unique_ptr<DriverStream> open(const DriverDevice& device, int channel, CaptureProc proc, void* context,
                                   int* error) {
    auto s = std::make_unique<PortAudioCapture>(channel, proc, context);
    *error = s->open(device);
    if (*error != kAudioInOK) return nullptr;
    return s;
}

// Asks for a session only and looks at no device, so true does not mean that an input exists.
bool available() {
    std::lock_guard lock(session::sessionMutex());
    return session::ensureSession();
}

const Driver kDriver{enumerate, owns, open, available};

}  // namespace

const Driver& portAudioInputDriver() { return kDriver; }

}  // namespace platform::audioin
