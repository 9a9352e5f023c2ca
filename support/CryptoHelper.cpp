/*
 * Converts bytes and text to Base64 and back. Text is first checked against the chosen encoding
 * and turned into bytes, which the data encoder then writes in lines of 64 characters, the last
 * one also ended by a newline. Decoding looks characters up in a table built at compile time from
 * the same alphabet, so the two directions cannot drift apart. Text that does not fit its encoding
 * gives an empty string, just as empty input does, while undecodable input gives no value.
 */
#include "CryptoHelper.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values run from 0 to 63, so this marker cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0x7F;
constexpr int kCharactersPerLine = 64;

// The value of each byte in the alphabet, kNotInAlphabet for every other byte.
constexpr std::array<std::uint8_t, 256> makeDecodingTable()
{
    std::array<std::uint8_t, 256> table{};
    // Zero is the value of 'A', so a table left at zero would accept every byte.
    for (auto& entry : table)
        entry = kNotInAlphabet;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodingTable = makeDecodingTable();

// The C library's space class, whatever the locale.
constexpr bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when every UTF-16 surrogate of `text` is one half of a pair.
bool hasOnlyPairedSurrogates(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            // Steps over the low half, which would otherwise be rejected as unpaired on the next
            // turn.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}  // namespace

qsizetype CryptoHelper::encodedCapacity(qsizetype size)
{
    // Counts whole groups of four, then one newline per full line and one for the end. For 49
    // bytes that is 68 + 1 + 1 = 70.
    const qsizetype characters = 4 * ((size + 2) / 3);
    return characters + characters / kCharactersPerLine + 1;
}

// Spaces and padding are counted too, so this is an upper bound: a length of 5 gives 6.
qsizetype CryptoHelper::decodedCapacity(qsizetype length) { return ((length + 3) / 4) * 3; }

QString CryptoHelper::base64EncodeData(const QByteArray& data)
{
    if (data.isEmpty())
        return QStringLiteral("");
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    QByteArray out;
    out.reserve(encodedCapacity(size));
    int groupsOnLine = 0;
    for (qsizetype i = 0; i < size; i += 3) {
        const qsizetype left = size - i;
        // Bytes past the end count as zero and their characters become '='. The single byte 0x41
        // gives 16 and 16, hence "QQ==".
        const unsigned b0 = in[i];
        const unsigned b1 = left > 1 ? in[i + 1] : 0;
        const unsigned b2 = left > 2 ? in[i + 2] : 0;
        out.append(kAlphabet[b0 >> 2]);
        out.append(kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
        out.append(left > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=');
        out.append(left > 2 ? kAlphabet[b2 & 0x3F] : '=');
        if (++groupsOnLine == kCharactersPerLine / 4) {
            out.append('\n');
            groupsOnLine = 0;
        }
    }
    // A full last line already has its newline, and a second would add a blank line.
    if (!out.endsWith('\n'))
        out.append('\n');
    return QString::fromLatin1(out);
}

QString CryptoHelper::base64EncodeString(const QString& text, StringEncoding encoding)
{
    QByteArray bytes;
    switch (encoding) {
    case StringEncoding::ASCII:
        // Checked beforehand because toLatin1() replaces characters it cannot represent instead of
        // failing.
        for (const QChar c : text) {
            if (c.unicode() > 0x7F)
                return QStringLiteral("");
        }
        bytes = text.toLatin1();
        break;
    case StringEncoding::ISOLatin1:
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                return QStringLiteral("");
        }
        bytes = text.toLatin1();
        break;
    case StringEncoding::UTF8:
        if (!hasOnlyPairedSurrogates(text))
            return QStringLiteral("");
        bytes = text.toUtf8();
        break;
    }
    return base64EncodeData(bytes);
}

std::optional<QByteArray> CryptoHelper::base64DecodeString(const QString& text)
{
    // A null string is a caller's error and throws, while an empty one decodes to no bytes.
    if (text.isNull())
        throw std::invalid_argument("");
    if (text.isEmpty())
        return QByteArray();

    const qsizetype length = text.size();
    QByteArray out;
    out.resize(decodedCapacity(length));
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    qsizetype written = 0;
    unsigned values[4] = {0, 0, 0, 0};
    int collected = 0;
    for (const QChar c : text) {
        // Tested before narrowing to a byte, otherwise U+0141 would turn into 0x41 and pass as
        // 'A'.
        if (c.unicode() > 0x7F)
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(c.unicode());
        // Padding is skipped like white space, so "QQ" decodes the same as "QQ==".
        if (isSpace(byte) || byte == '=')
            continue;
        const std::uint8_t value = kDecodingTable[byte];
        if (value == kNotInAlphabet)
            return std::nullopt;
        values[collected++] = value;
        if (collected == 4) {
            o[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
            o[written++] = static_cast<unsigned char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
            o[written++] = static_cast<unsigned char>(((values[2] & 0x03) << 6) | values[3]);
            collected = 0;
        }
    }
    // One leftover character holds only 6 bits, too few for a byte. Two give one byte and three
    // give two; for "QQ" that is 64 | 1 = 0x41.
    switch (collected) {
    case 1:
        return std::nullopt;
    case 2:
        o[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
        break;
    case 3:
        o[written++] = static_cast<unsigned char>((values[0] << 2) | (values[1] >> 4));
        o[written++] = static_cast<unsigned char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
        break;
    default:
        break;
    }
    // The buffer was sized for the upper bound, so the unused tail is cut off.
    out.truncate(written);
    return out;
}
