/*
 * Edits the list of scheduled playlists and keeps it refreshed, saved and checked. Edits change
 * _playlistInfoArray directly and then ask updateUI() for a refresh, which computes on a snapshot
 * in a worker thread and brings the rows back through finishWorker(). Edits and new workers are
 * turned away while busy(), so the list still matches the snapshot when the result arrives.
 * mUnsavedRows is raised by edits and lowered by opening a schedule or by a save that succeeded.
 */
#include "ScheduleEditor.h"

#include "ScheduleRefresh.h"
#include "Shell/CorvaneTools.h"
#include "Shell/ToolsDefaults.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tools {

int gMoveRow = -1;

bool isSchedulablePlaylist(const QString& path)
{
    // The comparison is case-sensitive: "show.vpls" can be scheduled, "show.VPLS" cannot.
    return path.endsWith(QStringLiteral("vpls")) || path.endsWith(QStringLiteral("apls")) ||
           path.endsWith(QStringLiteral("xpls"));
}

ScheduleEditor::ScheduleEditor(ScheduleEditorServices services, QObject* parent)
    : QObject(parent), mServices(std::move(services))
{
    // The editor makes and owns a database only when no source was given; mServices.durations
    // merely points at it.
    if (!mServices.durations) {
        _playlistDatabase = std::make_unique<CPlaylistDatabase>();
        mServices.durations = _playlistDatabase.get();
    }
}

ScheduleEditor::~ScheduleEditor()
{
    // Clearing the flag first lets a worker that polls it, such as the drop inspection, end early.
    // The join is needed because destroying a joinable std::thread terminates the program.
    _continueThread.store(false);
    if (mWorker) mWorker->join();
}

double ScheduleEditor::computeTotalTime() const { return tools::computeTotalTime(_playlistInfoArray); }

// Callers that offer a choice list the accepting button first and take 0 as consent. The presenter
// is called without a test, so the services have to supply one.
int ScheduleEditor::alert(int style, const QString& title, const QString& text, const QStringList& buttons)
{
    platform::alerts::Alert a;
    a.style = static_cast<platform::alerts::AlertStyle>(style);
    a.title = title;
    a.text = text;
    a.buttons = buttons;
    return mServices.presenter->present(a);
}

namespace {
constexpr int kWarning = static_cast<int>(platform::alerts::AlertStyle::Warning);
constexpr int kCritical = static_cast<int>(platform::alerts::AlertStyle::Critical);
}  // namespace

// True means refused, with the alert already shown; the caller only has to skip the path or stop.
bool ScheduleEditor::refusePathWithAlert(const QString& path)
{
    if (!pathBreaksScheduleLine(path)) return false;
    alert(kCritical, kAppTitle,
          QStringLiteral("The playlist \"%1\" cannot be scheduled: its path holds a tab or a line break.").arg(path));
    return true;
}

// ---- workers ----

void ScheduleEditor::startWorker(std::function<void()> work, std::function<void()> apply)
{
    // work runs on the new thread and therefore gets copies or shared results, not the live rows.
    // apply runs on this object's thread, because the queued call goes through its event loop. A
    // thread cannot join itself, so joining is left to finishWorker().
    mApply = std::move(apply);
    mWorker = std::make_unique<std::thread>([this, work = std::move(work)] {
        work();
        QMetaObject::invokeMethod(this, [this] { finishWorker(); }, Qt::QueuedConnection);
    });
}

void ScheduleEditor::finishWorker()
{
    // No worker is a normal case: after waitForWorker() has finished the job, the queued call
    // still arrives.
    if (!mWorker) return;
    // The join also guarantees that everything the worker wrote is visible to apply.
    mWorker->join();
    mWorker.reset();
    // Worker and callback are cleared before apply runs, so that a new worker started from within
    // it, for example by a slot on rowsChanged(), is not wiped out afterwards.
    auto apply = std::move(mApply);
    mApply = nullptr;
    if (apply) apply();
}

// Blocks until the worker ends and applies its result at once, without waiting for the event loop.
void ScheduleEditor::waitForWorker()
{
    finishWorker();
    // The queued end of the worker finds nothing left to do.
}

