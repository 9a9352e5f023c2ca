// The playlist file (written as Python's plistlib reads it, and files plistlib writes read
// back), the import and export of text lists, and the duration of a playlist file computed
// without opening it.
#include "DocumentFixture.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "MacRoman.h"
#include "NSStringAdditions.h"
#include "PlaylistFile.h"
#include "platform/files/FinderLabel.h"

using namespace playout;
using documenttest::DocumentTest;
using documenttest::Strings;

namespace {

// Only standard output is captured and the exit status is dropped, so a caller sees a failure only
// by its text. Trailing newlines are removed, which lets a script that prints nothing, or a bare
// newline, compare equal to "".
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Runs a Python script with plistlib imported and the arguments in sys.argv; its output.
std::string python(const std::string& folder, const std::string& script, const std::string& args = {}) {
    // The same script.py is rewritten on every call. The temporary stream is closed at the end of
    // its statement, so the script is complete on disk before python3 starts.
    const std::string path = folder + "/script.py";
    std::ofstream(path) << "import datetime, plistlib, sys\n" << script;
    // Standard error is merged into the result: a traceback makes the output non-empty, so
    // comparing it with "" also checks that the script ran through. The arguments are pasted into
    // a shell command as they are, so callers put their own quotes around paths.
    return run("python3 '" + path + "' " + args + " 2>&1");
}

// Binary mode keeps CR, LF and Mac Roman bytes as they are. A file that cannot be opened gives an
// empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The temporary stream closes before the function returns, so the
// next call can read the bytes back.
void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The settings of a playlist with every key set to a value unlike its default, and a clip with
// every key of the clip dictionary.
const char* const kFullPlaylist = R"PY(
settings = {'Absolute Start Time': 36000.5, 'Loop': True, 'Chain': True, 'Cue': True,
            'Timecode Start': True, 'Show Thumbnails': False,
            'Left Counter Mode': 0, 'Right Counter Mode': 0,
            'Window Origin X': 100.0, 'Window Origin Y': 200.0,
            'Window Size Width': 640.0, 'Window Size Height': 480.0}
for i in range(12):
    settings['MIDI Channel for Button %i' % i] = i + 1
    settings['MIDI Note for Button %i' % i] = 60 + i
clip = {'File Path': sys.argv[2], 'Overlay Logo Path': '/Bug.png', 'File Name': 'a.mov',
        'Last Modification Date': datetime.datetime(2023, 11, 14, 22, 13, 20),
        'Should Overlay Logo': True, 'In Point': 2.5, 'Out Point': 20.25, 'Duration': 17.75,
        'File Duration': 30.0, 'Video Standard': 7, 'Audio Sample Rate': 48000,
        'Start Timecode': 36000.0, 'MIDI Channel': 3, 'MIDI Note': 64, 'Volume': 0.5,
        'Playback Mode': 2, 'Cuttable': False, 'Reverse Field Order': True,
        'Horizontal Position': 16, 'Vertical Position': -8, 'Horizontal Size': 720,
        'Vertical Size': 576,
        'Actions': [{'Action Name': 'Fade Logo', 'Action Time': 4.0, 'Action Parameter': 'p'}],
        'Metadata': {'Zone': 'B', 'Artist': 'Orchestre'}, 'Languages': [0, 1],
        'Thumbnail': b'II*\x00' + bytes(60)}
)PY";

// Works in the folder of the base fixture: files are named relative to it, and the document is
// reached through the shared `documents`, so type registration and alerts take part in each
// opening.
class PlaylistFileTest : public DocumentTest {
protected:
    QString path(const std::string& name) const { return QString::fromStdString(folder + "/" + name); }
    // A refused file and a document of another class both come back as nullptr, since dynamic_cast
    // of null is null; tests assert on it before using the result.
    CVideoPlaylistDocument* openFile(const std::string& name) {
        return dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path(name)));
    }
};

