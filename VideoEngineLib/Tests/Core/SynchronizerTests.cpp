// The clip-start synchroniser: the start rule, the logo stop, release and reuse.
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "cSynchronizer.h"

using namespace enginetest;

namespace {

// Says how far a member has come when a rule is put to the test. The tests list members with such
// a state, Clip turns the list into calls on a real synchroniser with fake sources, and the test
// then asks one question or sends one event and compares the answer. Waiting includes CanStart: a
// member that waits at its clip's first frame has been declared ready before.
enum class State { None, CanStart, Waiting, Started, Failed, Stopped };

// Written as brace lists in the tables, so the order of the fields matters. The position is the
// entry number from 1 to 32. The type is 1 for picture and logo, 0 for sound and captions, and
// picks the stream of the source that is meant. A member that doesn't count is left out of the
// question whether the clip is ready.
struct Member {
    int32_t position;
    uint8_t type;
    bool counts;
    bool clockMaster;
    bool ignoreWhenWrong;
    bool dontWait;
    State state;
};

// Registers fake sources as the given members and brings each entry to its state.
struct Clip {
    explicit Clip(const std::vector<Member>& members) : synchronizer(new cSynchronizer(nullptr)) {
        // Claims the synchroniser for a clip before sources are added, the same order as in the
        // release test at the end.
        synchronizer->TakeForNewClip();
        for (const auto& m : members) {
            auto* source = new FakeDataSource(&log);
            source->State(m.type).used = true;
            // The source gets its flags before it is added, so its entry never exists without
            // them.
            if (m.ignoreWhenWrong) source->setIgnoreWhenWrong(m.type);
            if (m.dontWait) source->setDontWaitForMeToStart(m.type);
            synchronizer->AddDataSource_NotReantrant(source, m.position, "T", m.counts, m.clockMaster, m.type);
            switch (m.state) {
                case State::None: break;
                case State::CanStart: synchronizer->setOutputCanStart(m.position); break;
                case State::Waiting:
                    // Two calls, because being ready and waiting are separate facts: a forced
                    // start asks for the second as well, and a member that is merely ready then
                    // holds everybody up.
                    synchronizer->setOutputCanStart(m.position);
                    synchronizer->SendOutputIsWaitingToStart(source, m.position);
                    break;
                case State::Started: synchronizer->SendOutputStarted(source, true, m.position); break;
                case State::Failed: synchronizer->setFailed(m.position); break;
                case State::Stopped: synchronizer->setOutputStopped(m.position); break;
            }
            // Kept in the order of the members, so sources[i] belongs to members[i]. The logo test
            // relies on this to find the logo at the back.
            sources.push_back(source);
        }
    }
    ~Clip() {
        for (auto* s : sources) cBasicClass::Detach(s);
        cBasicClass::Detach(synchronizer);
    }
    // The fake sources are given its address, and it outlives their release in the destructor
    // body, as members are destroyed after that.
    CallLog log;
    cSynchronizer* synchronizer;
    std::vector<FakeDataSource*> sources;
};

Member video(State s) { return {1, 1, true, true, false, false, s}; }
Member audio(State s, int32_t position = 2) { return {position, 0, true, false, false, false, s}; }
// The one helper that doesn't count. It may also be ignored when it fails, and the caller chooses
// whether others wait for it.
Member logo(State s, bool dontWait) { return {4, 1, false, false, true, dontWait, s}; }
Member captions(State s, bool ignore) { return {3, 0, true, false, ignore, false, s}; }

}  // namespace

