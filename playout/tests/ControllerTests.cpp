// The playout controller on the scripted engine: the standards it registers, the graph it builds
// from the preferences, the transport by state, the lists of the preferences window, the timer's
// reports and the lock rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "CVideoPlayer.h"
#include "QtTestApplication.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

using namespace playout;
using playouttest::ScriptedEngine;
using playouttest::StandInClip;
using Strings = std::vector<std::string>;

namespace {

// The process id in the path keeps two runs of the test binary at the same time from sharing
// files, while repeated calls within one run give the same folder. CORVANE_TEST_TMP wins over the
// directory fixed at build time when it is set.
std::string testFolder() {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/controller-" +
                               std::to_string(::getpid());
    // With -p an existing folder is no error, which matters because SetUp comes through here
    // before each test of the run. The quotes let the path hold spaces.
    std::system(("mkdir -p '" + folder + "'").c_str());
    return folder;
}

// Fixture that wires one player to a scripted engine, a preferences file, recorded alerts and a
// recording document. Tests steer the engine's public fields and read back its call log. The
// player makes engine calls while it is destroyed, so it has to go before the engine: it is
// declared last and TearDown resets it explicitly.
class Controller : public ::testing::Test {
protected:
    // Writes the baseline preferences that kCreate, kVideoNode and expectedBuild spell out, so a
    // changed value here has to be changed there too. AlphaSupport is left unset on purpose of
    // those strings: its absence is what gives pf=1 key=-1. The plist is named after the running
    // test, so tests do not read each other's settings.
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        folder = testFolder();
        defaults = std::make_unique<platform::defaults::Defaults>(
            "com.example.controller-tests",
            QString::fromStdString(folder + "/" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Video Output Mode", "Mode A");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("VideoBuffer", 10.0);
        // The probe is a global that outlives a test and may hold a lambda over that test's
        // locals, so it is cleared here as well as in TearDown.
        playouttest::gCallbackProbe = nullptr;
    }
    void TearDown() override {
        player.reset();
        playouttest::gCallbackProbe = nullptr;
    }

    // Changes the preferences under a player that may already exist. Several tests rely on that:
    // the frame rate and Audio Cut tests set values after make() and expect the same player to see
    // them.
    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    // The new player is constructed before the assignment destroys the old one, so the old one's
    // closing calls land in the engine's log after the new one's registrations. Tests that compare
    // a whole call list therefore reset the player first, or clear the log after make().
    CVideoPlayer& make(bool hd = false, bool logo = true) {
        player = std::make_unique<CVideoPlayer>(
            hd, logo,
            CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), *defaults, alerts,
                                   [this](const std::string& line) { lines.push_back(line); }});
        return *player;
    }
    // A player with its graph built, the calls so far forgotten.
    CVideoPlayer& built(int pairs = 1, bool logo = true) {
        // Clearing both logs after the build means a test that starts from here compares just the
        // calls and lines of its own actions, without the registrations and the graph.
        make(false, logo);
        EXPECT_TRUE(player->beginVideoOutputWithAudioTracks(pairs));
        engine.clearCalls();
        lines.clear();
        return *player;
    }
    std::shared_ptr<StandInClip> clip(const std::string& name) {
        // In and out points of 1.0 and 3.0 are the figures the transport test expects to find in
        // the description handed to the engine. The fixture's document is set as owner because the
        // timer's reports go to the clip's owner.
        auto c = std::make_shared<StandInClip>(name, "/media/" + name + ".mov", 1.0, 3.0);
        c->owner = &document;
        return c;
    }
    // The reference of the airing the last pull began.
    OS_Movie_ClipReference lastAiring() {
        // Tests store this in engine.trackReference to play the engine's part: the next
        // videoTimer() then finds that airing on the output. It is null as long as no airing is
        // being read.
        const auto airing = player->currentlyReadingAiring();
        return airing != nullptr ? airing->reference() : nullptr;
    }
    // Brings the built player into `state` with clip "first".
    void reach(int32_t state) {
        // Expects a player fresh from built(), because Stopped is reached by doing nothing. Paused
        // goes through Playing first, and Cued comes from a start with the cue flag. The logs are
        // cleared at the end so that the way into the state does not show up in the test's own
        // calls.
        auto first = clip("first");
        if (state == kVideoPlayerStatusPlaying || state == kVideoPlayerStatusPaused) {
            ASSERT_TRUE(player->startPlayingItem(first, false, false));
        }
        if (state == kVideoPlayerStatusPaused) player->pause();
        if (state == kVideoPlayerStatusCued) {
            ASSERT_TRUE(player->startPlayingItem(first, true, false));
        }
        // A fatal assertion leaves just this helper, not the test that called it, so the state is
        // confirmed here where the failure is easiest to place.
        ASSERT_EQ(player->status(), state);
        engine.clearCalls();
        lines.clear();
    }

    std::string folder;
    // Shared by each player a test makes, so its fields such as trackPlaying and its log carry
    // over from one player to the next until the test resets them.
    ScriptedEngine engine;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    // Diagnostic lines the player sends through its Services callback. They are separate from
    // engine.debugLines(), which holds what was written to the engine's debug log.
    Strings lines;
    playouttest::RecordingDocument document;
    std::unique_ptr<CVideoPlayer> player;
};

// The calls of a build with `pairs` audio pairs, with or without the logo, on the scripted
// engine's labels: tracks t1 video, t2 captions, t3... audio, then the logo.
Strings expectedBuild(int pairs, bool logo, const std::string& folder, const std::string& create,
                      const std::string& videoNode) {
    // Labels are numbered in order of creation, so one call added or moved shifts the labels after
    // it. With two pairs and the logo the audio tracks are t3 and t4, the logo t5, the pairs'
    // nodes n2 to n5, the video n6, its output n7, the logo's node n8 and the compose node n9.
    Strings calls = {"Debug_Init 3.0a23 " + folder + "/Logs Kiro_LOG_ Kiro_ERR_ daily", "Movie_Create " + create,
                     "Movie_AddTrack type=0 sync=- unused=1 -> t1", "Movie_AddTrack type=3 sync=t1 unused=1 -> t2",
                     "Track_CreateNode t2 -> n1"};
    for (int j = 0; j < pairs; ++j)
        calls.push_back("Movie_AddTrack type=2 sync=t1 unused=1 -> t" + std::to_string(3 + j));
    // Counting starts at 2 because the captions node, created before the audio, has already taken
    // n1.
    int node = 2;
    for (int j = 1; j <= pairs; ++j) {
        const std::string trackNode = "n" + std::to_string(node++), outNode = "n" + std::to_string(node++);
        // Pairs count from 1 and audio tracks from t3, hence 2 + j: pair 1 reads t3 and pair 2
        // reads t4.
        calls.push_back("Track_CreateNode t" + std::to_string(2 + j) + " -> " + trackNode);
        calls.push_back("Output_CreateAudioNode movie WAV File Output pair=" + std::to_string(j) + " -> " + outNode);
        calls.push_back("GraphNode_AddSource " + outNode + " <- " + trackNode);
    }
    // The logo's track follows the last audio track: t4 with one pair, t11 with eight.
    const std::string logoTrack = "t" + std::to_string(3 + pairs);
    if (logo) calls.push_back("Movie_AddTrack type=1 sync=t1 unused=1 -> " + logoTrack);
    const std::string vn = "n" + std::to_string(node++), vo = "n" + std::to_string(node++);
    calls.push_back("Track_CreateNode t1 -> " + vn);
    calls.push_back("Output_CreateVideoNode movie " + videoNode + " -> " + vo);
    // With a logo the video no longer feeds the output directly. The compose node takes the video
    // as its first source and the logo as its second, and the output takes the compose node.
    // Without a logo the video node is joined straight to the output.
    if (logo) {
        const std::string ln = "n" + std::to_string(node++), comp = "n" + std::to_string(node++);
        calls.push_back("Track_CreateNode " + logoTrack + " -> " + ln);
        calls.push_back("GraphNode_CreateAlphaCompose movie -> " + comp);
        calls.push_back("GraphNode_AddSource " + comp + " <- " + vn);
        calls.push_back("GraphNode_AddSource " + comp + " <- " + ln);
        calls.push_back("GraphNode_AddSource " + vo + " <- " + comp);
    } else {
        calls.push_back("GraphNode_AddSource " + vo + " <- " + vn);
    }
    // The captions node joins the video output as a further source after the picture, with or
    // without the logo, and the graph is checked once everything is connected.
    calls.push_back("GraphNode_AddSource " + vo + " <- n1");
    calls.push_back("Movie_CheckGraphNodes movie");
    return calls;
}