// ---- edits ----

void ScheduleEditor::addPlaylists(const QStringList& paths, int selectedRow)
{
    if (busy()) return;
    std::vector<PlaylistInfo> added;
    for (const QString& path : paths) {
        // A refused path is skipped and the others are still added, unlike a drop, which is
        // refused as a whole.
        if (refusePathWithAlert(path)) continue;
        added.emplace_back(PlaylistInfo::urlWithPathWhileResolvingAlias(path));
    }
    if (added.empty()) return;
    // New rows follow the selected one: with four rows and row 1 selected they start at index 2. A
    // selection of -1 or 4 appends them.
    const bool insert = selectedRow >= 0 && selectedRow < static_cast<int>(_playlistInfoArray.size());
    const auto at = insert ? _playlistInfoArray.begin() + selectedRow + 1 : _playlistInfoArray.end();
    _playlistInfoArray.insert(at, added.begin(), added.end());
    mUnsavedRows = true;
    emit rowsChanged();
    updateUI();
}

void ScheduleEditor::deleteRows(const QList<int>& rows)
{
    if (busy()) return;
    QList<int> sorted = rows;
    // Erasing from the highest row down keeps the remaining indexes valid. Duplicates have to go,
    // or the second erase would hit the row that moved up: {1, 3, 1} becomes 3, 1.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int row : sorted)
        if (row >= 0 && row < static_cast<int>(_playlistInfoArray.size())) {
            _playlistInfoArray.erase(_playlistInfoArray.begin() + row);
            mUnsavedRows = true;
        }
    emit rowsChanged();
    // An emptied list has no rows to compute, so no refresh is queued.
    if (!_playlistInfoArray.empty()) updateUI();
}

bool ScheduleEditor::canDragRow(int row)
{
    if (busy() || row < 0 || row >= static_cast<int>(_playlistInfoArray.size())) return false;
    const PlaylistInfo& info = _playlistInfoArray[static_cast<std::size_t>(row)];
    if (info.timed() || info.status() == PlaylistInfo::StatusMissingPlaylist) {
        alert(kWarning, QStringLiteral("Operation Not Allowed"),
              QStringLiteral(" You can not move \"offline\" and \"timed\" playlists."));
        return false;
    }
    return true;
}

void ScheduleEditor::moveRow(int from, int to, bool copy)
{
    if (busy() || from < 0 || to < 0 || from >= static_cast<int>(_playlistInfoArray.size())) return;
    const PlaylistInfo& source = _playlistInfoArray[static_cast<std::size_t>(from)];
    if (source.timed() && source.status() != PlaylistInfo::StatusMissingPlaylist) {
        alert(kWarning, kAppTitle, QStringLiteral("You can't move a timed playlist"));
        return;
    }
    // The row is rebuilt from four values, so it starts untimed, with default status and offset.
    // This has to happen before the list changes, as source refers into the vector and an erase or
    // insert can invalidate it.
    PlaylistInfo moved(source.path());
    moved.setDuration(source.duration());
    moved.setStartDateTime(source.startDateTime());
    moved.setLoop(source.loop());
    const int size = static_cast<int>(_playlistInfoArray.size());
    // Here the row is appended after the erase, so the target index needs no correction.
    if (to >= size) {
        if (!copy) _playlistInfoArray.erase(_playlistInfoArray.begin() + from);
        _playlistInfoArray.push_back(moved);
    } else if (copy) {
        _playlistInfoArray.insert(_playlistInfoArray.begin() + to, moved);
    } else {
        _playlistInfoArray.erase(_playlistInfoArray.begin() + from);
        // Erasing a row above the target moves the target up by one. In a, b, c, d, moving 1 to 3
        // erases b and inserts at 2: a, c, b, d. Moving 3 to 1 inserts at 1 as given: a, d, b, c.
        const int at = from < to ? to - 1 : to;
        _playlistInfoArray.insert(_playlistInfoArray.begin() + at, moved);
    }
    mUnsavedRows = true;
    emit rowsChanged();
    updateUI();
}

