// A second launch, as the programs make it: hands the paths to the running instance of the
// identifier. Status 0: handed off; 3: no running instance (or no session bus); 4: an instance
// holds the name but does not answer.
//   platform_instance_handoff <identifier> [path...]
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "platform/instance/SingleInstance.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: platform_instance_handoff <identifier> [path...]\n");
        return 2;
    }
    switch (platform::instance::handOffToRunningInstance(arguments[1], arguments.mid(2))) {
    case platform::instance::HandOff::HandedOff: return 0;
    case platform::instance::HandOff::NoInstance: return 3;
    case platform::instance::HandOff::NotAnswering: return 4;
    }
    return 2;
}
