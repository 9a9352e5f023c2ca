/*
 * Forwards each duration question to the chosen or global database; with neither, it returns 0 and
 * leaves *missingClips untouched.
 */
#include "PlaylistDatabaseDurations.h"

#include "CPlaylistDatabase.h"

namespace schedule {

double PlaylistDatabaseDurations::playlistDuration(const QString& path, int32_t* missingClips)
{
    playout::CPlaylistDatabase* database = mDatabase != nullptr ? mDatabase : playout::gPlaylistDatabase;
    return database != nullptr ? database->playlistDuration(path, missingClips) : 0.0;
}

} // namespace schedule
