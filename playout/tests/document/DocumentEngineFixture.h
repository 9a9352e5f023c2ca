// The real-engine fixture of a playlist document: the program's engine callbacks, the playout
// controller and the real engine onto "Movie File Output" and "WAV File Output", the preferences in
// a folder of the test's own, and the document controller opening playlist documents on them.
// A test suite derives from it and adds what is its own (an action runner, a time-of-day source,
// a scheduler...) through the hooks below.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "AsRunLog.h"
#include "AsRunLogLines.h"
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

// The lock every playout on the engine takes (the playout tests' own folder unless the target
// names it).
#ifndef CORVANE_PLAYOUT_LOCK
#define CORVANE_PLAYOUT_LOCK CORVANE_TEST_BINARY_DIR "/controller-playout.lock"
#endif

namespace documenttest {

class DocumentEngineFixture : public ::testing::Test {
protected:
    // `preferencesIdentifier` names the test's preferences; `generateLogs` turns the as-run logs on
    // (and makes their folder).
    explicit DocumentEngineFixture(std::string preferencesIdentifier, bool generateLogs = true)
        : preferencesIdentifier_(std::move(preferencesIdentifier)), generateLogs_(generateLogs) {}

    void SetUp() override {
        using namespace playout;
        // (a test program with windows has made its application object already)
        if (QCoreApplication::instance() == nullptr) playouttest::application<QCoreApplication>();
        // One playout at a time beside the other playouts on the engine: the output threads keep real time.
        // The test runner may queue a test with other playouts (CORVANE_PLAYOUT_LOCK_FILE).
        const char* lockFile = std::getenv("CORVANE_PLAYOUT_LOCK_FILE");
        lockFd = ::open(lockFile != nullptr ? lockFile : CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
        defaults = std::make_unique<platform::defaults::Defaults>(QString::fromStdString(preferencesIdentifier_),
                                                                  QString::fromStdString(folder + "/prefs.plist"));
        set("Video Standard Name", "SD 50Hz (PAL)");
        set("Video Output", "Movie File Output");
        set("Audio Output", "WAV File Output");
        set("As Run Logs Folder Path", folder + "/Logs");
        set("Generate Logs", generateLogs_);
        set("VideoBuffer", 5.0);
        set("Default Clip End Behaviour", 0);
        if (generateLogs_) QDir().mkpath(QString::fromStdString(folder + "/Logs"));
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
        releaseBeforeDocuments();
        documents.reset();
        if (playout::gVideoPlayer == player.get()) playout::gVideoPlayer = nullptr;
        player.reset();
        releaseAfterPlayer();
        if (!HasFailure() && std::getenv("E2E_KEEP") == nullptr) e2e::Run("rm -rf '" + folder + "'");
        if (lockFd >= 0) ::close(lockFd);
    }

    // The documents' action runner and time-of-day source (the recording ones unless overridden).
    virtual playout::ActionRunner* actionRunner() { return &actions; }
    virtual playout::TimeOfDaySource* timecodeSource() { return &timecode; }
    // What the suite made on the documents, released before they close; what it made beside the
    // player, released after it.
    virtual void releaseBeforeDocuments() {}
    virtual void releaseAfterPlayer() {}

    void set(const char* key, platform::plist::Value value) { defaults->set(QString::fromLatin1(key), std::move(value)); }

    playout::CVideoPlaylistDocument::Services services() {
        return {*player,
                *defaults,
                *asRun,
                *notifications,
                alerts,
                QString::fromStdString(folder + "/cache"),
                timecodeSource(),
                actionRunner(),
                &midi,
                [] { return 25.0; },
                {},
                [](const QString&) {},
                [this](playout::CVideoPlaylistDocument* d) { documents->closeDocument(d); }};
    }

    QString playlistPath(const std::string& name) const { return QString::fromStdString(folder + "/" + name + ".vpls"); }

    // A new empty playlist document on `name`.vpls, its window loaded (null when it did not open).
    playout::CVideoPlaylistDocument* openDocument(const std::string& name) {
        const QString path = playlistPath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist version=\"1.0\"><dict/></plist>\n");
        f.close();
        auto* d = dynamic_cast<playout::CVideoPlaylistDocument*>(documents->openDocument(path));
        EXPECT_NE(d, nullptr);
        if (d != nullptr) d->windowControllerDidLoadNib(&view);
        return d;
    }
    playout::CVideoPlaylistDocument& open(const std::string& name) { return *openDocument(name); }

    // A clip of the movie at `path`, checked as a clip added from a file is.
    playout::CPlaylistItemPtr clipOf(const std::string& path) {
        auto c = playout::CPlaylistItem::create(clipServices);
        c->setPath(QString::fromStdString(path));
        return c;
    }

    // Runs the event loop (and with it the controller's timer) until `done` or `seconds` pass
    // (seconds of the output's clock, which a suite may slow: e2e::ClockScale).
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        return playouttest::runEventsUntil(done, e2e::WallSeconds(seconds));
    }

    // The as-run log (yesterday's and today's files): the fields after the time and the clip's columns of each line, joined by '|'.
    Strings asRunMessages() const {
        Strings out;
        for (const QString& line : playouttest::asRunLogLines(QString::fromStdString(folder + "/Logs")))
            out.push_back(line.split(u'\t').mid(4).join(u'|').toStdString());
        return out;
    }

    // The movie file names of the clips started since as-run message `from`, in order.
    Strings clipStarts(size_t from) const {
        Strings names;
        const Strings messages = asRunMessages();
        for (size_t i = from; i < messages.size(); ++i)
            if (const size_t at = messages[i].find("|CLIP START|"); at != std::string::npos)
                names.push_back(messages[i].substr(at + 12, messages[i].find('|', at + 12) - at - 12));
        return names;
    }

    int lockFd = -1;
    std::string folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::unique_ptr<playout::DefaultsAsRunPreferences> preferences;
    std::unique_ptr<playout::AsRunLog> asRun;
    std::unique_ptr<platform::notify::NotificationCenter> notifications;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<playout::CVideoPlayer> player;
    std::shared_ptr<playout::ClipServices> clipServices;
    std::unique_ptr<platform::document::DocumentController> documents;
    RecordingView view;
    RecordingActions actions;
    SettableTimecode timecode;
    RecordingMIDI midi;

private:
    std::string preferencesIdentifier_;
    bool generateLogs_;
};

}  // namespace documenttest
