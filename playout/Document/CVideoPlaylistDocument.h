#pragma once
// A playlist document: one open playlist, its clips in order under the playlist lock, its settings
// (loop, chain, cue, timecode start, thumbnails, transport lock), the durations, positions and
// start times derived from the clips, the editing primitives, the close rules, and its side of
// playout: the transport, the starts by row and by position, the choice of the next clip that the
// engine asks for on its own threads, the controller timer's four reports, the counters, the timed
// actions, the restart-position file and the timecode auto-start.
//
// Threads: everything runs on the main thread except nextItem(), which engine threads call (and
// the main thread inside the controller's prepare, play and force switch). nextItem() holds the
// playlist lock for its whole search and takes no other lock inside it; it reads only the clip
// array, the loop and chain settings and the clips' identity, offline and valid flags. The main
// thread changes the array only under the playlist lock and reads it without. An engine thread
// reaches the document through a clip's reference to it (CPlaylistItem::clipDocument()) and holds
// that reference for the call: the document's destructor waits until no thread holds one, and a
// closed document answers no next clip.
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CPlaylistItem.h"
#include "DocumentServices.h"
#include "DocumentSheets.h"
#include "MovieExporter.h"
#include "PlayoutClip.h"
#include "PlaylistDocumentView.h"
#include "PlaylistFile.h"
#include "RestartPositionFile.h"
#include "platform/document/Document.h"

class CTimeCodeFormatter;
class QKeyEvent;

namespace platform::defaults {
class Defaults;
}
namespace platform::alerts {
class Presenter;
}
namespace platform::notify {
class NotificationCenter;
}

namespace playout {

class AsRunLog;
class CVideoPlayer;

// Document status.
enum : int32_t { kDocumentStopped = 0, kDocumentPausedOrCued = 1, kDocumentPlaying = 2 };

// The notifications a document posts.
inline const QString kPlaylistDocumentStarted = QStringLiteral("PlaylistDocumentStarted");
inline const QString kPlaylistDocumentHasFinish = QStringLiteral("PlaylistDocumentHasFinish");

class CVideoPlaylistDocument : public platform::document::Document, public ClipDocument {
    Q_OBJECT

public:
    struct Services {
        CVideoPlayer& player;
        platform::defaults::Defaults& defaults;
        AsRunLog& asRunLog;
        platform::notify::NotificationCenter& notifications;
        platform::alerts::Presenter& alerts;
        // The program's folder of restart-position files (see RestartPositionFile.h).
        QString cacheDirectory;
        TimeOfDaySource* timecodeSource = nullptr;
        ActionRunner* actionsManager = nullptr;
        MIDIClientRegistry* MIDIController = nullptr;
        // The application's frame rate (the controller's when empty).
        std::function<double()> framesPerSecond;
        // Local time of day in seconds, with the fraction of the second (the system clock's when empty).
        std::function<double()> timeOfDay;
        // The program's diagnostic lines (platform/appbase's when empty).
        std::function<void(const QString&)> diagnostic;
        // Closes the document (the document controller's close); a document closes only through it.
        std::function<void(CVideoPlaylistDocument*)> closeDocument;
    };

    explicit CVideoPlaylistDocument(Services services, QObject* parent = nullptr);
    ~CVideoPlaylistDocument() override;

