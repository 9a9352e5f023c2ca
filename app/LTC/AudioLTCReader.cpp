/*
 * Decodes linear timecode from an audio input and publishes the time, frame rate and drop-frame
 * flag to readers and a delegate. Samples pass from InputProc to decodeBuffer, which times the
 * signal's transitions, then bit by bit to takeBit, which finds the sync word and collects the
 * data, and to frameComplete, which publishes a time only after a run of consecutive frames. The
 * decoder's working state has no lock, so a start resets it before capture begins; the published
 * values are guarded by one. Device-list and drop-frame changes reach the reader's own thread
 * through a queued call and an eventfd.
 */
#include "AudioLTCReader.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/audioin/AudioInput.h"

namespace {

using platform::audioin::kAudioInOK;

// The failing step's text with the layer's error number, one line on standard error.
__attribute__((format(printf, 1, 2))) void logLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}
// The cast matches the %li in the step texts, whatever integer type the error has.
#define logStep(text, error) logLine(text, static_cast<long>(error))

double nowSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The queued call makes the list be rebuilt on the reader's own thread, whichever thread reports
// the change, so the device arrays are not altered from the reporting thread.
void AHPropertyListenerProc(bool deviceListChanged, AudioLTCReader* reader) {
    if (deviceListChanged)
        QMetaObject::invokeMethod(reader, &AudioLTCReader::updateDeviceList, Qt::QueuedConnection);
    else
        std::fputs("AHPropertyListenerProc: unknown message\n", stderr);
}

// The capture unit's callback; the reader comes back as the untyped pointer given to
// setCallback(). Samples that arrive while the reader holds no unit are dropped.
void InputProc(void* reader, const std::int16_t* samples, std::uint32_t frames) {
    auto* self = static_cast<AudioLTCReader*>(reader);
    if (self->inputUnit() != nullptr) self->decodeBuffer(samples, frames);
}

AudioLTCReader::AudioLTCReader(QObject* parent) : QObject(parent) {
    // Lets the decoding thread wake the reader's thread with a plain write. Non-blocking, so
    // neither the write while decoding nor the read after a wake can stall; without a descriptor
    // the reader still decodes but sends no drop-frame messages.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd >= 0) {
        _wakeNotifier = new QSocketNotifier(_wakeFd, QSocketNotifier::Read, this);
        connect(_wakeNotifier, &QSocketNotifier::activated, this, &AudioLTCReader::mainThreadWake);
    }
    updateDeviceList();
    _watch = std::make_unique<platform::audioin::DeviceWatch>(
        [this](bool deviceListChanged) { AHPropertyListenerProc(deviceListChanged, this); });
}

AudioLTCReader::~AudioLTCReader() {
    _watch.reset();  // no more device-list messages
    // Capture has to end before the descriptor is closed, because frameComplete() writes to it
    // from the decoding side.
    stop();
    if (_wakeFd >= 0) ::close(_wakeFd);
}

// ---------------------------------------------------------------------------------------------
// Devices

void AudioLTCReader::updateDeviceList() {
    // Both arrays are emptied and refilled together, so an index found by name in one is valid in
    // the other. Indexes kept from before a rebuild may mean another device afterwards.
    _devicesArray.clear();
    _deviceNamesArray.clear();
    platform::audioin::updateDeviceList();
    const auto devices = platform::audioin::devices();
    if (devices.empty()) std::fputs("No devices\n", stderr);
    for (const auto& d : devices) {
        QVariantMap dictionary;
        dictionary.insert(QStringLiteral("id"), static_cast<uint>(d.id));
        dictionary.insert(QStringLiteral("name"), QString::fromStdString(d.name));
        QStringList inputs;
        int stream = 1;
        // Streams and channels are numbered from 1, with channels starting over in each stream:
        // streams of 2 and 1 channels give "Input 1 / Channel 1", "Input 1 / Channel 2" and "Input
        // 2 / Channel 1".
        for (int channels : d.inputStreams) {
            for (int c = 1; c <= channels; ++c)
                inputs << QString::asprintf("Input %li / Channel %i", static_cast<long>(stream), c);
            ++stream;
        }
        dictionary.insert(QStringLiteral("ich"), d.inputChannels);
        dictionary.insert(QStringLiteral("inputs"), inputs);
        dictionary.insert(QStringLiteral("och"), d.outputChannels);
        // Devices without input get no entry, so an index here is a position among the input
        // devices and not in the layer's full list.
        if (d.inputChannels == 0) continue;
        _devicesArray.append(dictionary);
        _deviceNamesArray.append(QString::fromStdString(d.name));
    }
    if (auto* delegate = delegateIfAny()) delegate->deviceListChanged();
}

