// The playlist database: a playlist is measured once per modification date (whole seconds, also
// for records read back from the file), a missing playlist answers 0 without touching the count,
// the folder is made open to the group under any umask, a damaged file starts empty, the saved
// file is a plain property list as another reader sees it, and the schedule thread's lookups run
// beside the main thread's saves, a measuring never holding up a save.
#include "DatabaseTestKit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <QFileInfo>

#include "PlistlibReader.h"
#include "platform/defaults/Defaults.h"
#include "platform/plist/Value.h"

using namespace playout;
using namespace databasetest;
namespace pl = platform::plist;

namespace {

constexpr std::int64_t kMay2024 = 1715000000;  // 2024-05-06 12:53:20 UTC

std::string adding(const QString& path) {
    return "Adding playlist '" + path.toStdString() + "' to our database";
}
std::string modifying(const QString& path) {
    return "Modifiying playlist '" + path.toStdString() + "' in our database";
}

}  // namespace

TEST_F(DatabaseTest, AskedTwiceWithoutChangesMeasuresOnceAndGivesTheSameMissingCount) {
    const QString a = playlist("A.vpls");
    setModificationTime(a, kMay2024, 250000000);
    measure.set(a, 754.5, 2);
    auto database = open();
    EXPECT_EQ(log.take(), Strings{"Reading playlist database..."});

    int32_t missing = -1;
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 754.5);
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(log.take(), Strings{adding(a)});

    missing = -1;
    measure.set(a, 1.0, 9);  // what a second measuring would give
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 754.5);
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(measure.calls(a), 1);
    EXPECT_TRUE(log.take().empty());
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, nullptr), 754.5);

    // The record: the date at whole seconds, the real and the integer.
    const pl::Dictionary known = database->knownPlaylists();
    ASSERT_EQ(known.keys(), Strings{a.toStdString()});
    const pl::Dictionary* record = known.at(a.toStdString()).ifDictionary();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->keys(), (Strings{"Modification Date", "Duration", "Missing Clips"}));
    ASSERT_NE(record->at("Modification Date").ifDate(), nullptr);
    EXPECT_EQ(record->at("Modification Date").ifDate()->secondsSince1970, kMay2024);
    ASSERT_NE(record->at("Duration").ifReal(), nullptr);
    ASSERT_NE(record->at("Missing Clips").ifInteger(), nullptr);
    EXPECT_EQ(*record->at("Missing Clips").ifInteger(), 2);
}

TEST_F(DatabaseTest, ANewModificationDateRemeasuresAlsoARecordReadFromTheFile) {
    const QString a = playlist("A.vpls");
    const QString b = playlist("B.vpls");
    // Sub-second parts that the file does not keep: the record read back must still match.
    setModificationTime(a, kMay2024, 900000000);
    setModificationTime(b, kMay2024, 100000000);
    measure.set(a, 60.0, 1);
    measure.set(b, 30.0, 0);
    {
        auto database = open();
        database->playlistDuration(a, nullptr);
        database->playlistDuration(b, nullptr);
        ASSERT_TRUE(database->saveDatabase());
    }
    log.take();

    // The next start-up reads the records and answers from them.
    auto database = open();
    EXPECT_EQ(log.take(), Strings{"Reading playlist database..."});
    int32_t missing = -1;
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 60.0);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(measure.calls(a), 1);

    // One second on: measured again and the record updated, in the same place.
    measure.set(a, 90.0, 3);
    setModificationTime(a, kMay2024 + 1, 0);
    missing = -1;
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 90.0);
    EXPECT_EQ(missing, 3);
    EXPECT_EQ(measure.calls(a), 2);
    EXPECT_EQ(log.take(), Strings{modifying(a)});
    const pl::Dictionary known = database->knownPlaylists();
    EXPECT_EQ(known.keys(), (Strings{a.toStdString(), b.toStdString()}));
    const pl::Dictionary& record = *known.at(a.toStdString()).ifDictionary();
    EXPECT_EQ(record.at("Modification Date").ifDate()->secondsSince1970, kMay2024 + 1);
    EXPECT_DOUBLE_EQ(record.at("Duration").toReal(), 90.0);
    EXPECT_EQ(record.at("Missing Clips").toInteger(), 3);

    // Asked again: from the updated record; the other playlist was never measured again.
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 90.0);
    EXPECT_DOUBLE_EQ(database->playlistDuration(b, &missing), 30.0);
    EXPECT_EQ(measure.calls(a), 2);
    EXPECT_EQ(measure.calls(b), 1);

    // A date going back counts as a change too.
    setModificationTime(a, kMay2024 - 3600, 0);
    database->playlistDuration(a, &missing);
    EXPECT_EQ(measure.calls(a), 3);
}

