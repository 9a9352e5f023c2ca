/*
 * Puts up the window-modal panels through which a playlist document asks its user for values, and
 * carries those values both ways. The settings panels are built on first use, belong to the window
 * and are reused with their fields; the two file panels are made anew for each request. The OK and
 * Cancel buttons only tell the document, and the close methods take a panel down, with
 * _closingByDocument raised so that the dialog's finished signal is not taken for a cancel. Values
 * pushed from the document into fields go in with signals blocked, so they do not come back as
 * edits. Handlers test _alive before they touch the _document reference, since a panel can outlive
 * the document.
 */
#include "CDocumentSheets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimeEdit>
#include <QDoubleSpinBox>

#include <algorithm>
#include <functional>

#include "CTimeCodeFormatter.h"
#include "KeyboardDelegate.h"
#include "MoviePreviewWidget.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

using playout::CVideoPlaylistDocument;

// The window is the QObject parent, so this object goes with it, while the document is held by
// reference and not owned. _alive is kept beside the reference because a reference cannot tell
// that its target is gone.
CDocumentSheets::CDocumentSheets(CVideoPlaylistDocument& document, QWidget* window)
    : QObject(window), _document(document), _alive(&document), _window(window) {
    _document.setSheets(this);
}

CDocumentSheets::~CDocumentSheets() {
    // _alive is tested first because calling sheets() through a dangling reference would be
    // undefined. The comparison leaves another object's registration in place if one has been set
    // since.
    if (_alive != nullptr && _document.sheets() == this) _document.setSheets(nullptr);
}

// Gives a button a context menu that assigns a note to it. MIDIButton is captured by value, so one
// handler body serves as many buttons as are passed in, each with its own number.
void CDocumentSheets::addAssignMIDINoteMenu(QAbstractButton* button, int32_t MIDIButton) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button, MIDIButton](const QPoint& at) {
        QMenu menu(button);
        QAction* assign = menu.addAction(QStringLiteral("Assign MIDI Note…"));
        // Asked each time the menu is opened, so the entry is grey while the document has a sheet
        // open.
        assign->setEnabled(!_document.hasOpenSheet());
        connect(assign, &QAction::triggered, this, [this, MIDIButton] {
            if (_alive != nullptr) _document.assignMIDINoteToButton(MIDIButton);
        });
        // exec() returns only after the menu is closed, so the local QMenu outlives the triggered
        // signal it sends.
        menu.exec(button->mapToGlobal(at));
    });
}

void CDocumentSheets::makeAssignMIDINotePanel() {
    _assignMIDINotePanel = new QDialog(_window);
    _assignMIDINotePanel->setObjectName(QStringLiteral("assignMIDINotePanel"));
    _assignMIDINotePanel->setWindowTitle(QStringLiteral("Assign MIDI Note"));
    _assignMIDINotePanel->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(_assignMIDINotePanel);
    layout->addWidget(new QLabel(QStringLiteral("Play a note on a MIDI source or type its channel and note."),
                                 _assignMIDINotePanel));
    auto* form = new QFormLayout;
    _MIDIChannelField = new QSpinBox(_assignMIDINotePanel);
    // MIDI has 16 channels, counted here from 0 to 15 and not from 1 to 16.
    _MIDIChannelField->setRange(0, 15);
    _MIDINoteField = new QSpinBox(_assignMIDINotePanel);
    _MIDINoteField->setRange(0, 127);
    form->addRow(QStringLiteral("Channel:"), _MIDIChannelField);
    form->addRow(QStringLiteral("Note:"), _MIDINoteField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(_assignMIDINotePanel);
    // A button with ResetRole raises neither accepted nor rejected in the button box, so Clear
    // needs its own clicked connection.
    QPushButton* clear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ResetRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    // Either field sends both values, so the document gets a complete pair: changing the note to
    // 60 while the channel shows 3 sends (3, 60).
    auto fieldsEdited = [this] {
        if (_alive != nullptr) _document.setAssignMIDINoteFields(_MIDIChannelField->value(), _MIDINoteField->value());
    };
    connect(_MIDIChannelField, &QSpinBox::valueChanged, this, fieldsEdited);
    connect(_MIDINoteField, &QSpinBox::valueChanged, this, fieldsEdited);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (_alive != nullptr) _document.okAssignMIDINote();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (_alive != nullptr) _document.cancelAssignMIDINote();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        if (_alive != nullptr) _document.clearMIDINote();
    });
    // Escape or the window's close button: the same as cancel.
    connect(_assignMIDINotePanel, &QDialog::finished, this, [this] {
        // QDialog hides itself before it sends finished. If the document answers the cancel by
        // calling closeAssignMIDINoteSheet(), that call finds the panel invisible and returns, so
        // the two do not call each other in a loop.
        if (!_closingByDocument && _alive != nullptr) _document.cancelAssignMIDINote();
    });
}

