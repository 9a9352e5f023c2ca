/*
 * Checks the printed log step by step: the page geometry of RecordView, the type and text of a
 * single field, the pixels drawPage leaves in an image, and finally the log's own lines as text
 * and as a PDF. The early tests build their lines by hand, while the PrintoutLines fixture fills
 * an analyzer from a small log and passes its rows through logPrintLines. Distances are in points,
 * pages count from 1 and lines from 0. The PDF test runs pdfinfo and pdftotext, so both must be
 * installed.
 */
#include "LogAnalyzerFixture.h"
#include "LogPrintout.h"
#include "RecordView.h"

#include "platform/print/Print.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tools;
using namespace tools::testing;
using platform::print::PageSetup;

namespace {

QList<PrintableLine> plainLines(int count, const QColor& color = Qt::white)
{
    QList<PrintableLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({PrintableField(QStringLiteral("line %1").arg(i), 0, QFont(), color)});
    return lines;
}

TEST(RecordViewLayout, LinesPagesAndRectangles)
{
    // Margins of 90 at top and bottom leave 792 - 180 = 612 points, which is 34 lines of 18. 70
    // lines fill two pages and put 2 on a third.
    const RecordView view(plainLines(70), PageSetup{612, 792, 72, 90});
    EXPECT_EQ(view.recordLineViewPerPage(), 34);
    EXPECT_EQ(view.pageCount(), 3);
    // Lines start 10 points left of the margin of 72. Pages are stacked in one tall frame, so y is
    // 792 for each page before, plus 90, plus 18 for each line above on the same page.
    EXPECT_EQ(view.rectForLine(0), QRectF(62, 90, 487, 18));
    EXPECT_EQ(view.rectForLine(33), QRectF(62, 90 + 33 * 18, 487, 18));
    EXPECT_EQ(view.rectForLine(34), QRectF(62, 90 + 792, 487, 18));  // the 35th line tops page 2
    EXPECT_EQ(view.rectForPage(2), QRectF(0, 792, 612, 792));
    EXPECT_EQ(view.frame(), QRectF(0, 0, 612, 3 * 792));
    // The range is half open, and on the last page it is cut to the line count.
    EXPECT_EQ(view.linesOfPage(2), std::make_pair(34, 68));
    EXPECT_EQ(view.linesOfPage(3), std::make_pair(68, 70));

    // No room for a line: one line a page, at the top margin.
    const RecordView cramped(plainLines(5), PageSetup{612, 100, 72, 50});
    EXPECT_EQ(cramped.recordLineViewPerPage(), 0);
    EXPECT_EQ(cramped.pageCount(), 5);
    EXPECT_EQ(cramped.rectForLine(3), QRectF(62, 50 + 300, 487, 18));
    EXPECT_EQ(cramped.linesOfPage(4), std::make_pair(3, 4));

    EXPECT_EQ(RecordView({}, PageSetup{}).pageCount(), 1);
}

TEST(PrintableFieldTexts, TypeAndDescriptionFollowTheValue)
{
    struct Case {
        QVariant value;
        int type;
        const char* description;
    } const cases[] = {
        {QVariant(localDate(2024, 5, 6, 9, 3, 2)), PrintableField::kDate, "24/05/06  09:03:02"},
        {QVariant(5), PrintableField::kNumber, "5"},
        {QVariant(1.5), PrintableField::kNumber, "1.5"},
        {QVariant(QStringLiteral("Évian")), PrintableField::kText, "Évian"},
        {QVariant(QDate(2024, 5, 6)), PrintableField::kUndefined, "<undefined>"},  // a day, not a date and time
        {QVariant(), PrintableField::kUndefined, "<undefined>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const PrintableField field(c.value, 20, QFont(), Qt::white);
        EXPECT_EQ(field.fieldType(), c.type);
        EXPECT_EQ(field.description().toStdString(), c.description);
    }
    EXPECT_EQ(PrintableField().description(), QStringLiteral("<undefined>"));
}

// Pixels of the page with painter units of one point.
QImage paintPage(const RecordView& view, int page)
{
    QImage image(612, 792, QImage::Format_ARGB32);
    // A transparent fill lets a pixel that drawPage left alone be told from a painted one, even a
    // white one.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.drawPage(page, painter);
    return image;
}

bool darkPixelIn(const QImage& image, int x0, int x1, int y0, int y1)
{
    // Both ranges are half open. Alpha is tested because an unpainted pixel reads as transparent
    // black and would count as dark. Pure red and green have a lightness of about 127, so such
    // backgrounds stay above the limit.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0 && c.lightness() < 100)
                return true;
        }
    }
    return false;
}

TEST(RecordViewDrawing, BackgroundsRunPastTheLineAndEachPageDrawsItsOwnLines)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    const PrintableField wide(QString(40, u'W'), 0, font, Qt::white);
    const PrintableField later(QStringLiteral(""), 60, font, Qt::red);
    // A field keeps the full width of its line and is only shifted by its position: from 62 + 60 =
    // 122 to 122 + 487 = 609.
    const RecordLinePrintableView line(QRectF(62, 90, 487, 18));
    EXPECT_EQ(line.fieldRect(later), QRectF(122, 90, 487, 18));  // past the line's right end (549)

    QList<PrintableLine> lines = plainLines(36, Qt::green);
    lines[0] = {wide, later};
    const RecordView view(lines, PageSetup{612, 792, 72, 90});
    const QImage first = paintPage(view, 1);
    EXPECT_TRUE(darkPixelIn(first, 62, 122, 90, 108));     // the wide text before the later field
    EXPECT_FALSE(darkPixelIn(first, 122, 612, 90, 108));   // covered by the later field's background
    // x 600 is past the line's end at 549 but inside the field's 609, so red here proves that the
    // background is not clipped to the line.
    EXPECT_EQ(first.pixelColor(600, 99), QColor(Qt::red));

    // Page 2 holds lines 34 and 35 only, at the top of the page.
    const QImage second = paintPage(view, 2);
    // The samples sit mid-height in the rows that start at 90, 108 and 126, well right of the
    // short text.
    EXPECT_EQ(second.pixelColor(300, 99), QColor(Qt::green));
    EXPECT_EQ(second.pixelColor(300, 117), QColor(Qt::green));
    EXPECT_EQ(second.pixelColor(300, 135).alpha(), 0);
}

