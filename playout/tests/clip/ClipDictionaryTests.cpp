// The clip dictionary: what a clip writes (keys, types and order) as Python's plistlib reads it,
// dictionaries that plistlib writes read back into clips, and the order in which keys are read.
#include "ClipTestKit.h"

#include <sys/stat.h>
#include <utime.h>

#include <QBuffer>
#include <QImageWriter>

#include "platform/movie/MovieBoxes.h"

namespace cliptest {
namespace {

using playout::CPlaylistItem;

// Returns what std::system() gives: 0 for a script that exits with 0. Other values are in the
// system's own encoding, so callers compare with 0 alone. The script's path is quoted here; paths
// within `args` must be quoted by the caller.
int runPython(const fs::path& script, const std::string& args) {
    const std::string command = "python3 '" + script.string() + "' " + args;
    return std::system(command.c_str());
}

// Reads the clip dictionary in argv[1] and checks every key's type, value and place.
const char* const kCheckWritten = R"PY(
import datetime, plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
expected = [
    ('File Path', str, '/News/a.mov'),
    ('Overlay Logo Path', str, '/Bug.png'),
    ('File Name', str, 'a.mov'),
    ('Last Modification Date', datetime.datetime, datetime.datetime(2023, 11, 14, 22, 13, 20)),
    ('Should Overlay Logo', bool, False),
    ('In Point', float, 2.5),
    ('Out Point', float, 20.25),
    ('Duration', float, 17.75),
    ('File Duration', float, 30.0),
    ('Video Standard', int, 7),
    ('Audio Sample Rate', int, 48000),
    ('Start Timecode', float, 36000.0),
    ('MIDI Channel', int, 3),
    ('MIDI Note', int, 64),
    ('Volume', float, 0.5),
    ('Playback Mode', int, 2),
    ('Cuttable', bool, False),
    ('Reverse Field Order', bool, True),
    ('Horizontal Position', int, 16),
    ('Vertical Position', int, -8),
    ('Horizontal Size', int, 720),
    ('Vertical Size', int, 576),
    ('Actions', list, [{'Action Name': 'Fade Logo', 'Action Time': 4.0, 'Action Parameter': 'p'}]),
    ('Metadata', dict, {'Zone': 'B', 'Artist': 'Orchestre'}),
    ('Languages', list, [0, 1]),
    ('Thumbnail', bytes, None),
]
problems = []
if list(d.keys()) != [k for k, _, _ in expected]:
    problems.append('order: %r' % list(d.keys()))
for key, kind, value in expected:
    if key not in d:
        problems.append('missing ' + key); continue
    if type(d[key]) is not kind:
        problems.append('%s is %s' % (key, type(d[key]).__name__))
    if value is not None and d[key] != value:
        problems.append('%s = %r' % (key, d[key]))
if list(d['Metadata'].keys()) != ['Zone', 'Artist']:
    problems.append('metadata order %r' % list(d['Metadata'].keys()))
a = d['Actions'][0]
if type(a['Action Time']) is not float or list(a.keys()) != ['Action Name', 'Action Time', 'Action Parameter']:
    problems.append('action %r' % a)
if not all(type(x) is int for x in d['Languages']):
    problems.append('languages %r' % d['Languages'])
if d['Thumbnail'][:4] not in (b'II*\x00', b'MM\x00*'):
    problems.append('thumbnail is no TIFF')
print('\n'.join(problems))
# Write it back in the binary form for the reading half.
plistlib.dump(d, open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY, sort_keys=False)
sys.exit(1 if problems else 0)
)PY";

// Writes a clip dictionary the way an older or other writer may: no "Duration", no "File Path",
// the flags stored as integers, the MIDI values as reals.
const char* const kWriteFixture = R"PY(
import datetime, plistlib, sys
d = {
    'File Name': 'Promo',
    'Overlay Logo Path': '/Logos/x.png',
    'Should Overlay Logo': 0,
    'Last Modification Date': datetime.datetime(2020, 1, 2, 3, 4, 5),
    'In Point': 4.0,
    'Out Point': 19.5,
    'File Duration': 60.0,
    'Video Standard': 3,
    'Audio Sample Rate': 44100,
    'Start Timecode': 3600.5,
    'MIDI Channel': 2.9,
    'MIDI Note': 61.2,
    'Volume': 0.75,
    'Playback Mode': 4,
    'Cuttable': 0,
    'Reverse Field Order': 1,
    'Horizontal Position': 5,
    'Vertical Position': 6,
    'Horizontal Size': 640,
    'Vertical Size': 480,
    'Actions': [{'Action Name': 'Start Recorder', 'Action Time': 1.5, 'Action Parameter': ''}],
    'Metadata': {'Title': 'Promo', 'Client': 'Acme'},
    'Languages': [1, 2, 42],
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
plistlib.dump(d, open(sys.argv[1], 'wb'), fmt=fmt, sort_keys=False)
)PY";

// Encodes an image the way a stored thumbnail is, as TIFF. The buffer writes into `bytes` and must
// be open before the writer uses it. A failure is recorded and the test goes on with what was
// written.
QByteArray tiffOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// Copies the bytes from first to one past the last, so the result does not depend on `bytes`
// afterwards.
plist::Data dataOf(const QByteArray& bytes) {
    return plist::Data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

// One plain colour, so that a single pixel is enough to recognise the image after it was encoded
// and decoded.
QImage testThumbnail() {
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 10));
    return image;
}

