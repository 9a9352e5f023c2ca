#pragma once
// Test helpers for the engine's logs: a per-test temp folder, an injectable wall clock and a
// reader of what the engine wrote to its daily log files.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace enginetest {

// A fresh folder under $CORVANE_TEST_TMP (or /tmp) named after the running test.
std::string MakeTempFolder(const std::string& tag = "");

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The wall clock of the engine's logs, set by the test. Install() hands it to the engine;
// Uninstall() gives the engine its system clock back.
class FakeWallClock {
public:
    static void Install();
    static void Uninstall();
    // Sets the clock to a local date and time (in the process's time zone).
    static void SetLocal(int year, int month, int day, int hour, int minute, int second, long nanoseconds = 0);
    static void SetEpoch(std::time_t seconds, long nanoseconds = 0);
    static void Advance(double seconds);
};

// Sets the logs up in a temp folder with the playout controller's prefixes "Kiro_LOG_" and
// "Kiro_ERR_", daily, and reads back what was written.
class LogCapture {
public:
    explicit LogCapture(const std::string& version = "test", bool daily = true);

    const std::string& Folder() const { return fFolder; }
    int32_t InitStatus() const { return fStatus; }

    // The files of one log in name order (every day's file), and their joined text.
    std::vector<std::string> DebugFiles() const;
    std::vector<std::string> ErrorFiles() const;
    std::string DebugText() const;
    std::string ErrorText() const;
    std::vector<std::string> DebugLines() const;
    std::vector<std::string> ErrorLines() const;

    // Number of lines of the debug (or error) log that contain the text.
    int CountDebug(const std::string& text) const;
    int CountError(const std::string& text) const;

private:
    std::vector<std::string> FilesWithPrefix(const std::string& prefix) const;
    std::string fFolder;
    int32_t fStatus = 0;
};

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace enginetest
