// The schedule window on the offscreen platform over the scheduler on fake documents.
#include "CCustomScheduleTableView.h"
#include "ScheduleFakes.h"
#include "ScheduleWindow.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace schedule {
namespace {

// Puts the window over a scheduler with fake documents and checks what the operator sees: cell
// texts, painted colours, button and menu titles, the status light and the progress panel. Time
// stands still unless a test moves the clock; the tests call schedulerTimer() and post the started
// and finished notifications by hand. The window is built on the scheduler, and the scheduler on
// members declared before it, so they are taken down in the reverse order. load() replaces the
// list and then refreshes the table.
class ScheduleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useFixedTimeZone();
        ASSERT_TRUE(folder.isValid());
        // The settings go to a file in the temporary folder, so a run leaves the user's own
        // settings alone and storedEnableScheduling() can read them back.
        prefs = folder.filePath(QStringLiteral("prefs.plist"));
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.plenwickmedia.ScheduleWindow"), prefs);
        platform::plist::Dictionary registered;
        registered.set(kScheduleDateTimeFormatKey.toStdString(), "%d/%m  %H:%M:%S (%a)");
        defaults->registerDefaults(registered);
        // Ten seconds before the 21:00:00 start used in the tests, which is within the thirty
        // seconds ahead at which a timed playlist is opened.
        clock = static_cast<double>(test::localTime(2014, 3, 5, 20, 59, 50));
        // The clock is passed as a function that reads the member on each call, so changing the
        // member moves the scheduler's time at once.
        scheduler = std::make_unique<CScheduler>(CScheduler::Services{
            documents, durations, *defaults, alerts, center, [this] { return clock; }, [](const QString&) {},
            primaryScreenAvailableGeometry});
        window = std::make_unique<ScheduleWindow>(*scheduler);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        scheduler.reset();
    }
    QString playlist(const QString& name, double seconds)
    {
        const QString path = test::makePlaylistFile(QDir(folder.path()), name);
        durations.set(path, seconds);
        return path;
    }
    void load(const QStringList& lines)
    {
        ScheduleItemList items;
        for (const QString& l : lines) items.push_back(std::make_shared<CScheduleItem>(l, scheduler->itemServices()));
        scheduler->setScheduleItems(std::move(items));
        scheduler->updateScheduleTableView(-1);
    }
    QString cell(int row, int column) const
    {
        return window->tableView()->model()->index(row, column).data().toString();
    }
    // Takes one pixel near the cell's right edge at half its height, from a fresh picture of the
    // viewport. The viewport is grabbed and not the window because visualRect() answers in
    // viewport coordinates; the row must be in view.
    QColor pixelInRow(int row, int column)
    {
        const QRect rect = window->tableView()->visualRect(window->tableView()->model()->index(row, column));
        const QImage image = window->tableView()->viewport()->grab().toImage();
        return image.pixelColor(rect.right() - 3, rect.center().y());
    }
    // Reads the file with a separate program, so the value counts only if it has reached the disk.
    // A host without python3 fails the expectation on waitForFinished() and gets false.
    bool storedEnableScheduling() const
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))['Enable Scheduling'])"),
                      prefs});
        EXPECT_TRUE(python.waitForFinished(30000));
        return python.readAllStandardOutput().trimmed() == "True";
    }

    QTemporaryDir folder;
    QString prefs;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    test::FakeDocuments documents;
    test::CountingDurations durations;
    platform::alerts::RecordingPresenter alerts;
    platform::notify::NotificationCenter center;
    double clock = 0.0;
    std::unique_ptr<CScheduler> scheduler;
    std::unique_ptr<ScheduleWindow> window;
};

