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
#include "platform/document/DocumentCommands.h"
#include "CCustomPlaylistTableView.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QWindow>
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


// Each list has one fixed entry whatever standard or output is asked for, so the application finds
// a device choice that depends on no installed hardware.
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

// Keeps the schedule calls in the order they arrive, so a test can compare the whole sequence at
// once. Only enable/disable changes state here.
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
        // The title names what the next push would do: it starts as "Enable Schedule" and reads
        // "Disable Schedule" after one push.
        return enabled ? QStringLiteral("Disable Schedule") : QStringLiteral("Enable Schedule");
    }
};

class RecordingPreferences : public PreferencesWindowService {
public:
    int shown = 0;
    void showPreferences() override { ++shown; }
};

// What the application is built over. The services hold pointers to `alerts` and `lists` and
// lambdas that capture this fixture, so it has to be declared before the application in each test
// and outlive it. `home` stands first because `manualFolder` is made from it during construction.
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
        // The built and the runtime library report the same version, so comparing the two finds no
        // difference.
        s.probes.builtFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.runtimeFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.processorCount = [] { return 8; };
        // Drops the function it is given: work the application puts off through this hook does not
        // run in these tests.
        s.callAfter = [](double, std::function<void()>) {};
        s.later.scheduler = scheduler;
        s.later.preferencesWindow = preferences;
        s.deviceLists = &lists;
        // Reads `chosen` when the panel would open, not when the services are made, so a test may
        // change the choice after the application exists. An empty list stands for a cancelled
        // panel.
        s.menus.chooseTextPlaylists = [this](const QString&) { return chosen; };
        // Reports success without starting anything on the desktop; the tests look at the recorded
        // URLs instead.
        s.menus.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        s.menus.manualFolders = {manualFolder};
        s.savePanel = [this](const platform::document::SavePanelRequest& request) {
            // The request is recorded before the answer is looked up, so a cancelled panel is
            // counted as well.
            panelRequests.push_back(request);
            if (panelAnswers.empty())
                return QString();
            const QString answer = panelAnswers.front();
            panelAnswers.pop_front();
            return answer;
        };
        return s;
    }
    // The save panel's answers in order (none left: cancelled), and what it was shown.
    std::deque<QString> panelAnswers;
    std::vector<platform::document::SavePanelRequest> panelRequests;
    MenusFixture()
    {
        // Written before any application exists, so that launching opens no untitled playlist and
        // a test starts with no document unless it names a file. The members are built before this
        // body runs, so `home` is already in place. Synchronizing writes the setting out for the
        // application, which has its own access to the profile.
        platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
        profile.set(QStringLiteral("Should Open Untitled File"), false);
        profile.synchronize();
    }
};

