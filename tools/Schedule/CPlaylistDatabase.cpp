/*
 * Answers a playlist's duration, looping flag and missing-clip count from a map keyed by path, and
 * reads the file only on a miss. A reading with a problem is kept like a good one, so it is not
 * tried again until purgeDatabase() empties the map. playlistProblem() only looks into that map,
 * so it has to follow playlistDuration() for the same path.
 */
#include "CPlaylistDatabase.h"

#include "platform/plist/QtValue.h"
#include "platform/plist/Value.h"

#include <QVariantList>
#include <QVariantMap>

namespace tools {

CPlaylistDatabase::CPlaylistDatabase(PlaylistReadingContext context, Reader reader)
    : mContext(context), mReader(std::move(reader))
{
}

double CPlaylistDatabase::audioLayoutDuration(const QString& path)
{
    QVariant root;
    try {
        root = platform::plist::toQVariant(platform::plist::readFile(path.toStdString()));
    } catch (const std::exception&) {
        return 0;
    }
    double sum = 0;
    // A missing or wrongly typed value converts to an empty list or to 0: clips of 10, none and
    // 2.5 seconds sum to 12.5.
    const QVariantList clips = root.toMap().value(QStringLiteral("clips")).toList();
    for (const QVariant& clip : clips) sum += clip.toMap().value(QStringLiteral("durationInSeconds")).toDouble();
    return sum;
}

PlaylistDuration CPlaylistDatabase::read(const QString& path, QString* problem) const
{
    // A given reader takes every path, the .apls ones included.
    if (mReader) return mReader(path, problem);
    if (path.endsWith(QStringLiteral(".apls"))) {
        PlaylistDuration answer;
        answer.duration = audioLayoutDuration(path);
        return answer;
    }
    return PlaylistDocument::durationOfPlaylistAtPath(path, mContext, problem);
}

double CPlaylistDatabase::playlistDuration(const QString& path, bool* containsLoopingClip, int32_t* missingClips)
{
    std::unique_lock lock(mMutex);
    auto known = _knownPlaylists.constFind(path);
    if (known == _knownPlaylists.constEnd()) {
        // Read without the lock held: a slow file does not hold up a purge.
        lock.unlock();
        QString problem;
        const PlaylistDuration answer = read(path, &problem);
        lock.lock();
        // The map may have changed while unlocked, so the iterator is taken anew. If two threads
        // missed together, the later insert replaces the earlier entry.
        known = _knownPlaylists.insert(path, {answer.duration, answer.missingItems, answer.containsLoopingClip, problem});
    }
    // The looping flag is kept with the entry, so a hit answers what the miss did.
    if (containsLoopingClip) *containsLoopingClip = known->containsLoopingClip;
    if (missingClips) *missingClips = known->missingClips;
    return known->duration;
}

QString CPlaylistDatabase::playlistProblem(const QString& path)
{
    std::lock_guard lock(mMutex);
    return _knownPlaylists.value(path).problem;
}

void CPlaylistDatabase::purgeDatabase()
{
    std::lock_guard lock(mMutex);
    _knownPlaylists.clear();
}

}  // namespace tools
