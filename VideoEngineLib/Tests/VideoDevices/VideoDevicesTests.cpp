// Video standards and the output device list built from the cards' display modes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OS_Kernel.h"
#include "VideoOutVendorCalls.h"
#include "cDevice_VideoOutput.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoDevices_List.h"
#include "platform/videoout/TestRecorder.h"

namespace vo = platform::videoout;
using enginetest::LogCapture;

namespace {

// The standards' side names its formats with these values, while the cards' side uses
// vo::kPixel2vuy and vo::kPixelARGB. The two sets have different types and are not
// interchangeable, so a test that crosses sides maps one to the other by hand, as the frame buffer
// check in the last test does.
constexpr OS_Video_PixelFormat k2vuy = kOS_Video_PixelFormat_2vuy;
constexpr OS_Video_PixelFormat kARGB = kOS_Video_PixelFormat_ARGB;

// Builds one entry of a card's mode list. pixl is the pixel type of the mode itself and exports
// lists the formats it can be fed; the two may differ, as in the desktop mode that exports ARGB. A
// mode's number is not set here: it follows from the entry's place in the card's list, counted
// from 1.
vo::DisplayMode mode(const char* name, int w, int h, std::int32_t refresh16_16, std::uint32_t pixl,
                     std::vector<std::uint32_t> exports) {
    vo::DisplayMode m;
    m.name = name;
    m.width = w;
    m.height = h;
    // Signed 16.16 fixed point, so 25 Hz is 25 * 65536 = 1638400. The device list reports the same
    // rate in thousandths of a hertz, as 25000.
    m.refreshOverride = refresh16_16;
    m.pixelType = pixl;
    m.exportTypes = std::move(exports);
    return m;
}

// Adding 0.5 before the truncating cast rounds a non-negative rate to the nearest step. 30000/1001
// Hz gives about 1964115.88, stored as 1964116; read back in whole thousandths that is 29970. The
// rate must stay below 32768 Hz to fit the 32-bit result.
constexpr std::int32_t hz(double hertz) { return static_cast<std::int32_t>(hertz * 65536.0 + 0.5); }

// A device flattened to plain values, so that a whole list can be compared in one assertion. The
// strings are copies and stay valid after the list is released. Rows are filled by position, so a
// reordered member needs the same change in devices() and in the expected tables.
struct Row {
    std::string standard, component, mode;
    OS_Video_PixelFormat pixelFormat;
    int32_t modeNumber;
    int32_t refresh;
    int32_t vendor;
    bool operator==(const Row&) const = default;
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Row. Without it a failed comparison would print a row as raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.standard << " | " << r.component << " | " << r.mode << " | pf " << r.pixelFormat << " | mode "
        << r.modeNumber << " | " << r.refresh << " | vendor " << r.vendor << "}";
}

// The registry holds only the cards a test gives; the device list starts empty.
class VideoDevices : public ::testing::Test {
protected:
    // Both the device list and the registry are shared by the whole process, so what an earlier
    // test left behind would change counts and order here. Release also drops the registered
    // standards, which lets each test register from an empty list.
    void SetUp() override {
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
    }
    // Clearing comes before adding, so that the test's own cards do not stay beside the built-in
    // ones. The built-in drivers are put back for whatever runs later in the same process.
    void TearDown() override {
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
        vo::Registry::shared().addBuiltInDrivers();
    }

    // Registers a recorder card and hands back the driver, so that a test can change its knobs or
    // move it within the registry. subtype must be exactly four characters plus the terminator,
    // because it is read as an array of five. The check is an EXPECT because a fatal ASSERT can't
    // be used in a function that returns a value.
    std::shared_ptr<vo::TestRecorderDriver> addCard(const char* name, const char* subtype,
                                                    std::vector<vo::DisplayMode> modes) {
        vo::RecorderConfig c;
        c.name = name;
        c.subtype = vo::fourCC(*reinterpret_cast<const char(*)[5]>(subtype));
        c.modes = std::move(modes);
        auto d = vo::TestRecorderDriver::create(c);
        EXPECT_EQ(vo::Registry::shared().add(d), vo::Status::ok);
        return d;
    }

    // The standards of codes 1-21 in both pixel formats, in code order (as the controller does).
    static void registerAll() {
        // Registers 21 * 2 = 42 standards. A failing ASSERT leaves this helper but not the test
        // that called it.
        for (int32_t code = 1; code <= 21; ++code)
            for (OS_Video_PixelFormat pf : {k2vuy, kARGB})
                ASSERT_EQ(cVideoDevices_List::RegisterStandardCode(cOS_VideoOutputOptionInfo::NameForStandardCode(code),
                                                                   pf, code),
                          0);
    }

    // Keeps the order of the list, so a comparison with an expected vector checks the order in
    // which devices were added as well as their contents.
    static std::vector<Row> devices() {
        std::vector<Row> rows;
        for (int32_t i = 0; i < cVideoDevices_List::getDeviceCount(); ++i) {
            const cDevice_VideoOutput* d = cVideoDevices_List::getDevice(i);
            rows.push_back({d->getStandard()->getName(), d->getComponentName(), d->getModeName(), d->getPixelFormat(),
                            d->getDisplayModeNumber(), d->getRefresh(), d->getDevice_VideoOutput_Vendor()});
        }
        return rows;
    }
};

}  // namespace

