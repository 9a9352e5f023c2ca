// The engine callbacks of the playout controller on the scripted engine: the next clip each pull
// hands out for every state, end behaviour and playlist setting, the same clip to every audio
// pair with the lock counts, the resume offset of one airing, the logo choice, the error report,
// exceptions kept inside the callbacks, and the timer's reports of airings.
#include <gtest/gtest.h>

#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "CVideoPlayer.h"
#include "PlayoutCallbacks.h"
#include "QtTestApplication.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

using namespace playout;
using playouttest::RecordingDocument;
using playouttest::ScriptedEngine;
using playouttest::StandInClip;
using Strings = std::vector<std::string>;
using Clip = std::shared_ptr<StandInClip>;

namespace {

// The process id keeps test programs that run at the same time apart.
std::string testFolder() {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/callbacks-" +
                               std::to_string(::getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    return folder;
}

// Sets up preferences but no controller: each test calls built() after the settings it needs. The
// engine, the alerts and the first document belong to the fixture, so one test body can build
// several controllers over them.
class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        folder = testFolder();
        // A file named after the test, so that settings changed by one test do not reach another.
        defaults = std::make_unique<platform::defaults::Defaults>(
            "com.example.callback-tests",
            QString::fromStdString(folder + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                   ".plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Video Output Mode", "Mode A");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        playouttest::gCallbackProbe = nullptr;
    }
    void TearDown() override {
        // Cleared before the player goes away, and only if it points to this player, so that the
        // global never refers to a destroyed controller.
        if (gVideoPlayer == player.get()) gVideoPlayer = nullptr;
        player.reset();
        playouttest::gCallbackProbe = nullptr;
        setEngineErrorSystemLog(nullptr);
    }
    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    // A controller with the program's callbacks and its graph built for `pairs` audio pairs.
    CVideoPlayer& built(int pairs = 2) {
        // Takes the old controller down first, then has the engine give back the clips it still
        // holds, so the new one starts with no airing left over from before.
        if (gVideoPlayer == player.get()) gVideoPlayer = nullptr;
        player.reset();
        engine.releaseAll();
        player = std::make_unique<CVideoPlayer>(
            false, true,
            CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), *defaults, alerts,
                                   [this](const std::string& line) {
                                       // Callbacks may report from the engine's thread, as in the
                                       // thread test below, so the lines are added under a lock.
                                       std::lock_guard lock(linesLock);
                                       lines.push_back(line);
                                   }});
        EXPECT_TRUE(player->beginVideoOutputWithAudioTracks(pairs));
        // Drops what building the graph recorded; tests then count only their own calls and lines.
        engine.clearCalls();
        lines.clear();
        return *player;
    }
    Clip clip(const std::string& name, double in, double out, RecordingDocument* owner = nullptr) {
        auto c = std::make_shared<StandInClip>(name, "/media/" + name + ".mov", in, out);
        c->owner = owner != nullptr ? owner : &document;
        return c;
    }
    // The descriptions of the last pull for the track labelled `label`.
    ScriptedEngine::Description described(const std::string& label) {
        // Labels follow the order of the graph: t1 is the video, t2 the captions, t3 the first
        // audio pair, then one track per further pair and the logo last. With one pair the logo is
        // therefore t4, with two it is t5. A track that was not described gives a default
        // Description.
        for (const auto& d : engine.descriptions())
            if (d.track == label) return d;
        return {};
    }
    int count(const std::string& line) {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }

    std::string folder;
    ScriptedEngine engine;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    std::mutex linesLock;
    Strings lines;
    RecordingDocument document;
    std::unique_ptr<CVideoPlayer> player;
};

// Goes from the engine's reference back to the airing and its clip. "-" means that no airing
// belongs to the reference.
std::string nameOfReference(OS_Movie_ClipReference reference) {
    const PlayoutAiringPtr airing = PlayoutAiring::find(reference);
    return airing != nullptr ? playouttest::nameOf(airing->item.get()) : "-";
}

}  // namespace

// ---------------------------------------------------------------- the choice of the next clip

