#include "PlenwickApplication.h"

PlenwickApplication::PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent)
    : QObject(parent), mShell(identity)
{
}

PlenwickApplication::~PlenwickApplication() = default;

void PlenwickApplication::finishLaunching() {}
