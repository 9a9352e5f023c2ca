// The zip layer against the zip and unzip commands on the same folder.
#include "platform/zip/Zip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace zp = platform::zip;

namespace {

// Gives each test an empty folder named after it, so leftovers of an earlier run cannot change a
// result. It must be called from inside a test: outside one there is no current test info.
fs::path tempDir()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    // The "/" binds tighter than "?:", so the subfolder is added to the system's temporary folder
    // only, not to a folder given by the environment.
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "platform_zip_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // `put` returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Returns what the shell command prints on standard output. `status` is the wait status, 0 only
// when the command succeeded, or -1 when it could not be started. The output is read to its end
// before `pclose`, so a long listing cannot block the command on a full pipe.
std::string capture(const std::string& command, int* status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = p ? ::pclose(p) : -1;
    return out;
}

// A set drops order and repetition: comparing two listings shows which names differ, not how they
// are ordered.
std::set<std::string> lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.insert(l);
    return out;
}

// A bundle-like folder: files at two depths, an empty folder, a name with blanks, a larger file.
void fillBundle(const fs::path& folder)
{
    put(folder / "Application Info.plist", "<plist/>\n");
    put(folder / "Actions/run me.sh", "#!/bin/sh\necho hi\n");
    ::chmod((folder / "Actions/run me.sh").c_str(), 0755);
    put(folder / "Support Files/Kiro_LOG_2026-12-19.log", std::string(200000, 'x'));
    put(folder / "Support Files/empty.txt", "");
    // With no file below it, this folder shows up in a listing only if folders get entries of
    // their own.
    fs::create_directories(folder / "Playlists Involved/nested empty");
}

}  // namespace

TEST(Zip, SameEntriesAsZipCommandAndPassesUnzipTest)
{
    const fs::path dir = tempDir();
    fillBundle(dir / "Bundle-Host-20261219-0612-0");
    const std::string zipPath = (dir / "Bundle-Host-20261219-0612-0.zip").string();
    // No fraction is negative, so the check for 1.0 also fails when the callback is never called.
    double lastFraction = -1;
    const auto result = zp::zipFolder(dir.string(), "Bundle-Host-20261219-0612-0", zipPath,
                                      [&](double f) { lastFraction = f; });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_DOUBLE_EQ(lastFraction, 1.0);

    int status = 0;
    capture("unzip -tq '" + zipPath + "'", &status);
    EXPECT_EQ(status, 0);
    const auto ours = lines(capture("unzip -Z1 '" + zipPath + "'", &status));
    ASSERT_EQ(status, 0);
    // Run from the parent so that the names start with the folder's own; the reference archive
    // lies beside the folder and so does not pack itself.
    capture("cd '" + dir.string() + "' && zip -qr -X 'reference.zip' './Bundle-Host-20261219-0612-0'", &status);
    ASSERT_EQ(status, 0);
    const auto reference = lines(capture("unzip -Z1 '" + (dir / "reference.zip").string() + "'", &status));
    EXPECT_EQ(ours, reference);
    EXPECT_TRUE(ours.count("Bundle-Host-20261219-0612-0/"));
    EXPECT_TRUE(ours.count("Bundle-Host-20261219-0612-0/Playlists Involved/nested empty/"));

    // Unix modes and deflate, no extra fields ("-X"): zipinfo's short lines give the mode, the
    // system and the method, its verbose listing the length of each entry's extra fields.
    const std::string info = capture("zipinfo '" + zipPath + "'", &status);
    // zipinfo puts the name last, so a line is found by its ending. The blank at the start of each
    // argument ties the match to the beginning of the name. No match gives an empty text, on which
    // the checks below fail.
    auto lineOf = [&](const std::string& entry) {
        for (const auto& l : lines(info))
            if (l.size() > entry.size() && l.compare(l.size() - entry.size(), entry.size(), entry) == 0)
                return l;
        return std::string();
    };
    const std::string script = lineOf(" Bundle-Host-20261219-0612-0/Actions/run me.sh");
    // `rfind` with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(script.rfind("-rwxr-xr-x", 0), 0u) << info;
    EXPECT_NE(script.find(" unx "), std::string::npos) << info;
    EXPECT_NE(lineOf(" Bundle-Host-20261219-0612-0/Support Files/Kiro_LOG_2026-12-19.log").find(" def"), std::string::npos) << info;
    EXPECT_EQ(lineOf(" Bundle-Host-20261219-0612-0/Actions/").rfind("drwx", 0), 0u) << info;
    const std::string verbose = capture("zipinfo -v '" + zipPath + "'", &status);
    // A length of 0 passes; one of 28 matches at its "2" and fails the test.
    EXPECT_FALSE(std::regex_search(verbose, std::regex("length of extra field: +[1-9]"))) << verbose;
    EXPECT_EQ(verbose.find("UID/GID"), std::string::npos) << verbose;

    // What unzip gives back is what went in.
    fs::create_directories(dir / "out");
    // Unpacked into a folder of its own, so the size check below reads the extracted file and not
    // the source.
    capture("cd '" + (dir / "out").string() + "' && unzip -q '" + zipPath + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fs::file_size(dir / "out/Bundle-Host-20261219-0612-0/Support Files/Kiro_LOG_2026-12-19.log"), 200000u);
}

// The outside file can be reached through a file link and through a folder link. Comparing the
// whole set of names fails both when a link is followed and when it is stored as an entry.
TEST(Zip, LinksAreNotFollowed)
{
    const fs::path dir = tempDir();
    put(dir / "outside/secret.txt", "outside the bundle\n");
    put(dir / "B/inside.txt", "in\n");
    fs::create_symlink(dir / "outside/secret.txt", dir / "B/link.txt");
    fs::create_directory_symlink(dir / "outside", dir / "B/linked folder");
    const std::string zipPath = (dir / "B.zip").string();
    ASSERT_TRUE(zp::zipFolder(dir.string(), "B", zipPath).ok);
    int status = 0;
    EXPECT_EQ(lines(capture("unzip -Z1 '" + zipPath + "'", &status)), (std::set<std::string>{"B/", "B/inside.txt"}));
}

TEST(Zip, FailuresAreReportedAndLeaveNoFile)
{
    const fs::path dir = tempDir();
    // The folder itself is valid, so the first failure can come only from the target path.
    put(dir / "B/a.txt", "a\n");
    // /proc takes no new files, whoever asks.
    const auto unwritable = zp::zipFolder(dir.string(), "B", "/proc/corvane-zip-test.zip");
    EXPECT_FALSE(unwritable.ok);
    EXPECT_FALSE(unwritable.error.empty());
    EXPECT_FALSE(fs::exists("/proc/corvane-zip-test.zip"));

    // The first four names are refused by the name check, "B/a.txt" for its slash although that
    // file exists; "missing" passes it and fails at the folder lookup. All of them return before
    // the archive is opened.
    for (const char* name : {"", ".", "..", "B/a.txt", "missing"}) {
        const auto r = zp::zipFolder(dir.string(), name, (dir / "x.zip").string());
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(fs::exists(dir / "x.zip")) << name;
    }
}