// One Python literal serves as both input and expectation. The first script writes its
// dictionaries to In.vpls, the program opens that and saves Out.vpls, and the second script loads
// Out.vpls and compares it with the same literal. A key added to the playlist format has to be
// added to kFullPlaylist and to `order` in the second script, or the order checks fail.
TEST_F(PlaylistFileTest, EverySettingAndEveryClipKeySurviveARoundTripAsPlistlibReadsThem) {
    const std::string movie = folder + "/a.mov";
    // The movie agrees with the clip dictionary: 30 s for 'File Duration', 720x576 for the two
    // sizes and 48000 Hz for 'Audio Sample Rate'.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 30 -c:v prores_ks -profile:v 0 -c:a pcm_s16le '" +
                           movie + "'").c_str()), 0);
    // 1700000000 is 2023-11-14 22:13:20 UTC, the 'Last Modification Date' of the clip dictionary,
    // so the movie counts as unchanged since the playlist was written and the date can be compared
    // after saving.
    const struct utimbuf times{1700000000, 1700000000};
    ::utime(movie.c_str(), &times);
    // The shared literal takes the movie from sys.argv[2], so both scripts pass the playlist path
    // first and the movie second. sort_keys=False keeps the keys in the order of the literal;
    // plistlib would otherwise sort them.
    const std::string out = python(folder, std::string(kFullPlaylist) + R"PY(
plistlib.dump({'Document Settings': settings, 'Clip 0': clip}, open(sys.argv[1], 'wb'), sort_keys=False)
)PY", "'" + folder + "/In.vpls' '" + movie + "'");
    ASSERT_EQ(out, "");
    CVideoPlaylistDocument* d = openFile("In.vpls");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isEdited());
    EXPECT_TRUE(d->loop() && d->chain() && d->cue() && d->timeCodeStart());
    EXPECT_FALSE(d->showThumbnails());
    ASSERT_EQ(d->numberOfRowsInTableView(), 1);
    // A second clip, so that what is saved is the document's own writing.
    d->insertClip(d->objectAtIndex(0)->copy(), 1);
    ASSERT_TRUE(documents->saveDocumentAs(d, path("Out.vpls")));

    // Types are compared besides values because Python holds 1 == True and 36000 == 36000.0: by
    // value alone an integer written for a boolean or a real would pass. The thumbnail is held
    // only to being bytes, not to its content. 'Clip 1', the copy, must have the same keys in the
    // same order as 'Clip 0'.
    const std::string check = python(folder, std::string(kFullPlaylist) + R"PY(
d = plistlib.load(open(sys.argv[1], 'rb'))
problems = []
if list(d.keys()) != ['Document Settings', 'Clip 0', 'Clip 1']:
    problems.append('root %r' % list(d.keys()))
if list(d['Clip 1'].keys()) != list(d['Clip 0'].keys()):
    problems.append('copy %r' % list(d['Clip 1'].keys()))
s = d['Document Settings']
order = ['Absolute Start Time', 'Loop', 'Chain', 'Cue', 'Timecode Start', 'Show Thumbnails',
         'Left Counter Mode', 'Right Counter Mode', 'Window Origin X', 'Window Origin Y',
         'Window Size Width', 'Window Size Height']
for i in range(12):
    order += ['MIDI Channel for Button %i' % i, 'MIDI Note for Button %i' % i]
if list(s.keys()) != order:
    problems.append('settings order %r' % list(s.keys()))
for k in order:
    if k not in s or type(s[k]) is not type(settings[k]) or s[k] != settings[k]:
        problems.append('%s = %r' % (k, s.get(k)))
c = d['Clip 0']
if list(c.keys()) != list(clip.keys()):
    problems.append('clip order %r' % list(c.keys()))
for k in clip:
    if k != 'Thumbnail' and (type(c.get(k)) is not type(clip[k]) or c.get(k) != clip[k]):
        problems.append('clip %s = %r' % (k, c.get(k)))
if type(c.get('Thumbnail')) is not bytes:
    problems.append('thumbnail %r' % type(c.get('Thumbnail')))
print('\n'.join(problems))
)PY", "'" + folder + "/Out.vpls' '" + movie + "'");
    // Each difference is one printed line, so a failure shows every mismatch at once and not just
    // the first.
    EXPECT_EQ(check, "");
}