// The pull after clip "a" of the playlist a, b, c: what the reading clip's end behaviour, the
// playlist's cue and chain settings, a loaded next playlist and the player's state give.
TEST_F(Callbacks, EachStateEndBehaviourAndSettingGivesItsClipStopTypeAndInPoint) {
    struct Case {
        const char* what;
        bool stopped;
        int32_t mode;  // of "a"
        bool cue, chain, loadedNext;
        int32_t nextMode;  // of "b" and of the loaded clip "n"
        bool documentClosed;
        const char* clip;  // handed out, "-" for none
        // 1 is the hold. After "go to next" the cue setting gives it to b unless b's own mode is
        // kEndStop, and b's kEndHoldLastFrame gives it without cueing. A chained playlist goes on
        // with 0 even while cueing.
        int32_t stopType;
        double in;
        // Three words: the clip asked about, then "force" and "loop" for the two flags, with "-"
        // for a flag that is off. Going to the next clip sets force. A loaded next playlist turns
        // loop off, although loopSetting is on in all cases, so that this playlist can come to its
        // end.
        const char* asked;  // the document's nextItem call, "" for none
    } cases[] = {
        {"loop this clip", false, kEndLoopThisClip, false, false, false, 0, false, "a", 0, 1.0, ""},
        {"loop this clip, cueing", false, kEndLoopThisClip, true, false, false, 0, false, "a", 0, 1.0, ""},
        {"go to next", false, kEndGoToNextClip, false, false, false, 0, false, "b", 0, 2.0, "a force loop"},
        {"go to next, cueing", false, kEndGoToNextClip, true, false, false, 0, false, "b", 1, 2.0, "a force loop"},
        {"go to next, next holds", false, kEndGoToNextClip, false, false, false, kEndHoldLastFrame, false, "b", 1,
         2.0, "a force loop"},
        {"go to next, next stops, cueing", false, kEndGoToNextClip, true, false, false, kEndStop, false, "b", 0, 2.0,
         "a force loop"},
        {"go to next, next playlist loaded", false, kEndGoToNextClip, false, false, true, 0, false, "b", 0, 2.0,
         "a force -"},
        {"follow, chained", false, kEndFollowPlaylist, false, true, false, 0, false, "b", 0, 2.0, "a - loop"},
        {"follow, chained and cueing", false, kEndFollowPlaylist, true, true, false, 0, false, "b", 0, 2.0,
         "a - loop"},
        {"follow, chained, next playlist loaded", false, kEndFollowPlaylist, false, true, true, 0, false, "b", 0,
         2.0, "a - -"},
        {"follow, unchained", false, kEndFollowPlaylist, false, false, false, 0, false, "-", 0, 0, "a - loop"},
        {"follow, unchained, loaded next", false, kEndFollowPlaylist, false, false, true, 0, false, "n", 0, 0.25,
         "a - -"},
        {"follow, cueing", false, kEndFollowPlaylist, true, false, false, 0, false, "-", 0, 0, ""},
        {"follow, cueing, loaded next held", false, kEndFollowPlaylist, true, false, true, 0, false, "n", 1, 0.25,
         ""},
        {"follow, cueing, loaded next stops", false, kEndFollowPlaylist, true, false, true, kEndStop, false, "n", 0,
         0.25, ""},
        {"stop", false, kEndStop, false, true, false, 0, false, "-", 0, 0, ""},
        {"stop, loaded next", false, kEndStop, false, true, true, 0, false, "n", 0, 0.25, ""},
        {"hold last frame", false, kEndHoldLastFrame, false, true, false, 0, false, "-", 0, 0, ""},
        {"stopped player", true, kEndLoopThisClip, false, true, false, 0, false, "-", 0, 0, ""},
        {"stopped player, loaded next", true, kEndGoToNextClip, false, true, true, 0, false, "n", 0, 0.25, ""},
        {"closed document, loop", false, kEndLoopThisClip, false, true, false, 0, true, "-", 0, 0, ""},
        {"closed document, go to next", false, kEndGoToNextClip, false, true, false, 0, true, "-", 0, 0, ""},
    };
    // Every case gets a new controller and a cleared document, so no airing or recorded call
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        built(2);
        document.clear();
        auto a = clip("a", 1.0, 3.0), b = clip("b", 2.0, 4.0), cc = clip("c", 0.5, 5.0);
        RecordingDocument next;
        auto n = clip("n", 0.25, 2.0, &next);
        a->mode = c.mode;
        b->mode = n->mode = c.nextMode;
        document.playlist = {a, b, cc};
        document.cueSetting = c.cue;
        document.chainSetting = c.chain;
        document.loopSetting = true;
        // The starting clip is handed out first, with the playlist's cue setting as its hold.
        ASSERT_TRUE(player->startPlayingItem(a, false, false));
        EXPECT_EQ(described("t1").stopType,
                  c.mode == kEndHoldLastFrame || (c.cue && c.mode != kEndStop) ? 1 : 0);
        EXPECT_EQ(player->startingItem(), nullptr);
        // One lock for the video track and one for each of the two pairs.
        ASSERT_EQ(a->locks, 3);
        // The status changes only when the timer sees that the track no longer plays, so a tick is
        // needed here.
        if (c.stopped) {
            engine.trackPlaying = false;
            player->videoTimer();
            ASSERT_EQ(player->status(), kVideoPlayerStatusStopped);
        }
        if (c.loadedNext) {
            ASSERT_TRUE(player->loadNextItem(n));
        }
        // Stands for a document closed while its clip is on air: the clip is still held by the
        // engine but has nobody left to ask.
        if (c.documentClosed) a->owner = nullptr;
        // Drops the calls made by the start, so that the first entry of asked() below belongs to
        // the pull under test.
        document.clear();
        engine.clearCalls();

        engine.pullNow();
        const auto video = described("t1");
        EXPECT_EQ(nameOfReference(video.reference), c.clip);
        const std::string asked = document.asked().empty() ? "" : document.asked().front();
        EXPECT_EQ(asked, c.asked);
        // Null for "-". When a loops, the same clip is handed out a second time and its locks go
        // from 3 to 6, three for each airing.
        const Clip expected = std::string(c.clip) == "a" ? a : std::string(c.clip) == "b" ? b
                              : std::string(c.clip) == "n" ? n : nullptr;
        if (expected == nullptr) {
            // With nothing to hand out, the video track is told that no more follows and a keeps
            // just the locks of its first airing.
            EXPECT_TRUE(video.noMoreURLs);
            EXPECT_FALSE(video.hasPath);
            EXPECT_EQ(a->locks, 3);
            EXPECT_EQ(player->graph().gTrackCounter, 0);
            EXPECT_EQ(engine.descriptions().size(), 1u) << "the group ends with its leader";
        } else {
            EXPECT_EQ(video.path, "/media/" + std::string(c.clip) + ".mov");
            EXPECT_EQ(video.stopType, c.stopType);
            EXPECT_EQ(video.in, c.in);
            EXPECT_EQ(video.out, expected->out);
            // The video track and both pairs hold the airing; the captions and logo do not lock it.
            EXPECT_EQ(expected->locks, expected == a ? 6 : 3);
            EXPECT_EQ(player->currentlyReadingItem(), expected);
            EXPECT_EQ(described("t4").reference, video.reference) << "second pair";
            EXPECT_EQ(described("t4").in, c.in);
            // The captions and the logo follow a running player only.
            EXPECT_EQ(described("t2").reference, c.stopped ? nullptr : video.reference) << "captions";
            EXPECT_EQ(described("t5").reference, c.stopped ? nullptr : video.reference) << "logo";
        }
        // The loaded next clip is taken only when it is handed out.
        if (c.loadedNext) {
            // A loaded clip that was passed over stays loaded. In the case where b follows
            // although n is loaded, n must still be there for a later pull.
            EXPECT_EQ(player->loadedNextItem() == nullptr, expected == n);
        }
        engine.releaseAll();
        for (const Clip& k : {a, b, cc, n}) EXPECT_EQ(k->locks, 0) << k->name;
        // The clips and the next document are locals of this round, so the controller is taken
        // down before they go.
        player.reset();
    }
}