// The third figure follows the VideoBuffer preference, 10 in SetUp, and the fifth follows the
// video standard. The read-ahead test varies both and spells out the resulting strings itself.
const std::string kCreate = "100 0.4 10 4194304 26214400 15 2 8192 errors";
// Standard, output and mode as set in SetUp, then the pixel format and the keying mode that result
// when AlphaSupport is absent.
const std::string kVideoNode = "SD 50Hz (PAL)|Movie File Output|Mode A pf=1 key=-1";

// Cuts at the first space: "Track_CreateNode t2 -> n1" gives "Track_CreateNode". A call without
// arguments has no space, find returns npos and the whole text is kept.
std::string nameOfCall(const std::string& call) { return call.substr(0, call.find(' ')); }

}  // namespace

// ---------------------------------------------------------------- registration and the build

TEST_F(Controller, RegistersTheStandardsInItsTwoOrders) {
    // The codes in the order of registration, which is not numeric for HD: 4 comes before 3, and
    // 13 sits between 9 and 10. The names below are indexed by code, with an empty entry at 0 so
    // that no offset is needed.
    const std::vector<int> sd = {1, 2};
    const std::vector<int> hd = {4, 3, 8, 9, 13, 10, 11, 12, 7, 6, 5, 14, 15, 16, 17, 18, 19, 20, 21};
    const char* names[22] = {"",
                             "SD 50Hz (PAL)", "SD 60Hz (NTSC)", "HD 1080i/50 (PAL)", "HD 1080i/60 (NTSC)",
                             "HD 720p50 (PAL)", "HD 720p59.94 (NTSC)", "HD 720p60 (NTSC)", "HD 1080p23.976",
                             "HD 1080p24", "HD 1080p50", "HD 1080p59.94", "HD 1080p60", "HD 1080p25", "2K 23.98",
                             "2K 24", "2K 25", "4K 2160p23.98", "4K 2160p24", "4K 2160p25", "4K 2160p29.97",
                             "4K 2160p30"};
    for (bool withHD : {false, true}) {
        SCOPED_TRACE(withHD ? "HD" : "SD only");
        // The old player has to be gone before the log is cleared, or its releasing calls would be
        // mixed with the registrations of the next one.
        player.reset();
        engine.clearCalls();
        make(withHD, true);
        Strings expected;
        auto add = [&](const std::vector<int>& codes, int pf) {
            for (int code : codes)
                expected.push_back(std::string("Output_AddOutputVideoStandard ") + names[code] +
                                   " pf=" + std::to_string(pf) + " code=" + std::to_string(code));
        };
        // Each group is registered completely with pixel format 1 and then again with 2. That
        // makes 4 calls for SD alone and 42 with HD, since 19 HD standards are added twice.
        add(sd, 1);
        add(sd, 2);
        if (withHD) {
            add(hd, 1);
            add(hd, 2);
        }
        EXPECT_EQ(engine.calls(), expected);
        // Construction registers standards and nothing else: the exact match above leaves no room
        // for a movie or an output, so there is no device until beginVideoOutputWithAudioTracks.
        EXPECT_FALSE(player->hasVideoDevice());
        EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    }
}

TEST_F(Controller, BuildsTheGraphForEachPairCountWithAndWithoutTheLogo) {
    // One and eight are the ends of the allowed range, and two is the smallest count in which a
    // pair has a track reader of its own besides the video's.
    for (int pairs : {1, 2, 8})
        for (bool logo : {true, false}) {
            SCOPED_TRACE(std::to_string(pairs) + " pairs, logo " + (logo ? "on" : "off"));
            player.reset();
            make(false, logo);
            engine.clearCalls();
            ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(pairs));
            EXPECT_TRUE(player->hasVideoDevice());
            EXPECT_EQ(engine.graphCalls(), expectedBuild(pairs, logo, folder, kCreate, kVideoNode));
            EXPECT_EQ(player->graph().gNumberOfAudioTracks, pairs);
            // graphCalls() leaves the debug log lines out, so they are checked here. A build
            // writes exactly two: the banner and the engine's memory counters.
            const Strings log = engine.debugLines();
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[0], "---------------------------------- New Playback Engine Started "
                              "----------------------------------------");
            EXPECT_EQ(log[1], "Pointer Count: 11, Handle Count: 22, Maximum Pointer Count: 33");
        }
}

// Fails the build at each of its calls in turn. After a failure the recorded graph calls must end
// with the failing one, and the transport methods must not reach the engine any more.
TEST_F(Controller, AFailureAtAnyStepLeavesNoDeviceCallsNothingFurtherAndDisablesTheTransport) {
    const Strings whole = expectedBuild(2, true, folder, kCreate, kVideoNode);
    for (size_t step = 0; step < whole.size(); ++step) {
        SCOPED_TRACE("failing: " + whole[step]);
        const std::string name = nameOfCall(whole[step]);
        // Several calls share a name, so the failure is aimed at the nth of that name. For the
        // first audio track, the third Movie_AddTrack of the build, nth becomes 3 and the video
        // and captions tracks still succeed.
        int nth = 0;
        for (size_t i = 0; i <= step; ++i) nth += nameOfCall(whole[i]) == name;
        // Each step gets an engine and a player of its own, so a scripted failure cannot leak into
        // the next step. The engine is declared first and so outlives the player that calls it.
        ScriptedEngine failing;
        CVideoPlayer p(false, true,
                       CVideoPlayer::Services{failing, playouttest::startingClipCallbacks(), *defaults, alerts,
                                              [](const std::string&) {}});
        failing.clearCalls();
        failing.failCall(name, -2005, nth);
        EXPECT_FALSE(p.beginVideoOutputWithAudioTracks(2));
        EXPECT_FALSE(p.hasVideoDevice());
        Strings calls = failing.graphCalls();
        // A failing create names no handle; the expected line then ends before " -> ".
        Strings expected(whole.begin(), whole.begin() + static_cast<long>(step) + 1);
        // "Movie_AddTrack type=2 sync=t1 unused=1 -> t3" is cut to end at "unused=1". The
        // GraphNode_AddSource lines use " <- " and stay whole.
        const size_t arrow = expected.back().find(" -> ");
        if (arrow != std::string::npos) expected.back().resize(arrow);
        EXPECT_EQ(calls, expected);

        failing.clearCalls();
        EXPECT_FALSE(p.startPlayingItem(clip("a"), false, false));
        EXPECT_FALSE(p.startPlayingItem(clip("a"), true, false));
        p.pause();
        p.stop();
        // Unlike a start or a load, playing the cued item answers true without a device: with
        // nothing cued there is nothing to do, and that is not counted as a failure.
        EXPECT_TRUE(p.playCuedItem());
        EXPECT_FALSE(p.loadNextItem(clip("b")));
        EXPECT_EQ(failing.graphCalls(), Strings{});
        EXPECT_EQ(p.status(), kVideoPlayerStatusStopped);
    }
}