// Keys that a file leaves out take their defaults: loop off, thumbnails shown, and an empty frame.
// The cases give just the keys they are about and expect these defaults for the rest.
TEST_F(PlaylistFileTest, FilesThatPlistlibWritesOpen) {
    struct Case {
        // Serves as the file name in the test folder and as the label of a failed check, so it
        // must be unique in the table.
        const char* name;
        const char* script;  // writes sys.argv[1]
        int clips;
        bool loop, showThumbnails;
        // QRectF() stands for a playlist that brings no window frame.
        QRectF frame;
    };
    // Integers.vpls shows that 1 and 0 are taken as true and false where a boolean is expected. In
    // Gap.vpls reading stops at the first missing number: clips 0, 1 and 3 give 2 rows. In
    // OriginXZero.vpls the other three values are set, yet an x of 0.0 makes the whole frame count
    // as absent, so (0, 20, 300, 200) is not restored.
    const Case cases[] = {
        {"Binary.vpls",
         "plistlib.dump({'Document Settings': {'Loop': True, 'Window Origin X': 10.0, 'Window Origin Y': 20.0,"
         " 'Window Size Width': 300.0, 'Window Size Height': 200.0}, 'Clip 0': {'File Name': 'x'}},"
         " open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)\n",
         1, true, true, QRectF(10, 20, 300, 200)},
        {"NoSettings.vpls",
         "plistlib.dump({'Clip 0': {'File Name': 'x'}, 'Clip 1': {'File Name': 'y'}}, open(sys.argv[1], 'wb'))\n", 2,
         false, true, QRectF()},
        {"Gap.vpls",
         "plistlib.dump({'Clip 0': {'File Name': 'a'}, 'Clip 1': {'File Name': 'b'}, 'Clip 3': {'File Name': 'd'}},"
         " open(sys.argv[1], 'wb'))\n",
         2, false, true, QRectF()},
        {"Integers.vpls",
         "plistlib.dump({'Document Settings': {'Loop': 1, 'Chain': 0, 'Show Thumbnails': 0}}, open(sys.argv[1], 'wb'))\n",
         0, true, false, QRectF()},
        {"OriginXZero.vpls",
         "plistlib.dump({'Document Settings': {'Window Origin X': 0.0, 'Window Origin Y': 20.0,"
         " 'Window Size Width': 300.0, 'Window Size Height': 200.0}}, open(sys.argv[1], 'wb'))\n",
         0, false, true, QRectF()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(python(folder, c.script, "'" + folder + "/" + c.name + "'"), "") << c.name;
        CVideoPlaylistDocument* d = openFile(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->numberOfRowsInTableView(), c.clips) << c.name;
        EXPECT_EQ(d->loop(), c.loop) << c.name;
        EXPECT_EQ(d->showThumbnails(), c.showThumbnails) << c.name;
        EXPECT_EQ(d->frame(), c.frame) << c.name;
        // Falling back on defaults while reading is no edit, so a file with missing keys does not
        // ask to be saved.
        EXPECT_FALSE(d->isEdited()) << c.name;
    }
    // Only the clips before the gap, in order; read again, the file's clips replace them.
    CVideoPlaylistDocument* gap = openFile("Gap.vpls");
    EXPECT_EQ(gap->objectAtIndex(1)->filename(), "b");
    ASSERT_TRUE(documents->revertDocument(gap));
    // Were the clips read again added to those already there, the count would be 4.
    EXPECT_EQ(gap->numberOfRowsInTableView(), 2);
}

TEST_F(PlaylistFileTest, AFileThatIsNoPlaylistIsNotOpenedAndSaysWhy) {
    // Two different failures: Array.vpls is a valid property list whose root is an array and not a
    // dictionary, while Cut.vpls is XML broken off at half its length, so it does not parse at
    // all. Both must end in the same message.
    ASSERT_EQ(python(folder, "plistlib.dump(['Clip 0'], open(sys.argv[1], 'wb'))\n"
                             "b = plistlib.dumps({'Clip 0': {'File Name': 'x'}})\n"
                             "open(sys.argv[2], 'wb').write(b[:len(b) // 2])\n",
                     "'" + folder + "/Array.vpls' '" + folder + "/Cut.vpls'"),
              "");
    for (const char* name : {"Array.vpls", "Cut.vpls"}) {
        // Cleared for each file, so that the count of one below means one alert per refused file.
        alerts.clear();
        EXPECT_EQ(openFile(name), nullptr) << name;
        ASSERT_EQ(alerts.alerts().size(), 1u) << name;
        EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("The document \u201C%1\u201D could not be opened.").arg(name));
        EXPECT_TRUE(alerts.alerts()[0].text.startsWith("The file is not a playlist"))
            << alerts.alerts()[0].text.toStdString();
    }
    // A refused file leaves no half-made document in the list.
    EXPECT_TRUE(documents->documents().isEmpty());
}

