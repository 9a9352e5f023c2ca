// The schedule editor's window and operations on the offscreen platform: drags and drops through
// the model, retiming, saving and opening, the toolbar, the crosshair, and the main controller's
// reopen question on the real editor. Alerts and the playlist opener are recorded.
#include "ScheduleFile.h"
#include "ScheduleTableModel.h"
#include "ScheduleWindowController.h"
#include "Shell/CorvaneTools.h"
#include "Shell/ToolsDefaults.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/edit/EditCommands.h"

#include <QAction>
#include <QHash>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <cstdlib>

namespace {

using tools::PlaylistInfo;

// Showing a window starts the platform's own font and image threads; under ThreadSanitizer only
// the tests of the editor's workers run, as with the other window tests.
#if defined(__SANITIZE_THREAD__)
#define SKIP_SHOWN_WINDOWS_UNDER_TSAN() GTEST_SKIP() << "shows a window"
#else
// An expression that does nothing, so that the macro's use with a semicolon stays a valid
// statement.
#define SKIP_SHOWN_WINDOWS_UNDER_TSAN() (void)0
#endif

// Gives 600 s for any path, so that expected times can be worked out by hand: an untimed row
// starts 600 s after the one before it, and a timed row at 5000 ends at 5600.
class FixedDurations : public tools::PlaylistDurationSource {
public:
    double playlistDuration(const QString&, bool* looping, int32_t* missing) override
    {
        *looping = false;
        *missing = 0;
        return 600;
    }
    void purgeDatabase() override {}
};

// The services hold plain pointers to the fixture's alerts, defaults and durations, so a
// controller must not outlive the test. The tests keep theirs in local variables, which are gone
// before the fixture is.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The settings live in a file of the temporary folder, so that a test neither reads nor
        // changes the user's own.
        defaults = std::make_unique<platform::defaults::Defaults>(tools::ToolsDefaults::identifier(),
                                                                  folder.filePath(QStringLiteral("tools.plist")));
        tools::ToolsDefaults::registerDefaults(*defaults);
        // The playlists are empty files. They only have to exist, since their durations come from
        // the source above and not from their contents.
        for (int i = 0; i < 6; ++i) playlists.append(touch(QStringLiteral("p%1.vpls").arg(i)));
        services.editor.presenter = &alerts;
        services.editor.defaults = defaults.get();
        services.editor.durations = &durations;
        // Reads the member at each call, so the clock stands still unless a test changes `now`.
        services.editor.now = [this] { return now; };
        services.editor.openFile = [this](const QString& path) {
            opened.append(path);
            return true;
        };
        services.editor.beep = [] {};
        // The dragged row is a global and would carry over from a test that began a drag without
        // dropping it.
        tools::gMoveRow = -1;
    }

    // Creates an empty file, or empties an existing one of that name, and returns its full path.
    QString touch(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    std::unique_ptr<tools::ScheduleWindowController> make()
    {
        // The controller takes the services by value. A test that replaces a file panel or the
        // durations must do so before calling this; a controller already made keeps what it was
        // given.
        return std::make_unique<tools::ScheduleWindowController>(services);
    }

    // Lets the refresh that an edit schedules run to its end.
    static void settle(tools::ScheduleEditor& editor)
    {
        // Each round delivers the queued events, which may start a worker, and then waits for that
        // worker. Repeating it covers work set off by an earlier result, and the last
        // processEvents delivers what the final worker posted. Checking rows without this can see
        // them before they are refreshed.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            editor.waitForWorker();
        }
        QApplication::processEvents();
    }

    // The paths in row order, which is how the tests compare the order of rows.
    static QStringList paths(const tools::ScheduleEditor& editor)
    {
        QStringList list;
        for (const PlaylistInfo& row : editor.playlistInfoArray()) list.append(row.path());
        return list;
    }

    QTemporaryDir folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    FixedDurations durations;
    tools::ScheduleWindowServices services;
    QStringList playlists;
    QStringList opened;
    double now = 1'700'000'000;
};

TEST_F(EditorTest, DragsAndDropsFollowTheMoveRules)
{
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    tools::ScheduleTableModel& model = controller->model();
    // A position of -1 appends at the end.
    editor.addPlaylists(playlists.mid(0, 5), -1);
    settle(editor);
    ASSERT_EQ(editor.playlistInfoArray().size(), 5u);
    ASSERT_TRUE(editor.playlistInfoArray()[0].timed());  // the first row became timed at now

    // A timed row cannot be dragged.
    alerts.clear();
    // The refusal is a null result, so that no drag starts at all, and the alert comes at this
    // point rather than at the drop.
    EXPECT_EQ(model.mimeData({model.index(0, 1)}), nullptr);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Operation Not Allowed"));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral(" You can not move \"offline\" and \"timed\" playlists."));

    // One untimed row moved down by two places.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1, 1)}));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasFormat(tools::kRowDragInfoType));
    EXPECT_TRUE(drag->hasFormat(tools::kPlaylistItemsDragInfoType));
    EXPECT_FALSE(drag->hasFormat(QStringLiteral("PlaylistItemsDragInfoType")));
    // mimeData leaves the dragged row's number here, and dropMimeData uses up that state.
    EXPECT_EQ(tools::gMoveRow, 1);
    // The drop position counts the rows as they stand before the move. Position 4 is the gap
    // before playlists[4], so once row 1 is taken out the moved row ends up at index 3.
    model.dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {});
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[2], playlists[3], playlists[1], playlists[4]}));
    EXPECT_EQ(tools::gMoveRow, -1);

    // Two rows are refused at the drop.
    drag.reset(model.mimeData({model.index(1, 1), model.index(2, 1)}));
    // A drag of several rows is still produced; it is the drop inside the table that turns it down
    // and leaves the order as it was.
    ASSERT_TRUE(drag);
    EXPECT_FALSE(model.dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[2], playlists[3], playlists[1], playlists[4]}));

    // A missing playlist cannot be dragged.
    editor.addPlaylists({folder.filePath(QStringLiteral("gone.vpls"))}, -1);
    settle(editor);
    ASSERT_EQ(editor.playlistInfoArray().back().status(), PlaylistInfo::StatusMissingPlaylist);
    alerts.clear();
    EXPECT_EQ(model.mimeData({model.index(5, 1)}), nullptr);
    EXPECT_EQ(alerts.alerts().size(), 1u);
}

