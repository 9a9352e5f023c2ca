// A playlist document's side of an airing: the timer's reports of a clip started, on the output,
// finished and its position (counters, progress, timed actions, the as-run lines), and the
// restart-position file written while it plays and read to resume.
#include <optional>

#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DocumentClipFacts.h"
#include "PlaylistTiming.h"
#include "RestartPositionFile.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace playout {

namespace {

// Read afresh at a clip start and at the end of playback, so changing the default while on air
// takes effect at the next of these.
const QString kUpdateStartTimesWhilePlaying = QStringLiteral("Update Start Times While Playing");

// How far the position moves before the restart-position file is written again.
constexpr double kRestartWriteInterval = 5.0;
// The counters change only when the position moved by a step of this size.
constexpr double kCounterUnit = 0.04;

// One entry of a clip's action list, copied out of its dictionary. The time is measured on the
// same scale as the clip's in-point, not from the start of the airing.
struct TimedAction {
    QString name, parameter;
    double time = 0;
};

// An empty result means the index is outside the list, which is how the callers know they have
// reached its end. An entry that is not a dictionary still gives an action, nameless and at time
// 0, so it does not end a walk early.
std::optional<TimedAction> actionAt(const CPlaylistItem& clip, int index) {
    const platform::plist::Array& actions = clip.actions();
    if (index < 0 || static_cast<std::size_t>(index) >= actions.size()) return std::nullopt;
    const platform::plist::Dictionary* action = actions[static_cast<std::size_t>(index)].ifDictionary();
    if (action == nullptr) return TimedAction{{}, {}, 0};
    // A missing key and a value without a text form both give an empty string.
    auto text = [&](const char* key) {
        const platform::plist::Value* v = action->find(key);
        return v != nullptr ? QString::fromStdString(v->toString().value_or(std::string())) : QString();
    };
    const platform::plist::Value* time = action->find(clipkeys::kActionTime);
    return TimedAction{text(clipkeys::kActionName), text(clipkeys::kActionParameter),
                       time != nullptr ? time->toReal() : 0.0};
}

}  // namespace

// ---------------------------------------------------------------- the timer's reports

void CVideoPlaylistDocument::itemHasStartedPlayingBack(const PlayoutClipPtr& item) {
    // A report about a clip that has no row here is dropped. The row is looked up on every report
    // because edits can shift it while the clip plays.
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];

    // Must be worked out before mCurrentItemIndex is set below: -1 there means that nothing was on
    // air, and playbackHasFinished puts it back to -1.
    const bool scheduledStart = mCurrentItemIndex == -1 || clip->isStartingAPlaylist();

    mStatus = _s.player.isPaused() ? kDocumentPausedOrCued : kDocumentPlaying;
    clip->setIsPlaying(true);
    mCurrentItemIndex = row;
    mFileDuration = clip->duration();
    // The playlist's duration follows the clip now on air.
    computePlaylistDuration();
    // Posted after status, index and durations are in place, so whoever is told of the start reads
    // the new state.
    if (scheduledStart) {
        updatePlaylist();
        _s.notifications.post(kPlaylistDocumentStarted, this);
    }

    // Looks for the first listed action at or after the in-point; those before it are passed over
    // for this airing. With an in-point of 10 and actions at 4, 12 and 20, the index becomes 1. It
    // stays at -1 when nothing is left to run.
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
    // Kept for the later report, since by then mCurrentItemIndex holds this row and the question
    // could not be answered again.
    _pendingScheduledStart = scheduledStart;
}

// Clearing the pending clip before writing makes the start lines appear once per airing: a
// repeated report, or one for another clip, finds no match and returns.
void CVideoPlaylistDocument::itemHasReachedOutput(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];
    if (_pendingStartClip != clip) return;
    _pendingStartClip.reset();
    writeStartLines(clip, _pendingScheduledStart);
}

// The counterpart of itemHasReachedOutput. Both consume the same pending clip, so an airing gets
// either its start lines or this line, whichever report comes first.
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
    // Cleared whichever clip it named, so that a mark left from an earlier request cannot suppress
    // the line of a later start.
    _scheduledStartLogged.reset();
    if (scheduledStart && !logged) _s.asRunLog.logScheduledStart(displayName());
    _s.asRunLog.logClipStart(displayName(), clip->filename(), clip->shouldOverlayLogo() ? clip->logoPath() : QString(),
                             metadataOf(*clip));
}

// mCurrentItemIndex is left on this clip, so a clip that follows it directly does not count as a
// scheduled start unless it is marked as starting a playlist.
void CVideoPlaylistDocument::itemHasFinishedPlayingBack(const PlayoutClipPtr& item) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];
    // Without this, a late output report could write a start line for a clip that is already over.
    if (_pendingStartClip == clip) _pendingStartClip.reset();
    clip->setStartOffset(0);
    clip->setIsPlaying(false);
    // When the playlist cues instead of chaining, the selection moves to the clip that comes next,
    // if it has a row.
    if (mCue && !mChain) {
        const CPlaylistItemPtr next = nextItem(clip.get(), true, false);
        const int nextRow = rowOf(next.get());
        if (nextRow >= 0 && _view != nullptr) _view->selectRow(nextRow);
    }
}

// Changes the stored values alone; showDisplay has to follow for the view to see them.
void CVideoPlaylistDocument::resetDisplay() { _display = PlaybackDisplay{}; }

