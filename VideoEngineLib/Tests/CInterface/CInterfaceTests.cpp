// The engine's C interface, driven the way the application drives it: handle checks, the setters'
// validity rule, failures turned into statuses, the keep-awake rule of the idle poll, and the
// controller's calling order on the fake kit (its tracks are made through OS_Movie_AddTrack; the
// fake output nodes are registered directly, as no output node is made through the interface yet).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OSMovie.h"
#include "OS_Debug.h"
#include "OSMovie_APIHooks.h"
#include "OS_Types.h"
#include "cNode_AudioOutput.h"
#include "cNode_AudioTrack.h"
#include "cOSMovie_Class.h"
#include "cSynchronizer.h"
#include "cTrack_ClosedCaption.h"
#include "cTrack_Logo.h"
#include "cTrack_OSAudio.h"
#include "cTrack_OSVideo.h"
#include "cURLInfo.h"

using namespace enginetest;

namespace {

// Track factories are plain function pointers with no argument for a log, so the fixture publishes
// its own log here. SetUp sets the pointer and TearDown clears it, which means tracks can be made
// through makeTestTrack only while a test of this fixture runs.
CallLog* gLog = nullptr;

// A data source that also keeps what the reader would take from the description.
class RecordingSource : public FakeDataSource {
public:
    using FakeDataSource::FakeDataSource;
    // Masking with 1 keeps the subscript inside the two-element arrays, one element for the video
    // side and one for the audio side of a source that two tracks may share.
    void setTrackIndex(uint8_t type, int32_t index1, int32_t index2) override { index[type & 1] = {index1, index2}; }
    void setTrackByLanguage(uint8_t type, OS_Language_ID language1, OS_Language_ID language2) override {
        language[type & 1] = {language1, language2};
    }
    void setCutAudioWhenVideoTracksEnds(uint8_t type, bool cut) override { cutAudio[type & 1] = cut; }

    // The value -9 marks a pair that no setter has reached. No test passes -9, so an untouched
    // entry can't be mistaken for a stored one.
    std::pair<int32_t, int32_t> index[2] = {{-9, -9}, {-9, -9}};
    std::pair<int32_t, int32_t> language[2] = {{-9, -9}, {-9, -9}};
    bool cutAudio[2] = {false, false};
};

// Overriding the creation of data sources makes the queues of these tracks hold RecordingSource
// objects. The static_cast on Queued() entries in the description test relies on this.
class TestTrack : public FakeTrack {
public:
    using FakeTrack::FakeTrack;
    cDataSource* CreateDataSource() override { return new RecordingSource(gLog); }
};

// Has the signature that OS_Movie_SetTrackFactory expects. The type indexes kNames without a
// check, so the function is good for 0 to 3, the range for which the fixture installs it. A new
// track type needs a name here as well.
cTrack_Class* makeTestTrack(cOSMovie_Class* movie, int32_t type, OS_Movie_GetNextURLProc next,
                            OS_Movie_ReleasedURLProc released, void* reference) {
    static const char* const kNames[] = {"Video", "Logo", "Audio", "Captions"};
    return new TestTrack(gLog, movie, type, kNames[type], next, released, reference);
}

// ---- the application side, in plain C calls ----

std::mutex gReleasedMutex;
// Holds one playlist index per release and keeps duplicates on purpose: a clip played by five
// queues must show up five times.
std::vector<int> gReleased;

// Turns the reference back into the playlist index from which nextClip made it with ReferenceFor,
// so tests can ask about clips by number.
void releasedClip(OS_Movie_ClipReference reference) {
    std::lock_guard<std::mutex> lock(gReleasedMutex);
    gReleased.push_back(FakeApplication::IndexOf(reference));
}

int releasedCount(int clip) {
    std::lock_guard<std::mutex> lock(gReleasedMutex);
    int n = 0;
    for (int c : gReleased) n += c == clip ? 1 : 0;
    return n;
}

// What the controller's movie callback does: the video track takes the next clip of the playlist
// (and shares its reader with the first audio pair); every other track gets the same clip.
struct Application {
    // Guards playlist, next and current while nextClip runs. A test that moves next during a run
    // takes it too.
    std::mutex mutex;
    std::vector<std::string> playlist;
    // Index of the clip that the next pull of the video track will take. The force switch test
    // writes to it to redirect the playlist.
    int next = 0;
    // The clip that the video track took last, or -1 when the playlist had no more. Follower
    // tracks read it and don't advance it, so they depend on the video track being asked first.
    int current = -1;
    // Compared with the calling track to recognise the leader. While it is null no track matches,
    // current stays at -1 and nextClip leaves the description unfilled.
    OS_TrackRecord video = nullptr;
    OS_TrackRecord sharedAudio = nullptr;
    std::atomic<int> calls{0};
    // Runs after the clip has been filled in, still inside the callback.
    std::function<void(OS_TrackRecord, OS_Movie_URLInfoRecord)> extra;
};

// Serves as the next-clip callback of the tracks made by the fixture, with the Application as
// reference value. It answers 0 even when there is no clip; the engine then sees a description
// without path or reference.
int32_t nextClip(OS_TrackRecord track, void* referenceValue, OS_Movie_URLInfoRecord info) {
    auto* app = static_cast<Application*>(referenceValue);
    app->calls.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(app->mutex);
        // With one clip in the playlist, the first video pull finds 0 < 1, so current becomes 0
        // and next becomes 1. The second finds 1 < 1 false, so current becomes -1 and the
        // followers get no clip either. next stays at the end instead of running past it.
        if (track == app->video) app->current = app->next < static_cast<int>(app->playlist.size()) ? app->next++ : -1;
        if (app->current >= 0) {
            EXPECT_EQ(OS_Movie_URLProperty_SetPath(info, app->playlist[static_cast<size_t>(app->current)].c_str()), 0);
            EXPECT_EQ(OS_Movie_URLProperty_SetReference(info, FakeApplication::ReferenceFor(app->current)), 0);
            // Naming the shared track in the video track's answer lets the first audio pair use
            // the same source without a pull of its own, which is why five tracks cost four calls.
            if (track == app->video && app->sharedAudio != nullptr) {
                EXPECT_EQ(OS_Movie_URLProperty_SetSharedTrack(info, app->sharedAudio), 0);
            }
        }
    }
    // Called after the lock has been dropped, so a hook may lock the mutex itself without a
    // deadlock.
    if (app->extra) app->extra(track, info);
    return 0;
}

std::atomic<int> gErrors{0};
// Counts reports and ignores their content. SetUp doesn't reset the counter, so a check for zero
// also covers the fixture's tests that ran earlier in the same process.
void errorReport(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType, OS_Movie_Error_ID, double,
                 const char*, va_list) {
    gErrors.fetch_add(1);
}

