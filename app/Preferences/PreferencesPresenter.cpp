/*
 * Fills the preference popups from stored settings and turns each choice back into a stored
 * setting, restarting the video output or timecode source where the choice affects it. Each list
 * depends on the selection before it: standard, then output, then mode; audio output, then pair
 * count, then visible language rows. Upstream popups must therefore be filled first. Most choices
 * are stored by title and matched again by title after a refill, while the pair count and
 * languages are stored as numbers. The adapters at the top only forward calls, which keeps the
 * presenter dependent on two small interfaces.
 */
#include "PreferencesPresenter.h"

#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "TimecodeSource.h"
#include "platform/alerts/Alert.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// These strings are the names under which choices persist, so changing one makes values already
// stored under it unreachable.
const QString kAudioOutputsLanguages = QStringLiteral("Audio Outputs Languages");
const QString kAudioPairs = QStringLiteral("Audio Pairs");
const QString kAudioOutput = QStringLiteral("Audio Output");
const QString kVideoStandardName = QStringLiteral("Video Standard Name");
const QString kVideoOutput = QStringLiteral("Video Output");
const QString kVideoOutputMode = QStringLiteral("Video Output Mode");
const QString kAlphaSupport = QStringLiteral("AlphaSupport");
const QString kLogosFolderPath = QStringLiteral("Logos Folder Path");
const QString kDefaultLogo = QStringLiteral("Default Logo Overlay File Name");
const QString kTimecodeTypeName = QStringLiteral("TimecodeSourceTypeName");
const QString kSerialPortName = QStringLiteral("SerialPortName");
const QString kAudioDeviceName = QStringLiteral("TimecodeSourceAudioDeviceName");
const QString kAudioChannelName = QStringLiteral("TimecodeSourceAudioChannelName");
const QString kFloatingTimecodeWindow = QStringLiteral("Floating Timecode Window");
const QString kPreferencesInitialized = QStringLiteral("Preferences Initialized");

// A source type is also its row in the source popup, so the order of sourceTypeNames() has to
// match these numbers. Type 0 uses neither port nor channel and type 3 uses an audio device; types
// 1 and 2, written as literals below, use a serial port.
constexpr int kClockType = 0;
constexpr int kAudioLTCType = 3;

// Drops the old selection, because an index into the previous list could point at an unrelated
// item in the new one. The caller has to select again. Visibility is left as it was.
void fillPopup(PreferencesPopup& popup, QStringList items)
{
    popup.items = std::move(items);
    popup.selected = -1;
}

} // namespace

// ---- adapters ----

QStringList PlayerPreferencesOutputs::videoStandardsWithAlphaChannel(int32_t alpha)
{
    return mPlayer.videoStandardsWithAlphaChannel(alpha);
}

QStringList PlayerPreferencesOutputs::videoOutputsForVideoStandard(const QString& standard, int32_t alpha)
{
    return mPlayer.videoOutputsForVideoStandard(standard, alpha);
}

QStringList PlayerPreferencesOutputs::videoOutputModesForVideoOutput(const QString& output, const QString& standard,
                                                                     int32_t alpha)
{
    return mPlayer.videoOutputModesForVideoOutput(output, standard, alpha);
}

QStringList PlayerPreferencesOutputs::audioOutputsArray() { return mPlayer.audioOutputsArray(); }
QList<int32_t> PlayerPreferencesOutputs::audioOutputsMaxChannelsArray() { return mPlayer.audioOutputsMaxChannelsArray(); }
int32_t PlayerPreferencesOutputs::status() { return mPlayer.status(); }
void PlayerPreferencesOutputs::endVideoOutput() { mPlayer.endVideoOutput(); }
bool PlayerPreferencesOutputs::beginVideoOutputWithAudioTracks(int32_t pairs)
{
    return mPlayer.beginVideoOutputWithAudioTracks(pairs);
}
bool PlayerPreferencesOutputs::hasVideoDevice() { return mPlayer.hasVideoDevice(); }

