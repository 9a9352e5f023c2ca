#pragma once
// Linear timecode read from one channel of an audio input. The reader keeps the list of input
// devices with their channels (rebuilt when the sound devices change), captures the chosen channel
// and runs a biphase-mark decoder on every captured buffer on the capture thread. Each decoded
// frame is published under _currentTimeCodeAccessLock as text, fields and seconds since midnight,
// at the signal's own frame rate (24, 25 or 30 from the frame's length, 29.97 with drop frame).
//
// Threads: everything but the decoder and InputProc runs on the main thread. The decoder state
// belongs to the capture thread; it allocates nothing and locks once per 80-bit frame.
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "TimingUtilities.h"

namespace platform::audioin {
class Capture;
class DeviceWatch;
}  // namespace platform::audioin
class QSocketNotifier;

// All optional.
class AudioLTCReader_Delegate {
public:
    virtual ~AudioLTCReader_Delegate() = default;
    virtual void timeCodeChanged() {}             // capture thread, after each timecode
    virtual void deviceListChanged() {}           // main thread
    virtual void dropFrameChangedTo(bool) {}      // main thread
};

class AudioLTCReader : public QObject {
    Q_OBJECT
public:
    static constexpr std::int16_t kHysteresis = 1024;
    static constexpr double kDefaultFramesPerSecond = 25.0;

    explicit AudioLTCReader(QObject* parent = nullptr);
    ~AudioLTCReader() override;

    // Device dictionaries: "id", "name", "ich", "och", "inputs" (channel names).
    const QVariantList& devicesArray() const { return _devicesArray; }
    QStringList deviceNamesArray() const { return _deviceNamesArray; }
    int deviceIndexWithName(const QString& name) const;
    QStringList channelNamesArrayForDeviceIndex(int index) const;
    int channelIndexWithName(const QString& channelName, const QString& deviceName) const;

    // -1 for the default input device, and for channel 0. Logs the failing step and answers false.
    bool startWithDeviceAtIndex(int deviceIndex, int channelIndex);
    void stop();
    bool running() const { return _inputUnit != nullptr; }

    // The last timecode, read together under the lock.
    struct Current {
        QString text;
        TimeCodeTime time;
        double seconds = 0.0;
        QDateTime stamp;  // invalid before the first timecode
    };
    Current current() const;
    QString currentTimeCodeString() const { return current().text; }
    double currentTimeCodeSeconds() const;
    TimeCodeTime currentTimeCode() const { return current().time; }
    QDateTime lastTimeCodeChangeTimeStamp() const { return current().stamp; }

    double framesPerSecond() const;  // of the signal; 25.0 before the first frame
    void setFramesPerSecond(double framesPerSecond);
    bool dropFrame() const { return _dropFrame.load(std::memory_order_relaxed); }
    void setDropFrame(bool dropFrame) { _dropFrame.store(dropFrame, std::memory_order_relaxed); }
    AudioLTCReader_Delegate* delegate() const { return _delegate.load(); }
    void setDelegate(AudioLTCReader_Delegate* delegate) { _delegate.store(delegate); }  // not owned

    void updateDeviceList();
    void initDecoder();
    // The decoder's input rate (start sets it from the device's format).
    void setInputSampleRate(double sampleRate);
    double inputSampleRate() const { return _sampleRate; }
    void decodeBuffer(const std::int16_t* samples, std::uint32_t frameCount);
    // Tests: the decoder's running sample count as if that many samples had gone by.
    void startSampleCountAt(std::uint32_t sampleIndex) { _sampleIndex = _lastStateChangeSampleIndex = sampleIndex; }
    // Publishes a timecode (all zeros for none) at the decoder's current rate.
    void setCurrentSMPTETimeCode(const TimeCodeTime* time);
    void dropFrameChanged();
    platform::audioin::Capture* inputUnit() const { return _inputUnit.get(); }

private:
    void frameComplete();
    void takeBit(bool one);
    void mainThreadWake();

    AudioLTCReader_Delegate* delegateIfAny() const { return _delegate.load(); }

    std::atomic<AudioLTCReader_Delegate*> _delegate{nullptr};
    QVariantList _devicesArray;
    QStringList _deviceNamesArray;

    // Guarded by _currentTimeCodeAccessLock.
    mutable std::mutex _currentTimeCodeAccessLock;
    char _currentTimeCodeString[16] = "--:--:--:--";
    double _currentTimeCodeSeconds = 0.0;
    TimeCodeTime _currentTimeCode{};
    double _lastTimeCodeChangeTimeStamp = 0.0;  // seconds since 1970; 0 before the first
    double _framesPerSecond = kDefaultFramesPerSecond;

    std::atomic<bool> _dropFrame{false};
    std::unique_ptr<platform::audioin::Capture> _inputUnit;
    bool _inputBuffer = false;  // the layer hands the channel over in its own buffer
    std::uint32_t _safetyOffset = 0;
    std::uint32_t _bufferSizeFrames = 0;
    double _sampleRate = 48000.0;
    std::uint64_t _edgeThreshold = 14ull * 48000;  // 14 samples at 48 kHz, times 48000

    // Decoder state (capture thread).
    std::uint32_t _sampleIndex = 0;
    std::int32_t _accumulatedBitsCounter = 0;
    std::uint8_t _accumulatedBytes[10] = {};
    std::uint32_t _counter = 0;
    std::int32_t _matchingSyncBitsCounter = 0;
    bool _readingBits = false;
    bool _currentState = false;
    std::uint32_t _lastStateChangeSampleIndex = 0;
    bool _edgeAlreadyDetected = false;
    std::uint32_t _frameDataStartSampleIndex = 0;
    double _signalFramesPerSecond = kDefaultFramesPerSecond;
    // The frame decoded before this one, as read, and how many frames in a row (this one
    // included) were in range and each followed the one before at the same rate and drop-frame
    // flag. A frame is published only at the end of such a run of kAgreeingFrames at least, so
    // noise that happens to look like a frame is never published, and the rate and the flag
    // switch only on frames that agree.
    struct Reading {
        TimeCodeTime time{};
        bool drop = false;
        double framesPerSecond = 0;
        bool inRange = false;
    };
    static constexpr int kAgreeingFrames = 3;
    Reading _previousReading;
    int _agreeingRun = 0;

    // Hands the drop-frame change to the main thread without allocating: an eventfd.
    int _wakeFd = -1;
    std::atomic<bool> _dropFramePending{false};
    QSocketNotifier* _wakeNotifier = nullptr;
    std::unique_ptr<platform::audioin::DeviceWatch> _watch;
};

// The device watch's callback (watch thread): a change of the device list asks the main thread
// for updateDeviceList; anything else is logged.
void AHPropertyListenerProc(bool deviceListChanged, AudioLTCReader* reader);
// The capture callback (capture thread).
void InputProc(void* reader, const std::int16_t* samples, std::uint32_t frames);
