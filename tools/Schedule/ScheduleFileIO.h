#pragma once
// The schedule editor's side of the schedule file: reading a file into rows (the lines that do
// not read are kept for the import report), the report itself, and writing rows back in the two
// line forms the playout program's scheduler reads.
#include "PlaylistInfo.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <ctime>
#include <optional>
#include <vector>

namespace tools {

struct ScheduleReading {
    std::vector<PlaylistInfo> rows;  // the lines that read, in file order
    QStringList wrongLines;          // the others' texts, in file order
};

// The file as UTF-8 text split at any line terminator; a file that cannot be read or decoded
// gives no rows and no wrong lines.
ScheduleReading readScheduleFile(const QString& path);
ScheduleReading readScheduleText(const QString& text);

// The report's text: one line per wrong line, numbered among the wrong lines.
QString importReport(const QStringList& wrongLines);

// Whether the path holds a character that ends a field or a line of the schedule file (TAB, CR,
// LF, U+0085, U+2028, U+2029): written, it would name another playlist to the scheduler.
bool pathBreaksScheduleLine(const QString& path);

// The text the rows make (one line each, in order); `written`, when given, counts the rows done.
QString scheduleText(const std::vector<PlaylistInfo>& rows, std::atomic<int>* written = nullptr);

// Writes the rows to `path` atomically (the old file stays whole on failure). False with
// `*error` set when a row's path cannot be written safely or the file cannot be written.
bool saveScheduleToFile(const std::vector<PlaylistInfo>& rows, const QString& path,
                        std::atomic<int>* written = nullptr, QString* error = nullptr);

// 0 when the playout program, reading the text these rows make (scheduleText), finds every timed
// start real and later than the one before, as it demands; else the 1-based number of the first
// row it refuses. The text holds local wall-clock times: two rows at moments an hour apart can
// read back as one moment on the night the clocks go back.
int firstOutOfOrderRow(const std::vector<PlaylistInfo>& rows);

// 0 when every timed row's line reads back, in the playout program's reader, as the moment the
// editor holds; else the 1-based number of the first that does not (a start in the hour that
// repeats when the clocks go back reads as the other moment of that local time).
int firstMisreadRow(const std::vector<PlaylistInfo>& rows);
// The moment the playout program reads for `row`'s (1-based) line; none for an untimed one.
std::optional<std::time_t> readBackStart(const std::vector<PlaylistInfo>& rows, int row);

// Why the playout program refuses `row` (1-based, from firstOutOfOrderRow) when the reason is a
// local time that names two moments: the sentence naming the row's start (or the start of the
// timed row before it) with its offset and the moment the file's text reads back as; empty
// otherwise.
QString ambiguousStartExplanation(const std::vector<PlaylistInfo>& rows, int row);

// The other moment whose local wall-clock time is the same as `t`'s (the repeated hour when
// summer time ends); none when the local time of `t` names one moment only.
std::optional<std::time_t> otherMomentOfLocalTime(std::time_t t);

// A moment as the editor shows it: "yyyy-MM-dd HH:mm:ss" in the local time zone, followed by its
// offset from UTC (" +02:00") when that local time names two moments.
QString localDateTimeText(std::time_t t);

}  // namespace tools
