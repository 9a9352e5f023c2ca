/*
 * Builds the clip inspector dock and keeps its controls in step with a ClipDrawerModel. User input
 * goes from the controls to the model, some of it directly and some through slots here that
 * convert it first; the model answers with displayChanged, logoItemsChanged and learningChanged,
 * which refresh the controls, the logo list and the learning sheet. `_showing` is set while the
 * code itself fills controls, so that slots reacting to those changes do not send them back as
 * edits.
 */
#include "CClipDrawerController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "MoviePreviewWidget.h"
#include "platform/plist/QtValue.h"

using playout::drawer::ClipDrawerModel;
using playout::drawer::Tristate;

namespace {

// The layout's widgets become children of the new box, which itself has no parent until it is
// added to a column.
QGroupBox* box(const QString& title, QLayout* layout) {
    auto* b = new QGroupBox(title);
    b->setLayout(layout);
    return b;
}

}  // namespace

// The order matters: controls first, then the two sheets, then the connections, and the model's
// load last.
CClipDrawerController::CClipDrawerController(playout::CVideoPlaylistDocument& document, QWidget* parent)
    : QDockWidget(tr("Clip Inspector"), parent), _document(document) {
    setObjectName(QStringLiteral("clipDrawer"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    _model = new ClipDrawerModel(document, this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);

    // The preview's own least size holds its picture area and its controller bar.
    movieView = new MoviePreviewWidget;
    column->addWidget(movieView);

    inOutPointsClearButton = new QPushButton(tr("Clear"));
    inOutPointsSetButton = new QPushButton(tr("Set..."));
    auto* inOut = new QHBoxLayout;
    inOut->addWidget(inOutPointsClearButton);
    inOut->addWidget(inOutPointsSetButton);
    inOutPointsBox = box(tr("In/Out Points"), inOut);
    column->addWidget(inOutPointsBox);

    MIDIChannelTextField = new QLineEdit;
    MIDINoteTextField = new QLineEdit;
    // Channels count from 0 here, so the sixteen MIDI channels are 0 to 15. Each validator belongs
    // to its field and goes with it.
    MIDIChannelTextField->setValidator(new QIntValidator(0, 15, MIDIChannelTextField));
    MIDINoteTextField->setValidator(new QIntValidator(0, 127, MIDINoteTextField));
    MIDIClearButton = new QPushButton(tr("Clear"));
    MIDILearnButton = new QPushButton(tr("Learn"));
    auto* midi = new QHBoxLayout;
    midi->addWidget(new QLabel(tr("Channel:")));
    midi->addWidget(MIDIChannelTextField);
    midi->addWidget(new QLabel(tr("Note:")));
    midi->addWidget(MIDINoteTextField);
    midi->addWidget(MIDIClearButton);
    midi->addWidget(MIDILearnButton);
    MIDIBox = box(tr("MIDI Trigger"), midi);
    column->addWidget(MIDIBox);

    playbackPopUpButton = new QComboBox;
    // The order of these entries carries meaning: the chosen index is passed to the model as it
    // is, and updateDisplay selects an entry by the model's index. Adding or moving an entry
    // changes what the existing indexes stand for.
    playbackPopUpButton->addItems({tr("Follow Playlist"), tr("Stop"), tr("Hold Last Frame"), tr("Next Clip"), tr("Loop")});
    auto* playback = new QHBoxLayout;
    playback->addWidget(playbackPopUpButton);
    playbackBox = box(tr("End Behaviour"), playback);
    column->addWidget(playbackBox);

    volumeSlider = new QSlider(Qt::Horizontal);
    // A slider holds only integers, so the volume is kept as a number of steps: multiplied by
    // kVolumeSteps on the way in and divided by it on the way out.
    volumeSlider->setRange(0, kVolumeSteps);
    volumeTextField = new QLabel;
    auto* volume = new QHBoxLayout;
    volume->addWidget(volumeSlider);
    volume->addWidget(volumeTextField);
    volumeBox = box(tr("Volume"), volume);
    column->addWidget(volumeBox);

    logoOverlayPopUpButton = new QComboBox;
    // The list starts empty; loadLogoOverlayPopUpButton fills it when the model announces its
    // items.
    auto* logo = new QHBoxLayout;
    logo->addWidget(logoOverlayPopUpButton);
    logoOverlayBox = box(tr("Logo"), logo);
    column->addWidget(logoOverlayBox);

    clearResizeButton = new QPushButton(tr("Clear"));
    setResizeButton = new QPushButton(tr("Set..."));
    reverseFieldOrderCheckBox = new QCheckBox(tr("Reverse Field Order"));
    // The third state shows a selection whose clips differ in this setting. It is for display
    // only, and a click never leaves the box in it.
    reverseFieldOrderCheckBox->setTristate(true);
    auto* picture = new QHBoxLayout;
    picture->addWidget(new QLabel(tr("Position and Size:")));
    picture->addWidget(clearResizeButton);
    picture->addWidget(setResizeButton);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->addLayout(picture);
    pictureColumn->addWidget(reverseFieldOrderCheckBox);
    column->addWidget(box(tr("Picture"), pictureColumn));

    actionPopUpButton = new QComboBox;
    editActionsButton = new QPushButton(tr("Edit..."));
    auto* actions = new QHBoxLayout;
    actions->addWidget(actionPopUpButton, 1);
    actions->addWidget(editActionsButton);
    column->addWidget(box(tr("Actions"), actions));
    // The stretch takes up spare height, so the boxes stay together at the top of a tall dock.
    column->addStretch(1);
    setWidget(content);

    // The sheet shown while a note is learned.
    assignMIDINotePanel = new QDialog(this);
    assignMIDINotePanel->setWindowTitle(tr("Learn MIDI Note"));
    assignMIDINotePanel->setWindowModality(Qt::WindowModal);
    {
        auto* l = new QVBoxLayout(assignMIDINotePanel);
        l->addWidget(new QLabel(tr("Play the MIDI note that starts the clip.")));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
        l->addWidget(buttons);
        // Cancel tells the model instead of closing the sheet here; showLearning hides it once the
        // model reports that learning has ended.
        connect(buttons, &QDialogButtonBox::rejected, _model, &ClipDrawerModel::cancelLearnButtonPushed);
    }
    // The position and size sheet.
    resizePanel = new QDialog(this);
    resizePanel->setWindowTitle(tr("Position and Size"));
    resizePanel->setWindowModality(Qt::WindowModal);
    {
        auto* form = new QFormLayout(resizePanel);
        auto field = [] {
            auto* f = new QSpinBox;
            // A spin box defaults to 0 to 99 and silently clamps what it is given, so without this
            // range a negative or larger value of a clip would be changed just by opening the
            // sheet.
            f->setRange(-9999, 9999);
            return f;
        };
        hPositionField = field();
        vPositionField = field();
        hSizeField = field();
        vSizeField = field();
        form->addRow(tr("Horizontal Position:"), hPositionField);
        form->addRow(tr("Vertical Position:"), vPositionField);
        form->addRow(tr("Horizontal Size:"), hSizeField);
        form->addRow(tr("Vertical Size:"), vSizeField);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &CClipDrawerController::okResizeButtonPushed);
        connect(buttons, &QDialogButtonBox::rejected, this, &CClipDrawerController::cancelResizeButtonPushed);
    }

    connect(inOutPointsClearButton, &QPushButton::clicked, _model, &ClipDrawerModel::clearInOutPointsButtonPushed);
    connect(inOutPointsSetButton, &QPushButton::clicked, _model, &ClipDrawerModel::setInOutPointsButtonPushed);
    connect(editActionsButton, &QPushButton::clicked, _model, &ClipDrawerModel::editActionsPushed);
    connect(MIDIClearButton, &QPushButton::clicked, _model, &ClipDrawerModel::MIDIClearButtonPushed);
    connect(MIDILearnButton, &QPushButton::clicked, _model, &ClipDrawerModel::MIDILearnButtonPushed);
    connect(MIDIChannelTextField, &QLineEdit::textEdited, this, &CClipDrawerController::MIDITextChanged);
    connect(MIDINoteTextField, &QLineEdit::textEdited, this, &CClipDrawerController::MIDITextChanged);
    // `activated` is emitted only when the user picks an entry, not by setCurrentIndex, so this
    // connection needs no `_showing` check. The slider's `valueChanged` below also fires for
    // setValue, which is why its slot has one.
    connect(playbackPopUpButton, &QComboBox::activated, _model, &ClipDrawerModel::playbackPopUpButtonChanged);
    connect(volumeSlider, &QSlider::valueChanged, this, &CClipDrawerController::volumeSliderChanged);
    connect(logoOverlayPopUpButton, &QComboBox::activated, _model, &ClipDrawerModel::logoOverlayPopUpButtonChanged);
    connect(clearResizeButton, &QPushButton::clicked, _model, &ClipDrawerModel::clearResizeButtonPushed);
    connect(setResizeButton, &QPushButton::clicked, this, &CClipDrawerController::setResizeButtonPushed);
    connect(reverseFieldOrderCheckBox, &QCheckBox::clicked, this, &CClipDrawerController::reverseFieldOrderCheckBoxChanged);
    connect(_model, &ClipDrawerModel::displayChanged, this, &CClipDrawerController::updateDisplay);
    connect(_model, &ClipDrawerModel::logoItemsChanged, this, &CClipDrawerController::loadLogoOverlayPopUpButton);
    connect(_model, &ClipDrawerModel::learningChanged, this, &CClipDrawerController::showLearning);

    // Loading comes after the connections so that whatever the model signals while loading reaches
    // the controls.
    _model->load();
}

CClipDrawerController::~CClipDrawerController() = default;

void CClipDrawerController::loadLogoOverlayPopUpButton() {
    // The earlier value is put back at the end instead of false, so that a call made while the
    // display is being filled does not lift the guard too soon.
    const bool was = _showing;
    _showing = true;
    logoOverlayPopUpButton->clear();
    const QStringList& items = _model->logoItems();
    for (int i = 0; i < items.size(); ++i) {
        // A separator takes up an index of its own in the combo box. Putting it at the same place
        // as in the model's list keeps both numberings equal, which the index passed by
        // `activated` and the one set in updateDisplay rely on.
        if (i == playout::drawer::kLogoSeparatorIndex)
            logoOverlayPopUpButton->insertSeparator(i);
        else
            logoOverlayPopUpButton->addItem(items.at(i));
    }
    _showing = was;
}

// The model decides what the selection allows, and this only spreads its flags over the controls.
// Some flags serve several: `volume` covers the slider and its label, `resize` both resize
// buttons, and `MIDIFields` also the learn button, while clearing MIDI has a flag of its own.
void CClipDrawerController::enableDisableItems() {
    const playout::drawer::DrawerEnabling e = _model->enabling();
    inOutPointsClearButton->setEnabled(e.clearInOut);
    inOutPointsSetButton->setEnabled(e.setInOut);
    playbackPopUpButton->setEnabled(e.endBehaviour);
    volumeSlider->setEnabled(e.volume);
    volumeTextField->setEnabled(e.volume);
    logoOverlayPopUpButton->setEnabled(e.logo);
    actionPopUpButton->setEnabled(e.actionPopup);
    setResizeButton->setEnabled(e.resize);
    clearResizeButton->setEnabled(e.resize);
    reverseFieldOrderCheckBox->setEnabled(e.fieldOrder);
    MIDIChannelTextField->setEnabled(e.MIDIFields);
    MIDINoteTextField->setEnabled(e.MIDIFields);
    MIDILearnButton->setEnabled(e.MIDIFields);
    MIDIClearButton->setEnabled(e.MIDIClear);
    editActionsButton->setEnabled(e.editActions);
}

// The preview exists only for a selection of exactly one clip; with none or several it is stopped,
// emptied and hidden.
void CClipDrawerController::updateMovie() {
    const auto& clips = _model->currentSelection();
    if (clips.size() == 1) {
        // The movie shown already plays on (a redisplay after an edit does not restart it).
        if (!movieView->hasMovie() || _moviePath != clips.front()->path()) {
            _moviePath = clips.front()->path();
            movieView->setMoviePath(_moviePath);
        }
        // Set on every refresh, even when the movie stays, because the refresh may have come from
        // a volume edit.
        movieView->setVolume(static_cast<float>(clips.front()->volume()));
        movieView->show();
    } else {
        movieView->stop();
        movieView->setMoviePath(QString());
        // Forgetting the path makes the same clip load again when it is next selected alone.
        _moviePath.clear();
        movieView->hide();
    }
}

void CClipDrawerController::updateDisplay() {
    // Setting the slider below calls volumeSliderChanged at once; without the flag, merely showing
    // a clip would write the rounded slider volume back to the model.
    _showing = true;
    enableDisableItems();
    updateMovie();
    const playout::drawer::DrawerDisplay d = _model->display();
    // A field with the focus is left alone, since a refresh set off by the user's own typing would
    // otherwise replace the text and move the cursor.
    if (!MIDIChannelTextField->hasFocus()) MIDIChannelTextField->setText(d.MIDIChannel);
    if (!MIDINoteTextField->hasFocus()) MIDINoteTextField->setText(d.MIDINote);
    playbackPopUpButton->setCurrentIndex(d.playbackIndex);
    // Rounding instead of cutting off matters: with 100 steps, 0.29 * 100 comes out just under 29
    // in floating point and a plain cast would give 28.
    volumeSlider->setValue(static_cast<int>(std::lround(d.volume * kVolumeSteps)));
    // This must follow setValue, whose slot has just written the label from the rounded step; the
    // model's own volume replaces that text.
    volumeTextField->setText(QString::number(d.volume, 'f', 2));
    logoOverlayPopUpButton->setCurrentIndex(d.logoIndex);
    reverseFieldOrderCheckBox->setCheckState(d.fieldOrder == Tristate::On      ? Qt::Checked
                                             : d.fieldOrder == Tristate::Mixed ? Qt::PartiallyChecked
                                                                               : Qt::Unchecked);
    // Rebuilt on each refresh and left empty unless exactly one clip is selected. Actions that are
    // not dictionaries or have no name are passed over, so an entry's index need not equal the
    // action's index in the clip.
    actionPopUpButton->clear();
    if (_model->currentSelection().size() == 1)
        for (const auto& a : _model->currentSelection().front()->actions())
            if (const auto* dict = a.ifDictionary())
                if (const auto* name = dict->find(playout::clipkeys::kActionName))
                    actionPopUpButton->addItem(platform::plist::toQVariant(*name).toString());
    _showing = false;
}

void CClipDrawerController::volumeSliderChanged(int value) {
    const double volume = static_cast<double>(value) / kVolumeSteps;
    volumeTextField->setText(QString::number(volume, 'f', 2));
    // The label above follows every movement of the slider, but only one made by the user goes on
    // to the model and the preview.
    if (_showing) return;
    _model->volumeSliderChanged(volume);
    movieView->setVolume(static_cast<float>(volume));
}

void CClipDrawerController::reverseFieldOrderCheckBoxChanged() {
    if (_showing) return;
    // The box has already moved on; what it showed before the click decides.
    const Tristate before = _model->display().fieldOrder;
    // The state before the click has to be read before this call, which may change it. A tristate
    // box steps from unchecked to partially checked on a click, so its own new state says nothing
    // about what the user wants; the model's answer is then written over it.
    const Tristate now = _model->reverseFieldOrderCheckBoxChanged(before);
    _showing = true;
    reverseFieldOrderCheckBox->setCheckState(now == Tristate::On ? Qt::Checked : Qt::Unchecked);
    _showing = false;
}

// The sheet starts from the clip's values when one is selected and from zeros for none or several.
// open() returns at once, so the outcome arrives later through the OK or Cancel slot.
void CClipDrawerController::setResizeButtonPushed() {
    const auto& clips = _model->currentSelection();
    const bool one = clips.size() == 1;
    hPositionField->setValue(one ? clips.front()->horizontalPosition() : 0);
    vPositionField->setValue(one ? clips.front()->verticalPosition() : 0);
    hSizeField->setValue(one ? clips.front()->horizontalSize() : 0);
    vSizeField->setValue(one ? clips.front()->verticalSize() : 0);
    resizePanel->open();
}

void CClipDrawerController::okResizeButtonPushed() {
    // All four values go to the model in one call, including those the user did not touch: with
    // several clips selected, untouched fields are sent as 0.
    _model->okResizeButtonPushed(hPositionField->value(), vPositionField->value(), hSizeField->value(),
                                 vSizeField->value());
    resizePanel->hide();
}

// There is nothing to undo, as the model hears of the fields only on OK.
void CClipDrawerController::cancelResizeButtonPushed() { resizePanel->hide(); }

// Either field's edit sends both numbers, since the model takes them as a pair. toInt gives 0 for
// text that is no number, an empty field included.
void CClipDrawerController::MIDITextChanged() {
    if (_showing) return;
    _model->MIDIFieldsChanged(MIDIChannelTextField->text().toInt(), MIDINoteTextField->text().toInt());
}

// The sheet follows the model's state and not the Learn button, so it closes the same way however
// learning ends.
void CClipDrawerController::showLearning(bool learning) {
    if (learning)
        assignMIDINotePanel->open();
    else
        assignMIDINotePanel->hide();
}

void CClipDrawerController::keyPressEvent(QKeyEvent* event) {
    qDebug("Key Down");
    // An ignored key event is passed on by Qt to the parent widget, so keys this dock does not use
    // can still act in the window around it.
    event->ignore();
}