QStringList SourcePreferencesTimecode::sourceTypeNames() const { return mSource.sourceTypeNames(); }
// A static call: the port list does not depend on which source this adapter holds.
QStringList SourcePreferencesTimecode::serialPortNames() const { return TimecodeSource::serialPortNames(); }
QStringList SourcePreferencesTimecode::audioInputDeviceNames() const { return mSource.audioInputDeviceNames(); }
QStringList SourcePreferencesTimecode::audioInputChannelNames() const { return mSource.audioInputChannelNames(); }
int SourcePreferencesTimecode::selectedSourceType() const { return mSource.selectedSourceType(); }
void SourcePreferencesTimecode::setSelectedSourceType(int type) { mSource.setSelectedSourceType(type); }
QString SourcePreferencesTimecode::selectedSourceTypeName() const { return mSource.selectedSourceTypeName(); }
QString SourcePreferencesTimecode::selectedSerialPortName() const { return mSource.selectedSerialPortName(); }
void SourcePreferencesTimecode::setSelectedSerialPortName(const QString& name) { mSource.setSelectedSerialPortName(name); }
QString SourcePreferencesTimecode::selectedAudioInputDeviceName() const
{
    return mSource.selectedAudioInputDeviceName();
}
void SourcePreferencesTimecode::setSelectedAudioInputDeviceName(const QString& name)
{
    mSource.setSelectedAudioInputDeviceName(name);
}
QString SourcePreferencesTimecode::selectedAudioInputChannelName() const
{
    return mSource.selectedAudioInputChannelName();
}
void SourcePreferencesTimecode::setSelectedAudioInputChannelName(const QString& name)
{
    mSource.setSelectedAudioInputChannelName(name);
}
bool SourcePreferencesTimecode::start() { return mSource.start(); }
void SourcePreferencesTimecode::stop() { mSource.stop(); }

// ---- helpers ----

bool PreferencesPopup::selectTitle(const QString& title)
{
    // An empty title counts as not found even though items may hold empty separators; otherwise an
    // unset preference would select the separator in a list that has one.
    const int index = title.isEmpty() ? -1 : static_cast<int>(items.indexOf(title));
    if (index < 0)
        return false;
    selected = index;
    return true;
}

std::array<int, 8> audioOutputsLanguages(const platform::defaults::Defaults& defaults)
{
    std::array<int, 8> languages;
    // Prefilled so that a short or absent array leaves the remaining pairs at -1.
    languages.fill(-1);
    const platform::plist::Array stored = defaults.array(kAudioOutputsLanguages);
    // Bounded by both sizes: entries past the eighth are ignored.
    for (std::size_t i = 0; i < languages.size() && i < stored.size(); ++i) {
        const platform::plist::Value& value = stored[i];
        // A value of another type is skipped without shifting the ones after it: 2, "x", 5 reads
        // as 2, -1, 5 and then -1 five times. The clamp comes before the narrowing to int, so a
        // huge stored number cannot wrap, and any negative one becomes -1.
        if (value.is(platform::plist::Type::integer) || value.is(platform::plist::Type::real))
            languages[i] = static_cast<int>(std::clamp<std::int64_t>(value.toInteger(), -1, 1 << 20));
    }
    return languages;
}

int32_t alphaChoice(const platform::defaults::Defaults& defaults)
{
    // Tested separately so that an absent key gives -1 and is not confused with a stored 0.
    if (!defaults.contains(kAlphaSupport))
        return -1;
    const std::int64_t alpha = defaults.integer(kAlphaSupport);
    // A stored 3 is passed on as 3, while a stored 4 gives -1.
    return alpha <= 3 ? static_cast<int32_t>(alpha) : -1;
}

