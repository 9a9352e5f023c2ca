// The scheduler: runs the schedule file's playlists at their times of day on the computer's
// clock. It reads the file on a thread of its own, and on a 0.2 s main-thread timer works out
// which line should be on air, joins it at the right offset, opens each timed playlist 30 s
// before its start and starts it when its moment comes, and prepares each untimed follow-up so
// that it runs straight after the playlist on air (opened at 30 s remaining, loaded as the next
// playlist at 20 s). The playlist documents tell it when a scheduled playlist went on air and
// when one finished.
//
// Threads: everything runs on the main thread except the reader, which only parses, measures
// (through the playlist database) and builds a new list; it hands its results to the main thread
// by queued calls and never waits for it, so shutdown() cancels and joins it at once.
//
// The program makes one at start-up over its documents, the playlist database, its preferences,
// alerts and the notification center its documents post to (each outliving it), shows its window
// (ScheduleWindow.h), enables it and calls readSchedule() at launch when "Enable Scheduling" is on,
// and calls shutdown() when it quits, before the documents and the database go.
#pragma once

#include "CScheduleItem.h"
#include "ScheduleRowStatus.h"
#include "ScheduleServices.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace platform::alerts {
class Presenter;
}
namespace platform::defaults {
class Defaults;
}
namespace platform::notify {
class NotificationCenter;
}

namespace schedule {

using CScheduleItemPtr = std::shared_ptr<CScheduleItem>;
using ScheduleItemList = std::vector<CScheduleItemPtr>;

// What findIndexOfItemWeShouldBePlaying answers.
enum : int32_t { kScheduleFound = 0, kScheduleNoBasis = 1, kScheduleWaiting = 2, kScheduleFinished = 3 };
// Status.
enum : int32_t { kSchedulerEnabled = 0, kSchedulerDisabled = 1 };

// The default names the scheduler reads and writes.
inline const QString kEnableSchedulingKey = QStringLiteral("Enable Scheduling");
inline const QString kScheduleFilePathKey = QStringLiteral("Schedule File Path");
inline const QString kScheduleDateTimeFormatKey = QStringLiteral("Schedule Date Time Format");
inline const QString kUserStopAPlaylistUsedByTheScheduler = QStringLiteral("UserStopAPlaylistUsedByTheScheduler");

// What the schedule window shows besides the table.
struct SchedulerDisplay {
    QString enableDisableButtonTitle = QStringLiteral("Enable");
    QString enableDisableMenuTitle = QStringLiteral("Enable Schedule");
    QString statusLEDImage = QStringLiteral("RedLED");
    QString scheduleStatusLabel;
    bool progressPanelShown = false;
    QString progressPanelTitle;
    QString progressOperation;
    double progress = 0.0;
};

class CScheduler : public QObject, public playout::ScheduleRowStatus {
    Q_OBJECT

public:
    struct Services {
        ScheduleDocuments& documents;
        PlaylistDurations& durations;
        platform::defaults::Defaults& defaults;
        platform::alerts::Presenter& alerts;
        platform::notify::NotificationCenter& notifications;
        // Now, in seconds since the epoch (the system clock's when empty).
        std::function<double()> now;
        // The diagnostic lines (platform/appbase's when empty).
        std::function<void(const QString&)> diagnostic;
        // The primary screen's available geometry, when there is a screen.
        std::function<std::optional<QRect>()> screenGeometry;
        // The seconds the playout engine reads ahead of the output (the "VideoBuffer"
        // preference, as the controller takes it, when empty).
        std::function<double()> readAhead = {};
        // The seconds a start takes to put its first frame out, switching while a playlist plays
        // or from a stopped output (none when empty): a timed start is asked for that much ahead.
        std::function<double(bool whilePlaying)> startDelay = {};
        // The seconds of one of the output's frame slots (none when empty). A switch while a
        // playlist plays puts the new clip out in the first slot after it is ready.
        std::function<double()> framePeriod = {};
    };

    // Registers the three observers; status disabled, no items, no timer.
    explicit CScheduler(Services services, QObject* parent = nullptr);
    // Cancels and joins a reading, stops the scheduler.
    ~CScheduler() override;

    // The program's quit: cancels a reading and waits for its thread (returns promptly: the
    // thread checks the cancel between lines and never waits for the main thread).
    void shutdown();

    // ---- reading ----
    // Reads the file of "Schedule File Path".
    void readSchedule();
    void startReadingSchedule(const QString& path);
    void stopReadingSchedule();
    bool isReadingSchedule() const { return _isReadingSchedule; }
    void setScheduleItems(ScheduleItemList items);
    const ScheduleItemList& scheduleItems() const { return _scheduleItems; }

    // ---- enabling ----
    void enableDisableButtonPushed();
    void startSchedulerAction();
    void startScheduler();
    void stopScheduler();
    void setSchedulerStatus(int32_t status) { _status = status; }
    int32_t status() const { return _status; }
    bool isSchedulerRunning() const { return _schedulerTimer.isActive(); }
    void showScheduleMenuItemPushed() { emit scheduleWindowToFront(); }

