/*
 * Turns schedule text into rows and rows back into text, and predicts how the written text will be
 * read. Reading sorts each line into a row or a wrong line, and saving refuses a bad path before
 * it touches the disk. The order and misread checks do not compare the starts held in memory: they
 * format each row as the file would hold it and parse that line again, which exposes starts that
 * change when only local time is written. Row numbers that cross these functions are 1-based with
 * 0 for none, while the vectors inside are 0-based.
 */
#include "ScheduleFileIO.h"

#include "ScheduleFile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstdlib>

namespace tools {

ScheduleReading readScheduleText(const QString& text)
{
    ScheduleReading reading;
    const QStringList lines = schedule::scheduleLines(text);
    for (const QString& line : lines) {
        PlaylistInfo row = PlaylistInfo::initWithString(line);
        if (row.wrong())
            reading.wrongLines.append(line);
        else
            reading.rows.push_back(std::move(row));
    }
    return reading;
}

ScheduleReading readScheduleFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const std::optional<QString> text = schedule::decodeScheduleText(file.readAll());
    if (!text) return {};
    return readScheduleText(*text);
}

QString importReport(const QStringList& wrongLines)
{
    QString report;
    int number = 0;
    for (const QString& line : wrongLines) {
        ++number;
        // Remarks and errors share one counter: an empty line followed by a bad one gives "Remark
        // 1" and "error 2". The line's own text is filled in last, so a "%1" inside it is not
        // taken for a place marker.
        if (line.isEmpty())
            report += QStringLiteral("Remark %1: %2")
                          .arg(number)
                          .arg(QStringLiteral("There is an empty line but no consequence for the scheduling"));
        else
            report += QStringLiteral("error %1: %2").arg(number).arg(line);
        report += u'\n';
    }
    return report;
}

bool pathBreaksScheduleLine(const QString& path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\r' || u == u'\n' || u == 0x0085 || u == 0x2028 || u == 0x2029) return true;
    }
    return false;
}

namespace {

std::optional<std::time_t> wholeSeconds(const PlaylistInfo& row)
{
    // A start alone is not enough: an untimed row can carry one worked out by the refresh, and it
    // must not reach the file. Rounding goes down, so 1000.9 gives 1000 and -0.5 gives -1.
    if (!row.timed() || !row.startDateTime()) return std::nullopt;
    return static_cast<std::time_t>(std::floor(*row.startDateTime()));
}

}  // namespace

QString scheduleText(const std::vector<PlaylistInfo>& rows, std::atomic<int>* written)
{
    QString text;
    int done = 0;
    for (const PlaylistInfo& row : rows) {
        text += schedule::scheduleFileLine(wholeSeconds(row), row.path(), row.loop());
        // Relaxed order is enough because the counter is only a progress figure; no other data is
        // handed over through it.
        if (written) written->store(++done, std::memory_order_relaxed);
    }
    return text;
}

bool saveScheduleToFile(const std::vector<PlaylistInfo>& rows, const QString& path, std::atomic<int>* written,
                        QString* error)
{
    // Every path is checked before the text is made or the file opened, so a refusal leaves both
    // the old file and the progress counter as they were.
    for (const PlaylistInfo& row : rows) {
        if (pathBreaksScheduleLine(row.path())) {
            if (error)
                *error = QStringLiteral("The playlist path \"%1\" holds a tab or a line break and cannot be "
                                        "written to a schedule file.")
                             .arg(row.path());
            return false;
        }
    }
    const QByteArray bytes = scheduleText(rows, written).toUtf8();
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short write counts as a failure. QSaveFile replaces the target only in commit(), so
    // skipping that call after an error keeps the old contents.
    ok = ok && file.write(bytes) == bytes.size();
    ok = ok && file.commit();
    if (!ok) {
        if (error) *error = QStringLiteral("The schedule could not be saved to \"%1\".").arg(path);
    }
    return ok;
}

