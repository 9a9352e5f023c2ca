/*
 * Runs a list of playlists against the clock. A 200 ms tick first works out from the start times
 * and durations which item belongs on air now; once one has started, the ticks prepare the next
 * timed item and the next untimed one. Timed items go out through a one-shot timer; untimed ones
 * are cued behind the playlist on air, and PlaylistDocumentStarted reports their start.
 * _currentPlayingScheduleItemIndex is the item on air and _scheduledItemIndexThatShouldPlay the
 * one chosen or cued; they differ between a cue and its start, and -1 means none. Other threads
 * hand work over through postToMainThread.
 */
#include "CScheduler.h"

#include "AsRunLog.h"
#include "platform/alerts/Alert.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace schedule {

namespace {

constexpr int kTickMilliseconds = 200;
constexpr double kOpenAhead = 30.0;
constexpr double kCueAhead = 20.0;
// A follow-up is loaded as the next playlist this long before the engine, reading its
// read-ahead ahead of the output, asks what follows the playlist on air; it is opened
// kFollowUpOpenLead before that.
constexpr double kReadAheadMargin = 5.0;
constexpr double kFollowUpOpenLead = kOpenAhead - kCueAhead;
// Returned as the remaining time when nothing plays. With the read-ahead taken from the
// VideoBuffer default, at most 25 s, follow-ups are opened at most 40 s ahead, so 100 keeps
// findAndStartNextEvent from opening one.
constexpr double kNothingPlayingRemaining = 100.0;
constexpr int kNextWindowOffset = 515;

const QString kVerifyText = QStringLiteral("Please verify the schedule file and try again.");

// "%@" and "%i" filled in order, as every message of the programs is.
QString format(const QString& text, std::initializer_list<playout::AsRunValue> values)
{
    return playout::formatAsRunText(text, values);
}

} // namespace

CScheduler::CScheduler(Services services, QObject* parent) : QObject(parent), _services(std::move(services))
{
    _schedulerTimer.setInterval(kTickMilliseconds);
    _schedulerTimer.setTimerType(Qt::PreciseTimer);
    connect(&_schedulerTimer, &QTimer::timeout, this, &CScheduler::schedulerTimer);
    _timedStartTimer.setSingleShot(true);
    _timedStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&_timedStartTimer, &QTimer::timeout, this, &CScheduler::timedStartIsDue);
    _display.scheduleStatusLabel = QStringLiteral("Schedule disabled");
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd >= 0) {
        auto* wake = new QSocketNotifier(_wakeFd, QSocketNotifier::Read, this);
        connect(wake, &QSocketNotifier::activated, this, &CScheduler::runPostedCalls);
    }
    auto& center = _services.notifications;
    center.addObserver(this, QStringLiteral("PlaylistDocumentStarted"),
                       [this](const platform::notify::Notification& n) { cuedItemHasStarted(n.object.data()); });
    center.addObserver(this, QStringLiteral("PlaylistDocumentHasFinish"),
                       [this](const platform::notify::Notification& n) { playlistDocumentHasFinish(n.object.data()); });
    center.addObserver(this, kUserStopAPlaylistUsedByTheScheduler,
                       [this](const platform::notify::Notification&) { stopScheduler(); });
}

CScheduler::~CScheduler()
{
    // The reader thread is joined before the descriptor is closed, so it cannot write a wake-up to
    // a closed or reused number.
    shutdown();
    _services.notifications.removeObserver(this);
    if (_schedulerTimer.isActive()) _schedulerTimer.stop();
    if (_wakeFd >= 0) ::close(_wakeFd);
}

