#pragma once
// The program's one external time-of-day input: the computer's clock, an LTC reader box, a 9-pin
// deck or audio LTC. Whatever the kind, it answers seconds since midnight.
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class AudioLTCInput;
class CAdrienneBox;
class CSerialVTR;

class TimecodeSource {
public:
    // What currentTimeCode answers while the deck does not answer: no time at all (not midnight).
    static constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

    // The LTC reader is the caller's and outlives the source; without one "Audio LTC" cannot start.
    explicit TimecodeSource(AudioLTCInput* audioLTCReader = nullptr);
    // Stops the poller and joins every thread it started.
    ~TimecodeSource();
    TimecodeSource(const TimecodeSource&) = delete;
    TimecodeSource& operator=(const TimecodeSource&) = delete;

    QStringList sourceTypeNames() const { return mSourceTypeNames; }
    static QStringList serialPortNames();
    QStringList audioInputDeviceNames() const;
    QStringList audioInputChannelNames() const;  // empty unless type 3 with a device name

    int selectedSourceType() const { return mCurrentSourceType; }
    void setSelectedSourceType(int type) { mCurrentSourceType = type; }
    QString selectedSourceTypeName() const;
    void setSelectedSourceTypeName(const QString& name);

    void setSelectedSerialPortName(const QString& name) { mCurrentSerialPortName = name; }
    QString selectedSerialPortName() const { return mCurrentSerialPortName; }
    void setSelectedAudioInputDeviceName(const QString& name) { mCurrentAudioInputDeviceName = name; }
    QString selectedAudioInputDeviceName() const { return mCurrentAudioInputDeviceName; }
    void setSelectedAudioInputChannelName(const QString& name) { mCurrentAudioInputChannelName = name; }
    QString selectedAudioInputChannelName() const { return mCurrentAudioInputChannelName; }

    // Starts the selected source (a poller already running is stopped first).
    bool start();
    void stop();
    // True while a poller thread that this source started still runs (also one that outlived stop).
    bool hasRunningThread() const;

    // Seconds since midnight; kNoTime while the deck does not answer. Safe from any thread.
    double currentTimeCode() const;
    void setFramesPerSecond(double framesPerSecond);
    double framesPerSecond() const;
    void setDropFrame(bool dropFrame) { mDropFrame = dropFrame; }
    bool dropFrame() const;

private:
    // The control flags of one poller thread; shared with it, so that a thread that outlived stop's
    // wait still sees its own flags, never those of the next thread.
    struct PollerControl {
        std::atomic<bool> threadShouldRun{true};
        std::atomic<bool> threadIsRunning{true};
    };
    struct Poller {
        std::shared_ptr<PollerControl> control;
        std::thread thread;
    };

    template <typename Body>
    void startThread(Body body);
    void realTimeClockThread(PollerControl& control);
    void serialVTRClockThread(PollerControl& control, std::shared_ptr<CSerialVTR> vtr);
    void adrienneBoxClockThread(PollerControl& control, std::shared_ptr<CAdrienneBox> box);
    void reapFinishedThreads();

    std::shared_ptr<CSerialVTR> mSerialVTR;
    std::shared_ptr<CAdrienneBox> mAdrienneBox;
    AudioLTCInput* mAudioLTCReader;
    QStringList mSourceTypeNames;
    std::atomic<int> mCurrentSourceType{0};
    QString mCurrentSerialPortName;
    QString mCurrentAudioInputDeviceName;
    QString mCurrentAudioInputChannelName;
    std::atomic<double> mCurrentTimeCode{0.0};
    std::atomic<double> mFramesPerSecond{30.0};
    bool mDropFrame = false;
    std::shared_ptr<PollerControl> mCurrentControl;  // the running poller's flags
    mutable std::mutex mThreadsLock;
    std::vector<Poller> mThreads;  // every thread started and not joined yet
};
