// The one Qt application object of a test process, made on first use on the offscreen platform
// unless the environment names another.
#pragma once

#include <QCoreApplication>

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

}  // namespace playouttest
