/*
 * Runs the built-in and recorder drivers through the registry, session claims, mode and surface
 * checks, the caption hook and log redirection. Instances come from a driver's open(), take a
 * display mode, then claim the card with begin() before a transfer is accepted; end() or
 * destroying the instance releases the claim. The shared registry and the log sink outlive a
 * single test, so the tests that change them put them back. Hook and sink callbacks are plain
 * functions that reach the test's state through a context pointer and lock its mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/videoout/TestRecorder.h"
#include "platform/videoout/VideoOut.h"

using namespace platform::videoout;

namespace {

// An unset or empty variable falls back to /tmp. Calling this again is harmless, because
// create_directories accepts a folder that already exists.
std::string testFolder() {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/driver-tests";
    std::filesystem::create_directories(folder);
    return folder;
}

// Collects log lines. The sink is static so that it fits a plain function pointer, and it finds
// its object through the context argument. The line is copied into a string, so the caller's
// buffer need not outlive the call.
struct CapturedLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    static void sink(void* context, const char* line) {
        auto* self = static_cast<CapturedLog*>(context);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(line);
    }
};

}  // namespace

TEST(Registry, BuiltInDriversInFixedOrderWithUniqueSubtypes) {
    Registry& r = Registry::shared();
    // Has to stop the test on failure, since the lines below dereference drivers 0 and 1.
    ASSERT_GE(r.count(), 2u);
    EXPECT_EQ(r.driverAt(0)->identity().name, "Virtual Output");
    EXPECT_EQ(r.driverAt(1)->identity().name, "Movie File Output");
    EXPECT_EQ(r.driverAt(0)->identity().manufacturer, kManufacturerCorvane);
    EXPECT_EQ(r.findBySubtype(kSubtypeMovieFileOutput), r.driverAt(1));
    EXPECT_EQ(r.findByName("Virtual Output"), r.driverAt(0));
    // An index equal to the count is one past the last driver and answers null.
    EXPECT_EQ(r.driverAt(r.count()), nullptr);

    auto recorder = TestRecorderDriver::create();
    EXPECT_EQ(r.add(recorder), Status::ok);
    EXPECT_EQ(r.driverAt(r.count() - 1), recorder);
    // Refused although it is a separate object: both recorders keep the default subtype 'trec',
    // and the subtype is what must be unique. The second recorder below gets in by taking 'tre2'.
    EXPECT_EQ(r.add(TestRecorderDriver::create()), Status::duplicate);  // same subtype
    RecorderConfig second;
    second.subtype = fourCC("tre2");
    EXPECT_EQ(r.add(TestRecorderDriver::create(second)), Status::ok);
    // A set drops repeats, so its size equals the driver count only if no two drivers share a
    // subtype.
    std::set<std::uint32_t> subtypes;
    for (std::size_t i = 0; i < r.count(); ++i) subtypes.insert(r.driverAt(i)->identity().subtype);
    EXPECT_EQ(subtypes.size(), r.count());
    // Removal reports whether the driver was registered, so the same pointer succeeds once and
    // then fails. With 'tre2' removed as well, the shared registry is left without this test's
    // recorders.
    EXPECT_TRUE(r.remove(recorder.get()));
    EXPECT_FALSE(r.remove(recorder.get()));
    r.remove(r.findBySubtype(fourCC("tre2")).get());

    Registry own;
    EXPECT_EQ(own.count(), 0u);
    own.addBuiltInDrivers();
    // The repeated call must add nothing: the count stays 2 rather than becoming 4.
    own.addBuiltInDrivers();
    EXPECT_EQ(own.count(), 2u);
}

// The claim belongs to the driver, not to the instance. While one instance is in a session,
// begin() answers busy to the other instance and also to the holder itself, so begin() calls do
// not nest.
TEST(Output, BeginIsAnExclusiveClaimOfOneCard) {
    for (const auto& driver : {makeVirtualOutputDriver(), makeMovieFileOutputDriver({testFolder()})}) {
        SCOPED_TRACE(driver->identity().name);
        std::unique_ptr<Output> a, b;
        ASSERT_EQ(driver->open(&a), Status::ok);
        ASSERT_EQ(driver->open(&b), Status::ok);
        EXPECT_EQ(&a->driver(), driver.get());
        EXPECT_EQ(&b->driver(), driver.get());
        EXPECT_EQ(a->begin(), Status::ok);
        EXPECT_EQ(b->begin(), Status::busy);
        EXPECT_EQ(a->begin(), Status::busy);
        EXPECT_EQ(a->end(), Status::ok);
        // A second end() is reported as notBegun, so the claim is given back exactly once.
        EXPECT_EQ(a->end(), Status::notBegun);
        EXPECT_EQ(b->begin(), Status::ok);
        b.reset();  // closing an instance in a session gives the card back
        EXPECT_FALSE(driver->claimed());
        EXPECT_EQ(a->begin(), Status::ok);
        a.reset();
    }
    // Two cards of one model are distinct: each has its own claim.
    RecorderConfig c1, c2;
    // c1 keeps the default 'trec'. Neither recorder is added to a registry; the different subtype
    // is for the identity check at the end.
    c2.subtype = fourCC("tre2");
    auto r1 = TestRecorderDriver::create(c1), r2 = TestRecorderDriver::create(c2);
    std::unique_ptr<Output> o1, o2;
    r1->open(&o1);
    r2->open(&o2);
    EXPECT_EQ(o1->begin(), Status::ok);
    // o1 is still in its session here, so this succeeds only if the two claims are separate.
    EXPECT_EQ(o2->begin(), Status::ok);
    EXPECT_NE(o1->driver().identity().subtype, o2->driver().identity().subtype);
}

TEST(Output, DisplayModesFrameBuffersAndSurfaceChecks) {
    auto driver = makeVirtualOutputDriver();
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    // Mode numbers start at 1, so 0 and modeCount() + 1 are the nearest invalid values on either
    // side. The mode vector starts at 0, hence the n - 1 below.
    EXPECT_EQ(out->setDisplayMode(0), Status::badMode);
    EXPECT_EQ(out->setDisplayMode(driver->modeCount() + 1), Status::badMode);
    for (int n = 1; n <= driver->modeCount(); ++n) {
        ASSERT_EQ(out->setDisplayMode(n), Status::ok);
        FrameBufferInfo fb;
        ASSERT_EQ(out->frameBuffer(&fb), Status::ok);
        const DisplayMode& m = driver->modes()[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(fb.width, m.width);
        EXPECT_EQ(fb.height, m.height);
        EXPECT_EQ(fb.pixelFormat, m.pixelType);
        EXPECT_EQ(fb.bitsPerPixel, m.pixelType == kPixel2vuy ? 16 : 32);
        // Rows of the card's own buffer carry no padding: 720 pixels at 16 bits make 720 * 16 / 8
        // = 1440 bytes.
        EXPECT_EQ(fb.rowBytes, m.width * fb.bitsPerPixel / 8);
    }
    ASSERT_EQ(out->setDisplayMode(1), Status::ok);  // 720 x 576 '2vuy'
    // Rows of 1536 bytes are 96 longer than the 1440 that the pixels need, so the accepted
    // transfer below also shows that padded rows are allowed.
    std::vector<std::uint8_t> pixels(1536 * 576);
    Surface s{pixels.data(), 1536, kPixel2vuy, 720, 576};
    EXPECT_EQ(out->transfer(s), Status::notBegun);
    ASSERT_EQ(out->begin(), Status::ok);
    // The refused change leaves mode 1 current, which is why the 720 x 576 surface still passes on
    // the next line.
    EXPECT_EQ(out->setDisplayMode(2), Status::badMode);  // not during a session
    EXPECT_EQ(out->transfer(s), Status::ok);
    struct Bad {
        const char* what;
        Surface surface;
    };
    // These surfaces differ from the accepted one in a single field, so a refusal can be traced to
    // that field. The row bytes case has 1000 where 1440 is the minimum.
    for (const Bad& bad : {Bad{"format", {pixels.data(), 1536, kPixelARGB, 720, 576}},
                           Bad{"width", {pixels.data(), 1536, kPixel2vuy, 700, 576}},
                           Bad{"height", {pixels.data(), 1536, kPixel2vuy, 720, 480}},
                           Bad{"row bytes", {pixels.data(), 1000, kPixel2vuy, 720, 576}},
                           Bad{"pixels", {nullptr, 1536, kPixel2vuy, 720, 576}}}) {
        SCOPED_TRACE(bad.what);
        EXPECT_EQ(out->transfer(bad.surface), Status::badSurface);
    }
    // Refused transfers are not counted: neither the one before begin() nor the five bad surfaces,
    // just the one that answered ok.
    EXPECT_EQ(out->statistics().transfers, 1u);
    // No vendor calls on a card without vendor modes.
    EXPECT_EQ(out->keyerOff(), Status::unimplemented);
    std::uint32_t m = 0, l = 0, t = 0;
    EXPECT_EQ(out->getDownstreamKeyerMode(&m, &l, &t), Status::unimplemented);
}

TEST(Output, VirtualCardAsksTheCaptionHookOncePerSlotOnItsOwnThread) {
    auto driver = makeVirtualOutputDriver();
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    int fast = 0;
    // Matches 60/1 but not 60000/1001, whose numerator is 60000. At 60 Hz the four slots awaited
    // below take about 67 ms.
    for (int n = 1; n <= driver->modeCount(); ++n)
        if (driver->modes()[static_cast<std::size_t>(n - 1)].rateNumerator == 60) fast = n;
    ASSERT_GT(fast, 0);
    ASSERT_EQ(out->setDisplayMode(fast), Status::ok);
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::int64_t> slots;
        std::set<std::thread::id> threads;
    } seen;
    // Captures nothing, so it converts to a function pointer; the test's state arrives through
    // ref. It runs on the card's thread, so it touches the vectors only under the mutex.
    auto hook = [](void* ref, std::int64_t slot, CaptionRecord* record) {
        auto* s = static_cast<Seen*>(ref);
        record->use = 0;
        std::lock_guard lock(s->mutex);
        s->slots.push_back(slot);
        s->threads.insert(std::this_thread::get_id());
        s->cv.notify_all();
    };
    ASSERT_EQ(out->setCaptionCallback(hook, &seen), Status::ok);
    ASSERT_EQ(out->begin(), Status::ok);
    {
        std::unique_lock lock(seen.mutex);
        // The predicate also counts calls made before the wait started, so an early notification
        // is not lost. Five seconds is an upper limit, not the expected time.
        ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.slots.size() >= 4; }));
    }
    ASSERT_EQ(out->end(), Status::ok);
    std::lock_guard lock(seen.mutex);
    const std::size_t after = seen.slots.size();
    // Slot i at position i means the numbering starts at 0 with no gap, repeat or change of order.
    for (std::size_t i = 0; i < after; ++i) EXPECT_EQ(seen.slots[i], static_cast<std::int64_t>(i));
    // One thread id in total, and not the test's own, shows that a single card thread made the
    // calls.
    EXPECT_EQ(seen.threads.size(), 1u);
    EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(seen.slots.size(), after);  // nothing after the session
}

TEST(Registry, LogLinesGoToTheInstalledSink) {
    CapturedLog log;
    Registry::setLogSink(&CapturedLog::sink, &log);
    Registry::log("card %d says %s", 3, "hello");
    // The sink holds a pointer to the local log, so it is uninstalled before that object goes
    // away. The line logged next must not reach it, which the count of one below confirms.
    Registry::setLogSink(nullptr, nullptr);
    Registry::log("this line goes to stderr");
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "card 3 says hello");
}
