// The preferences window over the real playout controller on the virtual devices: an output
// chosen while stopped is built at once (and the open playlist's transport follows it), a change
// while playing waits until playback stops. Read back with ffprobe.
#include "TestProgramHome.h"
#include "CCorvaneApplication.h"
#include "CPreferencesController.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "EndToEndFixture.h"
#include "PlaylistFile.h"
#include "PlayoutPreferences.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using app_test::kVideo;

using app_test::runUntil;

} // namespace

TEST(PreferencesPlayout, TheChosenOutputIsBuiltWhenStoppedAndTheTransportFollowsIt)
{
    // An exclusive lock shared with other processes that use the same file; flock() blocks until
    // the holder lets go. O_CLOEXEC keeps ffprobe, started further down, from inheriting the
    // descriptor, since an inherited copy would keep the lock held after the close here.
    const int lockFd = ::open(CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);
    const std::string folder = e2e::Folder("PreferencesPlayout");
    app_test::usePlayoutFolders(folder);
    {
        // The inner scope ends this Defaults object before the application starts, and
        // synchronize() has put the values on disk by then.
        platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
        profile.set("Video Standard Name", "SD 50Hz (PAL)");
        profile.set("Video Output", "Virtual Output");
        profile.set("Audio Output", "WAV File Output");
        // Keeps an untitled document from opening at launch, so that the playlist is the only
        // document when the count of 1 is checked.
        profile.set("Should Open Untitled File", false);
        profile.set("Preferences Initialized", true);
        profile.set("VideoBuffer", 5.0);
        profile.set("As Run Logs Folder Path", folder + "/logs");
        ASSERT_TRUE(profile.synchronize());
    }
    const std::string clip = e2e::MakeClip(folder, 0, 25, 500);
    ASSERT_FALSE(clip.empty());
    const QString playlistPath = QString::fromStdString(folder + "/Evening.vpls");
    {
        // The services hold plain pointers to these two locals. They are declared first and so
        // destroyed last, which keeps the pointers valid for as long as services exists.
        platform::defaults::Defaults defaults(QString::fromUtf8(kVideo.identifier));
        platform::alerts::RecordingPresenter alerts;
        auto services = std::make_shared<playout::ClipServices>();
        services->defaults = &defaults;
        services->alerts = &alerts;
        services->diagnostic = [](const QString&) {};
        QString error;
        ASSERT_TRUE(playout::writePlaylistFileForClips(playlistPath, {QString::fromStdString(clip)}, services, &error))
            << error.toStdString();
    }

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication::Services services;
    services.presenter = &alerts;
    // Delayed work is dropped, so nothing the application schedules through this hook can open a
    // window or change the output in the middle of the test.
    services.callAfter = [](double, std::function<void()>) {};
    services.makePreferencesWindow = [](CCorvaneApplication& application) -> std::shared_ptr<PreferencesWindowService> {
        return std::make_shared<PlayoutPreferencesWindow>(application);
    };
    {
        // The application lives in this inner scope so that it is torn down completely before the
        // recording is looked for. The alerts presenter is declared outside because the
        // application uses it by pointer until then.
        CCorvaneApplication corvane(kVideo, {}, services);
        corvane.finishLaunching();
        ASSERT_NE(corvane.videoPlayer(), nullptr);
        // A playlist opened while there is no output: its transport is off.
        corvane.videoPlayer()->endVideoOutput();
        ASSERT_FALSE(corvane.videoPlayer()->hasVideoDevice());
        corvane.documentController().openDocument(playlistPath);
        ASSERT_EQ(corvane.documentController().documents().size(), 1);
        auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
        ASSERT_NE(document, nullptr);
        auto* window = dynamic_cast<CVideoPlaylistWindow*>(document->view());
        ASSERT_NE(window, nullptr);
        // The starting point for the later check: had the button been enabled already, finding it
        // enabled after the output is built would prove nothing.
        EXPECT_FALSE(window->playButton->isEnabled());

        auto& preferences = dynamic_cast<PlayoutPreferencesWindow&>(corvane.preferencesWindow());
        preferences.editPreferences();
        PreferencesPresenter& presenter = preferences.controller()->presenter();
        // Opening the window rebuilt the output for the stored standard.
        ASSERT_TRUE(corvane.videoPlayer()->hasVideoDevice());
        // The playlist opened without a device plays now.
        EXPECT_TRUE(document->buttonsEnabled());
        EXPECT_TRUE(window->playButton->isEnabled());
        // No recording may exist yet, so the one found at the end must come from the output chosen
        // below.
        EXPECT_TRUE(e2e::Recording(folder + "/recordings", ".mov").empty());

        // The presenter takes a position in the popup, not a name. indexOf() gives -1 for a name
        // that is not offered, and the assertion stops the test before that reaches the presenter,
        // printing the outputs that were offered.
        const int movieOutput = static_cast<int>(presenter.videoOutputs.items.indexOf(QStringLiteral("Movie File Output")));
        ASSERT_GE(movieOutput, 0) << presenter.videoOutputs.items.join(QLatin1Char(',')).toStdString();
        presenter.videoOutputPopupButtonChanged(movieOutput);
        EXPECT_EQ(corvane.defaults().string(QStringLiteral("Video Output")), QStringLiteral("Movie File Output"));
        ASSERT_TRUE(corvane.videoPlayer()->hasVideoDevice());

        QTest::mouseClick(window->playButton, Qt::LeftButton);
        ASSERT_EQ(document->status(), playout::kDocumentPlaying);
        // Waiting for the position to move past 0.2 shows that playback is really advancing, where
        // the status alone would only show that it was asked to play.
        ASSERT_TRUE(runUntil([&] { return document->itemPosition() > 0.2; }, 20));
        // While playing, another mode is stored but the output stays as built.
        const void* graph = corvane.videoPlayer()->graph().gOSMovie;
        presenter.videoOutputModePopupButtonChanged(presenter.videoOutputModes.items.size() - 1);
        EXPECT_EQ(corvane.videoPlayer()->graph().gOSMovie, graph);
        // No stop is requested; the document has to reach the stopped state by itself once the
        // clip has played out.
        ASSERT_TRUE(runUntil([&] { return document->status() == playout::kDocumentStopped; }, 30));
        corvane.willTerminate();
    }

    const std::string recording = e2e::Recording(folder + "/recordings", ".mov");
    ASSERT_FALSE(recording.empty());
    QProcess ffprobe;
    // These options print one bare codec type per stream: csv=p=0 leaves out the section name, so
    // a video stream gives the line "video" and not "stream,video".
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                              QStringLiteral("stream=codec_type"), QStringLiteral("-of"),
                                              QStringLiteral("csv=p=0"), QString::fromStdString(recording)});
    ASSERT_TRUE(ffprobe.waitForFinished(30000));
    EXPECT_EQ(ffprobe.exitCode(), 0);
    EXPECT_TRUE(ffprobe.readAllStandardOutput().contains("video"));
    // The folder survives a failed run, or one with E2E_KEEP set to any value, so that the
    // recording can be examined.
    if (!::testing::Test::HasFailure() && std::getenv("E2E_KEEP") == nullptr)
        QDir(QString::fromStdString(folder)).removeRecursively();
    // Closing the descriptor releases the lock, and comes after the folder is removed so that the
    // next holder does not start during the clean-up.
    if (lockFd >= 0)
        ::close(lockFd);
}

