// The schedule file as the editor writes and reads it, against the playout program's own reader:
// the same lines give the same starts, paths and flags to both, row for row, in more than one
// time zone; lines that do not read are reported the editor's way.
#include "CScheduleItem.h"
#include "ScheduleFile.h"
#include "ScheduleFileIO.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using tools::PlaylistInfo;

// Sets the process's time zone for one test and puts the old one back.
class ZoneScope {
public:
    // The old value is copied into a string at once, because setenv may overwrite or free the
    // memory that getenv points to. tzset then makes the C library take up the new zone. The zone
    // belongs to the whole process, so tests using this must not run on parallel threads.
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) mOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // An unset TZ and an empty one mean different things, so a variable that was missing is
        // removed again, not set to an empty string.
        if (mOld)
            ::setenv("TZ", mOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> mOld;
};

// GNU date's reading of a local wall-clock time, seconds since the epoch.
std::time_t dateOracle(const char* zone, const std::string& wallClock)
{
    // The zone is set for the child command only, so the answer depends neither on this process's
    // TZ nor on the conversion code under test. The zone goes in unquoted and the time inside
    // single quotes: the zone must hold no spaces, the time no single quote.
    const std::string command = std::string("TZ=") + zone + " date -d '" + wallClock + "' +%s";
    FILE* pipe = ::popen(command.c_str(), "r");
    // EXPECT, not ASSERT, because gtest's fatal checks work only in functions returning void. The
    // code therefore runs on after a failure, tests the pipe again before each use, and returns 0
    // from the zeroed buffer if nothing was read.
    EXPECT_NE(pipe, nullptr);
    char buffer[64] = {};
    const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (pipe) ::pclose(pipe);
    EXPECT_TRUE(read) << command;
    return static_cast<std::time_t>(std::strtoll(buffer, nullptr, 10));
}

// Builds the playout program's view of one line with no file access: every file counts as missing
// and diagnostics are dropped.
schedule::CScheduleItem playoutItem(const QString& line)
{
    schedule::ScheduleItemServices services;
    services.fileExists = [](const QString&) { return false; };  // no duration asked
    services.diagnostic = [](const QString&) {};
    return schedule::CScheduleItem(line, services);
}

// Takes whole seconds, which a double holds exactly, so later comparisons of starts can use plain
// equality.
PlaylistInfo timedRow(const QString& path, std::time_t start, bool loop)
{
    PlaylistInfo row(path);
    row.setTimed(true);
    row.setStartDateTime(static_cast<double>(start));
    row.setLoop(loop);
    return row;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class ScheduleRoundTrip : public ::testing::TestWithParam<const char*> {};

// Saves one list of rows, reads the file back through both readers, and compares each row with
// what was put in. The local-time conversions of the save and of both reads run under the same
// ZoneScope.
TEST_P(ScheduleRoundTrip, PlayoutReaderSeesWhatTheEditorWrote)
{
    const char* zone = GetParam();
    ZoneScope scope(zone);
    struct Case {
        const char* wallClock;  // the start as the oracle reads it; empty for an untimed row
        // False where the wall clock names two moments in one of the tested zones; the start read
        // back is then compared between the readers only.
        bool unambiguous;
    };
    // Paris: 2024-03-31 02:00 -> 03:00 (skipped hour), 2024-10-27 03:00 -> 02:00 (repeated hour).
    const Case cases[] = {
        {"2014-03-05 21:00:00", true}, {"", true}, {"2024-03-31 01:59:59", true}, {"2024-03-31 03:00:00", true},
        {"2024-10-27 02:30:00", false}, {"", true}, {"2030-12-31 23:59:59", true},
    };
    // Four paths are cycled over seven cases, so case 4 takes path 0 again. They cover non-ASCII
    // letters, three extensions and a double space that must survive unchanged.
    const QString paths[] = {QStringLiteral("/media/Ünïcode playlists/Évening show.vpls"),
                             QStringLiteral("/p/b.xpls"), QStringLiteral("/p/c.apls"),
                             QStringLiteral("/p/with  two spaces.vpls")};
    std::vector<PlaylistInfo> rows;
    // Runs parallel to rows, one entry per row. An empty entry means there is no start to compare
    // with, either because the row is untimed or because its wall clock is ambiguous in Paris.
    std::vector<std::optional<std::time_t>> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString path = paths[i % std::size(paths)];
        const bool loop = i % 2 == 0;
        if (cases[i].wallClock[0] == '\0') {
            PlaylistInfo row(path);
            row.setLoop(loop);
            rows.push_back(row);
            expected.push_back(std::nullopt);
        } else {
            const std::time_t start = dateOracle(zone, cases[i].wallClock);
            rows.push_back(timedRow(path, start, loop));
            expected.push_back(start);
        }
    }
    // A moment in Paris's repeated hour, both times it comes: the file can hold only the wall
    // clock, so the readers must agree with each other, whatever they choose.
    rows.push_back(timedRow(QStringLiteral("/p/late.vpls"), dateOracle("UTC", "2024-10-27 00:30:00"), false));
    expected.push_back(std::nullopt);
    rows.push_back(timedRow(QStringLiteral("/p/later.vpls"), dateOracle("UTC", "2024-10-27 01:30:00"), true));
    expected.push_back(std::nullopt);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Schedule.txt"));
    std::atomic<int> written{0};
    QString error;
    ASSERT_TRUE(tools::saveScheduleToFile(rows, file, &written, &error)) << error.toStdString();
    // Untimed rows count as written too.
    EXPECT_EQ(written.load(), static_cast<int>(rows.size()));

    // The playout side takes the raw bytes through decoding, splitting and one item per line; the
    // editor's side opens the file itself.
    const std::optional<QString> text = schedule::decodeScheduleText(readAll(file));
    ASSERT_TRUE(text);
    const QStringList lines = schedule::scheduleLines(*text);
    // Fatal, since the loop below indexes lines by row number. It also shows that the line ending
    // after the last row yields no extra empty line.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.size()));
    const tools::ScheduleReading reading = tools::readScheduleFile(file);
    EXPECT_TRUE(reading.wrongLines.isEmpty());
    ASSERT_EQ(reading.rows.size(), rows.size());

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const schedule::CScheduleItem item = playoutItem(lines[static_cast<qsizetype>(i)]);
        const PlaylistInfo& back = reading.rows[i];
        EXPECT_EQ(item.playlistURLString(), rows[i].path());
        EXPECT_EQ(back.path(), rows[i].path());
        EXPECT_EQ(item.shouldLoop(), rows[i].loop());
        EXPECT_EQ(back.loop(), rows[i].loop());
        EXPECT_EQ(item.hasStartDateTime(), rows[i].timed());
        EXPECT_EQ(back.timed(), rows[i].timed());
        // Both readers agree on the moment...
        ASSERT_EQ(item.startDateTime().has_value(), back.startDateTime().has_value());
        // Both values may be dereferenced here, because the fatal check above has ended the test
        // if only one reader found a start.
        if (item.startDateTime()) {
            EXPECT_EQ(static_cast<double>(*item.startDateTime()), *back.startDateTime());
        }
        // ...and it is the one written wherever the wall clock names one moment.
        if (i < std::size(cases) && cases[i].unambiguous && expected[i]) {
            ASSERT_TRUE(item.startDateTime());
            EXPECT_EQ(*item.startDateTime(), *expected[i]);
        }
    }
}

