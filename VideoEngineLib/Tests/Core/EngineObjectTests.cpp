// The engine object: registration limits, the member-call order of every play-state
// operation, the automatic start and stop in DoIdle, the release thread and error reports.
#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OSMovie.h"
#include "OSMovieReadAhead.h"
#include "OS_Debug.h"
#include "cOSMovie_Class.h"
#include "OSMovieUserActivity.h"
#include "cSynchronizer.h"

using namespace enginetest;
using Entries = std::vector<std::string>;

namespace {

// Gives each test a fresh engine and lets it hang fake tracks and outputs on it. The fakes write
// their calls into one shared log, so a test can check the order across tracks and outputs: build
// the members, clear the log, make one engine call, then compare the whole list. The tests detach
// just those members that the engine refused; the ones it took in are left to it. Several tests
// run the same engine through more than one play, so state from an earlier step is part of what
// they check.
class EngineObject : public ::testing::Test {
protected:
    // The flag is global, so it is set before the engine is built, whose creation message one test
    // looks for in the captured log, and cleared again in TearDown.
    void SetUp() override {
        gLog_Progress_On = true;
        // The values come back in the first test: 2 is raised to a pool of 6 synchronisers, 1.5
        // and 4.0 become the minimum and maximum read-ahead times, and 4 and 0.5 appear in the
        // creation message as video frame buffer and audio decompressor buffer.
        movie = new cOSMovie_Class(2, 1.5, 4.0, 1000, 2000, 4, 0.5, 16, FakeApplication::ErrorProc());
    }
    void TearDown() override {
        // TearDown runs before the fixture's own members are destroyed, so the log and the
        // application fake still exist while the engine is being given up.
        cBasicClass::Detach(movie);
        gLog_Progress_On = false;
    }

    FakeTrack* AddRecordingTrack(int32_t kind, const std::string& name) {
        auto* track = new FakeTrack(&log, movie, kind, name, nullptr, nullptr, nullptr);
        track->recordOnly = true;
        // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
        // returns a value. After a refused add the test carries on with the returned pointer.
        EXPECT_EQ(movie->AddTrack(track), 0);
        return track;
    }
    FakeOutputNode* AddOutput(const std::string& name) {
        auto* node = new FakeOutputNode(&log, name);
        EXPECT_EQ(movie->AddOutput(node), 0);
        return node;
    }
    // The order of these four calls fixes the expected lists below: the engine visits its members
    // in registration order, so V comes before A and O1 before O2.
    void BuildTwoByTwo() {
        video = AddRecordingTrack(0, "V");
        audio = AddRecordingTrack(2, "A");
        out1 = AddOutput("O1");
        out2 = AddOutput("O2");
    }

    LogCapture logs;
    CallLog log;
    // Takes the address of log and therefore has to be declared after it: it is then built later
    // and destroyed earlier.
    FakeApplication app{&log};
    cOSMovie_Class* movie = nullptr;
    FakeTrack* video = nullptr;
    FakeTrack* audio = nullptr;
    FakeOutputNode* out1 = nullptr;
    FakeOutputNode* out2 = nullptr;
};

// A node that takes no sources and has no check of its own.
struct PlainNode : cNode_Graph {
    int32_t Check(cNode_Graph**) override { return 0; }
};

}  // namespace