QStringList logoOverlayFiles(const QString& folder)
{
    // QDir treats an empty path as the current directory, so an unset folder has to stop here or
    // unrelated files would be listed.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QStringList files;
    // Directories are listed as well, so one whose name passes the suffix check is offered like a
    // file. Dot names are filtered out in the loop, since the Hidden flag lets them in.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                       QDir::Name | QDir::IgnoreCase);
    for (const QString& name : entries)
        if (!name.startsWith(QLatin1Char('.')) && playout::CPlaylistItem::checkLogoFileSuffix(name))
            files.append(name);
    return files;
}

// ---- the presenter ----

PreferencesPresenter::PreferencesPresenter(Services services, QObject* parent)
    : QObject(parent)
    , mS(std::move(services))
{
    // Read before any notification is connected, so updateTimecodeWindowStatus() has a starting
    // value to compare with and reports only later changes.
    mShowTimeCodeWindow = mS.defaults.boolean(kFloatingTimecodeWindow);
    connect(&mS.defaults, &platform::defaults::Defaults::changed, this,
            &PreferencesPresenter::userDefaultsHaveChanged);
    // The returned id is kept because the destructor needs it to remove the observer.
    mAlphaObserver = mS.defaults.observe(kAlphaSupport, this, [this] { alphaSupportChanged(); });
}

PreferencesPresenter::~PreferencesPresenter()
{
    // The observer's lambda captures this, so it must be gone before the object is. The signal
    // connection needs no such step, as QObject drops it on destruction.
    mS.defaults.removeObserver(mAlphaObserver);
    mS.defaults.synchronize();
}

// Asked anew on each call and never cached, since the controller may come into being after the
// presenter. Callers must handle null.
PreferencesOutputs* PreferencesPresenter::outputs() const { return mS.outputs ? mS.outputs() : nullptr; }

void PreferencesPresenter::synchronize() { mS.defaults.synchronize(); }

// Stores only; the caller calls synchronize() afterwards, once for several values.
void PreferencesPresenter::storeString(const QString& key, const QString& value)
{
    mS.defaults.set(key, platform::plist::Value(value.toStdString()));
}

void PreferencesPresenter::windowDidLoad()
{
    // More than a fill: with a timecode source present it runs the source popup's action, so
    // opening the window stops the source and starts it again.
    fillTimecodeSourcesPopup();
    fillTimecodePortsPopup();
    // Standards come before outputs and outputs before modes, because each later list is asked for
    // by the titles selected in the earlier ones.
    fillVideoOutputStandardsPopup();
    // Opening the window chooses nothing: a stored device that is absent stays stored (every
    // launch says so) until the user picks another.
    fillVideoOutputsPopup(false);
    fillVideoOutputModesPopup(false);
    // Has to precede the pairs, whose number is looked up by the selected audio output's row.
    fillAudioOutputsPopup();
    fillAudioPairsPopup();
    // The row visibility just set by fillAudioPairsPopup() survives these fills, since fillPopup()
    // changes only items and selection.
    for (int tag = 0; tag < 8; ++tag)
        fillAudioLanguagesPopup(tag);
    fillLogoOverlayFilePopup();
    emit changed();
}

void PreferencesPresenter::windowWillClose()
{
    // Written the first time the window closes; later closes find the flag set and store nothing.
    if (!mS.defaults.boolean(kPreferencesInitialized)) {
        mS.defaults.set(kPreferencesInitialized, true);
        synchronize();
    }
}

void PreferencesPresenter::fillTimecodeSourcesPopup()
{
    fillPopup(timecodeSources, mS.timecode ? mS.timecode->sourceTypeNames() : QStringList());
    if (!mS.timecode)
        return;
    timecodeSources.selectTitle(mS.timecode->selectedSourceTypeName());
    // A type name missing from the list leaves the selection at -1, which becomes type 0 here.
    const int type = std::max(timecodeSources.selected, 0);
    showTimecodeControls(type);
    fillTimecodePortsPopup();
    if (!timecodePorts.items.isEmpty())
        timecodePorts.selected = 0;
    // Takes the same path as a user's choice: the source receives the stored port or device, the
    // port and channel popups are refilled and the source is started.
    timecodeSourcePopupButtonChanged(type);
}

