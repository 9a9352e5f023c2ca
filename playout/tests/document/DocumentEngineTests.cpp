// A playlist document played through the program's engine callbacks, the playout controller and
// the real engine onto "Movie File Output" and "WAV File Output", with clips made and read back by
// the engine's end-to-end clip maker and stamp reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "DocumentFixture.h"
#include "EndToEndFixture.h"
#include "PlayoutCallbacks.h"
#include "QtTestApplication.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/document/DocumentController.h"
#include "platform/notify/NotificationCenter.h"

using namespace playout;
using documenttest::Strings;

namespace {

class DocumentOnTheEngine : public ::testing::Test {
protected:
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        // One playout at a time, also beside the controller's own: the output threads keep real time.
        lockFd = ::open(CORVANE_TEST_BINARY_DIR "/controller-playout.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        defaults = std::make_unique<platform::defaults::Defaults>("com.example.document-engine-tests",
                                                                  QString::fromStdString(folder + "/prefs.plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("Generate Logs", true);
        set("VideoBuffer", 5.0);
        set("Default Clip End Behaviour", 0);
        QDir().mkpath(QString::fromStdString(folder + "/Logs"));
        QDir().mkpath(QString::fromStdString(folder + "/cache"));

        preferences = std::make_unique<DefaultsAsRunPreferences>(*defaults);
        asRun = std::make_unique<AsRunLog>(*preferences);
        notifications = std::make_unique<platform::notify::NotificationCenter>();
        player = std::make_unique<CVideoPlayer>(
            false, true, CVideoPlayer::Services{RealEngineApi::instance(), playoutEngineCallbacks(), *defaults, alerts, {}});
        gVideoPlayer = player.get();
        const QStringList modes = player->videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 0);
        ASSERT_FALSE(modes.isEmpty());
        set("Video Output Mode", modes.first().toStdString());

        clipServices = std::make_shared<ClipServices>();
        clipServices->defaults = defaults.get();
        clipServices->alerts = &alerts;
        clipServices->newItemUniqueIndex = [this] { return player->newItemUniqueIndex(); };
        clipServices->diagnostic = [](const QString&) {};

        documents = std::make_unique<platform::document::DocumentController>(alerts);
        documents->registerType({QStringLiteral("VideoPlaylistDocument"), {QStringLiteral("vpls")}, [this] {
                                     return std::make_unique<CVideoPlaylistDocument>(services());
                                 }});
    }
    void TearDown() override {
        documents.reset();
        if (gVideoPlayer == player.get()) gVideoPlayer = nullptr;
        player.reset();
        if (!HasFailure() && std::getenv("E2E_KEEP") == nullptr) e2e::Run("rm -rf '" + folder + "'");
        if (lockFd >= 0) ::close(lockFd);
    }

    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    CVideoPlaylistDocument::Services services() {
        return {*player,
                *defaults,
                *asRun,
                *notifications,
                alerts,
                QString::fromStdString(folder + "/cache"),
                &timecode,
                &actions,
                &midi,
                [] { return 25.0; },
                {},
                [](const QString&) {},
                [this](CVideoPlaylistDocument* d) { documents->closeDocument(d); }};
    }

    CVideoPlaylistDocument& open(const std::string& name) {
        const QString path = QString::fromStdString(folder + "/" + name + ".vpls");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist version=\"1.0\"><dict/></plist>\n");
        f.close();
        auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
        EXPECT_NE(d, nullptr);
        d->windowControllerDidLoadNib(&view);
        return *d;
    }

    // A clip of the movie at `path`, checked as a clip added from a file is.
    CPlaylistItemPtr clipOf(const std::string& path) {
        auto c = CPlaylistItem::create(clipServices);
        c->setPath(QString::fromStdString(path));
        return c;
    }

    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    Strings asRunMessages() const {
        QFile f(AsRunLog::logFilePath(QString::fromStdString(folder + "/Logs"), std::time(nullptr)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        Strings out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            out.push_back(fields.mid(4).join(u'|').toStdString());
        }
        return out;
    }

    int lockFd = -1;
    std::string folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::unique_ptr<DefaultsAsRunPreferences> preferences;
    std::unique_ptr<AsRunLog> asRun;
    std::unique_ptr<platform::notify::NotificationCenter> notifications;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<CVideoPlayer> player;
    std::shared_ptr<ClipServices> clipServices;
    std::unique_ptr<platform::document::DocumentController> documents;
    documenttest::RecordingView view;
    documenttest::RecordingActions actions;
    documenttest::SettableTimecode timecode;
    documenttest::RecordingMIDI midi;
};

}  // namespace

TEST_F(DocumentOnTheEngine, TwoChainedClipsPlayInOrderWithNothingLostOrRepeatedAtTheJunction) {
    const std::string a = e2e::MakeClip(folder, 0, 40, 500), b = e2e::MakeClip(folder, 1, 30, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& d = open("Chained");
    const CPlaylistItemPtr first = clipOf(a), second = clipOf(b);
    ASSERT_TRUE(first->isValid() && !first->isOffline());
    ASSERT_TRUE(second->isValid() && !second->isOffline());
    d.setPlaylistArray({first, second});
    d.setChain(true);
    d.startPlayback(0, 0, false, false);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 60))
        << "the playlist never ended";
    EXPECT_TRUE(alerts.alerts().empty());

    // Both clips went to air, each once, in order.
    const Strings messages = asRunMessages();
    const auto starts = std::count_if(messages.begin(), messages.end(),
                                      [](const std::string& m) { return m.find("|CLIP START|") != std::string::npos; });
    EXPECT_EQ(starts, 2) << ::testing::PrintToString(messages);

    player->endVideoOutput();
    EXPECT_EQ(first->lockedCount(), 0);
    EXPECT_EQ(second->lockedCount(), 0);
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long junction = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GT(junction, 0) << "the second clip never went to air";
    // From the first frame of the first clip to the last of the second, every frame once.
    const long start = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(start, 0);
    ASSERT_LE(static_cast<size_t>(junction + 30), stamps.size());
    std::vector<e2e::Stamp> aired(stamps.begin() + start, stamps.begin() + junction + 30);
    std::vector<e2e::Stamp> expected;
    for (int f = 0; f < 40; ++f) expected.push_back({0, f});
    for (int f = 0; f < 30; ++f) expected.push_back({1, f});
    ASSERT_EQ(aired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(aired[i] == expected[i]) << "slot " << i << ": clip " << aired[i].clip << " frame " << aired[i].frame
                                             << ", expected clip " << expected[i].clip << " frame "
                                             << expected[i].frame;
}