void CScheduler::postToMainThread(std::function<void()> call)
{
    {
        // Queued before the wake-up is written: the other way round the main thread could wake,
        // find the queue empty and sleep again with the call left behind.
        std::lock_guard lock(_postedLock);
        _posted.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    if (_wakeFd >= 0) [[maybe_unused]] ssize_t written = ::write(_wakeFd, &one, sizeof one);
}

void CScheduler::runPostedCalls()
{
    // One read takes the whole count, so several posts may give a single activation; the loop
    // below therefore empties the queue instead of running one call.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(_wakeFd, &count, sizeof count);
    for (;;) {
        std::function<void()> call;
        {
            // Held only while the call is taken out. Run under the lock, a call that posts another
            // one would lock the same mutex twice; as it is, the new call runs in this same loop.
            std::lock_guard lock(_postedLock);
            if (_posted.empty()) return;
            call = std::move(_posted.front());
            _posted.pop_front();
        }
        call();
    }
}

void CScheduler::shutdown()
{
    _readScheduleThreadMustExit = true;
    joinReader();
}

void CScheduler::joinReader()
{
    if (_reader.joinable()) _reader.join();
}

ScheduleItemServices CScheduler::itemServices() const
{
    return ScheduleItemServices{&_services.documents, &_services.durations, _services.diagnostic, {}};
}

void CScheduler::diagnostic(const QString& line) const
{
    if (_services.diagnostic)
        _services.diagnostic(line);
    else
        platform::appbase::diagnosticLog(line.toStdString());
}

double CScheduler::now() const
{
    if (_services.now) return _services.now();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void CScheduler::alert(const QString& title, const QString& text, const QString& button)
{
    platform::alerts::Alert a;
    a.style = platform::alerts::AlertStyle::Warning;
    a.title = title;
    a.text = text;
    a.buttons = QStringList{button};
    _services.alerts.present(a);
}

void CScheduler::setStatusLabel(const QString& label)
{
    _display.scheduleStatusLabel = label;
    emit displayChanged();
}

void CScheduler::showEnabled()
{
    _display.enableDisableButtonTitle = QStringLiteral("Disable");
    _display.enableDisableMenuTitle = QStringLiteral("Disable Schedule");
    _display.statusLEDImage = QStringLiteral("GreenLED");
    emit displayChanged();
}

void CScheduler::showDisabled()
{
    _display.enableDisableButtonTitle = QStringLiteral("Enable");
    _display.enableDisableMenuTitle = QStringLiteral("Enable Schedule");
    _display.statusLEDImage = QStringLiteral("RedLED");
    _display.scheduleStatusLabel = QStringLiteral("Disabled");
    emit displayChanged();
}

// ---- enabling ----

void CScheduler::enableDisableButtonPushed()
{
    if (_status == kSchedulerDisabled) {
        startSchedulerAction();
        _services.defaults.set(kEnableSchedulingKey, platform::plist::Value(true));
    } else {
        stopScheduler();
        _status = kSchedulerDisabled;
        _services.defaults.set(kEnableSchedulingKey, platform::plist::Value(false));
    }
    _services.defaults.synchronize();
}

void CScheduler::startSchedulerAction()
{
    _status = kSchedulerEnabled;
    showEnabled();
    setStatusLabel(QStringLiteral("Enabled"));
    if (!_scheduleItems.empty())
        startScheduler();
    else
        startReadingSchedule(_services.defaults.string(kScheduleFilePathKey));
}

void CScheduler::startScheduler()
{
    if (_schedulerTimer.isActive()) return;
    _currentPlayingScheduleItemIndex = -1;
    _scheduledItemIndexThatShouldPlay = -1;
    _previousIndex = -1;
    showEnabled();
    _status = kSchedulerEnabled;
    _cuedItemHasStarted = false;
    // No row is -1, so this lets go of all items. No close is requested, so a playlist still on
    // air can be taken over by the first tick instead of being started again.
    resetAllDocumentsButOne(-1);
    emit scheduleWindowToFront();
    startSchedulerTimer();
}

void CScheduler::startSchedulerTimer()
{
    if (_schedulerTimer.isActive()) return;
    setStatusLabel(QStringLiteral("Enabled"));
    _schedulerTimer.start();
}

void CScheduler::stopSchedulerTimer()
{
    _currentPlayingScheduleItemIndex = -1;
    _scheduledItemIndexThatShouldPlay = -1;
    _schedulerTimer.stop();
    _timedStartTimer.stop();
    _timedStartIndex = -1;
    _prerollRefusedIndex = -1;
    // A timed start prepared ahead waits for the schedule no more.
    for (const CScheduleItemPtr& item : _scheduleItems) item->cancelPreroll();
}

double CScheduler::readAhead() const
{
    // The service's figure is used when it is positive; otherwise the VideoBuffer default is held
    // to 5 to 25 s, so a stored 2 counts as 5 and a stored 40 as 25.
    if (_services.readAhead)
        if (const double seconds = _services.readAhead(); seconds > 0.0) return seconds;
    return std::clamp(_services.defaults.real(QStringLiteral("VideoBuffer")), 5.0, 25.0);
}

double CScheduler::followUpCueAhead() const
{
    // With a read-ahead of 10 s this is max(20, 15) = 20 s, with 25 s it is max(20, 30) = 30 s;
    // followUpOpenAhead adds 10 s, giving 30 s and 40 s.
    return std::max(kCueAhead, readAhead() + kReadAheadMargin);
}

double CScheduler::followUpOpenAhead() const
{
    return followUpCueAhead() + kFollowUpOpenLead;
}

// The item must have a start time, since it is read unchecked. With a delay of 0.10 s and a frame
// period of 0.04 s, a start while something plays is asked for 0.10 + 0.02 = 0.12 s before its
// moment.
double CScheduler::timedStartRequestTime(const CScheduleItem& item) const
{
    const double moment = static_cast<double>(*item.startDateTime());
    if (!_services.startDelay) return moment;
    const bool whilePlaying = currentPlayingDocument() != nullptr;
    double ahead = _services.startDelay(whilePlaying);
    // A switch puts the new clip out in the first of the output's frame slots after it is ready,
    // so a start asked for only its delay ahead lands a slot after its moment whenever it is
    // ready a little later than its quickest. Asked for half a slot earlier as well, it goes out
    // in the slot nearest its moment.
    if (whilePlaying && _services.framePeriod) ahead += std::clamp(_services.framePeriod(), 0.0, 1.0) / 2.0;
    return moment - std::clamp(ahead, 0.0, 1.0);
}

// Called again on ticks while the item waits, so it has to be repeatable: it prepares the output,
// then sets or corrects the one-shot timer. Items started, not open or untimed are left alone.
void CScheduler::armTimedStart(int index)
{
    if (!validIndex(index)) return;
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(index)];
    if (item.alreadyStarted() || !item.holdsOpenDocument() || !item.startDateTime()) return;
    if (static_cast<double>(*item.startDateTime()) <= now()) return;
    // With nothing on air the output is prepared ahead on the item's first clip (again after a
    // start by hand let it go), so that at its moment only the output has to start; a playlist
    // on air is cut by a switch instead. A preparation refused is not asked again every tick.
    if (currentPlayingDocument() != nullptr) {
        _prerollRefusedIndex = -1;
    } else if (_prerollRefusedIndex != index && !item.prerollScheduledPlaylist()) {
        _prerollRefusedIndex = index;
    }
    const double away = timedStartRequestTime(item) - now();
    // Between the request time and the moment itself, a timer set earlier is left to run out.
    if (away <= 0.0) return;
    // Rounded up: never before the request time. Set again each tick, as the delay to allow
    // for changes when a playlist goes on air or off it.
    const int milliseconds = static_cast<int>(std::ceil(away * 1000.0));
    // A difference of up to 2 ms is left alone, so the timer is not restarted on each tick for
    // mere rounding.
    if (_timedStartTimer.isActive() && _timedStartIndex == index &&
        std::abs(_timedStartTimer.remainingTime() - milliseconds) <= 2)
        return;
    _timedStartIndex = index;
    _timedStartTimer.start(milliseconds);
}

void CScheduler::timedStartIsDue()
{
    // Reached from the timer and from the tick. The stop matters for the second: the timer would
    // otherwise still fire for the same item. The index is copied out first, as a re-arm below
    // needs it.
    const int index = _timedStartIndex;
    _timedStartTimer.stop();
    _timedStartIndex = -1;
    if (!_schedulerTimer.isActive() || !validIndex(index)) return;
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(index)];
    if (item.alreadyStarted() || !item.startDateTime()) return;
    // A clock set back since: wait for the moment again.
    if (timedStartRequestTime(item) - now() > 0.002) {
        armTimedStart(index);
        return;
    }
    startTimedItem(index);
}

