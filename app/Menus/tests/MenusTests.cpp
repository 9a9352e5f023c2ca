// The application's menus, keys and support hooks: the application over fakes of the parts that
// live elsewhere, in a temporary home, with the alerts recorded; the keys through QTest with a
// recording set of commands.
#include "ApplicationKeyFilter.h"
#include "ApplicationMenus.h"
#include "CCorvaneApplication.h"
#include "CVideoPlaylistWindow.h"
#include "PlayoutLaunch.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include "TestProgramHome.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using app_test::kVideo;
using app_test::TemporaryHome;


class FakeLists : public OutputDeviceLists {
public:
    QStringList videoStandardsWithAlphaChannel(int32_t) override { return {"SD 50Hz (PAL)"}; }
    QStringList videoOutputsForVideoStandard(const QString&, int32_t) override { return {"Movie File Output"}; }
    QStringList videoOutputModesForVideoOutput(const QString&, const QString&, int32_t) override
    {
        return {"Blackmagic PAL - 8 Bit"};
    }
    QStringList audioOutputsArray() override { return {"Blackmagic Audio"}; }
};

class RecordingScheduler : public SchedulerService {
public:
    std::vector<std::string> calls;
    bool enabled = false;
    void readSchedule() override { calls.push_back("read"); }
    void showScheduleMenuItemPushed() override { calls.push_back("show"); }
    void enableDisableButtonPushed() override
    {
        calls.push_back("enable/disable");
        enabled = !enabled;
    }
    QString enableDisableMenuTitle() const override
    {
        return enabled ? QStringLiteral("Disable Schedule") : QStringLiteral("Enable Schedule");
    }
};

class RecordingPreferences : public PreferencesWindowService {
public:
    int shown = 0;
    void showPreferences() override { ++shown; }
};

struct MenusFixture {
    TemporaryHome home;
    platform::alerts::RecordingPresenter alerts;
    FakeLists lists;
    std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
    std::shared_ptr<RecordingPreferences> preferences = std::make_shared<RecordingPreferences>();
    QStringList chosen;
    std::vector<QUrl> opened;
    QString manualFolder = home.filePath(QStringLiteral("manual"));

    CCorvaneApplication::Services services()
    {
        CCorvaneApplication::Services s;
        s.presenter = &alerts;
        s.probes.builtFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.runtimeFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.processorCount = [] { return 8; };
        s.callAfter = [](double, std::function<void()>) {};
        s.later.scheduler = scheduler;
        s.later.preferencesWindow = preferences;
        s.deviceLists = &lists;
        s.menus.chooseTextPlaylists = [this](const QString&) { return chosen; };
        s.menus.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        s.menus.manualFolders = {manualFolder};
        return s;
    }
    MenusFixture()
    {
        platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
        profile.set(QStringLiteral("Should Open Untitled File"), false);
        profile.synchronize();
    }
};

CVideoPlaylistWindow* windowOf(platform::document::Document* document)
{
    auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(document);
    return playlist ? dynamic_cast<CVideoPlaylistWindow*>(playlist->view()) : nullptr;
}

} // namespace

TEST(ApplicationMenus, EnablingFollowsTheCurrentDocumentAndActionsReachTheLastActive)
{
    MenusFixture f;
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    ApplicationMenus& menus = *corvane.menus();
    std::vector<std::pair<std::string, playout::CVideoPlaylistDocument*>> calls;
    auto record = [&calls](const char* name) {
        return [&calls, name](playout::CVideoPlaylistDocument& d) { calls.emplace_back(name, &d); };
    };
    menus.setPlaylistCommands({record("add"), record("offline"), record("randomize"), record("missing"),
                               record("drawer")});
    using A = ApplicationMenus::Action;

    // No document: the three that need one are off; the schedule's are on.
    EXPECT_EQ(menus.currentDocument(), nullptr);
    for (A a : {A::ExportPlaylistAsMovie, A::CheckForMissingClips, A::AddClip})
        EXPECT_FALSE(menus.action(a)->isEnabled()) << static_cast<int>(a);
    for (A a : {A::ShowSchedule, A::ReadSchedule, A::EnableDisableSchedule, A::ExportPlaylistAsText, A::NewVideoPlaylist})
        EXPECT_TRUE(menus.action(a)->isEnabled()) << static_cast<int>(a);
    // Sent without a document, nothing happens.
    for (A a : {A::AddClip, A::AddOfflineClip, A::RandomizePlaylist, A::CheckForMissingClips, A::ToggleDrawer})
        menus.action(a)->trigger();
    EXPECT_TRUE(calls.empty());
    // The main window carries the menus (the quit item last of the first menu).
    ASSERT_NE(corvane.mainWindow()->menuBar(), nullptr);
    EXPECT_EQ(corvane.mainWindow()->menuBar()->actions().size(), 4);

    menus.action(A::NewVideoPlaylist)->trigger();
    menus.action(A::NewVideoPlaylist)->trigger();
    const auto documents = corvane.documentController().documents();
    ASSERT_EQ(documents.size(), 2);
    CVideoPlaylistWindow* first = windowOf(documents[0]);
    CVideoPlaylistWindow* second = windowOf(documents[1]);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->findChild<QMenuBar*>(), nullptr);

    // Activating a playlist window makes its document current.
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    EXPECT_EQ(menus.currentDocument(), &first->document());
    for (A a : {A::ExportPlaylistAsMovie, A::CheckForMissingClips, A::AddClip})
        EXPECT_TRUE(menus.action(a)->isEnabled());
    menus.windowActivated(second);
    // Another window of ours leaves the current document.
    menus.windowActivated(corvane.mainWindow());
    menus.action(A::AddClip)->trigger();
    menus.action(A::ToggleDrawer)->trigger();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("add"), &second->document()));
    EXPECT_EQ(calls[1], std::make_pair(std::string("drawer"), &second->document()));

    // The schedule's items and the preferences reach their parts; the item is retitled.
    menus.action(A::ShowSchedule)->trigger();
    menus.action(A::ReadSchedule)->trigger();
    menus.action(A::EnableDisableSchedule)->trigger();
    EXPECT_EQ(f.scheduler->calls, (std::vector<std::string>{"show", "read", "enable/disable"}));
    EXPECT_EQ(menus.action(A::EnableDisableSchedule)->text(), QStringLiteral("Disable Schedule"));
    menus.action(A::EditPreferences)->trigger();
    EXPECT_EQ(f.preferences->shown, 1);

    // Its document closed, the current document is none again.
    corvane.documentController().closeDocument(&second->document());
    EXPECT_EQ(menus.currentDocument(), nullptr);
    EXPECT_FALSE(menus.action(A::AddClip)->isEnabled());
    corvane.willTerminate();
}