class CInterface : public ::testing::Test {
protected:
    // The log and the factories must be in place before a test adds a track, since makeTestTrack
    // reads gLog at that moment. If an ASSERT here fails, the test body is skipped but TearDown
    // still runs, and it copes with a null movie.
    void SetUp() override {
        gLog = &log;
        for (int32_t type = 0; type < 4; ++type) OS_Movie_SetTrackFactory(type, &makeTestTrack);
        {
            std::lock_guard<std::mutex> lock(gReleasedMutex);
            gReleased.clear();
        }
        ASSERT_EQ(OS_Movie_Create(&movie, 100, 0.4, 5.0, 4194304, 26214400, 15, 2.0, 8192, &errorReport), 0);
        ASSERT_NE(movie, nullptr);
    }
    // The engine object goes first, while the log and the application data its tracks were given
    // still exist. A test that deleted the movie itself left null in the variable, and deleting
    // that is harmless.
    void TearDown() override {
        OS_Movie_Delete(&movie);
        for (int32_t type = 0; type < 4; ++type) OS_Movie_SetTrackFactory(type, nullptr);
        gLog = nullptr;
    }

    // Gives each track the address of app as its reference value. That is sound because app is a
    // fixture member and is destroyed after TearDown has deleted the engine object. EXPECT is used
    // since the function returns a value.
    OS_TrackRecord AddTrack(int32_t type, OS_TrackRecord synchronizedWith) {
        OS_TrackRecord track = nullptr;
        EXPECT_EQ(OS_Movie_AddTrack(movie, type, &nextClip, &releasedClip, &app, 1, synchronizedWith, &track), 0);
        EXPECT_NE(track, nullptr);
        return track;
    }
    // Goes through the C++ class because a fake node can't be made through the C interface. After
    // AddOutput the tests keep the pointer just for looking and don't delete the node themselves.
    FakeOutputNode* AddFakeOutput(const std::string& name) {
        auto* node = new FakeOutputNode(&log, name);
        node->readyOnPlay = true;
        EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->AddOutput(node), 0);
        return node;
    }
    // Gives null for a track that is not a TestTrack, so it is of use only while the fixture's
    // factories are installed, not in tests that switch to the engine's own classes.
    static TestTrack* Track(OS_TrackRecord handle) { return dynamic_cast<TestTrack*>(cTrack_Class::FromHandle(handle)); }
    static OS_GraphNodeRecord Handle(cNode_Graph* node) { return node->GetHandle(); }

    // The controller's group: video, captions, two audio pairs, logo, each with its node.
    void BuildGroup() {
        // The video track must come first, because its handle is the synchronisation partner of
        // the other four.
        video = AddTrack(kOS_Movie_TrackType_Video, nullptr);
        captions = AddTrack(kOS_Movie_TrackType_ClosedCaptions, video);
        audio1 = AddTrack(kOS_Movie_TrackType_Audio, video);
        audio2 = AddTrack(kOS_Movie_TrackType_Audio, video);
        logo = AddTrack(kOS_Movie_TrackType_Logo, video);
        // From here on nextClip knows which track leads and which audio track shares its reader.
        // Without these two lines the playlist would not be read at all.
        app.video = video;
        app.sharedAudio = audio1;
    }

    LogCapture logs;
    CallLog log;
    Application app;
    OS_MovieRecord movie = nullptr;
    OS_TrackRecord video = nullptr, captions = nullptr, audio1 = nullptr, audio2 = nullptr, logo = nullptr;
};

}  // namespace

TEST_F(CInterface, DeleteAlwaysAnswersZeroAndNullsTheCallersHandle) {
    // Two kinds of nothing are accepted: no variable at all, and a variable that already holds
    // null.
    EXPECT_EQ(OS_Movie_Delete(nullptr), 0);
    OS_MovieRecord none = nullptr;
    EXPECT_EQ(OS_Movie_Delete(&none), 0);
    EXPECT_EQ(none, nullptr);

    // A handle of another kind is not an engine object: nothing is let go, the variable is cleared.
    OS_TrackRecord track = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    auto wrong = reinterpret_cast<OS_MovieRecord>(track);
    EXPECT_EQ(OS_Movie_Delete(&wrong), 0);
    EXPECT_EQ(wrong, nullptr);
    bool playing = true;
    // The clip and time outputs are null here, so a caller may ask for the playing flag alone.
    EXPECT_EQ(OS_Track_GetInfo(track, &playing, nullptr, nullptr), 0) << "the track lives on";

    const int32_t before = gPointer_Count;
    OS_MovieRecord second = nullptr;
    ASSERT_EQ(OS_Movie_Create(&second, 6, 1.0, 2.0, 0, 0, 0, 0.0, 0, nullptr), 0);
    // Shows that creation raises the count. Without this the equality after the delete would also
    // hold if the counter did not move at all.
    EXPECT_GT(gPointer_Count, before);
    EXPECT_EQ(OS_Movie_Delete(&second), 0);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(gPointer_Count, before) << "the engine object and everything it held are gone";
    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    EXPECT_EQ(movie, nullptr);
}

TEST_F(CInterface, CreateRefusesAPoolItCannotAllocate) {
    // Synchroniser counts whose pool size does not fit the allocator, including one whose byte
    // count would wrap to zero.
    for (uint32_t count : {0xFFFFFFFFu, 0x20000000u, 0x10000000u}) {
        // Starts out as a non-null value, so the null afterwards proves that the failing call
        // cleared it. As an example of the wrap, 0x20000000 entries of 8 bytes are 2^32 bytes,
        // which is zero in 32-bit arithmetic; an unchecked product would ask for an empty pool and
        // appear to succeed.
        OS_MovieRecord other = reinterpret_cast<OS_MovieRecord>(&count);
        EXPECT_EQ(OS_Movie_Create(&other, count, 1.0, 2.0, 0, 0, 0, 0.0, 0, nullptr), kOS_Movie_MemoryFullError) << count;
        EXPECT_EQ(other, nullptr);
    }
    EXPECT_EQ(OS_Movie_Create(nullptr, 6, 1.0, 2.0, 0, 0, 0, 0.0, 0, nullptr), kOS_Movie_BadHandleError);
}

