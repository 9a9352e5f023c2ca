#pragma once
// Log folders made at test time for the analyzer's tests: files of raw lines, the playout
// program's own writer under a test clock, and the whole analysis as the window runs it.
#include "LogEventAnalyzer.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <gtest/gtest.h>

namespace tools::testing {

inline QDateTime localDate(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A fresh folder under the test's scratch space, named after the running test.
inline QString freshFolder(const QString& name)
{
    const char* scratch = std::getenv("CORVANE_TEST_TMP");
    const std::filesystem::path root = std::filesystem::path(scratch ? scratch : "/tmp") / "loganalyzer";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + name.toStdString();
    for (char& c : leaf) {
        if (c == '/')
            c = '_';
    }
    const std::filesystem::path folder = root / leaf;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return QString::fromStdString(folder.string());
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// One log line of tab-separated fields ended by CR LF.
inline QByteArray logLine(const QStringList& fields)
{
    return (fields.join(u'\t') + QStringLiteral("\r\n")).toUtf8();
}

inline QByteArray logLines(const QList<QStringList>& lines)
{
    QByteArray bytes;
    for (const QStringList& fields : lines)
        bytes += logLine(fields);
    return bytes;
}

// Collects the analyzer's diagnostic lines while it lives.
class DiagnosticRecorder {
public:
    DiagnosticRecorder()
    {
        setLogDiagnosticSink([this](const QString& line) { lines.append(line); });
    }
    ~DiagnosticRecorder() { setLogDiagnosticSink(nullptr); }
    QStringList lines;
};

struct AnalysisResult {
    QStringList nodes;
    QStringList logFiles;
    QString sums;
    QString details;
};

// Search, selection, import, summaries and both exports, as one analysis of the window does.
inline AnalysisResult analyse(LogEventAnalyzer& analyzer, const QString& folder, const QDateTime& begin,
                              const QDateTime& end, QString selectedNode = QString())
{
    AnalysisResult result;
    const LogFileSelection selection = selectLogFiles(logFilesUnderFolder(folder), begin, end);
    result.nodes = selection.discoveredNodes;
    result.logFiles = selection.logFiles;
    if (selection.discoveredNodes.size() == 1)
        selectedNode = selection.discoveredNodes.first();
    analyzer.importLogEventWithContentOfPath(selection.logFiles, begin, end, selectedNode);
    const QList<LogEventSummary> rows = analyzer.logEventSummaryArray();
    result.sums = QString::fromUtf8(logExportData(rows, analyzer, false).value_or("stopped"));
    result.details = QString::fromUtf8(logExportData(rows, analyzer, true).value_or("stopped"));
    return result;
}

// The events as "hh:mm:ss|clip|action|playlist|duration text", one per event.
inline QStringList eventDump(const QList<LogEvent>& events)
{
    QStringList dump;
    for (const LogEvent& event : events) {
        dump.append(QStringList{event.startDate.toString(QStringLiteral("HH:mm:ss")), event.clipName, event.action,
                                event.playlistName, event.durationString()}
                        .join(u'|'));
    }
    return dump;
}

} // namespace tools::testing
