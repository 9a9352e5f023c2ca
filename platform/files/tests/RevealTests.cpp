// Showing a file in the file manager, on a private session bus started for the test: a fake file
// manager records the ShowItems call; once it is gone, the file's folder is opened instead.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <mutex>

#include "platform/files/Reveal.h"

namespace {

using platform::files::RevealResult;
using platform::files::revealInFileManager;

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

// Answers org.freedesktop.FileManager1.ShowItems and keeps its arguments.
class FakeFileManager : public QDBusVirtualObject {
public:
    // Only describes the method to callers that ask: a list of strings, then one string. The calls
    // themselves go to handleMessage.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                              "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
                              "</interface>");
    }
    // Returning false leaves the message to Qt, which answers the caller with an error; true means
    // the reply is taken care of here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems") || message.interface() != kService) return false;
        {
            // Calls arrive on the worker thread while the test reads the list from its own. The
            // lock ends before the reply goes out, since the reply lets the test thread continue.
            std::lock_guard lock(mutex);
            const QList<QVariant> args = message.arguments();
            // Appends, so the size of the list shows whether a later call arrived as well.
            if (!args.isEmpty()) shown += args.at(0).toStringList();
        }
        connection.send(message.createReply());
        return true;
    }
    QStringList items() {
        std::lock_guard lock(mutex);
        return shown;
    }

private:
    std::mutex mutex;
    QStringList shown;
};

// Gives the test a bus daemon of its own, with its socket in a temporary folder, and makes it the
// session bus of this process.
class Reveal : public testing::Test {
protected:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlast SetUp.
        static int argc = 1;
        static char name[] = "reveal_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        ASSERT_TRUE(folder.isValid());
        QProcess start;
        // With --fork the started process exits while the daemon runs on, so waiting for the exit
        // is waiting for the start. The daemon's pid must come from its output, because the
        // process started here is not the one that stays.
        start.start(daemon, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
                             QStringLiteral("--address=unix:dir=") + folder.path()});
        ASSERT_TRUE(start.waitForFinished(30000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        const QStringList lines =
            QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        address = lines[0].trimmed();
        pid = lines[1].trimmed().toInt();
        // Must be set before the first sessionBus() call of the process: Qt opens that connection
        // once and then reuses it, also inside revealInFileManager.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void TearDown() override {
        // The pid is still 0 when SetUp skipped or failed early, and kill with 0 would signal the
        // whole process group of the test.
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    QTemporaryDir folder;
    QString address;
    qint64 pid = 0;
};

}  // namespace

TEST_F(Reveal, TheFileManagerShowsTheFileElseItsFolderOpens) {
    // The file is not created, since only its path is used.
    const QString file = folder.filePath(QStringLiteral("Clips/News at six.mov"));
    QStringList opened;
    auto openFolder = [&opened](const QString& f) {
        opened << f;
        return true;
    };

    // A file manager on the bus, on a connection of its own.
    QDBusConnection manager = QDBusConnection::connectToBus(address, QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(manager.isConnected());
    // It answers from a thread of its own: the call waits on this one.
    QThread thread;
    thread.start();
    FakeFileManager fake;
    // Moved before it is registered, so that no call can be delivered to it on this thread.
    fake.moveToThread(&thread);
    // The object comes before the name, so whoever sees the service present also finds the object.
    ASSERT_TRUE(manager.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
    ASSERT_TRUE(manager.registerService(kService));

    EXPECT_EQ(revealInFileManager(file, openFolder), RevealResult::ShownByFileManager);
    // The expected URL is built with the same conversion as the code, so this checks which file
    // was passed, not how the space is written.
    EXPECT_EQ(fake.items(), QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(opened.isEmpty());

    // Gone: the folder is opened instead.
    ASSERT_TRUE(manager.unregisterService(kService));
    EXPECT_EQ(revealInFileManager(file, openFolder), RevealResult::OpenedFolder);
    EXPECT_EQ(opened, QStringList{folder.filePath(QStringLiteral("Clips"))});
    // Still the one item from the first call: the second did not reach the fake.
    EXPECT_EQ(fake.items().size(), 1);
    // The opener is the last resort, so its refusal becomes the result.
    EXPECT_EQ(revealInFileManager(file, [](const QString&) { return false; }), RevealResult::Failed);
    // An empty path fails before the bus or the opener is asked.
    EXPECT_EQ(revealInFileManager(QString(), openFolder), RevealResult::Failed);
    // The object leaves the bus before its thread stops, so no call is sent to a thread without an
    // event loop. The wait is needed because destroying a running QThread aborts the program.
    manager.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    thread.quit();
    thread.wait();
}
