/*
 * Provides fakes for the outer ends of the movie engine, so tests can drive the engine's own base
 * classes and read back what was called. Nodes and tracks log a call, mostly forward it to their
 * base class, and often return a status the test has set. FakeApplication fills in clips for the
 * tracks, a track makes FakeDataSource objects, and FakeTrackNode's thread takes those sources
 * through decoding and output. The fakes hold their CallLog by plain pointer, so the log must
 * outlive them and their threads.
 */
#include "FakeEngine.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "OS_Debug.h"
#include "OS_HostTimeBase.h"
#include "cSynchronizer.h"

namespace enginetest {

// ---- CallLog ----
void CallLog::Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries.push_back(entry);
}
std::vector<std::string> CallLog::Entries() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fEntries;
}
// Entries() hands back a copy made under the lock, so the scan runs unlocked. Holding fMutex here
// as well would deadlock, because std::mutex is not recursive. Searching backwards from position 0
// can match only at the very start of an entry.
std::vector<std::string> CallLog::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : Entries())
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}
void CallLog::Clear() {
    std::lock_guard<std::mutex> lock(fMutex);
    fEntries.clear();
}
int CallLog::Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : Entries())
        if (e == entry) ++n;
    return n;
}

// ---- FakeHostClock ----
namespace {
// The clock hook is a plain function without user data, so the time has to be global. It is atomic
// so that a test can move it while other threads read it.
std::atomic<uint64_t> gHostNanos{0};
uint64_t fakeHostClock() { return gHostNanos.load(); }
}  // namespace
void FakeHostClock::Install(uint64_t startNanos) {
    // The start time is stored before the hook goes in, so no reader of the new clock sees a time
    // left by an earlier test.
    gHostNanos.store(startNanos);
    OS_HostTimeBase::SetHostClock(&fakeHostClock);
}
void FakeHostClock::Uninstall() { OS_HostTimeBase::SetHostClock(nullptr); }
void FakeHostClock::Set(uint64_t nanos) { gHostNanos.store(nanos); }
void FakeHostClock::AdvanceSeconds(double seconds) {
    // Fractions of a nanosecond are cut off: 0.5 seconds adds 500000000.
    gHostNanos.fetch_add(static_cast<uint64_t>(seconds * 1e9));
}
uint64_t FakeHostClock::Now() { return gHostNanos.load(); }

// ---- FakeOutputNode ----
FakeOutputNode::FakeOutputNode(CallLog* log, std::string name) : fLog(log), fName(std::move(name)) {}

int32_t FakeOutputNode::Setup(bool prepare) {
    // A Setup that the base class makes from within its own PrepareStart or Play arrives here with
    // fInside true. It still runs but is not logged, so the log shows only calls from outside the
    // node.
    if (!fInside) fLog->Add(fName + ".Setup(" + (prepare ? "true" : "false") + ")");
    cNode_Graph::Setup(prepare);
    return setupStatus;
}
int32_t FakeOutputNode::PrepareStart() {
    // The byte is logged before the base class runs, so the entry shows its value as the caller
    // left it. The base result is dropped, and the test's prepareStatus is returned even though
    // the real work was done.
    fLog->Add(fName + ".PrepareStart clear=" + std::to_string(getSubclassByte()));
    fInside = true;
    cNode_Graph::PrepareStart();
    fInside = false;
    if (previewOnPrepare) setPreviewShown(true);
    return prepareStatus;
}
int32_t FakeOutputNode::Play() {
    fLog->Add(fName + ".Play clear=" + std::to_string(getSubclassByte()));
    fInside = true;
    cNode_Graph::Play();
    fInside = false;
    // Set after the base Play has returned, so nothing Play does to the flag can undo it.
    if (readyOnPlay) setReadyToStartOutput(true);
    return playStatus;
}
int32_t FakeOutputNode::ShowPreviewFrame() {
    fLog->Add(fName + ".ShowPreviewFrame");
    return 0;
}
int32_t FakeOutputNode::StartOutput() {
    fLog->Add(fName + ".StartOutput");
    setOutputStarted(true);
    return 0;
}
void FakeOutputNode::WantToStop() { fLog->Add(fName + ".WantToStop"); }
int32_t FakeOutputNode::Stop() {
    fLog->Add(fName + ".Stop");
    return cNode_Graph::Stop();
}
int32_t FakeOutputNode::Pause() {
    fLog->Add(fName + ".Pause");
    return cNode_Graph::Pause();
}
int32_t FakeOutputNode::Resume() {
    fLog->Add(fName + ".Resume");
    return cNode_Graph::Resume();
}
int32_t FakeOutputNode::DoIdle() {
    fLog->Add(fName + ".DoIdle");
    // A nonzero idleStatus replaces the base class's idle work altogether; with 0 the real result
    // is passed on.
    return idleStatus != 0 ? idleStatus : cNode_Graph::DoIdle();
}
void FakeOutputNode::LogStatus() {
    fLog->Add(fName + ".LogStatus");
    OS_Debug_Log("      %s status\n", fName.c_str());
}
int32_t FakeOutputNode::Check(cNode_Graph** failingNode) {
    fLog->Add(fName + ".Check");
    // The caller's pointer is written only on failure and is otherwise left as it was.
    if (checkStatus != 0 && failingNode != nullptr) *failingNode = this;
    return checkStatus;
}
int32_t FakeOutputNode::AddSource(cNode_Graph* source) {
    sources.push_back(source);
    return 0;
}

