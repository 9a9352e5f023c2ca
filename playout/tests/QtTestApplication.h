// The one Qt application object of a test process, made on first use on the offscreen platform
// unless the environment names another.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace playouttest {

template <class Application>
Application* application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "playout_tests";
    static char* argv[] = {name, nullptr};
    static Application* app = new Application(argc, argv);
    return app;
}

// Runs the event loop (and with it the controller's timer) until `done` or `seconds` pass; whether
// `done` held at the end.
inline bool runEventsUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace playouttest
