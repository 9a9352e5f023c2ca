#pragma once
// Shared pieces of the movie reader tests: fixture movies, an error recorder, a reading track
// with its own frame queue pair and a consuming node, and a source with test seams.
#include <sys/stat.h>
#include "platform/system/PublishFile.h"
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "MovieFixtures.h"
#include "OSMovieReadAhead.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cNoCachedFile.h"
#include "cOSMovieDataSource.h"

namespace readertest {

using platform::movie::testing::Fixture;
using platform::movie::testing::MovieFixtures;

inline std::string fixtureDirectory() {
    const char* base = std::getenv("CORVANE_TEST_TMP");
    std::string dir = std::string(base != nullptr ? base : "/tmp") + "/reader_fixtures";
    ::mkdir(std::string(base != nullptr ? base : "/tmp").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

inline MovieFixtures& fixtures() {
    static MovieFixtures instance(fixtureDirectory());
    return instance;
}

// A movie of our own made with ffmpeg (arguments between the fixed head and the output),
// made once under a private name and renamed, so side-by-side test processes share it.
inline std::string customMovie(const std::string& name, const std::vector<std::string>& args) {
    const std::string target = fixtureDirectory() + "/" + name + ".mov";
    struct stat sb {};
    if (::stat(target.c_str(), &sb) == 0 && sb.st_size > 0) return target;
    const std::string temp = target + ".tmp" + std::to_string(::getpid()) + ".mov";
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(temp);
    platform::movie::testing::runProgram(argv);
    platform::system::publishFileNoReplace(temp, target);
    return target;
}

struct ErrorRecord {
    OS_Movie_ErrorType kind;
    OS_Movie_Error_ID id;
    double delay;
    std::string text;
    int clip;  // the fake application's playlist index of the clip reference
};

// The application's error callback of the tests' engine objects.
class ErrorRecorder {
public:
    static ErrorRecorder& Get() {
        static ErrorRecorder instance;
        return instance;
    }
    static void Proc(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference reference, OS_Movie_ErrorType kind,
                     OS_Movie_Error_ID id, double delay, const char* format, va_list args) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> lock(Get().fMutex);
        Get().fRecords.push_back({kind, id, delay, text, enginetest::FakeApplication::IndexOf(reference)});
    }
    std::vector<ErrorRecord> Records() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRecords;
    }
    int Count(OS_Movie_Error_ID id) {
        int n = 0;
        for (const auto& r : Records()) n += r.id == id ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(fMutex);
        fRecords.clear();
    }

private:
    std::mutex fMutex;
    std::vector<ErrorRecord> fRecords;
};

// The one file a test wants cut short once its movie is open (empty: none).
inline std::mutex gTruncateMutex;
inline std::string gTruncatePath;
// A file that another one replaces between the reader's and the movie layer's openings.
inline std::string gReplacePath;
inline std::string gReplacement;

// A long ProRes movie (30 s of 64x48).
inline std::string longProRes() {
    return customMovie("prores_30s", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "30", "-c:v",
                                      "prores_ks", "-profile:v", "0", "-tag:v", "apco"});
}

// A movie source with seams: a read that takes a set (fake) time, a file cut short once the
// movie is open, and a view of its file.
class TestMovieSource : public cOSMovieDataSource {
public:
    explicit TestMovieSource(cAVFrameQueue* queue) : cOSMovieDataSource(queue) {}

    std::atomic<double> readSeconds{-1.0};     // >= 0: each read takes this long on the fake clock
    std::atomic<int> readSleepMicros{0};        // a real pause per read (a slow disk)
    std::atomic<int> fileOpenedCount{0};
    using cOSMovieDataSource::getFile;
    using cOSMovieDataSource::setReadingFinishedAllTracks;
    // Runs `onStateCall` at the n-th look at a type's record from now (0: never), from within
    // that look: a test puts another thread's step between two steps of a call.
    std::function<void()> onStateCall;
    std::atomic<int> stateCallsToHook{0};

