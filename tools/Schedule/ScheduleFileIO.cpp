#include "ScheduleFileIO.h"

#include "ScheduleFile.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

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
        if (written) written->store(++done, std::memory_order_relaxed);
    }
    return text;
}

bool saveScheduleToFile(const std::vector<PlaylistInfo>& rows, const QString& path, std::atomic<int>* written,
                        QString* error)
{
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
    ok = ok && file.write(bytes) == bytes.size();
    ok = ok && file.commit();
    if (!ok) {
        if (error) *error = QStringLiteral("The schedule could not be saved to \"%1\".").arg(path);
    }
    return ok;
}

int firstOutOfOrderRow(const std::vector<PlaylistInfo>& rows)
{
    std::vector<schedule::ScheduleOrderEntry> entries;
    entries.reserve(rows.size());
    for (const PlaylistInfo& row : rows) entries.push_back({row.timed(), wholeSeconds(row)});
    return schedule::firstOutOfOrderLine(entries);
}

}  // namespace tools