TEST_F(Callbacks, TheLastClipOfALoopingPlaylistIsFollowedByTheFirstValidOne) {
    built(1);
    auto a = clip("a", 0, 2), b = clip("b", 0, 2), c = clip("c", 0, 2);
    // Offline, so the wrap from c to the start of the playlist has to skip a and find b.
    a->offline = true;
    c->mode = kEndFollowPlaylist;
    document.playlist = {a, b, c};
    document.chainSetting = true;
    document.loopSetting = true;
    ASSERT_TRUE(player->startPlayingItem(c, false, false));
    engine.pullNow();
    EXPECT_EQ(nameOfReference(engine.descriptions().back().reference), "b");
    // A one-clip loop: the clip follows itself as a new airing.
    document.playlist = {b};
    b->mode = kEndFollowPlaylist;
    // Kept for comparison: the clip stays the same, so only a changed reference shows that the
    // loop made a new airing.
    const OS_Movie_ClipReference first = player->currentlyReadingAiring()->reference();
    engine.pullNow();
    const OS_Movie_ClipReference again = player->currentlyReadingAiring()->reference();
    EXPECT_EQ(nameOfReference(again), "b");
    EXPECT_NE(again, first);
}

// ---------------------------------------------------------------- audio pairs and lock counts

TEST_F(Callbacks, OnePullHandsEveryPairTheSameClipAndEveryReleaseUnlocksIt) {
    for (int pairs : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs");
        built(pairs);
        // The number of live airings is shared by the whole process, so the test compares
        // differences and not absolute counts.
        const size_t liveBefore = PlayoutAiring::liveCount();
        auto a = clip("a", 1.0, 3.0);
        ASSERT_TRUE(player->startPlayingItem(a, false, false));
        // The first request of a round picks the clip and every further pair is given that same
        // choice. With 8 pairs that is one "new" line and 7 "same" lines.
        EXPECT_EQ(count("**** Giving a new URL ****"), 1);
        EXPECT_EQ(count("**** Giving the same URL ****"), pairs - 1);
        EXPECT_EQ(a->locks, pairs + 1) << "the video track, and one queue per pair";
        EXPECT_EQ(player->graph().gTrackCounter, 0);
        // Every audio pair after the first gets its own sound track, from the same airing.
        const OS_Movie_ClipReference airing = described("t1").reference;
        // The first pair shares the video's description and so takes sound track 1 from t1; only
        // the further pairs are described separately.
        EXPECT_EQ(described("t1").sharedTrack, "t3");
        EXPECT_EQ(described("t1").audioIndex1, 1);
        for (int pair = 1; pair < pairs; ++pair) {
            // Pair 1 is the second pair: it sits on t4 and plays sound track 2.
            const auto d = described("t" + std::to_string(3 + pair));
            EXPECT_EQ(d.reference, airing) << pair;
            EXPECT_EQ(d.audioIndex1, pair + 1) << pair;
            EXPECT_TRUE(d.hasPath) << pair;
        }
        // One airing serves all pairs; more pairs add locks, not airings.
        EXPECT_EQ(PlayoutAiring::liveCount(), liveBefore + 1);

        engine.releaseAll();
        EXPECT_EQ(a->locks, 0);
        // Each lock is released separately and logged once, so 8 pairs give 9 lines.
        EXPECT_EQ(count("Released Movie URL: a"), pairs + 1);
        EXPECT_EQ(PlayoutAiring::liveCount(), liveBefore);
        // The clip is queued for redisplay when handed out and at each release.
        player->videoTimer();
        // The timer passes on what was queued: once for the hand-out and once for each of the
        // pairs + 1 releases, which makes 10 for 8 pairs.
        EXPECT_EQ(document.redraws(), pairs + 2);
        document.clear();
    }
}