    // The blocks read so far (position, bytes).
    std::vector<std::pair<uint64_t, uint32_t>> Blocks() {
        std::lock_guard<std::mutex> lock(fBlocksMutex);
        return fBlocks;
    }

    int32_t OpenQT() override {
        {
            std::lock_guard<std::mutex> lock(gTruncateMutex);
            if (!gReplacePath.empty() && getPath() != nullptr && gReplacePath == getPath()) {
                if (::rename(gReplacement.c_str(), getPath()) != 0) ADD_FAILURE() << "rename failed";
                gReplacePath.clear();
            }
        }
        return cOSMovieDataSource::OpenQT();
    }

    void SetMediaInOut(cMediaTrackInfo* info) override {
        if (getFile()->GetFileDescriptor() >= 0) fileOpenedCount.store(1);
        {
            // The movie is open and described: its media bytes are cut off under the reader.
            std::lock_guard<std::mutex> lock(gTruncateMutex);
            if (!gTruncatePath.empty() && getPath() != nullptr && gTruncatePath == getPath()) {
                if (::truncate(getPath(), 64) != 0) ADD_FAILURE() << "truncate failed";
                gTruncatePath.clear();
            }
        }
        cOSMovieDataSource::SetMediaInOut(info);
    }

    cDataSourceTrackState& State(uint8_t type) override {
        if (stateCallsToHook.load(std::memory_order_relaxed) > 0 && stateCallsToHook.fetch_sub(1) == 1) onStateCall();
        return cOSMovieDataSource::State(type);
    }

protected:
    int32_t ReadFileBytes(void* buffer, uint64_t position, uint32_t bytes) override {
        const int pause = readSleepMicros.load();
        if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
        {
            std::lock_guard<std::mutex> lock(fBlocksMutex);
            fBlocks.push_back({position, bytes});
        }
        const int32_t status = cOSMovieDataSource::ReadFileBytes(buffer, position, bytes);
        const double seconds = readSeconds.load();
        if (seconds >= 0.0) enginetest::FakeHostClock::AdvanceSeconds(seconds);
        return status;
    }

private:
    std::mutex fBlocksMutex;
    std::vector<std::pair<uint64_t, uint32_t>> fBlocks;
};

// One consumed frame.
struct Consumed {
    uint64_t offset;
    uint32_t size;
    double duration;
    bool bytesMatch;
};

// Takes one type of a source to its end the way a decoding node does.
inline std::vector<Consumed> ConsumeType(cDataSource* source, uint8_t type, const std::vector<uint8_t>* file,
                                         cNode_Thread* thread = nullptr) {
    std::vector<Consumed> out;
    cAVFrameQueue* queue = source->getAVFrameQueue();
    for (;;) {
        cMediaFrame* frame = nullptr;
        const bool end = queue->NextDecompressFrame(thread, source, type, &frame);
        if (frame != nullptr) {
            bool match = true;
            if (file != nullptr) {
                match = frame->fFileOffset + frame->fSize <= file->size() &&
                        std::equal(frame->fData, frame->fData + frame->fSize, file->begin() + static_cast<long>(frame->fFileOffset));
            }
            out.push_back({frame->fFileOffset, frame->fSize, frame->fDuration, match});
            queue->MarkDecompressedFrame(type);
            queue->ReleaseFrame(frame, type);
            source->Inc_DecompressFrameCount(type);
        }
        if (end) break;
    }
    return out;
}

class ReaderTrack;

