// A playlist document's MIDI side: the notes assigned to the window's buttons through the
// assignment sheet, and what a received note runs.
#include <algorithm>

#include "CVideoPlaylistDocument.h"
#include "CVideoPlayer.h"

namespace playout {

namespace {

// The order in which a received note is compared with the buttons' notes.
constexpr int32_t kMIDIButtonOrder[] = {1, 2, 3, 4, 5, 6, 9, 7, 8};

bool validButton(int32_t button) { return button >= CVideoPlaylistDocument::kMIDIStopButton &&
                                          button <= CVideoPlaylistDocument::kMIDIKeyButton; }

}  // namespace

bool CVideoPlaylistDocument::keyOn() const { return _s.player.alphaKey(); }

int32_t CVideoPlaylistDocument::buttonAssignedMIDIChannel(int32_t button) const {
    if (button < 0 || button >= static_cast<int32_t>(mButtonAssignedMIDIChannel.size())) return 0;
    return mButtonAssignedMIDIChannel[static_cast<std::size_t>(button)];
}

int32_t CVideoPlaylistDocument::buttonAssignedMIDINote(int32_t button) const {
    if (button < 0 || button >= static_cast<int32_t>(mButtonAssignedMIDINote.size())) return 0;
    return mButtonAssignedMIDINote[static_cast<std::size_t>(button)];
}

void CVideoPlaylistDocument::assignMIDINoteToButton(int32_t button) {
    // One sheet at a time: the open one keeps the document's sheet flag until it closes.
    if (!validButton(button) || _hasOpenSheet || _closed) return;
    mMIDIAssignedButton = button;
    _assignMIDIChannelField = buttonAssignedMIDIChannel(button);
    _assignMIDINoteField = buttonAssignedMIDINote(button);
    _hasOpenSheet = true;
    if (_sheets != nullptr) _sheets->showAssignMIDINoteSheet();
}

void CVideoPlaylistDocument::setAssignMIDINoteFields(int32_t channel, int32_t note) {
    _assignMIDIChannelField = std::clamp(channel, 0, 15);
    _assignMIDINoteField = std::clamp(note, 0, 127);
}

void CVideoPlaylistDocument::okAssignMIDINote() {
    if (mMIDIAssignedButton == 0) return;
    const auto at = static_cast<std::size_t>(mMIDIAssignedButton);
    mButtonAssignedMIDIChannel[at] = _assignMIDIChannelField;
    mButtonAssignedMIDINote[at] = _assignMIDINoteField;
    markEdited();
    closeAssignMIDINoteSheet();
}

void CVideoPlaylistDocument::clearMIDINote() {
    if (mMIDIAssignedButton == 0) return;
    const auto at = static_cast<std::size_t>(mMIDIAssignedButton);
    mButtonAssignedMIDIChannel[at] = 0;
    mButtonAssignedMIDINote[at] = 0;
    // A cleared note is a change of the playlist like any other: it is saved.
    markEdited();
    closeAssignMIDINoteSheet();
}

void CVideoPlaylistDocument::cancelAssignMIDINote() {
    if (mMIDIAssignedButton == 0) return;
    closeAssignMIDINoteSheet();
}

void CVideoPlaylistDocument::closeAssignMIDINoteSheet() {
    mMIDIAssignedButton = 0;
    _hasOpenSheet = false;
    if (_sheets != nullptr) _sheets->closeAssignMIDINoteSheet();
}

void CVideoPlaylistDocument::runMIDIButton(int32_t button) {
    switch (button) {
    case kMIDIStopButton: stopButtonPushed(); break;
    case kMIDIPlayButton: playButtonPushed(); break;
    case kMIDIPauseButton: pauseButtonPushed(); break;
    case kMIDISkipToPreviousButton: skipToPreviousButtonPushed(); break;
    case kMIDISkipToNextButton: skipToNextButtonPushed(); break;
    case kMIDIChainButton: chainCheckBoxHasChanged(!mChain); break;
    case kMIDILoopButton: loopCheckBoxHasChanged(!mLoop); break;
    case kMIDITimeCodeStartButton: timeCodeStartCheckBoxHasChanged(!mTimeCodeStart); break;
    case kMIDIKeyButton: keyButtonPushed(!keyOn()); break;
    default: return;
    }
    // The check boxes and the key button show what the note did.
    showSettings();
}

void CVideoPlaylistDocument::receiveMIDIEvent(const MIDIEvent& event) {
    diagnostic(QStringLiteral("MIDI Event"));
    const int32_t channel = event.status & 0x0F;
    const int32_t note = event.data1;
    if (mMIDIAssignedButton != 0) {
        setAssignMIDINoteFields(channel, note);
        if (_sheets != nullptr) _sheets->assignMIDINoteFieldsChanged();
        return;
    }
    // A note being learned by the drawer is not a trigger; a closed document runs nothing.
    if (_MIDILearning || _closed) return;
    // Note 0 is "no note": a button or clip that has none never answers.
    auto matches = [&](int32_t storedChannel, int32_t storedNote) {
        return storedNote != 0 && storedNote == note && storedChannel == channel;
    };
    for (int32_t button : kMIDIButtonOrder) {
        if (_closed) return;
        if (matches(buttonAssignedMIDIChannel(button), buttonAssignedMIDINote(button))) runMIDIButton(button);
    }
    // The clips on that note, in row order (each start replaces the one before). The rows are
    // taken first: a start may change nothing in the array, but a button's action may have.
    std::vector<int16_t> rows;
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i)
        if (matches(mPlaylistArray[i]->MIDIChannel(), mPlaylistArray[i]->MIDINote()))
            rows.push_back(static_cast<int16_t>(i));
    for (int16_t row : rows) {
        if (_closed) return;
        startPlayback(row, 0, false, false);
    }
}

}  // namespace playout