TEST_F(CInterface, AddTrackTypesPartnersAndLimits) {
    const int before = cOSMovie_Class::FromHandle(movie)->getTrackCount();
    for (int32_t type : {7, 4, -1}) {
        // An unknown type is not reported as an error: the status is 0 and the track is null.
        // Callers therefore have to look at the handle, not just at the status.
        OS_TrackRecord track = reinterpret_cast<OS_TrackRecord>(&type);
        EXPECT_EQ(OS_Movie_AddTrack(movie, type, &nextClip, &releasedClip, &app, 1, nullptr, &track), 0) << type;
        EXPECT_EQ(track, nullptr) << type;
    }
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getTrackCount(), before) << "nothing was made";

    OS_TrackRecord videoTrack = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    OS_TrackRecord audioTrack = AddTrack(kOS_Movie_TrackType_Audio, videoTrack);
    // Passing the video track as partner is enough to link the pair. The audio track finds its
    // leader through getURLMaster, and the video track lists the follower as its first
    // synchronised track.
    EXPECT_EQ(Track(audioTrack)->getURLMaster(), Track(videoTrack)) << "linked both ways, the video track leads";
    EXPECT_EQ(Track(videoTrack)->getSynchronizedTrack(0), Track(audioTrack));
    EXPECT_EQ(Track(audioTrack)->getPosition(), 2);

    // Partners that are no track of this engine object.
    OS_MovieRecord other = nullptr;
    ASSERT_EQ(OS_Movie_Create(&other, 6, 1.0, 2.0, 0, 0, 0, 0.0, 0, nullptr), 0);
    OS_TrackRecord foreign = nullptr;
    // The foreign track is a perfectly valid handle, but it belongs to another engine object. A
    // check of the handle's kind alone would let it through; the partner must also be one of this
    // movie's tracks.
    ASSERT_EQ(OS_Movie_AddTrack(other, kOS_Movie_TrackType_Video, nullptr, nullptr, nullptr, 1, nullptr, &foreign), 0);
    OS_GraphNodeRecord node = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(videoTrack, &node), 0);
    for (OS_TrackRecord partner : {foreign, reinterpret_cast<OS_TrackRecord>(node), reinterpret_cast<OS_TrackRecord>(movie)}) {
        OS_TrackRecord track = nullptr;
        EXPECT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Audio, &nextClip, &releasedClip, &app, 1, partner, &track),
                  kOS_Movie_BadHandleError);
        EXPECT_EQ(track, nullptr);
    }
    EXPECT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Audio, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              kOS_Movie_BadHandleError)
        << "nowhere to hand the track";
    // Just the video and the audio track remain, so a refused partner is found out before a track
    // is added, or the track is taken back.
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getTrackCount(), 2);
    OS_Movie_Delete(&other);

    // The 33rd track.
    for (int i = 2; i < cOSMovie_Class::kMaxTracks; ++i) AddTrack(kOS_Movie_TrackType_Audio, videoTrack);
    // Two tracks existed before the loop, which added 30 and so reached 32. The address of app
    // serves as a non-null start value that the failing call must clear.
    OS_TrackRecord extra = reinterpret_cast<OS_TrackRecord>(&app);
    EXPECT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Audio, nullptr, nullptr, nullptr, 1, videoTrack, &extra),
              kOS_Movie_TooManyTracksError);
    EXPECT_EQ(extra, nullptr);
}

TEST_F(CInterface, TheEnginesOwnTrackClassesByType) {
    // A null factory puts the engine's own class for that type back in use, so the calls below go
    // through the real track classes instead of TestTrack.
    for (int32_t type = 0; type < 4; ++type) OS_Movie_SetTrackFactory(type, nullptr);
    OS_TrackRecord videoTrack = nullptr;
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Video, &nextClip, &releasedClip, &app, 1, nullptr, &videoTrack), 0);
    EXPECT_NE(dynamic_cast<cTrack_OSVideo*>(cTrack_Class::FromHandle(videoTrack)), nullptr);
    OS_TrackRecord logoTrack = nullptr;
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Logo, &nextClip, &releasedClip, &app, 1, videoTrack, &logoTrack), 0);
    EXPECT_NE(dynamic_cast<cTrack_Logo*>(cTrack_Class::FromHandle(logoTrack)), nullptr);
    OS_TrackRecord audioTrack = nullptr;
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Audio, &nextClip, &releasedClip, &app, 1, videoTrack, &audioTrack), 0);
    EXPECT_NE(dynamic_cast<cTrack_OSAudio*>(cTrack_Class::FromHandle(audioTrack)), nullptr);
    // The link to the leading track doesn't depend on the fakes: it holds for the engine's own
    // classes too.
    EXPECT_EQ(cTrack_Class::FromHandle(audioTrack)->getURLMaster(), cTrack_Class::FromHandle(videoTrack));

    OS_TrackRecord captionTrack = nullptr;
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_ClosedCaptions, &nextClip, &releasedClip, &app, 1, videoTrack,
                                &captionTrack),
              0);
    EXPECT_NE(dynamic_cast<cTrack_ClosedCaption*>(cTrack_Class::FromHandle(captionTrack)), nullptr);
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getTrackCount(), 4);

    // A build without a track class for a type answers so, and makes nothing.
    OS_Movie_SetTrackFactory(kOS_Movie_TrackType_Logo, [](cOSMovie_Class*, int32_t, OS_Movie_GetNextURLProc,
                                                           OS_Movie_ReleasedURLProc, void*) -> cTrack_Class* {
        return nullptr;
    });
    // Starts as a valid track handle, so a failed call that left the variable alone would look
    // like a success to the caller.
    OS_TrackRecord none = videoTrack;
    EXPECT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Logo, &nextClip, &releasedClip, &app, 1, videoTrack, &none),
              kOS_Movie_TrackTypeNotAvailableError);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getTrackCount(), 4);
}

