/*
 * Builds the schedule window and connects its widgets to the editor that owns the rows. User
 * actions go from the toolbar, menu, table or sheets to a method here, which collects the
 * selection or a path and calls the editor. The editor answers with signals that update the
 * fields, the toolbar states, the progress panel and the import report. The editor must exist
 * before the window is built and must outlive it, because the table model holds a reference to it.
 * Closing the window or opening another schedule first passes through the question about unsaved
 * rows.
 */
#include "ScheduleWindowController.h"

#include "Formatters/CTimeFormatter.h"
#include "ScheduleRefresh.h"
#include "Shell/ToolsDefaults.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/edit/EditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace tools {

// ---- MyTableView ----

MyTableView::MyTableView(QWidget* parent) : QTableView(parent)
{
    // Without tracking, move events arrive only while a button is held, and the crosshair would
    // not follow a free pointer. The viewport is the widget that receives the table's mouse
    // events.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void MyTableView::paintEvent(QPaintEvent* event)
{
    // The table is painted first so that the crosshair lies over the cells. The painter must be
    // opened on the viewport, the surface a scrolling view draws on.
    QTableView::paintEvent(event);
    if (mDontDraw) return;
    QPainter painter(viewport());
    drawCrosshair(painter, viewport()->rect(), mMousePosition);
}

void MyTableView::mouseMoveEvent(QMouseEvent* event)
{
    mMousePosition = event->position().toPoint();
    mDontDraw = false;
    // The lines cross the whole viewport, so all of it is repainted: the old lines must go as well
    // as the new ones appear. The press and release handlers do the same.
    viewport()->update();
    QTableView::mouseMoveEvent(event);
}

void MyTableView::mousePressEvent(QMouseEvent* event)
{
    mMousePosition = event->position().toPoint();
    mDontDraw = false;
    viewport()->update();
    QTableView::mousePressEvent(event);
}

void MyTableView::mouseReleaseEvent(QMouseEvent* event)
{
    mMousePosition = event->position().toPoint();
    mDontDraw = false;
    viewport()->update();
    QTableView::mouseReleaseEvent(event);
}

void MyTableView::enterEvent(QEnterEvent* event)
{
    // The last known position is used until the first move event brings a new one.
    mDontDraw = false;
    viewport()->update();
    QTableView::enterEvent(event);
}

void MyTableView::leaveEvent(QEvent* event)
{
    // The repaint removes the lines once the pointer is outside; without it they would stay where
    // the pointer left.
    mDontDraw = true;
    viewport()->update();
    QTableView::leaveEvent(event);
}

void MyTableView::keyPressEvent(QKeyEvent* event)
{
    // Both keys are handled because keyboards differ in which one they label as delete. The event
    // ends here, so the base class does not see it; other keys keep their usual table behaviour.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        emit deletePressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---- the window ----

namespace {

// A main window that leaves the decision to close to a callback. Ignoring the event keeps the
// window open. The callback given in buildWindow uses the controller, so this window must not
// outlive it.
class ScheduleMainWindow : public QMainWindow {
public:
    explicit ScheduleMainWindow(std::function<bool()> shouldClose) : mShouldClose(std::move(shouldClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (mShouldClose())
            event->accept();
        else
            event->ignore();
    }

private:
    std::function<bool()> mShouldClose;
};

// The toolbar from left to right. An empty string stands for a separator, and "flexible space" and
// "Search" become widgets. Each other name needs an entry in the action table of loadToolBar,
// since the method found there is called without a check. The names are also the identifiers used
// by toolbarItem and validateToolbarItem.
const QStringList kToolbarItems = {
    QStringLiteral("Refresh"),           QStringLiteral("Add Playlist"),      QStringLiteral("Delete Playlist"),
    QStringLiteral("Wrong Lines"),       QString(),                           QStringLiteral("In-Decrement Date"),
    QStringLiteral("missingClipDrawer"), QStringLiteral("flexible space"),    QStringLiteral("Open"),
    QStringLiteral("Import"),            QStringLiteral("Save"),              QStringLiteral("Save As..."),
    QStringLiteral("Search")};

// Gives an empty name for an item without an image. loadToolBar stores the result as a property of
// the action.
QString imageName(const QString& item)
{
    static const QHash<QString, QString> images = {
        {QStringLiteral("Add Playlist"), QStringLiteral("addOnePlaylist.png")},
        {QStringLiteral("Delete Playlist"), QStringLiteral("removeOnePlaylist.png")},
        {QStringLiteral("Refresh"), QStringLiteral("refresh.png")},
        {QStringLiteral("Save"), QStringLiteral("save.png")},
        {QStringLiteral("Save As..."), QStringLiteral("save.png")},
        {QStringLiteral("Open"), QStringLiteral("open.png")},
        {QStringLiteral("Import"), QStringLiteral("Import.png")},
        {QStringLiteral("In-Decrement Date"), QStringLiteral("Increment.tiff")},
        {QStringLiteral("Wrong Lines"), QStringLiteral("wrongLines.png")},
        {QStringLiteral("missingClipDrawer"), QStringLiteral("missingClip.png")}};
    return images.value(item);
}

}  // namespace

ScheduleWindowController::ScheduleWindowController(ScheduleWindowServices services) : mServices(std::move(services))
{
    // A beep supplied by the caller is kept. The default has to be set before the next line, where
    // the services are passed to the editor.
    if (!mServices.editor.beep) mServices.editor.beep = [] { QApplication::beep(); };
    // The editor comes before the window, because buildWindow creates the model on it and connects
    // to its signals.
    mEditor = std::make_unique<ScheduleEditor>(mServices.editor);
    buildWindow();
}

ScheduleWindowController::~ScheduleWindowController()
{
    // The order matters. The worker is told to stop and waited for first, so it is not running
    // while things are taken down. The window then goes while the editor still exists, because the
    // model inside it refers to the editor.
    mEditor->cancelThread();
    mEditor->waitForWorker();
    mWindow.reset();
}

QString ScheduleWindowController::pathPrefix() const
{
    // Without defaults the prefix is empty, and the file dialogs then get no particular starting
    // folder.
    if (!mServices.editor.defaults) return {};
    return mServices.editor.defaults->string(keys::kPlayoutPathPrefix);
}

// Runs once, from the constructor. Widgets are created before the signals that use them are
// connected, and the toolbar and fields are filled last, when what they read is in place.
void ScheduleWindowController::buildWindow()
{
    mWindow = std::make_unique<ScheduleMainWindow>([this] { return windowShouldClose(); });
    mWindow->setWindowTitle(QStringLiteral("Schedule"));
    mWindow->setObjectName(QStringLiteral("Schedule"));
    // The window is the model's parent, so the model is deleted with the window. Being created
    // here, it also connects to rowsChanged before this controller does, and so has new figures by
    // the time the fields are updated.
    mModel = new ScheduleTableModel(*mEditor, mWindow.get());

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    mTableView = new MyTableView;
    mTableView->setObjectName(QStringLiteral("tableView"));
    mTableView->setModel(mModel);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTableView->setDragEnabled(true);
    mTableView->setAcceptDrops(true);
    mTableView->setDropIndicatorShown(true);
    mTableView->setDragDropMode(QAbstractItemView::DragDrop);
    // A plain drag moves a row. The drop handler treats a copy action differently, so the action
    // the view reports matters.
    mTableView->setDefaultDropAction(Qt::MoveAction);
    mTableView->verticalHeader()->hide();
    mTableView->setWordWrap(false);
    mTableView->horizontalHeader()->setStretchLastSection(false);
    mTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call that sets the mode of all sections, which would otherwise
    // overwrite it. The file name column takes the width left over by the others.
    mTableView->horizontalHeader()->setSectionResizeMode(ScheduleTableModel::column(QStringLiteral("filename")),
                                                         QHeaderView::Stretch);
    layout->addWidget(mTableView);

    auto* fields = new QHBoxLayout;
    mNbrOfPlaylist = new QLabel;
    mNbrOfPlaylist->setObjectName(QStringLiteral("nbrOfPlaylist"));
    mTotalTimeField = new QLabel;
    mTotalTimeField->setObjectName(QStringLiteral("totalTimeField"));
    mPathField = new QLabel;
    mPathField->setObjectName(QStringLiteral("pathField"));
    mScheduleStartTimeDatePicker = new QDateTimeEdit(QDateTime::currentDateTime());
    mScheduleStartTimeDatePicker->setObjectName(QStringLiteral("scheduleStartTimeDatePicker"));
    mScheduleStartTimeDatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    fields->addWidget(new QLabel(QStringLiteral("Playlists:")));
    fields->addWidget(mNbrOfPlaylist);
    fields->addSpacing(12);
    fields->addWidget(new QLabel(QStringLiteral("Total:")));
    fields->addWidget(mTotalTimeField);
    fields->addSpacing(12);
    fields->addWidget(mPathField, 1);
    fields->addWidget(mScheduleStartTimeDatePicker);
    layout->addLayout(fields);
    mWindow->setCentralWidget(central);

    // The drawer: the same rows, their status and file.
    mDrawer = new QDockWidget(QStringLiteral("Missing Clips"), mWindow.get());
    mDrawer->setObjectName(QStringLiteral("drawer"));
    mMissingClipTableView = new QTableView;
    mMissingClipTableView->setObjectName(QStringLiteral("missingClipTableView"));
    mMissingClipTableView->setModel(mModel);
    mMissingClipTableView->verticalHeader()->hide();
    mMissingClipTableView->setWordWrap(false);
    mMissingClipTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Columns are hidden by name, so the drawer keeps showing the status and the file even if the
    // column order changes.
    for (int c = 0; c < mModel->columnCount(); ++c) {
        const QString& id = ScheduleTableModel::columnIdentifiers()[c];
        mMissingClipTableView->setColumnHidden(c, id != QStringLiteral("statusIcon") && id != QStringLiteral("filename"));
    }
    mMissingClipTableView->horizontalHeader()->setStretchLastSection(true);
    mDrawer->setWidget(mMissingClipTableView);
    mWindow->addDockWidget(Qt::RightDockWidgetArea, mDrawer);
    mDrawer->hide();

    // The increment sheet.
    mIncrementSheet = new QDialog(mWindow.get());
    mIncrementSheet->setObjectName(QStringLiteral("setIncrementItem"));
    // Window modality blocks the table behind the sheet, so the user cannot change the selection
    // between opening the sheet and pressing OK.
    mIncrementSheet->setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout(mIncrementSheet);
    const char* names[] = {"incrementDayValue", "incrementHourValue", "incrementMinuteValue", "incrementSecondValue"};
    const char* labels[] = {"Days:", "Hours:", "Minutes:", "Seconds:"};
    for (int i = 0; i < 4; ++i) {
        mIncrement[i] = new QSpinBox;
        mIncrement[i]->setObjectName(QString::fromLatin1(names[i]));
        // Days run from -31 to 31, and hours, minutes and seconds from -60 to 60. Negative values
        // are what makes one sheet serve both directions.
        mIncrement[i]->setRange(i == 0 ? -31 : -60, i == 0 ? 31 : 60);
        form->addRow(QString::fromLatin1(labels[i]), mIncrement[i]);
    }
    auto* incrementButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(incrementButtons);
    connect(incrementButtons, &QDialogButtonBox::accepted, this, &ScheduleWindowController::okIncrementDayItem);
    connect(incrementButtons, &QDialogButtonBox::rejected, this, &ScheduleWindowController::cancelIncrementDayItem);

    // The start time sheet.
    mSetItemStartTimePanel = new QDialog(mWindow.get());
    mSetItemStartTimePanel->setObjectName(QStringLiteral("setItemStartTimePanel"));
    mSetItemStartTimePanel->setWindowModality(Qt::WindowModal);
    auto* startLayout = new QVBoxLayout(mSetItemStartTimePanel);
    mItemStartTimeDatePicker = new QDateTimeEdit;
    mItemStartTimeDatePicker->setObjectName(QStringLiteral("itemStartTimeDatePicker"));
    mItemStartTimeDatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    startLayout->addWidget(mItemStartTimeDatePicker);
    auto* startButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    startLayout->addWidget(startButtons);
    connect(startButtons, &QDialogButtonBox::accepted, this, &ScheduleWindowController::okSetItemStartTimeButtonPushed);
    // Cancel only hides the panel. The dialogs are built once and shown again, so each opening has
    // to fill in its own values.
    connect(startButtons, &QDialogButtonBox::rejected, mSetItemStartTimePanel, &QDialog::hide);

    // The import report.
    mImportReportSheet = new QDialog(mWindow.get());
    mImportReportSheet->setObjectName(QStringLiteral("wrongScheduleLinesPanel"));
    mImportReportSheet->setWindowModality(Qt::WindowModal);
    auto* reportLayout = new QVBoxLayout(mImportReportSheet);
    mImportReportTextField = new QPlainTextEdit;
    mImportReportTextField->setObjectName(QStringLiteral("importReportTextField"));
    mImportReportTextField->setReadOnly(true);
    reportLayout->addWidget(mImportReportTextField);
    auto* reportButtons = new QDialogButtonBox(QDialogButtonBox::Close);
    reportLayout->addWidget(reportButtons);
    connect(reportButtons, &QDialogButtonBox::rejected, mImportReportSheet, &QDialog::hide);

    // The refresh's progress: a 0.04 s timer shows the rows done.
    mProgressTimer = new QTimer(this);
    mProgressTimer->setInterval(40);
    connect(mProgressTimer, &QTimer::timeout, this, [this] {
        if (mProgressPanel) {
            // The maximum is kept at 1 or more, since a range of 0 to 0 makes Qt show a busy bar
            // without progress. The value is held to the total: with 12 rows in all, a count of 13
            // would show as 12.
            mProgressPanel->setMaximum(std::max(1, mEditor->progressTotal()));
            mProgressPanel->setValue(std::min(mEditor->progressValue(), mEditor->progressTotal()));
        }
    });

    // The toolbar is updated too, because the date item depends on whether a selected row is
    // timed, and that can change without the selection changing.
    connect(mEditor.get(), &ScheduleEditor::rowsChanged, this, [this] {
        updateFields();
        updateToolbarStates();
    });
    connect(mEditor.get(), &ScheduleEditor::refreshStarted, this, [this] {
        // The panel is created at the first refresh and reused afterwards. The timer callback
        // therefore has to cope with its absence.
        if (!mProgressPanel) {
            mProgressPanel = new QProgressDialog(QStringLiteral("Refreshing the schedule..."), QStringLiteral("Cancel"),
                                                 0, 1, mWindow.get());
            mProgressPanel->setObjectName(QStringLiteral("progressPanel"));
            mProgressPanel->setWindowModality(Qt::WindowModal);
            mProgressPanel->setMinimumDuration(200);
            // With both switched off, reaching the maximum neither resets nor hides the panel. It
            // stays until refreshFinished, which may come later than the last counted row.
            mProgressPanel->setAutoReset(false);
            mProgressPanel->setAutoClose(false);
            // This only asks the worker to stop. The panel's timer is stopped when the editor
            // reports the end of the refresh.
            connect(mProgressPanel, &QProgressDialog::canceled, this, [this] { mEditor->cancelThread(); });
        }
        // Clears the value and the cancelled state left by the refresh before, as the panel is
        // shared between them.
        mProgressPanel->reset();
        mProgressTimer->start();
    });
    connect(mEditor.get(), &ScheduleEditor::refreshFinished, this, [this] {
        mProgressTimer->stop();
        if (mProgressPanel) mProgressPanel->hide();
    });
    connect(mEditor.get(), &ScheduleEditor::importReportReady, this, &ScheduleWindowController::showImportReport);
    connect(mEditor.get(), &ScheduleEditor::savedPathChanged, this, [this](const QString& path) {
        mPathField->setText(path);
    });
    connect(mTableView, &MyTableView::deletePressed, this, &ScheduleWindowController::deletePlaylistButtonPushed);
    connect(mTableView, &QTableView::doubleClicked, this, &ScheduleWindowController::doubleClick);
    // The selection model exists only once the table has its model, and setting another model
    // would replace it and lose this connection.
    connect(mTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ScheduleWindowController::updateToolbarStates);
    // A model reset clears the selection without sending selectionChanged, so the toolbar has to
    // listen for the reset itself. Otherwise Delete Playlist could stay enabled with nothing
    // selected.
    connect(mModel, &QAbstractItemModel::modelReset, this, &ScheduleWindowController::updateToolbarStates);
    connect(mScheduleStartTimeDatePicker, &QDateTimeEdit::dateTimeChanged, this,
            &ScheduleWindowController::datePickerAction);

    // The callbacks are given by position: cut, copy, paste, delete, and last the test for whether
    // pasting is possible. Swapping two of them would still compile.
    mEditCommands = new platform::edit::EditCommands(
        *mTableView, {[this] { cut(); }, [this] { copy(); }, [this] { paste(); },
                      [this] { deletePlaylistButtonPushed(); }, [this] { return canPaste(); }});
    mEditCommands->addMenuTo(*mWindow->menuBar());

    loadToolBar();
    updateFields();
    mWindow->resize(900, 420);
}

void ScheduleWindowController::loadToolBar()
{
    // The bar is created once, and a further call only empties and refills it.
    if (!mToolbar) {
        mToolbar = new QToolBar(QStringLiteral("Schedule"), mWindow.get());
        mToolbar->setObjectName(QStringLiteral("scheduleEditorToolbar"));
        mToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        mWindow->addToolBar(mToolbar);
    }
    mToolbar->clear();
    // Ties each identifier to the method it runs. All of them take no arguments, so one lambda can
    // serve every button.
    const QHash<QString, void (ScheduleWindowController::*)()> actions = {
        {QStringLiteral("Refresh"), &ScheduleWindowController::refreshButtonPushed},
        {QStringLiteral("Add Playlist"), &ScheduleWindowController::addPlaylistButtonPushed},
        {QStringLiteral("Delete Playlist"), &ScheduleWindowController::deletePlaylistButtonPushed},
        {QStringLiteral("Wrong Lines"), &ScheduleWindowController::showWrongLines},
        {QStringLiteral("In-Decrement Date"), &ScheduleWindowController::showIncrementTimeItem},
        {QStringLiteral("missingClipDrawer"), &ScheduleWindowController::showHideMissingClipDrawer},
        {QStringLiteral("Open"), &ScheduleWindowController::openScheduleButtonPushed},
        {QStringLiteral("Import"), &ScheduleWindowController::importScheduleButtonPushed},
        {QStringLiteral("Save"), &ScheduleWindowController::saveSchedule},
        {QStringLiteral("Save As..."), &ScheduleWindowController::saveScheduleAs}};
    for (const QString& item : kToolbarItems) {
        if (item.isEmpty()) {
            mToolbar->addSeparator();
        } else if (item == QStringLiteral("flexible space")) {
            auto* spacer = new QWidget;
            // An expanding widget takes up the spare width and pushes the items after it to the
            // right end.
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            mToolbar->addWidget(spacer);
        } else if (item == QStringLiteral("Search")) {
            auto* search = new QLineEdit;
            search->setObjectName(QStringLiteral("searchView"));
            search->setPlaceholderText(QStringLiteral("Search"));
            search->setMaximumWidth(160);
            // The name goes on the action that wraps the field, not only on the field, because
            // toolbarItem searches the actions.
            QAction* action = mToolbar->addWidget(search);
            action->setObjectName(item);
        } else {
            // Only the visible text differs for the drawer item. The object name stays the
            // identifier, so lookups and enabling do not depend on the label.
            const QString label = item == QStringLiteral("missingClipDrawer") ? QStringLiteral("Missing Clips") : item;
            QAction* action = mToolbar->addAction(label);
            action->setObjectName(item);
            action->setToolTip(item);
            action->setProperty("imageName", imageName(item));
            const auto slot = actions.value(item);
            // The method pointer is captured by value, since the table it came from is gone when
            // this function returns.
            connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        }
    }
    // New actions start out enabled, so the states have to be worked out once after filling.
    updateToolbarStates();
}

// Gives null when no action has the name. Separators and the spacer have no name and are not meant
// to be looked up.
QAction* ScheduleWindowController::toolbarItem(const QString& identifier) const
{
    for (QAction* action : mToolbar->actions())
        if (action->objectName() == identifier) return action;
    return nullptr;
}

// The selection model does not promise row order, so the rows are sorted. Callers rely on this
// when they take last() as the lowest selected row on screen. With nothing selected the list is
// empty.
QList<int> ScheduleWindowController::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : mTableView->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Deleting needs a selection, and changing dates needs at least one timed row in it. With rows 1
// and 3 selected and only row 3 timed, the date item is enabled. Other identifiers, including
// unknown ones, are enabled.
bool ScheduleWindowController::validateToolbarItem(const QString& identifier) const
{
    const QList<int> rows = selectedRows();
    if (identifier == QStringLiteral("Delete Playlist")) return !rows.isEmpty();
    if (identifier == QStringLiteral("In-Decrement Date")) {
        const auto& infos = mEditor->playlistInfoArray();
        return std::any_of(rows.begin(), rows.end(), [&](int row) {
            // The bound is checked because this can run while the selection still names rows that
            // the editor has already removed.
            return row < static_cast<int>(infos.size()) && infos[static_cast<std::size_t>(row)].timed();
        });
    }
    return true;
}

void ScheduleWindowController::updateToolbarStates()
{
    // The signals that lead here are connected before the toolbar is created, so a call may come
    // too early.
    if (!mToolbar) return;
    for (QAction* action : mToolbar->actions())
        if (!action->objectName().isEmpty()) action->setEnabled(validateToolbarItem(action->objectName()));
}

// Reads the count, the total and the path afresh from the editor, so it can be called at any time
// after the window is built.
void ScheduleWindowController::updateFields()
{
    mNbrOfPlaylist->setText(QString::number(mEditor->playlistInfoArray().size()));
    CTimeFormatter formatter;
    // The sum of the durations the table shows.
    mTotalTimeField->setText(
        formatter.stringForObjectValueWithIncreaseHours(shownTotalTime(shownFigures(mEditor->playlistInfoArray()))).trimmed());
    mPathField->setText(mEditor->savedFilePath());
}

void ScheduleWindowController::showWindow()
{
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

// The answer decides whether the close event is accepted. The shared flag is changed only once
// closing is certain, so a cancelled close leaves it as it was.
bool ScheduleWindowController::windowShouldClose()
{
    if (!askToSaveUnsavedRows(QStringLiteral("closing the schedule editor"))) return false;
    gLumoFirstLunch = false;
    return true;
}

// Returns true when the caller may go on: nothing was unsaved, the user gave the changes up, or
// the save succeeded. A cancelled question, a cancelled file dialog or a failed save returns
// false, and the caller must then stop. The text in `what` completes the sentence "before ...".
bool ScheduleWindowController::askToSaveUnsavedRows(const QString& what)
{
    if (!mEditor->hasUnsavedRows()) return true;
    platform::alerts::Alert question;
    question.style = platform::alerts::AlertStyle::Warning;
    question.title = ScheduleEditor::kAppTitle;
    question.text = QStringLiteral("The schedule has changes that are not saved. Do you want to save them before %1?\n"
                                   "If you don't save them, they are lost.")
                        .arg(what);
    question.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
    // The answer is the position of the button in the list above: 0 saves, 1 gives up the changes,
    // and anything else counts as cancel. Reordering the buttons means changing the tests below.
    const int answer = mServices.editor.presenter->present(question);
    if (answer == 1) {
        mEditor->forgetUnsavedRows();
        return true;
    }
    if (answer != 0) return false;
    // A schedule that already has a file is saved there without asking. A new one needs a path
    // first, from the supplied chooser or from Qt's dialog.
    if (mEditor->alreadySavedFile()) {
        if (!mEditor->saveSchedule()) return false;
    } else {
        QString path = mServices.chooseScheduleToSave
                           ? mServices.chooseScheduleToSave(mWindow.get(), pathPrefix())
                           : QFileDialog::getSaveFileName(mWindow.get(), QStringLiteral("Save As..."), pathPrefix(),
                                                          QStringLiteral("Schedule (*.txt)"));
        if (path.isEmpty()) return false;
        // A chosen name "june" becomes "june.txt", while "june.txt" stays as it is.
        if (!path.endsWith(QStringLiteral(".txt"))) path += QStringLiteral(".txt");
        if (!mEditor->saveScheduleToPath(path)) return false;
    }
    // Work still running on the editor's worker is waited for before the final test, so that the
    // result rests on the finished state and not only on the save call having returned true.
    mEditor->waitForWorker();
    return !mEditor->hasUnsavedRows();
}

// ---- actions ----

void ScheduleWindowController::addPlaylistButtonPushed()
{
    const QString folder = pathPrefix();
    const QStringList paths = mServices.choosePlaylists
                                  ? mServices.choosePlaylists(mWindow.get(), folder)
                                  : QFileDialog::getOpenFileNames(mWindow.get(), QStringLiteral("Add Playlist"), folder,
                                                                  QStringLiteral("Playlists (*.vpls *.apls *.xpls)"));
    if (paths.isEmpty()) return;
    // The lowest selected row tells the editor where the new playlists belong; -1 stands for no
    // selection. The selection is read after the dialog has closed.
    const QList<int> rows = selectedRows();
    mEditor->addPlaylists(paths, rows.isEmpty() ? -1 : rows.last());
}

// The Delete key and the menu command also lead here, without passing the toolbar's test, so the
// list given to the editor may be empty.
void ScheduleWindowController::deletePlaylistButtonPushed() { mEditor->deleteRows(selectedRows()); }

namespace {

// The playlist files on the clipboard, in their order.
QStringList clipboardPlaylists()
{
    QStringList paths;
    // The clipboard may have no data object, which gives an empty list. Links that are not local
    // files and files that are not playlists are passed over.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && isSchedulablePlaylist(url.toLocalFile())) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

void ScheduleWindowController::copy()
{
    const QList<int> rows = selectedRows();
    // With nothing selected the clipboard keeps what it had. Otherwise it takes ownership of the
    // new data object.
    if (!rows.isEmpty()) QGuiApplication::clipboard()->setMimeData(mModel->copyRows(rows));
}

void ScheduleWindowController::cut()
{
    // Tested before copying, so that a cut that cannot be carried out does not replace the
    // clipboard's contents. Copying leaves the selection as it is, and the deletion then works on
    // the same rows.
    if (mEditor->busy()) return;
    copy();
    deletePlaylistButtonPushed();
}

// Pasting uses only the file paths. Rows copied from this table therefore come back as newly added
// playlists, and the settings carried beside them are not read here. Files copied in a file
// manager work the same way.
void ScheduleWindowController::paste()
{
    const QStringList paths = clipboardPlaylists();
    if (paths.isEmpty()) return;
    const QList<int> rows = selectedRows();
    mEditor->addPlaylists(paths, rows.isEmpty() ? -1 : rows.last());
}

// Uses the same filter as paste, so the command is offered exactly when paste would find something
// to add.
bool ScheduleWindowController::canPaste() const { return !clipboardPlaylists().isEmpty(); }

// The argument asks for the database purge along with the refresh.
void ScheduleWindowController::refreshButtonPushed() { mEditor->refreshAllPlaylistWithDataBasePurge(true); }

void ScheduleWindowController::saveSchedule()
{
    // The first save of a new schedule has no file to go to and turns into Save As.
    if (!mEditor->alreadySavedFile()) {
        saveScheduleAs();
        return;
    }
    mEditor->saveSchedule();
}

void ScheduleWindowController::saveScheduleAs()
{
    const QString folder = pathPrefix();
    QString path = mServices.chooseScheduleToSave
                       ? mServices.chooseScheduleToSave(mWindow.get(), folder)
                       : QFileDialog::getSaveFileName(mWindow.get(), QStringLiteral("Save As..."), folder,
                                                      QStringLiteral("Schedule (*.txt)"));
    // An empty path means the dialog was cancelled, and nothing is saved. The test has to come
    // before the ending is added, which would turn the empty path into ".txt".
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".txt"))) path += QStringLiteral(".txt");
    mEditor->saveScheduleToPath(path);
}

void ScheduleWindowController::openScheduleButtonPushed()
{
    // The busy test comes first, so the user is not asked about saving when the schedule cannot be
    // opened anyway. The file dialog appears only after the question is settled.
    if (mEditor->busy() || !askToSaveUnsavedRows(QStringLiteral("opening another schedule"))) return;
    const QString folder = pathPrefix();
    const QString path = mServices.chooseScheduleToOpen
                             ? mServices.chooseScheduleToOpen(mWindow.get(), folder)
                             : QFileDialog::getOpenFileName(mWindow.get(), QStringLiteral("Open"), folder,
                                                            QStringLiteral("Schedule (*.txt)"));
    if (!path.isEmpty()) mEditor->openSchedule(path);
}

void ScheduleWindowController::importScheduleButtonPushed()
{
    const QString folder = pathPrefix();
    // Uses the same chooser service as opening; only the title of Qt's own dialog differs.
    const QString path = mServices.chooseScheduleToOpen
                             ? mServices.chooseScheduleToOpen(mWindow.get(), folder)
                             : QFileDialog::getOpenFileName(mWindow.get(), QStringLiteral("Import"), folder,
                                                            QStringLiteral("Schedule (*.txt)"));
    if (!path.isEmpty()) mEditor->importSchedule(path);
}

void ScheduleWindowController::showHideMissingClipDrawer() { mDrawer->setVisible(!mDrawer->isVisible()); }

void ScheduleWindowController::showIncrementTimeItem()
{
    if (mEditor->busy()) return;
    // The boxes keep their values between uses, so they are set back to zero. Otherwise pressing
    // OK at once would apply the previous shift again.
    for (QSpinBox* box : mIncrement) box->setValue(0);
    mIncrementSheet->show();
}

void ScheduleWindowController::okIncrementDayItem()
{
    mIncrementSheet->hide();
    // The boxes are passed in the order days, hours, minutes, seconds. One day forward and two
    // hours back arrives as 1, -2, 0, 0. The selection is read now and not when the sheet was
    // opened.
    mEditor->incrementRows(selectedRows(), mIncrement[0]->value(), mIncrement[1]->value(), mIncrement[2]->value(),
                           mIncrement[3]->value());
}

void ScheduleWindowController::cancelIncrementDayItem() { mIncrementSheet->hide(); }

// An invalid row or a busy editor leaves the panel closed. The row is remembered in mStartRow
// because the OK handler receives no arguments.
void ScheduleWindowController::showSetItemStartTimePanel(int row)
{
    if (mEditor->busy() || row < 0 || row >= static_cast<int>(mEditor->playlistInfoArray().size())) return;
    mStartRow = row;
    const auto start = mEditor->playlistInfoArray()[static_cast<std::size_t>(row)].startDateTime();
    // The picker works in whole seconds, so a start of 1000.7 is shown as second 1000. A row
    // without a start begins at the current time.
    mItemStartTimeDatePicker->setDateTime(start ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*start))
                                                : QDateTime::currentDateTime());
    mSetItemStartTimePanel->show();
}

// Relies on showSetItemStartTimePanel having set mStartRow. The value passed on is whole seconds
// since the epoch, so OK on an unchanged picker also drops a fraction the start had.
void ScheduleWindowController::okSetItemStartTimeButtonPushed()
{
    mSetItemStartTimePanel->hide();
    mEditor->setStartOfRow(mStartRow, static_cast<double>(mItemStartTimeDatePicker->dateTime().toSecsSinceEpoch()));
}

// Shows the last report again after its sheet was closed, without a new import.
void ScheduleWindowController::showWrongLines()
{
    showImportReport(mEditor->lastImportReport());
}

void ScheduleWindowController::showImportReport(const QString& report)
{
    // Set as plain text, so characters in the report that look like markup are shown as they are.
    mImportReportTextField->setPlainText(report);
    mImportReportSheet->show();
}

// Only two columns react: the start opens the time panel and the file name opens the playlist.
// Comparing names and not numbers keeps this right if columns are moved.
void ScheduleWindowController::doubleClick(const QModelIndex& index)
{
    if (!index.isValid()) return;
    const QString& id = ScheduleTableModel::columnIdentifiers()[index.column()];
    if (id == QStringLiteral("startDateTime"))
        showSetItemStartTimePanel(index.row());
    else if (id == QStringLiteral("filename"))
        mEditor->openPlaylistAtIndex(index.row());
}

// The limit is fetched again at each change of the picker, since the schedule may have changed
// since. Setting a maximum makes the picker pull a later value back to it. When the editor gives
// no limit, the maximum set before stays in force.
void ScheduleWindowController::datePickerAction()
{
    if (const auto limit = mEditor->startPickerLimit())
        mScheduleStartTimeDatePicker->setMaximumDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*limit)));
}

}  // namespace tools
