// The help-desk set-up command of the programs and the reading of the desk at start, with the
// keyring in memory.
#include "ZendeskController.h"

#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/keyring/Keyring.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdlib>

using platform::keyring::DeskSettings;
using platform::keyring::MemoryStore;

namespace {

// Built on the first call and kept for the rest of the process. QCoreApplication takes argc by
// reference and keeps using argv, so both are static like the application itself and must live as
// long as it does.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "support_helpdesk_configure_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Returns a path with no file behind it, so a Defaults opened on it does not see values from an
// earlier run or an earlier row. The folder is created if needed; the result of the removal is
// ignored because a missing file is the usual case.
QString freshFile(const QString& name)
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    QDir dir(env ? QString::fromUtf8(env) : QDir::tempPath() + "/support_helpdesk_configure_tests");
    dir.mkpath(QStringLiteral("."));
    QFile::remove(dir.filePath(name));
    return dir.filePath(name);
}

// The status starts at -1, which is none of the values 0, 1 and 2 that the tests expect.
struct CommandRun {
    int status = -1;
    QString output, errors;
};

// Runs the command as a program's main would, with strings in place of the three standard streams.
// The input is copied because QTextStream wants a QString it may modify, and the strings are
// declared before the streams so that they outlive them.
CommandRun configure(const QStringList& arguments, const QString& stdinText, platform::defaults::Defaults& defaults,
              MemoryStore& store)
{
    app();
    QString in = stdinText, out, err;
    QTextStream input(&in), output(&out), errors(&err);
    CommandRun run;
    run.status = ZendeskController::configureHelpDesk(arguments, QStringLiteral("com.example.Program"), input, output,
                                                      errors, defaults, store);
    run.output = out;
    run.errors = err;
    return run;
}

// The first test searches the written preferences for the part after the colon, so a change here
// must be made in that search too.
const QString kCredential = QStringLiteral("token:Xy9-credential");

} // namespace

TEST(ConfigureHelpDesk, StoresAddressAndEmailInPreferencesAndTheCredentialOnlyInTheKeyring)
{
    // The inner block ends the life of the Defaults object before the file is opened again below,
    // so the last check reads what is really on disk.
    const QString file = freshFile("stored.plist");
    {
        platform::defaults::Defaults defaults("com.example.Program", file);
        DeskSettings::registerDefaults(defaults);
        MemoryStore store;
        const CommandRun run = configure({"program", "--configure-help-desk", "https://desk.example.com/", "agent@example.com"},
                                  kCredential + "\n", defaults, store);
        EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        EXPECT_EQ(run.output, "Help desk configured: https://desk.example.com as agent@example.com\n");
        EXPECT_FALSE(run.output.contains(kCredential));
        EXPECT_EQ(DeskSettings::address(defaults), "https://desk.example.com");
        EXPECT_EQ(DeskSettings::agentEmail(defaults), "agent@example.com");

        // What a program reads at start.
        ZendeskController::Desk loaded;
        // An empty problem means success, so the start value must be some other text; it also
        // shows whether the callback has run.
        QString problem = "not called";
        ZendeskController::loadDesk(defaults, QStringLiteral("com.example.Program"), store,
                                    [&](const ZendeskController::Desk& desk, const QString& why) {
                                        loaded = desk;
                                        problem = why;
                                    });
        // The answer may come through the event loop, so events are processed until the callback
        // has run or five seconds are over. On a timeout the problem still reads "not called" and
        // the next check fails with that text.
        QDeadlineTimer deadline(5000);
        while (problem == "not called" && !deadline.hasExpired())
            QCoreApplication::processEvents();
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_EQ(loaded.address, "https://desk.example.com");
        EXPECT_EQ(loaded.agentEmail, "agent@example.com");
        EXPECT_EQ(loaded.credential, kCredential);

        // The stored form of the credential, decoded first.
        const QString stored = QString::fromLatin1((kCredential + "\n").toUtf8().toBase64());
        const CommandRun encoded = configure({"program", "--configure-help-desk", "--encoded", "https://other.example.com",
                                       "second@example.com"},
                                      stored + "\n", defaults, store);
        EXPECT_EQ(encoded.status, 0) << encoded.errors.toStdString();
        // The keyring entry is found by the program's identifier with ".helpdesk" added and by the
        // agent's e-mail as the account.
        EXPECT_TRUE(store.contains("com.example.Program.helpdesk", "second@example.com"));
        const auto read = platform::keyring::waitFor([&](platform::keyring::Callback done) {
            store.read("com.example.Program.helpdesk", "second@example.com", done);
        });
        EXPECT_EQ(read.secret, kCredential.toUtf8());
    }
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray preferences = written.readAll();
    // The second set-up replaced the first address, so the file must hold the later one.
    EXPECT_TRUE(preferences.contains("https://other.example.com"));
    EXPECT_FALSE(preferences.contains("Xy9-credential")) << "the preferences travel in every support bundle";
}

