#pragma once
#include <cstdint>

namespace platform::system {

// Virtual and resident size of this process in bytes, from /proc/self/statm.
// Returns false (and both 0) when the file cannot be read.
bool processMemory(std::uint64_t* virtualBytes, std::uint64_t* residentBytes);

}  // namespace platform::system
