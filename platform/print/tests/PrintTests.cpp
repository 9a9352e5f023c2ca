/*
 * Prints a three-page document to PDF and checks the result from outside with the pdfinfo and
 * pdftotext programs. Each case goes from makePdfPrinter through pageSetupOf to printPages, then
 * reads page count, paper size, text and word position back from the written file.
 */
#include "platform/print/Print.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace platform::print;

namespace {

// Makes the folder before giving the path, as the printer has to find it in place.
QString scratchPath(const char* name)
{
    const char* scratch = std::getenv("CORVANE_TEST_TMP");
    const std::filesystem::path folder = std::filesystem::path(scratch ? scratch : "/tmp") / "print";
    std::filesystem::create_directories(folder);
    return QString::fromStdString((folder / name).string());
}

// Waits up to 30 seconds and gives the program's standard output. A failed expectation here is
// recorded but does not stop the test, so the caller may get empty text.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(Print, PagesOfThePrintersRangeArePaintedInPointsFromTheTopLeftCorner)
{
    struct Case {
        const char* file;
        int from, to;  // 0, 0: no range chosen
        QStringList pages;
    } const cases[] = {{"all.pdf", 0, 0, {"page 1", "page 2", "page 3"}}, {"range.pdf", 2, 3, {"page 2", "page 3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = scratchPath(c.file);
        // A file left by an earlier run could otherwise satisfy the checks below.
        QFile::remove(path);
        std::unique_ptr<QPrinter> printer = makePdfPrinter(path);
        const PageSetup setup = pageSetupOf(*printer);
        // Letter paper is 8.5 x 11 inches: 8.5 * 72 = 612 and 11 * 72 = 792.
        EXPECT_DOUBLE_EQ(setup.paperWidth, 612);
        EXPECT_DOUBLE_EQ(setup.paperHeight, 792);
        EXPECT_FLOAT_EQ(setup.leftMargin, 72);
        EXPECT_FLOAT_EQ(setup.topMargin, 90);
        if (c.from > 0) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(c.from, c.to);
        }
        QList<int> painted;
        ASSERT_TRUE(printPages(*printer, 3, [&](int page, QPainter& painter) {
            painted.append(page);
            QFont font(QStringLiteral("DejaVu Sans"));
            // A pixel size follows the painter's scale, so 20 means 20 points on paper; a point
            // size would be converted by the printer's resolution and then scaled again.
            font.setPixelSize(20);
            painter.setFont(font);
            painter.drawText(QRectF(100, 200, 300, 30), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("page %1").arg(page));
        }));
        EXPECT_EQ(painted.size(), c.pages.size());
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        // The newline after the number keeps a count of 3 from matching 30.
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(c.pages.size()))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        for (const QString& page : c.pages)
            EXPECT_TRUE(text.contains(page)) << text.toStdString();
        // A word 20 points high drawn at (100, 200) of the paper.
        const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        // The output has one element for each word, so "page" stands apart from its number; the
        // first match lies on the first page printed.
        const QRegularExpressionMatch word =
            QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>page<")).match(boxes);
        ASSERT_TRUE(word.hasMatch()) << boxes.toStdString();
        // The tolerances leave room for the glyph's own spacing; unscaled at 1200 dots per inch, x
        // would be near 100 / 16.67 = 6.
        EXPECT_NEAR(word.captured(1).toDouble(), 100, 3);
        EXPECT_NEAR(word.captured(2).toDouble(), 200, 4);
    }
}

} // namespace
