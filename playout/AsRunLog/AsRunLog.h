// The as-run log: the record of what went to air, one text file per local day in the folder the
// preferences name, one line per event:
//
//   mark TAB yyyy-mm-dd TAB hh:mm:ss TAB weekday TAB playlist TAB message CR LF
//
// in UTF-8. The mark is "!" on a problem line; the playlist is empty on the program's own lines; tabs
// inside the message make further fields. Corvane Tools bills from these files, so values put into a
// line (names, paths, metadata) never carry a field or line separator of their own.
//
// One writer serves the program's lines and every playlist's lines. Use it from one thread (the main
// thread); several programs may append to the same file at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <utility>

#include <QList>
#include <QString>

#include "AsRunPreferences.h"

namespace playout {

// A clip's metadata, key and value pairs in their order; each pair is one field "key=value".
using AsRunMetadata = QList<std::pair<QString, QString>>;

// One value put into a message format: "%@" takes text, "%i" a number. Text is put in as one field:
// its tabs and line ends become spaces. Metadata is put in as one field per pair.
class AsRunValue {
public:
    AsRunValue(const QString& text);  // NOLINT: formats read like the messages they make
    AsRunValue(const char* text);     // NOLINT
    AsRunValue(int number);           // NOLINT
    AsRunValue(const AsRunMetadata& metadata);  // NOLINT

    // Text taken as it is, separators included (the line's own pieces).
    static AsRunValue verbatim(const QString& text);

    const QString& text() const { return _text; }

private:
    AsRunValue() = default;
    QString _text;
};

// Fills `format`'s "%@" and "%i" with `values` in order ("%%" is a percent sign). A missing value
// leaves its place empty; spare values are ignored.
QString formatAsRunText(const QString& format, std::initializer_list<AsRunValue> values);

// `text` as one field: tabs and every line terminator become spaces.
QString asRunField(const QString& text);

class AsRunLog {
public:
    using Clock = std::function<std::time_t()>;
    using WriteFunction = std::function<ssize_t(int fd, const void* bytes, std::size_t size)>;
    using DiagnosticSink = std::function<void(const QString& line)>;

    explicit AsRunLog(const AsRunPreferences& preferences);

    // Where the time of each line comes from (the system clock by default).
    void setClock(Clock clock) { _clock = std::move(clock); }
    // The call that writes bytes to the open file (::write by default).
    void setWriteFunction(WriteFunction write) { _write = std::move(write); }
    // Where a failure to write the log is reported (a timestamped line on standard error by default).
    void setDiagnosticSink(DiagnosticSink sink) { _diagnostics = std::move(sink); }

    // Writes `message` as one line, with `playlistName` in the playlist field (empty for the
    // program's own lines), while "Generate Logs" is on. Tabs in `message` separate fields. A line
    // that cannot be written is lost; the first such failure is reported, and the next one only once
    // a line has been written whole again.
    void writeStringToLog(const QString& message, bool isProblem, const QString& playlistName = QString());

    // The program's lines.
    void logProgramStarted(const QString& bundleVersion);  // empty version: none known
    void logProgramStopped();
    void logUnsupportedCodec(const QString& clipPath);

    // A playlist's lines, `playlist` being its display name.
    void logMissingClip(const QString& playlist, int position, const QString& fileName,
                        const AsRunMetadata& metadata);  // position counts from 1
    void logManualStart(const QString& playlist);
    void logScheduledStart(const QString& playlist);
    // `logoPath` is the overlay logo's file (empty when the clip overlays none).
    void logClipStart(const QString& playlist, const QString& fileName, const QString& logoPath,
                      const AsRunMetadata& metadata);
    // A problem line for a clip that was played but put out no frame (no CLIP START is written).
    void logClipNotOnAir(const QString& playlist, const QString& fileName);
    void logAction(const QString& playlist, const QString& actionName, const QString& actionParameter);
    void logCueingItem(const QString& playlist);
    void logManualPauseOn(const QString& playlist);
    void logManualPauseOff(const QString& playlist);
    void logPlaybackStoppedManually(const QString& playlist);

    // The file the lines of local time `when` go to, given the folder.
    static QString logFilePath(const QString& folder, std::time_t when);

private:
    enum Failure : unsigned { kNoFolder = 1, kOpen = 2, kMode = 4, kWrite = 8 };

    bool flag(const QString& key) const;
    void report(Failure failure, const QString& text);
    bool writeAll(int fd, const QByteArray& bytes, int* error);

    const AsRunPreferences& _preferences;
    Clock _clock;
    WriteFunction _write;
    DiagnosticSink _diagnostics;
    unsigned _reported = 0;  // failures reported since the last line written whole
};

}  // namespace playout
