// The previews' stereo stream: a queue on the stream's timeline, played by a PortAudio stream
// on the default output device (or stepped by the caller).
#include "platform/audioout/PreviewStream.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/audioout/AudioOutput.h"
#include "platform/audioout/PortAudioSession.h"

namespace platform::audioout {

struct PreviewStream::Device {
    PaStream* stream = nullptr;

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        static_cast<PreviewStream*>(user)->render(static_cast<float*>(output), static_cast<std::uint32_t>(frames));
        return paContinue;
    }
};

PreviewStream::PreviewStream() : ring_(2 * static_cast<std::size_t>(kCapacityFrames), 0.0f) {}

PreviewStream::~PreviewStream() {
    if (!device_) return;
    std::lock_guard lock(portaudio::sessionMutex());
    Pa_StopStream(device_->stream);  // returns after the last callback
    Pa_CloseStream(device_->stream);
    portaudio::streamClosed();
}

std::unique_ptr<PreviewStream> PreviewStream::openStepped() {
    std::unique_ptr<PreviewStream> s(new PreviewStream);
    s->audible_ = true;
    s->stepped_ = true;
    return s;
}

std::unique_ptr<PreviewStream> PreviewStream::openDefaultOutput(std::string* why) {
    std::unique_ptr<PreviewStream> s(new PreviewStream);
    auto silent = [&](const std::string& reason) {
        if (why) *why = reason;
        return std::move(s);
    };
    std::lock_guard lock(portaudio::sessionMutex());
    if (!portaudio::ensureSession()) return silent("the sound system could not be started");
    // The host's default output: on a desktop, its sound server's device. Chosen here and never
    // by name, so a device the playout has open by its name is not asked for.
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = index != paNoDevice ? Pa_GetDeviceInfo(index) : nullptr;
    if (info == nullptr || info->maxOutputChannels < 2) return silent("no default stereo output device");
    PaStreamParameters out{};
    out.device = index;
    out.channelCount = 2;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = info->defaultHighOutputLatency;  // a preview: steady rather than quick
    auto device = std::make_unique<Device>();
    PaError e = Pa_OpenStream(&device->stream, nullptr, &out, kDeviceSampleRate, paFramesPerBufferUnspecified,
                              paNoFlag, &Device::callback, s.get());
    if (e != paNoError) return silent(std::string("the default output refused the stream: ") + Pa_GetErrorText(e));
    portaudio::streamOpened();
    if ((e = Pa_StartStream(device->stream)) != paNoError) {
        Pa_CloseStream(device->stream);
        portaudio::streamClosed();
        return silent(std::string("the default output would not start: ") + Pa_GetErrorText(e));
    }
    if (const PaStreamInfo* stream = Pa_GetStreamInfo(device->stream)) s->latency_ = stream->outputLatency;
    s->device_ = std::move(device);
    s->audible_ = true;
    if (why) why->clear();
    return s;
}

void PreviewStream::setVolume(float volume) {
    gain_.store(std::isfinite(volume) && volume > 0.0f ? volume : 0.0f, std::memory_order_relaxed);
}

std::size_t PreviewStream::write(std::uint64_t at, const float* stereo, std::size_t frames) {
    if (!audible_) return frames;
    // The device only reads positions from `read` up to the published `write`; the writer only
    // writes positions from `write` to `read` + capacity, so no slot is read and written at once.
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const std::uint64_t written = write_.load(std::memory_order_relaxed);
    const std::uint64_t base = std::max(read, written);
    const std::uint64_t end = at + frames;
    if (end <= base) return frames;  // all of them played or queued already
    const std::uint64_t limit = read + kCapacityFrames;
    if (at >= limit) return 0;
    const std::uint64_t first = std::max(at, base);
    const std::uint64_t last = std::min(end, limit);
    auto slot = [&](std::uint64_t position) { return 2 * static_cast<std::size_t>(position % kCapacityFrames); };
    for (std::uint64_t p = base; p < first; ++p) {  // the gap before `at`
        ring_[slot(p)] = 0.0f;
        ring_[slot(p) + 1] = 0.0f;
    }
    for (std::uint64_t p = first; p < last;) {
        const std::uint64_t run = std::min<std::uint64_t>(last - p, kCapacityFrames - p % kCapacityFrames);
        std::memcpy(&ring_[slot(p)], stereo + 2 * (p - at), static_cast<std::size_t>(run) * 2 * sizeof(float));
        p += run;
    }
    write_.store(last, std::memory_order_release);
    return static_cast<std::size_t>(last - at);
}

void PreviewStream::clear() {
    const std::uint64_t written = write_.load(std::memory_order_acquire);
    std::uint64_t discard = discard_.load(std::memory_order_relaxed);
    while (discard < written && !discard_.compare_exchange_weak(discard, written, std::memory_order_release)) {
    }
}

void PreviewStream::render(float* out, std::uint32_t frames) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t written = write_.load(std::memory_order_acquire);
    const std::uint64_t from = std::max(read, discard_.load(std::memory_order_acquire));
    const float gain = gain_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint64_t p = read + i;
        if (p >= from && p < written) {
            const std::size_t s = 2 * static_cast<std::size_t>(p % kCapacityFrames);
            out[2 * i] = ring_[s] * gain;
            out[2 * i + 1] = ring_[s + 1] * gain;
        } else {
            out[2 * i] = 0.0f;
            out[2 * i + 1] = 0.0f;
        }
    }
    read_.store(read + frames, std::memory_order_release);
}

bool PreviewStream::step(float* out, std::uint32_t frames) {
    if (!stepped_) return false;
    render(out, frames);
    return true;
}

}  // namespace platform::audioout
