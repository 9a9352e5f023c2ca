#include "CActionsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

QString CActionsManager::defaultActionsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
}

CActionsManager::CActionsManager(QString folder, Log log)
    : _folder(std::move(folder))
    , _processes(std::move(log))
{
}

void CActionsManager::loadActions()
{
    std::vector<CAppleScriptAction> actions;
    for (const platform::actions::ActionFile& file : platform::actions::listActions(_folder)) {
        // The listing has checked the file already; one that changed since is skipped too.
        if (std::optional<CAppleScriptAction> action = CAppleScriptAction::initWithPath(file.fullPath))
            actions.push_back(std::move(*action));
    }
    _actionsArray = std::move(actions);
}

int CActionsManager::itemIndexOfActionName(const QString& name) const
{
    for (std::size_t i = 0; i < _actionsArray.size(); ++i) {
        if (_actionsArray[i].name() == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<QString> CActionsManager::actionNameAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= _actionsArray.size())
        return std::nullopt;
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
