// The playlist document without a window: its settings, the index fix-ups of its editing
// primitives, durations, lookups and start times, the next-clip search, the close rules, and its
// side of playout over the controller on the scripted engine: what each transport action writes
// to the as-run log, the timer's reports, the counters, the timed actions, the restart-position
// file and the timecode auto-start.
#include "DocumentFixture.h"

#include <QFileInfo>

#include "RestartPositionFile.h"

using namespace playout;
using namespace documenttest;

// ---------------------------------------------------------------- settings and editing

TEST_F(DocumentTest, ANewDocumentTakesItsSettingsFromThePreferences) {
    set("Loop By Default", true);
    set("Chain By Default", true);
    set("Time Code Offset", 12);
    // The preferences are set before opening because the document takes its settings from them as
    // it opens.
    CVideoPlaylistDocument& d = open();
    EXPECT_TRUE(d.loop());
    EXPECT_TRUE(d.chain());
    EXPECT_FALSE(d.cue());
    EXPECT_TRUE(d.showThumbnails());
    EXPECT_EQ(d.currentItemIndex(), -1);
    EXPECT_EQ(d.leftCounterMode(), 1);
    EXPECT_EQ(d.rightCounterMode(), 1);
    EXPECT_FALSE(d.isEdited());
    EXPECT_TRUE(midi.clients.contains(&d));
    // The cache file is named after the document's own UUID, so two documents open at once never
    // share one.
    EXPECT_EQ(d.positionCacheFilePath(), QString::fromStdString(folder + "/cache/") + d.uuidString() + ".plist");
    // Each opening has a file of its own.
    CVideoPlaylistDocument& other = open("Evening");
    EXPECT_NE(other.uuidString(), d.uuidString());
    documents->closeDocument(&d);
    // Only the address of the closed document is compared here, so the check does not depend on
    // the object still existing.
    EXPECT_FALSE(midi.clients.contains(&d));
}

TEST_F(DocumentTest, TheTransportIsEnabledOnlyWithAVideoDeviceAndWhileNotLocked) {
    // Opened before the video device exists, so the first check sees the transport disabled for
    // want of a device and not because of the lock.
    CVideoPlaylistDocument& without = open("Without");
    EXPECT_FALSE(without.buttonsEnabled());
    withVideoDevice();
    CVideoPlaylistDocument& d = open();
    EXPECT_TRUE(d.buttonsEnabled());
    d.lockPlaybackCheckBoxHasChanged(true);
    EXPECT_TRUE(d.lockPlayback());
    EXPECT_FALSE(d.buttonsEnabled());
    d.setLockPlayback(true);  // unchanged: nothing
    d.lockPlaybackCheckBoxHasChanged(false);
    EXPECT_TRUE(d.buttonsEnabled());
}

// Runs one insertion or removal per row of the table on a fresh four-clip playlist and checks that
// the current index still points at the same clip. With row 2 current, inserting at row 2 pushes
// that clip to row 3, while inserting at row 3 leaves it where it is.
TEST_F(DocumentTest, InsertionsAndRemovalsKeepTheCurrentIndexOnItsClip) {
    struct Case {
        const char* what;
        int current;   // before
        bool insert;   // else remove
        int at;
        int expected;  // after
        int count;     // clips after
    };
    // The edge cases are the removals. Taking out the current last row 3 leaves three clips, so
    // the index drops to 2, the new last row. Removing row 9 of a four-clip list changes neither
    // the count nor the index.
    const Case cases[] = {
        {"insert before the current", 2, true, 0, 3, 5},
        {"insert at the current", 2, true, 2, 3, 5},
        {"insert after the current", 2, true, 3, 2, 5},
        {"insert with none current", -1, true, 0, -1, 5},
        {"remove before the current", 2, false, 0, 1, 3},
        {"remove the current: the next clip moves in", 2, false, 2, 2, 3},
        {"remove after the current", 1, false, 3, 1, 3},
        {"remove the current last row", 3, false, 3, 2, 3},
        {"remove outside the list", 1, false, 9, 1, 4},
    };
    withVideoDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlaylistDocument& d = open(c.what);
        auto clips = fill(d, {1, 2, 3, 4});
        // Starting playback is how a row becomes current here. The case with -1 skips it and so
        // keeps the index a new document has.
        if (c.current >= 0) {
            d.startPlayback(static_cast<int16_t>(c.current), 0, false, false);
            ASSERT_EQ(d.currentItemIndex(), c.current);
            engine.releaseAll();  // the engine has let go of the clip: it is no longer locked
        }
        if (c.insert)
            d.insertClip(clip("new", 5), c.at);
        else
            d.removeClipAtIndex(c.at);
        EXPECT_EQ(d.currentItemIndex(), c.expected);
        EXPECT_EQ(d.numberOfRowsInTableView(), c.count);
        // The count text shown by the view has to follow each edit, including a removal that did
        // nothing.
        EXPECT_EQ(view.count, QStringLiteral("%1 item(s) in list").arg(c.count));
        documents->closeDocument(&d);
    }
}

