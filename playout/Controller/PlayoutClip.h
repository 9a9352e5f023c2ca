#pragma once
// What the playout controller knows of a playlist clip and of the document that holds it. The
// clip model implements PlayoutClip, the playlist documents implement PlayoutDocument; the engine
// knows a clip by its address (the clip reference of its descriptions).
#include <memory>

namespace playout {

class PlayoutClip;
using PlayoutClipPtr = std::shared_ptr<PlayoutClip>;

// The reports of the controller's 0.04 s timer to the document of a clip, on the main thread. A
// report may open an alert: the timer does not tick again inside it.
class PlayoutDocument {
public:
    virtual ~PlayoutDocument() = default;
    virtual void redrawPlaylist() = 0;
    virtual void itemHasStartedPlayingBack(const PlayoutClipPtr& item) = 0;
    virtual void itemHasFinishedPlayingBack(const PlayoutClipPtr& item) = 0;
    virtual void itemPositionHasChanged(const PlayoutClipPtr& item, double newPosition) = 0;
    virtual void playbackHasFinished() = 0;
};

class PlayoutClip {
public:
    virtual ~PlayoutClip() = default;
    virtual bool isValid() const = 0;
    virtual bool isOffline() const = 0;
    // Seconds from the clip's in point at which a resumed clip starts.
    virtual double startOffset() const = 0;
    // The document holding the clip, or null.
    virtual PlayoutDocument* document() const = 0;
};

}  // namespace playout