// The number 3 stands where a string is expected. The build gets as far as the first pair's track
// node n2 and ends before asking for an audio output, so the type of the preference is judged
// between those two calls.
TEST_F(Controller, AnAudioOutputThatIsNotAStringFailsTheBuildWithItsOwnStatus) {
    set("Audio Output", 3);
    make();
    engine.clearCalls();
    EXPECT_FALSE(player->beginVideoOutputWithAudioTracks(2));
    const Strings calls = engine.graphCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Track_CreateNode t3 -> n2");
    EXPECT_TRUE(engine.callsNamed("Output_CreateAudioNode").empty());
    EXPECT_FALSE(player->hasVideoDevice());
}

TEST_F(Controller, AlphaSupportGivesThePixelFormatAndTheKeyingMode) {
    // A positive AlphaSupport selects pixel format 2, zero, negative or absent selects 1. The
    // keying mode is the value itself for 0, 2 and 3, while 5 lies beyond the accepted modes and
    // gives -1. With the keyer off the node gets 0 whatever the preference says.
    struct Case {
        std::optional<int> alphaSupport;
        bool alphaKey;
        int pixelFormat, keying;
    } cases[] = {{std::nullopt, true, 1, -1}, {0, true, 1, 0}, {2, true, 2, 2}, {3, true, 2, 3},
                 {5, true, 2, -1},            {-1, true, 1, -1}, {2, false, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("AlphaSupport " + (c.alphaSupport ? std::to_string(*c.alphaSupport) : std::string("absent")) +
                     (c.alphaKey ? "" : ", keyer off"));
        // Absent and 0 are different cases: both give pixel format 1, but absent gives keying mode
        // -1 and 0 gives 0. The key therefore has to be removed, not set to zero.
        if (c.alphaSupport)
            set("AlphaSupport", *c.alphaSupport);
        else
            defaults->remove("AlphaSupport");
        player.reset();
        make();
        // There is no output node yet, so the switch is stored now and takes effect when the build
        // creates the node.
        player->setAlphaKey(c.alphaKey);
        engine.clearCalls();
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
        const Strings node = engine.callsNamed("Output_CreateVideoNode");
        ASSERT_EQ(node.size(), 1u);
        // The space at the end closes the number, so that an expected key=2 would not also match a
        // longer figure beginning with 2.
        EXPECT_NE(node[0].find("pf=" + std::to_string(c.pixelFormat) + " key=" + std::to_string(c.keying) + " "),
                  std::string::npos)
            << node[0];
        // The default mode ignores the keyer switch. In the last case the node was built with 0
        // while the default still reports 2, which is the mode to go back to when the keyer is
        // turned on again.
        EXPECT_EQ(player->getDefaultVideoAlphaKeyingMode(), c.alphaSupport && *c.alphaSupport <= 3 ? *c.alphaSupport : -1);
    }
}

TEST_F(Controller, TheReadAheadIsClampedAndTheVideoRateFollowsTheStandard) {
    // VideoBuffer 0 is raised to 5 and 40 lowered to 25, while 7.5 and 10 pass unchanged. The
    // fifth figure is 26214400 for the SD standards and twice that for the HD and 4K ones, and a
    // name that is not known gets the SD figure.
    struct Case {
        double videoBuffer;
        const char* standard;
        std::string create;
    } cases[] = {{0, "SD 50Hz (PAL)", "100 0.4 5 4194304 26214400 15 2 8192 errors"},
                 {10, "SD 60Hz (NTSC)", "100 0.4 10 4194304 26214400 15 2 8192 errors"},
                 {40, "HD 1080i/50 (PAL)", "100 0.4 25 4194304 52428800 15 2 8192 errors"},
                 {7.5, "4K 2160p30", "100 0.4 7.5 4194304 52428800 15 2 8192 errors"},
                 {7.5, "No Such Standard", "100 0.4 7.5 4194304 26214400 15 2 8192 errors"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.standard) + ", VideoBuffer " + std::to_string(c.videoBuffer));
        set("VideoBuffer", c.videoBuffer);
        set("Video Standard Name", c.standard);
        player.reset();
        make();
        engine.clearCalls();
        player->beginVideoOutputWithAudioTracks(1);
        EXPECT_EQ(engine.callsNamed("Movie_Create"), Strings{"Movie_Create " + c.create});
    }
}

TEST_F(Controller, APairCountOutsideOneToEightIsClampedWithADiagnosticLine) {
    // 0 and -3 come out as 1, 9 and 1000 as 8. Asking for 8 is within the range, so it must not
    // produce the diagnostic line.
    struct Case {
        int asked, built;
    } cases[] = {{0, 1}, {-3, 1}, {9, 8}, {1000, 8}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " pairs");
        player.reset();
        make();
        engine.clearCalls();
        lines.clear();
        ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(c.asked));
        EXPECT_EQ(engine.callsNamed("Output_CreateAudioNode").size(), static_cast<size_t>(c.built));
        EXPECT_EQ(player->graph().gNumberOfAudioTracks, c.built);
        EXPECT_EQ(lines.size(), c.asked == c.built ? 0u : 1u);
        // Mute makes one call for each audio output the graph holds, so the count shows that the
        // number of pairs kept matches the nodes really created.
        player->mute(true);
        EXPECT_EQ(engine.callsNamed("Output_Audio_Mute").size(), static_cast<size_t>(c.built));
    }
}

