/*
 * Checks the conversions between seconds, frame numbers, timecodes, clock texts and XML dates.
 * Most tests run a table of inputs against fixed results, with SCOPED_TRACE naming the failing
 * row. The drop-frame arithmetic is also swept over long ranges against libavutil. The functions
 * are called directly, and no state passes from one test to another.
 */
#include "Formatters/CTimeFormatter.h"
#include "Formatters/VideoFormat.h"
#include "Shell/XMLDateFormatter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <QVariant>

#include <cmath>
#include <limits>

namespace {

using tools::CTimeFormatter;
using tools::VideoFormat;

TEST(ToolsTimeFormatter, Text)
{
    struct Case {
        QVariant value;
        const char* text;
        const char* unwrapped;
    };
    // Each row is formatted twice. The first text wraps at 24 hours and turns negatives into zero,
    // except that exactly -1 reads "unknown value". The second starts with two blanks, uses the
    // magnitude and lets the hours grow, so 25 * 3600 gives "01:00:00" and "  25:00:00". The two
    // also differ on fractions: 59.7 becomes a full minute in the first but stays at 59 in the
    // second. Values that aren't numbers, a string included, give plain zeros without the blanks.
    const Case cases[] = {
        {QVariant(-1.0), "unknown value", "  00:00:01"},
        {QVariant(-1.5), "00:00:00", "  00:00:01"},
        {QVariant(0), "00:00:00", "  00:00:00"},
        {QVariant(59.5), "00:00:59", "  00:00:59"},
        {QVariant(59.7), "00:01:00", "  00:00:59"},
        {QVariant(3723), "01:02:03", "  01:02:03"},
        {QVariant(86399.0), "23:59:59", "  23:59:59"},
        {QVariant(25 * 3600), "01:00:00", "  25:00:00"},
        {QVariant(-65), "00:00:00", "  00:01:05"},
        {QVariant(-3725), "00:00:00", "  01:02:05"},
        {QVariant(true), "00:00:01", "  00:00:01"},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), "00:00:00", "  00:00:00"},
        {QVariant(std::numeric_limits<double>::infinity()), "00:00:00", "  00:00:00"},
        {QVariant(1e30), "00:00:00", "  00:00:00"},
        {QVariant(QStringLiteral("12")), "00:00:00", "00:00:00"},
        {QVariant(), "00:00:00", "00:00:00"},
    };
    const CTimeFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(formatter.stringForObjectValue(c.value), QString::fromLatin1(c.text));
        EXPECT_EQ(formatter.stringForObjectValueWithIncreaseHours(c.value), QString::fromLatin1(c.unwrapped));
    }
}

TEST(ToolsTimeFormatter, Parsing)
{
    struct Case {
        QString text;
        bool accepted;
        float seconds;
    };
    // All three fields are required, with hours up to 23 and minutes and seconds up to 59; one
    // digit per field is enough. A leading blank and trailing ASCII text are tolerated, but a
    // non-ASCII character causes refusal, even after a complete time.
    const Case cases[] = {
        {QStringLiteral("23:59:59"), true, 86399.0f},
        {QStringLiteral("00:00:00"), true, 0.0f},
        {QStringLiteral("1:2:3"), true, 3723.0f},
        {QStringLiteral(" 1:02:03 and more"), true, 3723.0f},
        {QStringLiteral("24:00:00"), false, 0},
        {QStringLiteral("12:60:00"), false, 0},
        {QStringLiteral("12:00:60"), false, 0},
        {QStringLiteral("-1:00:00"), false, 0},
        {QStringLiteral("12:30"), false, 0},
        {QStringLiteral("123:00:00"), false, 0},
        {QStringLiteral(""), false, 0},
        {QString::fromUtf8("12:30:00\u00e9"), false, 0},
        {QString::fromUtf8("\u0661:02:03"), false, 0},
    };
    const CTimeFormatter formatter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Filled beforehand so that a refused text can be seen to leave the value alone, and an
        // accepted one to clear the error.
        QVariant value(QStringLiteral("untouched"));
        QString error(QStringLiteral("untouched"));
        ASSERT_EQ(formatter.getObjectValue(&value, c.text, &error), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value.metaType().id(), QMetaType::Float);
            EXPECT_EQ(value.toFloat(), c.seconds);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));
            EXPECT_EQ(error, QStringLiteral("Couldn't convert to time"));
        }
    }
    // Both output pointers may be null, which makes the call a pure check of the text.
    EXPECT_TRUE(formatter.getObjectValue(nullptr, QStringLiteral("01:00:00"), nullptr));
    EXPECT_FALSE(formatter.getObjectValue(nullptr, QStringLiteral("x"), nullptr));
}