bool ScheduleEditor::insertDroppedPaths(const QStringList& paths, int row)
{
    if (busy()) return false;
    // One schedulable path is enough to accept the drop; paths of other kinds are left out later
    // by the worker.
    if (std::none_of(paths.begin(), paths.end(), isSchedulablePlaylist)) return false;
    // Checked before the worker starts, so a refusal leaves the list untouched and can show its
    // alert on this thread.
    for (const QString& path : paths)
        if (isSchedulablePlaylist(path) && refusePathWithAlert(path)) return false;
    // Row -1 means the top, and a row past the end is held to the size: 10 with four rows becomes
    // 4.
    const int at = std::clamp(row < 0 ? 0 : row, 0, static_cast<int>(_playlistInfoArray.size()));
    // Shared by both callbacks, since the worker fills it and apply reads it after this method has
    // returned.
    auto found = std::make_shared<std::vector<PlaylistInfo>>();
    _continueThread.store(true);
    emit dropInspectionStarted();
    startWorker(
        [this, paths, found] {
            // From the last to the first, each inserted at the drop row: the dragged order.
            for (qsizetype i = paths.size() - 1; i >= 0 && _continueThread.load(); --i)
                if (isSchedulablePlaylist(paths[i]))
                    found->insert(found->begin(), PlaylistInfo(PlaylistInfo::urlWithPathWhileResolvingAlias(paths[i])));
        },
        [this, found, at] {
            const int end = static_cast<int>(_playlistInfoArray.size());
            // The position was computed before the worker ran, so it is bounded again by the
            // present size.
            _playlistInfoArray.insert(_playlistInfoArray.begin() + std::min(at, end), found->begin(), found->end());
            if (!found->empty()) mUnsavedRows = true;
            _continueThread.store(false);
            emit dropInspectionFinished();
            emit rowsChanged();
            updateUI();
        });
    return true;
}

void ScheduleEditor::setTimed(const QList<int>& rows, bool timed)
{
    if (busy()) return;
    for (int row : rows)
        if (row >= 0 && row < static_cast<int>(_playlistInfoArray.size())) {
            _playlistInfoArray[static_cast<std::size_t>(row)].setTimed(timed);
            mUnsavedRows = true;
        }
    emit rowsChanged();
    updateUI();
}

void ScheduleEditor::setLoop(const QList<int>& rows, bool loop)
{
    if (busy()) return;
    for (int row : rows)
        if (row >= 0 && row < static_cast<int>(_playlistInfoArray.size())) {
            _playlistInfoArray[static_cast<std::size_t>(row)].setLoop(loop);
            mUnsavedRows = true;
        }
    emit rowsChanged();
    updateUI();
}

