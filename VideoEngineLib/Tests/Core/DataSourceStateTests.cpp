// What each kind of data source answers about its stages and options per track type, while a
// clip goes from its description to its end the way tracks, nodes and the synchroniser drive it.
// The movie reader and the kit's fake keep one record per type; the caption and the logo source
// keep one record whatever type is named. A type without a track says no to the stage
// questions, and the stage calls reach the synchroniser's entry of the clip's track.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "cClosedCaptionDataSource.h"
#include "cLogoDataSource.h"
#include "cOSMovieDataSource.h"
#include "cSynchronizer.h"
#include "cTrack_Logo.h"

using namespace enginetest;

namespace {

// Pairs a yes/no question with the short word that stands for it in the expected lines. The member
// pointer is called through a cDataSource pointer, so one table serves the different kinds of
// source.
struct Question {
    const char* name;
    bool (cDataSource::*ask)(uint8_t);
};

// The order here is the order of the words inside A[...] and V[...]. Moving, renaming or adding an
// entry changes the text that Answers builds, so the expected lines of the kinds must change with
// it.
const Question kQuestions[] = {
    {"used", &cDataSource::isUsingTrackType},
    {"open", &cDataSource::isTrackOpen},
    {"onAir", &cDataSource::isOnAir},
    {"outStarted", &cDataSource::isOutputStarted},
    {"canDecode", &cDataSource::canDecompressingStart},
    {"waiting", &cDataSource::isWaitingToDecompress},
    {"lastDecoded", &cDataSource::isDecompressedLastFrame},
    {"decoded", &cDataSource::isDecompressingFinished},
    {"outDone", &cDataSource::isOutputFinished},
    {"read", &cDataSource::isReadingFinished},
    {"ignore", &cDataSource::ignoreWhenWrong},
    {"dontWait", &cDataSource::DontWaitForMeToStart},
    {"stopRead", &cDataSource::Requested_StopReading},
    {"stopDecode", &cDataSource::Requested_StopDecompressing},
    {"stopOut", &cDataSource::Requested_StopOutput},
};

// The yes answers of both types, the source's own end and its synchroniser entry, as one line.
std::string Answers(cDataSource* source, const cSynchronizer* synchronizer, int32_t position) {
    // The result reads like "A[] V[used open] finished sync[canStart]": audio answers first, then
    // video, then the source's own end, then the flags of its synchroniser entry. Just the yes
    // answers appear, so a wrong extra yes fails the comparison as surely as a missing one.
    std::string line;
    for (uint8_t type : {kOS_TrackType_Audio, kOS_TrackType_Video}) {
        line += type == kOS_TrackType_Audio ? "A[" : " V[";
        std::string yes;
        for (const Question& q : kQuestions)
            if ((source->*q.ask)(type)) yes += (yes.empty() ? "" : " ") + std::string(q.name);
        line += yes + "]";
    }
    // isFinished takes no track type, so it is asked once for the source and stands outside both
    // brackets.
    if (source->isFinished()) line += " finished";
    std::string entry;
    // A position without an entry gives sync[], the same text as an entry with no flag set, so an
    // empty bracket does not tell the two apart.
    if (const cSynchronizer::Entry* e = synchronizer->getEntry(position)) {
        // The flags are atomics; each is loaded once into a plain bool, and the order of this list
        // fixes the order of the words in sync[...].
        const std::pair<const char*, bool> flags[] = {{"canStart", e->outputCanStart.load()},
                                                      {"started", e->outputStarted.load()},
                                                      {"stopped", e->outputStopped.load()},
                                                      {"issue", e->synchronisationIssue.load()},
                                                      {"done", e->outputFinished.load()}};
        for (const auto& [name, on] : flags)
            if (on) entry += (entry.empty() ? "" : " ") + std::string(name);
    }
    return line + " sync[" + entry + "]";
}

// The calls of a clip's life, each made for the type of the clip's track.
struct Step {
    // Completes the failure message, which reads "once " followed by this text.
    const char* what;
    // Takes the source, the media type of its track and the track itself. The track is needed just
    // by the step that hands it over; the other steps ignore it.
    std::function<void(cDataSource*, uint8_t, cTrack_Class*)> act;
};

// The steps build on each other: one source goes through them in this order, and an answer given
// after one step normally carries into the next. A new step needs a new line at the same place in
// the expected list of each kind, or the size check in the test fails.
const std::vector<Step> kSteps = {
    {"described, opened and told it may decode before it has a track",
     [](cDataSource* s, uint8_t t, cTrack_Class*) {
         // These calls come before setTrack on purpose. The permission to decode is remembered but
         // not yet answered: canDecode and waiting are missing from the first expected line and
         // appear in the second, once the track is set.
         s->setIgnoreWhenWrong(t);
         s->setDontWaitForMeToStart(t);
         s->MarkGoingToOpenTrack(t);
         s->setDecompressingCanStart(t);
     }},
    {"given to its track", [](cDataSource* s, uint8_t t, cTrack_Class* track) { s->setTrack(t, track); }},
    {"decoded to its last frame and on air",
     [](cDataSource* s, uint8_t t, cTrack_Class*) {
         // Starting to decode ends the waiting answer, while canDecode stays yes. The two output
         // calls show up in the source's answers as onAir and outStarted, and in the
         // synchroniser's entry as canStart and started.
         s->setDecompressingStarted(t, nullptr);
         s->setDecompressedLastFrame(t);
         s->setOutputCanStart(t);
         s->setOutputStarted(t, false);
     }},
    {"late on air, then told to stop decoding and output",
     [](cDataSource* s, uint8_t t, cTrack_Class*) {
         // This step puts issue and stopped into the synchroniser's entry, except that the logo
         // source gives stopped without issue. Being told to stop does not take the source off
         // air: onAir remains until the output is finished.
         s->signalPlaybackIssues(t);
         s->setRequest_StopDecompressing(t);
         s->setRequest_StopOutput(t);
     }},
    {"told to stop reading", [](cDataSource* s, uint8_t t, cTrack_Class*) { s->setRequest_StopReading(t); }},
    {"read to its end", [](cDataSource* s, uint8_t t, cTrack_Class*) { s->setReadingFinished(t); }},
    {"decoded and output to the end",
     [](cDataSource* s, uint8_t t, cTrack_Class*) {
         // Reading was already finished in the step before, and the source does not answer
         // finished until decoding and output are done too. onAir goes away here, but outStarted
         // stays, as it tells that output once began.
         s->setDecompressingFinished(t);
         s->setOutputFinished(t);
     }},
};

// One kind of source together with the track it runs on and the line Answers must give after each
// step.
struct Kind {
    const char* name;
    // Follows the order in which SetUp fills the list: 0 is the fake video track, 1 the fake audio
    // track, 2 the fake captions track, 3 the logo track.
    int track;  // index into the fixture's tracks
    // Returns a new source whose first reference belongs to the test, which detaches it at the end
    // of its pass. The call log is used by the kit's fake; the other makers ignore it.
    std::function<cDataSource*(CallLog*)> make;
    std::vector<std::string> expected;  // after each step
};

// Sets up one movie with four tracks, which the kinds in the table share. The sources and
// synchronisers are made anew for each kind inside the test, so no stage carries over from one
// kind to the next through them.
class DataSourceState : public ::testing::Test {
protected:
    void SetUp() override {
        movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, FakeApplication::ErrorProc());
        // The order of these additions is what Kind::track refers to. Putting a track in between
        // would silently run the later kinds on the wrong one.
        tracks.push_back(MakeFake(0, "Video"));
        tracks.push_back(MakeFake(2, "Audio"));
        tracks.push_back(MakeFake(3, "Captions"));
        // The logo kind runs on the real track class instead of a FakeTrack, so it is built here
        // and not through MakeFake.
        auto* logo = new cTrack_Logo(movie, FakeApplication::NextURLProc(), FakeApplication::ReleasedURLProc(), nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the test never indexes a
        // list that lacks the logo track.
        ASSERT_EQ(movie->AddTrack(logo), 0);
        tracks.push_back(logo);
    }
    // Gives back the movie's reference while the log and the application object still exist,
    // because TearDown runs before the fixture's members are destroyed.
    void TearDown() override { cBasicClass::Detach(movie); }