TEST(ToolsVideoFormat, DropFrameExamples)
{
    // 600 * 29.97 is 17982 and 60 * 29.97 is 1798.2, cut to 1798.
    EXPECT_EQ(VideoFormat::frameNumberWithDurationInSeconds(600, 29.97, true), 17982);
    EXPECT_EQ(VideoFormat::frameNumberWithDurationInSeconds(60, 29.97, true), 1798);
    EXPECT_EQ(VideoFormat::frameNumberWithDurationInSeconds(600, 59.94, true), 35964);
    EXPECT_EQ(VideoFormat::frameNumberWithDurationInSeconds(60, 59.94, true), 3596);
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(600, 29.97, true), QStringLiteral("00:10:00;00"));
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(60, 29.97, true), QStringLiteral("00:00:59;28"));
    // 61 s is frame 1828. One minute has passed, so two numbers were skipped: 1828 + 2 is 1830, or
    // 61 * 30, which reads 00:01:01;00. The tenth minute skips nothing, which is why 600 s lands
    // exactly on 00:10:00;00.
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(61, 29.97, true), QStringLiteral("00:01:01;00"));
    // 3661.5 * 25 is 91537.5; the half frame is cut, leaving frame 12 of the second.
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(3661.5, 25, false), QStringLiteral("01:01:01:12"));
    // Hours wrap at 24, and a rate of zero below gives an all-zero text instead of a division.
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(25 * 3600 + 1, 25, false), QStringLiteral("01:00:01:00"));
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(1, 0, false), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(VideoFormat::durationTimeCodeStringWithBetween(10, 3671.5, 25, false), QStringLiteral("01:01:01:12"));
    EXPECT_EQ(VideoFormat::durationInSecondsWithFrameNumber(25 * 3723 + 4, 25, false), 3723.16);
}

// At a rate whose second is not a multiple of 30 frames, no frame numbers are dropped: the drop
// flag gives what no flag gives, the separator included.
TEST(ToolsVideoFormat, DropFlagChangesNothingOffMultiplesOf30)
{
    for (const double rate : {25.0, 24.0, 23.976, 50.0}) {
        // The times fall just before, on and after minute changes, where skipped numbers would
        // show.
        for (const double seconds : {0.0, 59.96, 60.0, 600.0, 3599.5, 7322.2}) {
            SCOPED_TRACE(testing::Message() << rate << " fps, " << seconds << " s");
            const std::int64_t n = VideoFormat::frameNumberWithDurationInSeconds(seconds, rate, true);
            EXPECT_EQ(n, VideoFormat::frameNumberWithDurationInSeconds(seconds, rate, false));
            EXPECT_EQ(VideoFormat::modifiedFrameNumberWithFrameNumber(n, rate, true), n);
            EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(seconds, rate, true),
                      VideoFormat::timeCodeStringWithSeconds(seconds, rate, false));
        }
    }
    EXPECT_EQ(VideoFormat::timeCodeStringWithSeconds(60, 25, true), QStringLiteral("00:01:00:00"));
}

