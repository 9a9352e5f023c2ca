/*
 * Plays one source node on a stereo pair, with the work split between control calls and the
 * device's render callback. Setup opens the device and the pair and tells the source which sample
 * format to deliver; StartOutput starts the pair, after which DoAudioOutputAction pulls ring data
 * from the source for each period. The two sides meet only through atomics and node flags: the
 * callback raises requests such as finished or status log, and DoIdle carries them out. Before the
 * source is stopped or released, the callback has to be out of it, either because the pair is
 * closed or because ParkRender has waited for it.
 */
#include "cNode_AudioOutput.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "OSMovie.h"
#include "OS_Debug.h"
#include "cAudioDevices_List.h"
#include "cOSMovie_Class.h"
#include "cVirtualRingBuffer.h"

namespace ao = platform::audioout;

namespace {
constexpr uint32_t kFrameBytes = 2 * sizeof(float);  // interleaved stereo float
}

cNode_AudioOutput::cNode_AudioOutput(cOSMovie_Class* movie, const char* deviceName, int32_t pair)
    : fMovie(movie), fDeviceName(deviceName != nullptr ? deviceName : ""), fPairNumber(pair) {
    setPriority(0, false);  // no worker thread: the device's callback does the work
}

cNode_AudioOutput::~cNode_AudioOutput() {
    // Stop comes first because the callback reads fSource, which is detached last. The close that
    // follows covers a pair opened by Setup but never started, and one that Stop merely parked
    // because the keep flag was set.
    cNode_AudioOutput::Stop();
    CloseAudioCard();
    OS_DetachAndClear(fSource);
}

void cNode_AudioOutput::SetAudioOutputInfo(const OS_SoundDescription&) {}

bool cNode_AudioOutput::GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) {
    return cNode_Audio::GetAudioRingBuffer(ring, waitingToStart, sourceStarted);
}

bool cNode_AudioOutput::FinishedUsingAudioData(cVirtualRingBuffer*, uint32_t) { return true; }

int32_t cNode_AudioOutput::AddSource(cNode_Graph* source) {
    if (fSource != nullptr) return kOS_Audio_SourceAlreadySetError;
    auto* audio = dynamic_cast<cNode_Audio*>(source);
    if (audio == nullptr) return kOS_Audio_BadSourceError;
    fSource = cBasicClass::AttachAs(audio);
    // A source added after the device was opened gets the format here; one added earlier gets it
    // from SelectAudioCard.
    if (fOutputDescriptionSet) fSource->SetAudioOutputInfo(fOutputDescription);
    return 0;
}

int32_t cNode_AudioOutput::Check(cNode_Graph** failingNode) {
    if (fSource == nullptr) {
        if (failingNode != nullptr) *failingNode = this;
        return kOS_Audio_NoSourceError;
    }
    return fSource->Check(failingNode);
}

int32_t cNode_AudioOutput::Setup(bool prepare) {
    cNode_Audio::Setup(prepare);
    // A pair kept open across a stop is reused, so a second Setup does not interrupt the device.
    if (fUnit == nullptr) {
        const int32_t status = SelectAudioCard();
        if (status != 0) return status;
    }
    return fSource != nullptr ? fSource->Setup(prepare) : 0;
}

std::string cNode_AudioOutput::getDeviceID() const { return fDevice != nullptr ? fDevice->getDeviceID() : std::string(); }

ao::ChannelMap cNode_AudioOutput::getChannelMap() const { return fUnit ? fUnit->channelMap() : ao::ChannelMap{0, 0}; }