TEST_F(VideoDevices, StandardCodesAndDuplicates) {
    // min and max are the accepted refresh range in thousandths of a hertz, both ends included. w
    // and h are expected twice: from the standard and from its single frame buffer option.
    struct Expect {
        int32_t code;
        const char* name;
        int16_t w, h;
        int32_t min, max, fieldOrder;
    };
    // Rates such as 29.97 get a small range rather than one value: 30000/1001 Hz is 29970.03
    // thousandths, which falls in 29969 to 29970. The field order is 1 except in the first four
    // rows, where SD 60Hz has 3 and the others have 2.
    const Expect table[] = {
        {1, "SD 50Hz (PAL)", 720, 576, 25000, 25000, 2},         {2, "SD 60Hz (NTSC)", 720, 486, 29969, 29970, 3},
        {3, "HD 1080i/50 (PAL)", 1920, 1080, 25000, 25000, 2},   {4, "HD 1080i/60 (NTSC)", 1920, 1080, 29969, 29970, 2},
        {5, "HD 720p50 (PAL)", 1280, 720, 50000, 50000, 1},      {6, "HD 720p59.94 (NTSC)", 1280, 720, 59939, 59940, 1},
        {7, "HD 720p60 (NTSC)", 1280, 720, 60000, 60000, 1},     {8, "HD 1080p23.976", 1920, 1080, 23974, 23976, 1},
        {9, "HD 1080p24", 1920, 1080, 24000, 24000, 1},          {10, "HD 1080p50", 1920, 1080, 50000, 50000, 1},
        {11, "HD 1080p59.94", 1920, 1080, 59939, 59940, 1},      {12, "HD 1080p60", 1920, 1080, 60000, 60000, 1},
        {13, "HD 1080p25", 1920, 1080, 25000, 25000, 1},         {14, "2K 23.98", 2048, 1536, 23974, 23976, 1},
        {15, "2K 24", 2048, 1536, 24000, 24000, 1},              {16, "2K 25", 2048, 1536, 25000, 25000, 1},
        {17, "4K 2160p23.98", 3840, 2160, 23974, 23976, 1},      {18, "4K 2160p24", 3840, 2160, 24000, 24000, 1},
        {19, "4K 2160p25", 3840, 2160, 25000, 25000, 1},         {20, "4K 2160p29.97", 3840, 2160, 29969, 29970, 1},
        {21, "4K 2160p30", 3840, 2160, 30000, 30000, 1},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(cOS_VideoOutputOptionInfo::NameForStandardCode(e.code), e.name);
        // Registrations pile up over the loop and are in ARGB alone, which is why the count after
        // it is 21 and the first '2vuy' registration is still new.
        EXPECT_EQ(cVideoDevices_List::RegisterStandardCode(e.name, kARGB, e.code), 0);
        const cOS_VideoOutputOptionInfo* s = cVideoDevices_List::FindVideoStandardByName(e.name, kARGB);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getWidth(), e.w);
        EXPECT_EQ(s->getHeight(), e.h);
        EXPECT_EQ(s->getRefreshMinimum(), e.min);
        EXPECT_EQ(s->getRefreshMaximum(), e.max);
        EXPECT_EQ(s->getDisplayType(), 1);
        // The option at index 0 is dereferenced next, so a wrong count has to end the test here.
        ASSERT_EQ(s->getFrameBufferOptionCount(), 1);
        const cOS_VideoOutputFrameBufferOptionInfo* o = s->getFrameBufferOption(0);
        EXPECT_EQ(o->fWidth, e.w);
        EXPECT_EQ(o->fHeight, e.h);
        EXPECT_EQ(o->fFieldOrder, e.fieldOrder);
        EXPECT_EQ(o->fPixelFormat, kARGB);
        EXPECT_EQ(o->fKind, 0);
        EXPECT_EQ(o->fAspect, 1.0);
    }
    EXPECT_EQ(cVideoDevices_List::getVideoStandardsCount(), 21);
    // The same name in the other pixel format is a second standard; either again is a duplicate.
    EXPECT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), 0);
    // -20100 is the answer to a duplicate, to a code outside 1-21, and to a build with no
    // standards. The code alone doesn't tell these cases apart.
    EXPECT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), -20100);
    EXPECT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", kARGB, 1), -20100);
    // Name and pixel format together identify a standard; the code does not. Code 1 in ARGB is
    // already present under another spelling and is accepted again, which makes 21 + 2 = 23.
    EXPECT_EQ(cVideoDevices_List::RegisterStandardCode("sd 50hz (pal)", kARGB, 1), 0);  // names are case-sensitive
    EXPECT_EQ(cVideoDevices_List::getVideoStandardsCount(), 23);
    // The values just outside both ends of the range, and a negative one. A refused code adds
    // nothing, so the count stays at 23.
    for (int32_t code : {0, 22, -1}) EXPECT_EQ(cVideoDevices_List::RegisterStandardCode("Other", kARGB, code), -20100);
    EXPECT_EQ(cVideoDevices_List::getVideoStandardsCount(), 23);
    // The newest registration is at the head of the list.
    EXPECT_STREQ(cVideoDevices_List::getVideoStandards()->getName(), "sd 50hz (pal)");
    // This lookup goes by format, refresh and size instead of by name, and must return the very
    // same object. Just one '2vuy' standard is registered at this point, so the answer is
    // unambiguous.
    EXPECT_EQ(cVideoDevices_List::isSupported_OutputVideoStandard(k2vuy, 25000, 720, 576),
              cVideoDevices_List::FindVideoStandardByName("SD 50Hz (PAL)", k2vuy));
    // PAL accepts exactly 25000, so one thousandth less is already outside its range.
    EXPECT_EQ(cVideoDevices_List::isSupported_OutputVideoStandard(k2vuy, 24999, 720, 576), nullptr);
    // Releasing removes the standards too, so the build that follows has nothing to match against.
    EXPECT_EQ(cVideoDevices_List::Release(), 0);
    EXPECT_EQ(cVideoDevices_List::getVideoStandardsCount(), 0);
    EXPECT_EQ(cVideoDevices_List::Build(), -20100);  // nothing registered
}