TEST_F(Callbacks, ThePairsLanguagesChooseTheirSoundTracks) {
    set("Audio Outputs Languages", platform::plist::Array{platform::plist::Value(std::int64_t{-1}),
                                                          platform::plist::Value(std::int64_t{3}),
                                                          platform::plist::Value(std::int64_t{-1})});
    built(3);
    ASSERT_TRUE(player->startPlayingItem(clip("a", 0, 2), false, false));
    // A language of -1 gives a pair the sound track with its own number, here 1 for the first pair
    // and 3 for the third. The second pair asks for language 3 instead, with 0 as its second
    // choice.
    EXPECT_EQ(described("t1").audioIndex1, 1);
    EXPECT_EQ(described("t4").language1, 3);
    EXPECT_EQ(described("t4").language2, 0);
    EXPECT_EQ(described("t5").audioIndex1, 3);
    EXPECT_EQ(described("t5").language1, -1);
}

// A clip the engine holds outlives every other holder, and its document.
TEST_F(Callbacks, AClipTheEngineHoldsLivesUntilItsLastRelease) {
    built(2);
    // Watches the clip without keeping it alive, so that expired() shows when the last real holder
    // is gone.
    std::weak_ptr<StandInClip> watch;
    {
        auto a = clip("a", 0, 2);
        watch = a;
        ASSERT_TRUE(player->startPlayingItem(a, false, false));
        a->owner = nullptr;  // its document closed
    }
    // Removes the player's own hold on the clip, and the tick below removes the one in the
    // redisplay queue. After that only the engine's airing keeps the clip alive.
    player->setCurrentlyReadingItem(nullptr);
    player->videoTimer();  // drains the redisplay queue
    ASSERT_FALSE(watch.expired());
    // The video track holds one airing. Releasing it there takes one of the three locks and leaves
    // the two of the audio pairs.
    const auto held = engine.held("t1");
    ASSERT_EQ(held.size(), 1u);
    engine.release(held.front(), "t1");
    EXPECT_FALSE(watch.expired()) << "the first pair still holds it";
    EXPECT_EQ(watch.lock()->locks, 2);
    engine.releaseAll();
    // The last releases queued the clip for redisplay once more, so it lives until this tick has
    // emptied the queue.
    player->videoTimer();
    EXPECT_TRUE(watch.expired());
}

// ---------------------------------------------------------------- resuming

