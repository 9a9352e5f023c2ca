// The playlist item itself: its defaults, copies, derived values, dictionary form and archive.
#include <QLocale>

#include "PlaylistsTestKit.h"

namespace playliststest {
namespace {

using tools::PlaylistItem;

TEST(PlaylistItem, InitDefaultsAndMediaFileDefaults) {
    const PlaylistItem item;
    // 36 characters is the length of UUID text without braces: 32 hexadecimal digits and four
    // hyphens.
    EXPECT_EQ(item.uniqueID().size(), 36);
    EXPECT_NE(item.uniqueID(), PlaylistItem().uniqueID());
    EXPECT_EQ(item.displayName(), QStringLiteral(""));
    // Checked separately because Qt treats a null QString as equal to an empty one, so the
    // comparison above would pass for both.
    EXPECT_FALSE(item.displayName().isNull());
    EXPECT_EQ(item.mediaFileLastModificationDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(item.framesPerSecond(), 25.0);
    EXPECT_EQ(item.audioVolume(), 1.0);
    // Thumbnail and metadata start out present but empty, while the actions start out absent; the
    // optional keeps these two states apart.
    EXPECT_TRUE(item.thumbnail().has_value());
    EXPECT_TRUE(item.metadata().has_value());
    EXPECT_FALSE(item.actions().has_value());
    EXPECT_EQ(item.playbackMode(), 0);
    EXPECT_EQ(item.metadataAsString(), QStringLiteral(""));
}

TEST_F(PlaylistsTest, MediaFileItemTakesTheUsersDefaults) {
    const std::string m = media("Evening News.mov");
    // Values other than 0, so that a preference that is not read shows up as the 0 checked at the
    // end of this test.
    setTools("playbackMode", 3);
    setTools("defaultResizeMode", 1);
    setTools("logoEnabledByDefault", true);
    const PlaylistItem item = PlaylistItem::initWithMediaFilePath(q(m), context);
    EXPECT_EQ(item.displayName(), QStringLiteral("Evening News"));
    EXPECT_EQ(item.playbackMode(), 3);
    EXPECT_EQ(item.resizeMode(), 1);
    EXPECT_TRUE(item.logoIsEnabled());
    // The quarter second must survive here, unlike in the dates read from whole seconds.
    EXPECT_EQ(item.mediaFileLastModificationDate().toMSecsSinceEpoch(), 1600000000250);
    // An item made from a media file has an empty list of actions, where a default item has none
    // at all.
    ASSERT_TRUE(item.actions().has_value());
    EXPECT_TRUE(item.actions()->empty());
    // Without the preferences they read 0.
    const PlaylistItem plain = PlaylistItem::initWithMediaFilePath(q(m), tools::PlaylistReadingContext{});
    EXPECT_EQ(plain.playbackMode(), 0);
    EXPECT_FALSE(plain.logoIsEnabled());
}

TEST(PlaylistItem, PointSettersUpdateTheDurationAndOthersOnlyStore) {
    PlaylistItem item;
    item.setMediaFileDurationInSeconds(30);
    item.setDurationInSeconds(99);
    EXPECT_EQ(item.durationInSeconds(), 99);  // a plain setter
    item.setInPointInSeconds(10);
    // The point is stored but not used until its flag is set, so the duration is the whole 30 s of
    // the file, replacing the 99 set by hand.
    EXPECT_EQ(item.durationInSeconds(), 30);  // no in point yet
    item.setHasInPoint(true);
    // 30 - 10 = 20: setting the flag recomputes the duration without another call.
    EXPECT_EQ(item.durationInSeconds(), 20);
    item.setOutPointInSeconds(25);
    // The out point of 25 has no effect yet either; once its flag is set the duration becomes 25 -
    // 10 = 15.
    EXPECT_EQ(item.durationInSeconds(), 20);
    item.setHasOutPoint(true);
    EXPECT_EQ(item.durationInSeconds(), 15);
    item.setMediaFileDurationInSeconds(40);
    EXPECT_EQ(item.durationInSeconds(), 15);

    item.setDisplayRect(QRectF(0, 0, 0, 100));
    // A rectangle without width does not count as resizing, although its height is 100.
    EXPECT_FALSE(item.isResized());
    item.setDisplayRect(QRectF(5, 5, 10, 10));
    EXPECT_TRUE(item.isResized());
    EXPECT_FALSE(item.isPlayable());
    item.setValidationStatus(tools::kValidationValid);
    EXPECT_TRUE(item.isPlayable());
}

TEST(PlaylistItem, CopyKeepsTheDocumentAndResetsPlaybackState) {
    PlaylistItem item;
    auto* document = reinterpret_cast<tools::PlaylistDocument*>(&item);  // any address: never used
    item.setDocument(document);
    item.setPlaybackStatus(2);
    item.setIsStillImage(true);
    item.setIsLocked(true);
    item.setTimeUntilNextStopOrEndOfPlaylist(12);
    item.setMediaFileDurationInSeconds(30);
    item.setInPointInSeconds(5);
    item.setHasInPoint(true);
    // Differs from the 30 - 5 = 25 that the points would give, so the check on the copy shows that
    // the duration is carried over and not recomputed. It has to be set last, because the point
    // setters overwrite it.
    item.setDurationInSeconds(7);
    pl::Dictionary action;
    action.set("Action Name", "a");
    item.setActions(pl::Array{pl::Value(action)});
    pl::Dictionary metadata;
    // Added in reverse alphabetical order, so that the text "z=1", tab, "a=2" below proves that
    // the order of insertion is kept.
    metadata.set("z", "1");
    metadata.set("a", "2");
    item.setMetadata(metadata);

    PlaylistItem copy = item.copy();
    EXPECT_EQ(copy.document(), document);
    // The copy keeps the identifier, so an item and its copy cannot be told apart by it.
    EXPECT_EQ(copy.uniqueID(), item.uniqueID());
    EXPECT_EQ(copy.playbackStatus(), 0);
    EXPECT_FALSE(copy.isStillImage());
    EXPECT_FALSE(copy.isLocked());
    EXPECT_EQ(copy.timeUntilNextStopOrEndOfPlaylist(), 0);
    EXPECT_EQ(copy.durationInSeconds(), 7);
    EXPECT_EQ(copy.metadataAsString(), QStringLiteral("z=1\ta=2"));
    EXPECT_EQ(copy.actions(), item.actions());
}

TEST(PlaylistItem, LabelNamesAndDateDescription) {
    // Indexed by label. The empty names at both ends stand for label 0 and for 8, the first value
    // past the range; the negative case follows separately.
    const char* names[] = {"", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray", ""};
    for (long label = 0; label <= 8; ++label)
        EXPECT_EQ(PlaylistItem::preferenceNameForLabel(label), QString::fromLatin1(names[label])) << label;
    EXPECT_EQ(PlaylistItem::preferenceNameForLabel(-1), QStringLiteral(""));

    PlaylistItem item;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Given in UTC while the expected text is built from local time, so a description that skips
    // the conversion fails wherever the two differ.
    item.setMediaFileLastModificationDate(when);
    const QLocale locale;
    EXPECT_EQ(item.mediaFileLastModificationDateDescription(),
              locale.toString(when.toLocalTime().date(), QLocale::ShortFormat) + u' ' +
                  locale.toString(when.toLocalTime().time(), QLocale::ShortFormat));
    item.setMediaFileLastModificationDate(QDateTime());
    EXPECT_EQ(item.mediaFileLastModificationDateDescription(), QStringLiteral(""));
}

TEST_F(PlaylistsTest, FinderLabelOfTheMediaFile) {
    const std::string m = media("labelled.mov");
    // Finder information with the label 6 in bits 1 to 3 of its flags.
    std::string info(32, '\0');
    // The flags are a big-endian 16-bit field in bytes 8 and 9, so the label goes into the low
    // byte: 6 << 1 is 12.
    info[9] = static_cast<char>(6 << 1);
    // Not all file systems accept user attributes; the test is then skipped, as the label cannot
    // be stored.
    if (::setxattr(m.c_str(), "user.com.apple.FinderInfo", info.data(), info.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no user attributes";
    EXPECT_EQ(PlaylistItem::finderLabelIndexForFile(q(m)), 6);
    EXPECT_EQ(PlaylistItem::finderLabelIndexForFile(q(path("none.mov"))), 0);
    pl::Dictionary d;
    d.set("File Path", m);
    // The dictionary holds nothing but the path, so the label can only have come from the file.
    EXPECT_EQ(PlaylistItem::initWithKiro2Dictionary(&d, context).finderLabelIndex(), 6);
}

// The dictionary form and the archive give back the item's fields while its file is unchanged;
// a changed file drops the measurements.
TEST_F(PlaylistsTest, DictionaryFormAndArchiveRoundTrip) {
    const std::string m = media("round.mov");
    PlaylistItem item;
    item.setMediaFilePath(q(m));
    // Has to be the file's own date: the reader compares the two and keeps the measurements below
    // only while they agree.
    item.setMediaFileLastModificationDate(PlaylistItem::lastModificationDateOfFileAtPath(q(m)));
    item.setDisplayName(QStringLiteral("Round"));
    item.setVideoCodecDescription(QStringLiteral("MPEG-4 Video"));
    item.setValidationStatus(tools::kValidationValid);
    item.setValidationErrorReason(tools::kReasonIncorrectFrameRate);
    item.setPlaybackMode(tools::kPlaybackHoldLastFrame);
    item.setLogoIsEnabled(true);
    item.setLogoFilename(QStringLiteral("logo.png"));
    item.setMediaFileDurationInSeconds(30);
    item.setFinderLabelIndex(4);
    item.setResizeMode(tools::kResizePanAndScan);
    item.setFramesPerSecond(29.97);
    item.setDropFrame(true);
    // The duration is never set directly in this test; the points and their flags make it 20 - 1.5
    // = 18.5, which both forms must give back.
    item.setInPointInSeconds(1.5);
    item.setHasInPoint(true);
    item.setOutPointInSeconds(20);
    item.setHasOutPoint(true);
    item.setMediaFileDisplaySize(QSizeF(720, 576));
    item.setActions(pl::Array{});
    item.setAvailableAudioLanguages(pl::Array{pl::Value(0), pl::Value(1)});
    item.setAvailableClosedCaptionTypes({QStringLiteral("CEA-608")});
    item.setAvailableSubtitleLanguages({QStringLiteral("fra")});
    // The length is passed explicitly because the data contains a zero byte, at which a plain C
    // string would end after three characters.
    item.setThumbnail(tools::StoredImage{QByteArray("II*\0data", 8)});
    pl::Dictionary metadata;
    metadata.set("title", "Round");
    item.setMetadata(metadata);

    // Shared by the dictionary form and the archive, so both are held to the same list of fields.
    auto expectSame = [&](const PlaylistItem& back) {
        EXPECT_EQ(back.uniqueID(), item.uniqueID());
        EXPECT_EQ(back.displayName(), item.displayName());
        EXPECT_EQ(back.videoCodecDescription(), item.videoCodecDescription());
        EXPECT_EQ(back.validationStatus(), item.validationStatus());
        EXPECT_EQ(back.validationErrorReason(), item.validationErrorReason());
        EXPECT_EQ(back.playbackMode(), item.playbackMode());
        EXPECT_EQ(back.logoIsEnabled(), item.logoIsEnabled());
        EXPECT_EQ(back.logoFilename(), item.logoFilename());
        EXPECT_EQ(back.mediaFileDurationInSeconds(), item.mediaFileDurationInSeconds());
        EXPECT_EQ(back.finderLabelIndex(), item.finderLabelIndex());
        EXPECT_EQ(back.resizeMode(), item.resizeMode());
        EXPECT_EQ(back.framesPerSecond(), item.framesPerSecond());
        EXPECT_EQ(back.dropFrame(), item.dropFrame());
        EXPECT_EQ(back.hasInPoint(), item.hasInPoint());
        EXPECT_EQ(back.hasOutPoint(), item.hasOutPoint());
        EXPECT_EQ(back.inPointInSeconds(), item.inPointInSeconds());
        EXPECT_EQ(back.outPointInSeconds(), item.outPointInSeconds());
        EXPECT_EQ(back.durationInSeconds(), item.durationInSeconds());
        EXPECT_EQ(back.mediaFileDisplaySize(), item.mediaFileDisplaySize());
        EXPECT_EQ(back.actions(), item.actions());
        EXPECT_EQ(back.availableAudioLanguages(), item.availableAudioLanguages());
        EXPECT_EQ(back.availableClosedCaptionTypes(), item.availableClosedCaptionTypes());
        EXPECT_EQ(back.availableSubtitleLanguages(), item.availableSubtitleLanguages());
        EXPECT_EQ(back.thumbnail(), item.thumbnail());
        EXPECT_EQ(back.metadata(), item.metadata());
    };
    const pl::Dictionary form = item.dictionary();
    // Neither the volume nor the display rectangle was set above, and the form leaves both out.
    EXPECT_FALSE(form.contains("audioVolume"));
    EXPECT_FALSE(form.contains("displayRect"));
    expectSame(PlaylistItem::initWithDictionary(&form));

    const std::optional<QByteArray> archived = item.archive();
    ASSERT_TRUE(archived.has_value());
    // The signature of a binary property list.
    EXPECT_TRUE(archived->startsWith("bplist00"));
    const std::optional<PlaylistItem> unarchived = PlaylistItem::fromArchive(*archived);
    ASSERT_TRUE(unarchived.has_value());
    expectSame(*unarchived);
    // A correct signature is not enough: damaged content must give no item, not an item of
    // defaults.
    EXPECT_FALSE(PlaylistItem::fromArchive(QByteArray("bplist00garbage")).has_value());

    // Moves the file's date away from the stored one without touching the dictionary form, which
    // makes its measurements out of date.
    touch(m, "@1600009999");
    const PlaylistItem changed = PlaylistItem::initWithDictionary(&form);
    EXPECT_EQ(changed.validationStatus(), tools::kValidationNotYetValidated);
    EXPECT_EQ(changed.durationInSeconds(), 0);
    // Back to the default of 25, not the stored 29.97.
    EXPECT_EQ(changed.framesPerSecond(), 25.0);
    // The thumbnail is emptied but still present, as in a new item.
    ASSERT_TRUE(changed.thumbnail().has_value());
    EXPECT_TRUE(changed.thumbnail()->data.isEmpty());
    ::unlink(m.c_str());
    const PlaylistItem missing = PlaylistItem::initWithDictionary(&form);
    EXPECT_EQ(missing.validationStatus(), tools::kValidationOffline);
    EXPECT_EQ(missing.durationInSeconds(), 0);
    // A missing file drops the duration but keeps the thumbnail, unlike a changed file, whose
    // stored picture may no longer match.
    EXPECT_EQ(missing.thumbnail(), item.thumbnail());
    // An empty identifier gets a new one.
    pl::Dictionary anonymous;
    // The key is present here, so this covers an empty value and not an absent one; the 36
    // characters show that a full identifier took its place.
    anonymous.set("uniqueID", "");
    EXPECT_EQ(PlaylistItem::initWithDictionary(&anonymous).uniqueID().size(), 36);
}

}  // namespace
}  // namespace playliststest
