/*
 * Start-up checks and the text and tables prepared with them, as free functions that keep no state
 * between calls. Whatever a function needs comes in as an argument, and messages to the user go
 * through the presenter it is given. The two bool results that steer the launch have opposite
 * senses: false from checkPlatform means the program must end, while true from
 * migrateLegacyPreferences does. usableProcessorCount is the default probe behind checkPlatform's
 * processor question.
 */
#include "PlatformChecks.h"

#include "AsRunLog.h"
#include "platform/alerts/Alert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sched.h>

int usableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the caller's own mask, so a program pinned to one processor of eight counts
    // 1, not 8. The call can fail, for instance where the kernel's mask is wider than cpu_set_t.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

bool formatLibraryAccepted(platform::ffmpeg::LibraryVersion built, platform::ffmpeg::LibraryVersion runtime)
{
    // Built against 60.3, a runtime 60.16 is accepted, while 60.2 and 61.0 are refused.
    return runtime.major == built.major && runtime.minor >= built.minor;
}

bool checkPlatform(const PlatformProbes& probes, platform::alerts::Presenter& alerts)
{
    const platform::ffmpeg::LibraryVersion built = probes.builtFormatLibrary();
    // A refused library returns before the processors are counted, so one call shows at most one
    // alert.
    if (!formatLibraryAccepted(built, probes.runtimeFormatLibrary())) {
        alerts.present({platform::alerts::AlertStyle::Informational, QStringLiteral("Incorrect FFmpeg version!"),
                        QStringLiteral("This application requires FFmpeg (libavformat %1.%2) or later. "
                                       "Please update FFmpeg  and try again.")
                            .arg(built.major)
                            .arg(built.minor),
                        {QStringLiteral("OK")}});
        return false;
    }
    if (const int processors = probes.processorCount(); processors == 1)
        alerts.present({platform::alerts::AlertStyle::Informational, QStringLiteral("Not enough CPUs!"),
                        QStringLiteral("In order to provide smooth and reliable video playback, two or more CPUs "
                                       "are required. This is not the case on this computer, so playback might "
                                       "get skippy."),
                        {QStringLiteral("OK")}});
    return true;
}

QString legacyPreferencesPath(const QString& currentPreferencesPath)
{
    // absoluteDir() resolves a relative path against the working directory, so the result is
    // absolute either way.
    return QFileInfo(currentPreferencesPath).absoluteDir().filePath(kLegacyPreferencesFileName);
}

bool migrateLegacyPreferences(const QString& currentPreferencesPath, platform::alerts::Presenter& alerts)
{
    const QString legacy = legacyPreferencesPath(currentPreferencesPath);
    // A current file is never overwritten, so once copied the migration does not run again while
    // that file stays. A directory with the legacy name does not count as a file.
    if (QFileInfo::exists(currentPreferencesPath) || !QFileInfo(legacy).isFile() ||
        QFileInfo(legacy).absoluteFilePath() == QFileInfo(currentPreferencesPath).absoluteFilePath())
        return false;
    // The legacy file stays in place. A failed copy returns false without an alert, and the launch
    // then goes on as if there had been nothing to migrate.
    if (!QFile::copy(legacy, currentPreferencesPath))
        return false;
    alerts.present({platform::alerts::AlertStyle::Informational,
                    QStringLiteral("The application preferences have been updated !"),
                    QStringLiteral("This application will need to be restarted."), {QStringLiteral("OK")}});
    return true;
}

std::array<QColor, 8> finderLabelColors()
{
    // The position is the label number, so the order matters: 0 is black, 2 green, 6 red and 7
    // orange.
    return {QColor::fromRgbF(0.0f, 0.0f, 0.0f), QColor::fromRgbF(0.4f, 0.4f, 0.4f), QColor::fromRgbF(0.0f, 0.7f, 0.0f),
            QColor::fromRgbF(0.7f, 0.0f, 1.0f), QColor::fromRgbF(0.0f, 0.4f, 1.0f), QColor::fromRgbF(0.9f, 0.7f, 0.0f),
            QColor::fromRgbF(1.0f, 0.0f, 0.0f), QColor::fromRgbF(1.0f, 0.4f, 0.0f)};
}

std::shared_ptr<const platform::plist::Array> loadLanguageDictionaries(const QString& path)
{
    // Made before anything can fail, so each return below hands out a non-null pointer, if need be
    // to an empty array.
    auto table = std::make_shared<platform::plist::Array>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QByteArray bytes = file.readAll();
    try {
        // The view only borrows the buffer, so `bytes` has to stay alive while the parser reads
        // it.
        const platform::plist::Value top = platform::plist::read(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        // A top level that is no dictionary, a missing key or a value that is no array each leaves
        // the table empty. The array is copied because `top` ends with this block.
        if (const platform::plist::Dictionary* dict = top.ifDictionary())
            if (const platform::plist::Value* languages = dict->find("Languages"))
                if (const platform::plist::Array* array = languages->ifArray())
                    *table = *array;
    } catch (const std::exception&) {
        // A damaged table reads as none.
    }
    return table;
}

QString versionText(const char* version)
{
    // The null test has to come before the pointer is read. "4.2" gives "v.4.2".
    return version != nullptr && *version != '\0' ? QStringLiteral("v.") + QString::fromUtf8(version) : QString();
}

QString startedDiagnosticBanner(const QString& versionText)
{
    return playout::formatAsRunText(QStringLiteral("********** CORVANE VIDEO %@ STARTED **********"), {versionText});
}

QString startedAsRunBanner(const QString& versionText)
{
    return playout::formatAsRunText(QStringLiteral("********** CORVANE VIDEO STARTED %@ **********"), {versionText});
}
