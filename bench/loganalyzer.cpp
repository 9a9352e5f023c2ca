// The as-run log analyzer end to end, and its printout:
//   - a month of logs (31 day files of 10,000 lines each, 2,000 clips, in the playout program's
//     line format) analysed as one Analyze and a sums export do it (folder search, file selection,
//     import, sums, export text), beside `wc -l` over the same files, warm cache: the ratio is the
//     figure;
//   - twelve months the same way: a ratio that grows with the months would mean work per clip
//     that scans all events;
//   - printing to PDF: the time per page of a 30-page and of a 3,000-page printout (100,000 events).
// Run by hand: bench_loganalyzer (QT_QPA_PLATFORM=offscreen without a display).
#include "LogEventAnalyzer.h"
#include "LogPrintout.h"
#include "RecordView.h"
#include "platform/print/Print.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kLinesPerDay = 10000;
constexpr int kClips = 2000;

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Day files from 2023-01-01 on, one line every 8.64 s, the clips in turn.
QStringList writeDays(const QString& folder, int days)
{
    QDir().mkpath(folder);
    QStringList files;
    const QDate first(2023, 1, 1);
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        const QString dayText = day.toString(QStringLiteral("yyyy-MM-dd"));
        const QString weekday = QLocale::c().dayName(day.dayOfWeek());
        QByteArray bytes;
        bytes.reserve(kLinesPerDay * 72);
        for (int i = 0; i < kLinesPerDay; ++i) {
            const int second = static_cast<int>(i * 8.64);
            const QString line = QStringLiteral("\t%1\t%2:%3:%4\t%5\tEvening\tCLIP START\tclip %6.mov\r\n")
                                     .arg(dayText)
                                     .arg(second / 3600, 2, 10, QLatin1Char('0'))
                                     .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(second % 60, 2, 10, QLatin1Char('0'))
                                     .arg(weekday)
                                     .arg((d * kLinesPerDay + i) % kClips);
            bytes += line.toUtf8();
        }
        const QString path = folder + QStringLiteral("/CorvaneVideo Log ") + dayText + QStringLiteral(".txt");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        files.append(path);
    }
    return files;
}

double analyse(const QString& folder, int days)
{
    const QDateTime begin(QDate(2023, 1, 1), QTime(0, 0));
    const QDateTime end = QDateTime(QDate(2023, 1, 1).addDays(days - 1), QTime(23, 59, 59));
    qsizetype bytes = 0;
    const double time = seconds([&] {
        const tools::LogFileSelection selection = tools::selectLogFiles(tools::logFilesUnderFolder(folder), begin, end);
        tools::LogEventAnalyzer analyzer;
        analyzer.importLogEventWithContentOfPath(selection.logFiles, begin, end, QString());
        const QList<tools::LogEventSummary> rows = analyzer.logEventSummaryArray();
        bytes = tools::logExportData(rows, analyzer, false).value_or(QByteArray()).size();
    });
    if (bytes == 0)
        std::fprintf(stderr, "the export is empty\n");
    return time;
}

double lineCount(const QStringList& files)
{
    return seconds([&] {
        QProcess wc;
        wc.start(QStringLiteral("wc"), QStringList{QStringLiteral("-l")} + files);
        wc.waitForFinished(-1);
        wc.readAllStandardOutput();
    });
}

void month(const QString& root, int days, const char* label)
{
    const QString folder = root + QStringLiteral("/%1").arg(days);
    const QStringList files = writeDays(folder, days);
    lineCount(files);  // warm the cache
    analyse(folder, days);
    const double floor = std::min({lineCount(files), lineCount(files), lineCount(files)});
    const double analysed = analyse(folder, days);
    std::printf("%-12s %3d files, %8d lines: analysis %.3f s, wc -l %.3f s, ratio %.1f\n", label, days,
                days * kLinesPerDay, analysed, floor, analysed / floor);
    QDir(folder).removeRecursively();  // a year of logs is a quarter of a gigabyte
}

void printing(const QString& root, int events)
{
    tools::LogEventSummary summary;
    summary.clipName = QStringLiteral("clip.mov");
    QList<tools::PrintableLine> lines;
    const QFont font(QStringLiteral("Verdana"));
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0));
    for (int i = 0; i < events; ++i) {
        lines.append({tools::PrintableField(start.addSecs(i), 20, font, Qt::white),
                      tools::PrintableField(QStringLiteral("Evening"), 140, font, Qt::white),
                      tools::PrintableField(QStringLiteral("00:00:08"), 420, font, Qt::white)});
    }
    const QString path = root + QStringLiteral("/printout-%1.pdf").arg(events);
    std::unique_ptr<QPrinter> printer = platform::print::makePdfPrinter(path);
    const tools::RecordView view(lines, platform::print::pageSetupOf(*printer));
    const double time = seconds([&] {
        platform::print::printPages(*printer, view.pageCount(),
                                    [&](int page, QPainter& painter) { view.drawPage(page, painter); });
    });
    std::printf("printing     %6d lines, %5d pages: %.3f s, %.2f ms a page\n", events, view.pageCount(), time,
                1000 * time / view.pageCount());
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    const QString root = QStringLiteral(CORVANE_BENCH_DIR "/loganalyzer-%1").arg(::getpid());
    month(root, 31, "one month");
    month(root, 365, "twelve months");
    printing(root, 34 * 30 - 3);
    printing(root, 100000);
    QDir(root).removeRecursively();
    return 0;
}
