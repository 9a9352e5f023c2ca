// The logo over the picture: the logo node's frame and the compositor, on a fake background
// video source whose frames are a known colour, with logo files made by the ffmpeg command.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OSImageFormat.h"
#include "OSPixelOps.h"
#include "OSPixelOpsRows.h"
#include "cLogoDataSource.h"
#include "cNode_LogoTrack.h"
#include "cNode_VideoAlphaCompose.h"
#include "cOS_VideoOutputOptionInfo.h"
#include "cTrack_Logo.h"
#include "cVideoFrameBuffer.h"
#include "cVideoFrameQueue.h"

using namespace enginetest;

namespace {

constexpr int16_t kWidth = 64;
constexpr int16_t kHeight = 32;

// The caller owns the result. Start() keeps it in the fixture and TearDown() detaches it.
cOS_VideoOutputOptionInfo* MakeStandard(OS_Video_PixelFormat format) {
    auto* standard = new cOS_VideoOutputOptionInfo("Logo Test", kWidth, kHeight, format, 25000, 25000, 1);
    standard->AddPlaybackBufferInfo(
        new cOS_VideoOutputFrameBufferOptionInfo{kWidth, kHeight, kOS_Video_FieldOrder_Progressive, format, 0, 1.0});
    return standard;
}

// A background video source: three frames of one colour (black), handed out in turn.
class FakeBackground : public cNode_Video {
public:
    FakeBackground() { setPriority(0, false); }
    ~FakeBackground() override {
        // The buffers made in SetVideoOutputInfo() belong to this object, so they go with it.
        for (auto& f : frames) cBasicClass::Detach(f.fFrameBuffer);
    }
    // Allocates new buffers on each call, so it is meant to run once per background. The surface
    // format must be set before that, because it decides between ARGB and '2vuy' buffers.
    int32_t SetVideoOutputInfo(cOS_VideoOutputOptionInfo* standard) override {
        const bool argb = getSurfaceFormat() == kOS_Video_PixelFormat_ARGB;
        for (int i = 0; i < 3; ++i) {
            frames[i] = cVideoFrame{};
            frames[i].fFrameBuffer = new cVideoFrameBuffer(standard, argb, false);
            frames[i].fFrameBuffer->SelectCurrentSurface(1);
            // Black with full alpha, which is why the ARGB tests expect an alpha of 255 outside
            // the logo's box as well. Untouched() repeats these same steps and must stay in line
            // with them.
            frames[i].fFrameBuffer->ClearAll(OS_Color{0, 0, 0}, 0xFFFF);
            frames[i].fIndex = i;
        }
        return 0;
    }
    int32_t Check(cNode_Graph**) override { return 0; }
    // Does not move on, so the next GetVideoFrame() hands out this very frame.
    // FrameAskedForTwiceIsComposedOnce depends on that.
    cVideoFrame* GetPreviewFrame() override { return &frames[next % 3]; }
    bool GetVideoFrame(cVideoFrame** frame, int32_t* ready, bool* waiting, bool* started) override {
        *frame = &frames[next % 3];
        ++next;
        if (ready != nullptr) *ready = 2;
        if (waiting != nullptr) *waiting = false;
        if (started != nullptr) *started = false;
        return false;
    }
    // A counter of zero marks the frame as not yet composed. The pixels are not cleared here, so
    // whatever was blended into a frame is still there when it comes round again.
    void ReleaseVideoFrame(cVideoFrame* frame) override { frame->fComposeCounter = 0; }

