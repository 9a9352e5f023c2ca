// The schedule editor's window and operations on the offscreen platform: drags and drops through
// the model, retiming, saving and opening, the toolbar, the crosshair, and the main controller's
// reopen question on the real editor. Alerts and the playlist opener are recorded.
#include "ScheduleWindowController.h"
#include "Shell/CorvaneTools.h"
#include "Shell/ToolsDefaults.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/edit/EditCommands.h"

#include <QAction>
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
#define SKIP_SHOWN_WINDOWS_UNDER_TSAN() (void)0
#endif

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

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<platform::defaults::Defaults>(tools::ToolsDefaults::identifier(),
                                                                  folder.filePath(QStringLiteral("tools.plist")));
        tools::ToolsDefaults::registerDefaults(*defaults);
        for (int i = 0; i < 6; ++i) playlists.append(touch(QStringLiteral("p%1.vpls").arg(i)));
        services.editor.presenter = &alerts;
        services.editor.defaults = defaults.get();
        services.editor.durations = &durations;
        services.editor.now = [this] { return now; };
        services.editor.openFile = [this](const QString& path) {
            opened.append(path);
            return true;
        };
        services.editor.beep = [] {};
        tools::gMoveRow = -1;
    }

    QString touch(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    std::unique_ptr<tools::ScheduleWindowController> make()
    {
        return std::make_unique<tools::ScheduleWindowController>(services);
    }

    // Lets the refresh that an edit schedules run to its end.
    static void settle(tools::ScheduleEditor& editor)
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            editor.waitForWorker();
        }
        QApplication::processEvents();
    }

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
    editor.addPlaylists(playlists.mid(0, 5), -1);
    settle(editor);
    ASSERT_EQ(editor.playlistInfoArray().size(), 5u);
    ASSERT_TRUE(editor.playlistInfoArray()[0].timed());  // the first row became timed at now

    // A timed row cannot be dragged.
    alerts.clear();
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
    EXPECT_EQ(tools::gMoveRow, 1);
    model.dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {});
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[2], playlists[3], playlists[1], playlists[4]}));
    EXPECT_EQ(tools::gMoveRow, -1);

    // Two rows are refused at the drop.
    drag.reset(model.mimeData({model.index(1, 1), model.index(2, 1)}));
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
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    {
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(playlists.mid(0, 3), -1);
        settle(editor);
        const QDateTime first(QDate(2024, 4, 1), QTime(9, 30));  // the day after the change
        editor.setStartOfRow(0, static_cast<double>(first.toSecsSinceEpoch()));
        editor.setStartOfRow(2, static_cast<double>(first.addSecs(7200).toSecsSinceEpoch()));
        settle(editor);
        controller->tableView()->selectAll();
        EXPECT_TRUE(controller->validateToolbarItem(QStringLiteral("In-Decrement Date")));
        // The sheet's fields as OK finds them (the sheet itself is not shown: no window here).
        controller->incrementSheet()->findChild<QSpinBox*>(QStringLiteral("incrementDayValue"))->setValue(-1);
        controller->okIncrementDayItem();
        settle(editor);
        const auto& rows = editor.playlistInfoArray();
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*rows[0].startDateTime())),
                  QDateTime(QDate(2024, 3, 31), QTime(9, 30)));
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*rows[2].startDateTime())),
                  QDateTime(QDate(2024, 3, 31), QTime(11, 30)));
        EXPECT_FALSE(rows[1].timed());  // follows the first
        EXPECT_EQ(*rows[1].startDateTime(), *rows[0].startDateTime() + 600);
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
    const Case cases[] = {
        {"between", 3000, {}, 0, true},
        {"before the previous", 900, {0}, 1, true},
        {"before the previous, cancelled", 900, {1}, 1, false},
        {"at the next start", 5000, {0}, 1, true},
        {"after the next start but before its end", 5300, {1}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = make();
        tools::ScheduleEditor& editor = controller->editor();
        editor.addPlaylists(playlists.mid(0, 3), -1);
        settle(editor);
        editor.setStartOfRow(0, 1000);
        editor.setStartOfRow(2, 5000);
        settle(editor);
        alerts.clear();
        for (int a : c.answers) alerts.answerNext(a);
        editor.setStartOfRow(1, c.start);
        settle(editor);
        EXPECT_EQ(static_cast<int>(alerts.alerts().size()), c.questions);
        const PlaylistInfo& row = editor.playlistInfoArray()[1];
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
    editor.setStartOfRow(1, 7000);
    EXPECT_EQ(alerts.alerts().size(), 1u);
}

TEST_F(EditorTest, SavingOpeningAndTheToolbar)
{
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    EXPECT_FALSE(controller->validateToolbarItem(QStringLiteral("Delete Playlist")));
    EXPECT_FALSE(controller->toolbarItem(QStringLiteral("Delete Playlist"))->isEnabled());
    EXPECT_FALSE(controller->validateToolbarItem(QStringLiteral("In-Decrement Date")));
    EXPECT_TRUE(controller->validateToolbarItem(QStringLiteral("Save")));
    EXPECT_EQ(controller->toolbar()->objectName(), QStringLiteral("scheduleEditorToolbar"));
    editor.addPlaylists(playlists.mid(0, 3), -1);
    settle(editor);
    controller->tableView()->selectRow(1);
    EXPECT_TRUE(controller->toolbarItem(QStringLiteral("Delete Playlist"))->isEnabled());
    EXPECT_FALSE(controller->toolbarItem(QStringLiteral("In-Decrement Date"))->isEnabled());
    controller->tableView()->selectRow(0);
    EXPECT_TRUE(controller->toolbarItem(QStringLiteral("In-Decrement Date"))->isEnabled());

    // Save As writes the file and keeps its path.
    const QString target = folder.filePath(QStringLiteral("Schedule.txt"));
    services.chooseScheduleToSave = [&](QWidget*, const QString&) { return target; };
    controller.reset();
    controller = make();
    tools::ScheduleEditor& second = controller->editor();
    second.addPlaylists(playlists.mid(0, 2), -1);
    settle(second);
    controller->saveScheduleAs();
    settle(second);
    EXPECT_EQ(defaults->string(tools::keys::kScheduleFilePath), target);
    EXPECT_EQ(controller->savedSchedulePath(), target);
    EXPECT_EQ(controller->pathField()->text(), target);
    tools::ScheduleReading back = tools::readScheduleFile(target);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].path(), playlists[0]);
    EXPECT_TRUE(back.rows[0].timed());
    EXPECT_FALSE(back.rows[1].timed());

    // Timed starts out of order: asked before writing, naming the row; Cancel writes nothing.
    second.setStartOfRow(1, *second.playlistInfoArray()[0].startDateTime());
    settle(second);
    alerts.clear();
    alerts.answerNext(1);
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
    alerts.answerNext(0);  // save anyway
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
        f.write(("\t\t" + playlists[4] + "\t0\n2014-13-45\t08:00:00\t/p/x.vpls\t0\n").toUtf8());
    }
    QString report;
    QObject::connect(&second, &tools::ScheduleEditor::importReportReady, [&](const QString& r) { report = r; });
    second.openSchedule(withWrong);
    EXPECT_TRUE(report.isEmpty());  // not before the refresh
    settle(second);
    EXPECT_EQ(report, QStringLiteral("error 1: 2014-13-45\t08:00:00\t/p/x.vpls\t0\n"));
    EXPECT_EQ(paths(second), QStringList{playlists[4]});
    EXPECT_EQ(defaults->string(tools::keys::kScheduleFilePath), withWrong);
    EXPECT_TRUE(controller->importReportSheet()->isVisible());
    EXPECT_EQ(second.lastImportReport(), report);
}

