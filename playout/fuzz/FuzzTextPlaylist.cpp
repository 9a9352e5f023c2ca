// Feeds arbitrary bytes to a playlist document as a text list, under both settings of
// "ImportUTF8ASCII": every line gives one clip whatever its bytes, and the text export's
// encoding takes every name. Any crash, leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MacRoman.h"
#include "NSStringAdditions.h"
#include "PlaylistFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    playlistfuzz::Kit& kit = playlistfuzz::kit();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype lines = 0;
    // A UTF-8 byte-order mark at the start is not part of the first line.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    for (const QByteArray& line : componentsSeparatedByLineDelimiter(text)) {
        if (line.contains('\n') || line.contains('\r')) std::abort();
        lines += line.isEmpty() ? 0 : 1;
    }
    for (const bool utf8 : {false, true}) {
        kit.defaults->set(QStringLiteral("ImportUTF8ASCII"), utf8);
        auto document = kit.document();
        document->setImportsTextList(true);
        QString error;
        if (!document->readFromData(bytes, &error)) std::abort();
        if (document->numberOfRowsInTableView() != lines) std::abort();
        for (const playout::CPlaylistItemPtr& clip : document->playlistArray()) {
            const QByteArray roman = playout::toMacRoman(clip->filename());
            if (playout::toMacRoman(playout::fromMacRoman(roman)) != roman) std::abort();
        }
    }
    return 0;
}