// UTC has no clock changes and Paris has both kinds, so the same rows run once without and once
// with skipped and repeated hours.
INSTANTIATE_TEST_SUITE_P(Zones, ScheduleRoundTrip, ::testing::Values("UTC", "Europe/Paris"));

TEST(ScheduleFileLines, WriterBytes)
{
    ZoneScope scope("UTC");
    const std::time_t start = dateOracle("UTC", "2014-02-03 09:05:07");
    PlaylistInfo untimed(QStringLiteral("/p/b.vpls"));
    untimed.setLoop(true);
    // Pins the exact text: four tab-separated fields, zero-padded date and time, a line feed after
    // every row. An untimed row keeps its two leading tabs, so path and loop flag stay in fields 2
    // and 3, counted from 0.
    EXPECT_EQ(tools::scheduleText({timedRow(QStringLiteral("/p/a.vpls"), start, false), untimed}),
              QStringLiteral("2014-02-03\t09:05:07\t/p/a.vpls\t0\n\t\t/p/b.vpls\t1\n"));
}

// One text, both readers: what the playout program makes of each line, which lines the editor
// takes as rows and which it reports.
TEST(ScheduleFileLines, BothReadersOnOneTable)
{
    ZoneScope scope("UTC");
    struct Case {
        const char* name;
        QString text;
        // The length of this list is also the number of lines expected from the playout splitter.
        std::vector<bool> playoutHasURL;     // per line, as the playout reader sees it
        std::vector<bool> playoutTimed;
        int toolsRows;
        QString report;
    };
    const QString good = QStringLiteral("2013-05-01\t08:00:00\t/p/a.vpls\t1");
    const QString bad = QStringLiteral("2013-13-45\t08:00:00\t/p/b.vpls\t0");
    const Case cases[] = {
        {"timed looping line", good + u'\n', {true}, {true}, 1, {}},
        {"month 13 day 45", bad, {true}, {true}, 0, QStringLiteral("error 1: ") + bad + u'\n'},
        {"lines 2 and 5 wrong, 4 empty",
         good + u'\n' + bad + u'\n' + QStringLiteral("\t\t/p/c.vpls\t0\n\n/p/d.vpls\t0\n"),
         {true, true, true, false, false},
         {true, true, false, false, false},
         2,
         QStringLiteral("error 1: ") + bad + QStringLiteral("\nRemark 2: There is an empty line but no consequence "
                                                            "for the scheduling\nerror 3: /p/d.vpls\t0\n")},
        {"a fifth field", good + QStringLiteral("\textra"), {true}, {true}, 1, {}},
        {"x in field 0", QStringLiteral("x\t\t/p/a.vpls\t2"), {true}, {false}, 1, {}},
        {"no final line ending", good + u'\n' + good, {true, true}, {true, true}, 2, {}},
        {"three fields", QStringLiteral("2014-03-05\t21:00:00\t/p/a.vpls"), {false}, {false}, 0,
         QStringLiteral("error 1: 2014-03-05\t21:00:00\t/p/a.vpls\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = schedule::scheduleLines(c.text);
        // Fatal, because the loop below uses the line index on both expectation lists.
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.playoutHasURL.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const schedule::CScheduleItem item = playoutItem(lines[i]);
            EXPECT_EQ(item.hasURL(), c.playoutHasURL[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(item.hasStartDateTime(), c.playoutTimed[static_cast<std::size_t>(i)]) << i;
        }
        const tools::ScheduleReading reading = tools::readScheduleText(c.text);
        EXPECT_EQ(static_cast<int>(reading.rows.size()), c.toolsRows);
        EXPECT_EQ(tools::importReport(reading.wrongLines), c.report);
    }
    // The first line in detail.
    const tools::ScheduleReading reading = tools::readScheduleText(good);
    ASSERT_EQ(reading.rows.size(), 1u);
    EXPECT_EQ(*reading.rows[0].startDateTime(), static_cast<double>(dateOracle("UTC", "2013-05-01 08:00:00")));
    EXPECT_TRUE(reading.rows[0].loop());
    EXPECT_EQ(reading.rows[0].path(), QStringLiteral("/p/a.vpls"));
}

TEST(ScheduleFileSave, RefusesPathsThatWouldSplitALine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Schedule.txt"));
    {
        // The inner block closes the file, which flushes the old content to disk before any save
        // is tried.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }
    // A tab would split a field; the other five are line breaks, among them the Unicode next-line,
    // line and paragraph separators.
    for (const QChar breaker : {QChar(u'\t'), QChar(u'\r'), QChar(u'\n'), QChar(0x0085), QChar(0x2028), QChar(0x2029)}) {
        const QString path = QStringLiteral("/p/a") + breaker + QStringLiteral("b.vpls");
        EXPECT_TRUE(tools::pathBreaksScheduleLine(path));
        QString error;
        // The good row comes first, so one bad path anywhere must refuse the whole list before the
        // existing file is touched. The count pointer may be null.
        EXPECT_FALSE(tools::saveScheduleToFile({PlaylistInfo(QStringLiteral("/p/ok.vpls")), PlaylistInfo(path)}, file,
                                               nullptr, &error));
        EXPECT_TRUE(error.contains(path));
        EXPECT_EQ(readAll(file), QByteArray("old\n"));
    }
    // Spaces and non-ASCII letters alone are no reason to refuse a path.
    EXPECT_FALSE(tools::pathBreaksScheduleLine(QStringLiteral("/p/ä b.vpls")));
}

TEST(ScheduleFileSave, UnwritableTargetReportsThePath)
{
    QTemporaryDir dir;
    // The parent folder does not exist, and saving is expected to fail, not to create it.
    const QString file = dir.filePath(QStringLiteral("missing folder/Schedule.txt"));
    QString error;
    EXPECT_FALSE(tools::saveScheduleToFile({PlaylistInfo(QStringLiteral("/p/a.vpls"))}, file, nullptr, &error));
    EXPECT_TRUE(error.contains(file));
}

TEST(ScheduleFileSave, OrderOfTimedStartsInWholeSeconds)
{
    // Takes a double, unlike timedRow, so that starts can carry fractions of a second.
    const auto at = [](double start) {
        PlaylistInfo row(QStringLiteral("/p/a.vpls"));
        row.setTimed(true);
        row.setStartDateTime(start);
        return row;
    };
    PlaylistInfo untimed(QStringLiteral("/p/u.vpls"));
    untimed.setStartDateTime(50.0);  // placed by a refresh, not stored
    // The result is the 1-based number of the first timed row that does not start later than the
    // timed row before it, or 0 if there is none. Untimed rows are not compared, so the 50 after
    // 100 is no error, but they do count in the numbering: the second 100 below is row 3.
    EXPECT_EQ(tools::firstOutOfOrderRow({at(100), untimed, at(200)}), 0);
    EXPECT_EQ(tools::firstOutOfOrderRow({at(100), untimed, at(100)}), 3);
    // Fractions are cut off, so both starts become 100 and row 2 is reported; rounding would make
    // the second 101 and let it pass.
    EXPECT_EQ(tools::firstOutOfOrderRow({at(100.2), at(100.9)}), 2);  // the same second in the file
    EXPECT_EQ(tools::firstOutOfOrderRow({at(300), at(200), at(100)}), 2);
}

}  // namespace
