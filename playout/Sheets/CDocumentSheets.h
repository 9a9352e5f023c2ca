#pragma once
// The sheets of a playlist window: window-modal dialogs opened without blocking (open(), never
// exec()), each a thin view over what the document keeps; every way out of one ends in the
// document, which clears its open-sheet flag. Also the "Assign MIDI Note…" entries of the
// window's buttons' context menus.
#include <QObject>
#include <QPointer>

#include <memory>

#include "CVideoPlaylistDocument.h"
#include "DocumentSheets.h"
#include "KeyboardDelegate.h"

class MoviePreviewWidget;
class QAbstractButton;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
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
    void showAddClipPanel(const QString& folder, const QStringList& nameFilters) override;
    void showOfflineClipSavePanel(const QString& folder, const QString& proposedName) override;
    void showOfflineClipSettingsSheet() override;
    void closeOfflineClipSettingsSheet() override;
    void showPlaylistSettingsSheet(double absoluteStartTime) override;
    void closePlaylistSettingsSheet() override;
    void showClipConfigurationSheet() override;
    void configurationFieldsChanged() override;
    void closeClipConfigurationSheet() override;
    void showActionsSheet() override;
    void closeActionsSheet() override;
    void actionsTableChanged() override;
    playout::SheetMoviePreview* moviePreview() override;
    void showCurrentPosition(double seconds) override;

    // The sheets' parts, for the window's tests (null until first shown).
    QDialog* assignMIDINotePanel() const { return _assignMIDINotePanel; }
    QSpinBox* MIDIChannelField() const { return _MIDIChannelField; }
    QSpinBox* MIDINoteField() const { return _MIDINoteField; }
    QDialog* offlineClipSettingsPanel() const { return _offlineClipSettingsPanel; }
    QDoubleSpinBox* offlineClipDurationTextField() const { return _offlineClipDurationTextField; }
    QDialog* playlistSettingsPanel() const { return _playlistSettingsPanel; }
    QTimeEdit* absoluteStartTimeField() const { return _absoluteStartTimeField; }
    QDialog* clipConfigurationPanel() const { return _clipConfigurationPanel; }
    QDoubleSpinBox* inPointField() const { return _inField; }
    QDoubleSpinBox* outPointField() const { return _outField; }
    MoviePreviewWidget* configurationPreview() const { return _configurationPreview; }
    QDialog* actionsPanel() const { return _actionsPanel; }
    QTableWidget* actionsTableView() const { return _actionsTable; }
    MoviePreviewWidget* actionsPreview() const { return _actionsPreview; }
    // The name popup of an action's row in the actions sheet; null past the rows.
    QComboBox* actionNamePopUp(int row) const;
    // The keys of the window's movie previews go to the document first through this.
    playout::KeyboardDelegate* keyboardDelegate();
    // The dialog open now (a panel or a sheet), null when none.
    QDialog* openSheet() const;

private:
    void makeAssignMIDINotePanel();
    void makeOfflineClipSettingsPanel();
    void makePlaylistSettingsPanel();
    void makeClipConfigurationPanel();
    void makeActionsPanel();
    QDialog* sheet(const QString& name, const QString& title);
    QList<int> selectedActionRows() const;

    playout::CVideoPlaylistDocument& _document;
    QPointer<playout::CVideoPlaylistDocument> _alive;
    QWidget* _window;
    QDialog* _assignMIDINotePanel = nullptr;
    QSpinBox* _MIDIChannelField = nullptr;
    QSpinBox* _MIDINoteField = nullptr;
    QDialog* _offlineClipSettingsPanel = nullptr;
    QDoubleSpinBox* _offlineClipDurationTextField = nullptr;
    QDialog* _playlistSettingsPanel = nullptr;
    QTimeEdit* _absoluteStartTimeField = nullptr;
    QDialog* _clipConfigurationPanel = nullptr;
    QDoubleSpinBox* _inField = nullptr;
    QDoubleSpinBox* _outField = nullptr;
    QLabel* _currentPositionField = nullptr;
    MoviePreviewWidget* _configurationPreview = nullptr;
    QDialog* _actionsPanel = nullptr;
    QTableWidget* _actionsTable = nullptr;
    QLabel* _currentPositionActionField = nullptr;
    MoviePreviewWidget* _actionsPreview = nullptr;
    QList<QAbstractButton*> _actionRowButtons;
    QPointer<QDialog> _filePanel;
    // The preview's keys go to the document first.
    struct Keys;
    std::unique_ptr<Keys> _keys;
    bool _closingByDocument = false;
};