// A stored card that is missing is never replaced behind the user's back: the first launch says
// so and opens the preferences window, which stores nothing by being opened and closed; the
// next launch says so again.
TEST(PreferencesPlayout, AMissingCardIsToldAtEveryLaunchAndTheWindowDoesNotReplaceIt)
{
    const int lockFd = ::open(CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);
    const std::string folder = e2e::Folder("PreferencesMissingCard");
    app_test::usePlayoutFolders(folder);
    const QString missing = QStringLiteral("Blackmagic Video Output");
    {
        platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
        profile.set("Video Standard Name", "SD 50Hz (PAL)");
        profile.set("Video Output", missing.toStdString());
        profile.set("Video Output Mode", "SD 50Hz (PAL) - 8 Bit");
        profile.set("Audio Output", "Virtual Audio Output");
        profile.set("Should Open Untitled File", false);
        profile.set("Preferences Initialized", true);
        profile.set("As Run Logs Folder Path", folder + "/logs");
        ASSERT_TRUE(profile.synchronize());
    }
    // Both rounds use the one profile written above. The second starts from whatever the first
    // left behind, so a card replaced silently in round 0 would show in round 1 as a missing alert
    // or a changed name.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        platform::alerts::RecordingPresenter alerts;
        // Collects the delayed calls so that the test can run them by hand without waiting. The
        // hook captures this vector by reference, so it is declared before the application and
        // outlives it.
        std::vector<std::function<void()>> later;
        CCorvaneApplication::Services services;
        services.presenter = &alerts;
        services.callAfter = [&later](double, std::function<void()> f) { later.push_back(std::move(f)); };
        services.makePreferencesWindow = [](CCorvaneApplication& application) -> std::shared_ptr<PreferencesWindowService> {
            return std::make_shared<PlayoutPreferencesWindow>(application);
        };
        CCorvaneApplication corvane(kVideo, {}, services);
        corvane.finishLaunching();
        ASSERT_EQ(alerts.alerts().size(), 1u);
        EXPECT_EQ(alerts.alerts().front().title, QStringLiteral("Hardware Configuration Changed"));
        // The window opens 2 s later, shows the outputs offered, and is closed untouched.
        for (auto& f : later)
            if (f)
                f();
        auto& preferences = dynamic_cast<PlayoutPreferencesWindow&>(corvane.preferencesWindow());
        // editPreferences() is not called here, so a controller exists only if the collected calls
        // opened the window.
        ASSERT_NE(preferences.controller(), nullptr);
        PreferencesPresenter& presenter = preferences.controller()->presenter();
        EXPECT_FALSE(presenter.videoOutputs.items.contains(missing));
        // An empty list would also pass the check above; this one makes sure that outputs were
        // really offered in place of the missing card.
        EXPECT_FALSE(presenter.videoOutputs.items.isEmpty());
        preferences.controller()->close();
        EXPECT_TRUE(corvane.defaults().boolean(QStringLiteral("Preferences Initialized")));
        EXPECT_EQ(corvane.defaults().string(QStringLiteral("Video Output")), missing);
        EXPECT_EQ(corvane.defaults().string(QStringLiteral("Video Output Mode")), QStringLiteral("SD 50Hz (PAL) - 8 Bit"));
        corvane.willTerminate();
    }
    if (!::testing::Test::HasFailure() && std::getenv("E2E_KEEP") == nullptr)
        QDir(QString::fromStdString(folder)).removeRecursively();
    if (lockFd >= 0)
        ::close(lockFd);
}
