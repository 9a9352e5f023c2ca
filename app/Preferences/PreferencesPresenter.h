#pragma once
// The rules of the preferences window without the window: which items each popup holds and which
// one is selected, which rows and labels show, what each popup's action stores in the preferences,
// when the playout controller rebuilds its output and how the timecode source is switched. The
// window (CPreferencesController) shows the popups and sends their actions here by index.
//
// Threads: main thread only.
#include "platform/plist/Value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::alerts {
class Presenter;
}
namespace platform::defaults {
class Defaults;
}
namespace playout {
class CVideoPlayer;
}
class TimecodeSource;

// What the window reads of the playout controller and how it rebuilds the output.
class PreferencesOutputs {
public:
    virtual ~PreferencesOutputs() = default;
    virtual QStringList videoStandardsWithAlphaChannel(int32_t alpha) = 0;
    virtual QStringList videoOutputsForVideoStandard(const QString& standard, int32_t alpha) = 0;
    virtual QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard,
                                                       int32_t alpha) = 0;
    virtual QStringList audioOutputsArray() = 0;
    virtual QList<int32_t> audioOutputsMaxChannelsArray() = 0;
    // 0 while stopped.
    virtual int32_t status() = 0;
    virtual void endVideoOutput() = 0;
    virtual bool beginVideoOutputWithAudioTracks(int32_t pairs) = 0;
    virtual bool hasVideoDevice() = 0;
};

// The playout controller as PreferencesOutputs.
class PlayerPreferencesOutputs final : public PreferencesOutputs {
public:
    explicit PlayerPreferencesOutputs(playout::CVideoPlayer& player) : mPlayer(player) {}
    QStringList videoStandardsWithAlphaChannel(int32_t alpha) override;
    QStringList videoOutputsForVideoStandard(const QString& standard, int32_t alpha) override;
    QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard,
                                               int32_t alpha) override;
    QStringList audioOutputsArray() override;
    QList<int32_t> audioOutputsMaxChannelsArray() override;
    int32_t status() override;
    void endVideoOutput() override;
    bool beginVideoOutputWithAudioTracks(int32_t pairs) override;
    bool hasVideoDevice() override;

private:
    playout::CVideoPlayer& mPlayer;
};

// What the window reads and sets of the timecode source.
class PreferencesTimecode {
public:
    virtual ~PreferencesTimecode() = default;
    virtual QStringList sourceTypeNames() const = 0;
    virtual QStringList serialPortNames() const = 0;
    virtual QStringList audioInputDeviceNames() const = 0;
    // Empty unless type 3 with a device chosen.
    virtual QStringList audioInputChannelNames() const = 0;
    virtual int selectedSourceType() const = 0;
    virtual void setSelectedSourceType(int type) = 0;
    virtual QString selectedSourceTypeName() const = 0;
    virtual QString selectedSerialPortName() const = 0;
    virtual void setSelectedSerialPortName(const QString& name) = 0;
    virtual QString selectedAudioInputDeviceName() const = 0;
    virtual void setSelectedAudioInputDeviceName(const QString& name) = 0;
    virtual QString selectedAudioInputChannelName() const = 0;
    virtual void setSelectedAudioInputChannelName(const QString& name) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
};

// The program's timecode source as PreferencesTimecode.
class SourcePreferencesTimecode final : public PreferencesTimecode {
public:
    explicit SourcePreferencesTimecode(TimecodeSource& source) : mSource(source) {}
    QStringList sourceTypeNames() const override;
    QStringList serialPortNames() const override;
    QStringList audioInputDeviceNames() const override;
    QStringList audioInputChannelNames() const override;
    int selectedSourceType() const override;
    void setSelectedSourceType(int type) override;
    QString selectedSourceTypeName() const override;
    QString selectedSerialPortName() const override;
    void setSelectedSerialPortName(const QString& name) override;
    QString selectedAudioInputDeviceName() const override;
    void setSelectedAudioInputDeviceName(const QString& name) override;
    QString selectedAudioInputChannelName() const override;
    void setSelectedAudioInputChannelName(const QString& name) override;
    bool start() override;
    void stop() override;

private:
    TimecodeSource& mSource;
};

// One popup as the window shows it. An empty item is a separator.
struct PreferencesPopup {
    QStringList items;
    int selected = -1;
    bool visible = true;

