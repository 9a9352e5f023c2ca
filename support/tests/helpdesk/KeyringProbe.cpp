// Reads a secret back from the desktop keyring in a process of its own and compares it with the
// first line of standard input: exit 0 when they match, 3 when they differ or none is stored,
// 4 when the keyring cannot be used. Prints no secret.
#include "platform/keyring/Keyring.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: keyring-probe SERVICE ACCOUNT < expected\n");
        return 2;
    }
    QTextStream input(stdin);
    const QByteArray expected = input.readLine().toUtf8();
    platform::keyring::KeychainStore store;
    const platform::keyring::Result result = platform::keyring::waitFor(
        [&](platform::keyring::Callback done) { store.read(arguments.at(1), arguments.at(2), done); });
    if (result.status == platform::keyring::Status::Ok) {
        std::puts(result.secret == expected ? "match" : "differs");
        return result.secret == expected ? 0 : 3;
    }
    if (result.status == platform::keyring::Status::NotFound) {
        std::puts("not found");
        return 3;
    }
    std::printf("keyring unavailable: %s\n", qPrintable(result.reason));
    return 4;
}
