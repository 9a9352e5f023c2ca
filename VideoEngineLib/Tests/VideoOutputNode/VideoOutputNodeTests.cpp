// The clocked output loop on the test recorder, slot by slot on its stepped clock: rate
// conversion, clip junctions, stalls and late transfers, clock resets, the stop picture, the
// keyer and the play-state edges (busy card, stop while waiting or paused).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngine.h"
#include "OS_HostTimeBase.h"
#include "cClosedCaptionPacket.h"
#include "cDecompressionContext.h"
#include "cNode_VideoOutput.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cVideoDevices_List.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"
#include "platform/videoout/TestRecorder.h"

namespace vo = platform::videoout;

namespace {

constexpr int16_t kW = 64;
constexpr int16_t kH = 16;
constexpr double kD = 0.04;  // the 25 Hz output frame

std::int32_t Hz16(double hertz) { return static_cast<std::int32_t>(hertz * 65536.0 + 0.5); }

vo::DisplayMode Mode(const char* name, double hertz, std::uint32_t pixel = vo::kPixel2vuy) {
    vo::DisplayMode m;
    m.name = name;
    m.width = kW;
    m.height = kH;
    m.refreshOverride = Hz16(hertz);
    m.pixelType = pixel;
    m.exportTypes = {pixel};
    return m;
}

// The frame number a fake frame shows (unique fill per number).
uint8_t FillFor(int number) { return static_cast<uint8_t>(16 + number % 220); }

// A context that names the frame by its reference and the clip by its data source.
class FakeContext : public cVideoDecompressionContext {
public:
    explicit FakeContext(cDataSource* source) : fSource(source) {}
    void StopDecompressing() override {}
    void LogStatus() override {}
    cDataSource* getDataSource() override { return fSource; }
    bool isLastFrame(int32_t) override { return false; }
    int32_t getFrameID(int32_t frameRef) override { return frameRef; }
    void ReleaseVideoFrameQueue(cVideoFrameQueue*) override {}
    bool DecompressNextFrame(cNode_Thread*, cTrack_Class*, double*, double*) override { return true; }
    bool OutputFinishedForFrameRef(int32_t) override { return false; }

private:
    cDataSource* fSource;
};

// A video source that plays a script: frames (with a duration and a clip), stalls and waits.
class ScriptSource : public cNode_Video {
public:
    struct Item {
        enum Kind { Frame, Stall, Waiting } kind = Frame;
        double duration = kD;
        int clip = 0;  // index into clips
        bool newClip = false;
    };

    ScriptSource() { setPriority(0, false); }
    ~ScriptSource() override {
        for (cVideoFrame& f : fFrames) cBasicClass::Detach(f.fFrameBuffer);
        for (FakeContext* c : contexts) cBasicClass::Detach(c);
        for (enginetest::FakeDataSource* s : clips) cBasicClass::Detach(s);
    }
    int32_t Check(cNode_Graph**) override { return 0; }
    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override {
        for (cVideoFrame& f : fFrames) {
            f.fFrameBuffer = new cVideoFrameBuffer(standard, getSurfaceFormat() == 2, false);
            f.fFrameBuffer->SelectCurrentSurface(1);
        }
        return 0;
    }
    int AddClip(int stopType = 0, OS_ClipQuad stopColour = {{0, 0, 0, 0}}) {
        auto* s = new enginetest::FakeDataSource(&log);
        s->setStopType(stopType);
        s->setStopColor(stopColour);
        clips.push_back(s);
        contexts.push_back(new FakeContext(s));
        return static_cast<int>(clips.size()) - 1;
    }
    void AddFrames(int count, double duration, int clip = 0) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (int i = 0; i < count; ++i) {
            Item item;
            item.duration = duration;
            item.clip = clip;
            item.newClip = i == 0 && (fScript.empty() || fScript.back().clip != clip || fFirst);
            fFirst = false;
            fScript.push_back(item);
        }
    }
    void AddStall(int periods) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (int i = 0; i < periods; ++i) fScript.push_back(Item{Item::Stall});
    }
    bool GetVideoFrame(cVideoFrame** frame, int32_t* ready, bool* waiting, bool* started) override {
        std::lock_guard<std::mutex> lock(fMutex);
        fFetches.push_back({getSlotStart(), OS_HostTimeBase::GetCurrentTimeInSeconds()});
        *frame = nullptr;
        *ready = 0;
        *waiting = false;
        *started = false;
        if (fScript.empty()) return true;
        const Item item = fScript.front();
        fScript.pop_front();
        if (item.kind == Item::Stall) return false;
        if (item.kind == Item::Waiting) {
            *waiting = true;
            return false;
        }
        cVideoFrame& f = fFrames[static_cast<size_t>(fNext % kRing)];
        const int number = ++fNumber;
        ++fNext;
        cBitmapSurface* surface = f.fFrameBuffer->GetCurrentSurface();
        std::memset(surface->CellData(1), FillFor(number), static_cast<size_t>(surface->GetRowBytes()) * kH);
        f.fDuration = item.duration;
        f.fFrameRef = number;
        f.fContext = contexts[static_cast<size_t>(item.clip)];
        for (const Item& next : fScript) {
            if (next.kind != Item::Frame) break;
            ++*ready;
        }
        *started = item.newClip;
        fOut.push_back(&f);
        *frame = &f;
        return false;
    }
    // The output asks this at the start of each period, before it fetches: every
    // `lateEvery`-th period the output's thread is held up `lateBy` here, as a late wake-up would.
    uint64_t GetFramesMadeCount() override {
        if (lateEvery > 0 && ++fPeriods % lateEvery == 0) std::this_thread::sleep_for(lateBy);
        return 0;
    }
    void ReleaseVideoFrame(cVideoFrame* frame) override {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fOut.empty() || fOut.front() != frame) outOfOrder = true;
        if (!fOut.empty()) fOut.pop_front();
        ++released;
    }

    // Each fetch: the start of its slot on the card's clock as the output told it, and when the
    // fetch came (host seconds).
    struct Fetch {
        double slotStart;
        double at;
    };
    std::vector<Fetch> Fetches() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fFetches;
    }

    enginetest::CallLog log;
    std::vector<enginetest::FakeDataSource*> clips;
    std::vector<FakeContext*> contexts;
    int lateEvery = 0;  // set before the output starts
    std::chrono::milliseconds lateBy{0};
    bool outOfOrder = false;
    int released = 0;

