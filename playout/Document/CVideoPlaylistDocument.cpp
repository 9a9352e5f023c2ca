// The playlist document: its clips under the playlist lock, its settings, durations and positions,
// the two editing primitives (add and remove a clip) and its close rules. Its side of playout is in
// CVideoPlaylistDocumentPlayback.cpp (transport, starts, the next clip) and
// CVideoPlaylistDocumentAiring.cpp (the timer's reports, the restart-position file).
#include "CVideoPlaylistDocument.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "DocumentClipFacts.h"
#include "PlaylistTiming.h"
#include "platform/alerts/Alert.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"

namespace playout {

namespace {

// Loop, cue and chain are read once, in the constructor. The time code offset is read again
// whenever its preference changes, and the start-time preference at each playlist change made
// while playing.
const QString kLoopByDefault = QStringLiteral("Loop By Default");
const QString kCueByDefault = QStringLiteral("Cue By Default");
const QString kChainByDefault = QStringLiteral("Chain By Default");
const QString kTimeCodeOffset = QStringLiteral("Time Code Offset");
const QString kUpdateStartTimesWhilePlaying = QStringLiteral("Update Start Times While Playing");

}  // namespace

// ---------------------------------------------------------------- creation

CVideoPlaylistDocument::CVideoPlaylistDocument(Services services, QObject* parent)
    : platform::document::Document(parent),
      _s(std::move(services)),
      _selfRelease(std::make_shared<SelfRelease>()),
      _self(this, [release = _selfRelease](CVideoPlaylistDocument*) {
          // This deleter does not delete the document. It runs on whichever thread drops the last
          // hold on _self and wakes the destructor, which waits for it. The lambda shares
          // ownership of the SelfRelease, so the lock stays valid even if that thread is the last
          // one to touch it.
          std::lock_guard lock(release->lock);
          release->done = true;
          release->released.notify_all();
      }) {
    // The preferences only seed the settings. No observer follows these three, so a later change
    // of the preference leaves a document that already exists as it is.
    mLoop = _s.defaults.boolean(kLoopByDefault);
    mCue = _s.defaults.boolean(kCueByDefault);
    mChain = _s.defaults.boolean(kChainByDefault);
    mTimeCodeOffset = static_cast<int32_t>(_s.defaults.integer(kTimeCodeOffset));

    // The handler captures the bare document pointer, so the registration has to be withdrawn
    // before the document goes; windowWillClose() does that.
    if (_s.MIDIController != nullptr)
        _s.MIDIController->registerAsClient(this, [this](const MIDIEvent& event) { receiveMIDIEvent(event); });

    // The random identifier gives each document object its own position file, so two open
    // playlists do not overwrite each other's. Without a cache directory no path is set here.
    _uuidString = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!_s.cacheDirectory.isEmpty())
        _positionCacheFilePath = _s.cacheDirectory + QLatin1Char('/') + _uuidString + QStringLiteral(".plist");

    _defaultsObserver = _s.defaults.observe(kTimeCodeOffset, this, [this] { userDefaultsHaveChanged(); });

    // A tick every 40 ms is 25 a second. Qt's default coarse timers may drift by about 5 percent,
    // hence the precise type. The timer is only wired here, not started.
    mAutoStartTimer.setInterval(40);
    mAutoStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&mAutoStartTimer, &QTimer::timeout, this, &CVideoPlaylistDocument::autoStartTimer);
    auto clipServices = std::make_shared<ClipServices>();
    clipServices->defaults = &_s.defaults;
    clipServices->alerts = &_s.alerts;
    // The clip services keep plain pointers to the preferences, the alerts and the player, so
    // those three must outlive whoever still uses these services.
    clipServices->newItemUniqueIndex = [player = &_s.player] { return player->newItemUniqueIndex(); };
    clipServices->diagnostic = _s.diagnostic;
    _clipServices = std::move(clipServices);

    // The five-second poll that carries out a requested close. requestClose() starts it, and it
    // stops once the close is settled or withdrawn.
    _checkForCloseTimer.setInterval(5000);
    connect(&_checkForCloseTimer, &QTimer::timeout, this, &CVideoPlaylistDocument::checkForCloseTimer);
}