// Covers the matching from end to end: modes and exports of three cards go in, and the exact rows
// and log lines are checked. A device arises where a mode's size, refresh and exported format fit
// a standard, so one mode can yield several devices.
TEST_F(VideoDevices, BuildMatchesEveryCardModeAndExportTypeAgainstTheStandards) {
    LogCapture logs;
    // Mode 5 is stored as 29969 * 65536 / 1000 = 1964048 after integer division. That is 29.968994
    // Hz, or 29968 in whole thousandths, which misses the NTSC minimum of 29969. Mode 3, at 29970,
    // is inside the range.
    addCard("Card A", "crdA",
            {
                mode("Desktop 1080 25", 1920, 1080, hz(25.0), vo::kPixelDesktop, {vo::kPixelARGB}),       // 1
                mode("YUV 1080 25", 1920, 1080, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy, vo::fourCC("yuvs")}),  // 2
                mode("NTSC 29.97", 720, 486, hz(30000.0 / 1001.0), vo::kPixel2vuy, {vo::kPixel2vuy}),        // 3
                mode("HD 29.97", 1920, 1080, hz(30000.0 / 1001.0), vo::kPixelARGB, {vo::kPixelARGB}),        // 4
                mode("NTSC just below", 720, 486, 29969 * 65536 / 1000, vo::kPixel2vuy, {vo::kPixel2vuy}),   // 5
            });
    // These four modes differ in name alone, so the differing vendor numbers in the expected rows
    // can come from nothing else.
    auto b = addCard("Card B", "crdB",
                     {mode("AJA Kona PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy}),
                      mode("AJA", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy}),
                      mode("Blackmagic PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy}),
                      mode("Blackmagic", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})});
    // Missing 'dimn' and 'refr': a zero size or refresh that no standard takes.
    vo::DisplayMode noSize = mode("No size", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy});
    // The struct still says 720 x 576, but the list that the card hands out carries no size for
    // this mode. The log line checked below shows it as 0 x 0.
    noSize.writeDimensions = false;
    vo::DisplayMode noRefresh = mode("No refresh", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy});
    // The refresh is read as 0, which lies outside the range of each standard registered here.
    noRefresh.writeRefresh = false;
    addCard("Card C", "crdC", {noSize, noRefresh});

    // The order of registration decides the order of the expected rows: standards are visited in
    // reverse, so the last pair registered here is matched first.
    for (const char* name : {"SD 50Hz (PAL)", "SD 60Hz (NTSC)", "HD 1080i/50 (PAL)", "HD 1080i/60 (NTSC)", "HD 1080p25"})
        for (OS_Video_PixelFormat pf : {k2vuy, kARGB}) {
            // Stays 0 if no code has this name. Registration refuses 0, so a misspelled name fails
            // the ASSERT instead of quietly dropping a standard.
            int32_t code = 0;
            for (int32_t c = 1; c <= 21; ++c)
                if (std::strcmp(cOS_VideoOutputOptionInfo::NameForStandardCode(c), name) == 0) code = c;
            ASSERT_EQ(cVideoDevices_List::RegisterStandardCode(name, pf, code), 0);
        }
    ASSERT_EQ(cVideoDevices_List::Build(), 0);

    // Standards are visited newest first: "HD 1080p25" ARGB, then 2vuy, ... "SD 50Hz (PAL)" 2vuy.
    const std::vector<Row> expected = {
        // the desktop mode in ARGB, then in '2vuy', each for both 25 Hz HD standards
        {"HD 1080p25", "Card A", "Desktop 1080 25", kARGB, 1, 25000, 0},
        {"HD 1080i/50 (PAL)", "Card A", "Desktop 1080 25", kARGB, 1, 25000, 0},
        {"HD 1080p25", "Card A", "Desktop 1080 25", k2vuy, 1, 25000, 0},
        {"HD 1080i/50 (PAL)", "Card A", "Desktop 1080 25", k2vuy, 1, 25000, 0},
        // a '2vuy' export: pixel format 1 only; the 'yuvs' export offers nothing
        {"HD 1080p25", "Card A", "YUV 1080 25", k2vuy, 2, 25000, 0},
        {"HD 1080i/50 (PAL)", "Card A", "YUV 1080 25", k2vuy, 2, 25000, 0},
        // 29.97 Hz matches the NTSC sizes only; one thousandth below 29969 matches nothing
        {"SD 60Hz (NTSC)", "Card A", "NTSC 29.97", k2vuy, 3, 29970, 0},
        {"HD 1080i/60 (NTSC)", "Card A", "HD 29.97", kARGB, 4, 29970, 0},
        // vendors from the mode name
        {"SD 50Hz (PAL)", "Card B", "AJA Kona PAL", k2vuy, 1, 25000, 2},
        {"SD 50Hz (PAL)", "Card B", "AJA", k2vuy, 2, 25000, 0},
        {"SD 50Hz (PAL)", "Card B", "Blackmagic PAL", k2vuy, 3, 25000, 1},
        {"SD 50Hz (PAL)", "Card B", "Blackmagic", k2vuy, 4, 25000, 0},
    };
    // The rows run by card, then mode, then exported format, and within a format by standard,
    // newest first.
    EXPECT_EQ(devices(), expected);
    EXPECT_EQ(cVideoDevices_List::Build(), 0);  // built already: unchanged
    EXPECT_EQ(devices().size(), expected.size());
    // Index 8 is the first device of Card B, after the eight that Card A yields.
    const cDevice_VideoOutput* aja = cVideoDevices_List::getDevice(8);
    EXPECT_EQ(aja->getComponentSubtype(), vo::fourCC("crdB"));
    EXPECT_EQ(aja->getWidth(), 720);
    EXPECT_EQ(aja->getHeight(), 576);
    // The divisor that turns the stored refresh into hertz: 25000 / 1000 = 25.
    EXPECT_EQ(aja->getVideoRefreshScale(), 1000.0);

    OS_Debug_Release();
    EXPECT_EQ(logs.CountDebug("Video Out component name: Card A"), 1);
    EXPECT_EQ(logs.CountDebug("   Modes count: 5"), 1);
    EXPECT_EQ(logs.CountDebug("      Video Out Mode name: Desktop 1080 25 width: 1920, height: 1080, refresh rate:25000 "
                              "output PixelType: 'Desk'"),
              1);
    EXPECT_EQ(logs.CountDebug("         Export type: 'yuvs'"), 1);
    // A mode is logged even when no standard takes it, with zeros for the values it lacks. These
    // two lines are the sole trace of Card C's modes, as no device comes from them.
    EXPECT_EQ(logs.CountDebug("Video Out Mode name: No size width: 0, height: 0, refresh rate:25000"), 1);
    EXPECT_EQ(logs.CountDebug("Video Out Mode name: No refresh width: 720, height: 576, refresh rate:0"), 1);
}

