// Sound cards through PortAudio's ALSA and JACK host APIs. Probing is kept quiet: the sound
// libraries' own diagnostics (a machine without a card makes many) are silenced, and JACK is
// never asked to start a server.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Driver.h"
#include "platform/audioout/PortAudioSession.h"

namespace platform::audioout {

namespace portaudio {

namespace {
// Plain variables, not atomics: enumerate(), open(), release() and the stream destructor hold
// sessionMutex() around their use.
bool gInitialised = false;
int gOpenStreams = 0;

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}
}  // namespace

// A function-local static is built on first use, so gMutex below can bind to it during static
// initialisation, whatever the order of the translation units.
std::mutex& sessionMutex() {
    static std::mutex mutex;
    return mutex;
}

bool ensureSession() {
    if (gInitialised) return true;
    // The handlers and the variable must be in place before Pa_Initialize, which probes the
    // devices. The final 0 of setenv keeps a value the user has already set. If initialisation
    // fails, gInitialised stays false and the next call tries again.
    snd_lib_error_set_handler(quietAlsa);
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    if (Pa_Initialize() != paNoError) return false;
    gInitialised = true;
    return true;
}

void streamOpened() { ++gOpenStreams; }
void streamClosed() { --gOpenStreams; }
int openStreams() { return gOpenStreams; }

// PortAudio builds its device list while initialising, so a newly plugged card shows up only after
// a terminate and a fresh start. With a stream open the session is left alone and the result is
// false.
bool refreshSession() {
    if (gOpenStreams > 0) return false;
    releaseSession();
    return ensureSession();
}

// Pa_Terminate would close streams still in use, hence the count. The mutex is not taken here
// because release() already holds it, and std::mutex is not recursive.
void releaseSession() {
    if (gOpenStreams > 0 || !gInitialised) return;
    Pa_Terminate();
    gInitialised = false;
}

}  // namespace portaudio

namespace {

using portaudio::sessionMutex;

std::mutex& gMutex = sessionMutex();  // every PortAudio call (control threads only)

bool ensureInitialised() { return portaudio::ensureSession(); }

bool usableHostApi(PaHostApiIndex api) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    return info && (info->type == paALSA || info->type == paJACK);
}

// The id is built from host API and name, not from the index, which can change when the session is
// rebuilt. The index must be below Pa_GetDeviceCount().
std::string idFor(PaDeviceIndex i) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
    return std::string(api->type == paJACK ? "jack:" : "alsa:") + d->name;
}

void enumerate(std::vector<DeviceInfo>& out, int* defaultIndex) {
    std::lock_guard lock(gMutex);
    if (!ensureInitialised()) return;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    const PaDeviceIndex def = Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d || d->maxOutputChannels <= 0 || !usableHostApi(d->hostApi)) continue;
        // out.size() is the position this device gets from the push_back below. The test for a
        // negative value keeps a default that is already set.
        if (i == def && defaultIndex && *defaultIndex < 0) *defaultIndex = static_cast<int>(out.size());
        out.push_back({d->name, idFor(i), d->maxOutputChannels});
    }
}

bool owns(const DeviceInfo& d) { return d.id.rfind("alsa:", 0) == 0 || d.id.rfind("jack:", 0) == 0; }

// The ALSA card behind a device name such as "HDA Intel PCH: ALC892 Analog (hw:0,0)".
std::string alsaCardOf(const DeviceInfo& d) {
    if (d.id.rfind("alsa:", 0) != 0) return {};
    const std::size_t at = d.name.find("(hw:");
    if (at == std::string::npos) return {};
    // For "(hw:1,0)" `end` starts after the colon, passes the digit 1 and stops at the comma,
    // giving "hw:1"; the device number is dropped because the mixer belongs to the card. Without
    // digits the result is empty.
    std::size_t end = at + 4;
    while (end < d.name.size() && d.name[end] >= '0' && d.name[end] <= '9') ++end;
    if (end == at + 4) return {};
    return "hw:" + d.name.substr(at + 4, end - at - 4);
}

