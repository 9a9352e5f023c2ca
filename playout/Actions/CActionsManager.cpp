/*
 * Finds the executables of the action folders and starts them by name. `loadActions` fills the
 * list folder by folder, and the lookups then search that list alone, so a file added later is
 * unknown until the next load. `executeActionWithName` goes from name to index to action, and
 * hands the run to the one `_processes` object that all actions share.
 */
#include "CActionsManager.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "platform/defaults/FileHelpers.h"

CActionsManager* gActionsManager = nullptr;

std::optional<CAppleScriptAction> CAppleScriptAction::initWithPath(const QString& path)
{
    if (!platform::actions::isActionFile(path))
        return std::nullopt;
    return CAppleScriptAction(platform::actions::actionName(QFileInfo(path).fileName()), path);
}

void CAppleScriptAction::executeWithParameter(const QString& parameter,
                                              platform::actions::ActionProcesses& processes) const
{
    processes.run(_name, _fullPath, parameter);
}

QString CActionsManager::userActionsFolder()
{
    return QDir(platform::defaults::dataHome())
        .filePath(QStringLiteral("Plenwick Media/") + QCoreApplication::applicationName() + QStringLiteral("/Actions"));
}

QString CActionsManager::defaultActionsFolder()
{
    // Qt knows this path only once the application object exists.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
}

std::vector<QString> CActionsManager::defaultActionsFolders()
{
    return {userActionsFolder(), defaultActionsFolder()};
}

CActionsManager::CActionsManager(QString folder, Log log)
    : CActionsManager(std::vector<QString>{std::move(folder)}, std::move(log))
{
}

// An empty list falls back to the default folders, so `_folders` is never empty and
// `actionsFolder` can take its front.
CActionsManager::CActionsManager(std::vector<QString> folders, Log log)
    : _folders(folders.empty() ? defaultActionsFolders() : std::move(folders))
    , _processes(std::move(log))
{
}

void CActionsManager::loadActions()
{
    std::vector<CAppleScriptAction> actions;
    for (const QString& folder : _folders) {
        // Fixed before this folder adds anything: with 2 actions from earlier folders, only those
        // 2 are searched, so equal names within one folder are all kept. The iterators are made
        // anew in each call because `push_back` may move the vector's storage.
        const auto earlierFolders = static_cast<std::ptrdiff_t>(actions.size());
        const auto loadedBefore = [&](const QString& name) {
            return std::any_of(actions.begin(), actions.begin() + earlierFolders,
                               [&](const CAppleScriptAction& a) { return a.name() == name; });
        };
        for (const platform::actions::ActionFile& file : platform::actions::listActions(folder)) {
            // The listing has checked the file already; one that changed since is skipped too.
            std::optional<CAppleScriptAction> action = CAppleScriptAction::initWithPath(file.fullPath);
            if (action && !loadedBefore(action->name()))
                actions.push_back(std::move(*action));
        }
    }
    // Replaced in one step at the end; indexes and references taken from the old list no longer
    // hold.
    _actionsArray = std::move(actions);
}

int CActionsManager::itemIndexOfActionName(const QString& name) const
{
    for (std::size_t i = 0; i < _actionsArray.size(); ++i) {
        // The first match wins, so a later action of the same name is reachable by index but not
        // by name.
        if (_actionsArray[i].name() == name)
            return static_cast<int>(i);
    }
    return -1;
}

QString CActionsManager::actionNameAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= _actionsArray.size())
        return {};
    return _actionsArray[static_cast<std::size_t>(index)].name();
}

bool CActionsManager::executeActionWithName(const QString& name, const QString& parameter)
{
    // Names come from playlist files: they are only ever matched against the loaded actions.
    const int index = itemIndexOfActionName(name);
    if (index < 0)
        return false;
    _actionsArray[static_cast<std::size_t>(index)].executeWithParameter(parameter, _processes);
    return true;
}
