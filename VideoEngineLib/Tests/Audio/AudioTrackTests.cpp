// The audio track node: clips decoded from generated files into the ring circle and played
// through a real output node on the stepped "Virtual Audio Output".
#include <cmath>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestKit.h"
#include "FakeEngine.h"
#include "LogCapture.h"
#include "OS_Debug.h"
#include "cAudioDevices_List.h"
#include "cNode_AudioOutput.h"
#include "cNode_AudioTrack.h"
#include "cAVFrameQueue.h"
#include "cBigChunkMemoryHeap.h"
#include "cOSMovieDataSource.h"
#include "cOSMovie_Class.h"
#include "cSynchronizer.h"

using namespace audiotest;
using namespace enginetest;
namespace ao = platform::audioout;

namespace {

// One fixture per media kind, made once per test process.
std::string Media(const std::string& name, const std::string& args) {
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string path = MakeMedia(name, args);
    made[name] = path;
    return path;
}
std::string Pcm10s() {
    return Media("pcm10.mov", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:a pcm_s16le");
}
std::string Pcm441() {
    return Media("pcm441.mov", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a pcm_s16be");
}
std::string Aac2s() {
    return Media("aac2.mov", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a aac -b:a 128k");
}
std::string PcmHalf() {
    return Media("pcmhalf.mov", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -c:a pcm_s16le");
}

class AudioTrack : public ::testing::Test {
protected:
    void SetUp() override {
        ao::setSteppedClock(true);
        cAudioDevices_List::Release();
        app = std::make_unique<FakeApplication>(&log);
        movie = new cOSMovie_Class(6, 1.0, 4.0, 48000 * 8, 2000, 4, 2.0, 2000, FakeApplication::ErrorProc());
        track = new QueueAudioTrack(movie);
        track->setClipInput(&input);
        cNode_Graph* node = nullptr;
        ASSERT_EQ(track->CreateTrackNode(&node), 0);
        trackNode = track->getAudioNode();
        ASSERT_NE(trackNode, nullptr);
        ASSERT_EQ(node, trackNode);
    }
    void TearDown() override {
        if (output != nullptr) {
            output->Stop();
            cBasicClass::Detach(output);
        }
        trackNode->Stop();
        for (auto* s : sources) cBasicClass::Detach(s);
        sources.clear();
        track->Free();
        cBasicClass::Detach(track);
        cBasicClass::Detach(movie);
        app.reset();
        cAudioDevices_List::Release();
        ao::setSteppedClock(false);
    }
    template <class Source = FakeDataSource>
    Source* Clip(const std::string& path, double in, double out, int corrupt = -1) {
        auto* s = new Source(&log);
        s->setInOut(in, out);
        s->setTrack(kOS_TrackType_Audio, track);
        std::string why;
        EXPECT_TRUE(input.Register(s, {path, corrupt}, &why)) << why;
        cBasicClass::Attach(s);  // the test's own reference
        sources.push_back(s);
        track->Queue(s);
        return s;
    }
    // The track node plays through an output node on the stepped virtual device.
    void StartOutput() {
        output = new cNode_AudioOutput(movie, ao::kVirtualDeviceName, 1);
        ASSERT_EQ(output->AddSource(trackNode), 0);
        ASSERT_EQ(output->Setup(false), 0);
        ASSERT_EQ(output->Play(), 0);
        ASSERT_EQ(output->StartOutput(), 0);
    }
    // Steps the device until the output node has stopped itself (all clips played).
    void PlayToTheEnd(double maxWallSeconds = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxWallSeconds);
        while (output->isUnitOpen() && std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(output->getUnit()->device().step(1024), ao::kAudioOutOK);
            output->DoIdle();
            // Stepping runs faster than real time: while the decoder is behind, give it time.
            if (output->getUnderrunBytes() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(output->isUnitOpen()) << "the output did not reach the end";
    }
    static uint64_t FramesOut(FakeDataSource* s) {
        return static_cast<uint64_t>(std::llround(s->getMediaOutputTime(kOS_TrackType_Audio) * 48000.0));
    }
    // Reads a ring like the render callback does, all of it that is there now.
    uint32_t Drain(cVirtualRingBuffer* ring) {
        uint32_t total = 0;
        for (;;) {
            const uint32_t n = ring->LengthAvailableToRead(nullptr);
            if (n == 0) return total;
            total += n;
            if (trackNode->FinishedUsingAudioData(ring, n)) return total;
        }
    }

    // Whether a clip's sound is decoded far enough to start, as its synchroniser has it too (the
    // decode thread tells the synchroniser after the clip's own flag).
    static bool ReadyToStart(FakeDataSource* clip) {
        if (!clip->State(kOS_TrackType_Audio).outputCanStart.load()) return false;
        const cSynchronizer* synchronizer = clip->getSynchronizer();
        const cSynchronizer::Entry* entry =
            synchronizer != nullptr ? synchronizer->getEntry(clip->getTrackIndex(kOS_TrackType_Audio)) : nullptr;
        return entry == nullptr || entry->outputCanStart.load();
    }
    // Plays the queued clips in the output's format (float stereo at 48 kHz) until `clip`'s sound
    // is decoded and may start.
    void PlayUntilReadyToStart(FakeDataSource* clip) {
        track->Close();
        OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
        trackNode->SetAudioOutputInfo(d);
        ASSERT_EQ(trackNode->Setup(false), 0);
        ASSERT_EQ(trackNode->Play(), 0);
        ASSERT_TRUE(WaitUntil([&] { return ReadyToStart(clip); }));
    }

    CallLog log;
    std::unique_ptr<FakeApplication> app;
    cOSMovie_Class* movie = nullptr;
    QueueAudioTrack* track = nullptr;
    cNode_AudioTrack* trackNode = nullptr;
    cNode_AudioOutput* output = nullptr;
    FileClipInput input;
    std::vector<FakeDataSource*> sources;
};

TEST_F(AudioTrack, RingsAreMadeForTwoSecondsOfTheOutputFormat) {
    OS_SoundDescription d;
    d.format = OS_FourCC("fl32");
    d.numChannels = 2;
    d.sampleSize = 32;
    d.sampleRate = 96000.0;  // held exactly; a 16.16 field would wrap it
    trackNode->SetAudioOutputInfo(d);
    EXPECT_EQ(trackNode->getOutputSampleRate(), 96000.0);
    EXPECT_EQ(trackNode->getRingSize(), 96000u * 2 * 2 * 4);
    EXPECT_GE(trackNode->getRing(30)->GetLength(), trackNode->getRingSize());
    EXPECT_EQ(trackNode->getRing(31), nullptr);
    EXPECT_EQ(ConvertFloat64ToUnsignedFixed(44100.5), (44100u << 16) | 0x8000u);
    EXPECT_NE(gSoundManagerMutex.load(), nullptr);
    // The engine's global clean-up releases the decoders' lock; the next audio node makes it anew.
    EXPECT_EQ(OS_Movie_Delete_Globals(), 0);
    EXPECT_EQ(gSoundManagerMutex.load(), nullptr);
    auto* another = new cNode_AudioTrack(track, 2.0);
    EXPECT_NE(gSoundManagerMutex.load(), nullptr);
    cBasicClass::Detach(another);
}

TEST_F(AudioTrack, TheLengthCutGivesExactlyOutMinusInAndOutZeroPlaysToTheEnd) {
    const std::string pcm = Pcm10s();
    ASSERT_FALSE(pcm.empty());
    FakeDataSource* cut = Clip(pcm, 2.0, 7.0);
    FakeDataSource* toEnd = Clip(pcm, 2.0, 0.0);
    track->Close();
    StartOutput();
    PlayToTheEnd();
    EXPECT_EQ(FramesOut(cut), 240000u);
    EXPECT_EQ(FramesOut(toEnd), 8u * 48000) << "from the in point to the end of the media, uncut";
    for (auto* s : {cut, toEnd}) {
        EXPECT_TRUE(s->State(kOS_TrackType_Audio).outputFinished.load());
        EXPECT_TRUE(s->State(kOS_TrackType_Audio).decompressingFinished.load());
    }
    EXPECT_EQ(trackNode->getSourcesOutput(), 2);
    EXPECT_EQ(input.outstanding(), 0) << "every frame lent to the decoder came back";
}

TEST_F(AudioTrack, A44kClipGivesTheExactAllowedCountAfterTheFlush) {
    const std::string pcm = Pcm441();
    ASSERT_FALSE(pcm.empty());
    FakeDataSource* whole = Clip(pcm, 0.0, 2.0);  // the tail comes only with the flush
    FakeDataSource* part = Clip(pcm, 0.5, 1.25);
    track->Close();
    StartOutput();
    PlayToTheEnd();
    EXPECT_EQ(FramesOut(whole), 96000u);
    EXPECT_EQ(FramesOut(part), 36000u);
}

TEST_F(AudioTrack, AClipWithoutAudioGivesACompleteSilentRing) {
    FakeDataSource* silent = Clip("", 0.0, 1.0);
    FakeDataSource* after = Clip(PcmHalf(), 0.0, 0.0);
    track->Close();
    OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
    trackNode->SetAudioOutputInfo(d);
    ASSERT_EQ(trackNode->Setup(false), 0);
    ASSERT_EQ(trackNode->Play(), 0);
    ASSERT_TRUE(WaitUntil([&] { return after->State(kOS_TrackType_Audio).decompressingFinished.load(); }));
    EXPECT_TRUE(trackNode->getRing(1)->IsWritingFinished());
    EXPECT_EQ(trackNode->getRing(1)->GetTotalWritten(), 0u);
    EXPECT_TRUE(silent->State(kOS_TrackType_Audio).outputCanStart.load());
    EXPECT_TRUE(silent->State(kOS_TrackType_Audio).decompressedLastFrame.load());

    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    EXPECT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(ring, trackNode->getRing(2)) << "the empty ring ends at once; the next clip starts";
    EXPECT_TRUE(started);
    trackNode->DeliverRealTimeHandOffs();
    EXPECT_TRUE(silent->State(kOS_TrackType_Audio).outputStarted.load());
    EXPECT_TRUE(silent->State(kOS_TrackType_Audio).outputFinished.load());
    EXPECT_EQ(Drain(ring), 24000u * 8);
    // The track has nothing more to give once its decode thread has run out of clips and ended.
    ASSERT_TRUE(WaitUntil([&] {
        return trackNode->isOutOfSources() && trackNode->GetAudioRingBuffer(&ring, &waiting, &started);
    })) << "nothing more to give";
    EXPECT_EQ(ring, nullptr);
}

TEST_F(AudioTrack, TheThirtyFirstQueuedClipWaitsForARing) {
    const std::string half = PcmHalf();
    ASSERT_FALSE(half.empty());
    for (int i = 0; i < 31; ++i) Clip(half, 0.0, 0.0);
    track->Close();
    OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
    trackNode->SetAudioOutputInfo(d);
    ASSERT_EQ(trackNode->Setup(false), 0);
    ASSERT_EQ(trackNode->Play(), 0);
    ASSERT_TRUE(WaitUntil([&] { return trackNode->isWaitingForRing(); }));
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(trackNode->getRingSource(i + 1), sources[i]) << "ring " << i + 1;
        EXPECT_TRUE(sources[i]->State(kOS_TrackType_Audio).decompressingFinished.load());
    }
    EXPECT_TRUE(sources[30]->State(kOS_TrackType_Audio).decompressStarted.load());
    EXPECT_FALSE(sources[30]->State(kOS_TrackType_Audio).decompressingFinished.load());

    // The output reads the first clip; its ring goes to the 31st.
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1));
    EXPECT_EQ(Drain(ring), 24000u * 8);
    ASSERT_TRUE(WaitUntil([&] { return sources[30]->State(kOS_TrackType_Audio).decompressingFinished.load(); }));
    EXPECT_EQ(trackNode->getRingSource(1), sources[30]);
    EXPECT_TRUE(sources[0]->State(kOS_TrackType_Audio).outputFinished.load());
}

TEST_F(AudioTrack, AClipWhoseOutputIsAskedToStopEndsAtOnce) {
    const std::string pcm = Pcm10s();
    ASSERT_FALSE(pcm.empty());
    FakeDataSource* cutShort = Clip(pcm, 0.0, 0.0);  // more than a ring holds: still decoding
    FakeDataSource* next = Clip(PcmHalf(), 0.0, 0.0);
    track->Close();
    OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
    trackNode->SetAudioOutputInfo(d);
    ASSERT_EQ(trackNode->Setup(false), 0);
    ASSERT_EQ(trackNode->Play(), 0);
    ASSERT_TRUE(WaitUntil([&] { return cutShort->State(kOS_TrackType_Audio).outputCanStart.load(); }));
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1));
    // Its audio is cut (as when the clip's video ends): the ring ends whatever it still holds.
    cutShort->setRequest_StopOutput(kOS_TrackType_Audio);
    cutShort->setRequest_StopDecompressing(kOS_TrackType_Audio);
    ASSERT_TRUE(WaitUntil([&] { return next->State(kOS_TrackType_Audio).outputCanStart.load(); }));
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(ring, trackNode->getRing(2));
    EXPECT_TRUE(started);
    trackNode->DeliverRealTimeHandOffs();
    EXPECT_TRUE(cutShort->State(kOS_TrackType_Audio).outputFinished.load());
    EXPECT_TRUE(cutShort->State(kOS_TrackType_Audio).decompressingFinished.load());
}

// A movie clip whose sound is cut at the end of its picture hears of the cut as its last frame
// goes to air: its sound plays on under that frame, until it has been out as long as the
// picture, and only then ends.
TEST_F(AudioTrack, ACutClipsSoundPlaysOnUntilItHasBeenOutAsLongAsItsPicture) {
    auto* cut = new cOSMovieDataSource(nullptr);
    cut->setTrack(kOS_TrackType_Audio, track);
    cut->setCutAudioWhenVideoTracksEnds(kOS_TrackType_Video, true);
    std::string why;
    ASSERT_TRUE(input.Register(cut, {PcmHalf(), -1}, &why)) << why;
    track->Queue(cut);  // the track's queue holds it
    FakeDataSource* next = Clip(PcmHalf(), 0.0, 0.0);
    track->Close();
    OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
    trackNode->SetAudioOutputInfo(d);
    ASSERT_EQ(trackNode->Setup(false), 0);
    ASSERT_EQ(trackNode->Play(), 0);
    ASSERT_TRUE(WaitUntil([&] { return trackNode->getRing(1)->IsWritingFinished(); }));
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1));
    constexpr uint32_t kFrameBytes = 8, kSamplesPerFrame = 1920;
    ASSERT_FALSE(trackNode->FinishedUsingAudioData(ring, 5 * kSamplesPerFrame * kFrameBytes));
    // The picture's sixth and last frame goes to air: the cut.
    cut->addToMediaOutputTime(kOS_TrackType_Video, 6 * 0.04);
    cut->setRequest_StopOutput(kOS_TrackType_Audio);
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(ring, trackNode->getRing(1)) << "the last frame's sound still plays";
    ASSERT_FALSE(trackNode->FinishedUsingAudioData(ring, kSamplesPerFrame * kFrameBytes));
    ASSERT_TRUE(WaitUntil([&] { return next->State(kOS_TrackType_Audio).outputCanStart.load(); }));
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(ring, trackNode->getRing(2)) << "as long as the picture: the rest of the sound is cut";
    EXPECT_TRUE(started);
}