TEST_F(DatabaseTest, ARecordOfAnotherFormIsMeasuredAndReplaced) {
    const QString a = playlist("A.vpls");
    const QString b = playlist("B.vpls");
    setModificationTime(a, kMay2024);
    setModificationTime(b, kMay2024);
    // Hand-edited records: one not a dictionary, one with its date stored as a number.
    QDir().mkpath(dataFolder);
    pl::Dictionary stored;
    stored.set(a.toStdString(), pl::Value("not a record"));
    pl::Dictionary dated;
    dated.set("Modification Date", pl::Value(static_cast<std::int64_t>(kMay2024)));
    dated.set("Duration", pl::Value(5.0));
    dated.set("Missing Clips", pl::Value(0));
    stored.set(b.toStdString(), pl::Value(dated));
    writeText(databaseFile(), pl::toXml(pl::Value(stored)));
    measure.set(a, 11.0, 1);
    measure.set(b, 22.0, 2);

    auto database = open();
    int32_t missing = -1;
    EXPECT_DOUBLE_EQ(database->playlistDuration(a, &missing), 11.0);
    EXPECT_EQ(missing, 1);
    EXPECT_DOUBLE_EQ(database->playlistDuration(b, &missing), 22.0);
    EXPECT_EQ(missing, 2);
    const Strings lines = log.take();
    EXPECT_EQ(lines, (Strings{"Reading playlist database...", modifying(a), modifying(b)}));
    const pl::Dictionary known = database->knownPlaylists();
    for (const QString& path : {a, b}) {
        const pl::Dictionary* record = known.at(path.toStdString()).ifDictionary();
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->at("Modification Date").ifDate(), nullptr);
        EXPECT_EQ(record->at("Modification Date").ifDate()->secondsSince1970, kMay2024);
    }
    EXPECT_DOUBLE_EQ(database->playlistDuration(b, &missing), 22.0);
    EXPECT_EQ(measure.totalCalls(), 2);
}

TEST_F(DatabaseTest, AMissingPlaylistAnswersZeroAndLeavesTheCallersCount) {
    const QString gone = playlist("Gone.vpls");
    const QString link = root + QStringLiteral("/Dangling.vpls");
    ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/nowhere.vpls")).constData(),
                        QFile::encodeName(link).constData()),
              0);
    measure.set(gone, 100.0, 4);
    auto database = open();
    database->playlistDuration(gone, nullptr);
    ASSERT_TRUE(QFile::remove(gone));

    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"known, then deleted", gone},
        {"never there", root + QStringLiteral("/Never.vpls")},
        {"a link to nothing", link},
        {"inside a missing folder", root + QStringLiteral("/no/such/folder/P.vpls")},
    };
    log.take();
    for (const Case& c : cases) {
        int32_t missing = 77;
        EXPECT_EQ(database->playlistDuration(c.path, &missing), 0.0) << c.what;
        EXPECT_EQ(missing, 77) << c.what;
        EXPECT_EQ(database->playlistDuration(c.path, nullptr), 0.0) << c.what;
    }
    EXPECT_EQ(measure.totalCalls(), 1);
    EXPECT_TRUE(log.take().empty());
    // The database only grows: the deleted playlist's record stays.
    EXPECT_EQ(database->knownPlaylists().keys(), Strings{gone.toStdString()});

    // A link to a playlist: the date is the playlist's.
    const QString real = playlist("Real.vpls");
    const QString toReal = root + QStringLiteral("/ToReal.vpls");
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(toReal).constData()), 0);
    setModificationTime(real, kMay2024);
    database->playlistDuration(toReal, nullptr);
    EXPECT_EQ(database->knownPlaylists().at(toReal.toStdString()).ifDictionary()->at("Modification Date").ifDate()
                  ->secondsSince1970,
              kMay2024);
}

