// Recording fakes of the scheduler's documents, a counting playlist database, a settable clock
// and a fixed time zone for the schedule's tests.
#pragma once

#include "CScheduler.h"
#include "LocalTime.h"
#include "ScheduleServices.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace schedule::test {

// Every test of the schedule runs in Central European time.
inline void useFixedTimeZone()
{
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
}

using playouttest::localTime;

// Most setters and actions store their new state and append a line to `calls`, so a test can check
// both the outcome and the order. Prerolls, their cancelling and window moves leave no line there;
// they are read from their own fields.
class FakeDocument : public ScheduleDocument {
public:
    explicit FakeDocument(QString path) : path(std::move(path)) {}

    QString displayName() const override { return QFileInfo(path).completeBaseName(); }
    bool isPlaying() const override { return playing; }
    void setIsUsedByTheScheduler(bool used) override
    {
        usedByScheduler = used;
        // The flag is written as a number: "used 1" for true, "used 0" for false.
        calls << QStringLiteral("used %1").arg(used);
    }
    void setLoop(bool on) override
    {
        loop = on;
        calls << QStringLiteral("loop %1").arg(on);
    }
    void clearChangeCount() override { calls << QStringLiteral("unedited"); }
    void setLockPlayback(bool locked) override
    {
        lockPlayback = locked;
        calls << QStringLiteral("lock %1").arg(locked);
    }
    int firstOnlineClipIndex() const override
    {
        // Closing wins over the clip list, so a closed document has no playable clip whatever
        // `offline` holds.
        if (closed) return -1;
        // With `offline` {true, false} the answer is 1; with every clip offline, or no clips, it
        // is -1.
        for (std::size_t i = 0; i < offline.size(); ++i)
            if (!offline[i]) return static_cast<int>(i);
        return -1;
    }
    void startPlayback(int16_t index, double position, bool cue, bool scheduled) override
    {
        // Index 0, position 12.5, no cue, scheduled gives "start 0 12.5 0 1".
        calls << QStringLiteral("start %1 %2 %3 %4").arg(index).arg(position).arg(cue).arg(scheduled);
        // Set before `onStart` runs, so the callback already sees a playing document. A cued start
        // sets it too.
        playing = true;
        if (onStart) onStart();
    }
    bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) override
    {
        calls << QStringLiteral("startAt %1 %2 %3").arg(position).arg(entireClipOnly).arg(scheduled);
        // A refused start leaves `playing` as it was. `onStart` is not run on this path, whatever
        // the answer.
        if (startAtAnswer) playing = true;
        return startAtAnswer;
    }
    bool prerollPlayback(int16_t index) override
    {
        // Refused requests count as well, and a refusal keeps the index of an earlier preroll.
        ++prerolls;
        if (prerollAnswer && !closed) prerolledIndex = index;
        return prerollAnswer && !closed;
    }
    void cancelPreroll() override { prerolledIndex = -1; }
    bool loadAsNextPlaylist() override
    {
        calls << QStringLiteral("loadAsNext");
        // A refused load also drops an earlier loaded state, since the flag takes the answer
        // itself.
        loadedAsNext = loadAsNextAnswer && !closed;
        return loadedAsNext;
    }
    bool isLoadedAsNext() const override { return loadedAsNext; }
    void clearLoadedAsNextPlaylist() override
    {
        calls << QStringLiteral("clearNext");
        // `takenAsNext` stays as the test set it: clearing the load does not undo what the engine
        // has taken.
        loadedAsNext = false;
    }
    void setAbsoluteStartTime(double seconds) override { calls << QStringLiteral("absoluteStart %1").arg(seconds); }
    bool closeHasBeenRequested() const override { return closeRequested; }
    void requestClose() override
    {
        calls << QStringLiteral("requestClose");
        // Only the request is noted; the document stays open until FakeDocuments::closeDocument()
        // is called, so the request can still be cancelled.
        closeRequested = true;
    }
    void cancelCloseRequest() override
    {
        calls << QStringLiteral("cancelClose");
        closeRequested = false;
    }
    bool isTakenAsNext() const override { return takenAsNext; }
    // The address stands for this document and is valid only while the document lives.
    const QObject* notificationSender() const override { return &sender; }
    double remainingTimeWithoutOfflineClip() const override { return remaining; }
    void positionWindowAt(QPoint topLeft) override { windowAt = topLeft; }
    void bringWindowToFront() override { calls << QStringLiteral("front"); }

    // Matches whole entries, arguments included: "loop" does not count "loop 1".
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    QString path;
    std::vector<bool> offline{false};
    bool playing = false;
    bool usedByScheduler = false;
    bool loop = false;
    bool lockPlayback = false;
    bool loadedAsNext = false;
    bool loadAsNextAnswer = true;
    bool startAtAnswer = true;
    // Prepared ahead for a start from that clip (-1 none), how often asked, and the answer.
    int prerolledIndex = -1;
    int prerolls = 0;
    bool prerollAnswer = true;
    bool closeRequested = false;
    double remaining = 100.0;
    // The engine took the loaded first clip already.
    bool takenAsNext = false;
    // Closed by the document controller: it answers as a closed document does.
    bool closed = false;
    QObject sender;
    std::function<void()> onStart;
    QPoint windowAt{-1, -1};
    QStringList calls;
};

