// "Preview Window" as the programs use it: the playout controller on the real engine plays a
// stamped clip (the engine's end-to-end clip maker) to it, and the window shows the clip's frames
// in order, read back from the window's picture by their stamps.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "CVideoPlayer.h"
#include "EndToEndFixture.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/preview/PreviewOutput.h"
#include "platform/preview/PreviewWindow.h"

namespace {

// The stamp of the picture (clip and frame number as a row of blocks at the top), read at the
// centre of each block wherever the window scaled it to; -1 when the row is no stamp.
int StampOf(const QImage& image) {
    if (image.isNull()) return -1;
    int value = 0;
    for (int bit = 0; bit < e2e::kBits; ++bit) {
        const int x = (bit * e2e::kBlock + e2e::kBlock / 2) * image.width() / e2e::kWidth;
        const int y = (e2e::kStampRows / 2) * image.height() / e2e::kHeight;
        if (qGray(image.pixel(x, y)) > 128) value |= 1 << bit;
    }
    return value;
}

}  // namespace

TEST(PreviewWindowOnTheEngine, APlayedClipsFramesReachTheWindowInOrder) {
    ASSERT_EQ(platform::preview::registerPreviewOutput(), platform::videoout::Status::ok);
    const std::string folder = e2e::Folder("preview");
    setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
    platform::defaults::Defaults defaults(QStringLiteral("com.example.preview-engine-tests"),
                                          QString::fromStdString(folder + "/prefs.plist"));
    const auto set = [&](const char* key, platform::plist::Value value) {
        defaults.set(QString::fromLatin1(key), std::move(value));
    };
    set("Video Standard Name", std::string("SD 50Hz (PAL)"));
    set("Video Output", std::string("Preview Window"));
    set("Audio Output", std::string("WAV File Output"));
    ASSERT_TRUE(e2e::Run("mkdir -p '" + folder + "/Logs'"));
    set("As Run Logs Folder Path", folder + "/Logs");
    set("VideoBuffer", 5.0);
    platform::alerts::RecordingPresenter alerts;
    playouttest::RecordingDocument document;
    playout::CVideoPlayer player(false, true,
                                 {playout::RealEngineApi::instance(), playouttest::startingClipCallbacks(), defaults,
                                  alerts, {}});
    const QStringList modes = player.videoOutputModesForVideoOutput("Preview Window", "SD 50Hz (PAL)", 0);
    ASSERT_FALSE(modes.isEmpty());
    set("Video Output Mode", modes.first().toStdString());

    // Six seconds: the window takes the latest frame when the main thread gets to it, which on a
    // host whose every core is taken (the race detector's build beside others) was once a second.
    constexpr int kFrames = 150;
    const std::string path = e2e::MakeClip(folder, 0, kFrames, 500);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(player.beginVideoOutputWithAudioTracks(1));
    auto clip = std::make_shared<playouttest::StandInClip>("first", path, 0.0, kFrames / 25.0);
    clip->owner = &document;
    ASSERT_TRUE(player.startPlayingItem(clip, false, false));

    // Every picture the window shows while the clip plays, by its frame number.
    std::vector<int> frames;
    std::uint64_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player.status() != playout::kVideoPlayerStatusStopped && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto driver = platform::videoout::Registry::shared().findByName("Preview Window");
        platform::preview::PreviewWindow* window = driver ? platform::preview::previewWindowOf(*driver) : nullptr;
        if (window == nullptr || window->framesShown() == seen) continue;
        seen = window->framesShown();
        const int stamp = StampOf(window->shownImage());
        if (stamp >= 512 && stamp < 512 + kFrames) frames.push_back(stamp - 512);  // clip 0's frames
    }
    EXPECT_EQ(player.status(), playout::kVideoPlayerStatusStopped) << "the clip never ended";
    EXPECT_TRUE(alerts.alerts().empty());
    player.endVideoOutput();

    // The latest frame each time the window looked: the clip's frames, forward only, from its
    // start to its end (how many in between depends on how often this loaded host let it look).
    ASSERT_GE(frames.size(), 3u);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_LT(frames.front(), kFrames / 2);
    EXPECT_GE(frames.back(), kFrames / 2);
    if (!HasFailure()) e2e::Run("rm -rf '" + folder + "'");
}