TEST_F(EditorTest, FileManagerDropsInsertPlaylistsInDraggedOrder)
{
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    const QString text = touch(QStringLiteral("notes.txt"));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(playlists[3]), QUrl::fromLocalFile(text), QUrl::fromLocalFile(playlists[4]),
                  QUrl::fromLocalFile(playlists[5])});
    // One playlist among the files is enough to accept the drag. The text file is then left out
    // without an alert, and the other three go in before the old row 2 in the order of the URLs.
    EXPECT_TRUE(controller->model().canDropMimeData(&drop, Qt::CopyAction, 2, 0, {}));
    EXPECT_TRUE(controller->model().dropMimeData(&drop, Qt::CopyAction, 2, 0, {}));
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[3], playlists[4], playlists[5],
                                          playlists[2]}));

    // Nothing to schedule: refused.
    QMimeData onlyText;
    onlyText.setUrls({QUrl::fromLocalFile(text)});
    EXPECT_FALSE(controller->model().canDropMimeData(&onlyText, Qt::CopyAction, 0, 0, {}));

    // A path holding a TAB would split its line for the scheduler: refused with an alert.
    const QString tabbed = touch(QStringLiteral("a\tb.vpls"));
    QMimeData bad;
    bad.setUrls({QUrl::fromLocalFile(tabbed)});
    alerts.clear();
    // Both ways in, the drop and addPlaylists, must refuse the path and alert once each, which
    // makes the two alerts below. The table stays at the 3 + 3 rows it had.
    EXPECT_FALSE(controller->model().dropMimeData(&bad, Qt::CopyAction, 0, 0, {}));
    editor.addPlaylists({tabbed}, -1);
    settle(editor);
    EXPECT_EQ(alerts.alerts().size(), 2u);
    for (const auto& a : alerts.alerts()) EXPECT_TRUE(a.text.contains(tabbed));
    EXPECT_EQ(editor.playlistInfoArray().size(), 6u);
}

TEST_F(EditorTest, IncrementKeepsTheWallClockAcrossSummerTime)
{
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer hold once setenv changes the variable.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    {
        // The inner block ends the controller while the Paris zone is still set, so that no window
        // or worker sees the zone change beneath it.
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(playlists.mid(0, 3), -1);
        settle(editor);
        const QDateTime first(QDate(2024, 4, 1), QTime(9, 30));  // the day after the change
        // Rows 0 and 2 become timed two hours apart, and row 1 stays untimed between them.
        editor.setStartOfRow(0, static_cast<double>(first.toSecsSinceEpoch()));
        editor.setStartOfRow(2, static_cast<double>(first.addSecs(7200).toSecsSinceEpoch()));
        settle(editor);
        // The selection mixes timed and untimed rows. One timed row in it is enough to enable the
        // item, and the increment must leave the untimed one untimed.
        controller->tableView()->selectAll();
        EXPECT_TRUE(controller->validateToolbarItem(QStringLiteral("In-Decrement Date")));
        // The sheet's fields as OK finds them (the sheet itself is not shown: no window here).
        controller->incrementSheet()->findChild<QSpinBox*>(QStringLiteral("incrementDayValue"))->setValue(-1);
        // Takes the amounts from the sheet's boxes and the rows from the table's selection: one
        // day back moves 09:30 on 1 April to 09:30 on 31 March.
        controller->okIncrementDayItem();
        settle(editor);
        const auto& rows = editor.playlistInfoArray();
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*rows[0].startDateTime())),
                  QDateTime(QDate(2024, 3, 31), QTime(9, 30)));
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*rows[2].startDateTime())),
                  QDateTime(QDate(2024, 3, 31), QTime(11, 30)));
        EXPECT_FALSE(rows[1].timed());  // follows the first
        // An untimed row also has a start, worked out from the row before it: here row 0's start
        // plus its 600 s.
        EXPECT_EQ(*rows[1].startDateTime(), *rows[0].startDateTime() + 600);
    }
    // An unset zone and an empty one mean different things, so a variable that was not set is
    // removed, not set to "".
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Durations of their own per playlist.
class TableDurations : public tools::PlaylistDurationSource {
public:
    double playlistDuration(const QString& path, bool* looping, int32_t* missing) override
    {
        *looping = false;
        *missing = 0;
        // A path without an entry gives 0.
        return seconds.value(path);
    }
    void purgeDatabase() override {}
    QHash<QString, double> seconds;
};