// The sound of a clip straight after the sound of the one before follows on in the slot where
// that sound ends, where the clip's picture is due. When the output has already fetched that slot
// and let it pass without starting the picture (the clip was ready just after the fetch), the
// picture goes out a slot later: the sound waits for it, as after a pause. The render period
// belongs to the slot in which more than half of it lies.
TEST_F(AudioTrack, SoundThatWouldFollowOnWaitsWhenTheOutputLetItsPicturesSlotPass) {
    struct Case {
        const char* what;
        bool slotPassed;
        double periodEndAfterSlot;  // seconds after the passed slot's start
        bool pictureStarted;
        bool follows;
    };
    const Case cases[] = {
        {"no slot passed: it follows on", false, 0.010, false, true},
        {"the period lies in the passed slot: it waits", true, 0.010, false, false},
        {"the picture has started since: it follows on", true, 0.010, true, true},
        {"the period lies mostly before the passed slot: it follows on", true, 0.004, false, true},
    };
    constexpr double kPeriod = 0.010;
    constexpr double kSlot = 1000.0;  // host seconds at which the passed slot starts
    FakeDataSource* first = Clip(PcmHalf(), 0.0, 0.0);
    std::vector<FakeDataSource*> next;
    for (std::size_t i = 0; i < std::size(cases); ++i) next.push_back(Clip(PcmHalf(), 0.0, 0.0));
    track->Close();
    OS_SoundDescription d{0, OS_FourCC("fl32"), 2, 32, 48000.0, 0, nullptr, 0};
    trackNode->SetAudioOutputInfo(d);
    ASSERT_EQ(trackNode->Setup(false), 0);
    ASSERT_EQ(trackNode->Play(), 0);
    const int32_t lastRing = static_cast<int32_t>(std::size(cases)) + 1;
    ASSERT_TRUE(WaitUntil([&] { return trackNode->getRing(lastRing)->IsWritingFinished(); }));

    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1));
    ASSERT_TRUE(started);
    ASSERT_TRUE(first->isOutputStarted(kOS_TrackType_Audio));
    Drain(ring);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        FakeDataSource* clip = next[i];
        if (c.slotPassed) clip->setOutputPassedSlot(kOS_TrackType_Video, kSlot);
        if (c.pictureStarted) clip->setOutputStarted(kOS_TrackType_Video, false);
        trackNode->setRenderPeriod(kPeriod, kSlot + c.periodEndAfterSlot);
        ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
        EXPECT_EQ(started, c.follows);
        EXPECT_EQ(waiting, !c.follows);
        EXPECT_EQ(clip->isOutputStarted(kOS_TrackType_Audio), c.follows);
        if (!c.follows) {
            EXPECT_EQ(ring, nullptr);
            // It starts as after a pause (here, without a synchronizer, at the next call).
            ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
            EXPECT_TRUE(started);
        }
        ASSERT_EQ(ring, trackNode->getRing(static_cast<int32_t>(i) + 2));
        Drain(ring);
    }
}

