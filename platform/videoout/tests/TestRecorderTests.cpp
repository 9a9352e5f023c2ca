/*
 * Tests a simulated video output driver by driving its public interface and then reading back what
 * the driver logged. Except for the raw mode list test, which builds its own driver, they start
 * from a fixture that holds a driver with six display modes, an output opened on it and one
 * reusable pixel buffer. Knobs choose the clock and inject faults. With the default clock, time
 * moves when a test advances it, so slots and clock values can be checked exactly; the caption
 * hook runs on another thread and has to be waited for.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/videoout/TestRecorder.h"

using namespace platform::videoout;

namespace {

// The frame rate is the fraction num/den, so 30000/1001 stays exact, and the mode's own pixel type
// is its only export type.
DisplayMode mode(const char* name, int w, int h, std::uint32_t num, std::uint32_t den, std::uint32_t pixel) {
    DisplayMode m;
    m.name = name;
    m.width = w;
    m.height = h;
    m.rateNumerator = num;
    m.rateDenominator = den;
    m.pixelType = pixel;
    m.exportTypes = {pixel};
    return m;
}

// The output is declared after the driver, so it is destroyed first.
struct Fixture {
    explicit Fixture(RecorderKnobs knobs = {}) {
        RecorderConfig c;
        // Tests select these by position, counted from 1: setDisplayMode(3) takes the third entry.
        // Inserting or reordering modes changes what those tests exercise.
        c.modes = {mode("Plain 25", 720, 576, 25, 1, kPixel2vuy), mode("Plain 29.97", 720, 486, 30000, 1001, kPixelARGB),
                   mode("AJA Kona 1080i50", 1920, 1080, 25, 1, kPixel2vuy),
                   mode("Blackmagic DeckLink 1080i50", 1920, 1080, 25, 1, kPixel2vuy),
                   mode("AJA", 1920, 1080, 25, 1, kPixel2vuy), mode("Blackmagic", 1920, 1080, 25, 1, kPixel2vuy)};
        c.knobs = knobs;
        driver = TestRecorderDriver::create(c);
        // A constructor cannot use ASSERT_EQ, which returns from the function on failure, so a
        // failed open is only recorded here.
        EXPECT_EQ(driver->open(&out), Status::ok);
        // 720 pixels at two bytes each make a 1440-byte row, without padding.
        pixels.assign(1440 * 576, 0x80);
    }
    // The surface points into the shared buffer and the next call overwrites its first row.
    // Transfer or digest a frame before asking for another. Size and pixel type are fixed at those
    // of mode 1, whatever mode is selected.
    Surface frame(std::uint8_t fill) {
        for (std::size_t i = 0; i < 720 * 2; ++i) pixels[i] = fill;  // first row differs per frame
        return Surface{pixels.data(), 1440, kPixel2vuy, 720, 576};
    }
    std::shared_ptr<TestRecorderDriver> driver;
    std::unique_ptr<Output> out;
    std::vector<std::uint8_t> pixels;
};

}  // namespace

// Follows five frames through transfer and log. The clock advances one frame after each transfer,
// so transfer i happens at i * 1000 units, in slot i, and the clock ends at 5000.
TEST(TestRecorder, SteppedClockAndTransferLogRunSlotBySlot) {
    RecorderKnobs k;
    // The log's bytes are compared below as well as its digests, which needs the frames kept.
    k.keepFrameCopies = true;
    Fixture fx(k);
    fx.out->setClientName("engine");
    ASSERT_EQ(fx.out->setDisplayMode(1), Status::ok);
    ASSERT_EQ(fx.out->begin(), Status::ok);
    ClockReading r;
    ASSERT_EQ(fx.out->readClock(&r), Status::ok);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.scale, 25000);
    EXPECT_EQ(fx.driver->unitsPerFrame(), 1000);
    std::vector<std::uint64_t> digests;
    for (int slot = 0; slot < 5; ++slot) {
        const Surface s = fx.frame(static_cast<std::uint8_t>(slot));
        // The digest is taken now because the next frame() call changes the same buffer.
        digests.push_back(frameDigest(s));
        ASSERT_EQ(fx.out->transfer(s), Status::ok);
        fx.driver->advanceFrames(1);
    }
    ASSERT_EQ(fx.out->readClock(&r), Status::ok);
    EXPECT_EQ(r.value, 5000);
    const auto log = fx.driver->transfers();
    ASSERT_EQ(log.size(), 5u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].index, i);
        EXPECT_EQ(log[i].slot, static_cast<std::int64_t>(i));
        EXPECT_EQ(log[i].clockValue, static_cast<std::int64_t>(i) * 1000);
        EXPECT_EQ(log[i].digest, digests[i]);
        EXPECT_EQ(log[i].result, Status::ok);
        ASSERT_EQ(log[i].bytes.size(), 1440u * 576u);
        // The first row is filled with the slot number, so the first byte identifies the frame.
        EXPECT_EQ(log[i].bytes[0], i);
        EXPECT_GT(log[i].hostNanos, 0u);
    }
    EXPECT_NE(digests[0], digests[1]);
    fx.out->end();
    // Destroying the output is what adds "close 1", so it has to happen before the events are
    // read.
    fx.out.reset();
    EXPECT_EQ(fx.driver->events(), (std::vector<std::string>{"open 1", "mode 1 1", "begin 1 engine", "end 1", "close 1"}));
}

TEST(TestRecorder, ClockKnobs) {
    {  // a 600-unit clock on a 25 Hz mode: 24 units per frame
        RecorderKnobs k;
        k.clockScale = 600;
        Fixture fx(k);
        ClockReading r;
        fx.driver->advanceFrames(2);
        ASSERT_EQ(fx.out->readClock(&r), Status::ok);
        EXPECT_EQ(r.scale, 600);
        EXPECT_EQ(r.value, 48);
        // 600 * 1001 / 30000 is 20.02 units per frame, which becomes the whole number 20.
        ASSERT_EQ(fx.out->setDisplayMode(2), Status::ok);  // 29.97: scale 29970 otherwise
        EXPECT_EQ(fx.driver->unitsPerFrame(), 20);
    }
    {  // read errors still fill the reading; steps jump the clock at a transfer
        RecorderKnobs k;
        // Indexes count from 0: the second clock reading fails, and the second transfer moves the
        // clock by 3000.
        k.clockReadErrors = {1};
        k.clockStepAtTransfer = {{1, 3000}};
        Fixture fx(k);
        ASSERT_EQ(fx.out->begin(), Status::ok);
        ClockReading r;
        EXPECT_EQ(fx.out->readClock(&r), Status::ok);
        fx.driver->advanceUnits(500);
        EXPECT_EQ(fx.out->readClock(&r), Status::clockReadFailed);
        EXPECT_EQ(r.value, 500);
        EXPECT_EQ(r.scale, 25000);
        EXPECT_EQ(fx.out->readClock(&r), Status::ok);
        fx.out->transfer(fx.frame(0));
        fx.out->transfer(fx.frame(1));
        EXPECT_EQ(fx.driver->clockValue(), 3500);
        // The log entry already has the stepped value, 500 + 3000, so the step is applied before
        // the transfer is logged.
        EXPECT_EQ(fx.driver->transfers()[1].clockValue, 3500);
        EXPECT_EQ(fx.driver->transfers()[1].slot, 4);  // 3.5 frames rounds to 4
    }
    {  // no clock at all
        RecorderKnobs k;
        k.clock = RecorderClock::none;
        Fixture fx(k);
        EXPECT_FALSE(fx.out->hasClock());
        ClockReading r;
        EXPECT_EQ(fx.out->readClock(&r), Status::noClock);
    }
    {  // a host clock running fast: advances, and by more than a plain one would (bounds generous)
        RecorderKnobs k;
        k.clock = RecorderClock::frameLocked;
        k.driftPpm = 500000;
        Fixture fx(k);
        ClockReading a, b;
        fx.out->readClock(&a);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fx.out->readClock(&b);
        // At 1.5 times real speed, 50 ms of 40 ms frames gives 1875 units; the bound takes nine
        // tenths, 1687. A plain clock would give 1250. There is no upper bound because a sleep may
        // last longer than asked.
        EXPECT_GT(b.value - a.value, 1500 * 50 / 40 * 9 / 10);
    }
}

// Injects faults in three rounds on one output. Resetting k before setKnobs clears the earlier
// faults, so they do not leak into the next round.
TEST(TestRecorder, TransferClaimFrameBufferAndHookFaults) {
    RecorderKnobs k;
    k.failingTransfers = {1};
    k.lateTransfers = {{2, 2500}};
    Fixture fx(k);
    ASSERT_EQ(fx.out->begin(), Status::ok);
    EXPECT_EQ(fx.out->transfer(fx.frame(0)), Status::ok);
    EXPECT_EQ(fx.out->transfer(fx.frame(1)), Status::transferFailed);
    EXPECT_EQ(fx.out->transfer(fx.frame(2)), Status::ok);
    EXPECT_EQ(fx.driver->clockValue(), 2500);  // the late transfer took 2.5 frames
    EXPECT_EQ(fx.out->transfer(Surface{}), Status::badSurface);
    // A failed transfer keeps its place in the log, with its result.
    EXPECT_EQ(fx.driver->transfers()[1].result, Status::transferFailed);
    fx.out->end();

    k = {};
    k.busyBegin = true;
    k.missingFrameBuffer = true;
    k.refuseCaptionHook = true;
    fx.driver->setKnobs(k);
    EXPECT_EQ(fx.out->begin(), Status::busy);
    // A begin that reports busy must not leave the driver claimed.
    EXPECT_FALSE(fx.driver->claimed());
    FrameBufferInfo fb;
    EXPECT_EQ(fx.out->frameBuffer(&fb), Status::noFrameBuffer);
    EXPECT_EQ(fx.out->setCaptionCallback([](void*, std::int64_t, CaptionRecord*) {}, nullptr), Status::refused);
    std::vector<std::uint8_t> list;
    EXPECT_EQ(fx.driver->displayModeList(&list), Status::ok);
    k.modeListFails = true;
    fx.driver->setKnobs(k);
    EXPECT_EQ(fx.driver->displayModeList(&list), Status::modeListFailed);

    k = {};
    k.thirtyTwoBitBuffer = true;
    fx.driver->setKnobs(k);
    ASSERT_EQ(fx.out->frameBuffer(&fb), Status::ok);  // a '2vuy' mode with a 32-bit buffer
    EXPECT_EQ(fb.bitsPerPixel, 32);
    EXPECT_EQ(fb.pixelFormat, kPixelARGB);
    EXPECT_EQ(fb.rowBytes, 720 * 4);
}

TEST(TestRecorder, CaptionRecordsPerSlotOnTheRecordersThread) {
    Fixture fx;
    ASSERT_EQ(fx.out->begin(), Status::ok);
    struct Ref {
        // Starts true and is only ever cleared, so a single hook call on the test's thread is
        // enough to fail the final check.
        std::atomic<bool> otherThread{true};
        std::thread::id test = std::this_thread::get_id();
    } ref;
    // The lambda captures nothing so that it converts to a plain function pointer; its state
    // arrives through the reference pointer.
    auto hook = [](void* p, std::int64_t slot, CaptionRecord* record) {
        auto* r = static_cast<Ref*>(p);
        if (std::this_thread::get_id() == r->test) r->otherThread = false;
        record->use = slot % 2 == 0;
        record->type = kCaption608;
        record->dataSize = 2;
        record->data[0] = static_cast<std::uint8_t>(slot);
        record->data[1] = 0x80;
    };
    ASSERT_EQ(fx.out->setCaptionCallback(hook, &ref), Status::ok);
    for (int i = 0; i < 4; ++i) {
        fx.out->transfer(fx.frame(0));
        fx.driver->advanceFrames(1);
    }
    // The hook runs asynchronously, so the test waits for four records, five seconds at most,
    // before ending the session.
    ASSERT_TRUE(fx.driver->waitForCaptions(4, std::chrono::seconds(5)));
    fx.out->end();
    const auto caps = fx.driver->captions();
    ASSERT_EQ(caps.size(), 4u);
    for (std::size_t i = 0; i < caps.size(); ++i) {
        EXPECT_EQ(caps[i].slot, static_cast<std::int64_t>(i));
        EXPECT_TRUE(caps[i].hookInstalled);
        // Slots 1 and 3 set use to 0 and are still listed, with the data the hook wrote.
        EXPECT_EQ(caps[i].record.use, i % 2 == 0 ? 1 : 0);
        EXPECT_EQ(caps[i].record.data[0], i);
    }
    EXPECT_TRUE(ref.otherThread);
}

// Makes both vendors' keyer calls on each chosen mode. Only the family matching the mode's name is
// answered, yet all six calls are logged. Modes 5 and 6 show that a bare vendor name is not enough
// to match.
TEST(TestRecorder, VendorCallsAreLoggedAndAnsweredForTheirFamily) {
    struct Case {
        int mode;
        bool aja, blackmagic;
    };
    for (const Case c : {Case{1, false, false}, Case{3, true, false}, Case{4, false, true}, Case{5, false, false},
                         Case{6, false, false}}) {
        // A new fixture per case starts with an empty call log, so the indexes 0 to 5 below hold.
        Fixture fx;
        ASSERT_EQ(fx.out->setDisplayMode(c.mode), Status::ok);
        const std::string name = fx.out->currentMode().name;
        SCOPED_TRACE(name);
        // 99 is a marker that shows whether a call wrote to its outputs.
        std::uint32_t m = 99, l = 99, t = 99;
        const Status aja = c.aja ? Status::ok : Status::unimplemented;
        const Status bm = c.blackmagic ? Status::ok : Status::unimplemented;
        EXPECT_EQ(fx.out->getDownstreamKeyerMode(&m, &l, &t), aja);
        EXPECT_EQ(fx.out->setDownstreamKeyerMode(2, 0, t), aja);
        EXPECT_EQ(fx.out->setDownstreamKeyerAudioMode(1), aja);
        EXPECT_EQ(fx.out->keyerOff(), bm);
        EXPECT_EQ(fx.out->keyerOn(1), bm);
        EXPECT_EQ(fx.out->keyerSetBlendValue(255), bm);
        const auto calls = fx.driver->vendorCalls();
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(calls[0].selector, VendorSelector::getDownstreamKeyerMode);
        EXPECT_EQ(calls[1].selector, VendorSelector::setDownstreamKeyerMode);
        EXPECT_EQ(calls[1].arguments, (std::vector<std::uint32_t>{2, 0, t}));
        EXPECT_EQ(calls[2].arguments, (std::vector<std::uint32_t>{1}));
        EXPECT_EQ(calls[3].selector, VendorSelector::keyerOff);
        EXPECT_EQ(calls[4].arguments, (std::vector<std::uint32_t>{1}));
        EXPECT_EQ(calls[5].arguments, (std::vector<std::uint32_t>{255}));
        for (const auto& call : calls) EXPECT_EQ(call.modeName, name);
        const auto keyer = fx.driver->keyerState();
        if (c.aja) {
            EXPECT_EQ(m, 0u);
            EXPECT_EQ(l, 65536u);
            // The log holds the values the call returned, not the 99s passed in.
            EXPECT_EQ(calls[0].arguments, (std::vector<std::uint32_t>{0, 65536, t}));
            EXPECT_EQ(keyer.mode, 2u);
            EXPECT_EQ(keyer.audioMode, 1u);
        } else {
            EXPECT_EQ(m, 99u);  // unanswered calls leave the outputs alone
        }
        if (c.blackmagic) {
            // keyerOn(1) came after keyerOff, so the keyer ends up on.
            EXPECT_TRUE(keyer.blackmagicOn);
            EXPECT_TRUE(keyer.blackmagicExternal);
            EXPECT_EQ(keyer.blend, 255);
        }
    }
}

// Supplies the mode list as ready-made bytes. They must come back unchanged, while the parsed list
// skips the unknown leading atom and still yields the one mode, which has a name but no width or
// height.
TEST(TestRecorder, RawModeListIsGivenAsIs) {
    RecorderConfig c;
    AtomWriter w;
    w.leafU32(fourCC("junk"), 1, 7);
    w.beginContainer(kAtomDisplayMode, 1);
    w.leafU32(kAtomPixelType, 1, kPixelDesktop);
    // The length 7 covers the characters of "No size" without the terminating zero.
    w.leaf(kAtomName, 1, "No size", 7);
    w.endContainer();
    c.rawModeList = w.take();
    auto driver = TestRecorderDriver::create(c);
    std::vector<std::uint8_t> list;
    ASSERT_EQ(driver->displayModeList(&list), Status::ok);
    EXPECT_EQ(list, c.rawModeList);
    ASSERT_EQ(driver->modeCount(), 1);
    EXPECT_EQ(driver->modes()[0].name, "No size");
    std::unique_ptr<Output> out;
    ASSERT_EQ(driver->open(&out), Status::ok);
    FrameBufferInfo fb;
    EXPECT_EQ(out->frameBuffer(&fb), Status::noFrameBuffer);  // a mode of no size has no buffer
}