private:
    static constexpr int kRing = 16;
    std::mutex fMutex;
    std::deque<Item> fScript;
    bool fFirst = true;
    cVideoFrame fFrames[kRing] = {};
    std::deque<cVideoFrame*> fOut;
    std::vector<Fetch> fFetches;
    int fNumber = 0;
    int fNext = 0;
    int fPeriods = 0;  // the output's thread only
};

struct Report {
    OS_Movie_ErrorType kind;
    OS_Movie_Error_ID id;
    double delay;
    std::string text;
};

class RecordingOutput : public cNode_VideoOutput {
public:
    using cNode_VideoOutput::cNode_VideoOutput;
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fReports;
    }
    int Count(OS_Movie_Error_ID id, const std::string& containing = "") {
        int n = 0;
        for (const Report& r : Reports())
            if (r.id == id && r.text.find(containing) != std::string::npos) ++n;
        return n;
    }

protected:
    void ReportError(OS_Movie_ErrorType kind, OS_Movie_Error_ID id, double delay, const char* format, ...) override {
        char text[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        std::lock_guard<std::mutex> lock(fMutex);
        fReports.push_back({kind, id, delay, text});
    }

private:
    std::mutex fMutex;
    std::vector<Report> fReports;
};

// A recorder card with a tiny 25 Hz standard ("Tiny 25") in three mode families.
struct Rig {
    std::shared_ptr<vo::TestRecorderDriver> card;
    RecordingOutput* node = nullptr;
    ScriptSource* source = nullptr;

    explicit Rig(vo::RecorderKnobs knobs = {}, const char* modeName = "Tiny", OS_Video_AlphaKeyingMode keying = 0,
                 double standardHz = 25.0, OS_Video_PixelFormat pixelFormat = 1) {
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
        vo::RecorderConfig config;
        const std::uint32_t pixel = pixelFormat == 2 ? vo::kPixelARGB : vo::kPixel2vuy;
        config.modes = {Mode("Tiny", standardHz, pixel), Mode("AJA Tiny", standardHz, pixel),
                        Mode("Blackmagic Tiny", standardHz, pixel)};
        config.knobs = knobs;
        card = vo::TestRecorderDriver::create(config);
        EXPECT_EQ(vo::Registry::shared().add(card), vo::Status::ok);
        const int32_t refresh = static_cast<int32_t>(standardHz * 1000.0 + 0.5);
        auto* standard = new cOS_VideoOutputOptionInfo("Tiny 25", kW, kH, pixelFormat,
                                                       refresh == 29970 ? 29969 : refresh, refresh, 1);
        standard->AddPlaybackBufferInfo(new cOS_VideoOutputFrameBufferOptionInfo{kW, kH, 1, pixelFormat, 0, 1.0});
        EXPECT_EQ(cVideoDevices_List::AddVideoOutputOption(standard), 0);
        EXPECT_EQ(cVideoDevices_List::Build(), 0);
        node = new RecordingOutput(nullptr, "Tiny 25", "Test Recorder", modeName, pixelFormat, keying);
        source = new ScriptSource();
        EXPECT_EQ(node->AddSource(source), 0);
    }
    ~Rig() {
        node->WantToStop();
        node->Stop();
        cBasicClass::Detach(node);
        cBasicClass::Detach(source);
        cVideoDevices_List::Release();
        vo::Registry::shared().clear();
        vo::Registry::shared().addBuiltInDrivers();
    }
    // Opens, starts and plays the script out; true when the loop finished.
    bool Play() {
        EXPECT_EQ(node->Setup(true), 0);
        EXPECT_EQ(node->PrepareStart(), 0);
        node->StartOutput();
        for (int i = 0; i < 5000 && !node->isThreadBodyEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return node->isThreadBodyEnded();
    }
    // The frame numbers on the card, transfer by transfer (0: not a script frame).
    std::vector<int> Shown() {
        std::map<uint64_t, int> byDigest;
        std::vector<uint8_t> pixels(static_cast<size_t>(kW) * 2 * kH);
        for (int n = 1; n < 220; ++n) {
            std::memset(pixels.data(), FillFor(n), pixels.size());
            vo::Surface s{pixels.data(), kW * 2, vo::kPixel2vuy, kW, kH};
            byDigest[vo::frameDigest(s)] = n;
        }
        std::vector<int> shown;
        for (const vo::TransferRecord& t : card->transfers()) {
            auto it = byDigest.find(t.digest);
            shown.push_back(it != byDigest.end() ? it->second : 0);
        }
        return shown;
    }
};

vo::RecorderKnobs Stepped() {
    vo::RecorderKnobs k;
    k.framesPerTransfer = 1;
    return k;
}

// The card's slot of the stop picture that follows the playout's `frames` frames (-1: none yet).
int64_t StopPictureSlot(const Rig& rig, size_t frames) {
    const std::vector<vo::TransferRecord> transfers = rig.card->transfers();
    return transfers.size() > frames ? transfers[frames].slot : -1;
}

// Shown frames without the final stop picture (0).
std::vector<int> Frames(std::vector<int> shown) {
    while (!shown.empty() && shown.back() == 0) shown.pop_back();
    return shown;
}

}  // namespace

