#pragma once
// Language ids of movie tracks. The ids are the classic Macintosh language codes the engine and
// the application use (0 English, 1 French, 2 German ... 32767 unspecified). A track's raw
// language code (from its media header) is either such a code (below 0x400) or an ISO 639-2
// code packed in 15 bits (three letters, five bits each, 'a' = 1).
#include <cstdint>
#include <string_view>

namespace platform::movie {

constexpr int kLanguageUnspecified = 32767;

// The language id of a raw media-header code; unknown ISO codes give kLanguageUnspecified.
int movieLanguageFromCode(std::uint16_t raw);

// The language id of a three-letter ISO 639-2 code (either the T or the B form, lower case).
int movieLanguageFromIso639(std::string_view code);

// The ISO 639-2/T code of a language id ("eng", "fra" ...), or nullptr when there is none.
const char* iso639ForMovieLanguage(int language);

// Packs a three-letter lower-case code into the 15-bit media-header form; 0 when it is not one.
std::uint16_t packIso639(std::string_view code);

}  // namespace platform::movie