TEST_F(Controller, BeginEndAndBeginAgainWithOtherPairs) {
    make();
    engine.clearCalls();
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(2));
    engine.clearCalls();
    player->endVideoOutput();
    // The movie is deleted before the engine's globals, and the memory counters are logged last.
    // The info tables filled by the registrations are not released here, because the same player
    // may build again without registering anew.
    EXPECT_EQ(engine.calls(), (Strings{"Movie_Delete movie", "Movie_Delete_Globals",
                                       "Debug_Log Pointer Count: 11, Handle Count: 22, Maximum Pointer Count: 33"}));
    EXPECT_FALSE(player->hasVideoDevice());
    // One pair, not zero, is the count without a graph. The audio language lookup depends on it:
    // pair 0 already has a language before a build.
    EXPECT_EQ(player->graph().gNumberOfAudioTracks, 1);
    EXPECT_EQ(player->graph().gVideoOutputNode, nullptr);
    // Nothing is left to call on: the outputs' setters only store.
    engine.clearCalls();
    player->setAlphaKey(false);
    player->setAudioSourceFromClip(false);
    player->mute(true);
    player->videoTimer();
    EXPECT_EQ(engine.graphCalls(), Strings{});

    set("VideoBuffer", 10.0);
    // The false stored above would otherwise carry over into this build, whose expected video node
    // has the keying mode of a keyer that is on.
    player->setAlphaKey(true);
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(3));
    EXPECT_EQ(engine.graphCalls(), expectedBuild(3, true, folder, kCreate, kVideoNode));
    engine.clearCalls();
    // Destroying a player with a running output ends the output first and then releases the video
    // and audio info, which endVideoOutput alone leaves in place.
    player.reset();
    EXPECT_EQ(engine.graphCalls(), (Strings{"Movie_Delete movie", "Movie_Delete_Globals", "Output_ReleaseVideoInfo",
                                            "Output_ReleaseAudioInfo"}));
}

TEST_F(Controller, ADebugLogThatCannotOpenLeavesNoDevice) {
    make();
    engine.clearCalls();
    engine.failCall("Debug_Init", 13);
    EXPECT_FALSE(player->beginVideoOutputWithAudioTracks(1));
    // Compares calls() rather than graphCalls(), so debug lines count too: after a failed
    // Debug_Init nothing may be written to the log either.
    EXPECT_EQ(engine.calls().size(), 1u);
}

// ---------------------------------------------------------------- transport