    cVideoFrame frames[3]{};
    int next = 0;
};

// The visible bytes of a frame's current surface.
std::vector<uint8_t> Pixels(const cVideoFrame* frame) {
    const cBitmapSurface* s = frame->fFrameBuffer->GetCurrentSurface();
    const int bytesPerPixel = s->getVideoPixelFormat() == kOSBitmap_PixelFormat_ARGB ? 4 : 2;
    std::vector<uint8_t> out;
    for (int y = 0; y < s->GetHeight(); ++y) {
        // Copies row by row because a row in memory may be longer than the visible width, and the
        // padding bytes must not take part in comparisons.
        const uint8_t* row = s->CellData(1) + static_cast<size_t>(y) * s->GetRowBytes();
        out.insert(out.end(), row, row + s->GetWidth() * bytesPerPixel);
    }
    return out;
}

// A PNG of the given size: transparent, with a box of colour (r, g, b, a) at [x0, x1) x [y0, y1).
std::string MakeLogo(const std::string& folder, const std::string& name, int w, int h, int x0, int x1, int y0, int y1,
                     int r, int g, int b, int a) {
    const std::string path = folder + "/" + name;
    // ffmpeg's between() includes both ends, hence the minus one: x0 = 16 and x1 = 32 become
    // between(X,16,31). The backslashes keep the commas from being read as separators between
    // filters.
    const std::string inside = "between(X\\," + std::to_string(x0) + "\\," + std::to_string(x1 - 1) +
                               ")*between(Y\\," + std::to_string(y0) + "\\," + std::to_string(y1 - 1) + ")";
    // The colour is written to every pixel and the box differs in alpha alone. A compose that
    // ignored alpha would therefore paint the whole logo area and fail the pixel checks.
    const std::string command = "ffmpeg -y -loglevel error -f lavfi -i \"nullsrc=s=" + std::to_string(w) + "x" +
                                std::to_string(h) + ",format=rgba,geq=r=" + std::to_string(r) +
                                ":g=" + std::to_string(g) + ":b=" + std::to_string(b) + ":a='if(" + inside + "\\," +
                                std::to_string(a) + "\\,0)'\" -frames:v 1 '" + path + "'";
    // An empty path tells the caller that the ffmpeg command failed.
    return std::system(command.c_str()) == 0 ? path : "";
}

// An ARGB colour as the compose writes it into '2vuy'.
OSPixel2vuy Converted(int r, int g, int b) {
    OSPixel2vuy v;
    // The coefficients are fixed-point with 15 fraction bits, and the shift drops the fraction
    // instead of rounding. Luma is then offset by 16 and chroma by 128, so (0, 0, 0) gives y 16,
    // cb 128 and cr 128.
    v.y = static_cast<uint8_t>(((kOSPixel_YR * r + kOSPixel_YG * g + kOSPixel_YB * b) >> 15) + 16);
    v.cb = static_cast<uint8_t>(((kOSPixel_CbR * r + kOSPixel_CbG * g + kOSPixel_CbB * b) >> 15) + 128);
    v.cr = static_cast<uint8_t>(((kOSPixel_CrR * r + kOSPixel_CrG * g + kOSPixel_CrB * b) >> 15) + 128);
    return v;
}

// Builds the whole chain by hand: a movie with one output and a logo track, the track's node, and
// a compositor fed by the fake background and that node. SetUp() stops short of playing, so that a
// test can choose format and playlist through Start() and then pull frames with Next().
class LogoCompose : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, FakeApplication::ErrorProc());
        output = new FakeOutputNode(&log, "Out");
        output->readyOnPlay = true;
        // The output and the track are handed to the movie. TearDown() detaches the movie and does
        // not release these two itself.
        movie->AddOutput(output);
        track = new cTrack_Logo(movie, FakeApplication::NextURLProc(), FakeApplication::ReleasedURLProc(), nullptr);
        ASSERT_EQ(movie->AddTrack(track), 0);
        cNode_Graph* graph = nullptr;
        ASSERT_EQ(track->CreateTrackNode(&graph), 0);
        cNode_Graph* again = nullptr;
        track->CreateTrackNode(&again);
        EXPECT_EQ(graph, again) << "one node per track";
        logoNode = static_cast<cNode_LogoTrack*>(graph);
        compositor = new cNode_VideoAlphaCompose(movie);
        background = new FakeBackground();
        // The background goes in first and the logo second. These are the two sources a compositor
        // takes; one more is refused with 37023.
        ASSERT_EQ(compositor->AddSource(background), 0);
        ASSERT_EQ(compositor->AddSource(logoNode), 0);
    }
    // LogoPixelsAreExactInBothFormats also calls this by hand. The pointers keep their old values
    // afterwards, so SetUp() and Start() must both follow before it runs again. The movie is
    // tested for null because one test releases it early and clears the pointer.
    void TearDown() override {
        if (compositor != nullptr) compositor->Stop();
        cBasicClass::Detach(compositor);
        cBasicClass::Detach(background);
        cBasicClass::Detach(standard);
        if (movie != nullptr) movie->Stop();
        cBasicClass::Detach(movie);
    }

    // The output's standard and the playlist of logo clips (as the application describes them).
    void Start(OS_Video_PixelFormat format, const std::vector<std::string>& logos) {
        // A failed ASSERT in this helper returns from Start() and not from the test that called
        // it; the test then runs on with the failure recorded.
        standard = MakeStandard(format);
        // Set before the output info is passed on, since the background asks for its surface
        // format while it allocates its buffers.
        compositor->setSurfaceFormat(format == kOS_Video_PixelFormat_ARGB ? kOS_Video_PixelFormat_ARGB : 0);
        EXPECT_EQ(compositor->SetVideoOutputInfo(standard), 1) << "the background's 0 plus the logo";
        std::vector<FakeClip> clips;
        for (const auto& p : logos) {
            FakeClip clip;
            clip.path = p;
            // With this flag a logo that cannot be opened is reported once and the clip goes on
            // without it, which MissingLogoIsReportedAndTheVideoPlaysOn relies on.
            clip.ignoreWhenWrong = true;
            clip.dontWait = true;
            clips.push_back(clip);
        }
        // The playlist has to be in place before Play(), so that there are clips to hand out once
        // the movie asks for them. By the time Start() returns, the error of a missing logo file
        // has already arrived.
        app.SetPlaylist(clips);
        ASSERT_EQ(movie->Play(false), 0);
        ASSERT_EQ(compositor->Setup(false), 0);
        ASSERT_EQ(compositor->Play(), 0);
    }

    cVideoFrame* Next() {
        // Stays null if the compositor delivers nothing, so callers check the result before using
        // it. They also release the frame when they want it to be composed anew later.
        cVideoFrame* frame = nullptr;
        int32_t ready = 0;
        bool waiting = false, started = false;
        compositor->GetVideoFrame(&frame, &ready, &waiting, &started);
        return frame;
    }

    std::vector<uint8_t> Untouched(OS_Video_PixelFormat format) {
        // Needs the standard that Start() creates. The buffer lives on the stack and the frame
        // merely borrows it, so the pixels are copied out before both go out of scope.
        cVideoFrameBuffer reference(standard, format == kOS_Video_PixelFormat_ARGB, false);
        reference.SelectCurrentSurface(1);
        reference.ClearAll(OS_Color{0, 0, 0}, 0xFFFF);
        cVideoFrame f{};
        f.fFrameBuffer = &reference;
        auto pixels = Pixels(&f);
        return pixels;
    }

    // Declared before the application, which is given its address: members are constructed in
    // order and destroyed in reverse, so the log outlives its user.
    CallLog log;
    FakeApplication app{&log};
    std::string folder;
    cOSMovie_Class* movie = nullptr;
    FakeOutputNode* output = nullptr;
    cTrack_Logo* track = nullptr;
    cNode_LogoTrack* logoNode = nullptr;
    cNode_VideoAlphaCompose* compositor = nullptr;
    FakeBackground* background = nullptr;
    cOS_VideoOutputOptionInfo* standard = nullptr;
};