    // ---- file ----
    // A playlist file (XML or binary property list) or, for a document that imports a text list,
    // the list's bytes. On failure nothing changes and *error says why.
    bool readFromData(const QByteArray& data, QString* error) override;
    // Always a playlist file (XML), also for a document imported from a text list.
    std::optional<QByteArray> dataForSaving(QString* error) const override;
    // A document imported from a text list is never written over the list.
    bool needsNewFileToSave() const override { return fileType() == kPlaylistTextType; }
    std::optional<QByteArray> dataRepresentationOfType(const QString& type, QString* error = nullptr) const;
    // Only the type "VideoPlaylistDocument"; the clips are appended to those there are.
    bool loadDataRepresentation(const QByteArray& data, const QString& type, QString* error = nullptr);
    void saveSettingsToDict(platform::plist::Dictionary& dict) const;
    // Each key optional; a missing one leaves its setting as it is.
    void loadSettingsFromDict(const platform::plist::Dictionary& dict);
    // What the clips the document makes from files take from the program; by default the
    // document's preferences, alerts, diagnostic lines and the controller's clip counter.
    void setClipServices(std::shared_ptr<const ClipServices> services) { _clipServices = std::move(services); }
    const std::shared_ptr<const ClipServices>& clipServices() const { return _clipServices; }
    // Makes this a document that reads text lists (the type "VideoPlaylistText").
    void setImportsTextList(bool on) { _importsTextList = on; }
    // The text list at `path`, one movie path a line; false when it cannot be read.
    bool loadASCIIPlaylist(const QString& path);
    bool loadASCIIPlaylistData(const QByteArray& bytes);
    // Writes "<display name>.txt" beside the playlist file: the name, then one row per clip.
    // Asks before replacing a file; a failure is told in an alert. True when written.
    bool exportPlaylistAsText();
    // Asks for a movie file (proposing the playlist file's name with the extension "mov") and
    // writes the clips there one after the other, each from its in point to its out point, through
    // the program's movie exporter (gMovieExporter) with its progress panel; the main thread's
    // event loop runs meanwhile. The written movie's file name, or an empty string when cancelled,
    // refused (an export is running, the destination is one of the clips) or failed.
    QString exportPlaylistAsMovie();
    // The save panel of the movie export (title, proposed file name -> chosen path, empty when
    // cancelled); a playlist is not exported as a movie without one.
    void setMovieSavePanel(MovieSavePanel panel) { _movieSavePanel = std::move(panel); }
    // The duration and missing clips of a playlist file without opening it (any thread).
    static double computePlaylistDuration(const QString& playlistPath, int32_t* missingClips,
                                          const PlaylistDurationContext& context) {
        return computePlaylistFileDuration(playlistPath, missingClips, context);
    }

    // ---- window ----
    static QString windowNibName() { return QStringLiteral("VideoPlaylistDocument"); }
    // The window was made: the settings shown, the timers started, the transport enabled when the
    // controller has a video device.
    void windowControllerDidLoadNib(PlaylistDocumentView* view);
    PlaylistDocumentView* view() const { return _view; }
    // The window's clip inspector drawer shown or hidden (the menu's and Ctrl+I's command).
    void toggleDrawer() {
        if (_view != nullptr) _view->toggleDrawer();
    }

    // ---- accessors ----
    int32_t status() const { return mStatus; }
    bool isPlaying() const { return mStatus != kDocumentStopped; }
    void setIsUsedByTheScheduler(bool used) { _isUsedByTheScheduler = used; }
    bool isUsedByTheScheduler() const { return _isUsedByTheScheduler; }
    // The clips, for the main thread (a copy of the array).
    std::vector<CPlaylistItemPtr> playlistArray() const { return mPlaylistArray; }
    void setPlaylistArray(std::vector<CPlaylistItemPtr> clips);
    bool lockPlayback() const { return mLockPlayback; }
    bool loop() const { return mLoop; }
    bool chain() const override { return mChain; }
    bool cue() const override { return mCue; }
    bool timeCodeStart() const { return mTimeCodeStart; }
    bool showThumbnails() const { return mShowThumbnails; }
    void setFrame(const QRectF& frame) { mFrame = frame; }
    QRectF frame() const { return mFrame; }
    double playlistDuration() const { return mPlaylistDuration; }
    double absoluteStartTime() const { return _absoluteStartTime; }
    void setLastOfflineClipPath(const QString& path) { _lastOfflineClipPath = path; }
    QString lastOfflineClipPath() const { return _lastOfflineClipPath; }
    bool closeHasBeenRequested() const { return _closeHasBeenRequested; }
    bool hasPlaylist() const { return mHasPlaylist; }
    void setHasOpenSheet(bool open) { _hasOpenSheet = open; }
    CPlaylistItemPtr objectAtIndex(int row) const;
    int numberOfRowsInTableView() const { return static_cast<int>(mPlaylistArray.size()); }
    int32_t currentItemIndex() const { return mCurrentItemIndex; }
    double itemPosition() const { return mItemPosition; }
    double playlistPosition() const { return mPlaylistPosition; }
    int32_t nextActionIndex() const { return _nextActionIndex; }
    int32_t leftCounterMode() const { return mLeftCounterMode; }
    int32_t rightCounterMode() const { return mRightCounterMode; }
    void setLeftCounterMode(int32_t mode);
    void setRightCounterMode(int32_t mode);
    const PlaybackDisplay& playbackDisplay() const { return _display; }
    QString positionCacheFilePath() const { return _positionCacheFilePath; }
    QString uuidString() const { return _uuidString; }
    bool isClosed() const { return _closed; }
    // The playlist lock (plain, not recursive): held around every change of the clip array.
    std::mutex& playlistArrayLock() const { return _playlistArrayLock; }