void PreferencesPresenter::showTimecodeControls(int type)
{
    // Type 1 or 2 shows the port row as "Serial Port:" without a channel row, and type 3 shows
    // both rows with "Audio Device:". Type 0 hides both and leaves the old label text, which is
    // then out of sight.
    timecodePortVisible = type != kClockType;
    timecodeChannelVisible = type == kAudioLTCType;
    if (type == kAudioLTCType)
        timecodePortLabel = QStringLiteral("Audio Device:");
    else if (type != kClockType)
        timecodePortLabel = QStringLiteral("Serial Port:");
    timecodePorts.visible = timecodePortVisible;
    timecodeChannels.visible = timecodeChannelVisible;
}

void PreferencesPresenter::fillTimecodePortsPopup()
{
    if (!mS.timecode) {
        fillPopup(timecodePorts, {});
        return;
    }
    // The list follows the type set in the source, not the row selected in the popup, so
    // setSelectedSourceType() has to run before this fill.
    const int type = mS.timecode->selectedSourceType();
    if (type == kAudioLTCType) {
        fillPopup(timecodePorts, mS.timecode->audioInputDeviceNames());
        timecodePorts.selectTitle(mS.timecode->selectedAudioInputDeviceName());
    } else if (type == 1 || type == 2) {
        fillPopup(timecodePorts, mS.timecode->serialPortNames());
        timecodePorts.selectTitle(mS.timecode->selectedSerialPortName());
    } else {
        fillPopup(timecodePorts, {});
    }
}

void PreferencesPresenter::fillTimecodeChannelsPopup()
{
    // Channels belong to a device, so the device must be set in the source before this is called;
    // otherwise the popup comes out empty.
    if (!mS.timecode || mS.timecode->selectedSourceType() != kAudioLTCType ||
        mS.timecode->selectedAudioInputDeviceName().isEmpty()) {
        fillPopup(timecodeChannels, {});
        return;
    }
    fillPopup(timecodeChannels, mS.timecode->audioInputChannelNames());
    timecodeChannels.selectTitle(mS.timecode->selectedAudioInputChannelName());
}

void PreferencesPresenter::timecodeSourcePopupButtonChanged(int index)
{
    if (!mS.timecode)
        return;
    const int type = index;
    // The source is stopped before its type and port change, and started again only once both are
    // in place.
    mS.timecode->stop();
    showTimecodeControls(type);
    // Must come before the two fills below, which ask the source for its type.
    mS.timecode->setSelectedSourceType(type);
    timecodeSources.selected = index;
    fillTimecodePortsPopup();
    if (type == kAudioLTCType) {
        // The port or device comes from the preferences, so switching to another type and back
        // restores the earlier choice. The title is selected again because the fill above used the
        // name the source held before this. A name not in the list leaves that selection alone.
        const QString device = mS.defaults.string(kAudioDeviceName);
        mS.timecode->setSelectedAudioInputDeviceName(device);
        timecodePorts.selectTitle(device);
    } else if (type == 1 || type == 2) {
        const QString port = mS.defaults.string(kSerialPortName);
        mS.timecode->setSelectedSerialPortName(port);
        timecodePorts.selectTitle(port);
    }
    // Placed after the device is set, since the channel list depends on it.
    fillTimecodeChannelsPopup();
    // Only a successful start stores the type. The popup keeps showing the new choice even when
    // the start fails.
    if (mS.timecode->start()) {
        storeString(kTimecodeTypeName, timecodeSources.selectedTitle());
        synchronize();
    } else {
        // The stored type stays the one that last started.
        platform::appbase::diagnosticLog(
            QStringLiteral("The timecode source \"%1\" could not start").arg(timecodeSources.selectedTitle()).toStdString());
    }
    emit changed();
}

