// The clip under an engine-like thread: what the next-clip and clip-released callbacks read, the
// resuming flag they clear and the lock count they move, while the main thread edits the clip.
#include "ClipTestKit.h"

#include <atomic>
#include <thread>

namespace cliptest {
namespace {

TEST_F(ClipTest, EngineThreadReadsWhileTheMainThreadEdits) {
    // A small movie whose check fills the elementary media descriptions that the engine reads.
    const fs::path movie = folder / "News" / "tone.mov";
    fs::create_directories(movie.parent_path());
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:v mjpeg -c:a pcm_s16le "
                             "-f mov '" + movie.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    setPreference("Path Prefix", folder.string());
    setPreference("Logos Folder Path", "/Logos");
    const auto clip = newClip();
    auto first = std::make_shared<FakeDocument>();
    auto second = std::make_shared<FakeDocument>();
    clip->setDocument(first);

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    constexpr int kRounds = 1000;
    std::thread engine([&] {
        // Each round hands the clip to three tracks and releases it from them, as a pull does.
        while (!done.load()) {
            clip->incrementLockedCount();
            clip->incrementLockedCount();
            clip->incrementLockedCount();
            std::size_t sum = 0;
            sum += static_cast<std::size_t>(clip->path().size() + clip->filename().size() + clip->logoPath().size());
            double in = clip->inPoint() + (clip->isResuming() ? clip->startOffset() : 0.0);
            if (clip->isResuming()) clip->setIsResuming(false);
            sum += static_cast<std::size_t>(in + clip->outPoint() + clip->volume());
            sum += static_cast<std::size_t>(clip->reverseFieldOrder()) + static_cast<std::size_t>(clip->playbackMode());
            sum += static_cast<std::size_t>(clip->horizontalPosition() + clip->verticalPosition() +
                                            clip->horizontalSize() + clip->verticalSize());
            sum += clip->document() != nullptr;
            sum += clip->elementaryVideoSampleDescriptionAsHandle().has_value();
            sum += static_cast<std::size_t>(clip->elementaryAudioFilePathAtIndex(1).size());
            sum += clip->elementaryAudioSampleDescriptionAtIndexAsHandle(1).has_value();
            sum += static_cast<std::size_t>(clip->elementaryVideoFilePath().size());
            sum += clip->isValid() + clip->isOffline();
            clip->decrementLockedCount();
            clip->decrementLockedCount();
            clip->decrementLockedCount();
            reads.fetch_add(sum > 0 ? 1 : 1);
        }
    });

    for (int i = 0; i < kRounds; ++i) {
        clip->setFilename(QStringLiteral("clip %1.mov").arg(i));
        if (i % 50 == 0) {
            // A full check of the movie: the elementary descriptions are emptied and filled again.
            clip->setFilename(QString());
            clip->setPath(QString::fromStdString(movie.string()));
            clip->initializeClip(true, true);
        } else {
            plist::Dictionary stored;
            stored.set("File Path", QStringLiteral("/News/gone %1.mov").arg(i).toStdString());
            clip->loadSettingsFromDict(stored);
        }
        clip->setOverlayLogoPath(QStringLiteral("/Logos/logo %1.png").arg(i));
        clip->setShouldOverlayLogo(i % 2 == 0);
        clip->setInPoint(i * 0.5);
        clip->setOutPoint(i + 10.0);
        clip->setStartOffset(i * 0.1);
        clip->setIsResuming(true);
        clip->setVolume(i % 3 * 0.5);
        clip->setReverseFieldOrder(i % 2 == 1);
        clip->setPlaybackMode(i % 5);
        clip->setHorizontalPosition(i);
        clip->setVerticalPosition(-i);
        clip->setHorizontalSize(720 + i);
        clip->setVerticalSize(576 + i);
        clip->setIsOffline(i % 7 == 0);
        clip->setDocument(i % 2 ? first : second);
        (void)clip->isLocked();
    }
    while (reads.load() < 100) std::this_thread::yield();
    done.store(true);
    engine.join();
    EXPECT_EQ(clip->lockedCount(), 0);
    // The last full check saw the movie's media in the movie's own file.
    clip->setPath(QString::fromStdString(movie.string()));
    clip->initializeClip(true, true);
    EXPECT_EQ(clip->elementaryVideoFilePath().toStdString(), fs::canonical(movie).string());
    EXPECT_TRUE(clip->elementaryVideoSampleDescriptionAsHandle().has_value());
    EXPECT_FALSE(clip->isLocked());
}

}  // namespace
}  // namespace cliptest