// ---- FakeTrackNode ----
FakeTrackNode::FakeTrackNode(CallLog* log, FakeTrack* track) : fLog(log), fTrack(track) {}
// The worker uses this class's members and overrides, so it is stopped here, before they are
// destroyed.
FakeTrackNode::~FakeTrackNode() { StopThreadNow(); }
int32_t FakeTrackNode::Check(cNode_Graph**) { return 0; }
void FakeTrackNode::Notify() { notified.fetch_add(1); }

// Polls the track for work until a stop is required. With nothing to decode it sleeps 2 ms, so a
// stop is noticed between sleeps and between clips, not in the middle of one.
void FakeTrackNode::DoThreadAction() {
    const uint8_t type = fTrack->getMediaType();
    while (!isThreadRequiredToStop()) {
        cDataSource* source = fTrack->NextDataSourceToDecompress(this);
        if (source == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The count rises before the entry is added, so a test that waits on clipsTaken may look
        // at the log slightly too early.
        clipsTaken.fetch_add(1);
        fLog->Add(fTrack->Name() + ".node.took " + (source->getPath() ? source->getPath() : ""));
        // hold is read once for each source returned. Clearing it later does not finish a source
        // already taken; the test has to call SimulatePlayThrough on that one itself. The cast
        // relies on FakeTrack::CreateDataSource making only FakeDataSource objects.
        if (!hold.load()) static_cast<FakeDataSource*>(source)->SimulatePlayThrough(type);
    }
}

// ---- FakeDataSource ----
std::atomic<int> FakeDataSource::sLiving{0};

FakeDataSource::FakeDataSource(CallLog* log) : fLog(log) { sLiving.fetch_add(1); }

// The synchronizer places are given up here rather than in the base class, because fState and
// fTrack belong to this class and are gone by the time the base destructor runs.
FakeDataSource::~FakeDataSource() {
    sLiving.fetch_sub(1);
    for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video})
        if (fState[type].used.load() && fTrack[type] != nullptr) ReleaseFromSynchronizer(fTrack[type]->getPosition());
}

// The mask keeps the index within the two-element arrays, so 3 selects entry 1. A type without a
// track reports 0, which cannot be told apart from a track at position 0.
int32_t FakeDataSource::getTrackIndex(uint8_t t) { return fTrack[t & 1] != nullptr ? fTrack[t & 1]->getPosition() : 0; }
void FakeDataSource::addToMediaOutputTime(uint8_t t, double seconds) { fOutputTime[t & 1].fetch_add(seconds); }
double FakeDataSource::getMediaOutputTime(uint8_t t) { return fOutputTime[t & 1].load(); }
void FakeDataSource::setOutputCanStart(uint8_t t) {
    // exchange returns the old value, so only the first caller gets past this line, even with
    // several threads. The track and the synchronizer are therefore told once per type.
    if (State(t).outputCanStart.exchange(true)) return;
    if (fTrack[t & 1] != nullptr) fTrack[t & 1]->SendReadyToOutput(this);
    if (getSynchronizer() != nullptr) getSynchronizer()->setOutputCanStart(getTrackIndex(t));
}