TEST_F(DatabaseTest, TheFolderUnderTheDataHomeIsMadeOpenToTheGroupUnderAnyUmask) {
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const QString home = root + QStringLiteral("/home-%1/share").arg(mask, 0, 8);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        const QString folder = programDataFolder();
        EXPECT_EQ(folder, home + QStringLiteral("/Plenwick Media"));
        const mode_t old = ::umask(mask);
        {
            CPlaylistDatabase database(folder, measure.function(), log.function());
            EXPECT_EQ(database.databasePath(), folder + QStringLiteral("/Playlist Database.xml"));
            const QString a = playlist("A.vpls");
            database.playlistDuration(a, nullptr);
            EXPECT_TRUE(database.saveDatabase());
        }
        ::umask(old);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0775u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_gid, ::getegid());
        // The file gets the mode a new file gets under the umask, not a temporary file's.
        ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/Playlist Database.xml")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Playlist Database.xml")});
    }

    // An existing folder keeps its mode.
    const QString kept = root + QStringLiteral("/kept/Plenwick Media");
    QDir().mkpath(kept);
    ::chmod(QFile::encodeName(kept).constData(), 0700);
    CPlaylistDatabase database(kept, measure.function(), log.function());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Without XDG_DATA_HOME, or with a relative one: the home's ~/.local/share.
    for (const char* value : {static_cast<const char*>(nullptr), "relative/share"}) {
        if (value == nullptr)
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(programDataFolder(), QDir::homePath() + QStringLiteral("/.local/share/Plenwick Media"))
            << (value != nullptr ? value : "unset");
    }
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(DatabaseTest, ADamagedFileStartsEmptyAndIsReplacedByTheNextSave) {
    const QString a = playlist("A.vpls");
    measure.set(a, 42.0, 0);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>/x.vpls</key><dict><key>Dur"},
        {"not a property list", "Playlist Database\n\x01\x02\xff"},
        {"a damaged binary list", std::string("bplist00\xd1\x01\x02", 11)},
        {"an array at the top", "<plist version=\"1.0\"><array><string>/x.vpls</string></array></plist>"},
    };
    QDir().mkpath(dataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(databaseFile(), c.bytes);
        auto database = open();
        const Strings lines = log.take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Reading playlist database...");
        EXPECT_EQ(lines[1].rfind("Playlist database \"" + databaseFile().toStdString() + "\" could not be read (", 0), 0u)
            << lines[1];
        EXPECT_TRUE(database->knownPlaylists().empty());
        EXPECT_DOUBLE_EQ(database->playlistDuration(a, nullptr), 42.0);
        ASSERT_TRUE(database->saveDatabase());
        log.take();
        EXPECT_EQ(open()->knownPlaylists().keys(), Strings{a.toStdString()});
        log.take();
    }
    // No file at all: empty, without a complaint.
    QFile::remove(databaseFile());
    auto database = open();
    EXPECT_EQ(log.take(), Strings{"Reading playlist database..."});
    EXPECT_TRUE(database->knownPlaylists().empty());
}

TEST_F(DatabaseTest, TheSavedFileIsATopLevelDictionaryOfRecordsAsPlistlibReadsIt) {
    const QString a = playlist("Evening News.vpls");
    const QString b = playlist("Night 'Loop'.vpls");
    setModificationTime(a, kMay2024);
    setModificationTime(b, kMay2024 + 1);
    measure.set(a, 1830.25, 3);
    measure.set(b, 12.0, 0);
    auto database = open();
    database->playlistDuration(a, nullptr);
    database->playlistDuration(b, nullptr);
    ASSERT_TRUE(database->saveDatabase());

    // Python's reader: a dictionary from the paths to records of a datetime, a float and an int.
    const std::string expected =
        "dict:" + a.toStdString() +
        "=dict:{'Modification Date': datetime.datetime(2024, 5, 6, 12, 53, 20), 'Duration': 1830.25, "
        "'Missing Clips': 3};" +
        b.toStdString() +
        "=dict:{'Modification Date': datetime.datetime(2024, 5, 6, 12, 53, 21), 'Duration': 12.0, "
        "'Missing Clips': 0}";
    // The helper quotes the path for the shell in single quotes: copy the file to a plain name.
    const QString plain = root + QStringLiteral("/copy.xml");
    ASSERT_TRUE(QFile::copy(databaseFile(), plain));
    EXPECT_EQ(readWithPlistlib(plain), expected);

    // The folder holds the file alone: no temporary file is left behind.
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Playlist Database.xml")});
}

