#pragma once
// Stand-ins for the clip model and the playlist documents, and a callback table that hands out
// the controller's starting clip once (path, in and out, the video track's shared audio track, a
// track index per pair; the captions and logo tracks follow it without holding the start back)
// and then no more clips.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CVideoPlayer.h"

namespace playouttest {

class RecordingDocument : public playout::PlayoutDocument {
public:
    void redrawPlaylist() override { add("redraw"); }
    void itemHasStartedPlayingBack(const playout::PlayoutClipPtr& item) override;
    void itemHasFinishedPlayingBack(const playout::PlayoutClipPtr& item) override;
    void itemPositionHasChanged(const playout::PlayoutClipPtr& item, double newPosition) override;
    void playbackHasFinished() override { add("playback finished"); }

    std::vector<std::string> reports() const;
    std::vector<double> positions() const;
    void clear();

private:
    void add(std::string report);
    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
    std::vector<double> positions_;
};

class StandInClip : public playout::PlayoutClip {
public:
    StandInClip(std::string name, std::string path = "", double in = 0, double out = 0)
        : name(std::move(name)), path(std::move(path)), in(in), out(out) {}
    bool isValid() const override { return valid; }
    bool isOffline() const override { return offline; }
    double startOffset() const override { return offset; }
    playout::PlayoutDocument* document() const override { return owner; }

    std::string name, path;
    double in, out;
    bool valid = true, offline = false;
    double offset = 0;
    playout::PlayoutDocument* owner = nullptr;
};

// The name of a stand-in clip (its address for anything else, "-" for none).
std::string nameOf(const playout::PlayoutClip* clip);

// The table. Its next-clip callback runs `probe` first (when set), on the calling thread.
playout::EngineCallbacks startingClipCallbacks();
extern std::function<void(playout::CVideoPlayer&)> gCallbackProbe;
// Clip descriptions the table handed out (video track and audio tracks), and released clips.
extern std::atomic<int> gHandedOut;
extern std::atomic<int> gReleased;

}  // namespace playouttest