    // ---- settings (each also shows its check box) ----
    void setLoop(bool loop);
    void setCue(bool cue);
    void setChain(bool chain);
    void setTimeCodeStart(bool on);
    void setShowThumbnails(bool show);
    void setLockPlayback(bool locked);
    // Play, stop, pause, previous and next together (false while locked or without a video device).
    void setButtonsStatus(bool enabled);
    bool buttonsEnabled() const { return _buttonsEnabled; }
    void lockPlaybackCheckBoxHasChanged(bool on);
    void chainCheckBoxHasChanged(bool on);
    void cueCheckBoxHasChanged(bool on);
    void loopCheckBoxHasChanged(bool on);
    void showThumbnailsButtonPushed(bool on);
    void timeCodeStartCheckBoxHasChanged(bool on);

    // ---- durations, positions and lookups ----
    void computePlaylistDuration();
    double remainingTime() const;
    double remainingTimeWithoutOfflineClip() const;
    void setAbsoluteStartTime(double secondsSinceMidnight);
    void updateItemsStartTimes();
    void updateItemsStartTimesAtClipIndex(int index, bool resetPrevious, double offset);
    int findItemIndexInPlaylist(const PlayoutClip* clip) const;
    bool findPositionInPlaylist(double position, int* itemIndex, double* offset) const;
    int findEnclosingClipIndex(double timeOfDay, double* outOffset) const;

    // ---- editing (main thread) ----
    void insertClip(const CPlaylistItemPtr& clip, int index);
    void addClipToPlaylist(const CPlaylistItemPtr& clip, int index);
    void removeClipAtIndex(int index);
    void updateClipsCount();
    void playlistHasBeenModified() override;
    void redrawPlaylist() override;
    void updatePlaylist();

