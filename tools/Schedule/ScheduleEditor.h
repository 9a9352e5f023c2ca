#pragma once
// What the schedule editor does to its rows, without its window: adding, deleting, moving and
// retiming rows, the drops from the file manager, the refresh, saving, opening and importing.
// The window (ScheduleWindowController) shows the rows and sends these operations; alerts and
// questions go through a Presenter, playlists open through an opener, so tests record both.
//
// Threads: the rows change on the main thread only. The refresh, the save and the drop
// inspection each run on a worker over a copy of what they need, one at a time; their results
// come back to the main thread. While a worker runs the editor takes no edits (`busy()`).
#include "CPlaylistDatabase.h"
#include "PlaylistInfo.h"
#include "ScheduleFileIO.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform::alerts {
class Presenter;
}
namespace platform::defaults {
class Defaults;
}

namespace tools {

// The index of the single row being dragged inside the table, -1 when none.
extern int gMoveRow;

struct ScheduleEditorServices {
    platform::alerts::Presenter* presenter = nullptr;  // required
    platform::defaults::Defaults* defaults = nullptr;  // "scheduleFilePath", "Path Prefix"
    PlaylistDurationSource* durations = nullptr;       // the editor's own database when null
    std::function<double()> now;                       // the wall clock when empty
    // Opens a file with its default application; the desktop's opener when empty.
    std::function<bool(const QString& path)> openFile;
    std::function<void()> beep;  // the window's system beep
};

class ScheduleEditor : public QObject {
    Q_OBJECT
public:
    explicit ScheduleEditor(ScheduleEditorServices services, QObject* parent = nullptr);
    ~ScheduleEditor() override;

    const std::vector<PlaylistInfo>& playlistInfoArray() const { return _playlistInfoArray; }
    const QStringList& wrongScheduleLines() const { return _wrongScheduleLines; }
    QString savedFilePath() const { return _savedFilePath; }
    bool alreadySavedFile() const { return _alreadySavedFile; }
    double computeTotalTime() const;
    // A worker runs; edits are refused until it is done.
    bool busy() const { return bool(mWorker); }
    // Rows done by the running refresh or save, and the rows it started with.
    int progressValue() const { return gRefreshProgressIndicatorValue.load(); }
    int progressTotal() const { return gTotalPlaylist.load(); }
    // The last import report shown (what "Wrong Lines" shows again).
    QString lastImportReport() const { return mLastImportReport; }
    // The rows were edited since they were last saved or opened (a refresh's figures are no edit).
    bool hasUnsavedRows() const { return mUnsavedRows; }
    // The rows count as saved (the user chose to let their changes go).
    void forgetUnsavedRows() { mUnsavedRows = false; }

    // Stops the running worker after its current row (the cancel buttons).
    void cancelThread() { _continueThread.store(false); }
    // Waits for the running worker and applies its result (tests and closing).
    void waitForWorker();

    // ---- edits ----
    // Playlist files appended, or inserted after `selectedRow` when it is a row; a path that
    // cannot be written to the schedule file is refused with an alert.
    void addPlaylists(const QStringList& paths, int selectedRow);
    void deleteRows(const QList<int>& rows);
    // Whether a drag may start at the row; a timed or missing row is refused with an alert.
    bool canDragRow(int row);
    // A row moved or copied from `from` to the position `to` (the drop rules).
    void moveRow(int from, int to, bool copy);
    // Paths dropped from the file manager, inserted at `row` in their order by a worker; false
    // when none is a playlist.
    bool insertDroppedPaths(const QStringList& paths, int row);
    void setTimed(const QList<int>& rows, bool timed);
    void setLoop(const QList<int>& rows, bool loop);
    // The start of a row, asking first when it does not fall between the neighbouring timed
    // rows' starts.
    void setStartOfRow(int row, double start);
    // Every selected timed row moved by calendar arithmetic in the local time zone.
    void incrementRows(const QList<int>& rows, int days, int hours, int minutes, int seconds);
    // The latest start the schedule start picker allows: the first timed row's after the first.
    std::optional<double> startPickerLimit() const;
    // Opens the row's playlist with its default application when it is an existing playlist.
    bool openPlaylistAtIndex(int row);

    // ---- refresh ----
    void refreshAllPlaylistWithDataBasePurge(bool purge);
    // After an edit: a refresh without purge on the next turn of the event loop.
    void updateUI();

    // ---- files ----
    // Saves to `path`, asking first when the timed starts do not increase; a failure alerts with
    // the path. `path` becomes the saved path (and "scheduleFilePath") when it is a new one.
    bool saveScheduleToPath(const QString& path);
    // Saves to the saved path; false when there is none yet (the window then asks for one).
    bool saveSchedule();
    void openSchedule(const QString& path);
    // Asks the import warning first; false when it was not answered OK.
    bool importSchedule(const QString& path);
    // The report of the wrong lines; the list is emptied.
    QString showImportReport();

    // The check that a schedule has a timed row and starts in the future (not called).
    bool checkScheduleValidity();

    static inline const QString kAppTitle = QStringLiteral("CorvaneTools");

signals:
    void rowsChanged();
    void refreshStarted();
    void refreshFinished();
    void importReportReady(const QString& report);
    void savedPathChanged(const QString& path);
    void dropInspectionStarted();
    void dropInspectionFinished();

private:
    int alert(int style, const QString& title, const QString& text, const QStringList& buttons = {});
    bool refusePathWithAlert(const QString& path);
    // Runs `work` on a worker, then `apply` on the main thread.
    void startWorker(std::function<void()> work, std::function<void()> apply);
    void finishWorker();
    void setSavedPath(const QString& path);

    ScheduleEditorServices mServices;
    std::unique_ptr<CPlaylistDatabase> _playlistDatabase;
    std::vector<PlaylistInfo> _playlistInfoArray;
    QStringList _wrongScheduleLines;
    QString _savedFilePath;
    bool _alreadySavedFile = false;
    bool gShowImportRepport = false;
    bool mUpdatePending = false;
    bool mUnsavedRows = false;
    QString mLastImportReport;
    std::atomic<bool> _continueThread{false};
    std::atomic<int> gTotalPlaylist{0};
    std::atomic<int> gRefreshProgressIndicatorValue{0};
    std::unique_ptr<std::thread> mWorker;
    std::function<void()> mApply;  // the worker's result, applied on the main thread
};

// The playlist kinds a schedule names.
bool isSchedulablePlaylist(const QString& path);

}  // namespace tools
