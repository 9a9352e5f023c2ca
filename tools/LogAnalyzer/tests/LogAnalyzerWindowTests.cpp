/*
 * Drives the log analyzer window as a user would: log files are written to a scratch folder,
 * toolbar actions are triggered, and the arranged sums, exports, printed lines and alerts are
 * compared with expected values. The fixture makes the window on the first call of window(), with
 * recorded answers in place of dialogs, beeps and the printer. Its clock stands at noon on 7 May
 * 2024, so logs dated 6 May fall inside the default frame. Analyses and exports end only while the
 * event loop runs, so the tests wait for isWorking() to turn false or for exportEnded before they
 * read results.
 */
#include "LogAnalyzerFixture.h"
#include "LogAnalyzerWindowController.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/edit/EditCommands.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDockWidget>
#include <QSignalSpy>
#include <QToolBar>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <future>
#include <string>
#include <gtest/gtest.h>

using namespace tools;
using namespace tools::testing;

namespace {

// Gives the seven fields of a playout line in file order: mark, day, time, weekday, playlist,
// action and clip. The weekday is fixed, which fits 2024-05-06, the day used throughout these
// tests.
QStringList logLine(const char* day, const char* time, const char* clip)
{
    return {"", day, time, "Monday", "PL", "CLIP START", clip};
}

// Holds everything the window is given from outside. A test sets the members it needs, then works
// through window(), and afterwards reads what the callbacks recorded.
class LogAnalyzerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = freshFolder(QStringLiteral("scratch"));
        logs = scratch + QStringLiteral("/logs");
        QDir().mkpath(logs);
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.plenwickmedia.CorvaneTools"),
                                                                   scratch + QStringLiteral("/preferences.plist"));
        // The preferences are stored before any window exists, so a test that changes one has to
        // do so before its first call of window().
        defaults->setValue(QStringLiteral("As Run Logs Folder Path"), logs);
        // The days are stored as text and the hours as a number, so the expected start of the
        // frame holds only if both forms are read.
        defaults->setValue(QStringLiteral("Day Time Interval"), QStringLiteral("2"));
        defaults->setValue(QStringLiteral("Hour Time Interval"), 3);
        // Both file dialogs are expected to start in this folder, see folderDialogStart and
        // exportDialogStart.
        defaults->setValue(QStringLiteral("Path Prefix"), scratch);
    }

    // Makes the window on the first call and returns the same one afterwards, so analyses within
    // one test run on one analyzer window and its state carries over.
    LogAnalyzerWindowController& window()
    {
        if (!controller) {
            LogAnalyzerServices services;
            services.defaults = defaults.get();
            services.alerts = &alerts;
            services.beep = [this] { ++beeps; };
            services.now = [] { return localDate(2024, 5, 7, 12, 0, 0); };
            // The dialog callbacks capture the fixture and read chosenFolder and exportPath when
            // they are called, so a test may change the answers after the window exists.
            services.chooseFolder = [this](QWidget*, const QString& start) {
                folderDialogStart = start;
                return chosenFolder;
            };
            services.chooseExportPath = [this](QWidget*, const QString& start) {
                exportDialogStart = start;
                return exportPath;
            };
            services.print = [this](QWidget*, const QList<PrintableLine>& lines) { printed = lines; };
            // This one is copied, not looked up later: importWillStart has to be set before the
            // first call of window(), or the window keeps an empty function.
            services.importWillStart = importWillStart;
            controller = std::make_unique<LogAnalyzerWindowController>(std::move(services));
            controller->show();
        }
        return *controller;
    }

    // Triggers an analysis and runs the event loop until it ends, for ten seconds at most. It
    // answers no node chooser, so its callers use folders without node logs.
    void analyzeAndWait()
    {
        window().toolbarItem(QStringLiteral("Analyze"))->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isWorking(); }, 10000));
    }

    // Gives "clip count" for each row in the order the table shows, after sorting and filtering,
    // for example "b 2" for a clip aired twice.
    QStringList arrangedClips()
    {
        QStringList clips;
        for (const LogEventSummary& summary : window().arrangedSummaries())
            clips.append(summary.clipName + u' ' + QString::number(summary.passageFrequency));
        return clips;
    }

    // Finds a sheet by object name whether it is shown or hidden; the result is null when the
    // window has no such child.
    QDialog* sheet(const char* name) { return window().findChild<QDialog*>(QString::fromUtf8(name)); }

    QByteArray exportAndRead(const char* item)
    {
        exportPath = scratch + QStringLiteral("/export.txt");
        // An earlier export is removed first, so its content cannot pass for the result of this
        // one.
        QFile::remove(exportPath);
        // wait() counts only signals that arrive after it is called, so the export has to report
        // its end through the event loop and not inside trigger().
        QSignalSpy ended(&window(), &LogAnalyzerWindowController::exportEnded);
        window().toolbarItem(QString::fromUtf8(item))->trigger();
        EXPECT_TRUE(ended.wait(10000));
        QFile file(exportPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QString scratch;
    QString logs;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    int beeps = 0;
    QString chosenFolder;
    QString folderDialogStart;
    QString exportPath;
    QString exportDialogStart;
    QList<PrintableLine> printed;
    std::function<void()> importWillStart;
    // Declared last, so it is destroyed first: the controller holds plain pointers to defaults and
    // alerts and callbacks into the other members.
    std::unique_ptr<LogAnalyzerWindowController> controller;
};

TEST_F(LogAnalyzerWindow, TheFrameStartsBeforeNowByTheIntervalsAndAnInvertedFrameIsRefused)
{
    // Noon on 7 May less 2 days and 3 hours is 09:00 on 5 May.
    EXPECT_EQ(window().beginDatePicker()->dateTime(), localDate(2024, 5, 5, 9, 0, 0));
    EXPECT_EQ(window().endDatePicker()->dateTime(), localDate(2024, 5, 7, 12, 0, 0));
    EXPECT_EQ(window().toolBar()->objectName(), QStringLiteral("logAnalyzerToolBar"));
    EXPECT_EQ(window().toolbarItem(QStringLiteral("Analyze"))->toolTip(), QStringLiteral("This perform the Analyze"));
    EXPECT_EQ(window().toolbarItem(QStringLiteral("To"))->toolTip(), QStringLiteral("This is the begin date"));

    // A log inside the frame is there to be read, so the refusal below comes from the frame and
    // not from an empty folder.
    writeBytes(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"), logLines({logLine("2024-05-06", "10:00:00", "a")}));
    // One second after the end of 12:00:00, the smallest inversion at a resolution of seconds.
    window().beginDatePicker()->setDateTime(localDate(2024, 5, 7, 12, 0, 1));
    window().toolbarItem(QStringLiteral("Analyze"))->trigger();
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Incorrect Timeframe"));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("The end time is earlier than the start time."));
    EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{"OK"});
    // The refusal comes before any work starts, so the button stays usable for another try.
    EXPECT_FALSE(window().isWorking());
    EXPECT_TRUE(window().toolbarItem(QStringLiteral("Analyze"))->isEnabled());
}

// The playout log is read in all cases, as "video 1". A single node is taken without asking, and
// with two the one chosen is read and the other left out.
TEST_F(LogAnalyzerWindow, TheNodeChooserOpensOnlyForTwoNodesInDiscoveryOrder)
{
    struct Case {
        const char* name;
        QStringList files;  // "folder/node" of each node log
        int choose;         // index to choose in the chooser, -1 when none opens
        QString node;       // the node analysed
        QStringList clips;
    } const cases[] = {
        {"no node", {}, -1, QString(), {"video 1"}},
        {"one node", {"x/Solo"}, -1, "Solo", {"video 1", "Solo 1"}},
        {"two nodes", {"a/Zed", "b/Alpha"}, 1, "Alpha", {"video 1", "Alpha 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window and one folder, so the logs of the case before are cleared
        // away. The folder itself goes too, and writeBytes has to make it again along with the
        // node folders.
        QDir(logs).removeRecursively();
        writeBytes(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"),
                   logLines({logLine("2024-05-06", "10:00:00", "video")}));
        for (const QString& file : c.files) {
            const QString folder = file.section(u'/', 0, 0);
            const QString node = file.section(u'/', 1);
            writeBytes(logs + u'/' + folder + QStringLiteral("/Corvane Node (%1) Log 2024-05-06.txt").arg(node),
                       logLines({logLine("2024-05-06", "11:00:00", node.toUtf8().constData())}));
        }
        window().toolbarItem(QStringLiteral("Analyze"))->trigger();
        if (c.choose >= 0) {
            QDialog* chooser = sheet("nodeListPanel");
            ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isVisible(); }, 10000));
            auto* popUp = chooser->findChild<QComboBox*>(QStringLiteral("nodeListPopUpButton"));
            QStringList items;
            for (int i = 0; i < popUp->count(); ++i)
                items.append(popUp->itemText(i));
            // Zed lies in folder a and Alpha in folder b, so the order of discovery differs from
            // the order of names and a sorted list would fail here.
            EXPECT_EQ(items, (QStringList{"Zed", "Alpha"}));
            popUp->setCurrentIndex(c.choose);
            QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("nodeChosenButton")), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window().isWorking(); }, 10000));
        // The sheet is looked up even in the cases that never open it, so the window has to own it
        // from the start.
        EXPECT_FALSE(sheet("nodeListPanel")->isVisible());
        EXPECT_EQ(window().selectedNode(), c.node);
        EXPECT_EQ(arrangedClips(), c.clips);
    }
}