// The first match wins when two devices share a name; -1 when none has it, which
// startWithDeviceAtIndex() would take as the default device.
int AudioLTCReader::deviceIndexWithName(const QString& name) const { return _deviceNamesArray.indexOf(name); }

QStringList AudioLTCReader::channelNamesArrayForDeviceIndex(int index) const {
    if (index < 0 || index >= _devicesArray.size()) return {};
    return _devicesArray.at(index).toMap().value(QStringLiteral("inputs")).toStringList();
}

// The result counts through all the device's streams from 0: with streams of 2 and 1 channels,
// "Input 2 / Channel 1" is 2. It is -1 when either name is unknown.
int AudioLTCReader::channelIndexWithName(const QString& channelName, const QString& deviceName) const {
    const int device = deviceIndexWithName(deviceName);
    if (device < 0) return -1;
    return channelNamesArrayForDeviceIndex(device).indexOf(channelName);
}

// ---------------------------------------------------------------------------------------------
// Start and stop

bool AudioLTCReader::startWithDeviceAtIndex(int deviceIndex, int channelIndex) {
    // Stopping first means that a failure in any later step leaves the reader stopped, not running
    // on the earlier device. Until every setting has been accepted the new unit is held only by a
    // local pointer, so an early return frees it.
    stop();
    std::uint32_t deviceId = 0;
    const bool defaultDevice = deviceIndex == -1;
    if (!defaultDevice && deviceIndex >= 0 && deviceIndex < _devicesArray.size())
        deviceId = _devicesArray.at(deviceIndex).toMap().value(QStringLiteral("id")).toUInt();
    // -1 asks for the default here as well, which is the first channel.
    const int channel = channelIndex == -1 ? 0 : channelIndex;

    // A process without audio input answers NO like any other failing step.
    int error = kAudioInOK;
    auto unit = platform::audioin::Capture::create(&error);
    if (!unit) {
        logStep("AudioUnitInitialize failed (err = %li)", error);
        return false;
    }
    if (defaultDevice && (error = platform::audioin::defaultInputDevice(&deviceId)) != kAudioInOK) {
        logStep("AudioHardwareGetProperty failed (err = %li)", error);
        return false;
    }
    std::uint32_t safetyOffset = 0, bufferFrames = 0;
    platform::audioin::StreamFormat format;
    if ((error = platform::audioin::deviceSafetyOffset(deviceId, &safetyOffset)) != kAudioInOK) {
        logStep("AudioDeviceGetProperty(1) failed (err = %li)", error);
        return false;
    }
    if ((error = platform::audioin::deviceBufferFrames(deviceId, &bufferFrames)) != kAudioInOK) {
        logStep("AudioDeviceGetProperty(2) failed (err = %li)", error);
        return false;
    }
    if ((error = platform::audioin::deviceInputFormat(deviceId, &format)) != kAudioInOK) {
        logStep("AudioDeviceGetProperty(3) failed (err = %li)", error);
        return false;
    }
    if ((error = unit->setDevice(deviceId)) != kAudioInOK) {
        logStep("AudioUnitSetProperty(3) failed (err = %li)", error);
        return false;
    }
    if ((error = unit->setCallback(&InputProc, this)) != kAudioInOK) {
        logStep("AudioUnitSetProperty(4) failed (err = %li)", error);
        return false;
    }
    if ((error = unit->setFormat(format.sampleRate)) != kAudioInOK) {
        logStep("AudioUnitSetProperty(5) failed (err = %li)", error);
        return false;
    }
    if ((error = unit->setChannel(channel)) != kAudioInOK) {
        logStep("AudioUnitSetProperty(6) failed (err = %li)", error);
        return false;
    }
    if ((error = unit->open()) != kAudioInOK) {
        logStep("AudioUnitInitialize failed (err = %li)", error);
        return false;
    }
    _safetyOffset = safetyOffset;
    _bufferSizeFrames = bufferFrames;
    // The rate and a fresh decoder state must be in place before start(), since from then on the
    // callback decodes with them.
    setInputSampleRate(format.sampleRate);
    initDecoder();
    _inputBuffer = true;
    // The unit is stored before it starts because InputProc() discards samples while inputUnit()
    // is null. If the start fails, the unit is dropped again.
    _inputUnit = std::move(unit);
    if ((error = _inputUnit->start()) != kAudioInOK) {
        logStep("AudioOutputUnitStart failed (err = %li)", error);
        _inputUnit.reset();
        _inputBuffer = false;
        return false;
    }
    return true;
}

