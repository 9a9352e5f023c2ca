/*
 * Builds the preferences window and keeps its controls in step with the stored preferences. Popups
 * made by popup() send the chosen row to the presenter, whose changed signal makes showPresenter
 * copy its lists back into the widgets. The other controls write through store() and add a closure
 * to mShowBound, which showDefaults runs whenever Defaults reports a change. The constructor
 * creates the widgets, load() fills them on the first showWindow, and closeEvent commits text
 * still being edited before it synchronizes the preferences.
 */
#include "CPreferencesController.h"

#include "CSampleRateIndexValueTransformer.h"
#include "platform/defaults/Defaults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shared by the sample rate popup's binding, its store and its display, which must all use the
// same key.
const QString kSampleRate = QStringLiteral("Default Sample Rate");

// Adds a tab and points the caller's form at the new page's layout, so the addRow calls that
// follow land on this tab until page() is called again. The tab widget takes ownership of the
// page.
QWidget* page(QTabWidget* tabs, const QString& title, QFormLayout*& form)
{
    auto* widget = new QWidget;
    form = new QFormLayout(widget);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    tabs->addTab(widget, title);
    return widget;
}

// Rebuilds a box from the presenter's list. An empty item becomes a separator, which takes up a
// row of its own, so box rows and list positions stay equal: with items "A", "" and "B", selected
// 2 shows "B", and choosing "B" reports 2 to the presenter.
void showPopup(QComboBox* box, const PreferencesPopup& popup)
{
    // Clearing and refilling move the current index, so signals are held back until the box is in
    // its final state.
    const QSignalBlocker block(box);
    box->clear();
    for (const QString& item : popup.items) {
        if (item.isEmpty())
            box->insertSeparator(box->count());
        else
            box->addItem(item);
    }
    box->setCurrentIndex(popup.selected);
    box->setVisible(popup.visible);
}

} // namespace

