// The base of the text formatters that the windows' fields and table cells use: a value shown as
// text and text read back into a value, with an optional reason when the text is refused.
#pragma once

#include <QString>
#include <QVariant>

namespace playout {

class Formatter {
public:
    virtual ~Formatter() = default;

    virtual QString stringForObjectValue(const QVariant& value) const = 0;

    // Reads `text` into `*value`. On refusal returns false, leaves `*value` alone and, where the
    // formatter has one, puts the reason into `*errorDescription` (either pointer may be null).
    virtual bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const = 0;
};

// True for a value that holds a number (booleans count, as they do for the preferences); text does not.
bool isNumber(const QVariant& value);

// The number held by `value` in single precision; call only when isNumber(value).
float floatValueOf(const QVariant& value);

// The whole-number part of the number held by `value` (a fraction is dropped); call only when
// isNumber(value). Numbers beyond the 64-bit range, and not finite ones, give 0.
long long integerValueOf(const QVariant& value);

// The value for a text field that reads one integer the way "%d" does: leading white space, an
// optional sign, digits; the rest of the text is ignored. False when no integer starts the text.
bool scanInteger(const QString& text, int* result);

}  // namespace playout