// The panel is reused, so its fields are loaded from the document before it opens; otherwise it
// would show the pair of the last assignment.
void CDocumentSheets::showAssignMIDINoteSheet() {
    if (_assignMIDINotePanel == nullptr) makeAssignMIDINotePanel();
    assignMIDINoteFieldsChanged();
    _assignMIDINotePanel->open();
}

void CDocumentSheets::assignMIDINoteFieldsChanged() {
    if (_assignMIDINotePanel == nullptr) return;
    // Both blockers must be in place before the first setValue. With the panel at 0/60 and the
    // document at 5/64, setting the channel unblocked would run fieldsEdited and hand the document
    // 5/60 before its note had been read.
    const QSignalBlocker channelBlocker(_MIDIChannelField), noteBlocker(_MIDINoteField);
    _MIDIChannelField->setValue(_document.assignMIDIChannelField());
    _MIDINoteField->setValue(_document.assignMIDINoteField());
}

void CDocumentSheets::closeAssignMIDINoteSheet() {
    // A panel that was never built or is already hidden needs no closing, so this may be called at
    // any time.
    if (_assignMIDINotePanel == nullptr || !_assignMIDINotePanel->isVisible()) return;
    // done() sends finished before it returns, so the flag has to be up around the call and down
    // again after it. Left up, it would make a later Escape go unnoticed by the document.
    _closingByDocument = true;
    _assignMIDINotePanel->done(QDialog::Rejected);
    _closingByDocument = false;
}

// ---------------------------------------------------------------- the other sheets

struct CDocumentSheets::Keys : playout::KeyboardDelegate {
    explicit Keys(CDocumentSheets& s) : sheets(s) {}
    // Once the document is gone the key counts as not handled, and the short circuit keeps the
    // reference untouched.
    bool keyDown(QKeyEvent* event) override { return sheets._alive != nullptr && sheets._document.keyDown(event); }
    CDocumentSheets& sheets;
};

// Creates the delegate at the first request and hands out the same one afterwards. The caller gets
// a plain pointer; ownership stays with _keys.
playout::KeyboardDelegate* CDocumentSheets::keyboardDelegate() {
    if (_keys == nullptr) _keys = std::make_unique<Keys>(*this);
    return _keys.get();
}