// Closes the document first if nothing has done so yet, then blocks until the last engine-side
// hold on it has ended. A thread that itself keeps such a hold must therefore not destroy the
// document, or it would wait for itself.
CVideoPlaylistDocument::~CVideoPlaylistDocument() {
    if (!_closed) windowWillClose();
    // An engine thread that took the clips' reference to this document before it went finishes
    // with it before the document is gone.
    const std::shared_ptr<SelfRelease> release = _selfRelease;
    // This must come before the lock is taken: when no one else holds the document, the deleter
    // runs inside this very call and takes the same lock.
    _self.reset();
    std::unique_lock lock(release->lock);
    // The predicate covers a release that happened before the wait began: done is already true
    // then, and the wait returns at once instead of missing the notification.
    release->released.wait(lock, [&] { return release->done; });
}


void CVideoPlaylistDocument::diagnostic(const QString& line) const {
    if (_s.diagnostic)
        _s.diagnostic(line);
    else
        platform::appbase::diagnosticLog(line.toStdString());
}

double CVideoPlaylistDocument::timeOfDayNow() const {
    if (_s.timeOfDay) return _s.timeOfDay();
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // The milliseconds are split into whole seconds and a fraction: 1500 ms becomes second 1 and
    // 0.5.
    return localTimeOfDay(static_cast<std::time_t>(ms / 1000), static_cast<double>(ms % 1000) / 1000.0);
}

double CVideoPlaylistDocument::getFramesPerSecond() const {
    return _s.framesPerSecond ? _s.framesPerSecond() : _s.player.framesPerSecond();
}

void CVideoPlaylistDocument::userDefaultsHaveChanged() {
    mTimeCodeOffset = static_cast<int32_t>(_s.defaults.integer(kTimeCodeOffset));
}

// Connects the document to its window and replays the present settings through their setters so
// that their side effects take place. The edited or clean mark is decided after those setters,
// because they change the mark themselves.
void CVideoPlaylistDocument::windowControllerDidLoadNib(PlaylistDocumentView* view) {
    _view = view;
    if (_s.MIDIController != nullptr)
        _s.MIDIController->registerAsClient(this, [this](const MIDIEvent& event) { receiveMIDIEvent(event); });
    setTimeCodeStart(mTimeCodeStart);
    setShowThumbnails(mShowThumbnails);
    updateClipsCount();
    computePlaylistDuration();
    // A text list read into a playlist stays unsaved: it has no playlist file yet.
    if (needsNewFileToSave())
        markEdited();
    else
        markClean();
    // Transport buttons need both a video device and an unlocked playlist; setLockPlayback()
    // applies the same rule when the lock is lifted.
    setButtonsStatus(_s.player.hasVideoDevice() && !mLockPlayback);
    showSettings();
    showDisplay();
}

// Without a view this does nothing, so settings may change before the window has loaded and after
// windowWillClose() has cleared the view.
void CVideoPlaylistDocument::showSettings() {
    if (_view != nullptr) _view->settingsChanged();
}

void CVideoPlaylistDocument::showDisplay() {
    if (_view != nullptr) _view->playbackDisplayChanged(_display);
}

// ---------------------------------------------------------------- accessors and settings

void CVideoPlaylistDocument::setPlaylistArray(std::vector<CPlaylistItemPtr> clips) {
    // Declared outside the locked block so that the replaced clips are released only after the
    // lock is free; a clip's destructor then never runs under it.
    std::vector<CPlaylistItemPtr> old;
    {
        std::lock_guard lock(_playlistArrayLock);
        old = std::exchange(mPlaylistArray, std::move(clips));
    }
    for (const CPlaylistItemPtr& c : mPlaylistArray) c->setDocument(_self);
    if (!mPlaylistArray.empty()) mHasPlaylist = true;
    // The current index is kept as a row number while it still fits. With index 5 and a new list
    // of 3 clips it becomes -1, meaning no current clip.
    if (mCurrentItemIndex >= static_cast<int32_t>(mPlaylistArray.size())) mCurrentItemIndex = -1;
    updateClipsCount();
    updatePlaylist();
    playlistHasBeenModified();
}

// Answers null for a row outside the list, including -1, so callers such as getIsPlaying() can
// pass a row unchecked.
CPlaylistItemPtr CVideoPlaylistDocument::objectAtIndex(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= mPlaylistArray.size()) return nullptr;
    return mPlaylistArray[static_cast<std::size_t>(row)];
}

void CVideoPlaylistDocument::setLeftCounterMode(int32_t mode) {
    mLeftCounterMode = mode;
    markEdited();
    showSettings();
}