TEST_F(CInterface, AudioDevicesAndOutputsWithTheEnginesOwnNodes) {
    for (int32_t type = 0; type < 4; ++type) OS_Movie_SetTrackFactory(type, nullptr);
    // The fixture's engine object is removed before the baseline is read, and the device list is
    // built before it too. The count at the end then covers the new engine object and what is made
    // in it.
    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    ASSERT_EQ(OS_Output_BuildAudioInfo(), 0);
    const int32_t pointersBefore = gPointer_Count;
    // Stored in the fixture's member, so TearDown still cleans up if an ASSERT ends this test
    // early.
    ASSERT_EQ(OS_Movie_Create(&movie, 100, 0.4, 5.0, 4194304, 26214400, 15, 2.0, 8192, &errorReport), 0);

    // The device list, as the preferences read it: until the name comes back empty.
    std::vector<std::string> names;
    char name[512];
    int32_t pairs = -1;
    // The bound of 64 stops the loop if the list failed to end. Numbering starts at 1.
    for (int32_t n = 1; n < 64; ++n) {
        const int32_t status = OS_Output_GetAudioInfo(n, name, sizeof name, &pairs);
        // The end of the list is told twice, by the empty name and by a nonzero status, and the
        // two must agree. The buffer is read even after a failure, so the call has to write to it
        // in that case as well.
        if (name[0] == '\0') {
            EXPECT_NE(status, 0);
            break;
        }
        EXPECT_EQ(status, 0);
        EXPECT_GT(pairs, 0) << name;
        names.emplace_back(name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Virtual Audio Output"), names.end());

    OS_TrackRecord videoTrack = nullptr, audioTrack = nullptr;
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Video, &nextClip, &releasedClip, &app, 1, nullptr, &videoTrack), 0);
    ASSERT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Audio, &nextClip, &releasedClip, &app, 1, videoTrack, &audioTrack), 0);
    OS_GraphNodeRecord videoNode = nullptr, audioNode = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(videoTrack, &videoNode), 0);
    ASSERT_EQ(OS_Track_CreateNode(audioTrack, &audioNode), 0);
    ASSERT_NE(videoNode, nullptr);
    ASSERT_NE(audioNode, nullptr);

    OS_GraphNodeRecord output = nullptr;
    ASSERT_EQ(OS_Output_CreateAudioNode(movie, "Virtual Audio Output", 1, &output), 0);
    ASSERT_NE(output, nullptr);
    // The order of these three calls matters. The refused video node must not take up the output's
    // source, or the audio node after it would fail; once the audio node is in, adding it again is
    // refused.
    EXPECT_EQ(OS_GraphNode_AddSource(output, videoNode), kOS_Audio_BadSourceError) << "not an audio node";
    EXPECT_EQ(OS_GraphNode_AddSource(output, audioNode), 0);
    EXPECT_EQ(OS_GraphNode_AddSource(output, audioNode), kOS_Audio_SourceAlreadySetError);
    OS_GraphNodeRecord failing = videoNode;
    EXPECT_EQ(OS_Movie_CheckGraphNodes(movie, &failing), 0);
    EXPECT_EQ(failing, nullptr);

    // The start value 99 tells a written zero from an untouched variable.
    uint32_t device = 99;
    EXPECT_EQ(OS_Output_Audio_GetAudioDeviceID(output, &device), 0);
    EXPECT_EQ(device, 0u) << "no device opened yet";
    OS_Output_Audio_Mute(output, true);
    EXPECT_TRUE(dynamic_cast<cNode_AudioOutput*>(cNode_Graph::FromHandle(output))->isMuted());
    // Compared with what the node itself answers, not with a fixed number: the C function must
    // pass the node's status on.
    EXPECT_EQ(OS_Output_Audio_Mute(output, false), dynamic_cast<cNode_AudioOutput*>(cNode_Graph::FromHandle(output))->Mute(false));
    for (OS_GraphNodeRecord wrong : {videoNode, audioNode, reinterpret_cast<OS_GraphNodeRecord>(movie),
                                     static_cast<OS_GraphNodeRecord>(nullptr)}) {
        // Set anew for each handle, so the zero below proves that the refused call cleared the
        // output in that pass and not in an earlier one.
        device = 99;
        EXPECT_EQ(OS_Output_Audio_GetAudioDeviceID(wrong, &device), kOS_Movie_BadHandleError);
        EXPECT_EQ(device, 0u);
        EXPECT_EQ(OS_Output_Audio_Mute(wrong, true), kOS_Movie_BadHandleError);
    }
    OS_GraphNodeRecord none = videoNode;
    EXPECT_EQ(OS_Output_CreateAudioNode(reinterpret_cast<OS_MovieRecord>(videoTrack), "Virtual Audio Output", 1, &none),
              kOS_Movie_BadHandleError);
    EXPECT_EQ(none, nullptr);

    // 32 outputs at most; the 33rd is not made.
    for (int i = 1; i < cOSMovie_Class::kMaxOutputs; ++i) {
        // One output exists, so the loop adds 31 to reach 32. The number passed with the device
        // name cycles through 1 to 4: i = 1 gives 2, i = 3 gives 4, and i = 4 gives 1 again.
        OS_GraphNodeRecord more = nullptr;
        ASSERT_EQ(OS_Output_CreateAudioNode(movie, "Virtual Audio Output", 1 + i % 4, &more), 0);
    }
    OS_GraphNodeRecord extra = videoNode;
    EXPECT_EQ(OS_Output_CreateAudioNode(movie, "Virtual Audio Output", 1, &extra), kOS_Movie_TooManyOutputsError);
    EXPECT_EQ(extra, nullptr);

    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    // The sound lock belongs to the process, not to the engine object, so it outlives
    // OS_Movie_Delete and goes with OS_Movie_Delete_Globals. Comparing the pointer count before
    // that call would still include it.
    EXPECT_NE(gSoundManagerMutex.load(), nullptr) << "made by the audio track node";
    EXPECT_EQ(OS_Movie_Delete_Globals(), 0);
    EXPECT_EQ(gSoundManagerMutex.load(), nullptr);
    EXPECT_EQ(gPointer_Count, pointersBefore) << "the engine object, tracks, nodes and the sound lock are gone";
    EXPECT_EQ(OS_Output_ReleaseAudioInfo(), 0);
}

TEST_F(CInterface, EverySetterIsRefusedOutsideThePullAndTakenInsideIt) {
    // One row per setter call, so that the same five situations can be run over the whole table. A
    // setter added to the interface needs a row here to be covered.
    struct Setter {
        const char* name;
        std::function<int32_t(OS_Movie_URLInfoRecord)> call;
        // False for the two description-handle setters, which answer 0 whatever record they get.
        // The others must refuse a bad record.
        bool checksTheRecord;
    };
    OS_TrackRecord videoTrack = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    // Several values are odd on purpose, such as an in point of 5.0 behind an out point of 4.0,
    // stop type 99 or field order 77. The setters are expected to answer 0 for them inside the
    // callback, so a 0 says that the record was accepted, not that the value makes sense.
    const std::vector<Setter> setters = {
        {"SetPath", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetPath(i, "clip.mov"); }, true},
        {"SetPath null", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetPath(i, nullptr); }, true},
        {"SetReference", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetReference(i, nullptr); }, true},
        {"SetInOut", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetInOut(i, 5.0, 4.0); }, true},
        {"SetSharedTrack", [&](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetSharedTrack(i, videoTrack); }, true},
        {"SetCutAudioWhenVideoTracksEnds",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(i, true); }, true},
        {"SetForceSynchronizationAtStart",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetForceSynchronizationAtStart(i, true); }, true},
        {"SetNoMoreURLs", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetNoMoreURLs(i); }, true},
        {"SetVolume", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetVolume(i, -3.0f); }, true},
        {"SetStopType", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetStopType(i, 99); }, true},
        {"SetAudioTrackIndex", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetAudioTrackIndex(i, 2, -7); }, true},
        {"SetAudioTrackByLanguage",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetAudioTrackByLanguage(i, 1, 2); }, true},
        {"SetVideoTrackIndex", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetVideoTrackIndex(i, -5); }, true},
        {"IgnoreWhenWrong", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_IgnoreWhenWrong(i); }, true},
        {"DontWaitForMeToStart", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_DontWaitForMeToStart(i); }, true},
        {"SetScaleVideo", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetScaleVideo(i, 1, 2, -3, 4); }, true},
        {"SetStopColor", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetStopColor(i, 1, 2, 3, 4); }, true},
        {"SetBackgroundColor",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetBackgroundColor(i, 5, 6, 7, 8); }, true},
        {"SetVideoFieldOrder", [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetVideoFieldOrder(i, 77); }, true},
        {"SetVideoImageDescriptionHandle",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetVideoImageDescriptionHandle(i, nullptr); }, false},
        {"SetSoundDescriptionV1Handle",
         [](OS_Movie_URLInfoRecord i) { return OS_Movie_URLProperty_SetSoundDescriptionV1Handle(i, nullptr); }, false},
    };
    // Gives the status expected from a refused call: the bad-handle error for setters that check
    // the record, and 0 for the two that don't.
    const auto refused = [](const Setter& s) { return s.checksTheRecord ? int32_t(kOS_Movie_BadHandleError) : 0; };
    const auto wrongKind = reinterpret_cast<OS_Movie_URLInfoRecord>(videoTrack);

    OS_Movie_URLInfoRecord seen = nullptr;
    int inside = 0;
    app.extra = [&](OS_TrackRecord, OS_Movie_URLInfoRecord info) {
        // Kept so that the very same handle value can be tried again after the callback has
        // returned.
        seen = info;
        ++inside;
        for (const auto& s : setters) {
            EXPECT_EQ(s.call(nullptr), refused(s)) << s.name << " with a null record";
            EXPECT_EQ(s.call(wrongKind), refused(s)) << s.name << " with a track for a record";
            int32_t fromAnotherThread = -1;
            // The record is valid and the callback is still running; the calling thread is the one
            // thing that differs. Joining at once keeps the callback open during the call and
            // makes the result readable without a lock.
            std::thread other([&] { fromAnotherThread = s.call(info); });
            other.join();
            EXPECT_EQ(fromAnotherThread, refused(s)) << s.name << " from a thread that is not pulling";
            EXPECT_EQ(s.call(info), 0) << s.name << " inside the callback";
        }
        // A handle that is no track of this engine object is stored as none.
        EXPECT_EQ(OS_Movie_URLProperty_SetSharedTrack(info, reinterpret_cast<OS_TrackRecord>(info)), 0);
        // The setter answers 0 even for a handle that is no track, so the stored value has to be
        // read back to see that it was dropped.
        EXPECT_EQ(cURLInfo::FromHandle(info)->GetSharedTrack(), nullptr);
    };
    AddFakeOutput("Out");
    // The playlist is empty, so nextClip itself sets nothing and the calls in the hook are the
    // whole of the answer.
    app.video = videoTrack;
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);
    // Makes sure that the hook really ran, and once. If it had not been called, its checks would
    // be skipped silently and the test would prove nothing about the inside of the pull.
    ASSERT_EQ(inside, 1);
    ASSERT_NE(seen, nullptr);
    // The handle has not changed, but its pull is over. A caller must not keep a record for later
    // use.
    for (const auto& s : setters) EXPECT_EQ(s.call(seen), refused(s)) << s.name << " after the callback returned";
}

