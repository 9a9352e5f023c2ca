/*
 * Turns the schedule file's text into fields and back. Bytes are decoded first, then split into
 * lines, and each line is parsed on its own, its start becoming a moment in the process's time
 * zone. The order check then compares the starts across lines. Input that does not decode or parse
 * gives an empty optional, and no function keeps state between calls.
 */
#include "ScheduleFile.h"

#include "NSStringAdditions.h"

#include <QStringDecoder>

#include <cstdio>

namespace schedule {

bool loopFlagIsSet(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character that is no digit ends the number, and only zeros came before it. "00x7" is
        // therefore false, while " +07x" is true at the 7.
        if (c < u'0' || c > u'9') return false;
        if (c != u'0') return true;
    }
    return false;
}

namespace {

// Parses `text` entirely with `format` into the fields of *tm that the format names.
bool parseWhole(const QString& text, const char* format, std::tm* tm)
{
    const QByteArray bytes = text.toUtf8();
    // A NUL would end the C string early and hide the text after it from the check below.
    if (bytes.isEmpty() || bytes.contains('\0')) return false;
    const char* end = ::strptime(bytes.constData(), format, tm);
    return end != nullptr && *end == '\0';
}

} // namespace

std::optional<std::time_t> localMoment(const QString& date, const QString& time)
{
    std::tm dateParts{};
    std::tm timeParts{};
    if (!parseWhole(date, "%Y-%m-%d", &dateParts) || !parseWhole(time, "%H:%M:%S", &timeParts))
        return std::nullopt;
    std::tm moment{};
    moment.tm_year = dateParts.tm_year;
    moment.tm_mon = dateParts.tm_mon;
    moment.tm_mday = dateParts.tm_mday;
    moment.tm_hour = timeParts.tm_hour;
    moment.tm_min = timeParts.tm_min;
    moment.tm_sec = timeParts.tm_sec;
    moment.tm_isdst = -1;
    // mktime rewrites its argument, so the request is kept for comparison: 2014-02-30 comes back
    // as 2 March, which differs in month and day.
    std::tm asked = moment;
    const std::time_t t = std::mktime(&moment);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime moves a day or time that does not exist to one that does: refuse those.
    if (moment.tm_year != asked.tm_year || moment.tm_mon != asked.tm_mon || moment.tm_mday != asked.tm_mday ||
        moment.tm_hour != asked.tm_hour || moment.tm_min != asked.tm_min || moment.tm_sec != asked.tm_sec)
        return std::nullopt;
    return t;
}

ScheduleLineFields parseScheduleLine(const QString& line)
{
    ScheduleLineFields fields;
    const QStringList parts = line.split(u'\t');
    // Three TABs are the least: "\t\t/a\t1" gives two empty fields, "/a" and "1". Fields after the
    // fourth are ignored.
    if (parts.size() <= 3) return fields;
    fields.hasFields = true;
    fields.playlistPath = parts[2];
    fields.shouldLoop = loopFlagIsSet(parts[3]);
    fields.hasStartDateTime = parts[0].size() > 1;
    if (fields.hasStartDateTime) fields.startDateTime = localMoment(parts[0], parts[1]);
    return fields;
}

std::optional<QString> decodeScheduleText(const QByteArray& bytes)
{
    // The decoder skips a leading byte-order mark unless told to keep it; stateless, a sequence
    // cut short at the end is an error rather than kept for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in the conversion to QString, so hasError() means something only after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QStringList scheduleLines(const QString& text)
{
    return componentsSeparatedByLineDelimiter(text);
}

int firstOutOfOrderLine(const std::vector<ScheduleOrderEntry>& entries)
{
    std::optional<std::time_t> previous;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScheduleOrderEntry& entry = entries[i];
        // Untimed lines leave previous as it was: 10:00, untimed, 10:00 returns 3.
        if (!entry.hasStartDateTime) continue;
        if (!entry.startDateTime || (previous && *entry.startDateTime <= *previous))
            return static_cast<int>(i + 1);
        previous = entry.startDateTime;
    }
    return 0;
}

QString scheduleFileLine(std::optional<std::time_t> start, const QString& playlistPath, bool loop)
{
    const int flag = loop ? 1 : 0;
    const QString tail = u'\t' + playlistPath + u'\t' + QString::number(flag) + u'\n';
    // With the TAB that opens tail this makes two empty fields, date and time.
    if (!start) return u'\t' + tail;
    std::tm parts{};
    const std::time_t t = *start;
    localtime_r(&t, &parts);
    char stamp[128];
    // tm_year counts from 1900 and tm_mon from 0, so 114 and 1 are written as 2014-02.
    std::snprintf(stamp, sizeof stamp, "%04ld-%02ld-%02ld\t%02ld:%02ld:%02ld", static_cast<long>(parts.tm_year) + 1900,
                  static_cast<long>(parts.tm_mon) + 1, static_cast<long>(parts.tm_mday),
                  static_cast<long>(parts.tm_hour), static_cast<long>(parts.tm_min), static_cast<long>(parts.tm_sec));
    return QString::fromLatin1(stamp) + tail;
}

} // namespace schedule
