#pragma once
// Audio graph nodes: the audio track node (decodes a track's clips into rings) and the audio
// output node (plays one track node on a stereo pair of a device) share this base. The output
// node hands its format down with SetAudioOutputInfo; its render callback pulls rings with
// GetAudioRingBuffer and reports what it consumed with FinishedUsingAudioData.
#include <atomic>
#include <cstdint>

#include "OS_Types.h"
#include "cNode_Graph.h"

class cVirtualRingBuffer;

// The sample format of an audio stream. Rates are kept exact in hertz (a 96 kHz stream is
// 96000.0), never in a fixed-point field that cannot hold them.
struct OS_SoundDescription {
    uint32_t flags = 0;
    uint32_t format = 0;      // 'fl32' (machine byte order float), 'fl64', 'twos', 'sowt', 'in32', '23ni'
    int32_t numChannels = 0;
    int32_t sampleSize = 0;   // bits per sample
    double sampleRate = 0.0;  // hertz
    int32_t sampleCount = 0;
    void* buffer = nullptr;
    int32_t reserved = 0;
};

// Bytes one sample of the description takes (1 when the size is not given).
inline uint32_t OS_SoundBytesPerSample(const OS_SoundDescription& d) {
    return d.sampleSize / 8 > 0 ? static_cast<uint32_t>(d.sampleSize / 8) : 1u;
}

class cNode_Audio : public cNode_Thread {
public:
    cNode_Audio();
    ~cNode_Audio() override;

    // The output's sample format, handed down by the audio output node (main thread).
    virtual void SetAudioOutputInfo(const OS_SoundDescription& description);
    // Render callback: the ring to read now (null for none). *waitingToStart is set when the
    // clip in front waits for its start; *sourceStarted when a clip starts with this ring.
    // True when the node has nothing more to give.
    virtual bool GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted);
    // Render callback: `bytes` of the ring were consumed. True when the ring's clip is done.
    virtual bool FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes);
    // Render callback: how much of `bytes` may be read from the ring handed out last (a clip
    // cut at a given sample). Base: all of it.
    virtual uint32_t LimitRead(cVirtualRingBuffer* ring, uint32_t bytes) {
        (void)ring;
        return bytes;
    }
    // Non-real-time side (idle call, decode thread): delivers what the render callback has
    // handed off (finished clips, wake-ups). Base: nothing.
    virtual void DeliverRealTimeHandOffs();

    float getVolume() const { return fVolume.load(std::memory_order_acquire); }
    void setVolume(float volume) { fVolume.store(volume, std::memory_order_release); }

    // Render callback: the device period being filled, as the audio output node tells it
    // before it asks for rings: how many host seconds it lasts, the host time (seconds) at
    // which the device's clock reaches its end, and how many sample frames it holds (0 for
    // any of them when unknown).
    void setRenderPeriod(double seconds, double endHostSeconds, uint32_t frames = 0) {
        fRenderPeriodSeconds.store(seconds, std::memory_order_relaxed);
        fRenderPeriodEnd.store(endHostSeconds, std::memory_order_relaxed);
        fRenderPeriodFrames.store(frames, std::memory_order_relaxed);
    }
    double getRenderPeriodSeconds() const { return fRenderPeriodSeconds.load(std::memory_order_relaxed); }
    double getRenderPeriodEnd() const { return fRenderPeriodEnd.load(std::memory_order_relaxed); }
    uint32_t getRenderPeriodFrames() const { return fRenderPeriodFrames.load(std::memory_order_relaxed); }

private:
    std::atomic<float> fVolume{1.0f};
    std::atomic<double> fRenderPeriodSeconds{0.0};
    std::atomic<double> fRenderPeriodEnd{0.0};
    std::atomic<uint32_t> fRenderPeriodFrames{0};
};
