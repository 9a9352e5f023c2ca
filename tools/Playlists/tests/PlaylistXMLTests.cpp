// The XML form of an item: the reader's rules, the writer, and a write read back.
#include <pugixml.hpp>

#include <QLocale>

#include "CryptoHelper.h"
#include "PlaylistsTestKit.h"

namespace playliststest {
namespace {

using tools::PlaylistItem;

// Adds one movie, its date as XML text and a date formatter to the shared fixture, so that a test
// can build an element from short strings and read it under known conditions of the media.
class XMLItemTest : public PlaylistsTest {
protected:
    // The base set-up has to come first: it creates the folder that media() copies into and the
    // preferences the reading context points to.
    void SetUp() override {
        PlaylistsTest::SetUp();
        movieFile = media("xml.mov");
        // Whole seconds, written by the formatter that the reader is also given through the
        // context, so the text reads back to the same moment.
        date = dates.XMLStringWithDate(QDateTime::fromSecsSinceEpoch(mtimeSeconds(movieFile))).toStdString();
        // The context holds a pointer, so the formatter is a member of the fixture and stays alive
        // throughout each test.
        context.dates = &dates;
    }

    // The elements that make the media file unchanged.
    std::string unchanged() const {
        // The path goes in as it stands, so it must hold no character that XML needs escaped. The
        // date is the one noted in SetUp(): after a later touch() or unlink() the same text
        // describes a changed or missing file, and the tests below rely on that.
        return "<mediaFilePath>" + movieFile + "</mediaFilePath><fileLastModificationDate>" + date +
               "</fileLastModificationDate>";
    }

    // Wraps the children in one item element and reads it. The document is gone when this returns,
    // so the item may not depend on its nodes. Text that does not parse is reported as a failure
    // together with the text itself.
    PlaylistItem read(const std::string& children) {
        pugi::xml_document document;
        const std::string text = "<playlistItem>" + children + "</playlistItem>";
        EXPECT_TRUE(document.load_string(text.c_str())) << text;
        return PlaylistItem::initWithXMLElement(document.document_element(), context);
    }

