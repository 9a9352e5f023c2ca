/*
 * Checks Base64 encoding and decoding against fixed tables and against the coreutils base64
 * program, which has to be installed. The encoder must break lines at 64 characters and end each
 * with a line feed, and must give an empty text when the chosen encoding cannot hold the input.
 * The decoder must ignore white space and pads wherever they stand, but report other foreign
 * characters and a lone sextet as no value. Random bytes go through the external program and both
 * directions of the helper, and the capacity functions are held to be upper bounds.
 */
#include "CryptoHelper.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>

#include <stdexcept>

namespace {

// What coreutils' base64 writes for `input` with the given arguments.
QByteArray coreutilsBase64(const QByteArray& input, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("base64"), arguments);
    // ASSERT needs a function returning void, so a failure here is recorded and the function still
    // returns what it has.
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    // Closing the channel gives base64 its end of input; without it the program would wait for
    // more and the wait below would time out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return process.readAllStandardOutput();
}

// Takes ints because values above 127, such as 0xE9, may not fit a char and would not be accepted
// in a braced list of chars.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Takes the generator by reference, so successive calls continue one sequence.
QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// A full line of 64 characters holds 48 bytes. 47 bytes make 15 whole groups and one of two bytes,
// so 64 characters with one pad. 49 bytes leave one byte for a second line, which becomes 4
// characters with two pads.
TEST(CryptoHelperEncode, LengthsAroundTheLineBreak)
{
    struct Case {
        int size;
        int lines;  // lines of the result, each ended by a line feed
        int lastLineLength;
        int pads;
    };
    const Case cases[] = {{1, 1, 4, 2}, {2, 1, 4, 1}, {3, 1, 4, 0},  {47, 1, 64, 1},
                          {48, 1, 64, 0}, {49, 2, 4, 2}, {96, 2, 64, 0}, {97, 3, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString text = CryptoHelper::base64EncodeData(QByteArray(c.size, 'x'));
        ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
        EXPECT_FALSE(text.endsWith(QStringLiteral("\n\n")));
        // The final line feed is cut off first, or split() would report an extra empty line.
        const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), c.lines);
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64);
        EXPECT_EQ(lines.last().size(), c.lastLineLength);
        EXPECT_EQ(text.count(QLatin1Char('=')), c.pads);
        EXPECT_LE(text.size(), CryptoHelper::encodedCapacity(c.size));
    }
    // The empty text, not a null one: it decodes to empty data.
    EXPECT_EQ(CryptoHelper::base64EncodeData(QByteArray()), QString());
    EXPECT_FALSE(CryptoHelper::base64EncodeData(QByteArray()).isNull());
    EXPECT_EQ(CryptoHelper::base64EncodeData(QByteArray(1, '\0')), QStringLiteral("AA==\n"));
    // The bits of 0x41 0x42 0x43 regroup into the sextets 16, 20, 9 and 3, which are Q, U, J and
    // D.
    EXPECT_EQ(CryptoHelper::base64EncodeData("ABC"), QStringLiteral("QUJD\n"));
}

TEST(CryptoHelperEncode, MatchesCoreutilsOnRandomInputs)
{
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    QRandomGenerator random(20261219);
    for (int round = 0; round < 60; ++round) {
        // The first four rounds take the sizes 0 to 3, covering empty input and each padding case;
        // later ones range from 0 to 300.
        const int size = round < 4 ? round : static_cast<int>(random.bounded(301));
        const QByteArray input = randomBytes(random, size);
        SCOPED_TRACE(size);
        const QByteArray expected = coreutilsBase64(input, {QStringLiteral("-w"), QStringLiteral("64")});
        const QString encoded = CryptoHelper::base64EncodeData(input);
        EXPECT_EQ(encoded.toLatin1(), expected);
        EXPECT_LE(encoded.size(), CryptoHelper::encodedCapacity(size));
        // Our decoder takes coreutils' output at any width, and its own.
        EXPECT_EQ(CryptoHelper::base64DecodeString(encoded), input);
        // Lines of 7 characters cut through the groups of four, so the decoder has to carry
        // sextets across line feeds.
        const QByteArray narrow = coreutilsBase64(input, {QStringLiteral("-w"), QStringLiteral("7")});
        // The empty literal keeps the text from being null when the input is empty, as null text
        // makes the decoder throw.
        EXPECT_EQ(CryptoHelper::base64DecodeString(QStringLiteral("") + QString::fromLatin1(narrow)), input);
    }
}

