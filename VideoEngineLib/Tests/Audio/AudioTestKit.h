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
    // What is written from now on is the next "clip": the next ring handed out starts it.
    void StartNextClip() { fStarted = false; }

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

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "cAudioClipInput.h"
#include "cTrack_OSAudio.h"
#include <thread>

#include "FakeEngine.h"
#include "platform/movie/MovieFile.h"

class cAVFrameQueue;

namespace audiotest {

// Feeds each clip's compressed sound straight from its file through the container layer, from
// the clip's in point on, in packets of about 1024 samples; a clip registered without a file
// has no sound. One packet can be damaged on purpose.
class FileClipInput : public cAudioClipInput {
public:
    struct Clip {
        std::string path;            // empty: no sound track
        int corruptPacket = -1;      // index of a packet whose bytes are replaced by noise
    };
    ~FileClipInput() override;

    bool Register(cDataSource* source, const Clip& clip, std::string* why);

    bool hasSound(cDataSource* source) override;
    bool getCodecParameters(cDataSource* source, platform::movie::CodecParameters* params) override;
    bool nextFrame(cNode_Thread* thread, cDataSource* source, cAudioClipFrame* frame, bool* last) override;
    void releaseFrame(cDataSource* source, cAudioClipFrame* frame) override;
    void wake(cDataSource*) override {}

    int outstanding() const { return fOutstanding; }

    struct Packet {
        uint64_t offset;
        uint32_t size;
        double duration;
    };
    // What was learnt of a registered clip (for a source that describes it to a frame queue).
    std::vector<Packet> PacketsOf(cDataSource* source);
    std::string PathOf(cDataSource* source);

private:
    struct State {
        Clip clip;
        platform::movie::CodecParameters params;
        std::vector<Packet> packets;
        size_t next = 0;
        int fd = -1;
    };
    std::mutex fMutex;
    std::map<cDataSource*, std::unique_ptr<State>> fClips;
    int fOutstanding = 0;
};

// An audio track whose clips come from the test, in order; the node's decode thread takes them
// as they are queued and ends once the test has closed the queue.
class QueueAudioTrack : public cTrack_OSAudio {
public:
    explicit QueueAudioTrack(cOSMovie_Class* movie);
    ~QueueAudioTrack() override;
    cDataSource* NextDataSourceToDecompress(cNode_Thread* thread) override;
    void Queue(cDataSource* source);
    void Close();

private:
    std::mutex fMutex;
    std::deque<cDataSource*> fQueue;
    std::vector<cDataSource*> fHanded;
    bool fClosed = false;
};

// A clip source that describes its sound packets into the track's frame queue pair and reads
// their bytes from the file, as the movie reader does; a reader thread drives the queue.
class QueueFedSource : public enginetest::FakeDataSource {
public:
    // With ownPair the source names `queue` as its own frame queue pair (as a movie clip shared
    // with the video track does, whose reader fills the video track's pair).
    QueueFedSource(enginetest::CallLog* log, cAVFrameQueue* queue, std::vector<FileClipInput::Packet> packets,
                   const std::string& path, bool ownPair = false);
    ~QueueFedSource() override;
    cAVFrameQueue* getAVFrameQueue() override { return fOwnPair ? fQueue : nullptr; }
    int32_t AddMoreFramesInfo(uint8_t type) override;
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds, int32_t audioFrames,
                     int32_t videoFrames) override;
    // Reads the whole clip through the queue, as the clip's reader thread does (the clips of
    // one track are read one after the other).
    void ReadAll();

private:
    cAVFrameQueue* fQueue;
    bool fOwnPair;
    std::vector<FileClipInput::Packet> fPackets;
    size_t fNext = 0;
    int fFd = -1;
};

}  // namespace audiotest