namespace {

// A clip switched to by a force switch, in the picture track's position 1 and the sound's 2 of its
// own synchroniser.
class SwitchedToClip : public FakeDataSource {
public:
    explicit SwitchedToClip(CallLog* log) : FakeDataSource(log), synchronizer(new cSynchronizer(nullptr)) {
        synchronizer->TakeForNewClip();
        synchronizer->setForceSynchronization();
        setSynchronizer(synchronizer);
        synchronizer->AddDataSource_NotReantrant(this, 1, "Video Track", true, true, kOS_TrackType_Video);
        synchronizer->AddDataSource_NotReantrant(this, 2, "Audio Track", true, false, kOS_TrackType_Audio);
        setStartedByForceSwitch(true);
    }
    ~SwitchedToClip() override {
        setSynchronizer(nullptr);  // it goes with the clip here
        cBasicClass::Detach(synchronizer);
    }
    int32_t getTrackIndex(uint8_t type) override { return type == kOS_TrackType_Video ? 1 : 2; }
    cSynchronizer* synchronizer;
};

struct ForceSwitchCut {
    const char* name;
    bool pictureToldToStop;   // the cut clip's picture was told to stop (the new one is decoded)
    bool frameOnItsWay;       // the output has taken a frame of the cut clip, not shown it yet
    bool newPictureReady;     // the new clip's first frames are decoded
    bool cutsAtThePicture;
};

void PrintTo(const ForceSwitchCut& c, std::ostream* out) { *out << c.name; }

class AudioTrackForceSwitch : public AudioTrack, public ::testing::WithParamInterface<ForceSwitchCut> {};

}  // namespace