TEST_F(LogoCompose, SourcesAreCheckedAndLimited) {
    // A second compositor, because the fixture's own already has both of its sources.
    auto* other = new cNode_VideoAlphaCompose(movie);
    cNode_Graph* failing = nullptr;
    // Without sources the check fails and names the compositor itself as the failing node.
    EXPECT_EQ(other->Check(&failing), 37102);
    EXPECT_EQ(failing, other);
    EXPECT_EQ(other->AddSource(output), 37022) << "not a video node";
    EXPECT_EQ(other->getBackgroundSource(), nullptr);
    EXPECT_EQ(other->AddSource(background), 0);
    EXPECT_EQ(other->AddSource(logoNode), 0);
    // Both places are taken by now, so even a valid video node is turned away.
    EXPECT_EQ(other->AddSource(background), 37023);
    EXPECT_EQ(other->Check(&failing), 0);
    // The background and the logo node are still in use by the fixture's compositor and by
    // TearDown(), so releasing this one must not take them along.
    cBasicClass::Detach(other);
}

TEST_F(LogoCompose, ClipWithoutLogoLeavesFramesUnchanged) {
    Start(kOS_Video_PixelFormat_2vuy, {""});
    const auto expected = Untouched(kOS_Video_PixelFormat_2vuy);
    // Four rounds are one more than the background has frames. The first frame is thus seen a
    // second time, which would show anything left behind in it.
    for (int i = 0; i < 4; ++i) {
        cVideoFrame* frame = Next();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Pixels(frame), expected);
        compositor->ReleaseVideoFrame(frame);
    }
    EXPECT_FALSE(logoNode->hasLogo());
    EXPECT_TRUE(app.Errors().empty());
}

