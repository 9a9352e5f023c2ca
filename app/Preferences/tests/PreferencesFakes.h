/*
 * Answers the presenter from plain public fields in place of real hardware: a test fills them in,
 * drives the presenter, then reads back the call log, the start and stop counters and the selected
 * names. The output fake never changes its own answers, so ending or beginning an output leaves
 * the reported status and device as the test set them. The timecode fake does keep what its
 * setters receive, and those selections decide which channels it lists and whether a start
 * succeeds.
 */
#pragma once
// Fake device lists and timecode source for the preferences' tests, recording what was asked.
#include "PreferencesPresenter.h"
#include "TestProgramHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class FakeOutputs : public PreferencesOutputs {
public:
    std::map<QString, QStringList> outputsByStandard{{"SD 50Hz (PAL)", {"Movie File Output", "Blackmagic Video Output"}},
                                                     {"HD 720p 50", {"Movie File Output"}}};
    QStringList standards{"SD 50Hz (PAL)", "HD 720p 50"};
    QStringList alphaStandards{"HD 720p 50"};
    QStringList audio{"File Audio", "Blackmagic Audio"};
    // Runs parallel to audio: index 0 gives "File Audio" 2 channels and index 1 gives "Blackmagic
    // Audio" 4, so both lists must keep the same length and order.
    QList<int32_t> channels{2, 4};
    int32_t playing = 0;
    bool videoDevice = true;
    std::vector<std::string> calls;

    QStringList videoStandardsWithAlphaChannel(int32_t alpha) override
    {
        calls.push_back("standards " + std::to_string(alpha));
        // Zero and negative values both get the full list; only a positive alpha narrows it.
        return alpha > 0 ? alphaStandards : standards;
    }
    QStringList videoOutputsForVideoStandard(const QString& standard, int32_t) override
    {
        // find() rather than operator[], which would insert an empty entry for an unknown standard
        // and so change the table under test.
        const auto it = outputsByStandard.find(standard);
        return it == outputsByStandard.end() ? QStringList() : it->second;
    }
    QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard, int32_t alpha) override
    {
        calls.push_back("modes " + output.toStdString() + " " + std::to_string(alpha));
        return {standard + " - 8 Bit", standard + " - 10 Bit"};
    }
    QStringList audioOutputsArray() override { return audio; }
    QList<int32_t> audioOutputsMaxChannelsArray() override { return channels; }
    int32_t status() override { return playing; }
    void endVideoOutput() override { calls.push_back("end"); }
    bool beginVideoOutputWithAudioTracks(int32_t pairs) override
    {
        // The number is part of the logged text, so count("begin 1") matches a call with 1 and no
        // other.
        calls.push_back("begin " + std::to_string(pairs));
        return true;
    }
    bool hasVideoDevice() override { return videoDevice; }
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class FakeTimecode : public PreferencesTimecode {
public:
    QStringList types{"Real Time Clock", "Adrienne Box", "Sony VTR", "Audio LTC"};
    QStringList ports{"usb-box", "usb-deck"};
    QStringList devices;  // none: a machine without an input device
    QStringList channels{"Channel 1", "Channel 2"};
    int type = 0;
    QString port, device, channel;
    // Which ports open.
    QStringList openPorts{"usb-box", "usb-deck"};
    int starts = 0, stops = 0;

    QStringList sourceTypeNames() const override { return types; }
    QStringList serialPortNames() const override { return ports; }
    QStringList audioInputDeviceNames() const override { return devices; }
    QStringList audioInputChannelNames() const override
    {
        // Channels are listed only for type 3 with a device selected.
        return type == 3 && !device.isEmpty() ? channels : QStringList();
    }
    int selectedSourceType() const override { return type; }
    void setSelectedSourceType(int t) override { type = t; }
    QString selectedSourceTypeName() const override { return type >= 0 && type < types.size() ? types[type] : QString(); }
    QString selectedSerialPortName() const override { return port; }
    void setSelectedSerialPortName(const QString& name) override { port = name; }
    QString selectedAudioInputDeviceName() const override { return device; }
    void setSelectedAudioInputDeviceName(const QString& name) override { device = name; }
    QString selectedAudioInputChannelName() const override { return channel; }
    void setSelectedAudioInputChannelName(const QString& name) override { channel = name; }
    bool start() override
    {
        // Counted before the outcome is known, so a failed start counts too.
        ++starts;
        switch (type) {
        case 0: return true;
        case 1:
        case 2: return openPorts.contains(port);
        // With the default empty device list this fails whatever name is selected.
        case 3: return devices.contains(device) && !channel.isEmpty();
        default: return false;
        }
    }
    void stop() override { ++stops; }
};

using app_test::TemporaryHome;