TEST(VideoOutputNode, RateConversionSlotBySlot) {
    struct Case {
        const char* name;
        double sourceDuration;
        int frames;
    } cases[] = {{"same rate", kD, 50}, {"24 to 25", 1.0 / 24, 48}, {"30 to 25", 1.0 / 30, 60}, {"50 to 25", kD / 2, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Stepped());
        rig.source->AddClip();
        rig.source->AddFrames(c.frames, c.sourceDuration);
        ASSERT_TRUE(rig.Play());
        const std::vector<int> shown = Frames(rig.Shown());
        int repeats = 0;
        int drops = 0;
        for (size_t i = 1; i < shown.size(); ++i) {
            ASSERT_GE(shown[i], shown[i - 1]) << "out of order at " << i;
            if (shown[i] == shown[i - 1]) ++repeats;
            if (shown[i] > shown[i - 1] + 1) drops += shown[i] - shown[i - 1] - 1;
            EXPECT_LE(shown[i], shown[i - 1] + 2) << "two frames dropped in a row at " << i;
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 1);
        if (c.sourceDuration == kD / 2) {
            // Exactly half an output frame: the balance reaches half a frame on the second frame,
            // which is shown; from then on every second frame.
            EXPECT_EQ(shown, (std::vector<int>{1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
        } else if (c.sourceDuration == kD) {
            EXPECT_EQ(repeats, 0);
            EXPECT_EQ(drops, 0);
            EXPECT_EQ(shown.size(), 50u);
        } else if (c.sourceDuration > kD) {  // 2 s of 24 fps: about two repeats, nothing dropped
            EXPECT_EQ(drops, 0);
            EXPECT_GE(repeats, 1);
            EXPECT_LE(repeats, 3);
        } else {  // 2 s of 30 fps: about one drop in six
            EXPECT_EQ(repeats, 0);
            EXPECT_GE(drops, 9);
            EXPECT_LE(drops, 11);
        }
        EXPECT_FALSE(rig.source->outOfOrder);
        EXPECT_TRUE(rig.node->Reports().empty());
    }
}

TEST(VideoOutputNode, TwoClipJunctionHasNoRepeatNoGap) {
    Rig rig(Stepped());
    const int a = rig.source->AddClip();
    const int b = rig.source->AddClip();
    rig.source->AddFrames(7, kD, a);
    rig.source->AddFrames(6, kD, b);
    ASSERT_TRUE(rig.Play());
    std::vector<int> expected;
    for (int i = 1; i <= 13; ++i) expected.push_back(i);
    EXPECT_EQ(Frames(rig.Shown()), expected);
    EXPECT_EQ(rig.source->released, 13);
    EXPECT_NEAR(rig.source->clips[static_cast<size_t>(b)]->getMediaOutputTime(1), 6 * kD, 1e-9);
}

// A frame longer than the output's slot is held and shown again. Not once its clip was cut by a
// force switch that has taken the picture over (the clip was told to stop): the source's next
// frame is fetched instead, as the sound was told the cut clip's picture ends there. Every frame
// shown is counted in its clip's picture time.
TEST(VideoOutputNode, AHeldFrameOfAClipCutByAForceSwitchIsNotShownAgain) {
    struct Case {
        const char* what;
        bool cut;
        std::vector<int> shown;
    } cases[] = {{"a clip on air", false, {1, 2, 3, 3, 4, 4}}, {"a cut clip told to stop", true, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Stepped());
        const int clip = rig.source->AddClip();
        enginetest::FakeDataSource* source = rig.source->clips[static_cast<size_t>(clip)];
        if (c.cut) {
            source->setCutByForceSwitch();
            source->setRequest_StopOutput(kOS_TrackType_Video);
        }
        rig.source->AddFrames(4, 2 * kD, clip);
        ASSERT_TRUE(rig.Play());
        EXPECT_EQ(Frames(rig.Shown()), c.shown);
        EXPECT_NEAR(source->getMediaOutputTime(kOS_TrackType_Video), static_cast<double>(c.shown.size()) * kD, 1e-9);
    }
}

TEST(VideoOutputNode, StallGivesOneMissingThenOneNotOnTime) {
    Rig rig(Stepped());
    rig.source->AddClip();
    rig.source->AddFrames(5, kD);
    rig.source->AddStall(3);
    rig.source->AddFrames(15, kD);
    ASSERT_TRUE(rig.Play());
    EXPECT_EQ(rig.node->Count(-20006), 1);
    ASSERT_EQ(rig.node->Count(-20004), 1);
    for (const Report& r : rig.node->Reports())
        if (r.id == -20004) {
            EXPECT_EQ(r.text, "**** cNode_VideoOutput::DoThreadAction Waited: 3 frame(s) not on time available ****");
            EXPECT_NEAR(r.delay, 3 * kD, 1e-9);
        }
    // After the stall the output catches up: three frames are dropped while more are ready.
    const std::vector<int> shown = Frames(rig.Shown());
    ASSERT_GE(shown.size(), 7u);
    EXPECT_EQ(shown[5], 6);
    EXPECT_EQ(shown[6], 10) << "three frames dropped to catch up";
    EXPECT_EQ(rig.source->released, 20);
}

TEST(VideoOutputNode, LateTransferAddsFrameDurations) {
    vo::RecorderKnobs knobs = Stepped();
    knobs.lateTransfers[4] = 2000;  // the fifth transfer takes two more frames
    Rig rig(knobs);
    rig.source->AddClip();
    rig.source->AddFrames(20, kD);
    ASSERT_TRUE(rig.Play());
    EXPECT_EQ(rig.node->Count(-20005, "Transfer Frame"), 1);
    EXPECT_EQ(rig.node->Count(-20005, "**** Adding Frame Duration ****"), 2);
}

// However late the output runs and whatever its clock does, lateness reaches the application at
// a bounded rate: the first late transfer in full, the further ones counted and reported together
// once a second (and when the loop ends).
TEST(VideoOutputNode, LatenessIsReportedAtABoundedRate) {
    struct Case {
        const char* name;
        int64_t framesPerTransfer;
        int64_t jumpUnits;  // the clock jumps this far ahead at the fourth transfer
    } cases[] = {{"every transfer two frames late", 3, 0}, {"the clock jumps a million frames ahead", 1, 1000000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vo::RecorderKnobs knobs;
        knobs.framesPerTransfer = c.framesPerTransfer;
        if (c.jumpUnits != 0) knobs.clockStepAtTransfer[3] = c.jumpUnits;
        Rig rig(knobs);
        rig.source->AddClip();
        rig.source->AddFrames(600, kD);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(rig.Play());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int late = 0, counted = 0;
        for (const Report& r : rig.node->Reports()) {
            if (r.id != -20005) continue;
            ++late;
            int more = 0;
            if (std::sscanf(r.text.c_str(), "**** DoVideoOutputAction %d more warning(s)", &more) == 1) counted += more;
        }
        // One late transfer in full (its line and at most five added frame durations, or one line
        // for them all), then at most one counted report a second and one at the end.
        const int bound = 1 + 5 + static_cast<int>(std::ceil(seconds)) + 1;
        EXPECT_GE(late, 2);
        EXPECT_LE(late, bound) << "lateness reports in " << seconds << " s";
        if (c.jumpUnits == 0) {
            EXPECT_GE(counted, 50) << "the late transfers not reported one by one are counted";
        } else {
            EXPECT_EQ(rig.node->Count(-20005, "Adding Frame Duration: 1000000 frame(s)"), 1);
        }
    }
}

// Before each fetch the output tells its source where the slot begins on the card's clock: the
// starts keep the card's frame grid (a whole number of frames after the first, one slot on from
// the one before, or more after a late period), also when the thread comes to a fetch a quarter
// of a frame late, and no fetch comes before its slot has begun.
TEST(VideoOutputNode, TheSlotStartsToldToTheSourceKeepTheCardsFrameGrid) {
    vo::RecorderKnobs knobs;
    knobs.clock = vo::RecorderClock::frameLocked;
    knobs.clockScale = 1000000000;  // nanoseconds
    Rig rig(knobs);
    rig.source->lateEvery = 3;
    rig.source->lateBy = std::chrono::milliseconds(10);
    rig.source->AddClip();
    rig.source->AddFrames(12, kD);
    ASSERT_TRUE(rig.Play());
    const std::vector<ScriptSource::Fetch> fetches = rig.source->Fetches();
    ASSERT_GE(fetches.size(), 12u);
    long previous = -1;
    int lateFetches = 0;
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const double after = fetches[i].slotStart - fetches[0].slotStart;
        const long slot = std::lround(after / kD);
        EXPECT_NEAR(after, static_cast<double>(slot) * kD, 2e-3);
        EXPECT_GT(slot, previous);
        EXPECT_GE(fetches[i].at, fetches[i].slotStart - 1e-3);
        if (fetches[i].at - fetches[i].slotStart >= 0.009) ++lateFetches;
        previous = slot;
    }
    EXPECT_GE(lateFetches, 3) << "the thread was never held up before a fetch";
}

TEST(VideoOutputNode, ClockStepBackResetsWithoutLongSleep) {
    vo::RecorderKnobs knobs = Stepped();
    knobs.clockStepAtTransfer[5] = -250 * 1000;  // ten seconds back
    Rig rig(knobs);
    rig.source->AddClip();
    rig.source->AddFrames(12, kD);
    EXPECT_EQ(rig.node->Setup(true), 0);
    EXPECT_EQ(rig.node->PrepareStart(), 0);
    rig.node->StartOutput();
    EXPECT_TRUE(rig.card->waitForTransfers(12, std::chrono::milliseconds(3000)))
        << "the loop slept the whole difference";
    EXPECT_GE(rig.node->Count(-20023), 1);
}

TEST(VideoOutputNode, ClockAdaptation) {
    struct Case {
        double hertz;
        int32_t clockScale;
        double expected;
    } cases[] = {{25.0, 0, 1000.0}, {25.0, 600, 24.0}, {30000.0 / 1001.0, 29970, 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockScale);
        vo::RecorderKnobs knobs;
        knobs.clockScale = c.clockScale;
        Rig rig(knobs, "Tiny", 0, c.hertz < 26 ? 25.0 : 29.97);
        ASSERT_EQ(rig.node->Setup(true), 0);
        cDevice_TimeValue t{0, 1.0, 0};
        EXPECT_EQ(rig.node->GetVideoClockTime(&t), 1);
        EXPECT_NEAR(t.frameDuration, c.expected, 1e-9);
    }
}

TEST(VideoOutputNode, StopPictureByStopType) {
    const OS_ClipQuad colour{{-1, 0, 0, -1}};
    struct Case {
        int stopType;
        bool flag;
        bool stopColour;
    } cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopType * 10 + c.flag);
        Rig rig(Stepped());
        rig.node->setStopColorFlag(c.flag);
        rig.source->AddClip(c.stopType, colour);
        rig.source->AddFrames(3, kD);
        ASSERT_TRUE(rig.Play());
        const std::vector<vo::TransferRecord> transfers = rig.card->transfers();
        ASSERT_FALSE(transfers.empty());
        // The fill of the stop colour, as the stop-frame buffer makes it.
        auto* expected = new cVideoFrameBuffer(rig.node->getStopFrameBuffer()->GetStandard(), false, false);
        expected->SelectCurrentSurface(1);
        expected->GetCurrentSurface()->ClearAll(OS_Color{0xffff, 0, 0}, 0xffff, 1);
        cBitmapSurface* s = expected->GetCurrentSurface();
        const uint64_t red = vo::frameDigest(vo::Surface{s->CellData(1), s->GetRowBytes(), vo::kPixel2vuy, kW, kH});
        cBasicClass::Detach(expected);
        if (c.stopColour) {
            EXPECT_EQ(transfers.back().digest, red);
            EXPECT_EQ(transfers.size(), 4u);
        } else {
            EXPECT_EQ(Frames(rig.Shown()).back(), 3) << "the last frame stays on the card";
            EXPECT_EQ(transfers.size(), 3u);
        }
    }
}

// On an ARGB output the stop picture carries the clip's stop colour with its alpha (the keyer
// shows what lies under it as much as the alpha lets through).
TEST(VideoOutputNode, TheStopColourKeepsItsAlphaOnAnARGBOutput) {
    for (uint16_t alpha : {uint16_t{0xffff}, uint16_t{0x8000}, uint16_t{0}}) {
        SCOPED_TRACE(alpha);
        vo::RecorderKnobs knobs = Stepped();
        knobs.keepFrameCopies = true;
        Rig rig(knobs, "Tiny", 0, 25.0, 2);
        const OS_ClipQuad colour{{-1, 0, static_cast<int16_t>(0x8000), static_cast<int16_t>(alpha)}};
        rig.source->AddClip(2, colour);
        rig.source->AddFrames(3, kD);
        ASSERT_TRUE(rig.Play());
        const std::vector<vo::TransferRecord> transfers = rig.card->transfers();
        ASSERT_EQ(transfers.size(), 4u) << "three frames and the stop picture";
        const vo::TransferRecord& stop = transfers.back();
        EXPECT_EQ(stop.pixelFormat, vo::kPixelARGB);
        ASSERT_EQ(stop.bytes.size(), static_cast<size_t>(kW) * kH * 4);
        int wrong = 0;
        for (size_t at = 0; at < stop.bytes.size(); at += 4) {
            const uint8_t expected[4] = {static_cast<uint8_t>(alpha >> 8), 0xff, 0x00, 0x80};
            if (std::memcmp(&stop.bytes[at], expected, 4) != 0 && wrong++ == 0)
                ADD_FAILURE() << "pixel " << at / 4 << ": " << int{stop.bytes[at]} << " " << int{stop.bytes[at + 1]} << " "
                              << int{stop.bytes[at + 2]} << " " << int{stop.bytes[at + 3]};
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VideoOutputNode, KeyerCallsPerVendor) {
    using S = vo::VendorSelector;
    struct Case {
        const char* mode;
        OS_Video_AlphaKeyingMode keying;
        std::vector<S> calls;
    } cases[] = {
        {"Blackmagic Tiny", 3, {S::keyerOff, S::keyerOn, S::keyerSetBlendValue}},
        {"Blackmagic Tiny", 0, {S::keyerOff}},
        {"AJA Tiny", 2, {S::getDownstreamKeyerMode, S::setDownstreamKeyerMode}},
        {"AJA Tiny", -1, {S::getDownstreamKeyerMode, S::setDownstreamKeyerMode, S::setDownstreamKeyerAudioMode}},
        {"Tiny", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.keying));
        Rig rig({}, c.mode, c.keying);
        ASSERT_EQ(rig.node->Setup(true), 0);
        if (c.keying == -1) rig.node->Stop();  // keying off: the keyer's audio comes from the clip
        std::vector<S> calls;
        for (const vo::VendorCallRecord& r : rig.card->vendorCalls()) calls.push_back(r.selector);
        EXPECT_EQ(calls, c.calls);
        const auto state = rig.card->keyerState();
        if (c.keying == 3 && std::string(c.mode) == "Blackmagic Tiny") {
            EXPECT_TRUE(state.blackmagicOn);
            EXPECT_TRUE(state.blackmagicExternal);
            EXPECT_EQ(state.blend, 255);
        }
        if (c.keying == 2) {
            EXPECT_EQ(state.mode, 2u);
        }
        if (c.keying == -1) {
            EXPECT_EQ(state.mode, 0u);
            EXPECT_EQ(state.level, 65536u);
            EXPECT_EQ(state.audioMode, 0u);
        }
    }
}

TEST(VideoOutputNode, OpeningFailuresAndSources) {
    {
        vo::RecorderKnobs knobs;
        knobs.busyBegin = true;
        Rig rig(knobs);
        EXPECT_EQ(rig.node->Setup(true), vo::toInt(vo::Status::busy));
        EXPECT_FALSE(rig.node->isCardOpen());
    }
    {
        Rig rig({}, "No Such Mode");
        EXPECT_EQ(rig.node->Setup(true), 37107);
    }
    {
        vo::RecorderKnobs knobs;
        knobs.thirtyTwoBitBuffer = true;
        Rig rig(knobs);
        ASSERT_EQ(rig.node->Setup(true), 0);
        EXPECT_EQ(rig.source->getSurfaceFormat(), 2) << "a 32-bit card frame buffer gets ARGB sources";
    }
    auto* lone = new cNode_VideoOutput(nullptr, "Tiny 25", "Test Recorder", "Tiny", 1, 0);
    cNode_Graph* failing = nullptr;
    EXPECT_EQ(lone->Check(&failing), 37102);
    EXPECT_EQ(failing, lone);
    auto* video = new ScriptSource();
    auto* other = new ScriptSource();
    EXPECT_EQ(lone->AddSource(video), 0);
    EXPECT_EQ(lone->AddSource(other), 37022) << "a second source must be a caption node";
    EXPECT_EQ(lone->Check(&failing), 0);
    cBasicClass::Detach(lone);
    cBasicClass::Detach(other);
    cBasicClass::Detach(video);
}

TEST(VideoOutputNode, StopReturnsWhileWaitingForStartAndWhilePaused) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "waiting for StartOutput");
        Rig rig(Stepped());
        rig.source->AddClip();
        rig.source->AddFrames(1000, kD);
        ASSERT_EQ(rig.node->Setup(true), 0);
        ASSERT_EQ(rig.node->PrepareStart(), 0);
        if (paused) {
            rig.node->StartOutput();
            ASSERT_TRUE(rig.card->waitForTransfers(3, std::chrono::milliseconds(2000)));
            rig.node->Pause();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
            rig.node->Stop();
            returned.store(true);
        });
        for (int i = 0; i < 3000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(returned.load());
        stopper.join();
    }
}

