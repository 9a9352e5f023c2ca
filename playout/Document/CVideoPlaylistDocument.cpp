#include "CVideoPlaylistDocument.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "PlaylistTiming.h"
#include "RestartPositionFile.h"
#include "platform/alerts/Alert.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace playout {

namespace {

const QString kLoopByDefault = QStringLiteral("Loop By Default");
const QString kCueByDefault = QStringLiteral("Cue By Default");
const QString kChainByDefault = QStringLiteral("Chain By Default");
const QString kTimeCodeOffset = QStringLiteral("Time Code Offset");
const QString kUpdateStartTimesWhilePlaying = QStringLiteral("Update Start Times While Playing");

// How far the position moves before the restart-position file is written again.
constexpr double kRestartWriteInterval = 5.0;
// The counters change only when the position moved by a step of this size.
constexpr double kCounterUnit = 0.04;

ClipTiming timingOf(const CPlaylistItem& clip) {
    return {clip.duration(), clip.isOffline(), clip.startTimeCode(), clip.playbackMode()};
}

std::vector<ClipTiming> timingsOf(const std::vector<CPlaylistItemPtr>& clips) {
    std::vector<ClipTiming> timings;
    timings.reserve(clips.size());
    for (const CPlaylistItemPtr& c : clips) timings.push_back(timingOf(*c));
    return timings;
}

AsRunMetadata metadataOf(const CPlaylistItem& clip) {
    AsRunMetadata pairs;
    const platform::plist::Dictionary& metadata = clip.metadata();
    for (std::size_t i = 0; i < metadata.size(); ++i)
        pairs.append({QString::fromStdString(metadata.keyAt(i)),
                      QString::fromStdString(metadata.valueAt(i).toString().value_or(std::string()))});
    return pairs;
}

struct TimedAction {
    QString name, parameter;
    double time = 0;
};

std::optional<TimedAction> actionAt(const CPlaylistItem& clip, int index) {
    const platform::plist::Array& actions = clip.actions();
    if (index < 0 || static_cast<std::size_t>(index) >= actions.size()) return std::nullopt;
    const platform::plist::Dictionary* action = actions[static_cast<std::size_t>(index)].ifDictionary();
    if (action == nullptr) return TimedAction{{}, {}, 0};
    auto text = [&](const char* key) {
        const platform::plist::Value* v = action->find(key);
        return v != nullptr ? QString::fromStdString(v->toString().value_or(std::string())) : QString();
    };
    const platform::plist::Value* time = action->find(clipkeys::kActionTime);
    return TimedAction{text(clipkeys::kActionName), text(clipkeys::kActionParameter),
                       time != nullptr ? time->toReal() : 0.0};
}

// What a start sets on its clip: put back when the controller refuses the start, so that a later
// airing of the clip does not begin at an offset, resume or log a scheduled start it never had.
struct ClipStartState {
    double startOffset;
    bool resuming, startingAPlaylist;
};

ClipStartState startStateOf(const CPlaylistItem& clip) {
    return {clip.startOffset(), clip.isResuming(), clip.isStartingAPlaylist()};
}

void restoreStartState(CPlaylistItem& clip, const ClipStartState& state) {
    clip.setStartOffset(state.startOffset);
    clip.setIsResuming(state.resuming);
    clip.setIsStartingAPlaylist(state.startingAPlaylist);
}

}  // namespace

// ---------------------------------------------------------------- creation

