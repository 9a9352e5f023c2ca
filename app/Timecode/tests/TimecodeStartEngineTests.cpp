// Start by timecode, end to end: the reader-box simulator on a pty drives the timecode source, whose
// time the playlist document's auto-start reads; the clips play on the real engine onto "Movie File
// Output", and the frames on air are read back with ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DocumentEngineFixture.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeSource.h"
#include "TimecodeTimeOfDaySource.h"

using namespace playout;

namespace {

class StartByTimecode : public documenttest::DocumentEngineFixture {
protected:
    StartByTimecode() : DocumentEngineFixture("com.example.timecode-start-tests", false) {}
    static void SetUpTestSuite() { e2e::ClockScale(); }

    TimeOfDaySource* timecodeSource() override { return &timeOfDay; }

    CPlaylistItemPtr clipOf(const std::string& path, double startTimeCode) {
        CPlaylistItemPtr c = DocumentEngineFixture::clipOf(path);
        c->setStartTimeCode(startTimeCode);
        return c;
    }

    TimecodeSource source;
    TimecodeTimeOfDaySource timeOfDay{source};
};

}  // namespace

TEST_F(StartByTimecode, TheReaderBoxReachingEachStartTimeCodePutsItsClipOnAir) {
    // The first clip starts from rest, which can hold the main thread for longer than a second of the
    // reader's time on a loaded host (the auto-start then rightly sees a jump of the source and
    // restarts that clip at the offset into it); it has three seconds before the next one. The second and third start by
    // switches, one second of the reader's time apart.
    const int frames[3] = {125, 50, 50};
    std::string movies[3];
    for (int m = 0; m < 3; ++m) {
        movies[m] = e2e::MakeClip(folder, m, frames[m], 500 + 500 * m);
        ASSERT_FALSE(movies[m].empty());
    }
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& d = open("ByTimecode");
    d.setPlaylistArray({clipOf(movies[0], 36001.0), clipOf(movies[1], 36004.0), clipOf(movies[2], 36005.0)});
    d.setChain(false);
    d.setTimeCodeStart(true);

    SimulatedPort port("reader-box");
    source.setFramesPerSecond(25.0);
    source.setSelectedSourceTypeName("Adrienne Box (Broadcast Mode)");
    source.setSelectedSerialPortName("reader-box");
    ASSERT_TRUE(source.start());
    // The box counts at the output's clock, slowed as the suite's devices are.
    ReaderBoxSimulator box(port, 10, 0, 0, 0, 25, e2e::CurrentClockScale());

    // The third clip plays to its end (chain off) and the playlist stops.
    ASSERT_TRUE(RunUntil([&] { return source.currentTimeCode() > 36005.5 && d.status() == kDocumentStopped &&
                                      player->status() == 0; },
                         90))
        << "the playlist never ended (time " << source.currentTimeCode() << ")";
    box.stop();
    source.stop();
    EXPECT_TRUE(alerts.alerts().empty());
    player->endVideoOutput();

    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    long firsts[3];
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        firsts[c] = e2e::FirstSlotOf(stamps, c);
        ASSERT_GE(firsts[c], 0) << "the clip never went to air";
        if (c > 0) {
            EXPECT_EQ(stamps[static_cast<size_t>(firsts[c])].frame, 0) << "not from its first frame";
        }
    }
    EXPECT_LT(firsts[0], firsts[1]);
    EXPECT_LT(firsts[1], firsts[2]);
    // The middle clip is on air from one switch to the next: one second of the reader's time.
    const long middle = firsts[2] - firsts[1];
    EXPECT_GE(middle, 23);
    EXPECT_LE(middle, 27);
}