namespace {

// A caption source: every frame gets a 608 byte pair, or the source throws.
class FakeCaptions : public cNode_Graph, public cClosedCaptionFrameSource {
public:
    int32_t Check(cNode_Graph**) override { return 0; }
    CCParams* GetClosedCaptionFrame() override {
        if (throws) throw OS_EngineError{-1};
        record.bUseCC = 1;
        record.ccType = kCCType_608;
        record.ccDataSize = 2;
        record.data[0] = 0x94;
        record.data[1] = 0x2c;
        return &record;
    }
    void ReleaseClosedCaptionFrame(CCParams*) override { released.fetch_add(1); }
    CCParams record{};
    std::atomic<bool> throws{false};
    std::atomic<int> released{0};
};

}  // namespace

TEST(VideoOutputNode, CaptionsReachTheCardOnItsThread) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throwing source" : "caption source");
        Rig rig(Stepped());
        auto* captions = new FakeCaptions();
        captions->throws = throws;
        ASSERT_EQ(rig.node->AddSource(captions), 0);
        EXPECT_EQ(rig.node->AddSource(captions), 37023) << "a third source";
        rig.source->AddClip();
        rig.source->AddFrames(6, kD);
        ASSERT_TRUE(rig.Play());
        EXPECT_TRUE(captions->isOutputSupported());
        ASSERT_TRUE(rig.card->waitForCaptions(6, std::chrono::milliseconds(2000)));
        const int64_t stopPicture = StopPictureSlot(rig, 6);
        for (const vo::CaptionLogRecord& c : rig.card->captions()) {
            EXPECT_TRUE(c.hookInstalled);
            if (throws || c.slot == stopPicture) {
                EXPECT_EQ(c.record.use, 0);
            } else {
                EXPECT_EQ(c.record.use, 1);
                EXPECT_EQ(c.record.type, vo::kCaption608);
                EXPECT_EQ(c.record.dataSize, 2);
                EXPECT_EQ(c.record.data[0], 0x94);
            }
        }
        if (!throws) {
            EXPECT_GE(captions->released.load(), 6);
        }
        rig.node->WantToStop();
        rig.node->Stop();
        cBasicClass::Detach(captions);
    }
}

