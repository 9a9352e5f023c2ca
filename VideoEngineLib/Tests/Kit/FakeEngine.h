#pragma once
// The fake-node test kit: fake output and track nodes, fake tracks and data sources, a fake
// application with recording callbacks, and an injectable host clock. Engine tests drive a real
// cOSMovie_Class with these and read back the calls in order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OSMovie.h"
#include "cDataSource.h"
#include "cNode_Graph.h"
#include "cOSMovie_Class.h"
#include "cTrack_Class.h"

namespace enginetest {

// A thread-safe list of "who.what" entries in call order.
class CallLog {
public:
    void Add(const std::string& entry);
    std::vector<std::string> Entries() const;
    // Only the entries that start with the prefix.
    std::vector<std::string> Matching(const std::string& prefix) const;
    void Clear();
    int Count(const std::string& entry) const;

private:
    mutable std::mutex fMutex;
    std::vector<std::string> fEntries;
};

// The host clock of the engine, set by the test (OS_HostTimeBase).
class FakeHostClock {
public:
    static void Install(uint64_t startNanos = 1000000000ULL);
    static void Uninstall();
    static void Set(uint64_t nanos);
    static void AdvanceSeconds(double seconds);
    static uint64_t Now();
};

// An output node that records its calls and answers with the statuses the test sets.
class FakeOutputNode : public cNode_Graph {
public:
    FakeOutputNode(CallLog* log, std::string name);

    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    int32_t ShowPreviewFrame() override;
    int32_t StartOutput() override;
    void WantToStop() override;
    int32_t Stop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t DoIdle() override;
    void LogStatus() override;
    int32_t Check(cNode_Graph** failingNode) override;
    int32_t AddSource(cNode_Graph* source) override;

    // Knobs.
    int32_t checkStatus = 0;
    int32_t setupStatus = 0;
    int32_t prepareStatus = 0;
    int32_t playStatus = 0;
    int32_t idleStatus = 0;
    bool readyOnPlay = false;     // ready to start output as soon as it plays
    bool previewOnPrepare = false;  // a preview frame is ready once prepared
    std::vector<cNode_Graph*> sources;

    const std::string& Name() const { return fName; }

private:
    CallLog* fLog;
    std::string fName;
    bool fInside = false;  // the base's own nested calls are not the engine object's
};

class FakeTrack;

// A track node with a worker thread: it takes each clip its track hands out for decoding and
// plays it through at once (decoded, output started and finished), unless told to hold.
class FakeTrackNode : public cNode_Thread {
public:
    FakeTrackNode(CallLog* log, FakeTrack* track);
    ~FakeTrackNode() override;
    int32_t Check(cNode_Graph** failingNode) override;
    void DoThreadAction() override;
    void Notify() override;

    std::atomic<bool> hold{false};          // take clips but do not finish them
    std::atomic<int> clipsTaken{0};
    std::atomic<int> notified{0};

private:
    CallLog* fLog;
    FakeTrack* fTrack;
};

// A data source that keeps the thirteen flags per track type and does nothing by itself; tests
// (or the fake nodes) move it through reading, decoding and output.
class FakeDataSource : public cDataSource {
public:
    explicit FakeDataSource(CallLog* log);
    ~FakeDataSource() override;

    int32_t getTrackIndex(uint8_t type) override;
    void addToMediaOutputTime(uint8_t type, double seconds) override;
    double getMediaOutputTime(uint8_t type) override;
    void setOutputCanStart(uint8_t type) override;
    void setOutputStarted(uint8_t type, bool logStart) override;
    void setTrack(uint8_t type, cTrack_Class* track) override;
    void setDecompressingFinished(uint8_t type) override;
    void setOutputFinished(uint8_t type) override;
    int32_t ReadData(void* buffer, int64_t position, int32_t bytes, double mediaSeconds, int32_t audioFrames,
                     int32_t videoFrames) override;
    void MarkGoingToOpenTrack(uint8_t type) override;
    int32_t OpenTrack(uint8_t type) override;
    int32_t PrepareStartTrack(uint8_t type) override;
    void Close() override;
    void LogStatus(uint8_t type) override;
    void WantToStop() override;

    // What a reader does: the clip is read to its end for every used type; the decoder is told
    // and the file closed, and the tracks try to open (and so pull) the next clip.
    void SimulateReadAndClose();
    // What the decoder and output do with a type: decoded to the end, output started and done.
    void SimulatePlayThrough(uint8_t type);
    // A reader that failed.
    void SimulateReadFailure(int32_t error);