// The second engine shows that six is a lower bound and not a fixed size: asking for 2 gives 6,
// asking for 100 gives 100.
TEST_F(EngineObject, ConstructionRaisesThePoolToSixAndSetsTheReadAheadTimes) {
    EXPECT_EQ(movie->getSynchronizerCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_NE(movie->getSynchronizer(i), nullptr);
        EXPECT_TRUE(movie->getSynchronizer(i)->isFree());
    }
    // The read-ahead times are globals and not members of the engine, so they are compared before
    // the second engine is built with 1 and 2 in the same places.
    EXPECT_DOUBLE_EQ(gMinimumReadaHeadTime.load(), 1.5);
    EXPECT_DOUBLE_EQ(gInitialMinimumReadaHeadTime.load(), 1.5);
    EXPECT_DOUBLE_EQ(gMaximumReadaHeadTime.load(), 4.0);
    EXPECT_TRUE(movie->isOutputSupported());
    EXPECT_EQ(logs.CountDebug("OS_Movie created: Audio decompressor buffer: 0.500000,  Video Frame Buffer: 4"), 1);
    auto* big = new cOSMovie_Class(100, 1, 2, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(big->getSynchronizerCount(), 100u);
    cBasicClass::Detach(big);
}

TEST_F(EngineObject, RegistrationLimitsAndTheGraphCheck) {
    // A null member is accepted with status 0 but takes no slot: afterwards there is still room
    // for the full 32 tracks, 32 outputs and 128 nodes, and the first real track gets position 1.
    EXPECT_EQ(movie->AddTrack(nullptr), 0);
    EXPECT_EQ(movie->AddOutput(nullptr), 0);
    EXPECT_EQ(movie->AddGraph(nullptr), 0);
    cNode_Graph* failing = out1;
    EXPECT_EQ(movie->CheckGraph(&failing), kOS_Movie_NoOutputError);
    EXPECT_EQ(failing, nullptr);

    for (int i = 0; i < 32; ++i) {
        auto* track = new FakeTrack(&log, movie, 2, "T", nullptr, nullptr, nullptr);
        ASSERT_EQ(movie->AddTrack(track), 0);
        // Positions count from 1, so the 32 tracks hold 1 to 32. The synchroniser's entries use
        // the same range.
        EXPECT_EQ(track->getPosition(), i + 1);
    }
    auto* extraTrack = new FakeTrack(&log, movie, 2, "T33", nullptr, nullptr, nullptr);
    EXPECT_EQ(movie->AddTrack(extraTrack), kOS_Movie_TooManyTracksError);
    // A refused track isn't taken over by the engine, so the caller still has to give it up. The
    // refused output and node below are handled the same way.
    cBasicClass::Detach(extraTrack);

    std::vector<FakeOutputNode*> outputs;
    for (int i = 0; i < 32; ++i) outputs.push_back(AddOutput("O" + std::to_string(i + 1)));
    auto* extraOutput = new FakeOutputNode(&log, "O33");
    EXPECT_EQ(movie->AddOutput(extraOutput), kOS_Movie_TooManyOutputsError);
    cBasicClass::Detach(extraOutput);

    for (int i = 0; i < 128; ++i) ASSERT_EQ(movie->AddGraph(new PlainNode()), 0);
    auto* extraNode = new PlainNode();
    EXPECT_EQ(movie->AddGraph(extraNode), kOS_Movie_TooManyGraphNodesError);
    EXPECT_EQ(extraNode->AddSource(outputs[0]), kOS_Movie_SourceNotAcceptedError);
    cBasicClass::Detach(extraNode);

    // The first failing output in registration order names itself.
    outputs[3]->checkStatus = 41;
    // Two outputs fail, O4 with 41 and O8 with 42. The log ends with O4.Check, so the check breaks
    // off at the first failure and 42 is never seen.
    outputs[7]->checkStatus = 42;
    log.Clear();
    EXPECT_EQ(movie->CheckGraph(&failing), 41);
    EXPECT_EQ(failing, outputs[3]);
    EXPECT_EQ(log.Entries(), (Entries{"O1.Check", "O2.Check", "O3.Check", "O4.Check"}));
}

// Cueing goes through the members in stages, and a stage is complete before the next begins: check
// the outputs, stop the tracks, set up outputs and then tracks, prepare tracks and then outputs. A
// change to the engine that merges two stages into one loop would break this list.
TEST_F(EngineObject, PrepareStartCallsEveryMemberInOrder) {
    BuildTwoByTwo();
    EXPECT_EQ(movie->PrepareStart(true, true), 0);
    EXPECT_EQ(log.Entries(), (Entries{"O1.Check", "O2.Check", "V.Stop", "A.Stop", "O1.Setup(true)", "O2.Setup(true)",
                                      "V.Setup(true)", "A.Setup(true)", "V.PrepareStart", "A.PrepareStart",
                                      "O1.PrepareStart clear=1", "O2.PrepareStart clear=1"}));
    EXPECT_TRUE(movie->isPrepared());
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_NE(movie->getReleaseThread(), nullptr) << "the first set-up starts the release thread";
    EXPECT_EQ(logs.CountDebug("**** API got PrepareStart Message ****"), 1);
}

TEST_F(EngineObject, PlayFromCuedAndFromStopped) {
    BuildTwoByTwo();
    ASSERT_EQ(movie->PrepareStart(false, true), 0);
    log.Clear();
    EXPECT_EQ(movie->Play(false), 0);
    // The set-up order is the reverse of the one for a cue: here tracks come before outputs. Setup
    // also gets false instead of true, which is how a member can tell a play from a cue.
    const Entries playCalls{"V.Setup(false)", "A.Setup(false)", "O1.Setup(false)", "O2.Setup(false)",
                            "V.Play",         "A.Play",         "O1.Play clear=0", "O2.Play clear=0"};
    EXPECT_EQ(log.Entries(), playCalls) << "a cued engine plays without a check or a stop";
    EXPECT_TRUE(movie->isPlaying());
    EXPECT_FALSE(movie->isPrepared());

    log.Clear();
    // Both calls return 0 and not an error, so a caller can't learn from the status that nothing
    // was done.
    EXPECT_EQ(movie->Play(true), 0);
    EXPECT_EQ(movie->PrepareStart(true, true), 0);
    EXPECT_TRUE(log.Entries().empty()) << "play and prepare while playing change nothing";

    movie->Stop();
    log.Clear();
    EXPECT_EQ(movie->Play(false), 0);
    // Without a cue, the four check and stop calls come first and the eight calls of a cued play
    // follow unchanged, twelve in all.
    Entries fromStopped{"O1.Check", "O2.Check", "V.Stop", "A.Stop"};
    fromStopped.insert(fromStopped.end(), playCalls.begin(), playCalls.end());
    EXPECT_EQ(log.Entries(), fromStopped);
}

TEST_F(EngineObject, AFailingMemberStopsEverythingAndItsStatusIsReturned) {
    BuildTwoByTwo();
    // O2 fails in its set-up, after the check has passed and before the tracks' turn. The engine
    // must hand back -7 itself, stop through its internal path, and be left neither set up nor
    // with a release thread.
    out2->setupStatus = -7;
    EXPECT_EQ(movie->PrepareStart(false, false), -7);
    const Entries calls = log.Entries();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "V.Setup(true)"), 0) << "tracks are not set up after an output failed";
    EXPECT_EQ(logs.CountDebug("**** PrepareStart we got error: -7 and stopped everyting: ****"), 1);
    EXPECT_EQ(logs.CountDebug("**** Private Stop Message ****"), 1);
    EXPECT_FALSE(movie->isSetup());
    EXPECT_EQ(movie->getReleaseThread(), nullptr);

    // The earlier failure is removed first, so that this run gets through the set-up and breaks at
    // the audio track's play. By then the video track has already been told to play, so stopping
    // has more to undo than in the first case.
    out2->setupStatus = 0;
    audio->playStatus = 35001;
    EXPECT_EQ(movie->Play(false), 35001);
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_EQ(logs.CountDebug("**** Play we got error: 35001 and stopped everyting: ****"), 1);

    // A play without outputs fails cleanly and leaves nothing running.
    auto* bare = new cOSMovie_Class(6, 1, 2, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(bare->Play(false), kOS_Movie_NoOutputError);
    EXPECT_FALSE(bare->isPlaying());
    EXPECT_EQ(bare->getReleaseThread(), nullptr);
    EXPECT_EQ(bare->PrepareStart(false, false), kOS_Movie_NoOutputError);
    cBasicClass::Detach(bare);
}

