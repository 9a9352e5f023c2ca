#pragma once
// One airing of a clip: what the engine holds from the moment a pull hands the clip out until
// the last of its track queues releases it. The engine knows an airing by its reference, a serial
// number that is never used twice, so that a clip following itself (a loop, or a restart of the
// clip on air) is a new clip to the engine and to the timer, and a reference the engine still
// names after its release can never be mistaken for a later airing.
//
// The airing keeps the clip alive (even after its document has closed) and raises the clip's lock
// count once per track queue that holds it; each release lowers it once, and the last one ends
// the airing.
//
// Threads: begun and held by the next-clip callback (under the engine's clip lock), released on
// the engine's release thread or on the main thread, found by the timer on the main thread. The
// registry's lock is taken last and never held across a call out.
#include <cstdint>
#include <memory>

#include "OSMovie.h"
#include "PlayoutClip.h"

namespace playout {

class CVideoPlayer;

class PlayoutAiring {
public:
    // A new airing of `item` as the leader of a pull described it: its in and out points, and
    // the seconds past the clip's own in point at which it starts (the resume offset, else 0).
    // Registered, with no holds yet.
    static std::shared_ptr<PlayoutAiring> begin(PlayoutClipPtr item, CVideoPlayer* player, double inPoint,
                                                double outPoint, double offset);
    // The airing the engine names by `reference`, or null (none, or already released).
    static std::shared_ptr<PlayoutAiring> find(OS_Movie_ClipReference reference);
    // One track queue let go of the airing named by `reference`: the clip's lock count falls by
    // one and the clip is queued for redisplay; the last release ends the airing.
    // The airing, or null for a reference that names none.
    static std::shared_ptr<PlayoutAiring> release(OS_Movie_ClipReference reference);
    // Airings not released yet (for tests and diagnostics).
    static size_t liveCount();

    // `tracks` more track queues hold the airing: the clip's lock count rises as much.
    void hold(int tracks);
    OS_Movie_ClipReference reference() const;
    uint64_t serial() const { return _serial; }

    const PlayoutClipPtr item;
    CVideoPlayer* const player;
    const double inPoint, outPoint, offset;

    PlayoutAiring(PlayoutClipPtr item, CVideoPlayer* player, double inPoint, double outPoint, double offset,
                  uint64_t serial);

private:
    const uint64_t _serial;
    int _holds = 0;  // under the registry's lock
};

using PlayoutAiringPtr = std::shared_ptr<PlayoutAiring>;

}  // namespace playout