// The stream is a temporary and closes at the end of the statement, so the script is complete on
// disk before Python starts.
void writeScript(const fs::path& path, const char* text) {
    std::ofstream(path) << text;
}

// Goes round in full: a clip fills a dictionary, Python checks it and writes it back in binary
// form, a second clip reads that and fills a dictionary that must equal the first.
TEST_F(ClipTest, EveryKeyIsWrittenWithItsTypeInItsPlace) {
    // Paths are stored without these two prefixes: "/Volumes/Media/News/a.mov" is written as
    // "/News/a.mov" and "/Logos/Bug.png" as "/Bug.png". The end of the test checks that reading
    // puts them back.
    setPreference("Path Prefix", "/Volumes/Media");
    setPreference("Logos Folder Path", "/Logos");
    // The fields a check of the movie would have found, as a playlist file carries them.
    plist::Dictionary found;
    found.set("File Path", "/News/a.mov");
    found.set("Video Standard", 7);
    found.set("Audio Sample Rate", 48000);
    const auto clip = newClip();
    // Loaded before the setters run, so the values set below are not replaced by what loading does
    // with keys the dictionary lacks.
    clip->loadSettingsFromDict(found);
    clip->setFilename("a.mov");
    clip->setOverlayLogoPath("/Logos/Bug.png");
    clip->setShouldOverlayLogo(false);
    // This is 2023-11-14 22:13:20 UTC, the date the Python script expects. UTC on both sides keeps
    // the time zone of the host out of it.
    clip->setLastFileModificationDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    clip->setFileDuration(30);
    clip->setInPoint(2.5);
    clip->setOutPoint(20.25);
    // Works the duration out from the points just set: 20.25 - 2.5 = 17.75, the value the script
    // expects.
    clip->updateDuration();
    clip->setStartTimeCode(36000);
    clip->setMIDIChannel(3);
    clip->setMIDINote(64);
    clip->setVolume(0.5);
    clip->setPlaybackMode(2);
    clip->setIsCuttable(false);
    clip->setReverseFieldOrder(true);
    clip->setHorizontalPosition(16);
    clip->setVerticalPosition(-8);
    clip->setHorizontalSize(720);
    clip->setVerticalSize(576);
    plist::Dictionary action;
    action.set("Action Name", "Fade Logo");
    // A double on purpose: the script demands a real here, and type() tells 4.0 from the integer
    // 4.
    action.set("Action Time", 4.0);
    action.set("Action Parameter", "p");
    clip->setActions({plist::Value(action)});
    plist::Dictionary metadata;
    // "Zone" before "Artist" is not alphabetical, so a writer that sorted its keys would be
    // noticed.
    metadata.set("Zone", "B");
    metadata.set("Artist", "Orchestre");
    clip->setMetadata(metadata);
    clip->setAudioLanguages({0, 1});
    clip->buildLanguagesString();
    clip->setThumbnail(testThumbnail());

    plist::Dictionary written;
    clip->saveSettingsToDict(written);
    // The number of entries in the script's list, so a key written in addition fails here already,
    // before Python runs.
    ASSERT_EQ(written.size(), 26u);
    const fs::path xml = folder / "written.plist";
    const fs::path binary = folder / "back.plist";
    // Again a temporary stream, closed and flushed before the script opens the file.
    std::ofstream(xml, std::ios::binary) << plist::toXml(written);
    writeScript(folder / "check.py", kCheckWritten);
    // The script exits with 1 when it found a problem and prints the problems to the test's
    // output. It writes the binary file in either case.
    ASSERT_EQ(runPython(folder / "check.py", "'" + xml.string() + "' '" + binary.string() + "'"), 0);

    // What plistlib wrote back reads into a clip that writes the same dictionary again.
    const plist::Value back = plist::readFile(binary.string());
    ASSERT_TRUE(back.ifDictionary());
    const auto reread = newClip();
    reread->loadSettingsFromDict(*back.ifDictionary());
    plist::Dictionary again;
    reread->saveSettingsToDict(again);
    // The order is compared first because the loop below pairs the two dictionaries by position.
    EXPECT_EQ(again.keys(), written.keys());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The image is decoded and encoded again on the way, so its bytes need not be the same.
        // Its size and one pixel are compared below instead.
        if (written.keyAt(i) == "Thumbnail") continue;
        EXPECT_EQ(again.valueAt(i), written.valueAt(i)) << written.keyAt(i);
    }
    EXPECT_EQ(reread->thumbnail().size(), QSize(80, 60));
    EXPECT_EQ(reread->thumbnail().pixel(40, 30), qRgb(200, 40, 10));
    EXPECT_EQ(reread->path(), "/Volumes/Media/News/a.mov");
    EXPECT_EQ(reread->overlayLogoPath(), "/Logos/Bug.png");
    // The languages are stored as numbers; the text is made again on loading, 0 giving ENG and 1
    // giving FRE.
    EXPECT_EQ(reread->languagesString(), "ENG-FRE");
}

