// Times of day as HH:MM:SS over a number of seconds since midnight.
#pragma once

#include "CFormatter.h"

class CTimeFormatter : public playout::Formatter {
public:
    // The value is read in single precision and shown 0.4 s early rounded down (59.7 s reads
    // 00:01:00, 59.5 s reads 00:00:59); hours wrap at 24. Anything else, or a number that is not
    // finite, reads 00:00:00.
    QString stringForObjectValue(const QVariant& value) const override;

    // "H:M:S" with up to two digits a field, hours 0 to 23, minutes and seconds 0 to 59; the value is
    // a single-precision number of seconds. Otherwise refused with "Couldn't convert to time".
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;
};

namespace playout {
// The reason the time and countdown formatters give for a refused text, in the user's language.
QString couldNotConvertToTime();
}  // namespace playout
