// A session bus daemon of the test process, started at the first use (before the program's first
// use of the session bus), ended after the last test while the application object still exists,
// and with the process should it die first.
#pragma once

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace playouttest {

struct PrivateBus {
    PrivateBus() {
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (daemon.waitForStarted(10000) && daemon.waitForReadyRead(10000))
            address = daemon.readLine().trimmed();
        if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    QProcess daemon;
    QByteArray address;
};

inline PrivateBus*& privateBusInstance() {
    static PrivateBus* bus = nullptr;
    return bus;
}

// Ends the daemon after the last test.
class PrivateBusEnd : public ::testing::Environment {
public:
    void TearDown() override {
        delete privateBusInstance();
        privateBusInstance() = nullptr;
    }
};

[[maybe_unused]] inline ::testing::Environment* const gPrivateBusEnd =
    ::testing::AddGlobalTestEnvironment(new PrivateBusEnd);

// The daemon, started at the first call.
inline PrivateBus& privateBus() {
    PrivateBus*& bus = privateBusInstance();
    if (bus == nullptr) bus = new PrivateBus;
    return *bus;
}

}  // namespace playouttest
