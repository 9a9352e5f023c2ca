// Corvane Tools; its identity comes from the header generated for this executable.
// The program reads no command line but "--configure-help-desk ADDRESS AGENT-EMAIL [--encoded]",
// which sets up the help desk and ends.
#include "LumoApp.h"
#include "ProgramEdition.h"
#include "Shell/ToolsDefaults.h"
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
    tools::LumoApp tools(kProgramIdentity);
    tools.finishLaunching();
    return QApplication::exec();
}