// A force switch: the cut clip's sound plays on under its picture, and where the cut falls is
// known once the picture's output takes the new clip at its next fetch. When the output's thread
// comes late to that fetch, after the sound has rendered past the cut, the sound must still end
// where the cut clip's picture ends and the new clip's follow straight on: the cut is known as
// soon as the cut clip's picture has ended for good (told to stop, no frame of it on its way to
// air) and every track of the new clip is ready for it.
TEST_P(AudioTrackForceSwitch, TheCutClipsSoundEndsWhereItsPictureEndsBeforeTheOutputFetchesTheNewClip) {
    const ForceSwitchCut& c = GetParam();
    constexpr uint32_t kFrameBytes = 8, kSamplesPerFrame = 1920;
    FakeDataSource* cut = Clip(Pcm10s(), 0.0, 0.0);
    SwitchedToClip* next = Clip<SwitchedToClip>(PcmHalf(), 0.0, 0.0);
    PlayUntilReadyToStart(cut);
    if (HasFatalFailure()) return;
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1));
    ASSERT_TRUE(WaitUntil([&] { return ring->LengthAvailableToRead(nullptr) >= 20 * kSamplesPerFrame * kFrameBytes; }));
    ASSERT_FALSE(trackNode->FinishedUsingAudioData(ring, 10 * kSamplesPerFrame * kFrameBytes));

    // The switch: twelve frames of the cut clip's picture are out, ten of its sound; the cut
    // clip's decoding stops and the new clip's sound is decoded.
    cut->setOutputStarted(kOS_TrackType_Video, false);
    cut->addToMediaOutputTime(kOS_TrackType_Video, 12 * 0.04);
    cut->setCutByForceSwitch();
    cut->setRequest_StopDecompressing(kOS_TrackType_Audio);
    ASSERT_TRUE(WaitUntil([&] { return ReadyToStart(next); }));
    cut->setRequest_StopOutput(kOS_TrackType_Audio);
    if (c.pictureToldToStop) cut->setRequest_StopOutput(kOS_TrackType_Video);
    cut->setPictureBeingTaken(c.frameOnItsWay);
    if (c.newPictureReady) next->synchronizer->setOutputCanStart(1);

    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_EQ(ring, trackNode->getRing(1)) << "the cut clip's sound plays on up to the cut";
    const uint32_t allowed = trackNode->LimitRead(ring, UINT32_MAX);
    if (!c.cutsAtThePicture) {
        EXPECT_EQ(allowed, UINT32_MAX) << "where the cut falls is not known yet";
        ASSERT_FALSE(trackNode->FinishedUsingAudioData(ring, 4 * kSamplesPerFrame * kFrameBytes));
        ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
        EXPECT_EQ(ring, trackNode->getRing(1));
        EXPECT_FALSE(next->isOutputStarted(kOS_TrackType_Audio));
        return;
    }
    EXPECT_EQ(allowed, 2 * kSamplesPerFrame * kFrameBytes) << "up to the end of the cut clip's twelfth frame";
    ASSERT_FALSE(trackNode->FinishedUsingAudioData(ring, allowed));
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(ring, trackNode->getRing(2)) << "the new clip's sound follows straight on";
    EXPECT_TRUE(started);
    EXPECT_TRUE(next->synchronizer->getEntry(1)->waitingToStart.load())
        << "the new clip's picture is told to go out at the output's next fetch";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, AudioTrackForceSwitch,
    ::testing::Values(
        ForceSwitchCut{"TheCutClipsPictureHasEndedForGood", true, false, true, true},
        ForceSwitchCut{"AFrameOfTheCutClipIsOnItsWayToAir", true, true, true, false},
        ForceSwitchCut{"TheCutClipsPictureWasNotToldToStop", false, false, true, false},
        ForceSwitchCut{"TheNewClipsPictureIsNotReady", true, false, false, false}),
    [](const ::testing::TestParamInfo<ForceSwitchCut>& info) { return std::string(info.param.name); });