void CVideoPlaylistDocument::setRightCounterMode(int32_t mode) {
    mRightCounterMode = mode;
    markEdited();
    showSettings();
}

void CVideoPlaylistDocument::setLoop(bool loop) {
    mLoop = loop;
    markEdited();
    showSettings();
}

void CVideoPlaylistDocument::setCue(bool cue) {
    mCue = cue;
    markEdited();
    showSettings();
}

// Chaining enters into the playlist's duration, so the duration is computed again here; the loop
// and cue setters have no need of that.
void CVideoPlaylistDocument::setChain(bool chain) {
    mChain = chain;
    markEdited();
    computePlaylistDuration();
    showSettings();
}

void CVideoPlaylistDocument::setTimeCodeStart(bool on) {
    mTimeCodeStart = on;
    if (on) prepareAutoStartMode();
    timeCodeStartCheckBoxHasChanged(on);
    // Has to stay last: the handler called just above marks the document edited, and this clears
    // that mark. A change made through the check box calls the handler directly and so leaves the
    // document edited.
    markClean();
}

void CVideoPlaylistDocument::setShowThumbnails(bool show) { showThumbnailsButtonPushed(show); }

// Setting the value it already has changes nothing. Unlocking enables the buttons only if a video
// device is present, and the lock does not mark the document edited.
void CVideoPlaylistDocument::setLockPlayback(bool locked) {
    if (locked == mLockPlayback) return;
    mLockPlayback = locked;
    setButtonsStatus(locked ? false : _s.player.hasVideoDevice());
    showSettings();
}

void CVideoPlaylistDocument::setButtonsStatus(bool enabled) {
    _buttonsEnabled = enabled;
    showSettings();
}

void CVideoPlaylistDocument::lockPlaybackCheckBoxHasChanged(bool on) { setLockPlayback(on); }

void CVideoPlaylistDocument::chainCheckBoxHasChanged(bool on) {
    setChain(on);
    markEdited();
    computePlaylistDuration();
}

void CVideoPlaylistDocument::cueCheckBoxHasChanged(bool on) {
    setCue(on);
    markEdited();
}

void CVideoPlaylistDocument::loopCheckBoxHasChanged(bool on) {
    mLoop = on;
    markEdited();
    showSettings();
}

void CVideoPlaylistDocument::showThumbnailsButtonPushed(bool on) {
    mShowThumbnails = on;
    // Scrolling needs a current row: the index is -1 when there is none, and a stopped playlist
    // keeps its scroll position.
    if (mStatus != kDocumentStopped && mCurrentItemIndex >= 0 && _view != nullptr)
        _view->scrollClipToCenter(mCurrentItemIndex);
    markEdited();
    showSettings();
}

void CVideoPlaylistDocument::timeCodeStartCheckBoxHasChanged(bool on) {
    mTimeCodeStart = on;
    if (on)
        prepareAutoStartMode();
    else
        stopAutoStartMode();
    markEdited();
    showSettings();
}

// ---------------------------------------------------------------- durations, positions, lookups

void CVideoPlaylistDocument::computePlaylistDuration() {
    const std::vector<ClipTiming> timings = timingsOf(mPlaylistArray);
    mPlaylistDuration = playout::playlistDuration(timings, mCurrentItemIndex, mChain);
    if (_view != nullptr) _view->showPlaylistDuration(mPlaylistDuration);
}

// With a duration of 600 s and a position of 150 s this answers 450; a stopped playlist answers 0.
// The difference is not clamped here.
double CVideoPlaylistDocument::remainingTime() const {
    return mStatus != kDocumentStopped ? mPlaylistDuration - mPlaylistPosition : 0.0;
}

// Takes the full duration of each offline clip, from the current row on, off the remaining time:
// 450 s left with offline clips of 60 s and 30 s gives 360. The clamp matters when stopped, where
// the subtraction starts from 0 and would go negative.
double CVideoPlaylistDocument::remainingTimeWithoutOfflineClip() const {
    double remaining = remainingTime();
    if (mCurrentItemIndex >= 0)
        for (std::size_t i = static_cast<std::size_t>(mCurrentItemIndex); i < mPlaylistArray.size(); ++i)
            if (mPlaylistArray[i]->isOffline()) remaining -= mPlaylistArray[i]->duration();
    return std::max(0.0, remaining);
}

