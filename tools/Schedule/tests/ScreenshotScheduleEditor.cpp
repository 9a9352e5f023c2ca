// Writes pictures of the schedule editor to the folder given: its rows, the drawer open, and the
// increment sheet.
#include "ScheduleWindowController.h"
#include "platform/alerts/Alert.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Picks its figures from words in the file name, so the one-byte files made in main show
// believable lengths. "News" also reports two missing clips, which gives the drawer something to
// list.
class Durations : public tools::PlaylistDurationSource {
public:
    double playlistDuration(const QString& path, bool* looping, int32_t* missing) override
    {
        *looping = false;
        *missing = path.contains(QStringLiteral("News")) ? 2 : 0;
        // Zero seconds goes together with the reason returned by playlistProblem for the same
        // name.
        if (path.contains(QStringLiteral("Broken"))) return 0;
        if (path.contains(QStringLiteral("Promo"))) return 15.68;
        return path.contains(QStringLiteral("Movie")) ? 5400 : path.contains(QStringLiteral("News")) ? 1800 : 1250;
    }
    void purgeDatabase() override {}
    QString playlistProblem(const QString& path) override
    {
        return path.contains(QStringLiteral("Broken"))
                   ? QStringLiteral("The XML playlist cannot be read, even repaired: Error parsing attribute (at byte 21).")
                   : QString();
    }
};

// Handles pending events first, so that layout and updates are done before the widget is drawn. It
// draws that widget alone, which is why the open menu needs a grab of the screen instead.
bool save(QWidget* widget, const QString& path)
{
    QApplication::processEvents();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "failed", qPrintable(path));
    return ok;
}

}  // namespace

// Returns 0 when every picture was written, 1 when at least one failed and 2 when the folder
// argument is missing.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"Morning Show.vpls", "News.vpls", "Movie Night.xpls", "Jingles.apls"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("x");
        paths.append(path);
    }
    // No file is made for this path, so the last row shows a missing playlist.
    paths.append(QStringLiteral("/nowhere/Missing.vpls"));

    // The services keep plain pointers to this and to the durations, so both are declared before
    // the controllers and outlive them.
    platform::alerts::RecordingPresenter alerts;
    Durations durations;
    tools::ScheduleWindowServices services;
    services.editor.presenter = &alerts;
    services.editor.durations = &durations;
    const double start = static_cast<double>(QDateTime(QDate(2026, 12, 19), QTime(8, 0)).toSecsSinceEpoch());
    services.editor.now = [start] { return start; };
    tools::ScheduleWindowController controller(services);
    controller.editor().addPlaylists(paths, -1);
    // Events are handled before and after the wait, so that whatever was posted to this thread
    // meanwhile is delivered before the next step.
    QApplication::processEvents();
    controller.editor().waitForWorker();
    // The rows above last 1250 + 1800 + 5400 = 8450 s and end at 10:20:50, so a start at 11:00
    // leaves a gap of 39 min 10 s to show.
    controller.editor().setStartOfRow(3, start + 3 * 3600);
    QApplication::processEvents();
    controller.editor().waitForWorker();
    QApplication::processEvents();
    controller.showWindow();
    (void)QTest::qWaitForWindowExposed(controller.window());
    controller.tableView()->selectRow(3);
    bool ok = save(controller.window(), out.filePath(QStringLiteral("schedule_editor_rows.png")));
    controller.showHideMissingClipDrawer();
    controller.window()->resize(1150, 420);
    // The save stands before "&& ok" so that the picture is still written when an earlier one
    // failed.
    ok = save(controller.window(), out.filePath(QStringLiteral("schedule_editor_drawer.png"))) && ok;
    controller.showHideMissingClipDrawer();

    // The Edit menu open over a selected, copied row (Paste enabled), the whole screen as the user
    // sees it (a grab of the screen shows the open menu).
    controller.window()->move(40, 40);
    controller.window()->activateWindow();
    (void)QTest::qWaitForWindowActive(controller.window(), 2000);
    controller.tableView()->selectRow(1);
    controller.copy();
    if (QMenu* edit = controller.window()->menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"))) {
        // Opens the menu without blocking; the short wait then lets it appear on screen before the
        // grab.
        controller.window()->menuBar()->setActiveAction(edit->menuAction());
        QTest::qWait(300);
        const QString path = out.filePath(QStringLiteral("schedule_editor_edit_menu.png"));
        const bool grabbed = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        std::printf("%s %s\n", grabbed ? "wrote" : "failed", qPrintable(path));
        ok = grabbed && ok;
        // Closes the menu so that it does not stay open over the increment sheet.
        edit->hide();
    } else {
        ok = false;
    }
    controller.showIncrementTimeItem();
    (void)QTest::qWaitForWindowExposed(controller.incrementSheet());
    ok = save(controller.incrementSheet(), out.filePath(QStringLiteral("schedule_editor_increment_sheet.png"))) && ok;
    controller.cancelIncrementDayItem();

    // The night summer time ends in Paris: two starts at 02:30:00, told apart by their offsets;
    // a playlist that cannot be read; a short one whose end adds up.
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    QStringList autumn;
    for (const char* name : {"Late Movie.xpls", "Night News.vpls", "Promo.vpls", "Broken.xpls"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("x");
        autumn.append(path);
    }
    // Worked out after the zone is set, so this is midnight in Paris, still on summer time.
    const double night = static_cast<double>(QDateTime(QDate(2026, 10, 25), QTime(0, 0)).toSecsSinceEpoch());
    services.editor.now = [night] { return night; };
    tools::ScheduleWindowController clocks(services);
    clocks.editor().addPlaylists(autumn, -1);
    QApplication::processEvents();
    clocks.editor().waitForWorker();
    clocks.editor().setStartOfRow(1, static_cast<double>(QDateTime(QDate(2026, 10, 25), QTime(1, 30)).toSecsSinceEpoch()));
    clocks.editor().setStartOfRow(2, static_cast<double>(QDateTime(QDate(2026, 10, 25), QTime(3, 30)).toSecsSinceEpoch()));
    // 02:30 happens twice that night, so each one is reached from an unambiguous time: 01:30 plus
    // an hour is the first, in summer time, and 03:30 minus an hour is the second, in winter time,
    // one real hour later.
    clocks.editor().incrementRows({1}, 0, 1, 0, 0);
    clocks.editor().incrementRows({2}, 0, -1, 0, 0);
    QApplication::processEvents();
    clocks.editor().waitForWorker();
    QApplication::processEvents();
    clocks.showWindow();
    clocks.window()->resize(1150, 360);
    (void)QTest::qWaitForWindowExposed(clocks.window());
    ok = save(clocks.window(), out.filePath(QStringLiteral("schedule_editor_autumn.png"))) && ok;
    return ok ? 0 : 1;
}
