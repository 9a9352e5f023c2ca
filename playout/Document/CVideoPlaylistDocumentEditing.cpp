// The editing of a playlist document above its two primitives: files, folders and dropped
// playlists, the pasteboard, drag and drop, shuffle, replace, reveal, the missing-clip check, and
// the values its table shows by column. Main thread; the clip array changes only through the
// primitives or under the playlist lock.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

#include "CTimeCodeFormatter.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "PlaylistArtwork.h"
#include "PlaylistPasteboard.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Reveal.h"

namespace playout {

// Shared by all documents. Holds the row last put on a pasteboard if it was a single one, and -1
// if there were several or none, or after a drop within the same document. It is a row of
// currentDraggingSource and means nothing for another document.
int CVideoPlaylistDocument::moveRow = -1;
// Where the next file of a running addition goes. When the run ends it stands just past the last
// clip added.
int CVideoPlaylistDocument::addedIndex = 0;
// A QPointer turns null when its document is destroyed, so a drag that outlives its source is
// handled as one from elsewhere.
QPointer<CVideoPlaylistDocument> CVideoPlaylistDocument::currentDraggingSource;

namespace {

const QString kDefaultShouldOverlayLogo = QStringLiteral("Default Should Overlay Logo");
const QString kUpdateStartTimesWhilePlaying = QStringLiteral("Update Start Times While Playing");

void ok(platform::alerts::Presenter& alerts, platform::alerts::AlertStyle style, const QString& title,
        const QString& text) {
    platform::alerts::Alert alert;
    alert.style = style;
    alert.title = title;
    alert.text = text;
    alert.buttons = {QStringLiteral("OK")};
    alerts.present(alert);
}

// Names that differ only in case are ordered by a second, case-sensitive comparison, so the result
// does not depend on the order the folder lists them in: "A.mov" comes before "a.mov".
bool caseInsensitiveLess(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// The files under the paths, in order, folders by their entries in name order, depth first. Each
// folder is entered once (by device and inode), so a link to an ancestor ends there.
void collectFiles(const QStringList& paths, std::set<std::pair<quint64, quint64>>& entered, QStringList& files) {
    // Paths that are not folders are passed on unchecked, and one given twice is listed twice;
    // whether it can be a clip is decided later by setFile.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            files.append(path);
            continue;
        }
        struct stat st {};
        // stat follows links, so a linked folder is known by the identity of its target. A folder
        // that cannot be examined is skipped, and one reached by two routes contributes its files
        // at the first.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (!entered.insert({static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)}).second) continue;
        // Left unsorted because the order comes from caseInsensitiveLess just below.
        QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                 QDir::Unsorted);
        std::sort(names.begin(), names.end(), caseInsensitiveLess);
        QStringList children;
        for (const QString& name : names) children.append(QDir(path).filePath(name));
        collectFiles(children, entered, files);
    }
}

}  // namespace

// ---------------------------------------------------------------- files, folders, playlists

bool CVideoPlaylistDocument::addFileToPlaylist(const QString& path, int index) {
    // Resolved first, so that an alias to a playlist file is recognised by the extension of its
    // target.
    const QString resolved = CPlaylistItem::resolveAliasPath(path);
    // True here means that the path was a playlist file, even if no clip came out of it. Such a
    // file must not go on to be tried as a clip.
    if (addDroppedPlaylist(resolved, index)) return true;
    const CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
    // Nothing has been inserted yet, so a file that cannot be a clip leaves the playlist as it
    // was.
    if (!clip->setFile(resolved, false)) return false;
    clip->setDocument(_self);
    clip->setShouldOverlayLogo(_s.defaults.boolean(kDefaultShouldOverlayLogo));
    {
        // The index is clamped under the same lock as the insertion, since it depends on the size
        // at that moment. A negative index inserts at the front, one past the end appends.
        std::lock_guard lock(_playlistArrayLock);
        index = std::clamp(index, 0, static_cast<int>(mPlaylistArray.size()));
        mPlaylistArray.insert(mPlaylistArray.begin() + index, clip);
    }
    // A clip inserted at or before the current one pushes it down a row. With row 3 current,
    // inserting at 3 makes it 4, while inserting at 4 leaves it alone. The modification steps are
    // left to the caller, so a batch can run them once.
    if (mCurrentItemIndex >= 0 && mCurrentItemIndex >= index) ++mCurrentItemIndex;
    updateClipsCount();
    mHasPlaylist = true;
    return true;
}