void CScheduler::startTimedItem(int i)
{
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(i)];
    const QString path = item.playlistURLString();
    // When the start fails, the earlier items keep their documents and the indices stay, so the
    // schedule goes on from the item that was current.
    if (!item.startScheduledPlaylist()) {
        diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Could not start the playlist %@"), {path}));
        return;
    }
    diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Successfully started playlist %@"), {path}));
    // Only now that the new playlist has started are the earlier ones let go. One with the same
    // path may share the document just started, so it is not asked to close.
    for (int k = 0; k < i; ++k) {
        CScheduleItem& before = *_scheduleItems[static_cast<std::size_t>(k)];
        before.setIsUsedByTheScheduler(false);
        before.closeScheduledPlaylist(before.playlistURLString() != path);
    }
    // Both indices move together, as nothing is cued behind this item yet. The started flag is set
    // without waiting for the notification, so the next ticks already look for what follows.
    _scheduledItemIndexThatShouldPlay = i;
    _currentPlayingScheduleItemIndex = i;
    _cuedItemHasStarted = true;
    _previousIndex = -1;
    setStatusLabel(QStringLiteral("Enabled"));
    updateScheduleTableView(i);
    positionDocumentAsCurrent(i);
}

void CScheduler::stopScheduler()
{
    ++_stopCount;
    for (const ScheduleDocumentPtr& document : _services.documents.openDocuments())
        document->setIsUsedByTheScheduler(false);
    if (_schedulerTimer.isActive()) stopSchedulerTimer();
    _currentPlayingScheduleItemIndex = -1;
    _scheduledItemIndexThatShouldPlay = -1;
    _previousIndex = -1;
    updateScheduleTableView(-1);
    showDisabled();
}