CVideoPlaylistDocument::CVideoPlaylistDocument(Services services, QObject* parent)
    : platform::document::Document(parent),
      _s(std::move(services)),
      _selfRelease(std::make_shared<SelfRelease>()),
      _self(this, [release = _selfRelease](CVideoPlaylistDocument*) {
          std::lock_guard lock(release->lock);
          release->done = true;
          release->released.notify_all();
      }) {
    mLoop = _s.defaults.boolean(kLoopByDefault);
    mCue = _s.defaults.boolean(kCueByDefault);
    mChain = _s.defaults.boolean(kChainByDefault);
    mTimeCodeOffset = static_cast<int32_t>(_s.defaults.integer(kTimeCodeOffset));

    if (_s.MIDIController != nullptr)
        _s.MIDIController->registerAsClient(this, [this](const MIDIEvent& event) { receiveMIDIEvent(event); });

    _uuidString = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!_s.cacheDirectory.isEmpty())
        _positionCacheFilePath = _s.cacheDirectory + QLatin1Char('/') + _uuidString + QStringLiteral(".plist");

    _defaultsObserver = _s.defaults.observe(kTimeCodeOffset, this, [this] { userDefaultsHaveChanged(); });

    mAutoStartTimer.setInterval(40);
    mAutoStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&mAutoStartTimer, &QTimer::timeout, this, &CVideoPlaylistDocument::autoStartTimer);
    auto clipServices = std::make_shared<ClipServices>();
    clipServices->defaults = &_s.defaults;
    clipServices->alerts = &_s.alerts;
    clipServices->newItemUniqueIndex = [player = &_s.player] { return player->newItemUniqueIndex(); };
    clipServices->diagnostic = _s.diagnostic;
    _clipServices = std::move(clipServices);

    _checkForCloseTimer.setInterval(5000);
    connect(&_checkForCloseTimer, &QTimer::timeout, this, &CVideoPlaylistDocument::checkForCloseTimer);
}

CVideoPlaylistDocument::~CVideoPlaylistDocument() {
    if (!_closed) windowWillClose();
    // An engine thread that took the clips' reference to this document before it went finishes
    // with it before the document is gone.
    const std::shared_ptr<SelfRelease> release = _selfRelease;
    _self.reset();
    std::unique_lock lock(release->lock);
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
    return localTimeOfDay(static_cast<std::time_t>(ms / 1000), static_cast<double>(ms % 1000) / 1000.0);
}

double CVideoPlaylistDocument::getFramesPerSecond() const {
    return _s.framesPerSecond ? _s.framesPerSecond() : _s.player.framesPerSecond();
}

void CVideoPlaylistDocument::userDefaultsHaveChanged() {
    mTimeCodeOffset = static_cast<int32_t>(_s.defaults.integer(kTimeCodeOffset));
}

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
    setButtonsStatus(_s.player.hasVideoDevice() && !mLockPlayback);
    showSettings();
    showDisplay();
}

void CVideoPlaylistDocument::showSettings() {
    if (_view != nullptr) _view->settingsChanged();
}

void CVideoPlaylistDocument::showDisplay() {
    if (_view != nullptr) _view->playbackDisplayChanged(_display);
}

// ---------------------------------------------------------------- accessors and settings

void CVideoPlaylistDocument::setPlaylistArray(std::vector<CPlaylistItemPtr> clips) {
    std::vector<CPlaylistItemPtr> old;
    {
        std::lock_guard lock(_playlistArrayLock);
        old = std::exchange(mPlaylistArray, std::move(clips));
    }
    for (const CPlaylistItemPtr& c : mPlaylistArray) c->setDocument(_self);
    if (!mPlaylistArray.empty()) mHasPlaylist = true;
    if (mCurrentItemIndex >= static_cast<int32_t>(mPlaylistArray.size())) mCurrentItemIndex = -1;
    updateClipsCount();
    updatePlaylist();
    playlistHasBeenModified();
}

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
    markClean();
}

void CVideoPlaylistDocument::setShowThumbnails(bool show) { showThumbnailsButtonPushed(show); }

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

double CVideoPlaylistDocument::remainingTime() const {
    return mStatus != kDocumentStopped ? mPlaylistDuration - mPlaylistPosition : 0.0;
}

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

void CVideoPlaylistDocument::updateItemsStartTimes() {
    double start = 0;
    for (const CPlaylistItemPtr& c : mPlaylistArray) {
        c->setStartTimeInPlaylist(start);
        start += c->duration();
    }
}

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
        double start = timeOfDayNow() - offset;
        for (int i = index; i < count; ++i) {
            mPlaylistArray[static_cast<std::size_t>(i)]->setAbsoluteStartTimeInPlaylist(start);
            start += mPlaylistArray[static_cast<std::size_t>(i)]->duration();
        }
    }
}

