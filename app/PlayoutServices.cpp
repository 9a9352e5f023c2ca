/*
 * Joins the application's service interfaces to the LTC reader, the timecode source, the MIDI
 * controller and the scheduler. The methods mostly forward; what needs care is who owns what and
 * the order in which it is made and destroyed. playoutServices puts the set together: one capture
 * is shared by two services, while the scheduler and the preferences window are left as factories
 * because they need the application object. Player and timecode values are read through globals at
 * the moment they are asked for.
 */
#include "PlayoutServices.h"

#include "AudioLTCReader.h"
#include "CScheduler.h"
#include "CVideoPlayer.h"
#include "MIDIController.h"
#include "MIDIInput.h"
#include "CTimeCodeWindow.h"
#include "PlayoutPreferences.h"
#include "PlaylistDatabaseDurations.h"
#include "PlaylistScheduleDocuments.h"
#include "ScheduleWindow.h"
#include "platform/defaults/Defaults.h"
#include "platform/notify/NotificationCenter.h"

// ---- the LTC reader as the source's input ----

QStringList AudioLTCReaderInput::deviceNamesArray() const { return mReader.deviceNamesArray(); }

int AudioLTCReaderInput::deviceIndexWithName(const QString& name) const { return mReader.deviceIndexWithName(name); }

QStringList AudioLTCReaderInput::channelNamesArrayForDeviceIndex(int deviceIndex) const
{
    return mReader.channelNamesArrayForDeviceIndex(deviceIndex);
}

int AudioLTCReaderInput::channelIndexWithName(const QString& channelName, const QString& deviceName) const
{
    return mReader.channelIndexWithName(channelName, deviceName);
}

bool AudioLTCReaderInput::startWithDeviceAtIndex(int deviceIndex, int channelIndex)
{
    return mReader.startWithDeviceAtIndex(deviceIndex, channelIndex);
}

// This is the same reader that AudioLtcCapture::stop() ends, so a stop from either side ends the
// capture for both.
void AudioLTCReaderInput::stop() { mReader.stop(); }

double AudioLTCReaderInput::currentTimeCodeSeconds() const { return mReader.currentTimeCodeSeconds(); }

double AudioLTCReaderInput::framesPerSecond() const { return mReader.framesPerSecond(); }

bool AudioLTCReaderInput::dropFrame() const { return mReader.dropFrame(); }

// The input keeps a reference to the reader, so the reader must exist first. The order of the
// members in the class decides that, not the order written here; swapping them would dereference
// an empty pointer.
AudioLtcCapture::AudioLtcCapture()
    : mReader(std::make_unique<AudioLTCReader>())
    , mInput(std::make_unique<AudioLTCReaderInput>(*mReader))
{
}

// Runs while both members still exist. It may follow an earlier stop(), so the reader's stop has
// to bear being called twice.
AudioLtcCapture::~AudioLtcCapture() { mReader->stop(); }

void AudioLtcCapture::stop() { mReader->stop(); }

// ---- the timecode source ----

PlayoutTimecodeSource::PlayoutTimecodeSource(std::shared_ptr<AudioLtcCapture> capture)
    : mCapture(std::move(capture))
    , mSource(std::make_unique<TimecodeSource>(mCapture ? &mCapture->input() : nullptr))
    , mTimeOfDay(*mSource)
{
}

// The source first: its threads end before the capture it reads goes.
PlayoutTimecodeSource::~PlayoutTimecodeSource() { mSource.reset(); }

// ---- MIDI ----

void PlayoutMidiInput::close() { CloseMIDIConnections(); }

// Nothing is created or kept here: the pointer is the one defaultMIDIController() returns, and its
// life does not depend on this object.
playout::MIDIClientRegistry* PlayoutMidiInput::clientRegistry() { return MIDIController::defaultMIDIController(); }

// ---- the scheduler ----