TEST_F(CInterface, HandlesOfAnotherKindAreRefusedEverywhere) {
    OS_TrackRecord track = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    OS_GraphNodeRecord node = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(track, &node), 0);
    ASSERT_NE(node, nullptr);
    OS_GraphNodeRecord again = nullptr;
    EXPECT_EQ(OS_Track_CreateNode(track, &again), 0);
    // Asking again gives the same handle back, so calling twice does not build a second node for
    // the track.
    EXPECT_EQ(again, node) << "the node is made once";
    // A live description of the engine object, used below as a real handle of a fourth kind.
    OS_Movie_URLInfoRecord description = cOSMovie_Class::FromHandle(movie)->getScratchDescription()->GetHandle();

    // Null and live handles of each of the other three kinds. They point to real objects, so a
    // mere test for null would not turn them away.
    const std::vector<OS_MovieRecord> notMovies = {nullptr, reinterpret_cast<OS_MovieRecord>(track),
                                                   reinterpret_cast<OS_MovieRecord>(node),
                                                   reinterpret_cast<OS_MovieRecord>(description)};
    for (OS_MovieRecord m : notMovies) {
        OS_GraphNodeRecord failing = node;
        EXPECT_EQ(OS_Movie_CheckGraphNodes(m, &failing), kOS_Movie_BadHandleError);
        EXPECT_EQ(failing, nullptr);
        EXPECT_EQ(OS_Movie_PrepareStart(m, true, true), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Movie_Play(m, true), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Movie_Stop(m), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Movie_Pause(m), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Movie_Resume(m), kOS_Movie_BadHandleError);
        // The idle poll is the exception: null is answered with 0, so an application may go on
        // polling before it has an engine object. A wrong kind is still an error.
        EXPECT_EQ(OS_Movie_DoIdle(m), m == nullptr ? 0 : int32_t(kOS_Movie_BadHandleError));
        // Logging the status answers 0 for a handle that is no engine object.
        EXPECT_EQ(OS_Movie_LogStatus(m), 0);
        OS_TrackRecord made = track;
        EXPECT_EQ(OS_Movie_AddTrack(m, kOS_Movie_TrackType_Audio, nullptr, nullptr, nullptr, 1, nullptr, &made),
                  kOS_Movie_BadHandleError);
        EXPECT_EQ(made, nullptr);
    }
    const std::vector<OS_TrackRecord> notTracks = {nullptr, reinterpret_cast<OS_TrackRecord>(movie),
                                                   reinterpret_cast<OS_TrackRecord>(node),
                                                   reinterpret_cast<OS_TrackRecord>(description)};
    for (OS_TrackRecord t : notTracks) {
        OS_GraphNodeRecord made = node;
        EXPECT_EQ(OS_Track_CreateNode(t, &made), kOS_Movie_BadHandleError);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(OS_Track_StartForceSwitch(t), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_Track_ForceSwitch(t, true), kOS_Movie_BadHandleError);
        bool playing = false;
        EXPECT_EQ(OS_Track_GetInfo(t, &playing, nullptr, nullptr), kOS_Movie_BadHandleError);
    }
    const std::vector<OS_GraphNodeRecord> notNodes = {nullptr, reinterpret_cast<OS_GraphNodeRecord>(movie),
                                                      reinterpret_cast<OS_GraphNodeRecord>(track),
                                                      reinterpret_cast<OS_GraphNodeRecord>(description)};
    FakeOutputNode* output = AddFakeOutput("Out");
    for (OS_GraphNodeRecord n : notNodes) {
        // The bad handle is tried once as the receiving node and once as the source, because both
        // arguments need the check.
        EXPECT_EQ(OS_GraphNode_AddSource(n, node), kOS_Movie_BadHandleError);
        EXPECT_EQ(OS_GraphNode_AddSource(Handle(output), n), kOS_Movie_BadHandleError);
    }
    // None of the refused calls may have left a source behind. Checked before the valid call below
    // adds one.
    EXPECT_TRUE(output->sources.empty());
    EXPECT_EQ(OS_GraphNode_AddSource(Handle(output), node), 0);
    // Both handles are good here, so the call gets past the handle check and the refusal has
    // another status than a bad handle.
    EXPECT_EQ(OS_GraphNode_AddSource(node, Handle(output)), kOS_Movie_SourceNotAcceptedError)
        << "a track node takes no sources: the node's own answer";
    // The real engine object and track still answer.
    EXPECT_EQ(OS_Movie_CheckGraphNodes(movie, nullptr), 0);
    EXPECT_EQ(OS_Track_StartForceSwitch(track), 0);
    EXPECT_EQ(OS_Track_ForceSwitch(track, true), 0);
}

namespace {
// The activity notice is a plain function without a reference argument, so its count has to be
// global. The test sets it back to zero before polling.
std::atomic<int> gActivity{0};
void countActivity() { gActivity.fetch_add(1); }
}  // namespace

