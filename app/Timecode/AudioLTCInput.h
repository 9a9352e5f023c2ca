#pragma once
// What the timecode source asks of the audio LTC reader when "Audio LTC" is selected.
#include <QString>
#include <QStringList>

class AudioLTCInput {
public:
    virtual ~AudioLTCInput() = default;
    virtual QStringList deviceNamesArray() const = 0;
    virtual int deviceIndexWithName(const QString& name) const = 0;
    virtual QStringList channelNamesArrayForDeviceIndex(int deviceIndex) const = 0;
    virtual int channelIndexWithName(const QString& channelName, const QString& deviceName) const = 0;
    virtual bool startWithDeviceAtIndex(int deviceIndex, int channelIndex) = 0;
    virtual void stop() = 0;
    virtual double currentTimeCodeSeconds() const = 0;
    virtual double framesPerSecond() const = 0;
    virtual bool dropFrame() const = 0;
};
