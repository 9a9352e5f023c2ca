// A playlist document's side of the transport: its buttons, starting a clip or a position of the
// playlist (and putting the clip back when the controller refuses it), loading it as the next
// playlist, the clip after a clip (any thread), and the start by timecode.
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DocumentClipFacts.h"

namespace playout {

namespace {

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
    enterPlaying(clip, index, scheduled);
    return true;
}

void CVideoPlaylistDocument::enterPlaying(const CPlaylistItemPtr& clip, int16_t index, bool scheduled) {
    logStart(clip, scheduled);
    mCurrentItemIndex = index;
    computePlaylistDuration();
    mStatus = kDocumentPlaying;
    _display.leftCounter = _display.rightCounter = 0;
    showDisplay();
    updatePlaylist();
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
    enterPlaying(clip, index, scheduled);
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
