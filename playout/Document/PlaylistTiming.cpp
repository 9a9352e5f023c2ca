/*
 * Works out durations and positions from a span of clip timings, keeping nothing between calls.
 * Places in a chained playlist come from adding up durations in row order, while the lookup by
 * time of day compares each clip's own start timecode, where row order matters only on a tie.
 */
#include "PlaylistTiming.h"

#include <cmath>

namespace playout {

double playlistDuration(std::span<const ClipTiming> clips, int currentIndex, bool chain) {
    const bool hasCurrent = currentIndex >= 0 && static_cast<std::size_t>(currentIndex) < clips.size();
    double all = 0;
    for (const ClipTiming& c : clips) all += c.duration;
    if (hasCurrent) {
        const ClipTiming& current = clips[static_cast<std::size_t>(currentIndex)];
        // Modes 1, 2 and 4 stay with the current clip, so `chain` has no say; mode 3 counts every
        // clip even with `chain` off. Any other value leaves the choice to `chain`.
        switch (current.playbackMode) {
        case 1:
        case 2:
        case 4:
            return current.duration;
        case 3:
            return all;
        default:
            break;
        }
    }
    if (chain) return all;
    return hasCurrent ? clips[static_cast<std::size_t>(currentIndex)].duration : 0.0;
}

double startInPlaylist(std::span<const ClipTiming> clips, std::size_t index) {
    double sum = 0;
    for (std::size_t i = 0; i < index && i < clips.size(); ++i) sum += clips[i].duration;
    return sum;
}

PositionLookup findPositionInPlaylist(std::span<const ClipTiming> clips, double position,
                                      const std::function<void(std::size_t)>& skipped) {
    if (clips.empty()) return {};
    std::size_t index = 0;
    double sum = 0;
    for (; index < clips.size(); ++index) {
        sum += clips[index].duration;
        if (sum > position) break;
    }
    if (index == clips.size()) index = clips.size() - 1;  // at or past the end: the last clip
    // `sum` already includes the found clip, so the clip starts at `sum` less its duration. With
    // durations 10, 5 and 8, position 12 stops at sum 15: index 1, offset 12 - 10 = 2.
    double offset = std::max(0.0, position - (sum - clips[index].duration));
    // An offline clip is passed over; the clip after it starts later than the position, so it
    // plays from its beginning.
    while (index < clips.size() && clips[index].offline) {
        if (skipped) skipped(index);
        ++index;
        offset = 0;
    }
    if (index == clips.size()) return {};
    return {true, {static_cast<int>(index), offset}};
}

PositionInPlaylist findEnclosingClipIndex(std::span<const ClipTiming> clips, double t) {
    PositionInPlaylist best;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const double s = clips[i].startTimeCode;
        if (s <= t && t <= s + clips[i].duration) {
            const double offset = t - s;
            // The strict comparison keeps the earlier row on a tie. For clips starting at 3600 and
            // 3650, each 100 long, t = 3660 gives offsets 60 and 10, so the second wins.
            if (best.index < 0 || offset < best.offset) best = {static_cast<int>(i), offset};
        }
    }
    return best;
}

// For example 1.03 with unit 0.04: 25.75 rounds to 26, giving 1.04.
double roundToUnit(double value, double unit) { return std::round(value / unit) * unit; }

double localTimeOfDay(std::time_t seconds, double fraction) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

}  // namespace playout
