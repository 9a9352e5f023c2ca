/*
 * Checks the small helpers behind the tools' shell: line splitting, rounding to a unit,
 * identifiers, label colours and the registered preferences. The first three tests call free or
 * static functions and share no state. The last builds a Defaults object over a file in a
 * temporary folder, registers the defaults on it, then stores values of different types and reads
 * each back as an integer.
 */
#include "NSStringAdditions.h"
#include "Shell/ToolsDefaults.h"
#include "Shell/ToolsUtilities.h"

#include "platform/defaults/Defaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

TEST(ToolsUtilities, LineSplitting)
{
    const QChar nel(0x0085), lineSeparator(0x2028), paragraphSeparator(0x2029);
    struct Case {
        QString text;
        QStringList lines;
    };
    // "\r\n" is one delimiter, while "\n\n" and "\r\r" enclose an empty line. A delimiter at the
    // end opens no further line, yet the result always has at least one entry here: both "\n" and
    // an empty text give one empty line.
    const Case cases[] = {
        {QStringLiteral("a\r\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\r\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a") + nel + QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a") + lineSeparator + QStringLiteral("b") + paragraphSeparator,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n"), {QStringLiteral("a")}},
        {QStringLiteral("\n"), {QString()}},
        {QString(), {QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(componentsSeparatedByLineDelimiter(c.text), c.lines);
    }
}

TEST(ToolsUtilities, RoundToUnit)
{
    // Halves go away from zero: 7.5 / 5 is 1.5, which becomes 2 units, and -1.5 becomes -2. 7.4 /
    // 5 is 1.48 and falls back to 1 unit.
    EXPECT_EQ(tools::RoundToUnit(7.5, 5), 10);
    EXPECT_EQ(tools::RoundToUnit(-7.5, 5), -10);
    EXPECT_EQ(tools::RoundToUnit(7.4, 5), 5);
    EXPECT_EQ(tools::RoundToUnit(0.25, 0.5), 0.5);
    // Results too large for a 32-bit signed integer stop at its limits, and NaN or a unit of zero
    // gives 0.
    EXPECT_EQ(tools::RoundToUnit(1e300, 1), 2147483647.0);
    EXPECT_EQ(tools::RoundToUnit(-1e300, 1), -2147483648.0);
    EXPECT_EQ(tools::RoundToUnit(std::numeric_limits<double>::quiet_NaN(), 1), 0);
    EXPECT_EQ(tools::RoundToUnit(1, 0), 0);
}

TEST(ToolsUtilities, UniqueIdentifiersAndLabelColours)
{
    const QString first = tools::GenerateUniqueID::generateUniqueID();
    EXPECT_EQ(first.size(), 36);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(first)
                    .hasMatch());
    EXPECT_NE(tools::GenerateUniqueID::generateUniqueID(), first);

    const QList<QColor> colours = tools::finderLabelColors();
    ASSERT_EQ(colours.size(), 8);
    EXPECT_EQ(colours[0], QColor::fromRgbF(0, 0, 0, 1));
    EXPECT_EQ(colours[3], QColor::fromRgbF(0.7f, 0, 1, 1));
    EXPECT_EQ(colours[7], QColor::fromRgbF(1, 0.4f, 0, 1));
}

TEST(ToolsDefaults, RegisteredValuesAndTheirIntegerReading)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    platform::defaults::Defaults defaults(tools::ToolsDefaults::identifier(),
                                          folder.filePath(QStringLiteral("tools.plist")));
    tools::ToolsDefaults::registerDefaults(defaults);
    const platform::plist::Dictionary registered = tools::ToolsDefaults::registeredDefaults();
    // Fatal on purpose, since keyAt(5) below needs at least six entries.
    ASSERT_EQ(registered.size(), 7u);
    EXPECT_EQ(registered.keyAt(5), "Secondes Time Interval");
    EXPECT_EQ(defaults.string(tools::keys::kPathPrefix), QString());
    EXPECT_EQ(tools::ToolsDefaults::integerValue(defaults, tools::keys::kMonthTimeInterval), 1);
    EXPECT_FALSE(defaults.contains(tools::keys::kScheduleFilePath));

    struct Case {
        platform::plist::Value stored;
        std::int64_t integer;
    };
    // A string is read as far as its leading number goes, after blanks and a sign: "12abc" gives
    // 12 and "yes" gives 0. A real loses its fraction, and an array counts as 0.
    const Case cases[] = {{"12abc", 12}, {"  7", 7}, {"-3", -3}, {"yes", 0}, {"", 0},
                          {std::int64_t{5}, 5}, {12.7, 12}, {true, 1}, {platform::plist::Array{}, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults.set(tools::keys::kDayTimeInterval, c.stored));
        EXPECT_EQ(tools::ToolsDefaults::integerValue(defaults, tools::keys::kDayTimeInterval), c.integer);
    }
    EXPECT_EQ(tools::ToolsDefaults::integerValue(std::nullopt), 0);
    EXPECT_EQ(platform::defaults::Defaults::filePathFor(tools::ToolsDefaults::identifier()),
              platform::defaults::Defaults::filePathFor(QStringLiteral("com.plenwickmedia.CorvaneTools")));
    EXPECT_TRUE(platform::defaults::Defaults::filePathFor(tools::ToolsDefaults::identifier())
                    .endsWith(QStringLiteral("/Plenwick Media/com.plenwickmedia.CorvaneTools.plist")));
}

}  // namespace
