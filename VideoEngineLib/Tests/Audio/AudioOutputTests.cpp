// The audio output node and the device list, on the stepped virtual devices.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestKit.h"
#include "LogCapture.h"
#include "OS_Debug.h"
#include "cAudioDevices_List.h"
#include "cNode_AudioOutput.h"

using namespace audiotest;
namespace ao = platform::audioout;

namespace {

// Runs each test on devices that advance only when the test steps them. TearDown detaches what is
// in nodes and sources, so a test that creates a node or source itself must push it there too.
class AudioOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ao::setSteppedClock(true);
        // Dropping the list here and again in TearDown keeps device state, such as use counts,
        // from reaching the next test.
        cAudioDevices_List::Release();
    }
    void TearDown() override {
        for (auto* n : nodes) cBasicClass::Detach(n);
        for (auto* s : sources) cBasicClass::Detach(s);
        cAudioDevices_List::Release();
        ao::setSteppedClock(false);
    }
    // Builds a node for one channel pair with its own source attached and registers both for
    // TearDown. Setup is left to the test, so that volume, data or a mute can be set before the
    // device opens.
    cNode_AudioOutput* Node(const char* device, int pair, RingSource** sourceOut = nullptr) {
        auto* node = new cNode_AudioOutput(nullptr, device, pair);
        auto* source = new RingSource();
        EXPECT_EQ(node->AddSource(source), 0);
        nodes.push_back(node);
        sources.push_back(source);
        if (sourceOut != nullptr) *sourceOut = source;
        return node;
    }
    // Needs a node whose Setup has opened a unit. A failed ASSERT leaves only this helper, so the
    // calling test carries on after it.
    static void Step(cNode_AudioOutput* node, uint32_t frames) {
        ASSERT_NE(node->getUnit(), nullptr);
        ASSERT_EQ(node->getUnit()->device().step(frames), ao::kAudioOutOK);
    }
    std::vector<cNode_AudioOutput*> nodes;
    std::vector<RingSource*> sources;
};