    // Both are set once in SetUp(). The date is not renewed when a test touches the movie.
    std::string movieFile, date;
    tools::XMLDateFormatter dates;
};

TEST_F(XMLItemTest, FlagsWordsAndDefaults) {
    const struct {
        // The logo flag takes the exact words TRUE, true and 1. Even a leading space makes it
        // false.
        const char* text;
        bool logo;
    } logos[] = {{"TRUE", true}, {"true", true}, {"1", true}, {"yes", false}, {"", false}, {" true", false}};
    for (const auto& l : logos)
        EXPECT_EQ(read(std::string("<logoIsEnabled>") + l.text + "</logoIsEnabled>").logoIsEnabled(), l.logo) << l.text;

    const struct {
        // The drop-frame flag is looser: leading spaces, a sign and zeros are passed over, and
        // then Y, T or a digit from 1 to 9 in first place means true. So "-01" is true and "0" is
        // false.
        const char* text;
        bool drop;
    } drops[] = {{"Y", true}, {" t", true}, {"9", true}, {"0", false}, {"no", false}, {"true", true}, {"-01", true}};
    // The flag is read beside an unchanged file because it belongs to the values that depend on
    // the date check, while the logo flag above is read with no media at all.
    for (const auto& d : drops)
        EXPECT_EQ(read(unchanged() + "<dropFrame>" + d.text + "</dropFrame>").dropFrame(), d.drop) << d.text;

    // Both preferences get values other than 0, so a result that comes from them can be told from
    // a plain zero. Without an element the playback mode is the preference's 2, and the word loop
    // overrides it with 4.
    setTools("playbackMode", 2);
    setTools("defaultResizeMode", 1);
    EXPECT_EQ(read("<playbackMode>pause</playbackMode>").playbackMode(), 2);
    EXPECT_EQ(read("<playbackMode>loop</playbackMode>").playbackMode(), 4);
    EXPECT_EQ(read("").playbackMode(), 2);
    EXPECT_EQ(read("<resizeMode>panAndScan</resizeMode>").resizeMode(), 2);
    EXPECT_EQ(read("<resizeMode>stretch</resizeMode>").resizeMode(), 1);

    // The channel counts only together with a note: with the note absent, the channel of 4 is
    // dropped too.
    const PlaylistItem noNote = read("<MIDINote channel=\"4\"/>");
    EXPECT_EQ(noNote.MIDIChannel(), 0);
    EXPECT_EQ(noNote.MIDINote(), 0);
    const PlaylistItem midi = read("<MIDINote channel=\"4\" note=\"61\"/>");
    EXPECT_EQ(midi.MIDIChannel(), 4);
    EXPECT_EQ(midi.MIDINote(), 61);

    // An absent volume means full volume here, whereas the playout program's clips read it as 0.
    EXPECT_EQ(read("").audioVolume(), 1.0);
    EXPECT_EQ(read("<audioVolume>0.5</audioVolume>").audioVolume(), 0.5);
    // Only the first element of a name counts.
    EXPECT_EQ(read("<displayName>first</displayName><displayName>second</displayName>").displayName(),
              QStringLiteral("first"));
    // Numbers in single precision.
    EXPECT_EQ(read(unchanged() + "<durationInSeconds>0.1</durationInSeconds>").durationInSeconds(), static_cast<double>(0.1f));
    EXPECT_EQ(read("<durationInSeconds>0.1</durationInSeconds>").durationInSeconds(), 0.0);  // no file: offline

    // Three cases in one list: a complete action, one without a name, and one whose time is not a
    // number and whose parameter is empty.
    const PlaylistItem actions = read(
        "<actions><action name=\"a\" time=\"1.5\" parameter=\"p\"/><action time=\"2\"/>"
        "<action name=\"b\" time=\"x\" parameter=\"\"/></actions>");
    ASSERT_TRUE(actions.actions().has_value());
    ASSERT_EQ(actions.actions()->size(), 2u);  // the nameless one is skipped
    const pl::Dictionary& a = *actions.actions()->at(0).ifDictionary();
    EXPECT_EQ(a.at("Action Name"), pl::Value("a"));
    EXPECT_EQ(a.at("Action Time").toReal(), 1.5);
    EXPECT_EQ(a.at("Action Parameter"), pl::Value("p"));
    // Index 1 is the third element of the text, since the nameless one takes no place. Its time
    // "x" reads as 0 and does not cost the action its place in the list.
    const pl::Dictionary& b = *actions.actions()->at(1).ifDictionary();
    EXPECT_EQ(b.at("Action Time").toReal(), 0.0);
    EXPECT_EQ(b.at("Action Parameter"), pl::Value(""));
}

// A changed file keeps the points and duration read before the date check and drops everything
// after it; an unchanged one takes the stored words and values; a missing one is offline.
TEST_F(XMLItemTest, TheDateCheckDecidesWhatIsKept) {
    // The values agree with each other (9 - 1 = 8 seconds out of a file of 10) and differ from the
    // defaults, so a kept value can be told from a dropped one. The same text is read three times,
    // against the file unchanged, changed and removed.
    const std::string rest =
        "<inPointInSeconds>1</inPointInSeconds><outPointInSeconds>9</outPointInSeconds>"
        "<durationInSeconds>8</durationInSeconds><videoCodecDescription>MPEG-4</videoCodecDescription>"
        "<validationStatus>valid</validationStatus><validationErrorReason>notAMovie</validationErrorReason>"
        "<thumbnailData>SUkqAA==</thumbnailData><fileDurationInSeconds>10</fileDurationInSeconds>"
        "<framesPerSecond>29.970</framesPerSecond><metadata><title>T</title><genre>G</genre></metadata>"
        "<availableAudioLanguages><language>eng</language><other>x</other></availableAudioLanguages>"
        "<finderLabelIndex>3</finderLabelIndex>";
    const PlaylistItem same = read(unchanged() + rest);
    EXPECT_EQ(same.validationStatus(), tools::kValidationValid);
    // Status and reason are taken from their own words separately: a valid item can still carry a
    // reason.
    EXPECT_EQ(same.validationErrorReason(), tools::kReasonNotAMovie);
    EXPECT_EQ(same.videoCodecDescription(), QStringLiteral("MPEG-4"));
    EXPECT_EQ(same.durationInSeconds(), 8);
    EXPECT_EQ(same.mediaFileDurationInSeconds(), 10);
    // The text is read in single precision, and 29.97f widened to double is not equal to the
    // double 29.97, so the expected value goes through float as well.
    EXPECT_EQ(same.framesPerSecond(), static_cast<double>(29.97f));
    EXPECT_EQ(same.metadataAsString(), QStringLiteral("title=T\tgenre=G"));
    // Children with a name other than language are passed over, so the two children give one
    // entry.
    EXPECT_EQ(same.availableAudioLanguages().size(), 1u);
    EXPECT_EQ(same.finderLabelIndex(), 3);
    ASSERT_TRUE(same.thumbnail().has_value());
    // The length is given because the last of the four bytes is zero.
    EXPECT_EQ(same.thumbnail()->data, QByteArray("II*\0", 4));

    // Moves the file's date on by 7777 seconds while unchanged() still writes the old one, so the
    // two no longer match.
    touch(movieFile, "@1600007777");
    const PlaylistItem changed = read(unchanged() + rest);
    EXPECT_EQ(changed.validationStatus(), tools::kValidationNotYetValidated);
    EXPECT_TRUE(changed.videoCodecDescription().isNull());
    EXPECT_TRUE(changed.hasInPoint());
    EXPECT_EQ(changed.inPointInSeconds(), 1);
    EXPECT_EQ(changed.outPointInSeconds(), 9);
    // The stored 8 seconds survive a change of the file here, while the playout program's form
    // resets the duration to 0.
    EXPECT_EQ(changed.durationInSeconds(), 8);
    EXPECT_EQ(changed.mediaFileDurationInSeconds(), 0);
    // The stored 29.970 is not used and the rate falls back to the default of 25.
    EXPECT_EQ(changed.framesPerSecond(), 25.0);
    EXPECT_FALSE(changed.thumbnail().has_value());
    EXPECT_FALSE(changed.metadata().has_value());
    EXPECT_EQ(changed.finderLabelIndex(), 0);

    // A stored date that does not read is no date.
    EXPECT_EQ(read("<mediaFilePath>" + movieFile + "</mediaFilePath><fileLastModificationDate>yesterday"
                   "</fileLastModificationDate>" + rest).validationStatus(),
              tools::kValidationNotYetValidated);

    ASSERT_EQ(::unlink(movieFile.c_str()), 0);
    const PlaylistItem missing = read(unchanged() + rest);
    // The stored words say valid and notAMovie, but the absence of the file overrides both.
    EXPECT_EQ(missing.validationStatus(), tools::kValidationOffline);
    EXPECT_EQ(missing.validationErrorReason(), tools::kReasonFileNotFound);
    // The playing duration becomes 0, yet the codec text and the file's length below are kept: a
    // missing file loses less of its stored description than a changed one.
    EXPECT_EQ(missing.durationInSeconds(), 0);
    EXPECT_EQ(missing.videoCodecDescription(), QStringLiteral("MPEG-4"));
    EXPECT_EQ(missing.mediaFileDurationInSeconds(), 10);
}

// What the writer writes reads back as the same item while the file is unchanged, is well-formed
// XML, carries its numbers in the C locale, and holds the thumbnail's bytes in Base64.
TEST_F(XMLItemTest, WrittenItemsReadBackEqual) {
    // German writes a decimal comma, so a number formatted with the default locale would come out
    // as 9,250000 and fail the text checks below. It has to be set before the item is written.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    PlaylistItem item;
    item.setMediaFilePath(q(movieFile));
    // Set to the file's real date in whole seconds, so that the item counts as unchanged when read
    // back. Otherwise the values that depend on the date check would be dropped and the
    // comparisons would fail.
    item.setMediaFileLastModificationDate(QDateTime::fromSecsSinceEpoch(mtimeSeconds(movieFile), Qt::UTC));
    // The name holds an accented letter, which tests the encoding, and the characters XML has to
    // escape.
    item.setDisplayName(QStringLiteral("Caf\u00e9 <&> \"news\""));
    item.setLogoFilename(QStringLiteral("logo.png"));
    item.setLogoIsEnabled(true);
    item.setVideoCodecDescription(QStringLiteral("MPEG-4 Video"));
    item.setPlaybackMode(tools::kPlaybackLoop);
    item.setFinderLabelIndex(2);
    pl::Dictionary action;
    action.set("Action Name", "go");
    action.set("Action Time", 2.5);
    action.set("Action Parameter", "now");
    pl::Dictionary quiet;
    quiet.set("Action Name", "quiet");
    quiet.set("Action Time", 4.0);
    // An empty parameter is left out of the written element and comes back as an empty string, so
    // the two lists of actions still compare equal.
    quiet.set("Action Parameter", "");
    item.setActions(pl::Array{pl::Value(action), pl::Value(quiet)});
    item.setValidationStatus(tools::kValidationValid);
    item.setValidationErrorReason(tools::kReasonIncorrectFrameRate);
    item.setResizeMode(tools::kResizeLetterbox);
    item.setMediaFileDisplaySize(QSizeF(720, 576));
    // The rectangle is written with two decimals, and these fractions fit into two, so it reads
    // back exactly.
    item.setDisplayRect(QRectF(8, 16, 320.5, 240.25));
    item.setMediaFileDurationInSeconds(12.5);
    item.setFramesPerSecond(29.97);
    item.setDropFrame(true);
    // No duration is set on this item: the 9.250000 expected in the file is 10.5 - 1.25.
    item.setInPointInSeconds(1.25);
    item.setHasInPoint(true);
    item.setOutPointInSeconds(10.5);
    item.setHasOutPoint(true);
    item.setMIDIChannel(3);
    item.setMIDINote(64);
    item.setAudioVolume(0.75);
    item.setAvailableAudioLanguages(pl::Array{pl::Value("eng"), pl::Value("fra")});
    item.setAvailableClosedCaptionTypes({QStringLiteral("CEA-608")});
    item.setAvailableSubtitleLanguages({QStringLiteral("deu")});
    item.setIsStillImage(true);
    QByteArray thumbnail;
    // The product wraps when cut to a byte. As 7 and 256 have no common factor, the 200 bytes all
    // differ, and they include zero and values above 127.
    for (int i = 0; i < 200; ++i) thumbnail.append(static_cast<char>(i * 7));
    item.setThumbnail(tools::StoredImage{thumbnail});
    pl::Dictionary metadata;
    metadata.set("title", "T & U");
    // A key with a space cannot be the name of an XML element, so the writer leaves the entry out.
    metadata.set("bad key", "left out");
    metadata.set("episode", "12");
    item.setMetadata(metadata);

    pugi::xml_document document;
    pugi::xml_node root = document.append_child("playlist");
    item.XMLElement(root, context);
    // An item with nothing set goes in second: it must still be written as well-formed XML, and it
    // is the missing one in the count at the end.
    PlaylistItem().XMLElement(root, context);
    const std::string file = path("written.xpls");
    ASSERT_TRUE(document.save_file(file.c_str()));
    // Put back as soon as the file is written, because the default locale belongs to the whole
    // process and would otherwise carry over into later tests.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(run("xmllint --noout " + quote(file)), 0);
    const std::string text = readBytes(file);
    EXPECT_NE(text.find("<durationInSeconds>9.250000</durationInSeconds>"), std::string::npos);
    EXPECT_NE(text.find("<framesPerSecond>29.970</framesPerSecond>"), std::string::npos);
    EXPECT_NE(text.find("width=\"320.50\""), std::string::npos);
    EXPECT_NE(text.find("<action name=\"quiet\" time=\"4.000000\" />"), std::string::npos);
    EXPECT_NE(text.find("<playbackMode>loop</playbackMode>"), std::string::npos);
    EXPECT_EQ(text.find("bad key"), std::string::npos);

    // The thumbnail decodes with coreutils to the same bytes.
    pugi::xml_document back;
    ASSERT_TRUE(back.load_file(file.c_str()));
    writeBytes(path("thumb.b64"), back.document_element().child("playlistItem").child("thumbnailData").text().get());
    // Decoding with a separate program means that an error shared by the writer and the reader
    // here cannot hide itself.
    EXPECT_EQ(output("base64 -d " + quote(path("thumb.b64"))), thumbnail.toStdString());

    const PlaylistItem read = PlaylistItem::initWithXMLElement(back.document_element().child("playlistItem"), context);
    EXPECT_EQ(read.uniqueID(), item.uniqueID());
    EXPECT_EQ(read.mediaFilePath(), item.mediaFilePath());
    EXPECT_EQ(read.displayName(), item.displayName());
    EXPECT_EQ(read.logoFilename(), item.logoFilename());
    EXPECT_EQ(read.logoIsEnabled(), item.logoIsEnabled());
    EXPECT_EQ(read.videoCodecDescription(), item.videoCodecDescription());
    EXPECT_EQ(read.playbackMode(), item.playbackMode());
    EXPECT_EQ(read.finderLabelIndex(), item.finderLabelIndex());
    EXPECT_EQ(read.actions(), item.actions());
    EXPECT_EQ(read.validationStatus(), item.validationStatus());
    EXPECT_EQ(read.validationErrorReason(), item.validationErrorReason());
    EXPECT_EQ(read.resizeMode(), item.resizeMode());
    EXPECT_EQ(read.mediaFileDisplaySize(), item.mediaFileDisplaySize());
    EXPECT_EQ(read.displayRect(), item.displayRect());
    EXPECT_EQ(read.mediaFileDurationInSeconds(), item.mediaFileDurationInSeconds());
    // Compared with the single-precision value and not with the item's own 29.97, which does not
    // survive the reading exactly.
    EXPECT_EQ(read.framesPerSecond(), static_cast<double>(29.97f));
    EXPECT_EQ(read.dropFrame(), item.dropFrame());
    EXPECT_EQ(read.hasInPoint(), item.hasInPoint());
    EXPECT_EQ(read.hasOutPoint(), item.hasOutPoint());
    EXPECT_EQ(read.inPointInSeconds(), item.inPointInSeconds());
    EXPECT_EQ(read.outPointInSeconds(), item.outPointInSeconds());
    EXPECT_EQ(read.durationInSeconds(), item.durationInSeconds());
    EXPECT_EQ(read.MIDIChannel(), item.MIDIChannel());
    EXPECT_EQ(read.MIDINote(), item.MIDINote());
    EXPECT_EQ(read.audioVolume(), item.audioVolume());
    EXPECT_EQ(read.availableAudioLanguages(), item.availableAudioLanguages());
    EXPECT_EQ(read.availableClosedCaptionTypes(), item.availableClosedCaptionTypes());
    EXPECT_EQ(read.availableSubtitleLanguages(), item.availableSubtitleLanguages());
    EXPECT_EQ(read.isStillImage(), item.isStillImage());
    EXPECT_EQ(read.thumbnail(), item.thumbnail());
    // Compared as text because the entry with the bad key is gone, so the metadata is no longer
    // equal to what was set. The remaining two keep their order.
    EXPECT_EQ(read.metadataAsString(), QStringLiteral("title=T & U\tepisode=12"));

    // The file as a whole: the first item adds its duration, the empty one (no file) is missing.
    EXPECT_EQ(duration(file), (tools::PlaylistDuration{9.25, 1, true}));
}

TEST(PlaylistItem, TimecodeRunsDimTheLeadingZeros) {
    QTextCharFormat attributes;
    attributes.setForeground(QColor(10, 20, 30));
    attributes.setFontWeight(QFont::Bold);
    struct Case {
        // The dimmed part and the rest together make the whole timecode. At 25 frames per second,
        // 5.48 seconds end on frame 0.48 x 25 = 12. At 29.97 the same time is frame 164, or 5
        // seconds of 30 frames and 14 more, with a semicolon before the frames. For a time of zero
        // the dimmed part is one digit longer at 29.97 than at 25.
        double rate, seconds;
        const char* dim;
        const char* rest;
    } cases[] = {
        {25, 5.48, "00:00:0", "5:12"},  {25, 0, "00:00:0", "0:00"},     {25, 3600, "0", "1:00:00:00"},
        {29.97, 5.48, "00:00:0", "5;14"}, {29.97, 0, "00:00:00", ";00"}, {29.97, 3600, "0", "1:00:00;00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.seconds));
        PlaylistItem item;
        // The rate alone brings the semicolon form at 29.97: the drop-frame flag is not set here.
        item.setFramesPerSecond(c.rate);
        const QList<tools::TextRun> runs = item.attributedStringWithSeconds(c.seconds, attributes);
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[0].text, QString::fromLatin1(c.dim));
        EXPECT_EQ(runs[1].text, QString::fromLatin1(c.rest));
        // Dimming lowers the opacity to a tenth. The tolerance allows for QColor keeping its
        // channels as integers.
        EXPECT_NEAR(runs[0].format.foreground().color().alphaF(), 0.1, 0.01);
        // rgb() leaves the alpha out, so this checks that the colour itself is untouched by the
        // dimming.
        EXPECT_EQ(runs[0].format.foreground().color().rgb(), QColor(10, 20, 30).rgb());
        EXPECT_EQ(runs[0].format.fontWeight(), QFont::Bold);
        EXPECT_EQ(runs[1].format, attributes);
    }
    EXPECT_EQ(PlaylistItem::dimmedPrefixLength(QStringLiteral("0:0")), 0);
    // A text that does not begin with a zero has nothing to dim and gives a single run, with no
    // empty dimmed run in front.
    EXPECT_EQ(PlaylistItem::attributedTimecode(QStringLiteral("12:00"), attributes).size(), 1);
}

}  // namespace
}  // namespace playliststest