namespace {

// Each row's line of the file, read back by the playout program's line reader.
std::vector<schedule::ScheduleLineFields> readBack(const std::vector<PlaylistInfo>& rows)
{
    std::vector<schedule::ScheduleLineFields> fields;
    fields.reserve(rows.size());
    for (const PlaylistInfo& row : rows) {
        // Uses the same formatting calls as scheduleText, so the checks judge what would really be
        // saved. Keep the two in step.
        QString line = schedule::scheduleFileLine(wholeSeconds(row), row.path(), row.loop());
        while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
        fields.push_back(schedule::parseScheduleLine(line));
    }
    return fields;
}

QString offsetText(std::time_t t)
{
    const int offset = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).offsetFromUtc();
    const int magnitude = std::abs(offset) / 60;
    // The sign comes from the whole offset, not from the hours, so -1800 seconds gives "-00:30";
    // -12600 gives "-03:30".
    return QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace

int firstOutOfOrderRow(const std::vector<PlaylistInfo>& rows)
{
    // Untimed rows get an entry too, which keeps the entries in line with the rows, so the
    // resulting number counts all rows.
    std::vector<schedule::ScheduleOrderEntry> entries;
    entries.reserve(rows.size());
    for (const schedule::ScheduleLineFields& line : readBack(rows))
        entries.push_back({line.hasStartDateTime, line.startDateTime});
    return schedule::firstOutOfOrderLine(entries);
}

int firstMisreadRow(const std::vector<PlaylistInfo>& rows)
{
    const std::vector<schedule::ScheduleLineFields> lines = readBack(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<std::time_t> start = wholeSeconds(rows[i]);
        // A timed row whose line reads back with no moment differs as well, and is reported.
        if (start && lines[i].startDateTime != start) return static_cast<int>(i + 1);
    }
    return 0;
}

std::optional<std::time_t> readBackStart(const std::vector<PlaylistInfo>& rows, int row)
{
    // Also takes the 0 that the checks return for "no such row", and answers it with none.
    if (row < 1 || row > static_cast<int>(rows.size())) return std::nullopt;
    return readBack(rows)[static_cast<std::size_t>(row - 1)].startDateTime;
}

std::optional<std::time_t> otherMomentOfLocalTime(std::time_t t)
{
    std::tm local{};
    if (!::localtime_r(&t, &local) || local.tm_isdst < 0) return std::nullopt;
    // mktime rewrites the structure it is given, so it works on a copy and `local` stays intact
    // for the comparison below.
    std::tm other = local;
    // Asks for the same clock reading under the opposite summer time flag. Where clocks go back
    // from 03:00 to 02:00, 02:30 in summer time yields the moment 3600 seconds later, which also
    // shows 02:30.
    other.tm_isdst = local.tm_isdst > 0 ? 0 : 1;
    const std::time_t moment = std::mktime(&other);
    if (moment == static_cast<std::time_t>(-1) || moment == t) return std::nullopt;
    std::tm check{};
    if (!::localtime_r(&moment, &check)) return std::nullopt;
    // Outside the repeated hour mktime shifts the clock reading instead: noon in July taken as
    // winter time comes back as 13:00. The fields then differ and there is no other moment.
    const bool same = check.tm_year == local.tm_year && check.tm_mon == local.tm_mon && check.tm_mday == local.tm_mday &&
                      check.tm_hour == local.tm_hour && check.tm_min == local.tm_min && check.tm_sec == local.tm_sec;
    return same ? std::optional<std::time_t>(moment) : std::nullopt;
}

QString localDateTimeText(std::time_t t)
{
    QString text = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (otherMomentOfLocalTime(t)) text += u' ' + offsetText(t);
    return text;
}

QString ambiguousStartExplanation(const std::vector<PlaylistInfo>& rows, int row)
{
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    const std::vector<schedule::ScheduleLineFields> lines = readBack(rows);
    // The refused row, then the timed row before it.
    std::vector<int> candidates{row - 1};
    // Either row can be the misread one. Starts at 02:30 +02:00 and 02:10 +01:00 are 40 minutes
    // apart and in order, yet the text shows 02:30 before 02:10. Untimed rows between them are
    // passed over.
    for (int i = row - 2; i >= 0; --i)
        if (lines[static_cast<std::size_t>(i)].hasStartDateTime) {
            candidates.push_back(i);
            break;
        }
    for (int i : candidates) {
        const std::optional<std::time_t> start = wholeSeconds(rows[static_cast<std::size_t>(i)]);
        const std::optional<std::time_t> read = lines[static_cast<std::size_t>(i)].startDateTime;
        // Only a start that reads back differently and whose local time occurs twice explains the
        // refusal; a plain ordering mistake ends with an empty text.
        if (!start || !read || *start == *read || !otherMomentOfLocalTime(*start)) continue;
        return QStringLiteral("Row %1 starts at %2, a local time that names two moments (the clocks go back that "
                              "night); the schedule file holds only the local time, which the playout program reads "
                              "as %3.")
            .arg(i + 1)
            .arg(localDateTimeText(*start), localDateTimeText(*read));
    }
    return {};
}

}  // namespace tools
