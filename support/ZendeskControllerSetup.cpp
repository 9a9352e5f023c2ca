// The help-desk client's set-up of a program: the "--configure-help-desk" command that stores the
// desk's address, agent and credential, and the reading of them when the program starts.
#include "ZendeskController.h"

#include "platform/defaults/Defaults.h"
#include "platform/http/Http.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/keyring/Keyring.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Set-up of a program

bool ZendeskController::isConfigureCommand(int argc, char** argv)
{
    // The scan starts at 1 because argv[0] is the program itself. It reads the raw argv, so it can
    // run before runConfigureCommand creates the QCoreApplication.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--configure-help-desk") == 0)
            return true;
    }
    return false;
}

// Returns 0 when the desk is stored, 2 for a wrong command line and 1 for a refused value or a
// failed write. Nothing is stored until address, e-mail and credential have all passed, and the
// keyring is written before the preferences, so a keyring failure leaves the configured address
// and agent as they were.
int ZendeskController::configureHelpDesk(const QStringList& arguments, const QString& programIdentifier,
                                         QTextStream& input, QTextStream& output, QTextStream& errors,
                                         platform::defaults::Defaults& defaults, platform::keyring::Store& store)
{
    using platform::keyring::DeskSettings;
    const QString usage = QStringLiteral("usage: --configure-help-desk ADDRESS AGENT-EMAIL [--encoded]\n"
                                         "The API credential is read from standard input.\n");
    QStringList positional;
    bool encoded = false;
    bool seenCommand = false;
    // Words before the command, such as the program's path, are skipped, while "--encoded" counts
    // wherever it stands. An unknown option after the command becomes a positional word, so
    // ADDRESS, AGENT-EMAIL and "--force" make three and end in the usage text.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--configure-help-desk"))
            seenCommand = true;
        else if (argument == QLatin1String("--encoded"))
            encoded = true;
        else if (seenCommand)
            positional.append(argument);
    }
    if (!seenCommand || positional.size() != 2) {
        errors << usage;
        errors.flush();
        return 2;
    }
    const QUrl url(positional.at(0), QUrl::StrictMode);
    QString why;
    // apiURL() appends "/api/v2/" to the stored text, so a path, query or fragment here would land
    // in the middle of each request's URL. A lone "/" is let through and removed below.
    if (!platform::http::addressAllowed(url, &why) || !(url.path().isEmpty() || url.path() == QLatin1String("/"))
        || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        errors << "The help desk was not configured: the address must be the desk's scheme and host only"
               << (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')) << ".\n";
        errors.flush();
        return 1;
    }
    // Dropping the lone "/" keeps apiURL() from building a double slash before "api".
    const QString address = url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
    const QString email = positional.at(1).trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@')) || email.contains(QRegularExpression(QStringLiteral("\\s")))) {
        errors << "The help desk was not configured: \"" << email << "\" is not an e-mail address.\n";
        errors.flush();
        return 1;
    }
    QString credential = input.readLine().trimmed();
    if (encoded && !credential.isEmpty()) {
        // The decoder drops the last decoded byte as a terminator, so the encoded text must carry
        // one: "QUJD" holds the bytes ABC and yields "AB". A null result means bad Base64; an
        // empty one, from a terminator alone, goes on to the check for a missing credential.
        credential = reloadTicketWithString(credential);
        if (credential.isNull()) {
            errors << "The help desk was not configured: the credential read is not valid Base64 text.\n";
            errors.flush();
            return 1;
        }
    }
    if (credential.isEmpty()) {
        errors << "The help desk was not configured: no credential was read from standard input.\n";
        errors.flush();
        return 1;
    }
    // The store answers through a callback; waitFor turns that into a result, so the preferences
    // are written only once the keyring has accepted the credential.
    const platform::keyring::Result stored = platform::keyring::waitFor([&](platform::keyring::Callback done) {
        store.write(DeskSettings::keyringService(programIdentifier), email, credential.toUtf8(), done);
    });
    // Done before the result is examined, so that the failure path passes through it too.
    credential.fill(QLatin1Char(' '));
    if (!stored.ok()) {
        errors << "The help desk was not configured: the keyring cannot hold the credential (" << stored.reason
               << ").\n";
        errors.flush();
        return 1;
    }
    // The e-mail saved here must be the one the credential was filed under, because loadDesk()
    // uses it as the keyring account.
    defaults.set(DeskSettings::kAddressKey, address.toStdString());
    defaults.set(DeskSettings::kAgentEmailKey, email.toStdString());
    if (!defaults.synchronize()) {
        errors << "The help desk was not configured: the preferences could not be written.\n";
        errors.flush();
        return 1;
    }
    output << "Help desk configured: " << address << " as " << email << "\n";
    output.flush();
    return 0;
}

int ZendeskController::runConfigureCommand(int argc, char** argv, const QString& programIdentifier)
{
    // Must be constructed first: QCoreApplication::arguments() below depends on it.
    QCoreApplication application(argc, argv);
    platform::defaults::Defaults& defaults = platform::defaults::Defaults::bindStandard(programIdentifier);
    platform::keyring::DeskSettings::registerDefaults(defaults);
    platform::keyring::KeychainStore store;
    QTextStream input(stdin);
    QTextStream output(stdout);
    QTextStream errors(stderr);
    return configureHelpDesk(QCoreApplication::arguments(), programIdentifier, input, output, errors, defaults,
                             store);
}

// Reports through `done`, where an empty problem means success. On failure the desk still carries
// whatever address, agent and timeout were read, but no credential.
void ZendeskController::loadDesk(const platform::defaults::Defaults& defaults, const QString& programIdentifier,
                                 platform::keyring::Store& store,
                                 std::function<void(const Desk& desk, const QString& problem)> done)
{
    using platform::keyring::DeskSettings;
    Desk desk;
    desk.address = DeskSettings::address(defaults);
    desk.agentEmail = DeskSettings::agentEmail(defaults);
    desk.transferTimeoutMilliseconds = DeskSettings::transferTimeoutMilliseconds(defaults);
    if (desk.address.isEmpty() || desk.agentEmail.isEmpty()) {
        // The zero timer puts the call off to the event loop, so the caller is never re-entered
        // from inside loadDesk().
        QTimer::singleShot(0, [desk, done = std::move(done)] { done(desk, QStringLiteral("No help desk is configured.")); });
        return;
    }
    // Service and account must match those configureHelpDesk() writes. The lambda is mutable
    // because it completes its own copy of the desk with the credential.
    store.read(DeskSettings::keyringService(programIdentifier), desk.agentEmail,
               [desk, done = std::move(done)](const platform::keyring::Result& result) mutable {
                   if (!result.ok()) {
                       done(desk, result.status == platform::keyring::Status::NotFound
                                      ? QStringLiteral("The help desk's credential is not in the keyring.")
                                      : result.reason);
                       return;
                   }
                   desk.credential = QString::fromUtf8(result.secret);
                   done(desk, QString());
               });
}
