/*
 * Plays the engine's part in tests: each engine call is written down as one line of text and most
 * answer 0 or a failure scripted beforehand. Starting, playing or force-switching pulls clips
 * through the callbacks given to Movie_AddTrack, on the calling thread; those callbacks fill in a
 * description through the URLProperty setters, and a description with a path makes the track hold
 * its clip until it is released. Labels such as t1 and n1 take the place of pointers in the log,
 * so tests can compare text. One mutex guards the shared state and is let go before a callback
 * runs, because callbacks call back into the engine. Movie_Create comes before the tracks are
 * added, as it clears labels and tracks.
 */
#include "ScriptedEngine.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace playouttest {

namespace {

// Null gets its own spelling, so the log tells a missing string from an empty one.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string("(null)"); }

// Stream formatting keeps six significant digits and drops trailing zeros: 0.5 is logged as "0.5",
// where std::to_string would give "0.500000".
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The capacity includes the closing zero, and longer names are cut: "monitor" with capacity 4
// becomes "mon". A null target or a capacity of zero or less leaves everything untouched.
void copyName(char* to, const std::string& from, int32_t capacity) {
    if (to == nullptr || capacity <= 0) return;
    std::snprintf(to, static_cast<size_t>(capacity), "%s", from.c_str());
}

// An info record is no real pointer but a position in descriptions_ plus one, so the first
// description does not come out as null. descriptionOf takes the one off again.
OS_Movie_URLInfoRecord infoHandle(size_t index) { return reinterpret_cast<OS_Movie_URLInfoRecord>(index + 1); }

}  // namespace

// Handles are addresses of elements in this block, which keeps its size, so they stay distinct and
// valid. What lies at those addresses is not read.
ScriptedEngine::ScriptedEngine() : handleSpace_(4096) {}
ScriptedEngine::~ScriptedEngine() = default;

// Scripts the nth call of that name to answer with the status, counting from 1:
// failCall("Movie_Play", 5, 2) lets the first play pass and the second return 5. The count runs
// from the last clearCalls, not from this call. Scripting the same name and number again replaces
// the status.
void ScriptedEngine::failCall(const std::string& name, int32_t status, int nth) {
    std::lock_guard lock(mutex_);
    failures_[{name, nth}] = status;
}

// Common entry of the engine calls: logs the line, counts the call and returns the scripted
// status, or 0 when none is due. It takes the mutex itself, so callers must not hold it.
int32_t ScriptedEngine::record(const std::string& name, const std::string& arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back(arguments.empty() ? name : name + " " + arguments);
    // Failed calls count too, so a later number for the same name isn't shifted by an earlier
    // failure.
    const int nth = ++counts_[name];
    const auto failure = failures_.find({name, nth});
    if (failure == failures_.end()) return 0;
    const int32_t status = failure->second;
    failures_.erase(failure);  // each scripted failure fires once
    return status;
}

// Takes the next free slot and labels it: 't' counts up t1, t2 and so on, any other kind n1, n2.
// The two counters are separate, while the slots are shared.
void* ScriptedEngine::makeHandle(char kind) {
    std::lock_guard lock(mutex_);
    void* handle = &handleSpace_[static_cast<size_t>(nextHandle_++)];
    labels_[handle] = kind == 't' ? "t" + std::to_string(nextTrack_++) : "n" + std::to_string(nextNode_++);
    return handle;
}

// Gives "-" for null and "?" for a handle that was not handed out. It locks, so callers work out
// their labels before taking the mutex.
std::string ScriptedEngine::labelOf(const void* handle) const {
    if (handle == nullptr) return "-";
    std::lock_guard lock(mutex_);
    const auto found = labels_.find(handle);
    return found != labels_.end() ? found->second : "?";
}

// The map goes from handle to label, so the way back is a search; labels are unique within one
// engine object. An unknown label gives null.
OS_TrackRecord ScriptedEngine::track(const std::string& label) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, name] : labels_)
        if (name == label) return static_cast<OS_TrackRecord>(const_cast<void*>(handle));
    return nullptr;
}

std::vector<std::string> ScriptedEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// The log without the frequent side traffic: clip setters, debug lines, info queries and idle
// calls. What remains is the building and driving of the graph, in call order. Matching is by
// prefix.
std::vector<std::string> ScriptedEngine::graphCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : calls())
        if (c.rfind("URLProperty_", 0) != 0 && c.rfind("Debug_Log", 0) != 0 && c.rfind("Track_GetInfo", 0) != 0 &&
            c.rfind("Movie_DoIdle", 0) != 0)
            out.push_back(c);
    return out;
}

