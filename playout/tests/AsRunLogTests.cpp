/*
 * Writes lines through AsRunLog into an empty folder made for each test and compares the day's
 * file with the expected bytes. The fixture gives the log fake preferences, a clock that returns
 * `now` and a sink that collects its diagnostics, so a test steers it by changing a preference or
 * assigning `now` between calls. Expected date fields come from the system's date command and thus
 * do not depend on the log's own formatting. Later tests replace the write function, the
 * descriptor or the target file to bring about partial writes and failures, and the last one lets
 * two processes append to one file.
 */
#include "LocalTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QHash>
#include <QStringList>

#include "AsRunLog.h"
#include "NSStringAdditions.h"

using namespace playout;
namespace fs = std::filesystem;

namespace {

// A key that was never set gives an invalid QVariant, which is how a test stands for a missing
// preference. Tests change `values` directly between two log calls.
class FakePreferences : public AsRunPreferences {
public:
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QHash<QString, QVariant> values;
};

// Binary mode keeps the CR LF pairs as they are on disk. A file that does not exist reads as an
// empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The local date fields of `when` as the system's date command formats them, in the C locale.
std::string dateFieldsByDateCommand(std::time_t when) {
    // The child process inherits TZ, so a zone set with setenv applies here too. The format's %t
    // is a tab, which gives for example 2024-05-06, 14:03:22 and Monday as three tab-separated
    // fields; LC_ALL=C keeps the weekday English.
    const std::string command =
        "LC_ALL=C date -d @" + std::to_string(when) + " '+%Y-%m-%d%t%H:%M:%S%t%A'";
    FILE* pipe = popen(command.c_str(), "r");
    // EXPECT does not leave the function, so the steps below check the pipe again.
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

using playouttest::localTime;

// Empty parts are kept, so the positions are fixed: 0 is the problem mark, "!" or empty, 1 to 3
// are date, time and weekday, 4 is the playlist, and the message starts at 5.
QStringList fieldsOf(const std::string& line) {
    return QString::fromStdString(line).split(u'\t');
}

class AsRunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the zone for the whole process; tzset makes the C library take up the new value.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        const char* root = std::getenv("CORVANE_TEST_TMP");
        // Named after the running test, so that tests do not share files, and emptied first
        // because an earlier run may have left some.
        folder = fs::path(root ? root : fs::temp_directory_path().string()) / "asrun" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        preferences.values[QStringLiteral("Generate Logs")] = true;
        preferences.values[QStringLiteral("As Run Logs Folder Path")] = QString::fromStdString(folder.string());
        now = localTime(2024, 5, 6, 14, 3, 22);
        // The clock reads `now` at each call, so assigning to it moves the log's time without
        // another setClock.
        log.setClock([this] { return now; });
        log.setDiagnosticSink([this](const QString& line) { reports.append(line); });
    }

    void set(const char* key, const QVariant& value) { preferences.values[QString::fromUtf8(key)] = value; }

    // The log itself supplies the path. The tests that spell out a file name are what pins the
    // naming down.
    fs::path fileFor(std::time_t when) const {
        return AsRunLog::logFilePath(QString::fromStdString(folder.string()), when).toStdString();
    }

    std::string contents() const { return readFile(fileFor(now)); }

    // The one line of the day's file, without its CR LF (which it must end with).
    std::string onlyLine() const {
        const std::string all = contents();
        EXPECT_GE(all.size(), 2u);
        EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
        const std::string line = all.substr(0, all.size() - 2);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "one line only";
        return line;
    }

    std::string dateFields() const { return dateFieldsByDateCommand(now); }

    fs::path folder;
    FakePreferences preferences;
    std::time_t now = 0;
    // Declared after `preferences`, which has to exist before the log is constructed from it.
    AsRunLog log{preferences};
    QStringList reports;
};