    // Public here: tests move a fake through its stages directly.
    cDataSourceTrackState& State(uint8_t type) override { return fState[type & 1]; }
    // The release passes that still find the source being marked done, once it is (a call that
    // marked one of its ends has not returned yet).
    std::atomic<int> finishingLooks{0};
    bool isFinished() override { return cDataSource::isFinished() && finishingLooks.load() == 0; }
    bool isFinishing() override {
        if (!cDataSource::isFinished() || finishingLooks.load() == 0) return false;
        finishingLooks.fetch_sub(1);
        return true;
    }
    // Set once a simulated reader has read the clip (so a polling reader reads it once).
    std::atomic<bool> readTaken{false};
    static std::atomic<int> sLiving;  // fake sources alive now
    cTrack_Class* Track(uint8_t type) const { return fTrack[type & 1]; }
    std::atomic<int32_t> openStatus{0};
    std::atomic<int32_t> prepareStatus{0};

private:
    CallLog* fLog;
    cDataSourceTrackState fState[2];
    cTrack_Class* fTrack[2] = {nullptr, nullptr};
    std::atomic<double> fOutputTime[2] = {0.0, 0.0};
};

// A track of any kind that records the engine object's calls (then does the real work) and
// makes fake data sources.
class FakeTrack : public cTrack_Class {
public:
    FakeTrack(CallLog* log, cOSMovie_Class* movie, int32_t kind, const std::string& name,
              OS_Movie_GetNextURLProc getNextURL, OS_Movie_ReleasedURLProc releasedURL, void* referenceValue);
    ~FakeTrack() override;

    void Allocate() override;
    int32_t Setup(bool prepare) override;
    int32_t PrepareStart() override;
    int32_t Play() override;
    void WantToStop() override;
    int32_t Stop() override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t DoIdle() override;
    cDataSource* CreateDataSource() override;
    int32_t CreateTrackNode(cNode_Graph** node) override;

    // Knobs.
    int32_t setupStatus = 0;
    int32_t prepareStatus = 0;
    int32_t playStatus = 0;
    bool recordOnly = false;  // do not run the real track operations

    // The sources this track queued, oldest first (the queue's own view). The Attached form
    // adds a reference to each, which the caller drops with cBasicClass::Detach.
    std::vector<FakeDataSource*> Queued();
    std::vector<FakeDataSource*> QueuedAttached();
    const std::string& Name() const { return fNameText; }

private:
    CallLog* fLog;
    std::string fNameText;
};

// A clip the fake application hands out.
struct FakeClip {
    std::string path;
    bool ignoreWhenWrong = false;
    bool dontWait = false;
    bool forceSynchronization = false;
    cTrack_Class* sharedTrack = nullptr;
    std::set<std::string> emptyFor;  // track names whose callback leaves the description empty
};

// The application side: next-clip, released-clip and error callbacks that record every call.
// The group's URL master takes the next clip of the playlist; the other tracks get the same clip.
class FakeApplication {
public:
    explicit FakeApplication(CallLog* log);
    ~FakeApplication();

    static OS_Movie_GetNextURLProc NextURLProc();
    static OS_Movie_ReleasedURLProc ReleasedURLProc();
    static OS_Movie_ErrorMsgProc ErrorProc();

    void SetPlaylist(std::vector<FakeClip> clips);
    void AppendClip(FakeClip clip);
    // The clip reference handed out for a playlist index.
    static OS_Movie_ClipReference ReferenceFor(int index);
    static int IndexOf(OS_Movie_ClipReference reference);

    struct ErrorReport {
        OS_Movie_ErrorType kind;
        OS_Movie_Error_ID id;
        std::string text;
        std::string textAgain;  // the same list read a second time through va_copy
        bool hadTrack;
    };
    std::vector<ErrorReport> Errors() const;
    std::vector<int> Released() const;
    int NextCalls() const { return fNextCalls.load(); }
    // Runs on every next-clip call (after filling), e.g. to block or to record the thread.
    std::function<void(cTrack_Class*)> onNextURL;

private:
    static int32_t NextURL(OS_TrackRecord track, void* referenceValue, OS_Movie_URLInfoRecord description);
    static void ReleasedURL(OS_Movie_ClipReference reference);
    static void Error(OS_MovieRecord movie, OS_TrackRecord track, OS_Movie_ClipReference reference,
                      OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay, const char* format, va_list args);

    CallLog* fLog;
    mutable std::mutex fMutex;
    std::vector<FakeClip> fPlaylist;
    int fNext = 0;     // next playlist index for the leader
    int fCurrent = -1;  // the clip of the pull in progress
    std::vector<ErrorReport> fErrors;
    std::vector<int> fReleased;
    std::atomic<int> fNextCalls{0};
};

// Waits (polling) until the predicate holds or the bound passes; true when it held.
bool WaitUntil(const std::function<bool()>& predicate, double seconds = 5.0);

}  // namespace enginetest
