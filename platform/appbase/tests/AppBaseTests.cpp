// The programs' shell: the diagnostic line's form, and the one quit path reached from the
// keyboard and from the termination signals.
#include "platform/appbase/DiagnosticLog.h"
#include "platform/appbase/ProgramShell.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <unistd.h>

namespace {

using platform::appbase::ProgramIdentity;
using platform::appbase::ProgramShell;

// String literals last as long as the program, as the pointers kept by ProgramShell require.
constexpr ProgramIdentity kIdentity{"Shell Test", "com.plenwickmedia.ShellTest", 7, "1.2.3"};

TEST(DiagnosticLog, LineCarriesLocalTimeMillisecondsNameAndThread)
{
    // The line is in local time, so the zone is fixed first; tzset() makes the C library take up
    // the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::appbase::setDiagnosticProgramName("Shell Test");
    // 2026-12-18 18:32:41 UTC
    std::string line = platform::appbase::diagnosticLine("hello world", 1797618761, 7);
    // The 7 ms must come out as ".007". The process number is captured and compared below, the
    // thread number only has to be digits.
    std::regex form(R"(2026-12-18 18:32:41\.007 Shell Test\[(\d+):(\d+)\] hello world\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    EXPECT_EQ(std::stoi(match[1]), getpid());
}

TEST(ProgramShell, NamesTheApplicationAfterItsIdentity)
{
    // These names belong to the whole application, so each new shell overwrites those of the one
    // before.
    ProgramShell shell(kIdentity);
    EXPECT_EQ(QCoreApplication::applicationName(), "Shell Test");
    EXPECT_EQ(QCoreApplication::organizationName(), "Plenwick Media");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.2.3");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "com.plenwickmedia.ShellTest");
    EXPECT_EQ(shell.quitAction()->text(), "Quit Shell Test");
    EXPECT_EQ(shell.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(ProgramShell, ControlQOnTheWindowTerminatesOnce)
{
    ProgramShell shell(kIdentity);
    QSignalSpy terminating(&shell, &ProgramShell::willTerminate);
    QMainWindow window;
    // This window has no File menu, so Ctrl+Q reaches the quit action only because
    // showMainWindow() adds it to the window.
    shell.showMainWindow(&window);
    window.activateWindow();
    // Shortcuts depend on the active window, so the keys wait until this one is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    // The second press finds mTerminating set, so the count stays at 1.
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminating.count(), 1);
}

class TerminationSignal : public testing::TestWithParam<int> {};

TEST_P(TerminationSignal, ReachesTheQuitPathThroughTheEventLoop)
{
    // Must come before raise(): its constructor installs the handlers, without which the signal's
    // default action would end the test program.
    ProgramShell shell(kIdentity);
    QSignalSpy terminating(&shell, &ProgramShell::willTerminate);
    // raise() returns after the handler has run, so the signal's byte is already in the pipe.
    ASSERT_EQ(raise(GetParam()), 0);
    // The handler only queues the request: nothing happens before the event loop runs.
    EXPECT_EQ(terminating.count(), 0);
    // Runs the event loop until the signal arrives, for 10 seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminating.count() > 0; }, 10000));
    // The second signal gets 50 ms to come through the pipe; terminate() then returns early, so
    // the count does not change.
    raise(GetParam());
    QTest::qWait(50);
    EXPECT_EQ(terminating.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             // Names each case by its signal instead of its position in the list.
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
