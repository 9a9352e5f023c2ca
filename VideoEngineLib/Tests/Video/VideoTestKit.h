#pragma once
// Test media and fakes for the video path: clips made with the ffmpeg command, a frame feed that
// serves a clip's compressed frames (optionally gated by the test), a data source that makes its
// decompression context from such a clip, and a track that hands its sources to the node.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "cDecompressionContext.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cTrack_Class.h"
#include "cVideoDecompressorSource.h"
#include "cVideoFrameQueue.h"
#include "platform/movie/CodecParameters.h"

namespace videotest {

std::string MediaDir();
// Runs ffmpeg with the arguments into the media folder unless the file is there; returns the path.
std::string MakeMedia(const std::string& name, const std::string& args);

struct ClipData {
    platform::movie::CodecParameters params;
    std::vector<std::vector<uint8_t>> frames;
    double frameDuration = 0.04;
    bool hasNonSync = false;
    int width = 0;
    int height = 0;
};
// Reads a movie's first video track with the container layer.
ClipData ReadClip(const std::string& path);

// A standard with the given options (width, height, field order, aspect).
struct OptionSpec {
    int16_t width;
    int16_t height;
    OS_Video_FieldOrder order;
    double aspect;
    int32_t kind = 0;
};
cOS_VideoOutputOptionInfo* MakeStandard(int16_t width, int16_t height, std::vector<OptionSpec> options,
                                        OS_Video_PixelFormat format = 1);

// Holds a standard for a test's scope.
struct StandardHolder {
    cOS_VideoOutputOptionInfo* s;
    explicit StandardHolder(cOS_VideoOutputOptionInfo* standard) : s(standard) {}
    ~StandardHolder() { cBasicClass::Detach(s); }
    StandardHolder(const StandardHolder&) = delete;
    StandardHolder& operator=(const StandardHolder&) = delete;
};

class Feed : public cCompressedVideoFeed {
public:
    explicit Feed(const ClipData* clip, std::shared_ptr<std::atomic<int>> gate = nullptr);
    bool NextFrame(cNode_Thread* thread, cDataSource* source, cCompressedVideoFrame* frame) override;
    bool PeekFrame(cNode_Thread* thread, cDataSource* source, int32_t offset, cCompressedVideoFrame* frame) override;
    void MarkDecompressed(const cCompressedVideoFrame& frame) override;
    void Release(void* handle) override;
    void WantToStop() override;

    std::atomic<int> released{0};

private:
    // Frame `index` of the clip once the gate lets it through; false when stopped meanwhile.
    bool Take(cNode_Thread* thread, cDataSource* source, int index, cCompressedVideoFrame* frame);
    const ClipData* fClip;
    std::shared_ptr<std::atomic<int>> fGate;  // frames the test lets through (null: all)
    int fNext = 0;
    std::atomic<bool> fStop{false};
};

class Source : public enginetest::FakeDataSource, public cVideoDecompressorSource {
public:
    Source(enginetest::CallLog* log, const ClipData* clip, cTrack_Class* track);
    ~Source() override;
    cQT6VideoDecompressionContext* getVideoDecompressorForTrack(uint8_t type, cVideoFrameQueue* queue) override;
    int32_t getDecompressFrameCount(uint8_t type) override { return type == 1 ? decoded.load() : 0; }
    void Inc_DecompressFrameCount(uint8_t type) override {
        if (type == 1) decoded.fetch_add(1);
    }
    void Inc_OutputFrameCount(uint8_t type) override {
        if (type == 1) output.fetch_add(1);
    }

    const ClipData* clip;
    std::shared_ptr<std::atomic<int>> gate;
    bool cutAudio = false;
    OS_Video_FieldOrder fieldOrder = 1;
    std::atomic<int> decoded{0};
    std::atomic<int> output{0};
    cQT6VideoDecompressionContext* context = nullptr;
};

// A video track that hands out the sources the test adds, in order, then none once closed.
class Track : public cTrack_Class {
public:
    Track();
    ~Track() override;
    void Add(Source* source);
    void Close();
    cDataSource* NextDataSourceToDecompress(cNode_Thread* thread) override;
    void WantToStop() override;

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::deque<Source*> fSources;
    std::vector<Source*> fAll;
    bool fClosed = false;
};

// Waits (bounded, 5 s) until the predicate holds.
template <class P>
bool WaitFor(P predicate) {
    for (int i = 0; i < 5000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

}  // namespace videotest
