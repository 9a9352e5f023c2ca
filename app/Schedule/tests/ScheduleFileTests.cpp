// The schedule file's grammar: one line into its fields, the lines of a text, the decoding, the
// order check and the tools program's two line forms read back.
#include "ScheduleFakes.h"
#include "ScheduleFile.h"

#include <gtest/gtest.h>

namespace schedule {
namespace {

using test::localTime;

// Follows a schedule from bytes to checked starts: the bytes are decoded, the text is split into
// lines, a line is parsed into fields, and the starts are checked for order. The steps are tried
// on their own first; the order test then chains splitting, parsing and checking, and the last
// test sends written lines back through decoding, splitting and parsing. Starts become absolute
// moments through local time, so the fixture fixes the time zone before each test.
class ScheduleFileTest : public ::testing::Test {
protected:
    void SetUp() override { test::useFixedTimeZone(); }
};

TEST_F(ScheduleFileTest, LinesGiveTheirFields)
{
    struct Case {
        const char* line;
        bool hasFields;
        bool timed;
        std::optional<std::time_t> start;
        const char* path;
        bool loop;
    };
    // A line needs four tab-separated fields: with three, nothing is taken from it, not even the
    // path, and fields past the fourth are ignored. A date of x leaves the line untimed even
    // beside a good time. The loop field is read as a leading number, and a value other than zero
    // loops: 007x gives 7 and loops, 000 and yes do not, and a number too long for an integer
    // still loops.
    const Case cases[] = {
        {"2014-03-05\t21:00:00\t/p/A.vpls\t1", true, true, localTime(2014, 3, 5, 21, 0, 0), "/p/A.vpls", true},
        {"\t\t/p/B.vpls\t0", true, false, std::nullopt, "/p/B.vpls", false},
        {"x\t\t/p/B.vpls\t0", true, false, std::nullopt, "/p/B.vpls", false},
        {"x\t21:00:00\t/p/B.vpls\t1", true, false, std::nullopt, "/p/B.vpls", true},
        {"2014-03-05\t21:00:00\t/p/A.vpls", false, false, std::nullopt, "", false},
        {"2014-03-05\t21:00:00\t/p/A.vpls\t0\tignored\tmore", true, true, localTime(2014, 3, 5, 21, 0, 0),
         "/p/A.vpls", false},
        {"\t\t/p/B.vpls\tyes", true, false, std::nullopt, "/p/B.vpls", false},
        {"\t\t/p/B.vpls\t2", true, false, std::nullopt, "/p/B.vpls", true},
        {"\t\t/p/B.vpls\t 007x", true, false, std::nullopt, "/p/B.vpls", true},
        {"\t\t/p/B.vpls\t-1", true, false, std::nullopt, "/p/B.vpls", true},
        {"\t\t/p/B.vpls\t000", true, false, std::nullopt, "/p/B.vpls", false},
        {"\t\t/p/B.vpls\t99999999999999999999999", true, false, std::nullopt, "/p/B.vpls", true},
        {"\t\t/p/B.vpls\t", true, false, std::nullopt, "/p/B.vpls", false},
        {"2014-07-01\t06:30:15\t/p/Sommer Zeit é.vpls\t0", true, true, localTime(2014, 7, 1, 6, 30, 15),
         "/p/Sommer Zeit é.vpls", false},
        {"", false, false, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ScheduleLineFields f = parseScheduleLine(QString::fromUtf8(c.line));
        EXPECT_EQ(f.hasFields, c.hasFields);
        EXPECT_EQ(f.hasStartDateTime, c.timed);
        EXPECT_EQ(f.startDateTime, c.start);
        EXPECT_EQ(f.playlistPath, QString::fromUtf8(c.path));
        EXPECT_EQ(f.shouldLoop, c.loop);
    }
    // 21:00 in March is winter time: 20:00 UTC.
    EXPECT_EQ(*parseScheduleLine(QStringLiteral("2014-03-05\t21:00:00\t/a\t1")).startDateTime, 1394049600);
}

TEST_F(ScheduleFileTest, DatesAndTimesThatNameNoMomentAreNone)
{
    // The form is exact, so missing seconds, slashes or one trailing blank are refused like a 30
    // February. The last pair is well formed but falls in the hour the clocks jump over, so no
    // local moment has that name.
    const char* bad[][2] = {
        {"2014-02-30", "21:00:00"}, {"2014-13-01", "21:00:00"}, {"2014-03-05", "21:00"},
        {"2014-03-05", "24:00:00"}, {"2014-03-05", "21:60:00"}, {"2014/03/05", "21:00:00"},
        {"2014-03-05x", "21:00:00"}, {"2014-03-05", "21:00:00 "}, {"tomorrow", "21:00:00"},
        {"2014-03-05", ""},         {"2014-03-30", "02:30:00"}, // skipped by the change to summer time
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b[0]) + " " + b[1]);
        EXPECT_FALSE(localMoment(QString::fromLatin1(b[0]), QString::fromLatin1(b[1])).has_value());
    }
    EXPECT_TRUE(localMoment(QStringLiteral("2016-02-29"), QStringLiteral("23:59:59")).has_value());
    EXPECT_TRUE(localMoment(QStringLiteral("2014-03-30"), QStringLiteral("03:30:00")).has_value());
}

TEST_F(ScheduleFileTest, TextSplitsAtEveryLineEnding)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // A carriage return with a line feed is one break, or each line of such a file would be
    // followed by an empty one. A break at the very end adds no line, while an empty line in the
    // middle is kept, since the order check names lines by their position. Empty text still gives
    // one line, an empty one.
    const Case cases[] = {
        {QStringLiteral("a\nb"), {a, b}},
        {QStringLiteral("a\rb"), {a, b}},
        {QStringLiteral("a\r\nb"), {a, b}},
        {QStringLiteral("a") + QChar(0x0085) + b, {a, b}},
        {QStringLiteral("a") + QChar(0x2028) + b, {a, b}},
        {QStringLiteral("a") + QChar(0x2029) + b, {a, b}},
        {QStringLiteral("a\nb\n"), {a, b}},
        {QStringLiteral("a\r\nb\r\n"), {a, b}},
        {QStringLiteral("a\n\nb"), {a, QString(), b}},
        {QString(), {QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(scheduleLines(c.text), c.lines);
    }
}

TEST_F(ScheduleFileTest, DecodingIsStrictUtf8WithoutTheByteOrderMark)
{
    EXPECT_EQ(decodeScheduleText(QByteArray("\xEF\xBB\xBF\t\t/a\t1")), QStringLiteral("\t\t/a\t1"));
    EXPECT_EQ(decodeScheduleText(QByteArray("\t\t/\xC3\xA9\t1")), QStringLiteral("\t\t/é\t1"));
    EXPECT_EQ(decodeScheduleText(QByteArray()), QString());
    // In UTF-8 the byte E9 opens a three-byte sequence, which the letter t cannot continue. The
    // whole text is refused; replacing the bad bytes would turn the path into another one.
    EXPECT_FALSE(decodeScheduleText(QByteArray("\t\t/\xE9t\xE9\t1")).has_value());  // Latin-1
    EXPECT_FALSE(decodeScheduleText(QByteArray("\t\t/a\xC3")).has_value());          // cut short
    EXPECT_FALSE(decodeScheduleText(QByteArray("\xC0\xAF")).has_value());            // overlong
    EXPECT_FALSE(decodeScheduleText(QByteArray("\xED\xA0\x80")).has_value());        // a surrogate
}

TEST_F(ScheduleFileTest, OrderCheckNamesTheFirstBadLine)
{
    const auto timed = [](std::optional<std::time_t> t) { return ScheduleOrderEntry{true, t}; };
    const ScheduleOrderEntry untimed{false, std::nullopt};
    const std::time_t t0 = localTime(2014, 3, 5, 21, 0, 0);
    EXPECT_EQ(firstOutOfOrderLine({}), 0);
    // Untimed lines are stepped over, and a timed one is compared with the last timed one before
    // it; one second later is enough.
    EXPECT_EQ(firstOutOfOrderLine({timed(t0), untimed, timed(t0 + 1), untimed}), 0);
    // Equal starts are refused, so starts must rise strictly. Lines count from 1, which leaves 0
    // free to mean that all are in order.
    EXPECT_EQ(firstOutOfOrderLine({timed(t0), timed(t0)}), 2);
    EXPECT_EQ(firstOutOfOrderLine({timed(t0), untimed, untimed, timed(t0 - 60)}), 4);
    // A timed line whose date or time names no moment is refused like a start out of order.
    EXPECT_EQ(firstOutOfOrderLine({untimed, timed(std::nullopt)}), 2);
    EXPECT_EQ(firstOutOfOrderLine({timed(t0), untimed, timed(std::nullopt), timed(t0 - 1)}), 3);

    // The same through the parser, by line number.
    const char* files[][2] = {
        {"2014-03-05\t21:00:00\t/a\t0\n2014-02-30\t21:00:00\t/b\t0\n", "2"},
        {"\t\t/a\t0\n\t\t/b\t0\n2014-03-05\t21:00\t/c\t0", "3"},
        {"2014-03-05\t24:00:00\t/a\t0", "1"},
        {"2014-03-05\t21:00:00\t/a\t0\n2014-03-05\t21:00:00\t/b\t0", "2"},
        {"2014-03-05\t21:00:00\t/a\t0\n\n2014-03-05\t21:00:01\t/b\t0", "0"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f[0]);
        std::vector<ScheduleOrderEntry> entries;
        for (const QString& line : scheduleLines(QString::fromUtf8(f[0]))) {
            const ScheduleLineFields fields = parseScheduleLine(line);
            // The flag goes along with the moment because they differ for a date such as
            // 2014-02-30: timed, yet without a moment. Judged by the moment alone, the line would
            // look untimed and pass.
            entries.push_back({fields.hasStartDateTime, fields.startDateTime});
        }
        EXPECT_EQ(firstOutOfOrderLine(entries), std::atoi(f[1]));
    }
}

TEST_F(ScheduleFileTest, WriterLinesReadBackToTheirFields)
{
    struct Row {
        std::optional<std::time_t> start;
        QString path;
        bool loop;
    };
    const std::vector<Row> rows = {
        {localTime(2014, 2, 3, 9, 5, 7), QStringLiteral("/Volumes/Play out/Morning News.vpls"), false},
        {std::nullopt, QStringLiteral("/home/ops/Émissions du soir/Öffnung ünd Ende.vpls"), true},
        {localTime(2014, 10, 26, 23, 59, 59), QStringLiteral("/srv/日本語/プレイリスト.vpls"), true},
        {std::nullopt, QStringLiteral("/a b/c"), false},
    };
    EXPECT_EQ(scheduleFileLine(rows[0].start, QStringLiteral("/p"), false), QStringLiteral("2014-02-03\t09:05:07\t/p\t0\n"));
    // Percent signs in a path must come through untouched; filling a template by repeated
    // QString::arg calls would take the %1 in the path for a place marker.
    EXPECT_EQ(scheduleFileLine(std::nullopt, QStringLiteral("/p %1 %3"), true), QStringLiteral("\t\t/p %1 %3\t1\n"));
    QString text;
    for (const Row& r : rows) text += scheduleFileLine(r.start, r.path, r.loop);
    const std::optional<QString> decoded = decodeScheduleText(text.toUtf8());
    ASSERT_TRUE(decoded.has_value());
    const QStringList lines = scheduleLines(*decoded);
    // Four rows end in four line feeds, and the last must not add a fifth, empty line. The check
    // is fatal because the loop below indexes the lines by row.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ScheduleLineFields f = parseScheduleLine(lines[static_cast<qsizetype>(i)]);
        EXPECT_TRUE(f.hasFields);
        EXPECT_EQ(f.hasStartDateTime, rows[i].start.has_value());
        EXPECT_EQ(f.startDateTime, rows[i].start);
        EXPECT_EQ(f.playlistPath, rows[i].path);
        EXPECT_EQ(f.shouldLoop, rows[i].loop);
    }
}

} // namespace
} // namespace schedule