void AudioLTCReader::stop() {
    if (!_inputUnit) return;
    _inputUnit->stop();  // the capture thread no longer decodes
    _inputUnit.reset();
    _inputBuffer = false;
}

// ---------------------------------------------------------------------------------------------
// Decoder

void AudioLTCReader::setInputSampleRate(double sampleRate) {
    // A rate of zero or less falls back to 48000, which keeps the threshold above zero.
    _sampleRate = sampleRate > 0 ? sampleRate : 48000.0;
    // Kept multiplied by 48000 so that decodeBuffer() can compare whole numbers: 672000 at 48 kHz,
    // 617400 at 44.1 kHz.
    _edgeThreshold = static_cast<std::uint64_t>(14.0 * _sampleRate + 0.5);
}

void AudioLTCReader::initDecoder() {
    _sampleIndex = 0;
    _lastStateChangeSampleIndex = 0;
    _accumulatedBitsCounter = 0;
    for (auto& b : _accumulatedBytes) b = 0;
    _matchingSyncBitsCounter = 0;
    _counter = 0;
    _edgeAlreadyDetected = false;
    _readingBits = false;
    _currentState = false;
    _frameDataStartSampleIndex = 0;
    _previousReading = Reading{};
    _agreeingRun = 0;
}

// Works on the time between polarity changes, not on the level. The state flips only when a sample
// passes kHysteresis on the opposite side, so noise around zero makes no transitions. All state
// lives in members, so a bit or a frame may span two buffers.
void AudioLTCReader::decodeBuffer(const std::int16_t* samples, std::uint32_t frameCount) {
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        ++_sampleIndex;  // wraps harmlessly: only differences of it are used
        const std::int16_t value = samples[i];
        if (value > kHysteresis) {
            if (_currentState) continue;
        } else if (value < -kHysteresis) {
            if (!_currentState) continue;
        } else {
            continue;
        }
        const std::uint16_t period = static_cast<std::uint16_t>(_sampleIndex - _lastStateChangeSampleIndex);
        _lastStateChangeSampleIndex = _sampleIndex;
        _currentState = !_currentState;
        // A whole cell without a middle transition is a zero; two half cells are a one. The
        // threshold is 14 samples at 48 kHz, scaled to the input rate.
        if (static_cast<std::uint64_t>(period) * 48000u > _edgeThreshold) {
            _edgeAlreadyDetected = false;
            takeBit(false);
        } else if (!_edgeAlreadyDetected) {
            _edgeAlreadyDetected = true;
        } else {
            _edgeAlreadyDetected = false;
            takeBit(true);
        }
    }
}

