#pragma once
// What a playlist file adds up to, for the schedule editor's duration cache: its running time,
// whether one of its clips loops and how many of its clips are missing, for every playlist kind
// the tools program reads.
//
// Kinds, by the path's extension (compared exactly, case included):
//   "vpls", "apls"  a property list (XML or binary) whose root holds "Document Settings" and
//                   the clips "Clip 0", "Clip 1", ... up to the first missing number; its kind by
//                   marker, tested in this order:
//                     "Document Settings" holds "NodeAUniqueID"              -> Sava1 clips
//                     "Document Settings" holds "MIDI Channel for Button 0"  -> the playout
//                                                                               program's clips
//                     "Document Settings" holds "PlayerName" and "Clip 0"
//                     holds "File Path"                                      -> Brel1 clips
//                   no marker: an empty playlist.
//   "xpls"          an XML document whose root element (whatever its name) holds one
//                   "playlistItem" element per clip, read in document order; elements nested
//                   deeper are not clips. The document is parsed as it is: no DTD, no entities
//                   beyond XML's five, nothing fetched; a document that does not parse is empty.
//   anything else   an empty playlist.
// A clip of status 1 (invalid) or 3 (offline) counts as missing and adds nothing; every other
// clip adds its durationInSeconds. A clip in loop mode (playbackMode 4) sets the looping flag.
//
// Threads: any; nothing is shared between calls.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "PlaylistItem.h"

namespace tools {

// The answer for one playlist file; every member is set on every path (0, 0 and false for a
// file that cannot be read or parsed, or of an unknown kind).
struct PlaylistDuration {
    double duration = 0;          // seconds
    int32_t missingItems = 0;     // clips whose media file is missing (or that are invalid)
    bool containsLoopingClip = false;
    friend bool operator==(const PlaylistDuration&, const PlaylistDuration&) = default;
};

class PlaylistDocument {
public:
    // The file at `path`, read whole.
    static PlaylistDuration durationOfPlaylistAtPath(const QString& path, const PlaylistReadingContext& context);
    // The same for the bytes of a file with the given extension ("vpls", "xpls", ...).
    static PlaylistDuration durationOfPlaylistData(const QByteArray& data, const QString& extension,
                                                   const PlaylistReadingContext& context);
    // Adds one clip to a running answer (the rule above).
    static void addItem(const PlaylistItem& item, PlaylistDuration& answer);
};

}  // namespace tools