TEST(CryptoHelperEncode, TextInItsEncoding)
{
    using E = CryptoHelper::StringEncoding;
    const QString latin = QString::fromUtf8("caf\u00e9");
    const QString beyondLatin = QString::fromUtf8("\u20ac5");
    EXPECT_EQ(CryptoHelper::base64EncodeString(QStringLiteral("ABC"), E::ASCII), QStringLiteral("QUJD\n"));
    // Text that does not fit the encoding gives an empty result, with no substitute characters.
    // QString compares null and empty as equal, so this check does not tell them apart.
    EXPECT_EQ(CryptoHelper::base64EncodeString(latin, E::ASCII), QString());
    EXPECT_EQ(CryptoHelper::base64EncodeString(latin, E::ISOLatin1),
              CryptoHelper::base64EncodeData(bytesOf({'c', 'a', 'f', 0xE9})));
    EXPECT_EQ(CryptoHelper::base64EncodeString(latin, E::UTF8),
              CryptoHelper::base64EncodeData(bytesOf({'c', 'a', 'f', 0xC3, 0xA9})));
    EXPECT_EQ(CryptoHelper::base64EncodeString(beyondLatin, E::ISOLatin1), QString());
    EXPECT_EQ(CryptoHelper::base64EncodeString(beyondLatin, E::UTF8),
              CryptoHelper::base64EncodeData(bytesOf({0xE2, 0x82, 0xAC, '5'})));
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(CryptoHelper::base64EncodeString(QString(QChar(0xD800)), E::UTF8), QString());
    // Null text is accepted here, unlike in the decoder.
    EXPECT_EQ(CryptoHelper::base64EncodeString(QString(), E::UTF8), QString());
}

TEST(CryptoHelperDecode, Table)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QByteArray> expected;
    };
    // No value means refused, an empty array means nothing to decode. A lone sextet has 6 bits and
    // cannot fill a byte. "QR" holds 16 and 17, 12 bits: the first 8 give "A" and the last 4 are
    // dropped.
    const Case cases[] = {
        {"three values", QStringLiteral("QUJD"), QByteArray("ABC")},
        {"three sextets", QStringLiteral("QUI"), QByteArray("AB")},
        {"two sextets", QStringLiteral("QQ"), QByteArray("A")},
        {"padded", QStringLiteral("QUI="), QByteArray("AB")},
        {"lone sextet", QStringLiteral("Q"), std::nullopt},
        {"lone sextet after a group", QStringLiteral("QUJDQ"), std::nullopt},
        {"white space anywhere", QStringLiteral(" Q\tU\n J\r\v\fD "), QByteArray("ABC")},
        {"split by a line feed", QStringLiteral("QU\nJD"), QByteArray("ABC")},
        {"pads in the middle", QStringLiteral("QQ==QQ=="), CryptoHelper::base64DecodeString(QStringLiteral("QQQQ"))},
        {"pads anywhere", QStringLiteral("=Q=U=J=D="), QByteArray("ABC")},
        {"spare bits dropped", QStringLiteral("QR"), QByteArray("A")},
        {"spare bits dropped of three", QStringLiteral("QUJ"), QByteArray("AB")},
        {"asterisk", QStringLiteral("QU*D"), std::nullopt},
        {"url-safe minus", QStringLiteral("QU-D"), std::nullopt},
        {"url-safe underscore", QStringLiteral("QU_D"), std::nullopt},
        {"beyond ASCII", QString::fromUtf8("QUJ\u00c4"), std::nullopt},
        {"NUL", QString::fromLatin1("QU\0JD", 5), std::nullopt},
        {"white space and pads only", QStringLiteral(" \n=\t== "), QByteArray()},
        {"empty", QStringLiteral(""), QByteArray()},
        {"every value", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
         bytesOf({0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                  0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                  0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                  0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> decoded = CryptoHelper::base64DecodeString(c.text);
        // Stops the test on a mismatch, as the comparison below would otherwise dereference an
        // empty optional.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
            EXPECT_LE(decoded->size(), CryptoHelper::decodedCapacity(c.text.size()));
        }
    }
    // The table's expectation for this text comes from the decoder itself, so the size is fixed
    // here separately: four sextets are 24 bits, 3 bytes.
    EXPECT_EQ(CryptoHelper::base64DecodeString(QStringLiteral("QQ==QQ=="))->size(), 3);
}

// Null stands for a missing argument and throws, while the empty text in the table above decodes
// to empty data.
TEST(CryptoHelperDecode, NullTextIsAProgrammingError)
{
    EXPECT_THROW(CryptoHelper::base64DecodeString(QString()), std::invalid_argument);
}

}  // namespace