TEST_F(LogAnalyzerWindow, CancelClosesTheSheetAtOnceAndShowsWhatWasProduced)
{
    writeBytes(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"), logLines({logLine("2024-05-06", "10:00:00", "a")}));
    // Holds the import at its very start until set_value(), so the progress sheet is surely open
    // when Cancel is clicked. An early return from an ASSERT destroys the promise, which also ends
    // the wait.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook has to run outside the GUI thread, since waiting here would otherwise stop the
    // event loop that shows the sheet. The shared future is there because std::function needs a
    // callable that can be copied.
    importWillStart = [released] { released.wait(); };
    window().toolbarItem(QStringLiteral("Analyze"))->trigger();
    QDialog* progress = sheet("progressPanel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 10000));
    EXPECT_FALSE(window().toolbarItem(QStringLiteral("Analyze"))->isEnabled());
    QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("cancelThreadButton")), Qt::LeftButton);
    // No events are processed between the click and this check: the sheet closes in the click
    // itself, while the import is still held.
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(mustStopThread.load());
    // Has to come before the wait below, since the work cannot end while the hook is blocked.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().isWorking(); }, 10000));
    // The stop was requested before the import got past its hook, so no line of the log was
    // counted.
    EXPECT_TRUE(arrangedClips().isEmpty());
    EXPECT_TRUE(window().toolbarItem(QStringLiteral("Analyze"))->isEnabled());
}