// The plain rule: every counting track must be ready, started, or failed and ignorable, and the
// clock master goes first. With picture and sound both ready, position 1 gets true and position 2
// gets false; once the picture has started, position 2 gets true. A forced start also wants the
// others to be waiting, and there a logo that is ready but not waiting does hold the clip.
TEST(Synchronizer, CanStartOutputRule) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        bool force;
        bool playbackIssue;
        // The position that wants to start. The same members can give different answers depending
        // on who asks, as the first two cases show.
        int32_t asking;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"all ready: the clock master starts first", {video(State::CanStart), audio(State::CanStart)}, false, false, 1, true},
        {"all ready: audio waits for the master", {video(State::CanStart), audio(State::CanStart)}, false, false, 2, false},
        {"audio follows once the master started", {video(State::Started), audio(State::CanStart)}, false, false, 2, true},
        {"audio not ready holds the master", {video(State::CanStart), audio(State::None)}, false, false, 1, false},
        {"a logo that does not wait is not waited for",
         {video(State::CanStart), audio(State::CanStart), logo(State::None, true)}, false, false, 1, true},
        {"a logo that has not taken its clip yet does not hold the start (it does not count)",
         {video(State::CanStart), audio(State::CanStart), logo(State::None, false)}, false, false, 1, true},
        {"forced: a logo ready but not waiting still holds the start",
         {video(State::Waiting), audio(State::Waiting), logo(State::CanStart, false)}, true, false, 1, false},
        {"a failed caption source that may be ignored",
         {video(State::CanStart), audio(State::CanStart), captions(State::Failed, true)}, false, false, 1, true},
        {"a failed caption source that may not be ignored",
         {video(State::CanStart), audio(State::CanStart), captions(State::Failed, false)}, false, false, 1, false},
        {"forced: audio ready but not waiting blocks everybody", {video(State::Waiting), audio(State::CanStart)}, true,
         false, 1, false},
        {"forced: all waiting", {video(State::Waiting), audio(State::Waiting)}, true, false, 1, true},
        {"a playback issue forces the same way", {video(State::Waiting), audio(State::CanStart)}, false, true, 1, false},
        {"a stopped entry refuses at once", {video(State::CanStart), audio(State::Stopped)}, false, false, 1, false},
        {"only non-counting entries ready", {logo(State::CanStart, false)}, false, false, 4, false},
        {"a failed, ignorable master lets the others start",
         {{1, 1, true, true, true, false, State::Failed}, audio(State::CanStart)}, false, false, 2, true},
        {"no clock master: anyone ready may start", {audio(State::CanStart), audio(State::CanStart, 3)}, false, false, 3,
         true},
        {"position 32 takes part", {video(State::Started), audio(State::CanStart, 32)}, false, false, 32, true},
    };
    for (const auto& c : cases) {
        // A new synchroniser for each case, so neither entries nor the force setting carry over to
        // the next one.
        Clip clip(c.members);
        if (c.force) clip.synchronizer->setForceSynchronization();
        // The source is null throughout these cases, so the answers rest on the position and the
        // entries.
        EXPECT_EQ(clip.synchronizer->canStartOutput(nullptr, c.asking, c.playbackIssue), c.expected) << c.what;
    }
}

// Sound plays on from one clip into the next: it may also start while the clock master can start
// and waits for its next tick; everything else about the rule stays.
TEST(Synchronizer, CanFollowOutputRule) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        bool force;
        bool expected;
    };
    // What matters is whether the master waits. With force set and the sound waiting, a picture
    // that waits gives true and one that is merely ready gives false. The other tracks are judged
    // as strictly as before: captions that aren't ready still refuse.
    const std::vector<Case> cases = {
        {"forced: the master waits for its tick, the sound follows now", {video(State::Waiting), audio(State::Waiting)}, true, true},
        {"not forced the same", {video(State::Waiting), audio(State::CanStart)}, false, true},
        {"the master can start but has not reached its clip yet", {video(State::CanStart), audio(State::Waiting)}, true, false},
        {"the master has started", {video(State::Started), audio(State::Waiting)}, true, true},
        {"the master is not ready", {video(State::None), audio(State::Waiting)}, true, false},
        {"forced: the sound itself has not reached its clip", {video(State::Waiting), audio(State::CanStart)}, true, false},
        {"another counting track is not ready",
         {video(State::Waiting), audio(State::Waiting), captions(State::None, false)}, true, false},
        {"a stopped master refuses", {{1, 1, true, true, false, false, State::Stopped}, audio(State::Waiting)}, true, false},
    };
    for (const auto& c : cases) {
        Clip clip(c.members);
        if (c.force) clip.synchronizer->setForceSynchronization();
        // Position 2 asks in every case, which is the sound; the picture is at position 1.
        EXPECT_EQ(clip.synchronizer->canFollowOutput(nullptr, 2, false), c.expected) << c.what;
        // The same state is put to the plain rule, which must refuse as long as the master hasn't
        // started. This pins the difference between the two rules. The case with a started master
        // is left out, as the plain rule may agree there.
        if (!clip.synchronizer->getEntry(1)->outputStarted.load()) {
            EXPECT_FALSE(clip.synchronizer->canStartOutput(nullptr, 2, false)) << c.what << ": the plain rule waits for the master";
        }
    }
}