void ScheduleEditor::setStartOfRow(int row, double start)
{
    if (busy()) return;
    const int size = static_cast<int>(_playlistInfoArray.size());
    if (row < 0 || row >= size) {
        updateUI();
        return;
    }
    // Fractions go before the comparisons: 100.7 counts as 100, so an earlier timed row at 100
    // brings up the question.
    start = std::floor(start);
    bool accepted = true;
    // Only the nearest timed row with a start is compared. Untimed rows are stepped over, even
    // when a refresh has given them a start.
    for (int i = row - 1; i >= 0; --i) {
        const PlaylistInfo& before = _playlistInfoArray[static_cast<std::size_t>(i)];
        if (!before.timed() || !before.startDateTime()) continue;
        if (*before.startDateTime() >= start)
            accepted = alert(kWarning, kAppTitle,
                             QStringLiteral("The Start Time you've just set is before the previous Timed playlist. "
                                            "This may cause erratical behavior"),
                             {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
        break;
    }
    // The scheduler refuses a schedule whose timed starts do not increase: the next timed row's
    // start, not its end, is the limit.
    for (int i = row + 1; accepted && i < size; ++i) {
        const PlaylistInfo& after = _playlistInfoArray[static_cast<std::size_t>(i)];
        if (!after.timed() || !after.startDateTime()) continue;
        // With the next timed row at 200, a start of 199 passes without a question and 200 asks,
        // however long the playlist runs.
        if (*after.startDateTime() <= start)
            accepted = alert(kWarning, kAppTitle,
                             QStringLiteral("The Start Time you've just set is after the following Timed playlist. "
                                            "This may cause erratical behavior"),
                             {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
        break;
    }
    if (accepted) {
        PlaylistInfo& info = _playlistInfoArray[static_cast<std::size_t>(row)];
        // Giving a row a start makes it timed, even if it was not before.
        info.setTimed(true);
        info.setStartDateTime(start);
        mUnsavedRows = true;
        emit rowsChanged();
    }
    // Also reached after Cancel: the refresh then emits rowsChanged() with the start that was
    // kept.
    updateUI();
}

void ScheduleEditor::incrementRows(const QList<int>& rows, int days, int hours, int minutes, int seconds)
{
    if (busy()) return;
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(_playlistInfoArray.size())) continue;
        PlaylistInfo& info = _playlistInfoArray[static_cast<std::size_t>(row)];
        // An untimed row is left alone, even if it has a start.
        if (!info.timed() || !info.startDateTime()) continue;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(*info.startDateTime())));
        // addDays() follows the local calendar, so a day across a clock change keeps the time of
        // day although it is not 86400 seconds long. Hours, minutes and seconds are elapsed time:
        // 1 day and 2 hours is the same time tomorrow plus 7200 seconds. The qint64 factors keep
        // large hour counts from overflowing int.
        const QDateTime moved = start.addDays(days).addSecs(qint64(hours) * 3600 + qint64(minutes) * 60 + seconds);
        info.setStartDateTime(static_cast<double>(moved.toSecsSinceEpoch()));
        mUnsavedRows = true;
    }
    emit rowsChanged();
    updateUI();
}

std::optional<double> ScheduleEditor::startPickerLimit() const
{
    if (_playlistInfoArray.size() < 2) return std::nullopt;
    // Row 0 is left out, so the answer is the start of the first timed row below it.
    for (std::size_t i = 1; i < _playlistInfoArray.size(); ++i)
        if (_playlistInfoArray[i].timed() && _playlistInfoArray[i].startDateTime())
            return _playlistInfoArray[i].startDateTime();
    return std::nullopt;
}

