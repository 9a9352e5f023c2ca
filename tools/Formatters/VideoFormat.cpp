/*
 * Converts between times in seconds, frame counts and timecode text. A time first becomes a count
 * of frames, then, for drop-frame, the skipped numbers are added back to give the timecode number,
 * and that number is split into fields by the nominal whole rate. Parsing goes the other way, from
 * the digits of a text to fields and then to frames or seconds. Everything is computed from the
 * arguments, with no stored state. A nominal rate of 0 marks an unusable rate and has to be caught
 * before any division by it.
 */
#include "VideoFormat.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tools {

namespace {

// Above this a rate is not taken as one: its timecode is all zeros.
constexpr double kHighestFrameRate = 1e6;

// The integer part of a double, saturated to the 64-bit range; NaN is 0.
std::int64_t integerPart(double value)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
    // first. The upper limit is rounded to 2^63 as a double, the first value that no longer fits,
    // hence ">=".
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    // Rounds towards minus infinity where C++ rounds towards zero: -1 by 25 gives q = 0 with a
    // remainder, so the result is -1. The divisor must not be 0; the callers see to that.
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t floorModulo(std::int64_t a, std::int64_t b)
{
    // Partner of floorDivide: the result takes the sign of the divisor, so -1 by 25 gives 24 and a
    // field is not negative.
    const std::int64_t r = a % b;
    return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

// "HH:MM:SS:FF" (";" before the frames where they are dropped), hours wrapped at 24.
QString timecodeText(std::uint64_t hours, std::uint64_t minutes, std::uint64_t seconds, std::uint64_t frames,
                     bool dropSeparator)
{
    return QString::asprintf("%02llu:%02llu:%02llu%s%02llu", static_cast<unsigned long long>(hours),
                             static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                             dropSeparator ? ";" : ":", static_cast<unsigned long long>(frames));
}

// A timecode frame number as text; before 0 the clock counts back from midnight.
QString signedTimecodeText(std::int64_t frameNumber, std::int64_t framesPerSecond, bool dropSeparator)
{
    // Without a usable rate there is nothing to divide by, so the text is all zeros.
    if (framesPerSecond == 0)
        return timecodeText(0, 0, 0, 0, dropSeparator);
    // Frame -1 at 25 gives second -1, then hour -1 wrapped to 23, minute 59, second 59 and frame
    // 24: "23:59:59:24".
    const std::int64_t wholeSeconds = floorDivide(frameNumber, framesPerSecond);
    return timecodeText(static_cast<std::uint64_t>(floorModulo(floorDivide(wholeSeconds, 3600), 24)),
                        static_cast<std::uint64_t>(floorModulo(floorDivide(wholeSeconds, 60), 60)),
                        static_cast<std::uint64_t>(floorModulo(wholeSeconds, 60)),
                        static_cast<std::uint64_t>(floorModulo(frameNumber, framesPerSecond)), dropSeparator);
}

// A span of timecode frame numbers as text.
QString unsignedTimecodeText(std::uint64_t frameNumber, std::uint64_t framesPerSecond, bool dropSeparator)
{
    if (framesPerSecond == 0)
        return timecodeText(0, 0, 0, 0, dropSeparator);
    // Plain unsigned division is enough here, because the span has already been made unsigned by
    // the caller.
    const std::uint64_t wholeSeconds = frameNumber / framesPerSecond;
    return timecodeText((wholeSeconds / 3600) % 24, (wholeSeconds / 60) % 60, wholeSeconds % 60,
                        frameNumber % framesPerSecond, dropSeparator);
}

// The timecode frame number of a time.
std::int64_t timecodeFrameOf(double seconds, double frameRate, bool dropFrame)
{
    // Two steps: the count of frames that really pass, then the number that timecode shows for
    // that count. Both take the raw flag, as each checks for itself whether the rate drops frames.
    const std::int64_t n = VideoFormat::frameNumberWithDurationInSeconds(seconds, frameRate, dropFrame);
    return VideoFormat::modifiedFrameNumberWithFrameNumber(n, frameRate, dropFrame);
}

std::int64_t saturatedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

struct TimecodeFields {
    std::int64_t hours = 0, minutes = 0, seconds = 0, frames = 0;
};

// The digits of the text split by their count.
TimecodeFields fieldsOfDigits(const QString& text)
{
    // Separators are ignored, so leading zeros matter: "1:02:03" is five digits and gives 1
    // minute, 2 seconds and 3 frames, while "1:2:3" is three digits and gives 1 second and 23
    // frames.
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    const auto part = [&digits](qsizetype from, qsizetype count) {
        return static_cast<std::int64_t>(digits.mid(from, count).toLongLong());
    };
    TimecodeFields f;
    // Fields fill from the right, frames first. They are not range-checked, so "99" means 99
    // frames; an empty text or more than eight digits leaves all fields 0.
    switch (digits.size()) {
    case 1: f.frames = part(0, 1); break;
    case 2: f.frames = part(0, 2); break;
    case 3: f.seconds = part(0, 1); f.frames = part(1, 2); break;
    case 4: f.seconds = part(0, 2); f.frames = part(2, 2); break;
    case 5: f.minutes = part(0, 1); f.seconds = part(1, 2); f.frames = part(3, 2); break;
    case 6: f.minutes = part(0, 2); f.seconds = part(2, 2); f.frames = part(4, 2); break;
    case 7: f.hours = part(0, 1); f.minutes = part(1, 2); f.seconds = part(3, 2); f.frames = part(5, 2); break;
    case 8: f.hours = part(0, 2); f.minutes = part(2, 2); f.seconds = part(4, 2); f.frames = part(6, 2); break;
    default: break;
    }
    return f;
}

double secondsOf(const TimecodeFields& f)
{
    return static_cast<double>(f.seconds + 60 * f.minutes + 3600 * f.hours);
}

}  // namespace

std::int64_t VideoFormat::nominalFramesPerSecond(double frameRate)
{
    // The range test comes before rounding, so callers can take 0 as "no usable rate" and need no
    // checks of their own for NaN or infinity.
    if (!std::isfinite(frameRate) || frameRate <= 0 || frameRate > kHighestFrameRate)
        return 0;
    return integerPart(std::ceil(frameRate));
}

std::int64_t VideoFormat::droppedFramesPerMinute(double frameRate)
{
    const std::int64_t n = nominalFramesPerSecond(frameRate);
    // Rates of 29.97 and 59.94 have N = 30 and 60 and so drop 2 and 4. Only N is looked at, so
    // exactly 30 gives 2 as well, while 25 gives 0.
    return n > 0 && n % 30 == 0 ? 2 * n / 30 : 0;
}

std::int64_t VideoFormat::frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame)
{
    // The small addition lifts a time that floating-point error left just under a frame or second
    // boundary; without it the truncation below would lose a frame.
    const double t = seconds + 0.0001;
    const double whole = std::floor(t);
    // Floor keeps the fraction counting forwards for negative times: -0.5 s at 25 has whole = -1
    // and 12 frames, so n = -25 + 12 = -13.
    const double hours = std::floor(t / 3600.0);
    const double minutes = std::floor((t - 3600.0 * hours) / 60.0);
    const double inMinute = t - 3600.0 * hours - 60.0 * minutes;
    const double fraction = inMinute - std::floor(inMinute);
    const std::int64_t perSecond = nominalFramesPerSecond(frameRate);
    // Whole seconds count N frames each, but the fraction is scaled by the true rate.
    // durationInSecondsWithFrameNumber divides by the true rate to match.
    double n = static_cast<double>(perSecond) * whole + std::trunc(fraction * frameRate);
    const std::int64_t drop = droppedFramesPerMinute(frameRate);
    if (dropFrame && drop != 0) {
        const double wholeMinutes = 60.0 * hours + minutes;
        // Each minute drops frames except every tenth: at 29.97, 60 s gives 1800 - 2 x (1 - 0) =
        // 1798, and 600 s gives 18000 - 2 x (10 - 1) = 17982.
        n -= static_cast<double>(drop) * (wholeMinutes - std::floor(wholeMinutes / 10.0));
    }
    // A NaN or infinite time has turned n into NaN by now, which becomes 0.
    return integerPart(n);
}

