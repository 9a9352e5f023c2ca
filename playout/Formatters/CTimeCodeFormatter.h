// Timecodes as HH:MM:SS:FF over a number of seconds (double) at a settable frame rate.
#pragma once

#include <cstdint>

#include "CFormatter.h"

// Hours, minutes, seconds, frames.
struct TimeCodeTime {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
};

class CTimeCodeFormatter : public playout::Formatter {
public:
    void setFramesPerSecond(double framesPerSecond) { _framesPerSecond = framesPerSecond; }
    double framesPerSecond() const { return _framesPerSecond; }

    // Kept for the windows that set it; the text does not depend on it.
    void setDisplayZero(bool displayZero) { _displayZero = displayZero; }
    bool displayZero() const { return _displayZero; }

    // The time of day on a 24-hour clock: whole hours wrap at 24, and a negative time counts back
    // from midnight (-1 s is 23:59:59:00), so the record is always a valid timecode. A time within a
    // millionth of a second below a frame boundary reads as that frame; at the end of a second it
    // carries into the next second. A time that is not finite reads as 00:00:00:00.
    void timeToTimeCodeRecord(double seconds, TimeCodeTime* record) const;

    // A value that answers no number (a number, or text that starts with one) reads 00:00:00:00.
    QString stringForObjectValue(const QVariant& value) const override;

    // Only the decimal digits count, read from the right as frames, seconds, minutes and hours, two
    // digits each (1:02:03:04 and 1020304 are the same). No digits, or more than eight: refused.
    bool getObjectValue(QVariant* value, const QString& text, QString* errorDescription) const override;

private:
    double _framesPerSecond = 25.0;
    bool _displayZero = true;
};