void PreferencesPresenter::timecodePortPopupButtonChanged(int index)
{
    if (!mS.timecode)
        return;
    timecodePorts.selected = index;
    mS.timecode->stop();
    const int type = mS.timecode->selectedSourceType();
    const QString name = timecodePorts.selectedTitle();
    if (type == kAudioLTCType) {
        mS.timecode->setSelectedAudioInputDeviceName(name);
        fillTimecodeChannelsPopup();
        // Stored before the start is tried, so unlike the source type a device stays the stored
        // choice even if it fails to start. The serial port below is handled the same way.
        storeString(kAudioDeviceName, name);
        synchronize();
        if (!mS.timecode->start())
            platform::appbase::diagnosticLog(
                QStringLiteral("The audio device \"%1\" gives no timecode").arg(name).toStdString());
    } else if (type == 1 || type == 2) {
        mS.timecode->setSelectedSerialPortName(name);
        storeString(kSerialPortName, name);
        synchronize();
        // A port that fails to open raises an alert, whereas a failing audio device is only
        // logged.
        if (!mS.timecode->start())
            mS.alerts.present({platform::alerts::AlertStyle::Critical, QStringLiteral("Serial Port Error!"),
                               QStringLiteral("The selected serial port could not be opened."),
                               {QStringLiteral("OK")}});
    } else {
        mS.timecode->start();
    }
    emit changed();
}

void PreferencesPresenter::timecodeAudioChannelPopupButtonChanged(int index)
{
    timecodeChannels.selected = index;
    if (!mS.timecode || mS.timecode->selectedSourceType() != kAudioLTCType)
        return;
    // As with the port, the source is stopped while the channel changes and then restarted. The
    // result of the start is not reported here.
    mS.timecode->stop();
    const QString name = timecodeChannels.selectedTitle();
    mS.timecode->setSelectedAudioInputChannelName(name);
    storeString(kAudioChannelName, name);
    synchronize();
    mS.timecode->start();
    emit changed();
}

void PreferencesPresenter::fillAudioOutputsPopup()
{
    PreferencesOutputs* lists = outputs();
    fillPopup(audioOutputs, lists ? lists->audioOutputsArray() : QStringList());
    // An output that is not in the list leaves nothing selected; fillAudioPairsPopup() then falls
    // back to the first row.
    audioOutputs.selectTitle(mS.defaults.string(kAudioOutput));
}

void PreferencesPresenter::fillAudioLanguagesPopup(int tag)
{
    if (tag < 0 || tag >= 8)
        return;
    // Row 0 stands for the language given in the file and row 1 is a separator, so language i of
    // the table sits at row i + 2.
    QStringList items{QString::asprintf("Pair #%i in file", tag + 1), QString()};
    // The shared pointer is held for the whole loop, keeping the table alive while its entries are
    // read.
    if (const std::shared_ptr<const platform::plist::Array> table = mS.languages ? mS.languages() : nullptr) {
        for (const platform::plist::Value& language : *table) {
            // An entry without a readable name still gets a row, "?", because skipping it would
            // shift every later language away from its table index.
            const platform::plist::Dictionary* entry = language.ifDictionary();
            const platform::plist::Value* name = entry ? entry->find("LanguageName") : nullptr;
            const std::optional<std::string> text = name ? name->toString() : std::nullopt;
            items.append(text ? QString::fromStdString(*text) : QString(QStringLiteral("?")));
        }
    }
    PreferencesPopup& popup = audioPairLanguages[static_cast<std::size_t>(tag)];
    fillPopup(popup, items);
    const int stored = audioOutputsLanguages(mS.defaults)[static_cast<std::size_t>(tag)];
    // With three languages the popup has five rows: a stored 2 selects row 4, while a stored 3
    // would need row 5 and falls back to row 0, as does -1. The stored value itself is not
    // changed.
    popup.selected = stored >= 0 && stored + 2 < popup.items.size() ? stored + 2 : 0;
}