    // ---- the tick and its steps (public so that tests drive them by hand) ----
    void schedulerTimer();
    int32_t findIndexOfItemWeShouldBePlaying(double* offset);
    void findAndStartNextTimedEvent();
    void findAndStartNextEvent();
    void playWithOffset(double offset);

    // ---- notification handlers ----
    // `sender`: the document that went on air (null: not known).
    void cuedItemHasStarted(const QObject* sender = nullptr);
    // `sender`: the document that finished, when the notice names it.
    void playlistDocumentHasFinish(const QObject* sender = nullptr);

    // ---- document operations ----
    bool isDocumentUsed(const ScheduleDocumentPtr& document) const;
    ScheduleDocumentPtr currentPlayingDocument() const;
    double currentPlayingDocumentRemainingTime() const;
    void resetAllDocumentsButOne(int index);
    void setAllPlaylistsNotUsedByTheScheduler();
    void positionDocumentAsNext(int index);
    void positionDocumentAsCurrent(int index);

    // ---- the table ----
    static QStringList columnIdentifiers();
    int numberOfRows() const { return static_cast<int>(_scheduleItems.size()); }
    QString objectValue(const QString& columnIdentifier, int row) const;
    // The "Playlist" cell of an item that cannot be played is drawn red with white text.
    bool isInvalidRow(int row) const;
    void doubleClick(int row);
    void updateScheduleTableView(int row);
    bool isPlaying(int row) const override;
    bool isWrongLine(int row) const override { return row == _errorLine; }

    // ---- state ----
    const SchedulerDisplay& display() const { return _display; }
    int32_t currentPlayingScheduleItemIndex() const { return _currentPlayingScheduleItemIndex; }
    int32_t scheduledItemIndexThatShouldPlay() const { return _scheduledItemIndexThatShouldPlay; }
    int32_t previousIndex() const { return _previousIndex; }
    bool cuedItemHasStartedFlag() const { return _cuedItemHasStarted; }
    // Ticks that found another tick in progress and returned at once.
    int refusedTicks() const { return _refusedTicks; }
    // How many times stopScheduler ran.
    int stopCount() const { return _stopCount; }
    ScheduleItemServices itemServices() const;
    // How long before the end of the playlist on air its untimed follow-up is loaded as the next
    // playlist, and opened: early enough for the engine's read-ahead.
    double followUpCueAhead() const;
    double followUpOpenAhead() const;
    // The item whose timed start the one-shot timer is set for (-1 none).
    int32_t timedStartIndex() const { return _timedStartTimer.isActive() ? _timedStartIndex : -1; }
    // Milliseconds until the one-shot timer fires (-1 when it is not set).
    int timedStartRemainingTime() const { return _timedStartTimer.remainingTime(); }
    // The moment has come (the one-shot timer, or a tick that finds it due).
    void timedStartIsDue();

signals:
    void displayChanged();
    // The table's rows changed; `row` is to be centred (none for -1), the selection cleared.
    void tableReloaded(int row);
    void scheduleWindowToFront();
    void readingFinished();

private:
    void readScheduleThread(QString path);
    void finishedReadingSchedule();
    void startSchedulerTimer();
    void stopSchedulerTimer();
    double readAhead() const;
    // When the one-shot timer asks for the timed item's start: its moment less the start's delay.
    double timedStartRequestTime(const CScheduleItem& item) const;
    // Sets the one-shot timer for the opened timed item's moment.
    void armTimedStart(int index);
    // Starts the timed item from its first clip, ending the items before it.
    void startTimedItem(int index);
    void setStatusLabel(const QString& label);
    void showEnabled();
    void showDisabled();
    void alert(const QString& title, const QString& text, const QString& button);
    void diagnostic(const QString& line) const;
    double now() const;
    bool validIndex(int index) const { return index >= 0 && index < numberOfRows(); }
    void markPrevious(int index);
    QPoint documentOrigin() const;
    void joinReader();
    // The reader's calls to the main thread, in order, never waited for: a queue under a plain
    // lock and an eventfd that wakes the main thread's event loop.
    void postToMainThread(std::function<void()> call);
    void runPostedCalls();

    Services _services;
    ScheduleItemList _scheduleItems;
    QTimer _schedulerTimer;
    QTimer _timedStartTimer;
    int32_t _timedStartIndex = -1;
    // The timed item whose preparation ahead was refused while nothing was on air (-1 none).
    int32_t _prerollRefusedIndex = -1;
    SchedulerDisplay _display;
    int32_t _status = kSchedulerDisabled;
    int32_t _currentPlayingScheduleItemIndex = -1;
    int32_t _scheduledItemIndexThatShouldPlay = -1;
    int32_t _errorLine = -1;
    int32_t _previousIndex = -1;
    bool _cuedItemHasStarted = false;
    bool _isReadingSchedule = false;
    bool _inTick = false;
    int _refusedTicks = 0;
    int _stopCount = 0;
    std::atomic<bool> _readScheduleThreadMustExit{false};
    std::mutex _postedLock;
    std::deque<std::function<void()>> _posted;
    int _wakeFd = -1;
    std::thread _reader;
};

} // namespace schedule