TEST_F(DocumentTest, ALockedClipIsNotRemovedAndAMissingFileIsLoggedAndOffline) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {1, 2});
    // A locked clip refuses removal without an error: the call returns and the row count stays at
    // 2 until the lock count is back to zero.
    clips[1]->incrementLockedCount();
    d.removeClipAtIndex(1);
    EXPECT_EQ(d.numberOfRowsInTableView(), 2);
    clips[1]->decrementLockedCount();
    d.removeClipAtIndex(1);
    EXPECT_EQ(d.numberOfRowsInTableView(), 1);

    auto missing = clip("gone.mov", 4);
    // Inserting a clip whose file does not exist still adds it to the playlist, but marks it
    // offline and writes an as-run line. Positions in that line count from 1, so row 1 is logged
    // as position 2.
    d.insertClip(missing, 1);
    EXPECT_TRUE(missing->isOffline());
    EXPECT_EQ(missing->clipDocument().get(), &d);
    set("Log_metadata_in_as_run_logs", true);
    // The metadata preference was turned on only after the first insertion, so just this clip's
    // line carries the pairs, appended as key=value in the order they were set.
    auto described = clip("gone too.mov", 4);
    platform::plist::Dictionary metadata;
    metadata.set("Show", "News");
    metadata.set("Episode", "2");
    described->setMetadata(metadata);
    d.insertClip(described, 0);
    EXPECT_EQ(asRunLines(), (Strings{"!Morning|MISSING CLIP AT POSITION 2|gone.mov",
                                     "!Morning|MISSING CLIP AT POSITION 1|gone too.mov|Show=News|Episode=2"}));
    EXPECT_TRUE(d.hasPlaylist());
}

TEST_F(DocumentTest, DurationsRemainingTimesAndStartTimes) {
    withVideoDevice();
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20, 30});
    // Without chaining the clips do not form one continuous run, so the playlist duration is 0;
    // with it, 10 + 20 + 30 gives 60.
    d.setChain(false);
    EXPECT_EQ(d.playlistDuration(), 0);
    d.setChain(true);
    EXPECT_EQ(d.playlistDuration(), 60);
    EXPECT_DOUBLE_EQ(clips[2]->startTimeInPlaylist(), 30);

    // Absolute start times: the clips from a row start now less the offset; those before it from
    // the playlist's start time.
    d.setAbsoluteStartTime(3600);
    timeOfDay = 40000;
    // Row 1 starts at 40000 - 5 = 39995 and row 2 follows after row 1's 20 seconds, at 40015. Row
    // 0 lies before the given row and keeps the playlist's own start of 3600.
    d.updateItemsStartTimesAtClipIndex(1, true, 5);
    EXPECT_DOUBLE_EQ(clips[0]->absoluteStartTimeInPlaylist(), 3600);
    EXPECT_DOUBLE_EQ(clips[1]->absoluteStartTimeInPlaylist(), 39995);
    EXPECT_DOUBLE_EQ(clips[2]->absoluteStartTimeInPlaylist(), 40015);

    EXPECT_EQ(d.remainingTime(), 0);  // stopped
    d.startPlayback(1, 0, false, false);
    // The playback reports are made by hand in place of the engine. At position 5 of the 20-second
    // clip 15 seconds are left, and the 30 of the last clip bring the total to 45.
    d.itemHasStartedPlayingBack(clips[1]);
    d.itemPositionHasChanged(clips[1], 5);
    EXPECT_DOUBLE_EQ(d.remainingTime(), 45);
    clips[2]->setIsOffline(true);
    EXPECT_DOUBLE_EQ(d.remainingTimeWithoutOfflineClip(), 15);
    // With the playing clip offline as well, taking its full 20 seconds off the remaining 15 would
    // give -5, hence the lower bound.
    clips[1]->setIsOffline(true);
    EXPECT_DOUBLE_EQ(d.remainingTimeWithoutOfflineClip(), 0);  // never below 0
}