// A card that fails doesn't stop the walk over the remaining ones, and Build returns the status of
// the last card it read. The result can therefore be 0 although a card was skipped, or an error
// although devices were listed.
TEST_F(VideoDevices, CardsThatCannotListModesAreSkipped) {
    auto broken = addCard("Broken", "brkn", {mode("PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})});
    vo::RecorderKnobs k;
    // The card's PAL mode would match the standard if its list could be read, so its absence from
    // the rows shows that the card was skipped.
    k.modeListFails = true;
    broken->setKnobs(k);
    addCard("Good", "good", {mode("PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})});
    // A foreign top-level atom uses up one of the visits.
    vo::RecorderConfig raw;
    // This card gets its mode list as raw bytes, which allows an atom that isn't a mode to stand
    // in front of the real entries.
    raw.name = "Odd";
    raw.subtype = vo::fourCC("oddc");
    vo::AtomWriter w;
    w.leafU32(vo::fourCC("junk"), 1, 0);
    raw.rawModeList = w.take();
    const vo::DisplayMode two[2] = {mode("First", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy}),
                                    mode("Second", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})};
    const auto list = vo::buildDisplayModeList(two);
    // The combined list holds "junk", "First" and "Second". Two modes allow two visits and "junk"
    // takes one of them, so "Second" is never reached. "First" still has mode number 1, so the
    // foreign atom does not shift the numbering.
    raw.rawModeList.insert(raw.rawModeList.end(), list.begin(), list.end());
    ASSERT_EQ(vo::Registry::shared().add(vo::TestRecorderDriver::create(raw)), vo::Status::ok);

    ASSERT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), 0);
    EXPECT_EQ(cVideoDevices_List::Build(), 0);  // the last card's list was read
    const std::vector<Row> expected = {{"SD 50Hz (PAL)", "Good", "PAL", k2vuy, 1, 25000, 0},
                                       {"SD 50Hz (PAL)", "Odd", "First", k2vuy, 1, 25000, 0}};
    EXPECT_EQ(devices(), expected);

    // When the last card is the one that fails, its status is the result.
    cVideoDevices_List::Release();
    // Moves the failing card to the end: with "Odd" gone and "Broken" removed and added again, the
    // order is "Good", "Broken". The shared pointer held by the test keeps the driver alive while
    // it is out of the registry.
    vo::Registry::shared().remove(vo::Registry::shared().findBySubtype(vo::fourCC("oddc")).get());
    vo::Registry::shared().remove(broken.get());
    vo::Registry::shared().add(broken);
    // Needed again because Release dropped the standard along with the devices.
    ASSERT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), 0);
    EXPECT_EQ(cVideoDevices_List::Build(), vo::toInt(vo::Status::modeListFailed));
    // The device of "Good" stays listed although Build reported an error.
    EXPECT_EQ(cVideoDevices_List::getDeviceCount(), 1);
}

