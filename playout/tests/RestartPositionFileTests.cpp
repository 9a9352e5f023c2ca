// The restart-position file: the program's own folder, the keys and their property-list types as
// another reader sees them, the empty dictionary of an unsaved playlist, the whole-file
// replacement, the reader that takes only the file's own form, and the choice of the clip and
// position a resume takes in the reopened playlist.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PlistlibReader.h"
#include "RestartPositionFile.h"

using namespace playout;

namespace {

// Gives a test an empty folder of its own: what an earlier run left there is removed before the
// folder is made again. The process id keeps test processes running side by side apart, and `name`
// does so for the tests within one process, for example "restart-4711-types" for process 4711.
QString testFolder(const char* name) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const QString folder = QString::fromLocal8Bit(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) +
                           QStringLiteral("/restart-%1-%2").arg(::getpid()).arg(QLatin1String(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Truncation lets one path be written again and again without a tail of a longer earlier text.
// ASSERT_TRUE needs a function that returns void, and when it fails it ends only this helper: the
// calling test goes on with the failure recorded.
void writeText(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

}  // namespace

TEST(RestartPositionFile, TheFolderIsTheProgramsOwnUnderTheCacheHomeAndIsMade) {
    const QString home = testFolder("folder");
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // The variable belongs to the whole process, so it has to be set before the folder is asked
    // for and put back at the end of the test. The checks between are EXPECT, not ASSERT, so that
    // a failed one still reaches the line that restores it.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    const QString three = restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo3"));
    const QString four = restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo4"));
    EXPECT_EQ(three, home + QStringLiteral("/cache/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3"));
    EXPECT_TRUE(QFileInfo(three).isDir());
    // Two programs under one cache home get different folders, so neither finds the other's
    // positions.
    EXPECT_NE(three, four);
    // Each of these would name the parent folder, climb out of it or add a level, so the answer is
    // an empty path instead of a folder.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_TRUE(restartPositionFolder(QString::fromLatin1(bad)).isEmpty()) << bad;
    qputenv("XDG_CACHE_HOME", saved);
}

TEST(RestartPositionFile, ThreeKeysWithTheirTypesOrAnEmptyDictionary) {
    const QString folder = testFolder("types");
    const QString file = folder + QStringLiteral("/0A1B.plist");
    ASSERT_TRUE(writeRestartPositionFile(file, QStringLiteral("/media/lists/Morning news.vpls"), 3, 12.0));
    // A whole-number position stays a real; the index an integer.
    EXPECT_EQ(readWithPlistlib(file),
              "dict:Path=str:/media/lists/Morning news.vpls;ItemIndex=int:3;ItemPosition=float:12.0");
    const std::optional<RestartPosition> read = readRestartPositionFile(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path, QStringLiteral("/media/lists/Morning news.vpls"));
    EXPECT_EQ(read->itemIndex, 3);
    EXPECT_DOUBLE_EQ(read->itemPosition, 12.0);

    // The writer was given no clip, so the file has no ItemPath key. The reader accepts that and
    // leaves the member empty, which the choice of the row later takes as "no clip named".
    EXPECT_TRUE(read->itemPath.isEmpty());

    // The clip's movie file follows the three keys: a reader of only those finds them as before.
    ASSERT_TRUE(writeRestartPositionFile(file, QStringLiteral("/media/lists/Morning news.vpls"), 3, 12.0,
                                         QStringLiteral("/media/clips/Weather.mov")));
    // The dictionary is printed in the order the keys stand in the file, so this comparison fixes
    // their order as well as their names and types.
    EXPECT_EQ(readWithPlistlib(file), "dict:Path=str:/media/lists/Morning news.vpls;ItemIndex=int:3;"
                                      "ItemPosition=float:12.0;ItemPath=str:/media/clips/Weather.mov");
    // The value must be known to exist before `->` is used on it: dereferencing an empty optional
    // is undefined.
    ASSERT_TRUE(readRestartPositionFile(file).has_value());
    EXPECT_EQ(readRestartPositionFile(file)->itemPath, QStringLiteral("/media/clips/Weather.mov"));
    EXPECT_EQ(readRestartPositionFile(file)->itemIndex, 3);

    // The empty path replaces the four keys of the previous write with an empty dictionary, and
    // the write still counts as a success. An old position therefore cannot be resumed for a
    // playlist that has no file.
    ASSERT_TRUE(writeRestartPositionFile(file, QString(), 3, 12.5));  // never saved: nothing to resume
    EXPECT_EQ(readWithPlistlib(file), "dict:");
    EXPECT_FALSE(readRestartPositionFile(file).has_value());

    // Only the file itself is left in the folder: the temporary names went with the renames.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("0A1B.plist")});
}

TEST(RestartPositionFile, AWriteThatCannotBeMadeLeavesTheOldFile) {
    const QString folder = testFolder("keep");
    const QString file = folder + QStringLiteral("/A.plist");
    ASSERT_TRUE(writeRestartPositionFile(file, QStringLiteral("/x.vpls"), 1, 2.5));
    // The writer does not make the parent folder: "missing" does not exist, so the answer is
    // false. The index read back below is still 1, from the first write, not the 2 of the failed
    // one.
    EXPECT_FALSE(writeRestartPositionFile(folder + QStringLiteral("/missing/B.plist"), QStringLiteral("/x.vpls"), 2, 3));
    ASSERT_TRUE(readRestartPositionFile(file).has_value());
    EXPECT_EQ(readRestartPositionFile(file)->itemIndex, 1);
}

TEST(RestartPositionFile, EraseRemovesOnlyThatFileAndAMissingOneIsNoError) {
    const QString folder = testFolder("erase");
    const QString mine = folder + QStringLiteral("/MINE.plist"), other = folder + QStringLiteral("/OTHER.plist");
    ASSERT_TRUE(writeRestartPositionFile(mine, QStringLiteral("/a.vpls"), 0, 1));
    ASSERT_TRUE(writeRestartPositionFile(other, QStringLiteral("/b.vpls"), 0, 1));
    EXPECT_TRUE(eraseRestartPositionFile(mine));
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(other));
    // The second call finds nothing to remove and still answers true: the result says that the
    // file is gone, not that this call removed it.
    EXPECT_TRUE(eraseRestartPositionFile(mine));
}

TEST(RestartPositionFile, TheReaderTakesOnlyTheFilesKeysWithTheirTypes) {
    const QString folder = testFolder("reader");
    const QString file = folder + QStringLiteral("/R.plist");
    // Wraps a body in the XML header and the plist element. The two cases of broken and empty text
    // do without it, as they must not be well formed.
    auto dict = [](const char* body) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + body + "</plist>";
    };
    struct Case {
        std::string text;
        bool accepted;
    };
    // Each rejected dictionary departs from an accepted one in a single way: a wrong type, a key
    // left out or a key too many. ItemPath may be absent, but it cannot stand in for another key:
    // Path, ItemIndex and ItemPath are three known keys and are still refused, so counting keys
    // would not be enough.
    const Case cases[] = {
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real></dict>"), true},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><real>2</real>"
              "<key>ItemPosition</key><real>4.5</real></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><string>4.5</string></dict>"), false},
        {dict("<dict><key>Path</key><integer>1</integer><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real><key>Extra</key><true/></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real><key>ItemPath</key><string>/c.mov</string></dict>"), true},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real><key>ItemPath</key><integer>7</integer></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPath</key><string>/c.mov</string></dict>"), false},
        {dict("<dict><key>Path</key><string>/p.vpls</string><key>ItemIndex</key><integer>2</integer>"
              "<key>ItemPosition</key><real>4.5</real><key>ItemPath</key><string>/c.mov</string>"
              "<key>Extra</key><true/></dict>"), false},
        {dict("<array><string>/p.vpls</string></array>"), false},
        {dict("<dict/>"), false},
        {"<plist><dict><key>Path</key>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        writeText(file, c.text.c_str());
        EXPECT_EQ(readRestartPositionFile(file).has_value(), c.accepted) << c.text;
    }
    // A file that does not exist gives the same empty answer as one that cannot be understood.
    EXPECT_FALSE(readRestartPositionFile(folder + QStringLiteral("/none.plist")).has_value());
}