TEST_F(LogAnalyzerWindow, SortingAndFilteringGiveTheOrderOfSelectionExportAndPrint)
{
    writeBytes(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"),
               logLines({logLine("2024-05-06", "10:00:00", "b"), logLine("2024-05-06", "10:01:00", "a"),
                         logLine("2024-05-06", "10:02:00", "b"), logLine("2024-05-06", "10:03:00", "c")}));
    analyzeAndWait();
    EXPECT_EQ(arrangedClips(), (QStringList{"b 2", "a 1", "c 1"}));
    // Analyzing again reads each file once again, not twice.
    analyzeAndWait();
    EXPECT_EQ(arrangedClips(), (QStringList{"b 2", "a 1", "c 1"}));

    window().logEventSummaryTableView()->sortByColumn(LogEventSummaryModel::kClipName, Qt::AscendingOrder);
    EXPECT_EQ(arrangedClips(), (QStringList{"a 1", "b 2", "c 1"}));
    // A clip lasts until the next event: b runs 10:00 to 10:01 and 10:02 to 10:03, two minutes in
    // all. The last event, c, has no end and adds nothing.
    EXPECT_EQ(exportAndRead("Export totals"),
              QByteArray("Clip Name:\tCount:\t Total Duration:\tFirst Diff:\tLast Diff:\n"
                         "a\t1\t  00:01:00\t2024-05-06 10:01:00 +0200\t2024-05-06 10:01:00 +0200\n"
                         "b\t2\t  00:02:00\t2024-05-06 10:00:00 +0200\t2024-05-06 10:02:00 +0200\n"
                         "c\t1\t  00:00:00\t2024-05-06 10:03:00 +0200\t2024-05-06 10:03:00 +0200\n"));
    EXPECT_EQ(exportDialogStart, scratch);

    // The capital letter finds the clip "b", so the filter ignores case. The details exported
    // below are those of the filtered row alone, without a and c.
    window().searchView()->setText(QStringLiteral("B"));
    EXPECT_EQ(arrangedClips(), (QStringList{"b 2"}));
    EXPECT_EQ(exportAndRead("Export details"),
              QByteArray("Clip Name:\tDuration:\tDate on air:\t Playlist Name:\n"
                         "b\t00:01:00\t2024-05-06 10:00:00 +0200\tPL\n"
                         "b\t00:01:00\t2024-05-06 10:02:00 +0200\tPL\n"));
    // The filter is lifted again so that printing covers all three clips.
    window().searchView()->clear();

    window().logEventSummaryTableView()->sortByColumn(LogEventSummaryModel::kClipName, Qt::DescendingOrder);
    window().toolbarItem(QStringLiteral("Print"))->trigger();
    QStringList printedClips;
    for (const PrintableLine& line : printed) {
        // Picks the printed lines that carry a clip: two items, the second at position 405. The
        // other lines of the print are passed over.
        if (line.size() == 2 && line[1].position() == 405)
            printedClips.append(line[0].description());
    }
    EXPECT_EQ(printedClips, (QStringList{"c", "b", "a"}));

    // The details follow the selected row of the arranged table.
    window().logEventSummaryTableView()->selectRow(1);
    // Row 1 of the descending order c, b, a is b, which aired twice, hence two detail rows. An
    // index into the unsorted sums would give a and one row.
    EXPECT_EQ(window().logEventTableView()->model()->rowCount(), 2);
    window().toolbarItem(QStringLiteral("Details"))->trigger();
    EXPECT_TRUE(window().drawer()->isVisible());
}