TEST(ApplicationMenus, ImportOpensEachChosenTextPlaylistInOrder)
{
    MenusFixture f;
    for (const char* name : {"b.txt", "a.text"}) {
        QFile file(f.home.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    f.chosen = {f.home.filePath(QStringLiteral("b.txt")), f.home.filePath(QStringLiteral("a.text"))};
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    std::vector<platform::document::Document*> opened;
    QObject::connect(&corvane.documentController(), &platform::document::DocumentController::documentsChanged,
                     [&] {
                         for (platform::document::Document* d : corvane.documentController().documents())
                             if (std::find(opened.begin(), opened.end(), d) == opened.end())
                                 opened.push_back(d);
                     });
    corvane.menus()->importASCIIPlaylist();
    // Both suffixes the panel offers open as text playlists.
    for (const auto& alert : f.alerts.alerts())
        EXPECT_FALSE(alert.title.contains(QStringLiteral("could not be opened"))) << alert.text.toStdString();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]->filePath(), f.chosen[0]) << opened[0]->displayName().toStdString();
    EXPECT_EQ(opened[1]->filePath(), f.chosen[1]) << opened[1]->displayName().toStdString();
    for (platform::document::Document* d : corvane.documentController().documents())
        EXPECT_EQ(d->fileType(), QStringLiteral("VideoPlaylistText"));
    // Cancelled: nothing opens.
    f.chosen.clear();
    corvane.menus()->importASCIIPlaylist();
    EXPECT_EQ(corvane.documentController().documents().size(), 2);
    corvane.willTerminate();
}

TEST(ApplicationMenus, AboutPanelAndHelp)
{
    MenusFixture f;
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    ApplicationMenus& menus = *corvane.menus();
    menus.orderFrontStandardAboutPanel();
    ASSERT_NE(menus.aboutPanel(), nullptr);
    EXPECT_TRUE(menus.aboutPanel()->isVisible());
    EXPECT_EQ(menus.aboutVersionField()->text(), QStringLiteral("version 0.1.0"));
    EXPECT_EQ(menus.aboutPanel()->windowTitle(), QStringLiteral("About Corvane Video"));

    // Without the manual nothing opens; with it, the desktop opens the file.
    menus.showHelp();
    EXPECT_TRUE(f.opened.empty());
    ASSERT_TRUE(QDir().mkpath(f.manualFolder));
    QFile manual(QDir(f.manualFolder).filePath(ApplicationMenus::kManualFileName));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    menus.action(ApplicationMenus::Action::Help)->trigger();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl::fromLocalFile(QFileInfo(manual).absoluteFilePath()));
    corvane.willTerminate();
}

TEST(ApplicationMenus, AboutPanelWithoutAVersion)
{
    MenusFixture f;
    constexpr platform::appbase::ProgramIdentity unversioned{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, ""};
    CCorvaneApplication corvane(unversioned, {}, f.services());
    corvane.finishLaunching();
    corvane.menus()->orderFrontStandardAboutPanel();
    EXPECT_EQ(corvane.menus()->aboutVersionField()->text(), QStringLiteral("version 0.0.0"));
    corvane.willTerminate();
}

