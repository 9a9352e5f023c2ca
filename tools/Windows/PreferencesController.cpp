/*
 * Loads the preferences into controls and writes user changes straight back, so there is no save
 * or cancel step. The constructor builds and connects the controls, then windowDidLoad fills them;
 * later edits, stepper presses and the folder choice go through storeText, while the check box
 * stores a boolean. One index from 0 to 4 ties together an interval's key, label, field, stepper
 * and maximum, so these arrays must keep the same order. Setting a control from code does not emit
 * the signals connected here, so loading writes nothing and code that sets a field must also store
 * its text.
 */
#include "PreferencesController.h"

#include "Shell/ToolsDefaults.h"
#include "Stepper.h"

#include "platform/defaults/Defaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tools {

const std::array<QString, PreferencesController::kIntervalCount>& PreferencesController::intervalKeys()
{
    // The local array shares its name with the namespace, but a name before :: is looked up as a
    // scope, so keys::kMonthTimeInterval still finds the constant.
    static const std::array<QString, kIntervalCount> keys{keys::kMonthTimeInterval, keys::kDayTimeInterval,
                                                          keys::kHourTimeInterval, keys::kMinutesTimeInterval,
                                                          keys::kSecondesTimeInterval};
    return keys;
}

// Qt::Window keeps the panel a separate window even when it has a parent; the controls made here
// without one are adopted through the layouts.
PreferencesController::PreferencesController(platform::defaults::Defaults& defaults, FolderChooser chooseFolder,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      mDefaults(defaults),
      mChooseFolder(std::move(chooseFolder)),
      mReopenLastScheduleCheckBox(new QCheckBox(tr("Reopen the last schedule without asking"))),
      mRelativeClipPathTextField(new QLineEdit),
      mSelectFileAccessPathButton(new QPushButton(tr("Choose\u2026")))
{
    setObjectName(QStringLiteral("PreferencesPanel"));
    setWindowTitle(tr("Preferences"));
    mReopenLastScheduleCheckBox->setObjectName(QStringLiteral("reopenLastScheduleCheckBox"));
    mRelativeClipPathTextField->setObjectName(QStringLiteral("relativeClipPathTextField"));
    mSelectFileAccessPathButton->setObjectName(QStringLiteral("selectFileAccessPathButton"));

    static const char* const names[kIntervalCount] = {"Month", "Day", "Hour", "Minute", "Second"};
    const QString labels[kIntervalCount] = {tr("Months:"), tr("Days:"), tr("Hours:"), tr("Minutes:"), tr("Seconds:")};
    auto* intervals = new QGroupBox(tr("Log analyzer's default period"));
    auto* intervalLayout = new QFormLayout(intervals);
    for (int i = 0; i < kIntervalCount; ++i) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("increment%1Value").arg(QLatin1String(names[i])));
        field->setMaximumWidth(60);
        auto* stepper = new Stepper;
        stepper->setObjectName(QStringLiteral("increment%1Stepper").arg(QLatin1String(names[i])));
        auto* row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(stepper);
        row->addStretch();
        intervalLayout->addRow(labels[i], row);
        mFields[static_cast<size_t>(i)] = field;
        mSteppers[static_cast<size_t>(i)] = stepper;
        // The signal carries no argument, so the row number is captured by value; with this as
        // context the connection ends with the panel.
        connect(stepper, &Stepper::pushed, this, [this, i] { intervalStepperPushed(i); });
        connect(field, &QLineEdit::textEdited, this, &PreferencesController::controlTextDidChange);
    }

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("Relative clip path:")));
    pathRow->addWidget(mRelativeClipPathTextField, 1);
    pathRow->addWidget(mSelectFileAccessPathButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mReopenLastScheduleCheckBox);
    layout->addWidget(intervals);
    layout->addLayout(pathRow);
    layout->addStretch();

    connect(mReopenLastScheduleCheckBox, &QCheckBox::clicked, this, &PreferencesController::reopenLatestScheduleChanged);
    connect(mRelativeClipPathTextField, &QLineEdit::textEdited, this, &PreferencesController::controlTextDidChange);
    connect(mSelectFileAccessPathButton, &QPushButton::clicked, this,
            &PreferencesController::selectFileAccessPathButtonPushed);
    windowDidLoad();
}

PreferencesController::~PreferencesController() = default;

void PreferencesController::showWindow()
{
    show();
    raise();
    activateWindow();
}

void PreferencesController::windowDidLoad()
{
    mReopenLastScheduleCheckBox->setChecked(mDefaults.boolean(keys::kReopenLatestSchedule));
    for (int i = 0; i < kIntervalCount; ++i) {
        const auto index = static_cast<size_t>(i);
        // The range must be set before the value: under the stepper's initial maximum of 59, a
        // stored 60 hours would be held to 59.
        mSteppers[index]->setRange(0, kIntervalMaximum[index]);
        const std::int64_t stored = ToolsDefaults::integerValue(mDefaults, intervalKeys()[index]);
        // The clamp keeps the narrowing to int from turning a huge number into an unrelated one.
        // The field can still show more than the stepper holds: 90 stored minutes read 90 beside a
        // stepper at 60.
        const int value = static_cast<int>(std::clamp<std::int64_t>(stored, std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max()));
        mFields[index]->setText(QString::number(value));
        mSteppers[index]->setValue(value);
    }
    mRelativeClipPathTextField->setText(mDefaults.string(keys::kPathPrefix));
}

void PreferencesController::storeText(const QString& key, const QString& text)
{
    mDefaults.set(key, platform::plist::Value(text.toStdString()));
}

void PreferencesController::reopenLatestScheduleChanged()
{
    mDefaults.set(keys::kReopenLatestSchedule, platform::plist::Value(mReopenLastScheduleCheckBox->isChecked()));
}

void PreferencesController::intervalStepperPushed(int index)
{
    const auto i = static_cast<size_t>(index);
    mFields[i]->setText(QString::number(mSteppers[i]->value()));
    storeText(intervalKeys()[i], mFields[i]->text());
}

// One slot serves the path and the five interval fields without asking which was edited, so a
// keystroke in one stores six texts. Interval keys that held registered numbers hold text from
// then on, which integerValue reads just as well.
void PreferencesController::controlTextDidChange()
{
    storeText(keys::kPathPrefix, mRelativeClipPathTextField->text());
    for (size_t i = 0; i < kIntervalCount; ++i)
        storeText(intervalKeys()[i], mFields[i]->text());
}

void PreferencesController::selectFileAccessPathButtonPushed()
{
    const QString current = mDefaults.string(keys::kPathPrefix);
    // The empty test is needed because an empty QDir path means the current directory, which would
    // pass exists(). With no folder set, or one since removed, the chooser starts at home.
    const QString start = !current.isEmpty() && QDir(current).exists() ? current : QDir::homePath();
    QString chosen;
    if (mChooseFolder) {
        chosen = mChooseFolder(this, start);
    } else {
        QFileDialog panel(this, tr("Choose the relative clip path folder"), start);
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly, true);
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            chosen = panel.selectedFiles().constFirst();
    }
    // A cancelled chooser leaves both the preference and the field as they were.
    if (chosen.isEmpty())
        return;
    storeText(keys::kPathPrefix, chosen);
    mRelativeClipPathTextField->setText(chosen);
}

}  // namespace tools
