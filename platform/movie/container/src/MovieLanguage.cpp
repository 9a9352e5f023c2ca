/*
 * Translates between classic Macintosh language ids, three-letter ISO 639-2 codes and the 16-bit
 * packed form in which a movie stores a language. The table drives both directions:
 * movieLanguageFromCode unpacks a raw value and passes its letters to movieLanguageFromIso639,
 * while iso639ForMovieLanguage goes from id to letters. There is no state beyond the constant
 * table.
 */
#include <platform/movie/MovieLanguage.h>

#include <cstddef>

namespace platform::movie {
namespace {

// The classic Macintosh language codes with their ISO 639-2 codes (T form, then B form where
// it differs). Codes 94 to 127 are not assigned.
struct LanguageEntry {
    int id;
    const char* t;
    const char* b;
};

// Order matters: a search by code stops at the first match, so "zho" gives 19 and not 33, and
// "gle" gives 34 and not 146. Ids have a gap after 93, so an id is not an index into the array and
// has to be searched for.
constexpr LanguageEntry kLanguages[] = {
    {0, "eng", nullptr},   {1, "fra", "fre"},   {2, "deu", "ger"},   {3, "ita", nullptr},
    {4, "nld", "dut"},     {5, "swe", nullptr}, {6, "spa", nullptr}, {7, "dan", nullptr},
    {8, "por", nullptr},   {9, "nor", nullptr}, {10, "heb", nullptr}, {11, "jpn", nullptr},
    {12, "ara", nullptr},  {13, "fin", nullptr}, {14, "ell", "gre"}, {15, "isl", "ice"},
    {16, "mlt", nullptr},  {17, "tur", nullptr}, {18, "hrv", nullptr}, {19, "zho", "chi"},
    {20, "urd", nullptr},  {21, "hin", nullptr}, {22, "tha", nullptr}, {23, "kor", nullptr},
    {24, "lit", nullptr},  {25, "pol", nullptr}, {26, "hun", nullptr}, {27, "est", nullptr},
    {28, "lav", nullptr},  {29, "sme", nullptr}, {30, "fao", nullptr}, {31, "fas", "per"},
    {32, "rus", nullptr},  {33, "zho", "chi"},  {34, "gle", nullptr}, {35, "sqi", "alb"},
    {36, "ron", "rum"},    {37, "ces", "cze"},  {38, "slk", "slo"},  {39, "slv", nullptr},
    {40, "yid", nullptr},  {41, "srp", nullptr}, {42, "mkd", "mac"}, {43, "bul", nullptr},
    {44, "ukr", nullptr},  {45, "bel", nullptr}, {46, "uzb", nullptr}, {47, "kaz", nullptr},
    {48, "aze", nullptr},  {49, "aze", nullptr}, {50, "hye", "arm"}, {51, "kat", "geo"},
    {52, "mol", nullptr},  {53, "kir", nullptr}, {54, "tgk", nullptr}, {55, "tuk", nullptr},
    {56, "mon", nullptr},  {57, "mon", nullptr}, {58, "pus", nullptr}, {59, "kur", nullptr},
    {60, "kas", nullptr},  {61, "snd", nullptr}, {62, "bod", "tib"}, {63, "nep", nullptr},
    {64, "san", nullptr},  {65, "mar", nullptr}, {66, "ben", nullptr}, {67, "asm", nullptr},
    {68, "guj", nullptr},  {69, "pan", nullptr}, {70, "ori", nullptr}, {71, "mal", nullptr},
    {72, "kan", nullptr},  {73, "tam", nullptr}, {74, "tel", nullptr}, {75, "sin", nullptr},
    {76, "mya", "bur"},    {77, "khm", nullptr}, {78, "lao", nullptr}, {79, "vie", nullptr},
    {80, "ind", nullptr},  {81, "tgl", nullptr}, {82, "msa", "may"}, {83, "msa", "may"},
    {84, "amh", nullptr},  {85, "tir", nullptr}, {86, "orm", nullptr}, {87, "som", nullptr},
    {88, "swa", nullptr},  {89, "kin", nullptr}, {90, "run", nullptr}, {91, "nya", nullptr},
    {92, "mlg", nullptr},  {93, "epo", nullptr},
    {128, "cym", "wel"},   {129, "eus", "baq"}, {130, "cat", nullptr}, {131, "lat", nullptr},
    {132, "que", nullptr}, {133, "grn", nullptr}, {134, "aym", nullptr}, {135, "tat", nullptr},
    {136, "uig", nullptr}, {137, "dzo", nullptr}, {138, "jav", nullptr}, {139, "sun", nullptr},
    {140, "glg", nullptr}, {141, "afr", nullptr}, {142, "bre", nullptr}, {143, "iku", nullptr},
    {144, "gla", nullptr}, {145, "glv", nullptr}, {146, "gle", nullptr}, {147, "ton", nullptr},
    {148, "ell", "gre"},   {149, "kal", nullptr}, {150, "aze", nullptr}, {151, "nno", nullptr},
};

// The null test comes first because an entry without a B form has a null pointer, which must not
// be turned into a string_view.
bool same(std::string_view a, const char* b) { return b && a == b; }

}  // namespace

// Accepts either form, so "fra" and "fre" both give 1. The comparison is exact, so capitals do not
// match, and an unknown code gives the same answer as "und".
int movieLanguageFromIso639(std::string_view code) {
    if (code == "und") return kLanguageUnspecified;
    // The first entry wins where several ids share a code (Chinese, Azerbaijani, Malay ...).
    for (const LanguageEntry& e : kLanguages) {
        if (same(code, e.t) || same(code, e.b)) return e.id;
    }
    return kLanguageUnspecified;
}

int movieLanguageFromCode(std::uint16_t raw) {
    // Letters count from 1, so a packed code has at least 1 << 10 = 0x400; anything smaller is a
    // classic id and is returned as it is, even if the table does not list it.
    if (raw < 0x400) return raw;
    if (raw == 0x7FFF) return kLanguageUnspecified;
    char code[3];
    for (int i = 0; i < 3; ++i) {
        // Five bits per letter, the first one on top. 0x15C7 splits into 5, 14 and 7, which is
        // "eng" and gives id 0. The mask drops bit 15, and values outside 1 to 26 are not letters.
        const int letter = (raw >> (10 - 5 * i)) & 0x1F;
        if (letter < 1 || letter > 26) return kLanguageUnspecified;
        code[i] = static_cast<char>('a' + letter - 1);
    }
    return movieLanguageFromIso639(std::string_view(code, 3));
}

// Gives the T form, so 1 yields "fra" and not "fre". An id missing from the table, such as 94,
// yields null, which callers must expect.
const char* iso639ForMovieLanguage(int language) {
    for (const LanguageEntry& e : kLanguages) {
        if (e.id == language) return e.t;
    }
    return nullptr;
}

// The reverse of the unpacking in movieLanguageFromCode: "eng" goes 5, then 5 * 32 + 14 = 174,
// then 174 * 32 + 7 = 5575, or 0x15C7. Only three lower-case letters are accepted. 0 marks a
// refusal and cannot be mistaken for a result, as the smallest one, "aaa", is 0x421.
std::uint16_t packIso639(std::string_view code) {
    if (code.size() != 3) return 0;
    std::uint16_t packed = 0;
    for (char c : code) {
        if (c < 'a' || c > 'z') return 0;
        packed = static_cast<std::uint16_t>((packed << 5) | (c - 'a' + 1));
    }
    return packed;
}

}  // namespace platform::movie
