/*
 * Runs the selected time source and publishes its latest reading. For types 0 to 2, start() opens
 * the device, if there is one, and launches a poller thread that writes the atomic
 * mCurrentTimeCode; for type 3 it starts the audio reader, which the getters then ask directly.
 * Each poller has its own flags: stop() clears threadShouldRun and waits a limited time for
 * threadIsRunning to fall. A thread still busy after that stays in mThreads until a later start,
 * stop or the destructor joins it.
 */
#include "TimecodeSource.h"

#include "AudioLTCInput.h"
#include "CAdrienneBox.h"
#include "CSerialVTR.h"
#include "TimecodeLog.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

using namespace std::chrono_literals;

constexpr int kStopWaitTicks = 120;  // 2 s in ticks of 1/60 s

}  // namespace

TimecodeSource::TimecodeSource(AudioLTCInput* audioLTCReader)
    : mAudioLTCReader(audioLTCReader),
      mSourceTypeNames{"Realtime Clock", "Adrienne Box (Broadcast Mode)", "Sony VTR Protocol", "Audio LTC"} {}

TimecodeSource::~TimecodeSource() {
    stop();
    // The pollers use this object's members, so all must end before it goes. The list is taken out
    // under the lock and joined without it, however long a thread that outlived stop() still
    // needs.
    std::vector<Poller> threads;
    {
        std::lock_guard lock(mThreadsLock);
        threads.swap(mThreads);
    }
    for (Poller& poller : threads) {
        poller.control->threadShouldRun = false;
        poller.thread.join();
    }
}

QStringList TimecodeSource::serialPortNames() { return CSerialVTR::serialPortsNames(); }

QStringList TimecodeSource::audioInputDeviceNames() const {
    return mAudioLTCReader ? mAudioLTCReader->deviceNamesArray() : QStringList();
}

QStringList TimecodeSource::audioInputChannelNames() const {
    if (!mAudioLTCReader || mCurrentSourceType != 3 || mCurrentAudioInputDeviceName.isEmpty()) return {};
    return mAudioLTCReader->channelNamesArrayForDeviceIndex(
        mAudioLTCReader->deviceIndexWithName(mCurrentAudioInputDeviceName));
}

QString TimecodeSource::selectedSourceTypeName() const {
    // setSelectedSourceType accepts any number, so the range is checked here before the list is
    // indexed.
    if (mCurrentSourceType < 0 || mCurrentSourceType >= mSourceTypeNames.size()) return {};
    return mSourceTypeNames.at(mCurrentSourceType);
}

void TimecodeSource::setSelectedSourceTypeName(const QString& name) {
    if (name.isEmpty()) return;
    // The index in the list is the type number, so "Audio LTC" selects type 3; an unknown name
    // leaves the selection as it was.
    const qsizetype index = mSourceTypeNames.indexOf(name);
    if (index >= 0) mCurrentSourceType = static_cast<int>(index);
}

double TimecodeSource::currentTimeCode() const {
    if (mCurrentSourceType == 3 && mAudioLTCReader) return mAudioLTCReader->currentTimeCodeSeconds();
    return mCurrentTimeCode.load();
}

void TimecodeSource::setFramesPerSecond(double framesPerSecond) {
    // Frame counts are divided by the rate: a rate that is not a positive number is refused.
    if (std::isfinite(framesPerSecond) && framesPerSecond > 0.0) mFramesPerSecond = framesPerSecond;
}

double TimecodeSource::framesPerSecond() const {
    if (mCurrentSourceType == 3 && mAudioLTCReader) return mAudioLTCReader->framesPerSecond();
    return mFramesPerSecond.load();
}

bool TimecodeSource::dropFrame() const {
    if (mCurrentSourceType == 3 && mAudioLTCReader) return mAudioLTCReader->dropFrame();
    return mDropFrame;
}

template <typename Body>
void TimecodeSource::startThread(Body body) {
    // Both flags are set before the thread exists, so that a stop that follows at once finds it.
    auto control = std::make_shared<PollerControl>();
    mCurrentControl = control;
    std::thread thread([control, body = std::move(body)]() mutable {
        body(*control);
        // Cleared last, after body has returned: reapFinishedThreads takes it as the sign that a
        // join will hardly wait.
        control->threadIsRunning = false;
    });
    std::lock_guard lock(mThreadsLock);
    mThreads.push_back({std::move(control), std::move(thread)});
}

