#pragma once
// Builds movie boxes byte by byte for tests of the box walker and of broken files.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::movie::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes be(std::uint64_t v, int bytes) {
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}
inline Bytes u8(std::uint8_t v) { return {v}; }
inline Bytes u16(std::uint16_t v) { return be(v, 2); }
inline Bytes u32(std::uint32_t v) { return be(v, 4); }
inline Bytes u64(std::uint64_t v) { return be(v, 8); }
inline Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A box of `type` around `payload`, its size written as given (or the true size when 0 is not asked for).
inline Bytes box(const char* type, const Bytes& payload) {
    return join({u32(static_cast<std::uint32_t>(payload.size() + 8)), str(type), payload});
}
inline Bytes boxWithSize(std::uint32_t size, const char* type, const Bytes& payload) {
    return join({u32(size), str(type), payload});
}
inline Bytes fullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
    return box(type, join({u8(version), be(flags, 3), payload}));
}

}  // namespace platform::movie::testing
