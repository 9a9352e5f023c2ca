// The clip model: creation values, the accessors that do more than store, the path prefix rules,
// the derived texts, languages, copy, the actions table and the class operations.
#include "ClipTestKit.h"

#include <sys/xattr.h>

#include <QFile>

namespace cliptest {
namespace {

using playout::CPlaylistItem;

// A clip copies its preferences once, when it is built, and does not follow them afterwards. The
// test writes one set of values, creates a clip, overwrites every value and expects the clip to
// keep the first set.
TEST_F(ClipTest, NewClipTakesTheClipPreferencesAsTheyStoodAtItsCreation) {
    setPreference("Default Clip End Behaviour", 3);
    setPreference("Default Should Overlay Logo", false);
    setPreference("Default Horizontal Clip Position", 16);
    setPreference("Default Vertical Clip Position", -8);
    setPreference("Default Horizontal Clip Size", 720);
    setPreference("Default Vertical Clip Size", 576);
    const auto clip = newClip();
    // Every number is replaced by 1 after creation. A getter that read the preferences live would
    // answer 1 here instead of 3, 16, -8, 720 or 576.
    for (const char* key : {"Default Clip End Behaviour", "Default Horizontal Clip Position", "Default Vertical Clip Position",
                            "Default Horizontal Clip Size", "Default Vertical Clip Size"}) {
        setPreference(key, 1);
    }
    setPreference("Default Should Overlay Logo", true);

    EXPECT_EQ(clip->playbackMode(), 3);
    EXPECT_FALSE(clip->shouldOverlayLogo());
    EXPECT_EQ(clip->horizontalPosition(), 16);
    EXPECT_EQ(clip->verticalPosition(), -8);
    EXPECT_EQ(clip->horizontalSize(), 720);
    EXPECT_EQ(clip->verticalSize(), 576);
    EXPECT_EQ(clip->volume(), 1.0);
    EXPECT_TRUE(clip->isValid());
    EXPECT_FALSE(clip->isOffline());
    EXPECT_TRUE(clip->isCuttable());
    EXPECT_FALSE(clip->isLocked());
    EXPECT_EQ(clip->invalidReason(), 0);
    EXPECT_TRUE(clip->path().isEmpty());
    EXPECT_FALSE(clip->lastFileModificationDate().isValid());
    EXPECT_FALSE(clip->hasThumbnail());
    EXPECT_TRUE(clip->languagesString().isEmpty());
    // The indices are exact, 101 and then 102, so numbering has to start from the same point
    // whichever tests ran earlier. Creating another clip ahead of this one would shift both
    // numbers.
    EXPECT_EQ(clip->uniqueIndex(), 101);

    // The second clip shows that the overwritten preferences really took effect, so the values
    // above were held by the first clip and not merely left unchanged in the preferences.
    const auto later = newClip();
    EXPECT_EQ(later->playbackMode(), 1);
    EXPECT_TRUE(later->shouldOverlayLogo());
    EXPECT_EQ(later->horizontalSize(), 1);
    EXPECT_EQ(later->uniqueIndex(), 102);
}

// Covers the setters with side effects: one rejects some input, one hides a value and drops
// another, and locking counts.
TEST_F(ClipTest, AccessorsThatDoMoreThanStore) {
    const auto clip = newClip();
    // Zero and negative out points are ignored, neither stored nor clamped, so 12.0 survives both
    // calls. It follows that this setter cannot clear an out point once it is set.
    clip->setOutPoint(12.0);
    clip->setOutPoint(0);
    clip->setOutPoint(-3);
    EXPECT_EQ(clip->outPoint(), 12.0);

    clip->setInPoint(4.0);
    EXPECT_EQ(clip->inPoint(), 4.0);
    EXPECT_TRUE(clip->hasInPoint());
    // Going offline hides the in point without erasing it. The getter answers 0 while the clip is
    // offline, but the 4.0 underneath must survive, because saving and coming back online both
    // need it.
    clip->setIsOffline(true);
    EXPECT_EQ(clip->inPoint(), 0.0);
    EXPECT_FALSE(clip->hasInPoint());
    // Saved, it keeps its in point: the file coming back plays from there again.
    plist::Dictionary saved;
    clip->saveSettingsToDict(saved);
    EXPECT_EQ(saved.at("In Point"), plist::Value(4.0));
    clip->setIsOffline(false);
    EXPECT_EQ(clip->inPoint(), 4.0);

    // Offline forgets the file's date, so that the next check reopens the movie; online keeps it.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Dates are kept in whole seconds: the 750 ms added here are dropped, so the result equals the
    // plain date. Without that, a date with a finer fraction would never compare equal to a stored
    // one.
    clip->setLastFileModificationDate(date.addMSecs(750));
    EXPECT_EQ(clip->lastFileModificationDate(), date);
    // The clip is already online at this point, so this repeats the current state. Only the change
    // to offline may clear the date.
    clip->setIsOffline(false);
    EXPECT_EQ(clip->lastFileModificationDate(), date);
    clip->setIsOffline(true);
    EXPECT_FALSE(clip->lastFileModificationDate().isValid());

    // Locking is a count, not a flag. Each increment needs its own decrement, so two users can
    // hold the clip without one releasing it for the other.
    clip->incrementLockedCount();
    clip->incrementLockedCount();
    EXPECT_TRUE(clip->isLocked());
    clip->decrementLockedCount();
    clip->decrementLockedCount();
    EXPECT_FALSE(clip->isLocked());
}

// The duration is out minus in only when the out point lies after the in point; otherwise it is
// the whole file. The second table settles when an out point counts as one at all.
TEST_F(ClipTest, DurationAndOutPointTests) {
    struct Case { double fileDuration, in, out, duration; };
    // In the first row the out point of 0 is ignored by its setter, and the in point alone does
    // not shorten the clip: the answer is 30, not 20. In the second row 25 - 10 gives 15.
    const Case durations[] = {
        {30, 10, 0, 30},   // no out point: the file's length
        {30, 10, 25, 15},
        {30, 10, 10, 30},  // nothing to play between the points
        {30, 0, 20, 20},
    };
    for (const Case& c : durations) {
        const auto clip = newClip();
        clip->setFileDuration(c.fileDuration);
        clip->setInPoint(c.in);
        clip->setOutPoint(c.out);
        // The duration is recomputed on request, so this call comes after all three values are in
        // place.
        clip->updateDuration();
        EXPECT_DOUBLE_EQ(clip->duration(), c.duration) << c.in << " " << c.out;
    }

    struct OutCase { double fileDuration, out; bool has; };
    // An out point counts only if it cuts a noticeable piece off the end. With 30 seconds of file,
    // 29.97 leaves 0.03 and counts, while 29.98 leaves 0.02 and does not. In doubles both 30 -
    // 29.97 and 1.1 - 1.07 come out a hair above 0.03, so these rows sit right at the limit and
    // react to a change in the comparison.
    const OutCase outs[] = {
        {30, 29.98, false}, {30, 29.96, true}, {30, 29.97, true}, {30, 30, false}, {1.1, 1.07, true}, {0, 0, false},
    };
    for (const OutCase& c : outs) {
        const auto clip = newClip();
        clip->setFileDuration(c.fileDuration);
        clip->setOutPoint(c.out);
        EXPECT_EQ(clip->hasOutPoint(), c.has) << c.fileDuration << " " << c.out;
    }
}

// These two functions take the folder as an argument and read no preference, so the test needs no
// fixture.
TEST(ClipPrefixRules, ByPathComponents) {
    struct Case { const char* folder; const char* full; const char* stored; const char* back; };
    // A stripped path keeps its leading slash, except under the root folder, where the slash
    // itself is the prefix and "/News/a.mov" becomes "News/a.mov". The folder itself is stored as
    // "/" and not as an empty text, since adding a prefix to an empty text gives an empty text and
    // the path would be lost.
    const Case cases[] = {
        {"/Volumes/Media", "/Volumes/Media/News/a.mov", "/News/a.mov", "/Volumes/Media/News/a.mov"},
        {"/Volumes/Media", "/Other/Volumes/Media/a.mov", "/Other/Volumes/Media/a.mov", nullptr},
        // A sibling folder whose name starts like the prefix is outside it.
        {"/Volumes/Media", "/Volumes/MediaArchive/x.mov", "/Volumes/MediaArchive/x.mov", nullptr},
        {"/Volumes/Media/", "/Volumes/Media/News/a.mov", "/News/a.mov", "/Volumes/Media/News/a.mov"},
        {"/Volumes/Media/", "/Volumes/MediaArchive/x.mov", "/Volumes/MediaArchive/x.mov", nullptr},
        {"/Volumes/Media", "/Volumes/Media", "/", "/Volumes/Media"},
        {"/", "/News/a.mov", "News/a.mov", "/News/a.mov"},
        {"", "/News/a.mov", "/News/a.mov", "/News/a.mov"},
        {"/Volumes/Media", "relative/a.mov", "relative/a.mov", nullptr},
    };
    for (const Case& c : cases) {
        const QString stored = CPlaylistItem::removePrefix(QString::fromUtf8(c.folder), QString::fromUtf8(c.full));
        EXPECT_EQ(stored.toStdString(), c.stored) << c.folder << " " << c.full;
        // A path from outside the folder is stored whole and then looks just like a stripped one.
        // Adding the prefix cannot tell the two apart, so these rows have no return trip and leave
        // the last field null.
        if (c.back) {
            EXPECT_EQ(CPlaylistItem::addPrefix(QString::fromUtf8(c.folder), stored).toStdString(), c.back) << c.folder;
        }
    }
    // Adding: nothing stays nothing; no doubled separator; an empty folder gives the stored path.
    EXPECT_TRUE(CPlaylistItem::addPrefix("/Volumes/Media", QString()).isEmpty());
    // The stored part may come with or without its leading slash and the folder with any number of
    // trailing ones. The join has exactly one separator in each case.
    EXPECT_EQ(CPlaylistItem::addPrefix("/Volumes/Media", "News/a.mov"), "/Volumes/Media/News/a.mov");
    EXPECT_EQ(CPlaylistItem::addPrefix("/Volumes/Media//", "/News/a.mov"), "/Volumes/Media/News/a.mov");
    EXPECT_EQ(CPlaylistItem::addPrefix("", "News/a.mov"), "News/a.mov");
}

// The same component rules, now reached through a clip. Movies take their folder from "Path
// Prefix" and logos from "Logos Folder Path", so the two can be moved independently.
TEST_F(ClipTest, PrefixPreferencesForMoviesAndLogos) {
    setPreference("Path Prefix", "/Volumes/Media");
    setPreference("Logos Folder Path", "/Logos");
    const auto clip = newClip();
    EXPECT_EQ(clip->removePrefixFromFilePath("/Volumes/Media/News/a.mov"), "/News/a.mov");
    EXPECT_EQ(clip->addPrefixToFilePath("/News/a.mov"), "/Volumes/Media/News/a.mov");
    EXPECT_EQ(clip->removePrefixFromFilePath("/Volumes/MediaArchive/x.mov"), "/Volumes/MediaArchive/x.mov");

    // Setting the full logo path stores only the part below the logos folder, and the full path is
    // put together again when asked for.
    clip->setOverlayLogoPath("/Logos/Station.png");
    EXPECT_EQ(clip->overlayLogoFilename(), "/Station.png");
    EXPECT_EQ(clip->overlayLogoPath(), "/Logos/Station.png");
    // "/LogosOld" begins with the same letters as "/Logos" but is another folder, so nothing is
    // stripped.
    clip->setOverlayLogoPath("/LogosOld/Station.png");
    EXPECT_EQ(clip->overlayLogoFilename(), "/LogosOld/Station.png");
    clip->setOverlayLogoFilename("Bug.tga");
    EXPECT_EQ(clip->overlayLogoPath(), "/Logos/Bug.tga");
    // An empty logo path has to stay empty. If the folder were added to it, the clip would seem to
    // have a logo at "/Logos".
    clip->setOverlayLogoPath(QString());
    EXPECT_TRUE(clip->overlayLogoPath().isEmpty());
}

TEST_F(ClipTest, LogoPathFollowsTheFlagTheOwnLogoAndTheDefault) {
    setPreference("Logos Folder Path", "/Logos");
    struct Case { bool overlay; const char* own; const char* fallback; const char* logo; };
    // The order of precedence: a cleared flag wins over everything, then the clip's own logo, then
    // the default one. With neither name the result is empty, not the bare logos folder.
    const Case cases[] = {
        {false, "/Own.png", "Default.png", ""},
        {true, "/Own.png", "Default.png", "/Logos/Own.png"},
        {true, "", "Default.png", "/Logos/Default.png"},
        {true, "", "", ""},
    };
    for (const Case& c : cases) {
        setPreference("Default Logo Overlay File Name", c.fallback);
        const auto clip = newClip();
        clip->setShouldOverlayLogo(c.overlay);
        clip->setOverlayLogoFilename(QString::fromUtf8(c.own));
        EXPECT_EQ(clip->logoPath().toStdString(), c.logo) << c.overlay << " " << c.own << " " << c.fallback;
    }
}

TEST_F(ClipTest, ToolTipInEveryForm) {
    struct Case {
        double fps;
        double in, out;
        int midiNote;
        bool offline;
        const char* tip;
    };
    // The MIDI line appears only together with an out point and a note other than 0. An out point
    // of 30 equals the file's length, so it does not count and no "Out:" is shown. The two spaces
    // after the in time are the gap before "Out:" and stay even when nothing follows. In the last
    // row 2.5 seconds at 30 frames per second is 2 seconds and 15 frames, hence 00:00:02:15.
    const Case cases[] = {
        {25, 0, 30, 0, false, "clip.mov\nENG-FRE"},
        {25, 0, 30, 64, false, "clip.mov\nENG-FRE"},  // a trigger alone does not make the long form
        {25, 2, 30, 0, false, "clip.mov\nIn: 00:00:02:00  \nENG-FRE"},
        {25, 0, 8, 64, false, "clip.mov\nMIDI: Ch 3 - N 64\nOut: 00:00:08:00\nENG-FRE"},
        {25, 2, 8, 64, false, "clip.mov\nMIDI: Ch 3 - N 64\nIn: 00:00:02:00  Out: 00:00:08:00\nENG-FRE"},
        {25, 2, 8, 0, false, "clip.mov\nIn: 00:00:02:00  Out: 00:00:08:00\nENG-FRE"},
        {25, 2, 30, 0, true, "clip.mov\nENG-FRE"},  // an offline clip reports no in point
        {30, 2.5, 8, 0, false, "clip.mov\nIn: 00:00:02:15  Out: 00:00:08:00\nENG-FRE"},
    };
    for (const Case& c : cases) {
        // Each row sets the frame rate, because the frame field of the time codes depends on it
        // and the value would otherwise carry over from the row before.
        framesPerSecond = c.fps;
        const auto clip = newClip();
        clip->setFilename("clip.mov");
        // The file's length has to be known before the tip is built, as the out point is judged
        // against it.
        clip->setFileDuration(30);
        clip->setInPoint(c.in);
        clip->setOutPoint(c.out);
        // The channel is 3 in every row, so it is the note alone that decides whether the MIDI
        // line appears.
        clip->setMIDIChannel(3);
        clip->setMIDINote(c.midiNote);
        clip->setIsOffline(c.offline);
        clip->setAudioLanguages({0, 1});
        clip->buildLanguagesString();
        EXPECT_EQ(clip->toolTipString().toStdString(), c.tip);
    }
}

// Entries come out in the order they were set, not sorted, with tabs between them and none at the
// end. Values are not escaped: "12=a" keeps its equals sign, so a reader of this text has to split
// each entry at the first one only.
TEST_F(ClipTest, MetadataInTheDictionarysOrder) {
    const auto clip = newClip();
    EXPECT_EQ(clip->metadataAsString(), "");
    plist::Dictionary metadata;
    metadata.set("Zone", "B");
    metadata.set("Artist", "Orchestre");
    metadata.set("Episode", "12=a");
    clip->setMetadata(metadata);
    EXPECT_EQ(clip->metadataAsString(), "Zone=B\tArtist=Orchestre\tEpisode=12=a");
}

TEST_F(ClipTest, LanguagesOverTheApplicationsTable) {
    const auto clip = newClip();
    EXPECT_EQ(clip->getLanguageAbbreviation(1), "FRE");
    EXPECT_EQ(clip->getLanguageAbbreviation(2), "GER");  // its number is stored as a real
    EXPECT_TRUE(clip->getLanguageAbbreviation(42).isEmpty());

    struct Case { std::vector<int32_t> codes; const char* text; };
    // The text follows the order of the codes, not that of the table, so {3, 0} gives "ITA-ENG".
    // Unknown code 99 is skipped together with its dash. The rows share one clip, so each build
    // must replace the previous text: after "ENG-FRE" the row {99} has to give an empty one.
    const Case cases[] = {{{0, 1, 99}, "ENG-FRE"}, {{99}, ""}, {{}, ""}, {{3, 0}, "ITA-ENG"}};
    for (const Case& c : cases) {
        clip->setAudioLanguages(c.codes);
        clip->buildLanguagesString();
        EXPECT_EQ(clip->languagesString().toStdString(), c.text);
    }
    // Membership is tested against the clip's codes and not the table, so 99 is found although it
    // has no abbreviation.
    clip->setAudioLanguages({1, 99});
    EXPECT_TRUE(clip->hasAudioLanguage(99));
    EXPECT_TRUE(clip->hasAudioLanguage(1));
    EXPECT_FALSE(clip->hasAudioLanguage(0));

    // Without a language table the text is empty, even for a code that was known before. The table
    // is dropped before the new clip is created.
    services->languageDictionaries.reset();
    const auto withoutTable = newClip();
    withoutTable->setAudioLanguages({0});
    withoutTable->buildLanguagesString();
    EXPECT_TRUE(withoutTable->languagesString().isEmpty());
}

// Fills nearly every field of a clip, copies it, then changes the copy and checks that the
// original has not moved. A field added to the clip should get a line in the setup and in the
// checks of the copy.
TEST_F(ClipTest, ACopyIsEditedWithoutTouchingItsOriginal) {
    auto document = std::make_shared<FakeDocument>();
    const auto clip = newClip();
    clip->setDocument(document);
    plist::Dictionary stored;
    // Nothing here creates gone.mov. Loading and copying must carry the path over even when no
    // such file exists.
    stored.set("File Path", (folder / "gone.mov").string());
    stored.set("File Name", "gone.mov");
    clip->loadSettingsFromDict(stored);
    clip->setFileDuration(30);
    clip->setInPoint(2);
    clip->setOutPoint(20);
    clip->setStartTimeCode(3600);
    clip->setVolume(0.5);
    clip->setPlaybackMode(4);
    clip->setReverseFieldOrder(true);
    clip->setStartOffset(1.5);
    clip->setIsResuming(true);
    clip->setIsCuttable(false);
    clip->setHorizontalPosition(1);
    clip->setVerticalPosition(2);
    clip->setHorizontalSize(3);
    clip->setVerticalSize(4);
    // The original is locked twice and the copy must start at 0. An inherited count would keep the
    // copy locked although nobody holding it would ever release it.
    clip->incrementLockedCount();
    clip->incrementLockedCount();
    plist::Dictionary metadata;
    metadata.set("Show", "News");
    clip->setMetadata(metadata);
    clip->setAudioLanguages({0, 1});
    clip->buildLanguagesString();
    document->position = 5;
    clip->addItemInActionsTableview();

    // The copy refers to the same document and takes over the values, but gets an index of its
    // own, so the two clips can be told apart.
    const auto copy = clip->copy();
    EXPECT_NE(copy->uniqueIndex(), clip->uniqueIndex());
    EXPECT_EQ(copy->document(), clip->document());
    EXPECT_EQ(copy->path(), clip->path());
    EXPECT_EQ(copy->lockedCount(), 0);
    EXPECT_EQ(copy->startTimeCode(), 3600);
    EXPECT_EQ(copy->outPoint(), 20);
    EXPECT_EQ(copy->volume(), 0.5);
    EXPECT_EQ(copy->playbackMode(), 4);
    EXPECT_TRUE(copy->reverseFieldOrder());
    EXPECT_EQ(copy->startOffset(), 1.5);
    EXPECT_TRUE(copy->isResuming());
    EXPECT_FALSE(copy->isCuttable());
    EXPECT_EQ(copy->verticalSize(), 4);
    EXPECT_EQ(copy->languagesString(), "ENG-FRE");
    EXPECT_EQ(copy->metadata(), clip->metadata());
    EXPECT_EQ(copy->actions(), clip->actions());

    // Actions, metadata and languages are containers, where a shallow copy would show through.
    // Each is changed in the copy: the original must still have one action with an empty
    // parameter, and "Show=News".
    copy->setObjectValueForTableColumn(QStringLiteral("cue"), "Action Parameter", 0);
    copy->addItemInActionsTableview();
    plist::Dictionary other;
    other.set("Show", "Sport");
    copy->setMetadata(other);
    copy->setAudioLanguages({3});
    copy->buildLanguagesString();
    copy->setVolume(0.25);

    EXPECT_EQ(clip->numberOfRowsInTableView(), 1);
    EXPECT_EQ(clip->objectValueForTableColumn("Action Parameter", 0).toString(), "");
    EXPECT_EQ(clip->metadataAsString(), "Show=News");
    EXPECT_EQ(clip->audioLanguages(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(clip->languagesString(), "ENG-FRE");
    EXPECT_EQ(clip->volume(), 0.5);
    EXPECT_EQ(clip->lockedCount(), 2);
}

TEST_F(ClipTest, ActionsTable) {
    auto document = std::make_shared<FakeDocument>();
    const auto clip = newClip();
    clip->setDocument(document);
    // Reading a row that does not exist gives an invalid QVariant, here on an empty table and
    // further down for row 1 of a table with one row.
    EXPECT_FALSE(clip->objectValueForTableColumn("Action Time", 0).isValid());
    clip->sortActionItem();  // nothing to sort

    // A new action takes its time from the document's current position, its name from the first
    // entry of the manager's list, and an empty parameter. The document is told to reload its
    // table once.
    document->position = 12.5;
    clip->addItemInActionsTableview();
    EXPECT_EQ(document->reloads, 1);
    ASSERT_EQ(clip->numberOfRowsInTableView(), 1);
    EXPECT_EQ(clip->objectValueForTableColumn("Action Name", 0), QVariant(0));
    EXPECT_EQ(clip->objectValueForTableColumn("Action Time", 0).toDouble(), 12.5);
    EXPECT_EQ(clip->objectValueForTableColumn("Action Parameter", 0).toString(), "");
    EXPECT_FALSE(clip->objectValueForTableColumn("Action Time", 1).isValid());

    // The name column is an index into the manager's list.
    clip->setObjectValueForTableColumn(1, "Action Name", 0);
    // The action stores the name itself and the column translates: writing 1 stores "Start
    // Recorder", and reading looks that name up again to give 1.
    EXPECT_EQ(clip->actions()[0].ifDictionary()->at("Action Name"), plist::Value("Start Recorder"));
    EXPECT_EQ(clip->objectValueForTableColumn("Action Name", 0), QVariant(1));
    clip->setObjectValueForTableColumn(QStringLiteral("rec1"), "Action Parameter", 0);
    EXPECT_EQ(clip->objectValueForTableColumn("Action Parameter", 0).toString(), "rec1");
    // There is one action, so row 5 does not exist. The call has to return without touching
    // anything outside the list.
    clip->setObjectValueForTableColumn(QStringLiteral("ignored"), "Action Parameter", 5);

    // Retiming moves an existing action to the document's current position, here from 12.5 to 3.
    document->position = 3;
    clip->changeTimeActionsInActionsTableview(0);
    EXPECT_EQ(clip->getActionTime(0), 3.0);

    // Row -1 means that nothing is selected, which disables the buttons that a selected row
    // enables.
    clip->tableViewSelectionDidChange(0);
    clip->tableViewSelectionDidChange(-1);
    EXPECT_EQ(document->buttonsEnabled, (std::vector<bool>{true, false}));

    // Without actions in the manager, a new action has an empty name.
    FakeActions none{QStringList()};
    // The services now point to a local object, so the pointer has to be put back before this test
    // returns and the object is destroyed.
    services->actionsManager = &none;
    clip->addItemInActionsTableview();
    EXPECT_EQ(clip->actions()[1].ifDictionary()->at("Action Name"), plist::Value(""));
    services->actionsManager = &actions;
}

TEST_F(ClipTest, SortingActionsKeepsEqualTimesInOrder) {
    const auto clip = newClip();
    // All actions get the same name. Only the time should decide the order, and the parameter
    // serves as a tag to trace each action through the sort.
    auto action = [](double time, const char* parameter) {
        plist::Dictionary d;
        d.set("Action Name", "Fade Logo");
        d.set("Action Time", time);
        d.set("Action Parameter", parameter);
        return plist::Value(std::move(d));
    };
    // By time this gives e at 0, b and d at 2, c and f at 5, and a at 9. The pairs b, d and c, f
    // have equal times and must keep their order, which an unstable sort would not guarantee.
    clip->setActions({action(9, "a"), action(2, "b"), action(5, "c"), action(2, "d"), action(0, "e"), action(5, "f")});
    // Taken before the sort, so that it holds the old order to go back to.
    const plist::Array before = clip->duplicateActions();
    clip->sortActionItem();
    std::string order;
    for (const plist::Value& a : clip->actions()) order += *a.ifDictionary()->at("Action Parameter").ifString();
    EXPECT_EQ(order, "ebdcfa");

    // The duplicate is a copy of the three values: restoring it gives back the old order.
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ(*before[0].ifDictionary()->at("Action Parameter").ifString(), "a");
    // After the sort, row 0 is action e, which the duplicate holds at index 4. If the two lists
    // shared their dictionaries, this edit would show up there.
    clip->setObjectValueForTableColumn(QStringLiteral("changed"), "Action Parameter", 0);
    EXPECT_EQ(*before[4].ifDictionary()->at("Action Parameter").ifString(), "e");
    clip->setActions(before);
    EXPECT_EQ(clip->getActionTime(0), 9.0);
}

TEST_F(ClipTest, ClassOperations) {
    struct SuffixCase { const char* path; bool logo; };
    // The suffix test is case-sensitive and looks at the last suffix only, so "a.PNG" and
    // "a.png.txt" are both refused.
    const SuffixCase suffixes[] = {{"/L/a.png", true}, {"/L/a.tga", true}, {"/L/a.psd", true}, {"/L/a.PNG", false},
                                   {"/L/a.jpg", false}, {"/L/a", false}, {"/L/a.png.txt", false}};
    for (const SuffixCase& c : suffixes) EXPECT_EQ(CPlaylistItem::checkLogoFileSuffix(c.path), c.logo) << c.path;

    const fs::path logos = folder / "Logos";
    fs::create_directories(logos);
    std::ofstream(logos / "Station.tga") << "t";
    std::ofstream(logos / "Both.psd") << "p";
    std::ofstream(logos / "Both.png") << "p";
    // Given a name without a suffix, the function tries the logo suffixes and writes the path it
    // found back through the pointer. For "Both" two files exist and .png wins over .psd, so the
    // order of the attempts matters.
    QString path = QString::fromStdString((logos / "Station").string());
    EXPECT_TRUE(CPlaylistItem::checkIfLogoFileExistsAt(&path));
    EXPECT_EQ(path.toStdString(), (logos / "Station.tga").string());
    path = QString::fromStdString((logos / "Both").string());
    EXPECT_TRUE(CPlaylistItem::checkIfLogoFileExistsAt(&path));
    EXPECT_EQ(path.toStdString(), (logos / "Both.png").string());
    path = QString::fromStdString((logos / "Station.tga").string());
    EXPECT_TRUE(CPlaylistItem::checkIfLogoFileExistsAt(&path));
    // A path that already has a suffix is checked as it stands: Station.tga exists, but it is not
    // offered in place of Station.png.
    path = QString::fromStdString((logos / "Station.png").string());
    EXPECT_FALSE(CPlaylistItem::checkIfLogoFileExistsAt(&path));
    path = QString::fromStdString((logos / "Missing").string());
    EXPECT_FALSE(CPlaylistItem::checkIfLogoFileExistsAt(&path));
    // On failure the caller's path is left as it was, with no attempted suffix on it.
    EXPECT_EQ(path.toStdString(), (logos / "Missing").string());

    // Paths are kept as given: a symbolic link is not replaced by its target.
    fs::create_symlink(logos / "Station.tga", folder / "link.tga");
    const QString link = QString::fromStdString((folder / "link.tga").string());
    EXPECT_EQ(CPlaylistItem::resolveAliasPath(link), link);

    const auto early = newClip();
    const auto late = newClip();
    early->setStartTimeCode(10);
    late->setStartTimeCode(20);
    // Only the sign of the result has a meaning, as with strcmp; the size of the difference is not
    // fixed.
    EXPECT_LT(early->compareStartTimeCodes(*late), 0);
    EXPECT_GT(late->compareStartTimeCodes(*early), 0);
    EXPECT_EQ(early->compareStartTimeCodes(*early), 0);
}

TEST_F(ClipTest, FinderLabelOfTheMovieFile) {
    const auto clip = newClip();
    // A clip without a path has label 0, and so has a file that carries no Finder information, as
    // the next check shows.
    EXPECT_EQ(clip->finderLabel(), 0);
    const fs::path movie = folder / "labelled.mov";
    std::ofstream(movie) << "m";
    plist::Dictionary stored;
    stored.set("File Path", movie.string());
    clip->loadSettingsFromDict(stored);
    EXPECT_EQ(clip->finderLabel(), 0);
    std::uint8_t info[32] = {};
    // The label sits in bits 1 to 3 of this byte: 0x0C masked with 0x0E is 12, and shifted right
    // by one gives 6.
    info[9] = 0x0C;  // label 6
    // User attributes depend on the file system, so a refusal skips the rest instead of failing.
    // The checks for label 0 have already run by then.
    if (::setxattr(movie.c_str(), "user.com.apple.FinderInfo", info, sizeof info, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    // The same clip answered 0 a moment ago, so the label has to be read from the file on each
    // call and not remembered.
    EXPECT_EQ(clip->finderLabel(), 6);
}

}  // namespace
}  // namespace cliptest

namespace cliptest {
namespace {

// The media descriptions that a check leaves for the engine, by sound track: paths answer for
// every track and fall back to the first; descriptions answer from the second track on.
TEST_F(ClipTest, ElementaryMediaAccessorsAnswerTheirRanges) {
    const fs::path movie = folder / "two-tracks.mov";
    // Builds a one-second movie with one picture track and two sound tracks, which needs ffmpeg on
    // the search path. The -map options are required, since ffmpeg would otherwise pick just one
    // of the sound inputs. The quotes keep a folder name with spaces in one piece for the shell.
    const std::string make =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 "
        "-map 0 -map 1 -map 2 -c:v mjpeg -c:a pcm_s16le -f mov '" + movie.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto clip = newClip();
    // Before the first check there is nothing to describe: even the path that otherwise falls back
    // to the first track is empty.
    EXPECT_TRUE(clip->elementaryAudioFilePathAtIndex(0).isEmpty());
    EXPECT_FALSE(clip->elementaryVideoSampleDescriptionAsHandle().has_value());
    clip->setPath(QString::fromStdString(movie.string()));
    clip->initializeClip(true, false);
    // The expected path is in canonical form, so that a temporary folder reached through a
    // symbolic link still compares equal.
    const std::string own = fs::canonical(movie).string();
    ASSERT_EQ(clip->elementaryAudioTrackCount(), 2);
    EXPECT_EQ(clip->elementaryVideoFilePath().toStdString(), own);
    ASSERT_TRUE(clip->elementaryVideoSampleDescriptionAsHandle().has_value());
    EXPECT_FALSE(clip->elementaryVideoSampleDescriptionAsHandle()->isEmpty());
    struct Case { int index; bool path; bool description; };
    // With two sound tracks, index 1 is the only one with a description. Index 0, the negative
    // index and those past the end have none, yet all of them still get a path.
    const Case cases[] = {{-1, true, false}, {0, true, false}, {1, true, true}, {2, true, false}, {9, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(clip->elementaryAudioFilePathAtIndex(c.index).toStdString(), c.path ? own : "") << c.index;
        EXPECT_EQ(clip->elementaryAudioSampleDescriptionAtIndexAsHandle(c.index).has_value(), c.description) << c.index;
    }
    // A second check does not pile the tracks up.
    clip->initializeClip(true, false);
    EXPECT_EQ(clip->elementaryAudioTrackCount(), 2);
}

// A file beside the prefix folder whose name starts like it lies outside the prefix.
TEST_F(ClipTest, AFileBesideThePrefixFolderIsOutsideIt) {
    setPreference("Path Prefix", (folder / "Media").string());
    const fs::path beside = folder / "MediaArchive" / "x.mov";
    fs::create_directories(beside.parent_path());
    // The content is not a movie, yet the expected refusal is about the location: reason 4 and a
    // single alert.
    std::ofstream(beside) << "x";
    const auto clip = newClip();
    EXPECT_FALSE(clip->setFile(QString::fromStdString(beside.string()), false));
    EXPECT_EQ(clip->invalidReason(), 4);
    // The refused path is still stored, and in full, because no part of it belongs to the prefix
    // folder.
    EXPECT_EQ(clip->storedPath().toStdString(), beside.string());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "File Location Error");
}

}  // namespace
}  // namespace cliptest
