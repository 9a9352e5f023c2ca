#pragma once
// The controller of Corvane Tools' main window: it opens the log analyzer, the schedule editor
// and the preferences window, each made on first use and then kept (the schedule editor is
// replaced only when the user asks for a new schedule).
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform::alerts {
class Presenter;
}
namespace platform::defaults {
class Defaults;
}

namespace tools {

// True from program start until the schedule editor's window closes; while it is true the editor
// comes back without the reopen question. The editor's window clears it when it is closed.
extern bool gLumoFirstLunch;

// A tool's window, as the main controller holds it.
class ToolWindowController {
public:
    virtual ~ToolWindowController() = default;
    virtual void showWindow() = 0;
    // Builds the window's toolbar; called each time the tool is started.
    virtual void loadToolBar() {}
};

// The schedule editor, as the main controller holds it.
class ScheduleEditorController : public ToolWindowController {
public:
    // The path of the schedule last saved or opened in this editor; empty when none.
    virtual QString savedSchedulePath() const = 0;
    // Before the editor and its rows are given up: asks, when rows are not saved, whether to save
    // them; false when the user cancels (or the save did not happen).
    virtual bool mayGiveUpRows() { return true; }
    // Before the program quits: the same question; false keeps the program running.
    virtual bool mayQuit() { return true; }
};

class CorvaneTools : public QObject {
    Q_OBJECT
public:
    // How each window is made; a tool without one cannot be started (its button is disabled).
    struct Factories {
        std::function<std::unique_ptr<ToolWindowController>()> makeLogAnalyzer;
        std::function<std::unique_ptr<ScheduleEditorController>()> makeScheduleEditor;  // an empty schedule
        std::function<std::unique_ptr<ToolWindowController>()> makePreferences;
    };

    static inline const QString kReopenTitle = QStringLiteral("Warning");
    static inline const QString kReopenQuestion = QStringLiteral("Do you want to reopen the last opened schedule?");
    static inline const QString kReopenButton = QStringLiteral("Reopen");
    static inline const QString kCreateNewButton = QStringLiteral("Create New");

    CorvaneTools(platform::defaults::Defaults& defaults, platform::alerts::Presenter& presenter, Factories factories,
                 QObject* parent = nullptr);
    ~CorvaneTools() override;

    bool canShowPreferencesPanel() const { return bool(mFactories.makePreferences); }
    bool canStartLogAnalyzer() const { return bool(mFactories.makeLogAnalyzer); }
    bool canStartScheduleEditor() const { return bool(mFactories.makeScheduleEditor); }

    ToolWindowController* logAnalyzerWindowController() const { return mLogAnalyzerWindowController.get(); }
    ScheduleEditorController* scheduleWindowController() const { return mScheduleWindowController.get(); }
    ToolWindowController* preferencesController() const { return mPreferencesController.get(); }

public slots:
    void showPreferencesPanel();
    // Shows the log analyzer and has it build its toolbar.
    void startLogAnalyzer();
    // Shows the schedule editor, first asking whether to reopen the last schedule or create a
    // new one unless the editor was not shown since the program started or the reopen
    // preference is on; then has it build its toolbar.
    void startScheduleEditor();

private:
    platform::defaults::Defaults& mDefaults;
    platform::alerts::Presenter& mPresenter;
    Factories mFactories;
    std::unique_ptr<ToolWindowController> mLogAnalyzerWindowController;
    std::unique_ptr<ScheduleEditorController> mScheduleWindowController;
    std::unique_ptr<ToolWindowController> mPreferencesController;
};

}  // namespace tools
