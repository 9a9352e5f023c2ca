// The sheets' movie preview and its decoding threads, without a window (also under
// ThreadSanitizer): seeks far apart and back to back, each answered by the picture of its frame or
// replaced by the next, the widget gone while a picture is being decoded, and the sound played
// on a stepped stream from where the picture clock starts, at the preview's volume, dropped at a
// stop, a seek and another movie.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "MovieFixtures.h"
#include "MoviePreviewWidget.h"
#include "QtTestApplication.h"
#include "platform/audioout/PreviewStream.h"

namespace {

// A movie made once in the test folder from ffmpeg's arguments between the output's.
std::string madeMovie(const std::string& name, std::vector<std::string> arguments) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/sheets-media";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string made = folder + "/" + name;
    if (QFileInfo::exists(QString::fromStdString(made))) return made;
    // Made by a spawned ffmpeg, not QProcess: after a QProcess child, ThreadSanitizer loses
    // the order between the movie's descriptor opened here and its reads on the decoder
    // (a race reported on the descriptor, though the request hands it over under the lock).
    const std::string partial = folder + "/." + std::to_string(::getpid()) + "." + name;
    arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    arguments.push_back(partial);
    platform::movie::testing::runProgram(arguments);
    std::filesystem::rename(partial, made);
    return made;
}

// 25 fps, 2 s; frame n has the grey level 16 + 4 n.
std::string stampedMovie() {
    static const std::string path =
        madeMovie("pal.mov", {"-f", "lavfi", "-i", "nullsrc=s=64x48:r=25:d=2,format=gray,geq=lum='16+4*N'", "-c:v",
                              "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"});
    return path;
}

// Sound level of the sounding movie at t seconds: 0.1 in its first half second, then 0.1 more
// every half second; the right channel has its negative.
double levelAt(double t) { return 0.1 * (1 + static_cast<int>(2 * t)); }
constexpr double kSoundSeconds = 2.0;

std::string soundingMovie() {
    static const std::string path = madeMovie(
        "sounding.mov", {"-f", "lavfi", "-i", "nullsrc=s=64x48:r=25:d=2,format=gray", "-f", "lavfi", "-i",
                         "aevalsrc=exprs=0.1*(1+floor(2*t))|-0.1*(1+floor(2*t)):s=48000:d=2", "-c:v", "rawvideo",
                         "-pix_fmt", "uyvy422", "-tag:v", "2vuy", "-c:a", "pcm_s16le"});
    return path;
}

using platform::audioout::PreviewStream;

// Waits until the preview has queued `frames` frames. No events run meanwhile: the picture
// clock's timer stays where it is, so the end of the movie never stops the play on a slow machine.
bool waitQueued(const PreviewStream& stream, std::uint64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream.queuedUntil() < stream.position() + frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return stream.queuedUntil() >= stream.position() + frames;
}

// Plays what the preview has queued, at least `frames` frames of it (waiting for them).
std::vector<float> playQueued(PreviewStream& stream, std::uint64_t frames) {
    EXPECT_TRUE(waitQueued(stream, frames));
    const auto n = static_cast<std::uint32_t>(std::max<std::uint64_t>(stream.queuedUntil(), stream.position()) -
                                              stream.position());
    std::vector<float> out(2 * static_cast<std::size_t>(n));
    stream.step(out.data(), n);
    return out;
}

std::vector<float> playSome(PreviewStream& stream, std::uint32_t frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    stream.step(out.data(), frames);
    return out;
}

int greyAtCentre(const QImage& picture) { return qGray(picture.pixel(picture.width() / 2, picture.height() / 2)); }

}  // namespace

TEST(MoviePreview, EachSeekEndsOnThePictureOfItsFrameAndTheLastOfABurstWins) {
    if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
    MoviePreviewWidget preview;
    preview.setMoviePath(QString::fromStdString(stampedMovie()));
    ASSERT_TRUE(preview.hasMovie());
    const std::int64_t scale = preview.timeScale();
    for (int frame : {40, 3, 25}) {
        SCOPED_TRACE(frame);
        const std::int64_t t = scale * frame / 25 + scale / 100;
        preview.setCurrentTime(t);
        ASSERT_TRUE(playouttest::runEventsUntil([&] { return preview.pictureTime() == t; }, 10));
        EXPECT_NEAR(greyAtCentre(preview.picture()), 16 + 4 * frame, 3);
    }
    // A burst: only the last time asked for is sure to be shown, and it is.
    for (int frame = 0; frame < 30; ++frame) preview.setCurrentTime(scale * frame / 25 + scale / 100);
    const std::int64_t last = scale * 29 / 25 + scale / 100;
    ASSERT_TRUE(playouttest::runEventsUntil([&] { return preview.pictureTime() == last; }, 10));
    EXPECT_NEAR(greyAtCentre(preview.picture()), 16 + 4 * 29, 3);
    EXPECT_EQ(preview.currentTime(), last);
}

// The extent of the picture's white disc: its width and its height in pixels.
std::pair<int, int> discExtent(const QImage& picture) {
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {right - left + 1, bottom - top + 1};
}