namespace {

// A caption source that notes the card timing its output hands it, and whether it had it when
// the output said whether the card takes captions.
class TimedCaptions : public FakeCaptions {
public:
    void SetVideoOutputTiming(double frameDuration, double clockScale) override {
        duration = frameDuration;
        scale = clockScale;
        ++handed;
    }
    void setIsOutputSupported(bool supported) override {
        FakeCaptions::setIsOutputSupported(supported);
        ++toldSupport;
        timedWhenToldSupport = handed > 0;
    }
    double duration = 0.0, scale = 0.0;
    int handed = 0, toldSupport = 0;
    bool timedWhenToldSupport = false;
};

}  // namespace

// The caption source paces its records by the card's frame: the output hands it the frame
// duration and clock scale of the card it opens (before it tells whether the card takes
// captions), or of the card already open when the source is connected.
TEST(VideoOutputNode, HandsItsCardsFrameTimingToItsCaptionSource) {
    struct Case {
        const char* name;
        double hertz;
        bool connectAfterOpening;
    } cases[] = {{"25 Hz, connected first", 25.0, false},
                 {"29.97 Hz, connected first", 29.97, false},
                 {"25 Hz, connected to an open card", 25.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Stepped(), "Tiny", 0, c.hertz);
        auto* captions = new TimedCaptions();
        if (!c.connectAfterOpening) {
            ASSERT_EQ(rig.node->AddSource(captions), 0);
        }
        ASSERT_EQ(rig.node->Setup(true), 0);
        if (c.connectAfterOpening) {
            EXPECT_EQ(captions->handed, 0);
            ASSERT_EQ(rig.node->AddSource(captions), 0);
        } else {
            EXPECT_EQ(captions->toldSupport, 1);
            EXPECT_TRUE(captions->timedWhenToldSupport);
        }
        EXPECT_EQ(captions->handed, 1);
        ASSERT_GT(captions->scale, 0.0);
        EXPECT_NEAR(captions->duration / captions->scale, 1.0 / c.hertz, 1e-6);
        EXPECT_DOUBLE_EQ(captions->duration, rig.node->getFrameDurationUnits());
        EXPECT_DOUBLE_EQ(captions->scale, rig.node->getClockScale());
        rig.node->WantToStop();
        rig.node->Stop();
        cBasicClass::Detach(captions);
    }
}

