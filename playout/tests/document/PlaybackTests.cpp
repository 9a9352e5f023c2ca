// A playlist document's side of playout over the controller on the scripted engine: the as-run
// lines of each transport action, refused starts, the timer's reports and when a clip's lines
// are written, the counters, the timed actions, the restart-position file and the timecode
// auto-start.
#include "DocumentFixture.h"

#include <QFileInfo>

#include "RestartPositionFile.h"

using namespace playout;
using namespace documenttest;

namespace {

// The tests here need a video device unless they say otherwise, so the fixture gives one to every
// test. The two cases that need none take it away again with endVideoOutput(), and do so after
// their other checks because nothing puts it back.
class Playback : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        withVideoDevice();
    }
    // The timer sees the video track stop.
    void offAir() {
        // The engine's track state is changed first and the timer is then called by hand, so the
        // reports of the end have been handled by the time offAir() returns. Callers can check
        // status, log lines and files on the next line without running events.
        engine.trackPlaying = false;
        engine.trackReference = nullptr;
        player->videoTimer();
    }
};

}  // namespace

// One document goes through a whole session, and after each step only the newly written as-run
// lines and the controller's status are compared.
TEST_F(Playback, EachTransportActionWritesItsLines) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20, 30});
    // The steps lean on one another: resume is the same button as pause and differs by the state
    // the step before left behind. Inserting or moving a step changes what the later ones must
    // expect.
    struct Step {
        const char* what;
        std::function<void()> act;
        Strings lines;  // written by the step
        int32_t controller;
    };
    // Pressing a button and reaching air are separate steps because they write separate lines:
    // play gives MANUAL START, and CLIP START waits for the tick at 0.04 s. Stop likewise writes
    // its line at once while the controller still reports playing; the status turns to stopped
    // when offAir() drops the track.
    const Step steps[] = {
        {"play starts row 0", [&] { d.playButtonPushed(); }, {"MANUAL START|Morning"}, kVideoPlayerStatusPlaying},
        {"on air", [&] { onAir(clips[0], 0.04); }, {"CLIP START|a"}, kVideoPlayerStatusPlaying},
        {"pause", [&] { d.pauseButtonPushed(); }, {"MANUAL PAUSE ON"}, kVideoPlayerStatusPaused},
        {"resume", [&] { d.pauseButtonPushed(); }, {"MANUAL PAUSE OFF"}, kVideoPlayerStatusPlaying},
        {"next", [&] { d.skipToNextButtonPushed(); }, {"MANUAL START|Morning"}, kVideoPlayerStatusPlaying},
        {"next on air", [&] { onAir(clips[1], 0.04); }, {"CLIP START|b"}, kVideoPlayerStatusPlaying},
        {"stop", [&] { d.stopButtonPushed(); }, {"Playback stopped manually"}, kVideoPlayerStatusPlaying},
        {"the end", [&] { offAir(); }, {}, kVideoPlayerStatusStopped},
        {"pause while stopped cues row 0",
         [&] { d.pauseButtonPushed(); },
         {"CUEING ITEM", "MANUAL START|Morning"},
         kVideoPlayerStatusCued},
    };
    // Count of as-run lines already checked. The log keeps growing over the steps, so what lies
    // past this count is what the current step wrote.
    std::size_t before = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const Strings all = messages();
        // The min keeps the start of the range inside the vector. Should the log ever get shorter,
        // the step fails with a readable mismatch instead of building a range that begins past its
        // end.
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()), s.lines);
        before = all.size();
        EXPECT_EQ(player->status(), s.controller);
    }
    // A different log from messages(): the manual stop appears in both, while the STOPPING line is
    // found here and in none of the as-run lines expected above.
    EXPECT_EQ(lines, (Strings{"Playback stopped manually", "STOPPING because the document Morning has been closed"}));
    // Every line names the playlist.
    for (const std::string& l : asRunLines()) EXPECT_EQ(l.rfind("Morning|", 0), 0u) << l;
}

