#pragma once
// The arithmetic a playlist does over its clips' durations: the playlist's duration, where a
// position of a chained playlist falls, which clip encloses a time of day by start timecode, the
// snapping of positions to the counters' 0.04 s and the time of day.
#include <cstddef>
#include <ctime>
#include <functional>
#include <span>

namespace playout {

// What the arithmetic needs of one clip.
struct ClipTiming {
    double duration = 0;       // played duration, seconds
    bool offline = false;
    double startTimeCode = 0;  // seconds since midnight
    int playbackMode = 0;      // end behaviour
};

// The playlist's duration: the current clip alone when its end behaviour stops, holds or loops it;
// every clip when it goes on to the next; otherwise every clip with chain on, else the current
// clip (0 without one).
double playlistDuration(std::span<const ClipTiming> clips, int currentIndex, bool chain);

// The sum of the durations before each clip.
double startInPlaylist(std::span<const ClipTiming> clips, std::size_t index);

struct PositionInPlaylist {
    int index = -1;
    double offset = 0;
};

// Where `position` (seconds from the playlist's start) falls: the clip in which the running sum of
// durations first exceeds it (a position on a boundary belongs to the later clip, one at or past the
// end to the last clip), with the offset into it (never below 0). Offline clips are passed over,
// each reported to `skipped`, and the clip after them plays from its beginning. Nothing when the
// playlist is empty or every clip from the one found on is offline.
struct PositionLookup {
    bool found = false;
    PositionInPlaylist where;
};
PositionLookup findPositionInPlaylist(std::span<const ClipTiming> clips, double position,
                                      const std::function<void(std::size_t skipped)>& skipped = {});

// The clip whose start timecode s satisfies s <= t <= s + duration with the smallest t - s (the
// earlier row on a tie) and that offset; index -1 when none encloses t.
PositionInPlaylist findEnclosingClipIndex(std::span<const ClipTiming> clips, double timeOfDay);

// `value` snapped to a multiple of `unit`: value / unit to the nearest integer, times unit.
double roundToUnit(double value, double unit);

// Seconds since local midnight, with the fraction of the current second.
double localTimeOfDay(std::time_t seconds, double fraction);

}  // namespace playout