std::int64_t VideoFormat::modifiedFrameNumberWithFrameNumber(std::int64_t frameNumber, double frameRate,
                                                             bool dropFrame)
{
    const std::int64_t drop = droppedFramesPerMinute(frameRate);
    if (!dropFrame || drop == 0)
        return frameNumber;
    // At 29.97 these are 17982 and 1798. Neither can be 0 once drop is known to be non-zero, so
    // the divisions below hold.
    const std::int64_t tenMinutes = frameNumberWithDurationInSeconds(600.0, frameRate, true);
    const std::int64_t oneMinute = frameNumberWithDurationInSeconds(60.0, frameRate, true);
    const std::int64_t d = floorDivide(frameNumber, tenMinutes);
    const std::int64_t r = floorModulo(frameNumber, tenMinutes);
    // The first minute of each ten drops nothing and is longer by drop frames, so these are taken
    // off before counting minutes. At 29.97 frame 1799 stays 1799, while 1800 gives 1798 / 1798 =
    // 1 and becomes 1802, shown as 00:01:00;02.
    const std::int64_t intoMinutes = r - drop > 0 ? r - drop : 0;
    return saturatedAdd(frameNumber, 9 * drop * d + drop * (intoMinutes / oneMinute));
}

double VideoFormat::durationInSecondsWithFrameNumber(std::int64_t frameNumber, double frameRate, bool dropFrame)
{
    const std::int64_t perSecond = nominalFramesPerSecond(frameRate);
    if (perSecond == 0)
        return 0.0;
    const std::int64_t modified = modifiedFrameNumberWithFrameNumber(frameNumber, frameRate, dropFrame);
    // At 29.97 with drop, frame 1800 becomes 1802, which is 60 s plus 2 / 29.97, about 60.067 s.
    return static_cast<double>(floorDivide(modified, perSecond)) +
           static_cast<double>(floorModulo(modified, perSecond)) / frameRate;
}

