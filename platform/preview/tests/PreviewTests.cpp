// "Preview Window": frames handed over from an output thread reach the window's picture, the
// output thread never waits for the main thread, and the device is listed like any card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "CVideoPlayer.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/preview/LatestFrame.h"
#include "platform/preview/PreviewOutput.h"
#include "platform/preview/PreviewWindow.h"
#include "platform/videoout/VideoOut.h"

namespace vo = platform::videoout;
using platform::preview::LatestFrame;
using platform::preview::PreviewWindow;

// Allocations made by a thread that asked for them to be counted (the output thread's calls).
namespace {
thread_local bool tCountAllocations = false;
std::atomic<int> gCountedAllocations{0};
void* allocate(std::size_t size) {
    if (tCountAllocations) gCountedAllocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A frame of one mode filled by a function of the pixel position, in the mode's pixel format.
struct TestFrame {
    std::vector<std::uint8_t> bytes;
    vo::Surface surface;
};

// Left half one colour, right half another; rows padded past the width (the padding is garbage
// the device must not show).
TestFrame splitFrame(const vo::DisplayMode& m, std::uint32_t leftArgb, std::uint32_t rightArgb,
                     std::uint8_t leftY, std::uint8_t leftCb, std::uint8_t leftCr, std::uint8_t rightY,
                     std::uint8_t rightCb, std::uint8_t rightCr) {
    TestFrame f;
    const std::uint32_t pf = m.framePixelFormat();
    const int bpp = vo::bytesPerPixel(pf);
    const int rowBytes = m.width * bpp + 64;
    f.bytes.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(m.height), 0xEE);
    for (int y = 0; y < m.height; ++y) {
        std::uint8_t* row = f.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
        for (int x = 0; x < m.width; ++x) {
            const bool left = x < m.width / 2;
            if (pf == vo::kPixelARGB) {
                const std::uint32_t c = left ? leftArgb : rightArgb;
                std::uint8_t* p = row + x * 4;
                p[0] = static_cast<std::uint8_t>(c >> 24);
                p[1] = static_cast<std::uint8_t>(c >> 16);
                p[2] = static_cast<std::uint8_t>(c >> 8);
                p[3] = static_cast<std::uint8_t>(c);
            } else {
                std::uint8_t* pair = row + (x & ~1) * 2;
                pair[0] = left ? leftCb : rightCb;
                pair[2] = left ? leftCr : rightCr;
                pair[(x & 1) ? 3 : 1] = left ? leftY : rightY;
            }
        }
    }
    f.surface = {f.bytes.data(), rowBytes, pf, m.width, m.height};
    return f;
}

int modeNumber(const vo::Driver& driver, const std::string& name) {
    for (int i = 0; i < driver.modeCount(); ++i)
        if (driver.modes()[static_cast<std::size_t>(i)].name == name) return i + 1;
    return 0;
}

bool near(QRgb c, int r, int g, int b, int tolerance = 3) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

// Spins the main thread's event loop until the condition holds (bounded, so a fault fails).
template <typename Condition>
bool waitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

}  // namespace