namespace {

// The caption records of one clip: none for the first `gap` frames (a caption track that starts
// late), then one per frame, then none; each question takes `lag` (a card whose caption thread
// runs behind the transfers).
class LaggingCaptions : public cNode_Graph, public cClosedCaptionFrameSource {
public:
    LaggingCaptions(int gap, int count, std::chrono::milliseconds lag) : fGap(gap), fLeft(count), fLag(lag) {}
    int32_t Check(cNode_Graph**) override { return 0; }
    CCParams* GetClosedCaptionFrame() override {
        std::this_thread::sleep_for(fLag);
        while (holdQuestions.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        struct Answered {
            std::atomic<int>& count;
            ~Answered() { count.fetch_add(1); }
        } done{answered};
        if (fAsked++ < fGap || fLeft.load() == 0) return nullptr;
        record.bUseCC = 1;
        record.ccType = kCCType_608;
        record.ccDataSize = 2;
        return &record;
    }
    void ReleaseClosedCaptionFrame(CCParams*) override {
        fLeft.fetch_sub(1);
        taken.fetch_add(1);
    }
    CCParams record{};
    std::atomic<int> taken{0};
    std::atomic<int> answered{0};  // questions answered, with a record or without
    std::atomic<bool> holdQuestions{false};  // a card whose caption thread hangs while set

private:
    int fGap;
    int fAsked = 0;  // the card's thread only
    std::atomic<int> fLeft;
    std::chrono::milliseconds fLag;
};

// A caption source whose answer for a black slot takes long: it holds the card's caption thread
// until a frame has reached the card (or a second and a half has passed).
class SlowBlackSlotCaptions : public FakeCaptions {
public:
    explicit SlowBlackSlotCaptions(vo::TestRecorderDriver* card) : fCard(card) {}
    void NoteBlackSlot() override { Hold(); }
    CCParams* GetClosedCaptionFrame() override {
        if (fCard->transfers().empty()) {
            beforeFirstFrame.fetch_add(1);
            Hold();  // a question before the first frame that still takes a record
        }
        return FakeCaptions::GetClosedCaptionFrame();
    }
    std::atomic<int> held{0}, heldUntilAFrame{0}, heldInVain{0}, beforeFirstFrame{0};

private:
    void Hold() {
        held.fetch_add(1);
        for (int i = 0; i < 1500; ++i) {
            if (!fCard->transfers().empty()) {
                heldUntilAFrame.fetch_add(1);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        heldInVain.fetch_add(1);
    }
    vo::TestRecorderDriver* fCard;
};

}  // namespace

// The loop has shown the last frame well before a slow card asks for that frame's caption: the
// node counts as finished (the engine then ends the playout and stops the captions) only once
// the card has asked for the caption of every frame shown, whatever it was answered for the
// frames before: a frame without a record (a caption track that starts late) does not end it.
TEST(VideoOutputNode, FinishesOnceTheCardHasAskedForTheCaptionsOfEveryFrameShown) {
    constexpr int kFrames = 6;
    struct Case {
        const char* name;
        int gap, records;
    } cases[] = {{"a record per frame", 0, 6},
                 {"more records than frames", 0, 60},
                 {"none for the first two frames, then more than frames", 2, 60},
                 {"none for the first two frames, then a record per frame", 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Stepped());
        auto* captions = new LaggingCaptions(c.gap, c.records, std::chrono::milliseconds(25));
        ASSERT_EQ(rig.node->AddSource(captions), 0);
        rig.source->AddClip();
        rig.source->AddFrames(kFrames, kD);
        ASSERT_TRUE(rig.Play());
        const auto ended = std::chrono::steady_clock::now();
        while (!rig.node->isFinished() && std::chrono::steady_clock::now() - ended < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int answeredAtTheEnd = captions->answered.load();
        ASSERT_TRUE(rig.node->isFinished());
        EXPECT_GE(answeredAtTheEnd, kFrames) << "finished before the card asked for the last frames' captions";
        // The card also asks for the slot of the stop picture that follows: no record of the clip
        // goes with it.
        const auto stopped = std::chrono::steady_clock::now();
        while ((!rig.node->isThreadBodyEnded() ||
                captions->answered.load() < static_cast<int>(rig.card->transfers().size())) &&
               std::chrono::steady_clock::now() - stopped < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(captions->taken.load(), std::min(c.records, kFrames - c.gap));
        rig.node->WantToStop();
        rig.node->Stop();
        cBasicClass::Detach(captions);
    }
}

// A card that stops asking for captions ends the playout after a few frames all the same.
TEST(VideoOutputNode, ACardThatAsksForNoCaptionsEndsThePlayoutAfterAFewFrames) {
    Rig rig(Stepped());
    auto* captions = new LaggingCaptions(0, 60, std::chrono::milliseconds(0));
    captions->holdQuestions = true;
    ASSERT_EQ(rig.node->AddSource(captions), 0);
    rig.source->AddClip();
    rig.source->AddFrames(6, kD);
    ASSERT_TRUE(rig.Play());
    const auto ended = std::chrono::steady_clock::now();
    while (!rig.node->isFinished() && std::chrono::steady_clock::now() - ended < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
    captions->holdQuestions = false;
    ASSERT_TRUE(rig.node->isFinished());
    EXPECT_GE(waited, 8 * kD - 0.005);
    rig.node->WantToStop();
    rig.node->Stop();
    cBasicClass::Detach(captions);
}

// The card asks for black slots before the first frame; a caption source slow to answer there
// neither holds the first frame back (the output thread never waits for the caption thread)
// nor gets a record before that frame: the first record goes with the first frame.
TEST(VideoOutputNode, ACaptionQuestionForABlackSlotNeverHoldsTheFirstFrame) {
    vo::RecorderKnobs knobs = Stepped();
    knobs.askBlackSlots = true;
    Rig rig(knobs);
    auto* captions = new SlowBlackSlotCaptions(rig.card.get());
    ASSERT_EQ(rig.node->AddSource(captions), 0);
    rig.source->AddClip();
    rig.source->AddFrames(6, kD);
    ASSERT_EQ(rig.node->Setup(true), 0);
    ASSERT_EQ(rig.node->PrepareStart(), 0);
    // The card's caption thread is inside a black-slot question when the output starts.
    for (int i = 0; i < 2000 && captions->held.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(captions->held.load(), 1) << "the card never asked for a black slot";
    rig.node->StartOutput();
    ASSERT_TRUE(rig.card->waitForTransfers(6, std::chrono::milliseconds(3000)));
    for (int i = 0; i < 3000 && captions->heldUntilAFrame.load() + captions->heldInVain.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(captions->heldUntilAFrame.load(), 1) << "the first frame waited for the caption question";
    EXPECT_EQ(captions->beforeFirstFrame.load(), 0) << "a record was taken before the first frame";
    // Every slot of a frame gets its record; black slots and the stop picture get none.
    int withRecords = 0;
    for (int i = 0; i < 3000 && withRecords < 6; ++i) {
        withRecords = 0;
        for (const vo::CaptionLogRecord& c : rig.card->captions()) {
            if (c.slot == vo::kBlackSlot || c.slot == StopPictureSlot(rig, 6)) {
                EXPECT_EQ(c.record.use, 0) << "a black slot or the stop picture carries a caption";
            } else {
                EXPECT_EQ(c.record.use, 1);
                ++withRecords;
            }
        }
        if (withRecords < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(withRecords, 6);
    rig.node->WantToStop();
    rig.node->Stop();
    cBasicClass::Detach(captions);
}