// The work is divided here: the file carries NaN and the infinities unchanged in both directions,
// and chooseResumeRow() brings them into the clip's range.
TEST(RestartPositionFile, APositionThatIsNoNumberIsReadForTheResumeToKeepInsideTheClip) {
    const QString folder = testFolder("nonfinite");
    const QString file = folder + QStringLiteral("/N.plist");
    for (double written : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        ASSERT_TRUE(writeRestartPositionFile(file, QStringLiteral("/p.vpls"), 1, written, QStringLiteral("/b.mov")));
        const std::optional<RestartPosition> read = readRestartPositionFile(file);
        ASSERT_TRUE(read.has_value()) << written;
        // NaN is unequal even to itself, so the test compares whether both are NaN and leaves the
        // comparison of values to the infinities.
        EXPECT_EQ(std::isnan(read->itemPosition), std::isnan(written));
        if (!std::isnan(written)) {
            EXPECT_EQ(read->itemPosition, written);
        }
        // Whatever was written, the resume starts the clip inside its points.
        const ResumeChoice choice = chooseResumeRow(*read, {{"/a.mov", 10}, {"/b.mov", 8}}, 0.04);
        EXPECT_EQ(choice.row, 1);
        EXPECT_TRUE(choice.found);
        EXPECT_GE(choice.position, 0.0) << written;
        // With a clip of 8 s and frames of 0.04 s the latest start is 7.96 s, where the last frame
        // begins. The 1e-9 allows for rounding.
        EXPECT_LE(choice.position, 8.0 - 0.04 + 1e-9) << written;
    }
}

