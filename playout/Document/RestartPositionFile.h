#pragma once
// The restart-position file of a playing document: where playback stood, so that the program can
// take it up again after a restart. One file per document opening, named after the document's
// UUID, in the program's own folder under the cache folder:
//
//   $XDG_CACHE_HOME/com.plenwickmedia/<program identifier>/<UUID>.plist
//
// An XML property list holding one dictionary: "Path" (string, the playlist file), "ItemIndex"
// (integer, the clip's row) and "ItemPosition" (real, seconds from the clip's in point); an
// empty dictionary for a playlist that was never saved. The file is replaced whole: the content
// goes to a temporary name in the same folder that does not end in ".plist", is flushed to the
// disk and renamed over the file, so that a reader (or a program killed at any moment) sees the
// old file or the new one, never a part.
#include <QString>

#include <optional>

namespace playout {

struct RestartPosition {
    QString path;
    long long itemIndex = 0;
    double itemPosition = 0;
};

// The folder of the program `identifier` (a reverse-domain name without '/'): made when missing.
// Empty when the identifier is unusable or the folder cannot be made.
QString restartPositionFolder(const QString& identifier);

// Writes the file at `filePath`; an empty `documentPath` writes the empty dictionary. False when
// it could not be written (the old file, if any, is then left as it was).
bool writeRestartPositionFile(const QString& filePath, const QString& documentPath, long long itemIndex,
                              double itemPosition);

// Removes the file; a missing file is no error. False only when a file stays.
bool eraseRestartPositionFile(const QString& filePath);

// The position a file holds, or nothing unless it is a property list holding a dictionary with
// exactly a "Path" string, an "ItemIndex" integer and an "ItemPosition" real.
std::optional<RestartPosition> readRestartPositionFile(const QString& filePath);

}  // namespace playout