// Of the 26 keys of a full clip, five are left out here: both paths, the file name, the date and
// the thumbnail. Numbers and flags are written with their defaults, and actions, metadata and
// languages even though they are empty.
TEST_F(ClipTest, ANewClipLeavesOutWhatItDoesNotHave) {
    const auto clip = newClip();
    plist::Dictionary written;
    clip->saveSettingsToDict(written);
    const std::vector<std::string> keys = {
        "Should Overlay Logo", "In Point", "Out Point", "Duration", "File Duration", "Video Standard",
        "Audio Sample Rate", "Start Timecode", "MIDI Channel", "MIDI Note", "Volume", "Playback Mode", "Cuttable",
        "Reverse Field Order", "Horizontal Position", "Vertical Position", "Horizontal Size", "Vertical Size",
        "Actions", "Metadata", "Languages"};
    EXPECT_EQ(written.keys(), keys);
    // Read back, it stays a clip without a file.
    const auto reread = newClip();
    reread->loadSettingsFromDict(written);
    EXPECT_TRUE(reread->path().isEmpty());
    EXPECT_TRUE(reread->filename().isEmpty());
}

// Reads the same content from both plist formats and expects the same clip, including values
// stored in another type than this program writes.
TEST_F(ClipTest, DictionariesThatPlistlibWritesAreRead) {
    setPreference("Logos Folder Path", "/Logos");
    writeScript(folder / "fixture.py", kWriteFixture);
    for (const char* format : {"xml", "binary"}) {
        const fs::path file = folder / (std::string("fixture-") + format + ".plist");
        ASSERT_EQ(runPython(folder / "fixture.py", "'" + file.string() + "' " + format), 0);
        const plist::Value stored = plist::readFile(file.string());
        ASSERT_TRUE(stored.ifDictionary()) << format;
        const auto clip = newClip();
        clip->loadSettingsFromDict(*stored.ifDictionary());
        SCOPED_TRACE(format);
        // Without "File Path" there is no file to check, so the points below stay as stored.
        EXPECT_TRUE(clip->path().isEmpty());
        EXPECT_EQ(clip->filename(), "Promo");
        // The stored logo path is relative to the logos folder already: it is not shortened again.
        EXPECT_EQ(clip->overlayLogoFilename(), "/Logos/x.png");
        // The logos folder is put in front of the stored text, even though that text itself begins
        // with "/Logos".
        EXPECT_EQ(clip->overlayLogoPath(), "/Logos/Logos/x.png");
        // Stored as the integer 0 and read as a flag; "Cuttable" and "Reverse Field Order" below
        // are stored as integers too.
        EXPECT_FALSE(clip->shouldOverlayLogo());
        EXPECT_EQ(clip->lastFileModificationDate(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        EXPECT_EQ(clip->inPoint(), 4.0);
        EXPECT_EQ(clip->outPoint(), 19.5);
        EXPECT_EQ(clip->fileDuration(), 60.0);
        // 19.5 - 4.0 = 15.5.
        EXPECT_DOUBLE_EQ(clip->duration(), 15.5);  // no "Duration": recomputed from the points
        EXPECT_EQ(clip->standard(), 3u);
        EXPECT_EQ(clip->sampleRate(), 44100u);
        EXPECT_EQ(clip->startTimeCode(), 3600.5);
        // Reals lose their fraction and are not rounded: 2.9 becomes 2, and 61.2 becomes 61.
        EXPECT_EQ(clip->MIDIChannel(), 2);
        EXPECT_EQ(clip->MIDINote(), 61);
        EXPECT_EQ(clip->volume(), 0.75);
        EXPECT_EQ(clip->playbackMode(), 4);
        EXPECT_FALSE(clip->isCuttable());
        EXPECT_TRUE(clip->reverseFieldOrder());
        EXPECT_EQ(clip->horizontalPosition(), 5);
        EXPECT_EQ(clip->verticalPosition(), 6);
        EXPECT_EQ(clip->horizontalSize(), 640);
        EXPECT_EQ(clip->verticalSize(), 480);
        EXPECT_EQ(clip->metadataAsString(), "Title=Promo\tClient=Acme");
        // Of the stored 1, 2 and 42, the last adds nothing to the text, not even a separator.
        EXPECT_EQ(clip->languagesString(), "FRE-GER");
        // This column gives a number in place of the action's name, here 1 for "Start Recorder".
        EXPECT_EQ(clip->objectValueForTableColumn("Action Name", 0), QVariant(1));
        EXPECT_EQ(clip->getActionTime(0), 1.5);
        EXPECT_FALSE(clip->hasThumbnail());
    }
}

// "File Path" is read after the points, the file's length and the stored date: the check it
// starts clamps the points to the file. The movie file here is no movie: the check must not need
// to open it, since the file's date is the stored one and a thumbnail is stored.
TEST_F(ClipTest, TheFilePathIsReadAfterThePointsItChecks) {
    // With the test's folder as prefix, the stored "/News/unchanged.mov" leads to the file written
    // below.
    setPreference("Path Prefix", QString::fromStdString(folder.string()).toStdString());
    auto document = std::make_shared<FakeDocument>();
    const fs::path movie = folder / "News" / "unchanged.mov";
    fs::create_directories(movie.parent_path());
    std::ofstream(movie) << "not opened";
    const std::int64_t when = 1600000000;
    // Sets the file's time to the very second stored in the dictionary. A different time would
    // make the file count as changed, and the check would have to open it.
    struct utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
    ASSERT_EQ(::utime(movie.c_str(), &times), 0);

    // A moved out point makes a new thumbnail, which opens the file; nothing else does.
    struct Case { double in, out, fileDuration; double inAfter, outAfter, durationAfter; std::uint64_t opens; };
    // The columns are what is stored, what the clip holds after loading, and how often the file is
    // opened. In the second row the out point 40 is cut to 30, giving 30 - 5 = 25. In the last row
    // the duration is 30 and not 20 - 0 = 20.
    const Case cases[] = {
        {50, 0, 30, 0, 30, 30, 1},     // past the end: no in point; no out point: the end
        {5, 40, 30, 5, 30, 25, 1},     // an out point past the end moves to it
        {5, 20, 30, 5, 20, 15, 0},     // inside: kept
        {50, 20, 30, 0, 20, 30, 0},    // only the in point reset: the duration made at loading stays
    };
    for (const Case& c : cases) {
        // The counter runs on through the whole program, so a case is judged by the difference.
        const std::uint64_t opensBefore = platform::movie::movieOpenCount();
        plist::Dictionary stored;
        stored.set("File Path", "/News/unchanged.mov");
        stored.set("In Point", c.in);
        stored.set("Out Point", c.out);
        stored.set("File Duration", c.fileDuration);
        stored.set("Last Modification Date", plist::Date{when});
        stored.set("Thumbnail", dataOf(tiffOf(testThumbnail())));
        stored.set("Volume", 0.3);
        const auto clip = newClip();
        // Set before loading, because the check that loading starts reports its change to the
        // document.
        clip->setDocument(document);
        clip->loadSettingsFromDict(stored);
        SCOPED_TRACE(c.in);
        // The content is plain text, yet the clip counts as valid and online: the matching date
        // stands in for opening the file.
        EXPECT_TRUE(clip->isValid());
        EXPECT_FALSE(clip->isOffline());
        EXPECT_EQ(clip->inPoint(), c.inAfter);
        EXPECT_EQ(clip->outPoint(), c.outAfter);
        EXPECT_DOUBLE_EQ(clip->duration(), c.durationAfter);
        EXPECT_EQ(clip->storedPath(), "/News/unchanged.mov");
        EXPECT_EQ(clip->path().toStdString(), movie.string());
        EXPECT_EQ(clip->lastFileModificationDate().toSecsSinceEpoch(), when);
        // Shows that the keys besides the path and the points are still read when the check has
        // moved a point.
        EXPECT_EQ(clip->volume(), 0.3);
        EXPECT_EQ(platform::movie::movieOpenCount() - opensBefore, c.opens);
    }
    // The four clips share one document, so its count adds up over the cases to 4.
    EXPECT_EQ(document->modified, 4);
}

}  // namespace
}  // namespace cliptest
