/*
 * Checks the memory store and the desk settings without touching the desktop keyring or the user's
 * preferences. Each test first calls app(), because the stores answer through timers that need a
 * Qt application, and then drives the asynchronous calls with waitFor. The settings test works on
 * a preferences file of its own that is deleted before use.
 */
#include <gtest/gtest.h>

#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/keyring/Keyring.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

using namespace platform::keyring;

namespace {

QCoreApplication& app()
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // it does.
    static int argc = 1;
    static char name[] = "platform_keyring_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

QString tempFile(const char* name)
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    QDir dir(env ? QString::fromUtf8(env) : QDir::tempPath());
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(QString::fromUtf8(name));
    // A file left by an earlier run would bring stored values that hide the registered ones.
    QFile::remove(path);
    return path;
}

} // namespace

TEST(MemoryStore, AnswersLaterAndKeepsEachServiceAndAccountApart)
{
    app();
    MemoryStore store;
    bool called = false;
    store.write("svc", "a@x.com", "one", [&](const Result& r) { called = true; EXPECT_TRUE(r.ok()); });
    EXPECT_FALSE(called) << "the callback runs later, never inside the call";
    // The loop run for this second write also fires the first write's timer, which is why called
    // is true afterwards.
    waitFor([&](Callback done) { store.write("svc", "b@x.com", "two", done); });
    EXPECT_TRUE(called);

    EXPECT_EQ(waitFor([&](Callback done) { store.read("svc", "a@x.com", done); }).secret, "one");
    EXPECT_EQ(waitFor([&](Callback done) { store.read("svc", "b@x.com", done); }).secret, "two");
    EXPECT_EQ(waitFor([&](Callback done) { store.read("other", "a@x.com", done); }).status, Status::NotFound);

    EXPECT_TRUE(waitFor([&](Callback done) { store.remove("svc", "a@x.com", done); }).ok());
    EXPECT_EQ(waitFor([&](Callback done) { store.read("svc", "a@x.com", done); }).status, Status::NotFound);

    store.failWith(Status::NoBackend);
    // The secret "two" is still stored for this account, yet the set failure wins and no secret
    // comes back.
    const Result failed = waitFor([&](Callback done) { store.read("svc", "b@x.com", done); });
    EXPECT_EQ(failed.status, Status::NoBackend);
    EXPECT_TRUE(failed.secret.isEmpty());
    EXPECT_FALSE(failed.reason.isEmpty());
}

TEST(DeskSettings, RegisteredAndStoredValuesReadTrimmedWithoutFinalSlash)
{
    app();
    platform::defaults::Defaults defaults("com.example.desk", tempFile("desk.plist"));
    DeskSettings::registerDefaults(defaults);
    EXPECT_TRUE(defaults.contains(DeskSettings::kAddressKey));
    EXPECT_TRUE(defaults.contains(DeskSettings::kAgentEmailKey));
    // Nothing is stored yet, so this is the registered 120 seconds in milliseconds.
    EXPECT_EQ(DeskSettings::transferTimeoutMilliseconds(defaults), 120000);

    defaults.set(DeskSettings::kAddressKey, " https://desk.example.com// ");
    defaults.set(DeskSettings::kAgentEmailKey, "agent@example.com ");
    // Zero lies below the allowed range and reads back as one second.
    defaults.set(DeskSettings::kTimeoutKey, 0);
    EXPECT_EQ(DeskSettings::address(defaults), "https://desk.example.com");
    EXPECT_EQ(DeskSettings::agentEmail(defaults), "agent@example.com");
    EXPECT_EQ(DeskSettings::transferTimeoutMilliseconds(defaults), 1000);
    EXPECT_EQ(DeskSettings::keyringService("com.example.desk"), "com.example.desk.helpdesk");
}
