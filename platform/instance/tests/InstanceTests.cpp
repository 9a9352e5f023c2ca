// One running instance per identity: a second launch (a process of its own) hands its paths to
// the running instance over a private session bus started for the test; without a bus every
// launch starts as usual.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include "platform/instance/SingleInstance.h"

using platform::instance::InstanceServer;
using platform::instance::serviceName;
using platform::instance::tryHandOffToRunningInstance;

namespace {

const QString kEdition3 = QStringLiteral("com.plenwickmedia.CorvaneVideo3");
const QString kEdition4 = QStringLiteral("com.plenwickmedia.CorvaneVideo4");

// The test program's own session bus: one daemon for the whole process, started before anything
// asks for the session bus (Qt keeps the first session bus it connects to for the life of the
// process, so a daemon per test would leave later tests on a dead bus) and ended after the last
// test.
struct PrivateBus {
    QString address;
    qint64 pid = 0;
    std::string error;
};
PrivateBus* gBus = nullptr;

const PrivateBus& privateBus(const QString& daemon, const QString& folder) {
    if (gBus != nullptr) return *gBus;
    gBus = new PrivateBus;
    QProcess start;
    start.start(daemon, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
                         QStringLiteral("--address=unix:dir=") + folder});
    if (!start.waitForFinished(30000) || start.exitCode() != 0) {
        gBus->error = "dbus-daemon did not start: " + start.readAllStandardError().toStdString();
        return *gBus;
    }
    const QStringList lines = QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() != 2) {
        gBus->error = "dbus-daemon printed no address and pid";
        return *gBus;
    }
    gBus->address = lines[0].trimmed();
    gBus->pid = lines[1].trimmed().toInt();
    qputenv("DBUS_SESSION_BUS_ADDRESS", gBus->address.toUtf8());
    return *gBus;
}

class PrivateBusEnd : public testing::Environment {
public:
    void TearDown() override {
        if (gBus != nullptr && gBus->pid > 0) ::kill(static_cast<pid_t>(gBus->pid), SIGTERM);
        delete gBus;
        gBus = nullptr;
    }
};
[[maybe_unused]] testing::Environment* const gBusEnd = testing::AddGlobalTestEnvironment(new PrivateBusEnd);

// A test about a process that has never had a session bus runs its body in a fresh process of
// this program (this one may have one already); true in the process that only watched it run.
bool ranInAFreshProcess() {
    if (qEnvironmentVariableIsSet("CORVANE_INSTANCE_TEST_FRESH")) return false;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_INSTANCE_TEST_FRESH"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                           QString::fromUtf8(test->name()))});
    EXPECT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the test failed in its fresh process (its output is above)";
    return true;
}

class SingleInstance : public testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus): no session bus to test on";
        ASSERT_TRUE(folder_.isValid());
        const PrivateBus& bus = privateBus(daemon, busFolder_.path());
        ASSERT_TRUE(bus.error.empty()) << bus.error;
        address_ = bus.address;
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    // A second launch in a process of its own, from the given working folder: its exit status.
    static int secondLaunch(const QString& identifier, const QStringList& paths, const QString& workingFolder) {
        QProcess launch;
        launch.setWorkingDirectory(workingFolder);
        launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch.start(QStringLiteral(HANDOFF_PROGRAM), QStringList{identifier} + paths);
        // The running instance answers from this thread's event loop: keep it running meanwhile.
        QElapsedTimer timer;
        timer.start();
        while (launch.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            launch.waitForFinished(5);
        }
        EXPECT_EQ(launch.state(), QProcess::NotRunning);
        EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
        return launch.exitCode();
    }

    static inline QTemporaryDir busFolder_;  // the daemon's socket, for the life of the process
    QTemporaryDir folder_;
    QString address_;
};

}  // namespace

// The first instance serves; a second launch hands off its two paths (the relative one made
// absolute in its own working folder) and ends with success; they arrive in order. Launched
// again without documents, the running instance hears of it with no paths.
TEST_F(SingleInstance, SecondLaunchHandsItsPathsToTheRunningInstance) {
    InstanceServer server(kEdition3);
    ASSERT_TRUE(server.isServing());
    QSignalSpy received(&server, &InstanceServer::pathsReceived);

    const QString elsewhere = folder_.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    EXPECT_EQ(secondLaunch(kEdition3, {QStringLiteral("/srv/playlists/Morning.vpls"), QStringLiteral("sub/Evening news.vpls")},
                           elsewhere),
              0);
    ASSERT_TRUE(received.size() >= 1 || received.wait(20000));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("/srv/playlists/Morning.vpls"), elsewhere + QStringLiteral("/sub/Evening news.vpls")}));

    EXPECT_EQ(secondLaunch(kEdition3, {}, elsewhere), 0);
    ASSERT_TRUE(received.size() == 2 || received.wait(20000));
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList{});
}

// The other edition is another program: its launch finds no instance of its own and starts;
// nothing reaches this one. Once the running instance ends, a launch starts as usual and may
// serve in its turn.
TEST_F(SingleInstance, OnlyTheSameEditionHandsOffAndOnlyWhileItRuns) {
    std::optional<InstanceServer> server(std::in_place, kEdition3);
    ASSERT_TRUE(server->isServing());
    QSignalSpy received(&*server, &InstanceServer::pathsReceived);
    EXPECT_EQ(secondLaunch(kEdition4, {QStringLiteral("/tmp/a.vpls")}, folder_.path()), 3);
    QTest::qWait(100);
    EXPECT_EQ(received.size(), 0);

    server.reset();
    EXPECT_EQ(secondLaunch(kEdition3, {QStringLiteral("/tmp/a.vpls")}, folder_.path()), 3);
    InstanceServer next(kEdition3);
    EXPECT_TRUE(next.isServing());
}

