#pragma once
// What the playlist document's files read off a clip alike: its timing for the playlist arithmetic
// and its metadata for the as-run log.
#include <vector>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "PlaylistTiming.h"

namespace playout {

inline ClipTiming timingOf(const CPlaylistItem& clip) {
    return {clip.duration(), clip.isOffline(), clip.startTimeCode(), clip.playbackMode()};
}

inline std::vector<ClipTiming> timingsOf(const std::vector<CPlaylistItemPtr>& clips) {
    std::vector<ClipTiming> timings;
    timings.reserve(clips.size());
    for (const CPlaylistItemPtr& c : clips) timings.push_back(timingOf(*c));
    return timings;
}

inline AsRunMetadata metadataOf(const CPlaylistItem& clip) {
    AsRunMetadata pairs;
    const platform::plist::Dictionary& metadata = clip.metadata();
    for (std::size_t i = 0; i < metadata.size(); ++i)
        pairs.append({QString::fromStdString(metadata.keyAt(i)),
                      QString::fromStdString(metadata.valueAt(i).toString().value_or(std::string()))});
    return pairs;
}

}  // namespace playout