// ---- the tick ----

void CScheduler::schedulerTimer()
{
    // An alert shown from a tick runs a nested event loop in which this timer fires again.
    if (_inTick) {
        ++_refusedTicks;
        return;
    }
    _inTick = true;
    // Lowers the flag on each way out, the early returns and an exception included; left up, it
    // would refuse all later ticks.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{_inTick};

    // A timed start whose moment has come goes first, as its timer would have started it.
    if (_timedStartTimer.isActive() && validIndex(_timedStartIndex)) {
        const CScheduleItem& armed = *_scheduleItems[static_cast<std::size_t>(_timedStartIndex)];
        if (armed.startDateTime() && timedStartRequestTime(armed) <= now()) timedStartIsDue();
    }

    // -1 means that no item has been chosen yet: the place in the schedule is worked out from the
    // clock, on each tick until an item is found or a timed start sets the index.
    if (_scheduledItemIndexThatShouldPlay == -1) {
        double offset = 0.0;
        _cuedItemHasStarted = false;
        switch (findIndexOfItemWeShouldBePlaying(&offset)) {
        case kScheduleFinished:
            // Stopped before the alert, so no tick follows while it is shown and the finish is
            // reported once.
            stopSchedulerTimer();
            setStatusLabel(QStringLiteral("Finished"));
            diagnostic(QStringLiteral("CScheduler: scheduleAlreadyFinished"));
            alert(QStringLiteral("Schedule finished."), kVerifyText, QStringLiteral("OK"));
            break;
        case kScheduleNoBasis:
            diagnostic(QStringLiteral("CScheduler:schedulerTimer: could not resynchronize."));
            alert(QStringLiteral("Could not resynchronize."), kVerifyText, QStringLiteral("OK"));
            stopScheduler();
            break;
        case kScheduleWaiting:
            break;
        case kScheduleFound:
            setStatusLabel(QStringLiteral("Enabled"));
            // Something already plays: the item found is taken to be on air without being started
            // again. Otherwise playWithOffset starts it, and _cuedItemHasStarted stays false until
            // PlaylistDocumentStarted arrives.
            if (currentPlayingDocument()) {
                _currentPlayingScheduleItemIndex = _scheduledItemIndexThatShouldPlay;
                updateScheduleTableView(_currentPlayingScheduleItemIndex);
                positionDocumentAsCurrent(_currentPlayingScheduleItemIndex);
                resetAllDocumentsButOne(_currentPlayingScheduleItemIndex);
                _cuedItemHasStarted = true;
            } else {
                playWithOffset(offset);
            }
            break;
        default:
            break;
        }
        return;
    }
    if (!_cuedItemHasStarted) return;
    if (_previousIndex != -1) {
        _previousIndex = -1;
        updateScheduleTableView(_currentPlayingScheduleItemIndex);
    }
    // Timed items come first, since a start here moves _currentPlayingScheduleItemIndex, which
    // findAndStartNextEvent reads to find its follow-up.
    findAndStartNextTimedEvent();
    findAndStartNextEvent();
}