void FakeDataSource::setOutputStarted(uint8_t t, bool logStart) {
    // Same once-only guard as in setOutputCanStart: a repeated start is not reported to the
    // synchronizer again.
    if (State(t).outputStarted.exchange(true)) return;
    if (getSynchronizer() != nullptr)
        getSynchronizer()->SendOutputStarted(this, logStart, getTrackIndex(t), State(t).outputStartsAt.load());
}

void FakeDataSource::setTrack(uint8_t t, cTrack_Class* track) {
    fTrack[t & 1] = track;
    // The type counts as used even when track is null, which is why other methods test the pointer
    // separately from the flag.
    State(t).used.store(true);
}

void FakeDataSource::setDecompressingFinished(uint8_t t) {
    State(t).decompressingFinished.store(true);
    // Decoding and output may end in either order, so both setters call FinishIfDone and the later
    // one can complete the source.
    FinishIfDone(t, fTrack[t & 1]);
}
void FakeDataSource::setOutputFinished(uint8_t t) {
    if (State(t).outputFinished.exchange(true)) return;
    if (getSynchronizer() != nullptr) getSynchronizer()->SendOutputIsFinished(this, getTrackIndex(t));
    FinishIfDone(t, fTrack[t & 1]);
}
int32_t FakeDataSource::ReadData(void*, int64_t, int32_t, double, int32_t, int32_t) { return 0; }

void FakeDataSource::MarkGoingToOpenTrack(uint8_t t) {
    cDataSource::MarkGoingToOpenTrack(t);
    fLog->Add(std::string("source.") + (getPath() ? getPath() : "") + ".MarkGoingToOpenTrack(" + std::to_string(t) + ")");
}
int32_t FakeDataSource::OpenTrack(uint8_t t) {
    fLog->Add(std::string("source.") + (getPath() ? getPath() : "") + ".OpenTrack(" + std::to_string(t) + ")");
    return openStatus.load();
}
int32_t FakeDataSource::PrepareStartTrack(uint8_t t) {
    fLog->Add(std::string("source.") + (getPath() ? getPath() : "") + ".PrepareStartTrack(" + std::to_string(t) + ")");
    // The source is marked prepared even when prepareStatus holds an error, so a test sees the
    // failure only through the return value.
    setPrepared(true);
    return prepareStatus.load();
}
void FakeDataSource::Close() {}
void FakeDataSource::LogStatus(uint8_t t) {
    OS_Debug_Log("        FakeDataSource (File Unique ID: %d) type %d\n", static_cast<int>(getUniqueID()), static_cast<int>(t));
}
void FakeDataSource::WantToStop() { setRequest_StopReading(kOS_TrackType_Video); }

// Flags for all used types go up before any track is told, so a track that reacts at once finds
// both types already read. The notices then go out in three rounds, video before audio: with both
// in use, both tracks hear that data is ready, then both that the file is closed, and only then
// does either try to open the next clip.
void FakeDataSource::SimulateReadAndClose() {
    std::vector<cTrack_Class*> tracks;
    for (uint8_t t : {kOS_TrackType_Video, kOS_TrackType_Audio}) {
        if (!State(t).used.load()) continue;
        setDecompressingCanStart(t);
        setReadingFinished(t);
        if (fTrack[t] != nullptr) tracks.push_back(fTrack[t]);
    }
    // A track told that data is ready may have its worker play the source to the end at once, so a
    // reference is held until the last round is over.
    cBasicClass::Attach(this);
    for (auto* track : tracks) track->SendReadyToDecompress(this);
    for (auto* track : tracks) track->SendDataSourceClosed();
    for (auto* track : tracks) track->TryOpenNextURL();
    cBasicClass::Detach(this);
}