// A clip's sound that waits for its picture to start tells its synchroniser, each device period
// that goes out without it, from where it can still start in step with the picture: its first
// sample goes out with a later period, so with a picture that starts at most half a period before
// the end of this one. Once the picture has started, the sound starts.
TEST_F(AudioTrack, ASoundWaitingForItsPictureTellsFromWhereItCanStillStartWithIt) {
    constexpr double kPeriod = 0.010, kPeriodEnd = 1000.0;
    SwitchedToClip* clip = Clip<SwitchedToClip>(PcmHalf(), 0.0, 0.0);
    PlayUntilReadyToStart(clip);
    if (HasFatalFailure()) return;
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    for (int period = 0; period < 2; ++period) {
        trackNode->setRenderPeriod(kPeriod, kPeriodEnd + period * kPeriod);
        ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
        EXPECT_EQ(ring, nullptr);
        EXPECT_TRUE(waiting);
        EXPECT_DOUBLE_EQ(clip->synchronizer->startInStepFrom(), kPeriodEnd + period * kPeriod - kPeriod / 2.0);
    }
    clip->synchronizer->setOutputCanStart(1);
    clip->setOutputStartsAt(kOS_TrackType_Video, kPeriodEnd + 2 * kPeriod);
    clip->setOutputStarted(kOS_TrackType_Video, false);
    trackNode->setRenderPeriod(kPeriod, kPeriodEnd + 3 * kPeriod);
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_TRUE(started);
    EXPECT_EQ(ring, trackNode->getRing(1));
    EXPECT_EQ(clip->synchronizer->startInStepFrom(), 0.0) << "a track that has started is not waited for";
}

