/*
 * Turns a parsed schedule line into a table row, and a row into what is shown or dragged: time
 * texts, colours, an icon name and a settings map. The duration and offset texts come from free
 * functions, so they can be made without a row. Most texts are computed at each call;
 * attributedFilename() also changes the row, as it stores the label's colour.
 */
#include "PlaylistInfo.h"

#include "Formatters/CTimeFormatter.h"
#include "Shell/ToolsUtilities.h"
#include "ScheduleFile.h"
#include "platform/files/FinderLabel.h"

#include <QDateTime>
#include <QFileInfo>

namespace tools {

QColor offsetLateColor() { return QColor(Qt::black); }
QColor offsetGapColor() { return QColor(Qt::red); }
QColor offsetNeutralColor() { return QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f); }

PlaylistInfo PlaylistInfo::initWithString(const QString& line)
{
    PlaylistInfo row;
    const schedule::ScheduleLineFields fields = schedule::parseScheduleLine(line);
    if (!fields.hasFields) {
        // Only the mark is set here: the path stays empty and the other values keep their
        // defaults.
        row.mWrong = true;
        return row;
    }
    row.mPath = fields.playlistPath;
    row.mLoop = fields.shouldLoop;
    row.mTimed = fields.hasStartDateTime;
    // A timed row whose start did not parse stays timed but has no mStart, so code that needs the
    // moment has to test both.
    if (row.mTimed) {
        if (fields.startDateTime)
            row.mStart = static_cast<double>(*fields.startDateTime);
        else
            row.mWrong = true;
    }
    return row;
}

PlaylistInfo PlaylistInfo::copy() const
{
    PlaylistInfo row(mPath);
    row.mDuration = mDuration;
    row.mStart = mStart;
    row.mOffset = mOffset;
    row.mTextColor = mTextColor;
    row.mLoop = mLoop;
    row.mTimed = mTimed;
    return row;
}

std::optional<double> PlaylistInfo::endDateTime() const
{
    if (!mStart) return std::nullopt;
    return *mStart + mDuration;
}

QString durationText(double seconds)
{
    // A day or more shows its full hours, as the log analyzer's durations do.
    CTimeFormatter formatter;
    // 90000 seconds, 25 hours, take this branch; 86399 do not.
    if (seconds >= 86400.0) return formatter.stringForObjectValueWithIncreaseHours(seconds).trimmed();
    return formatter.stringForObjectValue(seconds);
}

ColoredText offsetText(double offset, bool previousLooped)
{
    CTimeFormatter formatter;
    // The sign is the reverse of the offset's: 5 is shown with "-", and -5 with "+" unless the row
    // before loops. Offsets from -0.9 to 0.9 count as no difference and are grey.
    if (offset > 0.9) return {u'-' + formatter.stringForObjectValueWithIncreaseHours(offset), offsetLateColor()};
    if (offset < -0.9 && !previousLooped)
        return {u'+' + formatter.stringForObjectValueWithIncreaseHours(offset), offsetGapColor()};
    return {formatter.stringForObjectValue(offset), offsetNeutralColor()};
}

QString PlaylistInfo::durationString() const { return durationText(mDuration); }

ColoredText PlaylistInfo::offsetString() const { return offsetText(mOffset, mPreviousLooped); }

QString PlaylistInfo::filename() const
{
    return QFileInfo(mPath).fileName();
}

int PlaylistInfo::finderLabel() const
{
    if (mPath.isEmpty()) return 0;
    return platform::files::finderLabel(mPath.toStdString());
}

ColoredText PlaylistInfo::attributedFilename()
{
    const QList<QColor> colors = gFinderLabelColorsArray.isEmpty() ? finderLabelColors() : gFinderLabelColorsArray;
    const int label = finderLabel();
    // A label outside the colour list leaves mTextColor as it was.
    if (label >= 0 && label < colors.size()) mTextColor = colors[label];
    return {filename(), mTextColor};
}

QString PlaylistInfo::statusIcon() const
{
    switch (mStatus) {
    case StatusOK: return QStringLiteral("playlistOK");
    case StatusMissingPlaylist: return QStringLiteral("missingPlaylist");
    case StatusMissingClips: return QStringLiteral("missingClip");
    case StatusClipCut: return QStringLiteral("clipCut");
    case StatusUnreadablePlaylist: return QStringLiteral("unreadablePlaylist");
    default: return QStringLiteral("empty");
    }
}

QVariantMap PlaylistInfo::settingsDictionary() const
{
    QVariantMap settings;
    settings[QStringLiteral("URL")] = mPath;
    settings[QStringLiteral("Duration")] = mDuration;
    // A row without a start leaves the key out instead of carrying a null date. Seconds become
    // milliseconds: 1000.5 is stored as 1000500.
    if (mStart)
        settings[QStringLiteral("Start Date Time")] =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*mStart * 1000.0));
    settings[QStringLiteral("Offset")] = mOffset;
    settings[QStringLiteral("Loop")] = mLoop;
    settings[QStringLiteral("Timed")] = mTimed;
    return settings;
}

}  // namespace tools