int CVideoPlaylistDocument::findItemIndexInPlaylist(const PlayoutClip* clip) const { return rowOf(clip); }

int CVideoPlaylistDocument::rowOf(const PlayoutClip* clip) const {
    if (clip == nullptr) return -1;
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (mPlaylistArray[i].get() == clip) return static_cast<int>(i);
    return -1;
}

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

int CVideoPlaylistDocument::findEnclosingClipIndex(double timeOfDay, double* outOffset) const {
    const std::vector<ClipTiming> timings = timingsOf(mPlaylistArray);
    const PositionInPlaylist found = playout::findEnclosingClipIndex(timings, timeOfDay);
    if (found.index >= 0 && outOffset != nullptr) *outOffset = found.offset;
    return found.index;
}

// ---------------------------------------------------------------- editing

void CVideoPlaylistDocument::insertClip(const CPlaylistItemPtr& clip, int index) {
    addClipToPlaylist(clip, index);
    playlistHasBeenModified();
}

void CVideoPlaylistDocument::addClipToPlaylist(const CPlaylistItemPtr& clip, int index) {
    if (clip == nullptr) return;
    const int count = static_cast<int>(mPlaylistArray.size());
    index = std::clamp(index, 0, count);
    const QString path = clip->path();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (_holdLoadReports)
            _loadReports.push_back([this, position = index + 1, name = clip->filename(), metadata = metadataOf(*clip)] {
                _s.asRunLog.logMissingClip(displayName(), position, name, metadata);
            });
        else
            _s.asRunLog.logMissingClip(displayName(), index + 1, clip->filename(), metadataOf(*clip));
        clip->setIsOffline(true);
    }
    {
        std::lock_guard lock(_playlistArrayLock);
        mPlaylistArray.insert(mPlaylistArray.begin() + index, clip);
    }
    if (mCurrentItemIndex >= 0 && mCurrentItemIndex >= index) ++mCurrentItemIndex;
    updateClipsCount();
    mHasPlaylist = true;
    clip->setDocument(_self);
}

void CVideoPlaylistDocument::removeClipAtIndex(int index) {
    CPlaylistItemPtr removed;  // let go of after the lock
    std::lock_guard lock(_playlistArrayLock);
    if (index < 0 || static_cast<std::size_t>(index) >= mPlaylistArray.size()) return;
    if (mPlaylistArray[static_cast<std::size_t>(index)]->isLocked()) return;
    removed = mPlaylistArray[static_cast<std::size_t>(index)];
    mPlaylistArray.erase(mPlaylistArray.begin() + index);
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

void CVideoPlaylistDocument::playlistHasBeenModified() {
    computePlaylistDuration();
    updateItemsStartTimes();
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
        return _s.alerts.present(alert) == 1;
    }
    return true;
}

void CVideoPlaylistDocument::requestClose() {
    diagnostic(QStringLiteral("Close has been requested for document: %1").arg(filePath()));
    mStatus = kDocumentStopped;
    _closeHasBeenRequested = true;
    if (!_checkForCloseTimer.isActive()) _checkForCloseTimer.start();
}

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
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (mPlaylistArray[i]->isLocked()) {
            diagnostic(QStringLiteral("Playlist can't be closed because clip at index %1 is locked")
                           .arg(static_cast<long>(i)));
            return;
        }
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
        clips.swap(mPlaylistArray);
    }
    // A clip the engine still holds lives on without its document.
    for (const CPlaylistItemPtr& c : clips) c->setDocument({});
    _pendingStartClip.reset();
}

void CVideoPlaylistDocument::writeStringToLog(const QString& message, bool isProblem) {
    _s.asRunLog.writeStringToLog(message, isProblem, displayName());
}

// ---------------------------------------------------------------- transport

int CVideoPlaylistDocument::selectedRowOrFirst() const {
    if (_view != nullptr) {
        const QList<int> rows = _view->selectedRows();
        if (!rows.isEmpty()) return *std::min_element(rows.begin(), rows.end());
    }
    return 0;
}