// Whether the picture starts when its output next reaches the clip's first frame: every track
// ready and, as a forced synchronisation asks, each other one that has not started waiting there
// (the picture's own wait is the one being asked about), whatever the synchroniser's own setting.
TEST(Synchronizer, TheClockMasterStartsAtItsNextTick) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        bool expected;
    };
    // No case sets the force flag, and still a sound that is ready but not waiting gives false, so
    // the question itself applies the strict condition. A sound that has started no longer needs
    // to wait.
    const std::vector<Case> cases = {
        {"the picture ready, the sound waiting", {video(State::CanStart), audio(State::Waiting)}, true},
        {"the picture waiting already", {video(State::Waiting), audio(State::Waiting)}, true},
        {"the sound ready but not waiting", {video(State::CanStart), audio(State::CanStart)}, false},
        {"the sound started", {video(State::CanStart), audio(State::Started)}, true},
        {"the picture not ready", {video(State::None), audio(State::Waiting)}, false},
        {"captions not ready", {video(State::CanStart), audio(State::Waiting), captions(State::None, false)}, false},
        {"no clock master", {audio(State::Waiting)}, false},
    };
    for (const auto& c : cases) {
        Clip clip(c.members);
        // No position is passed, because the question is about the clock master. Without one the
        // answer is false, even if the sound is waiting.
        EXPECT_EQ(clip.synchronizer->canClockMasterStartAtItsNextTick(), c.expected) << c.what;
    }
}

// The logo belongs to the picture: it stops when the video has put out its last frame, even
// while the clip's sound still plays out; a clip without a clock master stops it when every
// counting track has finished.
TEST(Synchronizer, TheLogoStopsWithThePicture) {
    // The lists finishing and stoppedAfter run in step: entry k of the second is the logo's state
    // after the k-th finish. In the second case the sound at position 2 ends first and the logo
    // stays, then the picture at position 1 ends and the logo is asked to stop.
    struct Case {
        const char* what;
        std::vector<Member> members;  // the logo last
        std::vector<int32_t> finishing;
        std::vector<bool> stoppedAfter;  // the logo asked to stop after each finish
    } cases[] = {
        {"video first, its sound plays on",
         {video(State::Started), audio(State::Started), logo(State::Started, false)},
         {1, 2},
         {true, true}},
        {"sound first, the picture goes on",
         {video(State::Started), audio(State::Started), logo(State::Started, false)},
         {2, 1},
         {false, true}},
        {"no clock master: every counting track",
         {audio(State::Started), captions(State::Started, false), logo(State::Started, false)},
         {2, 3},
         {false, true}},
    };
    for (const auto& c : cases) {
        Clip clip(c.members);
        FakeDataSource* logoSource = clip.sources.back();
        for (size_t k = 0; k < c.finishing.size(); ++k) {
            const int32_t position = c.finishing[k];
            FakeDataSource* finishing = nullptr;
            // Looks the source up by position, since positions aren't indexes: in the case without
            // a picture, positions 2 and 3 sit at indexes 0 and 1.
            for (size_t i = 0; i < c.members.size(); ++i)
                if (c.members[i].position == position) finishing = clip.sources[i];
            clip.synchronizer->SendOutputIsFinished(finishing, position);
            // Type 1 is the logo's own stream. Reading, decompressing and output are asked to stop
            // together, and the request stays in place after the later finishes.
            EXPECT_EQ(logoSource->Requested_StopOutput(1), c.stoppedAfter[k]) << c.what << ", finish " << k;
            EXPECT_EQ(logoSource->Requested_StopReading(1), c.stoppedAfter[k]) << c.what << ", finish " << k;
            EXPECT_EQ(logoSource->Requested_StopDecompressing(1), c.stoppedAfter[k]) << c.what << ", finish " << k;
        }
        // Leaves out the last source, the logo. Adding 1 to i, rather than taking 1 from the
        // unsigned size, also keeps the loop from wrapping round on an empty list.
        for (size_t i = 0; i + 1 < clip.sources.size(); ++i)
            EXPECT_FALSE(clip.sources[i]->Requested_StopOutput(c.members[i].type)) << c.what << ": counting tracks run on";
    }
}