// Frames given from an output thread reach the window: each pixel format, a standard- and a
// high-definition mode (their own colour matrices), the picture shown in the picture's shape.
TEST(PreviewWindow, FramesFromTheOutputThreadReachTheWindow) {
    struct Case {
        const char* mode;
        QRgb left, right;  // expected
    };
    // Y'CbCr of pure red (left) and pure blue (right) in each matrix, and the ARGB originals.
    const Case cases[] = {
        {"PAL 576i50 YUV 4:2:2", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"1080i50 YUV 4:2:2", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"720p50 ARGB", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"NTSC 486i59.94 ARGB", qRgb(255, 0, 0), qRgb(0, 0, 255)},
    };
    const std::shared_ptr<vo::Driver> driver = platform::preview::makePreviewOutputDriver();
    EXPECT_EQ(driver->identity().name, "Preview Window");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int number = modeNumber(*driver, c.mode);
        ASSERT_GT(number, 0);
        const vo::DisplayMode& m = driver->modes()[static_cast<std::size_t>(number - 1)];
        const bool hd = m.height >= 720;
        // Red and blue in video range: BT.601 or BT.709 as the standard has it.
        const TestFrame frame = hd ? splitFrame(m, 0xFFFF0000u, 0xFF0000FFu, 63, 102, 240, 32, 240, 118)
                                   : splitFrame(m, 0xFFFF0000u, 0xFF0000FFu, 81, 90, 240, 41, 240, 110);

        std::unique_ptr<vo::Output> out;
        ASSERT_EQ(driver->open(&out), vo::Status::ok);
        ASSERT_EQ(out->setDisplayMode(number), vo::Status::ok);
        ASSERT_EQ(out->begin(), vo::Status::ok);
        vo::FrameBufferInfo info;
        ASSERT_EQ(out->frameBuffer(&info), vo::Status::ok);
        EXPECT_EQ(info.pixelFormat, m.framePixelFormat());

        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::thread output([&] {
            while (!stop.load()) {
                if (out->transfer(frame.surface) != vo::Status::ok) refused.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Two frames of this session shown (the window may still show the previous session's).
        PreviewWindow* window = platform::preview::previewWindowOf(*driver);
        const std::uint64_t before = window != nullptr ? window->framesShown() : 0;
        const bool shown = waitFor([&] {
            window = platform::preview::previewWindowOf(*driver);
            return window != nullptr && window->sessionRunning() &&
                   window->windowTitle().contains(QString::fromLatin1(c.mode)) && window->framesShown() >= before + 2;
        });
        const auto stopOutput = [&] {
            stop = true;
            if (output.joinable()) output.join();
        };
        // Stops the output thread on every way out of this case, a failed assertion too.
        const std::unique_ptr<void, std::function<void(void*)>> joiner(&stop, [&](void*) { stopOutput(); });
        ASSERT_TRUE(shown);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->sessionRunning());
        EXPECT_TRUE(window->windowTitle().contains(QString::fromLatin1(c.mode)));

        const QImage image = window->shownImage();
        ASSERT_FALSE(image.isNull());
        // Scaled to the window with the picture's shape kept (4:3 for the standard-definition
        // frames): as wide or as high as the window.
        const double aspect = m.width == 720 ? 4.0 / 3.0 : static_cast<double>(m.width) / m.height;
        EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), aspect, 0.02);
        EXPECT_TRUE(image.width() == window->width() || image.height() == window->height())
            << image.width() << "x" << image.height() << " in " << window->width() << "x" << window->height();
        EXPECT_LE(image.width(), window->width());
        EXPECT_LE(image.height(), window->height());
        const int y = image.height() / 2;
        EXPECT_TRUE(near(image.pixel(image.width() / 4, y), qRed(c.left), qGreen(c.left), qBlue(c.left)))
            << std::hex << image.pixel(image.width() / 4, y);
        EXPECT_TRUE(near(image.pixel(image.width() * 3 / 4, y), qRed(c.right), qGreen(c.right), qBlue(c.right)))
            << std::hex << image.pixel(image.width() * 3 / 4, y);

        // A window of another size: the next frames are shown at its size, the shape kept.
        window->resize(400, 400);
        const int expectedHeight = static_cast<int>(400 / aspect + 0.5);
        const bool resized = waitFor([&] {
            const QImage now = window->shownImage();
            return now.width() == 400 && std::abs(now.height() - expectedHeight) <= 1;
        });
        stopOutput();
        EXPECT_TRUE(resized) << window->shownImage().width() << "x" << window->shownImage().height();
        EXPECT_EQ(refused.load(), 0);

        // The session's end keeps the last picture and closes the window (the output went to
        // another device); transfers are then refused.
        ASSERT_EQ(out->end(), vo::Status::ok);
        EXPECT_EQ(out->transfer(frame.surface), vo::Status::notBegun);
        ASSERT_TRUE(waitFor([&] { return !window->sessionRunning(); }));
        EXPECT_FALSE(window->shownImage().isNull());
        EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
    }
    // One window for every session of the device, kept open between them; closing it does not
    // quit the program.
    PreviewWindow* window = platform::preview::previewWindowOf(*driver);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
}

