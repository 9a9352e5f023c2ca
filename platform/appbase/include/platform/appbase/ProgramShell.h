#pragma once
// What every program of ours shares around its windows: its identity (name, identifier, edition,
// version, from the header generated per edition), and the one way to quit. The quit menu item
// (Ctrl+Q), SIGTERM and SIGINT all end in terminate(), which ends the event loop with status 0.
#include <QObject>

class QAction;
class QMainWindow;
class QWidget;

namespace platform::appbase {

class TerminationSignals;

struct ProgramIdentity {
    const char* name;       // "Corvane Video"
    const char* identifier; // "com.plenwickmedia.CorvaneVideo3"; also the desktop entry's name
    int edition;
    const char* version;
};

class ProgramShell : public QObject {
    Q_OBJECT
public:
    // Names the application (Qt's application and organisation names, desktop entry, diagnostic
    // lines) after identity and starts handling the termination signals.
    explicit ProgramShell(const ProgramIdentity& identity, QObject* parent = nullptr);
    ~ProgramShell() override;

    const ProgramIdentity& identity() const { return mIdentity; }

    // "Quit <name>" with the shortcut Ctrl+Q, wired to terminate().
    QAction* quitAction() const { return mQuitAction; }

    // A main window titled with the program's name, with a File menu holding the quit item,
    // around the given content (taken over by the window).
    QMainWindow* createMainWindow(QWidget* content);
    // Shows the window; once the event loop has put it up, logs "main window open".
    void showMainWindow(QWidget* window);

public slots:
    // Runs once: emits willTerminate(), then ends the event loop with status 0.
    void terminate();

signals:
    void willTerminate();

private:
    ProgramIdentity mIdentity;
    QAction* mQuitAction;
    TerminationSignals* mSignals;
    bool mTerminating = false;
};

} // namespace platform::appbase