QString VideoFormat::timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame)
{
    // The separator follows what is really dropped, not the flag alone, so 25 frames per second
    // keeps ":".
    const bool drops = dropFrame && droppedFramesPerMinute(frameRate) != 0;
    return signedTimecodeText(timecodeFrameOf(seconds, frameRate, dropFrame), nominalFramesPerSecond(frameRate),
                              drops);
}

QString VideoFormat::durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                       double frameRate, bool dropFrame)
{
    const bool drops = dropFrame && droppedFramesPerMinute(frameRate) != 0;
    // Each end is turned into its timecode number before subtracting. From 10 s to 12.5 s at 25
    // the numbers are 250 and 312, and the span of 62 reads 00:00:02:12.
    const std::int64_t first = timecodeFrameOf(firstTimeInSeconds, frameRate, dropFrame);
    const std::int64_t second = timecodeFrameOf(secondTimeInSeconds, frameRate, dropFrame);
    // A span that runs backwards wraps round, as an unsigned difference does.
    const std::uint64_t span = static_cast<std::uint64_t>(second) - static_cast<std::uint64_t>(first);
    return unsignedTimecodeText(span, static_cast<std::uint64_t>(nominalFramesPerSecond(frameRate)), drops);
}

std::int64_t VideoFormat::frameNumberWithString(const QString& text, double framesPerSecond, bool)
{
    const TimecodeFields f = fieldsOfDigits(text);
    // The given rate is used as it is, not rounded up: "10:05" at 25 gives 5 + 250 = 255. A NaN
    // rate gives 0.
    return integerPart(static_cast<double>(f.frames) + framesPerSecond * secondsOf(f));
}

double VideoFormat::durationInSecondsWithString(const QString& text, double framesPerSecond, bool)
{
    const TimecodeFields f = fieldsOfDigits(text);
    // Without a rate the frames count for nothing.
    const bool hasRate = std::isfinite(framesPerSecond) && framesPerSecond > 0;
    // Guards the division: "10:05" at 25 gives 0.2 + 10 = 10.2 s, and without a usable rate 10 s.
    const double frames = hasRate ? static_cast<double>(f.frames) / framesPerSecond : 0.0;
    return frames + secondsOf(f);
}

}  // namespace tools