void CVideoPlaylistDocument::setAbsoluteStartTime(double secondsSinceMidnight) {
    _absoluteStartTime = secondsSinceMidnight;
    updateItemsStartTimes();
    updateItemsStartTimesAtClipIndex(0, false, 0);
    updatePlaylist();
}

// Start times relative to the top of the playlist: durations of 10, 20 and 5 s give starts of 0,
// 10 and 30. Offline clips count with their full duration.
void CVideoPlaylistDocument::updateItemsStartTimes() {
    double start = 0;
    for (const CPlaylistItemPtr& c : mPlaylistArray) {
        c->setStartTimeInPlaylist(start);
        start += c->duration();
    }
}

// Sets clock times in two independent runs. With resetPrevious, the rows before `index` are laid
// out from the playlist's absolute start time; without it they keep their times. The rows from
// `index` on are laid out from the present time, and an index outside the list skips that run.
void CVideoPlaylistDocument::updateItemsStartTimesAtClipIndex(int index, bool resetPrevious, double offset) {
    const int count = static_cast<int>(mPlaylistArray.size());
    if (resetPrevious && index > 0) {
        double start = _absoluteStartTime;
        for (int i = 0; i < index && i < count; ++i) {
            mPlaylistArray[static_cast<std::size_t>(i)]->setAbsoluteStartTimeInPlaylist(start);
            start += mPlaylistArray[static_cast<std::size_t>(i)]->duration();
        }
    }
    if (index >= 0 && index < count) {
        // The clip at `index` began `offset` seconds ago. At 36000 s with an offset of 15 s it
        // gets 35985, and if it lasts 60 s the next clip gets 36045.
        double start = timeOfDayNow() - offset;
        for (int i = index; i < count; ++i) {
            mPlaylistArray[static_cast<std::size_t>(i)]->setAbsoluteStartTimeInPlaylist(start);
            start += mPlaylistArray[static_cast<std::size_t>(i)]->duration();
        }
    }
}

int CVideoPlaylistDocument::findItemIndexInPlaylist(const PlayoutClip* clip) const { return rowOf(clip); }

int CVideoPlaylistDocument::rowOf(const PlayoutClip* clip) const {
    // Clips are matched by object identity, not by path, so two rows showing the same movie stay
    // distinct. Null and a clip that is not in the list both answer -1.
    if (clip == nullptr) return -1;
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (mPlaylistArray[i].get() == clip) return static_cast<int>(i);
    return -1;
}

// Turns a position in the playlist into a row and an offset within that clip. An empty list, an
// unchained playlist or a position that is not found answers false and leaves both outputs
// untouched. Either output pointer may be null.
bool CVideoPlaylistDocument::findPositionInPlaylist(double position, int* itemIndex, double* offset) const {
    if (mPlaylistArray.empty()) {
        diagnostic(QStringLiteral("No item to play in the playlist"));
        return false;
    }
    if (!mChain) return false;
    const std::vector<ClipTiming> timings = timingsOf(mPlaylistArray);
    const PositionLookup found = playout::findPositionInPlaylist(timings, position, [&](std::size_t skipped) {
        diagnostic(QStringLiteral("Item : \"%1\" skipped because it is offline (for playlist with Name: \"%2\"")
                       .arg(mPlaylistArray[skipped]->filename(), filePath()));
    });
    if (!found.found) return false;
    if (itemIndex != nullptr) *itemIndex = found.where.index;
    if (offset != nullptr) *offset = found.where.offset;
    return true;
}

// Looks a clip up by time of day rather than by playlist position, and does not require chaining.
// A negative answer means no clip was found, and `outOffset` is then left as it was.
int CVideoPlaylistDocument::findEnclosingClipIndex(double timeOfDay, double* outOffset) const {
    const std::vector<ClipTiming> timings = timingsOf(mPlaylistArray);
    const PositionInPlaylist found = playout::findEnclosingClipIndex(timings, timeOfDay);
    if (found.index >= 0 && outOffset != nullptr) *outOffset = found.offset;
    return found.index;
}

// ---------------------------------------------------------------- editing

void CVideoPlaylistDocument::insertClip(const CPlaylistItemPtr& clip, int index) {
    // The primitive alone leaves durations, start times and the edited mark as they were. Code
    // that calls it directly has to follow with playlistHasBeenModified(), which can be done once
    // for several clips.
    addClipToPlaylist(clip, index);
    playlistHasBeenModified();
}