// Acquires in the order device reference, device use, pair, and undoes these in reverse on
// failure, so an error leaves fDevice and fUnit null and a later Setup can try again.
int32_t cNode_AudioOutput::SelectAudioCard() {
    if (fUnit != nullptr) return 0;
    fOnDefaultDevice = false;
    fDeviceID = 0;
    cDevice_AudioOutput* device = fDeviceName.empty() ? nullptr : cAudioDevices_List::FindDeviceByName(fDeviceName.c_str());
    if (device != nullptr) {
        for (int32_t i = 1; i <= cAudioDevices_List::getDeviceCount(); ++i)
            if (cAudioDevices_List::getDevice(i) == device) fDeviceID = i;
    } else {
        // The unit stays on the system's default output; mute and the dropout listener apply
        // there as well.
        if (!fDeviceName.empty())
            OS_Debug_Log("**** Audio Output: no device named \"%s\", playing on the default output ****\n",
                         fDeviceName.c_str());
        device = cAudioDevices_List::FindDefaultDevice();
        fOnDefaultDevice = true;
        if (device == nullptr) {
            OS_Debug_Error("NULL Pointer");
            // Having no output device at all is not an error: fUnit stays null, and StartOutput
            // then starts just the source.
            return 0;
        }
    }
    fDevice = cBasicClass::AttachAs(device);

    // Read once, because fMuted is atomic and can change meanwhile. The same value goes to
    // StartUsing and fDeviceMuted, so the later EndUsing takes back exactly the share that was
    // added.
    const bool muted = isMuted();
    int32_t status = fDevice->StartUsing(muted);
    if (status != 0) {
        OS_DetachAndClear(fDevice);
        return status;
    }
    fDeviceMuted = muted;
    int error = 0;
    fUnit = ao::OutputPair::open(fDevice->getOutputDevice(), fPairNumber, &cNode_AudioOutput::DoAudioOutputCallback,
                                 this, &error);
    if (!fUnit) {
        fDevice->EndUsing(fDeviceMuted);
        fDeviceMuted = false;
        OS_DetachAndClear(fDevice);
        return error != 0 ? error : ao::kAudioOutOpenFailed;
    }
    // Set before the pair is started, so a mute requested while the device was closed takes effect
    // from the first sample.
    fUnit->setVolume(muted ? 0.0f : 1.0f);

    // The output description follows the stream format the callback must deliver.
    const ao::StreamFormat format = fUnit->format();
    OS_SoundDescription description;
    // A 64-bit float format gets its code here but fails the next check: only interleaved 32-bit
    // float stereo passes, since the callback copies ring bytes to the device unconverted.
    if (format.floatingPoint) {
        if (format.bitsPerSample == 64)
            description.format = OS_FourCC("fl64");
        else if (format.bitsPerSample == 32)
            description.format = OS_FourCC("fl32");
        else
            status = kOS_Audio_OutputFormatError;
    } else {
        status = kOS_Audio_OutputFormatError;  // the device layer always delivers float
    }
    if (status == 0 && (!format.interleaved || format.channels != 2 || format.bitsPerSample != 32))
        status = kOS_Audio_OutputFormatError;
    if (status != 0) {
        CloseAudioCard();
        return status;
    }
    description.numChannels = format.channels;
    description.sampleSize = format.bitsPerSample;
    description.sampleRate = format.sampleRate;
    fOutputDescription = description;
    if (fSource != nullptr) {
        OS_Debug_Log("Audio Output Information: Number of Channels: %d, Sample Size (bits): %d, Sample Rate: %f.\n",
                     description.numChannels, description.sampleSize, description.sampleRate);
        fSource->SetAudioOutputInfo(description);
    }
    fOutputDescriptionSet = true;
    return 0;
}

int32_t cNode_AudioOutput::CloseAudioCard() {
    if (fUnit == nullptr) return 0;
    // The pair is stopped and destroyed before the device use ends, because the last EndUsing
    // closes the stream the pair plays on. A second call returns early on the null fUnit, so the
    // use count is not lowered twice.
    fUnit->stop();
    fUnit.reset();
    if (fDevice != nullptr) fDevice->EndUsing(fDeviceMuted);
    fDeviceMuted = false;
    OS_DetachAndClear(fDevice);
    return 0;
}

int32_t cNode_AudioOutput::PrepareStart() {
    const int32_t status = cNode_Audio::PrepareStart();
    setPreviewShown(true);
    if (fSource != nullptr) {
        const int32_t sourceStatus = fSource->PrepareStart();
        // The source is called even when the base class failed, and the first error is the one
        // returned; Play and ShowPreviewFrame follow the same pattern.
        if (status == 0) return sourceStatus;
    }
    return status;
}

int32_t cNode_AudioOutput::Play() {
    const int32_t status = cNode_Audio::Play();
    if (fSource != nullptr) {
        const int32_t sourceStatus = fSource->Play();
        if (status == 0) return sourceStatus;
    }
    return status;
}

int32_t cNode_AudioOutput::ShowPreviewFrame() {
    const int32_t status = cNode_Audio::ShowPreviewFrame();
    if (fSource != nullptr) {
        const int32_t sourceStatus = fSource->ShowPreviewFrame();
        if (status == 0) return sourceStatus;
    }
    return status;
}

void cNode_AudioOutput::WantToStop() {
    cNode_Audio::WantToStop();
    if (fSource != nullptr) fSource->WantToStop();
}

int32_t cNode_AudioOutput::Pause() {
    cNode_Audio::Pause();
    // The stream keeps running while paused: the callback sees this flag, asks the source for no
    // ring and writes zeros without counting an underrun.
    setPaused(true);
    return fSource != nullptr ? fSource->Pause() : 0;
}

int32_t cNode_AudioOutput::Resume() {
    cNode_Audio::Resume();
    setPaused(false);
    return fSource != nullptr ? fSource->Resume() : 0;
}

float cNode_AudioOutput::EffectiveVolume() const {
    if (isMuted()) return 0.0f;
    // The source's volume takes precedence; the node's own is used only while no source is set.
    return fSource != nullptr ? fSource->getVolume() : getVolume();
}

