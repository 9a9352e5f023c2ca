#pragma once
// Base64 with the standard alphabet and "=" as the pad. The encoder breaks its output after every
// 64 characters and ends every non-empty result with one line feed; the decoder skips white space
// and every "=" wherever they stand and refuses any other character outside the alphabet.
#include <QByteArray>
#include <QString>

#include <optional>

class CryptoHelper {
public:
    // The encodings a text may be turned into before it is encoded.
    enum class StringEncoding { ASCII, UTF8, ISOLatin1 };

    // The Base64 text of `data`; empty for empty data.
    static QString base64EncodeData(const QByteArray& data);
    // `text` in `encoding`, encoded as above; empty when the encoding cannot hold the text.
    static QString base64EncodeString(const QString& text, StringEncoding encoding);
    // The decoded bytes (empty data for the empty text), or nothing when the text holds a
    // character outside the alphabet, white space and the pad, or ends on a lone sextet.
    // A null QString is a programming error: std::invalid_argument.
    static std::optional<QByteArray> base64DecodeString(const QString& text);

    // The most characters base64EncodeData() writes for `size` bytes: four per group of three,
    // a line feed per 64 of them, and one more.
    static qsizetype encodedCapacity(qsizetype size);
    // The most bytes base64DecodeString() yields for a text of `length` characters.
    static qsizetype decodedCapacity(qsizetype length);
};
