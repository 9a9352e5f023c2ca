/*
 * Holds the number test and the conversions that the formatters build on. Callers ask isNumber
 * first, since the conversions do not report a value of the wrong kind.
 */
#include "CFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QByteArray>
#include <QMetaType>

namespace playout {

bool isNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

float floatValueOf(const QVariant& value) {
    return value.toFloat();
}

long long integerValueOf(const QVariant& value) {
    const int type = value.metaType().id();
    // Integer types skip the detour through double, which holds whole numbers exactly only up to
    // 2^53.
    if (type != QMetaType::Double && type != QMetaType::Float)
        return value.toLongLong();
    const double number = std::trunc(value.toDouble());
    // The limit lies just below 2^63, about 9.22e18, so the cast that follows stays in range.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<long long>(number);
}

bool scanInteger(const QString& text, int* result) {
    const QByteArray bytes = text.toUtf8();
    const char* start = bytes.constData();
    char* end = nullptr;
    const long long read = std::strtoll(start, &end, 10);
    // An untouched end pointer tells a text without a number from one that reads 0.
    if (end == start)
        return false;
    // Beyond the range of an int the nearest end of the range is taken, as strtol does for long.
    *result = static_cast<int>(std::clamp<long long>(read, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
    return true;
}

}  // namespace playout