// Every figure of the table and the total follow one rounding rule: start plus duration is the
// end shown, the next untimed row starts there, and the total is the sum of the durations shown.
TEST_F(EditorTest, EveryFigureOfTheTableAndTheTotalAddUp)
{
    struct Case {
        const char* what;
        std::vector<double> durations;
        const char* firstDuration;
        const char* total;
    };
    // The nine rows sum to 8 * 19.9 + 19.7 = 178.9 s, shown as 2:59. Rounding each row alone would
    // show nine times 20 s, a sum of 3:00, so one of the rows has to show a second less. The last
    // case sums to 3719.9 s, shown as 01:02:00, and its first row of 0.5 s rounds down to 0.
    const Case cases[] = {
        {"a playlist of 15.68 s", {15.68}, "00:00:16", "00:00:16"},
        {"nine rows adding up to 2:59", {19.9, 19.9, 19.9, 19.9, 19.9, 19.9, 19.9, 19.9, 19.7}, "00:00:20", "00:02:59"},
        {"halves and near halves", {0.5, 0.6, 59.5, 59.6, 3599.7}, "00:00:00", "01:02:00"},
    };
    TableDurations table;
    // The table outlives the controllers, which are made and destroyed within each turn of the
    // loop.
    services.editor.durations = &table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList files;
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            // The names repeat from case to case, so the entry in the table is overwritten with
            // the new case's duration.
            files.append(touch(QStringLiteral("t%1.vpls").arg(i)));
            table.seconds[files.back()] = c.durations[i];
        }
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(files, -1);
        settle(editor);
        // A start on a whole second leaves the durations as the only source of fractions.
        editor.setStartOfRow(0, static_cast<double>(QDateTime(QDate(2026, 3, 2), QTime(10, 0)).toSecsSinceEpoch()));
        settle(editor);
        auto* model = controller->tableView()->model();
        // Cells are found by the column's identifier, so that the test doesn't depend on the order
        // of the columns.
        const auto cell = [&](int row, const char* id) {
            return model->data(model->index(row, tools::ScheduleTableModel::column(QString::fromLatin1(id)))).toString();
        };
        // Text that isn't three parts gives -1, which no correct figure can equal, so a malformed
        // cell shows up as a failure.
        const auto seconds = [](const QString& hms) {
            const QStringList parts = hms.trimmed().split(u':');
            return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
        };
        // The first 19 characters are the date and time; the offset from UTC that follows them is
        // cut off before parsing.
        const auto moment = [](const QString& text) {
            return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch();
        };
        EXPECT_EQ(cell(0, "durationString"), QString::fromLatin1(c.firstDuration));
        int sum = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const qint64 start = moment(cell(row, "startDateTime"));
            const qint64 end = moment(cell(row, "endDateTime"));
            const int duration = seconds(cell(row, "durationString"));
            EXPECT_EQ(end - start, duration) << "row " << row;
            // Row 0 has no row before it to continue from. The later ones are untimed, so they
            // must start at the shown end of the previous row with no offset.
            if (row > 0) {
                EXPECT_EQ(start, moment(cell(row - 1, "endDateTime"))) << "row " << row;
                EXPECT_EQ(seconds(cell(row, "offsetString")), 0) << "row " << row;
            }
            sum += duration;
        }
        EXPECT_EQ(controller->totalTimeField()->text(), QString::fromLatin1(c.total));
        EXPECT_EQ(seconds(controller->totalTimeField()->text()), sum);
        // The rows keep what was computed, unrounded.
        EXPECT_EQ(editor.playlistInfoArray()[0].duration(), c.durations[0]);
    }
}