TEST_F(Controller, StartByStateAndCue) {
    // The first flag of Movie_PrepareStart is 1 for an ordinary start and for a cue. The preroll
    // test expects 0 there.
    const std::string stop = "Movie_Stop movie", prepare = "Movie_PrepareStart movie 1 1", play = "Movie_Play movie 1";
    const std::string pausedLine = "STOPPING because _status == kVideoPlayerStatusPaused",
                      cuedLine = "STOPPING because _status == kVideoPlayerStatusCued",
                      cueLine = "STOPPING because inCueItemOnly is TRUE";
    // Four states, each with and without cue. A plain start while playing switches the running
    // track and never stops the movie. A cue stops first in each state, even Stopped. Two reasons
    // for stopping write two lines but make one Movie_Stop, as in Paused with cue.
    struct Case {
        int32_t state;
        bool cue;
        Strings calls;
        int32_t after;
        Strings lines;
    } cases[] = {
        {kVideoPlayerStatusStopped, false, {prepare, play}, kVideoPlayerStatusPlaying, {}},
        {kVideoPlayerStatusStopped, true, {stop, prepare}, kVideoPlayerStatusCued, {cueLine}},
        {kVideoPlayerStatusPlaying, false, {"Track_StartForceSwitch t1", "Track_ForceSwitch t1 1"},
         kVideoPlayerStatusPlaying, {}},
        {kVideoPlayerStatusPlaying, true, {stop, prepare}, kVideoPlayerStatusCued, {cueLine}},
        {kVideoPlayerStatusPaused, false, {stop, prepare, play}, kVideoPlayerStatusPlaying, {pausedLine}},
        {kVideoPlayerStatusPaused, true, {stop, prepare}, kVideoPlayerStatusCued, {pausedLine, cueLine}},
        {kVideoPlayerStatusCued, false, {stop, prepare, play}, kVideoPlayerStatusPlaying, {cuedLine}},
        {kVideoPlayerStatusCued, true, {stop, prepare}, kVideoPlayerStatusCued, {cuedLine, cueLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + (c.cue ? ", cue" : ""));
        // Two pairs are needed to see an audio track with a description of its own, since the
        // first pair shares the video's reader.
        built(2);
        reach(c.state);
        auto second = clip("second");
        EXPECT_TRUE(player->startPlayingItem(second, c.cue, false));
        EXPECT_EQ(engine.graphCalls(), c.calls);
        EXPECT_EQ(player->status(), c.after);
        Strings stopping;
        // Other diagnostic lines may come between, so just those that begin with STOPPING are
        // compared, in their order.
        for (const std::string& line : lines)
            if (line.rfind("STOPPING", 0) == 0) stopping.push_back(line);
        EXPECT_EQ(stopping, c.lines);
        // The first pull handed out the new clip to the video track (whose reader the first pair
        // shares), the captions, the second pair and the logo, then nothing.
        const auto handed = engine.descriptions();
        ASSERT_GE(handed.size(), 4u);
        // Tracks that play the same clip carry the same reference, because it names one airing and
        // not a track. The checks below compare each track's reference with this one.
        const OS_Movie_ClipReference airing = handed[0].reference;
        ASSERT_NE(PlayoutAiring::find(airing), nullptr);
        EXPECT_EQ(PlayoutAiring::find(airing)->item, second);
        EXPECT_EQ(handed[0].track, "t1");
        EXPECT_EQ(handed[0].path, "/media/second.mov");
        // t3 gets no description of its own: the video's entry names it as the sharing track,
        // which is why the next audio entry is t4.
        EXPECT_EQ(handed[0].sharedTrack, "t3");
        EXPECT_EQ(handed[0].in, 1.0);
        EXPECT_EQ(handed[0].out, 3.0);
        EXPECT_EQ(handed[1].track, "t2") << "captions";
        EXPECT_EQ(handed[1].reference, airing);
        EXPECT_EQ(handed[2].track, "t4");
        EXPECT_EQ(handed[2].reference, airing);
        EXPECT_EQ(handed[2].audioIndex1, 2);
        EXPECT_EQ(handed[3].track, "t5") << "logo";
        EXPECT_EQ(handed[3].reference, airing);
        // No next item was loaded, so pulls after the four tracks are told that there is nothing
        // more.
        for (size_t i = 4; i < handed.size(); ++i) EXPECT_TRUE(handed[i].noMoreURLs) << i;
        // The first pull turns the starting clip into the one being read: the starting slot is
        // empty again and the reading slot holds the clip.
        EXPECT_EQ(player->startingItem(), nullptr);
        EXPECT_EQ(player->currentlyReadingItem(), second);
        EXPECT_TRUE(alerts.alerts().empty());
    }
}

TEST_F(Controller, AStartWhileOnAirSwitchesAndKnowsWhetherItIsTheSameClip) {
    built();
    auto first = clip("first");
    ASSERT_TRUE(player->startPlayingItem(first, false, false));
    // What is playing is learned from the engine by the timer, not from the start call. Without
    // this tick no clip would count as playing, and the next start could not be recognised as the
    // same one.
    engine.trackPlaying = true;
    engine.trackReference = lastAiring();
    player->videoTimer();
    ASSERT_EQ(player->currentlyPlayingItem(), first);
    EXPECT_TRUE(player->startPlayingItem(first, false, false));
    EXPECT_TRUE(player->forceSwitchToSameItem());
    EXPECT_TRUE(player->startPlayingItem(clip("other"), false, false));
    EXPECT_FALSE(player->forceSwitchToSameItem());
    // Stopping clears the mark, so a later start is not taken for a switch to the same clip.
    player->stop();
    EXPECT_FALSE(player->forceSwitchToSameItem());
}

// Follows a clip that is prepared ahead of time: hidden from the status and the reports while it
// waits, played by a start of that same clip without a second prepare, and dropped by any of the
// other actions tried below.
TEST_F(Controller, AStartPreparedAheadCountsAsStoppedAndPlaysAtOnceWhenDue) {
    const std::string stop = "Movie_Stop movie", prepare = "Movie_PrepareStart movie 1 1", play = "Movie_Play movie 1";
    built();
    auto timed = clip("timed");
    ASSERT_TRUE(player->prerollItem(timed));
    // Prepared without the cued picture, the clip pulled; to everyone else nothing plays.
    EXPECT_EQ(engine.graphCalls(), Strings{"Movie_PrepareStart movie 0 1"});
    ASSERT_FALSE(engine.descriptions().empty());
    EXPECT_EQ(engine.descriptions()[0].path, "/media/timed.mov");
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    EXPECT_FALSE(player->isPaused());
    EXPECT_EQ(player->prerolledItem(), timed);
    engine.clearCalls();
    // Asking again for the clip already held succeeds without a call, while another clip is
    // refused and does not replace it.
    EXPECT_TRUE(player->prerollItem(timed));
    EXPECT_FALSE(player->prerollItem(clip("other")));
    EXPECT_TRUE(engine.graphCalls().empty());
    // The engine holds it cued: the timer reports nothing, and Pause does not play it.
    engine.trackPlaying = true;
    engine.trackReference = lastAiring();
    player->videoTimer();
    player->pause();
    EXPECT_TRUE(document.reports().empty());
    EXPECT_EQ(player->currentlyPlayingItem(), nullptr);
    EXPECT_TRUE(engine.graphCalls().empty());
    // Due: played and idled at once, so that the output starts within this call.
    ASSERT_TRUE(player->startPlayingItem(timed, false, false));
    // Uses calls() because graphCalls() leaves Movie_DoIdle out, and the search for the idle
    // begins at the play so that an earlier idle would not count.
    const Strings calls = engine.calls();
    const auto playAt = std::find(calls.begin(), calls.end(), play);
    ASSERT_NE(playAt, calls.end());
    EXPECT_NE(std::find(playAt, calls.end(), "Movie_DoIdle movie"), calls.end());
    EXPECT_EQ(engine.graphCalls(), Strings{play});
    EXPECT_EQ(player->status(), kVideoPlayerStatusPlaying);
    EXPECT_EQ(player->prerolledItem(), nullptr);
    player->videoTimer();
    EXPECT_EQ(document.reports(), Strings{"started timed"});

    // Anything else lets it go first: another clip, the same clip joined part-way or cued, a stop.
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<StandInClip>&)> act;
        Strings calls;
    } cases[] = {
        {"another clip", [&](const auto&) { EXPECT_TRUE(player->startPlayingItem(clip("other"), false, false)); },
         {stop, prepare, play}},
        {"part-way", [&](const auto& c) { EXPECT_TRUE(player->startPlayingItem(c, false, true)); }, {stop, prepare, play}},
        {"cued", [&](const auto& c) { EXPECT_TRUE(player->startPlayingItem(c, true, false)); }, {stop, stop, prepare}},
        {"stop", [&](const auto&) { player->stop(); }, {stop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine is shared by the rounds and was left playing above, so the flag is put back
        // before the next player is built.
        engine.trackPlaying = false;
        built();
        auto again = clip("timed");
        ASSERT_TRUE(player->prerollItem(again));
        engine.clearCalls();
        c.act(again);
        EXPECT_EQ(engine.graphCalls(), c.calls);
        EXPECT_EQ(player->prerolledItem(), nullptr);
    }
    // Only from a stopped output; an engine that stopped by itself holds it no more.
    built();
    reach(kVideoPlayerStatusPlaying);
    EXPECT_FALSE(player->prerollItem(clip("timed")));
    EXPECT_TRUE(engine.graphCalls().empty());
    built();
    ASSERT_TRUE(player->prerollItem(clip("timed")));
    // The engine reporting nothing on its track is how the timer learns that the prepared start is
    // gone. The preroll is forgotten and the status stays Stopped as it was.
    engine.trackPlaying = false;
    player->videoTimer();
    EXPECT_EQ(player->prerolledItem(), nullptr);
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
}

// A failing prepare is the start failure that is shown to the user, with one alert. Play must not
// be tried after it, and the other failures, in the next test, stay silent.
TEST_F(Controller, AFailedPrepareShowsOneCriticalAlertAndStops) {
    built();
    engine.failCall("Movie_PrepareStart", -2005);
    EXPECT_FALSE(player->startPlayingItem(clip("a"), false, false));
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    const platform::alerts::Alert& alert = alerts.alerts()[0];
    EXPECT_EQ(alert.style, platform::alerts::AlertStyle::Critical);
    EXPECT_EQ(alert.title, "Video Output Error");
    EXPECT_EQ(alert.text, "The currently selected video output card is already in use or not correctly configure.\n"
                          "Please make sure no other application is using it and verify your playback preferences.");
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    EXPECT_TRUE(engine.callsNamed("Movie_Play").empty());
}

TEST_F(Controller, OtherEngineFailuresDuringAStartStopWithoutAnAlert) {
    // Each case names a call that the start really makes from that state: force switch from
    // Playing, stop from Paused or for a cue, play from Stopped. Whatever the state before, the
    // failed start ends in Stopped.
    struct Case {
        int32_t state;
        bool cue;
        const char* failing;
    } cases[] = {{kVideoPlayerStatusPlaying, false, "Track_StartForceSwitch"},
                 {kVideoPlayerStatusPlaying, false, "Track_ForceSwitch"},
                 {kVideoPlayerStatusStopped, false, "Movie_Play"},
                 {kVideoPlayerStatusPaused, false, "Movie_Stop"},
                 {kVideoPlayerStatusStopped, true, "Movie_Stop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        built();
        reach(c.state);
        // Armed after reach(), which itself uses Movie_Play to get into most states and would
        // otherwise run into the failure.
        engine.failCall(c.failing, 37100);
        EXPECT_FALSE(player->startPlayingItem(clip("b"), c.cue, false));
        EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
        EXPECT_TRUE(alerts.alerts().empty());
    }
}

TEST_F(Controller, AnOfflineOrInvalidClipIsRefusedWithoutACall) {
    built();
    auto offline = clip("offline");
    offline->offline = true;
    auto invalid = clip("invalid");
    invalid->valid = false;
    // A null clip is refused in the same way as an offline or invalid one. The pointers are
    // converted by hand so that the list has one element type.
    for (const PlayoutClipPtr& c : {PlayoutClipPtr(offline), PlayoutClipPtr(invalid), PlayoutClipPtr()})
        for (bool cue : {false, true}) EXPECT_FALSE(player->startPlayingItem(c, cue, true));
    EXPECT_EQ(engine.graphCalls(), Strings{});
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    // The starts above asked for resuming, so a false here shows that a refused clip leaves no
    // trace in the player's state.
    EXPECT_FALSE(player->isResuming());
}

TEST_F(Controller, PauseStopAndPlayCuedByState) {
    // Pause works as a toggle: it pauses a playing movie, resumes a paused one and plays a cued
    // one, and does nothing when stopped. A cued clip counts as paused for isPaused().
    struct Case {
        int32_t state;
        Strings pauseCalls;
        int32_t afterPause;
    } cases[] = {{kVideoPlayerStatusStopped, {}, kVideoPlayerStatusStopped},
                 {kVideoPlayerStatusPlaying, {"Movie_Pause movie"}, kVideoPlayerStatusPaused},
                 {kVideoPlayerStatusPaused, {"Movie_Resume movie"}, kVideoPlayerStatusPlaying},
                 {kVideoPlayerStatusCued, {"Movie_Play movie 1"}, kVideoPlayerStatusPlaying}};
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        built();
        reach(c.state);
        EXPECT_EQ(player->isPaused(), c.state == kVideoPlayerStatusPaused || c.state == kVideoPlayerStatusCued);
        player->pause(true);
        EXPECT_EQ(engine.graphCalls(), c.pauseCalls);
        EXPECT_EQ(player->status(), c.afterPause);

        // Each of the three actions changes the state, so the player is built and brought into the
        // state again before the next one.
        built();
        reach(c.state);
        EXPECT_TRUE(player->playCuedItem());
        EXPECT_EQ(engine.graphCalls(), c.state == kVideoPlayerStatusCued ? Strings{"Movie_Play movie 1"} : Strings{});
        EXPECT_EQ(player->status(), c.state == kVideoPlayerStatusCued ? kVideoPlayerStatusPlaying : c.state);

        built();
        reach(c.state);
        player->stop();
        EXPECT_EQ(engine.graphCalls(), c.state == kVideoPlayerStatusStopped ? Strings{} : Strings{"Movie_Stop movie"});
        EXPECT_EQ(player->status(), c.state) << "the timer, not stop, sees the end";
    }
}

TEST_F(Controller, LoadNextItemRereadsAudioCut) {
    make();
    set("Audio Cut", true);
    // Without a device the load fails and no item is kept, yet the Audio Cut preference has
    // already been taken over into the graph.
    EXPECT_FALSE(player->loadNextItem(clip("next")));
    EXPECT_TRUE(player->graph().gCutAudioWhenVideoTracksEnds);
    EXPECT_EQ(player->loadedNextItem(), nullptr);
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    set("Audio Cut", false);
    auto next = clip("next");
    EXPECT_TRUE(player->loadNextItem(next));
    EXPECT_FALSE(player->graph().gCutAudioWhenVideoTracksEnds);
    EXPECT_EQ(player->loadedNextItem(), next);
}

// With AlphaSupport 2 turning the keyer off sends mode 0, and turning it on sends 2 again. Mute
// goes to the output nodes n3 and n5, not to the track nodes that feed them.
TEST_F(Controller, OutputsAndPerformanceSwitches) {
    set("AlphaSupport", 2);
    built(2);
    player->setAlphaKey(false);
    player->setAlphaKey(true);
    player->setAudioSourceFromClip(false);
    player->mute(true);
    player->togglePerformanceLog_Progress();
    player->togglePerformanceLog_Decompress();
    player->togglePerformanceLog_Read();
    player->togglePerformanceLog_Output();
    player->togglePerformanceLog_Release();
    player->logStatus();
    // Graph nodes: n1 captions, n2/n3 and n4/n5 the pairs, n6 video, n7 the video output.
    EXPECT_EQ(engine.graphCalls(),
              (Strings{"Output_Video_SetAlphaKeyingMode n7 0", "Output_Video_SetAlphaKeyingMode n7 2",
                       "Output_Video_SetAudioSourceFromClip n7 0", "Output_Audio_Mute n3 1", "Output_Audio_Mute n5 1",
                       "Movie_Log_Performance_Toggle 10000", "Movie_Log_Performance_Toggle 01000",
                       "Movie_Log_Performance_Toggle 00100", "Movie_Log_Performance_Toggle 00010",
                       "Movie_Log_Performance_Toggle 00001", "Movie_LogStatus movie"}));
    EXPECT_TRUE(player->isMute());
    EXPECT_TRUE(player->alphaKey());
    EXPECT_FALSE(player->audioSourceFromClip());
}

// One index is taken first, then four threads take 1000 each, which must give exactly 2 to 4001.
// No neighbours alike after sorting, 2 at the front and 4001 at the end together prove that none
// was repeated or left out.
TEST_F(Controller, UniqueIndexesStartAtOneAndNeverRepeatAcrossThreads) {
    make();
    EXPECT_EQ(player->newItemUniqueIndex(), 1);
    std::vector<std::thread> threads;
    // Each thread fills its own vector, so the index counter is the one thing they share and the
    // test needs no lock.
    std::vector<std::vector<int32_t>> seen(4);
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) seen[t].push_back(player->newItemUniqueIndex());
        });
    for (auto& t : threads) t.join();
    std::vector<int32_t> all;
    for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 2);
    EXPECT_EQ(all.back(), 4001);
}