TEST_F(DatabaseTest, ARecordTheFileCannotHoldStaysOutAndTheOthersAreSaved) {
    // A playlist dated past the last year a property list stores.
    const QString future = playlist("Future.vpls");
    const QString a = playlist("A.vpls");
    setModificationTime(future, 4102444800);  // 2100-01-01
    setModificationTime(a, kMay2024);
    auto database = open();
    database->playlistDuration(future, nullptr);
    database->playlistDuration(a, nullptr);
    log.take();
    ASSERT_TRUE(database->saveDatabase());
    const Strings lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Playlist '" + future.toStdString() + "' left out of the playlist database file: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(open()->knownPlaylists().keys(), Strings{a.toStdString()});
    // It stays known for the run.
    database->playlistDuration(future, nullptr);
    EXPECT_EQ(measure.calls(future), 1);
}

TEST_F(DatabaseTest, AFailedSaveSaysWhyAndLeavesNoTemporaryFile) {
    // A folder in the file's place: the rename fails (for root too).
    auto database = open();
    database->playlistDuration(playlist("A.vpls"), nullptr);
    QDir().mkpath(databaseFile() + QStringLiteral("/inside"));
    log.take();
    EXPECT_FALSE(database->saveDatabase());
    const Strings lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Playlist database not saved to \"" + databaseFile().toStdString() + "\": ", 0), 0u)
        << lines[0];
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Playlist Database.xml")});
    // What was known stays for the next save.
    QDir(databaseFile()).removeRecursively();
    EXPECT_TRUE(database->saveDatabase());
    EXPECT_EQ(open()->knownPlaylists().size(), 1u);
}

TEST_F(DatabaseTest, AMeasuringHoldsUpNeitherASaveNorALookupOfAKnownPlaylist) {
    const QString slow = playlist("Slow.vpls");
    const QString known = playlist("Known.vpls");
    measure.set(known, 8.0, 0);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    auto function = measure.function();
    CPlaylistDatabase database(
        dataFolder,
        [&](const QString& path, int32_t* missing) {
            if (path == slow) {
                entered.set_value();
                released.wait();
                *missing = 5;
                return 300.0;
            }
            return function(path, missing);
        },
        log.function());
    database.playlistDuration(known, nullptr);

    // The schedule reader's thread measures a playlist whose movies take their time to open.
    std::future<double> reader = std::async(std::launch::async, [&] {
        int32_t missing = 0;
        return database.playlistDuration(slow, &missing);
    });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Meanwhile the main thread saves and looks up: neither waits for the measuring (a lock
    // held across it would hang these calls until the release below).
    auto whileMeasuring = std::async(std::launch::async, [&] {
        const bool saved = database.saveDatabase();
        int32_t missing = -1;
        return saved && database.playlistDuration(known, &missing) == 8.0 && missing == 0;
    });
    const bool done = whileMeasuring.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(done);
    EXPECT_TRUE(whileMeasuring.get());
    EXPECT_DOUBLE_EQ(reader.get(), 300.0);
    ASSERT_TRUE(database.saveDatabase());
    const pl::Dictionary stored = CPlaylistDatabase(dataFolder, {}, log.function()).knownPlaylists();
    EXPECT_EQ(stored.keys(), (Strings{known.toStdString(), slow.toStdString()}));
}

TEST_F(DatabaseTest, ScheduleThreadLookupsRunBesideMainThreadSaves) {
    constexpr int kPlaylists = 24;
    std::vector<QString> paths;
    for (int i = 0; i < kPlaylists; ++i) {
        paths.push_back(playlist("P" + std::to_string(i) + ".vpls"));
        setModificationTime(paths.back(), kMay2024 + i);
        measure.set(paths.back(), 10.0 * i, i % 3);
    }
    auto database = open();
    std::atomic<bool> saving{false}, stop{false};
    std::atomic<int> wrong{0};
    // The schedule reader: asks for every playlist again and again, a touched one now and then,
    // from the main thread's first save on (on a busy host the thread could otherwise do all its
    // rounds before the main thread gets to its first save).
    std::thread schedule([&] {
        while (!saving) std::this_thread::yield();
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < kPlaylists; ++i) {
                if (round % 10 == 9 && i % 5 == 0) setModificationTime(paths[i], kMay2024 + i + round);
                int32_t missing = -1;
                const double seconds = database->playlistDuration(paths[i], &missing);
                if (seconds != 10.0 * i || missing != i % 3) ++wrong;
            }
        }
        stop = true;
    });
    int saves = 0;
    while (!stop) {
        saving = true;
        ASSERT_TRUE(database->saveDatabase());
        ++saves;
    }
    schedule.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(saves, 1);
    ASSERT_TRUE(database->saveDatabase());
    const pl::Dictionary stored = open()->knownPlaylists();
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kPlaylists));
    EXPECT_EQ(stored, database->knownPlaylists());
    // Measured once per date: the first time, and after each of the four touches of every fifth.
    for (int i = 0; i < kPlaylists; ++i) EXPECT_EQ(measure.calls(paths[i]), i % 5 == 0 ? 5 : 1) << i;
}

