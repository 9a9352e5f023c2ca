/*
 * Turns playout events into lines of the day's log file. The event methods build a message with
 * `formatAsRunText`, whose values lose their separators on becoming an `AsRunValue`, and pass it
 * to `writeStringToLog`. That method works out the path, opens, appends and closes anew for each
 * line, so a new day or a changed folder preference takes effect with the next line. Failures go
 * to `report`, which names each kind once and is rearmed by a line that went through without any.
 */
#include "AsRunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "NSStringAdditions.h"

namespace playout {

namespace {

// Mark, date fields, playlist, message and line end. The second value brings two tabs of its own,
// which is how five values make the six fields.
const QString kLineFormat = QStringLiteral("%@\t%@\t%@\t%@%@");

// The weekday names of the C locale: the field reads the same whatever language the user runs in.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// False when the time has no calendar form; `writeStringToLog` then drops the line.
bool localTime(std::time_t when, std::tm* local) {
    return localtime_r(&when, local) != nullptr;
}

QString calendarDate(const std::tm& local) {
    // `tm_year` counts from 1900 and `tm_mon` from 0: 99, 11 and 31 give "1999-12-31".
    return QString::asprintf("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// "%Y-%m-%d\t%H:%M:%S\t%A" of the local time.
QString dateFields(const std::tm& local) {
    return calendarDate(local) +
           QString::asprintf("\t%02d:%02d:%02d\t%s", local.tm_hour, local.tm_min, local.tm_sec,
                             kWeekdays[local.tm_wday % 7]);
}

// The message's tabs separate fields; a line end inside it would start a line of its own.
QString oneLine(const QString& message) {
    // Unlike `asRunField` this keeps tabs, since by now they are the message's field separators.
    // Each terminator character becomes one blank, so the length stays the same.
    QString line = message;
    for (QChar& c : line) {
        if (isLineTerminator(c))
            c = u' ';
    }
    return line;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The line is built whole first, so that it normally goes out in a single call. An interrupted
// call is repeated and a short one continued; any other failure ends the attempt silently, as
// there is nowhere further to report it.
void writeToStandardError(const QString& text) {
    const QByteArray line =
        (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text + u'\n').toUtf8();
    const char* bytes = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        left -= n;
    }
}

}  // namespace

AsRunValue::AsRunValue(const QString& text) : _text(asRunField(text)) {}

AsRunValue::AsRunValue(const char* text) : AsRunValue(QString::fromUtf8(text)) {}

AsRunValue::AsRunValue(int number) : _text(QString::number(number)) {}

// Key and value are cleaned one by one, and only then joined by tabs, so the pairs ("A", "1") and
// ("B", "x TAB y") become "A=1 TAB B=x y". The result is assigned to `_text` directly, because the
// text constructor would turn the joining tabs into blanks. No pairs give an empty text.
AsRunValue::AsRunValue(const AsRunMetadata& metadata) {
    QStringList pairs;
    for (const auto& [key, value] : metadata)
        pairs.append(formatAsRunText(QStringLiteral("%@=%@"), {key, value}));
    _text = pairs.join(u'\t');
}

// Goes round the cleaning constructor; the caller answers for any tab or line end in `text`.
AsRunValue AsRunValue::verbatim(const QString& text) {
    AsRunValue value;
    value._text = text;
    return value;
}

QString asRunField(const QString& text) {
    QString field = text;
    for (QChar& c : field) {
        if (c == u'\t' || isLineTerminator(c))
            c = u' ';
    }
    return field;
}

// One pass over the format. Inserted text is not scanned again, so a file name containing "%@"
// stays as it is and cannot use up the next value.
QString formatAsRunText(const QString& format, std::initializer_list<AsRunValue> values) {
    QString text;
    text.reserve(format.size() + 64);
    auto next = values.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A percent sign at the very end has no kind after it and is copied, so "100%" stays
        // "100%".
        if (c != u'%' || i + 1 == format.size()) {
            text.append(c);
            continue;
        }
        const QChar kind = format[++i];
        // Both kinds take the next value whatever its type; the text was already made when the
        // value was constructed.
        if (kind == u'@' || kind == u'i') {
            if (next != values.end())
                text.append((next++)->text());
        } else if (kind == u'%') {
            text.append(u'%');
        } else {
            // An unknown kind such as "%d" is copied as two characters and uses no value.
            text.append(c).append(kind);
        }
    }
    return text;
}

// Keeps a reference to the preferences, which must outlive the log. They are read again at each
// use, so changes apply without a restart.
AsRunLog::AsRunLog(const AsRunPreferences& preferences)
    : _preferences(preferences),
      _clock([] { return std::time(nullptr); }),
      _write([](int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }),
      _diagnostics(writeToStandardError) {}

QString AsRunLog::logFilePath(const QString& folder, std::time_t when) {
    std::tm local{};
    localTime(when, &local);
    // "/logs" and "/logs/" lead to the same file.
    QString path = folder;
    if (!path.endsWith(u'/'))
        path.append(u'/');
    return path + QStringLiteral("CorvaneVideo Log ") + calendarDate(local) + QStringLiteral(".txt");
}

bool AsRunLog::flag(const QString& key) const {
    return _preferences.valueForKey(key).toBool();
}

void AsRunLog::report(Failure failure, const QString& text) {
    // One bit per kind: after an open failure `_reported` is 2, so a second one is silent, while a
    // write failure (8) is still reported and makes it 10.
    if (_reported & failure)
        return;
    _reported |= failure;
    if (_diagnostics)
        _diagnostics(text);
}

// Writes every byte, continuing after a short write; one call when the kernel takes the line whole.
bool AsRunLog::writeAll(int fd, const QByteArray& bytes, int* error) {
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = _write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A call that takes nothing sets no `errno`, so it is treated as a full disk; trying again
        // could loop forever.
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        // If 60 of 100 bytes were taken, the next call writes the remaining 40. Another program's
        // line may come in between the two pieces.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void AsRunLog::writeStringToLog(const QString& message, bool isProblem, const QString& playlistName) {
    // One reading serves both the file name and the date fields, so a line written at midnight
    // cannot carry a date other than its file's.
    const std::time_t now = _clock();
    if (!flag(asrunkeys::kGenerateLogs))
        return;
    std::tm local{};
    if (!localTime(now, &local))
        return;
    const QString folder = _preferences.valueForKey(asrunkeys::kLogsFolderPath).toString();
    if (folder.isEmpty()) {
        report(kNoFolder, QStringLiteral("As-run log: no log folder is set; lines are not logged"));
        return;
    }
    const QString path = logFilePath(folder, now);
    const QByteArray fileSystemPath = QFile::encodeName(path);
    // `O_APPEND` puts each write at the current end, which lets several programs share the file.
    // The mode 0200 applies only to a file created here; the open descriptor stays writable
    // whatever mode follows.
    const int fd = ::open(fileSystemPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0200);
    if (fd < 0) {
        report(kOpen, QStringLiteral("As-run log: cannot open \"%1\": %2; the line is lost")
                          .arg(path, errorText(errno)));
        return;
    }
    unsigned failures = 0;
    // The mode is the log file's; a log path that leads to a device or pipe leaves it alone.
    struct stat status {};
    // `fchmod` is not subject to the umask, so the file gets exactly 0664. It fails, for example,
    // on a file another user owns; the line is still written then.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fchmod(fd, 0664) != 0) {
        failures |= kMode;
        report(kMode, QStringLiteral("As-run log: cannot set the permissions of \"%1\": %2")
                          .arg(path, errorText(errno)));
    }

