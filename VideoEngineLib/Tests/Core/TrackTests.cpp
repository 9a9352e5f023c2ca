// Tracks: group building, the clip pull, the data-source queue, releases, failed clips and the
// force switch, on the fake kit.
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OS_Debug.h"
#include "cSynchronizer.h"

using namespace enginetest;
using Entries = std::vector<std::string>;

namespace {

// Fixture that gives each test a fresh movie with one output and a fake application answering the
// URL callbacks. A test builds its tracks, hands the application a playlist and starts with Play
// or a direct GetNextURL. It then ends the reading of the queued sources by hand, or lets the
// reader thread do it, and compares the recorded calls, queues and releases.
class Tracks : public ::testing::Test {
protected:
    void SetUp() override {
        gLog_Progress_On = true;
        movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, FakeApplication::ErrorProc());
        output = new FakeOutputNode(&log, "Out");
        output->readyOnPlay = true;
        movie->AddOutput(output);
    }
    void TearDown() override {
        // The reader walks the movie's tracks, so it is joined before the movie's reference is
        // dropped.
        StopReader();
        cBasicClass::Detach(movie);
        gLog_Progress_On = false;
    }

    // What the C interface does for OS_Movie_AddTrack: make, link both ways, register.
    FakeTrack* Add(int32_t kind, const std::string& name, FakeTrack* synchronizedWith) {
        auto* track = new FakeTrack(&log, movie, kind, name, FakeApplication::NextURLProc(),
                                    FakeApplication::ReleasedURLProc(), nullptr);
        // One link to one member is enough to join the whole group: the order test below links
        // each track only to the first and still finds every other member listed.
        if (synchronizedWith != nullptr) {
            EXPECT_EQ(track->AddSynchronizedTrack(synchronizedWith), 0);
            EXPECT_EQ(synchronizedWith->AddSynchronizedTrack(track), 0);
        }
        EXPECT_EQ(movie->AddTrack(track), 0);
        // Kept in the order of adding, which is also the order in which a pull asks the tracks.
        // The pointers carry no reference of their own, so they are used only while the movie
        // lives.
        tracks.push_back(track);
        return track;
    }
    // The controller's group: video, captions, two audio pairs, logo.
    void BuildGroup(bool withNodes = false) {
        // Video comes first with no partner, because the four others name it as the track they
        // link to.
        video = Add(0, "Video", nullptr);
        captions = Add(3, "Captions", video);
        audio1 = Add(2, "Audio1", video);
        audio2 = Add(2, "Audio2", video);
        logo = Add(1, "Logo", video);
        // Nodes are made only once the group is complete. The tests that ask for them wait for
        // clips to be released or decoders to run out without simulating the playing themselves.
        if (withNodes)
            for (auto* t : tracks) t->CreateTrackNode(nullptr);
    }
    // Makes clip0.mov, clip1.mov and so on. With the shared pair, video and audio1 use one source
    // and a pull makes four callbacks instead of five. The current audio1 pointer is copied into
    // each clip, so BuildGroup has to run first.
    std::vector<FakeClip> Clips(int n, bool sharedFirstPair = true) {
        std::vector<FakeClip> clips;
        for (int i = 0; i < n; ++i) {
            FakeClip clip;
            clip.path = "clip" + std::to_string(i) + ".mov";
            if (sharedFirstPair) clip.sharedTrack = audio1;
            clips.push_back(clip);
        }
        return clips;
    }
    // A reader: reads and closes every source once each of its used types has been opened.
    void StartReader() {
        // Set before the thread starts, or its loop could see false and end at once.
        readerRunning = true;
        reader = std::thread([this] {
            while (readerRunning.load()) {
                // The vector is walked without a lock, so no track may be added while the reader
                // runs.
                for (auto* track : tracks)
                    for (auto* source : track->QueuedAttached()) {
                        // A shared source is opened once as audio and once as video by two tracks.
                        // Closing it after the first opening would end it before the second track
                        // had its turn.
                        bool allOpen = true;
                        for (uint8_t t : {uint8_t(0), uint8_t(1)})
                            if (source->isUsingTrackType(t) && !source->isTrackOpen(t)) allOpen = false;
                        // The exchange lets one visit claim the source. A shared source turns up
                        // under two tracks, and a read one stays queued for later sweeps until it
                        // has played.
                        if (allOpen && !source->readTaken.exchange(true)) source->SimulateReadAndClose();
                        // Gives back the reference that came with the attached list; it kept the
                        // source alive even if its track released it during the sweep.
                        cBasicClass::Detach(source);
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void StopReader() {
        readerRunning = false;
        // The joinable test makes a second call harmless: some tests stop the reader themselves
        // and TearDown does it again.
        if (reader.joinable()) reader.join();
    }
    // Counts the release callbacks recorded for one clip. Each track releases for itself, so a
    // clip played by the full group ends at 5 even though video and audio1 share a source.
    int ReleasedCount(int clip) const {
        const auto released = app.Released();
        return static_cast<int>(std::count(released.begin(), released.end(), clip));
    }

    LogCapture logs;
    // Declared before the application, which keeps its address: members are built in this order
    // and destroyed in reverse.
    CallLog log;
    FakeApplication app{&log};
    cOSMovie_Class* movie = nullptr;
    FakeOutputNode* output = nullptr;
    std::vector<FakeTrack*> tracks;
    FakeTrack* video = nullptr;
    FakeTrack* captions = nullptr;
    FakeTrack* audio1 = nullptr;
    FakeTrack* audio2 = nullptr;
    FakeTrack* logo = nullptr;
    std::atomic<bool> readerRunning{false};
    // Must be joined before the fixture is destroyed, since destroying a joinable std::thread ends
    // the process.
    std::thread reader;
};

}  // namespace

TEST_F(Tracks, TheVideoTrackLeadsTheGroupWhateverTheOrder) {
    // Each order holds exactly one video track (kind 0), placed first, second, last and fourth. In
    // {1, 2, 0} the group already has two members when video arrives, so the lead has to pass to
    // it.
    const std::vector<std::vector<int32_t>> orders = {{0, 3, 2, 2, 1}, {2, 0, 1, 3}, {1, 2, 0}, {3, 1, 2, 0, 2}};
    for (const auto& order : orders) {
        auto* local = new cOSMovie_Class(6, 1, 2, 0, 0, 0, 0, 0, nullptr);
        std::vector<FakeTrack*> group;
        FakeTrack* first = nullptr;
        FakeTrack* videoTrack = nullptr;
        for (int32_t kind : order) {
            auto* t = new FakeTrack(&log, local, kind, "K" + std::to_string(kind), nullptr, nullptr, nullptr);
            // Later tracks are linked to the first one only; that they also learn of each other is
            // what the member count below proves.
            if (first != nullptr) {
                ASSERT_EQ(t->AddSynchronizedTrack(first), 0);
                ASSERT_EQ(first->AddSynchronizedTrack(t), 0);
            } else {
                first = t;
            }
            if (kind == 0) videoTrack = t;
            local->AddTrack(t);
            group.push_back(t);
        }
        for (auto* t : group) {
            EXPECT_EQ(t->getURLMaster(), videoTrack);
            EXPECT_EQ(t->getClockMaster(), videoTrack);
            // The list ends at the first null, so the index reached is its length: 4 for the order
            // with five tracks. A member listed twice or missing would change it.
            int members = 0;
            while (t->getSynchronizedTrack(members) != nullptr) ++members;
            EXPECT_EQ(members, static_cast<int>(group.size()) - 1) << "every other member once";
        }
        // Adding a track to itself is answered with 0, like a success, and not with an error.
        EXPECT_EQ(group[0]->AddSynchronizedTrack(group[0]), 0);
        EXPECT_EQ(group[0]->AddSynchronizedTrack(group[1]), 0) << "a member already listed is ignored";
        EXPECT_EQ(videoTrack->countsForTheStart(), true);
        cBasicClass::Detach(local);
    }
}

TEST_F(Tracks, OnePullAsksEveryTrackInOrderAndSharesTheFirstAudioPair) {
    BuildGroup();
    app.SetPlaylist(Clips(3));
    movie->GetNextURL(video);
    EXPECT_EQ(log.Matching("next:"), (Entries{"next:Video", "next:Captions", "next:Audio2", "next:Logo"}))
        << "the shared first audio pair is not asked";
    // Asserted, not merely expected, because the lines below index the first element of each
    // queue.
    for (auto* t : tracks) ASSERT_EQ(t->Queued().size(), 1u) << t->Name();
    FakeDataSource* shared = video->Queued()[0];
    EXPECT_EQ(audio1->Queued()[0], shared);
    EXPECT_NE(audio2->Queued()[0], shared);
    EXPECT_TRUE(shared->isUsingTrackType(0) && shared->isUsingTrackType(1));
    // Taken while the source is alive. The synchroniser belongs to the movie's own set, so it can
    // still be examined after Stop has released the source.
    cSynchronizer* synchronizer = shared->getSynchronizer();
    for (auto* t : tracks) EXPECT_EQ(t->Queued()[0]->getSynchronizer(), synchronizer) << "one synchroniser per clip";
    // Entries are counted by track and not by source: four sources, one of them entered for both
    // video and audio1, make five.
    EXPECT_EQ(synchronizer->getAddedCount(), 5);
    EXPECT_EQ(synchronizer->getClockMasterIndex(), video->getPosition());
    EXPECT_EQ(shared->GetClipReference(), FakeApplication::ReferenceFor(0));
    EXPECT_STREQ(shared->getPath(), "clip0.mov");

    // Each track that took the clip releases it once: the shared source twice in all.
    movie->Stop();
    EXPECT_EQ(ReleasedCount(0), 5);
    EXPECT_TRUE(synchronizer->isFree());
}

// No playlist is set, so the very first callback comes back empty. Video is asked first, and its
// empty answer spares the others the question and marks all five as having no more URLs.
TEST_F(Tracks, AnEmptyFirstPullEndsTheWholeGroupAndQueuesNothing) {
    BuildGroup();
    movie->GetNextURL(video);
    EXPECT_EQ(log.Matching("next:"), (Entries{"next:Video"}));
    for (auto* t : tracks) {
        EXPECT_TRUE(t->hasNoMoreURLs()) << t->Name();
        EXPECT_TRUE(t->Queued().empty());
    }
    // Pulling again must not reach the application: the call count stays at 1 and the log line is
    // still written once for both pulls.
    movie->GetNextURL(video);
    EXPECT_FALSE(video->NextDataSourceToOpen(false));
    EXPECT_EQ(app.NextCalls(), 1) << "no further pull until a force switch or a new start";
    EXPECT_EQ(logs.CountDebug("*** Video GetNextDataSource: no more URL's ***"), 1);
}

// A follower's empty answer ends the group's list: the other tracks keep the clip of that pull
// and nobody is marked yet, so the group pulls again once the clip is read; that pull asks no
// one and ends every track.
TEST_F(Tracks, AFollowersEmptyAnswerEndsTheGroupAtItsNextPull) {
    BuildGroup();
    auto clips = Clips(3);
    // Only captions gets the empty answer; the clip itself is still there for the tracks asked
    // before and after it.
    clips[0].emptyFor = {"Captions"};
    app.SetPlaylist(clips);
    ASSERT_EQ(movie->Play(false), 0);
    // Video, captions, audio2 and logo make four calls; audio1 takes the video's source without
    // being asked.
    EXPECT_EQ(app.NextCalls(), 4) << "the follower is asked once";
    EXPECT_TRUE(captions->Queued().empty());
    for (auto* t : tracks) EXPECT_FALSE(t->hasNoMoreURLs()) << t->Name() << ": still pulling";
    std::vector<FakeDataSource*> firsts;
    for (auto* t : {video, audio1, audio2, logo}) {
        ASSERT_EQ(t->Queued().size(), 1u) << t->Name();
        // Collects each source once. Video and audio1 share one, so four tracks give three sources
        // and none is closed twice.
        if (std::find(firsts.begin(), firsts.end(), t->Queued()[0]) == firsts.end()) firsts.push_back(t->Queued()[0]);
    }
    // Closing the last of them sets off the group's next pull within the call, which is why the
    // counts can be checked straight afterwards.
    for (auto* source : firsts) source->SimulateReadAndClose();
    EXPECT_EQ(app.NextCalls(), 4) << "the pull after the clip is read asks no callback";
    for (auto* t : tracks) {
        EXPECT_TRUE(t->hasNoMoreURLs()) << t->Name();
        // Reading to the end does not take a clip out of the queue; it stays there until it has
        // been played.
        EXPECT_EQ(t->Queued().size(), t == captions ? 0u : 1u) << t->Name() << " keeps its clip to play";
    }
}

TEST_F(Tracks, TheNextPullWaitsUntilEveryTrackClosedItsClip) {
    BuildGroup();
    app.SetPlaylist(Clips(3));
    ASSERT_EQ(movie->Play(false), 0);
    EXPECT_EQ(app.NextCalls(), 4) << "one pull at the start";
    // Each track counts its own opening, so the shared source is opened twice: 2 video and 3 audio
    // openings make 5 on 4 sources.
    for (auto* t : tracks) EXPECT_EQ(t->getOpenedCount(), 1) << t->Name();
    EXPECT_EQ(log.Count("source.clip0.mov.OpenTrack(1)"), 2) << "video and logo";
    EXPECT_EQ(log.Count("source.clip0.mov.OpenTrack(0)"), 3) << "audio1 (shared), audio2, captions";

    std::vector<FakeDataSource*> firsts;
    // Five tracks give four distinct sources, as audio1 finds the video's source already
    // collected.
    for (auto* t : tracks)
        if (std::find(firsts.begin(), firsts.end(), t->Queued()[0]) == firsts.end()) firsts.push_back(t->Queued()[0]);
    ASSERT_EQ(firsts.size(), 4u);
    // Closes all but the last source. After each one the call count has to stay at 4, which shows
    // that the pull waits for the whole group and not for the video track alone.
    for (size_t i = 0; i + 1 < firsts.size(); ++i) {
        firsts[i]->SimulateReadAndClose();
        EXPECT_EQ(app.NextCalls(), 4) << "a track still has its clip open";
    }
    firsts.back()->SimulateReadAndClose();
    // Four calls from the start plus four for clip1.
    EXPECT_EQ(app.NextCalls(), 8) << "the last close pulls the next clip";
    // Clip0 has been read but not played, so it stays queued in front of clip1.
    for (auto* t : tracks) EXPECT_EQ(t->Queued().size(), 2u);
    EXPECT_EQ(log.Count("source.clip1.mov.OpenTrack(1)"), 2) << "and opens it at once";
}

// Runs the whole chain with real hand-over between threads: the reader ends the reading, the nodes
// play the sources and the releases are recorded, with no step driven by the test.
TEST_F(Tracks, AFakeApplicationFeedsTheGroupClipAfterClip) {
    BuildGroup(true);
    // Twice the six sources a track's queue can take, so the queues have to empty and fill again
    // during the run.
    const int clips = 12;
    app.SetPlaylist(Clips(clips));
    StartReader();
    ASSERT_EQ(movie->Play(false), 0);
    // The last clip's fifth release is the latest event of the playlist, so waiting for it covers
    // all the clips before it.
    EXPECT_TRUE(WaitUntil([&] { return ReleasedCount(clips - 1) == 5; }, 20.0)) << "every clip played and released";
    EXPECT_TRUE(WaitUntil([&] { return video->isDecompressorStopped(); }, 5.0));
    StopReader();
    for (int i = 0; i < clips; ++i) EXPECT_EQ(ReleasedCount(i), 5) << "clip " << i;
    // Each track releases in order: at no time has a clip been released by more tracks than
    // the clip before it.
    std::map<int, int> seen;
    for (int clip : app.Released()) {
        // Counts are compared after each single release. With clip 3 released by two tracks so
        // far, a third release of clip 4 gives 3 against 2 and fails.
        ++seen[clip];
        if (clip > 0) {
            EXPECT_LE(seen[clip], seen[clip - 1]) << "clip " << clip << " released before " << clip - 1;
        }
    }
    movie->Stop();
    // After Stop no queue, node or synchroniser may still hold a source; one forgotten reference
    // would leave the count above 0.
    EXPECT_EQ(FakeDataSource::sLiving.load(), 0);
    for (uint32_t i = 0; i < movie->getSynchronizerCount(); ++i) EXPECT_TRUE(movie->getSynchronizer(i)->isFree());
}

// The call that marks a source's last end may notify the release thread before another call
// that marked an end at the same moment has returned: the pass then finds the source done but
// still being marked so, and looks again without waiting for another notification.
TEST_F(Tracks, ASourceStillBeingMarkedDoneAtTheReleasePassIsCollectedWithoutAnotherNotification) {
    // A lone video track with an unshared clip, so the release count can only reach 1 and no other
    // track's notification can wake the release thread.
    video = Add(0, "Video", nullptr);
    app.SetPlaylist(Clips(1, false));
    ASSERT_EQ(movie->Play(false), 0);
    FakeDataSource* source = video->Queued()[0];
    // Set before the source ends, so the release pass woken by that end already meets a source
    // that is still being marked.
    source->finishingLooks.store(2);
    source->SimulateReadAndClose();
    // Reading and playing both have to end before the source is finished. Nothing is notified
    // after this line, so the release must come from the pass looking again by itself.
    source->SimulatePlayThrough(kOS_TrackType_Video);
    EXPECT_TRUE(WaitUntil([&] { return ReleasedCount(0) == 1; }, 10.0));
    movie->Stop();
}

TEST_F(Tracks, AFailedClipIsStoppedOnTheWholeGroup) {
    BuildGroup();
    // Without the shared pair each of the five tracks has a source of its own, so the failure
    // below belongs to audio2 alone.
    app.SetPlaylist(Clips(2, false));
    ASSERT_EQ(movie->Play(false), 0);
    FakeDataSource* onVideo = video->Queued()[0];
    FakeDataSource* onLogo = logo->Queued()[0];
    audio2->Queued()[0]->SimulateReadFailure(-37108);
    // The release happens on another thread, hence the wait. It is asserted because the checks
    // that follow describe the state after it.
    ASSERT_TRUE(WaitUntil([&] { return audio2->getDeletedCount() == 1; })) << "the failed clip is released";
    // The others are asked to stop, not released at once: their sources still have to come to an
    // end on their own tracks.
    EXPECT_TRUE(WaitUntil([&] { return onVideo->Requested_StopReading(1) && onLogo->Requested_StopReading(1); }));
    EXPECT_EQ(ReleasedCount(0), 1) << "only the failed track has released it so far";
}

TEST_F(Tracks, AFailedClipThatMayBeIgnoredIsLostOnItsOwnTrackOnly) {
    BuildGroup();
    auto clips = Clips(2, false);
    // The one difference from the test before: the same failure now leaves the rest of the group
    // playing.
    clips[0].ignoreWhenWrong = true;
    app.SetPlaylist(clips);
    ASSERT_EQ(movie->Play(false), 0);
    FakeDataSource* onVideo = video->Queued()[0];
    captions->Queued()[0]->SimulateReadFailure(-37108);
    ASSERT_TRUE(WaitUntil([&] { return captions->getDeletedCount() == 1; }));
    // A stop that must not come cannot be waited for, so the test leaves it some time to show up
    // before checking that it did not.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(onVideo->Requested_StopReading(1));
}

TEST_F(Tracks, APullWithEverySynchroniserInUseWarns20015) {
    BuildGroup();
    app.SetPlaylist(Clips(1));
    std::vector<FakeDataSource*> holders;
    for (uint32_t i = 0; i < movie->getSynchronizerCount(); ++i) {
        auto* holder = new FakeDataSource(&log);
        // Each synchroniser is taken and given an entry, which keeps it from being free. Once the
        // loop ends the pull has none to choose from.
        movie->getSynchronizer(i)->TakeForNewClip();
        movie->getSynchronizer(i)->AddDataSource_NotReantrant(holder, 30, "Holder", true, false, 1);
        holders.push_back(holder);
    }
    movie->GetNextURL(video);
    // The synchroniser is looked for before the application is asked. Otherwise a clip would be
    // handed out with nowhere to put it and be lost from the playlist.
    EXPECT_EQ(app.NextCalls(), 0);
    for (auto* t : tracks) EXPECT_TRUE(t->Queued().empty());
    const auto errors = app.Errors();
    // One warning for the pull, not one for each of the five tracks, and it names no track because
    // the shortage is the movie's.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, -20015);
    EXPECT_EQ(errors[0].kind, kOS_Movie_ErrorType_Warning);
    EXPECT_FALSE(errors[0].hadTrack);
    EXPECT_EQ(errors[0].text,
              "We couldn't find any Synchronizer objects, that's weird but currently only tested with 3 synchronized "
              "tracks.\n");
    for (uint32_t i = 0; i < holders.size(); ++i) {
        // The index has to be the one the holder was added under. The entry is given up first,
        // then the test's own reference.
        movie->getSynchronizer(i)->ReleaseDataSource(holders[i], 30);
        cBasicClass::Detach(holders[i]);
    }
}

// A pull refused for want of a synchroniser is made again by the release thread as soon as one
// is freed, whichever thread frees it (here the test's, where a track node or the output would):
// with every queue empty nothing else would ever pull again.
TEST_F(Tracks, ARefusedPullIsMadeAgainWhenASynchroniserIsFreed) {
    BuildGroup();
    app.SetPlaylist(Clips(2));
    std::vector<FakeDataSource*> holders;
    for (uint32_t i = 0; i < movie->getSynchronizerCount(); ++i) {
        auto* holder = new FakeDataSource(&log);
        movie->getSynchronizer(i)->TakeForNewClip();
        movie->getSynchronizer(i)->AddDataSource_NotReantrant(holder, 30, "Holder", true, false, 1);
        holders.push_back(holder);
    }
    // Play still returns 0: a pull without a synchroniser is a warning and does not keep the movie
    // from starting.
    ASSERT_EQ(movie->Play(false), 0);
    ASSERT_FALSE(app.Errors().empty());
    // The number of warnings is left open, as the pull may be refused more than once; only their
    // kind is fixed.
    for (const auto& error : app.Errors()) EXPECT_EQ(error.id, -20015);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the release thread's own wake-ups pull nothing
    EXPECT_EQ(app.NextCalls(), 0);

    // Frees just one, from the middle of the set, so the new clip can be checked to have taken
    // exactly this one.
    movie->getSynchronizer(2)->ReleaseDataSource(holders[2], 30);
    EXPECT_TRUE(WaitUntil([&] { return app.NextCalls() == 4; })) << "the freed synchroniser is taken by a new pull";
    // The application hands the clip out before each track has queued it: wait for the queues.
    EXPECT_TRUE(WaitUntil([&] {
        for (auto* t : tracks)
            if (t->Queued().size() != 1u) return false;
        return true;
    })) << "every track queues the new pull's clip";
    // Repeats the waited condition track by track, so that a failure names the track.
    for (auto* t : tracks) EXPECT_EQ(t->Queued().size(), 1u) << t->Name();
    EXPECT_EQ(app.NextCalls(), 4) << "one pull, not more";
    // A failed expectation above does not end the test, so the queue is checked before its first
    // element is used.
    if (!video->Queued().empty()) {
        EXPECT_EQ(video->Queued()[0]->getSynchronizer(), movie->getSynchronizer(2));
    }
    movie->Stop();
    for (uint32_t i = 0; i < holders.size(); ++i) {
        // The holder at 2 has already left its synchroniser, which the new clip has used since.
        if (i != 2) movie->getSynchronizer(i)->ReleaseDataSource(holders[i], 30);
        cBasicClass::Detach(holders[i]);
    }
}

TEST_F(Tracks, AFullQueueDropsTheSourceWithABreakLine) {
    BuildGroup();
    // A starting value, so that only the sources made below count.
    const int living = FakeDataSource::sLiving.load();
    for (int i = 0; i < 7; ++i) {
        auto* source = new FakeDataSource(&log);
        video->AddDataSource(source, nullptr);
        // Drops the maker's reference. A queued source lives on through the queue's own, while the
        // seventh, which the queue refused, is destroyed here.
        cBasicClass::Detach(source);
    }
    EXPECT_EQ(video->getQueuedCount(), 6);
    EXPECT_EQ(FakeDataSource::sLiving.load(), living + 6) << "the dropped source is gone";
    EXPECT_EQ(logs.CountError("cTrack_Class::AddDataSource: The datasource queue is full"), 1);
    // A dropped source is not counted as added: 7 offered, 6 counted.
    EXPECT_EQ(video->getAddedCount(), 6);
    EXPECT_FALSE(video->CanStoreMoreURLs());
}

TEST_F(Tracks, ForceSwitchHoldsPullsBetweenItsTwoCallsAndMarksTheNewClip) {
    BuildGroup();
    app.SetPlaylist(Clips(3));
    ASSERT_EQ(movie->Play(false), 0);
    FakeDataSource* onAir = video->Queued()[0];
    onAir->State(1).outputStarted = true;  // on air on video and on the shared audio pair
    onAir->State(0).outputStarted = true;

    // Takes the URL lock and keeps it until ForceSwitch. Between the two calls no clip can slip in
    // ahead of the one meant for the switch.
    movie->StartForceSwitch(video);
    for (auto* t : tracks) EXPECT_EQ(t->getForceSwitchPending(), 1);
    std::atomic<bool> pulled{false};
    // The pull needs a thread of its own, since the lock belongs to the thread that prepared the
    // switch.
    std::thread other([&] {
        movie->GetNextURL(video);  // waits for the URL lock
        pulled = true;
    });
    // Leaves the other thread time to reach the lock. A pull that did not wait would set the flag
    // and raise the call count within it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(pulled.load()) << "no pull while the switch is prepared";
    EXPECT_EQ(app.NextCalls(), 4);

    EXPECT_EQ(movie->ForceSwitch(video, false), 0);
    // Only after the join is the waiting pull known to have returned, so the counts below include
    // whatever it did.
    other.join();
    EXPECT_TRUE(onAir->State(1).requestStopReading.load() == false) << "with false the clip on air keeps reading";
    FakeDataSource* next = nullptr;
    // Found by its path and not by its place, as the clip on air is still in the queue as well.
    for (auto* s : video->Queued())
        if (std::string(s->getPath()) == "clip1.mov") next = s;
    ASSERT_NE(next, nullptr) << "the next clip was pulled at once";
    EXPECT_TRUE(next->isStartedByForceSwitch());
    EXPECT_TRUE(next->getSynchronizer()->isForceSynchronization());
    for (auto* t : tracks) EXPECT_EQ(t->getForceSwitchPending(), 0);
    // 4 for the start and 4 for the switch. The thread that waited for the lock adds none, though
    // it got its turn too.
    EXPECT_EQ(app.NextCalls(), 8) << "one pull for the switch";
    EXPECT_EQ(logs.CountDebug("**** API End ForceSwitch Message ****"), 1);

    // With true every queued clip is asked to stop reading.
    movie->StartForceSwitch(video);
    movie->ForceSwitch(video, true);
    EXPECT_TRUE(onAir->Requested_StopReading(1));
}

TEST_F(Tracks, ForceSwitchAfterTheDecoderRanOutStopsAndPlaysAgain) {
    BuildGroup(true);
    ASSERT_EQ(movie->Play(false), 0);  // an empty playlist: the decoders run out at once
    ASSERT_TRUE(WaitUntil([&] { return video->isDecompressorStopped(); }));
    // Added only after the decoders have run out; added earlier, it would simply have been pulled
    // as the next clip.
    app.AppendClip(FakeClip{"late.mov", false, false, false, audio1, {}});
    movie->StartForceSwitch(video);
    // A stopped decoder would not take up a newly queued clip, so the movie is stopped and played
    // again, and the new start pulls late.mov.
    EXPECT_EQ(movie->ForceSwitch(video, true), 0);
    EXPECT_EQ(logs.CountDebug("**** We stopped decompressor so special force switch case. ****"), 1);
    EXPECT_TRUE(movie->isPlaying());
    // Exactly one: the restart must not pull the clip once for the switch and again for the play.
    ASSERT_EQ(video->Queued().size(), 1u);
    EXPECT_STREQ(video->Queued()[0]->getPath(), "late.mov");
    EXPECT_FALSE(video->isDecompressorStopped());
}

TEST_F(Tracks, GetInfoNamesTheClipOnAir) {
    BuildGroup();
    app.SetPlaylist(Clips(2));
    // Filled with values that would be wrong answers, so the check shows that GetInfo writes its
    // results even when nothing plays.
    bool playing = true;
    OS_Movie_ClipReference reference = FakeApplication::ReferenceFor(7);
    double time = 5;
    video->GetInfo(&playing, &reference, &time);
    EXPECT_FALSE(playing);
    EXPECT_EQ(reference, nullptr);

    ASSERT_EQ(movie->Play(false), 0);
    // No output has started yet, so the answer comes from the first unfinished clip in the queue.
    video->GetInfo(&playing, &reference, &time);
    EXPECT_TRUE(playing);
    EXPECT_EQ(reference, FakeApplication::ReferenceFor(0)) << "the first clip not yet finished";
    FakeDataSource* first = video->Queued()[0];
    first->State(1).outputStarted = true;
    // The reported time follows the media time put out by the clip on air: 2.5 added to nothing
    // gives 2.5.
    first->addToMediaOutputTime(1, 2.5);
    video->GetInfo(&playing, &reference, &time);
    EXPECT_EQ(reference, FakeApplication::ReferenceFor(0));
    EXPECT_DOUBLE_EQ(time, 2.5);
}

TEST(DataSource, FinishedOverUsedAndUnusedTypes) {
    CallLog log;
    struct Case {
        const char* what;
        bool audioUsed, audioOpen, audioDone;
        bool videoUsed, videoOpen, videoDone;
        bool finished;
    };
    // A type counts only when it is both used and opened. A source is finished when at least one
    // type counts and each that counts is done. With both used and neither opened nothing counts,
    // so it is unfinished; with audio unopened and video done, video alone decides.
    const Case cases[] = {
        {"video only, done", false, false, false, true, true, true, true},
        {"video only, not done", false, false, false, true, true, false, false},
        {"nothing opened", true, false, false, true, false, false, false},
        {"audio used but never opened is ignored", true, false, false, true, true, true, true},
        {"both open, audio still playing", true, true, false, true, true, true, false},
        {"both done", true, true, true, true, true, true, true},
        {"nothing used", false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto* s = new FakeDataSource(&log);
        auto set = [&](uint8_t t, bool used, bool open, bool done) {
            s->State(t).used = used;
            // Opening is recorded as the start of reading, and done means that reading,
            // decompressing and output have all ended; the table does not split the three.
            s->State(t).readingStarted = open;
            s->State(t).readingFinished = done;
            s->State(t).decompressingFinished = done;
            s->State(t).outputFinished = done;
        };
        set(0, c.audioUsed, c.audioOpen, c.audioDone);
        set(1, c.videoUsed, c.videoOpen, c.videoDone);
        EXPECT_EQ(s->isFinished(), c.finished) << c.what;
        cBasicClass::Detach(s);
    }
}

TEST(DataSource, FlagsOptionsAndIdentity) {
    CallLog log;
    auto* a = new FakeDataSource(&log);
    auto* b = new FakeDataSource(&log);
    // IDs are handed out one after another, so this holds only while no other source is made
    // between the two.
    EXPECT_EQ(b->getUniqueID(), a->getUniqueID() + 1);
    EXPECT_GE(a->getUniqueID(), 1);
    EXPECT_FLOAT_EQ(a->getVolume(), 1.0f);
    EXPECT_TRUE(a->isOutputSupported());

    a->setRequest_StopReading(0);
    EXPECT_TRUE(a->Requested_StopReading(1)) << "a stop of reading stops the whole source";

    auto* synchronizer = new cSynchronizer(nullptr);
    synchronizer->TakeForNewClip();
    a->setSynchronizer(synchronizer);
    auto* track = new FakeTrack(&log, nullptr, 0, "Video", nullptr, nullptr, nullptr);
    // The same position, 1, is used for the synchroniser's entry below, because the source finds
    // its entry through its track.
    track->setPosition(1);
    a->setTrack(1, track);
    synchronizer->AddDataSource_NotReantrant(a, 1, "Video", true, true, 1);
    // Nanoseconds: 10,000,000,000 are the 10.0 seconds expected as the start time.
    FakeHostClock::Install(10000000000ULL);
    a->setOutputStarted(1, false);
    FakeHostClock::AdvanceSeconds(3);
    // This second start comes at 13 seconds and must not overwrite the first.
    a->setOutputStarted(1, false);
    EXPECT_DOUBLE_EQ(synchronizer->getEntry(1)->startTime.load(), 10.0) << "the first start time stays";
    FakeHostClock::Uninstall();
    synchronizer->ReleaseDataSource(a, 1);
    a->State(1).used = false;  // already released from its synchroniser
    cBasicClass::Detach(track);

    a->setPath("/clips/one.mov");
    EXPECT_STREQ(a->getPath(), "/clips/one.mov");
    // Null clears the path and reads back as null, not as an empty string.
    a->setPath(nullptr);
    EXPECT_EQ(a->getPath(), nullptr);
    a->setReadError(-37108);
    a->setReadError(-1);
    EXPECT_EQ(a->getReadError(), -37108) << "the first error stays";
    a->SetClipReference(FakeApplication::ReferenceFor(123));
    EXPECT_EQ(a->GetClipReference(), FakeApplication::ReferenceFor(123));
    a->setVideoFieldOrder(kOS_Video_FieldOrder_AutomaticReversed);
    EXPECT_EQ(a->getVideoFieldOrder(), kOS_Video_FieldOrder_AutomaticReversed);
    cBasicClass::Detach(a);
    cBasicClass::Detach(b);
    cBasicClass::Detach(synchronizer);
}

TEST(ThreadSafeQueue, RingOrderReferencesAndTheEmptyError) {
    CallLog log;
    cThreadSafeQueue<cDataSource*> queue(3);
    EXPECT_EQ(queue.Capacity(), 3);
    bool threw = false;
    try {
        // Asking an empty queue for its head throws an engine error with code 33510; there is no
        // null return to test for.
        queue.Head();
    } catch (const OS_EngineError& error) {
        threw = error.code == 33510;
    }
    EXPECT_TRUE(threw);
    std::vector<FakeDataSource*> made;
    for (int round = 0; round < 4; ++round) {  // wraps around the ring
        auto* s = new FakeDataSource(&log);
        made.push_back(s);
        ASSERT_TRUE(queue.Add(s));
        // One reference is the test's, the other the queue's.
        EXPECT_EQ(s->GetReferenceCount(), 2);
        // Reached in rounds 2 and 3. The full queue refuses the extra Add, then its head leaves:
        // made[0] first, made[1] in the next round. Two are left, made[2] and made[3], with the
        // ring wrapped once.
        if (queue.Count() == 3) {
            EXPECT_FALSE(queue.Add(s));
            // RemoveHead passes the queue's reference to the caller, who has to drop it.
            cDataSource* head = queue.RemoveHead();
            cBasicClass::Detach(head);
        }
    }
    EXPECT_EQ(queue.Count(), 2);
    EXPECT_EQ(queue.GetAt(0), made[2]);
    EXPECT_EQ(queue.GetAt(1), made[3]);
    for (auto* s : made) cBasicClass::Detach(s);
}

TEST_F(Tracks, AStopInTheMiddleOfAForceSwitchGivesTheURLLockBack) {
    BuildGroup(true);
    app.SetPlaylist(Clips(4));
    StartReader();
    ASSERT_EQ(movie->Play(false), 0);
    // Leaves this thread holding the URL lock. The release thread may be waiting for it in a pull,
    // and Stop has to end that thread, so a lock kept here would block both.
    movie->StartForceSwitch(video);  // the controller never sends the second call
    EXPECT_EQ(movie->Stop(), 0) << "returns: the release thread's pull is not left waiting for the lock";
    StopReader();
    EXPECT_FALSE(movie->getURLLock()->IsOwnedByCaller());
    // Taking the lock from another thread shows that it is really free, which the owner check
    // alone does not.
    std::thread other([&] {
        cOS_MutexLocker lock(movie->getURLLock());
        EXPECT_TRUE(lock.DidLock());
    });
    other.join();
}

TEST(DataSource, MarksItselfFinishedOnlyWhenEveryUsedTypeIsDone) {
    CallLog log;
    auto* s = new FakeDataSource(&log);
    for (uint8_t t : {uint8_t(0), uint8_t(1)}) {
        s->State(t).used = true;
        s->State(t).readingStarted = true;
        // Reading is already over for both types, so only decompressing and output decide from
        // here on.
        s->State(t).readingFinished = true;
    }
    // Four marks are needed, two for each type. The flag may appear only with the last, whichever
    // type finishes first.
    s->setDecompressingFinished(1);
    EXPECT_FALSE(s->getFinishedFlag()) << "video decoded but not output";
    s->setOutputFinished(1);
    EXPECT_FALSE(s->getFinishedFlag()) << "audio still busy";
    s->setDecompressingFinished(0);
    s->setOutputFinished(0);
    EXPECT_TRUE(s->getFinishedFlag());
    EXPECT_TRUE(s->isFinished());
    // The source already carries its mark, so a later call reports false and the end cannot be
    // acted on twice.
    EXPECT_FALSE(s->FinishIfDone(0, nullptr)) << "marked once";
    cBasicClass::Detach(s);
}
