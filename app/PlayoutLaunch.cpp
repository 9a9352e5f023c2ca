/*
 * Chooses how the program starts and whether it may quit. checkOutputConfiguration compares the
 * stored device names with what is offered now, and startAfterLaunch turns that result into one of
 * three starts, run through the callbacks of LaunchServices. takeRestartPositions consumes the
 * files from which playlists resume. Nothing is kept here between calls: the lasting state is in
 * the preferences and in those files.
 */
#include "PlayoutLaunch.h"

#include "CVideoPlayer.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFile>

namespace {

// Forwards each question unchanged, so that the check can work on the interface and run without a
// real controller. It holds only a reference and must not outlive the player.
class ControllerLists : public OutputDeviceLists {
public:
    explicit ControllerLists(playout::CVideoPlayer& player) : mPlayer(player) {}
    QStringList videoStandardsWithAlphaChannel(int32_t alpha) override
    {
        return mPlayer.videoStandardsWithAlphaChannel(alpha);
    }
    QStringList videoOutputsForVideoStandard(const QString& standard, int32_t alpha) override
    {
        return mPlayer.videoOutputsForVideoStandard(standard, alpha);
    }
    QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard, int32_t alpha) override
    {
        return mPlayer.videoOutputModesForVideoOutput(output, standard, alpha);
    }
    QStringList audioOutputsArray() override { return mPlayer.audioOutputsArray(); }

private:
    playout::CVideoPlayer& mPlayer;
};

} // namespace

OutputConfigurationCheck checkOutputConfiguration(playout::CVideoPlayer& player,
                                                  const platform::defaults::Defaults& defaults)
{
    ControllerLists lists(player);
    // `lists` is an OutputDeviceLists, so this picks the overload below and does not call itself.
    return checkOutputConfiguration(lists, defaults);
}

OutputConfigurationCheck checkOutputConfiguration(OutputDeviceLists& player, const platform::defaults::Defaults& defaults)
{
    OutputConfigurationCheck check;
    check.alpha = playout::getDefaultVideoAlphaKeyingMode(defaults);

    // A stored name is found when some entry equals it; else the first entry (or "") stands in.
    const auto pick = [](const QStringList& offered, const QString& stored, bool& found) {
        // The comparison is exact, including case. With "PAL" stored and "NTSC", "HD" offered,
        // found is false and "NTSC" goes on to the next question; an empty list gives "".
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
            // An empty callback is skipped, yet the result is still Scheduling: it names the way
            // chosen, not that something was started.
            if (services.startScheduling)
                services.startScheduling();
            return LaunchStart::Scheduling;
        }
        if (services.resumePlayback)
            services.resumePlayback();
        return LaunchStart::Resume;
    }
    // The callback is copied into the closure because `services` is only a reference and may be
    // gone when the timer fires. Setting the timer before the alert makes the two seconds count
    // from here, not from the user's answer.
    services.callAfter(2.0, [edit = services.editPreferences] {
        if (edit)
            edit();
    });
    // A first start with uninitialised preferences but all devices found opens the preferences
    // without this alert.
    if (!check.allFound())
        services.alerts.present({platform::alerts::AlertStyle::Informational,
                                 QStringLiteral("Hardware Configuration Changed"),
                                 QStringLiteral("Your hardware configuration has changed.\n"
                                                "Please verify your video and audio settings."),
                                 {QStringLiteral("OK")}});
    return LaunchStart::Preferences;
}

bool quitConfirmed(int32_t playerStatus, bool documentsOpen, platform::alerts::Presenter& alerts)
{
    if (playerStatus == 0 || !documentsOpen)
        return true;
    // The answer is the index of the button, so 1 is "Stop Playback", the second in the list.
    // Reordering the buttons would reverse the meaning.
    return alerts.present({platform::alerts::AlertStyle::Informational, QStringLiteral("Warning!"),
                           QStringLiteral("If you quit now, playback will stop!\nAre you sure you want to do this?"),
                           {QStringLiteral("No"), QStringLiteral("Stop Playback")}}) == 1;
}

std::vector<playout::RestartPosition> takeRestartPositions(const QString& folder)
{
    std::vector<playout::RestartPosition> positions;
    // QDir takes an empty path as the working directory, so without this test the property lists
    // found there would be read and possibly erased.
    if (folder.isEmpty())
        return positions;
    const QDir dir(folder);
    // The names are collected before the loop, so erasing files does not disturb the walk.
    const QStringList names = dir.entryList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // The file is erased only after its position is in the vector, so a later launch does not
        // resume it again. A file that yields no position is left alone.
        if (auto position = playout::readRestartPositionFile(path)) {
            positions.push_back(*position);
            playout::eraseRestartPositionFile(path);
        }
    }
    return positions;
}