TEST_F(VideoDevices, NamesAndLookups) {
    LogCapture logs;
    // A process-wide flag, on during the lookups whose progress line is counted at the end and
    // switched off again afterwards.
    gLog_Progress_On = true;
    addCard("Card", "card",
            {mode("PAL one", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy, vo::kPixelARGB}),
             mode("PAL two", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})});
    addCard("Other", "othr", {mode("PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy})});
    // Filled with a marker, so that an output that was emptied can be told from one that was left
    // alone.
    char component[64] = "untouched", modeName[64] = "untouched";
    // Before a build.
    ASSERT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), 0);
    // Asking before a build gives 37019, the same code as a number that is out of range, but it
    // also writes an error line, counted below.
    EXPECT_EQ(cVideoDevices_List::getDeviceName(1, "SD 50Hz (PAL)", component, modeName, k2vuy, 64), 37019);
    EXPECT_STREQ(component, "");
    EXPECT_EQ(cVideoDevices_List::FindDeviceByName("SD 50Hz (PAL)", "Card", "PAL one", k2vuy), nullptr);
    // Has to come before Build: once the list is built, another Build leaves it as it is.
    ASSERT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", kARGB, 1), 0);
    ASSERT_EQ(cVideoDevices_List::Build(), 0);

    // The number counts from 1 among the devices of this standard and pixel format, not through
    // the whole list. In '2vuy' these are "PAL one", "PAL two" and the "Other" card's "PAL"; in
    // ARGB there is just "PAL one".
    EXPECT_EQ(cVideoDevices_List::getDeviceName(2, "SD 50Hz (PAL)", component, modeName, k2vuy, 64), 0);
    EXPECT_STREQ(component, "Card");
    EXPECT_STREQ(modeName, "PAL two");
    // One capacity applies to both buffers. "Other" needs six bytes with its terminator and is cut
    // at five, while "PAL" needs four and fits.
    EXPECT_EQ(cVideoDevices_List::getDeviceName(3, "SD 50Hz (PAL)", component, modeName, k2vuy, 5), 0);
    EXPECT_STREQ(component, "Othe");  // cut to capacity - 1
    EXPECT_STREQ(modeName, "PAL");
    EXPECT_EQ(cVideoDevices_List::getDeviceName(1, "SD 50Hz (PAL)", component, modeName, kARGB, 64), 0);
    EXPECT_STREQ(modeName, "PAL one");
    // 0 and -1 lie below the range, 5 is past the three '2vuy' devices, and 2 is past the single
    // ARGB one.
    for (int32_t n : {0, -1, 5, 2}) {
        SCOPED_TRACE(n);
        // Refilled on each pass, since the previous pass has already emptied it.
        std::strcpy(component, "x");
        const OS_Video_PixelFormat pf = n == 2 ? kARGB : k2vuy;  // only one ARGB device
        EXPECT_EQ(cVideoDevices_List::getDeviceName(n, "SD 50Hz (PAL)", component, modeName, pf, 64), 37019);
        EXPECT_STREQ(component, "");
    }
    std::strcpy(component, "x");
    EXPECT_EQ(cVideoDevices_List::getDeviceName(1, "HD 1080p25", component, modeName, k2vuy, 64), 37019);
    // The standard is looked up before the outputs are cleared, so an unknown standard and a bad
    // number leave the buffers in different states.
    EXPECT_STREQ(component, "x");  // no such standard: outputs untouched

    const cDevice_VideoOutput* d = cVideoDevices_List::FindDeviceByName("SD 50Hz (PAL)", "Card", "PAL two", k2vuy);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getDisplayModeNumber(), 2);
    // An empty or missing mode name: the first device of that card for the standard.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        const cDevice_VideoOutput* first = cVideoDevices_List::FindDeviceByName("SD 50Hz (PAL)", "Card", empty, k2vuy);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->getModeName(), "PAL one");
    }
    // Each of the next three lookups changes one part of a successful one: the pixel format, which
    // "PAL two" does not export, the case of the card name, and the standard.
    EXPECT_EQ(cVideoDevices_List::FindDeviceByName("SD 50Hz (PAL)", "Card", "PAL two", kARGB), nullptr);
    EXPECT_EQ(cVideoDevices_List::FindDeviceByName("SD 50Hz (PAL)", "card", "PAL two", k2vuy), nullptr);
    EXPECT_EQ(cVideoDevices_List::FindDeviceByName("HD 1080p25", "Card", "PAL two", k2vuy), nullptr);
    gLog_Progress_On = false;
    OS_Debug_Release();
    // Exactly one of each: the two calls made before the build. Lookups that fail on a built list
    // don't write these lines.
    EXPECT_EQ(logs.CountError("cVideoDevices_List::getDeviceName list is NULL, forgot to call build"), 1);
    EXPECT_EQ(logs.CountError("cVideoDevices_List::FindDeviceByName list is NULL"), 1);
    EXPECT_EQ(logs.CountDebug("VideoOutput Mode that's chosen is: PAL two (width: 720 height: 576 refresh rate: 25000)"), 1);
}

// Running out of room is not fatal: each match beyond the capacity is dropped with its own error
// line, and Build still returns 0.
TEST_F(VideoDevices, FullDeviceArrayKeepsTheDevicesListed) {
    LogCapture logs;
    // One card with one standard: room for 20 devices; 25 modes that all match.
    std::vector<vo::DisplayMode> modes;
    std::vector<std::string> names;
    // The names are complete before the first c_str() is taken, so growth of the vector cannot
    // leave a pointer dangling.
    for (int i = 0; i < 25; ++i) names.push_back("PAL " + std::to_string(i + 1));
    for (const auto& n : names) modes.push_back(mode(n.c_str(), 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy}));
    addCard("Card", "card", modes);
    ASSERT_EQ(cVideoDevices_List::RegisterStandardCode("SD 50Hz (PAL)", k2vuy, 1), 0);
    ASSERT_EQ(cVideoDevices_List::Build(), 0);
    EXPECT_EQ(cVideoDevices_List::getDeviceCount(), 20);
    // Index 19 is the last one in use. Finding "PAL 20" there shows that the earliest matches are
    // kept, in order.
    EXPECT_STREQ(cVideoDevices_List::getDevice(19)->getModeName(), "PAL 20");
    OS_Debug_Release();
    EXPECT_EQ(logs.CountError("the device list is full"), 5);
}

