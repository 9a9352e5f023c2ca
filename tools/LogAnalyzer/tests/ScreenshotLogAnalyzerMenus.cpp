// A picture of the log analyzer with the sums of a small log and its Edit menu open, the whole
// screen as a user sees it: screenshot_log_analyzer_menus <output folder>. Run under a virtual
// display (a grab of the screen shows the open menu); the logs and preferences live in a
// temporary folder.
#include "LogAnalyzerWindowController.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());
    // Declared before the preferences and the window, so the folder is removed only after both are
    // gone.
    QTemporaryDir scratch;
    const QString logs = scratch.filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    QFile log(logs + QStringLiteral("/CorvaneVideo Log 2026-12-18.txt"));
    if (!log.open(QIODevice::WriteOnly))
        return 1;
    const char* clips[] = {"Morning News.mov", "Weather.mov", "Morning News.mov", "Ident.mov", "Movie.mov"};
    // Five events seven minutes apart, from 08:00 to 08:28; the minutes are padded to two digits.
    // The leading tab leaves the first column empty.
    for (int i = 0; i < 5; ++i)
        log.write(QStringLiteral("\t2026-12-18\t08:%1:00\tFriday\tMorning\tCLIP START\t%2\r\n")
                      .arg(i * 7, 2, 10, QLatin1Char('0'))
                      .arg(QString::fromLatin1(clips[i]))
                      .toUtf8());
    // Closing flushes the lines to disk before the window reads the file.
    log.close();

    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.CorvaneTools"),
                                          scratch.filePath(QStringLiteral("preferences.plist")));
    defaults.setValue(QStringLiteral("As Run Logs Folder Path"), logs);
    defaults.setValue(QStringLiteral("Day Time Interval"), QStringLiteral("2"));
    platform::alerts::RecordingPresenter alerts;
    tools::LogAnalyzerServices services;
    services.defaults = &defaults;
    services.alerts = &alerts;
    // A fixed clock, at noon of the day after the log, keeps the picture the same whenever it is
    // taken.
    services.now = [] { return QDateTime(QDate(2026, 12, 19), QTime(12, 0)); };
    tools::LogAnalyzerWindowController window(std::move(services));
    window.move(40, 40);
    window.resize(900, 480);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window, 2000);
    // The analysis goes on after this call returns, so the wait keeps the event loop running until
    // it is done, for at most 10 seconds. The row can be selected only once the table is filled.
    window.analyzeButtonPushed();
    (void)QTest::qWaitFor([&] { return !window.isWorking(); }, 10000);
    window.logEventSummaryTableView()->selectRow(1);

    QMenu* edit = window.menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    if (edit == nullptr) {
        std::fprintf(stderr, "no Edit menu\n");
        return 1;
    }
    // Activating the menu bar's action opens the menu without blocking, and the short wait gives
    // it time to be painted before the grab.
    window.menuBar()->setActiveAction(edit->menuAction());
    QTest::qWait(300);
    const QString path = out.filePath(QStringLiteral("log_analyzer_edit_menu.png"));
    // Window 0 stands for the whole screen. A picture that cannot be saved gives exit code 1.
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "failed", qPrintable(path));
    edit->hide();
    return ok ? 0 : 1;
}
