/*
 * Formats the dates and durations of events and summaries as text; one function gives all the
 * dates the same layout, and durations are left to helper functions.
 */
#include "LogEvent.h"

#include "LogTimeTexts.h"

#include <cstdlib>

namespace tools {

QString calendarDateText(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    const int offset = date.offsetFromUtc();
    // Whole minutes without the sign, which is printed separately: an offset of -12600 seconds
    // gives 210, hence " -0330".
    const int magnitude = std::abs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

QString LogEvent::startDateString() const
{
    return calendarDateText(startDate);
}

QString LogEvent::durationString() const
{
    return logDurationText(duration);
}

QString LogEventSummary::totalDurationString() const
{
    return logTotalDurationText(totalDuration);
}

QString LogEventSummary::firstDiffString() const
{
    return calendarDateText(firstDiff);
}

QString LogEventSummary::lastDiffString() const
{
    return calendarDateText(lastDiff);
}

} // namespace tools
