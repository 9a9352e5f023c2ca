#include <gtest/gtest.h>

#include <thread>

#include "platform/system/HostTime.h"
#include "platform/videoout/FrameClock.h"
#include "platform/videoout/VideoOut.h"
#include "platform/videoout/VirtualOutput.h"

using namespace platform::videoout;

TEST(FrameClock, CountsExactFramesAtRationalRates) {
    struct Rate {
        std::uint32_t num, den;
    };
    for (const Rate rate : {Rate{25, 1}, Rate{30000, 1001}, Rate{24000, 1001}, Rate{60000, 1001}, Rate{50, 1},
                            Rate{30, 1}, Rate{24, 1}}) {
        SCOPED_TRACE(std::to_string(rate.num) + "/" + std::to_string(rate.den));
        FrameClock c = FrameClock::frameLocked(rate.num, rate.den, 12345);
        c.setAnchor(1000);
        EXPECT_EQ(c.scale(), 12345);
        EXPECT_EQ(c.valueAt(1000), 0);
        for (std::int64_t frames : {1LL, 7LL, 1000LL, 1000000LL, 100000000LL}) {
            const std::uint64_t at = c.hostNanosAt(frames * 1000);
            EXPECT_EQ(c.valueAt(at), frames * 1000);
            EXPECT_EQ(c.valueAt(at - 1), frames * 1000 - 1);
            // N frames take N x den / num seconds, to the nanosecond.
            const long double expected = static_cast<long double>(frames) * rate.den * 1e9L / rate.num;
            EXPECT_NEAR(static_cast<long double>(at - 1000), expected, 1.0L);
            EXPECT_EQ(slotAt(at - 1000, rate.num, rate.den), frames);
        }
    }
}

TEST(FrameClock, SecondsClockAndDrift) {
    FrameClock c = FrameClock::secondsLocked(600);
    c.setAnchor(0);
    EXPECT_EQ(c.valueAt(1000000000ULL), 600);
    c.setDriftPpm(100);
    EXPECT_EQ(c.valueAt(1000ULL * 1000000000ULL), 600060);
    c.setDriftPpm(-100);
    EXPECT_EQ(c.valueAt(1000ULL * 1000000000ULL), 599940);
    EXPECT_EQ(c.valueAt(c.hostNanosAt(599940)), 599940);
}

// A slowed clock (the tests' device clock scale): every frame lasts that many times as long in
// host time, exactly, drift or not; out-of-range factors leave the clock at real time.
TEST(FrameClock, ASlowedClockSpreadsTheSameFramesOverMoreHostTime) {
    struct Case {
        double slowdown, kept;
        std::int32_t drift;
    } cases[] = {{2.0, 2.0, 0}, {3.0, 3.0, 0}, {4.0, 4.0, 250}, {2.5, 2.5, 0}, {0.5, 1.0, 0}, {1.0, 1.0, -40}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slowed " + std::to_string(c.slowdown));
        FrameClock real = FrameClock::frameLocked(30000, 1001, 29970), slow = real;
        real.setAnchor(5000);
        slow.setAnchor(5000);
        real.setDriftPpm(c.drift);
        slow.setDriftPpm(c.drift);
        slow.setSlowdown(c.slowdown);
        EXPECT_DOUBLE_EQ(slow.slowdown(), c.kept);
        for (std::int64_t frames : {1LL, 25LL, 1000LL, 3600LL * 30LL * 24LL}) {
            const std::uint64_t realAt = real.hostNanosAt(frames * 1000), slowAt = slow.hostNanosAt(frames * 1000);
            EXPECT_EQ(slow.valueAt(slowAt), frames * 1000);
            EXPECT_EQ(slow.valueAt(slowAt - 1), frames * 1000 - 1);
            EXPECT_NEAR(static_cast<double>(slowAt - 5000), static_cast<double>(realAt - 5000) * c.kept, 2.0 * c.kept);
        }
    }
}