TEST_F(VideoDevices, DeviceNamesFromLengthPrefixedHandles) {
    cOS_VideoOutputOptionInfo* standard = cOS_VideoOutputOptionInfo::NewForStandardCode("SD 50Hz (PAL)", k2vuy, 1);
    // Eight bytes hold the length byte and seven characters, leaving no room for a terminator. The
    // name's end has to come from the length byte or the size of the handle.
    OS_Handle name = OS_Handle_AllocateClear(8);
    // The literal is split because a hex escape takes as many hex digits as follow it, and the
    // "Ca" of "Card" would be read as part of the number.
    std::memcpy(*name, "\x04" "Cardxyz", 8);  // the length byte says 4
    const char modeText[] = "Mode name and more";
    // The 9 is the length of the mode name within modeText, so the text is cut after "Mode name"
    // and not at its terminator.
    auto* d = new cDevice_VideoOutput(standard, name, modeText, 9, 7, 3, 720, 576, 25000, k2vuy);
    EXPECT_STREQ(d->getComponentName(), "Card");
    EXPECT_STREQ(d->getModeName(), "Mode name");
    EXPECT_EQ(d->getStandard(), standard);
    EXPECT_TRUE(d->isEqual("Card", "Mode name", k2vuy));
    EXPECT_FALSE(d->isEqual("Card", "Mode name", kARGB));
    // With an empty mode name the pixel format is ignored as well: the device is '2vuy' and still
    // equals a request for ARGB.
    EXPECT_TRUE(d->isEqual("Card", "", kARGB));  // no mode name: the card name alone
    EXPECT_FALSE(d->isEqual("Card2", "", k2vuy));
    // Drops the test's reference to the device. The name handle still belongs to the test, which
    // refills it for the next device and frees it at the end.
    cBasicClass::Detach(d);
    // A length byte larger than the handle is cut to what the handle holds.
    std::memcpy(*name, "\xFF" "Cardxyz", 8);
    d = new cDevice_VideoOutput(standard, name, modeText, 4, 7, 3, 720, 576, 25000, k2vuy);
    // The length byte claims 255, but the handle holds 8 - 1 = 7 characters after it.
    EXPECT_STREQ(d->getComponentName(), "Cardxyz");
    cBasicClass::Detach(d);
    // No name handle: no standard and no card name.
    d = new cDevice_VideoOutput(standard, nullptr, modeText, 4, 7, 3, 720, 576, 25000, k2vuy);
    EXPECT_EQ(d->getStandard(), nullptr);
    EXPECT_STREQ(d->getComponentName(), "");
    cBasicClass::Detach(d);
    OS_Handle_Free(name);
    cBasicClass::Detach(standard);

    // The name must start with the vendor's word and be longer than it. "AJA" alone gives 0 and
    // "AJAX" gives 2, so no space is required after the word, and "aja x" gives 0 because case
    // counts.
    struct Vendor {
        const char* name;
        int32_t vendor;
    };
    for (const Vendor v : {Vendor{"AJA", 0}, Vendor{"AJA x", 2}, Vendor{"AJAX", 2}, Vendor{"Blackmagic", 0},
                           Vendor{"Blackmagic x", 1}, Vendor{"BlackmagicX", 1}, Vendor{"aja x", 0}, Vendor{"", 0}}) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(cDevice_VideoOutput::VendorForModeName(v.name), v.vendor);
    }
}