TEST_F(ScheduleWindowTest, CellsColoursAndTextsThroughEnableDisableAndFinish)
{
    const QString news = playlist(QStringLiteral("Morning News.vpls"), 120.0);
    // Twelve seconds is under the thirty a valid playlist needs, so this row is the red one.
    const QString shortOne = playlist(QStringLiteral("Jingle.vpls"), 12.0);
    const QString film = playlist(QStringLiteral("Film du soir é.vpls"), 600.0);
    load({QStringLiteral("2014-03-05\t21:00:00\t") + news + QStringLiteral("\t0"),
          QStringLiteral("\t\t") + shortOne + QStringLiteral("\t0"), QStringLiteral("\t\t") + film + QStringLiteral("\t1")});
    const QStringList headers{"Date", "Time", "Playlist", "Loop"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(window->tableView()->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    EXPECT_EQ(cell(0, 0), QStringLiteral("05/03  21:00:00 (Wed)"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("21:00:00"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Morning News"));
    EXPECT_EQ(cell(0, 3), QString());
    EXPECT_EQ(cell(1, 0), QString());
    EXPECT_EQ(cell(2, 2), QStringLiteral("Film du soir é"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("Y"));

    // The invalid playlist's cell in red with white text, the others black on white.
    const QModelIndex invalid = window->tableView()->model()->index(1, 2);
    EXPECT_EQ(invalid.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(invalid.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_FALSE(window->tableView()->model()->index(0, 2).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(window->tableView()->model()->index(0, 2).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    // The roles above show what the model answers; the pixels show that the view paints it.
    EXPECT_EQ(pixelInRow(1, 2), QColor(Qt::red));
    EXPECT_EQ(pixelInRow(0, 2), QColor(Qt::white));

    EXPECT_EQ(window->enableDisableButton()->text(), QStringLiteral("Enable"));
    EXPECT_EQ(window->enableDisableAction()->text(), QStringLiteral("Enable Schedule"));
    EXPECT_EQ(window->statusLEDImageName(), QStringLiteral("RedLED"));
    EXPECT_EQ(window->scheduleStatusLabel()->text(), QStringLiteral("Schedule disabled"));

    QTest::mouseClick(window->enableDisableButton(), Qt::LeftButton);
    EXPECT_EQ(window->enableDisableButton()->text(), QStringLiteral("Disable"));
    EXPECT_EQ(window->enableDisableAction()->text(), QStringLiteral("Disable Schedule"));
    EXPECT_EQ(window->statusLEDImageName(), QStringLiteral("GreenLED"));
    EXPECT_EQ(window->scheduleStatusLabel()->text(), QStringLiteral("Enabled"));
    EXPECT_TRUE(storedEnableScheduling());

    // 10 s before the start: opened, nothing shown as playing yet; once it plays, its row is green.
    scheduler->schedulerTimer();
    ASSERT_TRUE(documents.document(news));
    // Now 21:00:01, one second past the start, so this tick starts the playlist.
    clock += 11.0;
    scheduler->schedulerTimer();
    center.post(QStringLiteral("PlaylistDocumentStarted"));
    QApplication::processEvents();
    EXPECT_EQ(pixelInRow(0, 3), CCustomScheduleTableView::playingRowColor());
    EXPECT_EQ(pixelInRow(2, 3), QColor(Qt::white));
    const QString shot = QString::fromLocal8Bit(qgetenv("CORVANE_SCHEDULE_WINDOW_SHOT"));
    // With the first variable set to a file name, a picture of the window is kept, and the second
    // can hold the window for that many milliseconds. Unset, the first reads as empty and the
    // whole block is passed over.
    if (!shot.isEmpty()) {
        window->grab().save(shot);
        const int hold = qEnvironmentVariableIntValue("CORVANE_SCHEDULE_WINDOW_HOLD_MS");
        if (hold > 0) QTest::qWait(hold);
    }

    window->enableDisableAction()->trigger();
    EXPECT_EQ(window->enableDisableButton()->text(), QStringLiteral("Enable"));
    EXPECT_EQ(window->statusLEDImageName(), QStringLiteral("RedLED"));
    EXPECT_EQ(window->scheduleStatusLabel()->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(storedEnableScheduling());
    // The playlist is still on air, but a disabled schedule shows no row as playing.
    EXPECT_EQ(pixelInRow(0, 3), QColor(Qt::white));

    // Enabled again, it adopts the playlist on air; the two follow-ups hand over in turn and the
    // last one finishes the schedule.
    window->enableDisableAction()->trigger();
    clock = static_cast<double>(test::localTime(2014, 3, 5, 21, 0, 5));
    scheduler->schedulerTimer();
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 0);
    std::shared_ptr<test::FakeDocument> playing = documents.document(news);
    for (const QString& next : {shortOne, film}) {
        // Ten seconds left is under both limits, 30 s for opening and 20 s for cueing, so a single
        // tick prepares the follow-up. The 12 s playlist is taken too: being shown as invalid does
        // not keep it from being opened.
        playing->remaining = 10.0;
        scheduler->schedulerTimer();
        ASSERT_TRUE(documents.document(next));
        // The flags are moved before the notifications, so that the next playlist is already the
        // one on air when the end and the start are told.
        playing->playing = false;
        playing = documents.document(next);
        playing->playing = true;
        center.post(QStringLiteral("PlaylistDocumentHasFinish"));
        center.post(QStringLiteral("PlaylistDocumentStarted"));
    }
    ASSERT_EQ(scheduler->currentPlayingScheduleItemIndex(), 2);
    EXPECT_EQ(pixelInRow(2, 3), CCustomScheduleTableView::playingRowColor());
    // No item follows the third one, so its end finishes the schedule.
    center.post(QStringLiteral("PlaylistDocumentHasFinish"));
    EXPECT_EQ(window->scheduleStatusLabel()->text(), QStringLiteral("Finished"));
}

TEST_F(ScheduleWindowTest, ProgressPanelWhileReadingAndDoubleClick)
{
    const QString news = playlist(QStringLiteral("Morning News.vpls"), 120.0);
    const QString path = folder.filePath(QStringLiteral("Schedule.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 20; ++i) file.write(("\t\t" + news + "\t0\n").toUtf8());
    // Closing writes out the buffer; otherwise the reader could find a short file.
    file.close();
    scheduler->startReadingSchedule(path);
    // Checked before the event loop has run again, so the panel must be up as soon as
    // startReadingSchedule() returns.
    EXPECT_TRUE(window->progressPanel()->isVisible());
    EXPECT_EQ(window->progressPanel()->windowTitle(), QStringLiteral("Operation in Progress"));
    EXPECT_EQ(window->progressOperation()->text(), QStringLiteral("Reading Schedule File..."));
    // Keeps the event loop running while it waits, for up to a minute, so that the end of the
    // reading can be handled on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(!scheduler->isReadingSchedule(), 60000);
    EXPECT_FALSE(window->progressPanel()->isVisible());
    EXPECT_EQ(window->tableView()->model()->rowCount(), 20);

    const QRect rect = window->tableView()->visualRect(window->tableView()->model()->index(3, 2));
    QTest::mouseClick(window->tableView()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(window->tableView()->viewport(), Qt::LeftButton, {}, rect.center());
    // The click before the double click opens nothing: the list holds one opening, and the item is
    // not marked as opened.
    EXPECT_EQ(documents.opened, QStringList{news});
    EXPECT_FALSE(scheduler->scheduleItems()[3]->alreadyOpened());
}

TEST_F(ScheduleWindowTest, DocumentWindowsAtTheTopLeftOfTheAvailableGeometry)
{
    const QString a = playlist(QStringLiteral("A.vpls"), 120.0), b = playlist(QStringLiteral("B.vpls"), 120.0);
    load({QStringLiteral("2014-03-05\t21:00:00\t") + a + QStringLiteral("\t0"), QStringLiteral("\t\t") + b + QStringLiteral("\t0")});
    scheduler->scheduleItems()[0]->openScheduledPlaylist();
    scheduler->scheduleItems()[1]->openScheduledPlaylist();
    scheduler->positionDocumentAsCurrent(0);
    scheduler->positionDocumentAsNext(1);
    scheduler->positionDocumentAsNext(7); // outside the list: nothing
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(documents.document(a)->windowAt, available.topLeft());
    // The next playlist's window stands 515 pixels to the right of the current one, at the same
    // height.
    EXPECT_EQ(documents.document(b)->windowAt, available.topLeft() + QPoint(515, 0));
    EXPECT_EQ(documents.document(a)->count(QStringLiteral("front")), 1);
}

} // namespace
} // namespace schedule