// ---------------------------------------------------------------- lists and rates

TEST_F(Controller, ThePreferencesWindowsLists) {
    // HD has to be on, because the device rows below name HD standards as well.
    make(true, true);
    // The last field is the pixel format. An alpha argument of 0 picks the rows with 1, and both 1
    // and 2 pick the rows with 2.
    engine.videoDevices = {{"SD 50Hz (PAL)", "Movie File Output", "Mode 1", 1},
                           {"SD 50Hz (PAL)", "Virtual Output", "V1", 1},
                           {"SD 50Hz (PAL)", "Movie File Output", "Mode 2", 1},
                           {"SD 50Hz (PAL)", "Movie File Output", "Alpha 1", 2},
                           {"HD 1080i/50 (PAL)", "Movie File Output", "HD mode", 2},
                           {"HD 720p50 (PAL)", "Virtual Output", "720", 1},
                           {"SD 60Hz (NTSC)", "Virtual Output", "N1", 1}};
    engine.audioDevices = {{"WAV File Output", 4}, {"Virtual Audio Output", 4}, {"System", 1}};

    // A standard offered by several devices appears once. SD 60Hz comes before HD 720p50 although
    // its device row is the later one, so the order is not that of the rows.
    EXPECT_EQ(player->videoStandardsWithAlphaChannel(0),
              (QStringList{"SD 50Hz (PAL)", "SD 60Hz (NTSC)", "HD 720p50 (PAL)"}));
    EXPECT_EQ(player->videoStandardsWithAlphaChannel(1), (QStringList{"SD 50Hz (PAL)", "HD 1080i/50 (PAL)"}));
    QStringList outputs = player->videoOutputsForVideoStandard("SD 50Hz (PAL)", 0);
    // Sorted before the comparison, so that this check does not depend on the order in which
    // outputs are listed.
    outputs.sort();
    EXPECT_EQ(outputs, (QStringList{"Movie File Output", "Virtual Output"}));
    EXPECT_EQ(player->videoOutputsForVideoStandard("SD 50Hz (PAL)", 2), QStringList{"Movie File Output"});
    EXPECT_EQ(player->videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 0),
              (QStringList{"Mode 1", "Mode 2"}));
    EXPECT_EQ(player->videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 1), QStringList{"Alpha 1"});
    EXPECT_EQ(player->videoOutputModesForVideoOutput("Nowhere", "SD 50Hz (PAL)", 0), QStringList{});

    engine.clearCalls();
    EXPECT_EQ(player->videoOutputsForVideoStandard(QString(), 0), QStringList{});
    EXPECT_EQ(player->videoOutputModesForVideoOutput("Movie File Output", QString(), 0), QStringList{});
    EXPECT_EQ(engine.calls(), Strings{}) << "a nil standard asks nothing";

    // The two audio lists run in parallel: the entry at an index in one belongs to the same output
    // as that index in the other.
    EXPECT_EQ(player->audioOutputsArray(), (QStringList{"WAV File Output", "Virtual Audio Output", "System"}));
    EXPECT_EQ(player->audioOutputsMaxChannelsArray(), (QList<int32_t>{4, 4, 1}));

    set("Audio Outputs Languages", platform::plist::Array{5, 7});
    EXPECT_EQ(player->audioOutputPairLanguage(0), 5) << "one pair counts before a build";
    EXPECT_EQ(player->audioOutputPairLanguage(1), -1) << "no pair is built yet beyond the first";
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(3));
    // A language needs both a built pair and an entry in the preference's array. With three pairs
    // and two entries, index 2 has a pair but no entry, index 3 has no pair, and both give -1, as
    // does a negative index.
    EXPECT_EQ(player->audioOutputPairLanguage(0), 5);
    EXPECT_EQ(player->audioOutputPairLanguage(1), 7);
    EXPECT_EQ(player->audioOutputPairLanguage(2), -1) << "no language for it";
    EXPECT_EQ(player->audioOutputPairLanguage(3), -1) << "not built";
    EXPECT_EQ(player->audioOutputPairLanguage(-1), -1);
}

