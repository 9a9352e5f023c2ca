#pragma once
// Corvane Tools' variant of the maker's application base class: the program's shell (identity,
// the quit path) and the launch step its subclass calls first.
#include "platform/appbase/ProgramShell.h"

#include <QObject>

namespace tools {

class PlenwickApplication : public QObject {
    Q_OBJECT
public:
    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr)
        : QObject(parent), mShell(identity)
    {
    }

    platform::appbase::ProgramShell& shell() { return mShell; }

    virtual void finishLaunching() {}

public slots:
    // The one way to quit: the quit menu item, Ctrl+Q, SIGTERM and SIGINT all end here.
    void terminate() { mShell.terminate(); }

private:
    platform::appbase::ProgramShell mShell;
};

} // namespace tools
