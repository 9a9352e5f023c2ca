// The engine's daily debug and error logs.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "OS_Kernel.h"

using enginetest::FakeWallClock;
using enginetest::LogCapture;

namespace {

// Fixture that holds the wall clock at a fixed local time in UTC, so that the prefix of a log line
// and the date in a file name can be compared as whole strings. Tests open the logs through
// LogCapture or OS_Debug_Init, write, and read the files back.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        FakeWallClock::Install();
        // Gives the prefix "Dec 18, 9:05:7.250000": the hour and the seconds carry no leading
        // zero, the minutes do.
        FakeWallClock::SetLocal(2026, 12, 18, 9, 5, 7, 250000000);
    }
    void TearDown() override { FakeWallClock::Uninstall(); }
};

// A German locale built into the build tree, so that the test does not depend on the machine.
bool useGermanLocale() {
    const std::string root = std::string(CORVANE_TEST_BINARY_DIR) + "/locale";
    const std::string target = root + "/de_DE.UTF-8";
    struct stat info{};
    // Built once and found again by later runs, since localedef takes time.
    if (::stat(target.c_str(), &info) != 0) {
        ::mkdir(root.c_str(), 0755);
        // Built aside and moved into place with one rename, so that a test running at the same
        // time never loads a half-written locale.
        const std::string staging = enginetest::MakeTempFolder("locale");
        // Status 1 means that localedef gave warnings but still wrote the locale; only higher
        // values are failures.
        if (enginetest::RunCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", staging + "/de_DE.UTF-8"}, {}) > 1)
            return false;
        ::rename((staging + "/de_DE.UTF-8").c_str(), target.c_str());  // another test may have won
    }
    ::setenv("LOCPATH", root.c_str(), 1);
    // Returns null when the locale cannot be loaded. On success it holds for the whole process
    // until it is set back.
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST_F(DebugLog, PrefixUsesEnglishMonthsAndAPointUnderAGermanLocale) {
    if (!useGermanLocale()) GTEST_SKIP() << "localedef could not build a German locale here";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Without this check the test could pass under a locale that writes a point anyway and would
    // prove nothing.
    ASSERT_STREQ(probe, "1,5") << "the locale is really in force";

    LogCapture logs("3.0a23");
    struct Case {
        const char* message;
        const char* written;  // what follows the prefix
    };
    // A newline is added only where the message does not end in one. An empty message still gives
    // a line, and a newline inside is kept without a second prefix.
    const Case cases[] = {
        {"plain", "plain\n"}, {"ends with newline\n", "ends with newline\n"}, {"", "\n"}, {"two\nlines", "two\nlines\n"}};
    std::string expected;
    for (const auto& c : cases) {
        OS_Debug_Log("%s", c.message);
        expected += std::string("Dec 18, 9:05:7.250000 (3.0a23) ") + c.written;
    }
    // Set back before the comparisons, so that the German rules do not reach beyond the logging
    // under test.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(logs.DebugText(), expected);
    ASSERT_EQ(logs.DebugFiles().size(), 1u);
    EXPECT_EQ(logs.DebugFiles()[0], logs.Folder() + "/Kiro_LOG_2026-12-18.log");
}

TEST_F(DebugLog, ErrorsGoToTheirOwnDailyFile) {
    LogCapture logs("v1");
    // 59.9999997 seconds rounded to six digits become 60.000000. The minute is not carried, so the
    // line reads 23:09:60.000000.
    FakeWallClock::SetLocal(2026, 3, 4, 23, 9, 59, 999999700);  // rounds up like %f
    OS_Debug_Error("error %d", 7);
    // A break line goes to the error file too, and its own newline is not doubled.
    OS_Debug_Break("break %s\n", "here");
    EXPECT_EQ(logs.ErrorText(), "Mar 4, 23:09:60.000000 (v1) error 7\nMar 4, 23:09:60.000000 (v1) break here\n");
    ASSERT_EQ(logs.ErrorFiles().size(), 1u);
    EXPECT_EQ(logs.ErrorFiles()[0], logs.Folder() + "/Kiro_ERR_2026-03-04.log");
    // The code comes back unchanged, so a caller can report and return it in one statement.
    EXPECT_EQ(OS_Debug_ReportError(-2005), -2005);
}

TEST_F(DebugLog, FirstLineAfterMidnightOpensTheNewDaysFiles) {
    // Set before the logs are opened, so that the first files belong to the old day.
    FakeWallClock::SetLocal(2026, 12, 31, 23, 59, 59);
    LogCapture logs;
    OS_Debug_Log("last of the year");
    OS_Debug_Error("error of the old day");
    FakeWallClock::SetLocal(2027, 1, 1, 0, 0, 0, 500000000);
    // Standard error is redirected into the open debug file, and the clock alone does not move it.
    // The next debug line opens the new day's file and takes standard error along.
    std::fprintf(stderr, "stderr still in the old file until the debug log reopens\n");
    OS_Debug_Log("first of the year");
    std::fprintf(stderr, "stderr in the new file\n");
    std::fflush(stderr);
    // The error log changes its file at its own first line after midnight, independently of the
    // debug log.
    OS_Debug_Error("error of the new day");

    const std::string folder = logs.Folder();
    const std::string oldDay = enginetest::ReadFile(folder + "/Kiro_LOG_2026-12-31.log");
    const std::string newDay = enginetest::ReadFile(folder + "/Kiro_LOG_2027-01-01.log");
    EXPECT_NE(oldDay.find("last of the year"), std::string::npos);
    EXPECT_NE(oldDay.find("stderr still in the old file"), std::string::npos);
    EXPECT_EQ(oldDay.find("first of the year"), std::string::npos);
    EXPECT_NE(newDay.find("Jan 1, 0:00:0.500000 (test) first of the year\n"), std::string::npos);
    EXPECT_NE(newDay.find("stderr in the new file"), std::string::npos);
    EXPECT_NE(enginetest::ReadFile(folder + "/Kiro_ERR_2026-12-31.log").find("error of the old day"),
              std::string::npos);
    EXPECT_NE(enginetest::ReadFile(folder + "/Kiro_ERR_2027-01-01.log").find("error of the new day"),
              std::string::npos);
}

TEST_F(DebugLog, StandardErrorLandsInTheDaysFile) {
    LogCapture logs;
    std::fprintf(stderr, "application line on stderr\n");
    std::fflush(stderr);
    EXPECT_EQ(logs.CountDebug("application line on stderr"), 1);
    char path[1024];
    OS_Debug_GetOpenFilePath(0, path, sizeof path);
    EXPECT_EQ(std::string(path), logs.Folder() + "/Kiro_LOG_2026-12-18.log");
}

TEST_F(DebugLog, EightThreadsWriteWholeLines) {
    // Real time is used here; the pattern below therefore accepts any date and time.
    FakeWallClock::Uninstall();
    LogCapture logs;
    // Long lines make it more likely that writes which are not kept together would show up as
    // mixed text.
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < 1000; ++i) OS_Debug_Log("thread %d line %d %s", t, i, payload.c_str());
        });
    for (auto& thread : threads) thread.join();
    // Anchored at both ends with exactly 300 letters, so a line cut short or joined with another
    // one fails.
    const std::regex whole(R"(^[A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2}:\d{1,2}\.\d{6} \(test\) thread (\d) line (\d+) p{300}$)");
    std::set<std::string> seen;
    int lines = 0;
    for (const auto& line : logs.DebugLines()) {
        std::smatch match;
        if (line.find("thread ") == std::string::npos) continue;
        ++lines;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        seen.insert(match[1].str() + "/" + match[2].str());
    }
    EXPECT_EQ(lines, 8000);
    // With 8000 lines and 8000 different thread and line pairs, none was lost and none written
    // twice.
    EXPECT_EQ(seen.size(), 8000u);
}