CVideoPlaylistWindow* windowOf(platform::document::Document* document)
{
    // Both casts pass null on, so a null document, a document of another class and a view that is
    // not a playlist window all give null.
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
    // Makes a command that notes its name and the address of the document it was given; the
    // address is what tells the two playlists below apart. The name is captured by value because
    // the inner lambda outlives this call.
    auto record = [&calls](const char* name) {
        return [&calls, name](playout::CVideoPlaylistDocument& d) { calls.emplace_back(name, &d); };
    };
    // Filled by position, in the order of the fields of PlaylistCommands. All the fields have the
    // same type, so reordering them there would still compile and give commands the wrong names
    // here.
    menus.setPlaylistCommands({record("add"), record("offline"), record("randomize"), record("missing"),
                               record("drawer")});
    using A = ApplicationMenus::Action;

    // No document: the three that need one are off; the schedule's are on.
    EXPECT_EQ(menus.currentDocument(), nullptr);
    for (A a : {A::ExportPlaylistAsMovie, A::CheckForMissingClips, A::AddClip})
        EXPECT_FALSE(menus.action(a)->isEnabled()) << static_cast<int>(a);
    // Exporting as text stays enabled without a document, unlike exporting as a movie, so enabling
    // alone does not tell whether an action has a playlist to work on.
    for (A a : {A::ShowSchedule, A::ReadSchedule, A::EnableDisableSchedule, A::ExportPlaylistAsText, A::NewVideoPlaylist})
        EXPECT_TRUE(menus.action(a)->isEnabled()) << static_cast<int>(a);
    // Sent without a document, nothing happens.
    for (A a : {A::AddClip, A::AddOfflineClip, A::RandomizePlaylist, A::CheckForMissingClips, A::ToggleDrawer})
        menus.action(a)->trigger();
    EXPECT_TRUE(calls.empty());
    // The main window carries the menus (the quit item last of the first menu).
    ASSERT_NE(corvane.mainWindow()->menuBar(), nullptr);
    EXPECT_EQ(corvane.mainWindow()->menuBar()->actions().size(), 4);

    // Two playlists are needed: with a single one, "the last active" could not be told from "the
    // only one".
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
    // The window system delivers activation later, through the event loop. Reading the current
    // document without this wait could still find the old one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    EXPECT_EQ(menus.currentDocument(), &first->document());
    for (A a : {A::ExportPlaylistAsMovie, A::CheckForMissingClips, A::AddClip})
        EXPECT_TRUE(menus.action(a)->isEnabled());
    // Told to the menus directly, with no real activation to wait for. The second playlist becomes
    // current here, and the main window reported next must not change that, so both commands below
    // have to arrive with the second document.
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
    // The trigger flipped the scheduler's flag to true, so the title has to be read again after
    // the action ran; a title taken only at launch would still say "Enable Schedule".
    EXPECT_EQ(menus.action(A::EnableDisableSchedule)->text(), QStringLiteral("Disable Schedule"));
    menus.action(A::EditPreferences)->trigger();
    EXPECT_EQ(f.preferences->shown, 1);

    // Its document closed, the current document is none again.
    corvane.documentController().closeDocument(&second->document());
    EXPECT_EQ(menus.currentDocument(), nullptr);
    EXPECT_FALSE(menus.action(A::AddClip)->isEnabled());
    // The application is wound down while the fixture's fakes still exist; each test that launches
    // one ends this way.
    corvane.willTerminate();
}

