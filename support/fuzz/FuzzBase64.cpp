// libFuzzer target of the Base64 codec: stored thumbnails and help-desk answers are outside
// input. Any text decodes without a fault and within its bound; any data comes back whole.
#include "CryptoHelper.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString encoded = CryptoHelper::base64EncodeData(bytes);
    if (encoded.size() > CryptoHelper::encodedCapacity(bytes.size()))
        std::abort();
    const std::optional<QByteArray> back = CryptoHelper::base64DecodeString(encoded);
    if (!back || *back != bytes)
        std::abort();

    // The input as text, both as Latin-1 (every byte one character) and as UTF-8.
    for (const QString& text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        const std::optional<QByteArray> decoded = CryptoHelper::base64DecodeString(text);
        if (decoded && decoded->size() > CryptoHelper::decodedCapacity(text.size()))
            std::abort();
    }
    return 0;
}
