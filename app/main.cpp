// Corvane Video; its edition (name, identifier, edition number, version) comes from the header
// generated for this executable. Paths on the command line are documents to open.
#include "CCorvaneApplication.h"
#include "ProgramEdition.h"

#include "platform/defaults/Defaults.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    platform::defaults::Defaults::bindStandard(QString::fromUtf8(kProgramIdentity.identifier));
    CCorvaneApplication corvane(kProgramIdentity, QApplication::arguments().mid(1));
    // Launching finishes once the event loop runs, so that an alert it shows and the quit path
    // (which ends the event loop) work as they do later.
    QTimer::singleShot(0, &corvane, [&corvane] { corvane.finishLaunching(); });
    return QApplication::exec();
}
