#pragma once
// Helpers of the audio tests: a source node that plays rings the test fills, stepped virtual
// devices, and reading back what "WAV File Output" wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "cNode_Audio.h"
#include "cVirtualRingBuffer.h"

namespace audiotest {

// An audio source with one ring of interleaved stereo float. The test writes frames into it;
// the first ring handed out starts the "clip"; once the test calls Finish and everything was
// read, the source has nothing more to give.
class RingSource : public cNode_Audio {
public:
    explicit RingSource(uint32_t frames = 48000);
    ~RingSource() override;

    void SetAudioOutputInfo(const OS_SoundDescription& description) override;
    bool GetAudioRingBuffer(cVirtualRingBuffer** ring, bool* waitingToStart, bool* sourceStarted) override;
    bool FinishedUsingAudioData(cVirtualRingBuffer* ring, uint32_t bytes) override;
    int32_t Check(cNode_Graph** failingNode) override;

    // Appends `frames` frames of a constant left/right signal.
    void Write(uint32_t frames, float left, float right);
    void Finish();

    OS_SoundDescription received{};
    int infoCalls = 0;

private:
    cVirtualRingBuffer fRing;
    bool fStarted = false;
};

// A fresh recording folder for "WAV File Output" (set in the environment).
std::string FreshRecordingFolder();
// Runs a command line (fixed text built by the test); true when it exits with 0.
bool Run(const std::string& commandLine);
std::string Capture(const std::string& commandLine);
// The samples of a WAV file as the ffmpeg command reads them (float32 interleaved).
std::vector<float> ReadWav(const std::string& path);
// Makes a media file with `ffmpeg -y -v error <args> <path>` in the test's temp folder.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs);

}  // namespace audiotest
