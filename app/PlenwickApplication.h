#pragma once
// The maker's application base class of Corvane Video: the program's shell (identity, the quit
// path) and the launch step its subclass calls first.
#include "platform/appbase/ProgramShell.h"

#include <QObject>

class PlenwickApplication : public QObject {
    Q_OBJECT
public:
    explicit PlenwickApplication(const platform::appbase::ProgramIdentity& identity, QObject* parent = nullptr);
    ~PlenwickApplication() override;

    platform::appbase::ProgramShell& shell() { return mShell; }

    // Called once the application object exists, before the event loop runs; a subclass calls
    // it first from its own.
    virtual void finishLaunching();

public slots:
    // The one way to quit: the quit menu item, Ctrl+Q, SIGTERM and SIGINT all end here.
    void terminate() { mShell.terminate(); }

private:
    platform::appbase::ProgramShell mShell;
};