// mDefaults is bound from services before the body moves services into the presenter. The
// preferences must outlive this window, because the controls' closures read and write through that
// reference.
CPreferencesController::CPreferencesController(PreferencesPresenter::Services services, Choosers choosers,
                                               QWidget* parent)
    : QWidget(parent, Qt::Window)
    , mDefaults(services.defaults)
    , mChoosers(std::move(choosers))
{
    setWindowTitle(QStringLiteral("Preferences"));
    // The sample rate popup looks its transformer up by this name when it shows or stores a value,
    // so the registration has to come before either happens.
    playout::ValueTransformer::setValueTransformer(CSampleRateIndexValueTransformer::registrationName(),
                                                   std::make_shared<CSampleRateIndexValueTransformer>());
    mPresenter = std::make_unique<PreferencesPresenter>(std::move(services));
    // After these two checks both choosers can be called without a test. The file dialogs return
    // an empty string on cancel, which the path rows below take as "leave the preference alone".
    if (!mChoosers.chooseFolder)
        mChoosers.chooseFolder = [this](const QString& start) {
            return QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
        };
    if (!mChoosers.chooseScheduleFile)
        mChoosers.chooseScheduleFile = [this](const QString& start) {
            return QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("Text files (*.txt)"));
        };

    auto* layout = new QVBoxLayout(this);
    mTabs = new QTabWidget;
    layout->addWidget(mTabs);
    QFormLayout* form = nullptr;

    // ---- video ----
    page(mTabs, QStringLiteral("Video"), form);
    videoStandardPopupButton = popup([this](int i) { mPresenter->videoStandardPopupButtonChanged(i); });
    form->addRow(QStringLiteral("Video Standard:"), videoStandardPopupButton);
    videoOutputsPopupButton = popup([this](int i) { mPresenter->videoOutputPopupButtonChanged(i); });
    form->addRow(QStringLiteral("Video Output:"), videoOutputsPopupButton);
    videoOutputModesPopupButton = popup([this](int i) { mPresenter->videoOutputModePopupButtonChanged(i); });
    form->addRow(QStringLiteral("Output Mode:"), videoOutputModesPopupButton);
    form->addRow(QStringLiteral("Alpha Channel:"),
                 indexPopup(QStringLiteral("AlphaSupport"),
                            {QStringLiteral("0 (none)"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    form->addRow(QStringLiteral("Video Buffer (s):"), field(QStringLiteral("VideoBuffer"), true));
    form->addRow(QString(), check(QStringLiteral("Default Should Overlay Logo"), QStringLiteral("Overlay logo by default")));
    // The chosen folder goes into the preference and not straight into the line edit. The field
    // picks it up when Defaults reports the change and showDefaults runs.
    form->addRow(QStringLiteral("Logos Folder:"), pathRow(QStringLiteral("Logos Folder Path"), [this] {
                     const QString path = mChoosers.chooseFolder(mDefaults.string(QStringLiteral("Logos Folder Path")));
                     if (!path.isEmpty())
                         store(QStringLiteral("Logos Folder Path"), path);
                 }));
    logoOverlayFilePopupButton = popup([this](int i) { mPresenter->logoOverlayFilePopupHasChanged(i); });
    form->addRow(QStringLiteral("Default Logo:"), logoOverlayFilePopupButton);
    form->addRow(QString(), check(QStringLiteral("Wait For Logo"), QStringLiteral("Wait for the logo")));

    // ---- audio ----
    page(mTabs, QStringLiteral("Audio"), form);
    audioOutputsPopupButton = popup([this](int i) { mPresenter->audioOutputPopupButtonChanged(i); });
    form->addRow(QStringLiteral("Audio Output:"), audioOutputsPopupButton);
    audioPairsPopupButton = popup([this](int i) { mPresenter->audioPairsPopupButtonChanged(i); });
    form->addRow(QStringLiteral("Audio Pairs:"), audioPairsPopupButton);
    // tag is captured by value, so each popup reports its own pair after the loop has moved on.
    // Tags count from 0 and labels from 1: tag 0 is shown as "Pair 1 Language:" and tag 7 as "Pair
    // 8 Language:".
    for (int tag = 0; tag < 8; ++tag) {
        audioPairLanguagePopupButtons[tag] =
            popup([this, tag](int i) { mPresenter->audioPairLanguagePopupButtonChanged(tag, i); });
        audioPairLanguageLabels[tag] = new QLabel(QStringLiteral("Pair %1 Language:").arg(tag + 1));
        form->addRow(audioPairLanguageLabels[tag], audioPairLanguagePopupButtons[tag]);
    }
    form->addRow(QStringLiteral("Sample Rate:"), sampleRatePopup());
    form->addRow(QString(), check(QStringLiteral("Enforce Audio Languages"), QStringLiteral("Enforce audio languages")));
    form->addRow(QString(), check(QStringLiteral("Audio Cut"), QStringLiteral("Cut audio between clips")));

    // ---- timecode ----
    page(mTabs, QStringLiteral("Timecode"), form);
    timecodeSourcePopupButton = popup([this](int i) { mPresenter->timecodeSourcePopupButtonChanged(i); });
    form->addRow(QStringLiteral("Timecode Source:"), timecodeSourcePopupButton);
    timecodePortLabel = new QLabel(QStringLiteral("Serial Port:"));
    timecodePortPopupButton = popup([this](int i) { mPresenter->timecodePortPopupButtonChanged(i); });
    form->addRow(timecodePortLabel, timecodePortPopupButton);
    timecodeChannelLabel = new QLabel(QStringLiteral("Channel:"));
    timecodeAudioChannelPopupButton = popup([this](int i) { mPresenter->timecodeAudioChannelPopupButtonChanged(i); });
    form->addRow(timecodeChannelLabel, timecodeAudioChannelPopupButton);
    form->addRow(QStringLiteral("Time Code Offset (frames):"), field(QStringLiteral("Time Code Offset"), true));
    form->addRow(QString(),
                 check(QStringLiteral("Floating Timecode Window"), QStringLiteral("Show the floating timecode window")));

    // ---- playlists ----
    page(mTabs, QStringLiteral("Playlists"), form);
    form->addRow(QString(), check(QStringLiteral("Loop By Default"), QStringLiteral("Loop by default")));
    form->addRow(QString(), check(QStringLiteral("Chain By Default"), QStringLiteral("Chain by default")));
    form->addRow(QString(), check(QStringLiteral("Cue By Default"), QStringLiteral("Cue by default")));
    // The row number is the stored value, so reordering these texts would change the meaning of
    // saved preferences. "Stop" is stored as 1 and "Loop the clip" as 4.
    form->addRow(QStringLiteral("At Clip End:"),
                 indexPopup(QStringLiteral("Default Clip End Behaviour"),
                            {QStringLiteral("Follow the playlist"), QStringLiteral("Stop"),
                             QStringLiteral("Stop and hold the last frame"), QStringLiteral("Go to the next clip"),
                             QStringLiteral("Loop the clip")}));
    form->addRow(QStringLiteral("Path Prefix:"), pathRow(QStringLiteral("Path Prefix"), [this] {
                     const QString path = mChoosers.chooseFolder(mDefaults.string(QStringLiteral("Path Prefix")));
                     if (!path.isEmpty())
                         store(QStringLiteral("Path Prefix"), path);
                 }));
    form->addRow(QStringLiteral("Clip Horizontal Position:"), field(QStringLiteral("Default Horizontal Clip Position"), true));
    form->addRow(QStringLiteral("Clip Vertical Position:"), field(QStringLiteral("Default Vertical Clip Position"), true));
    form->addRow(QStringLiteral("Clip Horizontal Size:"), field(QStringLiteral("Default Horizontal Clip Size"), true));
    form->addRow(QStringLiteral("Clip Vertical Size:"), field(QStringLiteral("Default Vertical Clip Size"), true));
    auto* reset = new QPushButton(QStringLiteral("Reset Position and Size"));
    connect(reset, &QPushButton::clicked, this, [this] { mPresenter->resetResizeDefaultsButtonPushed(); });
    form->addRow(QString(), reset);
    form->addRow(QString(), check(QStringLiteral("Display Date Time"), QStringLiteral("Show clip start dates and times")));
    form->addRow(QStringLiteral("Date Time Format:"), field(QStringLiteral("Date Time Format"), false));
    form->addRow(QString(), check(QStringLiteral("Update Start Times While Playing"),
                                  QStringLiteral("Update start times while playing")));
    form->addRow(QString(), check(QStringLiteral("Should Open Untitled File"),
                                  QStringLiteral("Open an untitled playlist at start-up")));
    form->addRow(QString(), check(QStringLiteral("ImportUTF8ASCII"), QStringLiteral("Text playlists are UTF-8")));

    // ---- schedule and logs ----
    page(mTabs, QStringLiteral("Schedule && Logs"), form);
    form->addRow(QString(), check(QStringLiteral("Enable Scheduling"), QStringLiteral("Enable scheduling at start-up")));
    form->addRow(QStringLiteral("Schedule File:"), pathRow(QStringLiteral("Schedule File Path"), [this] {
                     const QString path =
                         mChoosers.chooseScheduleFile(mDefaults.string(QStringLiteral("Schedule File Path")));
                     if (!path.isEmpty())
                         store(QStringLiteral("Schedule File Path"), path);
                 }));
    form->addRow(QStringLiteral("Schedule Date Format:"), field(QStringLiteral("Schedule Date Time Format"), false));
    form->addRow(QStringLiteral("As-Run Logs Folder:"), pathRow(QStringLiteral("As Run Logs Folder Path"), [this] {
                     const QString path =
                         mChoosers.chooseFolder(mDefaults.string(QStringLiteral("As Run Logs Folder Path")));
                     if (!path.isEmpty())
                         store(QStringLiteral("As Run Logs Folder Path"), path);
                 }));
    form->addRow(QString(), check(QStringLiteral("Generate Logs"), QStringLiteral("Write as-run logs")));
    form->addRow(QString(), check(QStringLiteral("Log_actions_in_as_run_logs"), QStringLiteral("Log actions")));
    form->addRow(QString(), check(QStringLiteral("Log_logo_in_as_run_logs"), QStringLiteral("Log logos")));
    form->addRow(QString(), check(QStringLiteral("Log_metadata_in_as_run_logs"), QStringLiteral("Log metadata")));

    // Connected last because showPresenter uses the popups and labels without null checks, so a
    // change reported earlier would reach widgets that do not exist yet.
    connect(mPresenter.get(), &PreferencesPresenter::changed, this, &CPreferencesController::showPresenter);
    connect(&mDefaults, &platform::defaults::Defaults::changed, this, &CPreferencesController::showDefaults);
}

CPreferencesController::~CPreferencesController() = default;

// Loading comes before show() so that the controls hold their values when the window appears.
// Later calls skip the loading and bring the same window to the front.
void CPreferencesController::showWindow()
{
    load();
    show();
    raise();
    activateWindow();
}

void CPreferencesController::load()
{
    if (mLoaded)
        return;
    // Set before the work starts, so a nested call returns at once and the logo folder gets a
    // single watcher.
    mLoaded = true;
    mPresenter->windowDidLoad();
    showDefaults();
    subscribeToLogoFolderChanges();
}

// Keeps the logo popup in step with files added to or removed from the folder that is stored when
// the window loads. With no folder stored there is nothing to watch and mLogoWatcher stays null.
void CPreferencesController::subscribeToLogoFolderChanges()
{
    const QString folder = mDefaults.string(QStringLiteral("Logos Folder Path"));
    if (folder.isEmpty())
        return;
    mLogoWatcher = new QFileSystemWatcher({folder}, this);
    // Refilling changes the presenter's list; showPresenter then copies it into the box.
    connect(mLogoWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        mPresenter->fillLogoOverlayFilePopup();
        showPresenter();
    });
}

// Uses activated, which Qt sends when the user picks a row, even the current one, and not when
// code sets the index. showPopup can therefore refill the box without calling the presenter back.
// The box gets its parent when it is added to a form.
QComboBox* CPreferencesController::popup(std::function<void(int)> action)
{
    auto* box = new QComboBox;
    connect(box, &QComboBox::activated, this, std::move(action));
    return box;
}

// Copies the presenter's whole state into the widgets instead of tracking what changed, since one
// choice can alter the contents of several popups.
void CPreferencesController::showPresenter()
{
    const PreferencesPresenter& p = *mPresenter;
    showPopup(videoStandardPopupButton, p.videoStandards);
    showPopup(videoOutputsPopupButton, p.videoOutputs);
    showPopup(videoOutputModesPopupButton, p.videoOutputModes);
    showPopup(audioOutputsPopupButton, p.audioOutputs);
    showPopup(audioPairsPopupButton, p.audioPairs);
    showPopup(logoOverlayFilePopupButton, p.logoOverlayFile);
    showPopup(timecodeSourcePopupButton, p.timecodeSources);
    showPopup(timecodePortPopupButton, p.timecodePorts);
    showPopup(timecodeAudioChannelPopupButton, p.timecodeChannels);
    // These labels are widgets of their own, so hiding a popup in showPopup does not hide its
    // label; visibility is set for both.
    timecodePortLabel->setText(p.timecodePortLabel);
    timecodePortLabel->setVisible(p.timecodePortVisible);
    timecodeChannelLabel->setVisible(p.timecodeChannelVisible);
    for (std::size_t tag = 0; tag < 8; ++tag) {
        showPopup(audioPairLanguagePopupButtons[tag], p.audioPairLanguages[tag]);
        audioPairLanguageLabels[tag]->setVisible(p.audioPairLanguages[tag].visible);
    }
}

// Runs the closures added by check, field, indexPopup and sampleRatePopup. They hold plain widget
// pointers, which stay valid because the widgets belong to this window.
void CPreferencesController::showDefaults()
{
    for (const std::function<void()>& show : mShowBound)
        show();
}

// Converts a control's value to the type Defaults reports for the key, so that editing does not
// change how a preference is stored. The text "25" becomes the integer 25 under an integer key,
// 25.0 under a real key and stays "25" under a string key. A key with no type is stored as an
// integer, so text preferences need a registered type before they are edited.
void CPreferencesController::store(const QString& key, const QVariant& value)
{
    using platform::plist::Type;
    const std::optional<Type> type = mDefaults.type(key);
    switch (type.value_or(Type::integer)) {
    case Type::boolean:
        mDefaults.set(key, value.toBool());
        break;
    case Type::integer:
        mDefaults.set(key, static_cast<std::int64_t>(value.toLongLong()));
        break;
    case Type::real:
        mDefaults.set(key, value.toDouble());
        break;
    default:
        mDefaults.set(key, platform::plist::Value(value.toString().toStdString()));
        break;
    }
}

// Binds a check box to a boolean preference in both directions: toggled stores the new state, and
// the closure shows the stored one.
QCheckBox* CPreferencesController::check(const QString& key, const QString& title)
{
    auto* box = new QCheckBox(title);
    mBound.insert(key, box);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { store(key, on); });
    mShowBound.push_back([this, box, key] {
        // Unlike activated, toggled is also sent when code changes the box. Without the blocker,
        // showing a preference would store it again.
        const QSignalBlocker block(box);
        box->setChecked(mDefaults.boolean(key));
    });
    return box;
}

// Binds a line edit to a preference. The validator follows the type known at construction, so
// numeric preferences must be registered before the window is built; a real preference registered
// later would get the integer validator. Without number there is no validator and whatever is
// typed is acceptable.
QLineEdit* CPreferencesController::field(const QString& key, bool number)
{
    auto* edit = new QLineEdit;
    mBound.insert(key, edit);
    const bool real = mDefaults.type(key) == platform::plist::Type::real;
    if (number && real)
        edit->setValidator(new QDoubleValidator(edit));
    else if (number)
        edit->setValidator(new QIntValidator(edit));
    // editingFinished comes on Return and again when focus leaves, so text equal to the stored
    // value is not written twice. An emptied number field is not acceptable input, and the
    // preference keeps its old value.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] {
        if (edit->hasAcceptableInput() && edit->text() != mDefaults.value(key).toString())
            store(key, edit->text());
    });
    mShowBound.push_back([this, edit, key] {
        // What is being typed stays until it is committed.
        if (edit->hasFocus() && edit->isModified())
            return;
        // setText also clears the modified flag, so the field counts as untouched until the user
        // types again.
        const QSignalBlocker block(edit);
        edit->setText(mDefaults.value(key).toString());
    });
    return edit;
}