TEST_F(DebugLog, EmptyFolderMeansTheDefaultLogsFolder) {
    const std::string state = enginetest::MakeTempFolder("state");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Called directly and not through LogCapture, because the folder has to be left for the logger
    // to choose.
    ASSERT_EQ(OS_Debug_Init("v", "", "Kiro_LOG_", "Kiro_ERR_", true), 0);
    OS_Debug_Log("into the default folder");
    EXPECT_NE(enginetest::ReadFile(state + "/Plenwick Media/Logs/Kiro_LOG_2026-12-18.log").find("into the default folder"),
              std::string::npos);

    // Without XDG_STATE_HOME: ~/.local/state.
    const std::string home = enginetest::MakeTempFolder("home");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", home.c_str(), 1);
    // A null folder is treated like an empty one. With the daily flag off the name is just the
    // prefix and ".log".
    ASSERT_EQ(OS_Debug_Init("v", nullptr, "Kiro_LOG_", "Kiro_ERR_", false), 0);
    OS_Debug_Log("into the home folder");
    EXPECT_NE(enginetest::ReadFile(home + "/.local/state/Plenwick Media/Logs/Kiro_LOG_.log").find("into the home folder"),
              std::string::npos)
        << "without the daily flag the name carries no date";
}

TEST_F(DebugLog, AFolderThatCannotBeMadeIsReturnedAsTheStatus) {
    const std::string base = enginetest::MakeTempFolder("blocked");
    const std::string file = base + "/not-a-folder";
    // An ordinary file now stands where the state folder should be, so no folder can be made below
    // it, whatever rights the test runs with.
    std::fclose(std::fopen(file.c_str(), "w"));
    ::setenv("XDG_STATE_HOME", file.c_str(), 1);
    EXPECT_NE(OS_Debug_Init("v", "", "Kiro_LOG_", "Kiro_ERR_", true), 0);
}

