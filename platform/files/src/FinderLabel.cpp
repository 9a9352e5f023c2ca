/*
 * Reads the attribute into a fixed buffer and decodes the label from only the bytes received.
 */
#include "platform/files/FinderLabel.h"

#include <sys/xattr.h>

#include <array>

namespace platform::files {

int finderLabelFromInfo(std::span<const std::uint8_t> info) {
    if (info.size() < 10) return 0;
    const unsigned flags = (unsigned{info[8]} << 8) | unsigned{info[9]};
    // For example, 0x400A shifted right by one is 0x2005, and its low three bits give label 5.
    return static_cast<int>((flags >> 1) & 7u);
}

int finderLabel(const std::string& path) {
    if (path.empty()) return 0;
    std::array<std::uint8_t, 32> info{};
    const ssize_t got = ::getxattr(path.c_str(), kFinderInfoAttribute, info.data(), info.size());
    if (got <= 0) return 0;  // none, unsupported, or too large to be Finder information
    return finderLabelFromInfo(std::span<const std::uint8_t>(info.data(), static_cast<std::size_t>(got)));
}

}  // namespace platform::files