void CScheduler::markPrevious(int index)
{
    // The first mark stays until it is cleared. While row 3 is waited for, row 2 is marked; for
    // row 0 there is none.
    if (_previousIndex == -1 && index - 1 >= 0) _previousIndex = index - 1;
}

// Finds the last timed item at or before now and walks on from it, taking off durations. Say row 0
// started 100 s ago and lasts 60 s, and row 1 is untimed and lasts 90 s: 100 - 60 = 40 s are left,
// so row 1 is found with an offset of 40 s. When the walk meets a timed row, or all starts lie
// ahead, that item is waited for instead.
int32_t CScheduler::findIndexOfItemWeShouldBePlaying(double* offset)
{
    if (_scheduleItems.empty()) return kScheduleNoBasis;
    const double t = now();
    int latest = -1;
    int future = -1;
    for (int i = 0; i < numberOfRows(); ++i) {
        const CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(i)];
        if (!item.hasStartDateTime() || !item.startDateTime()) continue;
        // Stops at the first start still ahead, so the rows are taken to be in time order; a later
        // row with an earlier start is not seen.
        if (static_cast<double>(*item.startDateTime()) > t) {
            future = i;
            break;
        }
        latest = i;
    }
    if (future == -1 && latest == -1) return kScheduleNoBasis;

    int waitFor = future;
    if (latest != -1) {
        double elapsed = t - static_cast<double>(*_scheduleItems[static_cast<std::size_t>(latest)]->startDateTime());
        int index = latest;
        bool reachedTimed = false;
        for (;;) {
            CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(index)];
            const double d = item.duration();
            // An elapsed time equal to the duration stays on this item. A row that does not loop
            // and has no known duration counts as 0 s and is passed over as soon as any time has
            // elapsed.
            if (!(elapsed > d)) break;
            if (item.shouldLoop()) {
                // Keeps (0, d]; a loop of no known duration starts at its beginning.
                if (d > 0.0) {
                    // With d = 60, 150 s gives 30 s; 120 s gives a rest of 0 and so 60 s, the end
                    // of a pass.
                    const double rest = std::fmod(elapsed, d);
                    elapsed = rest > 0.0 ? rest : d;
                } else {
                    elapsed = 0.0;
                }
                break;
            }
            elapsed -= d;
            if (index + 1 >= numberOfRows()) return kScheduleFinished;
            ++index;
            const CScheduleItem& next = *_scheduleItems[static_cast<std::size_t>(index)];
            // This start is still ahead: one already past would have been picked as latest. The
            // playlists before it have run out early, and the gap is waited through.
            if (next.hasStartDateTime() && next.startDateTime()) {
                reachedTimed = true;
                break;
            }
        }
        if (!reachedTimed) {
            *offset = elapsed;
            _scheduledItemIndexThatShouldPlay = index;
            return kScheduleFound;
        }
        waitFor = index;
    }

    markPrevious(waitFor);
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(waitFor)];
    if (static_cast<double>(*item.startDateTime()) - t >= kOpenAhead) return kScheduleWaiting;
    if (!item.holdsOpenDocument()) {
        // An item marked to be skipped is not opened again on each tick. A failed open is caught
        // by armTimedStart, which returns when the item holds no document.
        if (item.shouldBeSkipped()) return kScheduleWaiting;
        item.openScheduledPlaylist();
    }
    // Started on its second by the timed-start timer.
    armTimedStart(waitFor);
    return kScheduleWaiting;
}

