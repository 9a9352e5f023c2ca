/*
 * Turns a number of seconds into clock text and reads such text back into seconds. Both display
 * methods split the value by truncating division into hours and a remainder, then into minutes and
 * seconds. One clamps negative parts to 0 and wraps the hours, the other shows magnitudes. No
 * state is kept between calls.
 */
#include "CTimeFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>

// The playout program's formatter of the same name gives the refusal's text.
namespace playout {
QString couldNotConvertToTime();
}

namespace tools {

namespace {

// Beyond this many seconds a value is not counted as a time (the hours would not fit).
constexpr double kLargestTime = 1e12;

}  // namespace

QString CTimeFormatter::stringForObjectValue(const QVariant& value) const
{
    if (!playout::isNumber(value))
        return QStringLiteral("00:00:00");
    const float v = playout::floatValueOf(value);
    // Tested before the 0.4 is added, and only for exactly -1: a value of -1.5 goes on and ends as
    // 00:00:00.
    if (v == -1.0f)
        return QStringLiteral("unknown value");
    const double t = static_cast<double>(v) + 0.4;
    // Must come before the casts below, since converting NaN, an infinity or a double beyond 64
    // bits to an integer is undefined.
    if (!std::isfinite(t) || std::fabs(t) > kLargestTime)
        return QStringLiteral("00:00:00");
    const auto h = static_cast<std::int64_t>(t / 3600.0);
    const auto r = static_cast<std::int64_t>(t - 3600.0 * static_cast<double>(h));
    const std::int64_t m = r / 60;
    const std::int64_t s = r - 60 * m;
    // A negative value leaves negative parts, each shown as 0: -3725 gives t = -3724.6, h = -1, r
    // = -124, m = -2 and s = -4.
    std::int64_t shownHours = h % 24;
    if (shownHours < 0)
        shownHours = 0;
    const std::int64_t shownMinutes = r >= -59 && r <= 3599 ? m : 0;
    const std::int64_t shownSeconds = s >= 0 && s <= 59 ? s : 0;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(shownHours), static_cast<int>(shownMinutes),
                             static_cast<int>(shownSeconds));
}

QString CTimeFormatter::stringForObjectValueWithIncreaseHours(const QVariant& value) const
{
    if (!playout::isNumber(value))
        return QStringLiteral("00:00:00");
    const float v = playout::floatValueOf(value);
    if (!std::isfinite(v) || std::fabs(v) > static_cast<float>(kLargestTime))
        return QStringLiteral("  00:00:00");
    // Truncation towards zero gives -3725 the parts -1, -2 and -5, so their magnitudes can be
    // printed one by one. Here -1 has no special meaning and reads as one second.
    const auto h = static_cast<std::int64_t>(v / 3600.0f);
    const auto r = static_cast<std::int64_t>(v - 3600.0f * static_cast<float>(h));
    const std::int64_t m = r / 60;
    const std::int64_t s = r - 60 * m;
    return QString::asprintf("  %02lld:%02lld:%02lld", static_cast<long long>(std::llabs(h)),
                             static_cast<long long>(std::llabs(m)), static_cast<long long>(std::llabs(s)));
}

bool CTimeFormatter::getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    int hours = 0, minutes = 0, seconds = 0;
    if (ascii) {
        const QByteArray bytes = text.toLatin1();
        // A text that ends early, such as "12:30", fills two fields and is refused; the range
        // checks also refuse the minus sign that %2d would accept.
        if (std::sscanf(bytes.constData(), "%2d:%2d:%2d", &hours, &minutes, &seconds) == 3 && hours >= 0 &&
            hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59) {
            // Either pointer may be null. On refusal the caller's value stays untouched.
            if (value)
                *value = static_cast<float>(hours * 3600 + minutes * 60 + seconds);
            if (errorDescription)
                *errorDescription = QString();
            return true;
        }
    }
    if (errorDescription)
        *errorDescription = playout::couldNotConvertToTime();
    return false;
}

}  // namespace tools