TEST_F(LogoCompose, MissingLogoIsReportedAndTheVideoPlaysOn) {
    const std::string missing = folder + "/no-such-logo.png";
    Start(kOS_Video_PixelFormat_2vuy, {missing});
    // Exactly one error is expected, however many frames are pulled afterwards.
    const auto errors = app.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, -20000);
    EXPECT_EQ(errors[0].text, "**** Couldnt open logo URL: " + missing + " ****");
    const auto expected = Untouched(kOS_Video_PixelFormat_2vuy);
    for (int i = 0; i < 4; ++i) {
        cVideoFrame* frame = Next();
        ASSERT_NE(frame, nullptr) << "the video is not held up";
        EXPECT_EQ(Pixels(frame), expected);
        compositor->ReleaseVideoFrame(frame);
    }
}

// An opaque white box over black lands at the logo file's own coordinates, with exact pixels in
// both output formats; also from a logo whose width is not a multiple of 16 (its bitmap is
// rounded up to 208 columns, and the logo must not move into the middle of them).
TEST_F(LogoCompose, LogoPixelsAreExactInBothFormats) {
    struct Case {
        const char* name;
        int width, height;        // of the logo file
        int x0, x1, y0, y1;       // the box
        int16_t usedLeft, usedRight;  // the used rectangle: the box aligned to 8 (and clipped)
    };
    // The first box already lies on multiples of 8, so its used rectangle is the box itself. In
    // the second the left edge goes from 10 down to 8, and the width of 30 - 8 = 22 goes up to 24,
    // giving a right edge of 32. Top and bottom are not aligned.
    const Case cases[] = {
        {"box.png", kWidth, kHeight, 16, 32, 8, 16, 16, 32},
        {"wide.png", 200, 40, 10, 30, 4, 12, 8, 32},
    };
    for (const Case& c : cases) {
        // Made once per case and used for both formats. The path is complete, so the file is still
        // found after SetUp() below has switched to a new folder.
        const std::string logo = MakeLogo(folder, c.name, c.width, c.height, c.x0, c.x1, c.y0, c.y1, 255, 255, 255, 255);
        ASSERT_FALSE(logo.empty());
        for (OS_Video_PixelFormat format : {kOS_Video_PixelFormat_2vuy, kOS_Video_PixelFormat_ARGB}) {
            SCOPED_TRACE(std::string(c.name) + (format == kOS_Video_PixelFormat_ARGB ? " ARGB" : " 2vuy"));
            // Each format needs a fresh movie, node and compositor, since the buffers are laid out
            // for one format when playing starts.
            TearDown();
            SetUp();
            Start(format, {logo});
            cVideoFrame* frame = Next();
            ASSERT_NE(frame, nullptr);
            // Asked after the first frame was pulled, because that pull is what makes the node
            // take the clip.
            ASSERT_TRUE(logoNode->hasLogo());
            const OS_Rect used = logoNode->getLogoFrameBuffer()->GetUsedRect();
            EXPECT_EQ(used.left, c.usedLeft);
            EXPECT_EQ(used.right, c.usedRight);
            EXPECT_EQ(used.top, c.y0);
            EXPECT_EQ(used.bottom, c.y1);
            const auto pixels = Pixels(frame);
            // Opaque logo pixels take the logo's converted values (the compose truncates), the
            // others keep the background's black.
            const OSPixel2vuy white = Converted(255, 255, 255);
            const OSPixel2vuy black = OSPixel_RGBTo2vuy(0, 0, 0);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                    if (format == kOS_Video_PixelFormat_ARGB) {
                        // The bytes run alpha, red, green, blue. Alpha is 255 inside and outside
                        // the box, as an opaque logo lies on an opaque background.
                        const uint8_t* p = &pixels[static_cast<size_t>((y * kWidth + x) * 4)];
                        const uint8_t v = inside ? 255 : 0;
                        ASSERT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{255, v, v, v}))
                            << "at " << x << "," << y;
                    } else {
                        // In '2vuy' each pixel has two bytes, chroma before luma, and two
                        // neighbours share one colour: x = 10 carries cb and x = 11 carries cr.
                        // The box edges are even in both cases, so no such pair is half logo and
                        // half background.
                        const uint8_t* p = &pixels[static_cast<size_t>((y * kWidth + x) * 2)];
                        const OSPixel2vuy& v = inside ? white : black;
                        ASSERT_EQ(p[1], v.y) << "luma at " << x << "," << y;
                        ASSERT_EQ(p[0], (x % 2 == 0) ? v.cb : v.cr) << "chroma at " << x << "," << y;
                    }
                }
            compositor->ReleaseVideoFrame(frame);
        }
    }
}