void FakeDataSource::SimulatePlayThrough(uint8_t t) {
    // A node keeps a reference on the source it works on until it is done with it: once the
    // last flag is up the release thread may take the queue's reference away.
    cBasicClass::Attach(this);
    setDecompressingStarted(t, nullptr);
    setDecompressedLastFrame(t);
    setOutputCanStart(t);
    setOutputStarted(t, false);
    addToMediaOutputTime(t, 1.0);
    setDecompressingFinished(t);
    setOutputFinished(t);
    cBasicClass::Detach(this);
}

void FakeDataSource::SimulateReadFailure(int32_t error) {
    cBasicClass::Attach(this);
    // The error is recorded first, so whoever reacts to the flags raised below can already find
    // it.
    setReadError(error);
    for (uint8_t t : {kOS_TrackType_Video, kOS_TrackType_Audio}) {
        if (!State(t).used.load()) continue;
        if (getSynchronizer() != nullptr) getSynchronizer()->setFailed(getTrackIndex(t));
        setReadingFinished(t);
        // Stored directly instead of through setDecompressingFinished, so FinishIfDone is not run
        // while output still counts as open. The setOutputFinished call that follows runs it with
        // both ends marked.
        State(t).decompressingFinished.store(true);
        setOutputFinished(t);
    }
    cBasicClass::Detach(this);
}

// ---- FakeTrack ----
FakeTrack::FakeTrack(CallLog* log, cOSMovie_Class* movie, int32_t kind, const std::string& name,
                     OS_Movie_GetNextURLProc getNextURL, OS_Movie_ReleasedURLProc releasedURL, void* referenceValue)
    : cTrack_Class(movie, kind, getNextURL, releasedURL, referenceValue), fLog(log), fNameText(name) {
    // The base class gets the text of the member, not of the argument, so the pointer stays valid
    // for the life of the track.
    setName(fNameText.c_str());
}

FakeTrack::~FakeTrack() {
    // The node goes first because its thread calls back into this track. The qualified Stop below
    // bypasses FakeTrack::Stop, so destruction adds no log entry and also does the real stop when
    // recordOnly is set.
    if (auto* node = dynamic_cast<FakeTrackNode*>(getNode())) node->Stop();
    cTrack_Class::Stop();
}

void FakeTrack::Allocate() {
    fLog->Add(fNameText + ".Allocate");
    cTrack_Class::Allocate();
}

int32_t FakeTrack::Setup(bool prepare) {
    fLog->Add(fNameText + ".Setup(" + (prepare ? "true" : "false") + ")");
    // The base result is ignored: setupStatus alone decides what the caller sees, so a test can
    // report a failure after a real setup.
    if (!recordOnly) cTrack_Class::Setup(prepare);
    return setupStatus;
}
int32_t FakeTrack::PrepareStart() {
    fLog->Add(fNameText + ".PrepareStart");
    if (!recordOnly) {
        // The node is set up and prepared before the track's own PrepareStart. The cast gives null
        // for a missing node or one of another class, and the step is then skipped.
        if (auto* node = dynamic_cast<FakeTrackNode*>(getNode())) {
            node->Setup(true);
            node->PrepareStart();
        }
        cTrack_Class::PrepareStart();
    }
    return prepareStatus;
}
int32_t FakeTrack::Play() {
    fLog->Add(fNameText + ".Play");
    if (!recordOnly) {
        if (auto* node = dynamic_cast<FakeTrackNode*>(getNode())) {
            // Same order as in PrepareStart, but with prepare false: node first, then the track.
            node->Setup(false);
            node->Play();
        }
        cTrack_Class::Play();
    }
    return playStatus;
}
void FakeTrack::WantToStop() {
    fLog->Add(fNameText + ".WantToStop");
    if (!recordOnly) cTrack_Class::WantToStop();
}
int32_t FakeTrack::Stop() {
    fLog->Add(fNameText + ".Stop");
    // With recordOnly the call is logged and reported as successful, and a running node is left
    // running.
    if (recordOnly) return 0;
    if (auto* node = dynamic_cast<FakeTrackNode*>(getNode())) node->Stop();
    return cTrack_Class::Stop();
}
int32_t FakeTrack::Pause() {
    fLog->Add(fNameText + ".Pause");
    // Pause, Resume and DoIdle go to the real track whatever recordOnly says, and return its
    // result.
    return cTrack_Class::Pause();
}
int32_t FakeTrack::Resume() {
    fLog->Add(fNameText + ".Resume");
    return cTrack_Class::Resume();
}
int32_t FakeTrack::DoIdle() {
    fLog->Add(fNameText + ".DoIdle");
    return cTrack_Class::DoIdle();
}
cDataSource* FakeTrack::CreateDataSource() { return new FakeDataSource(fLog); }

