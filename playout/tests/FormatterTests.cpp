/*
 * Checks how playout values turn into display text and back: time codes, times of day, countdowns,
 * sample rates, gains and popup indexes. Most tests push a table of rows through one object, so a
 * new case is one more row. Showing goes through stringForObjectValue; reading goes through
 * getObjectValue, which returns whether the text was accepted and fills in a value. The countdown
 * test depends on the application palette, and the last test on a registry that it must leave
 * without its entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QDate>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>

#include "CCountdownFormatter.h"
#include "CDBFormatter.h"
#include "CSampleRateFormatter.h"
#include "CSampleRateIndexValueTransformer.h"
#include "CTimeCodeFormatter.h"
#include "CTimeFormatter.h"
#include "QtTestApplication.h"

namespace {

std::string text(const QString& s) {
    return s.toStdString();
}

// One display row. A QVariant lets a table mix numbers, text and null, which the formatters treat
// differently.
struct ShowCase {
    QVariant value;
    const char* expected;
};

struct ReadCase {
    const char* text;
    bool accepted;
    double expected;  // when accepted
};

// --- CTimeCodeFormatter ---------------------------------------------------------------------------

TEST(TimeCodeFormatter, ShowsSecondsAsTimeCodeAt25) {
    CTimeCodeFormatter formatter;
    ASSERT_EQ(formatter.framesPerSecond(), 25.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fraction of a second times 25, cut to a whole number, gives the frame: 3661.52 is 1 h 1
    // min 1 s plus 0.52 * 25 = 13 frames. Times wrap into one day, so -0.04 becomes 86399.96, the
    // last frame before midnight. NaN, infinity and values without a number show zeros.
    const ShowCase cases[] = {
        {0.0, "00:00:00:00"},
        {3661.52, "01:01:01:13"},
        {86400.0, "00:00:00:00"},           // a whole day wraps
        {90061.52, "01:01:01:13"},          // 25 h 1 min
        {0.04, "00:00:00:01"},              // exactly one frame
        {0.0399, "00:00:00:00"},
        {0.96, "00:00:00:24"},
        {0.9999, "00:00:00:24"},
        {0.9999995, "00:00:01:00"},         // within the nudge of a whole second: carried
        {59.9999995, "00:01:00:00"},
        {3599.9999995, "01:00:00:00"},
        {86399.9999995, "00:00:00:00"},
        {-1.0, "23:59:59:00"},              // negative times count back from midnight
        {-0.04, "23:59:59:24"},
        {-3600.0, "23:00:00:00"},
        {42, "00:00:42:00"},                // an integer is a number too
        {QString("12.5"), "00:00:12:12"},   // text answers the number it starts with
        {QString("abc"), "00:00:00:00"},
        {QVariant(), "00:00:00:00"},
        {QDate(2024, 5, 6), "00:00:00:00"},
        {nan, "00:00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(formatter.stringForObjectValue(c.value)), c.expected) << c.value.toString().toStdString();
}

TEST(TimeCodeFormatter, EveryFrameBoundaryStartsItsFrame) {
    // At 29.97 the frames don't divide a second evenly. Numbering restarts at each whole second,
    // so frame 29 starts at 29 / 29.97 = 0.9676 s and is cut short.
    for (const double fps : {25.0, 29.97}) {
        CTimeCodeFormatter formatter;
        formatter.setFramesPerSecond(fps);
        const int framesInSecond = static_cast<int>(std::ceil(fps));
        for (int second : {0, 1, 59, 3599}) {
            for (int frame = 0; frame < framesInSecond; ++frame) {
                // Many of these quotients have no exact binary form, so start can lie a hair below
                // the boundary and must still give the new frame.
                const double start = second + frame / fps;
                TimeCodeTime record;
                formatter.timeToTimeCodeRecord(start, &record);
                EXPECT_EQ(record.frames, frame) << fps << " fps, " << start << " s";
                EXPECT_EQ(record.seconds, second % 60) << start;
                // Frame 0 is left out because the moment before it belongs to the previous second.
                // For the others, 10 microseconds early must not be nudged into the new frame.
                if (frame > 0) {
                    formatter.timeToTimeCodeRecord(start - 1e-5, &record);
                    EXPECT_EQ(record.frames, frame - 1) << fps << " fps, just before " << start << " s";
                }
            }
            // The last frame of the second runs up to the next second.
            TimeCodeTime record;
            formatter.timeToTimeCodeRecord(second + 0.99999, &record);
            EXPECT_EQ(record.frames, framesInSecond - 1) << fps;
            EXPECT_EQ(record.seconds, second % 60) << fps;
        }
    }
}

TEST(TimeCodeFormatter, ReadsDigitsByTheirCount) {
    CTimeCodeFormatter formatter;
    // Digits are paired from the right as frames, seconds, minutes and hours, and other characters
    // are skipped: 123 is 1 s and 23 frames, 1 + 23 / 25 = 1.92. A field may exceed its usual
    // range, so 78 frames add 3.12 s.
    const ReadCase cases[] = {
        {"", false, 0},
        {"::", false, 0},
        {"abc", false, 0},
        {"1", true, 0.04},
        {"12", true, 0.48},
        {"123", true, 1.92},                      // S FF
        {"1234", true, 12 + 34 / 25.0},           // SS FF, fields not range-checked
        {"12345", true, 60 + 23 + 45 / 25.0},     // M SS FF
        {"123456", true, 12 * 60 + 34 + 56 / 25.0},
        {"1:02:03:04", true, 3723.16},            // H MM SS FF
        {"12:34:56:78", true, 12 * 3600 + 34 * 60 + 56 + 78 / 25.0},
        {"123456789", false, 0},                  // nine digits
        {"1:02:03:04:05", false, 0},
        {"-00:00:01:00", true, 1.0},              // only digits count
        {" 0 0 : 0 1 ", true, 0.04},
        {"\uFF11\uFF12", true, 0.48},             // full-width digits are decimal digits
    };
    for (const auto& c : cases) {
        // No accepted row produces -1, so it shows that rejected text leaves the value alone. The
        // return value is the only sign of rejection, as error stays empty too.
        QVariant value(-1.0);
        QString error;
        EXPECT_EQ(formatter.getObjectValue(&value, QString::fromUtf8(c.text), &error), c.accepted) << c.text;
        if (c.accepted)
            EXPECT_NEAR(value.toDouble(), c.expected, 1e-9) << c.text;
        else
            EXPECT_EQ(value.toDouble(), -1.0) << c.text;
        EXPECT_TRUE(error.isEmpty()) << c.text;
    }
}

TEST(TimeCodeFormatter, TextReadsBackToTheSameFrameAt2997) {
    CTimeCodeFormatter formatter;
    formatter.setFramesPerSecond(29.97);
    // Reading gives 605 + frame / 29.97 s, which may fall just short of the frame's start. Showing
    // it must not drop to the frame before.
    for (int frame = 0; frame < 30; ++frame) {
        const QString shown = QString::asprintf("00:10:05:%02d", frame);
        QVariant value;
        ASSERT_TRUE(formatter.getObjectValue(&value, shown, nullptr));
        EXPECT_EQ(formatter.stringForObjectValue(value), shown);
    }
}

// --- CTimeFormatter -------------------------------------------------------------------------------

TEST(TimeFormatter, ShowsTimesOfDay) {
    CTimeFormatter formatter;
    // Rounds to the nearest second with exact halves going down: 59.7 becomes 60 and carries to
    // 00:01:00, while 59.5 stays at 59. Negative times show zeros instead of counting back from
    // midnight, and text isn't read as a number.
    const ShowCase cases[] = {
        {59.7, "00:01:00"},
        {59.5, "00:00:59"},
        {0.0, "00:00:00"},
        {3599.6, "01:00:00"},
        {45296.0, "12:34:56"},
        {86399.5, "23:59:59"},
        {86400.0, "00:00:00"},
        {90000.0, "01:00:00"},
        {-5.0, "00:00:00"},
        {-7200.0, "00:00:00"},
        {QString("5"), "00:00:00"},
        {QVariant(), "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {1e30, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(formatter.stringForObjectValue(c.value)), c.expected) << c.value.toString().toStdString();
}

TEST(TimeFormatter, ReadsHoursMinutesSeconds) {
    CTimeFormatter formatter;
    // All three fields are required, each with one or two digits and within its clock range. Text
    // after the seconds is ignored, so pm doesn't add twelve hours.
    const ReadCase cases[] = {
        {"12:34:56", true, 45296}, {"00:00:00", true, 0},     {"23:59:59", true, 86399},
        {"1:2:3", true, 3723},     {" 1: 2: 3", true, 3723},  {"12:34:56 pm", true, 45296},
        {"24:00:00", false, 0},    {"12:60:00", false, 0},    {"12:00:60", false, 0},
        {"12:00", false, 0},       {"-1:00:00", false, 0},    {"123:00:00", false, 0},
        {"", false, 0},            {"noon", false, 0},
    };
    for (const auto& c : cases) {
        QVariant value;
        QString error;
        EXPECT_EQ(formatter.getObjectValue(&value, QString::fromUtf8(c.text), &error), c.accepted) << c.text;
        if (c.accepted) {
            // Whole seconds up to 86399 fit a float exactly, so the next check can compare without
            // a tolerance.
            EXPECT_EQ(value.metaType(), QMetaType::fromType<float>()) << c.text;
            EXPECT_EQ(value.toDouble(), c.expected) << c.text;
        } else {
            EXPECT_EQ(text(error), "Couldn't convert to time") << c.text;
        }
    }
}

// --- CCountdownFormatter --------------------------------------------------------------------------

TEST(CountdownFormatter, TextAndColourByTimeLeft) {
    // The application object must exist before its palette is read or set.
    playouttest::application<QGuiApplication>();
    QPalette palette = QGuiApplication::palette();
    const QColor highlight(18, 52, 86);
    palette.setColor(QPalette::Highlight, highlight);
    QGuiApplication::setPalette(palette);

    CCountdownFormatter formatter;
    const QColor green = QColor::fromRgbF(0, 0.8f, 0, 1), orange = QColor::fromRgbF(1, 0.5f, 0, 1);
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    EXPECT_EQ(formatter.greenColor(), green);
    EXPECT_EQ(formatter.grayColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1));
    struct Case {
        QVariant value;
        const char* text;
        QColor color;
    };
    // Colour follows the exact time and text the rounded one: 9.99 shows 00:10 but is still red,
    // being below 10. Orange runs from 10 up to 30, then green. Zero and negative times take the
    // highlight colour, and the minus sign is dropped. Past an hour either way the text is dashes,
    // while exactly 3600 shows 00:00.
    const Case cases[] = {
        {61.0, "01:01", green},
        {9.5, "00:09", red},
        {-5.0, "00:05", highlight},
        {3700.0, "--:--", green},
        {0.0, "", highlight},
        {0.2, "00:00", red},
        {9.99, "00:10", red},
        {10.0, "00:10", orange},
        {29.99, "00:30", orange},
        {30.0, "00:30", green},
        {3599.5, "59:59", green},
        {3600.0, "00:00", green},  // exactly an hour
        {3600.5, "--:--", green},
        {-3600.5, "--:--", highlight},
        {-0.2, "00:00", highlight},
        {120, "02:00", green},
    };
    // The font size must survive, which shows that the colour is added to the caller's format.
    QTextCharFormat defaults;
    defaults.setFontPointSize(17);
    for (const auto& c : cases) {
        const auto label = c.value.toString().toStdString();
        EXPECT_EQ(text(formatter.stringForObjectValue(c.value)), c.text) << label;
        const auto attributed = formatter.attributedStringForObjectValue(c.value, defaults);
        EXPECT_EQ(text(attributed.text), c.text) << label;
        EXPECT_EQ(attributed.format.foreground().color(), c.color) << label;
        EXPECT_EQ(attributed.format.fontPointSize(), 17) << label;
    }
    // Text isn't a time even when it holds digits. Like null, it shows nothing and gets no
    // countdown colour.
    for (const QVariant& none : {QVariant(), QVariant(QString("61"))}) {
        EXPECT_EQ(text(formatter.stringForObjectValue(none)), "");
        const auto attributed = formatter.attributedStringForObjectValue(none, defaults);
        EXPECT_EQ(text(attributed.text), "");
        EXPECT_FALSE(attributed.format.hasProperty(QTextFormat::ForegroundBrush));
    }
}

TEST(CountdownFormatter, ReadsOneInteger) {
    CCountdownFormatter formatter;
    // Reads the leading integer and ignores the rest. So 12:30, the display form of 750 s, reads
    // as 12: reading isn't the reverse of showing.
    const ReadCase cases[] = {
        {"42", true, 42}, {" -7 s", true, -7}, {"12:30", true, 12}, {"", false, 0}, {"x1", false, 0},
    };
    for (const auto& c : cases) {
        QVariant value;
        QString error;
        EXPECT_EQ(formatter.getObjectValue(&value, QString::fromUtf8(c.text), &error), c.accepted) << c.text;
        if (c.accepted)
            EXPECT_EQ(value.toInt(), c.expected) << c.text;
        else
            EXPECT_EQ(text(error), "Couldn't convert to time") << c.text;
    }
}

// --- CSampleRateFormatter, CDBFormatter -------------------------------------------------------------

TEST(SampleRateFormatter, ShowsWholeKilohertz) {
    CSampleRateFormatter formatter;
    // Divides by 1000 and rounds, with halves going to the even number: 1500 and 2500 both show 2
    // kHz.
    const ShowCase cases[] = {
        {44100, "44 kHz"},  {48000, "48 kHz"},   {32000, "32 kHz"},    {22050, "22 kHz"},
        {96000, "96 kHz"},  {0, "0 kHz"},        {44100.9, "44 kHz"},  {1500, "2 kHz"},
        {2500, "2 kHz"},    {88200u, "88 kHz"},  {QString("44100"), "?"}, {QVariant(), "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(formatter.stringForObjectValue(c.value)), c.expected) << c.value.toString().toStdString();
}

TEST(DBFormatter, ShowsGainsInDecibels) {
    CDBFormatter formatter;
    // The figure is 20 * log10 of the gain's magnitude, rounded: 0.5 and -0.5 both give -6.02 and
    // show -6 dB. For 0.99 the result is -0.087, which must show as 0 dB without a minus sign.
    // Zero, null and text show minus infinity.
    const ShowCase cases[] = {
        {1.0, "0 dB"},         {0.5, "-6 dB"},    {2.0, "6 dB"},       {10.0, "20 dB"},
        {0.001, "-60 dB"},     {0.99, "0 dB"},    {1.01, "0 dB"},      {0.0, "-\u221E dB"},
        {-0.5, "-6 dB"},       {-1.0, "0 dB"},    {1, "0 dB"},         {QVariant(), "-\u221E dB"},
        {QString("1"), "-\u221E dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(formatter.stringForObjectValue(c.value)), c.expected) << c.value.toString().toStdString();
    QVariant value;
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("-6 dB"), nullptr));
    EXPECT_EQ(value.metaType(), QMetaType::fromType<float>());
    EXPECT_EQ(value.toFloat(), 0.0f);
}

// --- CSampleRateIndexValueTransformer -------------------------------------------------------------

TEST(SampleRateIndexValueTransformer, RatesAndPopupIndexes) {
    CSampleRateIndexValueTransformer transformer;
    EXPECT_TRUE(transformer.allowsReverseTransformation());
    EXPECT_EQ(transformer.transformedValueType(), QMetaType::fromType<int>());
    struct Case {
        QVariant in;
        QVariant out;
    };
    // Numbers other than the rates for positions 0 and 1 fall to 2. Text and null give a null
    // QVariant, which keeps them apart from position 0.
    const Case forward[] = {
        {32000, 0},   {44100, 1},           {48000, 2},           {96000, 2},     {0, 2},
        {32000.0, 0}, {44100.5, 1},         {QString("32000"), QVariant()}, {QVariant(), QVariant()},
    };
    for (const auto& c : forward)
        EXPECT_EQ(transformer.transformedValue(c.in), c.out) << c.in.toString().toStdString();
    // The two directions aren't exact opposites: 96000 goes to position 2, and position 2 comes
    // back as 48000.
    const Case backward[] = {
        {0, 32000}, {1, 44100}, {2, 48000}, {5, 48000}, {-1, 48000}, {QString("0"), QVariant()}, {QVariant(), QVariant()},
    };
    for (const auto& c : backward)
        EXPECT_EQ(transformer.reverseTransformedValue(c.in), c.out) << c.in.toString().toStdString();
}

TEST(SampleRateIndexValueTransformer, FoundByItsRegistrationName) {
    const QString name = CSampleRateIndexValueTransformer::registrationName();
    EXPECT_EQ(text(name), "SampleRateIndexValueTransformer");
    // The registry outlives a single test, so this holds only if nothing earlier left an entry
    // under the name.
    EXPECT_EQ(playout::ValueTransformer::valueTransformerForName(name), nullptr);
    playout::ValueTransformer::setValueTransformer(name, std::make_shared<CSampleRateIndexValueTransformer>());
    const auto found = playout::ValueTransformer::valueTransformerForName(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->transformedValue(44100), QVariant(1));
    // Registering null removes the entry, so the test can run again.
    playout::ValueTransformer::setValueTransformer(name, nullptr);
    EXPECT_EQ(playout::ValueTransformer::valueTransformerForName(name), nullptr);
}

}  // namespace
