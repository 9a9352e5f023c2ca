// Clips played through the video track node, its decoder and the output node reach the test
// recorder frame-accurately: each fixture frame carries its number as its brightness, read back
// from the recorder's copies slot by slot.
#include <gtest/gtest.h>

#include <thread>

#include "VideoTestKit.h"
#include "cNode_VideoOutput.h"
#include "cNode_VideoTrack.h"
#include "cVideoDevices_List.h"
#include "platform/videoout/TestRecorder.h"

using namespace videotest;
namespace vo = platform::videoout;

namespace {

// These must agree with the 64x16 written into the ffmpeg arguments below.
constexpr int kW = 64;
constexpr int kH = 16;

// Frame n of a fixture has luma 40 + 6n.
std::string StampedClip(int frames, int rate) {
    // Both numbers go into the name, so clips of another length or rate get files of their own.
    // The longest clip used here has 30 frames, whose last luma is 40 + 6 * 29 = 214, still within
    // a byte.
    return MakeMedia("stamped_" + std::to_string(frames) + "_" + std::to_string(rate) + ".mov",
                     "-f lavfi -i color=c=black:s=64x16:r=" + std::to_string(rate) + " -frames:v " +
                         std::to_string(frames) +
                         " -vf geq=lum='40+6*N':cb=128:cr=128 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy");
}

// Members are destroyed in reverse order: the track lets its sources go while the log they were
// given still exists. The destructor body has by then stopped and detached the two nodes.
struct Pipeline {
    std::shared_ptr<vo::TestRecorderDriver> card;
    enginetest::CallLog log;
    Track track;
    cNode_VideoTrack* videoTrack = nullptr;
    cNode_VideoOutput* output = nullptr;

    Pipeline() {
        // Device list and registry are process-wide, so both are emptied first and Build finds the
        // one card added here. The standard has to be added before Build too.
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
        vo::RecorderConfig config;
        vo::DisplayMode mode;
        mode.name = "Tiny";
        mode.width = kW;
        mode.height = kH;
        mode.refreshOverride = 25 * 65536;
        mode.exportTypes = {vo::kPixel2vuy};
        config.modes = {mode};
        config.knobs.framesPerTransfer = 1;
        // Play reads the stamps from these copies.
        config.knobs.keepFrameCopies = true;
        card = vo::TestRecorderDriver::create(config);
        EXPECT_EQ(vo::Registry::shared().add(card), vo::Status::ok);
        auto* standard = new cOS_VideoOutputOptionInfo("Tiny 25", kW, kH, 1, 25000, 25000, 1);
        standard->AddPlaybackBufferInfo(new cOS_VideoOutputFrameBufferOptionInfo{kW, kH, 1, 1, 0, 1.0});
        EXPECT_EQ(cVideoDevices_List::AddVideoOutputOption(standard), 0);
        EXPECT_EQ(cVideoDevices_List::Build(), 0);
        videoTrack = new cNode_VideoTrack(&track);
        videoTrack->setFrameBufferCount(40);  // every fixture frame fits: decoded before output starts
        output = new cNode_VideoOutput(nullptr, "Tiny 25", "Test Recorder", "Tiny", 1, 0);
        EXPECT_EQ(output->AddSource(videoTrack), 0);
    }
    // The output pulls from the video track node, so it is stopped and detached first. The
    // built-in drivers are put back for tests that run later in the same process.
    ~Pipeline() {
        output->WantToStop();
        output->Stop();
        cBasicClass::Detach(output);
        cBasicClass::Detach(videoTrack);
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
        vo::Registry::shared().addBuiltInDrivers();
    }
    // Decodes every clip ahead, then plays them out; the stamps seen on the card in slot order.
    std::vector<int> Play(const std::vector<Source*>& sources) {
        EXPECT_EQ(output->Setup(true), 0);
        EXPECT_NE(videoTrack->getFramePool(), nullptr);
        // Closing after the clips were added lets the node take them all and then end, which in
        // turn lets the output's thread end.
        track.Close();
        EXPECT_EQ(output->PrepareStart(), 0);
        // Nothing gives slots back before the output starts, so this wait can succeed only while
        // all the clips' frames fit the pool together.
        EXPECT_TRUE(WaitFor([&] {
            for (Source* s : sources)
                if (!s->isDecompressingFinished(1)) return false;
            return true;
        }));
        output->StartOutput();
        EXPECT_TRUE(WaitFor([&] { return output->isThreadBodyEnded(); }));
        std::vector<int> stamps;
        for (const vo::TransferRecord& t : card->transfers()) {
            if (t.bytes.size() < 2) continue;
            const int luma = t.bytes[1];
            // Luma 46 gives 9 / 6 = 1, and anything from 37 to 42 gives 0. A darker value, such as
            // 16, becomes -1.
            stamps.push_back(luma >= 37 ? (luma - 40 + 3) / 6 : -1);  // -1: the stop colour
        }
        while (!stamps.empty() && stamps.back() == -1) stamps.pop_back();
        // Just the trailing -1 entries were removed; one at the front or between two clips stays
        // in the list and makes the comparison fail.
        return stamps;
    }
};

}  // namespace

// The stamps start again at 0 with the second clip, so a lost, doubled or blank slot at the
// junction changes the list.
TEST(VideoPipeline, TwoClipJunctionIsGaplessAndExact) {
    Pipeline p;
    ClipData a = ReadClip(StampedClip(5, 25));
    ClipData b = ReadClip(StampedClip(4, 25));
    ASSERT_EQ(a.frames.size(), 5u);
    auto* sa = new Source(&p.log, &a, &p.track);
    auto* sb = new Source(&p.log, &b, &p.track);
    p.track.Add(sa);
    p.track.Add(sb);
    EXPECT_EQ(p.Play({sa, sb}), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3}));
    EXPECT_TRUE(sa->isOutputFinished(1));
    EXPECT_TRUE(sb->isOutputFinished(1));
}

// 30 frames at 24 a second last 1.25 s, which is 31.25 slots at 25 a second. Thirty pictures
// spread over 31 slots leave one repeat.
TEST(VideoPipeline, TwentyFourOnTwentyFiveRepeatsAboutEveryTwentyFourth) {
    Pipeline p;
    ClipData a = ReadClip(StampedClip(30, 24));
    ASSERT_EQ(a.frames.size(), 30u);
    auto* sa = new Source(&p.log, &a, &p.track);
    p.track.Add(sa);
    const std::vector<int> stamps = p.Play({sa});
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps.front(), 0);
    EXPECT_EQ(stamps.back(), 29);
    int repeats = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        // A step of 1 is the next frame and a step of 0 a repeat; a larger step means a frame was
        // skipped.
        EXPECT_LE(stamps[i] - stamps[i - 1], 1) << "a frame was dropped at slot " << i;
        if (stamps[i] == stamps[i - 1]) ++repeats;
    }
    EXPECT_EQ(repeats, 1) << "the 26th frame is shown twice";
}