    // ---- editing: files, folders, dropped playlists, pasteboard, drag and drop, shuffle, replace,
    // reveal and the missing-clip check (CVideoPlaylistDocumentEditing.cpp; main thread) ----
    // A movie file (or a playlist file, whose clips are added) at `index`; false when the file
    // could not become a clip.
    bool addFileToPlaylist(const QString& path, int index);
    // Files in the given order, folders by their entries in case-insensitive name order, depth
    // first, at consecutive rows from `index`; files that fail are skipped. Each folder is entered
    // once. Under the long-work hook, clip by clip; cancelling keeps what was added.
    void addFilesAndDirectoriesToPlaylist(const QStringList& paths, int index);
    // A file whose extension is exactly "vpls": its clips "Clip 0", "Clip 1" ... inserted from
    // `index`. True for every such path, also when it holds no playlist.
    bool addDroppedPlaylist(const QString& path, int index);
    // The scripting accessors: insert with the missing-file check and the modification steps.
    void addInClips(const CPlaylistItemPtr& clip);
    void addInClipsAtIndex(const CPlaylistItemPtr& clip, int index);
    // Clips from the pasteboard form "PlaylistItemsDragInfoType": after the selected row, else at
    // the end. False when the pasteboard holds none (or they do not parse).
    bool pasteRows(const QMimeData& pasteboard);
    // The drag source: false (after the "Locked item" alert) when a dragged clip is locked.
    bool writeRowsToPasteboard(const QList<int>& rows, QMimeData& pasteboard);
    // Row numbers, clip dictionaries and file names of the rows.
    void copyRows(const QList<int>& rows, QMimeData& pasteboard);
    // What a drop at `row` (between rows, or onto it) would do: Qt::IgnoreAction, copy or move.
    // `copyOnly`: the source allows only copying (Ctrl held in this document's own drag).
    Qt::DropAction validateDrop(const QMimeData& pasteboard, int row, bool ontoRow, bool copyOnly) const;
    bool acceptDrop(const QMimeData& pasteboard, int row, bool copyOnly);
    // Deposits the clip at `from` at `to` (a copy gets a fresh unique index); false when refused.
    bool didDepositRow(int from, int to, bool isACopy);
    // Removes the clip of the single dragged row (no drag of the table ends so; kept for the
    // drag protocol).
    void clipDraggedToTrash();
    // Exchanges 3 x n pairs drawn from `random` (seeded from the time when empty).
    void randomize(std::function<unsigned()> random = {});
    // Sorts by start timecode; the current index follows the clip it named.
    void sortByStartTimeCode();
    // The open panel of replaceClipAction(): start folder, preselected file name -> chosen file,
    // empty when cancelled.
    using OpenPanel = std::function<QString(const QString& folder, const QString& fileName)>;
    void setReplaceOpenPanel(OpenPanel panel) { _replaceOpenPanel = std::move(panel); }
    void replaceClipAction();
    void revealInFinderAction();
    // The row of the last context-menu click; the two row items' enabling follows it.
    void setLastClickedRow(int row);
    int32_t lastClickedRow() const { return mLastClickedRow; }
    bool rowItemsEnabled() const { return _rowItemsEnabled; }
    // Verifies every clip; false (the first failing row selected) when one failed.
    bool updatePlaylistAndCheckForMissingClips();
    void checkForMissingClips();
    // Long work: called before each clip with the count done and the total; false cancels. The
    // event loop turns between clips.
    using LongWorkProgress = std::function<bool(int done, int total)>;
    void setLongWorkProgress(LongWorkProgress progress) { _longWorkProgress = std::move(progress); }

    // ---- the table's data source (by column identifier) ----
    QVariant objectValueForTableColumn(const QString& identifier, int row) const;
    // Under the playlist lock.
    void setObjectValueForTableColumn(const QVariant& value, const QString& identifier, int row);
    // 0..7 into the status images, -1 for none (thumbnails shown, or nothing to show).
    int statusImageIndex(int row) const;
    double selectionDuration(const QList<int>& rows) const;
    QString selectionInfo(const QList<int>& rows) const;
    QString toolTipForRow(int row) const;
    // The program's preferences, and a line to its diagnostic log.
    platform::defaults::Defaults& defaults() const { return _s.defaults; }
    void systemLog(const QString& line) const { diagnostic(line); }

    // The drag state shared by every document (main thread).
    static int moveRow;
    static int addedIndex;
    static QPointer<CVideoPlaylistDocument> currentDraggingSource;

    // ---- the clip cell's data source ----
    bool getIsPlaying(int row) const;
    bool getIsPaused() const;
    double getFramesPerSecond() const;
    bool getShowThumbnails() const { return mShowThumbnails; }
    int32_t getCurrentItemIndex() const { return mCurrentItemIndex; }

    // ---- closing ----
    // Whether the window may close now; asks through the alerts while playing.
    bool windowShouldClose();
    // The scheduler's close: stopped, and closed by checkForCloseTimer() once nothing holds it.
    void requestClose();
    // Withdraws a requested close that has not been carried out (the scheduler needs the playlist
    // again); a close already on its way is not stopped.
    void cancelCloseRequest();
    void checkForCloseTimer();
    bool isCheckForCloseTimerRunning() const { return _checkForCloseTimer.isActive(); }
    void windowWillClose();

    // ---- the as-run log, with this playlist's display name ----
    void writeStringToLog(const QString& message, bool isProblem);