TEST(PlaylistDatabaseGlobal, TheProgramStartsItOverItsPreferencesAndSavesItWhenQuitting) {
    const QString root = testFolder("global");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/share")));
    // A playlist of one clip whose movie is missing, under the "Path Prefix" of the preferences.
    pl::Dictionary clip;
    clip.set("File Path", "clip.mov");
    clip.set("Duration", 5.0);
    pl::Dictionary file;
    file.set("Clip 0", clip);
    const QString playlistPath = root + QStringLiteral("/One.vpls");
    writeText(playlistPath, pl::toXml(pl::Value(file)));
    platform::defaults::Defaults preferences(QStringLiteral("com.plenwickmedia.Test"),
                                             root + QStringLiteral("/prefs.plist"));
    pl::Dictionary registered;
    registered.set("Path Prefix", (root + QStringLiteral("/media")).toStdString());
    preferences.registerDefaults(registered);

    EXPECT_EQ(gPlaylistDatabase, nullptr);
    quitPlaylistDatabase();  // nothing to save yet
    {
        std::unique_ptr<CPlaylistDatabase> database = startPlaylistDatabase(preferences);
        EXPECT_EQ(gPlaylistDatabase, database.get());
        int32_t missing = -1;
        EXPECT_EQ(gPlaylistDatabase->playlistDuration(playlistPath, &missing), 0.0);
        EXPECT_EQ(missing, 1);
        quitPlaylistDatabase();
        gPlaylistDatabase = nullptr;
    }
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/share/Plenwick Media/Playlist Database.xml")));
    CPlaylistDatabase again(root + QStringLiteral("/share/Plenwick Media"), {}, [](const QString&) {});
    const pl::Dictionary known = again.knownPlaylists();
    ASSERT_TRUE(known.contains(playlistPath.toStdString()));
    EXPECT_EQ(known.at(playlistPath.toStdString()).ifDictionary()->at("Missing Clips").toInteger(), 1);
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

// The two editions of the program share the file: each has its own database object on it. A save
// keeps what the other wrote since this one read the file, and its own measurings over it; a
// record neither measured again stays as the file has it.
TEST_F(DatabaseTest, TwoEditionsSavingKeepEachOthersRecords) {
    const QString a = playlist("A.vpls"), b = playlist("B.vpls"), c = playlist("C.vpls");
    setModificationTime(a, kMay2024, 0);
    setModificationTime(b, kMay2024, 0);
    setModificationTime(c, kMay2024, 0);
    measure.set(a, 10, 0);
    measure.set(b, 20, 1);
    measure.set(c, 30, 2);
    {
        auto first = open();
        first->playlistDuration(c, nullptr);
        ASSERT_TRUE(first->saveDatabase());
    }
    auto three = open(), four = open();  // both read C's record
    three->playlistDuration(a, nullptr);
    four->playlistDuration(b, nullptr);
    ASSERT_TRUE(four->saveDatabase());
    // C changes on disk; the edition that has not saved yet measures it again.
    setModificationTime(c, kMay2024 + 60, 0);
    measure.set(c, 35, 0);
    three->playlistDuration(c, nullptr);
    ASSERT_TRUE(three->saveDatabase());  // quitting the edition that read before the other saved
    ASSERT_TRUE(four->saveDatabase());   // and the other quits after it

    auto again = open();
    EXPECT_EQ(again->knownPlaylists().keys(), (Strings{c.toStdString(), b.toStdString(), a.toStdString()}));
    const int callsBefore = measure.totalCalls();
    int32_t missing = -1;
    EXPECT_DOUBLE_EQ(again->playlistDuration(a, &missing), 10);
    EXPECT_DOUBLE_EQ(again->playlistDuration(b, &missing), 20);
    EXPECT_EQ(missing, 1);
    EXPECT_DOUBLE_EQ(again->playlistDuration(c, &missing), 35);  // the newer measuring, not the one the other read
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(measure.totalCalls(), callsBefore) << "a record was lost and measured again";
    // What each edition knows after its save is the file.
    EXPECT_EQ(four->knownPlaylists().keys(), again->knownPlaylists().keys());
}
