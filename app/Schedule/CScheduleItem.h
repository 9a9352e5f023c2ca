// One line of the schedule: the playlist it names, its start (or none: it follows the line
// before), its loop flag, whether it can be played (the file exists and lasts at least 30 s),
// and the scheduler's control over the playlist's document: open, cue as the next playlist,
// start, start part-way, uncue, close.
//
// Threads: an item is made on the schedule reader's thread (which asks the playlist database for
// its duration) and from then on used on the main thread only.
#pragma once

#include "ScheduleFile.h"
#include "ScheduleServices.h"

#include <QString>

#include <ctime>
#include <functional>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace schedule {

// A playlist shorter than this cannot be scheduled.
inline constexpr double kMinimumScheduledDuration = 30.0;

struct ScheduleItemServices {
    ScheduleDocuments* documents = nullptr;
    PlaylistDurations* durations = nullptr;
    // The program's diagnostic lines (platform/appbase's when empty).
    std::function<void(const QString&)> diagnostic;
    // Whether a playlist file exists (the file system's answer when empty).
    std::function<bool(const QString&)> fileExists;
};

class CScheduleItem {
public:
    CScheduleItem() = default;
    // One line without its line ending; never fails (a bad line gives an invalid item).
    CScheduleItem(const QString& line, ScheduleItemServices services);

    // ---- presentation ----
    std::optional<std::time_t> startDateTime() const { return _startDateTime; }
    // The start in the calendar format `format` (strftime), empty for an untimed item.
    QString startDateString(const QString& format) const;
    // The start's "%H:%M:%S", empty for an untimed item.
    QString startTimeString() const;
    bool hasURL() const { return _hasURL; }
    QString playlistURLString() const { return _hasURL ? _playlistPath : QString(); }
    // The file name as the file manager shows it (without its extension), empty without a path.
    QString playlistNameString() const;

    // ---- state ----
    bool isValid() const { return _isValid; }
    bool hasStartDateTime() const { return _hasStartDateTime; }
    bool shouldLoop() const { return _shouldLoop; }
    bool shouldBeSkipped() const { return _shouldBeSkipped; }
    bool alreadyOpened() const { return _alreadyOpened; }
    bool alreadyCued() const { return _alreadyCued; }
    bool alreadyStarted() const { return _alreadyStarted; }
    bool alreadyFinished() const { return _alreadyFinished; }
    void setAlreadyFinish(bool finished) { _alreadyFinished = finished; }
    void setAlreadyOpened(bool opened) { _alreadyOpened = opened; }
    int32_t missingClips() const { return _missingClips; }
    const ScheduleDocumentPtr& playlistDocument() const { return _playlistDocument; }

    // The playlist's duration: the one known, else the playlist database's (an answer of 0 is
    // asked again next time).
    double duration();

    bool isOpen() const;
    // Opened, and the document it opened is still the one open on its playlist (a document
    // closed since, by a close requested earlier, has to be opened again).
    bool holdsOpenDocument() const;
    bool isCuedPlaylist() const;
    void setShouldLoop(bool loop);
    void setAlreadyStarted(bool started);
    void setIsUsedByTheScheduler(bool used);
    void positionDocumentWindowAtPoint(QPoint topLeft);

    // ---- control of the document (main thread) ----
    bool openScheduledPlaylist();
    bool cueScheduledPlaylist();
    bool startScheduledPlaylist();
    bool startScheduledPlaylistAtPosition(double offset, bool entireClipOnly);
    // A start due while nothing is on air: the output prepared ahead on the clip that
    // startScheduledPlaylist will start (only when opened and not started). Closing lets go of it.
    bool prerollScheduledPlaylist();
    void cancelPreroll();
    void unCueScheduledPlaylist();
    void closeScheduledPlaylist(bool requestClose);
    // The operator double-clicked the item's row: the document opened and shown, not marked used.
    void doubleClick();

    void setServices(ScheduleItemServices services) { _services = std::move(services); }

private:
    void diagnostic(const QString& line) const;

    ScheduleItemServices _services;
    QString _playlistPath;
    bool _hasURL = false;
    std::optional<std::time_t> _startDateTime;
    bool _shouldLoop = false;
    bool _hasStartDateTime = false;
    bool _alreadyOpened = false;
    bool _alreadyCued = false;
    bool _alreadyStarted = false;
    bool _alreadyFinished = false;
    bool _shouldBeSkipped = false;
    bool _isValid = false;
    double _duration = 0.0;
    double _savedAbsoluteStartTime = 0.0;
    int32_t _missingClips = 0;
    ScheduleDocumentPtr _playlistDocument;
};

} // namespace schedule