    // ---- transport (main thread) ----
    void playButtonPushed();
    void stopButtonPushed();
    void pauseButtonPushed();
    void skipToNextButtonPushed();
    void skipToPreviousButtonPushed();
    void doubleClick(int clickedRow);
    void keyButtonPushed(bool on);
    void startSpecificItem(const PlayoutClip* clip);
    void stopPlayback();

    // ---- starting ----
    void startPlayback(int16_t index, double position, bool cue, bool scheduled);
    bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled);
    // A start from the clip's in point due at a moment while nothing is on air: the controller
    // prepares it ahead (CVideoPlayer::prerollItem), and startPlayback of the same clip, not
    // cued, at 0 then only starts the output. cancelPreroll lets go of a clip of this playlist
    // prepared so.
    bool prerollPlayback(int16_t index);
    void cancelPreroll();
    bool loadAsNextPlaylist();
    bool isLoadedAsNext() const;
    void clearLoadedAsNextPlaylist();
    // The engine has already taken a clip of this playlist to follow a clip of another playlist
    // on air (what was loaded as next has been pulled).
    bool isTakenAsNext() const;

    // ---- engine side (any thread) ----
    // The clip after `clip` that may play (neither offline nor invalid), or null: none when neither
    // `force` nor chain is on, when the clip is not in this playlist, or when the document closed.
    // After the last row the search goes on from row 0 only when both the loop setting and `loop`
    // are on, up to and including the clip's own row.
    CPlaylistItemPtr nextItem(const PlayoutClip* clip, bool force, bool loop) const;
    // A clip of the playlist whose file is gone (the next-clip search skipped it, or a start was
    // asked for it): offline, and logged as a missing clip once. Nothing for a clip whose file is
    // there. Main thread.
    void markClipMissing(const CPlaylistItemPtr& clip);
    // The same, for the controller's next-clip callback.
    PlayoutClipPtr nextPlayoutItem(const PlayoutClip* clip, bool force, bool loop) const override {
        return nextItem(clip, force, loop);
    }

    // ---- the controller timer's reports (main thread) ----
    void itemHasStartedPlayingBack(const PlayoutClipPtr& item) override;
    void itemHasFinishedPlayingBack(const PlayoutClipPtr& item) override;
    void playbackHasFinished() override;
    void itemPositionHasChanged(const PlayoutClipPtr& item, double newPosition) override;
    void itemHasReachedOutput(const PlayoutClipPtr& item) override;
    void itemPutOutNoFrame(const PlayoutClipPtr& item) override;

    // ---- restart-position file ----
    void saveCurrentRestartItemIndex(int index, double time);
    void erasePositionCacheFile();
    // Starts the clip a restart-position file names (not cued, not scheduled): the row that holds
    // its movie file nearest its stored row, at its stored position kept inside the clip; when no
    // row holds it, the first clip from its in point, with a diagnostic line. True when playing.
    bool resumePlayback(const RestartPosition& position);

    // ---- the actions sheet ----
    double valueOfCurrentPositionActionField() const override;
    void reloadActionTableView() override;
    void enableDisableActionsButton(bool rowSelected) override;