// Gives the user interface a turn between two units of work and tells whether to go on. Events can
// edit or close the document in here, so callers must not carry row assumptions across the call.
// Without a progress callback no events are processed and the work cannot be stopped.
bool CVideoPlaylistDocument::longWorkStep(int done, int total) {
    if (!_longWorkProgress) return true;
    const bool goOn = _longWorkProgress(done, total);
    QCoreApplication::processEvents();
    // Read after the events were processed, because one of them may have closed the document.
    return goOn && !_closed;
}

void CVideoPlaylistDocument::addFilesAndDirectoriesToPlaylist(const QStringList& paths, int index) {
    std::set<std::pair<quint64, quint64>> entered;
    QStringList files;
    collectFiles(paths, entered, files);
    addedIndex = index;
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        // Stopping leaves the files added so far in the playlist.
        if (!longWorkStep(i, total)) break;
        // The growth of the array tells how far to advance. At index 4, a playlist file with 12
        // clips puts the next file at 16, a plain clip puts it at 5, and an unreadable playlist
        // adds nothing.
        const std::size_t before = mPlaylistArray.size();
        if (addFileToPlaylist(files[i], addedIndex))
            // A playlist file brings all of its clips: the next file goes after the last of them.
            addedIndex += static_cast<int>(mPlaylistArray.size() - before);
    }
    // Reported after an early stop too, so the progress display reaches its end either way.
    if (_longWorkProgress) _longWorkProgress(total, total);
}

// The result says whether the path was a playlist file, not whether clips were added. Only false
// lets addFileToPlaylist treat it as a media file. The extension is compared with its case.
bool CVideoPlaylistDocument::addDroppedPlaylist(const QString& path, int index) {
    if (QFileInfo(path).suffix() != kPlaylistExtension) return false;
    platform::plist::Value root;
    try {
        root = platform::plist::readFile(QFile::encodeName(path).toStdString());
    } catch (const platform::plist::Error&) {
        // An unreadable playlist is still a playlist, so it is consumed without adding anything.
        return true;
    }
    const platform::plist::Dictionary* dict = root.ifDictionary();
    if (dict == nullptr) return true;
    // The keys count up from 0 and the first gap ends the list: with "Clip 0", "Clip 1" and "Clip
    // 3", two clips are added. Adding n to the index keeps their order.
    for (int n = 0;; ++n) {
        const platform::plist::Value* entry = dict->find("Clip " + std::to_string(n));
        if (entry == nullptr) break;
        const platform::plist::Dictionary* clipDict = entry->ifDictionary();
        if (clipDict == nullptr) break;
        const CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
        clip->setDocument(_self);
        clip->loadSettingsFromDict(*clipDict);
        addInClipsAtIndex(clip, index + n);
    }
    return true;
}

void CVideoPlaylistDocument::addInClips(const CPlaylistItemPtr& clip) {
    insertClip(clip, static_cast<int>(mPlaylistArray.size()));
}

void CVideoPlaylistDocument::addInClipsAtIndex(const CPlaylistItemPtr& clip, int index) { insertClip(clip, index); }

// ---------------------------------------------------------------- pasteboard

bool CVideoPlaylistDocument::pasteRows(const QMimeData& pasteboard) {
    // Without readable clip data nothing is changed and the document is not marked as edited.
    const std::optional<std::vector<platform::plist::Dictionary>> dicts = pasteboard::readClips(pasteboard);
    if (!dicts) return false;
    // Read before the first insertion, whose modification steps deselect the rows.
    const QList<int> selected = _view != nullptr ? _view->selectedRows() : QList<int>();
    // Pasted clips go below the lowest selected row: with rows 2 and 5 selected, they land at 6, 7
    // and so on. Without a selection, -1 sends them to the end.
    int next = selected.isEmpty() ? -1 : *std::max_element(selected.begin(), selected.end()) + 1;
    for (const platform::plist::Dictionary& dict : *dicts) {
        const CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
        clip->setDocument(_self);
        clip->loadSettingsFromDict(dict);
        clip->initializeClip(true, true);
        if (next < 0) {
            addInClips(clip);
        } else {
            addInClipsAtIndex(clip, next);
            ++next;
        }
    }
    markEdited();
    return true;
}

