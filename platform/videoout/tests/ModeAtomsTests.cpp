/*
 * Checks the display mode list as bytes: modes are written by buildDisplayModeList(), then read
 * back by parseDisplayModeList() or walked directly with AtomReader. The standard modes are
 * compared with the accepted sizes and refresh ranges, and one small list is compared byte by byte
 * with the expected layout. Other lists leave out optional atoms, contain a foreign atom or are
 * damaged on purpose. Mode numbers, child positions and atom indexes count from 1, while the
 * vectors count from 0.
 */
#include <gtest/gtest.h>

#include "platform/videoout/ModeAtoms.h"
#include "platform/videoout/VideoOut.h"

using namespace platform::videoout;

namespace {

// The frame sizes and refresh ranges (thousandths of a hertz) the engine's output standards
// accept, in the order of the built-in modes.
struct Accepted {
    std::uint32_t width, height;
    // Both ends are included; equal ends demand an exact rate.
    std::int32_t refreshMin, refreshMax;
};
// One row serves two consecutive modes, which differ in pixel format only, so the 21 rows cover 42
// modes. The order must follow standardDisplayModes(), because rows are looked up by position.
constexpr Accepted kAccepted[21] = {
    {720, 576, 25000, 25000},    {720, 486, 29969, 29970},    {1920, 1080, 25000, 25000},
    {1920, 1080, 29969, 29970},  {1280, 720, 50000, 50000},   {1280, 720, 59939, 59940},
    {1280, 720, 60000, 60000},   {1920, 1080, 23974, 23976},  {1920, 1080, 24000, 24000},
    {1920, 1080, 50000, 50000},  {1920, 1080, 59939, 59940},  {1920, 1080, 60000, 60000},
    {1920, 1080, 25000, 25000},  {2048, 1536, 23974, 23976},  {2048, 1536, 24000, 24000},
    {2048, 1536, 25000, 25000},  {3840, 2160, 23974, 23976},  {3840, 2160, 24000, 24000},
    {3840, 2160, 25000, 25000},  {3840, 2160, 29969, 29970},  {3840, 2160, 30000, 30000},
};

// The engine reads the refresh as a float, times 1000, truncated.
std::int32_t engineRefresh(std::int32_t fixed) {
    // The cast drops the fraction: 1964116 / 65536 * 1000 is about 29970.03 and becomes 29970. A
    // value slightly under a whole number therefore lands one lower.
    return static_cast<std::int32_t>(static_cast<float>(fixed) / 65536.0f * 1000.0f);
}

}  // namespace

// Compares the parsed modes with both the source modes and the separate table, so an error shared
// by the writer and the parser can still show up as a wrong size or rate.
TEST(ModeAtoms, StandardModesRoundTripInsideTheAcceptedRanges) {
    const auto& modes = standardDisplayModes();
    ASSERT_EQ(modes.size(), 42u);
    const std::vector<std::uint8_t> list = buildDisplayModeList(modes);
    std::vector<ListedMode> listed;
    ASSERT_TRUE(parseDisplayModeList(list, &listed));
    ASSERT_EQ(listed.size(), 42u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ListedMode& m = listed[i];
        // Indexes 0 and 1 use row 0, indexes 2 and 3 use row 1, and so on up to 40 and 41 with row
        // 20.
        const Accepted& a = kAccepted[i / 2];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.number, static_cast<int>(i + 1));
        EXPECT_EQ(m.name, modes[i].name);
        EXPECT_TRUE(m.hasDimensions);
        EXPECT_EQ(m.width, a.width);
        EXPECT_EQ(m.height, a.height);
        ASSERT_TRUE(m.hasRefresh);
        // The stored rate must stay in range under the engine's float arithmetic as well as under
        // the library's own conversion.
        for (std::int32_t r : {engineRefresh(m.refresh16_16), refreshThousandths(m.refresh16_16)}) {
            EXPECT_GE(r, a.refreshMin);
            EXPECT_LE(r, a.refreshMax);
        }
        // Within a pair the '2vuy' mode comes first and the ARGB mode second, and the only export
        // type is the mode's own pixel format.
        const std::uint32_t pixel = i % 2 == 0 ? kPixel2vuy : kPixelARGB;
        EXPECT_EQ(m.pixelType, pixel);
        EXPECT_EQ(m.exportTypes, std::vector<std::uint32_t>{pixel});
    }
}