    // ---- MIDI: the buttons' notes and the notes received ----
    // The window's buttons by their MIDI number: 1 stop, 2 play, 3 pause, 4 previous, 5 next,
    // 6 chain, 7 loop, 8 timecode start, 9 key (0, 10 and 11 are stored but belong to no button).
    enum MIDIButton : int32_t {
        kMIDIStopButton = 1, kMIDIPlayButton, kMIDIPauseButton, kMIDISkipToPreviousButton, kMIDISkipToNextButton,
        kMIDIChainButton, kMIDILoopButton, kMIDITimeCodeStartButton, kMIDIKeyButton
    };
    // The window's sheets (none without a window).
    void setSheets(DocumentSheets* sheets) { _sheets = sheets; }
    DocumentSheets* sheets() const { return _sheets; }
    bool hasOpenSheet() const { return _hasOpenSheet; }
    // Opens the assignment sheet for button `button` (1 to 9) with its stored channel and note;
    // while it is open every received note only fills the sheet's fields. Refused while another
    // sheet is open.
    void assignMIDINoteToButton(int32_t button);
    void assignMIDINoteToStopButton() { assignMIDINoteToButton(kMIDIStopButton); }
    void assignMIDINoteToPlayButton() { assignMIDINoteToButton(kMIDIPlayButton); }
    void assignMIDINoteToPauseButton() { assignMIDINoteToButton(kMIDIPauseButton); }
    void assignMIDINoteToSkipToPreviousButton() { assignMIDINoteToButton(kMIDISkipToPreviousButton); }
    void assignMIDINoteToSkipToNextButton() { assignMIDINoteToButton(kMIDISkipToNextButton); }
    void assignMIDINoteToChainButton() { assignMIDINoteToButton(kMIDIChainButton); }
    void assignMIDINoteToLoopButton() { assignMIDINoteToButton(kMIDILoopButton); }
    void assignMIDINoteToTimeCodeStartButton() { assignMIDINoteToButton(kMIDITimeCodeStartButton); }
    void assignMIDINoteToKeyButton() { assignMIDINoteToButton(kMIDIKeyButton); }
    // The sheet's buttons: OK stores the fields for the button, clear stores 0 and 0 (both mark the
    // document edited), cancel stores nothing. Each closes the sheet.
    void okAssignMIDINote();
    void cancelAssignMIDINote();
    void clearMIDINote();
    int32_t MIDIAssignedButton() const { return mMIDIAssignedButton; }
    int32_t assignMIDIChannelField() const { return _assignMIDIChannelField; }
    int32_t assignMIDINoteField() const { return _assignMIDINoteField; }
    void setAssignMIDINoteFields(int32_t channel, int32_t note);
    int32_t buttonAssignedMIDIChannel(int32_t button) const;
    int32_t buttonAssignedMIDINote(int32_t button) const;
    // The clip drawer learns a note for its clips: until it is done no note runs a button or
    // starts a clip of this document.
    void setMIDILearning(bool learning) { _MIDILearning = learning; }
    // The MIDI input the document listens to; none when it has no MIDI.
    MIDIClientRegistry* MIDIController() const { return _s.MIDIController; }
    bool isMIDILearning() const { return _MIDILearning; }
    // The key button's state (the controller's alpha key).
    bool keyOn() const;

