#pragma once
// Stand-ins for the clip model and the playlist documents, and the program's callback table with
// a probe the tests run inside every next-clip call.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CVideoPlayer.h"

namespace playouttest {

// A playlist document's stand-in: it records the timer's reports and answers the next clip as a
// playlist of `playlist` with the cue, chain and loop settings would.
class RecordingDocument : public playout::PlayoutDocument {
public:
    void redrawPlaylist() override { ++redraws_; }
    void itemHasStartedPlayingBack(const playout::PlayoutClipPtr& item) override;
    void itemHasFinishedPlayingBack(const playout::PlayoutClipPtr& item) override;
    void itemPositionHasChanged(const playout::PlayoutClipPtr& item, double newPosition) override;
    void playbackHasFinished() override { add("playback finished"); }
    playout::PlayoutClipPtr nextPlayoutItem(const playout::PlayoutClip* item, bool force, bool loop) const override;
    bool cue() const override { return cueSetting; }
    bool chain() const override { return chainSetting; }

    // The reports without the positions, and every report with them ("position 2.5").
    std::vector<std::string> reports() const;
    std::vector<std::string> timeline() const;
    std::vector<double> positions() const;
    int redraws() const { return redraws_; }
    void clear();

    std::vector<playout::PlayoutClipPtr> playlist;
    std::atomic<bool> cueSetting{false}, chainSetting{false}, loopSetting{false};
    // nextItem() calls, as "clip force loop".
    std::vector<std::string> asked() const;

private:
    void add(std::string report);
    mutable std::mutex mutex_;
    std::vector<std::string> reports_, timeline_;
    mutable std::vector<std::string> asked_;
    std::vector<double> positions_;
    std::atomic<int> redraws_{0};
};

class StandInClip : public playout::PlayoutClip {
public:
    StandInClip(std::string name, std::string path = "", double in = 0, double out = 0)
        : name(std::move(name)), moviePath(std::move(path)), in(in), out(out) {}
    bool isValid() const override { return valid; }
    bool isOffline() const override { return offline; }
    double startOffset() const override { return offset; }
    playout::PlayoutDocument* document() const override { return owner; }
    QString path() const override { return QString::fromStdString(moviePath); }
    QString filename() const override { return QString::fromStdString(name); }
    QString logoPath() const override { return QString::fromStdString(logo); }
    bool shouldOverlayLogo() const override { return overlayLogo; }
    double inPoint() const override { return in; }
    double outPoint() const override { return out; }
    double volume() const override { return gain; }
    bool reverseFieldOrder() const override { return reverse; }
    int32_t playbackMode() const override { return mode; }
    int32_t horizontalPosition() const override { return x; }
    int32_t verticalPosition() const override { return y; }
    int32_t horizontalSize() const override { return width; }
    int32_t verticalSize() const override { return height; }
    void setIsResuming(bool r) override { resuming = r; }
    void incrementLockedCount() override { ++locks; }
    void decrementLockedCount() override { --locks; }

    std::string name, moviePath;
    double in, out;
    bool valid = true, offline = false;
    double offset = 0;
    playout::PlayoutDocument* owner = nullptr;
    std::string logo;
    bool overlayLogo = false;
    double gain = 1.0;
    bool reverse = false;
    // Stop at the end: a started clip plays alone unless a test says otherwise.
    int32_t mode = playout::kEndStop;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::atomic<bool> resuming{false};
    std::atomic<int> locks{0};
};

// The name of a stand-in clip (its address for anything else, "-" for none).
std::string nameOf(const playout::PlayoutClip* clip);

// The program's callback table, whose next-clip callbacks run `gCallbackProbe` first (when set),
// on the calling thread.
playout::EngineCallbacks startingClipCallbacks();
extern std::function<void(playout::CVideoPlayer&)> gCallbackProbe;

}  // namespace playouttest