TEST_F(DebugLog, TheAccessLockIsMadeOnceAndMissingPrefixesAreReported) {
    LogCapture first;
    // Taken after the first init, so the lock is already in the count and the next two must not
    // raise it.
    const int32_t live = gPointer_Count;
    LogCapture second;
    LogCapture third;
    EXPECT_EQ(gPointer_Count, live) << "a second init makes no second Debug Access lock";

    // Without an error prefix init still returns 0, and the debug log has to go on working.
    ASSERT_EQ(OS_Debug_Init("v", third.Folder().c_str(), "Kiro_LOG_", nullptr, true), 0);
    OS_Debug_Log("after a partial init");
    EXPECT_EQ(third.CountDebug("after a partial init"), 1);
}

TEST_F(DebugLog, BeforeInitAndAfterAFailedOpenDebugLinesGoToStandardOutput) {
    ::testing::internal::CaptureStdout();
    OS_Debug_Log("before any init");
    const std::string early = ::testing::internal::GetCapturedStdout();
    // No version has been given yet, which leaves the brackets empty.
    EXPECT_EQ(early, "Dec 18, 9:05:7.250000 () before any init\n");

    const std::string missing = enginetest::MakeTempFolder("gone") + "/does-not-exist";
    // Init returns 0 although the folder is missing; the failed open shows only in where the next
    // line goes.
    ASSERT_EQ(OS_Debug_Init("v2", missing.c_str(), "Kiro_LOG_", "Kiro_ERR_", true), 0);
    ::testing::internal::CaptureStdout();
    OS_Debug_Log("no folder");
    const std::string late = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(late, "Dec 18, 9:05:7.250000 (v2) no folder\n");
    struct stat info{};
    EXPECT_NE(::stat(missing.c_str(), &info), 0) << "a given folder is not created";
}

TEST_F(DebugLog, LockWarningsFromInsideTheLoggerDoNotRecurse) {
    LogCapture logs;
    // The owner of a lock that logs a misuse while it holds the Debug Access lock itself would
    // recurse; the writer falls back instead.
    cOS_Mutex probe("Probe");
    ASSERT_TRUE(probe.Lock());
    // A second Lock by the owner is refused with false and logged instead of blocking for ever. It
    // takes no second hold, so the single Unlock below is enough.
    EXPECT_FALSE(probe.Lock());
    probe.Unlock();
    EXPECT_EQ(logs.CountDebug("cOS_Mutex::Lock: Probe A thread is attempting"), 1);
}