// Every row is checked before anything is written, so one locked clip refuses the whole drag and
// leaves the pasteboard and moveRow untouched. copyRows has no such check, which lets locked clips
// be copied.
bool CVideoPlaylistDocument::writeRowsToPasteboard(const QList<int>& rows, QMimeData& pasteboard) {
    for (int row : rows) {
        const CPlaylistItemPtr clip = objectAtIndex(row);
        if (clip != nullptr && clip->isLocked()) {
            ok(_s.alerts, platform::alerts::AlertStyle::Warning, QStringLiteral("Locked item"),
               QStringLiteral("You cannot drag a playing or locked item."));
            return false;
        }
    }
    copyRows(rows, pasteboard);
    return true;
}

void CVideoPlaylistDocument::copyRows(const QList<int>& rows, QMimeData& pasteboard) {
    // Rows without a clip are left out of all three lists, which keeps them the same length and in
    // the same order.
    QList<int> written;
    std::vector<platform::plist::Dictionary> dicts;
    QStringList paths;
    for (int row : rows) {
        const CPlaylistItemPtr clip = objectAtIndex(row);
        if (clip == nullptr) continue;
        written.append(row);
        platform::plist::Dictionary dict;
        clip->saveSettingsToDict(dict);
        dicts.push_back(std::move(dict));
        paths.append(clip->path());
    }
    pasteboard::writeRows(pasteboard, written);
    pasteboard::writeClips(pasteboard, dicts);
    pasteboard::writeFileNames(pasteboard, paths);
    // Only a single row can be moved within its own document; for several, -1 makes acceptDrop
    // refuse the drop there, while another document still takes the clips.
    moveRow = written.size() == 1 ? written.front() : -1;
    currentDraggingSource = this;
}

// ---------------------------------------------------------------- drag and drop

Qt::DropAction CVideoPlaylistDocument::validateDrop(const QMimeData& pasteboard, int row, bool ontoRow,
                                                    bool copyOnly) const {
    // Clips from this document move, or copy on request, and must land between rows and not at the
    // row they came from. Clips from another document and files are offered as a copy.
    const bool clips = pasteboard.hasFormat(pasteboard::kPlaylistItemsDragInfoType);
    if (clips && currentDraggingSource == this) {
        if (row == moveRow || ontoRow) return Qt::IgnoreAction;
        return copyOnly ? Qt::CopyAction : Qt::MoveAction;
    }
    if (clips || !pasteboard::readFileNames(pasteboard).isEmpty()) return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool CVideoPlaylistDocument::acceptDrop(const QMimeData& pasteboard, int row, bool copyOnly) {
    if (pasteboard.hasFormat(pasteboard::kPlaylistItemsDragInfoType)) {
        // A drop from the same document works on the row itself and does not read the clips from
        // the pasteboard, so a moved clip stays the same object.
        if (currentDraggingSource == this) {
            if (moveRow < 0) return false;
            const bool deposited = didDepositRow(moveRow, row, copyOnly);
            playlistHasBeenModified();
            // Forgotten once the drop is handled, so that clipDraggedToTrash cannot remove
            // whatever clip now stands in that row.
            moveRow = -1;
            if (deposited) markEdited();
            return deposited;
        }
        const std::optional<std::vector<platform::plist::Dictionary>> dicts = pasteboard::readClips(pasteboard);
        if (!dicts) return false;
        for (const platform::plist::Dictionary& dict : *dicts) {
            const CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
            clip->setDocument(_self);
            clip->loadSettingsFromDict(dict);
            // A negative row appends. Otherwise the row advances with each clip, so three clips
            // dropped at row 2 land at 2, 3 and 4 in their original order.
            if (row < 0) {
                addInClips(clip);
            } else {
                clip->initializeClip(true, true);
                addInClipsAtIndex(clip, row);
                ++row;
            }
        }
        markEdited();
        return true;
    }
    QStringList paths = pasteboard::readFileNames(pasteboard);
    if (paths.isEmpty()) return false;
    const int count = static_cast<int>(mPlaylistArray.size());
    if (row < 0 || row > count) row = count;
    // Dropped files go in by path order, whatever order the pasteboard lists them in.
    std::sort(paths.begin(), paths.end(), caseInsensitiveLess);
    addFilesAndDirectoriesToPlaylist(paths, row);
    // Run once for the whole batch, as addFileToPlaylist does not do it.
    playlistHasBeenModified();
    markEdited();
    return true;
}

// The target is a gap as seen before the move, so it has to be corrected once the clip is taken
// out. The result is false when nothing changed.
bool CVideoPlaylistDocument::didDepositRow(int from, int to, bool isACopy) {
    if (from < 0 || to < 0) return false;
    // This pointer keeps the clip alive between its removal and its insertion.
    CPlaylistItemPtr clip = objectAtIndex(from);
    if (clip == nullptr) return false;
    if (isACopy) {
        clip = clip->copy();
        if (clip == nullptr) return false;
    } else {
        // Removal refused (the clip is locked): nothing moves, no clip stands twice.
        const std::size_t before = mPlaylistArray.size();
        removeClipAtIndex(from);
        if (mPlaylistArray.size() == before) return false;
        // Taking out a row above the target shifts the target up by one: moving row 1 to 4 inserts
        // at 3, while moving row 4 to 1 needs no change. A drop past the last row is brought back
        // by the clamp below.
        if (to < static_cast<int>(before) && from < to) --to;
    }
    const int count = static_cast<int>(mPlaylistArray.size());
    if (to > count) to = count;
    addClipToPlaylist(clip, to);
    playlistHasBeenModified();
    return true;
}

void CVideoPlaylistDocument::clipDraggedToTrash() {
    // Applies to a single dragged row; after a drag of several, moveRow is -1 and nothing is
    // removed.
    if (moveRow >= 0) removeClipAtIndex(moveRow);
}

// ---------------------------------------------------------------- shuffle and sort

void CVideoPlaylistDocument::followCurrentClip(const PlayoutClip* current) {
    // Called after a reordering with the clip that was current before it. With none, the index
    // keeps its value, so an idle playlist stays at -1.
    if (current != nullptr) mCurrentItemIndex = rowOf(current);
}

// A caller can pass its own number source to get a repeatable order; otherwise a generator seeded
// from the clock is used.
void CVideoPlaylistDocument::randomize(std::function<unsigned()> random) {
    if (!random) {
        // Held by a shared pointer so that copies of the function go on in one sequence and do not
        // each repeat it.
        auto engine = std::make_shared<std::mt19937>(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()));
        random = [engine] { return static_cast<unsigned>((*engine)()); };
    }
    const std::size_t n = mPlaylistArray.size();
    if (n > 0) {
        // Taken before the swaps, because afterwards the index points to a different clip.
        const CPlaylistItemPtr current = objectAtIndex(mCurrentItemIndex);
        {
            std::lock_guard lock(_playlistArrayLock);
            // Three random swaps per clip, so 30 for a playlist of 10; a pair that names the same
            // row twice is left out. The lock covers the whole shuffle, so no half-shuffled order
            // is seen by those who take it.
            for (std::size_t i = 0; i < 3 * n; ++i) {
                const std::size_t a = random() % n;
                const std::size_t b = random() % n;
                if (a != b) std::swap(mPlaylistArray[a], mPlaylistArray[b]);
            }
        }
        followCurrentClip(current.get());
    }
    markEdited();
    playlistHasBeenModified();
}

