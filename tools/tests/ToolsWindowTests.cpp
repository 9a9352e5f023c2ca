// Corvane Tools' windows on the offscreen platform: the preferences window over a preferences
// file that outlives it, the main window's buttons and menus, and the support host's hooks.
#include "LumoApp.h"
#include "Shell/CorvaneTools.h"
#include "Shell/ToolsDefaults.h"
#include "Shell/ToolsUtilities.h"
#include "Windows/PreferencesController.h"
#include "Windows/Stepper.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using tools::PreferencesController;

// The window title and the support information expected further down repeat the name and the
// version text given here, so they have to change together.
constexpr platform::appbase::ProgramIdentity kTools{"Corvane Tools", "com.plenwickmedia.CorvaneTools", 1, "0.1.0"};

// Gives each test a temporary folder with one preferences file in it. Calling start() again within
// a test imitates a restart, provided the earlier Defaults was synchronised first. Tests declare
// the Defaults before the window, so that the window, which writes its edits to it, is destroyed
// first.
class PreferencesWindowTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString preferencesFile() const { return folder.filePath(QStringLiteral("com.plenwickmedia.CorvaneTools.plist")); }

    // A start of the program: the preferences file read afresh, with the registered defaults.
    std::unique_ptr<platform::defaults::Defaults> start()
    {
        auto defaults = std::make_unique<platform::defaults::Defaults>(tools::ToolsDefaults::identifier(),
                                                                       preferencesFile());
        tools::ToolsDefaults::registerDefaults(*defaults);
        return defaults;
    }

    std::unique_ptr<PreferencesController> open(platform::defaults::Defaults& defaults)
    {
        auto window = std::make_unique<PreferencesController>(
            defaults, [this](QWidget*, const QString& start) {
                startFolders << start;
                return chosenFolder;
            });
        window->showWindow();
        // EXPECT instead of ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // The texts come in the order months, days, hours, minutes, seconds, the same order as
    // intervalKeys().
    static QStringList fieldTexts(const PreferencesController& window)
    {
        QStringList texts;
        for (int i = 0; i < PreferencesController::kIntervalCount; ++i)
            texts << window.intervalField(i)->text();
        return texts;
    }

    QTemporaryDir folder;
    // An empty string plays the part of a chooser closed without a choice.
    QString chosenFolder;
    // Gains one entry for each time the chooser is opened, so the index tells which opening is
    // meant.
    QStringList startFolders;
};

TEST_F(PreferencesWindowTest, FreshInstallAndStepperBounds)
{
    auto defaults = start();
    auto window = open(*defaults);
    EXPECT_FALSE(window->reopenLastScheduleCheckBox()->isChecked());
    // No file exists yet, so these are the registered values: one month and zero for the rest.
    EXPECT_EQ(fieldTexts(*window), (QStringList{"1", "0", "0", "0", "0"}));
    EXPECT_EQ(window->relativeClipPathTextField()->text(), QString());

    for (int i = 0; i < PreferencesController::kIntervalCount; ++i) {
        SCOPED_TRACE(i);
        tools::Stepper* stepper = window->intervalStepper(i);
        const int maximum = PreferencesController::kIntervalMaximum[static_cast<size_t>(i)];
        EXPECT_EQ(stepper->minimum(), 0);
        EXPECT_EQ(stepper->maximum(), maximum);
        // Two clicks, because the months begin at 1: the first brings them to 0 and the second has
        // to stay there. The other fields begin at 0, so both clicks test the lower bound.
        QTest::mouseClick(stepper->downButton(), Qt::LeftButton);
        QTest::mouseClick(stepper->downButton(), Qt::LeftButton);
        EXPECT_EQ(window->intervalField(i)->text(), QStringLiteral("0"));
        // Counting from 0 through maximum + 1 makes maximum + 2 clicks, two more than are needed
        // from 0. The value must stop at the maximum and not wrap round to 0.
        for (int click = 0; click <= maximum + 1; ++click)
            QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
        EXPECT_EQ(stepper->value(), maximum);
        EXPECT_EQ(window->intervalField(i)->text(), QString::number(maximum));
        // The stepper's value is stored as its field's text.
        const auto stored = defaults->object(PreferencesController::intervalKeys()[static_cast<size_t>(i)]);
        ASSERT_TRUE(stored.has_value());
        // Guards the dereference below: ifString() gives null when the stored value isn't a
        // string.
        ASSERT_NE(stored->ifString(), nullptr);
        EXPECT_EQ(*stored->ifString(), QString::number(maximum).toStdString());
    }
}

