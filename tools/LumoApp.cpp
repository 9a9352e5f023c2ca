/*
 * Puts the tools program together and decides how it starts and quits. The constructor settles the
 * preferences and the alerts first, then fills in the tool factories the caller left empty, and
 * last builds the main controller from them. Launching adds the main window over that controller.
 * A quit from the menu goes through quitRequested, which can be refused by the schedule editor.
 */
#include "LumoApp.h"

#include "Shell/ToolsDefaults.h"
#include "Shell/ToolsUtilities.h"
#include "LogAnalyzerWindowController.h"
#include "Windows/CorvaneToolsWindow.h"
#include "Windows/PreferencesController.h"
#include "ScheduleWindowController.h"

#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"

#include <QAction>
#include <QMainWindow>

namespace tools {

LumoApp::LumoApp(const platform::appbase::ProgramIdentity& identity) : LumoApp(identity, Services{}) {}

LumoApp::LumoApp(const platform::appbase::ProgramIdentity& identity, Services services)
    : PlenwickApplication(identity)
{
    // Given preferences win, then the standard ones if they carry this program's identifier.
    // Otherwise the object makes its own, and mOwnDefaults keeps them alive behind mDefaults.
    if (services.defaults) {
        mDefaults = services.defaults;
    } else if (platform::defaults::Defaults::hasStandard() &&
               platform::defaults::Defaults::standard().identifier() == ToolsDefaults::identifier()) {
        mDefaults = &platform::defaults::Defaults::standard();
    } else {
        mOwnDefaults = std::make_unique<platform::defaults::Defaults>(ToolsDefaults::identifier());
        mDefaults = mOwnDefaults.get();
    }
    initialize(*mDefaults);

    if (services.presenter) {
        mPresenter = services.presenter;
    } else {
        mMessageBoxes = std::make_unique<platform::alerts::MessageBoxPresenter>();
        mPresenter = mMessageBoxes.get();
    }
    if (!services.support.helpDeskAddress) {
        // The help-desk client's own setting: the knowledge base is on the same desk.
        services.support.helpDeskAddress = [this] { return platform::keyring::DeskSettings::address(*mDefaults); };
    }
    setSupportServices(std::move(services.support));

    gFinderLabelColorsArray = finderLabelColors();

    if (!services.tools.makeLogAnalyzer) {
        services.tools.makeLogAnalyzer = [this] { return makeLogAnalyzerTool(*mDefaults, *mPresenter); };
    }
    if (!services.tools.makePreferences) {
        // The factory passes on a copy of the chooser at each call, so the preferences window can
        // be made more than once.
        services.tools.makePreferences = [this, choose = std::move(services.chooseFolder)] {
            return std::make_unique<PreferencesController>(*mDefaults, choose);
        };
    }
    if (!services.tools.makeScheduleEditor) {
        services.tools.makeScheduleEditor = [this]() -> std::unique_ptr<ScheduleEditorController> {
            ScheduleWindowServices schedule;
            schedule.editor.presenter = mPresenter;
            schedule.editor.defaults = mDefaults;
            return std::make_unique<ScheduleWindowController>(std::move(schedule));
        };
    }
    // The factories must be complete by now, because they are moved into the controller here.
    mCorvaneTools = std::make_unique<CorvaneTools>(*mDefaults, *mPresenter, std::move(services.tools));

    // The shell's direct connection has to go, or the quit item would end the program without
    // asking.
    QAction* quit = shell().quitAction();
    disconnect(quit, &QAction::triggered, &shell(), &platform::appbase::ProgramShell::terminate);
    connect(quit, &QAction::triggered, this, &LumoApp::quitRequested);
}

void LumoApp::quitRequested()
{
    // One question at a time: a second quit while it is up is the same quit.
    if (mReviewingQuit)
        return;
    mReviewingQuit = true;
    // Without an editor there is nothing to ask. The flag is cleared after a refusal too, so a
    // later quit asks again.
    ScheduleEditorController* editor = mCorvaneTools->scheduleWindowController();
    const bool quit = editor == nullptr || editor->mayQuit();
    mReviewingQuit = false;
    if (quit)
        terminate();
}

LumoApp::~LumoApp()
{
    // The window was created over the controller, so it goes first. The shared colours are cleared
    // once both are gone.
    mWindow.reset();
    mCorvaneTools.reset();
    gFinderLabelColorsArray.clear();
}

void LumoApp::initialize(platform::defaults::Defaults& defaults) { ToolsDefaults::registerDefaults(defaults); }

void LumoApp::finishLaunching()
{
    PlenwickApplication::finishLaunching();
    // A repeated launch call keeps the window that is already there.
    if (mWindow)
        return;
    mWindow.reset(createCorvaneToolsWindow(*this, *mCorvaneTools));
    shell().showMainWindow(mWindow.get());
}

QStringList LumoApp::supportFilePathsWithDate(const QDate&) const
{
    const QString path = mDefaults->string(keys::kScheduleFilePath);
    if (path.isEmpty())
        return {};
    return {path};
}

}  // namespace tools
