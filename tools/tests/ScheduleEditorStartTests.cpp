// The main controller's tools: each window made on first use, and the schedule editor's reopen
// question, on fake windows with the alerts recorded.
#include "Shell/CorvaneTools.h"
#include "Shell/ToolsDefaults.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using tools::CorvaneTools;

// Tallies of what the controller does to one kind of window. They live in the fixture, so they
// outlast a window that the controller replaces and add up over its successors.
struct Calls {
    int made = 0;
    int shown = 0;
    int toolbars = 0;
};

// Stands in for the preferences and log analyzer windows, counting calls in place of showing
// anything.
class FakeWindow : public tools::ToolWindowController {
public:
    explicit FakeWindow(Calls& calls) : mCalls(calls) { ++mCalls.made; }
    void showWindow() override { ++mCalls.shown; }
    void loadToolBar() override { ++mCalls.toolbars; }

private:
    Calls& mCalls;
};

// Adds what the editor tests need: a path the test can set, returned as the saved schedule's, and
// a serial number that tells a kept editor from a new one.
class FakeEditor : public tools::ScheduleEditorController {
public:
    FakeEditor(Calls& calls, int serialNumber) : serial(serialNumber), mCalls(calls) { ++mCalls.made; }
    void showWindow() override { ++mCalls.shown; }
    void loadToolBar() override { ++mCalls.toolbars; }
    QString savedSchedulePath() const override { return savedPath; }

    QString savedPath;
    int serial;

private:
    Calls& mCalls;
};

class ToolsControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes the framework skip the test body, so no test runs
        // without its folder.
        ASSERT_TRUE(folder.isValid());
        // The preferences file lies in the temporary folder, which keeps the user's own
        // preferences out of the tests.
        defaults = std::make_unique<platform::defaults::Defaults>(tools::ToolsDefaults::identifier(),
                                                                  folder.filePath(QStringLiteral("tools.plist")));
        tools::ToolsDefaults::registerDefaults(*defaults);
        // This flag is a global that a test can leave false, so it has to be raised before each
        // one.
        tools::gLumoFirstLunch = true;
    }

    // With withTools false the two tool factories stay empty, the case in which the tests expect
    // the tools to be unavailable; preferences can still be made.
    std::unique_ptr<CorvaneTools> makeController(bool withTools = true)
    {
        CorvaneTools::Factories factories;
        factories.makePreferences = [this] { return std::make_unique<FakeWindow>(preferences); };
        if (withTools) {
            factories.makeLogAnalyzer = [this] { return std::make_unique<FakeWindow>(analyzer); };
            // The argument is evaluated before the constructor raises made, so the first editor
            // gets serial 1 and its successor 2.
            factories.makeScheduleEditor = [this] { return std::make_unique<FakeEditor>(editor, editor.made + 1); };
        }
        return std::make_unique<CorvaneTools>(*defaults, alerts, std::move(factories));
    }

    FakeEditor* currentEditor(CorvaneTools& controller)
    {
        // The cast is valid because makeController supplies no other kind of editor; a null
        // pointer stays null.
        return static_cast<FakeEditor*>(controller.scheduleWindowController());
    }

    QTemporaryDir folder;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    platform::alerts::RecordingPresenter alerts;
    Calls preferences, analyzer, editor;
};

TEST_F(ToolsControllerTest, WindowsAreMadeOnFirstUseAndKept)
{
    auto controller = makeController();
    EXPECT_EQ(controller->preferencesController(), nullptr);
    controller->showPreferencesPanel();
    controller->showPreferencesPanel();
    EXPECT_EQ(preferences.made, 1);
    EXPECT_EQ(preferences.shown, 2);
    // Showing the preferences must not load a toolbar, while the analyzer below loads one on both
    // starts.
    EXPECT_EQ(preferences.toolbars, 0);

    controller->startLogAnalyzer();
    controller->startLogAnalyzer();
    EXPECT_EQ(analyzer.made, 1);
    EXPECT_EQ(analyzer.shown, 2);
    EXPECT_EQ(analyzer.toolbars, 2);

    // Without their windows the tools cannot be started, and nothing happens.
    auto bare = makeController(false);
    EXPECT_FALSE(bare->canStartLogAnalyzer());
    EXPECT_FALSE(bare->canStartScheduleEditor());
    EXPECT_TRUE(bare->canShowPreferencesPanel());
    bare->startLogAnalyzer();
    bare->startScheduleEditor();
    EXPECT_EQ(bare->logAnalyzerWindowController(), nullptr);
    EXPECT_EQ(bare->scheduleWindowController(), nullptr);
    EXPECT_TRUE(alerts.alerts().empty());
}