bool TimecodeSource::start() {
    stop();
    reapFinishedThreads();
    switch (mCurrentSourceType) {
    case 0:
        startThread([this](PollerControl& control) { realTimeClockThread(control); });
        return true;
    case 1: {
        if (mCurrentSerialPortName.isEmpty()) return false;
        mAdrienneBox.reset();
        // The box is opened through a local pointer first, so a port that fails to open leaves the
        // member empty and starts no thread. The lambda's copy then keeps the box alive until its
        // thread ends, even after stop() has reset the member.
        auto box = std::make_shared<CAdrienneBox>();
        if (!box->openSerialPort(mCurrentSerialPortName)) return false;
        mAdrienneBox = box;
        startThread([this, box](PollerControl& control) { adrienneBoxClockThread(control, box); });
        return true;
    }
    case 2: {
        if (mCurrentSerialPortName.isEmpty()) return false;
        mSerialVTR.reset();
        auto vtr = std::make_shared<CSerialVTR>();
        if (!vtr->openSerialPort(mCurrentSerialPortName)) return false;
        mSerialVTR = vtr;
        startThread([this, vtr](PollerControl& control) { serialVTRClockThread(control, vtr); });
        return true;
    }
    case 3: {
        if (!mAudioLTCReader || mCurrentAudioInputDeviceName.isEmpty() || mCurrentAudioInputChannelName.isEmpty())
            return false;
        mAudioLTCReader->stop();
        const int device = mAudioLTCReader->deviceIndexWithName(mCurrentAudioInputDeviceName);
        const int channel =
            mAudioLTCReader->channelIndexWithName(mCurrentAudioInputChannelName, mCurrentAudioInputDeviceName);
        return mAudioLTCReader->startWithDeviceAtIndex(device, channel);
    }
    default:
        return false;
    }
}

void TimecodeSource::stop() {
    // Taking the flags out of the member makes a second stop() skip the wait.
    if (const std::shared_ptr<PollerControl> control = std::exchange(mCurrentControl, nullptr)) {
        control->threadShouldRun = false;
        // At most 120 sleeps of 16,666 microseconds, about 2 s; the loop ends at the first tick
        // that finds the thread finished.
        for (int tick = 0; tick < kStopWaitTicks && control->threadIsRunning; ++tick)
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
        if (control->threadIsRunning) timecodeLog("Could not stop the timecode thread!");
    }
    // A thread that outlived the wait keeps its own reference to its device until it ends.
    mSerialVTR.reset();
    mAdrienneBox.reset();
    reapFinishedThreads();
}

void TimecodeSource::reapFinishedThreads() {
    std::lock_guard lock(mThreadsLock);
    for (auto it = mThreads.begin(); it != mThreads.end();) {
        // Only finished threads are joined, so the lock is not held while a poller waits for its
        // device.
        if (!it->control->threadIsRunning) {
            it->thread.join();
            it = mThreads.erase(it);
        } else {
            ++it;
        }
    }
}

bool TimecodeSource::hasRunningThread() const {
    std::lock_guard lock(mThreadsLock);
    for (const Poller& poller : mThreads)
        if (poller.control->threadIsRunning) return true;
    return false;
}

void TimecodeSource::realTimeClockThread(PollerControl& control) {
    while (control.threadShouldRun) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        // Local time of day: 10:20:30 and 500,000,000 ns give 36000 + 1200 + 30 + 0.5 = 37230.5.
        const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
        if (control.threadShouldRun) mCurrentTimeCode.store(seconds);
        std::this_thread::sleep_for(20ms);
    }
}

void TimecodeSource::serialVTRClockThread(PollerControl& control, std::shared_ptr<CSerialVTR> vtr) {
    while (control.threadShouldRun) {
        TimeCodeTime time;
        if (vtr->VTRCurrentTimeCode(&time, false)) {
            // 01:56:34:12 at 30 frames gives 3600 + 3360 + 34 + 0.4 = 6994.4. The rate is loaded
            // on each pass, so a new one applies from the next answer.
            const double seconds =
                time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.frames / mFramesPerSecond.load();
            // stop() may have come while the deck was being asked. The second look at the flag
            // then drops the answer, since a newer poller may already be writing the same field.
            if (control.threadShouldRun) mCurrentTimeCode.store(seconds);
        } else if (control.threadShouldRun) {
            // No answer is no time: midnight would start or cut clips on air.
            mCurrentTimeCode.store(kNoTime);
        }
        std::this_thread::sleep_for(10ms);
    }
}

void TimecodeSource::adrienneBoxClockThread(PollerControl& control, std::shared_ptr<CAdrienneBox> box) {
    const auto getByte = [&box](std::uint8_t* byte) { return box->getSerialByte(byte); };
    while (control.threadShouldRun) {
        const std::optional<double> seconds = readReaderBoxLine(getByte, mFramesPerSecond.load());
        // A pass without a valid line stores nothing, so the last good time stands, whereas the
        // deck poller stores kNoTime.
        if (seconds && control.threadShouldRun) mCurrentTimeCode.store(*seconds);
    }
}