// The output rebuilt on the same device (a session ended and the next begun in one go, as a
// mode change does) keeps the window open; an end that no begin follows closes it.
TEST(PreviewWindow, StaysOpenAcrossARebuildAndClosesWhenTheOutputGoesElsewhere) {
    const std::shared_ptr<vo::Driver> driver = platform::preview::makePreviewOutputDriver();
    const int number = modeNumber(*driver, "PAL 576i50 YUV 4:2:2");
    ASSERT_GT(number, 0);
    std::unique_ptr<vo::Output> out;
    ASSERT_EQ(driver->open(&out), vo::Status::ok);
    ASSERT_EQ(out->setDisplayMode(number), vo::Status::ok);
    ASSERT_EQ(out->begin(), vo::Status::ok);
    ASSERT_TRUE(waitFor([&] {
        PreviewWindow* w = platform::preview::previewWindowOf(*driver);
        return w != nullptr && w->isVisible() && w->sessionRunning();
    }));
    PreviewWindow* window = platform::preview::previewWindowOf(*driver);
    ASSERT_EQ(out->end(), vo::Status::ok);
    ASSERT_EQ(out->begin(), vo::Status::ok);
    ASSERT_TRUE(waitFor([&] { return window->sessionRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(out->end(), vo::Status::ok);
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->sessionRunning());
}

// A frame of another size or format is refused and shows nothing.
TEST(PreviewWindow, RefusesFramesThatDoNotFitTheMode) {
    const std::shared_ptr<vo::Driver> driver = platform::preview::makePreviewOutputDriver();
    const int pal = modeNumber(*driver, "PAL 576i50 YUV 4:2:2");
    const int hd = modeNumber(*driver, "1080i50 ARGB");
    std::unique_ptr<vo::Output> out;
    ASSERT_EQ(driver->open(&out), vo::Status::ok);
    ASSERT_EQ(out->setDisplayMode(pal), vo::Status::ok);
    const TestFrame other = splitFrame(driver->modes()[static_cast<std::size_t>(hd - 1)], 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(out->transfer(other.surface), vo::Status::notBegun);
    ASSERT_EQ(out->begin(), vo::Status::ok);
    EXPECT_EQ(out->transfer(other.surface), vo::Status::badSurface);
    vo::Surface empty = other.surface;
    empty.pixels = nullptr;
    EXPECT_EQ(out->transfer(empty), vo::Status::badSurface);
    EXPECT_EQ(out->statistics().transfers, 0u);
    // The card is claimed by its session like any other.
    std::unique_ptr<vo::Output> second;
    ASSERT_EQ(driver->open(&second), vo::Status::ok);
    EXPECT_EQ(second->begin(), vo::Status::busy);
    EXPECT_EQ(out->setCaptionCallback([](void*, std::int64_t, vo::CaptionRecord*) {}, nullptr), vo::Status::refused);
    ASSERT_EQ(out->end(), vo::Status::ok);
    ASSERT_TRUE(waitFor([&] {
        PreviewWindow* w = platform::preview::previewWindowOf(*driver);
        return w != nullptr && !w->sessionRunning();
    }));
    EXPECT_EQ(platform::preview::previewWindowOf(*driver)->framesShown(), 0u);
}

// The output thread never waits on the main thread: with the main thread blocked (no event
// loop running), a long run of frames is taken, without an allocation; and while the reader
// holds a frame, the writer keeps publishing into the two other buffers, the reader's frame
// unchanged.
TEST(PreviewWindow, OutputThreadNeverWaitsForTheWindow) {
    const std::shared_ptr<vo::Driver> driver = platform::preview::makePreviewOutputDriver();
    const int number = modeNumber(*driver, "1080p25 ARGB");
    const vo::DisplayMode& m = driver->modes()[static_cast<std::size_t>(number - 1)];
    const TestFrame frame = splitFrame(m, 0xFF102030u, 0xFF405060u, 0, 0, 0, 0, 0, 0);
    std::unique_ptr<vo::Output> out;
    ASSERT_EQ(driver->open(&out), vo::Status::ok);
    ASSERT_EQ(out->setDisplayMode(number), vo::Status::ok);
    ASSERT_EQ(out->begin(), vo::Status::ok);
    // The window exists and polls.
    ASSERT_TRUE(waitFor([&] { return platform::preview::previewWindowOf(*driver) != nullptr; }));

    // The main thread now waits on the output thread and runs no events at all.
    constexpr int kFrames = 500;
    std::promise<int> done;
    std::future<int> result = done.get_future();
    int allocations = -1;
    std::atomic<int> taken{0};
    std::thread output([&] {
        int ok = 0;
        tCountAllocations = true;
        {
            // The count sees this thread's allocations.
            int* volatile probe = new int(1);
            delete probe;
        }
        const int probed = gCountedAllocations.load();
        if (probed == 0) ADD_FAILURE() << "allocations are not counted";
        const int before = probed;
        for (int i = 0; i < kFrames; ++i) {
            vo::ClockReading clock;
            out->readClock(&clock);
            ok += out->transfer(frame.surface) == vo::Status::ok ? 1 : 0;
            taken.store(i + 1, std::memory_order_relaxed);
        }
        allocations = gCountedAllocations.load() - before;
        tCountAllocations = false;
        done.set_value(ok);
    });
    // A thread that waited on the main thread would stop taking frames: it must go on taking
    // them until it is done, however slowly a loaded host runs it.
    bool finished = false;
    int seen = -1;
    for (int still = 0; !finished && still < 60;) {
        finished = result.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        const int now = taken.load(std::memory_order_relaxed);
        still = now == seen ? still + 1 : 0;
        seen = now;
    }
    if (!finished) {
        ADD_FAILURE() << "the output thread took no frame for a minute, at frame " << seen << " of " << kFrames;
        std::abort();  // it waits on this thread: joining it would hang the test
    }
    output.join();
    EXPECT_EQ(result.get(), kFrames);
    EXPECT_EQ(allocations, 0);  // nor does it allocate
    EXPECT_EQ(out->statistics().transfers, static_cast<std::uint64_t>(kFrames));
    ASSERT_EQ(out->end(), vo::Status::ok);

    // The exchange itself: the reader holds frame 1 while the writer publishes 2..50.
    LatestFrame exchange(m.width, m.height, m.framePixelFormat());
    EXPECT_EQ(exchange.takeLatest(), nullptr);
    ASSERT_TRUE(exchange.publish(frame.surface));
    const LatestFrame::Frame* held = exchange.takeLatest();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->sequence, 1u);
    EXPECT_EQ(exchange.takeLatest(), nullptr);  // nothing new
    const std::vector<std::uint8_t> heldBytes(held->pixels, held->pixels + static_cast<std::size_t>(held->rowBytes) * static_cast<std::size_t>(held->height));
    const TestFrame other = splitFrame(m, 0xFFFFFFFFu, 0xFF000000u, 0, 0, 0, 0, 0, 0);
    std::thread writer([&] {
        for (int i = 2; i <= 50; ++i) exchange.publish(other.surface);
    });
    writer.join();
    EXPECT_EQ(exchange.published(), 50u);
    EXPECT_TRUE(std::equal(heldBytes.begin(), heldBytes.end(), held->pixels));
    const LatestFrame::Frame* latest = exchange.takeLatest();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->sequence, 50u);
    EXPECT_EQ(latest->pixels[1], 0xFF);                  // other's left half: white
    EXPECT_EQ(latest->pixels[(m.width - 1) * 4 + 1], 0);  // right half: black
}

// Writer and reader at full speed on two threads: every frame the reader takes is whole (one
// frame's bytes throughout) and the sequence only goes forward.
TEST(PreviewWindow, TakenFramesAreWholeUnderContention) {
    vo::DisplayMode m;
    m.width = 64;
    m.height = 32;
    m.pixelType = vo::kPixelARGB;
    std::vector<TestFrame> frames;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t c = 0xFF000000u | (k * 0x404040u);
        frames.push_back(splitFrame(m, c, c, 0, 0, 0, 0, 0, 0));
    }
    LatestFrame exchange(m.width, m.height, vo::kPixelARGB);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::size_t i = 0; !stop.load(); ++i) exchange.publish(frames[i % frames.size()].surface);
    });
    std::uint64_t last = 0;
    int taken = 0, torn = 0, backwards = 0;
    while (taken < 2000) {
        const LatestFrame::Frame* f = exchange.takeLatest();
        if (f == nullptr) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        if (f->sequence <= last) ++backwards;
        last = f->sequence;
        const std::uint8_t first = f->pixels[1];
        for (int i = 0; i < f->width * f->height; ++i)
            if (f->pixels[static_cast<std::size_t>(i) * 4 + 1] != first) {
                ++torn;
                break;
            }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
}