int32_t cNode_AudioOutput::StartOutput() {
    if (!isOutputStarted()) {
        fUnderrunBytes.store(0, std::memory_order_release);
        setOutputStarted(true);
        // A pair kept running by the previous stop is still calling back, so clearing this flag is
        // what lets it reach the source again.
        fRenderParked.store(false, std::memory_order_seq_cst);
        const float volume = fSource != nullptr ? fSource->getVolume() : getVolume();
        OS_Debug_Log("    Audio volume: %f\n", static_cast<double>(volume));
        if (fUnit != nullptr) {
            fUnit->setVolume(EffectiveVolume());
            const int error = fUnit->start();
            // The node already counts as started at this point, so a following Stop still closes
            // the device; the source's output is not started.
            if (error != 0) return error;
        }
    }
    return fSource != nullptr ? fSource->StartOutput() : 0;
}

void cNode_AudioOutput::ParkRender() {
    // The flag is stored before the counter is read, while the callback raises the counter before
    // it reads the flag. With sequentially consistent order at least one side sees the other, so a
    // render call either plays silence or is waited for. The wait gives up after 20000 sleeps of
    // 100 microseconds, about 2 seconds or somewhat more.
    fRenderParked.store(true, std::memory_order_seq_cst);
    // A render call takes a period at most; bounded all the same.
    for (int i = 0; i < 20000 && fInRender.load(std::memory_order_seq_cst) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int32_t cNode_AudioOutput::Stop() {
    int32_t status = 0;
    const bool keep = fKeepDeviceAtStop.load(std::memory_order_acquire) && fUnit != nullptr;
    // The second condition catches a node parked by an earlier stop: its output no longer counts
    // as started, yet its device is still open and has to be closed once keeping is switched off.
    if (isOutputStarted() || (!keep && fRenderParked.load(std::memory_order_seq_cst))) {
        status = cNode_Audio::Stop();
        if (keep) {
            ParkRender();
        } else {
            const int32_t closeStatus = CloseAudioCard();
            if (status == 0) status = closeStatus;
            fRenderParked.store(false, std::memory_order_seq_cst);
        }
        setOutputStarted(false);
    }
    // The source is stopped only after the pair is closed or parked, so its rings are not taken
    // away under a running render call. It is skipped after an error, but the hand-offs are still
    // delivered.
    if (status == 0 && fSource != nullptr) status = fSource->Stop();
    if (fSource != nullptr) fSource->DeliverRealTimeHandOffs();
    return status;
}

int32_t cNode_AudioOutput::Mute(bool muted) {
    OS_Debug_Log("**** API got Mute Message %d ****\n", muted ? 1 : 0);
    fMuted.store(muted, std::memory_order_release);
    bool applied = false;
    if (fUnit != nullptr) {
        fUnit->setVolume(EffectiveVolume());
        applied = true;
    }
    // The device counts muted users, so only a change is passed on; repeating the same state would
    // count this node twice.
    if (fDevice != nullptr && fDeviceMuted != muted) {
        const ao::MuteResult result = fDevice->Mute(muted);
        fDeviceMuted = muted;
        applied = applied || result.software || result.hardware;
    }
    if (!applied) {
        OS_Debug_Log("**** Audio Output: mute %d could not be applied now (no device open); kept for the start ****\n",
                     muted ? 1 : 0);
        return kOS_Audio_MuteNotAppliedError;
    }
    return 0;
}

int32_t cNode_AudioOutput::DoIdle() {
    // The exchange takes the request and clears it in one step, so several requests from the
    // callback between two idle calls produce one status log.
    if (fStatusLogWanted.exchange(false, std::memory_order_acq_rel) && fMovie != nullptr) fMovie->LogStatus();
    if (fSource != nullptr) fSource->DeliverRealTimeHandOffs();
    if (!isPlaying()) return 0;
    // A source that does not support output will not report itself ready, so it counts as ready
    // here.
    if (!isReadyToStartOutput() && fSource != nullptr &&
        (fSource->isReadyToStartOutput() || !fSource->isOutputSupported()))
        setReadyToStartOutput(true);
    // The callback only marks the end; the stop happens here because it may close the device and
    // waits, which the real-time thread must not do.
    if (getFinishedFlag()) Stop();
    return 0;
}

void cNode_AudioOutput::LogStatus() {
    OS_Debug_Log(">>--  AudioOutput start logging Status\n");
    if (fSource != nullptr)
        fSource->LogStatus();
    else
        OS_Debug_Log("      Source == NULL.");
    OS_Debug_Log("<<--  AudioOutput End logging Status\n");
}

void cNode_AudioOutput::DoAudioOutputCallback(void* node, float* stereo, uint32_t frames) {
    static_cast<cNode_AudioOutput*>(node)->DoAudioOutputAction(stereo, frames);
}

void cNode_AudioOutput::ZeroFill(uint8_t* at, uint32_t bytes) {
    if (bytes > 0) std::memset(at, 0, bytes);
}

void cNode_AudioOutput::DoAudioOutputAction(float* stereo, uint32_t frames) {
    uint8_t* out = reinterpret_cast<uint8_t*>(stereo);
    // Counted in bytes from here on: 512 frames are 512 * 8 = 4096 bytes.
    uint32_t wanted = frames * kFrameBytes;
    // Counts this call in for its whole duration; the destructor counts it out on each return
    // path, so ParkRender is not left waiting by an early return.
    struct InRender {
        std::atomic<int32_t>& count;
        explicit InRender(std::atomic<int32_t>& c) : count(c) { count.fetch_add(1, std::memory_order_seq_cst); }
        ~InRender() { count.fetch_sub(1, std::memory_order_seq_cst); }
    } inRender(fInRender);
    if (fSource == nullptr || fRenderParked.load(std::memory_order_seq_cst)) {
        ZeroFill(out, wanted);
        return;
    }
    const uint64_t periodEnd = fUnit != nullptr ? fUnit->device().renderPeriodEndNanos() : 0;
    // Gives the source the period's length and end in seconds before its rings are read;
    // 2000000000 nanoseconds become 2.0.
    fSource->setRenderPeriod(frames * fHostSecondsPerFrame, static_cast<double>(periodEnd) * 1e-9, frames);
    // One ring may hold less than a period, so the loop asks the source again after each copy and
    // can continue into its next ring within the same period.
    while (wanted > 0) {
        cVirtualRingBuffer* ring = nullptr;
        bool waiting = false;
        bool started = false;
        if (!isPaused()) {
            // A true result means the source has reached its end. A ring returned along with it is
            // still played.
            if (fSource->GetAudioRingBuffer(&ring, &waiting, &started)) setFinished(true);
        }
        // The gain is applied when the source reports a start, so a volume belonging to newly
        // started audio takes effect with it, unless the node is muted.
        if (started) {
            const float volume = fSource->getVolume();
            if (isMuted()) {
                if (fUnit != nullptr) fUnit->setVolume(0.0f);
                OS_Debug_LogRealTime("     Audio is MUTED (intended volume: %f)\n", static_cast<double>(volume));
            } else {
                if (fUnit != nullptr) fUnit->setVolume(volume);
                OS_Debug_LogRealTime("     Audio volume: %f\n", static_cast<double>(volume));
            }
        }
        if (ring == nullptr || waiting) {
            ZeroFill(out, wanted);
            // Silence is expected at the end, during a pause and while waiting to start; only an
            // unexplained missing ring is logged and asks for a status log.
            if (!getFinishedFlag() && !isPaused() && !waiting) {
                OS_Debug_LogRealTime("**** DoAudioOutputAction no audio buffer available ****\n");
                fStatusLogWanted.store(true, std::memory_order_release);
            }
            return;
        }
        uint8_t* readPointer = nullptr;
        uint32_t n = ring->LengthAvailableToRead(&readPointer);
        if (n > wanted) n = wanted;
        n = fSource->LimitRead(ring, n);
        // Only whole stereo frames are copied, otherwise left and right would swap: 4100 available
        // bytes become 4096. Fewer than 8 bytes become 0 and count as an underrun.
        n -= n % kFrameBytes;
        if (n == 0) {
            // A zero total means the gap has just begun, so it is logged once however many periods
            // it lasts. Two silent periods of 4096 bytes give one line here and a total of 8192
            // when audio returns.
            if (fUnderrunBytes.load(std::memory_order_relaxed) == 0) {
                OS_Debug_LogRealTime("**** >> DoAudioOutputAction not enough audio available (missing %d bytes). ****\n",
                                     static_cast<int>(wanted));
                fStatusLogWanted.store(true, std::memory_order_release);
            }
            fUnderrunBytes.fetch_add(wanted, std::memory_order_acq_rel);
            ZeroFill(out, wanted);
            return;
        }
        // The ring holds the device's own sample format (float stereo in machine order).
        std::memcpy(out, readPointer, n);
        // Called after the copy, because it tells the source that these bytes are used up and
        // their space may be filled again.
        fSource->FinishedUsingAudioData(ring, n);
        // Reads and resets the total in one step, which ends the gap and lets the next shortfall
        // be logged as a new one.
        const uint32_t missing = fUnderrunBytes.exchange(0, std::memory_order_acq_rel);
        if (missing != 0)
            OS_Debug_LogRealTime(
                "**** << DoAudioOutputAction not enough audio available (Total bytes that were missing %d bytes). ****\n",
                static_cast<int>(missing));
        out += n;
        wanted -= n;
    }
}