TEST_F(VideoDevices, FrameBufferOptionRules) {
    LogCapture logs;
    auto* s = new cOS_VideoOutputOptionInfo("Test", 720, 576, k2vuy, 25000, 25000, 1);
    // Allocates an option with field order 1 and kind 0. The standard takes it over when
    // AddPlaybackBufferInfo returns true; otherwise the caller still has to delete it.
    auto option = [](int16_t w, int16_t h, double aspect) {
        return new cOS_VideoOutputFrameBufferOptionInfo{w, h, 1, k2vuy, 0, aspect};
    };
    // With no options there is nothing to fall back on, so both searches return null.
    EXPECT_EQ(s->FindLargestFrameBufferInfo(), nullptr);
    EXPECT_EQ(s->FindBestFitFrameBufferFor(10, 10, 1.0), nullptr);
    ASSERT_TRUE(s->AddPlaybackBufferInfo(option(720, 576, 1.0)));
    // Compared again after more options are added, so it relies on an option keeping its address.
    cOS_VideoOutputFrameBufferOptionInfo* pal = s->getFrameBufferOption(0);
    // Only option 720 x 576: the best fit for 720 x 486 is it, index 1.
    EXPECT_EQ(s->FindBestFitFrameBufferFor(720, 486, 1.0), pal);
    // The index search counts from 1 while getFrameBufferOption counts from 0: index 1 here is
    // option 0, and index 3 further down is option 2.
    EXPECT_EQ(s->FindBestFitFrameBufferIndexFor(720, 486, 1.0), 1);
    // Larger than every option: grows from the first to the largest of a matching aspect.
    EXPECT_EQ(s->FindBestFitFrameBufferFor(1920, 1080, 1.0), pal);

    auto* n = new cOS_VideoOutputOptionInfo("NTSC", 720, 486, k2vuy, 29969, 29970, 1);
    ASSERT_TRUE(n->AddPlaybackBufferInfo(option(720, 486, 1.0)));
    EXPECT_EQ(n->FindExactFrameBufferFor(720, 486, 0.9), n->getFrameBufferOption(0));  // smaller aspects match
    // An option matches when the requested aspect doesn't exceed its own, apart from a small
    // tolerance. Against 1.0, a request for 0.9 passes, 1.2 fails, and 1.00005 is still accepted.
    EXPECT_EQ(n->FindExactFrameBufferFor(720, 486, 1.2), nullptr);
    EXPECT_EQ(n->FindExactFrameBufferFor(720, 486, 1.0 + 0.5e-4), n->getFrameBufferOption(0));
    EXPECT_EQ(n->FindExactFrameBufferForAspect(1.2), nullptr);
    // No option of a matching aspect: the standard's own size at aspect 1.0.
    EXPECT_EQ(n->FindBestFitFrameBufferFor(100, 100, 1.5), n->getFrameBufferOption(0));
    cBasicClass::Detach(n);

    ASSERT_TRUE(s->AddPlaybackBufferInfo(option(360, 288, 1.0)));
    ASSERT_TRUE(s->AddPlaybackBufferInfo(option(360, 288, 1.0)));
    ASSERT_TRUE(s->AddPlaybackBufferInfo(option(1440, 1152, 2.0)));
    // The smallest that holds the request; among equal sizes the last.
    EXPECT_EQ(s->FindBestFitFrameBufferFor(300, 200, 1.0), s->getFrameBufferOption(2));
    EXPECT_EQ(s->FindBestFitFrameBufferIndexFor(300, 200, 1.0), 3);
    // 360 x 288 is too small for the request, and 720 x 576 is the smaller of the two options that
    // can hold it.
    EXPECT_EQ(s->FindBestFitFrameBufferFor(700, 500, 1.0), pal);
    // The same size at aspect 2.0 rules out the options of aspect 1.0, leaving the 1440 x 1152
    // one.
    EXPECT_EQ(s->FindBestFitFrameBufferFor(700, 500, 2.0), s->getFrameBufferOption(3));
    EXPECT_EQ(s->FindExactFrameBufferForAspect(1.5), s->getFrameBufferOption(3));  // 1.5 exceeds 1.0, not 2.0
    // Each of the four options satisfies 0.5, and the first in order is returned.
    EXPECT_EQ(s->FindExactFrameBufferForAspect(0.5), s->getFrameBufferOption(0));
    EXPECT_EQ(s->FindLargestFrameBufferInfo(), s->getFrameBufferOption(3));
    // A fifth option is refused with an error line and stays the caller's.
    cOS_VideoOutputFrameBufferOptionInfo* fifth = option(1, 1, 1.0);
    // Four options is the limit. The refusal leaves the count unchanged, and the rejected object
    // is deleted by the test.
    EXPECT_FALSE(s->AddPlaybackBufferInfo(fifth));
    delete fifth;
    EXPECT_EQ(s->getFrameBufferOptionCount(), 4);
    cBasicClass::Detach(s);
    OS_Debug_Release();
    EXPECT_EQ(logs.CountError("cOS_VideoOutputOptionInfo::AddPlaybackBufferInfo: There is not enough storage available "
                              "to store another PlaybackBufferInfo."),
              1);
}

// Records the calls that reach the card and checks their selectors, arguments and order for each
// vendor. The card is opened directly and never enters the registry.
TEST_F(VideoDevices, VendorKeyerCallsByVendor) {
    vo::RecorderConfig c;
    vo::DisplayMode aja = mode("AJA Kona PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy});
    vo::DisplayMode bm = mode("Blackmagic PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy});
    vo::DisplayMode plain = mode("PAL", 720, 576, hz(25.0), vo::kPixel2vuy, {vo::kPixel2vuy});
    // This order fixes the mode numbers used below: 1 is AJA, 2 is Blackmagic and 3 has no vendor.
    c.modes = {aja, bm, plain};
    auto card = vo::TestRecorderDriver::create(c);
    std::unique_ptr<vo::Output> out;
    ASSERT_EQ(card->open(&out), vo::Status::ok);
    using S = vo::VendorSelector;
    // calls is the exact sequence expected, each entry a selector with its arguments.
    struct Case {
        int mode;
        int32_t vendor;
        OS_Video_AlphaKeyingMode keying;
        std::vector<std::pair<S, std::vector<std::uint32_t>>> calls;
    };
    // Blackmagic switches the keyer off first, then on with 1 for keying 3 or 0 for keying 1, and
    // sets the blend value last. AJA reads its current state and writes it back changed, so the
    // third value, 7, survives the switch to {2, 0, 7}. An unknown vendor gets no call at all.
    const std::vector<Case> cases = {
        {2, kDevice_VideoOutput_Vendor_Blackmagic, 0, {{S::keyerOff, {}}}},
        {2, kDevice_VideoOutput_Vendor_Blackmagic, -1, {{S::keyerOff, {}}}},
        {2, kDevice_VideoOutput_Vendor_Blackmagic, 3, {{S::keyerOff, {}}, {S::keyerOn, {1}}, {S::keyerSetBlendValue, {255}}}},
        {2, kDevice_VideoOutput_Vendor_Blackmagic, 1, {{S::keyerOff, {}}, {S::keyerOn, {0}}, {S::keyerSetBlendValue, {255}}}},
        {1, kDevice_VideoOutput_Vendor_AJA, 0,
         {{S::getDownstreamKeyerMode, {0, 65536, 7}}, {S::setDownstreamKeyerMode, {0, 65536, 7}}}},
        {1, kDevice_VideoOutput_Vendor_AJA, 2,
         {{S::getDownstreamKeyerMode, {0, 65536, 7}}, {S::setDownstreamKeyerMode, {2, 0, 7}}}},
        {3, kDevice_VideoOutput_Vendor_Unknown, 3, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " keying " + std::to_string(k.keying));
        // The log is emptied for each case, which also discards the call that put the AJA keyer
        // back after the previous one.
        card->clearLogs();
        ASSERT_EQ(out->setDisplayMode(k.mode), vo::Status::ok);
        VideoOut_ApplyAlphaKeyingMode(out.get(), k.vendor, k.keying);
        // A copy taken before the AJA keyer is put back, so that call does not show up in the
        // comparison.
        const auto calls = card->vendorCalls();
        ASSERT_EQ(calls.size(), k.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].selector, k.calls[i].first);
            EXPECT_EQ(calls[i].arguments, k.calls[i].second);
            EXPECT_EQ(calls[i].result, vo::Status::ok);
        }
        // Put the AJA keyer back for the next case.
        if (k.vendor == kDevice_VideoOutput_Vendor_AJA) VideoOutSetDownstreamKeyerMode(out.get(), 0, 65536, 7);
    }
    // The loop ended in the plain mode; the audio call needs the AJA mode selected again.
    ASSERT_EQ(out->setDisplayMode(1), vo::Status::ok);
    for (const bool fromClip : {true, false}) {
        card->clearLogs();
        VideoOut_ApplyKeyerAudioSource(out.get(), kDevice_VideoOutput_Vendor_AJA, fromClip);
        // Blackmagic has no such call, so of the two requests one reaches the card. Its argument
        // is 0 for audio from the clip and 1 otherwise.
        VideoOut_ApplyKeyerAudioSource(out.get(), kDevice_VideoOutput_Vendor_Blackmagic, fromClip);
        const auto calls = card->vendorCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].selector, S::setDownstreamKeyerAudioMode);
        EXPECT_EQ(calls[0].arguments, std::vector<std::uint32_t>{fromClip ? 0u : 1u});
    }
    // A null output is answered with an error code and is not dereferenced.
    EXPECT_EQ(VideoOutSetTimeCode(nullptr, 1, 2), -2005);
}

