#include "PlayoutLaunch.h"

#include "CVideoPlayer.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFile>

OutputConfigurationCheck checkOutputConfiguration(playout::CVideoPlayer& player,
                                                  const platform::defaults::Defaults& defaults)
{
    OutputConfigurationCheck check;
    check.alpha = playout::getDefaultVideoAlphaKeyingMode(defaults);

    // A stored name is found when some entry equals it; else the first entry (or "") stands in.
    const auto pick = [](const QStringList& offered, const QString& stored, bool& found) {
        found = offered.contains(stored);
        return found ? stored : offered.value(0);
    };
    check.standard = pick(player.videoStandardsWithAlphaChannel(check.alpha),
                          defaults.string(QStringLiteral("Video Standard Name")), check.standardFound);
    check.output = pick(player.videoOutputsForVideoStandard(check.standard, check.alpha),
                        defaults.string(QStringLiteral("Video Output")), check.outputFound);
    check.modeFound = player.videoOutputModesForVideoOutput(check.output, check.standard, check.alpha)
                          .contains(defaults.string(QStringLiteral("Video Output Mode")));
    check.audioFound = player.audioOutputsArray().contains(defaults.string(QStringLiteral("Audio Output")));
    return check;
}

LaunchStart startAfterLaunch(const OutputConfigurationCheck& check, LaunchServices& services)
{
    if (services.defaults.boolean(QStringLiteral("Preferences Initialized")) && check.allFound()) {
        if (services.defaults.boolean(QStringLiteral("Enable Scheduling"))) {
            if (services.startScheduling)
                services.startScheduling();
            return LaunchStart::Scheduling;
        }
        if (services.resumePlayback)
            services.resumePlayback();
        return LaunchStart::Resume;
    }
    services.callAfter(2.0, [edit = services.editPreferences] {
        if (edit)
            edit();
    });
    if (!check.allFound())
        services.alerts.present({platform::alerts::AlertStyle::Informational,
                                 QStringLiteral("Hardware Configuration Changed"),
                                 QStringLiteral("Your hardware configuration has changed.\n"
                                                "Please verify your video and audio settings."),
                                 {QStringLiteral("OK")}});
    return LaunchStart::Preferences;
}

std::vector<playout::RestartPosition> takeRestartPositions(const QString& folder)
{
    std::vector<playout::RestartPosition> positions;
    if (folder.isEmpty())
        return positions;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (auto position = playout::readRestartPositionFile(path)) {
            positions.push_back(*position);
            playout::eraseRestartPositionFile(path);
        }
    }
    return positions;
}