void PreferencesPresenter::fillAudioPairsPopup()
{
    PreferencesOutputs* lists = outputs();
    const QList<int32_t> channels = lists ? lists->audioOutputsMaxChannelsArray() : QList<int32_t>();
    // Shows the first output when the stored one is absent, without storing it.
    if (audioOutputs.selected < 0 && !audioOutputs.items.isEmpty())
        audioOutputs.selected = 0;
    // The channel list runs parallel to the output list, so one row indexes both; a row beyond its
    // end counts as 0. The upper limit of 8 matches the number of language rows.
    const int n = audioOutputs.selected >= 0 && audioOutputs.selected < channels.size()
                      ? std::clamp<int>(channels[audioOutputs.selected], 0, 8)
                      : 0;
    QStringList items;
    for (int i = 1; i <= n; ++i)
        items.append(QString::asprintf("%i", i));
    fillPopup(audioPairs, items);
    // The preference holds the row, not the number shown: a stored 1 selects "2". With four rows a
    // stored 6 is shown as row 3, but stays stored as 6.
    if (n > 0)
        audioPairs.selected = static_cast<int>(std::clamp<std::int64_t>(mS.defaults.integer(kAudioPairs), 0, n - 1));
    // With no pairs the selection is still -1, which hides all the language rows.
    enableDisableAudioOutputsPopupButtons(audioPairs.selected);
}

void PreferencesPresenter::enableDisableAudioOutputsPopupButtons(int n)
{
    // n is a row of the pairs popup: row 1, titled "2", shows the rows for pairs 0 and 1.
    for (int pair = 0; pair < 8; ++pair)
        audioPairLanguages[static_cast<std::size_t>(pair)].visible = pair <= n;
}

void PreferencesPresenter::fillVideoOutputStandardsPopup()
{
    PreferencesOutputs* lists = outputs();
    fillPopup(videoStandards, lists ? lists->videoStandardsWithAlphaChannel(alphaChoice(mS.defaults)) : QStringList());
    // There is no fallback to the first row here. With no stored standard in the list nothing is
    // selected, and the output and mode popups filled afterwards stay empty.
    videoStandards.selectTitle(mS.defaults.string(kVideoStandardName));
}

void PreferencesPresenter::fillVideoOutputsPopup(bool storeFirst)
{
    PreferencesOutputs* lists = outputs();
    fillPopup(videoOutputs, lists && videoStandards.selected >= 0
                                ? lists->videoOutputsForVideoStandard(videoStandards.selectedTitle(),
                                                                      alphaChoice(mS.defaults))
                                : QStringList());
    videoOutputs.selectTitle(mS.defaults.string(kVideoOutput));
    // With outputs A and B and a stored C, A is selected. C stays in the preferences when
    // storeFirst is false and is replaced by A when it is true.
    if (!videoOutputs.items.isEmpty() && (videoOutputs.selected < 0 || videoOutputs.items.size() == 1)) {
        videoOutputs.selected = 0;
        if (storeFirst)
            storeString(kVideoOutput, videoOutputs.items.first());
    }
}

void PreferencesPresenter::fillVideoOutputModesPopup(bool storeFirst)
{
    PreferencesOutputs* lists = outputs();
    // Needs both the output and the standard, so it has to follow fillVideoOutputsPopup(), whose
    // fallback may have just chosen the output.
    fillPopup(videoOutputModes, lists && videoOutputs.selected >= 0
                                    ? lists->videoOutputModesForVideoOutput(videoOutputs.selectedTitle(),
                                                                            videoStandards.selectedTitle(),
                                                                            alphaChoice(mS.defaults))
                                    : QStringList());
    videoOutputModes.selectTitle(mS.defaults.string(kVideoOutputMode));
    if (!videoOutputModes.items.isEmpty() && (videoOutputModes.selected < 0 || videoOutputModes.items.size() == 1)) {
        videoOutputModes.selected = 0;
        if (storeFirst)
            storeString(kVideoOutputMode, videoOutputModes.items.first());
    }
}