TEST_F(PreferencesWindowTest, EditsSurviveARestartAsTheSameIntegers)
{
    {
        // The enclosing block is the first run of the program. Its window and Defaults are gone
        // before the second start() reads the file, so what is found there can only have come
        // through the disk.
        auto defaults = start();
        auto window = open(*defaults);
        QTest::mouseClick(window->reopenLastScheduleCheckBox(), Qt::LeftButton);
        QTest::mouseClick(window->intervalStepper(1)->upButton(), Qt::LeftButton);  // days 1
        // Selecting everything first makes the typed digits replace the "0" already in the field
        // instead of joining it.
        window->intervalField(3)->selectAll();
        QTest::keyClicks(window->intervalField(3), QStringLiteral("15"));             // minutes 15
        window->intervalField(4)->selectAll();
        QTest::keyClicks(window->intervalField(4), QStringLiteral("7s"));             // seconds "7s"
        // Every edit stores all five fields as text.
        for (const QString& key : PreferencesController::intervalKeys())
            EXPECT_TRUE(defaults->object(key)->is(platform::plist::Type::string)) << key.toStdString();
        // The text is stored as typed, letter included; only the integer reading drops the "s".
        EXPECT_EQ(defaults->string(tools::keys::kSecondesTimeInterval), QStringLiteral("7s"));
        // Writes the edits to the file. The test relies on this call, not on destruction, to hand
        // them to the next start.
        ASSERT_TRUE(defaults->synchronize());
    }
    auto defaults = start();
    EXPECT_TRUE(defaults->boolean(tools::keys::kReopenLatestSchedule));
    // One month is the registered value, left unedited; the others are the stepper click, the
    // untouched hours, "15" and "7s" read as 7.
    const std::int64_t expected[] = {1, 1, 0, 15, 7};
    for (int i = 0; i < PreferencesController::kIntervalCount; ++i)
        EXPECT_EQ(tools::ToolsDefaults::integerValue(*defaults, PreferencesController::intervalKeys()[static_cast<size_t>(i)]),
                  expected[i]);
    auto window = open(*defaults);
    EXPECT_TRUE(window->reopenLastScheduleCheckBox()->isChecked());
    // The last field now shows "7", not the stored "7s", since the window fills its fields from
    // the integer reading.
    EXPECT_EQ(fieldTexts(*window), (QStringList{"1", "1", "0", "15", "7"}));
    EXPECT_EQ(window->intervalStepper(3)->value(), 15);
}