// The name must be the whole line or be followed by a space, so asking for "Movie_Delete" does not
// also return "Movie_Delete_Globals".
std::vector<std::string> ScriptedEngine::callsNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls())
        if (c == name || c.rfind(name + " ", 0) == 0) out.push_back(c);
    return out;
}

std::vector<std::string> ScriptedEngine::debugLines() const {
    std::vector<std::string> out;
    // "Debug_Log " is 10 characters long, so substr(10) leaves just the text. An empty debug line
    // is recorded without the space and therefore is not listed.
    for (const std::string& c : calls())
        if (c.rfind("Debug_Log ", 0) == 0) out.push_back(c.substr(10));
    return out;
}

std::vector<ScriptedEngine::Description> ScriptedEngine::descriptions() const {
    std::lock_guard lock(mutex_);
    return descriptions_;
}

// Starts a fresh log in mid-test. Tracks, held clips, labels and failures not yet fired stay;
// since the counts restart, such a failure is now measured from here.
void ScriptedEngine::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    counts_.clear();
    descriptions_.clear();
}

// Asks one track for its next clip and returns the position of the new description. The blank
// description is added first, so the setters called from the callback have something to fill in.
size_t ScriptedEngine::ask(size_t index) {
    Track t;
    size_t at;
    {
        std::lock_guard lock(mutex_);
        // A copy, because the callback runs without the lock and may change tracks_.
        t = tracks_[index];
        at = descriptions_.size();
        descriptions_.push_back({});
        descriptions_.back().track = t.label;
    }
    // Must run unlocked: the setters it calls take the mutex themselves. The track's own handle is
    // looked up again by label.
    if (t.next != nullptr) t.next(track(t.label), t.referenceValue, infoHandle(at));
    // A test's hook, run after the track has described its clip but before the clip counts as
    // held; it may call the engine too.
    if (insideCallback) insideCallback();
    std::lock_guard lock(mutex_);
    const Description& d = descriptions_[at];
    // The description is read only now, so the callback may set path and reference in either
    // order. The index is checked again since the callback or hook may have emptied the tracks.
    if (d.hasPath && index < tracks_.size()) tracks_[index].held.push_back(d.reference);
    return at;
}

// Fetches one group of clips. The first track leads; a track named as shared in its description
// holds the leader's clip and is not asked, the others are asked for their own. With t1 sharing
// with t2, and t3 beside them, t1 and t3 are asked, and t2 holds t1's reference.
void ScriptedEngine::pull() {
    size_t count;
    {
        std::lock_guard lock(mutex_);
        count = tracks_.size();
    }
    if (count == 0) return;
    const size_t lead = ask(0);
    Description leader;
    {
        std::lock_guard lock(mutex_);
        // Copied out, as the asks below add to descriptions_, which can move its elements.
        leader = descriptions_[lead];
        if (!leader.hasPath) return;  // no clip: the whole group has no more
        // The leader already got its hold in ask; leaving it out here prevents a second one if it
        // names itself as shared.
        for (Track& t : tracks_)
            if (t.label == leader.sharedTrack && &t != &tracks_[0]) t.held.push_back(leader.reference);
    }
    for (size_t i = 1; i < count; ++i) {
        std::string label;
        {
            std::lock_guard lock(mutex_);
            // A callback may have removed tracks since the count was taken.
            if (i >= tracks_.size()) break;
            label = tracks_[i].label;
        }
        // Without a shared track the name matches no label, so the remaining tracks are all asked.
        if (label != leader.sharedTrack) ask(i);
    }
}

void ScriptedEngine::pullNow() { pull(); }

