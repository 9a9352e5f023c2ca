// The readers of the playout program's playlists and of the sibling products' clip dictionaries,
// over files the playout program's own writer and Python's plistlib wrote.
#include "PlaylistsTestKit.h"

namespace playliststest {
namespace {

using tools::PlaylistItem;

// One saved playlist, then its media kept, changed, removed or re-dated within the stored second.
TEST_F(PlaylistsTest, PlayoutClipsReadTheStoredMeasurementsOnlyWhileTheMediaIsUnchanged) {
    // Each media() call dates its copy 1600000000.25 and makes it one second long, so the five
    // files start out alike and the edits further down make the differences.
    const std::string kept = media("kept.mov");
    const std::string changed = media("changed.mov");
    const std::string removed = media("removed.mov");
    const std::string pointed = media("pointed.mov");
    const std::string within = media("within.mov");
    // The order here fixes the indexes used below: 0 unchanged, 1 changed, 2 removed, 3 with
    // points, 4 re-dated within the second. The table of expected values follows the same order.
    std::vector<playout::CPlaylistItemPtr> clips{clip(kept), clip(changed), clip(removed), clip(pointed), clip(within)};
    ASSERT_TRUE(clips[0]->isValid()) << "the playout program refused the test movie";
    clips[3]->setInPoint(0.2);
    clips[3]->setOutPoint(0.6);
    // Called once both points are set, before the save, so that the stored duration is the span
    // between them, 0.6 - 0.2 = 0.4.
    clips[3]->updateDuration();
    clips[3]->setMIDIChannel(5);
    clips[3]->setMIDINote(60);
    const std::string playlist = savePlayoutPlaylist("saved.vpls", clips);
    // Taken out of clip 0 alone, so that one file shows both an absent volume and, in clip 3, a
    // stored one.
    plistlibEdit(playlist, "del d['Clip 0']['Volume']");
    // The media is altered after the playlist is saved, so the stored dates and lengths still
    // describe the files as they were.
    touch(changed, "@1600000500");
    ASSERT_EQ(::unlink(removed.c_str()), 0);
    // Both .25 and .7 drop to the same whole second, so this clip must still count as unchanged. A
    // comparison that took in fractions would discard its stored values.
    touch(within, "@1600000000.7");  // the stored date is 1600000000, the check saw .25

    const std::vector<PlaylistItem> items = kiro2Items(playlist);
    ASSERT_EQ(items.size(), 5u);
    // The expected lengths come from the saved file itself, which spares the test from assuming
    // the exact length ffmpeg gave the movie.
    const std::vector<pl::Dictionary> stored = clipDictionaries(playlist);

    struct Expect {
        const char* what;
        int status, reason;
        double duration, fileDuration;
    };
    // The bound of 0.9 guards the table below: if the writer had stored 0, the rows that expect a
    // kept length would look just like the row that expects a dropped one.
    const double fileLength = stored[0].at("File Duration").toReal();
    ASSERT_GT(fileLength, 0.9);
    // A changed file loses both lengths. A missing one loses its playing duration but keeps the
    // stored length of the file.
    const Expect expected[] = {
        {"unchanged", tools::kValidationNotYetValidated, tools::kReasonNone, stored[0].at("Duration").toReal(), fileLength},
        {"changed", tools::kValidationNotYetValidated, tools::kReasonNone, 0, 0},
        {"missing", tools::kValidationOffline, tools::kReasonFileNotFound, 0, fileLength},
        {"points", tools::kValidationNotYetValidated, tools::kReasonNone, stored[3].at("Duration").toReal(), fileLength},
        {"within the second", tools::kValidationNotYetValidated, tools::kReasonNone, stored[4].at("Duration").toReal(),
         fileLength},
    };
    // The index runs over the items and also reaches into the table and the clips, which is why
    // the count of 5 is asserted first.
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(items[i].validationStatus(), expected[i].status);
        EXPECT_EQ(items[i].validationErrorReason(), expected[i].reason);
        EXPECT_DOUBLE_EQ(items[i].durationInSeconds(), expected[i].duration);
        EXPECT_DOUBLE_EQ(items[i].mediaFileDurationInSeconds(), expected[i].fileDuration);
        EXPECT_EQ(items[i].displayName(), clips[i]->filename());
        // A UUID as text without braces: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(items[i].uniqueID().size(), 36);
        // The rate is 25 for the missing file as well, so it does not depend on the media being
        // there to read.
        EXPECT_DOUBLE_EQ(items[i].framesPerSecond(), 25.0);
        EXPECT_TRUE(items[i].videoCodecDescription().isNull());
    }
    // With no points set, the clip plays for the whole length of its file.
    EXPECT_DOUBLE_EQ(expected[0].duration, fileLength);
    // Out point at the file's end and in point 0 are no points.
    EXPECT_FALSE(items[0].hasInPoint());
    EXPECT_FALSE(items[0].hasOutPoint());
    EXPECT_TRUE(items[3].hasInPoint());
    EXPECT_TRUE(items[3].hasOutPoint());
    EXPECT_DOUBLE_EQ(items[3].inPointInSeconds(), 0.2);
    EXPECT_DOUBLE_EQ(items[3].outPointInSeconds(), 0.6);
    // Compared with a tolerance because 0.6 - 0.2 in binary floating point is not exactly the
    // double nearest to 0.4.
    EXPECT_NEAR(items[3].durationInSeconds(), 0.4, 1e-9);
    EXPECT_EQ(items[3].MIDIChannel(), 5);
    EXPECT_EQ(items[3].MIDINote(), 60);
    // No "Volume" reads as 0; the others as stored.
    EXPECT_EQ(items[0].audioVolume(), 0.0);
    EXPECT_EQ(items[3].audioVolume(), 1.0);
    // A changed file drops the stored thumbnail and metadata; an unchanged one keeps its bytes.
    ASSERT_TRUE(items[1].thumbnail().has_value());
    // The image is present but has no bytes. The XML reader differs here: for a changed file it
    // leaves the thumbnail unset.
    EXPECT_TRUE(items[1].thumbnail()->data.isEmpty());
    // The test does not assume that the writer stored a thumbnail, so the sizes are compared only
    // when the key is there.
    if (stored[0].contains("Thumbnail")) {
        ASSERT_TRUE(items[0].thumbnail().has_value());
        EXPECT_EQ(items[0].thumbnail()->data.size(), static_cast<qsizetype>(stored[0].at("Thumbnail").ifData()->size()));
    }
    // For the missing file this checks that metadata is set, not what it holds.
    ASSERT_TRUE(items[2].metadata().has_value());
    // The current date of a missing file is none; of a present one, the file's.
    EXPECT_FALSE(items[2].mediaFileLastModificationDate().isValid());
    // The 700 milliseconds show that the date was taken from the file: the stored date has no
    // fraction and would give 1600000000000.
    EXPECT_EQ(items[4].mediaFileLastModificationDate().toMSecsSinceEpoch(), 1600000000700);
}

// The playout program stores clip paths less its "Path Prefix"; this program finds them only
// with its own "PathPrefix" naming that folder.
TEST_F(PlaylistsTest, PlayoutClipPathsJoinThePathPrefixPreference) {
    const std::string movieFile = media("under.mov");
    // Must be set before the save, since the writer cuts it from the path. The folder has no
    // closing slash, so what remains, "/under.mov", keeps its leading one.
    playoutDefaults->set(QStringLiteral("Path Prefix"), folder);
    const std::string playlist = savePlayoutPlaylist("prefixed.vpls", {clip(movieFile)});
    ASSERT_EQ(clipDictionaries(playlist)[0].at("File Path"), pl::Value("/under.mov"));

    // With no prefix set on the reading side, "/under.mov" is looked for at the root of the file
    // system, so the clip counts as missing and adds nothing to the duration.
    const tools::PlaylistDuration without = duration(playlist);
    EXPECT_EQ(without.missingItems, 1);
    EXPECT_EQ(without.duration, 0);

    // A prefix with or without a closing slash must give the same path. Plain joining would leave
    // a double slash in the second case, and the exact comparison with the movie's path would
    // fail.
    for (const std::string& prefix : {folder, folder + "/"}) {
        setTools("PathPrefix", prefix);
        const std::vector<PlaylistItem> items = kiro2Items(playlist);
        EXPECT_EQ(items[0].mediaFilePath(), q(movieFile));
        EXPECT_EQ(items[0].validationStatus(), tools::kValidationNotYetValidated);
        const tools::PlaylistDuration found = duration(playlist);
        EXPECT_EQ(found.missingItems, 0);
        EXPECT_GT(found.duration, 0.9);
    }
}

TEST_F(PlaylistsTest, PlayoutClipFieldsAndUnexpectedTypes) {
    const std::string movieFile = media("fields.mov");
    // The date of clip 0 is taken from the movie with mtime(), so the clip counts as unchanged and
    // its lengths and thumbnail are kept. Many of its other values have a type or size the reader
    // must convert, clamp or reject. Clip 1 carries little more than a path and a size with one
    // side 0.
    const std::string playlist = plistlib(
        "fields.vpls",
        "{'Document Settings': {'MIDI Channel for Button 0': 0},"
        " 'Clip 0': {'File Path': '" + movieFile + "', 'File Name': 'Fields', 'Last Modification Date': mtime('" +
            movieFile + "'),"
        "  'File Duration': '12.5 s', 'In Point': True, 'Out Point': 7, 'Duration': 6.0, 'Playback Mode': 4.9,"
        "  'Overlay Logo Path': 'Logos/Station.png', 'Should Overlay Logo': 'YES', 'Volume': [1],"
        "  'Horizontal Position': 10, 'Vertical Position': 20, 'Horizontal Size': 320, 'Vertical Size': 240,"
        "  'MIDI Channel': '3', 'MIDI Note': 1e12, 'Languages': [0, 1], 'Metadata': {'b': 'x', 'a': 'y'},"
        "  'Actions': [{'Action Name': 'go', 'Action Time': 1.5, 'Action Parameter': ''}],"
        "  'mediaFileDisplaySize': '{720, 576}', 'Thumbnail': b'II*\\x00tiff'},"
        " 'Clip 1': {'File Path': '" + movieFile + "', 'Horizontal Size': 320, 'Vertical Size': 0}}");
    // Neither clip stores a resize mode, so the preference supplies it. It is set before the items
    // are read.
    setTools("defaultResizeMode", 2);
    const std::vector<PlaylistItem> items = kiro2Items(playlist);
    ASSERT_EQ(items.size(), 2u);
    const PlaylistItem& a = items[0];
    EXPECT_EQ(a.displayName(), QStringLiteral("Fields"));
    EXPECT_DOUBLE_EQ(a.mediaFileDurationInSeconds(), 12.5);  // text by its leading number
    EXPECT_DOUBLE_EQ(a.inPointInSeconds(), 1.0);             // a boolean is a number
    EXPECT_TRUE(a.hasInPoint());
    EXPECT_DOUBLE_EQ(a.outPointInSeconds(), 7.0);
    EXPECT_TRUE(a.hasOutPoint());
    EXPECT_DOUBLE_EQ(a.durationInSeconds(), 6.0);
    // The stored 4.9 is cut to 4, not rounded to 5.
    EXPECT_EQ(a.playbackMode(), 4);
    EXPECT_EQ(a.logoFilename(), QStringLiteral("Logos/Station.png"));
    // The text 'YES' counts as true, although the key would normally hold a boolean.
    EXPECT_TRUE(a.logoIsEnabled());
    EXPECT_EQ(a.audioVolume(), 0.0);  // an array is no number: absent
    EXPECT_EQ(a.displayRect(), QRectF(10, 20, 320, 240));
    EXPECT_TRUE(a.isResized());
    EXPECT_EQ(a.MIDIChannel(), 3);
    // The stored 1e12 does not fit a 32-bit int and stops at the largest one, 2^31 - 1.
    EXPECT_EQ(a.MIDINote(), 2147483647);  // saturated
    EXPECT_EQ(a.resizeMode(), 2);
    // The keys keep the order of the file, b before a. The Python script writes with
    // sort_keys=False, so that order reaches the reader.
    EXPECT_EQ(a.metadataAsString(), QStringLiteral("b=x\ta=y"));
    ASSERT_TRUE(a.actions().has_value());
    EXPECT_EQ(a.actions()->size(), 1u);
    // The size arrives as text, '{720, 576}', and is parsed into its two numbers.
    EXPECT_EQ(a.mediaFileDisplaySize(), QSizeF(720, 576));
    EXPECT_EQ(a.availableAudioLanguages().size(), 2u);
    ASSERT_TRUE(a.thumbnail().has_value());
    // The length 8 is given because the data holds a zero byte after "II*"; without it QByteArray
    // would stop there.
    EXPECT_EQ(a.thumbnail()->data, QByteArray("II*\0tiff", 8));
    EXPECT_TRUE(a.availableClosedCaptionTypes().isEmpty());
    // A size of 0 leaves the picture unresized; no actions key leaves none.
    EXPECT_EQ(items[1].displayRect(), QRectF(0, 0, 0, 0));
    // One side of 0 discards the whole rectangle: the stored width of 320 does not survive either.
    EXPECT_FALSE(items[1].isResized());
    EXPECT_FALSE(items[1].actions().has_value());
    // A missing dictionary: every field 0 or none.
    const PlaylistItem none = PlaylistItem::initWithKiro2Dictionary(nullptr, context);
    // A null dictionary is accepted and gives a blank item, without the identifier and the rate of
    // 25 that items read from a real clip have.
    EXPECT_TRUE(none.uniqueID().isNull());
    EXPECT_EQ(none.framesPerSecond(), 0.0);
    EXPECT_EQ(none.validationStatus(), 0);
    EXPECT_FALSE(none.thumbnail().has_value());
}

// The sibling forms from their key tables: stored values while the media is unchanged, the
// end-behaviour words, the logo rule and the volume's default.
TEST_F(PlaylistsTest, SiblingClipsFromTheirKeyTables) {
    const std::string movieFile = media("sibling.mov");
    // This is Python source, evaluated when the list is written. mtime() drops the fraction, so
    // the date equals the file's in whole seconds.
    const std::string date = "mtime('" + movieFile + "')";
    // The three clips stand for an unchanged file, a changed one (stored as 1000 seconds after the
    // epoch against a real 1600000000) and a missing one.
    const std::string sava = plistlib(
        "sava.plist",
        "[{'clipInfoDisplayName': 'S', 'clipInfoAbsolutePathToMediaItem': '" + movieFile + "',"
        "  'clipInfoLastModificationDate': " + date + ", 'clipInfoMediaFileDurationInSeconds': 30.0,"
        "  'clipInfoInPointInSeconds': 0.0, 'clipInfoOutPointInSeconds': 0.0, 'clipInfoDurationInSeconds': 30.0,"
        "  'clipInfoLanguages': ['eng'], 'clipInfoThumbnail': b'II*\\x00', 'clipInfoMetadata': {'k': 'v'},"
        "  'clipInfoDisplayVideoOriginX': 1, 'clipInfoDisplayVideoOriginY': 2, 'clipInfoDisplayVideoSizeWidth': 3,"
        "  'clipInfoDisplayVideoSizeHeight': 4,"
        "  'clipInfoAttributes': {'Clip End Behaviour': 'Loop', 'Overlay Logo': 'None', 'Audio Volume': 0.5}},"
        " {'clipInfoAbsolutePathToMediaItem': '" + movieFile + "', 'clipInfoLastModificationDate': when(1000),"
        "  'clipInfoDurationInSeconds': 30.0, 'clipInfoAttributes': {'Overlay Logo': 'logo.png'}},"
        " {'clipInfoAbsolutePathToMediaItem': '/nowhere.mov', 'clipInfoDurationInSeconds': 30.0}]");
    // Held in a variable because the array and the dictionaries used below are parts of it and
    // must not outlive it.
    const pl::Value savaRoot = pl::readFile(sava);
    const pl::Array& savaClips = *savaRoot.ifArray();
    const PlaylistItem s0 = PlaylistItem::initWithSava1Dictionary(savaClips[0].ifDictionary(), context);
    const PlaylistItem s1 = PlaylistItem::initWithSava1Dictionary(savaClips[1].ifDictionary(), context);
    const PlaylistItem s2 = PlaylistItem::initWithSava1Dictionary(savaClips[2].ifDictionary(), context);
    // An unchanged clip of this form counts as valid straight away, while the playout program's
    // form leaves it not yet validated.
    EXPECT_EQ(s0.validationStatus(), tools::kValidationValid);
    EXPECT_DOUBLE_EQ(s0.durationInSeconds(), 30.0);
    EXPECT_FALSE(s0.hasInPoint());
    EXPECT_FALSE(s0.hasOutPoint());  // an out point of 0 is none in this form
    EXPECT_EQ(s0.playbackMode(), tools::kPlaybackLoop);
    EXPECT_FALSE(s0.logoIsEnabled());
    // The word 'None' switches the logo off and is not taken as a file name.
    EXPECT_TRUE(s0.logoFilename().isNull());
    EXPECT_EQ(s0.audioVolume(), 0.5);
    EXPECT_EQ(s0.displayRect(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(s0.metadataAsString(), QStringLiteral("k=v"));
    EXPECT_EQ(s0.availableAudioLanguages().size(), 1u);
    // Changed: status 0, nothing stored; "Overlay Logo" a file; volume 1.0 when absent.
    EXPECT_EQ(s1.validationStatus(), tools::kValidationNotYetValidated);
    // The stored 30 seconds are ignored because the date does not match.
    EXPECT_EQ(s1.durationInSeconds(), 0.0);
    EXPECT_TRUE(s1.logoIsEnabled());
    EXPECT_EQ(s1.logoFilename(), QStringLiteral("logo.png"));
    EXPECT_EQ(s1.audioVolume(), 1.0);
    EXPECT_EQ(s1.playbackMode(), 0);
    // Missing: offline, no duration; no "Overlay Logo": the default logo.
    EXPECT_EQ(s2.validationStatus(), tools::kValidationOffline);
    EXPECT_EQ(s2.validationErrorReason(), tools::kReasonFileNotFound);
    EXPECT_EQ(s2.durationInSeconds(), 0.0);
    EXPECT_TRUE(s2.logoIsEnabled());
    EXPECT_TRUE(s2.logoFilename().isNull());

    // The end-behaviour words.
    const struct {
        // Words match exactly, case included: "Loop" gives 4, but "loop" falls back to 0 just as
        // the empty word does.
        const char* word;
        int mode;
    } words[] = {{"Normal", 0}, {"Stop At End", 1}, {"Hold Last Frame", 2}, {"Loop", 4}, {"Chain", 3}, {"loop", 0}, {"", 0}};
    for (const auto& w : words) {
        pl::Dictionary attributes;
        attributes.set("Clip End Behaviour", w.word);
        // No media path is set: the mode comes from the attributes whatever the state of the
        // media.
        pl::Dictionary clipDict;
        clipDict.set("clipInfoAttributes", attributes);
        EXPECT_EQ(PlaylistItem::initWithSava1Dictionary(&clipDict, context).playbackMode(), w.mode) << w.word;
    }

    // These clips use key names of the playout program's form, without a nested attributes
    // dictionary. The second has no date at all.
    const std::string brel = plistlib(
        "brel.plist",
        "[{'File Name': 'B', 'File Path': '" + movieFile + "', 'Last Modification Date': " + date + ","
        "  'File Duration': 20.0, 'In Point': 2.0, 'Out Point': 0.0, 'Duration': 18.0, 'Thumbnail': b'MM',"
        "  'MIDI Channel': 2, 'MIDI Note': 61},"
        " {'File Path': '" + movieFile + "', 'Duration': 18.0, 'Volume': 0.25}]");
    const pl::Value brelRoot = pl::readFile(brel);
    const PlaylistItem b0 = PlaylistItem::initWithBrel1Dictionary(brelRoot.ifArray()->at(0).ifDictionary(), context);
    const PlaylistItem b1 = PlaylistItem::initWithBrel1Dictionary(brelRoot.ifArray()->at(1).ifDictionary(), context);
    EXPECT_EQ(b0.validationStatus(), tools::kValidationNotYetValidated);
    EXPECT_DOUBLE_EQ(b0.durationInSeconds(), 18.0);
    EXPECT_TRUE(b0.hasInPoint());
    EXPECT_FALSE(b0.hasOutPoint());  // 0 is no out point here, unlike the playout program's form
    EXPECT_EQ(b0.MIDIChannel(), 2);
    EXPECT_EQ(b0.MIDINote(), 61);
    // An absent volume is 0 here, as in the playout program's form, where the other sibling form
    // gives 1.0.
    EXPECT_EQ(b0.audioVolume(), 0.0);
    EXPECT_EQ(b0.displayName(), QStringLiteral("B"));
    // Without a logo key the logo is off, again unlike the other sibling form, which then shows
    // the default logo.
    EXPECT_FALSE(b0.logoIsEnabled());
    EXPECT_EQ(b1.durationInSeconds(), 0.0);  // no stored date: changed
    EXPECT_EQ(b1.audioVolume(), 0.25);
    // QString treats a null and an empty string as equal, so this accepts either for the absent
    // name.
    EXPECT_EQ(b1.displayName(), QStringLiteral(""));
}

}  // namespace
}  // namespace playliststest
