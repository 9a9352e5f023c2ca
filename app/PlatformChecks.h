#pragma once
// What the application object checks and prepares before anything of the playout starts, without
// a window: the FFmpeg container library it runs with, the processors it may use, the migration
// of an earlier release's preferences file, the label colours, the language table and the
// banners of the diagnostic and as-run logs. The probes are injected so that tests choose them.
#include "platform/ffmpeg/LibraryVersion.h"
#include "platform/plist/Value.h"

#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace platform::alerts {
class Presenter;
}

// The processors this process may run on (its affinity mask); 0 when that cannot be told.
int usableProcessorCount();

struct PlatformProbes {
    std::function<platform::ffmpeg::LibraryVersion()> builtFormatLibrary = platform::ffmpeg::builtFormatLibraryVersion;
    std::function<platform::ffmpeg::LibraryVersion()> runtimeFormatLibrary = platform::ffmpeg::runtimeFormatLibraryVersion;
    std::function<int()> processorCount = usableProcessorCount;
};

// The run-time library serves the program when its major version is the one built against and its
// minor version at least the built one.
bool formatLibraryAccepted(platform::ffmpeg::LibraryVersion built, platform::ffmpeg::LibraryVersion runtime);

// The checks of the application's creation. A refused library version: the alert "Incorrect
// FFmpeg version!" and false (the program must end, with status 1). One processor: the alert "Not
// enough CPUs!" and start-up goes on; 0 (unknown): nothing.
bool checkPlatform(const PlatformProbes& probes, platform::alerts::Presenter& alerts);

// The preferences file an earlier release left, beside the current one.
inline const QString kLegacyPreferencesFileName = QStringLiteral("com.plenwickmedia.CorvaneVideo.plist");
QString legacyPreferencesPath(const QString& currentPreferencesPath);

// When the current preferences file is missing and the legacy one is there: copies it to the
// current path, tells the user the program must be restarted, and answers true (the program then
// ends with status 0 and nothing else of the launch runs). Otherwise false and nothing changes.
bool migrateLegacyPreferences(const QString& currentPreferencesPath, platform::alerts::Presenter& alerts);

// The eight label colours, by label number.
std::array<QColor, 8> finderLabelColors();

// The "Languages" array of the property list at `path` (dictionaries of "LanguageNumber",
// "LanguageAbbreviation" and "LanguageName"); empty when the file or the key is missing.
std::shared_ptr<const platform::plist::Array> loadLanguageDictionaries(const QString& path);
// The program's own table, carried in its resources.
inline const QString kLanguagesResource = QStringLiteral(":/Corvane/Languages.plist");

// "v." and the version, or "" when there is none.
QString versionText(const char* version);
QString startedDiagnosticBanner(const QString& versionText);
QString startedAsRunBanner(const QString& versionText);
inline const QString kStoppedBanner = QStringLiteral("********** CORVANE VIDEO STOPPED **********");