// Whether the editor, shown once and closed, asks when it is started again; and what it asks.
TEST_F(ToolsControllerTest, ReopenQuestion)
{
    struct Case {
        const char* name;
        bool firstLunch;  // the flag when the editor is started again
        bool reopenPreference;
        QString savedPath;
        bool asks;
        QString message;
    };
    const QString question = CorvaneTools::kReopenQuestion;
    const Case cases[] = {
        {"closed, no path", false, false, QString(), true, question},
        {"closed, saved", false, false, QStringLiteral("/shows/Monday.txt"), true,
         question + QStringLiteral("\n(/shows/Monday.txt)")},
        {"closed, preference on", false, true, QStringLiteral("/shows/Monday.txt"), false, QString()},
        {"not closed yet", true, false, QStringLiteral("/shows/Monday.txt"), false, QString()},
        {"not closed yet, preference on", true, true, QString(), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so alerts, counters, flag and preference are set afresh;
        // with made back at 0, this row's editor has serial 1 again.
        alerts.clear();
        editor = Calls{};
        tools::gLumoFirstLunch = true;
        defaults->set(tools::keys::kReopenLatestSchedule, c.reopenPreference);
        auto controller = makeController();

        // The first start never asks and makes an empty editor.
        controller->startScheduleEditor();
        EXPECT_TRUE(alerts.alerts().empty());
        ASSERT_NE(currentEditor(*controller), nullptr);
        EXPECT_EQ(editor.made, 1);
        EXPECT_EQ(editor.toolbars, 1);
        currentEditor(*controller)->savedPath = c.savedPath;

        tools::gLumoFirstLunch = c.firstLunch;  // the editor's window clears it on closing
        // No answer is queued, so an alert gets the presenter's default, which the checks below
        // rely on being Reopen.
        controller->startScheduleEditor();
        // A mismatch must end the test here, because alerts()[0] below needs an entry.
        ASSERT_EQ(alerts.alerts().size(), c.asks ? 1u : 0u);
        if (c.asks) {
            const platform::alerts::Alert& alert = alerts.alerts()[0];
            EXPECT_EQ(alert.title, QStringLiteral("Warning"));
            EXPECT_EQ(alert.text, c.message);
            EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Reopen"), QStringLiteral("Create New")}));
        }
        // Answered "Reopen" (or not asked): the same editor, shown again with its toolbar.
        EXPECT_EQ(editor.made, 1);
        EXPECT_EQ(currentEditor(*controller)->serial, 1);
        EXPECT_EQ(editor.shown, 2);
        EXPECT_EQ(editor.toolbars, 2);
        // The preference puts the flag back up.
        EXPECT_EQ(tools::gLumoFirstLunch, c.firstLunch || c.reopenPreference);
    }
}

TEST_F(ToolsControllerTest, CreateNewReplacesTheEditor)
{
    auto controller = makeController();
    controller->startScheduleEditor();
    currentEditor(*controller)->savedPath = QStringLiteral("/shows/Monday.txt");
    tools::gLumoFirstLunch = false;

    // The answer is queued before the start that raises the alert. It is an index into the
    // buttons: 0 is Reopen, 1 is Create New.
    alerts.answerNext(1);  // "Create New"
    controller->startScheduleEditor();
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(editor.made, 2);
    EXPECT_EQ(currentEditor(*controller)->serial, 2);
    EXPECT_EQ(currentEditor(*controller)->savedSchedulePath(), QString());
    // The two editors share these counters, so 2 means one show and one toolbar load for each.
    EXPECT_EQ(editor.shown, 2);
    EXPECT_EQ(editor.toolbars, 2);

    // An alert closed without a button keeps the schedule in memory.
    alerts.answerNext(-1);
    controller->startScheduleEditor();
    EXPECT_EQ(editor.made, 2);
    // The first alert named Monday's path, so finding the bare question last proves that a second
    // alert came and that the new editor has no saved path.
    EXPECT_EQ(alerts.alerts().back().text, CorvaneTools::kReopenQuestion);
}

}  // namespace