// Pause and resume are harmless in any state: when there is nothing to do they return 0 and call
// no member. Both go to outputs first and tracks second.
TEST_F(EngineObject, PauseAndResumeOnlyWhilePlaying) {
    BuildTwoByTwo();
    EXPECT_EQ(movie->Pause(), 0);
    EXPECT_EQ(movie->Resume(), 0);
    EXPECT_TRUE(log.Entries().empty());
    ASSERT_EQ(movie->Play(false), 0);
    log.Clear();
    EXPECT_EQ(movie->Resume(), 0);
    EXPECT_TRUE(log.Entries().empty()) << "resume when not paused does nothing";
    EXPECT_EQ(movie->Pause(), 0);
    // The second pause adds no entries, as the list below holds one set of four calls and not two.
    EXPECT_EQ(movie->Pause(), 0);
    EXPECT_EQ(log.Entries(), (Entries{"O1.Pause", "O2.Pause", "V.Pause", "A.Pause"}));
    log.Clear();
    EXPECT_EQ(movie->Resume(), 0);
    EXPECT_EQ(log.Entries(), (Entries{"O1.Resume", "O2.Resume", "V.Resume", "A.Resume"}));
    EXPECT_FALSE(movie->isPaused());
}

TEST_F(EngineObject, DoIdleStartsAllOutputsInOneTickOnceAllAreReady) {
    BuildTwoByTwo();
    // Staggers the readiness: O1 is ready from the play on, while O2 becomes ready by hand after
    // the first tick. That first tick must therefore show idle calls and no start.
    out1->readyOnPlay = true;
    auto* passive = AddOutput("O3");
    passive->setIsOutputSupported(false);  // takes no part in the common start
    ASSERT_EQ(movie->Play(false), 0);
    log.Clear();
    EXPECT_EQ(movie->DoIdle(), 0);
    EXPECT_EQ(log.Entries(), (Entries{"O1.DoIdle", "O2.DoIdle", "O3.DoIdle", "V.DoIdle", "A.DoIdle"}));
    out2->setReadyToStartOutput(true);
    log.Clear();
    movie->DoIdle();
    // Every output has its idle call before the first one is started. O3 isn't waited for,
    // although the test never marks it ready, yet it's started together with the others.
    EXPECT_EQ(log.Matching("O"), (Entries{"O1.DoIdle", "O2.DoIdle", "O3.DoIdle", "O1.StartOutput", "O2.StartOutput",
                                          "O3.StartOutput"}));
    EXPECT_TRUE(movie->isOutputStarted());
    log.Clear();
    movie->DoIdle();
    EXPECT_EQ(log.Count("O1.StartOutput"), 0) << "outputs start once";

    // Two statuses are waiting in the same tick, 37777 from an output and 5 from a track. A single
    // value can be returned, and the output's wins.
    out2->idleStatus = 37777;
    audio->SetPendingStatus(5);
    EXPECT_EQ(movie->DoIdle(), 37777) << "the outputs' status comes first";
}