TEST(ModeAtoms, LayoutIsBigEndianWithTwentyByteHeaders) {
    DisplayMode m;
    m.name = "HD";
    m.width = 1920;
    m.height = 1080;
    m.rateNumerator = 30000;
    m.rateDenominator = 1001;
    m.exportTypes = {kPixel2vuy};
    // The span presents the single mode as a list of one, so the output is one 'qdmi' atom and its
    // size field must equal the whole length.
    const std::vector<std::uint8_t> b = buildDisplayModeList(std::span(&m, 1));
    // 'qdmi' header, then 'dimn' header and its 8 bytes.
    ASSERT_GE(b.size(), 48u);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "qdmi");
    EXPECT_EQ((b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]), static_cast<int>(b.size()));
    EXPECT_EQ(b[15], 5);  // dimn, refr, pixl, name, one deco
    // The first child begins at byte 20, after the parent's header. Its type sits 4 bytes in, at
    // 24, and its data follows its own 20-byte header, at 40.
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "dimn");
    // Width 1920 is 0x0780 and height 1080 is 0x0438, both as 32-bit values with the high byte
    // first.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 40, b.begin() + 48),
              (std::vector<std::uint8_t>{0, 0, 0x07, 0x80, 0, 0, 0x04, 0x38}));
    // 30000/1001 Hz in 16.16, rounded: 1964116 = 0x001DF854.
    EXPECT_EQ(std::string(b.begin() + 52, b.begin() + 56), "refr");
    // The 'refr' atom begins at byte 48, where the 'dimn' data ends, so its data starts at 48 + 20
    // = 68.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 68, b.begin() + 72), (std::vector<std::uint8_t>{0x00, 0x1D, 0xF8, 0x54}));
    EXPECT_EQ(refreshThousandths(0x001DF854), 29970);
}

