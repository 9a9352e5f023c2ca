// The sheets' movie preview and its decoding thread, without a window (also under
// ThreadSanitizer): seeks far apart and back to back, each answered by the picture of its frame or
// replaced by the next, and the widget gone while a picture is being decoded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <filesystem>

#include "MovieFixtures.h"
#include "MoviePreviewWidget.h"
#include "QtTestApplication.h"

namespace {

// 25 fps, 2 s; frame n has the grey level 16 + 4 n.
std::string stampedMovie() {
    static const std::string path = [] {
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        const std::string folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/sheets-media";
        QDir().mkpath(QString::fromStdString(folder));
        const std::string made = folder + "/pal.mov";
        if (QFileInfo::exists(QString::fromStdString(made))) return made;
        // Made by a spawned ffmpeg, not QProcess: after a QProcess child, ThreadSanitizer loses
        // the order between the movie's descriptor opened here and its reads on the decoder
        // (a race reported on the descriptor, though the request hands it over under the lock).
        const std::string partial = folder + "/.pal." + std::to_string(::getpid()) + ".mov";
        platform::movie::testing::runProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "nullsrc=s=64x48:r=25:d=2,format=gray,geq=lum='16+4*N'", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
             "-tag:v", "2vuy", partial});
        std::filesystem::rename(partial, made);
        return made;
    }();
    return path;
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