void PreferencesPresenter::fillLogoOverlayFilePopup()
{
    // Read before the refill clears the selection. It is the second choice, used when the stored
    // logo is not in the folder, so a refill does not drop what the user sees.
    const QString previous = logoOverlayFile.selectedTitle();
    fillPopup(logoOverlayFile, logoOverlayFiles(mS.defaults.string(kLogosFolderPath)));
    if (!logoOverlayFile.selectTitle(mS.defaults.string(kDefaultLogo)))
        logoOverlayFile.selectTitle(previous);
}

void PreferencesPresenter::videoStandardPopupButtonChanged(int index)
{
    // An index out of range keeps the current selection, but the rest still runs, so the lists are
    // refilled and the output is updated.
    if (index >= 0 && index < videoStandards.items.size())
        videoStandards.selected = index;
    // What nothing is selected in is left as stored.
    if (videoStandards.selected >= 0)
        storeString(kVideoStandardName, videoStandards.selectedTitle());
    if (videoOutputs.selected >= 0)
        storeString(kVideoOutput, videoOutputs.selectedTitle());
    if (audioOutputs.selected >= 0)
        storeString(kAudioOutput, audioOutputs.selectedTitle());
    if (videoOutputModes.selected < 0 && !videoOutputModes.items.isEmpty())
        videoOutputModes.selected = 0;
    if (videoOutputModes.selected >= 0)
        storeString(kVideoOutputMode, videoOutputModes.selectedTitle());
    // Outputs before modes, both storing their fallback, since the user's choice of standard led
    // to it.
    fillVideoOutputsPopup();
    fillVideoOutputModesPopup();
    synchronize();
    updateVideoPlayer();
    emit changed();
}

// Relies on the standards popup being filled already, as windowDidLoad() does; with no standard
// selected both lists come out empty.
void PreferencesPresenter::refreshForStoredStandard()
{
    // The lists of the standard as stored, and the output built again, with nothing stored: a
    // device missing now stays the stored one until the user chooses another.
    fillVideoOutputsPopup(false);
    fillVideoOutputModesPopup(false);
    synchronize();
    updateVideoPlayer();
    emit changed();
}

void PreferencesPresenter::videoOutputPopupButtonChanged(int index)
{
    if (index >= 0 && index < videoOutputs.items.size()) {
        videoOutputs.selected = index;
        storeString(kVideoOutput, videoOutputs.selectedTitle());
    }
    // The modes depend on the output, so they are listed again, and the first is stored if the
    // stored one is not offered.
    fillVideoOutputModesPopup();
    synchronize();
    updateVideoPlayer();
    emit changed();
}

void PreferencesPresenter::videoOutputModePopupButtonChanged(int index)
{
    if (index >= 0 && index < videoOutputModes.items.size()) {
        videoOutputModes.selected = index;
        storeString(kVideoOutputMode, videoOutputModes.selectedTitle());
    }
    synchronize();
    updateVideoPlayer();
    emit changed();
}

void PreferencesPresenter::audioOutputPopupButtonChanged(int index)
{
    if (index >= 0 && index < audioOutputs.items.size()) {
        audioOutputs.selected = index;
        storeString(kAudioOutput, audioOutputs.selectedTitle());
    }
    updateVideoPlayer();
    synchronize();
    // Each output has its own number of pairs, so the pairs popup and the language rows have to
    // follow the new selection.
    fillAudioPairsPopup();
    emit changed();
}

void PreferencesPresenter::audioPairsPopupButtonChanged(int index)
{
    if (index >= 0 && index < audioPairs.items.size()) {
        audioPairs.selected = index;
        // The row is stored, one less than the number shown: choosing "3" stores 2, and
        // updateVideoPlayer() adds the one back.
        mS.defaults.set(kAudioPairs, std::int64_t{index});
    }
    enableDisableAudioOutputsPopupButtons(audioPairs.selected);
    synchronize();
    updateVideoPlayer();
    emit changed();
}

