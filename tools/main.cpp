// Corvane Tools; its identity comes from the header generated for this executable.
// The program reads no command line.
#include "LumoApp.h"
#include "ProgramEdition.h"
#include "Shell/ToolsDefaults.h"

#include "platform/defaults/Defaults.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    platform::defaults::Defaults::bindStandard(tools::ToolsDefaults::identifier());
    tools::LumoApp tools(kProgramIdentity);
    tools.finishLaunching();
    return QApplication::exec();
}
