/*
 * Checks the TimingUtilities conversions between time code fields, seconds and text, with and
 * without drop-frame. Tables pin the edge cases, and one test walks through the drop-frame labels
 * of a whole day in both directions. Where CORVANE_HAVE_LTC is set, libltc serves there as a
 * second counter to compare with. Many expected times are written as a frame number divided by the
 * rate, so the frame count behind them stays visible.
 */
#include "TimingUtilities.h"

#include <gtest/gtest.h>

#if CORVANE_HAVE_LTC
#include <ltc.h>
#endif

#include <cmath>
#include <cstring>

namespace {

// The casts narrow silently, so arguments must fit into 0 to 255.
TimeCodeTime tc(int h, int m, int s, int f) {
    return TimeCodeTime{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s),
                        static_cast<std::uint8_t>(f)};
}

QString text(TimeCodeTime t) { return TimingUtilities::stringWithTimeCodeTime(t, false); }

// The exact NTSC rate, for which 29.97 is a rounded value; both must give the same labels.
constexpr double kNtsc = 30000.0 / 1001.0;

// In drop-frame the frame number is the nominal count less the labels skipped so far: two in each
// minute not divisible by ten. One hour is 108000 - 2 * 54 = 107892 frames, and 23:59:59;29 is
// 2591999 - 2 * 1296 = 2589407.
TEST(TimingUtilitiesTest, TimeCodeToSeconds) {
    struct Case {
        TimeCodeTime time;
        double fps;
        bool drop;
        double seconds;
    } cases[] = {
        {tc(1, 0, 0, 0), 25.0, false, 3600.0},
        {tc(12, 34, 56, 12), 25.0, false, 45296.48},
        {tc(0, 1, 0, 0), 29.97, true, 1800 / 29.97},   // moved to ;02: frame 1800
        {tc(0, 1, 0, 1), 29.97, true, 1800 / 29.97},
        {tc(0, 1, 0, 2), 29.97, true, 1800 / 29.97},
        {tc(0, 10, 0, 0), 29.97, true, 17982 / 29.97},  // minute 10 keeps its frames 0 and 1
        {tc(0, 9, 59, 29), 29.97, true, 17981 / 29.97},
        {tc(1, 0, 0, 0), 29.97, true, 107892 / 29.97},
        {tc(23, 59, 59, 29), 29.97, true, 2589407 / 29.97},
        {tc(0, 1, 0, 0), 59.94, true, 3600 / 59.94},    // four frames dropped at 59.94
        {tc(0, 1, 0, 3), 59.94, true, 3600 / 59.94},
        // Outside the 59.94 class the nominal rate is 30 with two dropped frames, whatever the rate.
        {tc(0, 1, 0, 0), 59.93, true, 1800 / 59.93},
        {tc(0, 1, 0, 0), 59.95, true, 1800 / 59.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.time).toStdString() + " at " + std::to_string(c.fps));
        EXPECT_NEAR(TimingUtilities::secondsWithTimeCodeTime(c.time, c.fps, c.drop), c.seconds, 1e-9);
    }
    EXPECT_NEAR(TimingUtilities::secondsWithTimeCodeTime(tc(0, 1, 0, 0), 29.97, true), 60.06, 0.001);
    EXPECT_DOUBLE_EQ(TimingUtilities::secondsWithTimeCodeTime(tc(0, 10, 0, 0), 29.97, true), 600.0);
}

