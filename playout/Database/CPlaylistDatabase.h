#pragma once
// The playlist database: for every playlist file the schedule has named, its duration and its
// count of missing clips, with the file's modification date when they were computed, so that a
// schedule is read without opening each playlist again. A playlist that is unknown or whose date
// differs is measured afresh (by default through the playlist file reader) and its record updated.
//
// The file is "Playlist Database.xml" in "$XDG_DATA_HOME/Plenwick Media/" (XDG's default
// ~/.local/share), an XML property list whose top level is the dictionary itself: the playlist's
// path as given to one record {"Modification Date": date, "Duration": real, "Missing Clips":
// integer}. Dates are whole seconds, as the file stores them, and are compared so. The database
// only grows: records of playlists gone from disk stay. A missing or damaged file gives an empty
// database. Saving replaces the file atomically (a temporary file in the same folder, flushed to
// the disk, renamed over it), so a program killed at any moment leaves the old file or the new one.
// Both editions of the program share the file: a save holds a lock (flock) on the database's
// folder, reads the file again and writes it with the records this database measured since it
// last read or saved over what the file holds, so that no edition's save drops the records the
// other one wrote meanwhile.
//
// Threads: lookups come from the schedule reader's thread, saves from the main thread. One lock of
// the database's own serialises every lookup, update, read and save; the measuring of a playlist
// runs outside it, so a save never waits for a playlist's movies to be opened.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/plist/Value.h"

namespace platform::defaults {
class Defaults;
}

namespace playout {

namespace databasekeys {
inline constexpr const char* kModificationDate = "Modification Date";
inline constexpr const char* kDuration = "Duration";
inline constexpr const char* kMissingClips = "Missing Clips";
}  // namespace databasekeys

inline const QString kPlaylistDatabaseFileName = QStringLiteral("Playlist Database.xml");

// Measures a playlist file: answers its duration in seconds and sets the count of its missing clips
// (0 s and 0 missing when it cannot be read). Called on any thread, never under the database's lock.
using PlaylistDurationFunction = std::function<double(const QString& playlistPath, int32_t* missingClips)>;
// Where the database's diagnostic lines go.
using PlaylistDatabaseLog = std::function<void(const QString& line)>;

// The program's data folder: "$XDG_DATA_HOME/Plenwick Media" (a relative XDG_DATA_HOME is
// ignored: ~/.local/share). Not created here.
QString programDataFolder();

class CPlaylistDatabase {
public:
    // The program's database in programDataFolder(), measuring through the playlist file reader with
    // the "Path Prefix" of `preferences` (read at each measuring). Reads the file.
    explicit CPlaylistDatabase(const platform::defaults::Defaults& preferences);
    // A database in `folder` (the folder that holds "Playlist Database.xml", created when missing),
    // measuring with `measure` and writing its lines to `log` (the diagnostic log when empty).
    // Reads the file.
    CPlaylistDatabase(QString folder, PlaylistDurationFunction measure, PlaylistDatabaseLog log = {});

    CPlaylistDatabase(const CPlaylistDatabase&) = delete;
    CPlaylistDatabase& operator=(const CPlaylistDatabase&) = delete;

    // The database file's path. When the folder does not exist it is created first, with mode 0775
    // whatever the umask, owned by the user and the process's group; a failure is not reported here
    // (the save that follows fails and says so).
    QString databasePath() const;

    // "Reading playlist database...", then the file's dictionary replaces the known playlists when
    // the file holds one; otherwise they stay as they were.
    void readDatabase();

    // Writes the known playlists to the file, atomically, merged under the lock with what the file
    // holds now (the records measured here since the last read or save win; every other record is
    // the file's, and the known playlists become the merged ones). False when it could not be written (the
    // reason is in the diagnostic log; the old file stays whole). A record the file could not hold
    // (a date outside the years a property list can store) is left out of the file and named in a
    // diagnostic line; the others are written.
    bool saveDatabase();

    // The duration in seconds of the playlist at `playlistPath` (the key as given), and through
    // `missingClips` (may be null) its count of missing clips. A file that cannot be found answers 0
    // and leaves `missingClips` as it was. Known with the same modification date: the record's
    // values. Otherwise measured, the record stored ("Adding playlist '%@' to our database" or
    // "Modifiying playlist '%@' in our database"), and the new values answered.
    double playlistDuration(const QString& playlistPath, int32_t* missingClips);

    // A copy of the known playlists.
    platform::plist::Dictionary knownPlaylists() const;

private:
    void log(const QString& line) const;

    QString _folder;
    PlaylistDurationFunction _measure;
    PlaylistDatabaseLog _log;

    mutable std::mutex _lock;  // guards _knownPlaylists, and orders reads and saves of the file
    platform::plist::Dictionary _knownPlaylists;
    // The playlists measured since the file was last read or saved.
    std::set<std::string> _measured;
};

// The program's database, made by the application object at start-up (null until then).
extern CPlaylistDatabase* gPlaylistDatabase;

// Start-up: makes the program's database over `preferences` (it reads its file) and points
// gPlaylistDatabase at it. The caller keeps the object for the process's life and calls
// quitPlaylistDatabase() when the program quits.
std::unique_ptr<CPlaylistDatabase> startPlaylistDatabase(const platform::defaults::Defaults& preferences);
// Quitting: saves gPlaylistDatabase when there is one. The object stays (and the global with it)
// until its owner releases it; the owner clears the global then.
void quitPlaylistDatabase();

}  // namespace playout
