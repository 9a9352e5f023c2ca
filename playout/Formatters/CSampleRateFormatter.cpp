#include "CSampleRateFormatter.h"

#include <cstdint>
#include <cstdio>

QString CSampleRateFormatter::stringForObjectValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QStringLiteral("?");
    // An unsigned reading of the value: a fraction is dropped and a negative count wraps, as an
    // unsigned 32-bit conversion of an integer does.
    const auto rate = static_cast<std::uint32_t>(playout::integerValueOf(value));
    // The C library's rounding of the kilohertz to a whole number (half to even: 2500 reads 2 kHz).
    char text[32];
    std::snprintf(text, sizeof text, "%.0f kHz", rate / 1000.0);
    return QString::fromLatin1(text);
}

bool CSampleRateFormatter::getObjectValue(QVariant*, const QString&, QString*) const {
    return false;
}
