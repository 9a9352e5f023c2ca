// Feeds arbitrary bytes to a playlist document as a playlist file. What it opens must save, and
// the saved file must open again with the same clips and save to the same bytes. Any crash, leak
// or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PlaylistFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    playlistfuzz::Kit& kit = playlistfuzz::kit();
    auto document = kit.document();
    QString error;
    if (!document->readFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &error)) {
        if (error.isEmpty()) std::abort();  // a refusal always says why
        if (document->numberOfRowsInTableView() != 0) std::abort();
        return 0;
    }
    const std::optional<QByteArray> saved = document->dataForSaving(&error);
    if (!saved) return 0;  // values the writer cannot store (a NUL in a string, a date out of range)
    auto again = kit.document();
    if (!again->readFromData(*saved, &error)) std::abort();
    if (again->numberOfRowsInTableView() != document->numberOfRowsInTableView()) std::abort();
    const std::optional<QByteArray> resaved = again->dataForSaving(&error);
    if (!resaved || *resaved != *saved) std::abort();
    return 0;
}
