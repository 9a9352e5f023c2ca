#pragma once
// The Finder colour label of a file, 0 (none) to 7, from the Finder information that file
// servers and copy tools keep in the extended attribute "com.apple.FinderInfo" (in Linux's user
// namespace: "user.com.apple.FinderInfo"). The information is 32 bytes; its Finder flags are the
// big-endian 16-bit word at byte 8, whose bits 1 to 3 hold the label.
#include <cstdint>
#include <span>
#include <string>

namespace platform::files {

// The attribute's name on Linux.
inline constexpr const char* kFinderInfoAttribute = "user.com.apple.FinderInfo";

// The label of the file at `path` (symbolic links followed); 0 when the file has no Finder
// information, it is too short, or it cannot be read.
int finderLabel(const std::string& path);

// The label held by Finder information bytes; 0 when they are too short to hold the flags.
int finderLabelFromInfo(std::span<const std::uint8_t> info);

}  // namespace platform::files