namespace {

struct FirstSound {
    const char* name;
    double pictureAfterPeriodStart;  // seconds after the start of the period being filled
    bool deviceTellsPeriodEnd;
    bool waitsForTheNextPeriod;
};

void PrintTo(const FirstSound& c, std::ostream* out) { *out << c.name; }

class AudioTrackFirstSound : public AudioTrack, public ::testing::WithParamInterface<FirstSound> {};

}  // namespace

// The play's first sound starts with the device period whose start is nearest its picture's: a
// picture on air late in the period being filled has its sound start with the next period, not a
// period before it. A device that does not tell when its period ends starts the sound with the
// period being filled.
TEST_P(AudioTrackFirstSound, StartsWithThePeriodNearestItsPicturesStart) {
    const FirstSound& c = GetParam();
    constexpr double kPeriod = 0.010, kPeriodStart = 1000.0;
    SwitchedToClip* clip = Clip<SwitchedToClip>(PcmHalf(), 0.0, 0.0);
    PlayUntilReadyToStart(clip);
    if (HasFatalFailure()) return;
    clip->synchronizer->setOutputCanStart(1);
    clip->setOutputStartsAt(kOS_TrackType_Video, kPeriodStart + c.pictureAfterPeriodStart);
    clip->setOutputStarted(kOS_TrackType_Video, false);
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    trackNode->setRenderPeriod(kPeriod, c.deviceTellsPeriodEnd ? kPeriodStart + kPeriod : 0.0);
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    EXPECT_EQ(started, !c.waitsForTheNextPeriod);
    if (c.waitsForTheNextPeriod) {
        EXPECT_EQ(ring, nullptr);
        trackNode->setRenderPeriod(kPeriod, kPeriodStart + 2 * kPeriod);
        ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
        EXPECT_TRUE(started);
    }
    EXPECT_EQ(ring, trackNode->getRing(1));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AudioTrackFirstSound,
    ::testing::Values(FirstSound{"ThePictureStartsEarlyInThePeriod", 0.002, true, false},
                      FirstSound{"ThePictureStartsLateInThePeriod", 0.008, true, true},
                      FirstSound{"ThePictureStartsAtThePeriodsEnd", 0.010, true, true},
                      FirstSound{"ADeviceThatDoesNotTellItsPeriodsEnd", 0.008, false, false}),
    [](const ::testing::TestParamInfo<FirstSound>& info) { return std::string(info.param.name); });

namespace {

struct LateSound {
    const char* name;
    double pictureBeforePeriodStart;  // seconds before the start of the period being filled
    uint32_t periodFrames;            // as the device tells them (0: not told)
    uint64_t framesPassedOver;
};

void PrintTo(const LateSound& c, std::ostream* out) { *out << c.name; }

class AudioTrackLateSound : public AudioTrack, public ::testing::WithParamInterface<LateSound> {};

}  // namespace

