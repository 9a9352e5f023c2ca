// Prepares the run command's demo of Corvane Video in the profile the environment names (its XDG
// configuration, cache and data folders): the preferences that play to "Preview Window" when a
// display is there (DISPLAY or WAYLAND_DISPLAY set), else to "Movie File Output", in the output's
// first mode for "SD 50Hz (PAL)" with the sound to "WAV File Output", the as-run log on, a
// playlist of the clips given, and a restart-position file for its first clip at 0.0 s, so that
// the program starts the playlist itself when it launches. Prints the output and its mode.
//
//   corvane-demo-profile <identifier> <logs folder> <playlist file> <clip>...
#include "CRegisteredDefaults.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "PlaylistFile.h"
#include "RestartPositionFile.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/preview/PreviewOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5) {
        std::fprintf(stderr, "usage: corvane-demo-profile <identifier> <logs folder> <playlist file> <clip>...\n");
        return 2;
    }
    const QString identifier = arguments[1], logs = arguments[2], playlist = arguments[3];
    const QStringList clips = arguments.mid(4);

    platform::defaults::Defaults defaults(identifier);
    CRegisteredDefaults::registerDefaults(defaults);
    platform::alerts::RecordingPresenter alerts;
    // With a display the picture is watched in the program's own window; without one it is
    // recorded.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString output = display ? QString::fromLatin1(platform::preview::kPreviewOutputName)
                                   : QStringLiteral("Movie File Output");
    platform::preview::registerPreviewOutput();
    QString mode;
    {
        // The modes the controller offers for the output, as the preferences window lists them.
        playout::CVideoPlayer lister(true, true, {playout::RealEngineApi::instance(), {}, defaults, alerts, {}});
        mode = lister.videoOutputModesForVideoOutput(output, QStringLiteral("SD 50Hz (PAL)"), 0).value(0);
    }
    if (mode.isEmpty()) {
        std::fprintf(stderr, "corvane-demo-profile: \"%s\" offers no mode for SD 50Hz (PAL)\n", qPrintable(output));
        return 1;
    }
    defaults.set(QStringLiteral("Video Standard Name"), std::string("SD 50Hz (PAL)"));
    defaults.set(QStringLiteral("Video Output"), output.toStdString());
    defaults.set(QStringLiteral("Video Output Mode"), mode.toStdString());
    defaults.set(QStringLiteral("Audio Output"), std::string("WAV File Output"));
    defaults.set(QStringLiteral("Audio Pairs"), std::int64_t{0});
    defaults.set(QStringLiteral("As Run Logs Folder Path"), QDir(logs).absolutePath().toStdString());
    defaults.set(QStringLiteral("Generate Logs"), true);
    defaults.set(QStringLiteral("Preferences Initialized"), true);
    if (!defaults.synchronize())
        return 1;
    QDir().mkpath(logs);

    auto clipServices = std::make_shared<playout::ClipServices>();
    clipServices->defaults = &defaults;
    clipServices->alerts = &alerts;
    // The playlist: the clips, chained so that they play back to back.
    std::vector<playout::CPlaylistItemPtr> items;
    for (const QString& clip : clips) {
        items.push_back(playout::CPlaylistItem::create(clipServices));
        items.back()->setFile(QFileInfo(clip).absoluteFilePath(), false);
    }
    playout::PlaylistSettings settings;
    settings.chain = true;
    platform::plist::Dictionary settingsDict;
    settings.saveToDict(settingsDict);
    QString error;
    const std::optional<QByteArray> data = playout::playlistFileData(settingsDict, items, &error);
    QSaveFile file(playlist);
    if (!data || !file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        std::fprintf(stderr, "corvane-demo-profile: the playlist cannot be written: %s\n",
                     qPrintable(data ? file.errorString() : error));
        return 1;
    }

    const QString folder = playout::restartPositionFolder(identifier);
    const QString restart = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                            QStringLiteral(".plist");
    if (folder.isEmpty() || !playout::writeRestartPositionFile(restart, QFileInfo(playlist).absoluteFilePath(), 0, 0.0))
        return 1;
    std::printf("%s: %s\n", qPrintable(output), qPrintable(mode));
    return 0;
}
