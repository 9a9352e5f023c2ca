/*
 * Gathers crash reports, system logs and chosen files into a support bundle folder. A crash report
 * goes from the coredumpctl listing through parsing, sorting and selection to one info text; logs
 * come from the syslog files or, without a current syslog, from the journal. The functions share
 * no state, and a failure shows as a missing piece. Selection relies on the order of its input:
 * crash records newest first, syslog paths with the current log first.
 */
#include "BundleGathering.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>

namespace BundleGathering {
namespace {

bool exists(const QString& path)
{
    // lstat() looks at the link itself, so a dangling link counts as existing and no copy is
    // written through it to another place.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Copies a folder's tree; links and special files inside it are skipped.
void copyTree(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(destination))
        return;
    const auto entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        // The link test comes before isDir(), which follows links: a link to a parent folder would
        // otherwise send the recursion round in circles.
        if (entry.isSymLink() || exists(target))
            continue;
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else if (entry.isFile())
            QFile::copy(entry.filePath(), target);
    }
}

std::optional<QString> findProgram(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString path = name.contains(QLatin1Char('/')) ? name : QStandardPaths::findExecutable(name);
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return std::nullopt;
    return path;
}

// Runs the program (no shell) to its end; its standard output, or none when it did not run.
std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments, qint64 keepLast = -1)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With input and errors tied to the null device, the program cannot wait for an answer or
    // stall on an error pipe that nobody reads.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    QByteArray out;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
        // Trimming waits until the buffer holds more than twice the limit, so that not every read
        // pays for a cut: with 8,000,000 it passes 16,000,000 bytes before it shrinks. The result
        // can therefore exceed the limit, and copySystemLogs() cuts once more.
        if (keepLast > 0 && out.size() > 2 * keepLast)
            out = newestLines(out, keepLast);
    }
    out += process.readAllStandardOutput();
    return out;
}

}  // namespace

bool copyItem(const QString& source, const QString& destinationFolder)
{
    // QFileInfo follows links, so a link named as the source itself is copied as what it points
    // to; only links inside a folder are skipped.
    const QFileInfo info(source);
    if (source.isEmpty() || !info.exists())
        return false;
    const QString target = destinationFolder + QLatin1Char('/') + info.fileName();
    if (exists(target))
        return false;
    if (info.isDir()) {
        copyTree(info.absoluteFilePath(), target);
        return true;
    }
    return info.isFile() && QFile::copy(source, target);
}

void copyListInto(const QStringList& paths, const QString& bundle, const QString& folderName)
{
    if (paths.isEmpty())
        return;
    const QString folder = bundle + QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    for (const QString& path : paths)
        copyItem(path, folder);
}

std::vector<CrashRecord> parseCoredumpListing(const QByteArray& json)
{
    std::vector<CrashRecord> records;
    // Unreadable JSON gives a null document, whose array is empty, so the loop does not run.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    for (const QJsonValue& v : document.array()) {
        const QJsonObject o = v.toObject();
        const QString exe = o.value(QLatin1String("exe")).toString();
        const double usec = o.value(QLatin1String("time")).toDouble(-1);
        if (exe.isEmpty() || usec < 0)
            continue;
        CrashRecord r;
        r.name = QFileInfo(exe).fileName();
        // The listing counts in microseconds: 1700000000000000 becomes 1700000000000 milliseconds,
        // which is 2023-11-14 22:13:20 UTC.
        r.time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(usec / 1000.0), Qt::UTC);
        r.pid = static_cast<qint64>(o.value(QLatin1String("pid")).toDouble(0));
        records.push_back(r);
    }
    std::stable_sort(records.begin(), records.end(), [](const CrashRecord& a, const CrashRecord& b) { return a.time > b.time; });
    return records;
}

std::optional<std::size_t> selectCrashRecord(const std::vector<CrashRecord>& newestFirst, const QString& prefix,
                                             const std::optional<QDateTime>& occurred)
{
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        const CrashRecord& r = newestFirst[i];
        if (!r.name.startsWith(prefix))
            continue;
        // With crashes at 14:00, 12:00 and 09:00 and a problem at 13:00, the first is passed over
        // and index 1 is returned. A crash at exactly the given time still counts.
        if (occurred && r.time > *occurred)
            continue;
        return i;
    }
    return std::nullopt;
}

QString crashReportName(const QString& bundleName, const QDateTime& time)
{
    return bundleName + QLatin1Char('_') + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")) + QStringLiteral(".crash");
}