// The engine ends a run by itself from within DoIdle. One finished output of two isn't enough; the
// tick after the second has finished stops the tracks as well.
TEST_F(EngineObject, DoIdleStopsWhenEveryOutputOrEveryTrackHasFinished) {
    BuildTwoByTwo();
    ASSERT_EQ(movie->Play(false), 0);
    out1->setFinished(true);
    movie->DoIdle();
    EXPECT_TRUE(movie->isPlaying());
    out2->setFinished(true);
    log.Clear();
    movie->DoIdle();
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_EQ(log.Count("V.Stop"), 1);

    ASSERT_EQ(movie->Play(false), 0);
    // This time the stop is reached through the tracks: the test marks no output as finished in
    // this run, and the outputs are stopped along with the rest.
    video->setFinished(true);
    audio->setFinished(true);
    log.Clear();
    movie->DoIdle();
    EXPECT_FALSE(movie->isPlaying()) << "every track finished";
    EXPECT_EQ(log.Count("O1.Stop"), 1);
}

// After the cue O1 has its preview and O2 doesn't, so the first tick shows nothing. Once O2 has
// one too, the next tick shows both, and the extra DoIdle proves that later ticks don't show them
// again.
TEST_F(EngineObject, PreviewFramesAreShownOnceWhenEveryOutputHasOne) {
    BuildTwoByTwo();
    out1->previewOnPrepare = true;
    ASSERT_EQ(movie->PrepareStart(true, false), 0);
    log.Clear();
    movie->DoIdle();
    EXPECT_EQ(log.Count("O1.ShowPreviewFrame"), 0);
    out2->setPreviewShown(true);
    movie->DoIdle();
    movie->DoIdle();
    EXPECT_EQ(log.Count("O1.ShowPreviewFrame"), 1);
    EXPECT_EQ(log.Count("O2.ShowPreviewFrame"), 1);
    EXPECT_TRUE(movie->isPreviewShown());
}

