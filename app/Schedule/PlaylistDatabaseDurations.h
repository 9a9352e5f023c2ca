// The scheduler's playlist durations from the program's playlist database.
#pragma once

#include "ScheduleServices.h"

namespace playout {
class CPlaylistDatabase;
}

namespace schedule {

class PlaylistDatabaseDurations : public PlaylistDurations {
public:
    // Over `database`; over gPlaylistDatabase (as it is at each question) when null. Without a
    // database every playlist answers 0 (it cannot be scheduled).
    explicit PlaylistDatabaseDurations(playout::CPlaylistDatabase* database = nullptr) : mDatabase(database) {}
    // Any thread: the database serialises its lookups and updates.
    double playlistDuration(const QString& path, int32_t* missingClips) override;

private:
    playout::CPlaylistDatabase* mDatabase;
};

} // namespace schedule