// The window's Edit menu is the one every window has, over the sums' table: what the logs gave
// takes no edits and leaves by export and printing, so every item stays disabled whatever the
// selection and the clipboard, and the keys change neither the clipboard nor the tables.
TEST_F(LogAnalyzerWindow, TheEditMenuIsThereAndTakesNoEditsOfTheResults)
{
    writeBytes(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"),
               logLines({logLine("2024-05-06", "10:00:00", "b"), logLine("2024-05-06", "10:01:00", "a")}));
    analyzeAndWait();
    QMenu* edit = window().menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(edit, nullptr);
    // The menu has six actions, while editCommands() lists five, hence the five digits compared
    // below.
    EXPECT_EQ(edit->actions().size(), 6);
    auto enabled = [&] {
        std::string e;
        for (QAction* a : window().editCommands()->actions())
            e += a->isEnabled() ? '1' : '0';
        return e;
    };
    // Text and a file URL together, so that neither kind of content enables pasting. The clipboard
    // takes ownership of the object.
    auto* clipboardData = new QMimeData;
    clipboardData->setText(QStringLiteral("kept"));
    clipboardData->setUrls({QUrl::fromLocalFile(logs + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"))});
    QGuiApplication::clipboard()->setMimeData(clipboardData);
    EXPECT_EQ(enabled(), "00000");
    window().logEventSummaryTableView()->selectRow(1);
    // Emitted by hand, as opening the menu would do, so that a refresh tied to it has run before
    // the second check.
    emit edit->aboutToShow();
    EXPECT_EQ(enabled(), "00000");

    window().activateWindow();
    // Shortcuts reach a widget only in an active window, so without this and the focus below the
    // keys would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    window().logEventSummaryTableView()->setFocus();
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_X, Qt::CTRL | Qt::Key_V,
                                      Qt::CTRL | Qt::Key_A, QKeyCombination(Qt::Key_Delete)})
        QTest::keyClick(window().logEventSummaryTableView(), key.key(), key.keyboardModifiers());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(arrangedClips(), (QStringList{"b 1", "a 1"}));
    // Row 1 is still the only one selected, so Ctrl+A did not extend the selection either.
    EXPECT_EQ(window().logEventSummaryTableView()->selectionModel()->selectedRows().size(), 1);
    // The clipboard outlives the test, so it is emptied for whatever runs next.
    QGuiApplication::clipboard()->clear();
}

TEST_F(LogAnalyzerWindow, AnExportThatCannotBeWrittenIsAlertedWithItsPath)
{
    // Also shows that an analysis without logs raises no alert, since exactly one is counted at
    // the end.
    analyzeAndWait();  // an empty folder: nothing happens
    exportPath = scratch + QStringLiteral("/missing/totals.txt");
    QSignalSpy ended(&window(), &LogAnalyzerWindowController::exportEnded);
    window().toolbarItem(QStringLiteral("Export totals"))->trigger();
    ASSERT_TRUE(ended.wait(10000));
    // The first argument of exportEnded tells whether the file was written.
    EXPECT_FALSE(ended.first().first().toBool());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_TRUE(alerts.alerts()[0].text.contains(exportPath)) << alerts.alerts()[0].text.toStdString();
}

TEST_F(LogAnalyzerWindow, TheChosenLogFolderIsStoredAtOnce)
{
    chosenFolder = scratch + QStringLiteral("/chosen");
    window().toolbarItem(QStringLiteral("Log Folder"))->trigger();
    // The dialog starts at the path prefix and not in the log folder stored so far, which is one
    // level below it.
    EXPECT_EQ(folderDialogStart, scratch);
    EXPECT_EQ(defaults->string(QStringLiteral("As Run Logs Folder Path")), chosenFolder);
    // A second object over the same file reads what is on disk while the first still lives, so the
    // value was not merely kept in memory.
    platform::defaults::Defaults reread(QStringLiteral("com.plenwickmedia.CorvaneTools"),
                                        scratch + QStringLiteral("/preferences.plist"));
    EXPECT_EQ(reread.string(QStringLiteral("As Run Logs Folder Path")), chosenFolder);
}

} // namespace
