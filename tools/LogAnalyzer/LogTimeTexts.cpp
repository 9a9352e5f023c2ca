#include "LogTimeTexts.h"

namespace tools {

namespace {

// Whole hours, minutes and seconds of the rounded duration, the hours not wrapped.
QString fullHoursText(double seconds)
{
    const double t = static_cast<double>(static_cast<float>(seconds)) + 0.4;
    const long long h = static_cast<long long>(t / 3600);
    const long long r = static_cast<long long>(t - 3600.0 * static_cast<double>(h));
    const long long m = r / 60;
    const long long s = r - 60 * m;
    return QString::asprintf("%02lld:%02lld:%02lld", h, m, s);
}

QString dayTimeText(double seconds)
{
    const float v = static_cast<float>(seconds);
    if (v == -1.0f)
        return QStringLiteral("unknown value");
    const double t = static_cast<double>(v) + 0.4;
    const int h = static_cast<int>(t / 3600);
    const int r = static_cast<int>(t - 3600.0 * h);
    const int m = r / 60;
    const int s = r - 60 * m;
    const int shownHours = h % 24 < 0 ? 0 : h % 24;
    const int shownMinutes = (r >= -59 && r <= 3599) ? m : 0;
    const int shownSeconds = (s >= 0 && s <= 59) ? s : 0;
    return QString::asprintf("%02d:%02d:%02d", shownHours, shownMinutes, shownSeconds);
}

QString unwrappedText(double seconds)
{
    const float v = static_cast<float>(seconds);
    const int h = static_cast<int>(v / 3600.0f);
    const int r = static_cast<int>(v - 3600.0f * static_cast<float>(h));
    const int m = r / 60;
    const int s = r - 60 * m;
    return QString::asprintf("  %02d:%02d:%02d", h < 0 ? -h : h, m < 0 ? -m : m, s < 0 ? -s : s);
}

} // namespace

QString logDurationText(double seconds)
{
    if (seconds >= 86400.0)
        return fullHoursText(seconds);
    return dayTimeText(seconds);
}

QString logTotalDurationText(double seconds)
{
    return unwrappedText(seconds);
}

} // namespace tools