TEST_F(EngineObject, StopProtectedOrderAndANewReleaseThreadForEachRun) {
    BuildTwoByTwo();
    ASSERT_EQ(movie->Play(false), 0);
    ASSERT_NE(movie->getReleaseThread(), nullptr);
    log.Clear();
    EXPECT_EQ(movie->Stop(), 0);
    // Both outputs hear that a stop is coming before the first of them is really stopped, and the
    // tracks are stopped last. Stopping each output right after its own notice would change this
    // order.
    EXPECT_EQ(log.Entries(), (Entries{"O1.WantToStop", "O2.WantToStop", "O1.Stop", "O2.Stop", "V.Stop", "A.Stop"}));
    EXPECT_TRUE(video->getFinishedFlag());
    EXPECT_TRUE(movie->getFinishedFlag());
    EXPECT_FALSE(movie->isSetup());
    EXPECT_EQ(movie->getReleaseThread(), nullptr) << "joined and released";
    EXPECT_EQ(logs.CountDebug("**** API got Stop Message ****"), 1);

    ASSERT_EQ(movie->Play(false), 0);
    // Stop left the pointer null, so a non-null pointer here must come from a newly made object.
    EXPECT_NE(movie->getReleaseThread(), nullptr) << "play after stop makes a new release thread";
    EXPECT_TRUE(movie->getReleaseThread()->HasThread());
}

// Four threads send 150 notifications each, 600 in all, against one release thread. Served counts
// may be fewer than notifications, because one pass can answer several threads that notified at
// about the same time; the check asks for a later pass, not for one pass per call.
TEST_F(EngineObject, NoReleaseNotificationIsLostUnderAStorm) {
    BuildTwoByTwo();
    ASSERT_EQ(movie->Play(false), 0);
    // Raised from four threads at once, hence atomic. A lost notification shows up as a wait that
    // times out after 5 seconds, so the test fails instead of hanging.
    std::atomic<int> missed{0};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 4; ++t)
        notifiers.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                // Has to be read before the notification is sent. Read afterwards, it could
                // already include the pass that answers it, and the wait would look for one more
                // that need not come.
                const uint64_t before = movie->getServedReleaseCount();
                movie->NotifyDeleteURLs();
                // Each notification is taken up (and a pass follows) after it was sent.
                if (!WaitUntil([&] { return movie->getServedReleaseCount() > before; }, 5.0)) missed.fetch_add(1);
            }
        });
    // The threads use the engine and the local counter by reference, so they must be joined before
    // the counter is read and the engine stopped.
    for (auto& thread : notifiers) thread.join();
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(movie->Stop(), 0);
}

// Formatting from a va_list uses it up, so a second formatting needs a copy of its own. The fake
// callback formats the message twice, and equal texts show that both readings got "a.mov" and 17.
TEST_F(EngineObject, ErrorsReachTheCallbackWithAListItCanReadTwice) {
    BuildTwoByTwo();
    movie->SendError(video, FakeApplication::ReferenceFor(3), kOS_Movie_ErrorType_Warning, -20042, 1.25,
                     "clip %s failed with %d", "a.mov", 17);
    const auto errors = app.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, kOS_Movie_ErrorType_Warning);
    EXPECT_EQ(errors[0].id, -20042);
    EXPECT_EQ(errors[0].text, "clip a.mov failed with 17");
    EXPECT_EQ(errors[0].textAgain, errors[0].text);
    EXPECT_TRUE(errors[0].hadTrack);

    // An engine may be built without an error callback. Sending an error must then simply return,
    // and the count of 1 shows that the message didn't reach the other engine's application
    // either.
    auto* silent = new cOSMovie_Class(6, 1, 2, 0, 0, 0, 0, 0, nullptr);
    silent->SendError(nullptr, nullptr, 0, -20001, 0, "nobody listens");
    cBasicClass::Detach(silent);
    EXPECT_EQ(app.Errors().size(), 1u);
}

TEST_F(EngineObject, LogStatusFramesTheMembersStatus) {
    BuildTwoByTwo();
    movie->LogStatus();
    const std::string text = logs.DebugText();
    const size_t start = text.find(
        "******************************************OS_Movie start logging Status (Version Engine: "
        "3.0a23)******************************************");
    const size_t out = text.find("O1 status");
    const size_t track = text.find("      No Big Chunk Frame Heap");
    const size_t end = text.find("******************************************OS_Movie End logging Status");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The chain also catches a missing middle text: find then returns npos, the largest size_t,
    // which can't be smaller than the next position. The end text needs its own check above, since
    // npos would pass as the last value.
    EXPECT_LT(start, out);
    EXPECT_LT(out, track);
    EXPECT_LT(track, end);
}