// A preview shows the picture's shape, pixel aspect included: a disc drawn round as the picture
// is shown (a PAL frame of 4:3 and of anamorphic 16:9, and a 16:9 frame of square pixels) is
// round in the preview, which is as wide against its height as the picture, whatever the
// preview's own shape (black shows around it).
TEST(MoviePreview, PicturesKeepTheirShapePixelAspectIncluded) {
    if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
    struct Case {
        const char* name;
        const char* size;
        const char* pixelAspect;  // of the movie's pixels
        double sar;
        double aspect;  // of the picture as shown
    };
    const Case cases[] = {
        {"pal-4x3.mov", "720x576", "16/15", 16.0 / 15.0, 4.0 / 3.0},
        {"pal-16x9.mov", "720x576", "64/45", 64.0 / 45.0, 16.0 / 9.0},
        {"square-16x9.mov", "640x360", "1/1", 1.0, 16.0 / 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A disc of a third of the picture's height, round in display space.
        const std::string disc = "nullsrc=s=" + std::string(c.size) + ":r=25:d=0.2,format=gray,geq=lum='if(lt(hypot((X-W/2)*" +
                                 std::to_string(c.sar) + ",Y-H/2),H/6),235,16)',setsar=" + c.pixelAspect;
        const std::string movie = madeMovie(c.name, {"-f", "lavfi", "-i", disc, "-c:v", "rawvideo", "-pix_fmt",
                                                     "uyvy422", "-tag:v", "2vuy"});
        for (const QSize area : {QSize(480, 200), QSize(320, 400)}) {
            MoviePreviewWidget preview;
            preview.resize(area);
            preview.setMoviePath(QString::fromStdString(movie));
            ASSERT_TRUE(preview.hasMovie());
            preview.setCurrentTime(0);
            ASSERT_TRUE(playouttest::runEventsUntil([&] { return !preview.picture().isNull(); }, 10));
            const QImage picture = preview.picture();
            EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), c.aspect, 0.02)
                << picture.width() << "x" << picture.height();
            const auto [width, height] = discExtent(picture);
            ASSERT_GT(height, 10);
            EXPECT_NEAR(static_cast<double>(width) / height, 1.0, 0.06) << width << "x" << height;
        }
    }
}

TEST(MoviePreview, TheWidgetGoesWhileAPictureIsBeingDecoded) {
    if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
    for (int i = 0; i < 5; ++i) {
        auto preview = std::make_unique<MoviePreviewWidget>();
        preview->setMoviePath(QString::fromStdString(stampedMovie()));
        preview->setCurrentTime(preview->timeScale() * i / 5);
        preview.reset();
    }
    // Nothing arrives for a widget that is gone.
    playouttest::runEventsUntil([] { return false; }, 0.1);
}

TEST(MoviePreviewSound, PlaysFromWhereThePictureStartsAtItsVolumeAndAStopDropsTheQueue) {
    if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
    MoviePreviewWidget preview;
    preview.setMoviePath(QString::fromStdString(soundingMovie()));
    ASSERT_TRUE(preview.hasMovie());
    const std::int64_t scale = preview.timeScale();
    struct Case {
        double seconds;
        float volume;
    } cases[] = {{0.49, 1.0f}, {1.2, 0.5f}, {0.0, 1.5f}, {1.9, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // A new stream for each play, as the default output's is.
        auto stream = std::shared_ptr<PreviewStream>(PreviewStream::openStepped());
        preview.setSoundStream(stream);
        preview.setVolume(c.volume);
        const auto start = static_cast<std::int64_t>(c.seconds * scale);
        preview.setCurrentTime(start);
        preview.play();
        const double from = static_cast<double>(start) / scale;
        const std::uint64_t wanted = std::min<std::uint64_t>(2400, static_cast<std::uint64_t>((kSoundSeconds - from) * 48000) - 48);
        const auto out = playQueued(*stream, wanted);
        ASSERT_GE(out.size(), 2 * wanted);
        for (std::size_t k = 0; k < wanted; ++k) {
            const double t = from + k / 48000.0;
            if (std::fabs(t * 2 - std::round(t * 2)) < 4 / 48000.0) continue;  // at a step of the level
            const double level = levelAt(t) * c.volume;
            ASSERT_NEAR(out[2 * k], level, 2e-3) << "frame " << k;
            ASSERT_NEAR(out[2 * k + 1], -level, 2e-3) << "frame " << k;
        }
        // Stopped with sound queued: none of it plays.
        ASSERT_TRUE(waitQueued(*stream, 480));
        preview.stop();
        for (float v : playSome(*stream, 2400)) ASSERT_EQ(v, 0.0f);
    }
}

TEST(MoviePreviewSound, ASeekWhilePlayingOrAnotherMovieDropsTheOldSound) {
    if (QCoreApplication::instance() == nullptr) playouttest::application<QApplication>();
    MoviePreviewWidget preview;
    auto stream = std::shared_ptr<PreviewStream>(PreviewStream::openStepped());
    preview.setSoundStream(stream);
    preview.setMoviePath(QString::fromStdString(soundingMovie()));
    const std::int64_t scale = preview.timeScale();
    preview.play();
    auto out = playQueued(*stream, 1200);
    ASSERT_NEAR(out[0], levelAt(0), 2e-3);
    // To 1.6 s: what the old start queued is dropped (silence), then the new sound plays on.
    preview.setCurrentTime(scale * 16 / 10);
    const double newLevel = levelAt(1.6);
    std::size_t silent = 0, heard = 0;
    while (heard < 4800) {
        out = playQueued(*stream, 480);
        ASSERT_FALSE(out.empty());
        for (std::size_t k = 0; k < out.size(); k += 2) {
            if (heard == 0 && out[k] == 0.0f) {
                ++silent;
                continue;
            }
            ASSERT_NEAR(out[k], newLevel, 2e-3) << "frame " << heard << " after " << silent << " silent";
            ++heard;
        }
    }
    EXPECT_LE(silent, PreviewStream::kCapacityFrames);
    // Another movie: nothing queued plays.
    ASSERT_TRUE(waitQueued(*stream, 480));
    preview.setMoviePath(QString::fromStdString(stampedMovie()));
    for (float v : playSome(*stream, 2400)) ASSERT_EQ(v, 0.0f);
}