// Rows at 01:30 and 03:30 on the night summer time ends in Paris, moved an hour towards each other:
// both read 02:30:00 on the clock, an hour apart in time, and the file can hold only the clock.
TEST_F(EditorTest, TheAutumnClockChangeIsCheckedAsThePlayoutProgramReadsTheFile)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    {
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(playlists.mid(0, 2), -1);
        settle(editor);
        // On this date 01:30 is still at +02:00 and 03:30 already at +01:00, so the two are three
        // hours apart in time though the clock shows two.
        const QDateTime early(QDate(2026, 10, 25), QTime(1, 30));
        const QDateTime late(QDate(2026, 10, 25), QTime(3, 30));
        editor.setStartOfRow(0, static_cast<double>(early.toSecsSinceEpoch()));
        editor.setStartOfRow(1, static_cast<double>(late.toSecsSinceEpoch()));
        settle(editor);
        // One hour later and one hour earlier bring the rows to 00:30 and 01:30 UTC. Both are
        // 02:30 in Paris, before and after the clock went back.
        editor.incrementRows({0}, 0, 1, 0, 0);
        editor.incrementRows({1}, 0, -1, 0, 0);
        settle(editor);
        const auto& rows = editor.playlistInfoArray();
        ASSERT_EQ(*rows[1].startDateTime() - *rows[0].startDateTime(), 3600.0);
        // Shown with their offsets, the two 02:30:00 are told apart.
        const int column = tools::ScheduleTableModel::column(QStringLiteral("startDateTime"));
        auto* model = controller->tableView()->model();
        EXPECT_EQ(model->data(model->index(0, column)).toString(), QStringLiteral("2026-10-25 02:30:00 +02:00"));
        EXPECT_EQ(model->data(model->index(1, column)).toString(), QStringLiteral("2026-10-25 02:30:00 +01:00"));

        // Saving asks, by row, before writing what the playout program would refuse.
        const QString target = folder.filePath(QStringLiteral("Autumn.txt"));
        alerts.clear();
        // Answers the coming question with Cancel. Answers must be queued before the call that
        // asks.
        alerts.answerNext(1);
        // The lines would both say 02:30:00, so a reader could not find row 2 later than row 1,
        // although the moments in memory are in order.
        EXPECT_FALSE(editor.saveScheduleToPath(target));
        settle(editor);
        ASSERT_EQ(alerts.alerts().size(), 1u);
        const QString question = alerts.alerts()[0].text;
        EXPECT_TRUE(question.contains(QStringLiteral("(row 2)"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("2026-10-25 02:30:00 +01:00"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("2026-10-25 02:30:00 +02:00"))) << question.toStdString();
        EXPECT_FALSE(QFile::exists(target));

        // Row 2 back at 03:30: in order, but the first 02:30:00 would be read as the second.
        editor.incrementRows({1}, 0, 1, 0, 0);
        settle(editor);
        alerts.clear();
        alerts.answerNext(1);
        EXPECT_FALSE(editor.saveScheduleToPath(target));
        settle(editor);
        ASSERT_EQ(alerts.alerts().size(), 1u);
        const QString second = alerts.alerts()[0].text;
        // The question gives both moments: the one the row has and the one the file would give it.
        EXPECT_TRUE(second.contains(QStringLiteral("(row 1) starts at 2026-10-25 02:30:00 +02:00"))) << second.toStdString();
        EXPECT_TRUE(second.contains(QStringLiteral("will start it at 2026-10-25 02:30:00 +01:00"))) << second.toStdString();
        EXPECT_FALSE(QFile::exists(target));

        // Row 1 back at 01:30: no question, and the playout program reads the file whole, both
        // rows at the moments the editor showed.
        editor.incrementRows({0}, 0, -1, 0, 0);
        // Neither 01:30 nor 03:30 occurs twice that night, so the clock time is enough to give
        // back the exact moments.
        settle(editor);
        alerts.clear();
        ASSERT_TRUE(editor.saveScheduleToPath(target));
        settle(editor);
        EXPECT_TRUE(alerts.alerts().empty());
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file is read through the schedule functions instead of the editor's own reader,
        // because the question is what playout makes of it.
        const std::optional<QString> text = schedule::decodeScheduleText(file.readAll());
        ASSERT_TRUE(text);
        const QStringList lines = schedule::scheduleLines(*text);
        ASSERT_EQ(lines.size(), 2);
        std::vector<schedule::ScheduleOrderEntry> entries;
        for (int i = 0; i < lines.size(); ++i) {
            const schedule::ScheduleLineFields fields = schedule::parseScheduleLine(lines[i]);
            ASSERT_TRUE(fields.hasFields && fields.startDateTime) << lines[i].toStdString();
            // Equal seconds since the epoch, not just equal clock texts, which would also match an
            // hour off.
            EXPECT_EQ(static_cast<double>(*fields.startDateTime), *editor.playlistInfoArray()[static_cast<std::size_t>(i)].startDateTime());
            entries.push_back({fields.hasStartDateTime, fields.startDateTime});
        }
        // An answer of 0 means that no line is out of order.
        EXPECT_EQ(schedule::firstOutOfOrderLine(entries), 0);
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(EditorTest, SetStartAsksAgainstTheNeighbouringTimedStarts)
{
    struct Case {
        const char* name;
        double start;                // for row 1, between timed rows 0 (at 1000) and 2 (at 5000)
        std::vector<int> answers;    // 0 OK, 1 Cancel
        int questions;
        bool set;
    };
    // Row 2 runs from 5000 to 5600. A start of 5300 therefore falls inside it and still raises the
    // question, as does a start equal to 5000; being before the next row's end is not enough.
    const Case cases[] = {
        {"between", 3000, {}, 0, true},
        {"before the previous", 900, {0}, 1, true},
        {"before the previous, cancelled", 900, {1}, 1, false},
        {"at the next start", 5000, {0}, 1, true},
        {"after the next start but before its end", 5300, {1}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case, so that row 1 is untimed again and no start from the case
        // before remains.
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(playlists.mid(0, 3), -1);
        settle(editor);
        editor.setStartOfRow(0, 1000);
        editor.setStartOfRow(2, 5000);
        settle(editor);
        // Drops anything recorded during the setup, so that the count covers only the change to
        // row 1.
        alerts.clear();
        for (int a : c.answers) alerts.answerNext(a);
        editor.setStartOfRow(1, c.start);
        settle(editor);
        EXPECT_EQ(static_cast<int>(alerts.alerts().size()), c.questions);
        const PlaylistInfo& row = editor.playlistInfoArray()[1];
        // A cancelled change leaves the row untimed, not timed at its old start.
        EXPECT_EQ(row.timed(), c.set);
        if (c.set) {
            EXPECT_EQ(*row.startDateTime(), c.start);
        }
    }
    // Cancel on the first question asks no second.
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    editor.setStartOfRow(0, 5000);
    editor.setStartOfRow(2, 6000);
    settle(editor);
    alerts.clear();
    alerts.answerNext(1);
    // 7000 lies past both the start of row 2 at 6000 and its end at 6600. The single Cancel must
    // settle the matter. The question is asked within the call, so the count can be read without
    // settling.
    editor.setStartOfRow(1, 7000);
    EXPECT_EQ(alerts.alerts().size(), 1u);
}

TEST_F(EditorTest, SavingOpeningAndTheToolbar)
{
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    // Both the rule and the action's actual state are checked, since the action must be updated
    // separately whenever the selection changes.
    EXPECT_FALSE(controller->validateToolbarItem(QStringLiteral("Delete Playlist")));
    EXPECT_FALSE(controller->toolbarItem(QStringLiteral("Delete Playlist"))->isEnabled());
    EXPECT_FALSE(controller->validateToolbarItem(QStringLiteral("In-Decrement Date")));
    EXPECT_TRUE(controller->validateToolbarItem(QStringLiteral("Save")));
    EXPECT_EQ(controller->toolbar()->objectName(), QStringLiteral("scheduleEditorToolbar"));
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    // Row 1 is untimed: it can be deleted, but there is no date to shift. Row 0, selected further
    // down, became timed when it was added first.
    controller->tableView()->selectRow(1);
    EXPECT_TRUE(controller->toolbarItem(QStringLiteral("Delete Playlist"))->isEnabled());
    EXPECT_FALSE(controller->toolbarItem(QStringLiteral("In-Decrement Date"))->isEnabled());
    controller->tableView()->selectRow(0);
    EXPECT_TRUE(controller->toolbarItem(QStringLiteral("In-Decrement Date"))->isEnabled());

    // Save As writes the file and keeps its path.
    const QString target = folder.filePath(QStringLiteral("Schedule.txt"));
    services.chooseScheduleToSave = [&](QWidget*, const QString&) { return target; };
    // The first controller has its own copy of the services without this panel, so a new one is
    // needed. The reference `editor` ends with the old controller, and the rest of the test uses
    // `second`.
    controller.reset();
    controller = make();
    tools::ScheduleEditor& second = controller->editor();
    second.addPlaylists(playlists.mid(0, 2), -1);
    settle(second);
    controller->saveScheduleAs();
    settle(second);
    // The chosen path must reach three places: the defaults, the controller's answer and the label
    // in the window.
    EXPECT_EQ(defaults->string(tools::keys::kScheduleFilePath), target);
    EXPECT_EQ(controller->savedSchedulePath(), target);
    EXPECT_EQ(controller->pathField()->text(), target);
    tools::ScheduleReading back = tools::readScheduleFile(target);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].path(), playlists[0]);
    // Being timed survives the file: row 0 is read back with a start, and row 1 comes back
    // untimed.
    EXPECT_TRUE(back.rows[0].timed());
    EXPECT_FALSE(back.rows[1].timed());

    // Timed starts out of order: asked before writing, naming the row; Cancel writes nothing.
    second.setStartOfRow(1, *second.playlistInfoArray()[0].startDateTime());
    settle(second);
    alerts.clear();
    alerts.answerNext(1);
    // The function closes its file on return, before the save that follows, and keeps the bytes to
    // compare with afterwards.
    const QByteArray before = [&] {
        QFile f(target);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(second.saveSchedule());
    settle(second);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_TRUE(alerts.alerts()[0].text.contains(QStringLiteral("row 2")));
    QFile same(target);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), before);

    // A save that cannot be written alerts with the path.
    alerts.clear();
    const QString nowhere = folder.filePath(QStringLiteral("no folder/Schedule.txt"));
    // The two equal starts are still there, so the order question comes first and has to be passed
    // before the write is tried. That gives two alerts, the second for the folder that doesn't
    // exist.
    alerts.answerNext(0);  // save anyway
    // True says that the save went ahead, not that the file was written; the failed write is told
    // by the alert.
    EXPECT_TRUE(second.saveScheduleToPath(nowhere));
    settle(second);
    ASSERT_EQ(alerts.alerts().size(), 2u);
    EXPECT_TRUE(alerts.alerts()[1].text.contains(nowhere));

}

TEST_F(EditorTest, OpenReplacesTheRowsAndReportsWrongLinesAfterTheRefresh)
{
    SKIP_SHOWN_WINDOWS_UNDER_TSAN();  // the report is a sheet
    auto controller = make();
    tools::ScheduleEditor& second = controller->editor();
    second.addPlaylists(playlists.mid(0, 2), -1);
    settle(second);
    // Open with wrong lines: the rows replaced, the report after the refresh.
    const QString withWrong = folder.filePath(QStringLiteral("wrong.txt"));
    {
        QFile f(withWrong);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line has an empty date and time, which makes an untimed row. The second names
        // a month 13, so it can't be read as a start and must not become a row.
        f.write(("\t\t" + playlists[4] + "\t0\n2014-13-45\t08:00:00\t/p/x.vpls\t0\n").toUtf8());
    }
    QString report;
    QObject::connect(&second, &tools::ScheduleEditor::importReportReady, [&](const QString& r) { report = r; });
    second.openSchedule(withWrong);
    EXPECT_TRUE(report.isEmpty());  // not before the refresh
    settle(second);
    // The bad line is the second in the file but is reported as error 1, followed by its text
    // unchanged.
    EXPECT_EQ(report, QStringLiteral("error 1: 2014-13-45\t08:00:00\t/p/x.vpls\t0\n"));
    EXPECT_EQ(paths(second), QStringList{playlists[4]});
    // A file with wrong lines still becomes the current schedule, so its path is remembered.
    EXPECT_EQ(defaults->string(tools::keys::kScheduleFilePath), withWrong);
    EXPECT_TRUE(controller->importReportSheet()->isVisible());
    EXPECT_EQ(second.lastImportReport(), report);
}

TEST_F(EditorTest, AddDeleteFlagsAndImport)
{
    QString folderAsked;
    // Stands in for the file panel and notes the folder it was asked to open in, which must be the
    // stored path prefix.
    services.choosePlaylists = [&](QWidget*, const QString& start) {
        folderAsked = start;
        return QStringList{playlists[3], playlists[4]};
    };
    defaults->setValue(QStringLiteral("Path Prefix"), folder.path());
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    // With a selected row the chosen files go right after it, in their order.
    controller->tableView()->selectRow(0);
    controller->addPlaylistButtonPushed();
    settle(editor);
    EXPECT_EQ(folderAsked, folder.path());
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[3], playlists[4], playlists[1], playlists[2]}));

    // Backspace and Delete remove the selected rows.
    controller->tableView()->setFocus();
    controller->tableView()->selectRow(1);
    QTest::keyClick(controller->tableView(), Qt::Key_Backspace);
    // The first deletion moves playlists[4] up to row 1, so selecting row 1 again removes the
    // second of the two added files. Deleting takes effect at once, without settling in between.
    controller->tableView()->selectRow(1);
    QTest::keyClick(controller->tableView(), Qt::Key_Delete);
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[2]}));

    // The loop and timed boxes.
    tools::ScheduleTableModel& model = controller->model();
    const int loop = tools::ScheduleTableModel::column(QStringLiteral("loop"));
    const int timed = tools::ScheduleTableModel::column(QStringLiteral("timed"));
    // A tick in the table goes through the model to the editor's row, so the result is checked in
    // the editor and not only in the cell.
    EXPECT_TRUE(model.setData(model.index(2, loop), Qt::Checked, Qt::CheckStateRole));
    settle(editor);
    EXPECT_TRUE(editor.playlistInfoArray()[2].loop());
    EXPECT_TRUE(model.setData(model.index(2, timed), Qt::Checked, Qt::CheckStateRole));
    settle(editor);
    EXPECT_TRUE(editor.playlistInfoArray()[2].timed());
    EXPECT_EQ(model.data(model.index(2, loop), Qt::CheckStateRole).toInt(), Qt::Checked);

    // Import warns first and appends without touching the saved path.
    const QString schedule = folder.filePath(QStringLiteral("more.txt"));
    {
        QFile f(schedule);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The 1 in the last field makes the row loop, which the check on row 3 confirms.
        f.write(("\t\t" + playlists[5] + "\t1\n").toUtf8());
    }
    alerts.clear();
    // Lets the import go on after its warning.
    alerts.answerNext(0);
    EXPECT_TRUE(editor.importSchedule(schedule));
    settle(editor);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("When you import a Schedule you have to check to consistency of "
                                                      "the Start Time of the playlist."));
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[2], playlists[5]}));
    EXPECT_TRUE(editor.playlistInfoArray()[3].loop());
    // The rows were never saved, so the path has to be empty still. If an import set it, the next
    // save would overwrite the imported file with the whole schedule.
    EXPECT_TRUE(editor.savedFilePath().isEmpty());
}

