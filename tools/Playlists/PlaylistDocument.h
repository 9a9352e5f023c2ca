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
//                   deeper are not clips. Markup that does not parse is first repaired
//                   (repairMarkup); no DTD, no entities beyond XML's five, nothing fetched. A
//                   document that does not parse even so reads as nothing, with the reason.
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
    // The file at `path`, read whole. `problem`, when given, gets why a file that is there reads
    // as nothing (it cannot be read, or parsed even after repair), and is emptied otherwise.
    static PlaylistDuration durationOfPlaylistAtPath(const QString& path, const PlaylistReadingContext& context,
                                                     QString* problem = nullptr);
    // The same for the bytes of a file with the given extension ("vpls", "xpls", ...).
    static PlaylistDuration durationOfPlaylistData(const QByteArray& data, const QString& extension,
                                                   const PlaylistReadingContext& context, QString* problem = nullptr);
    // Adds one clip to a running answer (the rule above).
    static void addItem(const PlaylistItem& item, PlaylistDuration& answer);
    // XML markup made well-formed where that is plain: an element left open is closed where its
    // parent closes (or at the end), a closing tag that closes nothing open is dropped, and a "&"
    // or "<" that starts no entity or tag is escaped. Everything else is kept as it is.
    static QByteArray repairMarkup(const QByteArray& data);
};

}  // namespace tools