TEST_F(EditorTest, AddDeleteFlagsAndImport)
{
    QString folderAsked;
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
    controller->tableView()->selectRow(1);
    QTest::keyClick(controller->tableView(), Qt::Key_Delete);
    settle(editor);
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[2]}));

    // The loop and timed boxes.
    tools::ScheduleTableModel& model = controller->model();
    const int loop = tools::ScheduleTableModel::column(QStringLiteral("loop"));
    const int timed = tools::ScheduleTableModel::column(QStringLiteral("timed"));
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
        f.write(("\t\t" + playlists[5] + "\t1\n").toUtf8());
    }
    alerts.clear();
    alerts.answerNext(0);
    EXPECT_TRUE(editor.importSchedule(schedule));
    settle(editor);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("When you import a Schedule you have to check to consistency of "
                                                      "the Start Time of the playlist."));
    EXPECT_EQ(paths(editor), (QStringList{playlists[0], playlists[1], playlists[2], playlists[5]}));
    EXPECT_TRUE(editor.playlistInfoArray()[3].loop());
    EXPECT_TRUE(editor.savedFilePath().isEmpty());
}

// The window's Edit menu over the schedule table: Copy puts the rows' playlist files on the
// clipboard (a timed row too: nothing moves), Paste adds the clipboard's playlist files after the
// selected row (else at the end) and nothing else from it, Cut copies and deletes, Clear deletes;
// each item is enabled by the selection, the rows and the clipboard.
TEST_F(EditorTest, TheEditMenuCopiesCutsPastesAndClearsRows)
{
    QGuiApplication::clipboard()->clear();
    auto controller = make();
    tools::ScheduleEditor& editor = controller->editor();
    platform::edit::EditCommands& edit = *controller->editCommands();
    QMenu* menu = controller->window()->menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 6);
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
    EXPECT_EQ(enabled(), "11111");
    controller->tableView()->selectRow(0);
    run(edit.pasteAction());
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
    EXPECT_EQ(clipboardFiles(), (QStringList{playlists[0]}));
    controller->tableView()->clearSelection();
    EXPECT_EQ(enabled(), "00101");
    run(edit.pasteAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[1], playlists[2], playlists[0]}));
    controller->tableView()->selectRow(1);
    run(edit.clearAction());
    EXPECT_EQ(paths(editor), (QStringList{playlists[1], playlists[2], playlists[0]}));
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
    std::vector<PlaylistInfo> rows(2000, PlaylistInfo(QStringLiteral("/some/rather/long/path/to/a/playlist.vpls")));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        const bool ok = tools::saveScheduleToFile(rows, target, nullptr, &error);
        ::_exit(!ok && error.contains(target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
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
        f.write(("\t\t" + playlists[0] + "\t0\n\t\t" + text + "\t0\n\t\t" + folder.path() + "\t0\n").toUtf8());
    }
    editor.openSchedule(schedule);
    settle(editor);
    ASSERT_EQ(editor.playlistInfoArray().size(), 3u);
    alerts.clear();
    const int file = tools::ScheduleTableModel::column(QStringLiteral("filename"));
    controller->doubleClick(controller->model().index(1, file));
    controller->doubleClick(controller->model().index(2, file));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    QWidget* viewport = controller->tableView()->viewport();
    const QPoint at(viewport->width() / 2 + 7, viewport->height() / 2 + 3);
    QTest::mouseMove(viewport, at);
    QApplication::processEvents();
    ASSERT_FALSE(controller->tableView()->dontDraw());
    const auto isLine = [](const QImage& image, const QPoint& p) {
        const QColor c = image.pixelColor(p);
        return c.red() < 250 && std::abs(c.red() - c.blue()) < 10;  // gray over the white table
    };
    QImage image = viewport->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QPoint px(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
    EXPECT_TRUE(isLine(image, QPoint(5, px.y())));
    EXPECT_TRUE(isLine(image, QPoint(px.x(), 5)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(controller->tableView(), &leave);
    EXPECT_TRUE(controller->tableView()->dontDraw());
    image = viewport->grab().toImage();
    EXPECT_FALSE(isLine(image, QPoint(5, px.y())));
    EXPECT_FALSE(isLine(image, QPoint(px.x(), 5)));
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
    editor->window()->close();
    EXPECT_FALSE(tools::gLumoFirstLunch);

    alerts.clear();
    alerts.answerNext(0);  // Reopen
    corvane.startScheduleEditor();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
    EXPECT_EQ(editor->editor().playlistInfoArray().size(), 2u);

    editor->window()->close();
    alerts.answerNext(1);  // Create New
    corvane.startScheduleEditor();
    editor = dynamic_cast<tools::ScheduleWindowController*>(corvane.scheduleWindowController());
    EXPECT_TRUE(editor->editor().playlistInfoArray().empty());
    tools::gLumoFirstLunch = true;
}

}  // namespace