TEST_F(Playback, RefusedStartsWriteNothingAndChangeNothing) {
    // A row to start and the clips it is asked of. With clips at 0 the document is never filled,
    // and with offline set the clip at that row is marked before the start.
    struct Case {
        const char* what;
        bool device;
        int clips;
        int row;
        bool offline;
    };
    // Two clips occupy rows 0 and 1, so row 2 is the first one past the end. The offline case uses
    // row 1, a row that would otherwise be valid.
    const Case cases[] = {
        {"no clip ever added", true, 0, 0, false},
        {"row past the end", true, 2, 2, false},
        {"negative row", true, 2, -1, false},
        {"offline clip", true, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlaylistDocument& d = open(c.what);
        std::vector<CPlaylistItemPtr> clips;
        if (c.clips > 0) clips = fill(d, std::vector<double>(static_cast<std::size_t>(c.clips), 5.0));
        if (c.offline) clips[static_cast<std::size_t>(c.row)]->setIsOffline(true);
        // The offset of 7 and the last argument of true are there to be lost: with 0 and false, a
        // refused start that had already touched its clip would look the same as one that had not.
        d.startPlayback(static_cast<int16_t>(c.row), 7, false, true);
        // A refused start leaves its clip as it was: no offset, no playlist start.
        for (const CPlaylistItemPtr& clip : clips) {
            EXPECT_EQ(clip->startOffset(), 0);
            EXPECT_FALSE(clip->isStartingAPlaylist());
        }
        EXPECT_EQ(d.status(), kDocumentStopped);
        // An index of -1 means that no item is current; row 0 would be a real clip.
        EXPECT_EQ(d.currentItemIndex(), -1);
        EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
        // The log is shared by all the cases, so being empty here also covers the cases before
        // this one.
        EXPECT_TRUE(messages().empty());
        documents->closeDocument(&d);
    }
    // Pause while stopped cues nothing when the controller refuses the clip: no "CUEING ITEM".
    {
        CVideoPlaylistDocument& d = open("refused cue");
        auto clips = fill(d, {5});
        clips[0]->setIsOffline(true);
        d.pauseButtonPushed();
        EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
        EXPECT_TRUE(messages().empty());
        documents->closeDocument(&d);
    }
    // A position that falls in a clip the controller refuses (it is no movie).
    {
        CVideoPlaylistDocument& d = open("refused position");
        auto clips = fill(d, {10, 10});
        const std::string path = folder + "/not a movie.mov";
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. The path therefore exists but holds no movie, which makes the clip
        // invalid rather than missing.
        QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
        platform::plist::Dictionary invalid;
        invalid.set("File Path", path);
        clips[1]->loadSettingsFromDict(invalid);
        ASSERT_FALSE(clips[1]->isValid());
        // Chaining makes the position run through both clips. 12 s is then 2 s into the second
        // one, the invalid clip, and a half-done start would leave an offset of 2 on it.
        d.setChain(true);
        EXPECT_FALSE(d.startPlaybackAtAbsolutePosition(12, false, true));
        EXPECT_EQ(clips[1]->startOffset(), 0);
        EXPECT_FALSE(clips[1]->isResuming());
        EXPECT_FALSE(clips[1]->isStartingAPlaylist());
        EXPECT_EQ(d.status(), kDocumentStopped);
        EXPECT_TRUE(messages().empty());
        documents->closeDocument(&d);
    }
    // Without a video device.
    player->endVideoOutput();
    // A valid clip at row 0 with no offset, so the missing device is the one thing left that can
    // refuse the start.
    CVideoPlaylistDocument& d = open("no device");
    fill(d, {5});
    d.startPlayback(0, 0, false, false);
    EXPECT_EQ(d.status(), kDocumentStopped);
    EXPECT_TRUE(messages().empty());
}

TEST_F(Playback, StartingAtAPositionOfTheChainedPlaylist) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20, 30});
    d.setChain(true);
    // Clip 0 covers 0 to 10 s and clip 1 covers 10 to 30 s, so 15 s lands in clip 1 at 15 - 10 = 5
    // s.
    ASSERT_TRUE(d.startPlaybackAtAbsolutePosition(15, false, true));
    EXPECT_EQ(d.currentItemIndex(), 1);
    EXPECT_DOUBLE_EQ(clips[1]->startOffset(), 5);
    EXPECT_TRUE(clips[1]->isStartingAPlaylist());
    // The resumed start is the pull's first airing of the clip, 5 s past its in point; the pull
    // ended the resuming.
    ASSERT_NE(player->currentlyReadingAiring(), nullptr);
    EXPECT_DOUBLE_EQ(player->currentlyReadingAiring()->offset, 5);
    EXPECT_FALSE(player->isResuming());
    EXPECT_EQ(messages(), Strings{"SCHEDULED START|Morning"});
    EXPECT_EQ(lines.back(), "*** position: 1 / offset: 5.000000");
    // 45 s lies in clip 2, which begins at 30 s, so the offset would be 15. The second argument
    // asks for the clip from its beginning instead, and the offset stays 0. This start is made
    // while clip 1 is still being read.
    ASSERT_TRUE(d.startPlaybackAtAbsolutePosition(45, true, false));
    EXPECT_EQ(d.currentItemIndex(), 2);
    EXPECT_DOUBLE_EQ(clips[2]->startOffset(), 0);  // the entire clip
}