// A playlist opened from disk: its missing clips are logged under its own name, entries that are
// no clips are left out and named in one alert, and an offline clip keeps its in point through
// saving and reading again.
TEST_F(PlaylistFileTest, WhatAnOpenedFileTellsNamesItAndAnOfflineClipKeepsItsInPoint) {
    // Of the four entries, 'Clip 0' and 'Clip 3' are clips whose movies do not exist. 'Clip 1' is
    // a string and 'Clip 2' has a number as its path, so these two are no clips.
    ASSERT_EQ(python(folder, R"PY(
gone = {'File Path': sys.argv[2] + '/gone.mov', 'File Name': 'gone.mov', 'In Point': 2.5, 'Out Point': 9.0,
        'Duration': 6.5, 'File Duration': 12.0}
late = {'File Path': sys.argv[2] + '/late.mov', 'File Name': 'late.mov'}
plistlib.dump({'Clip 0': gone, 'Clip 1': 'not a clip', 'Clip 2': {'File Path': 7}, 'Clip 3': late},
              open(sys.argv[1], 'wb'))
)PY", "'" + folder + "/Evening.vpls' '" + folder + "'"),
              "");
    CVideoPlaylistDocument* d = openFile("Evening.vpls");
    ASSERT_NE(d, nullptr);
    // An entry that is no clip is skipped and reading goes on to 'Clip 3'. That differs from a
    // missing number, which ends the list.
    ASSERT_EQ(d->numberOfRowsInTableView(), 2);
    EXPECT_EQ(d->objectAtIndex(1)->filename(), QStringLiteral("late.mov"));
    // Positions count from 1 over the rows that were kept: late.mov is 'Clip 3' in the file but
    // sits in row 1, so it is logged at position 2.
    EXPECT_EQ(asRunLines(), (Strings{"!Evening|MISSING CLIP AT POSITION 1|gone.mov",
                                     "!Evening|MISSING CLIP AT POSITION 2|late.mov"}));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    // One alert covers both entries, and its title has the name without the extension.
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Some entries of the playlist \u201CEvening\u201D are not clips."));
    EXPECT_EQ(alerts.alerts()[0].text, QStringLiteral("They were left out: Clip 1, Clip 2."));
    // Leaving entries out does not mark the document as edited, although saving it would write a
    // different file.
    EXPECT_FALSE(d->isEdited());

    // Saved and read again while the file is still missing: the in point stays.
    const CPlaylistItemPtr gone = d->objectAtIndex(0);
    ASSERT_TRUE(gone->isOffline());
    EXPECT_EQ(gone->inPoint(), 0.0);  // it plays from nowhere while offline
    ASSERT_TRUE(documents->saveDocument(d));
    // The saved in point is 2.5 although inPoint() has just answered 0.0: the stored value is kept
    // apart from what an offline clip reports. Writing the reported one would lose the user's mark
    // as soon as a movie was missing during a save. The clips are also numbered afresh, so
    // late.mov moves from 'Clip 3' to 'Clip 1'.
    EXPECT_EQ(python(folder, "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
                             "print(p['Clip 0']['In Point'], p['Clip 0']['Out Point'], p['Clip 1']['File Name'])\n",
                     "'" + folder + "/Evening.vpls'"),
              "2.5 9.0 late.mov");
    // Closed first, so that the clips checked below come from the file and not from the document
    // in memory.
    documents->closeDocument(d);
    CVideoPlaylistDocument* again = openFile("Evening.vpls");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->numberOfRowsInTableView(), 2);
    // The file back: the clip plays from its in point again.
    again->objectAtIndex(0)->setIsOffline(false);
    EXPECT_EQ(again->objectAtIndex(0)->inPoint(), 2.5);
    // Out point 9.0 less in point 2.5.
    EXPECT_DOUBLE_EQ(again->objectAtIndex(0)->duration(), 6.5);
}

// ---------------------------------------------------------------- text lists

class TextListTest : public PlaylistFileTest {
protected:
    // Adds "txt" as a second type made of the same document class, with setImportsTextList(true)
    // telling the new document to read lines of text and not a property list. The factory captures
    // `this` and takes the services when a file is opened, so it may not be used after the fixture
    // is gone.
    void SetUp() override {
        PlaylistFileTest::SetUp();
        documents->registerType({kPlaylistTextType, {QStringLiteral("txt")}, [this] {
                                     auto d = std::make_unique<CVideoPlaylistDocument>(services());
                                     d->setClipServices(clipServices);
                                     d->setImportsTextList(true);
                                     return d;
                                 }});
    }
    // Writes the bytes to a new file, opens it as a text list and gives the clip names in order.
    // If the file does not open, the result is empty, so the comparison fails and nothing is
    // dereferenced.
    std::vector<std::string> importedNames(const std::string& bytes) {
        const std::string name = "List" + std::to_string(++lists) + ".txt";
        writeAll(folder + "/" + name, bytes);
        auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path(name)));
        std::vector<std::string> names;
        if (d == nullptr) return names;
        for (const CPlaylistItemPtr& c : d->playlistArray()) names.push_back(c->filename().toStdString());
        return names;
    }
    // Counts the lists written by one test, so each import gets a file name of its own (List1.txt,
    // List2.txt) and no case meets a file opened before.
    int lists = 0;
};

// CR, LF and CR LF each end a line, and CR LF counts once: the first case has four paths and gives
// four clips. A terminator at the very end adds no clip.
TEST_F(TextListTest, LinesEndAtAnyTerminatorAndAreDecodedAsTheSettingSays) {
    struct Case {
        const char* what;
        std::string bytes;
        // The value of "ImportUTF8ASCII" while the file is opened.
        bool utf8;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"mixed terminators", "/a/one.mov\r/a/two.mov\n/a/three.mov\r\n/a/four.mov\r\n", false,
         {"one.mov", "two.mov", "three.mov", "four.mov"}},
        {"Mac Roman byte, setting off", "/a/caf\x8E.mov\n", false, {"caf\u00E9.mov"}},
        {"Mac Roman byte, setting on (no UTF-8)", "/a/caf\x8E.mov\n", true, {"caf\u00E9.mov"}},
        {"UTF-8, setting on", "/a/caf\xC3\xA9.mov\n", true, {"caf\u00E9.mov"}},
        {"UTF-8, setting off", "/a/caf\xC3\xA9.mov\n", false, {"caf\u221A\u00A9.mov"}},
        {"invalid UTF-8 line beside a valid one", "/a/\xC3(.mov\n/a/\xE2\x82\xAC.mov", true, {"\u221A(.mov", "\u20AC.mov"}},
        {"a byte-order mark before the first path, setting on", "\xEF\xBB\xBFone.mov\ntwo.mov\n", true, {"one.mov", "two.mov"}},
        {"a byte-order mark before the first path, setting off", "\xEF\xBB\xBFone.mov\n", false, {"one.mov"}},
    };
    for (const Case& c : cases) {
        set("ImportUTF8ASCII", c.utf8);
        EXPECT_EQ(importedNames(c.bytes), c.names) << c.what;
    }
}