// Common start of the settings panels below. The dialog is returned hidden, with the window as its
// owner, and the caller adds the contents.
QDialog* CDocumentSheets::sheet(const QString& name, const QString& title) {
    auto* dialog = new QDialog(_window);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Answers the first visible panel in list order, or null. Settings panels that were not built yet
// are null, and _filePanel is null when its self-deleting dialog is gone, hence the null test
// before isVisible().
QDialog* CDocumentSheets::openSheet() const {
    for (QDialog* d : {_assignMIDINotePanel, _offlineClipSettingsPanel, _playlistSettingsPanel, _clipConfigurationPanel,
                       _actionsPanel, _filePanel.data()})
        if (d != nullptr && d->isVisible()) return d;
    return nullptr;
}

void CDocumentSheets::showAddClipPanel(const QString& folder, const QStringList& nameFilters) {
    auto* panel = new QFileDialog(_window, QString(), folder);
    _filePanel = panel;
    panel->setObjectName(QStringLiteral("addClipPanel"));
    // The dialog deletes itself after closing, so nothing may keep a plain pointer to it;
    // _filePanel is a guarded pointer that clears itself.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // The patterns are joined with spaces, as Qt expects inside the parentheses: "*.mov" and
    // "*.dv" become "Movies (*.mov *.dv)".
    panel->setNameFilter(QStringLiteral("Movies (%1)").arg(nameFilters.join(u' ')));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // finished comes for both outcomes, so the document hears about a cancelled panel too, as an
    // empty list. The files are read here while the dialog still exists.
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = result == QDialog::Accepted ? panel->selectedFiles() : QStringList();
        if (_alive != nullptr) _document.openPanelDidEnd(files);
    });
    panel->open();
}

void CDocumentSheets::showOfflineClipSavePanel(const QString& folder, const QString& proposedName) {
    auto* panel = new QFileDialog(_window, QString(), QDir(folder).filePath(proposedName));
    _filePanel = panel;
    panel->setObjectName(QStringLiteral("addOfflineClipPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type a name that does not exist yet, which a save needs.
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->selectFile(proposedName);
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = result == QDialog::Accepted ? panel->selectedFiles() : QStringList();
        // value(0) answers an empty string for an empty list, where at(0) would be out of range. A
        // cancelled panel therefore reaches the document as an empty name.
        if (_alive != nullptr) _document.addOfflineClipPanelDidEnd(files.value(0));
    });
    panel->open();
}

void CDocumentSheets::makeOfflineClipSettingsPanel() {
    _offlineClipSettingsPanel = sheet(QStringLiteral("offlineClipSettingsPanel"), QStringLiteral("Offline Clip"));
    auto* layout = new QVBoxLayout(_offlineClipSettingsPanel);
    auto* form = new QFormLayout;
    _offlineClipDurationTextField = new QDoubleSpinBox(_offlineClipSettingsPanel);
    _offlineClipDurationTextField->setDecimals(2);
    // The lower bound is the smallest step two decimals can show, so a duration of zero cannot be
    // entered; the upper bound is 24 hours.
    _offlineClipDurationTextField->setRange(0.01, 24 * 3600.0);
    // Set only when the panel is built. The show method does not reset it, so a second offline
    // clip starts from the duration left in the field.
    _offlineClipDurationTextField->setValue(60);
    _offlineClipDurationTextField->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Duration:"), _offlineClipDurationTextField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, _offlineClipSettingsPanel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (_alive != nullptr) _document.okOfflineClipSettingsButtonPushed(_offlineClipDurationTextField->value());
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (_alive != nullptr) _document.cancelOfflineClipSettingsButtonPushed();
    });
    connect(_offlineClipSettingsPanel, &QDialog::finished, this, [this] {
        if (!_closingByDocument && _alive != nullptr) _document.cancelOfflineClipSettingsButtonPushed();
    });
}

void CDocumentSheets::showOfflineClipSettingsSheet() {
    if (_offlineClipSettingsPanel == nullptr) makeOfflineClipSettingsPanel();
    _offlineClipSettingsPanel->open();
}

void CDocumentSheets::closeOfflineClipSettingsSheet() {
    if (_offlineClipSettingsPanel == nullptr || !_offlineClipSettingsPanel->isVisible()) return;
    _closingByDocument = true;
    // The result code makes no difference here, since the finished handler does not look at it;
    // the flag alone separates this close from a cancel.
    _offlineClipSettingsPanel->done(QDialog::Accepted);
    _closingByDocument = false;
}