// Starts the chosen item offset seconds in. It is opened first, because
// startScheduledPlaylistAtPosition refuses an item without a document. The document's start
// notification, not this method, tells the tick to go on.
void CScheduler::playWithOffset(double offset)
{
    diagnostic(QStringLiteral("*** OFFSET : %1").arg(offset, 0, 'f', 6));
    if (!validIndex(_scheduledItemIndexThatShouldPlay)) return;
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(_scheduledItemIndexThatShouldPlay)];
    const QString path = item.playlistURLString();
    if (item.openScheduledPlaylist()) {
        if (item.startScheduledPlaylistAtPosition(offset, false))
            diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Successfully started playlist %@"), {path}));
        else
            diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Could not start the playlist %@"), {path}));
    } else {
        diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Could not open the playlist %@"), {path}));
    }
}

// Deals with one item per tick, the nearest timed one after the current row that is not to be
// skipped: opens it within 30 s, arms it, or starts it when its moment has passed. The first start
// further away ends the search, which again relies on time order.
void CScheduler::findAndStartNextTimedEvent()
{
    const double t = now();
    for (int i = std::max(0, _currentPlayingScheduleItemIndex + 1); i < numberOfRows(); ++i) {
        CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(i)];
        if (!item.hasStartDateTime() || !item.startDateTime() || item.shouldBeSkipped()) continue;
        const double away = static_cast<double>(*item.startDateTime()) - t;
        if (away > kOpenAhead) return;
        const QString path = item.playlistURLString();
        if (!item.holdsOpenDocument()) {
            if (item.openScheduledPlaylist()) {
                // The same path on both rows means the same playlist window, and moving it would
                // shift the one on air.
                if (validIndex(_currentPlayingScheduleItemIndex) &&
                    _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->playlistURLString() != path)
                    positionDocumentAsNext(i);
                diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Successfully opened playlist %@"), {path}));
                armTimedStart(i);
            } else {
                diagnostic(format(QStringLiteral("CScheduler:schedulerTimer: Could not open the playlist %@"), {path}));
            }
        } else if (away < 0.0 && !item.alreadyStarted()) {
            // Found after its moment (its timer could not run: a clock set forward).
            startTimedItem(i);
        } else {
            armTimedStart(i);
        }
        return;
    }
}

// Prepares the untimed item that follows the one on air, in two steps by remaining time: opened
// within followUpOpenAhead, cued within followUpCueAhead.
void CScheduler::findAndStartNextEvent()
{
    if (!validIndex(_currentPlayingScheduleItemIndex)) return;
    const CScheduleItem& current = *_scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)];
    // A looping playlist has no end to follow; a timed start is what gets past it.
    if (current.shouldLoop()) return;
    for (int i = _currentPlayingScheduleItemIndex + 1; i < numberOfRows(); ++i) {
        CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(i)];
        if (item.hasStartDateTime()) return;
        if (item.shouldBeSkipped()) continue;
        const double remaining = currentPlayingDocumentRemainingTime();
        if (remaining > followUpOpenAhead()) return;
        const QString path = item.playlistURLString();
        if (!item.holdsOpenDocument()) {
            if (!item.openScheduledPlaylist()) {
                diagnostic(format(QStringLiteral("$$$ Could not open the playlist %@"), {path}));
                // openScheduledPlaylist has marked it to be skipped, so later ticks pass over it;
                // the row after it is tried at once.
                continue;
            }
            if (path != current.playlistURLString()) positionDocumentAsNext(i);
            diagnostic(format(QStringLiteral("$$$ Successfully opened playlist %@ (For scheduled Item at Index: %i)"),
                              {path, i}));
        }
        if (remaining > followUpCueAhead() || item.alreadyCued()) return;
        if (item.cueScheduledPlaylist()) {
            // From here until the start notification the two indices differ, which is how
            // cuedItemHasStarted knows that something is cued.
            _scheduledItemIndexThatShouldPlay = i;
            diagnostic(format(QStringLiteral("$$$ Successfully cued playlist %@ (For scheduled Item at Index: %i)"),
                              {path, i}));
            return;
        }
        diagnostic(format(QStringLiteral("$$$ Could not cue the playlist %@"), {path}));
    }
}