int32_t FakeTrack::CreateTrackNode(cNode_Graph** node) {
    // The node is made on the first call only; later calls hand out the same one. The node
    // argument may be null when the caller only wants it created.
    if (getNode() == nullptr) setNode(new FakeTrackNode(fLog, this));
    if (node != nullptr) *node = getNode();
    return 0;
}

std::vector<FakeDataSource*> FakeTrack::QueuedAttached() {
    std::vector<FakeDataSource*> out;
    // The queue's mutex is held over the count, the lookup and the added reference, so no source
    // can leave the queue between being found and being attached.
    cOS_MutexReentry lock(getDataSourceQueue()->GetMutex());
    for (int32_t i = 0; i < getDataSourceQueue()->Count(); ++i)
        out.push_back(cBasicClass::AttachAs(static_cast<FakeDataSource*>(getDataSourceQueue()->GetAt(i))));
    return out;
}

std::vector<FakeDataSource*> FakeTrack::Queued() {
    std::vector<FakeDataSource*> out;
    // The lock covers only the copying. The returned pointers carry no reference, so they may be
    // used only while something else keeps the sources alive.
    cOS_MutexReentry lock(getDataSourceQueue()->GetMutex());
    for (int32_t i = 0; i < getDataSourceQueue()->Count(); ++i)
        out.push_back(static_cast<FakeDataSource*>(getDataSourceQueue()->GetAt(i)));
    return out;
}

// ---- FakeApplication ----
namespace {
// The callbacks are static functions and find their application here, so one FakeApplication
// should exist at a time: a second takes over the callbacks, and destroying either one clears the
// pointer. With no application the callbacks do nothing.
std::atomic<FakeApplication*> gApplication{nullptr};
}

FakeApplication::FakeApplication(CallLog* log) : fLog(log) { gApplication.store(this); }
FakeApplication::~FakeApplication() { gApplication.store(nullptr); }

OS_Movie_GetNextURLProc FakeApplication::NextURLProc() { return &FakeApplication::NextURL; }
OS_Movie_ReleasedURLProc FakeApplication::ReleasedURLProc() { return &FakeApplication::ReleasedURL; }
OS_Movie_ErrorMsgProc FakeApplication::ErrorProc() { return &FakeApplication::Error; }

void FakeApplication::SetPlaylist(std::vector<FakeClip> clips) {
    std::lock_guard<std::mutex> lock(fMutex);
    fPlaylist = std::move(clips);
    fNext = 0;
}
void FakeApplication::AppendClip(FakeClip clip) {
    std::lock_guard<std::mutex> lock(fMutex);
    // The leader's position is not touched. After two clips have been used up fNext stays at 2, so
    // a clip appended then is index 2 and comes out on the leader's next pull.
    fPlaylist.push_back(std::move(clip));
}

OS_Movie_ClipReference FakeApplication::ReferenceFor(int index) {
    // Index 0 becomes 2^40 + 1 = 1099511627777, and index 2 becomes 1099511627779, so no valid
    // index gives a null reference. The shift needs a 64-bit uintptr_t.
    return reinterpret_cast<OS_Movie_ClipReference>((static_cast<uintptr_t>(1) << 40) + static_cast<uintptr_t>(index) + 1);
}
int FakeApplication::IndexOf(OS_Movie_ClipReference reference) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(reference) - (static_cast<uintptr_t>(1) << 40)) - 1;
}