void PreferencesPresenter::audioPairLanguagePopupButtonChanged(int tag, int index)
{
    if (tag < 0 || tag >= 8)
        return;
    PreferencesPopup& popup = audioPairLanguages[static_cast<std::size_t>(tag)];
    // Row 1 is the separator and cannot be chosen.
    if (index < 0 || index >= popup.items.size() || index == 1)
        return;
    popup.selected = index;
    // The preference is one array for all pairs, so the other seven entries are read first and
    // written back with the changed one.
    std::array<int, 8> languages = audioOutputsLanguages(mS.defaults);
    // The reverse of the mapping in fillAudioLanguagesPopup(): row 0 stores -1 and row 5 stores 3.
    languages[static_cast<std::size_t>(tag)] = index == 0 ? -1 : index - 2;
    platform::plist::Array stored;
    // All eight entries are written, including -1, because an entry's position tells which pair it
    // belongs to.
    for (int language : languages)
        stored.emplace_back(std::int64_t{language});
    mS.defaults.set(kAudioOutputsLanguages, std::move(stored));
    synchronize();
    emit changed();
}

void PreferencesPresenter::logoOverlayFilePopupHasChanged(int index)
{
    if (index < 0 || index >= logoOverlayFile.items.size())
        return;
    logoOverlayFile.selected = index;
    storeString(kDefaultLogo, logoOverlayFile.selectedTitle());
    synchronize();
}

void PreferencesPresenter::resetResizeDefaultsButtonPushed()
{
    // The keys are set to 0 and not removed, so they still count as stored afterwards.
    for (const char* key : {"Default Horizontal Clip Position", "Default Vertical Clip Position",
                            "Default Horizontal Clip Size", "Default Vertical Clip Size"})
        mS.defaults.set(QString::fromLatin1(key), std::int64_t{0});
    synchronize();
}

void PreferencesPresenter::updateVideoPlayer()
{
    PreferencesOutputs* player = outputs();
    // A controller that is not stopped is left alone: the choice is already in the preferences,
    // but the running output is not interrupted.
    if (!player || player->status() != 0)
        return;
    // The old output is ended before the new one begins. The pair count is the stored row plus
    // one, so row 0 asks for one pair.
    player->endVideoOutput();
    player->beginVideoOutputWithAudioTracks(static_cast<int32_t>(mS.defaults.integer(kAudioPairs)) + 1);
    // A playlist opened while the device was missing plays once it is there.
    if (mS.followVideoDevice)
        mS.followVideoDevice(player->hasVideoDevice());
}

void PreferencesPresenter::userDefaultsHaveChanged()
{
    // Responds to the general change signal, which does not say what changed, so each step here
    // has to cope with nothing relevant having changed.
    updateTimecodeWindowStatus();
    if (mS.updateAllOpenDocuments)
        mS.updateAllOpenDocuments();
    // The folder or the default logo may be what changed. The device popups are not refilled here.
    fillLogoOverlayFilePopup();
    emit changed();
}

void PreferencesPresenter::alphaSupportChanged()
{
    fillVideoOutputStandardsPopup();
    fillVideoOutputModesPopup();
    synchronize();
    updateVideoPlayer();
    emit changed();
}

void PreferencesPresenter::updateTimecodeWindowStatus()
{
    const bool show = mS.defaults.boolean(kFloatingTimecodeWindow);
    // Compared with the last known state so that a change to some other preference does not show
    // or hide the window again.
    if (show == mShowTimeCodeWindow)
        return;
    // Updated before the callback, so a further change notification raised during it finds nothing
    // to do.
    mShowTimeCodeWindow = show;
    if (mS.showHideTimeCodePalette)
        mS.showHideTimeCodePalette(show);
}