// Ends the holds on one clip, on all tracks or just on the one named, and tells the owners. A clip
// held by two tracks is reported twice, once per hold.
void ScriptedEngine::release(OS_Movie_ClipReference reference, const std::string& onlyTrack) {
    // The callbacks are gathered under the lock and called after it, so they are free to call the
    // engine or ask what is held.
    std::vector<OS_Movie_ReleasedURLProc> calls;
    {
        std::lock_guard lock(mutex_);
        for (Track& t : tracks_) {
            if (!onlyTrack.empty() && t.label != onlyTrack) continue;
            for (auto it = t.held.begin(); it != t.held.end();) {
                if (*it == reference) {
                    calls.push_back(t.released);
                    // erase returns the element after the removed one, so the iterator advances by
                    // itself only in the other branch.
                    it = t.held.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (OS_Movie_ReleasedURLProc released : calls)
        if (released != nullptr) released(reference);
}

// Works like release, but for all clips, going track by track and oldest hold first. The holds are
// gone before the first callback runs, so a callback that asks finds none of them left.
void ScriptedEngine::releaseAll() {
    std::vector<std::pair<OS_Movie_ReleasedURLProc, OS_Movie_ClipReference>> calls;
    {
        std::lock_guard lock(mutex_);
        for (Track& t : tracks_) {
            for (OS_Movie_ClipReference r : t.held) calls.emplace_back(t.released, r);
            t.held.clear();
        }
    }
    for (const auto& [released, reference] : calls)
        if (released != nullptr) released(reference);
}

// Returns a copy, oldest hold first, with duplicates kept; empty for an unknown track as well as
// for one that holds nothing.
std::vector<OS_Movie_ClipReference> ScriptedEngine::held(const std::string& label) const {
    std::lock_guard lock(mutex_);
    for (const Track& t : tracks_)
        if (t.label == label) return t.held;
    return {};
}

// The scripted status is dropped here: the setters answer 0 whatever was scripted for them.
void ScriptedEngine::setterCall(const std::string& name, const std::string& arguments) { record(name, arguments); }

// The caller holds the mutex for as long as it uses the pointer, which goes into a vector that can
// grow. A null record wraps to the largest size_t, fails the range check and gives null, so
// setters then only log.
ScriptedEngine::Description* ScriptedEngine::descriptionOf(OS_Movie_URLInfoRecord info) {
    const size_t index = reinterpret_cast<size_t>(info) - 1;
    return index < descriptions_.size() ? &descriptions_[index] : nullptr;
}

// ---- debug log ----

int32_t ScriptedEngine::Debug_Init(const char* version, const char* folder, const char* logFileName,
                                   const char* errorFileName, bool appendDateToFileName) {
    return record("Debug_Init", text(version) + " " + text(folder) + " " + text(logFileName) + " " +
                                    text(errorFileName) + " " + (appendDateToFileName ? "daily" : "single"));
}

void ScriptedEngine::Debug_Log(const char* line) { record("Debug_Log", text(line)); }

// ---- engine object ----

int32_t ScriptedEngine::Movie_Create(OS_MovieRecord* movie, uint32_t synchronizerCount, double minimumReadAhead,
                                     double maximumReadAhead, uint32_t audioDataRate, uint32_t videoDataRate,
                                     uint32_t videoFrameBuffers, double audioBuffer, uint32_t queueEntries,
                                     OS_Movie_ErrorMsgProc errorProc) {
    // The error callback is logged just as present or absent, since its address would differ from
    // run to run.
    const int32_t s = record(
        "Movie_Create", std::to_string(synchronizerCount) + " " + number(minimumReadAhead) + " " +
                            number(maximumReadAhead) + " " + std::to_string(audioDataRate) + " " +
                            std::to_string(videoDataRate) + " " + std::to_string(videoFrameBuffers) + " " +
                            number(audioBuffer) + " " + std::to_string(queueEntries) + " " +
                            (errorProc != nullptr ? "errors" : "-"));
    // A failed create leaves the former tracks and labels as they were.
    if (s != 0) {
        *movie = nullptr;
        return s;
    }
    std::lock_guard lock(mutex_);
    // A new engine object: its tracks and nodes are labelled from 1 again.
    labels_.clear();
    // Slots are used again from the start, so a handle kept from the previous engine object can
    // now carry a new label.
    nextTrack_ = nextNode_ = 1;
    nextHandle_ = 0;
    *movie = reinterpret_cast<OS_MovieRecord>(&handleSpace_[handleSpace_.size() - 1]);
    // The engine object sits in the last slot, 4095, while tracks and nodes fill up from 0.
    labels_[*movie] = "movie";
    // Dropped without calling the released callbacks; Movie_Stop and Movie_Delete are the calls
    // that give clips back.
    tracks_.clear();
    return 0;
}

int32_t ScriptedEngine::Movie_Delete(OS_MovieRecord* movie) {
    // The label is taken before the caller's handle is set to null.
    const int32_t s = record("Movie_Delete", labelOf(*movie));
    // Before the tracks are cleared, because the holds and their callbacks are stored in them.
    // This happens even when a failure is scripted.
    releaseAll();
    *movie = nullptr;
    std::lock_guard lock(mutex_);
    tracks_.clear();
    return s;
}

int32_t ScriptedEngine::Movie_Delete_Globals() { return record("Movie_Delete_Globals", ""); }
int32_t ScriptedEngine::Movie_DoIdle(OS_MovieRecord movie) {
    const int32_t s = record("Movie_DoIdle", labelOf(movie));
    // A scripted failure comes first and fires once; doIdleStatus is the standing answer of the
    // other idle calls.
    return s != 0 ? s : doIdleStatus;
}
int32_t ScriptedEngine::Movie_LogStatus(OS_MovieRecord movie) { return record("Movie_LogStatus", labelOf(movie)); }
int32_t ScriptedEngine::Movie_Log_Performance_Toggle(bool progress, bool decompress, bool read, bool output,
                                                     bool release) {
    std::string flags;
    // One digit per switch in parameter order: progress and output alone give "10010".
    for (bool b : {progress, decompress, read, output, release}) flags += b ? '1' : '0';
    return record("Movie_Log_Performance_Toggle", flags);
}
int32_t ScriptedEngine::Movie_CheckGraphNodes(OS_MovieRecord movie, OS_GraphNodeRecord* failingNode) {
    // No failing node is ever named, also when a failure status is scripted.
    if (failingNode != nullptr) *failingNode = nullptr;
    return record("Movie_CheckGraphNodes", labelOf(movie));
}
int32_t ScriptedEngine::Movie_PrepareStart(OS_MovieRecord movie, bool preview, bool clearOnStop) {
    const int32_t s = record("Movie_PrepareStart", labelOf(movie) + " " + std::to_string(preview) + " " +
                                                       std::to_string(clearOnStop));
    // The callbacks have run by the time this returns, so the setter lines follow this call in the
    // log. A failed prepare asks nobody.
    if (s == 0) pull();
    return s;
}
int32_t ScriptedEngine::Movie_Play(OS_MovieRecord movie, bool clearOnStop) {
    const int32_t s = record("Movie_Play", labelOf(movie) + " " + std::to_string(clearOnStop));
    // A prepared start has its first clip already: play pulls only when the tracks hold none.
    bool holdsNone;
    {
        std::lock_guard lock(mutex_);
        // Looking at the first track is enough, since it leads the group: if it has no clip, the
        // pull gave none.
        holdsNone = tracks_.empty() || tracks_.front().held.empty();
    }
    if (s == 0 && holdsNone) pull();
    return s;
}
int32_t ScriptedEngine::Movie_Stop(OS_MovieRecord movie) {
    const int32_t s = record("Movie_Stop", labelOf(movie));
    // Clips come back before the call returns; after a failed stop the tracks still hold theirs.
    if (s == 0) releaseAll();
    return s;
}
int32_t ScriptedEngine::Movie_Pause(OS_MovieRecord movie) { return record("Movie_Pause", labelOf(movie)); }
int32_t ScriptedEngine::Movie_Resume(OS_MovieRecord movie) { return record("Movie_Resume", labelOf(movie)); }

// ---- tracks ----

int32_t ScriptedEngine::Movie_AddTrack(OS_MovieRecord movie, int32_t trackType, OS_Movie_GetNextURLProc getNextURL,
                                       OS_Movie_ReleasedURLProc releasedURL, void* referenceValue, int32_t unused,
                                       OS_TrackRecord synchronizedTrack, OS_TrackRecord* track) {
    (void)movie;
    // Labels are resolved first, as record locks. A track without a partner logs "sync=-".
    const std::string arguments = "type=" + std::to_string(trackType) + " sync=" + labelOf(synchronizedTrack) +
                                  " unused=" + std::to_string(unused);
    // The label is known only once the handle is made: record first, then name the result.
    const int32_t s = record("Movie_AddTrack", arguments);
    // No handle is made on failure, so the next successful track still gets the next number in
    // line.
    if (s != 0) {
        *track = nullptr;
        return s;
    }
    *track = static_cast<OS_TrackRecord>(makeHandle('t'));
    std::lock_guard lock(mutex_);
    // Completes the line just recorded, for example "Movie_AddTrack type=1 sync=- unused=0 -> t1".
    // This relies on no other call being recorded in between; the node calls below do the same.
    calls_.back() += " -> " + labels_[*track];
    // The order of adding counts: the track added first leads in pull.
    tracks_.push_back({labels_[*track], getNextURL, releasedURL, referenceValue, {}});
    return 0;
}

int32_t ScriptedEngine::Track_CreateNode(OS_TrackRecord track, OS_GraphNodeRecord* node) {
    const int32_t s = record("Track_CreateNode", labelOf(track));
    if (s != 0) {
        *node = nullptr;
        return s;
    }
    *node = static_cast<OS_GraphNodeRecord>(makeHandle('n'));
    // Locked only here, because makeHandle takes the mutex itself.
    std::lock_guard lock(mutex_);
    calls_.back() += " -> " + labels_[*node];
    return 0;
}

int32_t ScriptedEngine::Track_StartForceSwitch(OS_TrackRecord track) {
    return record("Track_StartForceSwitch", labelOf(track));
}
int32_t ScriptedEngine::Track_ForceSwitch(OS_TrackRecord track, bool all) {
    const int32_t s = record("Track_ForceSwitch", labelOf(track) + " " + std::to_string(all));
    // Brings in the next group at once, but releases nothing: the former clips stay held until a
    // test releases them or the movie stops.
    if (s == 0) pull();
    return s;
}
int32_t ScriptedEngine::Track_GetInfo(OS_TrackRecord track, bool* playing, OS_Movie_ClipReference* clipReference,
                                      double* time) {
    // Only logged; the answer is whatever the test put in the public fields, the same for all
    // tracks, and the status comes from trackInfoStatus rather than from failCall.
    record("Track_GetInfo", labelOf(track));
    if (playing != nullptr) *playing = trackPlaying;
    if (clipReference != nullptr) *clipReference = trackReference;
    if (time != nullptr) *time = trackTime;
    return trackInfoStatus;
}

// ---- clip-description setters ----

int32_t ScriptedEngine::URLProperty_SetPath(OS_Movie_URLInfoRecord info, const char* path) {
    // Logged before the lock is taken, since record locks too; the setters that follow keep this
    // order.
    setterCall("URLProperty_SetPath", text(path));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) {
        d->path = text(path);
        // This flag, not the text, makes the description a clip in ask and pull. A null path sets
        // it too, with "(null)" as the path.
        d->hasPath = true;
    }
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetReference(OS_Movie_URLInfoRecord info, OS_Movie_ClipReference reference) {
    // The reference is left out of the log line; tests find it in the description or among the
    // held clips.
    setterCall("URLProperty_SetReference", "");
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->reference = reference;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetInOut(OS_Movie_URLInfoRecord info, double inPoint, double outPoint) {
    setterCall("URLProperty_SetInOut", number(inPoint) + " " + number(outPoint));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) {
        d->in = inPoint;
        d->out = outPoint;
    }
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetSharedTrack(OS_Movie_URLInfoRecord info, OS_TrackRecord track) {
    // Kept as a label, which is what pull compares. A null track becomes "-", which no track is
    // called, so nothing is shared.
    const std::string label = labelOf(track);
    setterCall("URLProperty_SetSharedTrack", label);
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->sharedTrack = label;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetCutAudioWhenVideoTracksEnds(OS_Movie_URLInfoRecord, bool cut) {
    // Not kept in the description: only the log shows this value, as with the forced
    // synchronization and the two colours below.
    setterCall("URLProperty_SetCutAudioWhenVideoTracksEnds", std::to_string(cut));
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetForceSynchronizationAtStart(OS_Movie_URLInfoRecord, bool force) {
    setterCall("URLProperty_SetForceSynchronizationAtStart", std::to_string(force));
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetNoMoreURLs(OS_Movie_URLInfoRecord info) {
    setterCall("URLProperty_SetNoMoreURLs", "");
    std::lock_guard lock(mutex_);
    // Only noted for tests. What ends a pull is the leader giving no path, not this flag.
    if (Description* d = descriptionOf(info)) d->noMoreURLs = true;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetVolume(OS_Movie_URLInfoRecord info, float volume) {
    // The six digits also hide float rounding: 0.1f is logged as "0.1".
    setterCall("URLProperty_SetVolume", number(volume));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->volume = volume;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetStopType(OS_Movie_URLInfoRecord info, int32_t stopType) {
    setterCall("URLProperty_SetStopType", std::to_string(stopType));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->stopType = stopType;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetAudioTrackIndex(OS_Movie_URLInfoRecord info, int32_t index1, int32_t index2) {
    setterCall("URLProperty_SetAudioTrackIndex", std::to_string(index1) + " " + std::to_string(index2));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) {
        d->audioIndex1 = index1;
        d->audioIndex2 = index2;
    }
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetAudioTrackByLanguage(OS_Movie_URLInfoRecord info, OS_Language_ID language1,
                                                            OS_Language_ID language2) {
    setterCall("URLProperty_SetAudioTrackByLanguage", std::to_string(language1) + " " + std::to_string(language2));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) {
        d->language1 = language1;
        d->language2 = language2;
    }
    return 0;
}
int32_t ScriptedEngine::URLProperty_IgnoreWhenWrong(OS_Movie_URLInfoRecord info) {
    setterCall("URLProperty_IgnoreWhenWrong", "");
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->ignoreWhenWrong = true;
    return 0;
}
int32_t ScriptedEngine::URLProperty_DontWaitForMeToStart(OS_Movie_URLInfoRecord info) {
    setterCall("URLProperty_DontWaitForMeToStart", "");
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->dontWait = true;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetScaleVideo(OS_Movie_URLInfoRecord info, int16_t horizontal, int16_t vertical,
                                                  int16_t width, int16_t height) {
    setterCall("URLProperty_SetScaleVideo", std::to_string(horizontal) + " " + std::to_string(vertical) + " " +
                                                std::to_string(width) + " " + std::to_string(height));
    std::lock_guard lock(mutex_);
    // The description says only that scaling was asked for; the four numbers are in the log.
    if (Description* d = descriptionOf(info)) d->scaled = true;
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetStopColor(OS_Movie_URLInfoRecord, int16_t c1, int16_t c2, int16_t c3,
                                                 int16_t c4) {
    setterCall("URLProperty_SetStopColor", std::to_string(c1) + " " + std::to_string(c2) + " " + std::to_string(c3) +
                                               " " + std::to_string(c4));
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetBackgroundColor(OS_Movie_URLInfoRecord, int16_t c1, int16_t c2, int16_t c3,
                                                       int16_t c4) {
    setterCall("URLProperty_SetBackgroundColor", std::to_string(c1) + " " + std::to_string(c2) + " " +
                                                     std::to_string(c3) + " " + std::to_string(c4));
    return 0;
}
int32_t ScriptedEngine::URLProperty_SetVideoFieldOrder(OS_Movie_URLInfoRecord info, OS_Video_FieldOrder fieldOrder) {
    setterCall("URLProperty_SetVideoFieldOrder", std::to_string(fieldOrder));
    std::lock_guard lock(mutex_);
    if (Description* d = descriptionOf(info)) d->fieldOrder = fieldOrder;
    return 0;
}

// ---- outputs and graph nodes ----

int32_t ScriptedEngine::Output_AddOutputVideoStandard(const char* standardName, OS_Video_PixelFormat pixelFormat,
                                                      int32_t code) {
    return record("Output_AddOutputVideoStandard",
                  text(standardName) + " pf=" + std::to_string(pixelFormat) + " code=" + std::to_string(code));
}
int32_t ScriptedEngine::Output_BuildVideoInfo() { return record("Output_BuildVideoInfo", ""); }
int32_t ScriptedEngine::Output_ReleaseVideoInfo() { return record("Output_ReleaseVideoInfo", ""); }
// n counts from 1 among the devices that match both standard and pixel format. With devices of
// standards A, B, A in one format, asking for the second of A gives the third entry. Past the last
// match, or for n below 1, it returns -1 and leaves both names untouched.
int32_t ScriptedEngine::Output_GetVideoInfo(int32_t n, const char* standardName, char* outputName, char* modeName,
                                            OS_Video_PixelFormat pixelFormat, int32_t capacity) {
    record("Output_GetVideoInfo", std::to_string(n) + " " + text(standardName) + " pf=" + std::to_string(pixelFormat));
    int32_t seen = 0;
    // The counter stands last in the condition, so it moves only for a device that has matched in
    // full.
    for (const VideoDevice& d : videoDevices)
        if (standardName != nullptr && d.standard == standardName && d.pixelFormat == pixelFormat && ++seen == n) {
            copyName(outputName, d.output, capacity);
            copyName(modeName, d.mode, capacity);
            return 0;
        }
    return -1;
}
int32_t ScriptedEngine::Output_CreateVideoNode(OS_MovieRecord movie, const char* standardName, const char* outputName,
                                               const char* modeName, OS_Video_PixelFormat pixelFormat,
                                               OS_Video_AlphaKeyingMode keyingMode, OS_GraphNodeRecord* node) {
    // Bars separate the three names, which may themselves contain spaces.
    const int32_t s = record("Output_CreateVideoNode", labelOf(movie) + " " + text(standardName) + "|" +
                                                           text(outputName) + "|" + text(modeName) +
                                                           " pf=" + std::to_string(pixelFormat) +
                                                           " key=" + std::to_string(keyingMode));
    if (s != 0) {
        *node = nullptr;
        return s;
    }
    *node = static_cast<OS_GraphNodeRecord>(makeHandle('n'));
    std::lock_guard lock(mutex_);
    calls_.back() += " -> " + labels_[*node];
    return 0;
}
int32_t ScriptedEngine::Output_Video_SetAlphaKeyingMode(OS_GraphNodeRecord node, OS_Video_AlphaKeyingMode mode) {
    return record("Output_Video_SetAlphaKeyingMode", labelOf(node) + " " + std::to_string(mode));
}
int32_t ScriptedEngine::Output_Video_SetAudioSourceFromClip(OS_GraphNodeRecord node, bool fromClip) {
    return record("Output_Video_SetAudioSourceFromClip", labelOf(node) + " " + std::to_string(fromClip));
}
int32_t ScriptedEngine::Output_BuildAudioInfo() { return record("Output_BuildAudioInfo", ""); }
int32_t ScriptedEngine::Output_ReleaseAudioInfo() { return record("Output_ReleaseAudioInfo", ""); }
// n counts from 1 through the whole list, so the first device is element 0. The range is tested
// before the cast, so a negative n can't turn into a huge index.
int32_t ScriptedEngine::Output_GetAudioInfo(int32_t n, char* name, int32_t capacity, int32_t* channelCount) {
    record("Output_GetAudioInfo", std::to_string(n));
    if (n >= 1 && static_cast<size_t>(n) <= audioDevices.size()) {
        copyName(name, audioDevices[static_cast<size_t>(n - 1)].name, capacity);
        if (channelCount != nullptr) *channelCount = audioDevices[static_cast<size_t>(n - 1)].channels;
        return 0;
    }
    // Unlike the video query, this one empties the name when there is no such device; the channel
    // count stays as it was.
    copyName(name, "", capacity);
    return 37020;
}
int32_t ScriptedEngine::Output_CreateAudioNode(OS_MovieRecord movie, const char* deviceName, int32_t channelPair,
                                               OS_GraphNodeRecord* node) {
    const int32_t s = record("Output_CreateAudioNode",
                             labelOf(movie) + " " + text(deviceName) + " pair=" + std::to_string(channelPair));
    // As with tracks, a failure uses up no node number and gives the caller a null node.
    if (s != 0) {
        *node = nullptr;
        return s;
    }
    *node = static_cast<OS_GraphNodeRecord>(makeHandle('n'));
    std::lock_guard lock(mutex_);
    calls_.back() += " -> " + labels_[*node];
    return 0;
}
int32_t ScriptedEngine::Output_Audio_Mute(OS_GraphNodeRecord node, bool mute) {
    return record("Output_Audio_Mute", labelOf(node) + " " + std::to_string(mute));
}
int32_t ScriptedEngine::GraphNode_CreateAlphaCompose(OS_MovieRecord movie, OS_GraphNodeRecord* node) {
    // Tracks' nodes, outputs and compositors share one series of n labels, so the order of
    // creation decides the number.
    const int32_t s = record("GraphNode_CreateAlphaCompose", labelOf(movie));
    if (s != 0) {
        *node = nullptr;
        return s;
    }
    *node = static_cast<OS_GraphNodeRecord>(makeHandle('n'));
    std::lock_guard lock(mutex_);
    calls_.back() += " -> " + labels_[*node];
    return 0;
}
int32_t ScriptedEngine::GraphNode_AddSource(OS_GraphNodeRecord node, OS_GraphNodeRecord source) {
    // The connection exists only as a log line such as "GraphNode_AddSource n3 <- n1", with the
    // receiving node first; no graph is kept or checked.
    return record("GraphNode_AddSource", labelOf(node) + " <- " + labelOf(source));
}

}  // namespace playouttest