// A sound whose picture went on air only after the device had filled the period the sound was due
// in without it (the output's thread came late to the picture's slot) passes over the whole
// periods it came late by, so that it goes out in step with its picture from the period being
// filled on; it loses nothing when it is less than half a period late, and a sound later than a
// tenth of a second starts from its first sample.
TEST_P(AudioTrackLateSound, PassesOverTheWholePeriodsItCameLateToItsPictureBy) {
    const LateSound& c = GetParam();
    constexpr double kPeriod = 0.010, kPeriodStart = 1000.0;
    SwitchedToClip* clip = Clip<SwitchedToClip>(PcmHalf(), 0.0, 0.0);
    PlayUntilReadyToStart(clip);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return trackNode->getRing(1)->LengthAvailableToRead(nullptr) >= 4 * 480 * 8; }));
    clip->synchronizer->setOutputCanStart(1);
    clip->setOutputStartsAt(kOS_TrackType_Video, kPeriodStart - c.pictureBeforePeriodStart);
    clip->setOutputStarted(kOS_TrackType_Video, false);
    cVirtualRingBuffer* ring = nullptr;
    bool waiting = false, started = false;
    trackNode->setRenderPeriod(kPeriod, kPeriodStart + kPeriod, c.periodFrames);
    ASSERT_FALSE(trackNode->GetAudioRingBuffer(&ring, &waiting, &started));
    ASSERT_TRUE(started);
    ASSERT_EQ(ring, trackNode->getRing(1));
    EXPECT_EQ(ring->GetTotalRead(), c.framesPassedOver * 8) << "the sound's samples passed over";
    EXPECT_EQ(FramesOut(clip), c.framesPassedOver) << "the clip's sound time counts them";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AudioTrackLateSound,
    ::testing::Values(LateSound{"APeriodLate", 0.012, 480, 480}, LateSound{"ThreePeriodsLate", 0.031, 480, 1440},
                      LateSound{"LessThanHalfAPeriodLate", 0.004, 480, 0},
                      LateSound{"MoreThanATenthOfASecondLate", 0.2, 480, 0},
                      LateSound{"ADeviceThatDoesNotTellItsPeriodsLength", 0.012, 0, 0}),
    [](const ::testing::TestParamInfo<LateSound>& info) { return std::string(info.param.name); });

TEST_F(AudioTrack, StatusLinesWithAndWithoutTheFrameQueuePair) {
    LogCapture logs;
    ASSERT_EQ(logs.InitStatus(), 0);
    trackNode->LogStatus();
    track->Allocate();
    track->LogStatus();
    trackNode->LogStatus();
    OS_Debug_FlushRealTime();
    EXPECT_EQ(logs.CountDebug(">>--  Audio Decompression start logging Status"), 2);
    EXPECT_EQ(logs.CountDebug("<<--  Audio Decompression End logging Status"), 2);
    EXPECT_EQ(logs.CountDebug("Decompressed Audio Buffer is empty."), 2);
    EXPECT_EQ(logs.CountDebug("No Audio Video Frame Queue"), 1) << "only before the track was allocated";
    EXPECT_EQ(logs.CountDebug(">>--  Audio Track start logging status"), 1);
    EXPECT_EQ(logs.CountDebug("<<--  Audio Track End logging status"), 1);
    EXPECT_EQ(logs.CountDebug("Total Sources outputed: 0 (New Source 0) (adjusted Output Counter: 0)."), 2);
    OS_Debug_Release();
}

TEST_F(AudioTrack, ACorruptAacPacketIsAWarningAndPlaybackGoesOn) {
    const std::string aac = Aac2s();
    ASSERT_FALSE(aac.empty());
    FakeDataSource* damaged = Clip(aac, 0.0, 0.0, 20);
    FakeDataSource* next = Clip(aac, 0.0, 1.0);
    track->Close();
    StartOutput();
    PlayToTheEnd();
    bool warned = false;
    for (const auto& e : app->Errors())
        if (e.id == kOS_Movie_Error_SoundConverterFill && e.kind == kOS_Movie_ErrorType_Warning) {
            warned = true;
            EXPECT_NE(e.text.find("****SoundConverterFillBuffer returned error"), std::string::npos) << e.text;
        }
    EXPECT_TRUE(warned);
    EXPECT_GT(FramesOut(damaged), 80000u) << "the rest of the clip still plays";
    EXPECT_EQ(FramesOut(next), 48000u);
}

// The track's own input: frames through a real frame queue pair filled by a reader thread.
FileClipInput* gCodingFrom = nullptr;
bool CodingOf(cDataSource* source, platform::movie::CodecParameters* params) {
    return gCodingFrom != nullptr && gCodingFrom->getCodecParameters(source, params) &&
           gCodingFrom->hasSound(source);
}