// Binds a popup whose row number is itself the preference's value, so the items must be listed in
// stored-value order starting at 0.
QComboBox* CPreferencesController::indexPopup(const QString& key, const QStringList& items)
{
    auto* box = new QComboBox;
    box->addItems(items);
    mBound.insert(key, box);
    connect(box, &QComboBox::activated, this, [this, key](int index) { store(key, index); });
    mShowBound.push_back([this, box, key] {
        const QSignalBlocker block(box);
        const std::int64_t stored = mDefaults.integer(key);
        // A missing preference or one outside the list leaves the box without a selection instead
        // of showing a wrong row. With the four alpha channel rows, a stored 3 selects the last
        // row, while 4 or -1 selects none.
        box->setCurrentIndex(mDefaults.contains(key) && stored >= 0 && stored < box->count() ? static_cast<int>(stored)
                                                                                             : -1);
    });
    return box;
}

// Like indexPopup, except that the preference holds a rate and not a row. The transformer turns
// the rate into a row for display and the row into a rate for storing, so the order of these items
// must match the transformer's indexes.
QComboBox* CPreferencesController::sampleRatePopup()
{
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("32000 Hz"), QStringLiteral("44100 Hz"), QStringLiteral("48000 Hz")});
    mBound.insert(kSampleRate, box);
    connect(box, &QComboBox::activated, this, [this](int index) {
        const auto transformer =
            playout::ValueTransformer::valueTransformerForName(CSampleRateIndexValueTransformer::registrationName());
        // If no transformer is registered under the name, the choice is not stored, which keeps a
        // row number from being saved as a rate.
        if (transformer)
            store(kSampleRate, transformer->reverseTransformedValue(index));
    });
    mShowBound.push_back([this, box] {
        const auto transformer =
            playout::ValueTransformer::valueTransformerForName(CSampleRateIndexValueTransformer::registrationName());
        // An invalid result, from the transformer or for lack of one, ends as index -1 and shows
        // no selection.
        const QVariant index = transformer ? transformer->transformedValue(mDefaults.real(kSampleRate)) : QVariant();
        const QSignalBlocker block(box);
        box->setCurrentIndex(index.isValid() ? index.toInt() : -1);
    });
    return box;
}