// A resumed start begins its first airing at the offset on every track, once: a clip that loops
// starts its later airings at the in point, and the timer counts each airing from its own start.
TEST_F(Callbacks, AResumedStartOffsetsOneAiringOnlyAndALoopIsANewAiring) {
    for (int pairs : {1, 2}) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs");
        built(pairs);
        document.clear();
        auto a = clip("a", 1.0, 9.0);
        a->mode = kEndLoopThisClip;
        // Counted from the in point: 1.0 + 2.0 makes the first airing start at 3.0 in the file.
        a->offset = 2.0;
        a->resuming = true;
        ASSERT_TRUE(player->startPlayingItem(a, false, true));
        for (const auto& d : engine.descriptions())
            if (d.hasPath && d.in != -1) {
                EXPECT_EQ(d.in, 3.0) << d.track;
            }
        // Both flags are gone as soon as the first airing has been handed out, so the offset
        // cannot reach the loop.
        EXPECT_FALSE(player->isResuming());
        EXPECT_FALSE(a->resuming);
        const OS_Movie_ClipReference first = described("t1").reference;

        engine.clearCalls();
        engine.pullNow();  // the loop
        for (const auto& d : engine.descriptions())
            if (d.hasPath && d.in != -1) {
                EXPECT_EQ(d.in, 1.0) << d.track;
            }
        const OS_Movie_ClipReference second = described("t1").reference;
        // Both airings show the same clip, so the reference is all the timer has to tell them
        // apart.
        EXPECT_NE(second, first);

        // These fields are what the scripted engine reports as on air; the timer acts on them and
        // not on what was pulled last.
        engine.trackPlaying = true;
        engine.trackReference = first;
        engine.trackTime = 0.5;
        player->videoTimer();
        engine.trackReference = second;
        engine.trackTime = 0.25;
        player->videoTimer();
        // Positions count from the in point. The first airing adds its offset, 0.5 + 2.0 = 2.5,
        // and the loop has none, so 0.25 stays 0.25. The change of reference gives the finish and
        // the new start.
        EXPECT_EQ(document.timeline(),
                  (Strings{"started a", "position 2.5", "finished a", "started a", "position 0.25"}));
        engine.releaseAll();
        EXPECT_EQ(a->locks, 0);
    }
}

// ---------------------------------------------------------------- captions and logo

TEST_F(Callbacks, CaptionsAndLogoFollowTheClipWithoutHoldingItOrTheStart) {
    built(1);
    auto a = clip("a", 1.0, 3.0);
    a->overlayLogo = true;
    a->logo = "/logos/station.png";
    ASSERT_TRUE(player->startPlayingItem(a, false, false));
    // With a single audio pair the logo is the fourth track.
    const auto video = described("t1"), captions = described("t2"), logo = described("t4");
    EXPECT_EQ(captions.reference, video.reference);
    EXPECT_EQ(captions.path, "/media/a.mov");
    EXPECT_EQ(captions.in, 1.0);
    EXPECT_EQ(captions.out, 3.0);
    // The captions come from the movie's own path, with the clip's in and out points. These two
    // flags keep a track that cannot be shown or is late from holding up the video.
    EXPECT_TRUE(captions.ignoreWhenWrong);
    EXPECT_TRUE(captions.dontWait);
    EXPECT_EQ(logo.reference, video.reference);
    EXPECT_EQ(logo.path, "/logos/station.png");
    EXPECT_TRUE(logo.ignoreWhenWrong);
    EXPECT_TRUE(logo.dontWait);
    // The engine does hold an airing for the captions, although that hold adds no lock to the
    // clip.
    EXPECT_EQ(engine.held("t2").size(), 1u);
    engine.releaseAll();
    EXPECT_EQ(a->locks, 0) << "the captions and logo release without unlocking";

    set("Wait For Logo", true);
    // The setting is changed on a controller that is already built, and the next start takes it
    // up.
    engine.clearCalls();
    ASSERT_TRUE(player->startPlayingItem(a, false, false));
    EXPECT_FALSE(described("t4").dontWait);
}

