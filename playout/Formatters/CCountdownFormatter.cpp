/*
 * Turns a number of seconds left into MM:SS text, a colour for that text, and an int read back
 * from typed text. The plain text is built first and the coloured variant reuses it, so both agree
 * on which values show nothing. The colour is chosen from the raw value, not from the nudged
 * seconds that the text shows.
 */
#include "CCountdownFormatter.h"

#include <cmath>
#include <cstdint>

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include "CTimeFormatter.h"

namespace playout {

QColor selectedKnobColor() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

}  // namespace playout

CCountdownFormatter::CCountdownFormatter()
    : _greenColor(QColor::fromRgbF(0.0f, 0.8f, 0.0f, 1.0f)),
      _redColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f)),
      _orangeColor(QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f)),
      _grayColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f)) {}

QString CCountdownFormatter::stringForObjectValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QString();
    const float v = playout::floatValueOf(value);
    if (v == 0.0f || std::isnan(v))
        return QString();
    const float magnitude = std::fabs(v);
    // Only a positive value gets the 0.4 before the one-hour test: 3600 gives 3600 and passes,
    // 3601 becomes "--:--". Infinity stops here too, before the integer casts below.
    const float rounded = v < 0.0f ? std::round(magnitude) : std::round(v + 0.4f);
    if (rounded > 3600.0f)
        return QStringLiteral("--:--");
    const float t = magnitude + 0.4f;
    // Drops whole hours after the nudge: 59.7 becomes 60.1, s is 60 and the text is 01:00.
    const auto s = static_cast<std::int64_t>(t) - 3600 * static_cast<std::int64_t>(t / 3600.0f);
    const auto field = [](std::int64_t f) { return f >= 0 && f <= 59 ? static_cast<int>(f) : 0; };
    return QString::asprintf("%02d:%02d", field(s / 60), field(s % 60));
}

CCountdownFormatter::AttributedString CCountdownFormatter::attributedStringForObjectValue(
    const QVariant& value, const QTextCharFormat& defaultAttributes) const {
    AttributedString result{stringForObjectValue(value), defaultAttributes};
    if (!playout::isNumber(value))
        return result;
    const float x = playout::floatValueOf(value);
    QColor color;
    // The limits apply to the unrounded value, so 9.8 is red although its text reads 00:10.
    if (x <= 0.0f)
        color = playout::selectedKnobColor();
    else if (x < 10.0f)
        color = _redColor;
    else if (x < 30.0f)
        color = _orangeColor;
    else
        color = _greenColor;
    // NaN fails every comparison above and would land on green, so it keeps the default
    // foreground.
    if (!std::isnan(x))
        result.format.setForeground(QBrush(color));
    return result;
}

bool CCountdownFormatter::getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const {
    int seconds = 0;
    if (playout::scanInteger(text, &seconds)) {
        if (value)
            *value = seconds;
        return true;
    }
    if (errorDescription)
        *errorDescription = playout::couldNotConvertToTime();
    return false;
}
