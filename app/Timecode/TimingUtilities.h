#pragma once
// Conversions between SMPTE timecode and seconds, with the drop-frame rules of 29.97 and 59.94, and
// timecode text.
#include <QString>

#include <cstdint>

struct TimeCodeTime {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;
};

union TimeCodeRecord {
    TimeCodeTime t;
    std::int32_t c;  // the frame-counter form
};

class TimingUtilities {
public:
    TimingUtilities() = delete;

    static double secondsWithTimeCodeTime(TimeCodeTime time, double framesPerSecond, bool dropFrame);
    static TimeCodeRecord timeCodeRecordWithSeconds(double seconds, double framesPerSecond, bool dropFrame);
    static double secondsWithTimeCodeString(const QString& text, float framesPerSecond, bool dropFrame);
    static QString stringWithSeconds(double seconds, double framesPerSecond, bool dropFrame);
    static QString stringWithTimeCodeTime(TimeCodeTime time, bool dropFrame);
};