    cTrack_Class* MakeFake(int32_t kind, const std::string& name) {
        auto* track = new FakeTrack(&log, movie, kind, name, FakeApplication::NextURLProc(),
                                    FakeApplication::ReleasedURLProc(), nullptr);
        // A non-fatal check is required here: the ASSERT macros return without a value and do not
        // compile in a function that returns a pointer.
        EXPECT_EQ(movie->AddTrack(track), 0);
        return track;
    }

    // Must stay declared before app, which is constructed with its address. Members are destroyed
    // in reverse order, so the log also outlives app.
    CallLog log;
    FakeApplication app{&log};
    cOSMovie_Class* movie = nullptr;
    // Plain pointers without references of their own, valid for as long as the movie and its
    // tracks are.
    std::vector<cTrack_Class*> tracks;
};

TEST_F(DataSourceState, EachKindOfSourceAnswersForItsTypesThroughAClipsLife) {
    // In the movie and fake kinds the other type stays empty until the stop of reading, which both
    // types then answer, while the decode and output stops stay with the named type. Captions give
    // most answers for both types but used and open for audio alone. The logo answers alike for
    // both, and says lastDecoded from the first step, before anything was decoded.
    const std::vector<Kind> kinds = {
        {"movie on a video track", 0, [](CallLog*) { return new cOSMovieDataSource(nullptr); },
         {"A[] V[open ignore dontWait] sync[]",
          "A[] V[used open canDecode waiting ignore dontWait] sync[]",
          "A[] V[used open onAir outStarted canDecode lastDecoded ignore dontWait] sync[canStart started]",
          "A[] V[used open onAir outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] sync[canStart "
          "started stopped issue]",
          "A[stopRead] V[used open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode "
          "stopOut] sync[canStart started stopped issue]",
          "A[stopRead] V[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode "
          "stopOut] sync[canStart started stopped issue]",
          "A[stopRead] V[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead "
          "stopDecode stopOut] finished sync[canStart started stopped issue done]"}},
        {"movie on an audio track", 1, [](CallLog*) { return new cOSMovieDataSource(nullptr); },
         {"A[open ignore dontWait] V[] sync[]",
          "A[used open canDecode waiting ignore dontWait] V[] sync[]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait] V[] sync[canStart started]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] V[] sync[canStart "
          "started stopped issue]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode stopOut] "
          "V[stopRead] sync[canStart started stopped issue]",
          "A[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode stopOut] "
          "V[stopRead] sync[canStart started stopped issue]",
          "A[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead stopDecode "
          "stopOut] V[stopRead] finished sync[canStart started stopped issue done]"}},
        {"captions", 2, [](CallLog*) { return new cClosedCaptionDataSource(nullptr); },
         {"A[open ignore dontWait] V[ignore dontWait] sync[]",
          "A[used open canDecode waiting ignore dontWait] V[canDecode waiting ignore dontWait] sync[]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait] V[onAir outStarted canDecode "
          "lastDecoded ignore dontWait] sync[canStart started]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] V[onAir outStarted "
          "canDecode lastDecoded ignore dontWait stopDecode stopOut] sync[canStart started stopped issue]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode stopOut] V[onAir "
          "outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode stopOut] sync[canStart started "
          "stopped issue]",
          "A[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode stopOut] "
          "V[onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode stopOut] sync[canStart "
          "started stopped issue]",
          "A[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead stopDecode "
          "stopOut] V[outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead stopDecode "
          "stopOut] finished sync[canStart started stopped issue done]"}},
        {"logo", 3, [](CallLog*) { return new cLogoDataSource(); },
         {"A[open lastDecoded ignore dontWait] V[open lastDecoded ignore dontWait] sync[]",
          "A[used open canDecode waiting lastDecoded ignore dontWait] V[used open canDecode waiting lastDecoded "
          "ignore dontWait] sync[]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait] V[used open onAir outStarted canDecode "
          "lastDecoded ignore dontWait] sync[canStart started]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] V[used open onAir "
          "outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] sync[canStart started stopped]",
          "A[used open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode stopOut] V[used "
          "open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode stopOut] sync[canStart "
          "started stopped]",
          "A[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode stopOut] "
          "V[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode stopOut] "
          "sync[canStart started stopped]",
          "A[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead stopDecode "
          "stopOut] V[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead "
          "stopDecode stopOut] finished sync[canStart started stopped done]"}},
        {"the kit's fake on a video track", 0, [](CallLog* log) { return new FakeDataSource(log); },
         {"A[] V[open ignore dontWait] sync[]",
          "A[] V[used open canDecode waiting ignore dontWait] sync[]",
          "A[] V[used open onAir outStarted canDecode lastDecoded ignore dontWait] sync[canStart started]",
          "A[] V[used open onAir outStarted canDecode lastDecoded ignore dontWait stopDecode stopOut] sync[canStart "
          "started stopped issue]",
          "A[stopRead] V[used open onAir outStarted canDecode lastDecoded ignore dontWait stopRead stopDecode "
          "stopOut] sync[canStart started stopped issue]",
          "A[stopRead] V[used open onAir outStarted canDecode lastDecoded read ignore dontWait stopRead stopDecode "
          "stopOut] sync[canStart started stopped issue]",
          "A[stopRead] V[used open outStarted canDecode lastDecoded decoded outDone read ignore dontWait stopRead "
          "stopDecode stopOut] finished sync[canStart started stopped issue done]"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Guards expected[i] in the loop below, which runs over the steps and would read past a
        // shorter list.
        ASSERT_EQ(kind.expected.size(), kSteps.size());
        cTrack_Class* track = tracks[static_cast<size_t>(kind.track)];
        // Asked of the track, so the steps and the synchroniser's entry are given the same type.
        const uint8_t type = track->getMediaType();
        // A new synchroniser for each kind starts with clear flags, so what sync[...] shows comes
        // from this source's steps.
        auto* synchronizer = new cSynchronizer(nullptr);
        synchronizer->TakeForNewClip();
        cDataSource* source = kind.make(&log);
        // The source is linked to the synchroniser, and registered at the track's position, before
        // the first step. The later stage calls then have an entry to reach, and Answers looks it
        // up by that same position.
        source->setSynchronizer(synchronizer);
        synchronizer->AddDataSource_NotReantrant(source, track->getPosition(), track->getName(), true, false, type);
        for (size_t i = 0; i < kSteps.size(); ++i) {
            kSteps[i].act(source, type, track);
            // Compared after each step and not just at the end, so the first failing line names
            // the step where an answer went wrong. The check is not fatal; the remaining steps
            // still run, and a wrong answer that persists is reported again for them.
            EXPECT_EQ(Answers(source, synchronizer, track->getPosition()), kind.expected[i]) << "once " << kSteps[i].what;
        }
        // Gives back the references the test got from creating both objects, the source before the
        // synchroniser it was linked to.
        cBasicClass::Detach(source);
        cBasicClass::Detach(synchronizer);
    }
}

}  // namespace