TEST_F(Playback, PreviousAndNextFollowThePositionAndTheLoop) {
    // Where playback stands when the button is pressed, and the row that must then be read.
    struct Case {
        const char* what;
        int row;
        double position;
        bool loop;
        bool previous;  // else next
        int expected;   // row started, -1 nothing
    };
    // Previous goes back a clip early in the current one and restarts it later on: 1 s still goes
    // back, 2 s restarts. Looping joins the ends, so previous from row 0 gives row 2 and next from
    // row 2 gives row 0; without it both leave the clip on air alone.
    const Case cases[] = {
        {"previous after 0.5 s of clip 0", 0, 0.5, false, true, -1},
        {"previous after 2 s of clip 0 restarts it", 0, 2, false, true, 0},
        {"previous after 0.5 s of clip 0 looping", 0, 0.5, true, true, 2},
        {"previous after 1 s of clip 2", 2, 1, false, true, 1},
        {"next from the last", 2, 0.5, false, false, -1},
        {"next from the last looping", 2, 0.5, true, false, 0},
        {"next", 0, 3, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlaylistDocument& d = open(c.what);
        auto clips = fill(d, {10, 10, 10});
        d.setLoop(c.loop);
        d.startPlayback(static_cast<int16_t>(c.row), 0, false, false);
        onAir(clips[static_cast<std::size_t>(c.row)], c.position);
        player->setStartingItem(nullptr);
        if (c.previous)
            d.skipToPreviousButtonPushed();
        else
            d.skipToNextButtonPushed();
        // The choice is read from the controller straight after the press, before any tick of the
        // new clip.
        const PlayoutClipPtr started = player->currentlyReadingItem();
        // Nothing to go to means the clip that was on air is still the one being read.
        if (c.expected < 0) {
            EXPECT_EQ(started.get(), clips[static_cast<std::size_t>(c.row)].get());
        } else {
            EXPECT_EQ(started.get(), clips[static_cast<std::size_t>(c.expected)].get());
            EXPECT_EQ(d.currentItemIndex(), c.expected);
        }
        // The player is shared between the cases, so the track has to stop before the document is
        // closed and the next case starts its own clip.
        offAir();
        documents->closeDocument(&d);
    }
}

// Started and finished reports are followed through their effects: status, the clip's playing
// flag, the view's centred and selected rows, the posted notification and the display.
TEST_F(Playback, TheTimersReportsInOrderSetTheStatusAndTheSelection) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20, 30});
    d.setCue(true);  // cue without chain: the next clip is selected for the next Play
    d.startPlayback(0, 0, false, false);
    onAir(clips[0], 0.04);
    EXPECT_EQ(d.status(), kDocumentPlaying);
    EXPECT_TRUE(clips[0]->isPlaying());
    EXPECT_EQ(view.centred, std::vector<int>{0});
    EXPECT_FLOAT_EQ(d.playbackDisplay().itemDuration, 10);
    player->pause();
    onAir(clips[0], 0.04);
    // Called directly because clip 0 has already been reported as started. The status it sets
    // follows the player's, so the same report that gave playing above gives paused here.
    d.itemHasStartedPlayingBack(clips[0]);
    EXPECT_EQ(d.status(), kDocumentPausedOrCued);
    player->pause();

    // An offset is planted on the playing clip so that its reset to 0 by the finish can be seen.
    clips[0]->setStartOffset(3);
    offAir();
    EXPECT_FALSE(clips[0]->isPlaying());
    EXPECT_EQ(clips[0]->startOffset(), 0);
    // Row 1 follows the clip that ended. It is selected and not started, and the document ends up
    // stopped with no current item.
    EXPECT_EQ(view.selected, std::vector<int>{1});
    EXPECT_EQ(posted, Strings{"PlaylistDocumentHasFinish"});
    EXPECT_EQ(d.status(), kDocumentStopped);
    EXPECT_EQ(d.currentItemIndex(), -1);
    // The whole display goes back to its default values, so no counter or bar of the last clip
    // stays visible.
    EXPECT_EQ(d.playbackDisplay(), PlaybackDisplay{});
}

