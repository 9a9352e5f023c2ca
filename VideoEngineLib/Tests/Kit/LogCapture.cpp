/*
 * Points the engine's logs at a fresh temp folder, can put a settable clock behind them, and reads
 * the written files back as text, lines or counts. The fake time sits in two atomics at file
 * level, which the engine reads through a plain function pointer between Install() and
 * Uninstall(). A LogCapture makes its folder first and then initialises the logs in it. Nothing is
 * cached after that: each query lists the folder again and rereads the files, so it shows what has
 * reached them by then.
 */
#include "LogCapture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OS_Debug.h"

namespace enginetest {

namespace {
// The clock is handed over as a bare function pointer with no context argument, so its state has
// to be static. It is atomic so that a thread that logs can read it while a test sets it.
std::atomic<int64_t> gFakeSeconds{0};
std::atomic<long> gFakeNanos{0};

void fakeClock(timespec* now) {
    now->tv_sec = static_cast<time_t>(gFakeSeconds.load());
    now->tv_nsec = gFakeNanos.load();
}

std::string sanitize(std::string text) {
    // Dots and slashes go too, so "Suite.Name/0" becomes "Suite_Name_0" and stays one path
    // component. The cast matters because isalnum() is undefined for negative char values.
    for (char& c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
    return text;
}
}  // namespace

std::string MakeTempFolder(const std::string& tag) {
    const char* base = std::getenv("CORVANE_TEST_TMP");
    std::string root = (base != nullptr && base[0] != '\0') ? base : "/tmp";
    ::mkdir(root.c_str(), 0755);
    std::string name = "engine";
    // Outside a running test there is no test info, and the folder is named "engine" instead.
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = sanitize(std::string(info->test_suite_name()) + "." + info->name());
    if (!tag.empty()) name += "-" + sanitize(tag);
    std::string pattern = root + "/" + name + "-XXXXXX";
    // mkdtemp() overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return std::string();
    return std::string(buffer.data());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // A last line without a newline still counts, while a final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (!current.empty()) lines.push_back(current);
    return lines;
}

void FakeWallClock::Install() { OS_Debug_SetWallClock(&fakeClock); }
void FakeWallClock::Uninstall() { OS_Debug_SetWallClock(nullptr); }

void FakeWallClock::SetLocal(int year, int month, int day, int hour, int minute, int second, long nanoseconds) {
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime() work out whether daylight saving applies on that date.
    local.tm_isdst = -1;
    SetEpoch(std::mktime(&local), nanoseconds);
}

void FakeWallClock::SetEpoch(std::time_t seconds, long nanoseconds) {
    gFakeSeconds.store(static_cast<int64_t>(seconds));
    gFakeNanos.store(nanoseconds);
}

void FakeWallClock::Advance(double seconds) {
    // Seconds and nanoseconds are joined and split again so that a carry works out: 10 s and
    // 750000000 ns advanced by 0.5 gives 11.25, stored as 11 s and 250000000 ns.
    const double total = static_cast<double>(gFakeSeconds.load()) + static_cast<double>(gFakeNanos.load()) / 1e9 + seconds;
    const auto whole = static_cast<int64_t>(total);
    gFakeSeconds.store(whole);
    gFakeNanos.store(static_cast<long>((total - static_cast<double>(whole)) * 1e9));
}

LogCapture::LogCapture(const std::string& version, bool daily) : fFolder(MakeTempFolder("logs")) {
    fStatus = OS_Debug_Init(version.c_str(), fFolder.c_str(), "Kiro_LOG_", "Kiro_ERR_", daily);
}

std::vector<std::string> LogCapture::FilesWithPrefix(const std::string& prefix) const {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(fFolder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test.
            if (name.rfind(prefix, 0) == 0) files.push_back(fFolder + "/" + name);
        }
        ::closedir(dir);
    }
    // readdir() gives no particular order; the joined text depends on this sort.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> LogCapture::DebugFiles() const { return FilesWithPrefix("Kiro_LOG_"); }
std::vector<std::string> LogCapture::ErrorFiles() const { return FilesWithPrefix("Kiro_ERR_"); }

std::string LogCapture::DebugText() const {
    std::fflush(stderr);
    std::string text;
    for (const auto& file : DebugFiles()) text += ReadFile(file);
    return text;
}

std::string LogCapture::ErrorText() const {
    std::string text;
    for (const auto& file : ErrorFiles()) text += ReadFile(file);
    return text;
}

std::vector<std::string> LogCapture::DebugLines() const { return SplitLines(DebugText()); }
std::vector<std::string> LogCapture::ErrorLines() const { return SplitLines(ErrorText()); }

// Counts lines, not occurrences: a line that holds the text twice adds one.
int LogCapture::CountDebug(const std::string& text) const {
    int count = 0;
    for (const auto& line : DebugLines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

int LogCapture::CountError(const std::string& text) const {
    int count = 0;
    for (const auto& line : ErrorLines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

}  // namespace enginetest