// The analyzer over one playout log: clips "a" (two events) and "b".
class PrintoutLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = freshFolder(QStringLiteral("logs"));
        auto line = [](const char* time, const char* clip) {
            return QStringList{"", "2024-05-06", time, "Monday", "PL", "CLIP START", clip};
        };
        // An event lasts until the next one begins: the first a runs 60 seconds, b runs 30, and
        // the last a has no successor, so its length is unknown.
        writeBytes(folder + QStringLiteral("/CorvaneVideo Log 2024-05-06.txt"),
                   logLines({line("10:00:00", "a"), line("10:01:00", "b"), line("10:01:30", "a")}));
        analyse(analyzer, folder, localDate(2024, 5, 6, 0, 0, 0), localDate(2024, 5, 6, 23, 59, 59));
    }
    LogEventAnalyzer analyzer;
};

QStringList lineTexts(const QList<PrintableLine>& lines)
{
    // Position and text go into one string, so a single comparison covers both and shows leading
    // spaces and tabs.
    QStringList texts;
    for (const PrintableLine& line : lines) {
        QStringList fields;
        for (const PrintableField& field : line)
            fields.append(QString::number(field.position()) + u'=' + field.description());
        texts.append(fields.join(u' '));
    }
    return texts;
}

TEST_F(PrintoutLines, TitleHeadsAndPerClipBlocksInTheGivenOrder)
{
    const QStringList head{"0=Clip Name 380=Total Duration", "20=  Date\t\tTime 140=Playlist Name 426=Duration", "0="};
    EXPECT_EQ(lineTexts(logPrintLines({}, analyzer)), head);
    EXPECT_EQ(RecordView(logPrintLines({}, analyzer), PageSetup{}).pageCount(), 1);

    // The swap puts b ahead of a, to show that the blocks follow the rows handed in and not the
    // analyzer's order.
    QList<LogEventSummary> rows = analyzer.logEventSummary();
    ASSERT_EQ(rows.size(), 2);
    std::swap(rows[0], rows[1]);
    // A clip without events in the analyzer still gets its total line, at zero, with no event
    // lines below it.
    LogEventSummary ghost;
    ghost.clipName = QStringLiteral("ghost");
    rows.append(ghost);
    const QStringList blocks{"0=b 405=  00:00:30", "20=24/05/06  10:01:00 140=PL 420=00:00:30",
                             "0=a 405=  00:01:00", "20=24/05/06  10:00:00 140=PL 420=00:01:00",
                             "20=24/05/06  10:01:30 140=PL 420=unknown value", "0=ghost 405=  00:00:00"};
    EXPECT_EQ(lineTexts(logPrintLines(rows, analyzer)), head + blocks);
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started fails here too, since the wait returns false. ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(PrintoutLines, PrintedToPdfWithTheFieldsAtTheirPlaces)
{
    const QString path = freshFolder(QStringLiteral("pdf")) + QStringLiteral("/printout.pdf");
    std::unique_ptr<QPrinter> printer = platform::print::makePdfPrinter(path);
    // The layout comes from the printer itself, so view and paper agree on size and margins.
    const RecordView view(logPrintLines(analyzer.logEventSummary(), analyzer), platform::print::pageSetupOf(*printer));
    ASSERT_TRUE(platform::print::printPages(*printer, view.pageCount(),
                                            [&](int page, QPainter& painter) { view.drawPage(page, painter); }));

    const QString info = run(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();

    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    auto origin = [&](const QString& word) {
        // The word must fill its whole box, so "a" does not match inside a longer word, and the
        // first match in the output is taken. A word that is not found reads as 0, 0 and fails the
        // position checks as well.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>%1<")
                                   .arg(QRegularExpression::escape(word)))
                .match(boxes);
        EXPECT_TRUE(match.hasMatch()) << word.toStdString() << "\n" << boxes.toStdString();
        return QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
    };
    struct Expected {
        const char* word;
        double x, y;   // left margin - 10 + position, line top
        double lead;   // the width of leading spaces
    } const expected[] = {
        {"Clip", 62, 90, 0},         {"Total", 62 + 380, 90, 0}, {"Playlist", 62 + 140, 108, 0},
        {"Time", 82 + 3 * 28, 108, 0},  // "  Date" and two tabs: the third stop of 28 points
        {"a", 62, 144, 0},           {"24/05/06", 82, 162, 0},    {"10:00:00", 82, 162, 200},
        {"00:01:00", 62 + 405, 144, 12},  // the first one is the clip's total, after two spaces
    };
    // A word may start 2 points left of its x, or 2 plus the lead to the right: the total at 62 +
    // 405 = 467 may begin anywhere from 465 to 481.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.word);
        const QPointF at = origin(QString::fromUtf8(e.word));
        EXPECT_GE(at.x(), e.x - 2);
        EXPECT_LE(at.x(), e.x + 2 + e.lead);
        EXPECT_NEAR(at.y(), e.y, 4);
    }
}

} // namespace