    QString selectedTitle() const { return selected >= 0 && selected < items.size() ? items[selected] : QString(); }
    // Selects the item titled `title`; false (selection unchanged) when there is none.
    bool selectTitle(const QString& title);
};

// "Audio Outputs Languages" as 8 integers: an entry that is missing or not a number reads as -1.
std::array<int, 8> audioOutputsLanguages(const platform::defaults::Defaults& defaults);
// The alpha choice: "AlphaSupport" when stored and 3 or less, else -1.
int32_t alphaChoice(const platform::defaults::Defaults& defaults);
// The logo files of `folder`, sorted without regard to case, without dot-files and with only the
// accepted image suffixes; none for an empty or missing folder.
QStringList logoOverlayFiles(const QString& folder);

class PreferencesPresenter : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::defaults::Defaults& defaults;
        platform::alerts::Presenter& alerts;
        // Null until the playout controller exists: the output popups stay empty.
        std::function<PreferencesOutputs*()> outputs;
        // Null: no timecode source (the timecode popups stay empty).
        PreferencesTimecode* timecode = nullptr;
        // The application's language table.
        std::function<std::shared_ptr<const platform::plist::Array>()> languages;
        // Every open document redraws its playlist.
        std::function<void()> updateAllOpenDocuments;
        // Every open document's transport follows whether there is a video device.
        std::function<void(bool hasVideoDevice)> followVideoDevice;
        // The application's timecode window.
        std::function<void(bool show)> showHideTimeCodePalette;
    };

    explicit PreferencesPresenter(Services services, QObject* parent = nullptr);
    ~PreferencesPresenter() override;

    // ---- what the window shows ----
    PreferencesPopup timecodeSources, timecodePorts, timecodeChannels;
    PreferencesPopup audioOutputs, audioPairs, videoStandards, videoOutputs, videoOutputModes, logoOverlayFile;
    std::array<PreferencesPopup, 8> audioPairLanguages;
    // "Audio Device:" or "Serial Port:".
    QString timecodePortLabel;
    bool timecodePortVisible = false;
    bool timecodeChannelVisible = false;

    // ---- setup ----
    void windowDidLoad();
    void windowWillClose();

    // ---- fills ----
    void fillTimecodeSourcesPopup();
    void fillTimecodePortsPopup();
    void fillTimecodeChannelsPopup();
    void fillAudioOutputsPopup();
    void fillAudioLanguagesPopup(int tag);
    void fillAudioPairsPopup();
    void fillVideoOutputStandardsPopup();
    // The first item stands in for a stored name the list lacks (or for any, in a list of one);
    // `storeFirst` stores it too, for a refill that follows the user's choice.
    void fillVideoOutputsPopup(bool storeFirst = true);
    void fillVideoOutputModesPopup(bool storeFirst = true);
    void fillLogoOverlayFilePopup();
    // Shows the language rows of pairs 1 to n + 1.
    void enableDisableAudioOutputsPopupButtons(int n);

    // ---- actions (the popup's new selection) ----
    // The launch's refresh when it opens the window: the output and mode lists for the stored
    // standard and the output rebuilt, storing nothing.
    void refreshForStoredStandard();
    void videoStandardPopupButtonChanged(int index);
    void videoOutputPopupButtonChanged(int index);
    void videoOutputModePopupButtonChanged(int index);
    void audioOutputPopupButtonChanged(int index);
    void audioPairsPopupButtonChanged(int index);
    void audioPairLanguagePopupButtonChanged(int tag, int index);
    void timecodeSourcePopupButtonChanged(int index);
    void timecodePortPopupButtonChanged(int index);
    void timecodeAudioChannelPopupButtonChanged(int index);
    void logoOverlayFilePopupHasChanged(int index);
    void resetResizeDefaultsButtonPushed();

    // ---- other operations ----
    // Rebuilds the output, only while the controller is stopped.
    void updateVideoPlayer();
    void userDefaultsHaveChanged();
    void alphaSupportChanged();
    void updateTimecodeWindowStatus();

signals:
    // Something the window shows changed.
    void changed();

private:
    PreferencesOutputs* outputs() const;
    void showTimecodeControls(int type);
    void synchronize();
    void storeString(const QString& key, const QString& value);

    Services mS;
    bool mShowTimeCodeWindow = false;
    std::uint64_t mAlphaObserver = 0;
};