// Clips with equal start time codes keep their relative order. Marking the document as edited and
// refreshing the table are left to the caller.
void CVideoPlaylistDocument::sortByStartTimeCode() {
    const CPlaylistItemPtr current = objectAtIndex(mCurrentItemIndex);
    {
        std::lock_guard lock(_playlistArrayLock);
        std::stable_sort(mPlaylistArray.begin(), mPlaylistArray.end(),
                         [](const CPlaylistItemPtr& a, const CPlaylistItemPtr& b) {
                             return a->compareStartTimeCodes(*b) < 0;
                         });
    }
    followCurrentClip(current.get());
}

// ---------------------------------------------------------------- context menu

void CVideoPlaylistDocument::replaceClipAction() {
    // The clicked row decides only where the panel opens; the clips replaced are those that were
    // selected before it was shown.
    const CPlaylistItemPtr last = objectAtIndex(mLastClickedRow);
    const QList<int> rows = _view != nullptr ? _view->selectedRows() : QList<int>();
    const QFileInfo lastFile(last != nullptr ? last->path() : QString());
    const QString chosen =
        _replaceOpenPanel ? _replaceOpenPanel(last != nullptr ? lastFile.absolutePath() : QString(), lastFile.fileName())
                          : QString();
    // An empty choice covers both a cancelled panel and a document that has no panel set.
    if (chosen.isEmpty()) return;
    // The file is checked once, outside the lock, where its alert may show; a file that cannot be
    // a clip changes nothing.
    if (!CPlaylistItem::create(_clipServices)->setFile(chosen, true)) return;
    // Gathered as clips instead of rows, so the loop below does not depend on their positions.
    std::vector<CPlaylistItemPtr> targets;
    for (int row : rows)
        if (const CPlaylistItemPtr clip = objectAtIndex(row)) targets.push_back(clip);
    for (const CPlaylistItemPtr& clip : targets) {
        // Taken anew for each clip, so the lock is not held across all the files. Whether a clip
        // is locked is asked under it, since that can change during the loop.
        std::lock_guard lock(_playlistArrayLock);
        if (clip->isLocked()) continue;
        clip->setFilename(QString());
        if (clip->setFile(chosen, false)) clip->setDocument(_self);
    }
    playlistHasBeenModified();
}

