// What the as-run log reads from the preferences, asked for at the moment each line is built.
#pragma once

#include <QString>
#include <QVariant>

namespace playout {

class AsRunPreferences {
public:
    virtual ~AsRunPreferences() = default;
    // The preference stored under `key` (registered default included); an invalid value when none.
    virtual QVariant valueForKey(const QString& key) const = 0;
};

// The preference keys the log reads.
namespace asrunkeys {
inline const QString kGenerateLogs = QStringLiteral("Generate Logs");
inline const QString kLogsFolderPath = QStringLiteral("As Run Logs Folder Path");
inline const QString kLogActions = QStringLiteral("Log_actions_in_as_run_logs");
inline const QString kLogLogo = QStringLiteral("Log_logo_in_as_run_logs");
inline const QString kLogMetadata = QStringLiteral("Log_metadata_in_as_run_logs");
}  // namespace asrunkeys

}  // namespace playout
