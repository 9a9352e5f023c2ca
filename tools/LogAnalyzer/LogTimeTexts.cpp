#include "LogTimeTexts.h"

#include "Formatters/CTimeFormatter.h"

#include <QVariant>

namespace tools {

namespace {

// Whole hours, minutes and seconds of a duration of a day or more, read like the formatter's
// day-time form (single precision, shown 0.4 s late) but with the hours not wrapped.
QString fullHoursText(double seconds)
{
    const double t = static_cast<double>(static_cast<float>(seconds)) + 0.4;
    const long long h = static_cast<long long>(t / 3600);
    const long long r = static_cast<long long>(t - 3600.0 * static_cast<double>(h));
    const long long m = r / 60;
    const long long s = r - 60 * m;
    return QString::asprintf("%02lld:%02lld:%02lld", h, m, s);
}

} // namespace

QString logDurationText(double seconds)
{
    if (seconds >= 86400.0)
        return fullHoursText(seconds);
    return CTimeFormatter().stringForObjectValue(QVariant(seconds));
}

QString logTotalDurationText(double seconds)
{
    return CTimeFormatter().stringForObjectValueWithIncreaseHours(QVariant(seconds));
}

} // namespace tools