// Status 2 stands for a wrong number of arguments, status 1 for arguments, input or a keyring that
// cannot be used. After each refusal both the keyring and the preferences are checked, since a
// half-stored desk would look configured at the next start.
TEST(ConfigureHelpDesk, RefusesWhatItCannotUseAndStoresNothing)
{
    // One row of the table; the last member is a fragment that the error text must contain, so the
    // wording around it may change freely.
    struct Case {
        const char* what;
        QStringList arguments;
        QString input;
        int status;
        const char* says;
    };
    const QString desk = "https://desk.example.com", agent = "agent@example.com";
    const QString line = kCredential + "\n";
    // Each row departs from a valid call in one respect, so a refusal can be put down to that one
    // fault.
    const Case cases[] = {
        {"no arguments", {"p", "--configure-help-desk"}, line, 2, "usage"},
        {"one argument too many", {"p", "--configure-help-desk", desk, agent, "extra"}, line, 2, "usage"},
        {"plain HTTP to another host", {"p", "--configure-help-desk", "http://desk.example.com", agent}, line, 1, "scheme and host"},
        {"an address with a path", {"p", "--configure-help-desk", "https://desk.example.com/api", agent}, line, 1, "scheme and host"},
        {"an address with a password", {"p", "--configure-help-desk", "https://u:p@desk.example.com", agent}, line, 1, "scheme and host"},
        {"not an address", {"p", "--configure-help-desk", "desk", agent}, line, 1, "scheme and host"},
        {"not an e-mail", {"p", "--configure-help-desk", desk, "agent"}, line, 1, "e-mail"},
        {"nothing on standard input", {"p", "--configure-help-desk", desk, agent}, "", 1, "no credential"},
        {"bad stored form", {"p", "--configure-help-desk", "--encoded", desk, agent}, "%%%\n", 1, "Base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file and a new store for each row keep one row's leftovers from hiding or causing
        // a failure in the next.
        platform::defaults::Defaults defaults("com.example.Program", freshFile("refused.plist"));
        MemoryStore store;
        const CommandRun run = configure(c.arguments, c.input, defaults, store);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.says))) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(kCredential));
        EXPECT_FALSE(store.contains("com.example.Program.helpdesk", agent));
        EXPECT_TRUE(defaults.persistentDomain().empty());
    }

    // No keyring: a clear failure, and the preferences keep no half set-up.
    platform::defaults::Defaults defaults("com.example.Program", freshFile("nokeyring.plist"));
    MemoryStore store;
    // From here on the store reports that there is no keyring, though the arguments and the input
    // are valid. The preferences must still end up empty.
    store.failWith(platform::keyring::Status::NoBackend);
    const CommandRun run = configure({"p", "--configure-help-desk", desk, agent}, line, defaults, store);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.contains("keyring")) << run.errors.toStdString();
    EXPECT_TRUE(defaults.persistentDomain().empty());

    // And a program without a credential has no desk.
    QString problem;
    bool called = false;
    ZendeskController::loadDesk(defaults, QStringLiteral("com.example.Program"), store,
                                [&](const ZendeskController::Desk&, const QString& why) {
                                    problem = why;
                                    called = true;
                                });
    QDeadlineTimer deadline(5000);
    while (!called && !deadline.hasExpired())
        QCoreApplication::processEvents();
    // The problem is also empty if the callback never ran, so this check covers a timeout as well
    // as a wrong success.
    EXPECT_FALSE(problem.isEmpty());
}