// libavutil's drop-frame arithmetic is the oracle: the frame number, and the text of the timecode.
TEST(ToolsVideoFormat, MatchesLibavutil)
{
    struct Rate {
        double rate;
        AVRational rational;
    };
    for (const Rate& r : {Rate{29.97, {30000, 1001}}, Rate{59.94, {60000, 1001}}}) {
        SCOPED_TRACE(r.rate);
        // libavutil takes a whole nominal rate, so 29.97 becomes 30 and 59.94 becomes 60.
        const int fps = static_cast<int>(std::ceil(r.rate));
        for (int n = 0; n <= 1000000; ++n) {
            const auto expected = av_timecode_adjust_ntsc_framenum2(n, fps);
            if (VideoFormat::modifiedFrameNumberWithFrameNumber(n, r.rate, true) != expected) {
                ADD_FAILURE() << "frame " << n << ": " << VideoFormat::modifiedFrameNumberWithFrameNumber(n, r.rate, true)
                              << " against " << expected;
                // Stops at the first mismatch, so that one error doesn't report up to a million
                // failures.
                break;
            }
        }
        AVTimecode tc;
        ASSERT_EQ(av_timecode_init(&tc, r.rational, AV_TIMECODE_FLAG_DROPFRAME | AV_TIMECODE_FLAG_24HOURSMAX, 0,
                                   nullptr),
                  0);
        char text[AV_TIMECODE_STR_SIZE];
        for (double seconds = 0; seconds < 30000; seconds += 0.37) {
            // The unadjusted frame number goes to libavutil, because av_timecode_make_string does
            // its own drop-frame adjustment when the flag is set. As the number comes from
            // VideoFormat, this loop checks the step from frames to text, not the one from seconds
            // to frames.
            const auto n = VideoFormat::frameNumberWithDurationInSeconds(seconds, r.rate, true);
            const QString expected = QString::fromLatin1(av_timecode_make_string(&tc, text, static_cast<int>(n)));
            if (VideoFormat::timeCodeStringWithSeconds(seconds, r.rate, true) != expected) {
                ADD_FAILURE() << seconds << " s: " << VideoFormat::timeCodeStringWithSeconds(seconds, r.rate, true).toStdString()
                              << " against " << expected.toStdString();
                break;
            }
        }
    }
}

TEST(ToolsVideoFormat, DigitsOfTheText)
{
    struct Case {
        const char* text;
        std::int64_t frames;
        double seconds;
    };
    // Separators are ignored and the digits are taken in pairs from the right: frames, seconds,
    // minutes, hours. "1:05" is therefore 1 s and 5 frames, 30 in all or 1.2 s, while "1.2" is
    // simply 12 frames. More than eight digits, or none, gives 0.
    const Case cases[] = {
        {"01:02:03:04", 3723 * 25 + 4, 3723.16},
        {"01;02;03;04", 3723 * 25 + 4, 3723.16},
        {"1.2", 12, 0.48},
        {"7", 7, 0.28},
        {"1:05", 25 + 5, 1.2},
        {"12:05", 12 * 25 + 5, 12.2},
        {"2:00:00", 120 * 25, 120},
        {"10:00:00", 600 * 25, 600},
        {"1:00:00:00", 3600 * 25, 3600},
        {"123456789", 0, 0},
        {"no digits", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VideoFormat::frameNumberWithString(QString::fromLatin1(c.text), 25, true), c.frames);
        EXPECT_DOUBLE_EQ(VideoFormat::durationInSecondsWithString(QString::fromLatin1(c.text), 25, false), c.seconds);
    }
}

TEST(ToolsXMLDateFormatter, FormatsAndParsesInItsZone)
{
    const tools::XMLDateFormatter formatter(QTimeZone(QByteArrayLiteral("Europe/Paris")));
    // Paris is two hours ahead of UTC in July, so 09:05:07 UTC is written as 11:05:07.
    const QDateTime summer(QDate(2026, 7, 14), QTime(9, 5, 7), QTimeZone::utc());
    EXPECT_EQ(formatter.XMLStringWithDate(summer), QStringLiteral("2026-07-14 11:05:07"));
    const auto back = formatter.dateWithXMLString(QStringLiteral("2026-07-14 11:05:07"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toSecsSinceEpoch(), summer.toSecsSinceEpoch());
    EXPECT_EQ(formatter.XMLStringWithDate(QDateTime()), QString());

    // Parsing is strict: the separator, the seconds, the four-digit year and a real calendar date
    // are all required, and blanks around the text aren't trimmed. Hour 24 is refused too, and so
    // is a non-ASCII digit below.
    for (const char* text : {"2026-07-14T11:05:07", "2026-07-14 11:05", "2026-13-01 00:00:00", "2026-02-30 00:00:00",
                             "2026-07-14 24:00:00", " 2026-07-14 11:05:07", "2026-07-14 11:05:07 ", "26-07-14 11:05:07",
                             "", "yesterday"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(formatter.dateWithXMLString(QString::fromLatin1(text)).has_value());
    }
    EXPECT_FALSE(formatter.dateWithXMLString(QString::fromUtf8("\u0662026-07-14 11:05:07")).has_value());
}

}  // namespace
