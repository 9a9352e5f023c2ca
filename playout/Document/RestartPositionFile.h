#pragma once
// The restart-position file of a playing document: where playback stood, so that the program can
// take it up again after a restart. One file per document opening, named after the document's
// UUID, in the program's own folder under the cache folder:
//
//   $XDG_CACHE_HOME/com.plenwickmedia/<program identifier>/<UUID>.plist
//
// An XML property list holding one dictionary: "Path" (string, the playlist file), "ItemIndex"
// (integer, the clip's row), "ItemPosition" (real, seconds from the clip's in point) and
// "ItemPath" (string, the clip's movie file, so that the resume finds the clip again after rows
// moved that were never saved; a reader that takes only the first three keys still works); an
// empty dictionary for a playlist that was never saved. The file is replaced whole: the content
// goes to a temporary name in the same folder that does not end in ".plist", is flushed to the
// disk and renamed over the file, so that a reader (or a program killed at any moment) sees the
// old file or the new one, never a part.
#include <QString>

#include <optional>
#include <vector>

namespace playout {

struct RestartPosition {
    QString path;
    long long itemIndex = 0;
    double itemPosition = 0;
    // The clip's movie file; empty in a file that does not name it.
    QString itemPath;
};

// The folder of the program `identifier` (a reverse-domain name without '/'): made when missing.
// Empty when the identifier is unusable or the folder cannot be made.
QString restartPositionFolder(const QString& identifier);

// Writes the file at `filePath`; an empty `documentPath` writes the empty dictionary, an empty
// `itemPath` no "ItemPath". False when it could not be written (the old file, if any, is then
// left as it was).
bool writeRestartPositionFile(const QString& filePath, const QString& documentPath, long long itemIndex,
                              double itemPosition, const QString& itemPath = QString());

// Removes the file; a missing file is no error. False only when a file stays.
bool eraseRestartPositionFile(const QString& filePath);

// The position a file holds, or nothing unless it is a property list holding a dictionary with
// a "Path" string, an "ItemIndex" integer and an "ItemPosition" real, and beside them at most an
// "ItemPath" string. The position is as written, also when it is not a finite number.
std::optional<RestartPosition> readRestartPositionFile(const QString& filePath);

// What the resume knows of each row of the reopened playlist.
struct ResumeCandidate {
    QString path;            // the clip's movie file
    double duration = 0;     // its played duration (out point less in point), seconds
};

struct ResumeChoice {
    int row = -1;            // -1: the playlist has no clip
    double position = 0;     // seconds from the clip's in point
    bool found = false;      // false: the clip was not found, the playlist starts from row 0 at 0
};

// The clip a restart position resumes in the rows of its reopened playlist: the row "ItemIndex"
// when it holds the clip's file (or the file names none and the row exists), else the nearest row
// holding that file (the earlier of two as near), else row 0 from its in point. The position is
// kept inside the clip: from 0 to its last frame (`frameDuration` before its end); a position
// that is not a number is 0.
ResumeChoice chooseResumeRow(const RestartPosition& position, const std::vector<ResumeCandidate>& rows,
                             double frameDuration);

}  // namespace playout
