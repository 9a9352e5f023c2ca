#pragma once
// Corvane Tools' durations and times of day as "HH:MM:SS" over a number of seconds; the log
// analyzer and the schedule rows show every duration, total and offset through it.
#include "CFormatter.h"

namespace tools {

class CTimeFormatter : public playout::Formatter {
public:
    // A number read in single precision: exactly -1 is "unknown value" (a duration without an
    // end); otherwise shown 0.4 s late and rounded down (59.7 s reads 00:01:00, 59.5 s reads
    // 00:00:59), hours wrapped at 24, every other negative value 00:00:00. Anything but a number,
    // or a number too large to count in seconds, reads 00:00:00.
    QString stringForObjectValue(const QVariant& value) const override;

    // Sums and offsets: two spaces, then the magnitudes of unwrapped hours, minutes and seconds
    // (-3725 reads "  01:02:05", 25 hours "  25:00:00"); no rounding. Anything but a number reads
    // "00:00:00" without the spaces.
    QString stringForObjectValueWithIncreaseHours(const QVariant& value) const;

    // ASCII "H:M:S", up to two digits a field, hours 0 to 23, minutes and seconds 0 to 59: a
    // single-precision number of seconds. Otherwise refused with "Couldn't convert to time".
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;
};

}  // namespace tools