// With the product's own cards, every standard in both pixel formats has devices on both.
TEST_F(VideoDevices, BuiltInCardsOfferEveryStandard) {
    LogCapture logs;
    // SetUp emptied the registry, so the built-in cards have to be added before the build.
    vo::Registry::shared().addBuiltInDrivers();
    registerAll();
    ASSERT_EQ(cVideoDevices_List::Build(), 0);
    for (int32_t code = 1; code <= 21; ++code) {
        const char* name = cOS_VideoOutputOptionInfo::NameForStandardCode(code);
        for (OS_Video_PixelFormat pf : {k2vuy, kARGB}) {
            SCOPED_TRACE(std::string(name) + " pf " + std::to_string(pf));
            std::vector<std::string> cards;
            char component[256], modeName[256];
            // Walks the device numbers from 1 until the first failing call, which marks the end of
            // this standard's devices.
            for (int32_t n = 1; cVideoDevices_List::getDeviceName(n, name, component, modeName, pf, 256) == 0; ++n)
                cards.emplace_back(component);
            // front() and back() on an empty vector are undefined, so the test has to stop here in
            // that case.
            ASSERT_FALSE(cards.empty());
            EXPECT_EQ(cards.front(), "Virtual Output");
            EXPECT_EQ(cards.back(), "Movie File Output");
            // Two cards offering equally many devices for a standard give an even total.
            EXPECT_EQ(cards.size() % 2, 0u);
            // The device found by name opens on its card in its mode with a frame buffer of the
            // standard's size and pixel format.
            cVideoDevices_List::getDeviceName(1, name, component, modeName, pf, 256);
            // The names were fetched again just before this, because the failing call that ended
            // the loop empties the component buffer.
            const cDevice_VideoOutput* d = cVideoDevices_List::FindDeviceByName(name, component, modeName, pf);
            ASSERT_NE(d, nullptr);
            auto driver = vo::Registry::shared().findBySubtype(d->getComponentSubtype());
            ASSERT_NE(driver, nullptr);
            std::unique_ptr<vo::Output> out;
            ASSERT_EQ(driver->open(&out), vo::Status::ok);
            // The mode is set before the frame buffer and clock are read, since both are checked
            // against the chosen device.
            ASSERT_EQ(out->setDisplayMode(d->getDisplayModeNumber()), vo::Status::ok);
            vo::FrameBufferInfo fb;
            ASSERT_EQ(out->frameBuffer(&fb), vo::Status::ok);
            EXPECT_EQ(fb.width, d->getStandard()->getWidth());
            EXPECT_EQ(fb.height, d->getStandard()->getHeight());
            EXPECT_EQ(fb.pixelFormat, pf == k2vuy ? vo::kPixel2vuy : vo::kPixelARGB);
            vo::ClockReading clock;
            ASSERT_EQ(out->readClock(&clock), vo::Status::ok);
            // The scale is in units per second and the refresh in thousandths of a hertz: at 25
            // Hz, 25000 units over 25 frames make 1000 each.
            EXPECT_EQ(clock.scale, d->getRefresh());  // 1000 clock units per frame
        }
    }
    // The cards' own lines reach the engine's debug log.
    vo::Registry::log("a line of a card");
    OS_Debug_Release();
    EXPECT_EQ(logs.CountDebug("a line of a card"), 1);
    // The sink belongs to the shared registry and would outlive this test, so it is taken off
    // again.
    vo::Registry::setLogSink(nullptr, nullptr);
}