void CVideoPlaylistDocument::playButtonPushed() {
    if (_s.player.status() == kVideoPlayerStatusCued) {
        _s.player.pause();
        updatePlaylist();
        return;
    }
    startPlayback(static_cast<int16_t>(selectedRowOrFirst()), 0, mCue, false);
}

void CVideoPlaylistDocument::stopButtonPushed() {
    _s.asRunLog.logPlaybackStoppedManually(displayName());
    diagnostic(QStringLiteral("Playback stopped manually"));
    stopPlayback();
}

void CVideoPlaylistDocument::pauseButtonPushed() {
    switch (_s.player.status()) {
    case kVideoPlayerStatusStopped:
        startPlaybackAt(static_cast<int16_t>(selectedRowOrFirst()), 0, true, false, true);
        break;
    case kVideoPlayerStatusPlaying:
        _s.asRunLog.logManualPauseOn(displayName());
        _s.player.pause();
        break;
    case kVideoPlayerStatusPaused:
        _s.asRunLog.logManualPauseOff(displayName());
        _s.player.pause();
        break;
    case kVideoPlayerStatusCued:
        _s.player.pause();
        break;
    default:
        break;
    }
    updatePlaylist();
}

void CVideoPlaylistDocument::skipToNextButtonPushed() {
    if (mStatus != kDocumentPausedOrCued && mStatus != kDocumentPlaying) return;
    int next = mCurrentItemIndex + 1;
    if (next >= static_cast<int>(mPlaylistArray.size())) {
        if (!mLoop) return;
        next = 0;
    }
    startPlayback(static_cast<int16_t>(next), 0, mCue, false);
}

void CVideoPlaylistDocument::skipToPreviousButtonPushed() {
    if (mStatus != kDocumentPausedOrCued && mStatus != kDocumentPlaying) return;
    int index = mCurrentItemIndex;
    if (mItemPosition <= 1.0) {
        index = mCurrentItemIndex - 1;
        if (index < 0) {
            if (!mLoop) return;
            index = static_cast<int>(mPlaylistArray.size()) - 1;
        }
    }
    startPlayback(static_cast<int16_t>(index), 0, mCue, false);
}

void CVideoPlaylistDocument::doubleClick(int clickedRow) {
    if (mLockPlayback || clickedRow < 0) return;
    if (_view != nullptr) _view->selectRow(clickedRow);
    startPlayback(static_cast<int16_t>(clickedRow), 0, mCue, false);
}

void CVideoPlaylistDocument::keyButtonPushed(bool on) { _s.player.setAlphaKey(on); }

void CVideoPlaylistDocument::startSpecificItem(const PlayoutClip* clip) {
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (mPlaylistArray[i].get() == clip) startPlayback(static_cast<int16_t>(i), 0, mCue, false);
}

void CVideoPlaylistDocument::stopPlayback() {
    if (mStatus != kDocumentPausedOrCued && mStatus != kDocumentPlaying) return;
    const CPlaylistItemPtr current = objectAtIndex(mCurrentItemIndex);
    if (current != nullptr && _s.player.currentlyPlayingItem().get() == current.get()) {
        _s.player.stop();
        diagnostic(QStringLiteral("STOPPING because the document %1 has been closed").arg(displayName()));
    }
    erasePositionCacheFile();
}

// ---------------------------------------------------------------- starting

void CVideoPlaylistDocument::startPlayback(int16_t index, double position, bool cue, bool scheduled) {
    startPlaybackAt(index, position, cue, scheduled, false);
}

bool CVideoPlaylistDocument::prerollPlayback(int16_t index) {
    if (!mHasPlaylist || !_s.player.hasVideoDevice()) return false;
    if (index < 0 || index >= static_cast<int>(mPlaylistArray.size())) return false;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(index)];
    if (_s.player.prerolledItem() == clip) return true;
    markClipMissing(clip);
    clip->setStartOffset(0);
    return _s.player.prerollItem(clip);
}