void CVideoPlaylistDocument::revealInFinderAction() {
    // Works on the row last clicked, not on the selection.
    const CPlaylistItemPtr clip = objectAtIndex(mLastClickedRow);
    if (clip == nullptr) return;
    platform::files::revealInFileManager(clip->path());
}

// A click outside the rows keeps the earlier row but disables the row items, so their actions are
// not offered for a clip that was not clicked. An offline clip becomes the clicked row, with the
// items disabled as well.
void CVideoPlaylistDocument::setLastClickedRow(int row) {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip != nullptr) mLastClickedRow = row;
    _rowItemsEnabled = clip != nullptr && !clip->isOffline();
}

// ---------------------------------------------------------------- missing clips

bool CVideoPlaylistDocument::updatePlaylistAndCheckForMissingClips() {
    // An empty playlist has nothing missing and passes.
    if (mPlaylistArray.empty()) {
        playlistHasBeenModified();
        return true;
    }
    int firstFailing = -1;
    // A copy of the list, because longWorkStep processes events that may edit the array during the
    // loop.
    const std::vector<CPlaylistItemPtr> clips = mPlaylistArray;
    const int total = static_cast<int>(clips.size());
    for (int i = 0; i < total; ++i) {
        if (!longWorkStep(i, total)) break;
        // Checking goes on after a failure, so the later clips are verified too; the first failing
        // one is remembered for the selection.
        if (!clips[static_cast<std::size_t>(i)]->verifyClip() && firstFailing < 0) firstFailing = i;
    }
    if (_longWorkProgress) _longWorkProgress(total, total);
    playlistHasBeenModified();
    if (firstFailing < 0) return true;
    // Looked up again by clip, since its row may have changed during the check. If the clip has
    // been removed there is no row to select, but the result is still false.
    const int row = rowOf(clips[static_cast<std::size_t>(firstFailing)].get());
    if (_view != nullptr && row >= 0) _view->selectRow(row);
    return false;
}

void CVideoPlaylistDocument::checkForMissingClips() {
    if (updatePlaylistAndCheckForMissingClips())
        ok(_s.alerts, platform::alerts::AlertStyle::Informational, QStringLiteral("Everything is OK!"),
           QStringLiteral("No missing or invalid clips were found in this playlist."));
    else
        ok(_s.alerts, platform::alerts::AlertStyle::Warning, QStringLiteral("Invalid/missing Clips Found!"),
           QStringLiteral("Some clips are missing or invalid in this playlist."));
}

// ---------------------------------------------------------------- the table's values

int CVideoPlaylistDocument::statusImageIndex(int row) const {
    // The result is a position in statusImageNames(), so these numbers depend on the order of that
    // list; -1 means no picture. Playing comes before locked, and locked before the end mode, so a
    // playing clip shows its playback state even if it is locked.
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip == nullptr || mShowThumbnails) return -1;
    if (clip->isPlaying()) {
        // Whether the clip is held is asked of the player, as the clip itself only knows that it
        // is on air.
        const int32_t status = _s.player.status();
        return status == kVideoPlayerStatusPaused || status == kVideoPlayerStatusCued ? 2 : 0;
    }
    if (clip->isLocked()) return 1;
    switch (clip->playbackMode()) {
    case kClipEndStop: return 7;
    case kClipEndHoldLastFrame: return 4;
    case kClipEndNextClip: return 6;
    case kClipEndLoop: return 5;
    default: return -1;
    }
}