// Two launches at one moment: the one that did not get the name does not serve (it then hands
// off as a second launch does).
TEST_F(SingleInstance, NameTakenByAnotherProcessIsNotServed) {
    QDBusConnection other = QDBusConnection::connectToBus(address_, QStringLiteral("other launch"));
    ASSERT_TRUE(other.isConnected());
    ASSERT_TRUE(other.registerService(serviceName(kEdition3)));
    InstanceServer late(kEdition3);
    EXPECT_FALSE(late.isServing());
    other.unregisterService(serviceName(kEdition3));
    QDBusConnection::disconnectFromBus(QStringLiteral("other launch"));
}

// A first instance that holds the name but does not take the paths (it serves no hand-off, or
// its event loop hangs): the second launch says it is not answered, and soon, instead of
// starting a second copy on the same preferences and card.
TEST_F(SingleInstance, AFirstInstanceThatDoesNotAnswerIsToldApart) {
    {
        QDBusConnection other = QDBusConnection::connectToBus(address_, QStringLiteral("mute launch"));
        ASSERT_TRUE(other.isConnected());
        ASSERT_TRUE(other.registerService(serviceName(kEdition3)));
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(secondLaunch(kEdition3, {QStringLiteral("/tmp/a.vpls")}, folder_.path()), 4);
        EXPECT_LT(timer.elapsed(), 30000);
        // The other edition is not concerned.
        EXPECT_EQ(secondLaunch(kEdition4, {}, folder_.path()), 3);
        other.unregisterService(serviceName(kEdition3));
        QDBusConnection::disconnectFromBus(QStringLiteral("mute launch"));
    }
    {
        InstanceServer server(kEdition3);
        ASSERT_TRUE(server.isServing());
        QSignalSpy received(&server, &InstanceServer::pathsReceived);
        // This thread runs no event loop while the second launch waits: the instance hangs.
        QProcess launch;
        launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch.start(QStringLiteral(HANDOFF_PROGRAM), {kEdition3, QStringLiteral("/tmp/b.vpls")});
        ASSERT_TRUE(launch.waitForFinished(60000));
        EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch.exitCode(), 4);
    }
}

// A peer handing relative or empty paths: only the absolute ones are kept.
TEST_F(SingleInstance, RelativePathsFromAPeerAreDropped) {
    InstanceServer server(kEdition4);
    ASSERT_TRUE(server.isServing());
    QSignalSpy received(&server, &InstanceServer::pathsReceived);
    QDBusConnection peer = QDBusConnection::connectToBus(address_, QStringLiteral("peer"));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(kEdition4), QStringLiteral("/Instance"),
                                                       QStringLiteral("com.plenwickmedia.Instance"), QStringLiteral("OpenPaths"));
    call << QStringList{QStringLiteral("relative.vpls"), QString(), QStringLiteral("/a/../b/c.vpls")};
    // Asynchronous, so this thread's event loop can answer it.
    peer.asyncCall(call);
    ASSERT_TRUE(received.wait(20000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/b/c.vpls")});
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
}

// Without a session bus (an address where none listens, or no address and no bus in the
// runtime folder): the hand-off answers false well before its own time limit, and the server
// does not serve; the program starts as usual.
TEST(SingleInstanceWithoutBus, AddressWhereNoBusListens) {
    if (ranInAFreshProcess()) return;
    QTemporaryDir folder;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.filePath(QStringLiteral("no-bus"))).toUtf8());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tryHandOffToRunningInstance(kEdition3, {QStringLiteral("/tmp/a.vpls")}, 60000));
    EXPECT_LT(timer.elapsed(), 30000);
    InstanceServer server(kEdition3);
    EXPECT_FALSE(server.isServing());
}

TEST(SingleInstanceWithoutBus, NoAddressAndNoBusInTheRuntimeFolder) {
    if (ranInAFreshProcess()) return;
    QTemporaryDir folder;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tryHandOffToRunningInstance(kEdition3, {}, 60000));
    EXPECT_LT(timer.elapsed(), 30000);
    InstanceServer server(kEdition3);
    EXPECT_FALSE(server.isServing());
}

// Bus names from identifiers: valid names, the programs' own unchanged.
TEST(SingleInstanceWithoutBus, ServiceNamesFromIdentifiers) {
    const std::pair<const char*, const char*> cases[] = {
        {"com.plenwickmedia.CorvaneVideo3", "com.plenwickmedia.CorvaneVideo3"},
        {"com.plenwickmedia.CorvaneVideo4", "com.plenwickmedia.CorvaneVideo4"},
        {"org.example.3d tool", "org.example._3d_tool"},
        {"..a..b.", "a.b"},
        {"single", "single.Instance"},
        {"", "_.Instance"},
    };
    for (const auto& [identifier, name] : cases)
        EXPECT_EQ(serviceName(QString::fromUtf8(identifier)).toStdString(), name) << identifier;
}