TEST_F(TextListTest, ALineNamingNoFileGivesAnOfflineClipAndAnUnsavedDocumentThatSavingNeverWritesOver) {
    writeAll(folder + "/Schedule.txt", "/nowhere/Evening News.mov\n");
    auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path("Schedule.txt")));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numberOfRowsInTableView(), 1);
    EXPECT_EQ(d->objectAtIndex(0)->filename(), "Evening News.mov");
    EXPECT_TRUE(d->objectAtIndex(0)->isOffline());
    // An imported list has no playlist file yet, so it counts as unsaved from the start, unlike an
    // opened .vpls.
    EXPECT_TRUE(d->isEdited());
    // A missing file in a text list writes no as-run line, whereas opening a playlist logs each
    // missing clip.
    EXPECT_TRUE(asRunLines().empty());

    // Saving asks for a playlist name; refused, the list stays as it was.
    int asked = 0;
    // The chooser captures `answer` and `asked` by reference: an empty answer is a refusal, and
    // changing `answer` later decides what the next save gets.
    QString answer;
    documents->setSavePathChooser([&](platform::document::Document*) {
        ++asked;
        return answer;
    });
    // The document has a path, Schedule.txt, but saving asks for another one: writing there would
    // put a property list over the user's schedule.
    EXPECT_FALSE(documents->saveDocument(d));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(folder + "/Schedule.txt"), "/nowhere/Evening News.mov\n");
    answer = path("Schedule.vpls");
    EXPECT_TRUE(documents->saveDocument(d));
    EXPECT_EQ(readAll(folder + "/Schedule.txt"), "/nowhere/Evening News.mov\n");
    // The first successful save turns the document into a playlist. From then on it has a file it
    // may write to, which is why the third save leaves `asked` at 2.
    EXPECT_EQ(d->fileType(), kPlaylistDocumentType);
    // Now a playlist: saved in place without asking.
    EXPECT_TRUE(documents->saveDocument(d));
    EXPECT_EQ(asked, 2);
    // The first 24 characters cover the root type, the first key and the first letter of its
    // value's type: 'Document Settings' comes first, as in every saved playlist checked here.
    EXPECT_EQ(readWithPlistlib(path("Schedule.vpls")).substr(0, 24), "dict:Document Settings=d");
}

// The bytes are appended in ascending order and each becomes one character, so a character's index
// in `text` is its byte value. The upper half is compared with Python's codec, the lower half with
// plain ASCII, and then the whole is turned back.
TEST(MacRomanTable, EveryByteMatchesPythonsCodecAndTheWayBack) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    const QString text = fromMacRoman(all);
    const std::string python = run("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(128, 256)).decode('mac_roman').encode('utf-8'))\"");
    EXPECT_EQ(text.mid(128).toStdString(), python);
    EXPECT_EQ(text.left(128).toLatin1(), all.left(128));
    EXPECT_EQ(toMacRoman(text), all);
    // A character without a Mac Roman byte is dropped without a replacement: U+4E2D vanishes and
    // three bytes remain.
    EXPECT_EQ(toMacRoman(QStringLiteral("a\u4E2Db\u00E9")), QByteArray("ab\x8E"));
}

// This splitter works on bytes before any decoding. CR LF counts once, so the LF that follows
// "c\r\n" ends an empty line, which is kept as "". The terminator after "d" adds no further entry.
TEST(LineDelimiter, RawBytesSplitAtCRLFAndCRLF) {
    const QList<QByteArray> lines = componentsSeparatedByLineDelimiter(QByteArray("a\rb\nc\r\n\nd\r\n"));
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(componentsSeparatedByLineDelimiter(QByteArray("x\r")), (QList<QByteArray>{"x"}));
}

// ---------------------------------------------------------------- text export

class TextExportTest : public PlaylistFileTest {
protected:
    // Saves an empty playlist and opens it, so that the document has a name and a folder, which
    // the export takes for the text file. The two clips are then set in memory. The second one
    // points to a real file, since a label can only be stored on a file that exists.
    CVideoPlaylistDocument& twoClips(const std::string& name) {
        writeAll(folder + "/" + name + ".vpls", "<plist version=\"1.0\"><dict/></plist>\n");
        auto* d = openFile(name + ".vpls");
        EXPECT_NE(d, nullptr);
        auto a = clip("Caf\u00E9 \u4E2D.mov", 65.5);
        auto b = clip("b.mov", 10);
        const std::string labelled = folder + "/b.mov";
        writeAll(labelled, "x");
        b->setPath(QString::fromStdString(labelled));
        d->setPlaylistArray({a, b});
        return *d;
    }
};