TEST_F(AudioOutput, DeviceListCountsFromOneAndGivesPairs) {
    const int32_t count = cAudioDevices_List::getDeviceCount();
    ASSERT_GE(count, 2) << "the two virtual devices are always listed";
    char name[256];
    int32_t pairs = -1;
    // Valid indices run from 1 to count, so these three lie just outside. pairs starts at -1 so
    // that the 0 expected below must have been written by the refused call.
    for (int32_t bad : {0, -1, count + 1}) {
        EXPECT_EQ(cAudioDevices_List::getDeviceName(bad, name, sizeof name, &pairs), kOS_Audio_BadDeviceIndexError);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(pairs, 0);
    }
    bool sawVirtual = false;
    for (int32_t i = 1; i <= count; ++i) {
        ASSERT_EQ(cAudioDevices_List::getDeviceName(i, name, sizeof name, &pairs), 0);
        cDevice_AudioOutput* d = cAudioDevices_List::FindDeviceByName(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_GT(d->CountChannels(), 0);
        // A pair is two channels: the virtual device's 8 channels give the 4 pairs expected below.
        EXPECT_EQ(pairs, d->CountChannels() / 2);
        if (std::strcmp(name, ao::kVirtualDeviceName) == 0) {
            sawVirtual = true;
            EXPECT_EQ(pairs, 4);
        }
    }
    EXPECT_TRUE(sawVirtual);
    EXPECT_EQ(cAudioDevices_List::FindDeviceByName("No Such Device"), nullptr);
    // A short buffer gets a cut, terminated name.
    char shortName[5];
    ASSERT_EQ(cAudioDevices_List::getDeviceName(count, shortName, sizeof shortName, &pairs), 0);
    // Four characters and the terminator fill the 5 bytes; this relies on the last listed device
    // having a name of at least four characters.
    EXPECT_EQ(std::strlen(shortName), 4u);
}

TEST_F(AudioOutput, SourcesAreCheckedAndGetTheOutputFormat) {
    // Made by hand because Node() attaches a source, and the first Check has to find none.
    auto* node = new cNode_AudioOutput(nullptr, ao::kVirtualDeviceName, 1);
    nodes.push_back(node);
    cNode_Graph* failing = nullptr;
    EXPECT_EQ(node->Check(&failing), kOS_Audio_NoSourceError);
    EXPECT_EQ(failing, node);
    EXPECT_EQ(node->AddSource(nullptr), kOS_Audio_BadSourceError);
    auto* other = new cNode_AudioOutput(nullptr, "", 1);
    nodes.push_back(other);
    auto* source = new RingSource();
    sources.push_back(source);
    EXPECT_EQ(node->AddSource(source), 0);
    // The refused second add leaves the first one in force, as the Check that follows shows.
    EXPECT_EQ(node->AddSource(source), kOS_Audio_SourceAlreadySetError);
    EXPECT_EQ(node->Check(&failing), 0);

    ASSERT_EQ(node->Setup(false), 0);
    // Setup passes the format on once. It describes the pair, two channels of 32-bit float, and
    // not the 8 channels of the device.
    ASSERT_EQ(source->infoCalls, 1);
    EXPECT_EQ(source->received.format, OS_FourCC("fl32"));
    EXPECT_EQ(source->received.numChannels, 2);
    EXPECT_EQ(source->received.sampleSize, 32);
    EXPECT_EQ(source->received.sampleRate, 48000.0);
    EXPECT_EQ(node->getDeviceID(), cAudioDevices_List::FindDeviceByName(ao::kVirtualDeviceName)->getDeviceID());
    // A source added after the set-up gets the format at once.
    auto* late = new RingSource();
    sources.push_back(late);
    // Setup succeeds although no source is attached yet; a missing source is what Check reports.
    ASSERT_EQ(other->Setup(false), 0);
    ASSERT_EQ(other->AddSource(late), 0);
    EXPECT_EQ(late->infoCalls, 1);
}

TEST_F(AudioOutput, PairsMapOntoTheirDeviceChannels) {
    struct Case {
        int pair;
        int left, right;
    };
    // The virtual device has 8 channels: pair 5 has no channels there and plays on the default map.
    const Case cases[] = {{1, 1, 2}, {2, 3, 4}, {4, 7, 8}, {5, 1, 2}};
    // Pair p plays on channels 2p - 1 and 2p, counted from one: pair 4 gives 7 and 8, while pair 5
    // would need 9 and 10 and so falls back to 1 and 2.
    for (const Case& c : cases) {
        SCOPED_TRACE("pair " + std::to_string(c.pair));
        cNode_AudioOutput* node = Node(ao::kVirtualDeviceName, c.pair);
        ASSERT_EQ(node->Setup(false), 0);
        EXPECT_EQ(node->getChannelMap().left, c.left);
        EXPECT_EQ(node->getChannelMap().right, c.right);
    }
    // No node has been stopped yet, so each of the four still counts as a user, the one on the
    // default map included.
    EXPECT_EQ(cAudioDevices_List::FindDeviceByName(ao::kVirtualDeviceName)->getUseCount(), 4);
    for (auto* n : nodes) n->Stop();
}

// Plays three segments of 4800 frames, heard, muted and heard again, and checks the recording. The
// clip volume of 0.5 turns the written 0.5 and -0.25 into 0.25 and -0.125.
TEST_F(AudioOutput, MuteIsAGainStepInTheRecordingAndUnmuteRestoresTheClipVolume) {
    const std::string folder = FreshRecordingFolder();
    RingSource* source = nullptr;
    cNode_AudioOutput* node = Node(ao::kWavFileDeviceName, 2, &source);
    source->setVolume(0.5f);
    source->Write(3 * 4800, 0.5f, -0.25f);
    // All the sound is in the ring before the output starts, so zeros in the middle segment come
    // from the mute and not from late data.
    source->Finish();
    ASSERT_EQ(node->Setup(false), 0);
    ASSERT_EQ(node->Play(), 0);
    ASSERT_EQ(node->StartOutput(), 0);
    Step(node, 4800);
    EXPECT_EQ(node->Mute(true), 0);
    Step(node, 4800);
    EXPECT_EQ(node->Mute(false), 0);
    Step(node, 4800);
    Step(node, 480);  // past the end: the source has nothing more
    node->DoIdle();
    EXPECT_TRUE(node->getFinishedFlag());
    EXPECT_FALSE(node->isUnitOpen()) << "a finished node stops itself from the idle call";

    // The recording's file name is not known here, so the shell lists the fresh folder; the
    // newline that ends its output must go before the path is used.
    std::string path;
    for (const char* probe : {"ls '"}) path = Capture(std::string(probe) + folder + "'/*.wav 2>/dev/null | head -1");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    ASSERT_FALSE(path.empty());
    const std::vector<float> got = ReadWav(path);
    // The file holds exactly what was stepped: 14400 + 480 = 14880 frames of 8 channels, or 119040
    // samples.
    ASSERT_EQ(got.size(), 8u * (3 * 4800 + 480));
    const float expect[3][2] = {{0.25f, -0.125f}, {0.0f, 0.0f}, {0.25f, -0.125f}};
    for (int seg = 0; seg < 3; ++seg)
        for (uint32_t f = 0; f < 4800; f += 600) {
            // Index of the frame's first channel: segment 1, frame 600 lies at (4800 + 600) * 8 =
            // 43200. Pair 2 is found at offsets 2 and 3 from there.
            const size_t at = (static_cast<size_t>(seg) * 4800 + f) * 8;
            EXPECT_FLOAT_EQ(got[at + 2], expect[seg][0]) << "segment " << seg << " frame " << f;
            EXPECT_FLOAT_EQ(got[at + 3], expect[seg][1]) << "segment " << seg << " frame " << f;
            EXPECT_EQ(got[at + 0], 0.0f) << "pair 1 stays silent";
        }
    EXPECT_EQ(got[(3 * 4800 + 10) * 8 + 2], 0.0f) << "after the clip: zeros";
}

// A clip that starts on a muted output sets no volume of its own: the output stays silent,
// for the first clip as for every later one, until it is unmuted.
TEST_F(AudioOutput, AMutedOutputStaysSilentWhenTheNextClipStarts) {
    const std::string folder = FreshRecordingFolder();
    RingSource* source = nullptr;
    cNode_AudioOutput* node = Node(ao::kWavFileDeviceName, 1, &source);
    source->setVolume(0.5f);
    source->Write(4800, 0.5f, 0.5f);
    ASSERT_EQ(node->Mute(true), kOS_Audio_MuteNotAppliedError);  // kept for the start
    ASSERT_EQ(node->Setup(false), 0);
    ASSERT_EQ(node->Play(), 0);
    ASSERT_EQ(node->StartOutput(), 0);
    Step(node, 4800);  // the first clip, muted from its start
    EXPECT_EQ(node->getUnit()->volume(), 0.0f);
    EXPECT_EQ(node->Mute(false), 0);
    // The previous step has used up all 4800 frames, so the clip start reported with the next ring
    // falls exactly on the boundary between two steps.
    source->StartNextClip();
    source->Write(4800, 0.5f, 0.5f);
    Step(node, 4800);  // the second clip, heard
    // The mute has to be in place before the third clip starts, because a clip start is where the
    // clip's volume of 0.5 would otherwise be applied.
    EXPECT_EQ(node->Mute(true), 0);
    source->StartNextClip();
    source->Write(4800, 0.5f, 0.5f);
    source->Finish();
    Step(node, 4800);  // the third clip starts while muted
    EXPECT_EQ(node->getUnit()->volume(), 0.0f) << "the clip start kept the mute";
    // No idle call runs in this test, so the node is stopped by hand before its recording is read.
    node->Stop();

    std::string path = Capture("ls '" + folder + "'/*.wav 2>/dev/null | head -1");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    ASSERT_FALSE(path.empty());
    const std::vector<float> got = ReadWav(path);
    ASSERT_GE(got.size(), 8u * 3 * 4800);
    // Only the second clip is heard, at 0.5 * 0.5 = 0.25. The loop reads the first of each 8
    // samples, the left channel of pair 1.
    const float expect[3] = {0.0f, 0.25f, 0.0f};
    for (int clip = 0; clip < 3; ++clip)
        for (uint32_t f = 0; f < 4800; f += 480)
            EXPECT_FLOAT_EQ(got[(static_cast<size_t>(clip) * 4800 + f) * 8], expect[clip]) << "clip " << clip << " frame " << f;
}

// Follows two levels of mute: the volume of a node's own unit, and the mute of the whole device,
// which holds only while both nodes playing on it are muted. The unknown name puts both on the
// default device.
TEST_F(AudioOutput, MuteReachesTheDefaultDeviceAndIsKeptUntilTheDeviceOpens) {
    RingSource* source = nullptr;
    cNode_AudioOutput* node = Node("No Such Device", 1, &source);
    EXPECT_EQ(node->Mute(true), kOS_Audio_MuteNotAppliedError) << "nothing open yet: reported";
    ASSERT_EQ(node->Setup(false), 0);
    EXPECT_TRUE(node->isOnDefaultDevice());
    ASSERT_NE(node->getDevice(), nullptr);
    EXPECT_EQ(node->getDevice()->getName(), ao::defaultDevice().name);
    EXPECT_EQ(node->getUnit()->volume(), 0.0f) << "the kept mute applies as the device opens";
    EXPECT_EQ(node->getDevice()->getMutedUsers(), 1);
    EXPECT_TRUE(node->getUnit()->device().muted());

    // A second pair on the same device that is not muted keeps the device itself playing.
    cNode_AudioOutput* other = Node("No Such Device", 2);
    ASSERT_EQ(other->Setup(false), 0);
    EXPECT_FALSE(other->getUnit()->device().muted());
    EXPECT_EQ(node->getUnit()->volume(), 0.0f);
    EXPECT_EQ(other->Mute(true), 0);
    EXPECT_TRUE(other->getUnit()->device().muted());
    // One unmuted user is enough to lift the device mute, even though the other node is still
    // muted.
    EXPECT_EQ(node->Mute(false), 0);
    EXPECT_EQ(node->getUnit()->volume(), source->getVolume());
    EXPECT_FALSE(node->getUnit()->device().muted());
    other->Stop();
    node->Stop();
}

TEST_F(AudioOutput, ALateSourceGivesZerosAndOnePairOfUnderrunLines) {
    enginetest::LogCapture logs;
    ASSERT_EQ(logs.InitStatus(), 0);
    RingSource* source = nullptr;
    cNode_AudioOutput* node = Node(ao::kVirtualDeviceName, 1, &source);
    ASSERT_EQ(node->Setup(false), 0);
    ASSERT_EQ(node->Play(), 0);
    ASSERT_EQ(node->StartOutput(), 0);
    ASSERT_EQ(node->StartOutput(), 0) << "a second start changes nothing";
    Step(node, 480);
    Step(node, 480);
    Step(node, 480);
    // Each step without data misses 480 frames of 8 bytes, 3840 bytes; three in a row add up to
    // 11520.
    EXPECT_EQ(node->getUnderrunBytes(), 3u * 480 * 8);
    // These 960 frames last for two steps. The first ends the run of missing data and clears the
    // count, the second empties the ring, and the step after that starts a new run.
    source->Write(960, 0.5f, 0.5f);
    Step(node, 480);
    EXPECT_EQ(node->getUnderrunBytes(), 0u);
    Step(node, 480);
    Step(node, 480);  // late again: a second run of missing data
    node->DoIdle();
    node->Stop();
    OS_Debug_FlushRealTime();
    // A run logs its opening line once, with the bytes of its first late step, so four late steps
    // in two runs give two lines. The total of 11520 belongs to the first run alone.
    EXPECT_EQ(logs.CountDebug(">> DoAudioOutputAction not enough audio available (missing 3840 bytes)"), 2);
    EXPECT_EQ(logs.CountDebug("<< DoAudioOutputAction not enough audio available (Total bytes that were missing 11520 bytes)"), 1);
    EXPECT_EQ(logs.CountDebug("Audio volume: 1.000000"), 2) << "one from StartOutput, one at the clip start";
    OS_Debug_Release();
}

}  // namespace
