// The drawer's logic over a selection of clips: enabling, the shown values and their mixed forms,
// the logo popup's items and each edit reaching every selected clip.
#include <gtest/gtest.h>

#include <fstream>

#include "ClipDrawerLogic.h"
#include "ClipTestKit.h"

using namespace playout;
using namespace playout::drawer;

namespace {

// Checks functions that take a Selection: some derive what the drawer enables and shows, others
// write one value into every selected clip. Apart from the popup listing, the tests build clips
// with clips(), change them through their setters, then compare a derived struct or read the clips
// back. No document or window takes part, so the state is in the clips and in the logos list,
// whose positions are the popup indexes expected here.
class DrawerLogic : public cliptest::ClipTest {
protected:
    Selection clips(int count) {
        Selection s;
        for (int i = 0; i < count; ++i) s.push_back(newClip());
        return s;
    }
    // The blank third entry takes an index of its own, so "a.png" is 3 and "B.tga" is 4, both when
    // shown and when chosen.
    const QStringList logos{QStringLiteral("None"), QStringLiteral("Default"), QString(), QStringLiteral("a.png"),
                            QStringLiteral("B.tga")};
};

}  // namespace

TEST_F(DrawerLogic, EnablingFollowsTheSelection) {
    struct Case {
        int count;
        bool firstOffline;
        bool on, setInOut, MIDIFields, editActions;
    };
    // An offline first clip turns off setInOut alone, while MIDIFields and editActions need
    // exactly one clip. Three online clips therefore keep setInOut but lose the other two.
    const Case cases[] = {
        {0, false, false, false, false, false},
        {1, false, true, true, true, true},
        {1, true, true, false, true, true},
        {3, false, true, true, false, false},
        {3, true, true, false, false, false},  // the others online: still off
    };
    for (const Case& c : cases) {
        Selection s = clips(c.count);
        // The row with no clips must keep firstOffline false, because front() on an empty
        // selection is undefined.
        if (c.firstOffline) s.front()->setIsOffline(true);
        const DrawerEnabling e = drawerEnabling(s);
        SCOPED_TRACE(testing::Message() << c.count << " clips, first offline " << c.firstOffline);
        for (bool on : {e.clearInOut, e.endBehaviour, e.volume, e.logo, e.actionPopup, e.resize, e.fieldOrder,
                        e.MIDIClear})
            EXPECT_EQ(on, c.on);
        EXPECT_EQ(e.setInOut, c.setInOut);
        EXPECT_EQ(e.MIDIFields, c.MIDIFields);
        EXPECT_EQ(e.editActions, c.editActions);
    }
}

TEST_F(DrawerLogic, SameValuesShowAndDifferingOnesShowTheirMixedForm) {
    // With nothing selected the fields look as they do for differing clips, except the field
    // order, which is Off and not Mixed.
    const DrawerDisplay none = drawerDisplay({}, logos);
    EXPECT_TRUE(none.MIDIChannel.isEmpty());
    EXPECT_EQ(none.playbackIndex, -1);
    EXPECT_EQ(none.logoIndex, -1);
    EXPECT_DOUBLE_EQ(none.volume, 1.0);
    EXPECT_EQ(none.fieldOrder, Tristate::Off);

    Selection s = clips(2);
    for (const auto& c : s) {
        c->setMIDIChannel(2);
        c->setMIDINote(60);
        c->setPlaybackMode(3);
        c->setVolume(0.5);
        c->setShouldOverlayLogo(true);
        c->setOverlayLogoFilename(QStringLiteral("B.tga"));
        c->setReverseFieldOrder(true);
    }
    DrawerDisplay d = drawerDisplay(s, logos);
    EXPECT_EQ(d.MIDIChannel, QStringLiteral("2"));
    EXPECT_EQ(d.MIDINote, QStringLiteral("60"));
    EXPECT_EQ(d.playbackIndex, 3);
    EXPECT_DOUBLE_EQ(d.volume, 0.5);
    EXPECT_EQ(d.logoIndex, 4);
    EXPECT_EQ(d.fieldOrder, Tristate::On);

    // Everything but the MIDI channel now differs, so the channel still shows 2. Volumes 0.5 and
    // 0.8 show as 1.0, not as either value or their average.
    s[1]->setMIDINote(61);
    s[1]->setPlaybackMode(1);
    s[1]->setVolume(0.8);
    s[1]->setOverlayLogoFilename(QStringLiteral("a.png"));
    s[1]->setReverseFieldOrder(false);
    d = drawerDisplay(s, logos);
    EXPECT_EQ(d.MIDIChannel, QStringLiteral("2"));
    EXPECT_TRUE(d.MIDINote.isEmpty());
    EXPECT_EQ(d.playbackIndex, -1);
    EXPECT_DOUBLE_EQ(d.volume, 1.0);
    EXPECT_EQ(d.logoIndex, -1);
    EXPECT_EQ(d.fieldOrder, Tristate::Mixed);
}

TEST_F(DrawerLogic, LogoShownAsNoneDefaultOrItsFile) {
    struct Case {
        bool on;
        const char* file;
        int expected;
    };
    // The flag is decided before the file: "a.png" gives 0 with the flag off and 3 with it on. A
    // file that is not in the list gives -1, so no item is selected.
    const Case cases[] = {{false, "a.png", 0}, {true, "", 1}, {true, "a.png", 3}, {true, "gone.png", -1}};
    for (const Case& c : cases) {
        Selection s = clips(2);
        for (const auto& clip : s) {
            clip->setShouldOverlayLogo(c.on);
            clip->setOverlayLogoFilename(QString::fromLatin1(c.file));
        }
        EXPECT_EQ(drawerDisplay(s, logos).logoIndex, c.expected) << c.on << " " << c.file;
    }
    // Off with different files is still the same "None".
    Selection s = clips(2);
    s[0]->setShouldOverlayLogo(false);
    s[1]->setShouldOverlayLogo(false);
    s[0]->setOverlayLogoFilename(QStringLiteral("a.png"));
    EXPECT_EQ(drawerDisplay(s, logos).logoIndex, 0);
}

