#pragma once
// The support window as a program makes it at launch: its answers given as functions, the desk
// read from the program's preferences and the desktop keyring (the contact page acts as without
// a connection until, or unless, both an address and a stored credential are there).
#include "SupportHost.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform::defaults {
class Defaults;
}

struct SupportWindowHooks {
    std::function<bool()> showInvolvedPlaylistsView;
    std::function<QStringList(const QDateTime& date)> supportFilePathsWithDate;
    std::function<ApplicationInformation()> applicationInformationForSupport;
    std::function<QString()> pathPrefix;  // the folder the file dialogs start in
};

std::unique_ptr<ContactSupportController> makeContactSupportWindow(const ApplicationInformation& information,
                                                                   SupportWindowHooks hooks,
                                                                   const QString& programIdentifier,
                                                                   platform::defaults::Defaults& defaults);

// The schedule file and that day's engine logs ("Kiro_LOG_" and "Kiro_ERR_" files of the
// folder), those that exist.
QStringList playoutSupportFiles(const QString& scheduleFile, const QString& engineLogFolder, const QDate& date);