// Sets the card's master playback switch; false when the card has none.
bool setAlsaMute(const std::string& card, bool muted) {
    if (card.empty()) return false;
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return false;
    bool done = false;
    if (snd_mixer_attach(mixer, card.c_str()) >= 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) >= 0 &&
        snd_mixer_load(mixer) >= 0) {
        // The first of these controls that has a playback switch is used; the others are left as
        // they are.
        for (const char* name : {"Master", "PCM", "Speaker"}) {
            snd_mixer_selem_id_t* sid = nullptr;
            if (snd_mixer_selem_id_malloc(&sid) < 0) break;
            snd_mixer_selem_id_set_index(sid, 0);
            snd_mixer_selem_id_set_name(sid, name);
            snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
            snd_mixer_selem_id_free(sid);
            if (elem && snd_mixer_selem_has_playback_switch(elem)) {
                // An ALSA playback switch is 1 when sound passes, so muting writes 0.
                done = snd_mixer_selem_set_playback_switch_all(elem, muted ? 0 : 1) >= 0;
                break;
            }
        }
    }
    snd_mixer_close(mixer);
    return done;
}

class PortAudioStream final : public DriverStream {
public:
    PortAudioStream(Hub& hub, std::string card) : hub_(hub), card_(std::move(card)) {}
    // Callbacks must have ended before the stream is closed. After a failed open stream_ is null,
    // so nothing is closed and the count is not lowered.
    ~PortAudioStream() override {
        stop();
        std::lock_guard lock(gMutex);
        if (stream_) {
            Pa_CloseStream(stream_);
            portaudio::streamClosed();
        }
    }

    int open(const DeviceInfo& device, std::string* why) {
        std::lock_guard lock(gMutex);
        if (!ensureInitialised()) return kAudioOutOpenFailed;
        PaDeviceIndex index = paNoDevice;
        // The list may have been rebuilt since enumerate() ran, so the index is looked up again by
        // id.
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (idFor(i) == device.id) index = i;
        if (index == paNoDevice) return kAudioOutNoSuchDevice;
        const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
        PaStreamParameters out{};
        out.device = index;
        out.channelCount = hub_.channels();
        out.sampleFormat = paFloat32;
        out.suggestedLatency = d->defaultLowOutputLatency;
        // No fixed block size is asked for, so the frame count may differ between callbacks;
        // Hub::render splits long blocks into chunks.
        const PaError e = Pa_OpenStream(&stream_, nullptr, &out, kDeviceSampleRate,
                                        paFramesPerBufferUnspecified, paNoFlag, &PortAudioStream::callback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            if (why) *why = Pa_GetErrorText(e);
            return kAudioOutOpenFailed;
        }
        portaudio::streamOpened();
        return kAudioOutOK;
    }

    int start() override {
        if (running_) return kAudioOutOK;
        if (Pa_StartStream(stream_) != paNoError) return kAudioOutStartFailed;
        running_ = true;
        return kAudioOutOK;
    }

    void stop() override {
        if (!running_) return;
        Pa_StopStream(stream_);  // returns after the last callback
        running_ = false;
    }

    bool setHardwareMute(bool muted) override { return setAlsaMute(card_, muted); }

private:
    // PortAudio calls this on its audio thread with `this` as user data, so hub_ must outlive the
    // stream.
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* user) {
        auto* self = static_cast<PortAudioStream*>(user);
        if (status & (paOutputUnderflow | paOutputOverflow)) self->hub_.noteDropout();
        self->hub_.render(static_cast<float*>(output), static_cast<std::uint32_t>(frames));
        return paContinue;
    }

    Hub& hub_;
    std::string card_;
    PaStream* stream_ = nullptr;
    bool running_ = false;
};

std::unique_ptr<DriverStream> open(const DeviceInfo& d, Hub& hub, int* error, std::string* why) {
    auto s = std::make_unique<PortAudioStream>(hub, alsaCardOf(d));
    *error = s->open(d, why);
    // Returning here destroys the half-made stream, whose stream_ is still null.
    if (*error != kAudioOutOK) return nullptr;
    return s;
}

// Leaves the session running while a preview stream is open, since previews share the count.
void release() {
    std::lock_guard lock(gMutex);
    portaudio::releaseSession();
}

const Driver kDriver{"portaudio", enumerate, owns, open, release};

}  // namespace

const Driver& portAudioDriver() { return kDriver; }

}  // namespace platform::audioout
