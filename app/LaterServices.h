#pragma once
// The parts of the program that the application object starts and stops but that live elsewhere:
// the time-of-day scheduler, the timecode source, the audio LTC capture, the MIDI input, the
// preferences window and the floating timecode window. Each is one narrow interface whose base
// does nothing, so that the program starts and quits in order while a part is not there yet; the
// part derives from its interface and is handed to the application object in LaterServices.
#include <QString>

#include <memory>

class QWidget;

namespace playout {
class MIDIClientRegistry;
class TimeOfDaySource;
}

// The scheduler (the application's `scheduler` outlet).
class SchedulerService {
public:
    virtual ~SchedulerService() = default;
    // 0 enables the scheduler.
    virtual void setSchedulerStatus(int /*status*/) {}
    // Reads the schedule file (on a thread of the scheduler's own).
    virtual void readSchedule() {}
    // Cancels a schedule read in progress and waits for its thread: none outlives the quit.
    virtual void cancelAndJoinReader() {}
    // The menu's items: the schedule window to the front, enabling or disabling the scheduler,
    // and that item's title ("Enable Schedule" / "Disable Schedule").
    virtual void showScheduleMenuItemPushed() {}
    virtual void enableDisableButtonPushed() {}
    virtual QString enableDisableMenuTitle() const { return QStringLiteral("Enable Schedule"); }
    // The schedule window, which carries the application's menus too; null: none.
    virtual QWidget* scheduleWindow() { return nullptr; }
};

// The selectable timecode source (`gTimecodeSource`).
class TimecodeSourceService {
public:
    virtual ~TimecodeSourceService() = default;
    virtual void setFramesPerSecond(double /*framesPerSecond*/) {}
    // Each name as stored; empty when never stored.
    virtual void setSelectedSourceTypeName(const QString& /*name*/) {}
    virtual void setSelectedSerialPortName(const QString& /*name*/) {}
    virtual void setSelectedAudioInputDeviceName(const QString& /*name*/) {}
    virtual void setSelectedAudioInputChannelName(const QString& /*name*/) {}
    // Starts polling; stop() ends the polling thread before it returns.
    virtual void start() {}
    virtual void stop() {}
    // Seconds since midnight as the source reads them (not a number while a deck does not answer).
    virtual double currentTimeCode() const { return 0.0; }
    // What the playlist documents read the time of day from; null: the system clock.
    virtual playout::TimeOfDaySource* timeOfDaySource() { return nullptr; }
};

// The capture of LTC from an audio input.
class LtcCaptureService {
public:
    virtual ~LtcCaptureService() = default;
    // Ends the capture and its input thread.
    virtual void stop() {}
};

// The MIDI input.
class MidiInputService {
public:
    virtual ~MidiInputService() = default;
    // Closes the input and ends its thread.
    virtual void close() {}
    // What the playlist documents register with for note-ons; null: none.
    virtual playout::MIDIClientRegistry* clientRegistry() { return nullptr; }
};

// The preferences window.
class PreferencesWindowService {
public:
    virtual ~PreferencesWindowService() = default;
    // Shows the window (made on first use), its lists refreshed (the delayed call at launch).
    virtual void editPreferences() {}
    // Shows the window (made on first use), as the menu item does.
    virtual void showPreferences() { editPreferences(); }
};

// The floating timecode window.
class TimecodeWindowService {
public:
    virtual ~TimecodeWindowService() = default;
    // Shows the window when `show`, else hides it.
    virtual void showHideTimeCodePalette(bool /*show*/) {}
    // Stops the window's refresh timer, if it runs.
    virtual void invalidateTimer() {}
};

struct LaterServices {
    std::shared_ptr<SchedulerService> scheduler = std::make_shared<SchedulerService>();
    std::shared_ptr<TimecodeSourceService> timecodeSource = std::make_shared<TimecodeSourceService>();
    std::shared_ptr<LtcCaptureService> ltcCapture = std::make_shared<LtcCaptureService>();
    std::shared_ptr<MidiInputService> midiInput = std::make_shared<MidiInputService>();
    std::shared_ptr<PreferencesWindowService> preferencesWindow = std::make_shared<PreferencesWindowService>();
    std::shared_ptr<TimecodeWindowService> timecodeWindow = std::make_shared<TimecodeWindowService>();
};
