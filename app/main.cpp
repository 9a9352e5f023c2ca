// Corvane Video; its edition (name, identifier, edition number, version) comes from the header
// generated for this executable. Paths on the command line are documents to open.
//
// Exit status: 0 after a quit (the quit action, SIGTERM, SIGINT, the session ending) and after the
// preferences migration; 1 when the platform refuses the program (its FFmpeg library).
#include "CCorvaneApplication.h"
#include "ProcessApplication.h"
#include "ProgramEdition.h"

#include "platform/defaults/Defaults.h"

#include <QTimer>

int main(int argc, char** argv)
{
    ProcessApplication application(argc, argv);
    platform::defaults::Defaults::bindStandard(QString::fromUtf8(kProgramIdentity.identifier));
    CCorvaneApplication corvane(kProgramIdentity, QApplication::arguments().mid(1));
    if (!corvane.init())
        return 1;
    // Launching finishes once the event loop runs, so that an alert it shows and the quit path
    // (which ends the event loop) work as they do later.
    QTimer::singleShot(0, &corvane, [&corvane] {
        corvane.finishLaunching();
        if (const std::optional<int> status = corvane.launchEndStatus())
            QCoreApplication::exit(*status);
    });
    return QApplication::exec();
}