void AudioLTCReader::takeBit(bool one) {
    if (_readingBits) {
        // The word is closed by the bit after the 64th, which is not stored. It still goes through
        // the sync matching below, as it already belongs to the next sync word.
        if (_accumulatedBitsCounter == 64) {
            frameComplete();
        } else {
            const int k = _accumulatedBitsCounter;
            // The first bit received is the lowest of its byte: bit 10 goes to byte 1 with mask
            // 0x04, the drop-frame flag that frameComplete() tests.
            if (one) _accumulatedBytes[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
            ++_accumulatedBitsCounter;
        }
    }
    ++_counter;
    // The end of the sync word 0011111111111101: twelve ones, a zero and a one.
    if (!one) {
        // On the sync word, twelve ones bring the count to 12, the zero to 13, and the last one
        // finds 13 and starts the reading of data. A zero before the count reaches 12 starts the
        // match over.
        if (_matchingSyncBitsCounter < 12) _matchingSyncBitsCounter = 0;
        else ++_matchingSyncBitsCounter;
    } else if (_matchingSyncBitsCounter < 13) {
        ++_matchingSyncBitsCounter;
    } else {
        _matchingSyncBitsCounter = 0;
        _readingBits = true;
        _accumulatedBitsCounter = 0;
        _frameDataStartSampleIndex = _sampleIndex;
    }
}

namespace {

// Rounds a measured rate to 24, 25 or 30, so that small speed errors do not change it: 23.98 gives
// 24 and 29.97 gives 30.
int nominalFrames(double framesPerSecond) { return framesPerSecond < 24.5 ? 24 : (framesPerSecond < 27.5 ? 25 : 30); }

// Whether every digit is a decimal digit and the time exists at the rate: hours below 24, minutes
// and seconds below 60, the frame below the rate, and with drop frame none of the frame numbers
// the count skips.
bool inRange(const std::uint8_t* b, const TimeCodeTime& t, int nominal, bool drop) {
    // The even bytes carry the units digits in their low four bits. They are checked in raw form
    // because a bad digit can vanish in the sum: units 12 with tens 1 would read as a valid 22.
    for (int i = 0; i < 8; i += 2)
        if ((b[i] & 0x0F) > 9) return false;
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.frames >= nominal) return false;
    return !(drop && t.seconds == 0 && t.minutes % 10 != 0 && t.frames < 2);
}

// The frame after `t` at the nominal rate (drop frame skipping frames 0 and 1 of each minute but
// every tenth), across midnight.
TimeCodeTime successor(TimeCodeTime t, int nominal, bool drop) {
    if (++t.frames >= nominal) {
        t.frames = 0;
        if (++t.seconds >= 60) {
            t.seconds = 0;
            if (++t.minutes >= 60) {
                t.minutes = 0;
                if (++t.hours >= 24) t.hours = 0;
            }
        }
    }
    // With drop frame, 00:00:59;29 is followed by 00:01:00;02, but 00:09:59;29 by 00:10:00;00.
    if (drop && t.frames == 0 && t.seconds == 0 && t.minutes % 10 != 0) t.frames = 2;
    return t;
}

}  // namespace

void AudioLTCReader::frameComplete() {
    _readingBits = false;
    const std::uint8_t* b = _accumulatedBytes;
    Reading reading;
    reading.drop = (b[1] & 0x04) != 0;
    // The 64 data bits and the bit after them span 65 of the frame's 80 cells.
    const std::uint32_t samples = _sampleIndex - _frameDataStartSampleIndex;
    if (reading.drop) {
        reading.framesPerSecond = 29.97;
    } else if (samples > 0) {
        // At 48 kHz, 65 cells of 24 samples are 1560 samples, and 48000 * 65 / (80 * 1560) = 25.
        // The check above keeps the division from meeting zero.
        reading.framesPerSecond = nominalFrames(_sampleRate * 65.0 / (80.0 * samples));
    }
    TimeCodeTime& t = reading.time;
    // Units and tens sit in neighbouring bytes, and the masks remove the flags and user bits that
    // share them: 0x94 and 0x02 give 4 + 20 = 24.
    t.frames = static_cast<std::uint8_t>((b[0] & 0x0F) + (b[1] & 0x03) * 10);
    t.seconds = static_cast<std::uint8_t>((b[2] & 0x0F) + (b[3] & 0x07) * 10);
    t.minutes = static_cast<std::uint8_t>((b[4] & 0x0F) + (b[5] & 0x07) * 10);
    t.hours = static_cast<std::uint8_t>((b[6] & 0x0F) + (b[7] & 0x03) * 10);
    const int nominal = nominalFrames(reading.framesPerSecond);
    reading.inRange = reading.framesPerSecond > 0 && inRange(b, t, nominal, reading.drop);
    // takeBit() only ever sets bits, so without this the ones of this frame would show up in the
    // next.
    for (auto& byte : _accumulatedBytes) byte = 0;
    _accumulatedBitsCounter = 0;

    // Published only at the end of a run of frames each following the one before it, read at the
    // same rate and flag.
    const Reading previous = _previousReading;
    // Stored even when out of range, so the next frame is compared with its direct predecessor and
    // cannot continue a run across a bad one.
    _previousReading = reading;
    if (!reading.inRange) {
        _agreeingRun = 0;
        return;
    }
    const TimeCodeTime expected = successor(previous.time, nominal, reading.drop);
    const bool follows = previous.inRange && previous.drop == reading.drop &&
                         previous.framesPerSecond == reading.framesPerSecond &&
                         std::memcmp(&expected, &t, sizeof t) == 0;
    // A valid frame that does not follow starts a new run of 1, so after a jump in the timecode
    // the old time stays published until kAgreeingFrames frames agree. The cap keeps the counter
    // from growing without end.
    _agreeingRun = follows ? std::min(_agreeingRun + 1, kAgreeingFrames) : 1;
    if (_agreeingRun < kAgreeingFrames) return;

    if (reading.drop != _dropFrame.load(std::memory_order_relaxed)) {
        _dropFrame.store(reading.drop, std::memory_order_relaxed);
        // The flag's new value is stored first and the release order publishes it, so the thread
        // that sees the pending mark also sees the value.
        _dropFramePending.store(true, std::memory_order_release);
        if (_wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
        }
    }
    _signalFramesPerSecond = reading.framesPerSecond;
    setCurrentSMPTETimeCode(&t);
}