// Counters and progress bars follow different rules: counters hold their value within a step, and
// bars use the exact position of every tick.
TEST_F(Playback, CountersMoveOnlyWhenThePositionSnapsToAnotherStep) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20});
    d.setChain(true);
    d.setLeftCounterMode(0);
    d.startPlayback(1, 0, false, false);
    d.itemHasStartedPlayingBack(clips[1]);
    struct Tick {
        double position;
        float elapsed;  // clip elapsed shown after the tick
    };
    // With steps of 0.04 s, 0.03 and 0.05 both snap to 0.04, so the second leaves the counter
    // alone; 0.07 snaps to 0.08 and moves it. What is shown is the position of the tick that moved
    // the counter, not the snapped value, hence 0.03 and not 0.04.
    const Tick ticks[] = {{0.01, 0}, {0.03, 0.03f}, {0.05, 0.03f}, {0.07, 0.07f}, {5.5, 5.5f}, {5.51, 5.5f}};
    for (const Tick& t : ticks) {
        d.itemPositionHasChanged(clips[1], t.position);
        EXPECT_FLOAT_EQ(d.playbackDisplay().itemElapsed, t.elapsed) << t.position;
    }
    const PlaybackDisplay& shown = d.playbackDisplay();
    // The last tick, 5.51, did not move the counters, so they still stand at 5.5. The clip has 20
    // - 5.5 = 14.5 s left; the chained playlist has played 10 + 5.5 = 15.5 s of 30, which also
    // leaves 14.5 as this is its last clip.
    EXPECT_FLOAT_EQ(shown.itemRemaining, 14.5f);
    EXPECT_FLOAT_EQ(shown.playlistElapsed, 15.5f);
    EXPECT_FLOAT_EQ(shown.playlistRemaining, 14.5f);
    EXPECT_FLOAT_EQ(shown.leftCounter, -5.5f);     // the clip
    EXPECT_FLOAT_EQ(shown.rightCounter, 14.5f);    // the playlist
    EXPECT_FLOAT_EQ(shown.itemProgress, static_cast<float>(5.51 / 20));  // the bars follow every tick
    EXPECT_FLOAT_EQ(shown.playlistProgress, static_cast<float>(15.51 / 30));
}

TEST_F(Playback, AClipThatStopsCountsAsThePlaylistAlone) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20});
    // Playback ends after this clip even though the playlist is chained, so the 10 s clip before
    // it is left out of the sums: 20 s long at position 4, where chaining alone would give 30 s
    // and 14.
    clips[1]->setPlaybackMode(kClipEndStop);
    d.setChain(true);
    d.startPlayback(1, 0, false, false);
    d.itemHasStartedPlayingBack(clips[1]);
    d.itemPositionHasChanged(clips[1], 4);
    EXPECT_DOUBLE_EQ(d.playlistDuration(), 20);
    EXPECT_DOUBLE_EQ(d.playlistPosition(), 4);
    EXPECT_FLOAT_EQ(d.playbackDisplay().playlistRemaining, 16);
    EXPECT_FLOAT_EQ(d.playbackDisplay().leftCounter, -4);
}