TEST_F(DocumentTest, PositionLookupsAnswerNoForAnEmptyOrUnchainedPlaylist) {
    CVideoPlaylistDocument& d = open();
    int index = -1;
    double offset = -1;
    EXPECT_FALSE(d.findPositionInPlaylist(3, &index, &offset));
    EXPECT_EQ(lines, Strings{"No item to play in the playlist"});
    auto clips = fill(d, {10, 20});
    d.setChain(false);
    EXPECT_FALSE(d.findPositionInPlaylist(3, &index, &offset));
    d.setChain(true);
    // Position 10 is exactly where the first clip ends. The boundary belongs to the following
    // clip, so the answer is row 1 at offset 0.
    ASSERT_TRUE(d.findPositionInPlaylist(10, &index, &offset));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 0);
    clips[0]->setIsOffline(true);
    // Cleared so that the count below covers just this lookup, which must log the skipped clip
    // once.
    lines.clear();
    ASSERT_TRUE(d.findPositionInPlaylist(4, &index, &offset));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Item : \"a\" skipped because it is offline (for playlist with Name: \"" + folder +
                            "/Morning.vpls\"");
    // This lookup goes by each clip's own timecode range and not by its place in the playlist. The
    // clips are 10 and 20 long, so 25 lies beyond both, although chained end to end they would
    // cover it.
    EXPECT_EQ(d.findEnclosingClipIndex(25, &offset), -1);  // both start at timecode 0
}

// ---------------------------------------------------------------- the next clip

TEST_F(DocumentTest, TheNextClipFollowsForceChainLoopAndTheOfflineClips) {
    // Describes one search: the state of each row, the clip asked about, the document's chain and
    // loop settings, and the two flags passed to the call.
    struct Case {
        const char* what;
        std::string pattern;  // a row per clip: '.' plays, 'o' offline, 'i' invalid
        int row;              // of the clip asked about, -1 for a clip of no playlist
        bool force, chain, loopSetting, loopFlag;
        int expected;         // row answered, -1 none
    };
    // Going on to another row needs either chain or force, and wrapping past the end needs both
    // the loop setting and the loop flag. In ".oi." the search from row 0 passes rows 1 and 2 and
    // answers 3. In "o.o" it wraps all the way round and comes back to the asking row 1.
    const Case cases[] = {
        {"chain off and no force", "...", 0, false, false, true, true, -1},
        {"chain", "...", 0, false, true, false, false, 1},
        {"force without chain", "...", 1, true, false, false, false, 2},
        {"the last without loop", "...", 2, true, true, false, true, -1},
        {"the last, loop set but not asked", "...", 2, true, true, true, false, -1},
        {"the last, loop asked but not set", "...", 2, true, true, false, true, -1},
        {"the last looping", "...", 2, true, true, true, true, 0},
        {"offline and invalid skipped", ".oi.", 0, true, true, false, false, 3},
        {"looping past an offline clip 0", "o..", 2, true, true, true, true, 1},
        {"one clip looping is itself", ".", 0, true, true, true, true, 0},
        {"one clip not looping", ".", 0, true, true, false, true, -1},
        {"all offline", "ooo", 1, true, true, true, true, -1},
        {"only the asking clip plays", "o.o", 1, true, true, true, true, 1},
        {"a clip of no playlist", "...", -1, true, true, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlaylistDocument& d = open(c.what);
        // The fixture adds one clip per duration, so the pattern's length decides the number of
        // rows; the durations themselves play no part.
        std::vector<double> durations(c.pattern.size(), 1.0);
        auto clips = fill(d, durations);
        for (std::size_t i = 0; i < c.pattern.size(); ++i) {
            if (c.pattern[i] == 'o') clips[i]->setIsOffline(true);
            if (c.pattern[i] == 'i') {
                // A file that is no movie.
                const std::string path = folder + "/not a movie.mov";
                // Opening the temporary QFile for writing creates an empty file, which is closed
                // again when the temporary is destroyed at the end of the statement. The path
                // therefore exists but holds no movie.
                QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly);
                platform::plist::Dictionary invalid;
                invalid.set("File Path", path);
                clips[i]->loadSettingsFromDict(invalid);
                // Offline is cleared so that being invalid is the only reason left for the search
                // to skip this clip.
                clips[i]->setIsOffline(false);
            }
        }
        if (c.pattern.find('i') != std::string::npos) {
            // Guards the premise of the case: if the empty file counted as valid, the expected row
            // would no longer test the skipping of invalid clips.
            ASSERT_FALSE(clips[c.pattern.find('i')]->isValid());
        }
        d.setChain(c.chain);
        d.setLoop(c.loopSetting);
        auto stranger = clip("stranger", 1);
        const CPlaylistItemPtr asking = c.row >= 0 ? clips[static_cast<std::size_t>(c.row)] : stranger;
        const CPlaylistItemPtr next = d.nextItem(asking.get(), c.force, c.loopFlag);
        // Compares the pointers, so the answer must be the very clip of that row and not one that
        // merely looks like it.
        EXPECT_EQ(next.get(), c.expected >= 0 ? clips[static_cast<std::size_t>(c.expected)].get() : nullptr);
        documents->closeDocument(&d);
    }
}