// ---- notifications ----

void CScheduler::cuedItemHasStarted(const QObject* sender)
{
    if (!_schedulerTimer.isActive()) return;
    _cuedItemHasStarted = true;
    // The playlist on air telling of its own start after its follow-up was cued (a timed start
    // whose first frame went out after the tick that cued what follows it): it is the current
    // item already, and what is cued has not started.
    if (sender != nullptr && validIndex(_currentPlayingScheduleItemIndex) &&
        _currentPlayingScheduleItemIndex != _scheduledItemIndexThatShouldPlay) {
        const ScheduleDocumentPtr& current =
            _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->playlistDocument();
        const int cuedIndex = _scheduledItemIndexThatShouldPlay;
        const ScheduleDocumentPtr cued =
            validIndex(cuedIndex) ? _scheduleItems[static_cast<std::size_t>(cuedIndex)]->playlistDocument() : nullptr;
        // If both rows play the same document the sender cannot tell them apart, and the start is
        // taken as the cued item's.
        if (current && current->notificationSender() == sender && (!cued || cued->notificationSender() != sender))
            return;
    }
    if (validIndex(_currentPlayingScheduleItemIndex)) {
        CScheduleItem& current = *_scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)];
        QString next;
        if (validIndex(_scheduledItemIndexThatShouldPlay))
            next = _scheduleItems[static_cast<std::size_t>(_scheduledItemIndexThatShouldPlay)]->playlistNameString();
        // When the next row has the same playlist name, only the item's flags are cleared and no
        // close is requested, since the document may be the one now starting.
        current.closeScheduledPlaylist(current.playlistNameString() != next);
    }
    // Comes after the close, which clears alreadyStarted: after a timed start both indices name
    // the same item, and its mark has to be set again below.
    _currentPlayingScheduleItemIndex = _scheduledItemIndexThatShouldPlay;
    // Every item is marked, the first one too.
    if (validIndex(_currentPlayingScheduleItemIndex))
        _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->setAlreadyStarted(true);
    updateScheduleTableView(_currentPlayingScheduleItemIndex);
    positionDocumentAsCurrent(_currentPlayingScheduleItemIndex);
}

void CScheduler::playlistDocumentHasFinish(const QObject* sender)
{
    if (!_schedulerTimer.isActive()) return;
    // A playlist that a timed start interrupted reports its end after the start: only the
    // scheduled playlist's own end moves the schedule on.
    if (sender != nullptr && validIndex(_currentPlayingScheduleItemIndex)) {
        const ScheduleDocumentPtr& current =
            _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->playlistDocument();
        if (current && current->notificationSender() != sender) return;
    }
    // Every item is released, the first one too.
    if (validIndex(_currentPlayingScheduleItemIndex))
        _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->setIsUsedByTheScheduler(false);
    // On any other row the end only takes off the mark; the schedule moves on when the cued
    // playlist reports its start.
    if (!_scheduleItems.empty() && _currentPlayingScheduleItemIndex == numberOfRows() - 1) {
        diagnostic(QStringLiteral("Finish playing last scheduled playlist."));
        _currentPlayingScheduleItemIndex = -1;
        _scheduledItemIndexThatShouldPlay = -1;
        updateScheduleTableView(-1);
        stopSchedulerTimer();
        setStatusLabel(QStringLiteral("Finished"));
        setAllPlaylistsNotUsedByTheScheduler();
        _scheduleItems.back()->closeScheduledPlaylist(true);
        resetAllDocumentsButOne(-1);
    }
}

// ---- document operations ----

bool CScheduler::isDocumentUsed(const ScheduleDocumentPtr& document) const
{
    for (const CScheduleItemPtr& item : _scheduleItems)
        if (item->playlistDocument() == document) return true;
    return false;
}