// A decoding node that plays each clip through: every frame taken, decoded, released.
class ReaderNode : public enginetest::FakeTrackNode {
public:
    ReaderNode(enginetest::CallLog* log, enginetest::FakeTrack* track) : FakeTrackNode(log, track), fTrack(track) {}
    void DoThreadAction() override {
        const uint8_t type = fTrack->getMediaType();
        while (!isThreadRequiredToStop()) {
            cDataSource* source = fTrack->NextDataSourceToDecompress(this);
            if (source == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            cBasicClass::Attach(source);
            source->setDecompressingStarted(type, this);
            const auto frames = ConsumeType(source, type, nullptr, this);
            framesTaken.fetch_add(static_cast<int>(frames.size()));
            source->setDecompressedLastFrame(type);
            source->setOutputCanStart(type);
            source->setOutputStarted(type, false);
            source->setDecompressingFinished(type);
            source->setOutputFinished(type);
            cBasicClass::Detach(source);
        }
    }
    std::atomic<int> framesTaken{0};

private:
    enginetest::FakeTrack* fTrack;
};

// Settings the application gives every clip (besides the fake application's path/reference).
struct ClipSettings {
    double in = 0.0;
    double out = 0.0;
    int32_t audioIndex1 = 1;
    int32_t audioIndex2 = -1;
};

// Per-clip settings by path, for every ReaderTrack.
inline std::mutex gSettingsMutex;
inline std::map<std::string, ClipSettings> gClipSettings;

// A track with its own heap and frame queue pair that makes movie sources.
class ReaderTrack : public enginetest::FakeTrack {
public:
    ReaderTrack(enginetest::CallLog* log, cOSMovie_Class* movie, int32_t kind, const std::string& name,
                OS_Movie_GetNextURLProc next, OS_Movie_ReleasedURLProc released)
        : FakeTrack(log, movie, kind, name, next, released, nullptr) {
        MakeQueue(1000, 8u << 20);
    }
    ~ReaderTrack() override {
        if (auto* node = dynamic_cast<enginetest::FakeTrackNode*>(getNode())) node->Stop();
        cTrack_Class::Stop();
        OS_DetachAndClear(fFrameQueue);
        OS_DetachAndClear(fMemoryHeap);
    }
    void MakeQueue(int32_t capacity, uint32_t heapBytes) {
        OS_DetachAndClear(fFrameQueue);
        OS_DetachAndClear(fMemoryHeap);
        fMemoryHeap = new cBigChunkMemoryHeap(heapBytes, 128);
        fFrameQueue = new cAVFrameQueue(this, fMemoryHeap, capacity, capacity);
    }
    cDataSource* CreateDataSource() override {
        return new TestMovieSource(fFrameQueue);
    }
    int32_t CreateTrackNode(cNode_Graph** node) override {
        if (getNode() == nullptr) setNode(new ReaderNode(nullptr, this));
        if (node != nullptr) *node = getNode();
        return 0;
    }
    void RetrieveNextURL(cURLInfo* description) override {
        cTrack_Class::RetrieveNextURL(description);
        if (description->IsEmpty()) return;
        ClipSettings settings;
        {
            std::lock_guard<std::mutex> lock(gSettingsMutex);
            auto it = gClipSettings.find(description->GetPath() != nullptr ? description->GetPath() : "");
            if (it != gClipSettings.end()) settings = it->second;
        }
        description->SetInOut(settings.in, settings.out);
        description->SetAudioTrackIndex(settings.audioIndex1, settings.audioIndex2);
    }
    void SendDataSourceClosed() override {
        closedCalls.fetch_add(1);
        cTrack_Class::SendDataSourceClosed();
    }
    void SendReleaseDataSource() override {
        releaseCalls.fetch_add(1);
        cTrack_Class::SendReleaseDataSource();
    }
    void SendReadyToDecompress(cDataSource* source) override {
        readyCalls.fetch_add(1);
        cTrack_Class::SendReadyToDecompress(source);
    }
    void FrameQueueWantToStop() override {
        if (fFrameQueue != nullptr) fFrameQueue->WantToStop();
    }
    void FrameQueueReset() override {
        if (fFrameQueue != nullptr) fFrameQueue->Reset();
    }
    void FrameQueueWakeUp() override {
        if (fFrameQueue != nullptr) fFrameQueue->WakeUpReader();
    }
    cAVFrameQueue* Queue() const { return fFrameQueue; }
    cBigChunkMemoryHeap* Heap() const { return fMemoryHeap; }

    std::atomic<int> closedCalls{0};
    std::atomic<int> readyCalls{0};
    std::atomic<int> releaseCalls{0};
};

}  // namespace readertest
