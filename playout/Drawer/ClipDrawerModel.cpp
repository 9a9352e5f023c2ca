/*
 * Holds the drawer's selection and carries its edits to the clips and the document.
 * setSelectedItems turns table rows into clips; the button and field handlers then change those
 * clips through the functions of ClipDrawerLogic, tell the document, and emit displayChanged where
 * the controls do not already show the new values. Learning is a small state of its own: it starts
 * with a button and ends with the first MIDI event, a cancel or the destructor.
 */
#include "ClipDrawerModel.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include "platform/defaults/Defaults.h"

#include <algorithm>

namespace playout::drawer {

// _alive turns null when the document is destroyed, which the reference cannot show, so handlers
// test it before they use _document.
ClipDrawerModel::ClipDrawerModel(CVideoPlaylistDocument& document, QObject* parent)
    : QObject(parent), _document(document), _alive(&document) {}

ClipDrawerModel::~ClipDrawerModel() {
    // The registered callback captures this object, so it must be withdrawn before the object
    // goes.
    if (_learning) endLearning();
    unsubscribeToLogoFolderChanges();
}

void ClipDrawerModel::load() {
    loadLogoOverlayPopUpButton();
    subscribeToLogoFolderChanges();
    emit displayChanged();
}

void ClipDrawerModel::setSelectedItems(const QList<int>& rows) {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<CPlaylistItemPtr> clips = _alive ? _document.playlistArray() : std::vector<CPlaylistItemPtr>();
    _currentSelection.clear();
    _singleSelectedItem = -1;
    // Rows are taken in ascending order, so the front clip is the topmost one, and rows outside
    // the playlist are skipped. Rows 5, 2 and 9 in a playlist of 8 select clips 2 and 5 and leave
    // _singleSelectedItem at 5, the last valid row.
    for (int row : sorted) {
        if (row < 0 || row >= static_cast<int>(clips.size())) continue;
        _currentSelection.push_back(clips[static_cast<std::size_t>(row)]);
        _singleSelectedItem = row;
    }
    emit displayChanged();
}

void ClipDrawerModel::loadLogoOverlayPopUpButton() {
    const QString folder = _document.defaults().string(QString::fromLatin1(clipprefs::kLogosFolderPath));
    _logoItems = logoPopupItems(folder, tr("None"), tr("Default"));
    emit logoItemsChanged();
}

void ClipDrawerModel::subscribeToLogoFolderChanges() {
    if (_fnLogoSubscription != nullptr) return;  // once, for the folder set at load
    const QString folder = _document.defaults().string(QString::fromLatin1(clipprefs::kLogosFolderPath));
    if (folder.isEmpty()) return;
    _watchedFolder = folder;
    _fnLogoSubscription = new QFileSystemWatcher(this);
    if (QFileInfo(folder).isDir()) _fnLogoSubscription->addPath(folder);
    connect(_fnLogoSubscription, &QFileSystemWatcher::directoryChanged, this, [this] {
        loadLogoOverlayPopUpButton();
        // A new file can shift the popup's indexes, so the shown one is worked out again: b.png
        // arriving between a.png and c.png moves c.png from 4 to 5.
        emit displayChanged();
    });
}

void ClipDrawerModel::unsubscribeToLogoFolderChanges() {
    delete _fnLogoSubscription;
    _fnLogoSubscription = nullptr;
}

void ClipDrawerModel::edited() {
    if (!_alive) return;
    _document.updatePlaylist();
    _document.setEdited(true);
}

void ClipDrawerModel::clearInOutPointsButtonPushed() {
    clearInOutPoints(_currentSelection);
    if (_alive) _document.playlistHasBeenModified();
    emit displayChanged();
}

void ClipDrawerModel::setInOutPointsButtonPushed() {
    if (_alive && _singleSelectedItem >= 0) _document.configureButton(_singleSelectedItem);
}

void ClipDrawerModel::editActionsPushed() {
    if (_alive && _singleSelectedItem >= 0) _document.editActions(_singleSelectedItem);
}

void ClipDrawerModel::MIDIClearButtonPushed() {
    applyMIDI(_currentSelection, 0, 0);
    edited();
    emit displayChanged();
}

void ClipDrawerModel::MIDIFieldsChanged(int channel, int note) {
    applyMIDI(_currentSelection, channel, note);
    // Typing is an edit as any other: it must not be lost on closing.
    edited();
}

void ClipDrawerModel::MIDILearnButtonPushed() {
    if (_learning || !_alive || _currentSelection.empty()) return;
    MIDIClientRegistry* midi = _document.MIDIController();
    // Set before registering, since receiveMIDIEvent drops whatever comes while it is false.
    // Without a MIDI registry learning still starts, and can be cancelled.
    _learning = true;
    _document.setMIDILearning(true);
    if (midi != nullptr)
        midi->registerAsClient(this, [this](const MIDIEvent& event) { receiveMIDIEvent(event); });
    emit learningChanged(true);
}

// Emits nothing, so that the destructor can use it too; the other callers emit learningChanged
// themselves.
void ClipDrawerModel::endLearning() {
    _learning = false;
    if (_alive) {
        if (MIDIClientRegistry* midi = _document.MIDIController()) midi->unRegisterAsClient(this);
        _document.setMIDILearning(false);
    }
}

void ClipDrawerModel::cancelLearnButtonPushed() {
    if (!_learning) return;
    endLearning();
    emit learningChanged(false);
}

void ClipDrawerModel::receiveMIDIEvent(const MIDIEvent& event) {
    if (!_learning) return;
    // The low four bits of a MIDI status byte are the channel: status 0x93 with data1 60 gives
    // channel 3, note 60. The kind of message in the high bits is not looked at.
    applyMIDI(_currentSelection, event.status & 0x0F, event.data1);
    edited();
    endLearning();
    emit learningChanged(false);
    emit displayChanged();
}

void ClipDrawerModel::playbackPopUpButtonChanged(int index) {
    // A combo box reports -1 when it has no current item, as for mixed clips; passing that on
    // would overwrite each clip's own mode.
    if (index < 0) return;
    applyPlaybackMode(_currentSelection, index);
    edited();
}

void ClipDrawerModel::volumeSliderChanged(double volume) {
    applyVolume(_currentSelection, volume);
    edited();
}

void ClipDrawerModel::logoOverlayPopUpButtonChanged(int index) {
    applyLogoChoice(_currentSelection, index, _logoItems);
    edited();
}

void ClipDrawerModel::clearResizeButtonPushed() {
    applyPositionAndSize(_currentSelection, 0, 0, 0, 0);
    edited();
}

void ClipDrawerModel::okResizeButtonPushed(int hPosition, int vPosition, int hSize, int vSize) {
    applyPositionAndSize(_currentSelection, hPosition, vPosition, hSize, vSize);
    edited();
}

Tristate ClipDrawerModel::reverseFieldOrderCheckBoxChanged(Tristate before) {
    const Tristate now = fieldOrderAfterClick(before);
    applyFieldOrder(_currentSelection, now == Tristate::On);
    edited();
    return now;
}

}  // namespace playout::drawer