TEST_F(DrawerLogic, LogoPopupListsTheFolderSortedWithoutDotFilesOrOtherSuffixes) {
    const QString none = QStringLiteral("None"), def = QStringLiteral("Default");
    EXPECT_EQ(logoPopupItems(QString(), none, def), (QStringList{none, def}));
    const auto dir = folder / "logos";
    std::filesystem::create_directories(dir);
    // An existing folder with no files gives the same two items as no folder at all; the separator
    // comes only with a file after it.
    EXPECT_EQ(logoPopupItems(QString::fromStdString(dir.string()), none, def), (QStringList{none, def}));
    // The names are created out of order to exercise the sorting. ".hidden.png" has an accepted
    // suffix and is dropped for its leading dot alone.
    for (const char* name : {"zeta.png", "Alpha.tga", "beta.psd", ".hidden.png", "notes.txt", "noext"})
        std::ofstream(dir / name) << "x";
    EXPECT_EQ(logoPopupItems(QString::fromStdString(dir.string()), none, def),
              (QStringList{none, def, QString(), QStringLiteral("Alpha.tga"), QStringLiteral("beta.psd"),
                           QStringLiteral("zeta.png")}));
}

TEST_F(DrawerLogic, EditsReachEverySelectedClip) {
    Selection s = clips(2);
    // The volumes start apart, so the edit has to replace two different values with 0.3.
    s[0]->setVolume(0.5);
    s[1]->setVolume(0.8);
    applyVolume(s, 0.3);
    applyPlaybackMode(s, 4);
    applyMIDI(s, 3, 42);
    applyPositionAndSize(s, 1, 2, 3, 4);
    for (const auto& c : s) {
        EXPECT_DOUBLE_EQ(c->volume(), 0.3);
        EXPECT_EQ(c->playbackMode(), 4);
        EXPECT_EQ(c->MIDIChannel(), 3);
        EXPECT_EQ(c->MIDINote(), 42);
        EXPECT_EQ(c->horizontalPosition(), 1);
        EXPECT_EQ(c->verticalPosition(), 2);
        EXPECT_EQ(c->horizontalSize(), 3);
        EXPECT_EQ(c->verticalSize(), 4);
    }
    // Zeros are written like other numbers and not taken as "leave unchanged": the vertical size
    // goes from 4 back to 0.
    applyPositionAndSize(s, 0, 0, 0, 0);
    EXPECT_EQ(s[1]->verticalSize(), 0);
}

TEST_F(DrawerLogic, LogoChoicesSetTheFlagAndTheFile) {
    struct Case {
        int index;
        bool changed, on;
        const char* file;
    };
    // Choices 0 and -1 both turn the logo off and drop the old file name. Index 2 is the
    // separator: it returns false and must leave the clip as it was.
    const Case cases[] = {{1, true, true, ""}, {0, true, false, ""}, {-1, true, false, ""},
                          {3, true, true, "a.png"}, {2, false, false, "old.png"}};
    for (const Case& c : cases) {
        Selection s = clips(2);
        for (const auto& clip : s) {
            // The flag starts off, so only the file name and the return value tell choice 0, which
            // counts as a change, from the refused choice 2.
            clip->setShouldOverlayLogo(false);
            clip->setOverlayLogoFilename(QStringLiteral("old.png"));
        }
        EXPECT_EQ(applyLogoChoice(s, c.index, logos), c.changed) << c.index;
        for (const auto& clip : s) {
            EXPECT_EQ(clip->shouldOverlayLogo(), c.on) << c.index;
            EXPECT_EQ(clip->overlayLogoFilename(), QString::fromLatin1(c.file)) << c.index;
        }
    }
}

TEST_F(DrawerLogic, MixedFieldOrderClickedReversesEveryClip) {
    Selection s = clips(2);
    s[0]->setReverseFieldOrder(true);
    // One reversed clip of two reads as Mixed, and a click on Mixed goes to On, never to Off.
    // Further clicks alternate between On and Off.
    const Tristate next = fieldOrderAfterClick(drawerDisplay(s, logos).fieldOrder);
    EXPECT_EQ(next, Tristate::On);
    applyFieldOrder(s, next == Tristate::On);
    EXPECT_TRUE(s[0]->reverseFieldOrder());
    EXPECT_TRUE(s[1]->reverseFieldOrder());
    EXPECT_EQ(fieldOrderAfterClick(Tristate::On), Tristate::Off);
    EXPECT_EQ(fieldOrderAfterClick(Tristate::Off), Tristate::On);
}

TEST_F(DrawerLogic, ClearingInAndOutPointsRestoresTheWholeFile) {
    Selection s = clips(2);
    for (const auto& c : s) {
        // The file lasts 12 and is trimmed to 2 through 5. updateDuration is not called again
        // after the clearing, so clearInOutPoints itself has to bring the duration back to 12.
        c->setFileDuration(12);
        c->setInPoint(2);
        c->setOutPoint(5);
        c->updateDuration();
    }
    clearInOutPoints(s);
    for (const auto& c : s) {
        EXPECT_DOUBLE_EQ(c->outPoint(), 12);
        EXPECT_DOUBLE_EQ(c->duration(), 12);
        EXPECT_FALSE(c->hasInPoint());
    }
}
