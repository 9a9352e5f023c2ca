// The restart-position file: the program's own folder, the three keys and their property-list types
// as another reader sees them, the empty dictionary of an unsaved playlist, the whole-file
// replacement, and the reader that takes only the file's own form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PlistlibReader.h"
#include "RestartPositionFile.h"

using namespace playout;

namespace {

QString testFolder(const char* name) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const QString folder = QString::fromLocal8Bit(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) +
                           QStringLiteral("/restart-%1-%2").arg(::getpid()).arg(QLatin1String(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

void writeText(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

}  // namespace

TEST(RestartPositionFile, TheFolderIsTheProgramsOwnUnderTheCacheHomeAndIsMade) {
    const QString home = testFolder("folder");
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    const QString three = restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo3"));
    const QString four = restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo4"));
    EXPECT_EQ(three, home + QStringLiteral("/cache/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3"));
    EXPECT_TRUE(QFileInfo(three).isDir());
    EXPECT_NE(three, four);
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
    EXPECT_TRUE(eraseRestartPositionFile(mine));
}

TEST(RestartPositionFile, TheReaderTakesOnlyTheThreeKeysWithTheirTypes) {
    const QString folder = testFolder("reader");
    const QString file = folder + QStringLiteral("/R.plist");
    auto dict = [](const char* body) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + body + "</plist>";
    };
    struct Case {
        std::string text;
        bool accepted;
    };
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
        {dict("<array><string>/p.vpls</string></array>"), false},
        {dict("<dict/>"), false},
        {"<plist><dict><key>Path</key>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        writeText(file, c.text.c_str());
        EXPECT_EQ(readRestartPositionFile(file).has_value(), c.accepted) << c.text;
    }
    EXPECT_FALSE(readRestartPositionFile(folder + QStringLiteral("/none.plist")).has_value());
}
