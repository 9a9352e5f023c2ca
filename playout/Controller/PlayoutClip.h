#pragma once
// What the playout controller knows of a playlist clip and of the document that holds it. The
// clip model implements PlayoutClip, the playlist documents implement PlayoutDocument; the engine
// knows a clip by the reference of one airing of it (PlayoutAiring.h).
//
// Threads: the engine callbacks call the clip's getters, its lock count and setIsResuming(), and
// the document's nextItem(), cue() and chain(), on engine threads; every other call is made on
// the main thread.
#include <cstdint>
#include <memory>

#include <QString>

namespace playout {

class PlayoutClip;
using PlayoutClipPtr = std::shared_ptr<PlayoutClip>;

// End behaviours of a clip (its playback mode).
enum : int32_t {
    kEndFollowPlaylist = 0,
    kEndStop = 1,
    kEndHoldLastFrame = 2,
    kEndGoToNextClip = 3,
    kEndLoopThisClip = 4
};

class PlayoutDocument {
public:
    virtual ~PlayoutDocument() = default;

    // ---- the reports of the controller's 0.04 s timer, on the main thread ----
    // A report may open an alert: the timer does not tick again inside it.
    virtual void redrawPlaylist() = 0;
    virtual void itemHasStartedPlayingBack(const PlayoutClipPtr& item) = 0;
    virtual void itemHasFinishedPlayingBack(const PlayoutClipPtr& item) = 0;
    virtual void itemPositionHasChanged(const PlayoutClipPtr& item, double newPosition) = 0;
    virtual void playbackHasFinished() = 0;
    // The first frame of the airing of `item` reached the output while playing (once per
    // airing, after its start report).
    virtual void itemHasReachedOutput(const PlayoutClipPtr& item) { (void)item; }
    // The airing of `item` played and leaves the air without one frame having reached the
    // output (before its finish report).
    virtual void itemPutOutNoFrame(const PlayoutClipPtr& item) { (void)item; }

    // ---- asked by the next-clip callback, on engine threads ----
    // The clip after `item` (null for none), as the document's nextItem() chooses it; a document
    // that has closed answers null.
    virtual PlayoutClipPtr nextPlayoutItem(const PlayoutClip* item, bool force, bool loop) const = 0;
    // The playlist's cue and chain settings.
    virtual bool cue() const = 0;
    virtual bool chain() const = 0;
};

class PlayoutClip {
public:
    virtual ~PlayoutClip() = default;
    virtual bool isValid() const = 0;
    virtual bool isOffline() const = 0;
    // Seconds from the clip's in point at which a resumed clip starts.
    virtual double startOffset() const = 0;
    // The document holding the clip; null once it has closed.
    virtual PlayoutDocument* document() const = 0;
    // The same, held for the caller's use on an engine thread: a document that goes away waits
    // until every such hold has ended. Without a hold of its own, document() unheld.
    virtual std::shared_ptr<PlayoutDocument> heldDocument() const {
        return std::shared_ptr<PlayoutDocument>(std::shared_ptr<PlayoutDocument>(), document());
    }

    // ---- what the next-clip callbacks hand the engine ----
    virtual QString path() const = 0;      // the full movie path
    virtual QString filename() const = 0;  // the display name
    virtual QString logoPath() const = 0;  // the full logo path, empty for none
    virtual bool shouldOverlayLogo() const = 0;
    virtual double inPoint() const = 0;
    virtual double outPoint() const = 0;
    virtual double volume() const = 0;
    virtual bool reverseFieldOrder() const = 0;
    virtual int32_t playbackMode() const = 0;  // the end behaviour
    virtual int32_t horizontalPosition() const = 0;
    virtual int32_t verticalPosition() const = 0;
    virtual int32_t horizontalSize() const = 0;
    virtual int32_t verticalSize() const = 0;
    virtual void setIsResuming(bool resuming) = 0;

    // ---- engine uses (atomic) ----
    virtual void incrementLockedCount() = 0;
    virtual void decrementLockedCount() = 0;
};

}  // namespace playout