void CVideoPlaylistDocument::cancelPreroll() {
    const PlayoutClipPtr prerolled = _s.player.prerolledItem();
    if (prerolled != nullptr && rowOf(prerolled.get()) >= 0) _s.player.dropPreroll();
}

bool CVideoPlaylistDocument::startPlaybackAt(int16_t index, double position, bool cue, bool scheduled, bool cueing) {
    if (!mHasPlaylist || !_s.player.hasVideoDevice()) return false;
    if (index < 0 || index >= static_cast<int>(mPlaylistArray.size())) return false;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(index)];
    markClipMissing(clip);  // a file gone since the check: offline, and the controller refuses it
    const ClipStartState before = startStateOf(*clip);
    clip->setStartOffset(position);
    if (scheduled) clip->setIsStartingAPlaylist(true);
    if (!_s.player.startPlayingItem(clip, cue, position > 0)) {
        restoreStartState(*clip, before);
        return false;
    }
    // The start is in the log once the controller has taken it.
    if (cueing) _s.asRunLog.logCueingItem(displayName());
    logStart(clip, scheduled);
    mCurrentItemIndex = index;
    computePlaylistDuration();
    mStatus = kDocumentPlaying;
    _display.leftCounter = _display.rightCounter = 0;
    showDisplay();
    updatePlaylist();
    return true;
}

void CVideoPlaylistDocument::logStart(const CPlaylistItemPtr& clip, bool scheduled) {
    if (scheduled) {
        _s.asRunLog.logScheduledStart(displayName());
        _scheduledStartLogged = clip;
    } else {
        _s.asRunLog.logManualStart(displayName());
        _scheduledStartLogged.reset();
    }
}

bool CVideoPlaylistDocument::startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) {
    if (!mHasPlaylist || !_s.player.hasVideoDevice()) return false;
    int index = -1;
    double offset = 0;
    if (!findPositionInPlaylist(position, &index, &offset)) return false;
    diagnostic(QStringLiteral("*** position: %1 / offset: %2").arg(index).arg(offset, 0, 'f', 6));
    if (index < 0 || index >= static_cast<int>(mPlaylistArray.size())) return false;
    if (entireClipOnly) offset = 0;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(index)];
    markClipMissing(clip);
    const ClipStartState before = startStateOf(*clip);
    clip->setStartOffset(offset);
    clip->setIsResuming(true);
    if (scheduled) clip->setIsStartingAPlaylist(true);
    if (!_s.player.startPlayingItem(clip, false, offset > 0)) {
        restoreStartState(*clip, before);
        return false;
    }
    logStart(clip, scheduled);
    mCurrentItemIndex = index;
    computePlaylistDuration();
    mStatus = kDocumentPlaying;
    _display.leftCounter = _display.rightCounter = 0;
    showDisplay();
    updatePlaylist();
    return true;
}

bool CVideoPlaylistDocument::loadAsNextPlaylist() {
    if (mPlaylistArray.empty()) {
        diagnostic(QStringLiteral("empty playlist array"));
        return false;
    }
    const CPlaylistItemPtr first = mPlaylistArray.front();
    const bool wasStarting = first->isStartingAPlaylist();
    first->setIsStartingAPlaylist(true);
    if (_s.player.loadNextItem(first)) return true;
    first->setIsStartingAPlaylist(wasStarting);  // not loaded: it starts no playlist
    return false;
}

bool CVideoPlaylistDocument::isLoadedAsNext() const {
    return !mPlaylistArray.empty() && _s.player.loadedNextItem().get() == mPlaylistArray.front().get();
}

void CVideoPlaylistDocument::clearLoadedAsNextPlaylist() {
    if (isLoadedAsNext()) _s.player.setLoadedNextItem(nullptr);
}

bool CVideoPlaylistDocument::isTakenAsNext() const {
    const PlayoutClipPtr reading = _s.player.currentlyReadingItem();
    if (reading == nullptr || rowOf(reading.get()) < 0) return false;
    const PlayoutClipPtr playing = _s.player.currentlyPlayingItem();
    return playing != nullptr && rowOf(playing.get()) < 0;
}