// The window's Edit menu over the schedule table: Copy puts the rows' playlist files on the
// clipboard (a timed row too: nothing moves), Paste adds the clipboard's playlist files after the
// selected row (else at the end) and nothing else from it, Cut copies and deletes, Clear deletes;
// each item is enabled by the selection, the rows and the clipboard.
TEST_F(EditorTest, TheEditMenuCopiesCutsPastesAndClearsRows)
{
    // The clipboard is shared by the whole process, and files left on it by another test would
    // enable Paste.
    QGuiApplication::clipboard()->clear();
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    platform::edit::EditCommands& edit = *controller->editCommands();
    QMenu* menu = controller->window()->menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 6);
    // One digit for each command in the order of edit.actions(). The third is Paste, which follows
    // the clipboard, and the last is Select All, which needs rows. The other three, Cut, Copy and
    // Clear, need a selected row.
    auto enabled = [&] {
        std::string e;
        for (QAction* a : edit.actions())
            e += a->isEnabled() ? '1' : '0';
        return e;
    };
    auto clipboardFiles = [] {
        QStringList files;
        for (const QUrl& url : QGuiApplication::clipboard()->mimeData()->urls()) files.append(url.toLocalFile());
        return files;
    };
    // Pasting and deleting change the rows, so each command is followed by the refresh before
    // anything is checked.
    auto run = [&](QAction* item) {
        item->trigger();
        settle(editor);
    };
    EXPECT_EQ(enabled(), "00000");
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    EXPECT_EQ(enabled(), "00001");

    controller->tableView()->selectRow(1);
    EXPECT_EQ(enabled(), "11011");
    run(edit.copyAction());
    EXPECT_EQ(clipboardFiles(), (QStringList{playlists[1]}));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(tools::kPlaylistItemsDragInfoType));
    // Copying by itself enables Paste: the clipboard change must reach the menu without a new
    // selection.
    EXPECT_EQ(enabled(), "11111");
    controller->tableView()->selectRow(0);
    run(edit.pasteAction());
    // The copy goes after the selected row 0. The same playlist may stand in the table twice.
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[1], playlists[2]}));

    // A timed row is copied without the drag's refusal.
    editor.setTimed({3}, true);
    settle(editor);
    alerts.clear();
    controller->tableView()->selectRow(3);
    run(edit.copyAction());
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(clipboardFiles(), (QStringList{playlists[2]}));

    run(edit.selectAllAction());
    EXPECT_EQ(controller->selectedRows(), (QList<int>{0, 1, 2, 3}));
    controller->tableView()->selectRow(0);
    run(edit.cutAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[1], playlists[2]}));
    // The cut row is on the clipboard although it has left the table, so it can be pasted back.
    EXPECT_EQ(clipboardFiles(), (QStringList{playlists[0]}));
    // Without a selected row Paste stays enabled and adds at the end.
    controller->tableView()->clearSelection();
    EXPECT_EQ(enabled(), "00101");
    run(edit.pasteAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[1], playlists[2], playlists[0]}));
    controller->tableView()->selectRow(1);
    run(edit.clearAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[2], playlists[0]}));
    // Clear deletes without touching the clipboard, which still holds the row cut before.
    EXPECT_EQ(clipboardFiles(), (QStringList{playlists[0]}));

    // Files copied in the file manager: only the playlists among them are pasted.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(touch(QStringLiteral("notes.txt"))), QUrl::fromLocalFile(playlists[5])});
    QGuiApplication::clipboard()->setMimeData(files);
    controller->tableView()->clearSelection();
    EXPECT_EQ(enabled(), "00101");
    run(edit.pasteAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[2], playlists[0], playlists[5]}));
    auto* text = new QMimeData;
    text->setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")))});
    // The text is the path of a real playlist, but only files given as URLs count, so Paste has to
    // be disabled.
    text->setText(playlists[4]);
    QGuiApplication::clipboard()->setMimeData(text);
    EXPECT_EQ(enabled(), "00001");
    QGuiApplication::clipboard()->clear();
}

