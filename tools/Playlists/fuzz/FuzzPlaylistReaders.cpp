// Feeds arbitrary bytes to the playlist duration as a property-list playlist (XML or binary, by
// its first bytes) and as an XML playlist. Every answer must be whole: a missing count of at
// least 0 and no more than the clips the bytes can hold. Any crash, leak, timeout or undefined
// behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "PlaylistDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const tools::PlaylistReadingContext context;
    for (const char* extension : {"vpls", "xpls"}) {
        const tools::PlaylistDuration d =
            tools::PlaylistDocument::durationOfPlaylistData(bytes, QString::fromLatin1(extension), context);
        if (d.missingItems < 0 || static_cast<std::size_t>(d.missingItems) > size) std::abort();
    }
    return 0;
}