    // ---- sheets: adding clips ----
    // The open panel of movie files, from the "Path Prefix" folder.
    void addClip();
    // The panel's answer (empty when cancelled): each file a clip (a file that fails is left
    // out, its alert shown by the clip); appended without a selected row, else each initialised
    // and inserted at the selected row, in the panel's order.
    void openPanelDidEnd(const QStringList& paths);
    // The save panel of an offline clip ("Offline Clip" in the "Path Prefix" folder); its answer
    // (empty when cancelled) opens the duration sheet on the next turn of the event loop.
    void addOfflineClip();
    void addOfflineClipPanelDidEnd(const QString& path);
    void offlineClipSettingsButtonPushed();
    // A duration in seconds above 0 makes the clip (false, sheet open, for any other value).
    bool okOfflineClipSettingsButtonPushed(double seconds);
    void cancelOfflineClipSettingsButtonPushed();
    // ---- sheets: the playlist's start time ----
    void playlistSettingsButtonPushed();
    void okPlaylistSettingsButtonPushed(double absoluteStartTime);
    void cancelPlaylistSettingsButtonPushed();
    // ---- sheets: a clip's in and out points on the preview ----
    void configureButton(int row);
    // The row of the clip whose points or actions are being edited, wherever it moved since the
    // sheet opened; -1 when none.
    int configureButtonIndex() const { return rowOf(_configuredClip.get()); }
    // The in and out fields (seconds) and the preview's time scale.
    double configurationInField() const { return _configurationInField; }
    double configurationOutField() const { return _configurationOutField; }
    void setConfigurationFields(double inSeconds, double outSeconds);
    int32_t timeScale() const { return _timeScale; }
    // The configured clip's frame rate: the movie's time scale by its first video sample's
    // duration, as a whole number; 0 when the movie has no video sample (the formatter keeps its
    // own rate).
    int32_t configurationFramesPerSecond() const { return _configurationFramesPerSecond; }
    // The timecodes of the configuration and actions sheets (zero shown): at the configured
    // movie's frame rate, or at the document's (getFramesPerSecond()) for a movie without video.
    // The playlist table and the playout keep the document's rate.
    CTimeCodeFormatter timeCodeFormatterWithZero() const;
    void markInButtonPushed();
    void markOutButtonPushed();
    void clearInButtonPushed();
    void clearOutButtonPushed();
    void gotoInButtonPushed();
    void gotoOutButtonPushed();
    // False (after the "Incorrect in/out points!" alert, the sheet open) when less than 0.03 s
    // lies between the fields.
    bool okConfigurationAction();
    void cancelConfigurationAction();
    // Splits the configured clip at the preview's time: refused like OK, with no copy left.
    bool splitClipButtonPushed();
    bool saveAsDVFileButtonPushed();
    // A key typed into a preview of the window (a sheet's or the drawer's): while a clip's in and
    // out points are being set, "I"/"i" marks the in point and "O"/"o" the out point and answer
    // true, any other key false; while no clip is configured the key goes to the clip table (its
    // keys: Escape stops, space plays...) and the answer is false. True when the key was used.
    bool keyDown(QKeyEvent* event);
    void updateCurrentMovieTime();
    bool isUpdateTimerRunning() const { return _updateTimer.isActive(); }
    // ---- sheets: a clip's timed actions ----
    void editActions(int row);
    void addAction();
    void deleteAction(const QList<int>& selectedRows);
    void changeTimeActions(const QList<int>& selectedRows);
    void goToActionTime(const QList<int>& selectedRows);
    void okActionsSetting();
    void cancelActionsSetting();
    void setValueOfCurrentPositionActionField(double seconds);
    bool actionsButtonsEnabled() const { return _actionsButtonsEnabled; }
    bool isEditingActions() const { return _editingActions; }
    // The clip whose points or actions are being edited (the clip the sheet was opened for, not a
    // row: rows may move while it is open); null when none.
    CPlaylistItemPtr configuredClip() const { return _configuredClip; }

    // ---- timecode auto-start ----
    void prepareAutoStartMode();
    void stopAutoStartMode();
    void autoStartTimer();
    bool isAutoStartRunning() const { return mAutoStartTimer.isActive(); }

private:
    void diagnostic(const QString& line) const;
    // Applies a parsed playlist file: its settings, then its clips appended in order.
    void loadPlaylist(const platform::plist::Dictionary& root);
    double timeOfDayNow() const;
    void markEdited() { setEdited(true); }
    void markClean() { setEdited(false); }
    void showSettings();
    void showDisplay();
    void resetDisplay();
    int selectedRowOrFirst() const;
    int rowOf(const PlayoutClip* clip) const;
    void writeStartLines(const CPlaylistItemPtr& clip, bool scheduledStart);
    // The START line of a start the controller has taken.
    void logStart(const CPlaylistItemPtr& clip, bool scheduled);
    // The document is playing the clip at `index` after a start the controller took: logged, shown.
    void enterPlaying(const CPlaylistItemPtr& clip, int16_t index, bool scheduled);
    // startPlayback(); `cueing` writes "CUEING ITEM" before the start line once the clip is cued.
    bool startPlaybackAt(int16_t index, double position, bool cue, bool scheduled, bool cueing);
    // What reading a file found to tell (missing clips in the as-run log, entries that are no
    // clips): held while the document does not know its file yet, told once it has its name.
    std::vector<std::function<void()>> _loadReports;
    bool _holdLoadReports = false;
    void tellLoadReports();
    void receiveMIDIEvent(const MIDIEvent& event);
    void userDefaultsHaveChanged();

