/*
 * Gives each test a fresh folder and a database whose two callbacks lead back into the fixture. A
 * lookup that measures calls into CountingMeasure, which answers from a table the test filled
 * beforehand, and diagnostics land in RecordedLog until the test takes them. Both callbacks hold a
 * pointer to their recorder, so the recorders must outlive the database. Each recorder has its own
 * mutex, since lookups may come from several threads.
 */
#pragma once
// A playlist database in a folder of the test, measuring with a counting function whose answers
// the test sets per path, and its diagnostic lines recorded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include "CPlaylistDatabase.h"

namespace databasetest {

using Strings = std::vector<std::string>;

// The process id keeps test programs running at once apart: process 4711 with the name "kill" gets
// "database-4711-kill". Anything left under that name is deleted first, so a second call with the
// same name in one process empties the folder.
inline QString testFolder(const std::string& name) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const QString folder = QString::fromLocal8Bit(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) +
                           QStringLiteral("/database-%1-%2").arg(::getpid()).arg(QString::fromStdString(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Sets the file's modification time to `seconds` since 1970 and `nanoseconds` more.
inline void setModificationTime(const QString& path, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    // The flags of 0 make this follow a symbolic link to its target. A failed assertion here
    // leaves only this helper; the calling test runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Drops the part below a second, and answers -1 when the path cannot be read, a dangling link
// included.
inline std::int64_t modificationSeconds(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return info.st_mtim.tv_sec;
}

inline void writeText(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// The measuring function: answers what the test set for a path (0 s, 0 missing otherwise) and
// counts its calls per path. Any thread.
struct CountingMeasure {
    struct Answer {
        double seconds = 0;
        int32_t missing = 0;
    };

    void set(const QString& path, double seconds, int32_t missing) {
        std::lock_guard guard(lock);
        answers[path.toStdString()] = {seconds, missing};
    }
    int calls(const QString& path) {
        std::lock_guard guard(lock);
        // A path never measured gets an entry of 0 here, which leaves totalCalls unchanged.
        return counts[path.toStdString()];
    }
    int totalCalls() {
        std::lock_guard guard(lock);
        int sum = 0;
        for (const auto& [path, n] : counts) sum += n;
        return sum;
    }
    // The returned function needs a non-null `missing` and writes to it on each call.
    playout::PlaylistDurationFunction function() {
        return [this](const QString& path, int32_t* missing) {
            std::lock_guard guard(lock);
            ++counts[path.toStdString()];
            const Answer answer = answers[path.toStdString()];
            *missing = answer.missing;
            return answer.seconds;
        };
    }

    std::mutex lock;
    std::map<std::string, Answer> answers;
    std::map<std::string, int> counts;
};

struct RecordedLog {
    playout::PlaylistDatabaseLog function() {
        return [this](const QString& line) {
            std::lock_guard guard(lock);
            lines.push_back(line.toStdString());
        };
    }
    Strings take() {
        std::lock_guard guard(lock);
        // Hands over the lines and empties the list in one locked step, so a later take sees only
        // what was logged since.
        return std::exchange(lines, {});
    }

    std::mutex lock;
    Strings lines;
};

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = testFolder(info->name());
        // Only the path is set here; tests that place a file in it beforehand create the folder
        // themselves.
        dataFolder = root + QStringLiteral("/data/Plenwick Media");
    }

    std::unique_ptr<playout::CPlaylistDatabase> open() {
        return std::make_unique<playout::CPlaylistDatabase>(dataFolder, measure.function(), log.function());
    }

    // A playlist file (the database only looks at its date; the measuring is the test's).
    QString playlist(const std::string& name) {
        const QString path = root + QStringLiteral("/") + QString::fromStdString(name);
        writeText(path, "<plist/>");
        return path;
    }

    QString databaseFile() const { return dataFolder + QStringLiteral("/Playlist Database.xml"); }

    QString root, dataFolder;
    CountingMeasure measure;
    RecordedLog log;
};

}  // namespace databasetest
