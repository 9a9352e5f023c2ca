/*
 * Opens the tool windows on request, making each through its factory the first time and reusing it
 * afterwards. A request whose factory is not set does nothing. The log analyzer and the schedule
 * editor are shown first and then build their toolbar, on every start. The schedule editor takes a
 * longer path: a global flag, the reopen preference and the user's answer decide whether the
 * editor in memory is shown again or replaced.
 */
#include "CorvaneTools.h"

#include "ToolsDefaults.h"

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace tools {

bool gLumoFirstLunch = true;

CorvaneTools::CorvaneTools(platform::defaults::Defaults& defaults, platform::alerts::Presenter& presenter,
                           Factories factories, QObject* parent)
    : QObject(parent), mDefaults(defaults), mPresenter(presenter), mFactories(std::move(factories))
{
}

CorvaneTools::~CorvaneTools() = default;

void CorvaneTools::showPreferencesPanel()
{
    if (!mPreferencesController && mFactories.makePreferences)
        mPreferencesController = mFactories.makePreferences();
    if (mPreferencesController)
        mPreferencesController->showWindow();
}

void CorvaneTools::startLogAnalyzer()
{
    if (!mLogAnalyzerWindowController && mFactories.makeLogAnalyzer)
        mLogAnalyzerWindowController = mFactories.makeLogAnalyzer();
    if (!mLogAnalyzerWindowController)
        return;
    mLogAnalyzerWindowController->showWindow();
    mLogAnalyzerWindowController->loadToolBar();
}

void CorvaneTools::startScheduleEditor()
{
    if (!mFactories.makeScheduleEditor)
        return;
    // The preference works by raising the flag, which stays raised after this call, so the
    // question is skipped until something clears it.
    if (mDefaults.boolean(keys::kReopenLatestSchedule))
        gLumoFirstLunch = true;
    if (gLumoFirstLunch || !mScheduleWindowController) {
        if (!mScheduleWindowController)
            mScheduleWindowController = mFactories.makeScheduleEditor();
        mScheduleWindowController->showWindow();
    } else {
        const QString path = mScheduleWindowController->savedSchedulePath();
        platform::alerts::Alert question;
        question.style = platform::alerts::AlertStyle::Warning;
        question.title = kReopenTitle;
        question.text = path.isEmpty() ? kReopenQuestion : kReopenQuestion + QStringLiteral("\n(%1)").arg(path);
        question.buttons = {kReopenButton, kCreateNewButton};
        // Only "Create New" gives up the schedule in memory; an alert closed otherwise keeps it.
        if (mPresenter.present(question) == 1 && mScheduleWindowController->mayGiveUpRows()) {
            // Destroys the old editor before the factory runs, so the two never exist together; a
            // plain assignment would build the new one first.
            mScheduleWindowController.reset();
            mScheduleWindowController = mFactories.makeScheduleEditor();
        }
        mScheduleWindowController->showWindow();
    }
    mScheduleWindowController->loadToolBar();
}

}  // namespace tools
