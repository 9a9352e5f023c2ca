#pragma once
// One audio output pair of the application: plays its one source node (an audio track node)
// on a stereo pair of a named output device. The render callback runs on the device's
// real-time thread: it walks the source's rings, copies samples, fills shortfalls with zeros
// and never waits, allocates, takes a lock or writes a file (its log lines go through the
// real-time log queue; the engine status it asks for is written by DoIdle).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cNode_Audio.h"
#include "platform/audioout/AudioOutput.h"
#include "platform/system/DeviceClockScale.h"

class cDevice_AudioOutput;
class cOSMovie_Class;

constexpr int32_t kOS_Audio_BadSourceError = 37022;        // no source, or not an audio node
constexpr int32_t kOS_Audio_SourceAlreadySetError = 37023;  // the node has its source already
constexpr int32_t kOS_Audio_NoSourceError = 37102;         // checked without a source
constexpr int32_t kOS_Audio_OutputFormatError = 1;         // the device's stream format is not usable
constexpr int32_t kOS_Audio_MuteNotAppliedError = 37104;   // neither the pair nor a device could be muted

class cNode_AudioOutput : public cNode_Audio {
public:
    static constexpr const char* kNodeName = "Node Audio Output";

    // `pair` counts from 1; an empty or unknown device name plays on the default device.
    cNode_AudioOutput(cOSMovie_Class* movie, const char* deviceName, int32_t pair);
    ~cNode_AudioOutput() override;

    void SetAudioOutputInfo(const OS_SoundDescription& description) override;
    bool GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) override;
    bool FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) override;
    // Mutes or unmutes the pair: its gain goes to 0 (or back to the clip's volume) and the
    // device's own mute is set while every pair on it is muted. The flag is kept, so a mute
    // before the device is open applies as it opens. 0, or 37104 when nothing could be muted
    // now (no device open yet).
    virtual int32_t Mute(bool muted);
    // While set, a stop keeps the device playing (silence) instead of closing it: a force switch
    // that restarts the engine is one play, and one recording session, for the device.
    void setKeepDeviceAtStop(bool keep) { fKeepDeviceAtStop.store(keep, std::memory_order_release); }

    int32_t AddSource(cNode_Graph* source) override;
    int32_t Check(cNode_Graph** failingNode) override;
    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    int32_t ShowPreviewFrame() override;
    void WantToStop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t StartOutput() override;
    int32_t Stop() override;
    int32_t DoIdle() override;
    void LogStatus() override;

    // The device's render callback (real-time thread).
    static void DoAudioOutputCallback(void* node, float* stereo, uint32_t frames);
    void DoAudioOutputAction(float* stereo, uint32_t frames);

    cNode_Audio* getSource() const { return fSource; }
    const std::string& getDeviceName() const { return fDeviceName; }
    int32_t getPairNumber() const { return fPairNumber; }
    bool isMuted() const { return fMuted.load(std::memory_order_acquire); }
    // The device played on (null before Setup); its id is the audio layer's device identity
    // ("" before Setup). The id is that of the default device when the named one was not found.
    cDevice_AudioOutput* getDevice() const { return fDevice; }
    std::string getDeviceID() const;
    // The device's 1-based number in the device list (0: the system's default output, or
    // before Setup), as the C interface hands it out.
    int32_t getDeviceNumber() const { return fDeviceID; }
    bool isOnDefaultDevice() const { return fOnDefaultDevice; }
    // Device channels (from 1) the pair plays on; {0, 0} while closed.
    platform::audioout::ChannelMap getChannelMap() const;
    const OS_SoundDescription& getOutputDescription() const { return fOutputDescription; }
    bool isOutputDescriptionSet() const { return fOutputDescriptionSet; }
    bool isUnitOpen() const { return fUnit != nullptr; }
    // The platform pair (tests step its device).
    platform::audioout::OutputPair* getUnit() const { return fUnit.get(); }
    uint32_t getUnderrunBytes() const { return fUnderrunBytes.load(std::memory_order_acquire); }

private:
    int32_t SelectAudioCard();
    int32_t CloseAudioCard();
    float EffectiveVolume() const;
    void ZeroFill(uint8_t* at, uint32_t bytes);
    // Has the render callback play silence, and waits until no render call is inside the node's
    // source any more.
    void ParkRender();

    cOSMovie_Class* fMovie;
    std::string fDeviceName;
    cNode_Audio* fSource = nullptr;
    std::unique_ptr<platform::audioout::OutputPair> fUnit;
    cDevice_AudioOutput* fDevice = nullptr;
    int32_t fDeviceID = 0;  // 1-based index in the device list; 0 for the default output
    OS_SoundDescription fOutputDescription;
    bool fOutputDescriptionSet = false;
    std::atomic<uint32_t> fUnderrunBytes{0};
    // Host seconds one sample frame of the device lasts (its clock may be slowed for tests).
    const double fHostSecondsPerFrame = platform::system::deviceClockScale() / platform::audioout::kDeviceSampleRate;
    int32_t fPairNumber;
    std::atomic<bool> fMuted{false};
    bool fOnDefaultDevice = false;
    bool fDeviceMuted = false;  // this node's share of the device mute
    // Set by the render callback; DoIdle writes the engine's status for it.
    std::atomic<bool> fStatusLogWanted{false};
    std::atomic<bool> fKeepDeviceAtStop{false};
    // The render callback plays silence while parked; it counts itself in while it runs.
    std::atomic<bool> fRenderParked{false};
    std::atomic<int32_t> fInRender{0};
};