// Action times count from the start of the movie, while the reported positions count from the
// clip's in point. With the in point at 5 s, the action at 10 s is due at position 5.
TEST_F(Playback, OneTimedActionPerTickInTimeOrder) {
    set("Log_actions_in_as_run_logs", true);
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {30});
    auto action = [](const char* name, double time, const char* parameter) {
        platform::plist::Dictionary a;
        a.set("Action Name", name);
        a.set("Action Time", time);
        a.set("Action Parameter", parameter);
        return platform::plist::Value(std::move(a));
    };
    // The last two lie 0.02 s apart, closer than the ticks of 0.04 s used below, so that one tick
    // finds both of them due.
    clips[0]->setActions({action("early", 2, "x"), action("first", 10, "p1"), action("second", 10.02, "p2")});
    clips[0]->setInPoint(5);  // movie time: the action at 2 s lies before the in point
    d.startPlayback(0, 0, false, false);
    d.itemHasStartedPlayingBack(clips[0]);
    // The start of the clip picks the first action not before the in point. Index 0, at 2 s, is
    // passed over and does not run late.
    EXPECT_EQ(d.nextActionIndex(), 1);
    // Movie time 5 + 4.9 = 9.9 s, just short of the first action.
    d.itemPositionHasChanged(clips[0], 4.9);
    EXPECT_TRUE(actions.runs.empty());
    // Movie time 10.04 s is past both 10 and 10.02, yet one action runs. The second waits for the
    // next tick and is not lost.
    d.itemPositionHasChanged(clips[0], 5.04);
    EXPECT_EQ(actions.runs, Strings{"first(p1)"});
    d.itemPositionHasChanged(clips[0], 5.08);
    EXPECT_EQ(actions.runs, (Strings{"first(p1)", "second(p2)"}));
    // No action is left in this airing, so later ticks have nothing to run.
    EXPECT_EQ(d.nextActionIndex(), -1);
    d.itemPositionHasChanged(clips[0], 6);
    EXPECT_EQ(actions.runs.size(), 2u);
    const Strings all = messages();
    // MANUAL START comes earlier in the log, so the two newest lines are compared.
    EXPECT_EQ(Strings(all.end() - 2, all.end()), (Strings{"ACTION|first|p1", "ACTION|second|p2"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Executing action: first"), 1);
}

// The file is rewritten when the position has moved more than 5 s past the last one written,
// counting from 0 at the start, or when it lies before it. It can thus lag behind the real
// position by up to about 5 s.
TEST_F(Playback, TheRestartFileFollowsFiveSecondStepsAndGoingBack) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {200, 200});
    const QString file = d.positionCacheFilePath();
    d.startPlayback(0, 0, false, false);
    d.itemHasStartedPlayingBack(clips[0]);
    struct Tick {
        int clip;
        double position;
        double written;  // position in the file after the tick, -1 none yet
    };
    // 10.1 is 5 s after the 5.1 in the file and is not enough; 10.2 is. On the change to clip 1
    // the position falls from 100 to 0.5 and is written at once, so the file does not go on naming
    // clip 0. From there 5.4 is 4.9 s further and 5.6 is 5.1 s further.
    const Tick ticks[] = {{0, 1, -1},    {0, 4.9, -1},  {0, 5.1, 5.1},  {0, 9, 5.1},
                          {0, 10.1, 5.1}, {0, 10.2, 10.2}, {0, 100, 100}, {1, 0.5, 0.5},
                          {1, 5.4, 0.5},  {1, 5.6, 5.6}};
    for (const Tick& t : ticks) {
        // Reports the start of clip 1 once, at the first row of the table that uses it; afterwards
        // the current index is 1 and the condition no longer holds.
        if (t.clip == 1 && d.currentItemIndex() == 0) d.itemHasStartedPlayingBack(clips[1]);
        d.itemPositionHasChanged(clips[static_cast<std::size_t>(t.clip)], t.position);
        const std::optional<RestartPosition> read = readRestartPositionFile(file);
        // Before the first write the file must not exist at all, which is stricter than finding no
        // usable position in it.
        if (t.written < 0) {
            EXPECT_FALSE(QFileInfo::exists(file)) << t.position;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << t.position;
        EXPECT_EQ(read->itemIndex, t.clip) << t.position;
        EXPECT_DOUBLE_EQ(read->itemPosition, t.written) << t.position;
        EXPECT_EQ(read->path, QString::fromStdString(folder + "/Morning.vpls"));
    }
    // A second reader looks at the key names and value types, which the typed read above does not
    // show: the index has to be an integer and the position a real number.
    EXPECT_EQ(readWithPlistlib(file),
              "dict:Path=str:" + folder + "/Morning.vpls;ItemIndex=int:1;ItemPosition=float:5.6");
    EXPECT_EQ(QFileInfo(file).dir().path(), QString::fromStdString(folder + "/cache"));
}

TEST_F(Playback, TheRestartFileIsErasedOnStopAndAtTheEndAndOnlyThisDocumentsFile) {
    CVideoPlaylistDocument& d = open();
    CVideoPlaylistDocument& other = open("Other");
    auto clips = fill(d, {60});
    fill(other, {60});
    // Gives the other document a file of its own without playing it, so that the erasing below has
    // something it must leave alone.
    other.saveCurrentRestartItemIndex(0, 7);
    d.startPlayback(0, 0, false, false);
    // 6 s is past the first 5 s step, so this one tick is enough to write the file.
    onAir(clips[0], 6);
    ASSERT_TRUE(QFileInfo::exists(d.positionCacheFilePath()));
    d.stopButtonPushed();
    EXPECT_FALSE(QFileInfo::exists(d.positionCacheFilePath()));

    onAir(clips[0], 12);  // the stop takes effect at the engine's pace: written again meanwhile
    ASSERT_TRUE(QFileInfo::exists(d.positionCacheFilePath()));
    // Erasing on the button alone would leave the file written by the tick above; the end of the
    // track erases it again.
    offAir();
    EXPECT_FALSE(QFileInfo::exists(d.positionCacheFilePath()));
    EXPECT_TRUE(QFileInfo::exists(other.positionCacheFilePath()));

    // An untitled playlist writes the empty dictionary.
    platform::document::Document* untitled = documents->openUntitledDocument();
    // The cast to a reference throws if the new document is of another type, so the test fails
    // here and not on a null pointer.
    auto& u = dynamic_cast<CVideoPlaylistDocument&>(*untitled);
    u.saveCurrentRestartItemIndex(0, 9);
    EXPECT_EQ(readWithPlistlib(u.positionCacheFilePath()), "dict:");
}

// ---------------------------------------------------------------- when a start is logged

TEST_F(Playback, ACuedClipIsLoggedWhenItPlaysAndNotBefore) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 10});
    d.pauseButtonPushed();  // cue row 0
    ASSERT_EQ(player->status(), kVideoPlayerStatusCued);
    onAir(clips[0], 0);  // the engine shows the cued clip's first frame
    // A position above 0 alone does not log the clip while it is cued; it must also be playing.
    onAir(clips[0], 0.001);
    EXPECT_EQ(messages(), (Strings{"CUEING ITEM", "MANUAL START|Morning"}));
    EXPECT_EQ(d.status(), kDocumentPausedOrCued);
    d.playButtonPushed();  // plays the cued clip
    ASSERT_EQ(player->status(), kVideoPlayerStatusPlaying);
    // Playing the cued clip writes no second MANUAL START, as the cue has already written it. The
    // count stays at two until a frame goes out.
    EXPECT_EQ(messages().size(), 2u);
    onAir(clips[0], 0.04);
    EXPECT_EQ(messages(), (Strings{"CUEING ITEM", "MANUAL START|Morning", "CLIP START|a"}));
    // Later ticks of the same airing add no further CLIP START.
    onAir(clips[0], 0.08);
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(Playback, ACuedClipThatNeverPlaysWritesNoClipStart) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 10});
    d.pauseButtonPushed();
    onAir(clips[0], 0);
    // The third argument asks for a cue. Clip 0 is replaced while still cued, and clip 1 is then
    // stopped while cued, which covers both ways of leaving a cue without playing.
    d.startPlayback(1, 0, true, false);  // cue another clip instead
    onAir(clips[1], 0);
    player->stop();
    offAir();
    const Strings all = messages();
    // rfind with position 0 can match only at the beginning of the line, which makes it a prefix
    // test.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("CLIP START", 0) == 0; }),
              0);
}