std::vector<FakeApplication::ErrorReport> FakeApplication::Errors() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fErrors;
}
std::vector<int> FakeApplication::Released() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fReleased;
}

// Leaves the description untouched when there is no clip, and returns 0 either way. A null handle
// or absent application ends the call before it is counted or logged.
int32_t FakeApplication::NextURL(OS_TrackRecord trackHandle, void*, OS_Movie_URLInfoRecord descriptionHandle) {
    FakeApplication* app = gApplication.load();
    cTrack_Class* track = cTrack_Class::FromHandle(trackHandle);
    cURLInfo* description = cURLInfo::FromHandle(descriptionHandle);
    if (app == nullptr || track == nullptr || description == nullptr) return 0;
    app->fNextCalls.fetch_add(1);
    app->fLog->Add(std::string("next:") + track->getName());
    {
        std::lock_guard<std::mutex> lock(app->fMutex);
        // Only the URL master moves the playlist on, so it has to pull before the tracks that
        // follow it. With two clips its first pull sets fCurrent to 0 and fNext to 1, and
        // followers then read clip 0; its third pull sets fCurrent to -1 and the whole group gets
        // nothing.
        if (track->getURLMaster() == track) {
            app->fCurrent = app->fNext < static_cast<int>(app->fPlaylist.size()) ? app->fNext++ : -1;
        }
        if (app->fCurrent >= 0) {
            const FakeClip& clip = app->fPlaylist[static_cast<size_t>(app->fCurrent)];
            // A track listed in emptyFor gets no clip, yet the playlist has still moved on if that
            // track is the master.
            if (clip.emptyFor.count(track->getName()) == 0) {
                description->SetPath(clip.path.c_str());
                description->SetReference(ReferenceFor(app->fCurrent));
                if (clip.ignoreWhenWrong) description->SetIgnoreWhenWrong();
                if (clip.dontWait) description->SetDontWaitForMeToStart();
                if (clip.forceSynchronization) description->SetForceSynchronizationAtStart(true);
                if (clip.sharedTrack != nullptr && track->getURLMaster() == track)
                    description->SetSharedTrack(clip.sharedTrack);
            }
        }
    }
    // Called after the lock is released, so the hook may block or call SetPlaylist and AppendClip
    // without a deadlock.
    if (app->onNextURL) app->onNextURL(track);
    return 0;
}

void FakeApplication::ReleasedURL(OS_Movie_ClipReference reference) {
    FakeApplication* app = gApplication.load();
    if (app == nullptr) return;
    const int index = IndexOf(reference);
    // Logged before fMutex is taken, so the log's lock is not nested inside it. The entry can
    // therefore show up just before Released() contains the index.
    app->fLog->Add("released:" + std::to_string(index));
    std::lock_guard<std::mutex> lock(app->fMutex);
    app->fReleased.push_back(index);
}

void FakeApplication::Error(OS_MovieRecord, OS_TrackRecord track, OS_Movie_ClipReference, OS_Movie_ErrorType kind,
                            OS_Movie_Error_ID id, double, const char* format, va_list args) {
    FakeApplication* app = gApplication.load();
    if (app == nullptr) return;
    ErrorReport report{kind, id, "", "", track != nullptr};
    char text[1024];
    va_list copy;
    // Formatting uses up a va_list, so the first pass works on a copy and the second on the
    // original. Both texts should match, and each is cut to 1023 characters by the buffer.
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    report.text = text;
    std::vsnprintf(text, sizeof text, format, args);
    report.textAgain = text;
    app->fLog->Add("error:" + std::to_string(id));
    std::lock_guard<std::mutex> lock(app->fMutex);
    app->fErrors.push_back(report);
}

// Runs the predicate on the calling thread about once a millisecond. The steady clock is used, so
// moving the fake host clock does not change the time limit.
bool WaitUntil(const std::function<bool()>& predicate, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look after the deadline catches a condition that came true during the final sleep.
    // It also means that a limit of 0 still tests the predicate once.
    return predicate();
}

}  // namespace enginetest
