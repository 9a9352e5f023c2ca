/*
 * Names the application after an identity and leads the quit action and the termination signals to
 * one slot, terminate(). The shell owns the quit action, and the window functions attach that same
 * action to the windows they are given or make. terminate() emits willTerminate() before it asks
 * the event loop to stop, so directly connected slots finish first.
 */
#include "platform/appbase/ProgramShell.h"

#include "platform/appbase/DiagnosticLog.h"
#include "platform/appbase/TerminationSignals.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace platform::appbase {

// The identity's copy holds only the pointers, so its strings must outlive the shell.
ProgramShell::ProgramShell(const ProgramIdentity& identity, QObject* parent)
    : QObject(parent)
    , mIdentity(identity)
    , mQuitAction(new QAction(QStringLiteral("Quit %1").arg(QString::fromUtf8(identity.name)), this))
    , mSignals(new TerminationSignals(this))
{
    setDiagnosticProgramName(identity.name);
    QCoreApplication::setOrganizationName(QStringLiteral("Plenwick Media"));
    QCoreApplication::setApplicationName(QString::fromUtf8(identity.name));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(identity.version));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(identity.name));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(identity.identifier));

    mQuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Ctrl+Q works whichever of the program's windows is active.
    mQuitAction->setShortcutContext(Qt::ApplicationShortcut);
    mQuitAction->setMenuRole(QAction::QuitRole);
    connect(mQuitAction, &QAction::triggered, this, &ProgramShell::terminate);
    connect(mSignals, &TerminationSignals::terminationRequested, this, &ProgramShell::terminate);
}

ProgramShell::~ProgramShell() = default;

// The window gets no parent here, so its lifetime is the caller's concern.
QMainWindow* ProgramShell::createMainWindow(QWidget* content)
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QString::fromUtf8(mIdentity.name));
    window->menuBar()->addMenu(QStringLiteral("&File"))->addAction(mQuitAction);
    window->setCentralWidget(content);
    window->resize(480, 300);
    return window;
}

void ProgramShell::showMainWindow(QWidget* window)
{
    // Lets the shortcut work in a window that has no File menu from createMainWindow().
    window->addAction(mQuitAction);
    window->show();
    // Runs only once the event loop does, and not at all if the shell is destroyed before.
    QTimer::singleShot(0, this, [] { diagnosticLog("main window open"); });
}

void ProgramShell::terminate()
{
    if (mTerminating)
        return;
    // Set before the signal, so that a slot calling terminate() again returns at once.
    mTerminating = true;
    emit willTerminate();
    QCoreApplication::exit(0);
}

} // namespace platform::appbase
