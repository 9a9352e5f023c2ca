#pragma once
// The schedule editor's memory of playlist durations and missing-clip counts, by path as given.
// Nothing of it is written to disk and it keeps no file dates: a refresh with purge reads every
// playlist again.
//
// Threads: used by one worker at a time (the editor runs one refresh or drop inspection at once);
// a mutex makes a stray use from another thread safe all the same.
#include "PlaylistDocument.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

namespace tools {

// Where the refresh takes a playlist's figures from (the database, or a fake in tests).
class PlaylistDurationSource {
public:
    virtual ~PlaylistDurationSource() = default;
    // Seconds; writes the looping flag and the missing-clip count.
    virtual double playlistDuration(const QString& path, bool* containsLoopingClip, int32_t* missingClips) = 0;
    virtual void purgeDatabase() = 0;
    // Why the playlist last answered by playlistDuration() reads as nothing although it is
    // there; empty when it was read.
    virtual QString playlistProblem(const QString& /*path*/) { return {}; }
};

class CPlaylistDatabase : public PlaylistDurationSource {
public:
    using Reader = std::function<PlaylistDuration(const QString& path, QString* problem)>;
    // Reads with PlaylistDocument (apls by their clips' sum) unless a reader is given.
    explicit CPlaylistDatabase(PlaylistReadingContext context = {}, Reader reader = {});

    double playlistDuration(const QString& path, bool* containsLoopingClip, int32_t* missingClips) override;
    void purgeDatabase() override;
    QString playlistProblem(const QString& path) override;

    // The sum of "durationInSeconds" over an audio layout's "clips" (0 when unreadable).
    static double audioLayoutDuration(const QString& path);

private:
    struct Entry {
        double duration = 0;
        int32_t missingClips = 0;
        bool containsLoopingClip = false;
        QString problem;
    };
    PlaylistDuration read(const QString& path, QString* problem) const;

    PlaylistReadingContext mContext;
    Reader mReader;
    std::mutex mMutex;
    QHash<QString, Entry> _knownPlaylists;
};

}  // namespace tools