TEST_F(TextExportTest, TheListIsWrittenInMacRomanBesideThePlaylistWithTheLabels) {
    // Finder information with the label 6 in its flags.
    unsigned char info[32] = {};
    // The Finder flags are the two bytes at 8 and 9, high byte first, and the label lies in bits 1
    // to 3. Label 6 is therefore stored as 12 in the low byte.
    info[9] = 6 << 1;
    CVideoPlaylistDocument& d = twoClips("Caf\u00E9 List");
    // Must follow twoClips, which creates b.mov.
    if (::setxattr((folder + "/b.mov").c_str(), platform::files::kFinderInfoAttribute, info, sizeof info, 0) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    // This mask would cut a file created with 0664 down to 0600, so the check of the mode below
    // passes only if the export sets the permissions itself. The old mask is restored before the
    // first assertion, which could otherwise leave the test with the mask still in force for later
    // ones.
    const mode_t old = ::umask(077);
    const bool written = d.exportPlaylistAsText();
    ::umask(old);
    ASSERT_TRUE(written);
    // The first line is the playlist's name, then come number, name, time, seconds and label, with
    // tabs between them. 65.5 s appears as 00:01:05, with the half second cut off and not rounded
    // up, and in full as 65.500000. U+4E2D is dropped from the name, but the space before it
    // stays. The file name itself stays in UTF-8; just the content is Mac Roman.
    EXPECT_EQ(readAll(folder + "/Caf\u00E9 List.txt"),
              "Caf\x8E List\r\n"
              "1\tCaf\x8E .mov\t00:01:05\t65.500000\t0\r\n"
              "2\tb.mov\t00:00:10\t10.000000\t6\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/Caf\u00E9 List.txt").c_str(), &st), 0);
    // The mask 07777 removes the file type bits, leaving the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_TRUE(alerts.alerts().empty());
}

TEST_F(TextExportTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    CVideoPlaylistDocument& d = twoClips("Schedule");
    writeAll(folder + "/Schedule.txt", "/a/one.mov\n");
    // The number is the index of the button, in the order checked below. It is set beforehand
    // because the alert is answered while the export runs.
    alerts.answerNext(1);  // Cancel
    EXPECT_FALSE(d.exportPlaylistAsText());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"Replace", "Cancel"}));
    EXPECT_EQ(readAll(folder + "/Schedule.txt"), "/a/one.mov\n");
    alerts.answerNext(0);  // Replace
    EXPECT_TRUE(d.exportPlaylistAsText());
    // Eight letters of the name and CR LF: the header has taken the place of the old first line.
    EXPECT_EQ(readAll(folder + "/Schedule.txt").substr(0, 10), "Schedule\r\n");
}

TEST_F(TextExportTest, FailuresAreToldAndWriteNothing) {
    // Never saved: there is no folder to write to.
    CVideoPlaylistDocument* untitled =
        dynamic_cast<CVideoPlaylistDocument*>(documents->openUntitledDocument());
    EXPECT_FALSE(untitled->exportPlaylistAsText());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "The playlist could not be exported as text.");
    EXPECT_TRUE(alerts.alerts()[0].text.startsWith("Save the playlist first"));

    // A path longer than the file system's buffer.
    const std::string deep = folder + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                             std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h');
    // Each folder name has 200 characters, within the 255 a file system usually allows for one
    // name, so the folders can be made even though the whole path is longer than 1005 characters.
    QDir().mkpath(QString::fromStdString(deep));
    writeAll(deep + "/Long.vpls", "<plist version=\"1.0\"><dict/></plist>\n");
    auto* longer = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(QString::fromStdString(deep + "/Long.vpls")));
    ASSERT_NE(longer, nullptr);
    // The alert for the untitled document is still recorded; without this the count would be 2.
    alerts.clear();
    EXPECT_FALSE(longer->exportPlaylistAsText());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_TRUE(alerts.alerts()[0].text.contains("is too long"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(deep + "/Long.txt")));

}

TEST_F(TextExportTest, AFolderItMayNotWriteToIsToldAndGetsNothing) {
    // Folder permissions stop no write of the superuser.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    CVideoPlaylistDocument& d = twoClips("Locked");
    // Mode 0555 allows listing and entering the folder but no new files. It has to come after
    // twoClips, which writes there.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    alerts.clear();
    // The permissions are given back right after the export and before any assertion can end the
    // test, so the folder can still be emptied afterwards.
    EXPECT_FALSE(d.exportPlaylistAsText());
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_TRUE(alerts.alerts()[0].text.contains("cannot be opened"));
    EXPECT_FALSE(QFileInfo::exists(path("Locked.txt")));
}

// ---------------------------------------------------------------- duration of a playlist file