TEST_F(Controller, FramesPerSecondOfEveryStandard) {
    // The 50, 59.94 and 60 standards count at half their figure: HD 720p50 gives 25 and HD 1080p60
    // gives 30. Names must match in full, so "SD 50Hz" without its suffix falls back to 29.97 just
    // as an empty name does.
    const std::pair<const char*, double> cases[] = {
        {"SD 50Hz (PAL)", 25},         {"SD 60Hz (NTSC)", 29.97},      {"HD 1080i/50 (PAL)", 25},
        {"HD 1080i/60 (NTSC)", 29.97}, {"HD 720p50 (PAL)", 25},        {"HD 720p59.94 (NTSC)", 29.97},
        {"HD 720p60 (NTSC)", 30},      {"HD 1080p23.976", 23.976},     {"HD 1080p24", 24},
        {"HD 1080p50", 25},            {"HD 1080p59.94", 29.97},       {"HD 1080p60", 30},
        {"HD 1080p25", 25},            {"2K 23.98", 23.976},           {"2K 24", 24},
        {"2K 25", 25},                 {"4K 2160p23.98", 23.976},      {"4K 2160p24", 24},
        {"4K 2160p25", 25},            {"4K 2160p29.97", 29.97},       {"4K 2160p30", 30},
        {"SD 50Hz", 29.97},            {"", 29.97}};
    // One player serves all the names, so both answers must come from the current preference and
    // not from a value read at construction.
    make();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [name, fps] = cases[i];
        set("Video Standard Name", name);
        EXPECT_DOUBLE_EQ(player->framesPerSecond(), fps) << name;
        // True for each registered standard after the two SD ones, including 720p, 2K and 4K. The
        // last two rows are not registered names and give false.
        EXPECT_EQ(player->hasHD1080Output(), i >= 2 && i < 21) << name;
    }
}

// ---------------------------------------------------------------- the timer

TEST_F(Controller, TheTimerReportsStartsSwitchesPositionsAndTheEnd) {
    built();
    // A second document makes it possible to see which owner gets which report when playback
    // passes from one document to the other.
    playouttest::RecordingDocument other;
    auto first = clip("first");
    // The reported position is the clip's offset plus the engine's track time: 2.0 + 0.5 gives the
    // 2.5 expected below.
    first->offset = 2.0;
    auto second = clip("second");
    second->owner = &other;
    ASSERT_TRUE(player->startPlayingItem(first, false, true));
    engine.trackPlaying = true;
    engine.trackReference = lastAiring();
    engine.trackTime = 0.5;
    player->videoTimer();
    player->videoTimer();  // same position: reported once
    EXPECT_EQ(document.reports(), Strings{"started first"});
    EXPECT_EQ(document.positions(), std::vector<double>{2.5});
    EXPECT_EQ(player->currentPosition(), 2.5);

    ASSERT_TRUE(player->startPlayingItem(second, false, false));
    engine.trackReference = lastAiring();
    engine.trackTime = 0.25;
    player->videoTimer();
    // The new clip belongs to another document, so the old one hears both that its clip finished
    // and that playback is over for it. The new owner hears just of the start.
    EXPECT_EQ(document.reports(), (Strings{"started first", "finished first", "playback finished"}));
    EXPECT_EQ(other.reports(), Strings{"started second"});
    EXPECT_EQ(other.positions(), std::vector<double>{0.25});

    // The engine running dry is what ends playback: on the next tick the timer reports the end,
    // sets Stopped and clears the playing clip and the position.
    engine.trackPlaying = false;
    engine.trackReference = nullptr;
    player->videoTimer();
    EXPECT_EQ(other.reports(), (Strings{"started second", "finished second", "playback finished"}));
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    EXPECT_EQ(player->currentlyPlayingItem(), nullptr);
    EXPECT_EQ(player->currentPosition(), 0);
    player->videoTimer();  // stopped: nothing more
    EXPECT_EQ(other.reports().size(), 3u);
}

TEST_F(Controller, AReferenceNamingNoAiringChangesNothingUntilTheEngineNamesOne) {
    built();
    auto first = clip("first");
    ASSERT_TRUE(player->startPlayingItem(first, false, false));
    const OS_Movie_ClipReference airing = lastAiring();
    // The engine names a clip the controller never handed out, or one released since.
    int stranger = 0;
    engine.trackPlaying = true;
    engine.trackReference = &stranger;
    engine.trackTime = 1.5;
    player->videoTimer();
    EXPECT_EQ(player->currentlyPlayingItem(), nullptr);
    EXPECT_EQ(player->currentPosition(), 0);
    engine.trackReference = airing;
    player->videoTimer();
    EXPECT_EQ(player->currentlyPlayingItem(), first);
    EXPECT_EQ(player->currentPosition(), 1.5);
    // With a clip on air a released airing named once more keeps it on air, unreported.
    engine.trackReference = &stranger;
    engine.trackTime = 1.75;
    player->videoTimer();
    EXPECT_EQ(player->currentlyPlayingItem(), first);
    // The timeline ends at 1.5: the track time of 1.75 came with an unknown reference and so was
    // not reported as a position.
    EXPECT_EQ(document.timeline(), (Strings{"started first", "position 1.5"}));
}