// Registered with the output devices, "Preview Window" is offered like any card: for every
// standard in both pixel formats, with the same modes as "Virtual Output".
TEST(PreviewWindow, ListedForEveryStandardInBothPixelFormats) {
    ASSERT_EQ(platform::preview::registerPreviewOutput(), vo::Status::ok);
    ASSERT_EQ(platform::preview::registerPreviewOutput(), vo::Status::ok);  // once only
    int previews = 0;
    for (std::size_t i = 0; i < vo::Registry::shared().count(); ++i)
        previews += vo::Registry::shared().driverAt(i)->identity().name == "Preview Window" ? 1 : 0;
    EXPECT_EQ(previews, 1);

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    platform::defaults::Defaults defaults(QStringLiteral("com.plenwickmedia.PreviewTests"));
    platform::alerts::RecordingPresenter alerts;
    playout::CVideoPlayer lister(true, true, {playout::RealEngineApi::instance(), {}, defaults, alerts, {}});
    for (const int alpha : {0, 1}) {
        SCOPED_TRACE(alpha);
        const QStringList standards = lister.videoStandardsWithAlphaChannel(alpha);
        EXPECT_EQ(standards.size(), 21);
        for (const QString& standard : standards) {
            SCOPED_TRACE(standard.toStdString());
            const QStringList outputs = lister.videoOutputsForVideoStandard(standard, alpha);
            EXPECT_TRUE(outputs.contains(QStringLiteral("Preview Window")));
            const QStringList modes = lister.videoOutputModesForVideoOutput(QStringLiteral("Preview Window"), standard, alpha);
            EXPECT_FALSE(modes.isEmpty());
            EXPECT_EQ(modes, lister.videoOutputModesForVideoOutput(QStringLiteral("Virtual Output"), standard, alpha));
        }
    }
}
