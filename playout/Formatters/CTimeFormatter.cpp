/*
 * Shows seconds as a 24-hour clock time and reads such a time back as a float. Both the text and
 * the refusal reason work without any state in the formatter.
 */
#include "CTimeFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <QByteArray>
#include <QCoreApplication>

namespace playout {

QString couldNotConvertToTime() {
    return QCoreApplication::translate("CTimeFormatter", "Couldn't convert to time");
}

}  // namespace playout

namespace {

// A field shown only while it is a valid minute or second.
int clockField(std::int64_t field) {
    // Negative times leave negative remainders, which are shown as 0: -5 s reads 00:00:00.
    return field >= 0 && field <= 59 ? static_cast<int>(field) : 0;
}

}  // namespace

QString CTimeFormatter::stringForObjectValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QStringLiteral("00:00:00");
    const float t = playout::floatValueOf(value) + 0.4f;
    // A number too large to count in whole seconds reads as not a time.
    if (!std::isfinite(t) || std::fabs(t) > 1e12f)
        return QStringLiteral("00:00:00");
    const auto wholeHours = static_cast<std::int64_t>(t / 3600.0f);
    std::int64_t hours = wholeHours % 24;
    if (hours < 0)
        hours = 0;
    // Subtracts the unwrapped hours, since the wrapped ones would leave whole days in the
    // remainder. For 90000 s that is 25 hours, so s is 0 and the text 01:00:00.
    const std::int64_t s = static_cast<std::int64_t>(t) - 3600 * wholeHours;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hours), clockField(s / 60),
                             clockField(s % 60));
}

bool CTimeFormatter::getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const {
    const QByteArray bytes = text.toUtf8();
    int hours = 0, minutes = 0, seconds = 0;
    // All three fields must be read, so "12:30" is refused. "%2d" accepts a sign, hence the tests
    // against 0; "1:2:3" gives 3723.
    if (std::sscanf(bytes.constData(), "%2d:%2d:%2d", &hours, &minutes, &seconds) == 3 && hours >= 0 &&
        hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59) {
        if (value)
            *value = static_cast<float>(hours * 3600 + minutes * 60 + seconds);
        return true;
    }
    if (errorDescription)
        *errorDescription = playout::couldNotConvertToTime();
    return false;
}
