/*
 * Puts a catch-all around Qt's event delivery and a terminate handler behind everything else; both
 * pass the current exception to exceptionText and write the result to the diagnostic log.
 */
#include "ProcessApplication.h"

#include "platform/appbase/DiagnosticLog.h"

#include <cstdlib>
#include <exception>
#include <typeinfo>

ProcessApplication::ProcessApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Process-wide, and set only after the QApplication base is built, so a throw from that
    // constructor does not reach it.
    std::set_terminate(&ProcessApplication::logAndAbort);
}

QString ProcessApplication::exceptionText(std::exception_ptr exception)
{
    // Rethrowing is the way to learn the type behind an exception_ptr; a null pointer throws
    // nothing and falls through to the last return.
    try {
        if (exception)
            std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(typeid(e).name()), QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
    return QStringLiteral("no exception");
}

bool ProcessApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        platform::appbase::diagnosticLogf("uncaught exception handled in an event handler: %s",
                                          exceptionText(std::current_exception()).toUtf8().constData());
        return false;
    }
}

void ProcessApplication::logAndAbort()
{
    platform::appbase::diagnosticLogf("terminating: %s",
                                      exceptionText(std::current_exception()).toUtf8().constData());
    std::abort();
}
