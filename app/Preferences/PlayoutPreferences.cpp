/*
 * Connects the preferences window to the running application. The first use builds one controller,
 * giving it the application's preferences and presenter along with callbacks that reach the
 * player, playlists and timecode window when they are called. Both ways of showing the window go
 * through makeController, so they share that controller and its state.
 */
#include "PlayoutPreferences.h"

#include "CCorvaneApplication.h"
#include "CPreferencesController.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "PlayoutServices.h"

namespace {

// Calls each for the open documents that are playlists; qobject_cast gives null for other kinds,
// which are skipped.
template <typename Each>
void forEachPlaylist(CCorvaneApplication& application, Each each)
{
    for (platform::document::Document* document : application.documentController().documents())
        if (auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(document))
            each(*playlist);
}

} // namespace

PlayoutPreferencesWindow::PlayoutPreferencesWindow(CCorvaneApplication& application)
    : mApplication(application)
{
}

// Defined here because the header only declares the types its unique_ptr members hold. The
// controller is declared last and so destroyed first, while the outputs and timecode objects it
// was given still exist.
PlayoutPreferencesWindow::~PlayoutPreferencesWindow() = default;

CPreferencesController& PlayoutPreferencesWindow::makeController()
{
    if (mController)
        return *mController;
    // Must run before the services are filled in, because they take the raw pointer once. Another
    // kind of timecode source leaves it null.
    if (auto* source = dynamic_cast<PlayoutTimecodeSource*>(&mApplication.timecodeSource()))
        mTimecode = std::make_unique<SourcePreferencesTimecode>(source->source());
    CCorvaneApplication& app = mApplication;
    PreferencesPresenter::Services services{
        app.defaults(),
        app.presenter(),
        [this]() -> PreferencesOutputs* {
            // The player is looked up on each call, so the window can open before there is one.
            // The outputs object is made by the first call that finds a player, then reused.
            playout::CVideoPlayer* player = mApplication.videoPlayer();
            if (!player)
                return nullptr;
            if (!mOutputs)
                mOutputs = std::make_unique<PlayerPreferencesOutputs>(*player);
            return mOutputs.get();
        },
        mTimecode.get(),
        [&app] { return app.languageDictionaries(); },
        [&app] { forEachPlaylist(app, [](playout::CVideoPlaylistDocument& d) { d.redrawPlaylist(); }); },
        [&app](bool hasVideoDevice) {
            forEachPlaylist(app, [hasVideoDevice](playout::CVideoPlaylistDocument& d) {
                // A playlist's buttons are enabled when there is a video device and its playback
                // is not locked; with a device but a locked playlist the value is false.
                d.setButtonsStatus(hasVideoDevice && !d.lockPlayback());
            });
        },
        [&app](bool show) { app.timecodeWindow().showHideTimeCodePalette(show); }};
    mController = std::make_unique<CPreferencesController>(std::move(services));
    return *mController;
}

void PlayoutPreferencesWindow::showPreferences() { makeController().showWindow(); }

void PlayoutPreferencesWindow::editPreferences()
{
    CPreferencesController& controller = makeController();
    // Shown first so that the presenter has been loaded before it refreshes. Loading happens once,
    // but this refresh runs on every call.
    controller.showWindow();
    controller.presenter().refreshForStoredStandard();
}
