// Start by timecode, end to end: the reader-box simulator on a pty drives the timecode source, whose
// time the playlist document's auto-start reads; the clips play on the real engine onto "Movie File
// Output", and the frames on air are read back with ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <thread>

#include "AsRunLog.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "DocumentFixture.h"
#include "EndToEndFixture.h"
#include "PlayoutCallbacks.h"
#include "QtTestApplication.h"
#include "ReaderBoxSimulator.h"
#include "SimulatedPort.h"
#include "TimecodeSource.h"
#include "TimecodeTimeOfDaySource.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/document/DocumentController.h"
#include "platform/notify/NotificationCenter.h"

using namespace playout;

namespace {

class StartByTimecode : public ::testing::Test {
protected:
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        // One playout on the engine at a time: the output threads keep real time.
        lockFd = ::open(CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        defaults = std::make_unique<platform::defaults::Defaults>("com.example.timecode-start-tests",
                                                                  QString::fromStdString(folder + "/prefs.plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("Generate Logs", false);
        set("VideoBuffer", 5.0);
        set("Default Clip End Behaviour", 0);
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
                &timeOfDay,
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

    CPlaylistItemPtr clipOf(const std::string& path, double startTimeCode) {
        auto c = CPlaylistItem::create(clipServices);
        c->setPath(QString::fromStdString(path));
        c->setStartTimeCode(startTimeCode);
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
    documenttest::RecordingMIDI midi;
    TimecodeSource source;
    TimecodeTimeOfDaySource timeOfDay{source};
};

}  // namespace

TEST_F(StartByTimecode, TheReaderBoxReachingEachStartTimeCodePutsItsClipOnAir) {
    // The first clip starts from rest, which can hold the main thread for longer than a second on a
    // loaded host (the auto-start then rightly sees a jump of the source and restarts that clip at the
    // offset into it); it has three seconds before the next one. The second and third start by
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
    ReaderBoxSimulator box(port, 10, 0, 0, 0);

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