namespace {
// A worker body that can be counted: bodies rises once per run of the thread, loops once per pass.
// Both are written on the worker and read by the test, hence atomic. The loop has to keep asking
// whether it should stop, because Stop waits for the body to return.
struct LoopingNode : cNode_Thread {
    std::atomic<int> loops{0};
    std::atomic<int> bodies{0};
    int32_t Check(cNode_Graph**) override { return 0; }
    void DoThreadAction() override {
        bodies.fetch_add(1);
        while (!isThreadRequiredToStop()) {
            loops.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};
}  // namespace

TEST(NodeThread, OneWorkerPerNodeStartedByPlayAndJoinedByStop) {
    auto* node = new LoopingNode();
    EXPECT_EQ(node->getPriority(), 98);
    EXPECT_TRUE(node->isThreadFinished()) << "no system thread yet";
    node->Setup(false);
    node->Play();
    node->Play();  // the thread is created once
    // The worker starts in its own time, so the test waits for proof of several passes before it
    // looks at the running state.
    ASSERT_TRUE(WaitUntil([&] { return node->loops.load() > 2; }));
    EXPECT_TRUE(node->isThreadRunning());
    EXPECT_FALSE(node->isThreadFinished());
    EXPECT_EQ(node->Stop(), 0);
    // Play was called twice, yet the body was entered once. Stop has joined the worker by now, so
    // the number can no longer change.
    EXPECT_EQ(node->bodies.load(), 1);
    EXPECT_EQ(node->getThread(), nullptr);
    EXPECT_TRUE(node->getFinishedFlag());

    node->Setup(true);
    // A cue starts the worker just as a play does. The count of 2 comes from a second entry into
    // the body, after Stop dropped the first thread.
    node->PrepareStart();
    ASSERT_TRUE(WaitUntil([&] { return node->bodies.load() == 2; })) << "a new run gets a new worker";
    node->Stop();

    // Has to be set before the next set-up and play, which then leave the thread pointer null.
    node->setPriority(0, false);
    node->Setup(false);
    node->Play();
    EXPECT_EQ(node->getThread(), nullptr) << "priority 0: the node has no thread";
    cBasicClass::Detach(node);
}

TEST(ClipDescription, DefaultsResetRuleAndHandles) {
    auto* info = new cURLInfo();
    EXPECT_TRUE(info->IsEmpty());
    EXPECT_EQ(info->GetPath(), nullptr);
    // Not every default is zero: full volume is 1, and -1 stands in the audio track and language
    // fields, whereas the video track index starts at 0.
    EXPECT_FLOAT_EQ(info->GetVolume(), 1.0f);
    EXPECT_EQ(info->GetAudioTrackIndex1(), -1);
    EXPECT_EQ(info->GetAudioTrackIndex2(), -1);
    EXPECT_EQ(info->GetAudioLanguage1(), -1);
    EXPECT_EQ(info->GetAudioLanguage2(), -1);
    EXPECT_EQ(info->GetVideoTrackIndex(), 0);
    EXPECT_EQ(info->GetStopType(), 0);

    // The values differ from the defaults on purpose, as otherwise the checks after Reset couldn't
    // tell a cleared field from one never set.
    info->SetPath("/media/clip one.mov");
    info->SetReference(FakeApplication::ReferenceFor(9));
    info->SetInOut(1.5, 9.0);
    info->SetVolume(0.25f);
    info->SetScaleVideo(10, 20, 640, 360);
    info->SetStopColor(1, 2, 3, 4);
    info->SetNoMoreURLs();
    info->SetIgnoreWhenWrong();
    info->SetVideoFieldOrder(kOS_Video_FieldOrder_AutomaticReversed);
    EXPECT_FALSE(info->IsEmpty());
    EXPECT_STREQ(info->GetPath(), "/media/clip one.mov");
    EXPECT_EQ(info->GetReference(), FakeApplication::ReferenceFor(9));

    info->Reset();
    EXPECT_TRUE(info->IsEmpty());
    EXPECT_EQ(info->GetPath(), nullptr);
    EXPECT_EQ(info->GetReference(), nullptr);
    EXPECT_DOUBLE_EQ(info->GetOutPoint(), 0.0);
    EXPECT_FALSE(info->GetScaleVideo());
    EXPECT_FALSE(info->HasNoMoreURLs());
    EXPECT_FALSE(info->GetIgnoreWhenWrong());
    EXPECT_EQ(info->GetVideoFieldOrder(), 0);
    EXPECT_EQ(info->GetStopColor().v[2], 0);
    // Index 2 is the third value given to SetScaleVideo, 640. Reset switches scaling off but
    // leaves the old rectangle in place, so it has meaning only while GetScaleVideo is true.
    EXPECT_EQ(info->GetPictureRect().v[2], 640) << "the picture rectangle is not reset";

    // Being empty is a flag that setters clear, not a test of the path. Code that needs a path
    // must look at GetPath as well.
    info->SetPath(nullptr);
    EXPECT_FALSE(info->IsEmpty()) << "a null path still clears empty";
    EXPECT_EQ(info->GetPath(), nullptr);

    EXPECT_EQ(cURLInfo::FromHandle(info->GetHandle()), info);
    EXPECT_EQ(cURLInfo::FromHandle(nullptr), nullptr);
    auto* movie = new cOSMovie_Class(6, 1, 2, 0, 0, 0, 0, 0, nullptr);
    // The cast gets round the compiler's check of the handle types, so the refusal has to happen
    // at run time, by looking at the object behind the handle.
    EXPECT_EQ(cURLInfo::FromHandle(reinterpret_cast<OS_Movie_URLInfoRecord>(movie->GetHandle())), nullptr)
        << "a handle of another class is refused";
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie->GetHandle()), movie);
    cBasicClass::Detach(movie);
    cBasicClass::Detach(info);
}

