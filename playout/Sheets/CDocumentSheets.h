#pragma once
// The sheets of a playlist window: window-modal dialogs opened without blocking (open(), never
// exec()), each a thin view over what the document keeps; every way out of one ends in the
// document, which clears its open-sheet flag. Also the "Assign MIDI Note…" entries of the
// window's buttons' context menus.
#include <QObject>
#include <QPointer>

#include "CVideoPlaylistDocument.h"
#include "DocumentSheets.h"

class QAbstractButton;
class QDialog;
class QSpinBox;
class QWidget;

class CDocumentSheets : public QObject, public playout::DocumentSheets {
    Q_OBJECT
public:
    // The sheets of `document` on `window`; registers with the document for as long as both live.
    CDocumentSheets(playout::CVideoPlaylistDocument& document, QWidget* window);
    ~CDocumentSheets() override;

    // Gives `button` a context menu whose one entry assigns a MIDI note to the document's button
    // `MIDIButton` (1 to 9).
    void addAssignMIDINoteMenu(QAbstractButton* button, int32_t MIDIButton);

    // ---- DocumentSheets ----
    void showAssignMIDINoteSheet() override;
    void assignMIDINoteFieldsChanged() override;
    void closeAssignMIDINoteSheet() override;

    // The sheets' parts, for the window's tests (null until first shown).
    QDialog* assignMIDINotePanel() const { return _assignMIDINotePanel; }
    QSpinBox* MIDIChannelField() const { return _MIDIChannelField; }
    QSpinBox* MIDINoteField() const { return _MIDINoteField; }

private:
    void makeAssignMIDINotePanel();

    playout::CVideoPlaylistDocument& _document;
    QPointer<playout::CVideoPlaylistDocument> _alive;
    QWidget* _window;
    QDialog* _assignMIDINotePanel = nullptr;
    QSpinBox* _MIDIChannelField = nullptr;
    QSpinBox* _MIDINoteField = nullptr;
    bool _closingByDocument = false;
};