TEST_F(DebugLog, RealTimeLinesArriveWholeWithTheTimeTheyWereMade) {
    LogCapture logs("rt");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) OS_Debug_LogRealTime("render %d frame %d\n", t, i);
        });
    for (auto& thread : threads) thread.join();
    // Moved an hour on only after all lines were made. A logger that stamped lines while writing
    // them would show 10:00 for those still queued.
    FakeWallClock::SetLocal(2026, 12, 18, 10, 0, 0);  // written later, stamped when made
    // Returns once the queued lines are written; the file is read only after that.
    OS_Debug_FlushRealTime();
    std::set<std::string> seen;
    for (const auto& line : logs.DebugLines()) {
        if (line.find("render ") == std::string::npos) continue;
        // A match at position 0 means that the line starts with this prefix, so nothing else was
        // written in front of it.
        EXPECT_EQ(line.rfind("Dec 18, 9:05:7.250000 (rt) render ", 0), 0u) << line;
        seen.insert(line);
    }
    // 4 threads with 50 frames each; thread and frame numbers make all 200 lines different.
    EXPECT_EQ(seen.size(), 200u);
}

// The logs opened again (a new version, the same folder) while the real-time logger thread
// writes: every line is stamped with one version, whole.
TEST_F(DebugLog, LogsOpenedAgainWhileRealTimeLinesAreWrittenStampEachLineWithOneVersion) {
    LogCapture logs("first");
    std::atomic<bool> writing{true};
    std::atomic<int> made{0};
    std::thread writer([&] {
        for (int i = 0; writing.load(); ++i) {
            OS_Debug_LogRealTime("tick %d\n", i);
            // Counted only after the line has been handed over, so the loop below knows that at
            // least 200 lines were made between its openings.
            made.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // The logs are opened again until the writer has been at work through a good part of it: on a
    // busy host its thread may start only after many openings.
    for (int i = 0; i < 200 || made.load() < 200; ++i)
        ASSERT_EQ(OS_Debug_Init(i % 2 == 0 ? "second" : "first", logs.Folder().c_str(), "Kiro_LOG_", "Kiro_ERR_", true), 0);
    writing.store(false);
    writer.join();
    OS_Debug_FlushRealTime();
    int ticks = 0;
    for (const auto& line : logs.DebugLines()) {
        if (line.find(" tick ") == std::string::npos) continue;
        ++ticks;
        EXPECT_TRUE(line.find(" (first) tick ") != std::string::npos || line.find(" (second) tick ") != std::string::npos)
            << line;
    }
    // Guards against a loop that checked nothing. No exact number is asked for, as lines beyond
    // the queue may be dropped.
    EXPECT_GT(ticks, 0);
}

TEST_F(DebugLog, RealTimeLinesBeyondTheQueueAreCountedNotLost) {
    LogCapture logs;
    const int made = 20000;
    // Made without a pause, so that the writing thread cannot keep up and the queue overflows.
    for (int i = 0; i < made; ++i) OS_Debug_LogRealTime("burst %d", i);
    OS_Debug_FlushRealTime();
    int written = 0, dropped = 0;
    for (const auto& line : logs.DebugLines()) {
        if (line.find(") burst ") != std::string::npos) ++written;
        const size_t at = line.find("OS_Debug_LogRealTime: ");
        // The number of dropped lines follows directly after the 22 characters of the searched
        // text. More than one such report may be written, so they are added up.
        if (at != std::string::npos) dropped += std::atoi(line.c_str() + at + 22);
    }
    EXPECT_GT(dropped, 0) << "the queue holds fewer lines than the burst";
    // Each line is either written or part of a reported number; a drop that went unreported would
    // leave the sum short of 20000.
    EXPECT_EQ(written + dropped, made);
}
