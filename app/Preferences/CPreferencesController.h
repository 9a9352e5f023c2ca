#pragma once
// The preferences window: every setting of the program in tabs. The popups whose contents depend
// on the devices and on other settings show a PreferencesPresenter; the other controls are bound
// to their preference, each storing its new value (with the type the preference was registered
// with) as soon as it changes, and following the preference when it changes elsewhere.
#include "PreferencesPresenter.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QTabWidget;

class CPreferencesController : public QWidget {
    Q_OBJECT
public:
    struct Choosers {
        // A folder (starting at the path); empty when cancelled. Empty function: a file dialog.
        std::function<QString(const QString& start)> chooseFolder;
        // A "txt" file (starting at the path); empty when cancelled.
        std::function<QString(const QString& start)> chooseScheduleFile;
    };

    CPreferencesController(PreferencesPresenter::Services services, Choosers choosers = {}, QWidget* parent = nullptr);
    ~CPreferencesController() override;

    PreferencesPresenter& presenter() { return *mPresenter; }
    // Shows the window, loading it the first time.
    void showWindow();

    // The tabs and the controls, by the name of the preference they show.
    QTabWidget* tabPanel() const { return mTabs; }
    QWidget* controlForKey(const QString& key) const { return mBound.value(key); }
    QStringList boundKeys() const { return mBound.keys(); }

    QComboBox* videoStandardPopupButton = nullptr;
    QComboBox* videoOutputsPopupButton = nullptr;
    QComboBox* videoOutputModesPopupButton = nullptr;
    QComboBox* audioOutputsPopupButton = nullptr;
    QComboBox* audioPairsPopupButton = nullptr;
    QComboBox* logoOverlayFilePopupButton = nullptr;
    QComboBox* timecodeSourcePopupButton = nullptr;
    QComboBox* timecodePortPopupButton = nullptr;
    QComboBox* timecodeAudioChannelPopupButton = nullptr;
    QLabel* timecodePortLabel = nullptr;
    QLabel* timecodeChannelLabel = nullptr;
    std::array<QComboBox*, 8> audioPairLanguagePopupButtons{};
    std::array<QLabel*, 8> audioPairLanguageLabels{};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void showPresenter();
    void showDefaults();
    void subscribeToLogoFolderChanges();
    // Stores the control's value of `key` with the preference's registered type.
    void store(const QString& key, const QVariant& value);
    QCheckBox* check(const QString& key, const QString& title);
    QLineEdit* field(const QString& key, bool number);
    QComboBox* indexPopup(const QString& key, const QStringList& items);
    QComboBox* sampleRatePopup();
    QWidget* pathRow(const QString& key, std::function<void()> choose);
    QComboBox* popup(std::function<void(int)> action);
    void commitFields();

    platform::defaults::Defaults& mDefaults;
    std::unique_ptr<PreferencesPresenter> mPresenter;
    Choosers mChoosers;
    QTabWidget* mTabs = nullptr;
    QHash<QString, QWidget*> mBound;
    std::vector<std::function<void()>> mShowBound;
    QFileSystemWatcher* mLogoWatcher = nullptr;
    bool mLoaded = false;
    bool mShowing = false;
};
