// The logo clip: loading on the opening thread, the logo's rectangle, and what a clip without a
// logo or with an unreadable logo file does.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "LogCapture.h"
#include "OSImageFormat.h"
#include "cLogoDataSource.h"
#include "cTrack_Logo.h"

using namespace enginetest;

namespace {

// A 64 x 32 PNG, transparent but for an opaque blue box at x 17..30, y 9..14.
std::string MakeLogoPNG(const std::string& folder) {
    const std::string path = folder + "/logo.png";
    // Both ends of between() count, so the box is x 17 to 30 and y 9 to 14 inclusive, or 31 and 15
    // as exclusive right and bottom edges. Blue is written everywhere; outside the box just the
    // alpha is zero, so the rectangle has to be found from alpha.
    const std::string command =
        "ffmpeg -y -loglevel error -f lavfi -i \"nullsrc=s=64x32,format=rgba,geq=r=0:g=0:b=255:"
        "a='if(between(X\\,17\\,30)*between(Y\\,9\\,14)\\,255\\,0)'\" -frames:v 1 '" +
        path + "'";
    if (std::system(command.c_str()) != 0) return "";
    return path;
}

// Has a movie and a logo track but no node or output. The tests take a clip through its opening
// steps by hand, on their own thread, and look at its state after each.
class LogoSource : public ::testing::Test {
protected:
    void SetUp() override {
        movie = new cOSMovie_Class(6, 1.0, 4.0, 1000, 2000, 4, 0.5, 16, FakeApplication::ErrorProc());
        track = new cTrack_Logo(movie, FakeApplication::NextURLProc(), FakeApplication::ReleasedURLProc(), nullptr);
        ASSERT_EQ(movie->AddTrack(track), 0);
        folder = MakeTempFolder();
    }
    // The track was handed to the movie, so it is not released separately.
    void TearDown() override { cBasicClass::Detach(movie); }

    // Path, error flag and track are set before the clip is marked and opened. OpenTrack() returns
    // 0 even for an unreadable file; the failure shows in couldNotOpen() and, without the flag, in
    // getReadError(). The caller detaches the returned clip.
    cLogoDataSource* Open(const std::string& path, bool ignoreWhenWrong) {
        auto* source = static_cast<cLogoDataSource*>(track->CreateDataSource());
        source->setPath(path.c_str());
        if (ignoreWhenWrong) source->setIgnoreWhenWrong(kOS_TrackType_Video);
        source->setTrack(kOS_TrackType_Video, track);
        source->MarkGoingToOpenTrack(kOS_TrackType_Video);
        EXPECT_EQ(source->OpenTrack(kOS_TrackType_Video), 0);
        return source;
    }

    CallLog log;
    FakeApplication app{&log};
    cOSMovie_Class* movie = nullptr;
    cTrack_Logo* track = nullptr;
    std::string folder;
};

TEST_F(LogoSource, TrackIsKindOneAndNeverLeads) {
    EXPECT_EQ(track->getKind(), 1);
    EXPECT_EQ(track->getURLPriority(), 0);
    EXPECT_EQ(track->getClockPriority(), 0);
    EXPECT_FALSE(track->countsForTheStart());
    EXPECT_EQ(track->getMediaType(), kOS_TrackType_Video);
    EXPECT_STREQ(track->getName(), "Logo Track");
    // Holds here before the track has been given a single clip.
    EXPECT_TRUE(track->TrackHasFinishedProcessing());
}

TEST_F(LogoSource, ImageIsLoadedOnceWithItsAlignedRectangle) {
    const std::string png = MakeLogoPNG(folder);
    ASSERT_FALSE(png.empty()) << "ffmpeg could not write the test logo";
    cLogoDataSource* source = Open(png, true);
    ASSERT_NE(source->getImage(), nullptr);
    ASSERT_NE(source->getImage()->GetARGBBitmap(), nullptr);
    // The left edge 17 goes down to 16, and the width of 31 - 16 = 15 goes up to 16, so the right
    // edge is 32. The vertical edges stay exact, with the bottom one past the last opaque row, 14.
    const OS_Rect r = source->getEnclosingRect();
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.bottom, 15);
    EXPECT_EQ(r.left, 16) << "left edge aligned down to 8 pixels";
    EXPECT_EQ(r.right, 32) << "width aligned up to 8 pixels";
    EXPECT_TRUE(source->canDecompressingStart(kOS_TrackType_Video));
    EXPECT_TRUE(source->isReadingFinished(kOS_TrackType_Video));
    EXPECT_FALSE(source->isFinished()) << "decoded and output by the node later";
    EXPECT_TRUE(app.Errors().empty());
    cBasicClass::Detach(source);
}

