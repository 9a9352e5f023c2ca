#include "TestCallbacks.h"

#include <cstdio>

namespace playouttest {

using playout::CVideoPlayer;
using playout::PlayoutClipPtr;

std::function<void(CVideoPlayer&)> gCallbackProbe;
std::atomic<int> gHandedOut{0};
std::atomic<int> gReleased{0};

namespace {
std::atomic<bool> gLastPullHandedOut{false};
}

std::string nameOf(const playout::PlayoutClip* clip) {
    if (clip == nullptr) return "-";
    if (auto* s = dynamic_cast<const StandInClip*>(clip)) return s->name;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(clip));
    return address;
}

void RecordingDocument::add(std::string report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
}
void RecordingDocument::itemHasStartedPlayingBack(const PlayoutClipPtr& item) { add("started " + nameOf(item.get())); }
void RecordingDocument::itemHasFinishedPlayingBack(const PlayoutClipPtr& item) { add("finished " + nameOf(item.get())); }
void RecordingDocument::itemPositionHasChanged(const PlayoutClipPtr&, double newPosition) {
    std::lock_guard lock(mutex_);
    positions_.push_back(newPosition);
}
std::vector<std::string> RecordingDocument::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}
std::vector<double> RecordingDocument::positions() const {
    std::lock_guard lock(mutex_);
    return positions_;
}
void RecordingDocument::clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    positions_.clear();
}

namespace {

void describe(CVideoPlayer& player, OS_Movie_URLInfoRecord info, const PlayoutClipPtr& clip, int pair, bool video) {
    playout::EngineApi& engine = player.engine();
    const auto* standIn = dynamic_cast<const StandInClip*>(clip.get());
    if (standIn == nullptr) {
        engine.URLProperty_SetNoMoreURLs(info);
        return;
    }
    ++gHandedOut;
    engine.URLProperty_SetReference(info, clip.get());
    engine.URLProperty_SetPath(info, standIn->path.c_str());
    engine.URLProperty_SetInOut(info, standIn->in, standIn->out);
    if (video) {
        engine.URLProperty_SetSharedTrack(info, player.graph().gAudioTracks[0]);
        engine.URLProperty_SetAudioTrackIndex(info, 1, 1);
    } else if (pair == 0) {
        engine.URLProperty_SetSharedTrack(info, player.graph().gVideoTrack);
    } else {
        engine.URLProperty_SetAudioTrackIndex(info, pair + 1, 1);
    }
}

int32_t nextClip(OS_TrackRecord track, void* value, OS_Movie_URLInfoRecord info) {
    auto& player = *static_cast<CVideoPlayer*>(value);
    if (gCallbackProbe) gCallbackProbe(player);
    const playout::PlayoutGraph& g = player.graph();
    if (track == g.gVideoTrack) {
        PlayoutClipPtr clip = player.status() != playout::kVideoPlayerStatusStopped ? player.startingItem() : nullptr;
        if (clip != nullptr) {
            player.setStartingItem(nullptr);
            player.setCurrentlyReadingItem(clip);
        }
        // The audio tracks of this pull follow with the same clip.
        player.graph().gTrackCounter = clip != nullptr ? 1 : 0;
        gLastPullHandedOut = clip != nullptr;
        describe(player, info, clip, 0, true);
        return 0;
    }
    int pair = 0;
    for (int j = 0; j < playout::kMaximumAudioPairs; ++j)
        if (g.gAudioTracks[static_cast<size_t>(j)] == track) pair = j;
    const int32_t counter = g.gTrackCounter;
    describe(player, info, counter > 0 ? player.currentlyReadingItem() : nullptr, pair, false);
    if (counter > 0) player.graph().gTrackCounter = counter + 1 > g.gNumberOfAudioTracks ? 0 : counter + 1;
    return 0;
}

// Captions and logo follow the clip the video track's pull just handed out: the captions from the
// clip's file, no logo picture; neither holds the others back at the start.
int32_t followingClip(CVideoPlayer& player, OS_Movie_URLInfoRecord info, bool captions) {
    playout::EngineApi& engine = player.engine();
    const PlayoutClipPtr clip = gLastPullHandedOut ? player.currentlyReadingItem() : nullptr;
    const auto* standIn = dynamic_cast<const StandInClip*>(clip.get());
    if (standIn == nullptr) {
        engine.URLProperty_SetNoMoreURLs(info);
        return 0;
    }
    engine.URLProperty_SetReference(info, clip.get());
    engine.URLProperty_IgnoreWhenWrong(info);
    engine.URLProperty_DontWaitForMeToStart(info);
    engine.URLProperty_SetPath(info, captions ? standIn->path.c_str() : "");
    if (captions) engine.URLProperty_SetInOut(info, standIn->in, standIn->out);
    return 0;
}
int32_t captionClip(OS_TrackRecord, void* value, OS_Movie_URLInfoRecord info) {
    return followingClip(*static_cast<CVideoPlayer*>(value), info, true);
}
int32_t logoClip(OS_TrackRecord, void* value, OS_Movie_URLInfoRecord info) {
    return followingClip(*static_cast<CVideoPlayer*>(value), info, false);
}

void released(OS_Movie_ClipReference reference) {
    if (reference != nullptr) ++gReleased;
}
void ignored(OS_Movie_ClipReference) {}

void errorReport(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType, OS_Movie_Error_ID,
                 double, const char*, va_list) {}

}  // namespace

playout::EngineCallbacks startingClipCallbacks() {
    playout::EngineCallbacks table;
    table.myOS_Movie_GetNextURL = &nextClip;
    table.myOS_Movie_ReleasedURL = &released;
    table.myOS_ClosedCaption_GetNextURL = &captionClip;
    table.myOS_ClosedCaption_ReleasedURL = &ignored;
    table.myOS_Logo_GetNextURL = &logoClip;
    table.myOS_Logo_ReleasedURL = &ignored;
    table.myOS_Movie_ErrorMsg = &errorReport;
    return table;
}

}  // namespace playouttest