bool ScheduleEditor::openPlaylistAtIndex(int row)
{
    if (row < 0 || row >= static_cast<int>(_playlistInfoArray.size())) return false;
    const QString path = _playlistInfoArray[static_cast<std::size_t>(row)].path();
    const QFileInfo file(path);
    // Only an existing playlist file, through the desktop's opener (no shell).
    if (!file.isFile() || !isSchedulablePlaylist(path)) {
        if (mServices.beep) mServices.beep();
        alert(kCritical, QStringLiteral("Warning"),
              QStringLiteral("You can't open the selected playlist because the playlist is missing"));
        return false;
    }
    if (mServices.openFile) return mServices.openFile(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

// ---- refresh ----

void ScheduleEditor::refreshAllPlaylistWithDataBasePurge(bool purge)
{
    if (busy()) {
        // An edit made while a worker ran is refreshed once the worker is done.
        mUpdatePending = true;
        return;
    }
    // The progress values are global and are reset before the worker starts, so a reader does not
    // see the last run's figures.
    gTotalPlaylist.store(static_cast<int>(_playlistInfoArray.size()));
    gRefreshProgressIndicatorValue.store(0);
    // Has to be set before the worker starts, since the previous refresh or drop left it false.
    _continueThread.store(true);
    emit refreshStarted();
    auto result = std::make_shared<std::vector<PlaylistInfo>>();
    ScheduleRefreshContext context;
    context.durations = mServices.durations;
    context.purge = purge;
    context.now = mServices.now;
    context.continueThread = &_continueThread;
    context.rowsDone = &gRefreshProgressIndicatorValue;
    // The worker computes on its own copy, so the live rows can still be read meanwhile.
    std::vector<PlaylistInfo> snapshot = _playlistInfoArray;
    startWorker([result, context, snapshot = std::move(snapshot)]() mutable {
        *result = refreshSchedule(std::move(snapshot), context);
    },
                [this, result] {
                    // Rows are replaced as a whole, so a result of another size, which could not
                    // be matched to the list, is dropped.
                    if (result->size() == _playlistInfoArray.size()) _playlistInfoArray = std::move(*result);
                    _continueThread.store(false);
                    emit rowsChanged();
                    emit refreshFinished();
                    // showImportReport() empties the collected lines, so they are reported once.
                    // The flag falls even when no line was wrong, which keeps later refreshes from
                    // reporting.
                    if (gShowImportRepport && !_wrongScheduleLines.isEmpty()) emit importReportReady(showImportReport());
                    gShowImportRepport = false;
                    if (mUpdatePending) {
                        // Cleared first, because updateUI() returns at once while it is set.
                        mUpdatePending = false;
                        updateUI();
                    }
                });
}

void ScheduleEditor::updateUI()
{
    // Edits made in quick succession share one refresh: the first sets the flag and queues the
    // timer, the next ones return here. Their changes are still included, as the snapshot is taken
    // when the timer fires.
    if (mUpdatePending) return;
    mUpdatePending = true;
    // Passing this as context drops the call if the editor is destroyed before the timer fires.
    QTimer::singleShot(0, this, [this] {
        if (busy()) return;  // the worker's end runs it
        mUpdatePending = false;
        refreshAllPlaylistWithDataBasePurge(false);
    });
}

// ---- files ----

void ScheduleEditor::setSavedPath(const QString& path)
{
    _savedFilePath = path;
    _alreadySavedFile = true;
    if (mServices.defaults) {
        mServices.defaults->setValue(keys::kScheduleFilePath, path);
        mServices.defaults->synchronize();
    }
    emit savedPathChanged(path);
}

bool ScheduleEditor::saveScheduleToPath(const QString& path)
{
    if (busy() || path.isEmpty()) return false;
    // Rows that came from openSchedule() or importSchedule() have not been through this test yet.
    for (const PlaylistInfo& row : _playlistInfoArray)
        if (refusePathWithAlert(row.path())) return false;
    // The result is a row number counted from 1, with 0 for none, so it serves as the condition
    // and in the message. The index is one less: 3 stands for _playlistInfoArray[2].
    if (const int broken = firstOutOfOrderRow(_playlistInfoArray)) {
        const QString name = _playlistInfoArray[static_cast<std::size_t>(broken - 1)].filename();
        const QString why = ambiguousStartExplanation(_playlistInfoArray, broken);
        const int answer = alert(kWarning, kAppTitle,
                                 QStringLiteral("The timed playlist \"%1\" (row %2) does not start after the timed "
                                                "playlist before it: the playout program will not run this "
                                                "schedule.%3 Save it anyway?")
                                     .arg(name)
                                     .arg(broken)
                                     .arg(why.isEmpty() ? QString() : u' ' + why),
                                 {QStringLiteral("Save"), QStringLiteral("Cancel")});
        if (answer != 0) return false;
    } else if (const int misread = firstMisreadRow(_playlistInfoArray)) {
        // Reached only when the order is right, so a save asks one question at most.
        const PlaylistInfo& row = _playlistInfoArray[static_cast<std::size_t>(misread - 1)];
        const std::optional<std::time_t> read = readBackStart(_playlistInfoArray, misread);
        const QString start = localDateTimeText(static_cast<std::time_t>(std::floor(*row.startDateTime())));
        const int answer = alert(kWarning, kAppTitle,
                                 QStringLiteral("The timed playlist \"%1\" (row %2) starts at %3, a local time that "
                                                "names two moments (the clocks go back that night): the schedule "
                                                "file holds only the local time, and the playout program will start "
                                                "it at %4. Save it anyway?")
                                     .arg(row.filename())
                                     .arg(misread)
                                     .arg(start, read ? localDateTimeText(*read) : QStringLiteral("no time")),
                                 {QStringLiteral("Save"), QStringLiteral("Cancel")});
        if (answer != 0) return false;
    }
    // Saving again to the known path skips this, and with it the defaults write and
    // savedPathChanged().
    if (path != _savedFilePath || !_alreadySavedFile) setSavedPath(path);
    gTotalPlaylist.store(static_cast<int>(_playlistInfoArray.size()));
    gRefreshProgressIndicatorValue.store(0);
    auto ok = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    // The file is written from a copy taken now, after both questions have been answered.
    std::vector<PlaylistInfo> snapshot = _playlistInfoArray;
    startWorker(
        [this, ok, error, path, snapshot = std::move(snapshot)] {
            *ok = saveScheduleToFile(snapshot, path, &gRefreshProgressIndicatorValue, error.get());
        },
        [this, ok, error] {
            // The unsaved mark falls only once the write has succeeded; a failure shows its text
            // and leaves the mark as it was.
            if (*ok)
                mUnsavedRows = false;
            else
                alert(kCritical, QStringLiteral("Warning"), *error);
        });
    return true;
}

bool ScheduleEditor::saveSchedule()
{
    // Without a path from an earlier open or save there is nowhere to write, and false leaves it
    // to the caller to obtain one.
    if (!_alreadySavedFile || _savedFilePath.isEmpty()) return false;
    return saveScheduleToPath(_savedFilePath);
}

void ScheduleEditor::openSchedule(const QString& path)
{
    if (busy()) return;
    // Raised before the refresh, whose apply step reads it to decide whether to send the report.
    gShowImportRepport = true;
    _playlistInfoArray.clear();
    ScheduleReading reading = readScheduleFile(path);
    _playlistInfoArray = std::move(reading.rows);
    // Added to the list, not assigned, so lines that have not been reported yet are kept.
    _wrongScheduleLines += reading.wrongLines;
    setSavedPath(path);
    mUnsavedRows = false;
    emit rowsChanged();
    // Purging makes the durations be read from the playlist files again instead of answered from
    // memory.
    refreshAllPlaylistWithDataBasePurge(true);
}

bool ScheduleEditor::importSchedule(const QString& path)
{
    if (busy()) return false;
    // Any answer but 0 abandons the import before the file is read or a row is added.
    if (alert(kCritical, QStringLiteral("Warning"),
              QStringLiteral("When you import a Schedule you have to check to consistency of the Start Time of the "
                             "playlist.")) != 0)
        return false;
    gShowImportRepport = true;
    ScheduleReading reading = readScheduleFile(path);
    for (PlaylistInfo& row : reading.rows) _playlistInfoArray.push_back(std::move(row));
    // The loop above moved the rows' contents out but not the elements, so the vector keeps its
    // size and empty() still tells whether the file had rows.
    if (!reading.rows.empty()) mUnsavedRows = true;
    _wrongScheduleLines += reading.wrongLines;
    emit rowsChanged();
    refreshAllPlaylistWithDataBasePurge(true);
    return true;
}

QString ScheduleEditor::showImportReport()
{
    mLastImportReport = importReport(_wrongScheduleLines);
    _wrongScheduleLines.clear();
    return mLastImportReport;
}

bool ScheduleEditor::checkScheduleValidity()
{
    const double now = mServices.now ? mServices.now() : static_cast<double>(QDateTime::currentSecsSinceEpoch());
    const bool hasTimed = std::any_of(_playlistInfoArray.begin(), _playlistInfoArray.end(),
                                      [](const PlaylistInfo& r) { return r.timed(); });
    // The first row's start has to be strictly later than now: 1000 at time 1000 fails. An untimed
    // first row needs a refresh that placed it, since without a start the check fails too.
    const bool startsLater = !_playlistInfoArray.empty() && _playlistInfoArray.front().startDateTime() &&
                             *_playlistInfoArray.front().startDateTime() > now;
    if (hasTimed && startsLater) return true;
    alert(kWarning, QStringLiteral("Invalide schedule"),
          QStringLiteral("To check:\n\n-The Schedule must have at least one timed item\n-The List must start after "
                         "the current time"));
    return false;
}

}  // namespace tools
