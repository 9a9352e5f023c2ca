// Sample rates in whole kilohertz: 44100 reads "44 kHz", 48000 reads "48 kHz".
#pragma once

#include "CFormatter.h"

class CSampleRateFormatter : public playout::Formatter {
public:
    // "?" for what is not a number. The rate is taken as an unsigned 32-bit count of samples.
    QString stringForObjectValue(const QVariant& value) const override;

    // The field is shown, never edited: every text is refused.
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;
};