// Rows of the reopened playlist: a, b, c, b (b twice), each of its duration.
TEST(RestartPositionFile, TheResumeTakesTheRowHoldingTheClipNearestItsIndexElseTheFirstClip) {
    // Row 4 has no length, so its duration less one frame is -0.04. The expected start is still 0:
    // the lower bound wins over the upper one.
    const std::vector<ResumeCandidate> rows = {
        {QStringLiteral("/m/a.mov"), 10}, {QStringLiteral("/m/b.mov"), 20}, {QStringLiteral("/m/c.mov"), 3},
        {QStringLiteral("/m/b.mov"), 20}, {QStringLiteral("/m/d.mov"), 0}};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // May lie outside the rows on either side. When a clip is named, the index only decides
        // between the rows that hold it.
        long long index;
        const char* path;  // "" for a file that names no clip
        double position;
        int row;
        double resumedAt;
        // False when neither the clip nor, for a file that names none, the row exists. The choice
        // is then row 0 at position 0, and the saved position is dropped.
        bool found;
    };
    // The distance to the saved index decides between the two rows of b, 1 and 3. Index 4 is 3
    // away from row 1 and 1 away from row 3, so row 3 is taken; index 2 is 1 away from both, and
    // the earlier row is taken. A named clip that is in no row gives the first clip even though
    // row 1 exists, because that row now holds something else.
    const Case cases[] = {
        {"the row holds the clip", 1, "/m/b.mov", 12.5, 1, 12.5, true},
        {"a row was inserted before it", 2, "/m/b.mov", 12.5, 1, 12.5, true},
        {"nearer its later row", 4, "/m/b.mov", 6, 3, 6, true},
        {"as near to two rows: the earlier", 2, "/m/b.mov", 6, 1, 6, true},
        {"the index past the end", 9, "/m/c.mov", 1, 2, 1, true},
        {"a negative index", -3, "/m/a.mov", 1, 0, 1, true},
        {"no row holds the clip", 1, "/m/gone.mov", 12.5, 0, 0, false},
        {"no clip named, the row exists", 2, "", 1.5, 2, 1.5, true},
        {"no clip named, no such row", 7, "", 1.5, 0, 0, false},
        {"past the clip's end: its last frame", 2, "/m/c.mov", 5, 2, 3 - 0.04, true},
        {"before its in point: the in point", 0, "/m/a.mov", -2, 0, 0, true},
        {"no number: the in point", 0, "/m/a.mov", nan, 0, 0, true},
        {"infinite: the last frame", 0, "/m/a.mov", inf, 0, 10 - 0.04, true},
        {"minus infinite: the in point", 0, "/m/a.mov", -inf, 0, 0, true},
        {"a clip without length: its in point", 4, "/m/d.mov", 2, 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumeChoice choice =
            chooseResumeRow({QStringLiteral("/p.vpls"), c.index, c.position, QString::fromUtf8(c.path)}, rows, 0.04);
        EXPECT_EQ(choice.row, c.row);
        EXPECT_NEAR(choice.position, c.resumedAt, 1e-9);
        EXPECT_EQ(choice.found, c.found);
    }
    // With no rows there is no first clip to fall back on, so the row is -1. It has to be checked
    // before it is used as an index.
    EXPECT_EQ(chooseResumeRow({QStringLiteral("/p.vpls"), 0, 1, QStringLiteral("/m/a.mov")}, {}, 0.04).row, -1);
}