// The conditions are checked while compiling: a violation breaks the build, and at run time the
// test has nothing left to do but succeed.
TEST(PublicHeader, HandlesAreDistinctTypesAndTheClipReferenceIsAPointer) {
    static_assert(!std::is_same_v<OS_MovieRecord, OS_TrackRecord>);
    static_assert(!std::is_convertible_v<OS_MovieRecord, OS_TrackRecord>);
    static_assert(!std::is_convertible_v<OS_GraphNodeRecord, OS_Movie_URLInfoRecord>);
    static_assert(sizeof(OS_Movie_ClipReference) == sizeof(void*));
    static_assert(kOS_Movie_BadHandleError == 33502 && kOS_Movie_NoOutputError == 37100);
    SUCCEED();
}

namespace {
// At namespace scope because the hook is a plain function without arguments and can't carry a
// counter of its own.
std::atomic<int> gActivityNotices{0};
void countActivity() { gActivityNotices.fetch_add(1); }
}  // namespace

TEST(UserActivity, TheIdlePollReportsActivityAtMostOnceEveryThirtySeconds) {
    FakeHostClock::Install(5000000000ULL);
    OS_Movie_SetUserActivityProc(&countActivity);
    gActivityNotices = 0;
    int due = 0;
    // 30 s are 750 ticks of 0.04 s, so the reports fall at the start and just after ticks 750 and
    // 1500. The next would come after 90 s, beyond the 80 s that are run.
    for (int tick = 0; tick < 2000; ++tick) {  // 80 s of idle polls every 0.04 s
        if (OS_Movie_ReportUserActivityIfDue()) ++due;
        FakeHostClock::AdvanceSeconds(0.04);
    }
    EXPECT_EQ(gActivityNotices.load(), 3) << "at 0 s, just after 30 s and just after 60 s";
    EXPECT_EQ(due, 3);
    OS_Movie_SetUserActivityProc(nullptr);
    // About 20 s have passed since the last report, so the interval alone wouldn't make this call
    // due. It is due after the hook was changed, and the counter stays at 3 because there is no
    // function to call.
    EXPECT_TRUE(OS_Movie_ReportUserActivityIfDue()) << "still due without a hook; nothing is called";
    EXPECT_EQ(gActivityNotices.load(), 3);
    // The fake clock is installed globally and has to be taken out again, or tests that run later
    // would see a clock that stands still.
    FakeHostClock::Uninstall();
}