TEST_F(AudioTrack, FramesComeThroughTheTracksFrameQueuePair) {
    const std::string pcm = Pcm10s();
    const std::string aac = Aac2s();
    ASSERT_FALSE(pcm.empty() || aac.empty());
    track->Allocate();
    ASSERT_NE(track->getFrameQueue(), nullptr);
    ASSERT_NE(track->getMemoryHeap(), nullptr);
    EXPECT_EQ(track->getMemoryHeap()->GetSize(), cTrack_OSAudio::HeapSizeFor(48000 * 8));
    track->setClipInput(track->getFrameQueueInput());
    gCodingFrom = &input;
    track->getFrameQueueInput()->setSoundParametersProc(&CodingOf);

    std::vector<QueueFedSource*> fed;
    for (auto [path, in, out] : {std::tuple{pcm, 2.0, 7.0}, std::tuple{aac, 0.0, 0.0}}) {
        // Learn the clip's packets, then hand them to a source that reads them through the queue.
        auto* probe = new FakeDataSource(&log);
        probe->setInOut(in, out);
        std::string why;
        ASSERT_TRUE(input.Register(probe, {path, -1}, &why)) << why;
        auto* s = new QueueFedSource(&log, track->getFrameQueue(), input.PacketsOf(probe), path);
        s->setInOut(in, out);
        s->setTrack(kOS_TrackType_Audio, track);
        ASSERT_TRUE(input.Register(s, {path, -1}, &why)) << why;
        cBasicClass::Detach(probe);
        fed.push_back(s);
    }
    for (auto* s : fed) {
        cBasicClass::Attach(s);
        sources.push_back(s);
        track->Queue(s);
    }
    track->Close();
    StartOutput();
    std::thread reader([&] {
        for (auto* s : fed) s->ReadAll();
    });
    PlayToTheEnd();
    reader.join();
    gCodingFrom = nullptr;
    EXPECT_EQ(FramesOut(fed[0]), 240000u);
    EXPECT_NEAR(static_cast<double>(FramesOut(fed[1])), 96000.0, 2048.0);
    EXPECT_EQ(track->getFrameQueue()->FramesToDecode(kOS_TrackType_Audio), 0);
    EXPECT_EQ(track->getMemoryHeap()->GetUsed(), 0u) << "every frame went back to the heap";
}

// A clip shared with the video track is read into that track's frame queue pair: its sound is
// decoded from there, not from the audio track's own pair, which stays empty; the status shows
// the pair being decoded.
TEST_F(AudioTrack, ASharedClipsSoundComesFromTheClipsOwnFrameQueuePair) {
    LogCapture logs;
    ASSERT_EQ(logs.InitStatus(), 0);
    const std::string pcm = PcmHalf();
    ASSERT_FALSE(pcm.empty());
    track->Allocate();
    auto* heap = new cBigChunkMemoryHeap(cTrack_OSAudio::HeapSizeFor(48000 * 8), 128);
    auto* videoPair = new cAVFrameQueue(track, heap, 2000, 2000);
    track->setClipInput(track->getFrameQueueInput());
    gCodingFrom = &input;
    track->getFrameQueueInput()->setSoundParametersProc(&CodingOf);
    auto* probe = new FakeDataSource(&log);
    std::string why;
    ASSERT_TRUE(input.Register(probe, {pcm, -1}, &why)) << why;
    auto* shared = new QueueFedSource(&log, videoPair, input.PacketsOf(probe), pcm, /*ownPair=*/true);
    shared->setTrack(kOS_TrackType_Audio, track);
    ASSERT_TRUE(input.Register(shared, {pcm, -1}, &why)) << why;
    cBasicClass::Detach(probe);
    cBasicClass::Attach(shared);
    sources.push_back(shared);
    track->Queue(shared);
    track->Close();
    shared->AddMoreFramesInfo(kOS_TrackType_Audio);  // its packets are in the video's pair, not read yet
    StartOutput();
    ASSERT_TRUE(WaitUntil([&] { return trackNode->getSourceBeingDecoded() == shared; }));
    trackNode->LogStatus();
    OS_Debug_FlushRealTime();
    EXPECT_EQ(logs.CountDebug("Audio Frame Queue Info:"), 1) << "the shared clip's packets, waiting in the video's pair";
    EXPECT_EQ(logs.CountDebug("Audio Frame Queue Empty."), 0) << "not the audio track's own, empty pair";
    std::thread reader([&] { shared->ReadAll(); });
    PlayToTheEnd();
    reader.join();
    gCodingFrom = nullptr;
    OS_Debug_Release();
    EXPECT_EQ(FramesOut(shared), 24000u) << "the whole half second";
    EXPECT_EQ(videoPair->FramesToDecode(kOS_TrackType_Audio), 0);
    EXPECT_EQ(heap->GetUsed(), 0u) << "every frame went back to the pair it came from";
    cBasicClass::Detach(videoPair);
    cBasicClass::Detach(heap);
}

}  // namespace