// ---------------------------------------------------------------- the next clip (any thread)

CPlaylistItemPtr CVideoPlaylistDocument::nextItem(const PlayoutClip* clip, bool force, bool loop) const {
    if (!force && !mChain) return nullptr;
    const auto* item = dynamic_cast<const CPlaylistItem*>(clip);
    if (item == nullptr) return nullptr;
    const int64_t identity = item->uniqueIndex();

    // A clip whose file has gone since it was checked is skipped too; once the lock is given
    // back, the main thread is asked to mark it offline and log it as a missing clip.
    std::vector<std::weak_ptr<CPlaylistItem>> gone;
    const CPlaylistItemPtr next = [&]() -> CPlaylistItemPtr {
        std::lock_guard lock(_playlistArrayLock);
        if (_closed) return nullptr;
        const std::size_t count = mPlaylistArray.size();
        std::size_t row = 0;
        while (row < count && mPlaylistArray[row]->uniqueIndex() != identity) ++row;
        if (row == count) return nullptr;
        auto playable = [&gone](const CPlaylistItemPtr& c) {
            if (c->isOffline() || !c->isValid()) return false;
            const QString path = c->path();
            if (path.isEmpty() || QFileInfo::exists(path)) return true;
            gone.push_back(c);
            return false;
        };
        for (std::size_t i = row + 1; i < count; ++i)
            if (playable(mPlaylistArray[i])) return mPlaylistArray[i];
        if (mLoop && loop)
            for (std::size_t i = 0; i <= row; ++i)
                if (playable(mPlaylistArray[i])) return mPlaylistArray[i];
        return nullptr;
    }();
    if (!gone.empty()) {
        auto* self = const_cast<CVideoPlaylistDocument*>(this);
        QMetaObject::invokeMethod(
            self,
            [self, gone = std::move(gone)] {
                for (const auto& weak : gone)
                    if (const CPlaylistItemPtr c = weak.lock()) self->markClipMissing(c);
            },
            Qt::QueuedConnection);
    }
    return next;
}

void CVideoPlaylistDocument::markClipMissing(const CPlaylistItemPtr& clip) {
    const int row = rowOf(clip.get());
    if (row < 0 || clip->isOffline() || clip->path().isEmpty() || QFileInfo::exists(clip->path())) return;
    clip->setIsOffline(true);
    _s.asRunLog.logMissingClip(displayName(), row + 1, clip->filename(), metadataOf(*clip));
    redrawPlaylist();
}

// ---------------------------------------------------------------- the timer's reports

void CVideoPlaylistDocument::itemHasStartedPlayingBack(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];

    const bool scheduledStart = mCurrentItemIndex == -1 || clip->isStartingAPlaylist();

    mStatus = _s.player.isPaused() ? kDocumentPausedOrCued : kDocumentPlaying;
    clip->setIsPlaying(true);
    mCurrentItemIndex = row;
    mFileDuration = clip->duration();
    // The playlist's duration follows the clip now on air.
    computePlaylistDuration();
    if (scheduledStart) {
        updatePlaylist();
        _s.notifications.post(kPlaylistDocumentStarted);
    }

    _nextActionIndex = -1;
    const double inPoint = clip->inPoint();
    for (int i = 0;; ++i) {
        const std::optional<TimedAction> action = actionAt(*clip, i);
        if (!action) break;
        if (action->time >= inPoint) {
            _nextActionIndex = i;
            break;
        }
    }
    _display.itemDuration = static_cast<float>(mFileDuration);
    showDisplay();
    if (_view != nullptr) _view->scrollClipToCenter(row);

    if (_s.defaults.boolean(kUpdateStartTimesWhilePlaying)) updateItemsStartTimesAtClipIndex(row, false, 0);

    // The clip's lines wait until its first frame has reached the output (a cued clip's until
    // it plays): an airing that puts out nothing never reads CLIP START.
    _pendingStartClip = clip;
    _pendingScheduledStart = scheduledStart;
}