TEST_F(CInterface, TheIdlePollTellsOfUserActivityAtMostEveryThirtySeconds) {
    OS_TrackRecord track = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    // Time now moves only when the test advances it, so 100 seconds of polling need no waiting.
    // The clock counts nanoseconds, which makes the start value 7 seconds.
    FakeHostClock::Install(7000000000ULL);
    OS_Movie_SetUserActivityProc(&countActivity);
    gActivity = 0;
    std::vector<uint64_t> noticeTimes;
    for (int tick = 0; tick < 2500; ++tick) {  // 100 s of polls every 0.04 s
        const int before = gActivity.load();
        EXPECT_EQ(OS_Movie_DoIdle(movie), 0);
        // The clock is advanced after the poll, so this records the time that the poll itself saw.
        if (gActivity.load() != before) noticeTimes.push_back(FakeHostClock::Now());
        FakeHostClock::AdvanceSeconds(0.04);
    }
    // The polls cover 2500 times 0.04 s, just under 100 s. Three gaps of at most 30.04 s end by
    // 90.12 s, and a fourth gap would need at least 120 s, so four notices are the exact number.
    ASSERT_EQ(noticeTimes.size(), 4u) << "at 0 s and just after 30, 60 and 90 s";
    for (size_t i = 1; i < noticeTimes.size(); ++i) {
        const double gap = static_cast<double>(noticeTimes[i] - noticeTimes[i - 1]) / 1e9;
        // 750 polls of 0.04 s are 30 s, so the notice may fall on that poll or on the next one,
        // depending on rounding and on how the limit is compared. Both bounds carry a small
        // tolerance for the division.
        EXPECT_GE(gap, 30.0 - 1e-9);
        EXPECT_LE(gap, 30.04 + 1e-9) << "the first poll past 30 s tells";
    }
    // Without an engine object, or with a wrong one, the notice still comes first.
    FakeHostClock::AdvanceSeconds(31.0);
    EXPECT_EQ(OS_Movie_DoIdle(nullptr), 0);
    // The four notices from the loop plus one. The 31 s step before the call puts it past the
    // limit again.
    EXPECT_EQ(gActivity.load(), 5);
    FakeHostClock::AdvanceSeconds(31.0);
    EXPECT_EQ(OS_Movie_DoIdle(reinterpret_cast<OS_MovieRecord>(track)), kOS_Movie_BadHandleError);
    EXPECT_EQ(gActivity.load(), 6);
    // The notice function and the clock are process-wide and would otherwise stay in force for the
    // tests that follow.
    OS_Movie_SetUserActivityProc(nullptr);
    FakeHostClock::Uninstall();
}

namespace {

// An output whose graph check fails in the way the test asks.
struct ThrowingNode : cNode_Graph {
    // Thrown from inside Check, so the exception starts below the C function and has to be caught
    // on its way out. When this is empty the check succeeds.
    std::function<void()> fail;
    int32_t Check(cNode_Graph**) override {
        if (fail) fail();
        return 0;
    }
};

// Global because the factory is a plain function pointer. It must be set before a track is added:
// calling an empty std::function throws an exception of its own.
std::function<void()> gFactoryFailure;
// Fails before the track is made, so there is no half-built object to clean up. A track comes
// about only if the failure function returns normally.
cTrack_Class* failingFactory(cOSMovie_Class* movie, int32_t type, OS_Movie_GetNextURLProc next,
                             OS_Movie_ReleasedURLProc released, void* reference) {
    gFactoryFailure();
    return makeTestTrack(movie, type, next, released, reference);
}

}  // namespace

TEST_F(CInterface, AFailureInsideTheEngineBecomesTheStatus) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        // The status that must come out of the C functions for this failure.
        int32_t status;
    };
    // An engine error with code 0 can't be passed on as it is, because 0 means success to the
    // caller; it becomes the internal error. The plain integer 12 shows that a number thrown by
    // itself is not taken for an engine code.
    const std::vector<Case> cases = {
        {"an engine code", [] { OS_ThrowEngineError(35001); }, 35001},
        {"exhausted memory", [] { throw std::bad_alloc(); }, kOS_Movie_MemoryFullError},
        {"anything else", [] { throw std::runtime_error("boom"); }, kOS_Movie_InternalError},
        {"an engine error without a code", [] { throw OS_EngineError{0}; }, kOS_Movie_InternalError},
        {"a plain integer", [] { throw 12; }, kOS_Movie_InternalError},
    };
    auto* node = new ThrowingNode;
    ASSERT_EQ(cOSMovie_Class::FromHandle(movie)->AddOutput(node), 0);
    for (int32_t type = 0; type < 4; ++type) OS_Movie_SetTrackFactory(type, &failingFactory);
    for (const auto& c : cases) {
        node->fail = c.fail;
        OS_GraphNodeRecord failing = nullptr;
        EXPECT_EQ(OS_Movie_CheckGraphNodes(movie, &failing), c.status) << c.what;
        // Starting runs the same graph check, so the failing node reaches this function too, with
        // the same status.
        EXPECT_EQ(OS_Movie_PrepareStart(movie, true, true), c.status) << c.what;
        gFactoryFailure = c.fail;
        // A non-null start value again: the variable must be cleared even when an exception cut
        // the call short.
        OS_TrackRecord track = reinterpret_cast<OS_TrackRecord>(node);
        EXPECT_EQ(OS_Movie_AddTrack(movie, kOS_Movie_TrackType_Video, nullptr, nullptr, nullptr, 1, nullptr, &track),
                  c.status)
            << c.what;
        EXPECT_EQ(track, nullptr);
    }
    EXPECT_EQ(cOSMovie_Class::FromHandle(movie)->getTrackCount(), 0);
    // OS_Movie_CheckGraphNodes is called once per case. The runtime error, the error with code 0
    // and the integer make the three entries; the engine code 35001 and exhausted memory have a
    // status of their own and are not logged this way.
    EXPECT_EQ(logs.CountError("OS_Movie_CheckGraphNodes: unexpected failure inside the engine"), 3)
        << "each failure without an engine code is written down";
    // With the failure removed the same engine object and node answer 0, so the exceptions left no
    // lock or state that blocks later calls.
    node->fail = nullptr;
    EXPECT_EQ(OS_Movie_CheckGraphNodes(movie, nullptr), 0) << "the engine object works on";
}

TEST_F(CInterface, LogSwitchesSetAndToggle) {
    EXPECT_EQ(OS_Movie_Log_Performance(true, false, true, false, true), 0);
    EXPECT_TRUE(gLog_Progress_On && !gLog_Decompress_Performance_On && gLog_Read_Performance_On &&
                !gLog_Output_Performance_On && gLog_Release_Performance_On);
    // True flips a switch and false leaves it alone. Before the call the five are on, off, on,
    // off, on; flipping the second and third gives on, on, off, off, on.
    EXPECT_EQ(OS_Movie_Log_Performance_Toggle(false, true, true, false, false), 0);
    EXPECT_TRUE(gLog_Progress_On && gLog_Decompress_Performance_On && !gLog_Read_Performance_On &&
                !gLog_Output_Performance_On && gLog_Release_Performance_On);
    // The switches are globals, so they are turned off again for the tests that follow.
    EXPECT_EQ(OS_Movie_Log_Performance(false, false, false, false, false), 0);

    EXPECT_EQ(OS_Movie_Delete_Globals(), 0) << "also with nothing to release";
}