// CLIP START stands for a frame on the output: an airing that played and put out none (the
// engine named it but counted no output time) writes a problem line naming the clip instead.
TEST_F(Playback, AClipIsLoggedOnceItsFirstFrameIsOutAndAnAiringWithoutFramesIsAProblem) {
    // The ticks are a function and not a list because one case also checks the log between two of
    // them.
    struct Case {
        const char* what;
        std::function<void(std::vector<CPlaylistItemPtr>&)> air;
        Strings lines;  // after MANUAL START
    };
    // Declared ahead of the table because the first case captures it by reference. The loop sets
    // it before the ticks run, so the lambda sees the current case's count and not 0.
    std::size_t before = 0;
    // A tick at 0 stands for an airing the engine names without output time, and 0.04 for one with
    // a frame out. A clip without frames is judged when its airing ends, by the next clip or by
    // the stop of the track, so its problem line comes before the next CLIP START.
    const Case cases[] = {
        {"first frame out on the second tick",
         [&](auto& c) {
             onAir(c[0], 0);
             EXPECT_EQ(messages().size(), before + 1);
             onAir(c[0], 0.04);
         },
         {"CLIP START|a"}},
        {"no frame, then the next clip plays",
         [&](auto& c) {
             onAir(c[0], 0);
             onAir(c[0], 0);
             onAir(c[1], 0.04);
         },
         {"!CLIP NOT ON AIR|a", "CLIP START|b"}},
        {"no frame, then the track stops",
         [&](auto& c) {
             onAir(c[0], 0);
             offAir();
         },
         {"!CLIP NOT ON AIR|a"}},
        {"frames out, then the track stops", [&](auto& c) {
             onAir(c[0], 0.04);
             onAir(c[0], 0.08);
             offAir();
         },
         {"CLIP START|a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlaylistDocument& d = open(c.what);
        auto clips = fill(d, {10, 10});
        d.setChain(true);
        before = messages().size();
        d.playButtonPushed();
        c.air(clips);
        // The document is opened under the case's name, and MANUAL START carries that name.
        Strings expected{std::string("MANUAL START|") + c.what};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        const Strings all = messages();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()), expected);
        // Some cases leave a clip on air, so the player is stopped and the track dropped before
        // the document goes.
        player->stop();
        offAir();
        documents->closeDocument(&d);
    }
}

