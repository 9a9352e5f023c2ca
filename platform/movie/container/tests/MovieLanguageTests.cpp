/*
 * Checks the conversions between the 16-bit language codes stored in movies, numeric language ids
 * and three-letter ISO 639 strings. The first test reads raw codes into ids; the second pins the
 * packed bit layout, then goes from id to string and back.
 */
#include <platform/movie/MovieLanguage.h>

#include <gtest/gtest.h>

namespace pm = platform::movie;

TEST(MovieLanguage, RawCodesMapToLanguageIds) {
    struct Case {
        std::uint16_t raw;
        int id;
    };
    // Values up to 0x3FF, whose top letter is zero, come back unchanged as ids; larger ones are
    // read as three packed letters. Two spellings may share an id, as "fra" and "fre" both give 1.
    const Case cases[] = {
        {0, 0},           {1, 1},          {2, 2},           {11, 11},         {19, 19},
        {33, 33},         {151, 151},      {0x3FF, 0x3FF},   {0x7FFF, pm::kLanguageUnspecified},
        {pm::packIso639("eng"), 0},        {pm::packIso639("fra"), 1},        {pm::packIso639("fre"), 1},
        {pm::packIso639("deu"), 2},        {pm::packIso639("ger"), 2},        {pm::packIso639("ita"), 3},
        {pm::packIso639("nld"), 4},        {pm::packIso639("dut"), 4},        {pm::packIso639("swe"), 5},
        {pm::packIso639("spa"), 6},        {pm::packIso639("dan"), 7},        {pm::packIso639("por"), 8},
        {pm::packIso639("nor"), 9},        {pm::packIso639("heb"), 10},       {pm::packIso639("jpn"), 11},
        {pm::packIso639("ara"), 12},       {pm::packIso639("fin"), 13},       {pm::packIso639("gre"), 14},
        {pm::packIso639("ice"), 15},       {pm::packIso639("chi"), 19},       {pm::packIso639("rus"), 32},
        {pm::packIso639("wel"), 128},      {pm::packIso639("nno"), 151},
        {pm::packIso639("und"), pm::kLanguageUnspecified},
        {pm::packIso639("qqq"), pm::kLanguageUnspecified},
        {0x0400, pm::kLanguageUnspecified},  // a zero letter is no ISO code
        {0x7C00 | (27 << 5) | 1, pm::kLanguageUnspecified},  // a letter past 'z'
    };
    for (const Case& c : cases) EXPECT_EQ(pm::movieLanguageFromCode(c.raw), c.id) << "raw 0x" << std::hex << c.raw;
}

TEST(MovieLanguage, IsoCodesBothWays) {
    // Five bits a letter, a = 1: e, n, g are 5, 14, 7, so 5 << 10 | 14 << 5 | 7 = 0x15C7.
    EXPECT_EQ(pm::packIso639("eng"), 0x15C7);
    EXPECT_EQ(pm::packIso639("und"), 0x55C4);
    // Rejected strings pack to 0, which as a raw code also means id 0.
    EXPECT_EQ(pm::packIso639("EN"), 0);
    EXPECT_EQ(pm::packIso639("Eng"), 0);
    EXPECT_STREQ(pm::iso639ForMovieLanguage(0), "eng");
    EXPECT_STREQ(pm::iso639ForMovieLanguage(2), "deu");
    EXPECT_STREQ(pm::iso639ForMovieLanguage(33), "zho");
    EXPECT_EQ(pm::iso639ForMovieLanguage(100), nullptr);
    EXPECT_EQ(pm::iso639ForMovieLanguage(pm::kLanguageUnspecified), nullptr);
    // Each id listed needs an ISO string, since the result is passed on without a null check.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32, 128}) {
        EXPECT_EQ(pm::movieLanguageFromIso639(pm::iso639ForMovieLanguage(id)), id);
    }
}