    Services _s;
    // What the clips hold of their document: a reference that owns nothing. Its deleter says when
    // the last holder let go; the destructor lets go of its own and waits for that.
    struct SelfRelease {
        std::mutex lock;
        std::condition_variable released;
        bool done = false;
    };
    std::shared_ptr<SelfRelease> _selfRelease;
    std::shared_ptr<CVideoPlaylistDocument> _self;
    PlaylistDocumentView* _view = nullptr;

    int32_t mStatus = kDocumentStopped;
    double mItemPosition = 0;
    double mPreviousItemPosition = 0;
    double mOldItemPosition = 0;
    double mPlaylistPosition = 0;
    double mFileDuration = 0;
    double mPlaylistDuration = 0;
    double mPreviousTimeCode = 0;
    double _absoluteStartTime = 0;
    std::atomic<bool> mLoop{false}, mChain{false};
    std::atomic<bool> mCue{false};
    bool mTimeCodeStart = false;
    bool mHasPlaylist = false;
    bool _closeHasBeenRequested = false;
    bool _hasOpenSheet = false;
    bool _isUsedByTheScheduler = false;
    int32_t mCurrentItemIndex = -1;
    int32_t mLastClickedRow = -1;
    int32_t mTimeCodeOffset = 0;
    CPlaylistItemPtr _configuredClip;
    std::array<int32_t, 12> mButtonAssignedMIDIChannel{};
    std::array<int32_t, 12> mButtonAssignedMIDINote{};
    int32_t _nextActionIndex = -1;
    bool mShowThumbnails = true, mLockPlayback = false;
    int32_t mLeftCounterMode = 1, mRightCounterMode = 1;
    QTimer mAutoStartTimer, _checkForCloseTimer;
    std::vector<CPlaylistItemPtr> mPlaylistArray;
    QRectF mFrame;
    mutable std::mutex _playlistArrayLock;
    QString _lastOfflineClipPath;
    QString _uuidString;
    QString _positionCacheFilePath;

    std::uint64_t _defaultsObserver = 0;
    bool _buttonsEnabled = false;
    PlaybackDisplay _display;
    std::atomic<bool> _closed{false};
    // The as-run lines of a clip reported on air while the controller was cued: written at the first
    // position report once it plays, dropped when it leaves the air first.
    CPlaylistItemPtr _pendingStartClip;
    bool _pendingScheduledStart = false;
    // The clip whose scheduled start has been logged when it was asked for: its going on air
    // does not log it again.
    CPlaylistItemPtr _scheduledStartLogged;
    bool _importsTextList = false;
    std::shared_ptr<const ClipServices> _clipServices;
    MovieSavePanel _movieSavePanel;
    // The window's sheets and the MIDI assignment in progress.
    DocumentSheets* _sheets = nullptr;
    int32_t mMIDIAssignedButton = 0;
    int32_t _assignMIDIChannelField = 0, _assignMIDINoteField = 0;
    bool _MIDILearning = false;
    void closeAssignMIDINoteSheet();
    void runMIDIButton(int32_t button);
    // The configuration and actions sheets.
    QString _editedMoviePath;
    int32_t _timeScale = 0;
    int64_t _inPoint = 0, _outPoint = 0, _movieDuration = 0;
    double _configurationInField = 0, _configurationOutField = 0;
    int32_t _configurationFramesPerSecond = 0;
    QTimer _updateTimer;
    bool _updateTimerConnected = false;
    platform::plist::Array _savedItemActions;
    bool _actionsButtonsEnabled = false;
    bool _editingActions = false;
    void openPreviewMovie(const CPlaylistItem& clip);
    void startUpdateTimer();
    void endConfiguration();
    // The clip of the open configuration or actions sheet left the playlist: the sheet closes
    // without giving it anything.
    void closeSheetOfRemovedClip();
    double previewSeconds() const;
    void insertAtSelectionOrAppend(const CPlaylistItemPtr& clip, int* row);
    QString pathPrefixFolder() const;
    // ---- editing ----
    OpenPanel _replaceOpenPanel;
    LongWorkProgress _longWorkProgress;
    bool _rowItemsEnabled = false;
    bool longWorkStep(int done, int total);
    void followCurrentClip(const PlayoutClip* current);
};

}  // namespace playout