// Text, time, rate, seconds and stamp change under one lock, so a reader cannot get the text of
// one frame with the seconds of another. Null publishes a default time.
void AudioLTCReader::setCurrentSMPTETimeCode(const TimeCodeTime* time) {
    {
        std::lock_guard lock(_currentTimeCodeAccessLock);
        const TimeCodeTime t = time ? *time : TimeCodeTime{};
        const bool drop = _dropFrame.load(std::memory_order_relaxed);
        std::snprintf(_currentTimeCodeString, sizeof _currentTimeCodeString,
                      drop ? "%02i:%02i:%02i;%02i" : "%02i:%02i:%02i:%02i", t.hours, t.minutes, t.seconds, t.frames);
        _currentTimeCode = t;
        _framesPerSecond = _signalFramesPerSecond;
        _currentTimeCodeSeconds = TimingUtilities::secondsWithTimeCodeTime(t, _framesPerSecond, drop);
        _lastTimeCodeChangeTimeStamp = nowSince1970() - 0.004;
    }
    // Called after the lock is released, so the delegate can ask current() for the new time. It
    // runs on the thread that decodes, not on the reader's own.
    if (auto* delegate = delegateIfAny()) delegate->timeCodeChanged();
}

void AudioLTCReader::mainThreadWake() {
    std::uint64_t count = 0;
    // Reading resets the eventfd's count; otherwise the notifier would keep firing. Several writes
    // may merge into one wake, so the pending mark decides whether there is something to report.
    [[maybe_unused]] const ssize_t n = ::read(_wakeFd, &count, sizeof count);
    if (_dropFramePending.exchange(false, std::memory_order_acquire)) dropFrameChanged();
}

void AudioLTCReader::dropFrameChanged() {
    if (auto* delegate = delegateIfAny()) delegate->dropFrameChangedTo(dropFrame());
}

// ---------------------------------------------------------------------------------------------
// Readers

AudioLTCReader::Current AudioLTCReader::current() const {
    // Only plain copies are made under the lock; the string and date are built afterwards, so the
    // decoding thread waits as briefly as possible.
    char text[sizeof _currentTimeCodeString];
    Current c;
    double stamp = 0;
    {
        std::lock_guard lock(_currentTimeCodeAccessLock);
        std::memcpy(text, _currentTimeCodeString, sizeof text);
        c.time = _currentTimeCode;
        c.seconds = _currentTimeCodeSeconds;
        stamp = _lastTimeCodeChangeTimeStamp;
    }
    c.text = QString::fromLatin1(text);
    // Without a published time the stamp stays as Current initialises it, instead of becoming the
    // start of 1970.
    if (stamp > 0) c.stamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(stamp * 1000.0), Qt::UTC);
    return c;
}

double AudioLTCReader::currentTimeCodeSeconds() const {
    std::lock_guard lock(_currentTimeCodeAccessLock);
    return _currentTimeCodeSeconds;
}

double AudioLTCReader::framesPerSecond() const {
    std::lock_guard lock(_currentTimeCodeAccessLock);
    return _framesPerSecond;
}

// Holds only until the next published frame, which puts the signal's own rate in its place.
void AudioLTCReader::setFramesPerSecond(double framesPerSecond) {
    std::lock_guard lock(_currentTimeCodeAccessLock);
    _framesPerSecond = framesPerSecond;
}
