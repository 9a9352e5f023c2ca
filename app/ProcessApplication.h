#pragma once
// The process's Qt application object of the playout programs: an exception that escapes an
// event handler is logged and handled there (the event counts as not handled) instead of ending
// the program; one that escapes elsewhere is logged before the process ends.
#include <QApplication>

class ProcessApplication : public QApplication {
public:
    ProcessApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Logs the exception in flight, if any, then aborts: the terminate handler of the process.
    [[noreturn]] static void logAndAbort();
    // The diagnostic text of an exception caught in an event handler.
    static QString exceptionText(std::exception_ptr exception);
};
