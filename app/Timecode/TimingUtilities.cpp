#include "TimingUtilities.h"

#include <cmath>

namespace {

// The frame number of a drop-frame label, frames that do not exist moved to the first that does.
double dropFrameSeconds(TimeCodeTime time, double fps) {
    const bool sixty = fps > 59.93 && fps < 59.95;
    const int nominal = sixty ? 60 : 30;
    const int dropCount = sixty ? 4 : 2;
    const int h = time.hours, m = time.minutes, s = time.seconds;
    int f = time.frames;
    if (s == 0 && m % 10 != 0 && f < dropCount) f = dropCount;
    const int totalMinutes = 60 * h + m;
    const int frameNumber = f + nominal * s + 60 * nominal * m + 3600 * nominal * h -
                            dropCount * (totalMinutes - totalMinutes / 10);
    return frameNumber / fps;
}

}  // namespace

double TimingUtilities::secondsWithTimeCodeTime(TimeCodeTime time, double framesPerSecond, bool dropFrame) {
    if (dropFrame) return dropFrameSeconds(time, framesPerSecond);
    return time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.frames / framesPerSecond;
}

TimeCodeRecord TimingUtilities::timeCodeRecordWithSeconds(double seconds, double framesPerSecond, bool dropFrame) {
    TimeCodeRecord record{};
    record.t = TimeCodeTime{};
    if (!(framesPerSecond >= 23.0)) return record;
    const float secs = static_cast<float>(seconds);
    if (!dropFrame) {
        double rest = secs;
        const int h = static_cast<int>(rest / 3600.0);
        rest -= h * 3600.0;
        int m = static_cast<int>(rest / 60.0);
        rest -= m * 60.0;
        int s = static_cast<int>(rest);
        rest -= s;
        int f = static_cast<int>(std::lround(rest * framesPerSecond));
        // A fraction that rounds up to a whole second carries into the seconds, minutes and hours.
        const int wholeFrames = static_cast<int>(std::lround(framesPerSecond));
        int hours = h;
        if (f >= wholeFrames) {
            f = 0;
            if (++s == 60) {
                s = 0;
                if (++m == 60) {
                    m = 0;
                    ++hours;
                }
            }
        }
        record.t.hours = static_cast<std::uint8_t>(hours);
        record.t.minutes = static_cast<std::uint8_t>(m);
        record.t.seconds = static_cast<std::uint8_t>(s);
        record.t.frames = static_cast<std::uint8_t>(f);
        return record;
    }
    long d, e, g, x, p;
    switch (std::lround(framesPerSecond)) {
    case 30: d = 30, e = 2, g = 17982, x = 18, p = 1798; break;
    case 60: d = 60, e = 4, g = 35964, x = 36, p = 3596; break;
    case 24: d = 24, e = 0, g = 14385, x = 1, p = 1438; break;
    default: return record;  // no drop-frame rule for this rate
    }
    // The frame number. At 30 the float seconds serve (exact for every label of a day); at 60 a
    // float's step late in the day is half a frame, so the frame number comes from the seconds
    // as given, at the rate itself, taken down to the frame that holds them (a ten-thousandth of
    // a frame allowed for the seconds' own rounding). From there on all is integers.
    const long n = d == 60 ? static_cast<long>(std::floor(seconds * framesPerSecond + 1e-4))
                           : static_cast<long>(secs * (framesPerSecond + 0.00001));
    // C's division truncates toward zero, also for a negative N mod g - e.
    const long labelled = n + x * (n / g) + e * ((n % g - e) / p);
    const long total = labelled / d;
    record.t.frames = static_cast<std::uint8_t>(labelled % d);
    record.t.seconds = static_cast<std::uint8_t>(total % 60);
    record.t.minutes = static_cast<std::uint8_t>((total / 60) % 60);
    record.t.hours = static_cast<std::uint8_t>((total / 3600) % 24);
    return record;
}

double TimingUtilities::secondsWithTimeCodeString(const QString& text, float framesPerSecond, bool dropFrame) {
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    const int count = static_cast<int>(digits.size());
    if (count == 0 || count > 8) return 0.0;
    // Fields from the right: frames, seconds, minutes, hours, two digits each, the leftmost maybe one.
    int fields[4] = {0, 0, 0, 0};
    int end = count;
    for (int i = 0; i < 4 && end > 0; ++i) {
        const int start = end >= 2 ? end - 2 : 0;
        fields[i] = digits.mid(start, end - start).toInt();
        end = start;
    }
    TimeCodeTime time;
    time.frames = static_cast<std::uint8_t>(fields[0]);
    time.seconds = static_cast<std::uint8_t>(fields[1]);
    time.minutes = static_cast<std::uint8_t>(fields[2]);
    time.hours = static_cast<std::uint8_t>(fields[3]);
    return secondsWithTimeCodeTime(time, framesPerSecond, dropFrame);
}

QString TimingUtilities::stringWithSeconds(double seconds, double framesPerSecond, bool dropFrame) {
    return stringWithTimeCodeTime(timeCodeRecordWithSeconds(seconds, framesPerSecond, dropFrame).t, dropFrame);
}

QString TimingUtilities::stringWithTimeCodeTime(TimeCodeTime time, bool dropFrame) {
    return QString::asprintf(dropFrame ? "%02i:%02i:%02i;%02i" : "%02i:%02i:%02i:%02i", time.hours, time.minutes,
                             time.seconds, time.frames);
}
