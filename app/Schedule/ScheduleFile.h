// The schedule file: strict UTF-8 text, one scheduled playlist a line, fields at every TAB:
// start date ("%Y-%m-%d"), start time ("%H:%M:%S"), the playlist's path and the loop flag. A line
// whose first field is empty or one character long has no start of its own and follows the line
// before it. The line parser is pure; existence and durations are the schedule item's business.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ctime>
#include <optional>
#include <vector>

namespace schedule {

struct ScheduleLineFields {
    bool hasFields = false;        // four fields or more; otherwise everything below is empty
    QString playlistPath;          // field 2
    bool shouldLoop = false;       // field 3 read as an integer is not 0
    bool hasStartDateTime = false; // field 0 is longer than one character
    // The start in the local time zone; empty for an untimed line and for a timed line whose
    // date or time does not parse or names no real moment (such a line is refused by the order
    // check, never scheduled).
    std::optional<std::time_t> startDateTime;
};

ScheduleLineFields parseScheduleLine(const QString& line);

// The integer value of a loop field: leading white space, an optional sign, digits; text that is
// no number counts as 0. Only whether it is 0 matters, so it never overflows.
bool loopFlagIsSet(const QString& text);

// "%Y-%m-%d" and "%H:%M:%S" as a moment in the local time zone (tm_isdst = -1); empty when either
// does not parse, leaves text over, or names no real local moment (2014-02-30, "24:00:00", a time
// skipped by a change to summer time).
std::optional<std::time_t> localMoment(const QString& date, const QString& time);

// The text of a schedule file: UTF-8 with a leading byte-order mark skipped; empty when a byte
// sequence does not decode.
std::optional<QString> decodeScheduleText(const QByteArray& bytes);

// The lines of the text (componentsSeparatedByLineDelimiter).
QStringList scheduleLines(const QString& text);

// What the order check looks at of one line.
struct ScheduleOrderEntry {
    bool hasStartDateTime = false;
    std::optional<std::time_t> startDateTime;
};

// 0 when every timed start is real and strictly later than the timed start before it; else the
// 1-based line number of the first line that breaks this.
int firstOutOfOrderLine(const std::vector<ScheduleOrderEntry>& entries);

// The two line forms the tools program writes: a timed row (its start in the local time zone)
// and an untimed one, each with its line ending.
QString scheduleFileLine(std::optional<std::time_t> start, const QString& playlistPath, bool loop);

} // namespace schedule