TEST_F(DocumentTest, AClosedDocumentAnswersNoNextClipAndItsHeldClipsLiveOn) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {1, 2});
    d.setChain(true);
    // From here on the document answers no next clip, even with force and loop both asked for, and
    // its clips no longer point back to it.
    d.windowWillClose();
    EXPECT_EQ(d.nextItem(clips[0].get(), true, true), nullptr);
    EXPECT_EQ(clips[0]->document(), nullptr);
    documents->closeDocument(&d);
    // The test's own pointers keep the clips alive, so they can still be read after the document
    // has been closed.
    EXPECT_EQ(clips[1]->filename(), QStringLiteral("b"));
}

// ---------------------------------------------------------------- closing

TEST_F(DocumentTest, CloseRulesAskWhilePlayingAndRefuseWhileTheSchedulerUsesThePlaylist) {
    withVideoDevice();
    CVideoPlaylistDocument& d = open();
    fill(d, {5});
    // Nothing is playing, so the close is allowed without a question.
    EXPECT_TRUE(d.windowShouldClose());
    EXPECT_TRUE(alerts.alerts().empty());

    d.startPlayback(0, 0, false, false);
    // The answer is the index of the button and has to be queued before the call that raises the
    // alert.
    alerts.answerNext(0);  // "No"
    EXPECT_FALSE(d.windowShouldClose());
    EXPECT_TRUE(d.isPlaying());
    alerts.answerNext(1);  // "Stop Playback"
    EXPECT_TRUE(d.windowShouldClose());
    ASSERT_EQ(alerts.alerts().size(), 2u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Warning!"));
    EXPECT_EQ(alerts.alerts()[0].text,
              QStringLiteral("If you close this window, playback will stop!\nAre you sure you want to do this?"));
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Stop Playback")}));

    // Use by the scheduler is a plain refusal: the alert only informs and offers no way to close
    // anyway.
    d.setIsUsedByTheScheduler(true);
    EXPECT_FALSE(d.windowShouldClose());
    EXPECT_EQ(alerts.alerts().back().text,
              QStringLiteral("This playlist is currently used by the scheduler, it cannot be closed now!"));
    EXPECT_EQ(alerts.alerts().back().style, platform::alerts::AlertStyle::Informational);
}

TEST_F(DocumentTest, ARequestedCloseWaitsForSheetsAndLockedClipsEveryFiveSeconds) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {5, 5});
    // Filling the playlist marks it as edited, and an edited playlist would drop the close request
    // instead of waiting.
    d.setEdited(false);
    d.checkForCloseTimer();  // no request: nothing
    EXPECT_TRUE(lines.empty());

    d.requestClose();
    EXPECT_TRUE(d.isCheckForCloseTimerRunning());
    EXPECT_EQ(lines.back(), "Close has been requested for document: " + folder + "/Morning.vpls");
    d.setHasOpenSheet(true);
    view.childWindows = true;
    // The timer's check is called directly, so the test does not have to wait out the interval.
    d.checkForCloseTimer();
    EXPECT_EQ(lines.back(), "Playlist can't be closed because it has an open sheet.");
    d.setHasOpenSheet(false);
    view.childWindows = false;
    clips[1]->incrementLockedCount();
    // A blocked check leaves the request pending, so each further tick tries again and logs the
    // same reason. The index in this message counts from 0, unlike the positions in the as-run
    // log.
    for (int tick = 0; tick < 3; ++tick) {
        d.checkForCloseTimer();
        EXPECT_EQ(lines.back(), "Playlist can't be closed because clip at index 1 is locked");
    }
    EXPECT_TRUE(closed.empty());
    clips[1]->decrementLockedCount();
    d.checkForCloseTimer();
    EXPECT_FALSE(d.isCheckForCloseTimerRunning());
    // Pending events are run before the result is checked, so that a close left to the event loop
    // has taken place. The document must not be used after this point.
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, Strings{"Morning"});
    EXPECT_TRUE(documents->documents().isEmpty());
}

TEST_F(DocumentTest, AnEditedPlaylistIsNotClosedByARequest) {
    CVideoPlaylistDocument& d = open();
    fill(d, {5});
    ASSERT_TRUE(d.isEdited());
    d.requestClose();
    // Unlike a lock or an open sheet, unsaved changes end the request at the first check: the
    // timer stops and the request flag is cleared, so the playlist does not close later by
    // surprise.
    d.checkForCloseTimer();
    EXPECT_EQ(lines.back(), "The playlist 'Morning' could not be closed because has been modified");
    EXPECT_FALSE(d.isCheckForCloseTimerRunning());
    EXPECT_FALSE(d.closeHasBeenRequested());
    EXPECT_TRUE(closed.empty());
}
