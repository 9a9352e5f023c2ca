#pragma once
#include <cstdint>
#include <string>

namespace platform::videoout {

// A four-character code as a 32-bit value, first character in the high byte.
constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The code as its four characters (for log lines and test messages).
inline std::string fourCCText(std::uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

// Pixel formats of output surfaces and display modes.
inline constexpr std::uint32_t kPixel2vuy = fourCC("2vuy");     // 8-bit 4:2:2 Y'CbCr, Cb Y0 Cr Y1
inline constexpr std::uint32_t kPixelARGB = fourCC("raw ");     // 32-bit ARGB, A R G B bytes
inline constexpr std::uint32_t kPixelDesktop = fourCC("Desk");  // 'pixl' of a desktop mode

}  // namespace platform::videoout
