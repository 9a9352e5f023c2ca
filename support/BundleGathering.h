#pragma once
// The material of a support bundle as plain functions, for the Profiler on the main thread and
// the bundle writer's worker thread alike. Every copy keeps the source's last path component as
// its name in the destination, never replaces an existing destination, skips links inside copied
// folders and ignores failures: a missing source simply leaves its piece out.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace BundleGathering {

// Copies the file or folder into `destinationFolder`; false when nothing was copied.
bool copyItem(const QString& source, const QString& destinationFolder);
// Copies each path, in order, into `bundle`/`folderName`, which is made only for a non-empty list.
void copyListInto(const QStringList& paths, const QString& bundle, const QString& folderName);

// ---- crash reports: systemd-coredump's records ----
struct CrashRecord {
    QString name;     // the program's file name
    QDateTime time;   // when it crashed
    qint64 pid = 0;
};
// `coredumpctl --json=short list` output, newest first; nothing from what cannot be read.
std::vector<CrashRecord> parseCoredumpListing(const QByteArray& json);
// The first record, newest first, whose name begins with `prefix` and that is not after
// `occurred` (every date passes without one): the newest crash before the problem.
std::optional<std::size_t> selectCrashRecord(const std::vector<CrashRecord>& newestFirst, const QString& prefix,
                                             const std::optional<QDateTime>& occurred);
// "<bundleName>_<YYYY-MM-DD-HHMMSS>.crash" in local time.
QString crashReportName(const QString& bundleName, const QDateTime& time);
// Writes the selected record's `coredumpctl info` text (never the core) into `bundle`; nothing
// when `coredumpctl` is empty or not there, or no record passes.
void copyCrashReport(const QString& bundle, const QString& bundleName, const QString& prefix,
                     const std::optional<QDateTime>& occurred, const QString& coredumpctl);

// ---- system logs ----
// "syslog", "syslog.1", "syslog.2.gz" ... "syslog.8.gz" in `folder`, in that order.
QStringList syslogPaths(const QString& folder);
// Of those, what goes into the bundle: walking from the last to the first, the first existing
// file changed after `occurred` (none passes without a date), then the current log when it was
// not changed after `occurred` (or there is no date).
QStringList selectSystemLogs(const QString& folder, const std::optional<QDateTime>& occurred);

struct SystemLogSources {
    QString syslogFolder = QStringLiteral("/var/log");
    QString journalctl = QStringLiteral("journalctl");  // empty: no journal
    qint64 journalByteLimit = 8'000'000;                 // the newest entries up to this size
};
// The selected syslog files when the current one exists; else the journal from an hour before
// `occurred` (no date: this boot) to now as "system.log"; else nothing.
void copySystemLogs(const QString& bundle, const SystemLogSources& sources, const std::optional<QDateTime>& occurred);

// The last `limit` bytes of `text`, starting at a line: what is kept of a long log.
QByteArray newestLines(const QByteArray& text, qint64 limit);

}  // namespace BundleGathering
