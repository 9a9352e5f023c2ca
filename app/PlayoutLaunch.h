#pragma once
// What the application does with the playout controller once launching has finished, without a
// window: the check of the stored output configuration against what the controller offers now,
// the choice of how the program starts (the scheduler, the playlists that were on air, or the
// preferences window), and the restart-position files that resume the playlists.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "RestartPositionFile.h"

namespace platform::defaults {
class Defaults;
}
namespace platform::alerts {
class Presenter;
}
namespace playout {
class CVideoPlayer;
}

// The stored standard, video output, mode and audio output, each found among the controller's
// lists or not. A standard or output that is not found is replaced by the first one offered (or
// "") for the lists asked next; nothing is written back to the preferences.
struct OutputConfigurationCheck {
    int32_t alpha = -1;
    QString standard;
    QString output;
    bool standardFound = false;
    bool outputFound = false;
    bool modeFound = false;
    bool audioFound = false;
    bool allFound() const { return standardFound && outputFound && modeFound && audioFound; }
};

// The lists the playout controller offers, as the check asks them.
class OutputDeviceLists {
public:
    virtual ~OutputDeviceLists() = default;
    virtual QStringList videoStandardsWithAlphaChannel(int32_t alpha) = 0;
    virtual QStringList videoOutputsForVideoStandard(const QString& standard, int32_t alpha) = 0;
    virtual QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard,
                                                       int32_t alpha) = 0;
    virtual QStringList audioOutputsArray() = 0;
};

// The alpha choice is "AlphaSupport" when stored and 3 or less, else -1.
OutputConfigurationCheck checkOutputConfiguration(OutputDeviceLists& lists, const platform::defaults::Defaults& defaults);
OutputConfigurationCheck checkOutputConfiguration(playout::CVideoPlayer& player,
                                                  const platform::defaults::Defaults& defaults);

enum class LaunchStart { Scheduling, Resume, Preferences };

struct LaunchServices {
    platform::defaults::Defaults& defaults;
    platform::alerts::Presenter& alerts;
    // Calls the function after the delay, on the main thread (the application's timer).
    std::function<void(double seconds, std::function<void()>)> callAfter;
    // Opens the preferences window; empty while the program has none.
    std::function<void()> editPreferences;
    // Enables the scheduler and reads its schedule; empty while the program has none.
    std::function<void()> startScheduling;
    std::function<void()> resumePlayback;
};

// Starts the program as the check allows: with the preferences initialised and every device
// found, the scheduler (when scheduling is on) or the playlists that were on air; otherwise the
// preferences window after 2 s, with the hardware alert at once when a device is missing.
LaunchStart startAfterLaunch(const OutputConfigurationCheck& check, LaunchServices& services);

// The quit question for the typed quit key: yes at once while the controller is stopped or no
// document is open; else the alert "Warning!", yes only for its "Stop Playback".
bool quitConfirmed(int32_t playerStatus, bool documentsOpen, platform::alerts::Presenter& alerts);

// The restart-position files of `folder` ("*.plist" files that hold a restart dictionary), in
// name order, each removed once read. Other files stay.
std::vector<playout::RestartPosition> takeRestartPositions(const QString& folder);
