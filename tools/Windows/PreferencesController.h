#pragma once
// Corvane Tools' preferences window ("PreferencesPanel"): whether the schedule editor comes back
// without asking, the log analyzer's default span (months, days, hours, minutes, seconds, each a
// field with a stepper, stored as the field's text) and the relative clip path folder.
#include "Shell/CorvaneTools.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace platform::defaults {
class Defaults;
}

namespace tools {

class Stepper;

class PreferencesController : public QWidget, public ToolWindowController {
    Q_OBJECT
public:
    // Runs a folder chooser starting in the folder given; the chosen folder, empty when none.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;

    static constexpr int kIntervalCount = 5;
    // The stepper's maximum of each interval: months, days, hours, minutes, seconds.
    static constexpr std::array<int, kIntervalCount> kIntervalMaximum{12, 31, 60, 60, 60};
    static const std::array<QString, kIntervalCount>& intervalKeys();

    // An empty chooser runs the platform's folder dialog (folders only, with a new-folder button).
    explicit PreferencesController(platform::defaults::Defaults& defaults, FolderChooser chooseFolder = {},
                                   QWidget* parent = nullptr);
    ~PreferencesController() override;

    void showWindow() override;

    QCheckBox* reopenLastScheduleCheckBox() const { return mReopenLastScheduleCheckBox; }
    QLineEdit* intervalField(int index) const { return mFields[static_cast<size_t>(index)]; }
    Stepper* intervalStepper(int index) const { return mSteppers[static_cast<size_t>(index)]; }
    QLineEdit* relativeClipPathTextField() const { return mRelativeClipPathTextField; }
    QPushButton* selectFileAccessPathButton() const { return mSelectFileAccessPathButton; }

private slots:
    void reopenLatestScheduleChanged();
    void controlTextDidChange();
    void selectFileAccessPathButtonPushed();

private:
    void windowDidLoad();
    void intervalStepperPushed(int index);
    void storeText(const QString& key, const QString& text);

    platform::defaults::Defaults& mDefaults;
    FolderChooser mChooseFolder;
    QCheckBox* mReopenLastScheduleCheckBox;
    std::array<QLineEdit*, kIntervalCount> mFields{};
    std::array<Stepper*, kIntervalCount> mSteppers{};
    QLineEdit* mRelativeClipPathTextField;
    QPushButton* mSelectFileAccessPathButton;
};

}  // namespace tools