TEST_F(AsRunLogTest, ProgramAndProblemLinesByteForByte) {
    ASSERT_EQ(dateFields(), "2024-05-06\t14:03:22\tMonday");
    log.logProgramStarted(QStringLiteral("3.2.1"));
    log.logUnsupportedCodec(QStringLiteral("/media/Clips/intro.mov"));
    // An empty version drops the "v." as well and leaves two spaces before the closing asterisks.
    log.logProgramStarted(QString());
    log.logProgramStopped();
    // The third argument fills the playlist field, which is empty in the lines above. The tab
    // inside the text stays and starts a field of its own.
    log.writeStringToLog(QStringLiteral("FREE\ttext"), true, QStringLiteral("Morning"));
    EXPECT_EQ(fileFor(now).filename(), "CorvaneVideo Log 2024-05-06.txt");
    const std::string d = dateFields();
    EXPECT_EQ(contents(), "\t" + d + "\t\t********** CORVANE VIDEO STARTED v.3.2.1 **********\r\n" +
                              "!\t" + d + "\t\tUnsupported Codec/Audio Format in file: /media/Clips/intro.mov\r\n" +
                              "\t" + d + "\t\t********** CORVANE VIDEO STARTED  **********\r\n" +
                              "\t" + d + "\t\t********** CORVANE VIDEO STOPPED **********\r\n" +
                              "!\t" + d + "\tMorning\tFREE\ttext\r\n");
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

TEST_F(AsRunLogTest, DateFieldsAreTheLocalTimeOfTheCall) {
    // Either side of both daylight-saving changes, a leap day, the epoch and a far year.
    const std::time_t times[] = {0, 951782400, 1711846799, 1711846800, 1729987200, 1729990800,
                                 1729992600, 1735689599, 4102444799};
    // Berlin and New York change their clocks on different days and Kolkata is half an hour off
    // the full hour. In Berlin 1729987200 and 1729990800 are an hour apart yet both read 02:00:00,
    // because the clock goes back between them.
    for (const char* zone : {"Europe/Berlin", "Asia/Kolkata", "America/New_York", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const std::time_t t : times) {
            // Without the cleanup, times that fall on the same day would add to one file and
            // onlyLine() would fail.
            fs::remove_all(folder);
            fs::create_directories(folder);
            now = t;
            log.logCueingItem(QStringLiteral("P"));
            const QStringList fields = fieldsOf(onlyLine());
            // Mark, three date fields, playlist and message make six. ASSERT stops here before the
            // fields are picked by position.
            ASSERT_EQ(fields.size(), 6) << zone << " " << t;
            EXPECT_EQ(QStringList(fields.mid(1, 3)).join(u'\t').toStdString(), dateFields()) << zone << " " << t;
            // The first ten characters of the date fields are the YYYY-MM-DD part, so the file
            // name must use the local day and not the UTC day.
            EXPECT_EQ(fileFor(t).filename().string(), "CorvaneVideo Log " + dateFields().substr(0, 10) + ".txt");
        }
    }
}

TEST_F(AsRunLogTest, EveryMessageWithItsOptions) {
    const AsRunMetadata metadata{{"Title", "News"}, {"Rating", "PG"}};
    // One call with the three option switches it runs under, and the fields it must write.
    struct Case {
        const char* name;
        bool logo, metadata, actions;
        std::function<void(AsRunLog&)> call;
        QStringList fieldsFrom4;  // playlist field and on; empty: no line at all
        bool problem;
    };
    // Only the last extension and the folder are dropped from a logo: /logos/station.v2.png is
    // logged as station.v2.
    const QString clip = QStringLiteral("news.mov"), logo = QStringLiteral("/logos/station.v2.png");
    const QString evening = QStringLiteral("Evening");
    // An absent logo adds no field, so the metadata moves up one place; empty metadata still adds
    // one empty field when its switch is on. Manual and scheduled starts carry the playlist name
    // twice, once in the playlist field and once as the message's value.
    const Case cases[] = {
        {"clip start, logo and metadata", true, true, false,
         [&](AsRunLog& l) { l.logClipStart(evening, clip, logo, metadata); },
         {"Evening", "CLIP START", "news.mov", "station.v2", "Title=News", "Rating=PG"}, false},
        {"clip start", false, false, false, [&](AsRunLog& l) { l.logClipStart(evening, clip, logo, metadata); },
         {"Evening", "CLIP START", "news.mov"}, false},
        {"clip start, logo", true, false, false, [&](AsRunLog& l) { l.logClipStart(evening, clip, logo, metadata); },
         {"Evening", "CLIP START", "news.mov", "station.v2"}, false},
        {"clip start, no logo to log", true, false, false,
         [&](AsRunLog& l) { l.logClipStart(evening, clip, QString(), metadata); },
         {"Evening", "CLIP START", "news.mov"}, false},
        {"clip start, metadata", false, true, false, [&](AsRunLog& l) { l.logClipStart(evening, clip, logo, metadata); },
         {"Evening", "CLIP START", "news.mov", "Title=News", "Rating=PG"}, false},
        {"clip start, no logo, metadata", true, true, false,
         [&](AsRunLog& l) { l.logClipStart(evening, clip, QString(), metadata); },
         {"Evening", "CLIP START", "news.mov", "Title=News", "Rating=PG"}, false},
        {"clip start, empty metadata", false, true, false, [&](AsRunLog& l) { l.logClipStart(evening, clip, logo, {}); },
         {"Evening", "CLIP START", "news.mov", ""}, false},
        {"missing clip", false, false, false, [&](AsRunLog& l) { l.logMissingClip(evening, 3, clip, metadata); },
         {"Evening", "MISSING CLIP AT POSITION 3", "news.mov"}, true},
        {"missing clip, metadata", false, true, false,
         [&](AsRunLog& l) { l.logMissingClip(evening, 12, clip, metadata); },
         {"Evening", "MISSING CLIP AT POSITION 12", "news.mov", "Title=News", "Rating=PG"}, true},
        {"manual start", false, false, false, [&](AsRunLog& l) { l.logManualStart(evening); },
         {"Evening", "MANUAL START", "Evening"}, false},
        {"scheduled start", false, false, false, [&](AsRunLog& l) { l.logScheduledStart(evening); },
         {"Evening", "SCHEDULED START", "Evening"}, false},
        {"action, not logged", false, false, false, [&](AsRunLog& l) { l.logAction(evening, "Lights", "on"); }, {}, false},
        {"action", false, false, true, [&](AsRunLog& l) { l.logAction(evening, "Lights", "on"); },
         {"Evening", "ACTION", "Lights", "on"}, false},
        {"cueing", false, false, false, [&](AsRunLog& l) { l.logCueingItem(evening); }, {"Evening", "CUEING ITEM"}, false},
        {"pause on", false, false, false, [&](AsRunLog& l) { l.logManualPauseOn(evening); },
         {"Evening", "MANUAL PAUSE ON"}, false},
        {"pause off", false, false, false, [&](AsRunLog& l) { l.logManualPauseOff(evening); },
         {"Evening", "MANUAL PAUSE OFF"}, false},
        {"stop", false, false, false, [&](AsRunLog& l) { l.logPlaybackStoppedManually(evening); },
         {"Evening", "Playback stopped manually"}, false},
    };
    for (const auto& c : cases) {
        // The folder is emptied and all three switches are set for every case, so no case depends
        // on the one before it.
        fs::remove_all(folder);
        fs::create_directories(folder);
        set("Log_logo_in_as_run_logs", c.logo);
        set("Log_metadata_in_as_run_logs", c.metadata);
        set("Log_actions_in_as_run_logs", c.actions);
        c.call(log);
        // An action with its switch off must not even create the day's file, let alone write an
        // empty line.
        if (c.fieldsFrom4.isEmpty()) {
            EXPECT_FALSE(fs::exists(fileFor(now))) << c.name;
            continue;
        }
        const QStringList fields = fieldsOf(onlyLine());
        ASSERT_EQ(fields.size(), 4 + c.fieldsFrom4.size()) << c.name;
        EXPECT_EQ(fields[0].toStdString(), c.problem ? "!" : "") << c.name;
        EXPECT_EQ(fields.mid(1, 3).join(u'\t').toStdString(), dateFields()) << c.name;
        EXPECT_EQ(fields.mid(4), c.fieldsFrom4) << c.name;
    }
}

// Names from outside (file names, playlists, logos, metadata, actions, the version) are one field
// each: a tab or line end inside them must not start a field or a line that Corvane Tools would read.
TEST_F(AsRunLogTest, SeparatorsInsideValuesBecomeSpaces) {
    set("Log_logo_in_as_run_logs", true);
    set("Log_metadata_in_as_run_logs", true);
    set("Log_actions_in_as_run_logs", true);
    // Unicode's line ends beyond CR and LF: next line, line separator and paragraph separator.
    const QString nel(QChar(0x85)), ls(QChar(0x2028)), ps(QChar(0x2029));
    const QString playlist = QStringLiteral("Late\tShow\n");
    // Each separator becomes one space, so a CR LF pair leaves two: "a\tb\r\nc.mov" turns into "a
    // b  c.mov". The logo loses its folder and extension and keeps the space made from the CR.
    log.logClipStart(playlist, QStringLiteral("a\tb\r\nc.mov"), QStringLiteral("/l/lo\tgo\r.png"),
                     {{QStringLiteral("K\tey"), QStringLiteral("v\r\nx")}, {QStringLiteral("n") + nel, ls + ps}});
    log.logMissingClip(playlist, 1, QStringLiteral("m\nissing.mov"), {});
    log.logManualStart(playlist);
    log.logAction(playlist, QStringLiteral("Run\tnow"), QStringLiteral("--arg\r\n--other"));
    log.logUnsupportedCodec(QStringLiteral("/media/x\ty\nz.mov"));
    log.logProgramStarted(QStringLiteral("1\t2\r\n3"));
    // Free text is the exception for tabs, which stay field separators here, but its line ends are
    // still replaced.
    log.writeStringToLog(QStringLiteral("FREE\tTEXT\r\nFORGED"), false);

    // Seven calls must give seven lines; a line end that slipped through would raise the count.
    const QStringList lines = componentsSeparatedByLineDelimiter(QString::fromStdString(contents()));
    ASSERT_EQ(lines.size(), 7) << contents();
    const auto from4 = [&](int line) { return lines[line].split(u'\t').mid(4); };
    EXPECT_EQ(from4(0), (QStringList{"Late Show ", "CLIP START", "a b  c.mov", "lo go ", "K ey=v  x", "n =  "}));
    EXPECT_EQ(from4(1), (QStringList{"Late Show ", "MISSING CLIP AT POSITION 1", "m issing.mov", ""}));
    EXPECT_EQ(from4(2), (QStringList{"Late Show ", "MANUAL START", "Late Show "}));
    EXPECT_EQ(from4(3), (QStringList{"Late Show ", "ACTION", "Run now", "--arg  --other"}));
    EXPECT_EQ(from4(4), (QStringList{"", "Unsupported Codec/Audio Format in file: /media/x y z.mov"}));
    EXPECT_EQ(from4(5), (QStringList{"", "********** CORVANE VIDEO STARTED v.1 2  3 **********"}));
    EXPECT_EQ(from4(6), (QStringList{"", "FREE", "TEXT  FORGED"}));  // the message's own tabs stay fields
}

TEST_F(AsRunLogTest, MessageFormatsAreFilledInOrder) {
    // Placeholders take the values from left to right, and a tab in an ordinary string value
    // becomes a space.
    EXPECT_EQ(formatAsRunText("A %@ B %i C %@", {"x", 42, QString("y\tz")}).toStdString(), "A x B 42 C y z");
    EXPECT_EQ(formatAsRunText("%i%%", {-7}).toStdString(), "-7%");
    // A placeholder without a value becomes empty, and a value without a placeholder is dropped.
    // Percent signs that start no known placeholder stay as they are.
    EXPECT_EQ(formatAsRunText("%@|%@", {"only"}).toStdString(), "only|");
    EXPECT_EQ(formatAsRunText("%@", {"a", "spare"}).toStdString(), "a");
    EXPECT_EQ(formatAsRunText("50%x %", {}).toStdString(), "50%x %");
    // A verbatim value skips the replacement of tabs and line ends, so the caller answers for its
    // separators.
    EXPECT_EQ(formatAsRunText("%@", {AsRunValue::verbatim("a\tb\r\n")}).toStdString(), "a\tb\r\n");
    // Metadata is written as key=value pairs joined by tabs. An equals sign inside a key is not
    // escaped, so "a=b" with an empty value reads a=b=.
    EXPECT_EQ(formatAsRunText("[%@]", {AsRunMetadata{{"k", "v"}, {"a=b", ""}}}).toStdString(), "[k=v\ta=b=]");
}

TEST_F(AsRunLogTest, LoggingOffCreatesAndTouchesNothing) {
    // The three option switches are turned on here, so that "Generate Logs" alone is what holds
    // the lines back.
    const auto everyMessage = [&] {
        set("Log_logo_in_as_run_logs", true);
        set("Log_metadata_in_as_run_logs", true);
        set("Log_actions_in_as_run_logs", true);
        log.logProgramStarted("1");
        log.logProgramStopped();
        log.logUnsupportedCodec("/a.mov");
        log.logMissingClip("P", 1, "a.mov", {{"k", "v"}});
        log.logManualStart("P");
        log.logScheduledStart("P");
        log.logClipStart("P", "a.mov", "/l.png", {{"k", "v"}});
        log.logAction("P", "n", "p");
        log.logCueingItem("P");
        log.logManualPauseOn("P");
        log.logManualPauseOff("P");
        log.logPlaybackStoppedManually("P");
        log.writeStringToLog("X", true);
    };
    // Both an explicit false and a missing preference mean off.
    for (const QVariant& off : {QVariant(false), QVariant()}) {
        preferences.values[QStringLiteral("Generate Logs")] = off;
        everyMessage();
        EXPECT_TRUE(fs::is_empty(folder));
    }
    // An existing day's file keeps its bytes and its time.
    { std::ofstream(fileFor(now), std::ios::binary) << "before\r\n"; }
    // An old time stamp and the mode 0600 set below would both change if the file were written to
    // or had its permissions reset, so they show that it was left alone.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(5);
    fs::last_write_time(fileFor(now), old);
    ::chmod(fileFor(now).c_str(), 0600);
    everyMessage();
    EXPECT_EQ(contents(), "before\r\n");
    EXPECT_EQ(fs::last_write_time(fileFor(now)), old);
    EXPECT_EQ(fs::status(fileFor(now)).permissions(), fs::perms(0600));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AsRunLogTest, MidnightStartsTheNextDaysFile) {
    // Two seconds apart, but across the end of a year. The same log object has to pick the file
    // anew for each line.
    now = localTime(2024, 12, 31, 23, 59, 59);
    log.logClipStart("P", "late.mov", "", {});
    const std::time_t first = now;
    now = localTime(2025, 1, 1, 0, 0, 1);
    log.logClipStart("P", "early.mov", "", {});
    const std::string lateFile = readFile(fileFor(first)), earlyFile = readFile(fileFor(now));
    EXPECT_EQ(fileFor(first).filename(), "CorvaneVideo Log 2024-12-31.txt");
    EXPECT_EQ(fileFor(now).filename(), "CorvaneVideo Log 2025-01-01.txt");
    EXPECT_EQ(lateFile, "\t2024-12-31\t23:59:59\tTuesday\tP\tCLIP START\tlate.mov\r\n");
    EXPECT_EQ(earlyFile, "\t2025-01-01\t00:00:01\tWednesday\tP\tCLIP START\tearly.mov\r\n");
    // Exactly two files, with nothing extra left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(AsRunLogTest, FileIsReadableByAllAndWritableByTheGroupWhateverTheUmask) {
    // Under 077 a file created in the ordinary way would lose all group and other bits, so
    // reaching 0664 takes an explicit change of mode.
    const mode_t previous = ::umask(077);
    log.logCueingItem("P");
    const auto created = fs::status(fileFor(now)).permissions();
    // A file another mode was given goes back to it at the next line.
    ::chmod(fileFor(now).c_str(), 0600);
    log.logCueingItem("P");
    const auto reset = fs::status(fileFor(now)).permissions();
    ::umask(previous);
    // Compared only after the old umask is back, so that a failure cannot leave it changed for
    // other tests.
    EXPECT_EQ(created, fs::perms(0664));
    EXPECT_EQ(reset, fs::perms(0664));
}

TEST_F(AsRunLogTest, ShortWritesAreContinuedAndAWholeLineIsOneCall) {
    std::vector<std::size_t> calls;
    // The first call fails with EINTR and writes nothing; the log has to repeat it and not count
    // it as a failure.
    int interruptions = 1;
    log.setWriteFunction([&](int fd, const void* bytes, std::size_t size) -> ssize_t {
        calls.push_back(size);
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        // Takes at most 7 bytes a call, so that the log has to go on from where the last call
        // stopped.
        return ::write(fd, bytes, std::min<std::size_t>(size, 7));
    });
    log.logClipStart("Playlist", "a-rather-long-clip-name.mov", "", {});
    const std::string expected = "\t" + dateFields() + "\tPlaylist\tCLIP START\ta-rather-long-clip-name.mov\r\n";
    EXPECT_EQ(contents(), expected);
    // One interrupted call plus the length divided by 7, rounded up. The line here is 77 bytes
    // long, which makes 11 writes and 12 calls in all.
    EXPECT_EQ(calls.size(), 1 + (expected.size() + 6) / 7);
    EXPECT_TRUE(reports.isEmpty());

    // A kernel that takes what it is given: the line goes out in a single call.
    fs::remove(fileFor(now));
    calls.clear();
    log.setWriteFunction([&](int fd, const void* bytes, std::size_t size) {
        calls.push_back(size);
        return ::write(fd, bytes, size);
    });
    log.logClipStart("Playlist", "a-rather-long-clip-name.mov", "", {});
    EXPECT_EQ(contents(), expected);
    // One call with the full length: the line is put together before it is written, which keeps
    // lines of several programs whole.
    EXPECT_EQ(calls, std::vector<std::size_t>{expected.size()});
}

TEST_F(AsRunLogTest, DescriptorZeroIsAnOpenFile) {
    // Open returns the lowest free descriptor, so closing 0 lets the log's file get it. Code that
    // takes 0 for "not open" would lose the line. If standard input was already closed, dup gives
    // -1 and there is nothing to put back.
    const int savedInput = ::dup(0);
    ::close(0);
    std::vector<int> descriptors;
    log.setWriteFunction([&](int fd, const void* bytes, std::size_t size) {
        descriptors.push_back(fd);
        return ::write(fd, bytes, size);
    });
    log.logCueingItem("P");
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    // Checked after standard input has been restored, so a failure leaves the process as it was.
    EXPECT_EQ(descriptors, std::vector<int>{0});
    EXPECT_EQ(contents(), "\t" + dateFields() + "\tP\tCUEING ITEM\r\n");
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AsRunLogTest, PathsLongerThan1024BytesAreWritten) {
    // Eight folder names of 200 bytes with their separators add 1608 bytes, while each name stays
    // below the usual limit of 255.
    fs::path deep = folder;
    for (int i = 0; i < 8; ++i)
        deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    set("As Run Logs Folder Path", QString::fromStdString(deep.string()));
    log.logCueingItem("P");
    const fs::path file = deep / ("CorvaneVideo Log 2024-05-06.txt");
    ASSERT_GT(file.string().size(), 1600u);
    EXPECT_EQ(readFile(file), "\t" + dateFields() + "\tP\tCUEING ITEM\r\n");
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AsRunLogTest, AFailureIsReportedOnceUntilALineGetsThrough) {
    // /dev/full accepts an open and fails every write with ENOSPC. Its mode is kept for the
    // comparison below, because the log resets the mode of its files and must not do so to a
    // device.
    struct stat device {};
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    fs::create_symlink("/dev/full", fileFor(now));
    log.logCueingItem("P");
    log.logCueingItem("P");
    // Two lines failed, and the second failure is silent.
    ASSERT_EQ(reports.size(), 1) << reports.join(u'\n').toStdString();
    EXPECT_TRUE(reports[0].contains(QString::fromStdString(fileFor(now).string()))) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << reports[0].toStdString();
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_EQ(after.st_mode, device.st_mode) << "the device keeps its mode";

    // A line that gets through ends the failure; the next failure is reported again.
    fs::remove(fileFor(now));
    log.logCueingItem("P");
    ASSERT_EQ(reports.size(), 1) << reports.join(u'\n').toStdString();
    // Brings the failure back after a line that got through, which is what allows the second
    // report.
    fs::remove(fileFor(now));
    fs::create_symlink("/dev/full", fileFor(now));
    log.logCueingItem("P");
    log.logCueingItem("P");
    ASSERT_EQ(reports.size(), 2) << reports.join(u'\n').toStdString();

    // A folder that cannot be opened: once, and again after it could.
    set("As Run Logs Folder Path", QString::fromStdString((folder / "missing").string()));
    log.logCueingItem("P");
    log.logCueingItem("P");
    // The count rises although no line got through since the last report: a failure of another
    // kind is reported even while one is going on.
    ASSERT_EQ(reports.size(), 3) << reports.join(u'\n').toStdString();
    EXPECT_TRUE(reports[2].contains("missing")) << reports[2].toStdString();
    // One line gets through while the folder exists, so its removal counts as a new failure.
    fs::create_directories(folder / "missing");
    log.logCueingItem("P");
    fs::remove_all(folder / "missing");
    log.logCueingItem("P");
    EXPECT_EQ(reports.size(), 4);

    // No folder set at all: nothing is written to the working folder, and it is reported once.
    set("As Run Logs Folder Path", QString());
    log.logCueingItem("P");
    log.logCueingItem("P");
    // Again a new report without a success in between, and only one for the two lines.
    EXPECT_EQ(reports.size(), 5);
}

TEST_F(AsRunLogTest, TwoProgramsAppendingNeverInterleave) {
    constexpr int kLines = 400;
    // Makes each line more than 3000 bytes long, so that a line written in pieces would soon be
    // cut by the other process.
    const QString clip(3000, u'x');
    std::vector<pid_t> children;
    for (const char* playlist : {"First", "Second"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child opens a log of its own, as a separate program would. It leaves through _exit,
        // so it neither runs the remaining tests nor the parent's exit handlers.
        if (pid == 0) {
            AsRunLog own(preferences);
            own.setClock([this] { return now; });
            for (int i = 0; i < kLines; ++i)
                own.logClipStart(playlist, clip, "", {});
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Both writers must be done before the file is read.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string all = contents();
    const std::string tail = "\tCLIP START\t" + clip.toStdString() + "\r\n";
    const std::string first = "\t" + dateFields() + "\tFirst" + tail, second = "\t" + dateFields() + "\tSecond" + tail;
    int firsts = 0, seconds = 0;
    // Walks the file one whole expected line at a time. Anything that matches neither program's
    // line at this position is a mixed or torn one.
    for (std::size_t at = 0; at < all.size();) {
        if (all.compare(at, first.size(), first) == 0) {
            ++firsts;
            at += first.size();
        } else if (all.compare(at, second.size(), second) == 0) {
            ++seconds;
            at += second.size();
        } else {
            FAIL() << "a broken line at byte " << at;
        }
    }
    // Full counts from both sides show that no line was overwritten or lost.
    EXPECT_EQ(firsts, kLines);
    EXPECT_EQ(seconds, kLines);
}

}  // namespace
