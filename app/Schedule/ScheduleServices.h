// What the scheduler and its items need of the program: the playlist documents (open, find,
// control), the playlist durations, and the screen. Narrow interfaces, so that the scheduling
// logic runs on recording fakes in tests and over the real documents in the program.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace schedule {

// One open playlist document, as the scheduler controls it (main thread only).
class ScheduleDocument {
public:
    virtual ~ScheduleDocument() = default;

    virtual QString displayName() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void setIsUsedByTheScheduler(bool used) = 0;
    virtual void setLoop(bool loop) = 0;
    // The document counts as unedited.
    virtual void clearChangeCount() = 0;
    virtual void setLockPlayback(bool locked) = 0;
    // The index of the first clip that is not offline, or -1 (also for an empty playlist).
    virtual int firstOnlineClipIndex() const = 0;
    virtual void startPlayback(int16_t index, double position, bool cue, bool scheduled) = 0;
    virtual bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) = 0;
    // Has the output prepared ahead on the clip for a start from it at 0 due while nothing is on
    // air, so that startPlayback(index, 0, false, true) at the moment goes out at once; true when
    // it is prepared. cancelPreroll lets go of it.
    virtual bool prerollPlayback(int16_t index) = 0;
    virtual void cancelPreroll() = 0;
    virtual bool loadAsNextPlaylist() = 0;
    virtual bool isLoadedAsNext() const = 0;
    virtual void clearLoadedAsNextPlaylist() = 0;
    virtual void setAbsoluteStartTime(double secondsSinceMidnight) = 0;
    virtual bool closeHasBeenRequested() const = 0;
    virtual void requestClose() = 0;
    // Withdraws a close requested and not yet carried out: the playlist is scheduled again.
    virtual void cancelCloseRequest() = 0;
    // The engine has already taken a clip of this playlist to follow the one on air, from
    // another playlist (the playlist was loaded as next and its first clip pulled).
    virtual bool isTakenAsNext() const = 0;
    // The object that the document's notifications name as their sender.
    virtual const QObject* notificationSender() const = 0;
    virtual double remainingTimeWithoutOfflineClip() const = 0;
    // Places the top-left corner of the document's window at the point (screen coordinates).
    virtual void positionWindowAt(QPoint topLeft) = 0;
    virtual void bringWindowToFront() = 0;
};

using ScheduleDocumentPtr = std::shared_ptr<ScheduleDocument>;

// The program's documents. The same document is always answered by the same pointer.
class ScheduleDocuments {
public:
    virtual ~ScheduleDocuments() = default;
    // The document open on the file, or null.
    virtual ScheduleDocumentPtr documentForPath(const QString& path) const = 0;
    // Opens the file as a document and shows it (an open one is brought forward); null when it
    // cannot be opened (the user has been told).
    virtual ScheduleDocumentPtr openDocument(const QString& path) = 0;
    // Every open playlist document, front to back.
    virtual std::vector<ScheduleDocumentPtr> openDocuments() const = 0;
    // Closes the document at once (a playlist whose clips are all offline).
    virtual void closeDocument(const ScheduleDocumentPtr& document) = 0;
};

// The playlist database: a playlist's duration in seconds and its missing clips (0 for a file
// that cannot be found, *missingClips then left alone). Called from the reader thread and the
// main thread at once.
class PlaylistDurations {
public:
    virtual ~PlaylistDurations() = default;
    virtual double playlistDuration(const QString& path, int32_t* missingClips) = 0;
};

} // namespace schedule