TEST_F(Playback, AScheduledStartIsLoggedAndPostedAtEachStartOfTheFirstClip) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 10});
    // Loading marks clip 0 as the start of a playlist. That mark is what later gives a SCHEDULED
    // START, although nobody pressed play.
    ASSERT_TRUE(d.loadAsNextPlaylist());
    EXPECT_TRUE(d.isLoadedAsNext());
    EXPECT_TRUE(clips[0]->isStartingAPlaylist());
    // The scheduler's playlist begins without this document having started it; without chain its
    // duration is then the clip on air's.
    d.itemHasStartedPlayingBack(clips[0]);
    EXPECT_DOUBLE_EQ(d.playlistDuration(), 10);
    d.itemHasReachedOutput(clips[0]);
    // 2.5 s of the 10 s clip gives 0.25. With both clips counted it would be 0.125.
    d.itemPositionHasChanged(clips[0], 2.5);
    EXPECT_FLOAT_EQ(d.playbackDisplay().playlistProgress, 0.25f);
    d.itemHasFinishedPlayingBack(clips[0]);
    d.itemHasStartedPlayingBack(clips[1]);
    d.itemHasReachedOutput(clips[1]);
    d.itemHasFinishedPlayingBack(clips[1]);
    // Clip 0 still carries its mark the second time round, so a second SCHEDULED START and a
    // second notification are due; clip 1 has no mark and gives a CLIP START alone.
    d.itemHasStartedPlayingBack(clips[0]);  // looped
    d.itemHasReachedOutput(clips[0]);
    EXPECT_EQ(messages(), (Strings{"SCHEDULED START|Morning", "CLIP START|a", "CLIP START|b",
                                   "SCHEDULED START|Morning", "CLIP START|a"}));
    EXPECT_EQ(posted, (Strings{"PlaylistDocumentStarted", "PlaylistDocumentStarted"}));
    // Clearing has to reach the controller too, or it would still hold the clip as the next item
    // to play.
    d.clearLoadedAsNextPlaylist();
    EXPECT_FALSE(d.isLoadedAsNext());
    EXPECT_EQ(player->loadedNextItem(), nullptr);

    // Without a video device nothing is loaded, and the first clip starts no playlist.
    player->endVideoOutput();
    CVideoPlaylistDocument& other = open("Other");
    auto others = fill(other, {10});
    EXPECT_FALSE(other.loadAsNextPlaylist());
    EXPECT_FALSE(others[0]->isStartingAPlaylist());
    // The device is already gone here, so the log line shows that an empty playlist is reported as
    // such even then.
    CVideoPlaylistDocument& empty = open("Empty");
    EXPECT_FALSE(empty.loadAsNextPlaylist());
    EXPECT_EQ(lines.back(), "empty playlist array");
}

// A clip whose file went away after it was loaded is skipped by the next-clip search, marked
// offline and logged once as a missing clip, as one added without its file is.
TEST_F(Playback, AClipWhoseFileWentAwayIsSkippedMarkedOfflineAndLogged) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 10, 10});
    d.setChain(true);
    // The new path names a file that does not exist, but setting it checks nothing: the asserts
    // below confirm that the clip still counts as valid and online, so it is the search that has
    // to notice.
    clips[1]->setPath(QString::fromStdString(folder + "/gone since.mov"));
    ASSERT_FALSE(clips[1]->path().isEmpty());
    ASSERT_TRUE(clips[1]->isValid());
    ASSERT_FALSE(clips[1]->isOffline());
    const std::size_t before = messages().size();
    // Asked twice before any events run, so that a second search finding the same missing file
    // would show up as a second log line.
    EXPECT_EQ(d.nextItem(clips[0].get(), false, false), clips[2]);
    EXPECT_EQ(d.nextItem(clips[0].get(), false, false), clips[2]);
    // The search skips the clip at once, but the offline mark arrives through the event loop.
    // Events are run until it is set, with a limit so that a mark that never comes fails the test
    // instead of hanging it.
    playouttest::runEventsUntil([&] { return clips[1]->isOffline(); }, 5);
    EXPECT_TRUE(clips[1]->isOffline());
    const Strings all = messages();
    // Positions in the log count from 1, so row 1 is reported as position 2.
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()),
              (Strings{"!MISSING CLIP AT POSITION 2|b"}));
    EXPECT_EQ(d.nextItem(clips[0].get(), false, false), clips[2]);

    // Asked to start directly, a clip whose file went away is marked and logged the same way,
    // and nothing starts.
    clips[2]->setPath(QString::fromStdString(folder + "/gone too.mov"));
    ASSERT_FALSE(clips[2]->isOffline());
    // Unlike the search, a direct start marks the clip before it returns; no events are run ahead
    // of the checks.
    d.startPlayback(2, 0, false, false);
    EXPECT_TRUE(clips[2]->isOffline());
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    EXPECT_EQ(messages().back(), "!MISSING CLIP AT POSITION 3|c");
}