TEST_F(CInterface, TheNextClipCallbackFillsTheDescriptionThroughTheSetters) {
    BuildGroup();
    app.playlist = {"first.mov"};
    app.extra = [&](OS_TrackRecord track, OS_Movie_URLInfoRecord info) {
        // Captions and logo keep what nextClip gave them. This lets the test see that settings
        // made for one track do not leak into the description of the next.
        if (track != video && track != audio2) return;
        EXPECT_EQ(OS_Movie_URLProperty_SetInOut(info, 1.5, 7.25), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetVolume(info, 0.5f), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetStopType(info, 1), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetAudioTrackIndex(info, 3, 4), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetAudioTrackByLanguage(info, 12, 13), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetVideoTrackIndex(info, 2), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetCutAudioWhenVideoTracksEnds(info, true), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetForceSynchronizationAtStart(info, true), 0);
        EXPECT_EQ(OS_Movie_URLProperty_IgnoreWhenWrong(info), 0);
        EXPECT_EQ(OS_Movie_URLProperty_DontWaitForMeToStart(info), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetScaleVideo(info, 10, 20, 640, 360), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetStopColor(info, 1, 2, 3, 4), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetBackgroundColor(info, 5, 6, 7, 8), 0);
        EXPECT_EQ(OS_Movie_URLProperty_SetVideoFieldOrder(info, kOS_Video_FieldOrder_AutomaticReversed), 0);
    };
    AddFakeOutput("Out");
    ASSERT_EQ(OS_Movie_PrepareStart(movie, false, true), 0);

    ASSERT_EQ(Track(video)->Queued().size(), 1u);
    // The cast is valid because TestTrack makes its data sources as RecordingSource.
    auto* source = static_cast<RecordingSource*>(Track(video)->Queued()[0]);
    EXPECT_STREQ(source->getPath(), "first.mov");
    EXPECT_EQ(source->GetClipReference(), FakeApplication::ReferenceFor(0));
    EXPECT_EQ(source->getInPoint(), 1.5);
    EXPECT_EQ(source->getOutPoint(), 7.25);
    EXPECT_EQ(source->getVolume(), 0.5f);
    EXPECT_EQ(source->getStopType(), 1);
    // The pull was made for the video track, yet the audio choice is stored under the audio type
    // of the same source. The shared audio pair reads from there.
    EXPECT_EQ(source->index[kOS_TrackType_Audio], std::make_pair(3, 4));
    EXPECT_EQ(source->language[kOS_TrackType_Audio], std::make_pair(12, 13));
    // The setter takes a single index for video, so only the first of the pair is compared.
    EXPECT_EQ(source->index[kOS_TrackType_Video].first, 2);
    EXPECT_TRUE(source->cutAudio[kOS_TrackType_Video]);
    EXPECT_TRUE(source->getSynchronizer()->isForceSynchronization());
    EXPECT_TRUE(source->ignoreWhenWrong(kOS_TrackType_Video));
    EXPECT_TRUE(source->DontWaitForMeToStart(kOS_TrackType_Video));
    ASSERT_TRUE(source->hasPictureRect());
    // The rectangle keeps the order of the setter's arguments: 10, 20, 640, 360 puts 640 at
    // position 2 and 360 at position 3.
    EXPECT_EQ(source->getPictureRect().v[2], 640);
    EXPECT_EQ(source->getPictureRect().v[3], 360);
    EXPECT_EQ(source->getStopColor().v[3], 4);
    EXPECT_EQ(source->getBackgroundColor().v[0], 5);
    EXPECT_EQ(source->getVideoFieldOrder(), kOS_Video_FieldOrder_AutomaticReversed);

    // The shared first audio pair plays from the same source; the second pair got its own from
    // its own answer, the captions and the logo theirs with only path and reference.
    ASSERT_EQ(Track(audio1)->Queued().size(), 1u);
    // Compared by address: the video track and the first audio pair must hold the very same
    // object, not two sources with equal content.
    EXPECT_EQ(Track(audio1)->Queued()[0], source);
    ASSERT_EQ(Track(audio2)->Queued().size(), 1u);
    auto* second = static_cast<RecordingSource*>(Track(audio2)->Queued()[0]);
    EXPECT_NE(second, source);
    EXPECT_EQ(second->index[kOS_TrackType_Audio], std::make_pair(3, 4));
    // The same setter call lands under the audio type here, because this answer was given for an
    // audio track.
    EXPECT_TRUE(second->ignoreWhenWrong(kOS_TrackType_Audio));
    ASSERT_EQ(Track(logo)->Queued().size(), 1u);
    auto* logoSource = static_cast<RecordingSource*>(Track(logo)->Queued()[0]);
    EXPECT_STREQ(logoSource->getPath(), "first.mov");
    // The video track's answer set the volume to 0.5. Finding 1.0 here shows that the description
    // is reset between pulls.
    EXPECT_EQ(logoSource->getVolume(), 1.0f) << "every follower starts from the defaults";
    EXPECT_FALSE(logoSource->hasPictureRect());
    EXPECT_EQ(app.calls.load(), 4) << "video, then captions, the second pair and the logo";
    EXPECT_EQ(OS_Movie_Stop(movie), 0);
    // Four pulls but five releases: the shared source sits in the queues of both the video track
    // and the first audio pair, and each of them hands the clip back.
    EXPECT_EQ(releasedCount(0), 5) << "released once by each of the five queues";
}

