// What playlist files of every kind add up to: durations, looping flags and missing clips.
#include "PlaylistsTestKit.h"

namespace playliststest {
namespace {

using tools::PlaylistDuration;

// A Python expression for a playlist of the given settings and clips.
std::string playlistExpression(const std::string& settings, const std::vector<std::string>& clips,
                               const std::vector<int>& numbers = {}) {
    // Settings and clips are pasted in as Python source, so they must be valid expressions.
    // Without numbers the clips are keyed "Clip 0", "Clip 1" and so on; otherwise there must be a
    // number for each clip, and {0, 1, 3} leaves a gap.
    std::string e = "{'Document Settings': " + settings;
    for (std::size_t i = 0; i < clips.size(); ++i)
        e += ", 'Clip " + std::to_string(numbers.empty() ? static_cast<int>(i) : numbers[i]) + "': " + clips[i];
    return e + "}";
}

// Three clips of the same 30 s file, cut at 10 s, at 20 s and not at all, must add up to 10 + 20 +
// 30 = 60.
TEST_F(PlaylistsTest, PlayoutPlaylistOfTenTwentyAndThirtySeconds) {
    const std::string source = media("long.mov", 30);
    std::vector<playout::CPlaylistItemPtr> clips;
    for (double out : {10.0, 20.0, 30.0}) {
        clips.push_back(clip(source));
        ASSERT_TRUE(clips.back()->isValid());
        // The third clip gets no out point, so a clip that plays to the end of its file is covered
        // as well.
        if (out < 30) clips.back()->setOutPoint(out);
        clips.back()->updateDuration();
    }
    // The loop mode must raise the looping flag and leave the sum at 60: a looping clip counts
    // once.
    clips[2]->setPlaybackMode(playout::kClipEndLoop);
    const std::string playlist = savePlayoutPlaylist("three.vpls", clips);
    const PlaylistDuration d = duration(playlist);
    EXPECT_NEAR(d.duration, 60.0, 1e-6);
    EXPECT_EQ(d.missingItems, 0);
    EXPECT_TRUE(d.containsLoopingClip);

    // The same file in binary form reads alike.
    ASSERT_EQ(run("plistutil -i " + quote(playlist) + " -o " + quote(path("three-bin.vpls")) + " -f bin"), 0);
    // Compares the whole result, so the missing count and the looping flag must match along with
    // the duration.
    EXPECT_EQ(duration(path("three-bin.vpls")), d);
}

// The kind of a property list by its markers, and what each kind adds up to.
TEST_F(PlaylistsTest, PropertyListKindsByMarker) {
    const std::string m = media("m.mov");
    // A Python call, evaluated where the playlist expression is, so that the stored date is the
    // file's own.
    const std::string date = "mtime('" + m + "')";
    const std::string kiro = "{'File Path': '" + m + "', 'Last Modification Date': " + date +
                             ", 'File Duration': 9.0, 'In Point': 0.0, 'Out Point': 9.0, 'Duration': 9.0}";
    // The stored duration of 4 differs from the out point of 9 on purpose: the case below expects
    // 9 + 4 = 13, so the stored duration is what counts.
    const std::string kiroLoop = "{'File Path': '" + m + "', 'Last Modification Date': " + date +
                                 ", 'File Duration': 9.0, 'Out Point': 9.0, 'Duration': 4.0, 'Playback Mode': 4}";
    // Its 5 s must not show up in the sum, only as one missing clip.
    const std::string kiroMissing = "{'File Path': '/nowhere/x.mov', 'Duration': 5.0}";
    const std::string sava = "{'clipInfoAbsolutePathToMediaItem': '" + m + "', 'clipInfoLastModificationDate': " +
                             date + ", 'clipInfoDurationInSeconds': 7.0}";
    const std::string savaLoop = "{'clipInfoAbsolutePathToMediaItem': '" + m + "', 'clipInfoLastModificationDate': " +
                                 date + ", 'clipInfoDurationInSeconds': 2.0, 'clipInfoAttributes': {'Clip End Behaviour': 'Loop'}}";
    // An out point of 0 beside a duration of 3 must not empty the clip; two of these are expected
    // to give 6.
    const std::string brel = "{'File Path': '" + m + "', 'Last Modification Date': " + date +
                             ", 'File Duration': 9.0, 'Out Point': 0.0, 'Duration': 3.0}";
    const std::string playoutMarker = "{'MIDI Channel for Button 0': 0}";
    // The expected values are duration, missing clips and looping flag. Clips 0, 1 and 3 give 18,
    // not 27, because reading ends at the first gap in the numbers. A text between two clips also
    // gives 18, but there because it is passed over and the clip after it still counts. With both
    // markers present the clips are read by their clipInfo keys, 7 + 2 = 9.
    struct Case {
        const char* what;
        std::string expression;
        PlaylistDuration expected;
    } cases[] = {
        {"clips 0, 1 and 3: two clips", playlistExpression(playoutMarker, {kiro, kiro, kiro}, {0, 1, 3}), {18, 0, false}},
        {"a loop clip", playlistExpression(playoutMarker, {kiro, kiroLoop}), {13, 0, true}},
        {"a missing clip adds nothing", playlistExpression(playoutMarker, {kiroMissing, kiro}), {9, 1, false}},
        {"both markers: Sava1", playlistExpression("{'NodeAUniqueID': 'x', 'MIDI Channel for Button 0': 0}", {sava, savaLoop}),
         {9, 0, true}},
        {"Brel1", playlistExpression("{'PlayerName': 'p'}", {brel, brel}), {6, 0, false}},
        {"PlayerName without File Path in Clip 0", playlistExpression("{'PlayerName': 'p'}", {"{'Duration': 3.0}", brel}),
         {0, 0, false}},
        {"no marker", playlistExpression("{'Loop': True}", {kiro}), {0, 0, false}},
        {"no settings", "{'Clip 0': " + kiro + "}", {0, 0, false}},
        {"a root array", "[1, 2]", {0, 0, false}},
        {"a clip that is not a dictionary", playlistExpression(playoutMarker, {kiro, "'text'", kiro}), {18, 0, false}},
    };
    // File name, Python expression and whether to write it in binary form. Gathering them first
    // lets one batch call write them all.
    std::vector<std::tuple<std::string, std::string, bool>> files;
    // Ten cases in two forms make 20 files; the index in the name is what ties a file to its case
    // when the results are checked.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (bool binary : {false, true})
            files.emplace_back("case-" + std::to_string(i) + (binary ? "-bin" : "") + ".vpls", cases[i].expression, binary);
    // An audio layout file is read like a playlist of the kind its markers say.
    files.emplace_back("layout.apls", playlistExpression(playoutMarker, {kiro}), false);
    plistlibBatch(files);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Names the case in a failure message, since the file names carry only numbers.
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(duration(path("case-" + std::to_string(i) + ".vpls")), cases[i].expected) << "XML";
        EXPECT_EQ(duration(path("case-" + std::to_string(i) + "-bin.vpls")), cases[i].expected) << "binary";
    }
    EXPECT_EQ(duration(path("layout.apls")), (PlaylistDuration{9, 0, false}));
}

// Every path answers a whole result, also right after a call that found missing clips.
TEST_F(PlaylistsTest, EveryPathAnswersAWholeResult) {
    // A looping clip whose file does not exist: its result of 0 s, one missing and looping differs
    // from an empty result in two fields, so anything carried over into the next call would show.
    const std::string missing = plistlib(
        "missing.vpls", playlistExpression("{'MIDI Channel for Button 0': 0}", {"{'File Path': '/nowhere.mov', 'Playback Mode': 4}"}));
    const std::string m = media("m.mov");
    const std::string xml = path("clips.xpls");
    writeBytes(xml, "<playlist><playlistItem><mediaFilePath>" + m + "</mediaFilePath></playlistItem></playlist>");
    // The same bytes as the readable playlist under another extension: reading as nothing can then
    // come only from the name, which is matched with regard to case.
    writeBytes(path("upper.VPLS"), readBytes(missing));
    writeBytes(path("list.txt"), readBytes(missing));
    // Cut off inside the dictionary, so the parser fails on a file whose extension is accepted.
    writeBytes(path("broken.vpls"), "<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    // The unquoted attribute is what the repair cannot mend; a missing closing tag alone would be
    // repaired.
    writeBytes(path("broken.xpls"), "<playlist><playlistItem id=1></playlist>");
    ::mkdir(path("folder.vpls").c_str(), 0755);
    // Each with whether it is there to be read (and so needs a reason for reading as nothing).
    const std::pair<std::string, bool> unreadable[] = {{path("absent.vpls"), false}, {path("upper.VPLS"), false},
                                                       {path("list.txt"), false},    {path("broken.vpls"), true},
                                                       {path("broken.xpls"), true},  {path("folder.vpls"), false},
                                                       {path("noextension"), false}};
    for (const auto& [file, there] : unreadable) {
        SCOPED_TRACE(file);
        // Read again before each file, so every unreadable path directly follows a call that found
        // something.
        const PlaylistDuration before = duration(missing);
        EXPECT_EQ(before, (PlaylistDuration{0, 1, true}));
        EXPECT_EQ(duration(file), PlaylistDuration{});
        // Starts out non-empty to show that the call clears it when it has no reason to give.
        QString problem = QStringLiteral("stale");
        tools::PlaylistDocument::durationOfPlaylistAtPath(QString::fromStdString(file), context, &problem);
        // A reason is expected only for the two broken files. The folder exists but counts as not
        // there to be read, just like an absent file or a foreign extension.
        EXPECT_EQ(!problem.isEmpty(), there) << problem.toStdString();
    }
    // An XML item whose file exists but has no stored date: status 0, counted with duration 0.
    EXPECT_EQ(duration(xml), (PlaylistDuration{0, 0, false}));
}

// The XML form: the root's direct "playlistItem" children whatever the root's name; statuses 1
// and 3 count as missing.
TEST_F(PlaylistsTest, XMLPlaylistsCountTheRootsItems) {
    const std::string m = media("x.mov");
    // The XML form stores whole seconds in local time, so the file's date is taken in seconds and
    // written by the same formatter the reader's format comes from.
    const std::string date = tools::XMLDateFormatter().XMLStringWithDate(QDateTime::fromSecsSinceEpoch(mtimeSeconds(m))).toStdString();
    // Builds an item whose stored date matches its file, so that the given status decides how it
    // counts; extra elements go in just before the closing tag.
    auto item = [&](const std::string& status, double seconds, const std::string& extra = "") {
        return "<playlistItem><mediaFilePath>" + m + "</mediaFilePath><fileLastModificationDate>" + date +
               "</fileLastModificationDate><validationStatus>" + status + "</validationStatus><durationInSeconds>" +
               std::to_string(seconds) + "</durationInSeconds>" + extra + "</playlistItem>";
    };
    // Has neither a date nor a status: the absent file alone must make it missing, and its 4 s
    // must not be added.
    const std::string offline = "<playlistItem><mediaFilePath>/nowhere.mov</mediaFilePath><durationInSeconds>4</durationInSeconds></playlistItem>";
    // Only 10 + 5 = 15 s count. The invalid item and the one without a file make two missing, and
    // the 40 s item is ignored because it sits inside a group. The looping flag comes from the
    // last item, which is not yet validated but still counted.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<anything>" + item("valid", 10) +
                             item("invalid", 20) + offline + "<group>" + item("valid", 40) + "</group>" +
                             item("notYetValidated", 5, "<playbackMode>loop</playbackMode>") + "</anything>";
    writeBytes(path("hand.xpls"), text);
    // Shows that the text is well formed as it stands, so the result does not depend on the
    // repair.
    ASSERT_EQ(run("xmllint --noout " + quote(path("hand.xpls"))), 0);
    EXPECT_EQ(duration(path("hand.xpls")), (PlaylistDuration{15, 2, true}));
}

// Slightly malformed XML playlists are repaired before they are read; one that cannot be repaired
// reads as nothing with the reason, never as a playlist of 0 s that read fine.
TEST_F(PlaylistsTest, MalformedXMLPlaylistsAreRepairedOrGiveTheirReason) {
    const std::string m = media("x.mov");
    const std::string date = tools::XMLDateFormatter().XMLStringWithDate(QDateTime::fromSecsSinceEpoch(mtimeSeconds(m))).toStdString();
    // Leaves the item open; each case adds the closing tag or withholds it.
    const std::string head = "<playlistItem><mediaFilePath>" + m + "</mediaFilePath><fileLastModificationDate>" + date +
                             "</fileLastModificationDate><validationStatus>valid</validationStatus>";
    const std::string first = head + "<durationInSeconds>10.68</durationInSeconds>";
    const std::string second = head + "<durationInSeconds>5</durationInSeconds>";
    // The two items give 10.68 + 5 = 15.68 s, so a repair that loses or nests one of them changes
    // the sum. With an item left open, the second must become its sibling and not its child, as
    // only direct children of the root count. Comments and CDATA must come through with their
    // angle brackets not taken for tags.
    struct Case {
        const char* what;
        std::string text;
        double seconds;   // < 0: cannot be repaired
    } cases[] = {
        {"well formed", "<list>" + first + "</playlistItem>" + second + "</playlistItem></list>", 15.68},
        {"an element left open in an item", "<list>" + first + "<displayName>Open</playlistItem>" + second + "</playlistItem></list>", 15.68},
        {"an item left open", "<list>" + first + second + "</playlistItem></list>", 15.68},
        {"a closing tag of nothing open", "<list>" + first + "</playlistItem></displayName>" + second + "</playlistItem></list>", 15.68},
        {"a bare ampersand and angle", "<list>" + first + "<displayName>Tom & Jerry < 3</displayName></playlistItem>" + second +
                                           "</playlistItem></list>", 15.68},
        {"cut short", "<?xml version=\"1.0\"?>\n<list>" + first + "</playlistItem>" + second, 15.68},
        {"a comment and CDATA kept", "<list><!-- a <b> --><![CDATA[<x>]]>" + first + "</playlistItem></list>", 10.68},
        {"an attribute without quotes", "<list><playlistItem id=1>" + first + "</playlistItem></list>", -1},
        {"no element at all", "just some text", -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one file, which is written anew each time.
        writeBytes(path("case.xpls"), c.text);
        QString problem;
        const PlaylistDuration d = tools::PlaylistDocument::durationOfPlaylistAtPath(QString::fromStdString(path("case.xpls")), context, &problem);
        if (c.seconds < 0) {
            // A failure must give the default result together with a reason, so a caller can tell
            // it from a playlist that is really empty.
            EXPECT_EQ(d, PlaylistDuration{});
            EXPECT_TRUE(problem.startsWith("The XML playlist cannot be read")) << problem.toStdString();
        } else {
            // A tolerance is needed because 10.68 has no exact binary form.
            EXPECT_NEAR(d.duration, c.seconds, 1e-6);
            EXPECT_EQ(d.missingItems, 0);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        }
    }
    // What the repair makes of an open element, a stray closing tag and a bare ampersand.
    EXPECT_EQ(tools::PlaylistDocument::repairMarkup("<a><b>x</a></c>&amp; & <p/>"), QByteArray("<a><b>x</b></a>&amp; &amp; <p/>"));
}

}  // namespace
}  // namespace playliststest