TEST(ApplicationMenus, ImportOpensEachChosenTextPlaylistInOrder)
{
    MenusFixture f;
    // The files stay empty, which is enough for them to open as lists. "b" comes before "a" so
    // that the chosen order differs from the alphabetical one, and the two suffixes differ so that
    // both are tried.
    for (const char* name : {"b.txt", "a.text"}) {
        QFile file(f.home.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    f.chosen = {f.home.filePath(QStringLiteral("b.txt")), f.home.filePath(QStringLiteral("a.text"))};
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    std::vector<platform::document::Document*> opened;
    // The signal only says that the set changed, so the handler goes through all the documents and
    // appends those not seen yet. `opened` thus holds them in order of appearance, each once,
    // however often the signal comes.
    QObject::connect(&corvane.documentController(), &platform::document::DocumentController::documentsChanged,
                     [&] {
                         for (platform::document::Document* d : corvane.documentController().documents())
                             if (std::find(opened.begin(), opened.end(), d) == opened.end())
                                 opened.push_back(d);
                     });
    // Runs the whole import before returning: the checks below follow at once, without waiting for
    // events.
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
    // The manual's folder has not been made yet, so this covers a missing folder as well as a
    // missing file. Nothing may reach the URL hook.
    EXPECT_TRUE(f.opened.empty());
    // Made after launch on purpose: help can find the file only if it looks again on each request
    // and does not keep the earlier result.
    ASSERT_TRUE(QDir().mkpath(f.manualFolder));
    QFile manual(QDir(f.manualFolder).filePath(ApplicationMenus::kManualFileName));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    menus.action(ApplicationMenus::Action::Help)->trigger();
    ASSERT_EQ(f.opened.size(), 1u);
    // The URL is built from the absolute path, so help has to hand over a full file URL and not
    // one relative to the working directory.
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
    // The application is not launched in this test: the support paths come from the settings as
    // they stand when asked, so setting the two keys is all they need.
    corvane.defaults().set(QStringLiteral("Schedule File Path"), "/srv/air/Schedule.txt");
    corvane.defaults().set(QStringLiteral("As Run Logs Folder Path"), "/srv/air/logs");
    // The schedule file comes first, exactly as set, then the log in the log folder. The date only
    // shapes the log's name, with month and day padded to two digits: 5 March 2014 ends in
    // 2014-03-05.
    EXPECT_EQ(corvane.supportFilePathsWithDate(QDate(2014, 3, 5)),
              (QStringList{"/srv/air/Schedule.txt", "/srv/air/logs/Kiro_LOG_2014-03-05.log"}));
    EXPECT_TRUE(corvane.showInvolvedPlaylistsView());
    // The qualified name calls the base class's own version and bypasses the override, which shows
    // that the two answers differ.
    EXPECT_FALSE(static_cast<PlenwickApplication&>(corvane).PlenwickApplication::showInvolvedPlaylistsView());
}

// ---- the playlist windows' File and Edit menus ----

namespace {

// A playlist file of offline clips (movies that are not there), as the program reads one.
QByteArray playlistOf(const QStringList& moviePaths)
{
    // Clip keys are numbered from 0 without gaps. Paths are escaped, so an ampersand or angle
    // bracket in one keeps the XML well formed. The path is inserted last, so a percent sign in it
    // is not taken for a placeholder.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (int i = 0; i < moviePaths.size(); ++i)
        xml += QStringLiteral("<key>Clip %1</key><dict><key>File Path</key><string>%2</string></dict>")
                   .arg(i)
                   .arg(moviePaths[i].toHtmlEscaped())
                   .toUtf8();
    return xml + "</dict></plist>\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when every byte was accepted. The file closes when `file` goes out of scope, so
    // the bytes are out before the caller reads them or starts an application on them.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which gives no bytes,
    // and shows up plainly in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What python3's plistlib reads from a playlist file: its "Loop" setting, then the "File Path" of
// each clip "Clip 0", "Clip 1"..., one a line.
QStringList plistlibRead(const QString& path)
{
    // Reads with a parser that shares no code with the program, so an error made alike in its
    // writing and reading would still show. It needs the "Document Settings" entry, which
    // playlistOf does not write, so it suits files the program has saved and not the hand-made
    // ones.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys\n"
                                 "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "print('Loop', d['Document Settings']['Loop'])\n"
                                 "i = 0\n"
                                 "while 'Clip %d' % i in d:\n"
                                 "    print(d['Clip %d' % i]['File Path']); i += 1\n"),
                  path});
    // A missing python3, a run over 30 seconds or a script error all come back as one entry with
    // the error output, so the caller's comparison fails and shows the reason.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(python.readAllStandardError())};
    // The output ends in a newline, which would leave an empty last entry; skipping empty parts
    // makes "Loop True" and two paths exactly three entries. The setting appears the way Python
    // prints a boolean, "True" or "False".
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The window's shown title (the edited mark in place).
QString shownTitle(QWidget* window) { return window->windowHandle() ? window->windowHandle()->title() : QString(); }

// The items of the window's menu, by title ("" for a separator).
QStringList menuItems(QWidget* window, const QString& menuTitle)
{
    // The title must match to the letter, including the ampersand that marks the access key:
    // "&File" and not "File". No match gives an empty list. The window must have a menu bar.
    QStringList items;
    for (QAction* menu : window->findChild<QMenuBar*>()->actions())
        if (menu->text() == menuTitle)
            for (QAction* item : menu->menu()->actions())
                items << item->text();
    return items;
}

// The playlist window in front and active, or null.
CVideoPlaylistWindow* activeWindowOf(platform::document::Document* document)
{
    CVideoPlaylistWindow* window = windowOf(document);
    if (window == nullptr)
        return nullptr;
    window->show();
    window->activateWindow();
    // Shortcuts are matched for the active window, so key clicks sent before it is active could
    // miss their items. Null covers both a document without a playlist window and an activation
    // that did not come in time.
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

} // namespace

// A new playlist is saved through the panel (its name proposed in the home folder, the extension
// added) into a file plistlib reads back with its clips; saved again to that file without the
// panel; Export as Text waits for the file. The title carries the edited mark until then.
TEST(PlaylistFileMenu, ANewPlaylistIsSavedThroughThePanelIntoAFilePlistlibReadsBack)
{
    MenusFixture f;
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    corvane.menus()->action(ApplicationMenus::Action::NewVideoPlaylist)->trigger();
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
    ASSERT_NE(document, nullptr);
    CVideoPlaylistWindow* window = activeWindowOf(document);
    ASSERT_NE(window, nullptr);
    // The whole menu is compared, so adding, moving or renaming an item has to be followed here.
    // The ampersands and the ellipsis character are part of the titles.
    EXPECT_EQ(menuItems(window, "&File"),
              (QStringList{"&New Playlist", "&Open…", "", "&Close", "&Save", "Save &As…", "&Revert to Saved", "",
                           "&Import Text Playlist…", "Export as &Movie…", "Export as &Text…", "", "&Preferences…", "",
                           "Quit Corvane Video"}));
    // The text after the tab in the Clear item is only shown in the key column; it does not set a
    // shortcut by itself.
    EXPECT_EQ(menuItems(window, "&Edit"), (QStringList{"Cu&t", "&Copy", "&Paste", "C&lear\tDel", "", "Select &All"}));

    const QStringList clips{f.home.filePath("News/a.mov"), f.home.filePath("News/b b.mov")};
    QString error;
    // Fills the open document from bytes, so it gains clips but no file: it is still untitled when
    // Save is pressed. One of the paths has a space in it, which must survive the trip through the
    // file.
    ASSERT_TRUE(document->readFromData(playlistOf(clips), &error)) << error.toStdString();
    QTest::mouseClick(window->loopCheckBox, Qt::LeftButton);
    ASSERT_TRUE(document->loop());
    EXPECT_EQ(shownTitle(window), "Untitled*");

    // Nothing to write the text list beside yet.
    f.alerts.clear();
    // The action is enabled but the document has no file yet, so it has to answer with an alert
    // and not pass in silence.
    corvane.menus()->action(ApplicationMenus::Action::ExportPlaylistAsText)->trigger();
    ASSERT_EQ(f.alerts.alerts().size(), 1u);
    EXPECT_EQ(f.alerts.alerts()[0].text, "Save the playlist first: its text list is written beside the playlist file.");

    // Queued before the key click, because the panel is asked while the key is being handled. The
    // answer has no extension: "Evening" must become "Evening.vpls" on disk.
    f.panelAnswers.push_back(f.home.filePath("Evening"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(f.panelRequests.size(), 1u);
    EXPECT_EQ(f.panelRequests[0].folder, QDir::homePath());
    EXPECT_EQ(f.panelRequests[0].proposedName, "Untitled.vpls");
    EXPECT_EQ(f.panelRequests[0].extension, "vpls");
    EXPECT_EQ(f.panelRequests[0].description, "Playlist");
    const QString saved = f.home.filePath("Evening.vpls");
    EXPECT_EQ(document->filePath(), saved);
    EXPECT_FALSE(document->isEdited());
    EXPECT_EQ(shownTitle(window), "Evening");
    // "Loop True" comes from the check box clicked above, which shows that the setting is written
    // along with the clips and that the clips keep their order.
    EXPECT_EQ(plistlibRead(saved), (QStringList{"Loop True", clips[0], clips[1]}));

    f.alerts.clear();
    corvane.menus()->action(ApplicationMenus::Action::ExportPlaylistAsText)->trigger();
    EXPECT_TRUE(f.alerts.alerts().empty());
    // The text list takes the playlist's folder and base name, so Evening.vpls gives Evening.txt.
    EXPECT_TRUE(QFileInfo::exists(f.home.filePath("Evening.txt")));

    // Edited again: Save writes the file it has, without the panel.
    QTest::mouseClick(window->loopCheckBox, Qt::LeftButton);
    EXPECT_EQ(shownTitle(window), "Evening*");
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    // Still the one request from the first save. The file then reads "Loop False", so the save did
    // write and was not merely skipped.
    EXPECT_EQ(f.panelRequests.size(), 1u);
    EXPECT_EQ(plistlibRead(saved), (QStringList{"Loop False", clips[0], clips[1]}));
    EXPECT_EQ(shownTitle(window), "Evening");
    corvane.willTerminate();
}

// Closing an edited playlist window (Ctrl+W) asks Save, Don't Save or Cancel: Save of a new
// playlist opens the panel and a cancelled panel keeps the window, as Cancel does.
TEST(PlaylistFileMenu, ClosingAnEditedPlaylistAsksAndEachAnswerDoesWhatItSays)
{
    struct Case {
        const char* name;
        bool untitled;
        // The position of the button in the alert: 0 is Save, 1 Don't Save, 2 Cancel.
        int answer;
        QString panel; // the panel's answer; empty: cancelled
        bool closed;
        // Whether the file at the path is expected to have changed; for a new playlist, whether it
        // is there at all.
        bool written;
    };
    const Case cases[] = {
        {"new, Save, a name chosen", true, 0, "Morning.vpls", true, true},
        {"new, Save, the panel cancelled", true, 0, "", false, false},
        {"saved before, Save", false, 0, "", true, true},
        {"Don't Save", false, 1, "", true, false},
        {"Cancel", false, 2, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenusFixture f;
        const QString path = f.home.filePath("Morning.vpls");
        ASSERT_TRUE(writeFile(path, playlistOf({"/News/a.mov", "/News/b.mov"})));
        // Taken in every case, before a new playlist's file is removed again. The name is then
        // free, so finding no file at the end proves that nothing was written.
        const QByteArray before = readFile(path);
        if (c.untitled) {
            ASSERT_TRUE(QFile::remove(path));
        }
        // A saved playlist is opened through the launch arguments, a new one through the menu
        // action after launch; both end up as the controller's current document.
        CCorvaneApplication corvane(kVideo, c.untitled ? QStringList{} : QStringList{path}, f.services());
        corvane.finishLaunching();
        if (c.untitled)
            corvane.menus()->newVideoPlaylistDocument();
        auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
        ASSERT_NE(document, nullptr);
        CVideoPlaylistWindow* window = activeWindowOf(document);
        ASSERT_NE(window, nullptr);
        // The cue setting is stored in the playlist file, so this click both marks the document
        // edited and makes a saved file differ from the one before.
        QTest::mouseClick(window->cueCheckBox, Qt::LeftButton);
        ASSERT_TRUE(document->isEdited());
        f.alerts.clear();
        // The alert and the panel are answered inside the key click below, so the answers must be
        // waiting before it.
        f.alerts.answerNext(c.answer);
        if (!c.panel.isEmpty())
            f.panelAnswers.push_back(f.home.filePath(c.panel));

        // Turns null when the window is destroyed. The plain pointer would dangle after a close
        // and could not be tested.
        QPointer<CVideoPlaylistWindow> alive(window);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        ASSERT_EQ(f.alerts.alerts().size(), 1u);
        EXPECT_EQ(f.alerts.alerts()[0].title,
                  QStringLiteral("Do you want to save the changes made to the document \u201C%1\u201D?")
                      .arg(c.untitled ? "Untitled" : "Morning"));
        // Only a new playlist answered with Save needs a name: the first two cases give 1, the
        // other three 0. "Saved before, Save" writes to the file it has.
        EXPECT_EQ(f.panelRequests.size(), c.untitled && c.answer == 0 ? 1u : 0u);
        EXPECT_EQ(corvane.documentController().documents().isEmpty(), c.closed);
        // Windows closed through Qt's deferred deletion are destroyed only when that event is
        // delivered. Delivering it here makes the next check see the result without running an
        // event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), c.closed) << "the window goes with its document";
        if (c.written) {
            EXPECT_NE(readFile(path), before) << "written with the cue setting";
        } else if (!c.untitled) {
            EXPECT_EQ(readFile(path), before);
        } else {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        // Asked only when the window stayed, since a closed document is gone. A cancelled panel or
        // alert must also leave the edits marked as unsaved.
        if (!c.closed) {
            EXPECT_TRUE(document->isEdited());
        }
        corvane.willTerminate();
    }
}

// Revert to Saved: enabled only once there are changes since the file; it asks first, and reads
// the playlist's file again on "Revert".
TEST(PlaylistFileMenu, RevertToSavedAsksThenReadsThePlaylistAgain)
{
    MenusFixture f;
    const QString path = f.home.filePath("Morning.vpls");
    ASSERT_TRUE(writeFile(path, playlistOf({"/News/a.mov", "/News/b.mov"})));
    CCorvaneApplication corvane(kVideo, {path}, f.services());
    corvane.finishLaunching();
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
    ASSERT_NE(document, nullptr);
    CVideoPlaylistWindow* window = activeWindowOf(document);
    ASSERT_NE(window, nullptr);
    auto* commands = platform::document::DocumentCommands::of(window);
    ASSERT_NE(commands, nullptr);
    // A playlist just read from its file has no changes, so there is nothing to revert and nothing
    // to save.
    EXPECT_FALSE(commands->revertAction()->isEnabled());
    EXPECT_FALSE(commands->saveAction()->isEnabled());

    // Leaves one of the two clips, so the row count tells the edited state (1) from the file's (2)
    // in the checks below.
    document->removeClipAtIndex(0);
    ASSERT_EQ(document->numberOfRowsInTableView(), 1);
    EXPECT_TRUE(commands->revertAction()->isEnabled());
    f.alerts.clear();
    // Answers count from the first button, so 1 is "Cancel" here and 0, used further down, is
    // "Revert". Other alerts of the program put their buttons in other orders.
    f.alerts.answerNext(1);
    commands->revertAction()->trigger();
    ASSERT_EQ(f.alerts.alerts().size(), 1u);
    EXPECT_EQ(f.alerts.alerts()[0].buttons, (QStringList{"Revert", "Cancel"}));
    EXPECT_EQ(document->numberOfRowsInTableView(), 1);
    EXPECT_EQ(shownTitle(window), "Morning*");

    f.alerts.answerNext(0);
    commands->revertAction()->trigger();
    EXPECT_EQ(document->numberOfRowsInTableView(), 2);
    // The table's model is checked beside the document, because a revert that reloads only the
    // document would leave the window showing one row.
    EXPECT_EQ(window->listView->model()->rowCount(), 2);
    EXPECT_FALSE(document->isEdited());
    EXPECT_EQ(shownTitle(window), "Morning");
    EXPECT_FALSE(commands->revertAction()->isEnabled());
    corvane.willTerminate();
}

// An imported text list is unsaved: Save asks for a playlist file's name beside the list, which it
// leaves as it was; from then on the playlist is that file.
TEST(PlaylistFileMenu, AnImportedTextListAsksForANewNameAndLeavesTheList)
{
    MenusFixture f;
    const QString list = f.home.filePath("lists/Night.txt");
    ASSERT_TRUE(QDir().mkpath(f.home.filePath("lists")));
    // A text list is one movie path a line. These exact bytes are compared after each save and
    // export to show that the list is never touched.
    ASSERT_TRUE(writeFile(list, "/News/a.mov\n/News/b.mov\n"));
    f.chosen = {list};
    CCorvaneApplication corvane(kVideo, {}, f.services());
    corvane.finishLaunching();
    corvane.menus()->importASCIIPlaylist();
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
    ASSERT_NE(document, nullptr);
    CVideoPlaylistWindow* window = activeWindowOf(document);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shownTitle(window), "Night*");
    auto* commands = platform::document::DocumentCommands::of(window);
    // Save is enabled though the user has changed nothing: the import counts as an unsaved change,
    // which is also why the title has the edited mark.
    EXPECT_TRUE(commands->saveAction()->isEnabled());
    EXPECT_FALSE(commands->revertAction()->isEnabled()) << "never saved: nothing to revert to";

    // Its text list is not written over the list it came from.
    f.alerts.clear();
    corvane.menus()->action(ApplicationMenus::Action::ExportPlaylistAsText)->trigger();
    ASSERT_EQ(f.alerts.alerts().size(), 1u);
    EXPECT_EQ(f.alerts.alerts()[0].text, "Save the playlist first: its text list is written beside the playlist file.");
    EXPECT_EQ(readFile(list), "/News/a.mov\n/News/b.mov\n");

    f.panelAnswers.push_back(f.home.filePath("lists/Night.vpls"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(f.panelRequests.size(), 1u);
    // Unlike an untitled playlist, which proposes the home folder, an imported one starts from the
    // list's folder, and its proposed name swaps the extension: Night.txt gives Night.vpls.
    EXPECT_EQ(f.panelRequests[0].folder, f.home.filePath("lists"));
    EXPECT_EQ(f.panelRequests[0].proposedName, "Night.vpls");
    EXPECT_EQ(readFile(list), "/News/a.mov\n/News/b.mov\n");
    EXPECT_EQ(plistlibRead(f.home.filePath("lists/Night.vpls")), (QStringList{"Loop False", "/News/a.mov", "/News/b.mov"}));
    // Saving changed the type from the text list to the playlist. The document now has a file it
    // can be written to, so the next save needs no panel.
    EXPECT_EQ(document->fileType(), CCorvaneApplication::kPlaylistTypeName);
    EXPECT_EQ(shownTitle(window), "Night");

    // Saved again to the playlist file, without the panel.
    QTest::mouseClick(window->loopCheckBox, Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(f.panelRequests.size(), 1u);
    // Taking the first entry with value() gives an empty string for an empty list, so a failed
    // read ends in a failed check and not in a crash.
    EXPECT_EQ(plistlibRead(f.home.filePath("lists/Night.vpls")).value(0), "Loop True");
    EXPECT_EQ(readFile(list), "/News/a.mov\n/News/b.mov\n");
    corvane.willTerminate();
}

// The Edit menu works on the window's clip table: cut, copy and clear need a selected row, paste
// clips on the clipboard, Select All rows; the keys reach the items.
TEST(PlaylistEditMenu, EnablingFollowsTheSelectionAndTheClipboardAndTheItemsActOnTheTable)
{
    MenusFixture f;
    // The clipboard belongs to the process and not to the fixture; what an earlier test copied
    // would enable Paste from the start.
    QGuiApplication::clipboard()->clear();
    const QString path = f.home.filePath("Morning.vpls");
    ASSERT_TRUE(writeFile(path, playlistOf({"/News/a.mov", "/News/b.mov", "/News/c.mov"})));
    CCorvaneApplication corvane(kVideo, {path}, f.services());
    corvane.finishLaunching();
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
    ASSERT_NE(document, nullptr);
    CVideoPlaylistWindow* window = activeWindowOf(document);
    ASSERT_NE(window, nullptr);
    CCustomPlaylistTableView* table = window->listView;
    const QList<QAction*> items = table->editMenuActions();
    ASSERT_EQ(items.size(), 5);
    QAction *cut = items[0], *copy = items[1], *paste = items[2], *clear = items[3], *selectAll = items[4];
    // One digit an item in the menu's order: cut, copy, paste, clear, select all. "11011" means
    // that everything but Paste is enabled.
    auto enabled = [&] {
        std::string e;
        for (QAction* a : items)
            e += a->isEnabled() ? '1' : '0';
        return e;
    };
    auto names = [&] {
        QStringList n;
        for (int row = 0; row < document->numberOfRowsInTableView(); ++row)
            n << QFileInfo(document->objectAtIndex(row)->path()).fileName();
        return n;
    };
    EXPECT_EQ(enabled(), "00001") << "no selection, nothing to paste";

    // Select All through its key; then copy and paste one row.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(table->selectedRowList(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(enabled(), "11011");
    table->selectRowAlone(1);
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    // The copied row is now on the clipboard, so Paste joins the others: 11011 becomes 11111.
    EXPECT_EQ(enabled(), "11111");
    // The paste goes below the selected row. With row 2, the last, selected, the copied b.mov
    // lands at index 3 and the three rows become four.
    table->selectRowAlone(2);
    paste->trigger();
    EXPECT_EQ(names(), (QStringList{"a.mov", "b.mov", "c.mov", "b.mov"}));
    EXPECT_TRUE(document->isEdited());

    // Cut removes the selection and keeps it on the clipboard; Clear removes without copying.
    table->selectRowAlone(0);
    cut->trigger();
    EXPECT_EQ(names(), (QStringList{"b.mov", "c.mov", "b.mov"}));
    // Cutting leaves no row selected, so cut, copy and clear go off, while the cut row keeps Paste
    // on and the remaining rows keep Select All on.
    EXPECT_EQ(enabled(), "00101");
    // Row 1 is c.mov. The paste that follows must still bring a.mov from the earlier cut; c.mov
    // there would mean that Clear had written to the clipboard.
    table->selectRowAlone(1);
    clear->trigger();
    EXPECT_EQ(names(), (QStringList{"b.mov", "b.mov"}));
    table->deselectAllRows();
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"b.mov", "b.mov", "a.mov"})) << "the cut row, at the end without a selection";

    // Clips gone: only Paste stays.
    selectAll->trigger();
    clear->trigger();
    EXPECT_EQ(document->numberOfRowsInTableView(), 0);
    EXPECT_EQ(enabled(), "00100");
    // No window is touched between clearing the clipboard and the check, so Paste has to follow
    // the clipboard itself and not wait for a menu to open.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(enabled(), "00000");
    (void)copy;
    corvane.willTerminate();
}

// ---- keys ----

namespace {

// Logs each command under a short name. `quit` is the answer to the quit question, yes unless a
// test replaces it.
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
        // Logged before the answer is worked out, so questions answered with no are counted too.
        calls.push_back("asked");
        return quit();
    }
};

// A window with rival shortcuts beneath the key filter. The order of the members matters: the
// filter takes `keys` by reference, and the quit action is made as a child of `window`, which also
// deletes it.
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
        // Counting by name lets a test read a shortcut that never fired: the map makes a missing
        // entry with 0.
        QObject::connect(action, &QAction::triggered, [this, name] { ++shortcuts[name]; });
    }
    KeysFixture()
    {
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        // With this context the action fires whichever of the program's windows is active, not
        // only its own.
        quit->setShortcutContext(Qt::ApplicationShortcut);
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quits; });
        shortcut("ctrl+alt+x", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
        shortcut("ctrl+k", QKeySequence(Qt::CTRL | Qt::Key_K));
        shortcut("ctrl+i", QKeySequence(Qt::CTRL | Qt::Key_I));
        filter.install();
        window.show();
        window.activateWindow();
        // A constructor cannot use the ASSERT macros, which return from the function, so a window
        // that does not become active is only reported here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST(ApplicationKeys, TheTableTakesCtrlAltKeysInEitherCase)
{
    KeysFixture f;
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::keyClick(&f.window, Qt::Key_K, ctrlAlt);
    // With Shift held the same command must run again, which gives the second "keyer" in the list.
    QTest::keyClick(&f.window, Qt::Key_K, ctrlAlt | Qt::ShiftModifier);
    // Pressed in the order of the expected names: A audio source, D decompress, O output, P
    // progress, Q release, R read, S status. With the two K presses that makes nine calls.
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
    // Still nine: neither of the last two keys may both run its shortcut and be taken as a
    // command.
    EXPECT_EQ(f.keys.calls.size(), 9u);
}

TEST(ApplicationKeys, CtrlITogglesTheDrawerOnce)
{
    KeysFixture f;
    QTest::keyClick(&f.window, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(f.keys.calls, std::vector<std::string>{"drawer"});
    // The filter swallows the key. If it passed it on as well, an item with the same shortcut
    // would toggle the drawer straight back.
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
    // `status` is captured by reference and read at each press, so the test changes the situation
    // by assigning to it. With 0 the question is settled without an alert; with 2 the user is
    // asked.
    f.keys.quit = [&] { return quitConfirmed(status, true, alerts); };

    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.quits, 1);
    EXPECT_TRUE(alerts.alerts().empty());

    status = 2;
    alerts.answerNext(0);  // "No"
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    // The count stays at 1: after "No" the key must not reach the Quit shortcut. The alert's first
    // button is the one that keeps the program running.
    EXPECT_EQ(f.quits, 1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("Warning!"));
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"No", "Stop Playback"}));

    alerts.answerNext(1);  // "Stop Playback"
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.quits, 2);
    EXPECT_EQ(alerts.alerts().size(), 2u);
    // Three presses, three questions: one settled silently and two through alerts. Qt can offer
    // one press first as a shortcut override and then as a key press, and asking at both would
    // double the count.
    EXPECT_EQ(std::count(f.keys.calls.begin(), f.keys.calls.end(), "asked"), 3);
    // Shifted, it is not the quit key.
    QTest::keyClick(&f.window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(std::count(f.keys.calls.begin(), f.keys.calls.end(), "asked"), 3);
}

// The build writes the user manual beside the programs, where help looks for it first.
TEST(ApplicationMenus, TheManualIsBuiltBesideThePrograms)
{
    // The path comes from the build as a macro, so this test checks the real built manual and not
    // a file made in the temporary home.
    QFile manual(QStringLiteral(CORVANE_MANUAL_PDF));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    // A PDF file begins with this signature. The size check after it rules out a file with hardly
    // more than a header; size() gives the whole file, however much has been read.
    EXPECT_TRUE(manual.read(5).startsWith("%PDF-"));
    EXPECT_GT(manual.size(), 10000);
    // Help looks for the manual by this constant, so a build that wrote it under another name
    // would leave the Help item doing nothing.
    EXPECT_EQ(QFileInfo(manual).fileName(), ApplicationMenus::kManualFileName);
}