TEST(Synchronizer, AudioCutStopsEachStageThatIsDone) {
    Clip clip({video(State::Started), audio(State::Started)});
    // Marks the first of three stages as done: reading, decompressing, output. The cut then
    // reaches one stage further, to decompressing, but not to the output, so sound that is still
    // being decompressed can be put out to its end.
    clip.sources[1]->setReadingFinished(0);
    clip.synchronizer->setVideoOutputSendAudioShouldStop();
    EXPECT_TRUE(clip.sources[1]->Requested_StopReading(0));
    EXPECT_TRUE(clip.sources[1]->Requested_StopDecompressing(0)) << "reading had finished";
    EXPECT_FALSE(clip.sources[1]->Requested_StopOutput(0)) << "decompressing had not";
}

TEST(Synchronizer, IssuesAreCollected) {
    // The sound sits at position 32, the highest one, so the collecting has to cover the last
    // entry too.
    Clip clip({video(State::Started), audio(State::Started, 32)});
    EXPECT_FALSE(clip.synchronizer->hadSynchronizationIssuesDuringPlayback());
    clip.synchronizer->signalSyncronisationIssues(clip.sources[1], 32);
    EXPECT_TRUE(clip.synchronizer->hadSynchronizationIssuesDuringPlayback());
}

TEST(Synchronizer, ReleasedByAllSourcesItIsFreeAndClearedForTheNextClip) {
    CallLog log;
    auto* synchronizer = new cSynchronizer(nullptr);
    // The highest 32-bit value, so that the next clip makes the counter overflow. It would become
    // 0, which is skipped, and the clip gets 1. The counter is static and shared by all
    // synchronisers, so the ids of later clips go on from here.
    cSynchronizer::gURLSynchroUniqueID = 0xFFFFFFFFu;
    synchronizer->TakeForNewClip();
    EXPECT_EQ(synchronizer->getSynchroID(), 1u) << "the id wraps from -1 to 1";
    // An empty synchroniser has its minimum at 32 and its maximum at 0, the wrong way round on
    // purpose: any position added then narrows both correctly. Adding 1 and 32 gives 1 and 32.
    EXPECT_EQ(synchronizer->getMinimumIndex(), 32);

    auto* a = new FakeDataSource(&log);
    auto* b = new FakeDataSource(&log);
    synchronizer->AddDataSource_NotReantrant(a, 1, "Video Track", true, true, 1);
    synchronizer->AddDataSource_NotReantrant(b, 32, "Audio Track", true, false, 0);
    EXPECT_FALSE(synchronizer->isFree());
    EXPECT_EQ(synchronizer->getClockMasterIndex(), 1);
    EXPECT_EQ(synchronizer->getMinimumIndex(), 1);
    EXPECT_EQ(synchronizer->getMaximumIndex(), 32);
    EXPECT_EQ(synchronizer->getAddedCount(), 2);
    EXPECT_STREQ(synchronizer->getEntry(32)->trackName, "Audio Track");
    // Leaves a trace in entry 1, so that the check after the release can show the entry was really
    // cleared.
    synchronizer->SendOutputStarted(a, false, 1);

    synchronizer->ReleaseDataSource(a, 1);
    // One of the two sources is still registered, so the synchroniser must not be handed to
    // another clip yet.
    EXPECT_FALSE(synchronizer->isFree());
    synchronizer->ReleaseDataSource(b, 32);
    EXPECT_TRUE(synchronizer->isFree());
    // The clearing happens with the last release and not with the next take, which comes further
    // down. A free synchroniser therefore already looks like a new one.
    EXPECT_EQ(synchronizer->getMaximumIndex(), 0);
    EXPECT_EQ(synchronizer->getMinimumIndex(), 32);
    EXPECT_EQ(synchronizer->getClockMasterIndex(), 0);
    EXPECT_FALSE(synchronizer->getEntry(1)->outputStarted.load());
    // Entries run from 1 to 32; a number just outside either end gives null and not a neighbouring
    // entry.
    EXPECT_EQ(synchronizer->getEntry(0), nullptr);
    EXPECT_EQ(synchronizer->getEntry(33), nullptr);

    synchronizer->TakeForNewClip();
    // Taking the synchroniser for a clip is what moves the id on, so a reused one can be told from
    // its earlier clip: 1 before, 2 now.
    EXPECT_EQ(synchronizer->getSynchroID(), 2u);
    // ReleaseDataSource ended the registration, not the references the test got from new, so these
    // are given up here.
    cBasicClass::Detach(a);
    cBasicClass::Detach(b);
    cBasicClass::Detach(synchronizer);
}