void CVideoPlaylistDocument::itemHasReachedOutput(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];
    if (_pendingStartClip != clip) return;
    _pendingStartClip.reset();
    writeStartLines(clip, _pendingScheduledStart);
}

void CVideoPlaylistDocument::itemPutOutNoFrame(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];
    if (_pendingStartClip != clip) return;
    _pendingStartClip.reset();
    _s.asRunLog.logClipNotOnAir(displayName(), clip->filename());
}

void CVideoPlaylistDocument::writeStartLines(const CPlaylistItemPtr& clip, bool scheduledStart) {
    // A scheduled start logged when it was asked for is in the log once.
    const bool logged = _scheduledStartLogged == clip;
    _scheduledStartLogged.reset();
    if (scheduledStart && !logged) _s.asRunLog.logScheduledStart(displayName());
    _s.asRunLog.logClipStart(displayName(), clip->filename(), clip->shouldOverlayLogo() ? clip->logoPath() : QString(),
                             metadataOf(*clip));
}

void CVideoPlaylistDocument::itemHasFinishedPlayingBack(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];
    if (_pendingStartClip == clip) _pendingStartClip.reset();
    clip->setStartOffset(0);
    clip->setIsPlaying(false);
    if (mCue && !mChain) {
        const CPlaylistItemPtr next = nextItem(clip.get(), true, false);
        const int nextRow = rowOf(next.get());
        if (nextRow >= 0 && _view != nullptr) _view->selectRow(nextRow);
    }
}

void CVideoPlaylistDocument::resetDisplay() { _display = PlaybackDisplay{}; }

void CVideoPlaylistDocument::playbackHasFinished() {
    _pendingStartClip.reset();
    // Named as its sender: the scheduler heeds only the playlist it scheduled.
    _s.notifications.post(kPlaylistDocumentHasFinish, this);
    erasePositionCacheFile();
    resetDisplay();
    showDisplay();
    mItemPosition = 0;
    mPlaylistPosition = 0;
    mStatus = kDocumentStopped;
    mCurrentItemIndex = -1;
    if (_s.defaults.boolean(kUpdateStartTimesWhilePlaying))
        updateItemsStartTimesAtClipIndex(static_cast<int>(mPlaylistArray.size()), true, 0);
    updatePlaylist();
}

void CVideoPlaylistDocument::itemPositionHasChanged(const PlayoutClipPtr& item, double x) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];

    const int32_t mode = clip->playbackMode();
    const bool wholePlaylist = mode == kClipEndNextClip || (mode == kClipEndFollowPlaylist && mChain);
    mItemPosition = x;
    mPlaylistPosition = wholePlaylist ? startInPlaylist(timingsOf(mPlaylistArray), static_cast<std::size_t>(row)) + x : x;

    _display.itemProgress = static_cast<float>(mFileDuration > 0 ? mItemPosition / mFileDuration : 0.0);
    _display.playlistProgress = static_cast<float>(mPlaylistDuration > 0 ? mPlaylistPosition / mPlaylistDuration : 0.0);

    if (roundToUnit(mItemPosition, kCounterUnit) != roundToUnit(mOldItemPosition, kCounterUnit)) {
        const double itemRemaining = mFileDuration - mItemPosition;
        const double playlistRemaining = wholePlaylist ? mPlaylistDuration - mPlaylistPosition : itemRemaining;
        _display.itemElapsed = static_cast<float>(mItemPosition);
        _display.itemRemaining = static_cast<float>(itemRemaining);
        _display.playlistElapsed = static_cast<float>(mPlaylistPosition);
        _display.playlistRemaining = static_cast<float>(playlistRemaining);
        _display.leftCounter = static_cast<float>(mLeftCounterMode == 1 ? -mPlaylistPosition : -mItemPosition);
        _display.rightCounter = static_cast<float>(mRightCounterMode == 1 ? playlistRemaining : itemRemaining);
        mOldItemPosition = mItemPosition;
    }
    showDisplay();

    if (mItemPosition > mPreviousItemPosition + kRestartWriteInterval || mItemPosition < mPreviousItemPosition) {
        saveCurrentRestartItemIndex(mCurrentItemIndex, mItemPosition);
        mPreviousItemPosition = mItemPosition;
    }

    if (_nextActionIndex >= 0) {
        const std::optional<TimedAction> action = actionAt(*clip, _nextActionIndex);
        if (!action) {
            _nextActionIndex = -1;
        } else if (action->time <= x + clip->inPoint()) {
            diagnostic(QStringLiteral("Executing action: %1").arg(action->name));
            _s.asRunLog.logAction(displayName(), action->name, action->parameter);
            if (_s.actionsManager != nullptr) _s.actionsManager->executeActionWithName(action->name, action->parameter);
            ++_nextActionIndex;
            if (static_cast<std::size_t>(_nextActionIndex) >= clip->actions().size()) _nextActionIndex = -1;
        }
    }
}