// An interval edit stores all five fields at once, so this checks that the clip folder, kept in
// the same preferences, isn't overwritten along the way, either in the run that chose it or after
// a restart.
TEST_F(PreferencesWindowTest, ChosenFolderSurvivesAnIntervalEdit)
{
    const QString clips = folder.filePath(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(clips));
    {
        auto defaults = start();
        auto window = open(*defaults);
        chosenFolder = clips;
        QTest::mouseClick(window->selectFileAccessPathButton(), Qt::LeftButton);
        EXPECT_EQ(defaults->string(tools::keys::kPathPrefix), clips);
        EXPECT_EQ(window->relativeClipPathTextField()->text(), clips);
        // With no folder stored yet, the chooser starts in the home folder. value(0) gives an
        // empty string if the chooser was never opened, so the test fails cleanly instead of
        // reading past the list.
        EXPECT_EQ(startFolders.value(0), QDir::homePath());

        window->intervalField(2)->selectAll();
        QTest::keyClicks(window->intervalField(2), QStringLiteral("4"));
        EXPECT_EQ(defaults->string(tools::keys::kPathPrefix), clips);
        EXPECT_EQ(defaults->string(tools::keys::kHourTimeInterval), QStringLiteral("4"));

        // A chooser closed without a folder changes nothing.
        chosenFolder.clear();
        QTest::mouseClick(window->selectFileAccessPathButton(), Qt::LeftButton);
        // The second opening starts from the folder chosen the first time.
        EXPECT_EQ(startFolders.value(1), clips);
        EXPECT_EQ(defaults->string(tools::keys::kPathPrefix), clips);
        ASSERT_TRUE(defaults->synchronize());
    }
    auto defaults = start();
    auto window = open(*defaults);
    EXPECT_EQ(window->relativeClipPathTextField()->text(), clips);
    // Repeats the edit in a window whose folder came from the file and not from the chooser.
    window->intervalField(0)->selectAll();
    QTest::keyClicks(window->intervalField(0), QStringLiteral("3"));
    EXPECT_EQ(defaults->string(tools::keys::kPathPrefix), clips);
}

// Holds what a LumoApp borrows through plain pointers in its Services: the Defaults and the alert
// presenter. Each test creates its LumoApp inside the test body, so both outlive it. The presenter
// records alerts, which lets a test assert that none was raised.
class LumoAppTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The defaults are deliberately left unregistered here, unlike in the preferences fixture,
        // because registering them is part of what the application does.
        defaults = std::make_unique<platform::defaults::Defaults>(
            tools::ToolsDefaults::identifier(), folder.filePath(QStringLiteral("com.plenwickmedia.CorvaneTools.plist")));
    }

    QTemporaryDir folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
};

TEST_F(LumoAppTest, MainWindowButtonsAndMenus)
{
    int scheduleEditors = 0;
    tools::LumoApp::Services services;
    services.defaults = defaults.get();
    services.presenter = &alerts;
    tools::LumoApp lumo(kTools, services);
    EXPECT_EQ(tools::gFinderLabelColorsArray.size(), 8);
    // Reads 1 only because constructing the LumoApp registered the defaults on the fixture's
    // object.
    EXPECT_EQ(tools::ToolsDefaults::integerValue(*defaults, tools::keys::kMonthTimeInterval), 1);
    lumo.finishLaunching();
    QMainWindow* window = lumo.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane Tools"));

    // Both tools are here; the support window and the knowledge base wait for a help desk.
    for (const char* name : {"scheduleEditorButton", "logAnalyzerButton"}) {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isEnabled()) << name;
    }
    for (const char* name : {"startScheduleEditorAction", "startLogAnalyzerAction"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->isEnabled()) << name;
    }
    // These Services supply neither a support window factory nor a help desk address, so both
    // items exist but stay disabled.
    for (const char* name : {"contactSupportAction", "searchKnowledgeBaseAction"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_FALSE(action->isEnabled()) << name;
    }
    auto* preferences = window->findChild<QAction*>(QStringLiteral("showPreferencesPanelAction"));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->isEnabled());
    preferences->trigger();
    // The controller is reached through a more general type, so the cast also proves that the real
    // preferences window was made.
    auto* panel = dynamic_cast<PreferencesController*>(lumo.corvaneTools().preferencesController());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->intervalField(0)->text(), QStringLiteral("1"));
    // Choosing the item again must bring back the same window, not build a second one.
    preferences->trigger();
    EXPECT_EQ(lumo.corvaneTools().preferencesController(), panel);
    EXPECT_EQ(scheduleEditors, 0);
    EXPECT_TRUE(alerts.alerts().empty());
}