PlayoutScheduler::PlayoutScheduler(platform::document::DocumentController& documents,
                                   platform::defaults::Defaults& defaults, platform::alerts::Presenter& alerts,
                                   platform::notify::NotificationCenter& notifications)
    : mDocuments(std::make_unique<schedule::PlaylistScheduleDocuments>(documents, schedule::placePlaylistWindow))
    , mDurations(std::make_unique<schedule::PlaylistDatabaseDurations>())
{
    // Built over *mDocuments and *mDurations, which the initialiser list has already made. The
    // values go by position, and the two empty braces leave their fields at the default. The
    // lambdas read gVideoPlayer at each call instead of capturing it, so the scheduler can be made
    // before the player is; without a player they answer 0.0.
    mScheduler = std::make_unique<schedule::CScheduler>(schedule::CScheduler::Services{
        *mDocuments, *mDurations, defaults, alerts, notifications, {}, {}, schedule::primaryScreenAvailableGeometry,
        [] { return playout::gVideoPlayer != nullptr ? playout::gVideoPlayer->readAhead() : 0.0; },
        [](bool whilePlaying) {
            return playout::gVideoPlayer != nullptr ? playout::gVideoPlayer->startDelay(whilePlaying) : 0.0;
        },
        [] { return playout::gVideoPlayer != nullptr ? playout::gVideoPlayer->framePeriod() : 0.0; }});
    // Last, because the window is given the finished scheduler.
    mWindow = std::make_unique<schedule::ScheduleWindow>(*mScheduler);
}

// The window before the scheduler it shows, the scheduler before what it schedules over.
PlayoutScheduler::~PlayoutScheduler()
{
    // The durations and then the documents follow after this body, as members in reverse order of
    // declaration. Leaving the resets to the members would give the same order only while the
    // declarations stay as they are.
    mWindow.reset();
    mScheduler.reset();
}

void PlayoutScheduler::setSchedulerStatus(int status) { mScheduler->setSchedulerStatus(status); }

void PlayoutScheduler::readSchedule() { mScheduler->readSchedule(); }

// Only shuts the scheduler down; the object stays until the destructor, so the other forwarding
// methods still have something to call.
void PlayoutScheduler::cancelAndJoinReader() { mScheduler->shutdown(); }

void PlayoutScheduler::showScheduleMenuItemPushed() { mScheduler->showScheduleMenuItemPushed(); }

void PlayoutScheduler::enableDisableButtonPushed() { mScheduler->enableDisableButtonPushed(); }

// A copy of the title as it is now, so a menu has to ask again after the status changes.
QString PlayoutScheduler::enableDisableMenuTitle() const { return mScheduler->display().enableDisableMenuTitle; }

// Ownership stays here: the caller must not delete the window, and the pointer dangles once this
// object is gone.
QWidget* PlayoutScheduler::scheduleWindow() { return mWindow.get(); }

// ---- together ----

CCorvaneApplication::Services playoutServices(CCorvaneApplication::Services services)
{
    // One capture for both services, so stopping it through ltcCapture also stops what the
    // timecode source reads. It is destroyed when the last of the two lets go.
    auto capture = std::make_shared<AudioLtcCapture>();
    services.later.ltcCapture = capture;
    services.later.timecodeSource = std::make_shared<PlayoutTimecodeSource>(capture);
    services.later.midiInput = std::make_shared<PlayoutMidiInput>();
    // Deferred because the document controller, the preferences and the presenter come from the
    // application, which these services are themselves handed to. The factory captures nothing and
    // can be called at any later time.
    services.makeScheduler = [](CCorvaneApplication& application) -> std::shared_ptr<SchedulerService> {
        return std::make_shared<PlayoutScheduler>(application.documentController(), application.defaults(),
                                                  application.presenter(),
                                                  platform::notify::NotificationCenter::defaultCenter());
    };
    // The window object is made at once, but it looks up gTimecodeSource at each reading and gets
    // 0.0 while there is none.
    services.later.timecodeWindow = std::make_shared<CTimeCodeWindow>(
        [] { return gTimecodeSource ? gTimecodeSource->currentTimeCode() : 0.0; },
        &CTimeCodeWindow::formatWithSharedFormatter);
    services.makePreferencesWindow = [](CCorvaneApplication& application) -> std::shared_ptr<PreferencesWindowService> {
        return std::make_shared<PlayoutPreferencesWindow>(application);
    };
    return services;
}