// Keeps the open documents newest first and logs the paths asked for and closed. Tests set
// `unopenable` and `offlineClips` before the open they are to affect.
class FakeDocuments : public ScheduleDocuments {
public:
    ScheduleDocumentPtr documentForPath(const QString& path) const override
    {
        for (const auto& d : open)
            if (d->path == path) return d;
        return nullptr;
    }
    ScheduleDocumentPtr openDocument(const QString& path) override
    {
        // Logged before the outcome is known, so repeats and failed opens appear too.
        opened << path;
        // An open document is returned as it is, even if its path has since been added to
        // `unopenable`.
        if (ScheduleDocumentPtr d = documentForPath(path)) return d;
        if (unopenable.contains(path)) return nullptr;
        auto d = std::make_shared<FakeDocument>(path);
        if (auto found = offlineClips.find(path); found != offlineClips.end()) d->offline = found->second;
        open.insert(open.begin(), d);
        return d;
    }
    // Returns a copy of the list, so closing documents while walking it does not disturb the walk.
    std::vector<ScheduleDocumentPtr> openDocuments() const override { return {open.begin(), open.end()}; }
    void closeDocument(const ScheduleDocumentPtr& document) override
    {
        closed << static_cast<FakeDocument*>(document.get())->path;
        // Callers may still hold the pointer after it leaves `open`; the mark makes it answer as
        // closed.
        static_cast<FakeDocument*>(document.get())->closed = true;
        open.erase(std::remove(open.begin(), open.end(), document), open.end());
    }

    std::shared_ptr<FakeDocument> document(const QString& path) const
    {
        return std::static_pointer_cast<FakeDocument>(documentForPath(path));
    }

    std::vector<std::shared_ptr<FakeDocument>> open;
    QStringList unopenable;
    std::map<QString, std::vector<bool>> offlineClips;
    QStringList opened;
    QStringList closed;
};

// Durations by path (0 for an unknown one), counting every question; thread-safe.
class CountingDurations : public PlaylistDurations {
public:
    double playlistDuration(const QString& path, int32_t* missingClips) override
    {
        std::lock_guard lock(mutex);
        ++asked[path];
        auto found = durations.find(path);
        // An unknown path is counted as asked, but `missingClips` is left untouched.
        if (found == durations.end()) return 0.0;
        if (missingClips != nullptr) *missingClips = missing[path];
        return found->second;
    }
    void set(const QString& path, double seconds, int32_t missingCount = 0)
    {
        std::lock_guard lock(mutex);
        durations[path] = seconds;
        // Both values change under one lock, so a reader on another thread can't see a new
        // duration with an old count.
        missing[path] = missingCount;
    }
    int timesAsked(const QString& path)
    {
        std::lock_guard lock(mutex);
        // A path not asked about yet gives 0, and the lookup adds it to `asked`.
        return asked[path];
    }

    std::mutex mutex;
    std::map<QString, double> durations;
    std::map<QString, int32_t> missing;
    std::map<QString, int> asked;
};

// Playlist files that exist (their contents do not matter to the fakes).
inline QString makePlaylistFile(const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // An existing file is overwritten. The path is returned even when the file could not be
    // opened.
    if (file.open(QIODevice::WriteOnly)) file.write("playlist");
    return path;
}

} // namespace schedule::test
