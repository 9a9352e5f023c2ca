#pragma once
// Corvane Tools' preferences: its own domain ("com.plenwickmedia.CorvaneTools"), the keys its
// parts read and write, and the seven values it registers. The playout program keeps its own.
#include "platform/plist/Value.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace tools {

namespace keys {
// Registered.
inline const QString kReopenLatestSchedule = QStringLiteral("By default ask if we need to ask to reopen the latest playlist");
inline const QString kMonthTimeInterval = QStringLiteral("Month Time Interval");
inline const QString kDayTimeInterval = QStringLiteral("Day Time Interval");
inline const QString kHourTimeInterval = QStringLiteral("Hour Time Interval");
inline const QString kMinutesTimeInterval = QStringLiteral("Minutes Time Interval");
inline const QString kSecondesTimeInterval = QStringLiteral("Secondes Time Interval");
inline const QString kPathPrefix = QStringLiteral("PathPrefix");
// Not registered.
inline const QString kAsRunLogsFolderPath = QStringLiteral("As Run Logs Folder Path");
inline const QString kScheduleFilePath = QStringLiteral("scheduleFilePath");
inline const QString kPlayoutPathPrefix = QStringLiteral("Path Prefix");
inline const QString kDefaultResizeMode = QStringLiteral("defaultResizeMode");
inline const QString kLogoEnabledByDefault = QStringLiteral("logoEnabledByDefault");
inline const QString kPlaybackMode = QStringLiteral("playbackMode");
}  // namespace keys

class ToolsDefaults {
public:
    // The program's identifier, which names its preferences file.
    static QString identifier() { return QStringLiteral("com.plenwickmedia.CorvaneTools"); }

    // The seven registered keys with their values, in registration order.
    static platform::plist::Dictionary registeredDefaults();
    // Registers them, in one registration.
    static void registerDefaults(platform::defaults::Defaults& defaults);

    // The integer value of whatever a key holds, read as a number is from text or a number:
    // "12abc" is 12, "yes" and "" are 0, 12.7 is 12, true is 1; a missing key is 0. Every reader
    // of the five interval keys reads them so, whether they hold the registered numbers or the
    // text the preferences window stores.
    static std::int64_t integerValue(const platform::defaults::Defaults& defaults, const QString& key);
    static std::int64_t integerValue(const std::optional<platform::plist::Value>& value);
};

}  // namespace tools