void copyCrashReport(const QString& bundle, const QString& bundleName, const QString& prefix,
                     const std::optional<QDateTime>& occurred, const QString& coredumpctl)
{
    const auto program = findProgram(coredumpctl);
    // An empty prefix would match the name of every record and bring in another program's crash,
    // so it ends here.
    if (!program || prefix.isEmpty())
        return;
    const auto listing = runProgram(*program, {QStringLiteral("--json=short"), QStringLiteral("--no-pager"), QStringLiteral("list")});
    if (!listing)
        return;
    const auto records = parseCoredumpListing(*listing);
    const auto chosen = selectCrashRecord(records, prefix, occurred);
    if (!chosen)
        return;
    const CrashRecord& r = records[*chosen];
    const QString target = bundle + QLatin1Char('/') + crashReportName(bundleName, r.time);
    if (exists(target))
        return;
    const auto info = runProgram(*program, {QStringLiteral("--no-pager"), QStringLiteral("info"), QString::number(r.pid)});
    if (!info || info->isEmpty())
        return;
    // QSaveFile writes to a temporary file and renames it on commit(), so a short write leaves no
    // half report under the final name.
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly) && file.write(*info) == info->size())
        file.commit();
}

QStringList syslogPaths(const QString& folder)
{
    QStringList paths{folder + QStringLiteral("/syslog"), folder + QStringLiteral("/syslog.1")};
    for (int i = 2; i <= 8; ++i)
        paths << folder + QStringLiteral("/syslog.%1.gz").arg(i);
    return paths;
}

QStringList selectSystemLogs(const QString& folder, const std::optional<QDateTime>& occurred)
{
    QStringList chosen;
    const QStringList paths = syslogPaths(folder);
    if (occurred) {
        // Goes from the oldest file to the newest, so the first one changed after the problem is
        // the one that should cover it. For a problem on 3 March at noon, with syslog.3.gz last
        // changed on 3 March at 00:00 and syslog.2.gz on 4 March at 00:00, syslog.2.gz is chosen.
        for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
            const QFileInfo info(*it);
            if (info.exists() && info.lastModified() > *occurred) {
                chosen << *it;
                break;
            }
        }
    }
    const QFileInfo current(paths.front());
    if (current.exists() && (!occurred || current.lastModified() <= *occurred) && !chosen.contains(paths.front()))
        chosen << paths.front();
    return chosen;
}

QByteArray newestLines(const QByteArray& text, qint64 limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    // For "aa\nbbb\ncc\n" and a limit of 5 the tail is "b\ncc\n"; the byte before it is a "b", so
    // the broken line goes and "cc\n" is left. With a limit of 3 the byte before is a line break
    // and "cc\n" stays whole. A tail without a break is returned as cut.
    QByteArray tail = text.right(limit);
    const qsizetype firstBreak = tail.indexOf('\n');
    // Begin at a line unless the cut fell just after a line break.
    if (text.at(text.size() - limit - 1) != '\n' && firstBreak >= 0)
        tail = tail.mid(firstBreak + 1);
    return tail;
}

void copySystemLogs(const QString& bundle, const SystemLogSources& sources, const std::optional<QDateTime>& occurred)
{
    // The current syslog alone decides the source: once it exists the journal is not asked, even
    // if no file is selected or copied.
    if (QFileInfo::exists(sources.syslogFolder + QStringLiteral("/syslog"))) {
        for (const QString& path : selectSystemLogs(sources.syslogFolder, occurred))
            copyItem(path, bundle);
        return;
    }
    const auto journalctl = findProgram(sources.journalctl);
    if (!journalctl)
        return;
    const QString target = bundle + QStringLiteral("/system.log");
    if (exists(target))
        return;
    QStringList arguments{QStringLiteral("--no-pager"), QStringLiteral("--quiet"), QStringLiteral("-o"), QStringLiteral("short-iso")};
    if (occurred)
        arguments << QStringLiteral("--since=@%1").arg(occurred->toSecsSinceEpoch() - 3600);
    else
        arguments << QStringLiteral("--boot");
    const auto out = runProgram(*journalctl, arguments, sources.journalByteLimit);
    if (!out || out->isEmpty())
        return;
    const QByteArray kept = newestLines(*out, sources.journalByteLimit);
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size())
        file.commit();
}

}  // namespace BundleGathering