void CVideoPlaylistDocument::playbackHasFinished() {
    _pendingStartClip.reset();
    // Named as its sender: the scheduler heeds only the playlist it scheduled.
    _s.notifications.post(kPlaylistDocumentHasFinish, this);
    // With the file gone, a playlist that has ended leaves no position to resume from.
    erasePositionCacheFile();
    resetDisplay();
    showDisplay();
    mItemPosition = 0;
    mPlaylistPosition = 0;
    mStatus = kDocumentStopped;
    // Makes the next clip to start count as a scheduled start.
    mCurrentItemIndex = -1;
    if (_s.defaults.boolean(kUpdateStartTimesWhilePlaying))
        updateItemsStartTimesAtClipIndex(static_cast<int>(mPlaylistArray.size()), true, 0);
    updatePlaylist();
}

void CVideoPlaylistDocument::itemPositionHasChanged(const PlayoutClipPtr& item, double x) {
    const int row = rowOf(item.get());
    if (row < 0) return;
    const CPlaylistItemPtr clip = mPlaylistArray[static_cast<std::size_t>(row)];

    // Playlist counters make sense only if playback runs on after this clip. Otherwise the clip is
    // treated as the whole: the playlist position is then x itself. For a clip that starts 90 into
    // a chained playlist, x = 12 gives 102.
    const int32_t mode = clip->playbackMode();
    const bool wholePlaylist = mode == kClipEndNextClip || (mode == kClipEndFollowPlaylist && mChain);
    mItemPosition = x;
    mPlaylistPosition = wholePlaylist ? startInPlaylist(timingsOf(mPlaylistArray), static_cast<std::size_t>(row)) + x : x;

    // A duration of zero gives a progress of 0 instead of a division by zero.
    _display.itemProgress = static_cast<float>(mFileDuration > 0 ? mItemPosition / mFileDuration : 0.0);
    _display.playlistProgress = static_cast<float>(mPlaylistDuration > 0 ? mPlaylistPosition / mPlaylistDuration : 0.0);

    // Compared with the position last shown, not the last reported one, so small moves add up
    // until they cross a step. Going from 1.00 to 1.05 updates the counters.
    if (roundToUnit(mItemPosition, kCounterUnit) != roundToUnit(mOldItemPosition, kCounterUnit)) {
        const double itemRemaining = mFileDuration - mItemPosition;
        const double playlistRemaining = wholePlaylist ? mPlaylistDuration - mPlaylistPosition : itemRemaining;
        _display.itemElapsed = static_cast<float>(mItemPosition);
        _display.itemRemaining = static_cast<float>(itemRemaining);
        _display.playlistElapsed = static_cast<float>(mPlaylistPosition);
        _display.playlistRemaining = static_cast<float>(playlistRemaining);
        // The left counter shows elapsed time as a negative number, the right one the time
        // remaining. At 12 in a clip of 60 they read -12 and 48; mode 1 switches either to the
        // playlist's figures.
        _display.leftCounter = static_cast<float>(mLeftCounterMode == 1 ? -mPlaylistPosition : -mItemPosition);
        _display.rightCounter = static_cast<float>(mRightCounterMode == 1 ? playlistRemaining : itemRemaining);
        mOldItemPosition = mItemPosition;
    }
    showDisplay();

    // After a write at 3, the next comes once the position passes 8. A position below the last
    // written one, as when another clip begins, is written at once.
    if (mItemPosition > mPreviousItemPosition + kRestartWriteInterval || mItemPosition < mPreviousItemPosition) {
        saveCurrentRestartItemIndex(mCurrentItemIndex, mItemPosition);
        mPreviousItemPosition = mItemPosition;
    }

    // At most one action runs per report. Several that are due together run on successive reports,
    // in list order.
    if (_nextActionIndex >= 0) {
        const std::optional<TimedAction> action = actionAt(*clip, _nextActionIndex);
        if (!action) {
            // The list can have become shorter since the index was set, which ends the actions for
            // this airing.
            _nextActionIndex = -1;
        } else if (action->time <= x + clip->inPoint()) {
            // x counts from the in-point, so the in-point is added before comparing: with an
            // in-point of 10, an action at 12 runs once x reaches 2. It is logged even when there
            // is no actions manager to run it.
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
    // An empty path means that this document keeps no restart position.
    if (_positionCacheFilePath.isEmpty()) return;
    const CPlaylistItemPtr clip = objectAtIndex(index);
    // The clip's path goes in beside its row, so that a resume can still identify the clip after
    // the rows have changed.
    writeRestartPositionFile(_positionCacheFilePath, filePath(), index, time, clip != nullptr ? clip->path() : QString());
}

// Returns true only if the document is no longer stopped after the start was asked for, so a
// caller can tell a refused start from a resumed one.
bool CVideoPlaylistDocument::resumePlayback(const RestartPosition& position) {
    std::vector<ResumeCandidate> rows;
    rows.reserve(mPlaylistArray.size());
    for (const CPlaylistItemPtr& c : mPlaylistArray) rows.push_back({c->path(), c->duration()});
    const double fps = getFramesPerSecond();
    // The last argument is the length of one frame, 0.02 at 50 frames per second; an unknown rate
    // falls back to 0.04.
    const ResumeChoice choice = chooseResumeRow(position, rows, fps > 0 ? 1.0 / fps : kCounterUnit);
    // No row to play at all, as opposed to a clip that was not found, which still starts the
    // playlist and is only reported.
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

}  // namespace playout