void CDocumentSheets::makePlaylistSettingsPanel() {
    _playlistSettingsPanel = sheet(QStringLiteral("playlistSettingsPanel"), QStringLiteral("Playlist Settings"));
    auto* layout = new QVBoxLayout(_playlistSettingsPanel);
    auto* form = new QFormLayout;
    _absoluteStartTimeField = new QTimeEdit(_playlistSettingsPanel);
    _absoluteStartTimeField->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(QStringLiteral("Start Time:"), _absoluteStartTimeField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, _playlistSettingsPanel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The document counts in seconds from midnight: 01:30:00 is 5400000 ms and is passed as
        // 5400.0.
        if (_alive != nullptr)
            _document.okPlaylistSettingsButtonPushed(_absoluteStartTimeField->time().msecsSinceStartOfDay() / 1000.0);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (_alive != nullptr) _document.cancelPlaylistSettingsButtonPushed();
    });
    connect(_playlistSettingsPanel, &QDialog::finished, this, [this] {
        if (!_closingByDocument && _alive != nullptr) _document.cancelPlaylistSettingsButtonPushed();
    });
}

void CDocumentSheets::showPlaylistSettingsSheet(double absoluteStartTime) {
    if (_playlistSettingsPanel == nullptr) makePlaylistSettingsPanel();
    // The field holds a time of day, so the value is kept between 0 and 86399 s, which is
    // 23:59:59. A start of 90000 s shows as 23:59:59 and a negative one as 00:00:00; without the
    // clamp QTime would be invalid for both.
    _absoluteStartTimeField->setTime(QTime::fromMSecsSinceStartOfDay(
        static_cast<int>(std::clamp(absoluteStartTime, 0.0, 86399.0) * 1000)));
    _playlistSettingsPanel->open();
}

void CDocumentSheets::closePlaylistSettingsSheet() {
    if (_playlistSettingsPanel == nullptr || !_playlistSettingsPanel->isVisible()) return;
    _closingByDocument = true;
    _playlistSettingsPanel->done(QDialog::Accepted);
    _closingByDocument = false;
}

