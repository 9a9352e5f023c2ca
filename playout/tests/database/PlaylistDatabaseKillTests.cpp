// A program saving its playlist database again and again is killed with SIGKILL at several
// moments: each time the file parses, for Python's reader and for ours, as a whole database (the
// old one or the new one), with no more records than the program had when it was killed.
//
// The saving program is this test executable again, running only the child case below, which
// adds a playlist, saves, and says on standard output how many records each save held.
#include "DatabaseTestKit.h"

#include <cstdio>
#include <sstream>

#include "KilledChild.h"
#include "PlistlibReader.h"
#include "platform/plist/Value.h"

using namespace playout;
using namespace databasetest;
namespace pl = platform::plist;

namespace {

constexpr const char* kChildVariable = "CORVANE_DATABASE_KILL_CHILD";
constexpr const char* kFolderVariable = "CORVANE_DATABASE_KILL_FOLDER";

}  // namespace

TEST(PlaylistDatabaseKill, ChildSavesUntilKilled) {
    const char* folder = std::getenv(kFolderVariable);
    if (std::getenv(kChildVariable) == nullptr || folder == nullptr) GTEST_SKIP() << "runs only as the killed program";
    const QString root = QString::fromLocal8Bit(folder);
    CountingMeasure measure;
    CPlaylistDatabase database(root + QStringLiteral("/data/Plenwick Media"), measure.function(), [](const QString&) {});
    for (int n = 0;; ++n) {
        // A new playlist each round, with long names so that a save takes a while.
        const QString path = root + QStringLiteral("/Playlist %1 of the evening schedule with a long name.vpls").arg(n);
        writeText(path, "<plist/>");
        measure.set(path, 30.0 + n, n % 4);
        database.playlistDuration(path, nullptr);
        if (!database.saveDatabase()) std::abort();
        std::printf("saved %d\n", n + 1);
        std::fflush(stdout);
    }
}

TEST(PlaylistDatabaseKill, AKilledSaveAlwaysLeavesAWholeFile) {
    const QString root = testFolder("kill");
    const QString file = root + QStringLiteral("/data/Plenwick Media/Playlist Database.xml");
    const QString copy = root + QStringLiteral("/copy.xml");
    for (int moment : {0, 2, 5, 15, 40, 100, 250}) {
        SCOPED_TRACE(moment);
        QDir(root + QStringLiteral("/data")).removeRecursively();
        const playouttest::KilledChild child = playouttest::killChildAfter(
            "PlaylistDatabaseKill.ChildSavesUntilKilled",
            playouttest::environmentWith({std::string(kChildVariable) + "=1",
                                          std::string(kFolderVariable) + "=" + root.toStdString()}),
            "saved ", moment);
        ASSERT_TRUE(child.started);
        const std::string& output = child.output;
        ASSERT_TRUE(WIFSIGNALED(child.status)) << output;

        int lastSaved = 0;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) std::sscanf(line.c_str(), "saved %d", &lastSaved);
        ASSERT_GE(lastSaved, 1);

        // Python's reader takes the file whole.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        const std::string read = readWithPlistlib(copy);
        ASSERT_EQ(read.rfind("dict:", 0), 0u) << read;
        // Ours too: the last reported save, or the one under way when the kill came.
        pl::Value stored;
        ASSERT_NO_THROW(stored = pl::readFile(QFile::encodeName(file).toStdString()));
        const pl::Dictionary* known = stored.ifDictionary();
        ASSERT_NE(known, nullptr);
        EXPECT_GE(known->size(), static_cast<std::size_t>(lastSaved));
        EXPECT_LE(known->size(), static_cast<std::size_t>(lastSaved) + 1);
        for (std::size_t i = 0; i < known->size(); ++i) {
            const pl::Dictionary* record = known->valueAt(i).ifDictionary();
            ASSERT_NE(record, nullptr) << known->keyAt(i);
            ASSERT_NE(record->find("Modification Date"), nullptr);
            EXPECT_NE(record->at("Modification Date").ifDate(), nullptr);
            EXPECT_NE(record->at("Duration").ifReal(), nullptr);
            EXPECT_NE(record->at("Missing Clips").ifInteger(), nullptr);
        }
        // The next program reads it.
        EXPECT_EQ(CPlaylistDatabase(root + QStringLiteral("/data/Plenwick Media"), {}, [](const QString&) {})
                      .knownPlaylists()
                      .size(),
                  known->size());
    }
}
