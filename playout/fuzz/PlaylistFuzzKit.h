/*
 * Builds one playout setup for the whole process and gives every fuzz input a fresh document on
 * top of it. kit() makes the Kit at its first call, then returns the same one with its recorded
 * alerts cleared; document() makes a new document over the shared player, preferences and as-run
 * log. Only the alerts are cleared between inputs, so what an input changes in the player or the
 * preferences is still there for the next one.
 */
#pragma once
// One playlist document's surroundings for the fuzz targets: the playout controller on the
// scripted engine, preferences in a folder of their own (the "Path Prefix" an empty folder, so
// that clip paths lead nowhere readable), an as-run log and alerts that answer at once.
#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <string>

#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "ScriptedEngine.h"
#include "TestCallbacks.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

namespace playlistfuzz {

struct Kit {
    Kit() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all
        // three must outlive this constructor.
        static int argc = 1;
        static char name[] = "fuzz_playlist";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        // The process id in the name keeps fuzz processes that run side by side out of each
        // other's preferences.
        folder = QDir::tempPath() + QStringLiteral("/corvane-fuzz-playlist-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(folder + QStringLiteral("/prefix"));
        defaults = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.example.fuzz-playlist"),
                                                                  folder + QStringLiteral("/prefs.plist"));
        defaults->set(QStringLiteral("Path Prefix"), (folder + QStringLiteral("/prefix")).toStdString());
        preferences = std::make_unique<playout::DefaultsAsRunPreferences>(*defaults);
        asRun = std::make_unique<playout::AsRunLog>(*preferences);
        player = std::make_unique<playout::CVideoPlayer>(
            false, false,
            playout::CVideoPlayer::Services{engine, playouttest::startingClipCallbacks(), *defaults, alerts,
                                            [](const std::string&) {}});
    }

    std::unique_ptr<playout::CVideoPlaylistDocument> document() {
        return std::make_unique<playout::CVideoPlaylistDocument>(playout::CVideoPlaylistDocument::Services{
            *player, *defaults, *asRun, notifications, alerts, folder, nullptr, nullptr, nullptr, [] { return 25.0; },
            [] { return 0.0; }, [](const QString&) {}, [](playout::CVideoPlaylistDocument*) {}});
    }

    // The constructor body fills the pointers in dependency order: preferences need defaults, and
    // asRun needs preferences. The members held by value already exist when that body starts.
    std::unique_ptr<QCoreApplication> app;
    QString folder;
    playouttest::ScriptedEngine engine;
    std::unique_ptr<platform::defaults::Defaults> defaults;
    std::unique_ptr<playout::DefaultsAsRunPreferences> preferences;
    std::unique_ptr<playout::AsRunLog> asRun;
    platform::notify::NotificationCenter notifications;
    platform::alerts::RecordingPresenter alerts;
    std::unique_ptr<playout::CVideoPlayer> player;
};

inline Kit& kit() {
    // Allocated once and never deleted, so no Kit destructor runs at exit.
    static Kit* k = new Kit;
    k->alerts.clear();
    return *k;
}

}  // namespace playlistfuzz
