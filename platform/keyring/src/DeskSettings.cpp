/*
 * Registers the help desk settings of a program and cleans their values at each read. Spaces,
 * final slashes and out-of-range timeouts therefore stay in the stored preferences, and callers
 * get a usable form as long as they read through these functions.
 */
#include "platform/keyring/DeskSettings.h"

#include "platform/defaults/Defaults.h"

#include <algorithm>

namespace platform::keyring {

const QString DeskSettings::kAddressKey = QStringLiteral("Help Desk Address");
const QString DeskSettings::kAgentEmailKey = QStringLiteral("Help Desk Agent Email");
const QString DeskSettings::kTimeoutKey = QStringLiteral("Help Desk Transfer Timeout");

void DeskSettings::registerDefaults(platform::defaults::Defaults& defaults)
{
    platform::plist::Dictionary d;
    d.set(kAddressKey.toStdString(), CORVANE_HELP_DESK_ADDRESS);
    d.set(kAgentEmailKey.toStdString(), CORVANE_HELP_DESK_AGENT_EMAIL);
    d.set(kTimeoutKey.toStdString(), 120);
    defaults.registerDefaults(d);
}

QString DeskSettings::address(const platform::defaults::Defaults& defaults)
{
    QString address = defaults.string(kAddressKey).trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString DeskSettings::agentEmail(const platform::defaults::Defaults& defaults)
{
    return defaults.string(kAgentEmailKey).trimmed();
}

int DeskSettings::transferTimeoutMilliseconds(const platform::defaults::Defaults& defaults)
{
    // Clamped while still 64-bit, so the product fits an int: 0 becomes 1 s (1000 ms), and 7200
    // becomes 3600 s (3600000 ms).
    const std::int64_t seconds = std::clamp<std::int64_t>(defaults.integer(kTimeoutKey), 1, 3600);
    return static_cast<int>(seconds * 1000);
}

QString DeskSettings::keyringService(const QString& programIdentifier)
{
    return programIdentifier + QStringLiteral(".helpdesk");
}

} // namespace platform::keyring
