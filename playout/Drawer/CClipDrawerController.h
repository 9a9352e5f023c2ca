#pragma once
// The playlist window's clip inspector drawer: a dock showing and editing the settings of the clips
// selected in the table (in and out points, MIDI trigger typed or learned, end behaviour, volume
// with a preview of the one selected clip, logo, position and size, field order, actions). What it
// keeps and does is its model's; the widgets only show it.
#include <QDockWidget>

#include "ClipDrawerModel.h"

class MoviePreviewWidget;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class CClipDrawerController : public QDockWidget {
    Q_OBJECT

public:
    explicit CClipDrawerController(playout::CVideoPlaylistDocument& document, QWidget* parent = nullptr);
    ~CClipDrawerController() override;

    playout::drawer::ClipDrawerModel& model() { return *_model; }
    void setSelectedItems(const QList<int>& rows) { _model->setSelectedItems(rows); }
    void updateDisplay();

    // The drawer's parts, by the names the document gives them.
    QGroupBox* inOutPointsBox = nullptr;
    QPushButton* inOutPointsClearButton = nullptr;
    QPushButton* inOutPointsSetButton = nullptr;
    QGroupBox* MIDIBox = nullptr;
    QLineEdit* MIDIChannelTextField = nullptr;
    QLineEdit* MIDINoteTextField = nullptr;
    QPushButton* MIDIClearButton = nullptr;
    QPushButton* MIDILearnButton = nullptr;
    QDialog* assignMIDINotePanel = nullptr;
    QGroupBox* playbackBox = nullptr;
    QComboBox* playbackPopUpButton = nullptr;
    QGroupBox* volumeBox = nullptr;
    QSlider* volumeSlider = nullptr;
    QLabel* volumeTextField = nullptr;
    QGroupBox* logoOverlayBox = nullptr;
    QComboBox* logoOverlayPopUpButton = nullptr;
    MoviePreviewWidget* movieView = nullptr;
    QComboBox* actionPopUpButton = nullptr;
    QPushButton* editActionsButton = nullptr;
    QPushButton* clearResizeButton = nullptr;
    QPushButton* setResizeButton = nullptr;
    QDialog* resizePanel = nullptr;
    QSpinBox* hPositionField = nullptr;
    QSpinBox* vPositionField = nullptr;
    QSpinBox* hSizeField = nullptr;
    QSpinBox* vSizeField = nullptr;
    QCheckBox* reverseFieldOrderCheckBox = nullptr;

    // The volume slider's steps for 0 to 1.
    static constexpr int kVolumeSteps = 100;

    // ---- actions of the controls ----
    void volumeSliderChanged(int value);
    void reverseFieldOrderCheckBoxChanged();
    void setResizeButtonPushed();
    void okResizeButtonPushed();
    void cancelResizeButtonPushed();
    void MIDITextChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadLogoOverlayPopUpButton();
    void enableDisableItems();
    void updateMovie();
    void showLearning(bool learning);

    playout::CVideoPlaylistDocument& _document;
    QString _moviePath;  // of the movie the preview shows
    playout::drawer::ClipDrawerModel* _model = nullptr;
    bool _showing = false;  // the controls are being set, not edited
};
