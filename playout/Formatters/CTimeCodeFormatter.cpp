/*
 * Converts between seconds and HH:MM:SS:FF at the formatter's frame rate. Showing a value first
 * extracts a double, then splits it into a record, then prints the record; reading goes straight
 * from digits to seconds. The frame rate has to be set before either direction is used, as both
 * count frames with it.
 */
#include "CTimeCodeFormatter.h"

#include <cmath>
#include <cstdlib>

#include <QByteArray>

namespace {

// The number a value answers: a number, or the number that starts a text (0 when none does).
bool doubleValueOf(const QVariant& value, double* result) {
    if (playout::isNumber(value)) {
        *result = value.toDouble();
        return true;
    }
    if (value.metaType().id() == QMetaType::QString) {
        const QByteArray bytes = value.toString().toUtf8();
        *result = std::strtod(bytes.constData(), nullptr);
        return true;
    }
    return false;
}

}  // namespace

void CTimeCodeFormatter::timeToTimeCodeRecord(double seconds, TimeCodeTime* record) const {
    *record = TimeCodeTime{};
    if (!std::isfinite(seconds))
        return;
    // Rounding down, not towards zero, keeps the remainder positive: -1 s gives hour -1 and rest
    // 3599, and the next step wraps the hour to 23.
    const double wholeHours = std::floor(seconds / 3600.0);
    double rest = seconds - wholeHours * 3600.0;  // 0 up to 3600
    double hours = wholeHours - 24.0 * std::floor(wholeHours / 24.0);
    double minutes = std::floor(rest / 60.0);
    rest -= minutes * 60.0;
    double wholeSeconds = std::floor(rest);
    // The nudge lifts a time that falls just short of a frame boundary. At 25 frames, 0.9999995 s
    // gives 25.0000125, hence frame 25, which is carried below into second 1, frame 0.
    double frames = std::floor((rest - wholeSeconds + 0.000001) * _framesPerSecond);
    if (!std::isfinite(frames) || frames < 0.0)
        frames = 0.0;
    // Rounding can leave a remainder of exactly 60 s or 3600 s; the nudge above can reach a whole
    // second's frames. Either carries into the next field.
    if (_framesPerSecond > 0.0 && frames >= _framesPerSecond) {
        frames = 0.0;
        wholeSeconds += 1.0;
    }
    // The carries run from the smallest field up, since each one can fill the next.
    if (wholeSeconds >= 60.0) {
        wholeSeconds -= 60.0;
        minutes += 1.0;
    }
    if (minutes >= 60.0) {
        minutes -= 60.0;
        hours += 1.0;
    }
    if (hours >= 24.0)
        hours -= 24.0;
    record->hours = static_cast<std::uint8_t>(hours);
    record->minutes = static_cast<std::uint8_t>(minutes);
    record->seconds = static_cast<std::uint8_t>(wholeSeconds);
    // The cap keeps a very high frame rate within the 8-bit field.
    record->frames = static_cast<std::uint8_t>(std::fmin(frames, 255.0));
}

QString CTimeCodeFormatter::stringForObjectValue(const QVariant& value) const {
    double seconds = 0.0;
    if (!doubleValueOf(value, &seconds))
        return QStringLiteral("00:00:00:00");
    TimeCodeTime record;
    timeToTimeCodeRecord(seconds, &record);
    return QString::asprintf("%02d:%02d:%02d:%02d", record.hours, record.minutes, record.seconds,
                             record.frames);
}

bool CTimeCodeFormatter::getObjectValue(QVariant* value, const QString& text, QString*) const {
    QString digits;
    for (const QChar c : text) {
        // Digits of other scripts count too and are rewritten as ASCII for toInt.
        if (c.category() == QChar::Number_DecimalDigit)
            digits.append(QChar(u'0' + c.digitValue()));
    }
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    digits = digits.rightJustified(8, u'0');
    const auto pair = [&](int at) { return digits.mid(at, 2).toInt(); };
    // At 25 frames, 01020304 gives 4/25 + 3 + 120 + 3600 = 3723.16 s.
    const double seconds = pair(6) / _framesPerSecond + pair(4) + 60.0 * pair(2) + 3600.0 * pair(0);
    if (value)
        *value = seconds;
    return true;
}
