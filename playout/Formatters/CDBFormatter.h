// Linear gains shown in decibels.
#pragma once

#include "CFormatter.h"

class CDBFormatter : public playout::Formatter {
public:
    // 20 log10 of the gain rounded to a whole number, "%.0f dB"; a gain of 0 (or what is not a
    // number) reads "-∞ dB". A negative gain is a level of its magnitude with the phase inverted and
    // reads as that magnitude. The minus sign is the hyphen-minus that the negative levels carry, and
    // a level that rounds to zero reads "0 dB", never "-0 dB".
    QString stringForObjectValue(const QVariant& value) const override;

    // Every text gives the gain 0 (single precision).
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;
};