TEST_F(LogoSource, EmptyPathIsAClipWithoutLogoAndWithoutError) {
    cLogoDataSource* source = Open("", false);
    EXPECT_EQ(source->getImage(), nullptr);
    // No error even though the clip was opened without the ignore flag: having no logo is a valid
    // state, and the clip still waits for the node to take it.
    EXPECT_EQ(source->getReadError(), 0);
    EXPECT_TRUE(source->isWaitingToDecompress(kOS_TrackType_Video));
    EXPECT_FALSE(source->isFinished());
    EXPECT_TRUE(app.Errors().empty());
    cBasicClass::Detach(source);
}

TEST_F(LogoSource, UnreadableFilesReportTheirPath) {
    const std::string notAPicture = folder + "/not-a-picture.png";
    // This file exists and can be read but holds plain text, so the decoding fails and not the
    // opening of the file.
    ASSERT_EQ(std::system(("printf 'hello' > '" + notAPicture + "'").c_str()), 0);
    struct Case {
        std::string path;
        bool ignoreWhenWrong;
    };
    // The first two differ in why the file is unusable, the last in the flag. The report to the
    // application is the same for each; the flag decides whether the clip itself counts as failed.
    for (const Case& c : {Case{folder + "/missing.png", true}, Case{notAPicture, true}, Case{folder + "/x.png", false}}) {
        SCOPED_TRACE(c.path);
        // The application keeps the errors of earlier rounds, so each round checks for one more
        // than before.
        const size_t before = app.Errors().size();
        cLogoDataSource* source = Open(c.path, c.ignoreWhenWrong);
        const auto errors = app.Errors();
        ASSERT_EQ(errors.size(), before + 1);
        EXPECT_EQ(errors.back().id, -20000);
        EXPECT_EQ(errors.back().kind, kOS_Movie_ErrorType_Error);
        EXPECT_EQ(errors.back().text, "**** Couldnt open logo URL: " + c.path + " ****");
        EXPECT_TRUE(source->couldNotOpen());
        EXPECT_EQ(source->getImage(), nullptr);
        if (c.ignoreWhenWrong) {
            // The clip plays on without the logo: the node takes it like a clip without logo.
            EXPECT_EQ(source->getReadError(), 0);
            EXPECT_TRUE(source->isWaitingToDecompress(kOS_TrackType_Video));
            EXPECT_FALSE(source->isFinished());
        } else {
            EXPECT_EQ(source->getReadError(), -20000);
            // Without the flag the clip is over at once, so nothing waits for a logo that will not
            // come.
            EXPECT_TRUE(source->isFinished());
        }
        cBasicClass::Detach(source);
    }
}

TEST_F(LogoSource, StopBeforeOpeningLoadsNothing) {
    const std::string png = MakeLogoPNG(folder);
    auto* source = static_cast<cLogoDataSource*>(track->CreateDataSource());
    source->setPath(png.c_str());
    source->setTrack(kOS_TrackType_Video, track);
    source->MarkGoingToOpenTrack(kOS_TrackType_Video);
    // The stop request falls between marking and opening. Opening must then succeed without
    // loading, and reading must count as finished so that nobody goes on waiting for this clip.
    source->WantToStop();
    EXPECT_EQ(source->OpenTrack(kOS_TrackType_Video), 0);
    EXPECT_EQ(source->getImage(), nullptr);
    EXPECT_TRUE(source->isReadingFinished(kOS_TrackType_Video));
    EXPECT_TRUE(app.Errors().empty());
    cBasicClass::Detach(source);
}

}  // namespace