TEST_F(Callbacks, TheLogoIsTheFileNamedAfterTheMovieElseTheClipsOwn) {
    const std::string media = folder + "/logo-media";
    std::system(("rm -rf '" + media + "' && mkdir -p '" + media + "'").c_str());
    struct Case {
        const char* what;
        // The file has to sit in the movie's folder and carry its base name: for news.mov that is
        // news.png, news.tga or news.psd.
        const char* existing;  // a file beside the movie, "" for none
        bool overlay;
        const char* own;  // the clip's logo path
        std::string expected;
    } cases[] = {
        {"a png named after the movie", "news.png", true, "/logos/own.png", media + "/news.png"},
        {"a tga named after the movie", "news.tga", true, "/logos/own.png", media + "/news.tga"},
        {"a psd named after the movie", "news.psd", true, "", media + "/news.psd"},
        {"another extension is not looked for", "news.jpg", true, "/logos/own.png", "/logos/own.png"},
        {"none named after it", "", true, "/logos/own.png", "/logos/own.png"},
        {"none at all", "", true, "", ""},
        {"the clip overlays no logo", "news.png", false, "/logos/own.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the case before, which would otherwise still be found.
        std::system(("rm -f '" + media + "'/*").c_str());
        if (*c.existing) std::system(("touch '" + media + "/" + c.existing + "'").c_str());
        // No controller is needed: the choice rests on the clip and on the files beside its movie.
        StandInClip news("news", media + "/news.mov");
        news.overlayLogo = c.overlay;
        news.logo = c.own;
        EXPECT_EQ(logoPathForClip(news).toStdString(), c.expected);
    }
    // Both png and tga: png is looked for first.
    std::system(("touch '" + media + "/news.tga' '" + media + "/news.png'").c_str());
    StandInClip news("news", media + "/news.mov");
    news.overlayLogo = true;
    EXPECT_EQ(logoPathForClip(news).toStdString(), media + "/news.png");
}

// ---------------------------------------------------------------- errors and exceptions

namespace {

// Globals, because the system log hook is a plain function pointer and can carry no test object.
std::vector<std::string> gSystemLines;
std::vector<int> gSystemPriorities;

void recordSystemLog(int priority, const char* format, va_list arguments) {
    // Larger than the longest message below, which has 701 characters, so a cut in the recorded
    // text could only come from the callback.
    char line[2048];
    std::vsnprintf(line, sizeof line, format, arguments);
    gSystemLines.push_back(line);
    gSystemPriorities.push_back(priority);
}

// Declared separately to carry the format attribute, which has the compiler check the arguments
// from the sixth on against the format in the fifth.
void report(OS_Movie_ErrorMsgProc proc, OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay,
            const char* format, ...) __attribute__((format(printf, 5, 6)));
void report(OS_Movie_ErrorMsgProc proc, OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay,
            const char* format, ...) {
    va_list arguments;
    // The callback takes a va_list as the engine would pass it, so the variable arguments are
    // packed here. The pointer arguments are null.
    va_start(arguments, format);
    proc(nullptr, nullptr, nullptr, kind, id, delay, format, arguments);
    va_end(arguments);
}

}  // namespace

TEST_F(Callbacks, EngineErrorsAreLoggedWithTheRestartLineForLongDelays) {
    built(1);
    // The report below carries null pointers only, so the controller is made known through the
    // global; TearDown clears it again.
    gVideoPlayer = player.get();
    setEngineErrorSystemLog(&recordSystemLog);
    const OS_Movie_ErrorMsgProc proc = playoutEngineCallbacks().myOS_Movie_ErrorMsg;
    const std::string restart6 =
        "#### !!@#@!#@#!#!#@!@# --------------ENGINE REQUIRES A RESTART----------- (expected delay is 6.000000) "
        "ErrorID= -20100  !@#@!#@#!#!#@!@#";
    const std::string restartId =
        "#### !!@#@!#@#!#!#@!@# --------------ENGINE REQUIRES A RESTART----------- (expected delay is 0.000000) "
        "ErrorID= -99999  !@#@!#@#!#!#@!@#";
    // Kind 0 is logged as an error with exclamation marks and kind 1 as a warning. A delay of 5.0
    // adds no restart line and 6.0 does, while the id -99999 adds it even with a delay of 0.
    struct Case {
        OS_Movie_ErrorType kind;
        OS_Movie_Error_ID id;
        double delay;
        Strings engineLines;
    } cases[] = {
        {0, -20100, 5.0, {"#### !! OS_Movie reports Error: -20100, clip 7 of /m/a.mov !! ####"}},
        {0, -20100, 6.0, {"#### !! OS_Movie reports Error: -20100, clip 7 of /m/a.mov !! ####", restart6}},
        {1, -99999, 0.0, {"#### OS_Movie reports Warning: -99999, clip 7 of /m/a.mov ####", restartId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        engine.clearCalls();
        gSystemLines.clear();
        report(proc, c.kind, c.id, c.delay, "clip %d of %s", 7, "/m/a.mov");
        EXPECT_EQ(engine.debugLines(), c.engineLines);
        EXPECT_EQ(gSystemLines, Strings{"clip 7 of /m/a.mov"}) << "the arguments read a second time";
        EXPECT_EQ(gSystemPriorities.back(), LOG_INFO);
    }
    // A message longer than the buffer is cut to it in the engine's log; the system log has it whole.
    engine.clearCalls();
    gSystemLines.clear();
    // 700 characters and the "!" make 701. The engine's log gets the first 511, and the "!" shows
    // that the system log has the text to its end.
    const std::string longText(700, 'x');
    report(proc, 1, -20001, 0.0, "%s!", longText.c_str());
    ASSERT_EQ(engine.debugLines().size(), 1u);
    EXPECT_EQ(engine.debugLines()[0], "#### OS_Movie reports Warning: -20001, " + std::string(511, 'x') + " ####");
    ASSERT_EQ(gSystemLines.size(), 1u);
    EXPECT_EQ(gSystemLines[0], longText + "!");
    EXPECT_TRUE(player->status() == kVideoPlayerStatusStopped && alerts.alerts().empty()) << "only logged";
}

namespace {

// Throws from path() only once the flag is set.
struct ThrowingClip : StandInClip {
    using StandInClip::StandInClip;
    bool throwsInPath = false;
    QString path() const override {
        if (throwsInPath) throw std::runtime_error("no path today");
        return StandInClip::path();
    }
};

// Throws when asked for the next clip. Starting a clip does not ask for one, so the failure comes
// with the pull after it.
struct ThrowingDocument : RecordingDocument {
    PlayoutClipPtr nextPlayoutItem(const PlayoutClip*, bool, bool) const override {
        throw std::logic_error("playlist gone");
    }
};

}  // namespace

TEST_F(Callbacks, AnExceptionInsideACallbackIsLoggedWithItsNameAndGoesNoFurther) {
    built(1);
    const size_t live = PlayoutAiring::liveCount();
    auto a = std::make_shared<ThrowingClip>("a", "/media/a.mov", 0, 2);
    a->owner = &document;
    a->throwsInPath = true;
    // The start itself still succeeds: the exception ends inside the callback and shows only in
    // the log line and the incomplete description.
    ASSERT_TRUE(player->startPlayingItem(a, false, false));
    EXPECT_EQ(count("myOS_Movie_GetNextURL: exception caught: no path today"), 1);
    EXPECT_FALSE(described("t1").hasPath) << "the description as far as it was filled";
    EXPECT_EQ(a->locks, 0) << "nothing of the clip was locked";
    // The airing made for the failed request must not stay behind.
    EXPECT_EQ(PlayoutAiring::liveCount(), live);

    ThrowingDocument throwing;
    auto b = clip("b", 0, 2, &throwing);
    b->mode = kEndGoToNextClip;
    ASSERT_TRUE(player->startPlayingItem(b, false, false));
    // Clears the lines of the start, so that the count is for the pull alone.
    lines.clear();
    engine.pullNow();
    EXPECT_EQ(count("myOS_Movie_GetNextURL: exception caught: playlist gone"), 1);
}

// ---------------------------------------------------------------- the timer

TEST_F(Callbacks, TheTimerReportsFinishedEndedStartedThenThePosition) {
    built(1);
    // Both documents write to one list, which makes the order of calls between them visible as
    // well as the order within each.
    struct Shared : RecordingDocument {
        std::string name;
        Strings* log = nullptr;
        void itemHasStartedPlayingBack(const PlayoutClipPtr& item) override {
            log->push_back(name + " started " + playouttest::nameOf(item.get()));
        }
        void itemHasFinishedPlayingBack(const PlayoutClipPtr& item) override {
            log->push_back(name + " finished " + playouttest::nameOf(item.get()));
        }
        void playbackHasFinished() override { log->push_back(name + " ended"); }
        void itemPositionHasChanged(const PlayoutClipPtr&, double position) override {
            // Four characters of the six-decimal text: 0.250000 becomes 0.25.
            log->push_back(name + " position " + std::to_string(position).substr(0, 4));
        }
    };
    Strings log;
    Shared one, two;
    one.name = "one";
    two.name = "two";
    one.log = two.log = &log;
    auto a = clip("a", 0, 4, &one), b = clip("b", 0, 4, &one), c = clip("c", 0, 4, &two);
    a->mode = kEndGoToNextClip;
    one.playlist = {a, b};
    ASSERT_TRUE(player->startPlayingItem(a, false, false));
    // All three references are collected before anything plays, since the engine reads ahead of
    // what is on air. The ticks below then play them back in order.
    const OS_Movie_ClipReference ra = player->currentlyReadingAiring()->reference();
    engine.pullNow();
    const OS_Movie_ClipReference rb = player->currentlyReadingAiring()->reference();
    ASSERT_TRUE(player->loadNextItem(c));
    engine.pullNow();
    const OS_Movie_ClipReference rc = player->currentlyReadingAiring()->reference();
    ASSERT_EQ(nameOfReference(rc), "c");

    engine.trackPlaying = true;
    struct Tick {
        OS_Movie_ClipReference reference;
        // Each repeated tick has the same airing and time and must report nothing new.
        double time;
    } ticks[] = {{ra, 1.0}, {ra, 1.0}, {rb, 0.5}, {rb, 0.5}, {rc, 0.25}};
    for (const Tick& t : ticks) {
        engine.trackReference = t.reference;
        engine.trackTime = t.time;
        player->videoTimer();
    }
    // With nothing on air, this tick finishes the last clip, ends its playlist and stops the
    // player.
    engine.trackPlaying = false;
    engine.trackReference = nullptr;
    player->videoTimer();
    // Going from a to b stays in one playlist and gives no "ended". Going from b to c changes the
    // document, so the first is told that it ended before the second hears of its start.
    EXPECT_EQ(log, (Strings{"one started a", "one position 1.00", "one finished a", "one started b",
                            "one position 0.50", "one finished b", "one ended", "two started c", "two position 0.25",
                            "two finished c", "two ended"}));
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
}

// ---------------------------------------------------------------- threads

// Pulls and releases on an engine-like thread while the main thread starts, loads the next
// playlist and ticks the timer (its worth is under ThreadSanitizer): every lock count ends at 0.
TEST_F(Callbacks, PullsAndReleasesOnAnEngineThreadWhileTheMainThreadDrives) {
    built(2);
    std::vector<Clip> clips;
    for (int i = 0; i < 6; ++i) {
        clips.push_back(clip("c" + std::to_string(i), 0, 2));
        // Clips with an even number move on and those with an odd number loop, so both ways of
        // choosing run against the main thread's changes.
        clips.back()->mode = i % 2 == 0 ? kEndGoToNextClip : kEndLoopThisClip;
    }
    document.playlist = {clips.begin(), clips.end()};
    document.chainSetting = true;
    document.loopSetting = true;
    ASSERT_TRUE(player->startPlayingItem(clips[0], false, false));
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        while (!done) {
            engine.pullNow();
            // Gives back each airing the video track holds, on all its tracks, while the main
            // thread may be reading the same airing.
            for (const OS_Movie_ClipReference r : engine.held("t1")) engine.release(r);
        }
    });
    engine.trackPlaying = true;
    for (int i = 0; i < 300; ++i) {
        // This shared pointer keeps the airing alive while its reference is read, even if the
        // engine thread lets go of it meanwhile.
        const auto reading = player->currentlyReadingAiring();
        engine.trackReference = reading != nullptr ? reading->reference() : nullptr;
        engine.trackTime = i * 0.04;
        player->videoTimer();
        // Loads a clip on every tenth tick and withdraws the loaded one on every 25th, so a pull
        // can meet either state or the change between them.
        if (i % 10 == 0) player->loadNextItem(clips[static_cast<size_t>(i / 10 % 6)]);
        if (i % 25 == 0) player->setLoadedNextItem(nullptr);
        if (i % 40 == 0) document.cueSetting = !document.cueSetting;
    }
    done = true;
    // The thread must have ended before everything is released; a pull after that would lock a
    // clip again.
    engineThread.join();
    engine.releaseAll();
    for (const Clip& c : clips) EXPECT_EQ(c->locks, 0) << c->name;
}

// Starting the clip on air again (Previous after a second of it) is a new airing: the timer
// reports it finished and started again, and counts its position from the in point.
TEST_F(Callbacks, RestartingTheClipOnAirIsANewAiring) {
    built(1);
    auto a = clip("a", 1.0, 9.0);
    ASSERT_TRUE(player->startPlayingItem(a, false, false));
    engine.trackPlaying = true;
    // Puts the first airing on air. The engine keeps reporting this reference until the test
    // replaces it.
    engine.trackReference = player->currentlyReadingAiring()->reference();
    engine.trackTime = 2.0;
    player->videoTimer();
    ASSERT_TRUE(player->startPlayingItem(a, false, false));  // a force switch to the same clip
    EXPECT_TRUE(player->forceSwitchToSameItem());
    EXPECT_NE(player->currentlyReadingAiring()->reference(), engine.trackReference);
    engine.trackReference = player->currentlyReadingAiring()->reference();
    engine.trackTime = 0.04;
    player->videoTimer();
    // The restarted airing counts from its own beginning, so the position is 0.04 and does not go
    // on from 2.
    EXPECT_EQ(document.timeline(), (Strings{"started a", "position 2", "finished a", "started a", "position 0.04"}));
    // With one pair an airing takes two locks, video and sound, so two airings make 4.
    EXPECT_EQ(a->locks, 4) << "both airings are held until the engine lets go of them";
    engine.releaseAll();
    EXPECT_EQ(a->locks, 0);
}
