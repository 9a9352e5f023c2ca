#pragma once
// The program's timecode source, audio LTC capture, MIDI input and scheduler as the application
// object's later services (LaterServices.h), over the libraries that build them.
//
// Threads: made, used and destroyed on the main thread, after the QApplication (the LTC reader
// watches the sound devices through the event loop).
#include "CCorvaneApplication.h"
#include "LaterServices.h"

#include "AudioLTCInput.h"
#include "TimecodeSource.h"
#include "TimecodeTimeOfDaySource.h"

#include <memory>

class AudioLTCReader;
namespace platform::notify {
class NotificationCenter;
}
namespace schedule {
class CScheduler;
class PlaylistDatabaseDurations;
class PlaylistScheduleDocuments;
class ScheduleWindow;
}

// The audio LTC reader as the timecode source's "Audio LTC" input.
class AudioLTCReaderInput final : public AudioLTCInput {
public:
    explicit AudioLTCReaderInput(AudioLTCReader& reader) : mReader(reader) {}
    QStringList deviceNamesArray() const override;
    int deviceIndexWithName(const QString& name) const override;
    QStringList channelNamesArrayForDeviceIndex(int deviceIndex) const override;
    int channelIndexWithName(const QString& channelName, const QString& deviceName) const override;
    bool startWithDeviceAtIndex(int deviceIndex, int channelIndex) override;
    void stop() override;
    double currentTimeCodeSeconds() const override;
    double framesPerSecond() const override;
    bool dropFrame() const override;

private:
    AudioLTCReader& mReader;
};

// The one audio LTC reader; stop() ends its capture.
class AudioLtcCapture final : public LtcCaptureService {
public:
    AudioLtcCapture();
    ~AudioLtcCapture() override;
    void stop() override;
    AudioLTCReader& reader() { return *mReader; }
    AudioLTCInput& input() { return *mInput; }

private:
    std::unique_ptr<AudioLTCReader> mReader;
    std::unique_ptr<AudioLTCReaderInput> mInput;
};

// The selectable timecode source, its type 3 reading the capture's reader. The documents read
// the time of day from it; the source (and its threads, joined) goes with this object, which
// keeps the capture alive until then.
class PlayoutTimecodeSource final : public TimecodeSourceService {
public:
    explicit PlayoutTimecodeSource(std::shared_ptr<AudioLtcCapture> capture);
    ~PlayoutTimecodeSource() override;
    void setFramesPerSecond(double framesPerSecond) override { mSource->setFramesPerSecond(framesPerSecond); }
    void setSelectedSourceTypeName(const QString& name) override { mSource->setSelectedSourceTypeName(name); }
    void setSelectedSerialPortName(const QString& name) override { mSource->setSelectedSerialPortName(name); }
    void setSelectedAudioInputDeviceName(const QString& name) override
    {
        mSource->setSelectedAudioInputDeviceName(name);
    }
    void setSelectedAudioInputChannelName(const QString& name) override
    {
        mSource->setSelectedAudioInputChannelName(name);
    }
    void start() override { mSource->start(); }
    void stop() override { mSource->stop(); }
    double currentTimeCode() const override { return mSource->currentTimeCode(); }
    playout::TimeOfDaySource* timeOfDaySource() override { return &mTimeOfDay; }
    TimecodeSource& source() { return *mSource; }

private:
    std::shared_ptr<AudioLtcCapture> mCapture;
    std::unique_ptr<TimecodeSource> mSource;
    TimecodeTimeOfDaySource mTimeOfDay;
};

// The MIDI input: the one MIDI controller is the documents' client registry.
class PlayoutMidiInput final : public MidiInputService {
public:
    void close() override;
    playout::MIDIClientRegistry* clientRegistry() override;
};

// The scheduler over the program's documents and playlist database, with its window (not shown
// until asked). Destroyed before the document controller, the database and the notification
// center.
class PlayoutScheduler final : public SchedulerService {
public:
    PlayoutScheduler(platform::document::DocumentController& documents, platform::defaults::Defaults& defaults,
                     platform::alerts::Presenter& alerts, platform::notify::NotificationCenter& notifications);
    ~PlayoutScheduler() override;
    void setSchedulerStatus(int status) override;
    void readSchedule() override;
    void cancelAndJoinReader() override;
    void showScheduleMenuItemPushed() override;
    void enableDisableButtonPushed() override;
    QString enableDisableMenuTitle() const override;
    QWidget* scheduleWindow() override;
    schedule::CScheduler& scheduler() { return *mScheduler; }
    schedule::ScheduleWindow& window() { return *mWindow; }

private:
    std::unique_ptr<schedule::PlaylistScheduleDocuments> mDocuments;
    std::unique_ptr<schedule::PlaylistDatabaseDurations> mDurations;
    std::unique_ptr<schedule::CScheduler> mScheduler;
    std::unique_ptr<schedule::ScheduleWindow> mWindow;
};

// The application's services with the timecode source, the LTC capture, the MIDI input and the
// scheduler of the program; the rest as `services` has them.
CCorvaneApplication::Services playoutServices(CCorvaneApplication::Services services = {});
