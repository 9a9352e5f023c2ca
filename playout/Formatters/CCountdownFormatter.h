// Time remaining as MM:SS, coloured by how little is left.
#pragma once

#include <QColor>
#include <QTextCharFormat>

#include "CFormatter.h"

class CCountdownFormatter : public playout::Formatter {
public:
    struct AttributedString {
        QString text;
        QTextCharFormat format;
    };

    CCountdownFormatter();

    // Empty for 0 or what is not a number; a negative value shows its magnitude; more than an hour
    // left reads "--:--"; exactly an hour reads 00:00.
    QString stringForObjectValue(const QVariant& value) const override;

    // The same text over `defaultAttributes`, its foreground coloured by the time left: 0 or less the
    // palette's highlight, under 10 s red, under 30 s orange, else green. What is not a number gets
    // the empty text with the default attributes alone.
    AttributedString attributedStringForObjectValue(const QVariant& value,
                                                    const QTextCharFormat& defaultAttributes) const;

    // One integer; otherwise refused with "Couldn't convert to time".
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;

    QColor greenColor() const { return _greenColor; }
    QColor orangeColor() const { return _orangeColor; }
    QColor redColor() const { return _redColor; }
    QColor grayColor() const { return _grayColor; }

private:
    QColor _greenColor;
    QColor _redColor;
    QColor _orangeColor;
    QColor _grayColor;
};

namespace playout {
// The colour of a selected control's knob: the application palette's highlight.
QColor selectedKnobColor();
}  // namespace playout