TEST(FrameClock, SlotRoundsToTheNearestFrame) {
    // 25 fps: 40 ms per frame.
    EXPECT_EQ(slotAt(0, 25, 1), 0);
    EXPECT_EQ(slotAt(19999999, 25, 1), 0);
    EXPECT_EQ(slotAt(20000000, 25, 1), 1);
    EXPECT_EQ(slotAt(59999999, 25, 1), 1);
    EXPECT_EQ(slotAt(60000000, 25, 1), 2);
}

// The built-in cards: 1000 units per frame, the scale being the refresh in thousandths; the
// clock advances with the host clock (bounds generous: this is not a timing test).
TEST(FrameClock, BuiltInCardsRunOnTheHostClock) {
    for (const auto& make : {makeVirtualOutputDriver, +[] { return makeMovieFileOutputDriver(); }}) {
        auto driver = make();
        std::unique_ptr<Output> out;
        ASSERT_EQ(driver->open(&out), Status::ok);
        for (int n = 1; n <= driver->modeCount(); ++n) {
            ASSERT_EQ(out->setDisplayMode(n), Status::ok);
            ClockReading r;
            ASSERT_TRUE(out->hasClock());
            ASSERT_EQ(out->readClock(&r), Status::ok);
            EXPECT_EQ(r.scale, refreshThousandths(driver->modes()[static_cast<std::size_t>(n - 1)].refresh16_16()));
        }
        ASSERT_EQ(out->setDisplayMode(1), Status::ok);  // 25 Hz
        ClockReading a, b;
        out->readClock(&a);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        out->readClock(&b);
        const double seconds = static_cast<double>(b.value - a.value) / b.scale;
        EXPECT_GT(seconds, 0.03);
        EXPECT_LT(seconds, 5.0);
    }
}

// "Virtual Output" runs frame-locked unless a measurement asks for the free-running clock; a
// session keeps the clock it began with.
TEST(FrameClock, VirtualOutputRunsFreeOnlyWhenAskedAndFromTheNextSession) {
    struct ResetClock {
        ~ResetClock() { setVirtualOutputClock(VirtualClock::frameLocked); }
    } reset;
    ASSERT_EQ(virtualOutputClock(), VirtualClock::frameLocked);
    auto driver = makeVirtualOutputDriver();
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    ASSERT_EQ(out->setDisplayMode(1), Status::ok);  // 25 Hz
    const std::int32_t scale = refreshThousandths(driver->modes()[0].refresh16_16());

    // Frame-locked: 60 ms of host time are at least one and a half frames, whatever was asked
    // meanwhile for later sessions.
    auto hostAdvance = [&](const char* what) {
        SCOPED_TRACE(what);
        ClockReading a, b;
        ASSERT_EQ(out->readClock(&a), Status::ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(out->readClock(&b), Status::ok);
        EXPECT_EQ(b.scale, scale);
        EXPECT_GE(b.value - a.value, 1500);
    };
    ASSERT_EQ(out->begin(), Status::ok);
    hostAdvance("default session");
    setVirtualOutputClock(VirtualClock::freeRunning);
    hostAdvance("session begun before the free clock was chosen");
    ASSERT_EQ(out->end(), Status::ok);

    // Free-running: each reading is one frame (1000 units) past the one before, from 0 at the
    // session's start, however long or short the time between readings.
    ASSERT_EQ(out->begin(), Status::ok);
    std::int64_t previous = -1000;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ClockReading r;
        ASSERT_EQ(out->readClock(&r), Status::ok);
        EXPECT_EQ(r.scale, scale);
        EXPECT_EQ(r.value, previous + 1000) << "reading " << i;
        previous = r.value;
    }
    ASSERT_EQ(out->end(), Status::ok);

    setVirtualOutputClock(VirtualClock::frameLocked);
    ASSERT_EQ(out->begin(), Status::ok);
    hostAdvance("frame-locked again");
    ASSERT_EQ(out->end(), Status::ok);
}