// With a looping clip the same object is reported as started again, so the document cannot tell
// airings apart by comparing clips. The finished and started reports must reset its logging and
// its place in the action list.
TEST_F(Playback, AClipThatFollowsItselfIsANewAiring) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {30}, kClipEndLoop);
    auto action = [](double time) {
        platform::plist::Dictionary a;
        a.set("Action Name", "cue");
        a.set("Action Time", time);
        a.set("Action Parameter", "");
        return platform::plist::Value(std::move(a));
    };
    clips[0]->setActions({action(1)});
    d.startPlayback(0, 0, false, false);
    // The reports come in the order started, on output, positions, finished. The action at 1 s
    // falls between the ticks at 0.5 and 1.5, and so is due once in each round.
    for (int airing = 0; airing < 2; ++airing) {
        d.itemHasStartedPlayingBack(clips[0]);
        d.itemHasReachedOutput(clips[0]);
        d.itemPositionHasChanged(clips[0], 0.5);
        d.itemPositionHasChanged(clips[0], 1.5);
        d.itemPositionHasChanged(clips[0], 29.9);
        d.itemHasFinishedPlayingBack(clips[0]);
    }
    // The start was asked for once and is logged once, while CLIP START and the action come back
    // with each airing.
    EXPECT_EQ(messages(), (Strings{"MANUAL START|Morning", "CLIP START|a", "CLIP START|a"}));
    EXPECT_EQ(actions.runs, (Strings{"cue()", "cue()"}));
}

TEST_F(Playback, TheLogoAndTheMetadataJoinTheClipStart) {
    set("Log_logo_in_as_run_logs", true);
    set("Log_metadata_in_as_run_logs", true);
    set("Logos Folder Path", "/logos");
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10});
    clips[0]->setShouldOverlayLogo(true);
    // The log names the logo by its file name alone: the folders and the extension are dropped,
    // leaving bug.
    clips[0]->setOverlayLogoPath(QStringLiteral("/logos/station/bug.png"));
    platform::plist::Dictionary metadata;
    metadata.set("Show", "News");
    clips[0]->setMetadata(metadata);
    d.startPlayback(0, 0, false, false);
    d.itemHasStartedPlayingBack(clips[0]);
    // The line is written when the clip reaches the output, so the logo and the metadata must be
    // set on it before then.
    d.itemHasReachedOutput(clips[0]);
    EXPECT_EQ(messages().back(), "CLIP START|a|bug|Show=News");
}

// ---------------------------------------------------------------- timecode auto-start

TEST_F(Playback, TheTimecodeStartsTheEnclosingClipOnAJumpAndEachClipInItsFirstSecond) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {100, 100, 100, 100});
    const double starts[] = {1000, 1100, 1200, 900};  // the last starts before clip 0: never by the second rule
    for (std::size_t i = 0; i < 4; ++i) clips[i]->setStartTimeCode(starts[i]);
    d.setTimeCodeStart(true);
    EXPECT_TRUE(d.isAutoStartRunning());
    // Setting start timecodes and turning the mode on do not count as a change to the document.
    EXPECT_FALSE(d.isEdited());

    // Sets the clock, runs the timer by hand and returns the current row with that clip's offset.
    // With no current item the index is -1, and the max then reads clip 0 instead of indexing out
    // of range.
    auto tick = [&](double t) {
        timecode.now = t;
        d.autoStartTimer();
        return std::make_pair(d.currentItemIndex(), clips[static_cast<std::size_t>(std::max(0, d.currentItemIndex()))]->startOffset());
    };
    // The first tick is a jump from 0: the clip that holds the time, at its offset.
    EXPECT_EQ(tick(1050), std::make_pair(0, 50.0));
    // A jump of 10 s forward, into the next clip.
    EXPECT_EQ(tick(1050.5).first, 0);
    // 44.5 s after the last tick is a jump even within the same clip: clip 0 starts again at 1095
    // - 1000 = 95 s.
    EXPECT_EQ(tick(1095), std::make_pair(0, 95.0));
    EXPECT_EQ(tick(1105), std::make_pair(1, 5.0));
    // Ticks of 0.04 s: clip 2 starts in [1200, 1201), once the current clip is before it.
    EXPECT_EQ(tick(1105.04).first, 1);
    // This tick is still a jump and stays inside clip 1. It brings the clock close to 1200, so
    // that the following ticks are short steps and clip 2 is started by its first second and not
    // by a jump.
    timecode.now = 1199.2, d.autoStartTimer();
    timecode.now = 1199.96, d.autoStartTimer();
    EXPECT_EQ(d.currentItemIndex(), 1);
    EXPECT_EQ(tick(1200.0), std::make_pair(2, 0.0));
    EXPECT_EQ(tick(1200.04), std::make_pair(2, 0.0));  // after the current one only

    // The offset preference is in frames.
    set("Time Code Offset", 25);
    d.stopAutoStartMode();
    EXPECT_FALSE(d.isAutoStartRunning());
    // 25 frames make 1 s here, so 1051 counts as 1050 and gives clip 0 at 50 s. The timer function
    // is called directly and works although the mode's own timer has been stopped.
    EXPECT_EQ(tick(1051).first, 0);
    EXPECT_DOUBLE_EQ(clips[0]->startOffset(), 50);
}
