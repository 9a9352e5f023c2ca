#pragma once
// Where the programs' help desk is and in whose name they speak to it. The desk address and the
// agent e-mail are registered defaults of each program (their values are given when the
// programs are built; an empty address means the program has no desk); the API credential is
// held only in the desktop keyring, under the service "<program identifier>.helpdesk" and the
// agent e-mail as account, never in the preferences.
#include <QString>

namespace platform::defaults {
class Defaults;
}

namespace platform::keyring {

struct DeskSettings {
    static const QString kAddressKey;        // "Help Desk Address"
    static const QString kAgentEmailKey;     // "Help Desk Agent Email"
    static const QString kTimeoutKey;        // "Help Desk Transfer Timeout", seconds

    // Adds the three keys to the registration domain of `defaults`, with the values this build
    // was configured with.
    static void registerDefaults(platform::defaults::Defaults& defaults);

    // The desk's scheme and host ("https://help.example.com"), without a final "/"; empty when
    // the program has no desk.
    static QString address(const platform::defaults::Defaults& defaults);
    static QString agentEmail(const platform::defaults::Defaults& defaults);
    // The transfer timeout in milliseconds (at least one second).
    static int transferTimeoutMilliseconds(const platform::defaults::Defaults& defaults);

    // The keyring service of a program: its identifier followed by ".helpdesk".
    static QString keyringService(const QString& programIdentifier);
};

} // namespace platform::keyring
