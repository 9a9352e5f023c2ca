/*
 * Playback reports become strings kept in arrival order under one mutex, and the next clip is
 * found by walking the playlist onward from a given clip. Separately, three next-clip entries of
 * the program's callback table are wrapped so that a probe runs before the real callback.
 * startingClipCallbacks has to run before a wrapped entry is called, because it fills the table
 * they forward to.
 */
#include "TestCallbacks.h"

#include <cstdio>

#include "PlayoutCallbacks.h"

namespace playouttest {

using playout::CVideoPlayer;
using playout::PlayoutClipPtr;

// Read without a lock, so change it only while no callback can be running.
std::function<void(CVideoPlayer&)> gCallbackProbe;

std::string nameOf(const playout::PlayoutClip* clip) {
    if (clip == nullptr) return "-";
    if (auto* s = dynamic_cast<const StandInClip*>(clip)) return s->name;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(clip));
    return address;
}

void RecordingDocument::add(std::string report) {
    std::lock_guard lock(mutex_);
    // Copy first, move second: the other order would put a moved-from string in the timeline.
    timeline_.push_back(report);
    reports_.push_back(std::move(report));
}
void RecordingDocument::itemHasStartedPlayingBack(const PlayoutClipPtr& item) { add("started " + nameOf(item.get())); }
void RecordingDocument::itemHasFinishedPlayingBack(const PlayoutClipPtr& item) { add("finished " + nameOf(item.get())); }
void RecordingDocument::itemPositionHasChanged(const PlayoutClipPtr&, double newPosition) {
    std::lock_guard lock(mutex_);
    positions_.push_back(newPosition);
    char line[48];
    // %g keeps six significant digits, so 1234.5678 reads "position 1234.57" here while positions_
    // holds the full value.
    std::snprintf(line, sizeof line, "position %g", newPosition);
    timeline_.push_back(line);
}
PlayoutClipPtr RecordingDocument::nextPlayoutItem(const playout::PlayoutClip* item, bool force, bool loop) const {
    std::lock_guard lock(mutex_);
    asked_.push_back(nameOf(item) + (force ? " force" : " -") + (loop ? " loop" : " -"));
    if (!force && !chainSetting) return nullptr;
    const size_t n = playlist.size();
    size_t row = n;
    // With no break, a clip listed twice counts from its last row.
    for (size_t i = 0; i < n; ++i)
        if (playlist[i].get() == item) row = i;
    if (row == n) return nullptr;
    const bool wraps = loopSetting && loop;
    // Going up to n lets a wrapping search end on the clip itself: with n = 3 and row = 1 it tries
    // rows 2, 0, 1, but only row 2 without wrapping.
    for (size_t step = 1; step <= n; ++step) {
        const size_t i = row + step;
        if (i >= n && !wraps) break;
        const PlayoutClipPtr& candidate = playlist[i % n];
        if (candidate->isValid() && !candidate->isOffline()) return candidate;
    }
    return nullptr;
}
std::vector<std::string> RecordingDocument::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}
std::vector<std::string> RecordingDocument::timeline() const {
    std::lock_guard lock(mutex_);
    return timeline_;
}
std::vector<std::string> RecordingDocument::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}
std::vector<double> RecordingDocument::positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
}
void RecordingDocument::clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    timeline_.clear();
    positions_.clear();
    asked_.clear();
    redraws_ = 0;
}

namespace {

playout::EngineCallbacks gProgramTable;

// The slot is a template argument because the table takes plain function pointers, which cannot
// carry captured state.
template <OS_Movie_GetNextURLProc playout::EngineCallbacks::*Slot>
int32_t probed(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
    if (gCallbackProbe && value != nullptr) gCallbackProbe(*static_cast<CVideoPlayer*>(value));
    return (gProgramTable.*Slot)(track, value, info);
}

}  // namespace

playout::EngineCallbacks startingClipCallbacks() {
    gProgramTable = playout::playoutEngineCallbacks();
    // Wrap a copy: replacing the entries in gProgramTable itself would make probed call itself
    // without end.
    playout::EngineCallbacks table = gProgramTable;
    table.myOS_Movie_GetNextURL = &probed<&playout::EngineCallbacks::myOS_Movie_GetNextURL>;
    table.myOS_ClosedCaption_GetNextURL = &probed<&playout::EngineCallbacks::myOS_ClosedCaption_GetNextURL>;
    table.myOS_Logo_GetNextURL = &probed<&playout::EngineCallbacks::myOS_Logo_GetNextURL>;
    return table;
}

}  // namespace playouttest