void CVideoPlaylistDocument::addClipToPlaylist(const CPlaylistItemPtr& clip, int index) {
    if (clip == nullptr) return;
    const int count = static_cast<int>(mPlaylistArray.size());
    // A negative index inserts at the top, and one past the end appends: 99 in a list of 3 becomes
    // 3. This comes before the missing-clip report, which logs the corrected position counted from
    // 1.
    index = std::clamp(index, 0, count);
    const QString path = clip->path();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // While load reports are held, the line is queued instead of logged. The clip's name and
        // metadata are copied now, but the document's display name is read only when the report
        // runs.
        if (_holdLoadReports)
            _loadReports.push_back([this, position = index + 1, name = clip->filename(), metadata = metadataOf(*clip)] {
                _s.asRunLog.logMissingClip(displayName(), position, name, metadata);
            });
        else
            _s.asRunLog.logMissingClip(displayName(), index + 1, clip->filename(), metadataOf(*clip));
        clip->setIsOffline(true);
    }
    {
        // The lock covers just the insertion; the file check and the logging above may be slow and
        // stay outside it.
        std::lock_guard lock(_playlistArrayLock);
        mPlaylistArray.insert(mPlaylistArray.begin() + index, clip);
    }
    // Keeps the same clip current. With current row 2, an insertion at row 2 moves it to 3, while
    // one at row 3 leaves it at 2.
    if (mCurrentItemIndex >= 0 && mCurrentItemIndex >= index) ++mCurrentItemIndex;
    updateClipsCount();
    mHasPlaylist = true;
    clip->setDocument(_self);
}

void CVideoPlaylistDocument::removeClipAtIndex(int index) {
    CPlaylistItemPtr removed;  // let go of after the lock
    // Unlike in addClipToPlaylist(), the lock is held to the end of the method, so the count and
    // the modification report below also run under it.
    std::lock_guard lock(_playlistArrayLock);
    if (index < 0 || static_cast<std::size_t>(index) >= mPlaylistArray.size()) return;
    // A clip that is locked is left in place without any report; a caller that needs to know must
    // check the list afterwards.
    if (mPlaylistArray[static_cast<std::size_t>(index)]->isLocked()) return;
    removed = mPlaylistArray[static_cast<std::size_t>(index)];
    mPlaylistArray.erase(mPlaylistArray.begin() + index);
    // Removing row 1 while row 4 is current makes 3 current, the same clip. Removing the current
    // row leaves the index alone, so the clip that followed becomes current; removing the only
    // clip ends at -1.
    if (index < mCurrentItemIndex) --mCurrentItemIndex;
    // The current clip was the last row: the index stays inside the array.
    if (mCurrentItemIndex >= static_cast<int32_t>(mPlaylistArray.size()))
        mCurrentItemIndex = static_cast<int32_t>(mPlaylistArray.size()) - 1;
    updateClipsCount();
    playlistHasBeenModified();
}

void CVideoPlaylistDocument::updateClipsCount() {
    if (_view != nullptr)
        _view->showClipsCount(QStringLiteral("%1 item(s) in list").arg(static_cast<int>(mPlaylistArray.size())));
}

// The common follow-up to a change of the list: it refreshes the stored duration and the start
// times, then the window, and marks the document edited.
void CVideoPlaylistDocument::playlistHasBeenModified() {
    computePlaylistDuration();
    updateItemsStartTimes();
    // Clock times are laid out again only during playback and when the preference asks for it. The
    // lookup fails for an unchained playlist, and the clock times then stay as they are.
    if (isPlaying() && _s.defaults.boolean(kUpdateStartTimesWhilePlaying)) {
        int index = -1;
        double offset = 0;
        if (findPositionInPlaylist(mPlaylistPosition, &index, &offset))
            updateItemsStartTimesAtClipIndex(index, true, offset);
    }
    if (_view != nullptr) {
        _view->deselectAll();
        _view->reloadTable();
    }
    markEdited();
    closeSheetOfRemovedClip();
}

void CVideoPlaylistDocument::redrawPlaylist() { updatePlaylist(); }

void CVideoPlaylistDocument::updatePlaylist() {
    if (_view != nullptr) _view->reloadTable();
}

bool CVideoPlaylistDocument::getIsPlaying(int row) const {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    return clip != nullptr && clip->isPlaying();
}

bool CVideoPlaylistDocument::getIsPaused() const { return _s.player.isPaused(); }

// ---------------------------------------------------------------- closing

