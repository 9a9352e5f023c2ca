// Corvane Tools; its identity comes from the header generated for this executable.
// The program reads no command line but "--configure-help-desk ADDRESS AGENT-EMAIL [--encoded]",
// which sets up the help desk and ends.
#include "LumoApp.h"
#include "ProgramEdition.h"
#include "Shell/ToolsDefaults.h"
#include "SupportWindowFactory.h"
#include "ZendeskController.h"

#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QString identifier = QString::fromUtf8(kProgramIdentity.identifier);
    if (ZendeskController::isConfigureCommand(argc, argv))
        return ZendeskController::runConfigureCommand(argc, argv, identifier);
    QApplication application(argc, argv);
    platform::keyring::DeskSettings::registerDefaults(
        platform::defaults::Defaults::bindStandard(tools::ToolsDefaults::identifier()));
    tools::LumoApp::Services services;
    // The support window: no playlist list, the schedule file of the editor.
    services.support.makeContactSupportController = [identifier](const ApplicationInformation& info,
                                                                 tools::PlenwickApplication& host) {
        platform::defaults::Defaults& defaults = platform::defaults::Defaults::standard();
        SupportWindowHooks hooks;
        hooks.showInvolvedPlaylistsView = [&host] { return host.showInvolvedPlaylistsView(); };
        hooks.supportFilePathsWithDate = [&host](const QDateTime& date) { return host.supportFilePathsWithDate(date.date()); };
        hooks.applicationInformationForSupport = [&host] { return host.applicationInformationForSupport(); };
        hooks.pathPrefix = [&defaults] { return defaults.string(tools::keys::kPlayoutPathPrefix); };
        return makeContactSupportWindow(info, std::move(hooks), identifier, defaults);
    };
    tools::LumoApp tools(kProgramIdentity, std::move(services));
    tools.finishLaunching();
    return QApplication::exec();
}