    // The playlist name is passed as plain text and so loses its tabs; the other pieces keep
    // theirs.
    const QString line = formatAsRunText(
        kLineFormat, {AsRunValue::verbatim(isProblem ? QStringLiteral("!") : QString()),
                      AsRunValue::verbatim(dateFields(local)), AsRunValue(playlistName),
                      AsRunValue::verbatim(oneLine(message)), AsRunValue::verbatim(QStringLiteral("\r\n"))});
    int error = 0;
    bool written = writeAll(fd, line.toUtf8(), &error);
    // A close error counts only if the write went well, so that the earlier error is the one
    // reported. An interrupted close is not taken as a lost line.
    if (::close(fd) != 0 && written && errno != EINTR) {
        written = false;
        error = errno;
    }
    if (!written) {
        report(kWrite, QStringLiteral("As-run log: cannot write to \"%1\": %2; lines are lost until it can")
                           .arg(path, errorText(error)));
        return;
    }
    // A line written despite a mode failure must not clear the bits, or that failure would be
    // reported again with every line.
    if (failures == 0)
        _reported = 0;
}

void AsRunLog::logProgramStarted(const QString& bundleVersion) {
    // "2.1" becomes "v.2.1"; an empty version leaves two blanks in a row in the message.
    const QString version = bundleVersion.isEmpty() ? QString() : QStringLiteral("v.") + bundleVersion;
    writeStringToLog(formatAsRunText(QStringLiteral("********** CORVANE VIDEO STARTED %@ **********"), {version}),
                     false);
}

void AsRunLog::logProgramStopped() {
    writeStringToLog(QStringLiteral("********** CORVANE VIDEO STOPPED **********"), false);
}

void AsRunLog::logUnsupportedCodec(const QString& clipPath) {
    writeStringToLog(formatAsRunText(QStringLiteral("Unsupported Codec/Audio Format in file: %@"), {clipPath}),
                     true);
}

// When metadata is logged but the clip has none, the line still ends with a tab, that is, with an
// empty last field.
void AsRunLog::logMissingClip(const QString& playlist, int position, const QString& fileName,
                              const AsRunMetadata& metadata) {
    const QString message =
        flag(asrunkeys::kLogMetadata)
            ? formatAsRunText(QStringLiteral("MISSING CLIP AT POSITION %i\t%@\t%@"), {position, fileName, metadata})
            : formatAsRunText(QStringLiteral("MISSING CLIP AT POSITION %i\t%@"), {position, fileName});
    writeStringToLog(message, true, playlist);
}

void AsRunLog::logManualStart(const QString& playlist) {
    // The playlist name appears twice on the line, in its own field and as the message's second
    // field.
    writeStringToLog(formatAsRunText(QStringLiteral("MANUAL START\t%@"), {playlist}), false, playlist);
}

void AsRunLog::logScheduledStart(const QString& playlist) {
    writeStringToLog(formatAsRunText(QStringLiteral("SCHEDULED START\t%@"), {playlist}), false, playlist);
}

// The logo field is left out, not left empty, when there is no logo or its flag is off. Metadata
// therefore starts at the message's fourth field with a logo and at its third without one.
void AsRunLog::logClipStart(const QString& playlist, const QString& fileName, const QString& logoPath,
                            const AsRunMetadata& metadata) {
    const bool withLogo = !logoPath.isEmpty() && flag(asrunkeys::kLogLogo);
    const bool withMetadata = flag(asrunkeys::kLogMetadata);
    // Only the last extension goes: "/logos/station.v2.png" gives "station.v2".
    const QString logoName = QFileInfo(logoPath).completeBaseName();
    QString message;
    if (withLogo && withMetadata)
        message = formatAsRunText(QStringLiteral("CLIP START\t%@\t%@\t%@"), {fileName, logoName, metadata});
    else if (withLogo)
        message = formatAsRunText(QStringLiteral("CLIP START\t%@\t%@"), {fileName, logoName});
    else if (withMetadata)
        message = formatAsRunText(QStringLiteral("CLIP START\t%@\t%@"), {fileName, metadata});
    else
        message = formatAsRunText(QStringLiteral("CLIP START\t%@"), {fileName});
    writeStringToLog(message, false, playlist);
}

void AsRunLog::logClipNotOnAir(const QString& playlist, const QString& fileName) {
    writeStringToLog(formatAsRunText(QStringLiteral("CLIP NOT ON AIR\t%@"), {fileName}), true, playlist);
}

void AsRunLog::logAction(const QString& playlist, const QString& actionName, const QString& actionParameter) {
    // Comes on top of the general switch in `writeStringToLog`; both must be on for an action
    // line.
    if (!flag(asrunkeys::kLogActions))
        return;
    writeStringToLog(formatAsRunText(QStringLiteral("ACTION\t%@\t%@"), {actionName, actionParameter}), false,
                     playlist);
}

// This and the events below carry no values, so their fixed text needs no formatting, and only the
// playlist field tells whose line it is.
void AsRunLog::logCueingItem(const QString& playlist) {
    writeStringToLog(QStringLiteral("CUEING ITEM"), false, playlist);
}

void AsRunLog::logManualPauseOn(const QString& playlist) {
    writeStringToLog(QStringLiteral("MANUAL PAUSE ON"), false, playlist);
}

void AsRunLog::logManualPauseOff(const QString& playlist) {
    writeStringToLog(QStringLiteral("MANUAL PAUSE OFF"), false, playlist);
}

void AsRunLog::logPlaybackStoppedManually(const QString& playlist) {
    writeStringToLog(QStringLiteral("Playback stopped manually"), false, playlist);
}

}  // namespace playout