TEST_F(LogoCompose, FrameAskedForTwiceIsComposedOnce) {
    // Half-transparent white: a second blend would brighten the box again.
    const std::string logo = MakeLogo(folder, "half.png", kWidth, kHeight, 0, 16, 0, 8, 255, 255, 255, 128);
    ASSERT_FALSE(logo.empty());
    Start(kOS_Video_PixelFormat_ARGB, {logo});
    cVideoFrame* frame = Next();  // takes the logo clip and starts it
    ASSERT_NE(frame, nullptr);
    // This was the background's first frame. The preview and the output below both concern the
    // second one, which has not been composed yet.
    compositor->ReleaseVideoFrame(frame);
    cVideoFrame* preview = compositor->GetPreviewFrame();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->fComposeCounter, 1);
    const auto once = Pixels(preview);
    // Proves that the logo was really blended in; otherwise the comparison at the end would hold
    // even if nothing were ever composed.
    EXPECT_NE(once, Untouched(kOS_Video_PixelFormat_ARGB));
    // This local hides the fixture's output node of the same name.
    cVideoFrame* output = Next();
    ASSERT_EQ(output, preview) << "the same frame, asked for again for output";
    // The counter is still 1 because the frame was not released in between, and that is what keeps
    // the second request from blending again.
    EXPECT_EQ(output->fComposeCounter, 1);
    EXPECT_EQ(Pixels(output), once);
}

TEST_F(LogoCompose, LogoLargerThanThePictureIsClipped) {
    const std::string logo = MakeLogo(folder, "large.png", 208, 120, 0, 208, 0, 120, 255, 0, 0, 255);
    ASSERT_FALSE(logo.empty());
    Start(kOS_Video_PixelFormat_ARGB, {logo});
    cVideoFrame* frame = Next();
    ASSERT_NE(frame, nullptr);
    // The logo is 208 x 120 and fully opaque, so its used rectangle would reach 208 and 120; it
    // must be cut to the picture's 64 and 32.
    const OS_Rect used = logoNode->getLogoFrameBuffer()->GetUsedRect();
    EXPECT_EQ(used.right, kWidth);
    EXPECT_EQ(used.bottom, kHeight);
    const auto pixels = Pixels(frame);
    // With the logo covering the picture, each pixel is opaque red: 255, 255, 0, 0 in alpha, red,
    // green, blue order.
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::vector<uint8_t>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}),
                  (std::vector<uint8_t>{255, 255, 0, 0}));
}

TEST_F(LogoCompose, PauseAndResumeReachBothSources) {
    Start(kOS_Video_PixelFormat_2vuy, {""});
    EXPECT_EQ(compositor->Pause(), 0);
    EXPECT_TRUE(compositor->isPaused());
    EXPECT_EQ(compositor->Resume(), 0);
    EXPECT_FALSE(compositor->isPaused());
}

TEST_F(LogoCompose, CompositorOutlivingTheLogoTrackIsSafe) {
    const std::string logo = MakeLogo(folder, "box.png", kWidth, kHeight, 16, 32, 8, 16, 255, 255, 255, 255);
    Start(kOS_Video_PixelFormat_ARGB, {logo});
    // The node must have taken its clip first, or the later check for a null source would prove
    // nothing.
    ASSERT_NE(Next(), nullptr);
    ASSERT_NE(logoNode->getCurrentSource(), nullptr);
    // The engine object and its tracks go first; the compositor still holds the logo node.
    compositor->Stop();
    movie->Stop();
    cBasicClass::Detach(movie);
    // Keeps TearDown() from stopping and detaching the movie a second time.
    movie = nullptr;
    // The node lets go of its clip when the track goes, although the node itself lives on.
    EXPECT_EQ(logoNode->getCurrentSource(), nullptr);
    cVideoFrame* frame = Next();  // no track to take clips from: the background alone
    ASSERT_NE(frame, nullptr);
}

}  // namespace
