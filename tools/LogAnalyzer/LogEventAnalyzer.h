#pragma once
// The as-run log analyzer's logic: finding the log files under a folder, choosing those of a time
// frame, reading their lines into events, and summing the events per clip. No window state: the
// window runs each step on a worker over copies and installs the results on the main thread.
#include "LogEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace tools {

// The stop request to the analyzer's workers: set by the progress sheet's Cancel, cleared when an
// analysis or an export starts. The workers look at it before each file, line and event.
extern std::atomic<bool> mustStopThread;
// True for the details export, false for the sums export.
extern std::atomic<bool> gDetailsExport;

// Where the analyzer's diagnostic lines go (standard error unless replaced, e.g. by tests).
using LogDiagnosticSink = std::function<void(const QString& line)>;
void setLogDiagnosticSink(LogDiagnosticSink sink);
void writeLogDiagnostic(const QString& line);

// The files of the folder at `path` and of its subfolders, depth first, each folder's entries in
// name order. Entries that do not exist (dangling links) are passed over; a folder already walked
// (same device and inode, e.g. through a link back up) is not entered again.
QStringList logFilesUnderFolder(const QString& path, const std::atomic<bool>& stop = mustStopThread);

struct LogFileSelection {
    QStringList logFiles;         // the files of the time frame, in import order
    QStringList discoveredNodes;  // node names of the node product's files, in order of discovery
};

// The files among `files` that can hold lines between `begin` and `end`: "Log " files whose day,
// from the last word of their name, lies within a day of the frame.
LogFileSelection selectLogFiles(const QStringList& files, const QDateTime& begin, const QDateTime& end,
                                const std::atomic<bool>& stop = mustStopThread);

// The product of a log file by its name; -1 when none of the three.
int logProductTypeOfFileName(const QString& fileName);
// The node name between the first "(" and the next ")" of a file name; nullopt when there is none.
std::optional<QString> logNodeNameOfFileName(const QString& fileName);

class LogEventAnalyzer {
public:
    // Reads the lines of `paths` between `begin` and `end` (both included) into the events; files
    // of the node product count only when their node is `selectedNode`.
    void importLogEventWithContentOfPath(const QStringList& paths, const QDateTime& begin,
                                         const QDateTime& end, const QString& selectedNode);
    // Sets each event's end to the next start of the same product, and removes the stop events.
    void updateEventLogsEndTimes(QList<LogEvent>& events) const;
    // Builds the summaries (one per clip name with a start event, in order of that event).
    QList<LogEventSummary> logEventSummaryArray();
    // The events whose clip name is `clipName`, in import order.
    QList<LogEvent> logEventsForClipName(const QString& clipName) const;
    static bool isValidLog(const LogEvent& event);

    const QList<LogEvent>& logEvents() const { return _logEvents; }
    const QList<LogEventSummary>& logEventSummary() const { return _logEventSummary; }
    void clear();

    void setStopFlag(const std::atomic<bool>* stop) { _stop = stop; }

private:
    bool stopped() const { return _stop->load(std::memory_order_relaxed); }
    void readFile(const QString& path, int productType, const QDateTime& begin, const QDateTime& end,
                  std::optional<QDateTime>& lastDate);
    void buildClipIndex();

    // One copy of each name the lines of an import repeat (clips, playlists, actions).
    struct NamePool {
        QString shared(QStringView text);
        QHash<QString, QString> names;
    };

    QList<LogEvent> _logEvents;
    QList<LogEventSummary> _logEventSummary;
    NamePool _names;
    QHash<QString, QList<qsizetype>> _eventsByClip;  // indexes into _logEvents
    const std::atomic<bool>* _stop = &mustStopThread;
};

// The text of an export: its header line, then per row (the summaries in the table's order) either
// the row's sums or the events of its clip. nullopt when `stop` was set before a row.
std::optional<QByteArray> logExportData(const QList<LogEventSummary>& rows, const LogEventAnalyzer& analyzer,
                                        bool details, const std::atomic<bool>& stop = mustStopThread);
// Replaces the file at `path` with `data` in one atomic write; on failure the old file stays and
// `error` tells why.
bool writeLogExport(const QString& path, const QByteArray& data, QString* error);

} // namespace tools