// ---------------------------------------------------------------- restart-position file

void CVideoPlaylistDocument::saveCurrentRestartItemIndex(int index, double time) {
    if (_positionCacheFilePath.isEmpty()) return;
    const CPlaylistItemPtr clip = objectAtIndex(index);
    writeRestartPositionFile(_positionCacheFilePath, filePath(), index, time, clip != nullptr ? clip->path() : QString());
}

bool CVideoPlaylistDocument::resumePlayback(const RestartPosition& position) {
    std::vector<ResumeCandidate> rows;
    rows.reserve(mPlaylistArray.size());
    for (const CPlaylistItemPtr& c : mPlaylistArray) rows.push_back({c->path(), c->duration()});
    const double fps = getFramesPerSecond();
    const ResumeChoice choice = chooseResumeRow(position, rows, fps > 0 ? 1.0 / fps : kCounterUnit);
    if (choice.row < 0) return false;
    if (!choice.found) {
        const QString clip = position.itemPath.isEmpty() ? QStringLiteral("row %1").arg(position.itemIndex)
                                                         : QStringLiteral("the clip '%1'").arg(position.itemPath);
        diagnostic(QStringLiteral("Resuming playlist '%1': %2 is not in it, playing it from its first clip")
                       .arg(displayName(), clip));
    }
    startPlayback(static_cast<int16_t>(choice.row), choice.position, false, false);
    return mStatus != kDocumentStopped;
}

void CVideoPlaylistDocument::erasePositionCacheFile() { eraseRestartPositionFile(_positionCacheFilePath); }

// ---------------------------------------------------------------- timecode auto-start

void CVideoPlaylistDocument::prepareAutoStartMode() {
    if (mTimeCodeStart && !mAutoStartTimer.isActive()) mAutoStartTimer.start();
}

void CVideoPlaylistDocument::stopAutoStartMode() {
    mAutoStartTimer.stop();
    mPreviousTimeCode = 0;
}

void CVideoPlaylistDocument::autoStartTimer() {
    if (_s.timecodeSource == nullptr) return;
    const double fps = getFramesPerSecond();
    const double t = _s.timecodeSource->currentTimeCode() - (fps > 0 ? mTimeCodeOffset / fps : 0.0);
    if (mPlaylistArray.empty()) return;
    if (std::fabs(t - mPreviousTimeCode) > 1.0) {
        double offset = 0;
        const int index = findEnclosingClipIndex(t, &offset);
        if (index >= 0) startPlayback(static_cast<int16_t>(index), offset, false, false);
    } else {
        const double firstStart = mPlaylistArray.front()->startTimeCode();
        const int first = mCurrentItemIndex < 0 ? 0 : mCurrentItemIndex + 1;
        const std::vector<CPlaylistItemPtr> clips = mPlaylistArray;
        for (std::size_t i = static_cast<std::size_t>(first); i < clips.size(); ++i) {
            const double s = clips[i]->startTimeCode();
            if (s >= firstStart && s <= t && t < s + 1.0) startPlayback(static_cast<int16_t>(i), 0, false, false);
        }
    }
    mPreviousTimeCode = t;
}

}  // namespace playout