// An unknown column and a row without a clip both give an empty value, which the table shows as a
// blank cell.
QVariant CVideoPlaylistDocument::objectValueForTableColumn(const QString& identifier, int row) const {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip == nullptr) return {};
    if (identifier == QLatin1String("Thumbnail")) return mShowThumbnails ? QVariant(clip->thumbnail()) : QVariant();
    if (identifier == QLatin1String("Status")) {
        const int index = statusImageIndex(row);
        return index >= 0 ? QVariant(playlistArtwork(statusImageNames().at(index))) : QVariant();
    }
    // This column receives the row number as text, not the file's name.
    if (identifier == QLatin1String("Filename")) return QString::number(row);
    if (identifier == QLatin1String("AutoStartTC")) return clip->startTimeCode();
    if (identifier == QLatin1String("StartTime")) {
        // An absolute start time of 0 counts as not set and falls through to the planned one,
        // which is the clip's offset plus the playlist's start: 90 in a playlist starting at 36000
        // gives 36090.
        if (_s.defaults.boolean(kUpdateStartTimesWhilePlaying) && clip->absoluteStartTimeInPlaylist() != 0)
            return clip->absoluteStartTimeInPlaylist();
        return clip->startTimeInPlaylist() + _absoluteStartTime;
    }
    if (identifier == QLatin1String("Logo")) return clip->shouldOverlayLogo();
    if (identifier == QLatin1String("LogoFilename")) {
        const QString logo = clip->overlayLogoPath();
        return logo.isEmpty() ? QString() : QFileInfo(logo).fileName();
    }
    return {};
}

// The change is made under the playlist lock; marking, start times and the table refresh follow
// after its release.
void CVideoPlaylistDocument::setObjectValueForTableColumn(const QVariant& value, const QString& identifier, int row) {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip == nullptr) return;
    bool reload = false;
    {
        std::lock_guard lock(_playlistArrayLock);
        if (identifier == QLatin1String("AutoStartTC")) {
            clip->setStartTimeCode(value.toDouble());
            // A new start code reorders the rows only when the playlist starts its clips by time
            // code. Otherwise it is just stored.
            if (mTimeCodeStart) {
                // Remembered as a clip because the sort moves rows; the loop after it finds the
                // clip's new row for mCurrentItemIndex.
                const CPlaylistItemPtr current =
                    mCurrentItemIndex >= 0 && static_cast<std::size_t>(mCurrentItemIndex) < mPlaylistArray.size()
                        ? mPlaylistArray[static_cast<std::size_t>(mCurrentItemIndex)]
                        : nullptr;
                std::stable_sort(mPlaylistArray.begin(), mPlaylistArray.end(),
                                 [](const CPlaylistItemPtr& a, const CPlaylistItemPtr& b) {
                                     return a->compareStartTimeCodes(*b) < 0;
                                 });
                if (current != nullptr) {
                    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
                        if (mPlaylistArray[i] == current) mCurrentItemIndex = static_cast<int32_t>(i);
                }
                reload = true;
            }
        } else if (identifier == QLatin1String("Logo")) {
            clip->setShouldOverlayLogo(value.toBool());
        } else if (identifier == QLatin1String("LogoFilename")) {
            clip->setOverlayLogoFilename(value.toString());
        } else {
            // An unknown column leaves before markEdited, so the document does not become edited
            // for nothing.
            return;
        }
    }
    markEdited();
    // Start times depend on the order of the rows, so they are worked out again before the table
    // is refreshed.
    if (reload) {
        updateItemsStartTimes();
        updatePlaylist();
    }
}

// Rows without a clip add nothing to the sum.
double CVideoPlaylistDocument::selectionDuration(const QList<int>& rows) const {
    double sum = 0;
    for (int row : rows)
        if (const CPlaylistItemPtr clip = objectAtIndex(row)) sum += clip->duration();
    return sum;
}

QString CVideoPlaylistDocument::selectionInfo(const QList<int>& rows) const {
    if (rows.isEmpty()) return {};
    CTimeCodeFormatter formatter;
    formatter.setFramesPerSecond(getFramesPerSecond());
    // Set so that a selection with no length still shows a time.
    formatter.setDisplayZero(true);
    const QString duration = formatter.stringForObjectValue(selectionDuration(rows));
    // The count is of the rows passed in, so a row without a clip is counted although it adds no
    // duration.
    if (rows.size() == 1) return QStringLiteral("Selection: %1 (1 item)").arg(duration);
    return QStringLiteral("Selection: %1 (%2 items)").arg(duration).arg(rows.size());
}

QString CVideoPlaylistDocument::toolTipForRow(int row) const {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    // No tool tip while thumbnails are shown, the same condition that leaves out the status
    // picture.
    if (clip == nullptr || mShowThumbnails) return {};
    return clip->toolTipString();
}

}  // namespace playout