// Rounding to a whole frame has to come before the split into fields. 0.99 s is 24.75 frames,
// which rounds to 25 and so becomes one second and frame 0; rounding the frame field alone would
// give an invalid frame 25.
TEST(TimingUtilitiesTest, SecondsToTimeCodeWithoutDropFrame) {
    struct Case {
        double seconds;
        double fps;
        const char* expected;
    } cases[] = {
        {3600.0, 25.0, "01:00:00:00"},
        {45296.48, 25.0, "12:34:56:12"},
        {0.5, 25.0, "00:00:00:13"},      // 12.5 frames, the half away from zero
        {0.99, 25.0, "00:00:01:00"},     // the carry into the seconds, never frame 25
        {59.99, 25.0, "00:01:00:00"},
        {3599.99, 25.0, "01:00:00:00"},
        {90000.0, 25.0, "25:00:00:00"},  // hours are not wrapped at 24
        {10.0, 20.0, "00:00:00:00"},     // a rate below 23 gives zeros
        {100.0, 0.0, "00:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " at " + std::to_string(c.fps));
        EXPECT_EQ(TimingUtilities::stringWithSeconds(c.seconds, c.fps, false), QString(c.expected));
    }
    // The zero result for a refused rate still carries the drop-frame semicolon.
    EXPECT_EQ(TimingUtilities::stringWithSeconds(10.0, 20.0, true), QString("00:00:00;00"));
}

// The reverse direction around the skipped labels. Minute 10 keeps its full 1800 labels, so it
// runs from frame 17982 to 19781, and frame 19782 opens minute 11 at ;02.
TEST(TimingUtilitiesTest, SecondsToDropFrameLabels) {
    struct Case {
        int frameNumber;
        double fps;
        const char* expected;
    } cases[] = {
        {1799, 29.97, "00:00:59;29"},  {1800, 29.97, "00:01:00;02"},  {17981, 29.97, "00:09:59;29"},
        {17982, 29.97, "00:10:00;00"}, {17983, 29.97, "00:10:00;01"}, {19781, 29.97, "00:10:59;29"},
        {19782, 29.97, "00:11:00;02"}, {107892, 29.97, "01:00:00;00"}, {3600, 59.94, "00:01:00;04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TimingUtilities::stringWithSeconds(c.frameNumber / c.fps, c.fps, true), QString(c.expected));
    }
}

// Every drop-frame label of a day, at 29.97 and at 59.94, reads back as itself, and consecutive
// frame numbers give the labels that a drop-frame counter gives one after another.
TEST(TimingUtilitiesTest, EveryDropFrameLabelOfADayRoundTrips) {
#if CORVANE_HAVE_LTC
    LTCFrame reference;
    SMPTETimecode start{};
    std::strcpy(start.timezone, "+0000");
    ltc_time_to_frame(&reference, &start, LTC_TV_525_60, 0);
    // With this bit set, libltc's increment skips the dropped labels too. The counter starts at
    // 00:00:00:00 like the loops below.
    reference.dfbit = 1;
#endif
    struct Rate {
        double fps;
        int nominal, dropped;
        int labels;  // of a day
    };
    // Of a day's 1440 minutes, 1296 drop labels: 2592000 - 2 * 1296 = 2589408 at nominal 30, and
    // twice that at nominal 60.
    const Rate rates[] = {
        {29.97, 30, 2, 2589408},
        {kNtsc, 30, 2, 2589408},
        {59.94, 60, 4, 5178816},
        {60000.0 / 1001.0, 60, 4, 5178816},
    };
    for (const Rate& rate : rates) {
        const double fps = rate.fps;
        SCOPED_TRACE(fps);
        int failures = 0;
        int frameNumber = 0;
        for (int h = 0; h < 24; ++h)
            for (int m = 0; m < 60; ++m)
                for (int s = 0; s < 60; ++s)
                    for (int f = 0; f < rate.nominal; ++f) {
                        // These labels do not exist in drop-frame. Skipping them before the count
                        // keeps frameNumber consecutive over the real ones.
                        if (s == 0 && m % 10 != 0 && f < rate.dropped) continue;
                        const TimeCodeTime label = tc(h, m, s, f);
                        const double seconds = TimingUtilities::secondsWithTimeCodeTime(label, fps, true);
                        const TimeCodeTime back = TimingUtilities::timeCodeRecordWithSeconds(seconds, fps, true).t;
                        // The round trip alone would also pass if both directions were wrong in
                        // the same way; the frame number ties the seconds to an independent count.
                        bool ok = std::memcmp(&back, &label, sizeof label) == 0 &&
                                  std::lround(seconds * fps) == frameNumber;
#if CORVANE_HAVE_LTC
                        // The reference is set to zero once, before the loop over the rates, so it
                        // accompanies only one of them.
                        if (fps == 29.97) {
                            SMPTETimecode expected;
                            ltc_frame_to_time(&expected, &reference, 0);
                            ok = ok && expected.hours == h && expected.mins == m && expected.secs == s &&
                                 expected.frame == f;
                            // Advances after the comparison, once for each existing label, to stay
                            // in step with the loops.
                            ltc_frame_increment(&reference, 30, LTC_TV_525_60, 0);
                        }
#endif
                        // Counts each failure but prints only the first five, since a systematic
                        // error could fail millions of labels.
                        if (!ok && ++failures <= 5)
                            ADD_FAILURE() << text(label).toStdString() << " (frame " << frameNumber
                                          << ") came back as " << text(back).toStdString();
                        ++frameNumber;
                    }
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(frameNumber, rate.labels);
    }
}

// The cases fill the fields from the right, two digits each: frames, seconds, minutes, hours.
// "12345" is thus 1 min 23 s and 45 frames, and the excess frames count as 1.8 s instead of being
// rejected. Nine digits are too many and give 0.
TEST(TimingUtilitiesTest, TextToSeconds) {
    struct Case {
        const char* text;
        double fps;
        bool drop;
        double seconds;
    } cases[] = {
        {"", 25, false, 0.0},
        {"no digits", 25, false, 0.0},
        {"7", 25, false, 7 / 25.0},
        {"12", 25, false, 12 / 25.0},
        {"312", 25, false, 3 + 12 / 25.0},
        {"1234", 25, false, 12 + 34 / 25.0},  // 34 frames taken as they are
        {"12345", 25, false, 60 + 23 + 45 / 25.0},
        {"1:02:03:04", 25, false, 3600 + 120 + 3 + 4 / 25.0},
        {"01:02:03;04", 25, false, 3600 + 120 + 3 + 4 / 25.0},
        {"12.34.56.12", 25, false, 45296.48},
        {"123456789", 25, false, 0.0},
        {"00:01:00;00", 29.97f, true, 1800 / static_cast<double>(29.97f)},
        {"00:10:00;00", 29.97f, true, 17982 / static_cast<double>(29.97f)},
        {"01:00", 29.97f, true, 30 / static_cast<double>(29.97f)},  // 1 s, 0 frames: minute 0 keeps them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rate is passed as a float, which is why the drop-frame cases divide by the widened
        // 29.97f. Dividing by the double 29.97 would be off by about 1.4e-5 s at ten minutes,
        // beyond this tolerance.
        EXPECT_NEAR(TimingUtilities::secondsWithTimeCodeString(QString(c.text), static_cast<float>(c.fps), c.drop),
                    c.seconds, 1e-6);
    }
}

// Here the flag only chooses the last separator. 00:01:00;00 is printed as it stands although
// drop-frame skips that label; the conversion to seconds is what moves it to ;02.
TEST(TimingUtilitiesTest, TextOfATimeCode) {
    EXPECT_EQ(TimingUtilities::stringWithTimeCodeTime(tc(1, 2, 3, 4), true), QString("01:02:03;04"));
    EXPECT_EQ(TimingUtilities::stringWithTimeCodeTime(tc(1, 2, 3, 4), false), QString("01:02:03:04"));
    EXPECT_EQ(TimingUtilities::stringWithTimeCodeTime(tc(0, 1, 0, 0), true), QString("00:01:00;00"));  // unchanged
}

}  // namespace