void CDocumentSheets::makeClipConfigurationPanel() {
    _clipConfigurationPanel = sheet(QStringLiteral("clipConfigurationPanel"), QStringLiteral("In and Out Points"));
    auto* layout = new QVBoxLayout(_clipConfigurationPanel);
    _configurationPreview = new MoviePreviewWidget(_clipConfigurationPanel);
    // Keys pressed in this preview go to the document's keyDown. The preview in the actions panel
    // is given no delegate.
    _configurationPreview->setKeyboardDelegate(keyboardDelegate());
    layout->addWidget(_configurationPreview, 1);
    _currentPositionField = new QLabel(_clipConfigurationPanel);
    layout->addWidget(_currentPositionField);
    // Builds one of the two time fields. The handler reads _inField and _outField when it runs,
    // not when it is connected, so both must be assigned before any value changes. Setting the
    // range does not trigger it, because the initial 0 lies within the range.
    auto field = [this] {
        auto* f = new QDoubleSpinBox(_clipConfigurationPanel);
        f->setDecimals(3);
        f->setRange(0, 24 * 3600.0);
        f->setSuffix(QStringLiteral(" s"));
        connect(f, &QDoubleSpinBox::valueChanged, this, [this] {
            if (_alive != nullptr) _document.setConfigurationFields(_inField->value(), _outField->value());
        });
        return f;
    };
    _inField = field();
    _outField = field();
    // Takes a pointer to a document method without arguments, so the six mark, go to and clear
    // buttons share one guarded connection.
    auto button = [this](const QString& title, void (CVideoPlaylistDocument::*action)()) {
        auto* b = new QPushButton(title, _clipConfigurationPanel);
        // Push buttons in a QDialog are auto-default, so Return typed in a time field could press
        // one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] {
            if (_alive != nullptr) (_document.*action)();
        });
        return b;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("In:"), _clipConfigurationPanel), 0, 0);
    grid->addWidget(_inField, 0, 1);
    grid->addWidget(button(QStringLiteral("Mark In"), &CVideoPlaylistDocument::markInButtonPushed), 0, 2);
    grid->addWidget(button(QStringLiteral("Go to In"), &CVideoPlaylistDocument::gotoInButtonPushed), 0, 3);
    grid->addWidget(button(QStringLiteral("Clear In"), &CVideoPlaylistDocument::clearInButtonPushed), 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Out:"), _clipConfigurationPanel), 1, 0);
    grid->addWidget(_outField, 1, 1);
    grid->addWidget(button(QStringLiteral("Mark Out"), &CVideoPlaylistDocument::markOutButtonPushed), 1, 2);
    grid->addWidget(button(QStringLiteral("Go to Out"), &CVideoPlaylistDocument::gotoOutButtonPushed), 1, 3);
    grid->addWidget(button(QStringLiteral("Clear Out"), &CVideoPlaylistDocument::clearOutButtonPushed), 1, 4);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(_clipConfigurationPanel);
    // ActionRole raises neither accepted nor rejected, so Split and Save As are connected on their
    // own below and do not end the sheet by themselves.
    QPushButton* split = buttons->addButton(QStringLiteral("Split"), QDialogButtonBox::ActionRole);
    QPushButton* saveAs = buttons->addButton(QStringLiteral("Save As…"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(split, &QPushButton::clicked, this, [this] {
        if (_alive != nullptr) _document.splitClipButtonPushed();
    });
    connect(saveAs, &QPushButton::clicked, this, [this] {
        if (_alive != nullptr) _document.saveAsDVFileButtonPushed();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (_alive != nullptr) _document.okConfigurationAction();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (_alive != nullptr) _document.cancelConfigurationAction();
    });
    connect(_clipConfigurationPanel, &QDialog::finished, this, [this] {
        if (!_closingByDocument && _alive != nullptr) _document.cancelConfigurationAction();
    });
}

void CDocumentSheets::showClipConfigurationSheet() {
    if (_clipConfigurationPanel == nullptr) makeClipConfigurationPanel();
    configurationFieldsChanged();
    _clipConfigurationPanel->open();
    // Focus is given after opening and goes to the preview, so that keys reach the document
    // through the delegate and do not land in a time field.
    _configurationPreview->setFocus();
}

void CDocumentSheets::configurationFieldsChanged() {
    if (_clipConfigurationPanel == nullptr) return;
    // Without the blockers, setting the in point would send the new in together with the old out
    // to the document before the out had been loaded.
    const QSignalBlocker inBlocker(_inField), outBlocker(_outField);
    _inField->setValue(_document.configurationInField());
    _outField->setValue(_document.configurationOutField());
}

void CDocumentSheets::closeClipConfigurationSheet() {
    if (_clipConfigurationPanel == nullptr || !_clipConfigurationPanel->isVisible()) return;
    _closingByDocument = true;
    _clipConfigurationPanel->done(QDialog::Accepted);
    _closingByDocument = false;
}

// Answers the preview of the panel that belongs to the current editing mode, or null when no clip
// is being configured (index below 0). It builds the panel if need be, so a caller can get the
// preview before the sheet is shown.
playout::SheetMoviePreview* CDocumentSheets::moviePreview() {
    if (_alive == nullptr || _document.configureButtonIndex() < 0) return nullptr;
    if (_document.isEditingActions()) {
        if (_actionsPanel == nullptr) makeActionsPanel();
        return _actionsPreview;
    }
    if (_clipConfigurationPanel == nullptr) makeClipConfigurationPanel();
    return _configurationPreview;
}

void CDocumentSheets::showCurrentPosition(double seconds) {
    const QString text = QStringLiteral("Current position: %1 s").arg(seconds, 0, 'f', 3);
    if (_currentPositionField != nullptr) _currentPositionField->setText(text);
    if (_currentPositionActionField != nullptr) _currentPositionActionField->setText(text);
}

// The selection model promises no row order, so the rows are sorted: selecting row 4 and then row
// 1 gives 1, 4. Callers rely on front() being the topmost row. The table must already exist.
QList<int> CDocumentSheets::selectedActionRows() const {
    QList<int> rows;
    for (const QModelIndex& index : _actionsTable->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CDocumentSheets::makeActionsPanel() {
    _actionsPanel = sheet(QStringLiteral("actionsPanel"), QStringLiteral("Actions"));
    auto* layout = new QVBoxLayout(_actionsPanel);
    _actionsPreview = new MoviePreviewWidget(_actionsPanel);
    layout->addWidget(_actionsPreview, 1);
    _currentPositionActionField = new QLabel(_actionsPanel);
    layout->addWidget(_currentPositionActionField);
    _actionsTable = new QTableWidget(0, 3, _actionsPanel);
    _actionsTable->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Action"), QStringLiteral("Parameter")});
    // Selecting whole rows is what makes selectedRows() work, since it lists only rows in which
    // all columns are selected.
    _actionsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _actionsTable->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(_actionsTable, 1);
    auto* row = new QHBoxLayout;
    // Unlike the buttons of the in and out panel, these need arguments worked out at the click, so
    // the action is a std::function. needsRow puts a button in _actionRowButtons, the group that
    // is greyed when no row is selected; the list grows here, so the panel must be built only
    // once.
    auto button = [this, row](const QString& title, std::function<void()> action, bool needsRow) {
        auto* b = new QPushButton(title, _actionsPanel);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] {
            if (_alive != nullptr) action();
        });
        row->addWidget(b);
        if (needsRow) _actionRowButtons.append(b);
    };
    button(QStringLiteral("Add"), [this] { _document.addAction(); }, false);
    button(QStringLiteral("Delete"), [this] { _document.deleteAction(selectedActionRows()); }, true);
    button(QStringLiteral("Set Time"), [this] { _document.changeTimeActions(selectedActionRows()); }, true);
    button(QStringLiteral("Go to Time"), [this] { _document.goToActionTime(selectedActionRows()); }, true);
    row->addStretch();
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, _actionsPanel);
    layout->addWidget(buttons);
    connect(_actionsTable, &QTableWidget::itemSelectionChanged, this, [this] {
        if (_alive == nullptr) return;
        const QList<int> rows = selectedActionRows();
        const playout::CPlaylistItemPtr clip = _document.configuredClip();
        // The clip tracks a single row: the topmost of the selection, or -1 when nothing is
        // selected.
        if (clip != nullptr) clip->tableViewSelectionDidChange(rows.isEmpty() ? -1 : rows.front());
        for (QAbstractButton* b : _actionRowButtons) b->setEnabled(!rows.isEmpty());
    });
    connect(_actionsTable, &QTableWidget::cellChanged, this, [this](int r, int column) {
        const playout::CPlaylistItemPtr clip = _alive != nullptr ? _document.configuredClip() : nullptr;
        // Only the parameter column is written back from cell text. Times are not editable, and
        // names are stored by the popup's own handler.
        if (clip == nullptr || column != 2) return;
        clip->setObjectValueForTableColumn(_actionsTable->item(r, column)->text(),
                                           QString::fromLatin1(playout::clipkeys::kActionParameter), r);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (_alive != nullptr) _document.okActionsSetting();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (_alive != nullptr) _document.cancelActionsSetting();
    });
    connect(_actionsPanel, &QDialog::finished, this, [this] {
        if (!_closingByDocument && _alive != nullptr) _document.cancelActionsSetting();
    });
}

void CDocumentSheets::showActionsSheet() {
    if (_actionsPanel == nullptr) makeActionsPanel();
    actionsTableChanged();
    // Runs after the table is filled. If rows were still selected from last time, this fires the
    // selection handler, which tells the clip -1 and greys the row buttons; if none were, the
    // state set by actionsTableChanged() stands.
    _actionsTable->clearSelection();
    _actionsPanel->open();
}

void CDocumentSheets::actionsTableChanged() {
    if (_actionsTable == nullptr) return;
    const playout::CPlaylistItemPtr clip = _document.configuredClip();
    // Filling the cells would otherwise send cellChanged and write each parameter straight back to
    // the clip. It also silences selection changes, which is why the row buttons are set by hand
    // at the end.
    const QSignalBlocker blocker(_actionsTable);
    // Without a configured clip the row count is 0, so the table is emptied and the loop that uses
    // clip does not run.
    const int rows = clip != nullptr ? clip->numberOfRowsInTableView() : 0;
    _actionsTable->setRowCount(rows);
    // The name popup offers every action of the manager, in its order.
    QStringList names;
    // Without a manager the list stays empty and the popups offer nothing.
    if (const playout::ClipActionsManager* manager = _document.clipServices()->actionsManager; manager != nullptr)
        for (int i = 0; i < manager->numberOfActions(); ++i) names.append(manager->actionNameAtIndex(i));
    QFont popupFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    popupFont.setPointSize(10);
    const QString nameKey = QString::fromLatin1(playout::clipkeys::kActionName);
    const QString parameterKey = QString::fromLatin1(playout::clipkeys::kActionParameter);
    for (int r = 0; r < rows; ++r) {
        auto* time = new QTableWidgetItem(_document.timeCodeFormatterWithZero().stringForObjectValue(clip->getActionTime(r)));
        time->setFlags(time->flags() & ~Qt::ItemIsEditable);
        _actionsTable->setItem(r, 0, time);
        // An empty item lies under the popup because QTableWidget treats a cell without an item as
        // editable.
        auto* nameCell = new QTableWidgetItem;
        nameCell->setFlags(nameCell->flags() & ~Qt::ItemIsEditable);
        _actionsTable->setItem(r, 1, nameCell);
        auto* popup = new QComboBox;
        popup->setFont(popupFont);
        popup->addItems(names);
        // The clip answers the index of the action's name: -1, nothing chosen, for a name the
        // manager does not have (the clip keeps that name until another is chosen).
        popup->setCurrentIndex(clip->objectValueForTableColumn(nameKey, r).toInt());
        // activated is sent only when the user picks an entry, so addItems and setCurrentIndex
        // above store nothing in the clip. The row is captured by value, which holds because each
        // refill makes new popups with their own rows.
        connect(popup, &QComboBox::activated, this, [this, r, nameKey](int index) {
            const playout::CPlaylistItemPtr configured = _alive != nullptr ? _document.configuredClip() : nullptr;
            if (configured != nullptr) configured->setObjectValueForTableColumn(index, nameKey, r);
        });
        // The table takes ownership of the popup and disposes of the one that a previous fill put
        // in this cell.
        _actionsTable->setCellWidget(r, 1, popup);
        const QVariant parameter = clip->objectValueForTableColumn(parameterKey, r);
        // This item keeps the default flags, so it can be edited; an edit arrives in the
        // cellChanged handler as column 2.
        _actionsTable->setItem(r, 2, new QTableWidgetItem(parameter.toString()));
    }
    for (QAbstractButton* b : _actionRowButtons) b->setEnabled(_document.actionsButtonsEnabled());
}

void CDocumentSheets::closeActionsSheet() {
    if (_actionsPanel == nullptr || !_actionsPanel->isVisible()) return;
    _closingByDocument = true;
    _actionsPanel->done(QDialog::Accepted);
    _closingByDocument = false;
}

// Null for a table that is not built or a row outside it: with 3 rows, -1 and 3 both give null and
// 0 to 2 give a popup.
QComboBox* CDocumentSheets::actionNamePopUp(int row) const {
    if (_actionsTable == nullptr || row < 0 || row >= _actionsTable->rowCount()) return nullptr;
    return qobject_cast<QComboBox*>(_actionsTable->cellWidget(row, 1));
}