TEST_F(Controller, TheTimerRedrawsQueuedClipsIdlesAndLogsProblems) {
    built();
    auto first = clip("first");
    // Redisplay may be asked for from another thread, and the drawing itself waits for the timer.
    // The same clip is signalled twice and redrawn twice, so requests are not merged, and the
    // second tick finds the queue empty.
    std::thread([&] { player->signalItemNeedRedisplay(first); }).join();
    player->signalItemNeedRedisplay(first);
    engine.doIdleStatus = -50;
    // The failing track info is not expected in the log: the comparison below allows the idle
    // problem's line and no other.
    engine.trackInfoStatus = 33502;
    engine.trackPlaying = false;
    player->videoTimer();
    EXPECT_EQ(document.redraws(), 2);
    EXPECT_EQ(engine.debugLines(), Strings{"Problem OS_Movie_DoIdle...: -50"});
    engine.clearCalls();
    player->videoTimer();
    EXPECT_EQ(document.redraws(), 2);
}

TEST_F(Controller, ATickNeverReentersItselfFromAReport) {
    built();
    struct Reentering : playouttest::RecordingDocument {
        CVideoPlayer* player = nullptr;
        void itemHasStartedPlayingBack(const PlayoutClipPtr& item) override {
            RecordingDocument::itemHasStartedPlayingBack(item);
            // Without a guard this nested tick would idle the engine a second time and could
            // report the same start again. One Movie_DoIdle and one report show that it returned
            // early.
            player->videoTimer();  // what an alert's event loop would do
        }
    } reentering;
    reentering.player = player.get();
    auto first = clip("first");
    first->owner = &reentering;
    ASSERT_TRUE(player->startPlayingItem(first, false, false));
    engine.clearCalls();
    engine.trackPlaying = true;
    engine.trackReference = lastAiring();
    player->videoTimer();
    EXPECT_EQ(engine.callsNamed("Movie_DoIdle").size(), 1u);
    EXPECT_EQ(reentering.reports(), Strings{"started first"});
}

TEST_F(Controller, TheTimerTicksOnTheEventLoopUntilTheOutputEnds) {
    built();
    engine.clearCalls();
    // A loaded machine may be late with a tick: wait for a few, with a generous bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.callsNamed("Movie_DoIdle").size() < 3 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(engine.callsNamed("Movie_DoIdle").size(), 3u);
    player->endVideoOutput();
    engine.clearCalls();
    // That no tick comes can only be watched for a limited time, so events are pumped for 150 ms
    // after the end.
    const auto after = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < after) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(engine.callsNamed("Movie_DoIdle").empty());
}

// ---------------------------------------------------------------- the lock rule

// The callbacks run inside prepare, play and force switch and read the controller from the
// engine's side: a controller lock held across those calls would keep them waiting.
TEST_F(Controller, TheCallbacksCanReadTheControllerInsideEveryEngineCall) {
    // Built before the probe is installed, so the probe sees just the callbacks of the transport
    // calls below.
    built(2);
    // The table's own reads run on this thread: a held lock hangs it, so a watchdog ends the
    // process with a failure after a generous bound.
    std::mutex watchdogMutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock lock(watchdogMutex);
        // The predicate is checked before waiting as well, so a finish that comes before this
        // thread waits is not missed. A false result means that 30 seconds passed without it.
        if (!finished.wait_for(lock, std::chrono::seconds(30), [&] { return over; })) {
            std::fprintf(stderr, "FAILURE: a next-clip callback could not read the controller inside an engine call\n");
            // The main thread would be hanging in an engine call and could not be joined, so the
            // process ends at once, without destructors or exit handlers.
            std::_Exit(1);
        }
    });
    int reads = 0, stuck = 0;
    playouttest::gCallbackProbe = [&](CVideoPlayer& p) {
        ++reads;
        // Reads from another thread, since a recursive lock would let the calling thread through
        // and hide that it is held. The future of std::async waits for its task when destroyed, so
        // a reader that never finishes blocks here too and is left to the watchdog.
        auto reader = std::async(std::launch::async, [&p] {
            (void)p.status();
            (void)p.startingItem();
            (void)p.loadedNextItem();
            return true;
        });
        if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++stuck;
    };
    ASSERT_TRUE(player->startPlayingItem(clip("a"), false, false));  // prepare and play
    ASSERT_TRUE(player->startPlayingItem(clip("b"), false, false));  // force switch
    ASSERT_TRUE(player->startPlayingItem(clip("c"), true, false));   // cue
    player->pause();                                                  // play the cued clip
    ASSERT_TRUE(player->startPlayingItem(clip("d"), true, false));
    ASSERT_TRUE(player->playCuedItem());
    // A probe that was never called would also leave stuck at zero, so at least one read is
    // required.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(stuck, 0);
    {
        // Set under the mutex the watchdog waits with, so that the change cannot slip between its
        // check and its sleep. The join then comes before the locals it uses go away.
        std::lock_guard lock(watchdogMutex);
        over = true;
    }
    finished.notify_one();
    watchdog.join();
}

// An engine-like thread reads the state and clips while the main thread drives the transport
// (its worth is under ThreadSanitizer).
TEST_F(Controller, EngineThreadsReadWhileTheMainThreadDrives) {
    built(2);
    // Atomic because both threads use it, which keeps the test's own flag out of ThreadSanitizer's
    // findings.
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        auto redraw = clip("redraw");
        while (!done) {
            (void)player->status();
            (void)player->startingItem();
            (void)player->loadedNextItem();
            (void)player->currentlyReadingItem();
            (void)player->currentlyPlayingItem();
            (void)player->isResuming();
            (void)player->audioOutputPairLanguage(1);
            // These two calls change state, so this thread competes with the main thread as a
            // writer and not just as a reader.
            player->setCurrentlyReadingItem(redraw);
            player->signalItemNeedRedisplay(redraw);
        }
    });
    engine.trackPlaying = true;
    for (int i = 0; i < 200; ++i) {
        // A new clip in each round lets earlier ones be released while the other thread may still
        // be fetching them.
        auto c = clip("c" + std::to_string(i));
        // The remainders mix the kinds of start: every third is a cue, every fifth a resume, and
        // round 0 is both. Each seventh round also stops, so the following start meets changing
        // states.
        player->startPlayingItem(c, i % 3 == 0, i % 5 == 0);
        engine.trackReference = lastAiring();
        player->videoTimer();
        player->pause();
        player->loadNextItem(c);
        player->videoTimer();
        if (i % 7 == 0) player->stop();
    }
    done = true;
    engineThread.join();
    // No result is compared, as the other thread writes the reading item at any moment. Getting
    // here without a crash or a hang is what the test asks for in a plain run.
    SUCCEED();
}