// The quit item asks the open schedule editor first: its "no" keeps the program running, its
// "yes" quits; with no editor open the program quits at once.
TEST_F(LumoAppTest, QuittingAsksTheOpenScheduleEditorFirst)
{
    // A schedule editor without a window: it gives a preset answer and counts how often it was
    // asked.
    struct Editor : tools::ScheduleEditorController {
        bool answer = false;
        int asked = 0;
        void showWindow() override {}
        QString savedSchedulePath() const override { return {}; }
        // The comma expression counts the question first and then returns the answer.
        bool mayQuit() override { return ++asked, answer; }
    };
    struct Case {
        const char* what;
        bool editorOpen, answer;
        int asked;
        bool quits;
    };
    for (const Case& c : {Case{"no editor", false, false, 0, true}, Case{"the editor says no", true, false, 1, false},
                          Case{"the editor says yes", true, true, 1, true}}) {
        SCOPED_TRACE(c.what);
        // A borrowed pointer to an object the application owns. It is set when the factory runs,
        // stays null if no editor is opened, and is valid only while lumo exists.
        Editor* editor = nullptr;
        tools::LumoApp::Services services;
        services.defaults = defaults.get();
        services.presenter = &alerts;
        services.tools.makeScheduleEditor = [&]() -> std::unique_ptr<tools::ScheduleEditorController> {
            auto made = std::make_unique<Editor>();
            editor = made.get();
            editor->answer = c.answer;
            return made;
        };
        tools::LumoApp lumo(kTools, services);
        // The signal stands for quitting, as the test process itself has to carry on with the next
        // case.
        QSignalSpy quit(&lumo.shell(), &platform::appbase::ProgramShell::willTerminate);
        lumo.finishLaunching();
        if (c.editorOpen) {
            lumo.corvaneTools().startScheduleEditor();
            ASSERT_NE(editor, nullptr);
        }
        lumo.shell().quitAction()->trigger();
        // Without an editor there is nobody to ask, so the count is taken as 0 instead of
        // following a null pointer.
        EXPECT_EQ(editor ? editor->asked : 0, c.asked);
        EXPECT_EQ(quit.size(), c.quits ? 1 : 0);
    }
}

// Counts its showings in an integer owned by the test, so the count can still be read after the
// window has been handed over to the application. That integer must outlive the window.
class RecordingSupportWindow : public ContactSupportController {
public:
    explicit RecordingSupportWindow(int& shown) : mShown(shown) {}
    void showWindow() override { ++mShown; }

private:
    int& mShown;
};

TEST_F(LumoAppTest, SupportHostHooks)
{
    const QString osRelease = folder.filePath(QStringLiteral("os-release"));
    {
        // The inner block closes the file, and so flushes it, before the application reads it.
        QFile file(osRelease);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
    }
    QList<QUrl> opened;
    ApplicationInformation given;
    // Declared ahead of lumo, because the factory and the support window keep references to these
    // counters.
    int made = 0, shown = 0;
    tools::LumoApp::Services services;
    services.defaults = defaults.get();
    services.presenter = &alerts;
    // The first path doesn't exist, which makes the application move on to the second.
    services.support.osReleasePaths = {folder.filePath(QStringLiteral("missing")), osRelease};
    services.support.helpDeskAddress = [] { return QStringLiteral("help.example.com"); };
    services.support.openUrl = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    // Keeps the information it is given for comparison, and calls back into the host to check that
    // this application reports having no involved playlists view.
    services.support.makeContactSupportController = [&](const ApplicationInformation& information,
                                                        tools::PlenwickApplication& host) {
        ++made;
        given = information;
        EXPECT_FALSE(host.showInvolvedPlaylistsView());
        return std::make_unique<RecordingSupportWindow>(shown);
    };
    tools::LumoApp lumo(kTools, services);

    // The system version joins ID and VERSION_ID with a dot, "debian" and "12" giving "debian.12",
    // and the system name is PRETTY_NAME without its quotes.
    const ApplicationInformation expected{{"bundleName", "Corvane Tools"},
                                          {"bundleVersion", "0.1.0"},
                                          {"macOSVersionString", "debian.12"},
                                          {"operatingSystemName", "Debian GNU/Linux 12 (bookworm)"},
                                          {"contactSupportVersion", "1.0.2"}};
    EXPECT_EQ(lumo.applicationInformationForSupport(), expected);

    lumo.finishLaunching();
    // The support window has already been made once launching is finished, before anyone asks for
    // it. The two triggers below show that same window twice, so made stays at 1 while shown
    // reaches 2.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(given, expected);
    auto* contact = lumo.mainWindow()->findChild<QAction*>(QStringLiteral("contactSupportAction"));
    auto* knowledgeBase = lumo.mainWindow()->findChild<QAction*>(QStringLiteral("searchKnowledgeBaseAction"));
    ASSERT_TRUE(contact && knowledgeBase);
    EXPECT_TRUE(contact->isEnabled());
    EXPECT_TRUE(knowledgeBase->isEnabled());
    contact->trigger();
    contact->trigger();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shown, 2);
    knowledgeBase->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://help.example.com/forums"))});

    // The schedule file is the one support file, once there is one, whatever the date.
    for (const QDate& date : {QDate(2026, 12, 19), QDate(1999, 1, 1), QDate()})
        EXPECT_TRUE(lumo.supportFilePathsWithDate(date).isEmpty());
    // Set while the application is running: the path is looked up at each call, so the same object
    // now returns the file. The null date among the cases shows that the date takes no part in the
    // choice.
    defaults->set(tools::keys::kScheduleFilePath, "/shows/schedule.txt");
    for (const QDate& date : {QDate(2026, 12, 19), QDate(1999, 1, 1), QDate()})
        EXPECT_EQ(lumo.supportFilePathsWithDate(date), QStringList{QStringLiteral("/shows/schedule.txt")});
}