// Puts a bound text field and a button side by side, so a path can be typed or chosen. field()
// records the line edit under the key, so controlForKey returns the edit and not this row. The
// stretch of 1 gives spare width to the text.
QWidget* CPreferencesController::pathRow(const QString& key, std::function<void()> choose)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field(key, false), 1);
    auto* button = new QPushButton(QStringLiteral("Choose…"));
    connect(button, &QPushButton::clicked, this, std::move(choose));
    layout->addWidget(button);
    return row;
}

// Stores text that has not yet gone through editingFinished. Other controls store as soon as they
// change, so the cast picks out the line edits. If 10 is stored and the field reads "12", 12 is
// stored; unacceptable or unchanged text is skipped. Storing can trigger showDefaults, which adds
// nothing to mBound, so the loop's iterators stay valid.
void CPreferencesController::commitFields()
{
    for (auto it = mBound.cbegin(); it != mBound.cend(); ++it)
        if (auto* edit = qobject_cast<QLineEdit*>(it.value()))
            if (edit->hasAcceptableInput() && edit->text() != mDefaults.value(it.key()).toString())
                store(it.key(), edit->text());
}

void CPreferencesController::closeEvent(QCloseEvent* event)
{
    // A field being edited keeps what was typed.
    commitFields();
    // Comes after the fields are committed and before synchronize, so the last typed values and
    // whatever the presenter stores here are included in the synchronization.
    mPresenter->windowWillClose();
    mDefaults.synchronize();
    QWidget::closeEvent(event);
    // Accepting the event hides the window without deleting it, so showWindow can bring it back
    // with its controls and connections intact.
    event->accept();
}
