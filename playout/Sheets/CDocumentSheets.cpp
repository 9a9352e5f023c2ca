#include "CDocumentSheets.h"

#include <QAbstractButton>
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

CDocumentSheets::CDocumentSheets(CVideoPlaylistDocument& document, QWidget* window)
    : QObject(window), _document(document), _alive(&document), _window(window) {
    _document.setSheets(this);
}

CDocumentSheets::~CDocumentSheets() {
    if (_alive != nullptr && _document.sheets() == this) _document.setSheets(nullptr);
}

void CDocumentSheets::addAssignMIDINoteMenu(QAbstractButton* button, int32_t MIDIButton) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button, MIDIButton](const QPoint& at) {
        QMenu menu(button);
        QAction* assign = menu.addAction(QStringLiteral("Assign MIDI Note…"));
        assign->setEnabled(!_document.hasOpenSheet());
        connect(assign, &QAction::triggered, this, [this, MIDIButton] {
            if (_alive != nullptr) _document.assignMIDINoteToButton(MIDIButton);
        });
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
    _MIDIChannelField->setRange(0, 15);
    _MIDINoteField = new QSpinBox(_assignMIDINotePanel);
    _MIDINoteField->setRange(0, 127);
    form->addRow(QStringLiteral("Channel:"), _MIDIChannelField);
    form->addRow(QStringLiteral("Note:"), _MIDINoteField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(_assignMIDINotePanel);
    QPushButton* clear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ResetRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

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
        if (!_closingByDocument && _alive != nullptr) _document.cancelAssignMIDINote();
    });
}

void CDocumentSheets::showAssignMIDINoteSheet() {
    if (_assignMIDINotePanel == nullptr) makeAssignMIDINotePanel();
    assignMIDINoteFieldsChanged();
    _assignMIDINotePanel->open();
}

void CDocumentSheets::assignMIDINoteFieldsChanged() {
    if (_assignMIDINotePanel == nullptr) return;
    const QSignalBlocker channelBlocker(_MIDIChannelField), noteBlocker(_MIDINoteField);
    _MIDIChannelField->setValue(_document.assignMIDIChannelField());
    _MIDINoteField->setValue(_document.assignMIDINoteField());
}

void CDocumentSheets::closeAssignMIDINoteSheet() {
    if (_assignMIDINotePanel == nullptr || !_assignMIDINotePanel->isVisible()) return;
    _closingByDocument = true;
    _assignMIDINotePanel->done(QDialog::Rejected);
    _closingByDocument = false;
}