TEST(SupportHooks, TheScheduleFileAndTheDaysEngineLog)
{
    MenusFixture f;
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.defaults().set(QStringLiteral("Schedule File Path"), "/srv/air/Schedule.txt");
    corvane.defaults().set(QStringLiteral("As Run Logs Folder Path"), "/srv/air/logs");
    EXPECT_EQ(corvane.supportFilePathsWithDate(QDate(2014, 3, 5)),
              (QStringList{"/srv/air/Schedule.txt", "/srv/air/logs/Kiro_LOG_2014-03-05.log"}));
    EXPECT_TRUE(corvane.showInvolvedPlaylistsView());
    EXPECT_FALSE(static_cast<PlenwickApplication&>(corvane).PlenwickApplication::showInvolvedPlaylistsView());
}

// ---- keys ----

namespace {

class RecordingKeys : public KeyCommands {
public:
    std::vector<std::string> calls;
    std::function<bool()> quit = [] { return true; };
    void toggleAlphaKey() override { calls.push_back("keyer"); }
    void toggleAudioSourceFromClip() override { calls.push_back("audio source"); }
    void togglePerformanceLogDecompress() override { calls.push_back("decompress"); }
    void togglePerformanceLogOutput() override { calls.push_back("output"); }
    void togglePerformanceLogProgress() override { calls.push_back("progress"); }
    void togglePerformanceLogRelease() override { calls.push_back("release"); }
    void togglePerformanceLogRead() override { calls.push_back("read"); }
    void logStatus() override { calls.push_back("status"); }
    void toggleDrawerOfCurrentDocument() override { calls.push_back("drawer"); }
    bool shouldTerminate() override
    {
        calls.push_back("asked");
        return quit();
    }
};

struct KeysFixture {
    RecordingKeys keys;
    ApplicationKeyFilter filter{keys};
    QWidget window;
    QAction* quit = new QAction(&window);
    int quits = 0;
    std::map<std::string, int> shortcuts;

    void shortcut(const char* name, QKeySequence sequence)
    {
        auto* action = new QAction(&window);
        action->setShortcut(sequence);
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [this, name] { ++shortcuts[name]; });
    }
    KeysFixture()
    {
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quits; });
        shortcut("ctrl+alt+x", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
        shortcut("ctrl+k", QKeySequence(Qt::CTRL | Qt::Key_K));
        shortcut("ctrl+i", QKeySequence(Qt::CTRL | Qt::Key_I));
        filter.install();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST(ApplicationKeys, TheTableTakesCtrlAltKeysInEitherCase)
{
    KeysFixture f;
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::keyClick(&f.window, Qt::Key_K, ctrlAlt);
    QTest::keyClick(&f.window, Qt::Key_K, ctrlAlt | Qt::ShiftModifier);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_D, Qt::Key_O, Qt::Key_P, Qt::Key_Q, Qt::Key_R, Qt::Key_S})
        QTest::keyClick(&f.window, key, ctrlAlt);
    EXPECT_EQ(f.keys.calls, (std::vector<std::string>{"keyer", "keyer", "audio source", "decompress", "output",
                                                      "progress", "release", "read", "status"}));
    // Ctrl+Alt+Q toggles a log and never quits; other keys go on to their shortcuts.
    EXPECT_EQ(f.quits, 0);
    QTest::keyClick(&f.window, Qt::Key_X, ctrlAlt);
    QTest::keyClick(&f.window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(f.shortcuts["ctrl+alt+x"], 1);
    EXPECT_EQ(f.shortcuts["ctrl+k"], 1);
    EXPECT_EQ(f.keys.calls.size(), 9u);
}

TEST(ApplicationKeys, CtrlITogglesTheDrawerOnce)
{
    KeysFixture f;
    QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(f.keys.calls, std::vector<std::string>{"drawer"});
    EXPECT_EQ(f.shortcuts["ctrl+i"], 0);
    QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.keys.calls, std::vector<std::string>{"drawer"});
}

// Ctrl+Q asks once; yes goes on to the Quit shortcut, no is swallowed. Asked as the application
// does: while playing with a document open, "No" keeps the program and "Stop Playback" quits.
TEST(ApplicationKeys, CtrlQAsksBeforeQuitting)
{
    KeysFixture f;
    platform::alerts::RecordingPresenter alerts;
    int status = 0;
    f.keys.quit = [&] { return quitConfirmed(status, true, alerts); };

    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.quits, 1);
    EXPECT_TRUE(alerts.alerts().empty());

    status = 2;
    alerts.answerNext(0);  // "No"
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.quits, 1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Warning!"));
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"No", "Stop Playback"}));

    alerts.answerNext(1);  // "Stop Playback"
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.quits, 2);
    EXPECT_EQ(alerts.alerts().size(), 2u);
    EXPECT_EQ(std::count(f.keys.calls.begin(), f.keys.calls.end(), "asked"), 3);
    // Shifted, it is not the quit key.
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(std::count(f.keys.calls.begin(), f.keys.calls.end(), "asked"), 3);
}

// The build writes the user manual beside the programs, where help looks for it first.
TEST(ApplicationMenus, TheManualIsBuiltBesideThePrograms)
{
    QFile manual(QStringLiteral(CORVANE_MANUAL_PDF));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    EXPECT_TRUE(manual.read(5).startsWith("%PDF-"));
    EXPECT_GT(manual.size(), 10000);
    EXPECT_EQ(QFileInfo(manual).fileName(), ApplicationMenus::kManualFileName);
}
