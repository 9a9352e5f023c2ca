#pragma once
// Checks made on a property list's bytes before libplist parses them, for what the library
// does not survive: it aborts on a string or key with a NUL inside, and it parses (binary) and
// frees (both formats) by recursion, so a deep enough nesting overflows the stack, and a binary
// list whose objects refer to shared objects expands to a tree without bound.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::plist {

// A value tree larger than this is refused: no file of ours comes near it.
inline constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 22;

// The reason the list must not reach the library, or nothing.
std::optional<std::string> screenBinary(std::span<const std::uint8_t> bytes);
std::optional<std::string> screenXml(std::span<const std::uint8_t> bytes);

}  // namespace platform::plist