TEST(ScheduleSaveLimits, AFileTooLargeToWriteLeavesTheOldOneWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Schedule.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    // Each line is more than 41 bytes long with its path, so 2000 rows need over 80 kB, far above
    // the limit of 1024 bytes set below.
    std::vector<PlaylistInfo> rows(2000, PlaylistInfo(QStringLiteral("/some/rather/long/path/to/a/playlist.vpls")));
    // The limit holds for a whole process, and a lowered hard limit can't normally be raised
    // again. A child takes it, so that the test program can go on writing files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit would by default end the process with this signal. Ignored, the
        // write fails with an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        // The child can't report through the test framework, so it folds the checks into its exit
        // code: 0 when the save failed and its error names the target. It leaves with _exit to
        // skip the cleanup that belongs to the parent.
        const bool ok = tools::saveScheduleToFile(rows, target, nullptr, &error);
        ::_exit(!ok && error.contains(target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so this has to hold before the code is
    // checked.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The failed save must not have emptied or shortened the target: the old file has to last
    // until the new one is complete.
    EXPECT_EQ(f.readAll(), QByteArray("old\n"));
}

TEST_F(EditorTest, DoubleClickOpensOnlyExistingPlaylists)
{
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    const QString text = touch(QStringLiteral("script.txt"));
    editor.addPlaylists({playlists[0]}, -1);
    settle(editor);
    // An opened schedule may name anything: a text file is not opened.
    const QString schedule = folder.filePath(QStringLiteral("s.txt"));
    {
        QFile f(schedule);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three rows: a playlist, a text file and the folder itself. All of them are kept as rows;
        // the check on what may be opened comes with the double click.
        f.write(("\t\t" + playlists[0] + "\t0\n\t\t" + text + "\t0\n\t\t" + folder.path() + "\t0\n").toUtf8());
    }
    editor.openSchedule(schedule);
    settle(editor);
    ASSERT_EQ(editor.playlistInfoArray().size(), 3u);
    alerts.clear();
    const int file = tools::ScheduleTableModel::column(QStringLiteral("filename"));
    controller->doubleClick(controller->model().index(1, file));
    controller->doubleClick(controller->model().index(2, file));
    // The text file and the folder both exist, so existing is not enough to be opened. Each is
    // refused with an alert of its own.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(alerts.alerts().size(), 2u);
    controller->doubleClick(controller->model().index(0, file));
    EXPECT_EQ(opened, QStringList{playlists[0]});
}

TEST_F(EditorTest, CrosshairFollowsTheMouseUntilItLeaves)
{
    SKIP_SHOWN_WINDOWS_UNDER_TSAN();
    auto controller = make();
    controller->window()->resize(600, 300);
    controller->showWindow();
    // A window not yet exposed may not receive the mouse move or paint, so the test waits here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    QWidget* viewport = controller->tableView()->viewport();
    const QPoint at(viewport->width() / 2 + 7, viewport->height() / 2 + 3);
    QTest::mouseMove(viewport, at);
    QApplication::processEvents();
    ASSERT_FALSE(controller->tableView()->dontDraw());
    // The background's red is above 250, so it fails the first condition. A coloured selection
    // fails the second, where red and blue are nearly equal only for gray.
    const auto isLine = [](const QImage& image, const QPoint& p) {
        const QColor c = image.pixelColor(p);
        return c.red() < 250 && std::abs(c.red() - c.blue()) < 10;  // gray over the white table
    };
    QImage image = viewport->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The mouse position is in logical pixels and the grabbed image in physical ones: at a ratio
    // of 2, x = 100 is found at 200.
    const QPoint px(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
    // The samples lie 5 pixels from the left and top edges, far from the mouse, so they show that
    // the lines span the view and don't just mark the spot.
    EXPECT_TRUE(isLine(image, QPoint(5, px.y())));
    EXPECT_TRUE(isLine(image, QPoint(px.x(), 5)));
    QEvent leave(QEvent::Leave);
    // Sent to the view itself rather than to the viewport, as it is the view that handles leaving.
    QApplication::sendEvent(controller->tableView(), &leave);
    EXPECT_TRUE(controller->tableView()->dontDraw());
    image = viewport->grab().toImage();
    EXPECT_FALSE(isLine(image, QPoint(5, px.y())));
    EXPECT_FALSE(isLine(image, QPoint(px.x(), 5)));
}

// Rows not saved are never given up without a question: Create New, Open and closing the window
// each ask Save, Don't Save or Cancel.
TEST_F(EditorTest, UnsavedRowsAreAskedForBeforeCreateNewOpenOrClosing)
{
    SKIP_SHOWN_WINDOWS_UNDER_TSAN();
    enum class Act { CreateNew, Open, Close };
    // The values are the positions of the buttons in the alert, as answerNext takes them, so their
    // order must match the list of buttons checked below.
    enum Answer { Save = 0, DontSave = 1, Cancel = 2 };
    struct Case {
        Act act;
        int answer;
        bool goesOn;      // the act happens
        bool written;     // the rows reach a file
    };
    // Each act is tried with each answer: only Cancel stops the act, and only Save writes a file.
    const Case cases[] = {
        {Act::CreateNew, Cancel, false, false}, {Act::CreateNew, DontSave, true, false}, {Act::CreateNew, Save, true, true},
        {Act::Open, Cancel, false, false},      {Act::Open, DontSave, true, false},      {Act::Open, Save, true, true},
        {Act::Close, Cancel, false, false},     {Act::Close, DontSave, true, false},     {Act::Close, Save, true, true},
    };
    const QString other = folder.filePath(QStringLiteral("Other.txt"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("\t\t" + playlists[5] + "\t0\n").toUtf8());
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "act " << static_cast<int>(c.act) << " answer " << c.answer);
        // A new name for each case, so that a file saved by an earlier one can't be taken for this
        // one's.
        const QString target = folder.filePath(QStringLiteral("Saved%1.txt").arg(n++));
        services.chooseScheduleToSave = [&](QWidget*, const QString&) { return target; };
        services.chooseScheduleToOpen = [&](QWidget*, const QString&) { return other; };
        tools::CorvaneTools::Factories factories;
        int made = 0;  // editors made (a new one may take the freed one's address)
        factories.makeScheduleEditor = [this, &made]() -> std::unique_ptr<tools::ScheduleEditorController> {
            ++made;
            return make();
        };
        // While this is true, the start makes an editor without the Reopen question.
        tools::gLumoFirstLunch = true;
        tools::CorvaneTools corvane(*defaults, alerts, factories);
        corvane.startScheduleEditor();
        auto* editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
        ASSERT_NE(editor, nullptr);
        editor->editor().addPlaylists(playlists.mid(0, 2), -1);
        settle(editor->editor());
        // Without unsaved rows no question would come, and the cases would test nothing.
        ASSERT_TRUE(editor->editor().hasUnsavedRows());
        alerts.clear();
        bool closed = false;
        switch (c.act) {
        case Act::CreateNew:
            // Makes the next start ask Reopen or Create New, as after a closed window. Create New
            // then leads to the question about the rows, so two answers are queued in that order.
            tools::gLumoFirstLunch = false;
            alerts.answerNext(1);  // Create New
            alerts.answerNext(c.answer);
            corvane.startScheduleEditor();
            break;
        case Act::Open:
            alerts.answerNext(c.answer);
            editor->openScheduleButtonPushed();
            break;
        case Act::Close:
            alerts.answerNext(c.answer);
            // close() tells whether the window accepted it, which is false when the question was
            // cancelled.
            closed = editor->window()->close();
            break;
        }
        const auto& shown = alerts.alerts();
        // Create New shows the reopen question first; the one about unsaved rows is the last in
        // each act.
        ASSERT_EQ(shown.size(), c.act == Act::CreateNew ? 2u : 1u);
        const auto& question = shown.back();
        EXPECT_TRUE(question.text.startsWith(QStringLiteral("The schedule has changes that are not saved."))) << question.text.toStdString();
        EXPECT_EQ(question.buttons, QStringList({"Save", "Don't Save", "Cancel"}));
        // Fetched again because Create New may have replaced the controller, which leaves `editor`
        // pointing to a destroyed one.
        auto* now = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
        settle(now->editor());
        switch (c.act) {
        case Act::CreateNew:
            EXPECT_EQ(made, c.goesOn ? 2 : 1);
            // A new editor is empty, while a cancelled one still has its two rows.
            EXPECT_EQ(now->editor().playlistInfoArray().empty(), c.goesOn);
            break;
        case Act::Open:
            EXPECT_EQ(now->editor().savedFilePath() == other, c.goesOn);
            // The opened file has one row, the unsaved schedule two, so the count tells which of
            // them is in the editor.
            EXPECT_EQ(now->editor().playlistInfoArray().size(), c.goesOn ? 1u : 2u);
            break;
        case Act::Close:
            EXPECT_EQ(closed, c.goesOn);
            EXPECT_EQ(now->editor().playlistInfoArray().size(), 2u);  // kept for Reopen
            break;
        }
        EXPECT_EQ(QFile::exists(target), c.written);
        if (c.written) {
            EXPECT_EQ(tools::readScheduleFile(target).rows.size(), 2u);
        }
        if (c.act == Act::Close && c.goesOn) {
            // Closed with its rows let go or saved: no second question.
            alerts.clear();
            EXPECT_FALSE(now->editor().hasUnsavedRows());
        }
    }

    // Saved rows, or none at all: no question.
    auto controller = make();
    alerts.clear();
    // An empty editor has nothing to lose and closes at once.
    EXPECT_TRUE(controller->window()->close());
    controller->editor().addPlaylists(playlists.mid(0, 1), -1);
    settle(controller->editor());
    services.chooseScheduleToSave = [&](QWidget*, const QString&) { return folder.filePath(QStringLiteral("Last.txt")); };
    ASSERT_TRUE(controller->editor().saveScheduleToPath(folder.filePath(QStringLiteral("Last.txt"))));
    settle(controller->editor());
    EXPECT_FALSE(controller->editor().hasUnsavedRows());
    EXPECT_TRUE(controller->window()->close());
    EXPECT_TRUE(alerts.alerts().empty());
    // Closing the window turns this global off, so it is set back for the tests that follow.
    tools::gLumoFirstLunch = true;
}

TEST_F(EditorTest, ReopenKeepsTheRowsAndCreateNewEmpties)
{
    SKIP_SHOWN_WINDOWS_UNDER_TSAN();
    tools::CorvaneTools::Factories factories;
    factories.makeScheduleEditor = [this]() -> std::unique_ptr<tools::ScheduleEditorController> { return make(); };
    tools::gLumoFirstLunch = true;
    tools::CorvaneTools corvane(*defaults, alerts, factories);
    corvane.startScheduleEditor();
    auto* editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
    ASSERT_NE(editor, nullptr);
    editor->editor().addPlaylists(playlists.mid(0, 2), -1);
    settle(editor->editor());
    alerts.answerNext(1);  // Don't Save: the rows stay in memory, without asking again
    editor->window()->close();
    // Closing clears the flag, and that makes the next start ask whether to reopen.
    EXPECT_FALSE(tools::gLumoFirstLunch);

    alerts.clear();
    alerts.answerNext(0);  // Reopen
    corvane.startScheduleEditor();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
    // The rows given up with Don't Save are back: the answer drops the question, not the contents.
    EXPECT_EQ(editor->editor().playlistInfoArray().size(), 2u);

    // No answer is queued for this close, as the rows were let go at the first one and haven't
    // changed since.
    editor->window()->close();
    alerts.answerNext(1);  // Create New
    corvane.startScheduleEditor();
    // The pointer is fetched again, since Create New puts another controller in place of the old
    // one.
    editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
    EXPECT_TRUE(editor->editor().playlistInfoArray().empty());
    tools::gLumoFirstLunch = true;
}

}  // namespace
