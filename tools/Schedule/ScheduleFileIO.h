#pragma once
// The schedule editor's side of the schedule file: reading a file into rows (the lines that do
// not read are kept for the import report), the report itself, and writing rows back in the two
// line forms the playout program's scheduler reads.
#include "PlaylistInfo.h"

#include <QString>
#include <QStringList>

#include <atomic>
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

// 0 when the timed starts (in whole seconds) increase strictly from row to row, as the playout
// program demands; else the 1-based number of the first row that breaks this.
int firstOutOfOrderRow(const std::vector<PlaylistInfo>& rows);

}  // namespace tools