class PlaylistDurationTest : public ::testing::Test {
protected:
    // Runs once for the suite, and the tests share the movies through the static `media`. They may
    // add playlists to the folder but must leave the movies and their dates alone, since the
    // expected log lines depend on them.
    static void SetUpTestSuite() {
        media = documenttest::testFolder("duration-media");
        const std::string ff = "ffmpeg -v error -y -f lavfi -i testsrc=";
        ASSERT_EQ(std::system((ff + "size=720x576:rate=25 -frames:v 251 -pix_fmt yuv420p -c:v dvvideo -f dv '" + media +
                               "/pal.dv'")
                                  .c_str()),
                  0);
        // Three frames last 0.12 s. When a case expects 7.0 or 4.5 s from such a movie, the value
        // can only be the duration stored in the playlist. Here the movie container adds its own
        // data to the frames, so the file size is no multiple of a frame.
        ASSERT_EQ(std::system((ff + "size=720x576:rate=25 -frames:v 3 -pix_fmt yuv420p -c:v dvvideo '" + media +
                               "/dvcp.mov'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((ff + "size=720x480:rate=30000/1001 -frames:v 3 -pix_fmt yuv411p -c:v dvvideo -f dv '" +
                               media + "/ntsc.dv'")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((ff + "size=320x240:rate=25 -frames:v 3 -c:v prores_ks '" + media + "/prores.mov'").c_str()),
                  0);
        // A file that exists but holds no movie, as opposed to one that is missing.
        writeAll(media + "/broken.mov", std::string(5000, 'z'));
        // Every movie dated 2023-11-14 22:13:20 UTC.
        for (const char* name : {"pal.dv", "dvcp.mov", "ntsc.dv", "prores.mov", "broken.mov"}) {
            // Has to follow the writing of all five files, because writing sets a new date.
            const struct utimbuf times{1700000000, 1700000000};
            ::utime((media + "/" + name).c_str(), &times);
        }
    }

    // A playlist of one clip dictionary (Python literal) in the media folder.
    std::string playlist(const std::string& clip) {
        // One.vpls is overwritten on each call, so a returned path is good only until the next
        // one. `clip` is pasted into the script as Python source.
        const std::string path = media + "/One.vpls";
        const std::string out = python(media, "plistlib.dump({'Clip 0': " + clip + "}, open(sys.argv[1], 'wb'))\n",
                                       "'" + path + "'");
        EXPECT_EQ(out, "");
        return path;
    }

    static inline std::string media;
};

TEST_F(PlaylistDurationTest, EachClipAddsWhatItsFileAndDatesSay) {
    // `dated` equals the date given to the movies, `changed` does not. The comparison decides
    // whether a clip's stored data is used quietly or the movie is looked at again.
    const std::string dated = "datetime.datetime(2023, 11, 14, 22, 13, 20)";
    const std::string changed = "datetime.datetime(2020, 1, 1)";
    struct Case {
        const char* what;
        std::string clip;
        double seconds;
        int missing;
        Strings lines;  // after "Computing playlist duration..."
    };
    const std::string m = media + "/";
    // With a matching date the points are clamped to the stored file duration: out 50 becomes 30,
    // less in 2 gives 28, and the stored 48 is not used. A different date, or none, logs "Updating
    // data". For pal.dv the length then comes from the size: the stored 3.0 is ignored and the out
    // point of 100 is cut to 10. An entry without a path adds nothing and is not missing, while an
    // unreadable movie adds nothing and is counted as missing.
    const Case cases[] = {
        {"no file path", "{'Duration': 5.0}", 0, 0, {}},
        {"missing file", "{'File Path': '" + m + "none.mov', 'Duration': 5.0}", 0, 1,
         {"File '" + m + "none.mov' is missing in playlist '" + m + "One.vpls'!"}},
        {"unchanged date, points clamped to the file",
         "{'File Path': '" + m + "prores.mov', 'In Point': 2.0, 'Out Point': 50.0, 'Duration': 48.0, "
         "'File Duration': 30.0, 'Last Modification Date': " + dated + "}",
         28.0, 0, {}},
        {"raw PAL DV from its size",
         "{'File Path': '" + m + "pal.dv', 'In Point': 0.0, 'Out Point': 100.0, 'Duration': 3.0, "
         "'Last Modification Date': " + changed + "}",
         10.0, 0, {"Updating data for movie: '" + m + "pal.dv'"}},
        {"'dvcp' movie whose size is no whole number of frames",
         "{'File Path': '" + m + "dvcp.mov', 'In Point': 0.0, 'Out Point': 100.0, 'Duration': 7.0}", 7.0, 0,
         {"Updating data for movie: '" + m + "dvcp.mov'"}},
        {"'dvc ' adds its stored duration quietly",
         "{'File Path': '" + m + "ntsc.dv', 'In Point': 0.0, 'Out Point': 100.0, 'Duration': 6.0}", 6.0, 0,
         {"Updating data for movie: '" + m + "ntsc.dv'"}},
        {"ProRes with a changed date",
         "{'File Path': '" + m + "prores.mov', 'Duration': 4.5, 'Last Modification Date': " + changed + "}", 4.5, 0,
         {"Updating data for movie: '" + m + "prores.mov'", "Error: the specified movie is using an incorrect codec"}},
        {"unreadable movie", "{'File Path': '" + m + "broken.mov', 'Duration': 4.5}", 0, 1,
         {"Updating data for movie: '" + m + "broken.mov'"}},
    };
    for (const Case& c : cases) {
        const std::string path = playlist(c.clip);
        Strings lines;
        // Starts at -1, a value no count can have, so a call that never sets it is noticed.
        int32_t missing = -1;
        // The first member of the last argument is a folder, left empty because the paths here are
        // absolute. The second receives each log line.
        const double seconds = CVideoPlaylistDocument::computePlaylistDuration(
            QString::fromStdString(path), &missing, {{}, [&](const QString& l) { lines.push_back(l.toStdString()); }});
        EXPECT_NEAR(seconds, c.seconds, 1e-9) << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
        // Must stop the test when nothing was logged, since front() and begin() + 1 need at least
        // one line.
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.front(), "Computing playlist duration...");
        EXPECT_EQ(Strings(lines.begin() + 1, lines.end()), c.lines) << c.what;
    }
}