bool CVideoPlaylistDocument::windowShouldClose() {
    // Use by the scheduler is tested first and leaves no choice; the question about stopping
    // playback is asked only when the scheduler does not need the playlist.
    if (_isUsedByTheScheduler) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Informational;
        alert.title = QStringLiteral("Warning!");
        alert.text = QStringLiteral("This playlist is currently used by the scheduler, it cannot be closed now!");
        alert.buttons = {QStringLiteral("OK")};
        _s.alerts.present(alert);
        return false;
    }
    if (mStatus != kDocumentStopped) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Warning;
        alert.title = QStringLiteral("Warning!");
        alert.text = QStringLiteral("If you close this window, playback will stop!\nAre you sure you want to do this?");
        alert.buttons = {QStringLiteral("No"), QStringLiteral("Stop Playback")};
        // The answer is the button's index: 0 is "No" and 1 is "Stop Playback", so any other
        // result keeps the window open. Playback is not stopped here but in windowWillClose().
        return _s.alerts.present(alert) == 1;
    }
    return true;
}

// Does not close at once: the timer tests every five seconds whether the document can go. A
// repeated request leaves a running timer alone, so it cannot keep postponing the test.
void CVideoPlaylistDocument::requestClose() {
    diagnostic(QStringLiteral("Close has been requested for document: %1").arg(filePath()));
    mStatus = kDocumentStopped;
    _closeHasBeenRequested = true;
    if (!_checkForCloseTimer.isActive()) _checkForCloseTimer.start();
}

// Only the pending close is undone; the stopped status set by requestClose() stays.
void CVideoPlaylistDocument::cancelCloseRequest() {
    if (!_closeHasBeenRequested) return;
    diagnostic(QStringLiteral("Close request withdrawn for document: %1").arg(filePath()));
    _closeHasBeenRequested = false;
    _checkForCloseTimer.stop();
}

void CVideoPlaylistDocument::checkForCloseTimer() {
    if (!_closeHasBeenRequested) return;
    if (_view != nullptr && _view->hasChildWindows())
        diagnostic(QStringLiteral("Playlist can't be closed because it has an open sheet."));
    if (_hasOpenSheet) return;
    // One locked clip is enough to put the close off. The request and the timer are left as they
    // are, so the next tick tries again. The row in the message counts from 0.
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (mPlaylistArray[i]->isLocked()) {
            diagnostic(QStringLiteral("Playlist can't be closed because clip at index %1 is locked")
                           .arg(static_cast<long>(i)));
            return;
        }
    // The request ends here whatever follows: a document with unsaved changes stays open and is
    // not tried again until requestClose() is called anew.
    _closeHasBeenRequested = false;
    _checkForCloseTimer.stop();
    if (!isEdited()) {
        // Closed from the event loop: closing deletes the document, whose timer is calling here.
        if (_s.closeDocument)
            QMetaObject::invokeMethod(
                this, [this] { _s.closeDocument(this); }, Qt::QueuedConnection);
    } else {
        diagnostic(QStringLiteral("The playlist '%1' could not be closed because has been modified").arg(displayName()));
    }
}

// Runs its work once; the destructor calls it too if the window never did. The view goes first, so
// nothing below reaches a closing window, and playback, the next-playlist load and the preroll are
// ended while the clips still belong to the document.
void CVideoPlaylistDocument::windowWillClose() {
    if (_closed) return;
    _view = nullptr;
    if (_s.MIDIController != nullptr) _s.MIDIController->unRegisterAsClient(this);
    _s.defaults.removeObserver(_defaultsObserver);
    stopAutoStartMode();
    _checkForCloseTimer.stop();
    stopPlayback();
    clearLoadedAsNextPlaylist();
    cancelPreroll();
    _closed = true;
    std::vector<CPlaylistItemPtr> clips;
    {
        std::lock_guard lock(_playlistArrayLock);
        // The swap empties the list under the lock, while detaching and releasing the clips
        // happens outside it. A clip without a document is not followed by another from this
        // playlist: planNewClip() then falls back to the loaded next clip, if any.
        clips.swap(mPlaylistArray);
    }
    // A clip the engine still holds lives on without its document.
    for (const CPlaylistItemPtr& c : clips) c->setDocument({});
    _pendingStartClip.reset();
}

void CVideoPlaylistDocument::writeStringToLog(const QString& message, bool isProblem) {
    _s.asRunLog.writeStringToLog(message, isProblem, displayName());
}

}  // namespace playout
