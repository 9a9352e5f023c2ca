#pragma once
// The timed actions of clips: the executables of the "Actions" folders (the user's, then the one
// beside the program), each an action named after its file, run by name with the clip action's
// parameter as its one argument.
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

#include "CPlaylistItem.h"
#include "DocumentServices.h"
#include "platform/actions/Actions.h"

// One action: an executable file of the Actions folder.
class CAppleScriptAction {
public:
    // The action of the file at `path`, or none when it is no regular file (links followed) that
    // the user may execute.
    static std::optional<CAppleScriptAction> initWithPath(const QString& path);

    const QString& name() const { return _name; }
    const QString& fullPath() const { return _fullPath; }

    // Starts the action with `parameter` as its one argument; returns at once.
    void executeWithParameter(const QString& parameter, platform::actions::ActionProcesses& processes) const;

private:
    CAppleScriptAction(QString name, QString fullPath) : _name(std::move(name)), _fullPath(std::move(fullPath)) {}
    QString _name;
    QString _fullPath;
};

// The loaded actions: the runner of the playlist documents' timed actions and the list the clips'
// action tables name their actions from. Main thread only.
class CActionsManager : public playout::ActionRunner, public playout::ClipActionsManager {
public:
    using Log = platform::actions::ActionProcesses::Log;

    // The user's folder "$XDG_DATA_HOME/Plenwick Media/<program name>/Actions", where a user can
    // put actions without writing beside an installed program.
    static QString userActionsFolder();
    // The folder "Actions" beside the program's executable.
    static QString defaultActionsFolder();
    // The folders looked in, in order: the user's, then the one beside the executable.
    static std::vector<QString> defaultActionsFolders();

    // Actions of `folder` (none until the first `loadActions`); `log` receives the diagnostic
    // lines of the runs (by default the program's diagnostic log).
    explicit CActionsManager(QString folder, Log log = {});
    // Actions of `folders`, looked in in that order: an action whose name an earlier folder has
    // already given is not loaded.
    explicit CActionsManager(std::vector<QString> folders = defaultActionsFolders(), Log log = {});

    // The first folder looked in.
    const QString& actionsFolder() const { return _folders.front(); }
    const std::vector<QString>& actionsFolders() const { return _folders; }

    // Replaces the list with the actions of the folders, folder by folder in their order, each in
    // the order the file system lists it; a name already loaded from an earlier folder is skipped.
    void loadActions() override;
    const std::vector<CAppleScriptAction>& actionsArray() const { return _actionsArray; }

    int numberOfActions() const override { return static_cast<int>(_actionsArray.size()); }
    // The index of the first action named `name`, or -1.
    int itemIndexOfActionName(const QString& name) const override;
    // The name of the action at `index`, or none (a null text) when the index is outside the list.
    QString actionNameAtIndex(int index) const override;

    // NO when no loaded action has that name (nothing runs); otherwise starts the first action of
    // that name with `parameter` as its one argument and answers YES at once.
    bool executeActionWithName(const QString& name, const QString& parameter) override;

    // The time after which a run's process group is killed (30 s).
    void setTimeLimit(std::chrono::milliseconds limit) { _processes.setTimeLimit(limit); }
    platform::actions::ActionProcesses& processes() { return _processes; }

private:
    std::vector<QString> _folders;
    std::vector<CAppleScriptAction> _actionsArray;
    platform::actions::ActionProcesses _processes;
};

// The program's one actions manager; null until the application creates it.
extern CActionsManager* gActionsManager;