TEST_F(PlaylistDurationTest, AnUnreadablePlaylistIsZeroAndTheSumRunsOnAWorkerThread) {
    writeAll(media + "/Broken.vpls", "<plist><dict><key>Clip 0");
    int32_t missing = -1;
    EXPECT_EQ(CVideoPlaylistDocument::computePlaylistDuration(QString::fromStdString(media + "/Broken.vpls"), &missing,
                                                             {{}, [](const QString&) {}}),
              0.0);
    // The count is set to 0 even when the playlist cannot be parsed.
    EXPECT_EQ(missing, 0);

    const std::string path = media + "/Two.vpls";
    // These paths are relative and are resolved against the folder handed to the computation.
    // Without an in point the clip starts at 0, so pal.dv again gives 10.0.
    ASSERT_EQ(python(media,
                     "plistlib.dump({'Clip 0': {'File Path': 'pal.dv', 'Out Point': 100.0},"
                     " 'Clip 1': {'File Path': 'gone.mov'}}, open(sys.argv[1], 'wb'))\n",
                     "'" + path + "'"),
              "");
    double seconds[2] = {};
    int32_t missed[2] = {};
    // The same file is summed on a worker thread and on this one at the same time. Each thread
    // writes to its own array element, and the results are read only after join(), so no lock is
    // needed.
    std::thread worker([&] {
        seconds[0] = CVideoPlaylistDocument::computePlaylistDuration(QString::fromStdString(path), &missed[0],
                                                                    {QString::fromStdString(media), [](const QString&) {}});
    });
    seconds[1] = CVideoPlaylistDocument::computePlaylistDuration(QString::fromStdString(path), &missed[1],
                                                                {QString::fromStdString(media), [](const QString&) {}});
    worker.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(seconds[i], 10.0, 1e-9);
        EXPECT_EQ(missed[i], 1);
    }
}

}  // namespace

namespace {

TEST_F(PlaylistFileTest, APlaylistFileIsWrittenForGivenMoviePathsAndOpens) {
    const std::string movie = folder + "/clip.mov";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
                           "-t 2 -c:v prores_ks -profile:v 0 -c:a pcm_s16le '" + movie + "'").c_str()),
              0);
    QString error;
    // gone.mov is never created. A path without a file is no error here: the playlist is still
    // written, with an entry for it.
    ASSERT_TRUE(writePlaylistFileForClips(path("Demo.vpls"), {QString::fromStdString(movie), path("gone.mov")},
                                          clipServices, &error))
        << error.toStdString();
    const std::string check = python(folder, R"PY(
d = plistlib.load(open(sys.argv[1], 'rb'))
print(list(d.keys()), d['Document Settings']['MIDI Channel for Button 0'], d['Clip 0']['File Name'],
      round(d['Clip 0']['Duration'], 2), d['Clip 1']['File Name'])
)PY", "'" + folder + "/Demo.vpls'");
    // The settings are written too, with 0 as the MIDI channel of a button that was never set up.
    EXPECT_EQ(check, "['Document Settings', 'Clip 0', 'Clip 1'] 0 clip.mov 2.0 gone.mov");
    CVideoPlaylistDocument* d = openFile("Demo.vpls");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numberOfRowsInTableView(), 2);
    EXPECT_FALSE(d->objectAtIndex(0)->isOffline());
    EXPECT_TRUE(d->objectAtIndex(1)->isOffline());
    // The tolerance is a little more than one frame, 0.04 s at 25 frames per second.
    EXPECT_NEAR(d->objectAtIndex(0)->duration(), 2.0, 0.05);
}

}  // namespace