// Optional parts of a mode must come back as missing, not as defaults, and the order of several
// export types must survive.
TEST(ModeAtoms, UnusualModesReadBackAsWritten) {
    std::vector<DisplayMode> modes(4);
    modes[0].name = "Desktop 1080";
    modes[0].width = 1920;
    modes[0].height = 1080;
    modes[0].pixelType = kPixelDesktop;
    modes[0].exportTypes = {kPixelARGB, fourCC("yuvs"), kPixel2vuy};
    modes[1].name = "No size";
    modes[1].writeDimensions = false;
    modes[2].name = "No refresh";
    modes[2].width = 720;
    modes[2].height = 486;
    modes[2].writeRefresh = false;
    modes[3].name = "Just below";
    // Integer division gives 1964048, a little under 29969 thousandths (about 29968.99), so
    // truncation yields 29968. That is one below the lowest 29.97 Hz rate in the table above.
    modes[3].refreshOverride = 29969 * 65536 / 1000;  // reads as 29968
    modes[3].exportTypes = {};

    // A foreign top-level atom between the modes is passed over and does not count as a mode.
    AtomWriter w;
    // The foreign atom goes in front of the four modes. The desktop mode can be number 1 only if
    // numbering counts the 'qdmi' atoms alone.
    w.leafU32(fourCC("junk"), 1, 0);
    std::vector<std::uint8_t> list = w.take();
    const std::vector<std::uint8_t> modesList = buildDisplayModeList(modes);
    list.insert(list.end(), modesList.begin(), modesList.end());

    std::vector<ListedMode> listed;
    ASSERT_TRUE(parseDisplayModeList(list, &listed));
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].number, 1);
    EXPECT_EQ(listed[0].pixelType, kPixelDesktop);
    EXPECT_EQ(listed[0].exportTypes, (std::vector<std::uint32_t>{kPixelARGB, fourCC("yuvs"), kPixel2vuy}));
    EXPECT_FALSE(listed[1].hasDimensions);
    // A missing atom clears its flag and leaves the value at zero, without affecting the others:
    // this mode still has its refresh.
    EXPECT_EQ(listed[1].width, 0u);
    EXPECT_TRUE(listed[1].hasRefresh);
    EXPECT_FALSE(listed[2].hasRefresh);
    EXPECT_EQ(listed[2].refresh16_16, 0);
    EXPECT_EQ(refreshThousandths(listed[3].refresh16_16), 29968);
    EXPECT_TRUE(listed[3].exportTypes.empty());

    AtomReader r(list);
    ASSERT_TRUE(r.valid());
    // Plain counting sees the foreign atom plus four modes; counting by type sees the modes alone.
    EXPECT_EQ(r.childCount(r.root()), 5);
    EXPECT_EQ(r.childCountOfType(r.root(), kAtomDisplayMode), 4);
    EXPECT_EQ(r.type(r.childAt(r.root(), 1)), fourCC("junk"));
    const AtomRef desk = r.findChild(r.root(), kAtomDisplayMode, 1);
    EXPECT_EQ(r.childCountOfType(desk, kAtomExport), 3);
    // Asking past the last child gives a reference that tests false. The lookup by id on the next
    // line fails the same way, since no dimensions atom in this mode has id 2.
    EXPECT_FALSE(r.findChild(desk, kAtomExport, 4));
    EXPECT_FALSE(r.findChildById(desk, kAtomDimensions, 2));
    EXPECT_EQ(r.data(desk).size(), 0u);  // a container has no data of its own
}

// Damages copies of a valid list in one way at a time. The reader must reject the whole list
// instead of offering the part before the damage.
TEST(ModeAtoms, MalformedListsAreRefused) {
    const std::vector<std::uint8_t> good = buildDisplayModeList(standardDisplayModes());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Thirty bytes keep the first 20-byte header intact, but the size it declares runs past the
    // end.
    cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 30)});
    auto tooBig = good;
    // Setting the two low size bytes makes the first atom claim at least 65535 bytes, more than
    // the list holds.
    tooBig[3] = 0xFF;
    tooBig[2] = 0xFF;
    cases.push_back({"size past the end", tooBig});
    auto tooSmall = good;
    tooSmall[0] = tooSmall[1] = tooSmall[2] = 0;
    // The size includes the header, so 4 is impossible for an atom whose header alone takes 20
    // bytes.
    tooSmall[3] = 4;
    cases.push_back({"size below a header", tooSmall});
    auto wrongCount = good;
    // The first mode now claims six children while its size still covers five, so the count and
    // the contents disagree.
    wrongCount[15] = static_cast<std::uint8_t>(wrongCount[15] + 1);
    cases.push_back({"child count above the children", wrongCount});
    auto trailing = good;
    // One byte is too short to be another atom, and leftover bytes are an error rather than
    // padding.
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtomReader r(c.bytes);
        EXPECT_FALSE(r.valid());
        // An invalid reader can still be queried: its root has no children and lookups find
        // nothing.
        EXPECT_EQ(r.childCount(r.root()), 0);
        EXPECT_FALSE(r.findChild(r.root(), kAtomDisplayMode, 1));
        std::vector<ListedMode> listed;
        EXPECT_FALSE(parseDisplayModeList(c.bytes, &listed));
        // A failed parse leaves no modes behind, not even those that precede the damage, as in the
        // trailing byte case.
        EXPECT_TRUE(listed.empty());
    }
    std::vector<ListedMode> listed;
    EXPECT_TRUE(parseDisplayModeList({}, &listed));  // an empty list is a list with no modes
    EXPECT_TRUE(listed.empty());
}