ScheduleDocumentPtr CScheduler::currentPlayingDocument() const
{
    // The current item's document is preferred; after it comes the first open document that plays,
    // which need not belong to the schedule.
    if (validIndex(_currentPlayingScheduleItemIndex)) {
        const ScheduleDocumentPtr& document =
            _scheduleItems[static_cast<std::size_t>(_currentPlayingScheduleItemIndex)]->playlistDocument();
        if (document && document->isPlaying()) return document;
    }
    for (const ScheduleDocumentPtr& document : _services.documents.openDocuments())
        if (document->isPlaying()) return document;
    return nullptr;
}

double CScheduler::currentPlayingDocumentRemainingTime() const
{
    const ScheduleDocumentPtr document = currentPlayingDocument();
    return document ? document->remainingTimeWithoutOfflineClip() : kNothingPlayingRemaining;
}

void CScheduler::resetAllDocumentsButOne(int index)
{
    for (int i = 0; i < numberOfRows(); ++i) {
        if (i == index) continue;
        CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(i)];
        // Uncued before the close: closeScheduledPlaylist clears alreadyCued, and
        // unCueScheduledPlaylist would then return with the playlist still loaded as next.
        if (item.alreadyCued()) item.unCueScheduledPlaylist();
        if (item.alreadyOpened()) item.closeScheduledPlaylist(false);
    }
}

void CScheduler::setAllPlaylistsNotUsedByTheScheduler()
{
    for (const ScheduleDocumentPtr& document : _services.documents.openDocuments())
        document->setIsUsedByTheScheduler(false);
}

QPoint CScheduler::documentOrigin() const
{
    if (_services.screenGeometry) {
        if (const std::optional<QRect> frame = _services.screenGeometry()) return frame->topLeft();
    }
    return {0, 0};
}

void CScheduler::positionDocumentAsNext(int index)
{
    if (!validIndex(index)) return;
    _scheduleItems[static_cast<std::size_t>(index)]->positionDocumentWindowAtPoint(documentOrigin() +
                                                                                  QPoint(kNextWindowOffset, 0));
}

void CScheduler::positionDocumentAsCurrent(int index)
{
    if (!validIndex(index)) return;
    CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(index)];
    item.positionDocumentWindowAtPoint(documentOrigin());
    if (item.playlistDocument()) item.playlistDocument()->bringWindowToFront();
}

// ---- the table ----

QStringList CScheduler::columnIdentifiers()
{
    // objectValue compares against these exact strings; a column renamed here alone would show
    // empty cells.
    return {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Playlist"), QStringLiteral("Loop")};
}

QString CScheduler::objectValue(const QString& columnIdentifier, int row) const
{
    if (!validIndex(row)) return {};
    const CScheduleItem& item = *_scheduleItems[static_cast<std::size_t>(row)];
    if (columnIdentifier == QLatin1String("Date"))
        return item.startDateString(_services.defaults.string(kScheduleDateTimeFormatKey));
    if (columnIdentifier == QLatin1String("Time")) return item.startTimeString();
    if (columnIdentifier == QLatin1String("Playlist")) return item.playlistNameString();
    if (columnIdentifier == QLatin1String("Loop")) return item.shouldLoop() ? QStringLiteral("Y") : QString();
    return {};
}

bool CScheduler::isInvalidRow(int row) const
{
    return validIndex(row) && !_scheduleItems[static_cast<std::size_t>(row)]->isValid();
}

void CScheduler::doubleClick(int row)
{
    if (validIndex(row)) _scheduleItems[static_cast<std::size_t>(row)]->doubleClick();
}

void CScheduler::updateScheduleTableView(int row)
{
    emit tableReloaded(row);
}

bool CScheduler::isPlaying(int row) const
{
    // The row marked by markPrevious counts as well, so a row stays marked while the next start is
    // waited for. An unset index is -1, so a row of -1 would match it.
    return row == _currentPlayingScheduleItemIndex || row == _previousIndex;
}

} // namespace schedule