TEST_F(CInterface, TheControllersCallingOrderOnWhatExists) {
    // Standards first, as the controller registers them when it is made.
    for (OS_Video_PixelFormat pf : {1, 2}) {
        // Registers two names in two pixel formats, four entries in all. The same name is accepted
        // again as long as the format differs; the exact repeat below is refused.
        EXPECT_EQ(OS_Output_AddOutputVideoStandard("SD 50Hz (PAL)", pf, 1), 0);
        EXPECT_EQ(OS_Output_AddOutputVideoStandard("SD 60Hz (NTSC)", pf, 2), 0);
    }
    EXPECT_EQ(OS_Output_AddOutputVideoStandard("SD 50Hz (PAL)", 1, 1), kOS_Movie_VideoStandardError);
    EXPECT_EQ(OS_Output_AddOutputVideoStandard(nullptr, 1, 1), kOS_Movie_VideoStandardError);
    EXPECT_EQ(OS_Output_AddOutputVideoStandard("Nothing", 1, 22), kOS_Movie_VideoStandardError);
    ASSERT_EQ(OS_Output_BuildVideoInfo(), 0);
    char output[512];
    char mode[512];
    ASSERT_EQ(OS_Output_GetVideoInfo(1, "SD 50Hz (PAL)", output, mode, 1, sizeof output), 0);
    EXPECT_GT(std::strlen(output), 0u);
    // Starts at 1 because device 1 was found above. The loop writes to output on each pass, so
    // after it the buffer holds what the failing call left, which the next check reads.
    int devices = 1;
    while (OS_Output_GetVideoInfo(devices + 1, "SD 50Hz (PAL)", output, mode, 1, sizeof output) == 0) ++devices;
    EXPECT_EQ(std::strlen(output), 0u) << "past the last device the output name is empty";
    EXPECT_NE(OS_Output_GetVideoInfo(1, "SD 50Hz (PAL)", nullptr, mode, 1, sizeof output), 0);

    // A fresh engine object for the run (the fixture's one goes first), counted from here.
    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    // Both counters are read with no engine object of this test alive, after the video device list
    // was built. That list is released after the final comparison for the same reason.
    const int32_t pointersBefore = gPointer_Count;
    const int32_t handlesBefore = gHandle_Count;
    ASSERT_EQ(OS_Movie_Create(&movie, 100, 0.4, 5.0, 4194304, 26214400, 15, 2.0, 8192, &errorReport), 0);

    video = AddTrack(kOS_Movie_TrackType_Video, nullptr);
    captions = AddTrack(kOS_Movie_TrackType_ClosedCaptions, video);
    OS_GraphNodeRecord captionNode = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(captions, &captionNode), 0);
    audio1 = AddTrack(kOS_Movie_TrackType_Audio, video);
    audio2 = AddTrack(kOS_Movie_TrackType_Audio, video);
    std::vector<FakeOutputNode*> audioOutputs;
    for (OS_TrackRecord audio : {audio1, audio2}) {
        OS_GraphNodeRecord trackNode = nullptr;
        ASSERT_EQ(OS_Track_CreateNode(audio, &trackNode), 0);
        // The fakes take the place of the audio outputs, and the track node is connected to the
        // output added in the same pass. Two outputs share the name AudioOut, so the log can't
        // tell them apart.
        audioOutputs.push_back(AddFakeOutput("AudioOut"));
        EXPECT_EQ(OS_GraphNode_AddSource(Handle(audioOutputs.back()), trackNode), 0);
    }
    logo = AddTrack(kOS_Movie_TrackType_Logo, video);
    OS_GraphNodeRecord videoNode = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(video, &videoNode), 0);
    OS_GraphNodeRecord logoNode = nullptr;
    ASSERT_EQ(OS_Track_CreateNode(logo, &logoNode), 0);
    FakeOutputNode* videoOutput = AddFakeOutput("VideoOut");
    EXPECT_EQ(OS_GraphNode_AddSource(Handle(videoOutput), videoNode), 0);
    EXPECT_EQ(OS_GraphNode_AddSource(Handle(videoOutput), captionNode), 0);
    // Sources are kept in the order of the calls: video first, captions second.
    ASSERT_EQ(videoOutput->sources.size(), 2u);
    EXPECT_EQ(videoOutput->sources[0], cNode_Graph::FromHandle(videoNode));
    OS_GraphNodeRecord failing = videoNode;
    ASSERT_EQ(OS_Movie_CheckGraphNodes(movie, &failing), 0);
    EXPECT_EQ(failing, nullptr);

    // Set once the graph is complete and before the start, because PrepareStart already pulls the
    // first clip through nextClip.
    app.video = video;
    app.sharedAudio = audio1;
    app.playlist = {"one.mov", "two.mov", "three.mov"};

    // Cue, play, and the idle poll with the track query every tick.
    ASSERT_EQ(OS_Movie_PrepareStart(movie, true, true), 0);
    bool playing = false;
    OS_Movie_ClipReference onAir = nullptr;
    // A start value that is no playing time; the query is given all three outputs here.
    double time = -1;
    EXPECT_EQ(OS_Track_GetInfo(video, &playing, &onAir, &time), 0);
    EXPECT_TRUE(playing) << "cued counts as playing";
    EXPECT_EQ(onAir, FakeApplication::ReferenceFor(0));
    ASSERT_EQ(OS_Movie_Play(movie, true), 0);
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(OS_Movie_DoIdle(movie), 0);
        EXPECT_EQ(OS_Track_GetInfo(video, &playing, &onAir, &time), 0);
        EXPECT_TRUE(playing);
    }
    // Three ticks have passed but the start is logged once, so later polls must not start the
    // outputs again.
    EXPECT_EQ(log.Count("VideoOut.StartOutput"), 1) << "the outputs started on the first idle tick";
    EXPECT_EQ(OS_Movie_Pause(movie), 0);
    EXPECT_EQ(OS_Movie_Resume(movie), 0);
    EXPECT_EQ(log.Count("VideoOut.Pause"), 1);
    EXPECT_EQ(OS_Movie_LogStatus(movie), 0);
    EXPECT_EQ(logs.CountDebug("OS_Movie start logging Status"), 1);

    // A force switch to the third clip: the controller changes its next clip between the calls.
    const int callsBefore = app.calls.load();
    ASSERT_EQ(OS_Track_StartForceSwitch(video), 0);
    {
        // The engine is running and nextClip reads next under this mutex, so the test must take it
        // as well. The braces release it before ForceSwitch, whose pull happens during the call
        // and locks the same mutex.
        std::lock_guard<std::mutex> lock(app.mutex);
        // One clip has been taken so far, so next was 1 and would have led to two.mov. With 2 the
        // switch takes three.mov.
        app.next = 2;
    }
    ASSERT_EQ(OS_Track_ForceSwitch(video, true), 0);
    // The four calls are the video track, the captions, the second audio pair and the logo; the
    // first pair shares the video track's source again.
    EXPECT_EQ(app.calls.load(), callsBefore + 4) << "one pull for the switch, at once";
    const auto queued = Track(video)->Queued();
    // The clip being cut stays in the queue in front of the new one: entry 0 is asked to stop
    // reading, and entry 1 carries the force switch mark.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_STREQ(queued[1]->getPath(), "three.mov");
    EXPECT_TRUE(queued[1]->isStartedByForceSwitch());
    EXPECT_TRUE(queued[0]->Requested_StopReading(kOS_TrackType_Video)) << "the cut clip stops";
    EXPECT_EQ(OS_Movie_DoIdle(movie), 0);

    ASSERT_EQ(OS_Movie_Stop(movie), 0);
    EXPECT_EQ(OS_Track_GetInfo(video, &playing, &onAir, &time), 0);
    EXPECT_FALSE(playing);
    EXPECT_EQ(releasedCount(0), 5);
    EXPECT_EQ(releasedCount(1), 0) << "the clip switched over was never handed out";
    // The switched-in clip follows the same rule as the first: five queues held it, so stopping
    // gives five releases.
    EXPECT_EQ(releasedCount(2), 5);
    EXPECT_EQ(gErrors.load(), 0);

    EXPECT_EQ(OS_Movie_Delete(&movie), 0);
    EXPECT_EQ(movie, nullptr);
    EXPECT_EQ(OS_Movie_Delete_Globals(), 0);
    EXPECT_EQ(gPointer_Count, pointersBefore) << "everything the run made is gone";
    // Checked next to the pointers because handles have their own counter, and a leak there would
    // not show in the other.
    EXPECT_EQ(gHandle_Count, handlesBefore);
    EXPECT_EQ(OS_Output_ReleaseVideoInfo(), 0);
}
