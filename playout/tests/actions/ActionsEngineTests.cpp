// Timed actions of a clip played by a playlist document through the program's engine callbacks,
// the playout controller and the real engine onto "Movie File Output", with the actions manager as
// the document's action runner and executables of a test folder as its actions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
#include <QFile>

#include "AsRunLog.h"
#include "CActionsManager.h"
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

class ActionsOnTheEngine : public ::testing::Test {
protected:
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        // One playout at a time, also beside the controller's and the document's own.
        lockFd = ::open(CORVANE_TEST_BINARY_DIR "/controller-playout.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        defaults = std::make_unique<platform::defaults::Defaults>("com.example.actions-engine-tests",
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
        QDir().mkpath(QString::fromStdString(folder + "/Actions"));

        preferences = std::make_unique<DefaultsAsRunPreferences>(*defaults);
        asRun = std::make_unique<AsRunLog>(*preferences);
        notifications = std::make_unique<platform::notify::NotificationCenter>();
        actions = std::make_unique<CActionsManager>(QString::fromStdString(folder + "/Actions"),
                                                    [this](const QString& line) { log.push_back(line.toStdString()); });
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
        actions.reset();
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
                actions.get(),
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

    // An action of the test folder that appends its argument and a line feed to "<name>.runs".
    void action(const std::string& name, const std::string& extra = "") {
        const std::string path = folder + "/Actions/" + name + ".sh";
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder + "/" + name + ".runs'\n" + extra).c_str());
        f.close();
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    std::string runsOf(const std::string& name) const {
        QFile f(QString::fromStdString(folder + "/" + name + ".runs"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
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
    std::unique_ptr<CActionsManager> actions;
    Strings log;
    std::unique_ptr<CVideoPlayer> player;
    std::shared_ptr<ClipServices> clipServices;
    std::unique_ptr<platform::document::DocumentController> documents;
    documenttest::RecordingView view;
    documenttest::SettableTimecode timecode;
    documenttest::RecordingMIDI midi;
};

platform::plist::Value timedAction(const char* name, double time, const char* parameter) {
    platform::plist::Dictionary a;
    a.set("Action Name", name);
    a.set("Action Time", time);
    a.set("Action Parameter", parameter);
    return platform::plist::Value(std::move(a));
}

}  // namespace

TEST_F(ActionsOnTheEngine, AClipOnAirRunsEachActionOnceWithItsParameterWhileASlowOneKeepsNothingWaiting) {
    set("Log_actions_in_as_run_logs", true);
    action("Station ID");
    action("Lower Third");
    // Still running when the clip has ended: the playout must not wait for it.
    action("Slow", "sleep 30\n");
    actions->loadActions();
    ASSERT_EQ(actions->actionsArray().size(), 3u);

    const std::string movie = e2e::MakeClip(folder, 0, 50, 500);
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(player->beginVideoOutputWithAudioTracks(1));
    CVideoPlaylistDocument& d = open("Actions");
    CPlaylistItemPtr clip = CPlaylistItem::create(clipServices);
    clip->setPath(QString::fromStdString(movie));
    ASSERT_TRUE(clip->isValid() && !clip->isOffline());
    clip->setActions({timedAction("Slow", 0.2, "slow"), timedAction("Station ID", 0.5, "ID; $(id) 'one'"),
                      timedAction("Not Loaded", 0.7, "x"), timedAction("Lower Third", 1.0, "-n Grüße")});
    d.setPlaylistArray({clip});
    d.startPlayback(0, 0, false, false);
    ASSERT_EQ(d.status(), kDocumentPlaying);
    ASSERT_TRUE(RunUntil([&] { return d.status() == kDocumentStopped && player->status() == 0; }, 60))
        << "the playlist never ended";
    player->endVideoOutput();
    EXPECT_TRUE(alerts.alerts().empty());

    ASSERT_TRUE(RunUntil([&] { return !runsOf("Lower Third").empty(); }, 30));
    EXPECT_EQ(runsOf("Station ID"), "ID; $(id) 'one'\n");
    EXPECT_EQ(runsOf("Lower Third"), "-n Grüße\n");
    EXPECT_EQ(runsOf("Slow"), "slow\n");
    EXPECT_EQ(actions->processes().runningCount(), 1) << "the slow action ends after the playlist";

    const Strings messages = asRunMessages();
    Strings lines;
    for (const std::string& m : messages)
        if (m.find("ACTION|") != std::string::npos) lines.push_back(m.substr(m.find("ACTION|")));
    EXPECT_EQ(lines, (Strings{"ACTION|Slow|slow", "ACTION|Station ID|ID; $(id) 'one'", "ACTION|Not Loaded|x",
                              "ACTION|Lower Third|-n Grüße"}))
        << ::testing::PrintToString(messages);

    // Every frame of the clip went to air once, in order, while the slow action ran.
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder, ".mov"));
    const long start = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(start, 0);
    ASSERT_LE(static_cast<size_t>(start + 50), stamps.size());
    for (int f = 0; f < 50; ++f)
        EXPECT_TRUE((stamps[static_cast<size_t>(start + f)] == e2e::Stamp{0, f}))
            << "slot " << start + f << ": clip " << stamps[static_cast<size_t>(start + f)].clip << " frame "
            << stamps[static_cast<size_t>(start + f)].frame;
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.find("Slow") != std::string::npos; }))
        << ::testing::PrintToString(log);
}
