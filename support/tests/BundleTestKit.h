/*
 * Gives each support bundle test an empty folder and the means to fill it, run commands on it and
 * compare what comes out. A test takes its folder from tempDir(), writes input with put(), and
 * names paths to the shell through q(). What capture() returns can go through lines() to be
 * compared as a set, while slurp() reads files back as bytes.
 */
#pragma once
// What the support bundle's tests share: a folder per test, files, a shell capture, the event
// loop until a condition holds, and a delegate that records what the Profiler tells it.
#include "Profiler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "EventLoopWait.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace bundletest {

// Must be called inside a running test, whose name forms the folder's. Each call empties that
// folder, so call it once and keep the result. Slashes, as in the parameterized name "Suite/0",
// become underscores to keep the folder one level deep.
inline QString tempDir()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    const std::string base = env ? env : (std::filesystem::temp_directory_path() / "support_bundle_tests").string();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::filesystem::path dir = std::filesystem::path(base) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return QString::fromStdString(dir.string());
}

// ASSERT_TRUE returns from this function only; the calling test goes on after a failed open.
inline void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened reads the same as an empty one.
inline QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects standard output only. The status is pclose's raw wait status, so on Linux exit code 1
// arrives as 256; it is -1 when popen fails.
inline std::string capture(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int s = p ? ::pclose(p) : -1;
    if (status)
        *status = s;
    return out;
}

// Order and repeats are lost: "b", "a", "b" gives {a, b}.
inline std::set<std::string> lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.insert(l);
    return out;
}

// Single quotes keep spaces and "$" literal in the shell; the path must not contain one itself.
inline std::string q(const QString& path)
{
    return "'" + path.toStdString() + "'";
}

struct RecordingDelegate : ProfilerDelegate_Protocol {
    QVariantMap info{{"bundleName", "Corvane Video"},
                     {"bundleVersion", "3.2.1"},
                     {"macOSVersionString", "Debian GNU/Linux 12 (bookworm)"},
                     {"contactSupportVersion", "1.0.2"}};
    int profiles = 0;
    int models = 0;
    int zipped = 0;
    void systemProfileRetrieved() override { ++profiles; }
    void deviceModelNameRetrieved() override { ++models; }
    void supportFolderZipped() override { ++zipped; }
    QVariantMap applicationInfo() const override { return info; }
};

}  // namespace bundletest
