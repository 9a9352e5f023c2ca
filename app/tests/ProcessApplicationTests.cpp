// The process's application object: an exception escaping an event handler is logged and handled
// there, and one escaping elsewhere is logged before the process ends.
#include "ProcessApplication.h"

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// An exception thrown in an event handler must become a log line and a false result from
// sendEvent, while one that ends the process must be logged by the terminate handler. Throwing
// supplies the failing handler for the first case: it counts a User event, then throws, and leaves
// other events to QObject. The second case runs in a death test's child process.
class Throwing : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("broken handler");
        }
        return QObject::event(e);
    }
};

TEST(ProcessApplication, AnExceptionOfAnEventHandlerIsLoggedAndTheProgramGoesOn)
{
    // Qt picks its platform while the application is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "app_process_tests";
    char* argv[] = {name, nullptr};
    ProcessApplication application(argc, argv);
    Throwing target;
    QEvent event(QEvent::User);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    // The second send shows that delivery still works after the first exception.
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(target.handled, 2);
    EXPECT_NE(log.find("uncaught exception handled in an event handler: "), std::string::npos) << log;
    EXPECT_NE(log.find("broken handler"), std::string::npos) << log;
    EXPECT_EQ(ProcessApplication::exceptionText(nullptr), "no exception");
    // An int has no what() text, so the fixed wording is used.
    EXPECT_EQ(ProcessApplication::exceptionText(std::make_exception_ptr(42)), "an exception of unknown type");
}

TEST(ProcessApplicationDeathTest, AnExceptionThatEndsTheProcessIsLoggedFirst)
{
    // This style runs the test binary afresh for the child instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::set_terminate(&ProcessApplication::logAndAbort);
            try {
                throw std::logic_error("nobody catches this");
            } catch (...) {
                // Called inside the catch block, so the exception is still the current one when
                // the handler looks for its text.
                std::terminate();
            }
        },
        "terminating: .*nobody catches this");
}

} // namespace