TEST_F(LumoAppTest, SearchKnowledgeBaseFollowsTheHelpDeskAddressOfThePreferences)
{
    QList<QUrl> opened;
    // Builds an application with no address function in its Services, so the help desk address can
    // come only from the shared defaults.
    auto start = [&]() {
        tools::LumoApp::Services services;
        services.defaults = defaults.get();
        services.presenter = &alerts;
        services.support.openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        return std::make_unique<tools::LumoApp>(kTools, services);
    };
    {
        // The first application is destroyed at the end of this block, before the second is built
        // over the same defaults.
        auto lumo = start();
        lumo->finishLaunching();
        auto* knowledgeBase = lumo->mainWindow()->findChild<QAction*>(QStringLiteral("searchKnowledgeBaseAction"));
        ASSERT_NE(knowledgeBase, nullptr);
        EXPECT_FALSE(knowledgeBase->isEnabled()) << "no desk address is set";
    }
    // The address the help desk's set-up command stores.
    defaults->set(platform::keyring::DeskSettings::kAddressKey, std::string("https://help.example.com"));
    // A fresh start picks up the stored address. It is stored with its scheme, where the previous
    // test gave a bare host name, and both lead to the same page.
    auto lumo = start();
    lumo->finishLaunching();
    auto* knowledgeBase = lumo->mainWindow()->findChild<QAction*>(QStringLiteral("searchKnowledgeBaseAction"));
    ASSERT_NE(knowledgeBase, nullptr);
    EXPECT_TRUE(knowledgeBase->isEnabled());
    knowledgeBase->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://help.example.com/forums"))});
}

TEST_F(LumoAppTest, XMLDatesThroughTheApplication)
{
    tools::LumoApp::Services services;
    services.defaults = defaults.get();
    services.presenter = &alerts;
    tools::LumoApp lumo(kTools, services);
    // Built in the machine's local time, so the same clock reading in the text means that the
    // application formats and parses in that zone.
    const QDateTime noon(QDate(2026, 12, 19), QTime(12, 0, 0));
    EXPECT_EQ(lumo.XMLStringWithDate(noon), QStringLiteral("2026-12-19 12:00:00"));
    EXPECT_EQ(lumo.dateWithXMLString(QStringLiteral("2026-12-19 12:00:00")), noon);
    EXPECT_FALSE(lumo.dateWithXMLString(QStringLiteral("19/12/2026")).has_value());
}

}  // namespace
