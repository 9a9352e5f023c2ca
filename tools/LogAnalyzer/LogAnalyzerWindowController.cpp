/*
 * Runs the log analyzer window: it builds the widgets, searches a folder for logs, imports them
 * and shows, exports or prints the sums. Pressing Analyze starts a worker that selects files; its
 * result comes back to the window's thread, which may ask for a node and then starts a second
 * worker for the import. Workers get copies of their input and hand results back by queued calls,
 * so widgets and members are changed on the window's thread. _working spans the whole analysis,
 * and a finished or abandoned run has to clear it. Exports use a thread of their own.
 */
#include "LogAnalyzerWindowController.h"

#include "LogPrintout.h"
#include "Shell/ToolsDefaults.h"

#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/defaults/Defaults.h"
#include "platform/edit/EditCommands.h"
#include "platform/print/Print.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>


namespace tools {

namespace {

const QString& kLogsFolderKey = keys::kAsRunLogsFolderPath;
const QString& kPathPrefixKey = keys::kPlayoutPathPrefix;  // the panels' start folder

// The toolbar's images, drawn by the program itself.
QIcon toolbarImage(const QString& name)
{
    // The name only picks a drawing and no image file is read; a name not listed below gets the
    // drawer picture.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2f, 0x5d, 0x9e);
    painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (name == QLatin1String("ReloadIcon.tiff")) {
        // QPainter counts angles in sixteenths of a degree, so this arc starts at 60 degrees and
        // runs 290, leaving a gap of 70 at the upper right for the arrow head.
        painter.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(26, 4);
        head.lineTo(27, 13);
        head.lineTo(18, 11);
        head.closeSubpath();
        painter.fillPath(head, ink);
    } else if (name == QLatin1String("Export.png")) {
        painter.drawRect(QRectF(5, 12, 22, 15));
        painter.drawLine(QPointF(16, 20), QPointF(16, 3));
        painter.drawLine(QPointF(10, 9), QPointF(16, 3));
        painter.drawLine(QPointF(22, 9), QPointF(16, 3));
    } else if (name == QLatin1String("logfolder.png")) {
        QPainterPath folder;
        folder.moveTo(4, 9);
        folder.lineTo(13, 9);
        folder.lineTo(15, 12);
        folder.lineTo(28, 12);
        folder.lineTo(28, 27);
        folder.lineTo(4, 27);
        folder.closeSubpath();
        painter.drawPath(folder);
    } else if (name == QLatin1String("Print")) {
        painter.drawRect(QRectF(5, 13, 22, 10));
        painter.drawRect(QRectF(10, 5, 12, 8));
        painter.drawRect(QRectF(10, 20, 12, 8));
    } else {  // the drawer
        painter.drawRect(QRectF(4, 6, 24, 20));
        painter.drawLine(QPointF(19, 6), QPointF(19, 26));
    }
    return QIcon(pixmap);
}

void printWithDialog(QWidget* parent, const QList<PrintableLine>& lines)
{
    // The lines are laid out twice. The dialog needs a page count beforehand, and the pages
    // printed must fit the settings it returns. Cancelling the dialog prints nothing.
    std::unique_ptr<QPrinter> printer = platform::print::makeSystemPrinter();
    const RecordView view(lines, platform::print::pageSetupOf(*printer));
    if (!platform::print::runPrintDialog(*printer, view.pageCount(), parent))
        return;
    // The dialog may have changed the paper.
    const RecordView chosen(lines, platform::print::pageSetupOf(*printer));
    platform::print::printPages(*printer, chosen.pageCount(),
                                [&](int page, QPainter& painter) { chosen.drawPage(page, painter); });
}

} // namespace

// Services left empty for beeping, choosing paths and printing are filled with the real ones
// first, so later code calls them without a test. The others, such as defaults and alerts, may
// stay null and are tested where used. The widgets must exist before awakeFromNib(), which sets
// the dates and puts the pickers into the toolbar.
LogAnalyzerWindowController::LogAnalyzerWindowController(LogAnalyzerServices services, QWidget* parent)
    : QMainWindow(parent), _services(std::move(services))
{
    setObjectName(QStringLiteral("LogAnalyzer"));
    setWindowTitle(tr("Log Analyzer"));
    if (!_services.beep)
        _services.beep = [] { QApplication::beep(); };
    if (!_services.chooseFolder) {
        _services.chooseFolder = [](QWidget* parentWidget, const QString& start) {
            return QFileDialog::getExistingDirectory(parentWidget, tr("Log Folder"), start, QFileDialog::ShowDirsOnly);
        };
    }
    if (!_services.chooseExportPath) {
        _services.chooseExportPath = [](QWidget* parentWidget, const QString& start) {
            return QFileDialog::getSaveFileName(parentWidget, tr("Export"), start, tr("Text (*.txt)"));
        };
    }
    if (!_services.print)
        _services.print = printWithDialog;
    buildWindow();
    buildSheets();
    awakeFromNib();
}

LogAnalyzerWindowController::~LogAnalyzerWindowController()
{
    // The flag is set before waiting. Both threads use this object and post to it, so they must
    // have ended before its members go; destroying a std::thread that is still joinable would also
    // terminate the program.
    mustStopThread = true;
    joinWorker();
    if (_exportWorker.joinable())
        _exportWorker.join();
}

void LogAnalyzerWindowController::joinWorker()
{
    // Blocks until the worker is done, and does nothing if there is none. It has to run before
    // _worker is assigned again, because assigning over a joinable std::thread terminates the
    // program.
    if (_worker.joinable())
        _worker.join();
}

QDateTime LogAnalyzerWindowController::now() const
{
    // A caller can supply its own clock through the services; otherwise the system's is used.
    return _services.now ? _services.now() : QDateTime::currentDateTime();
}

void LogAnalyzerWindowController::buildWindow()
{
    _beginDatePicker = new QDateTimeEdit(this);
    _beginDatePicker->setObjectName(QStringLiteral("beginDatePicker"));
    _endDatePicker = new QDateTimeEdit(this);
    _endDatePicker->setObjectName(QStringLiteral("endDatePicker"));
    // The extra width set here is the minimum that loadToolBar() later respects when it fixes the
    // size of each view in the toolbar.
    for (QDateTimeEdit* picker : {_beginDatePicker, _endDatePicker}) {
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        picker->setCalendarPopup(true);
        picker->setMinimumWidth(picker->sizeHint().width() + 16);
    }
    _searchView = new QLineEdit(this);
    _searchView->setObjectName(QStringLiteral("searchView"));
    _searchView->setPlaceholderText(tr("Search"));
    _searchView->setClearButtonEnabled(true);
    _searchView->setMinimumWidth(160);

    _logEventSummaryModel = new LogEventSummaryModel(this);
    // The view shows this proxy, not the model. Row numbers from the view are therefore proxy rows
    // and need mapToSource() before they index the summaries.
    _logEventSummaryArrayController = new QSortFilterProxyModel(this);
    _logEventSummaryArrayController->setSourceModel(_logEventSummaryModel);
    // Compares numbers as numbers; by display text, 100 hours would sort before 25.
    _logEventSummaryArrayController->setSortRole(kLogSortRole);
    _logEventSummaryArrayController->setFilterKeyColumn(LogEventSummaryModel::kClipName);
    _logEventSummaryArrayController->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The typed text is matched literally and without regard to case, anywhere in the clip name,
    // so a dot or star has no special meaning.
    connect(_searchView, &QLineEdit::textChanged, _logEventSummaryArrayController,
            &QSortFilterProxyModel::setFilterFixedString);

    _logEventSummaryTableView = new QTableView(this);
    _logEventSummaryTableView->setObjectName(QStringLiteral("logEventSummaryTableView"));
    _logEventSummaryTableView->setModel(_logEventSummaryArrayController);
    _logEventSummaryTableView->setSortingEnabled(true);
    // Enabling sorting sorts at once by the header's current column. Column -1 afterwards returns
    // to the order in which the summaries were set, until the user clicks a header.
    _logEventSummaryTableView->sortByColumn(-1, Qt::AscendingOrder);
    _logEventSummaryTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _logEventSummaryTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _logEventSummaryTableView->horizontalHeader()->setStretchLastSection(true);
    _logEventSummaryTableView->verticalHeader()->hide();
    _logEventSummaryTableView->setColumnWidth(LogEventSummaryModel::kClipName, 300);
    _logEventSummaryTableView->setColumnWidth(LogEventSummaryModel::kTotalDuration, 120);
    _logEventSummaryTableView->setColumnWidth(LogEventSummaryModel::kFirstDiff, 200);
    _logEventSummaryTableView->setWordWrap(false);
    setCentralWidget(_logEventSummaryTableView);
    // Has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(_logEventSummaryTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LogAnalyzerWindowController::tableViewSelectionDidChange);
    // Filtering or sorting moves the selected row: the details follow the selection.
    connect(_logEventSummaryArrayController, &QAbstractItemModel::layoutChanged, this,
            &LogAnalyzerWindowController::tableViewSelectionDidChange);

    _logEventModel = new LogEventModel(this);
    _logEventTableView = new QTableView(this);
    _logEventTableView->setObjectName(QStringLiteral("logEventTableView"));
    // No proxy stands between here, so the events appear in the order of the list.
    _logEventTableView->setModel(_logEventModel);
    _logEventTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _logEventTableView->horizontalHeader()->setStretchLastSection(true);
    _logEventTableView->verticalHeader()->hide();
    _logEventTableView->setColumnWidth(LogEventModel::kClipName, 200);
    _logEventTableView->setColumnWidth(LogEventModel::kStartDate, 190);

    _drawer = new QDockWidget(tr("Details"), this);
    _drawer->setObjectName(QStringLiteral("drawer"));
    _drawer->setWidget(_logEventTableView);
    // The panel can be closed and moved to another edge but not detached, as the floatable feature
    // is left out.
    _drawer->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::BottomDockWidgetArea, _drawer);
    _drawer->hide();

    _toolBar = new QToolBar(tr("Toolbar"), this);
    _toolBar->setObjectName(QStringLiteral("logAnalyzerToolBar"));
    _toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, _toolBar);

    auto* menu = menuBar()->addMenu(tr("File"));
    QAction* printItem = menu->addAction(tr("Print…"), this, &LogAnalyzerWindowController::printDocument);
    printItem->setShortcut(QKeySequence::Print);
    // The Edit menu as every window has it, over the sums' table: what the logs gave is not edited
    // and leaves the window by export and printing, so its items stay disabled.
    _editCommands = new platform::edit::EditCommands(*_logEventSummaryTableView, {});
    _editCommands->addMenuTo(*menuBar());
    resize(1180, 600);
}

void LogAnalyzerWindowController::buildSheets()
{
    _progressPanel = new QDialog(this);
    _progressPanel->setObjectName(QStringLiteral("progressPanel"));
    // Blocks input to the main window while the sheet is open, so its dates and buttons cannot be
    // used during the import.
    _progressPanel->setWindowModality(Qt::WindowModal);
    _progressPanel->setWindowTitle(tr("Analyzing"));
    _progressBar = new QProgressBar(_progressPanel);
    _progressBar->setObjectName(QStringLiteral("progressBar"));
    _progressBar->setMinimumWidth(280);
    _cancelThreadButton = new QPushButton(tr("Cancel"), _progressPanel);
    _cancelThreadButton->setObjectName(QStringLiteral("cancelThreadButton"));
    connect(_cancelThreadButton, &QPushButton::clicked, this, &LogAnalyzerWindowController::cancelThreadButtonPushed);
    auto* progressLayout = new QVBoxLayout(_progressPanel);
    progressLayout->addWidget(new QLabel(tr("Analyzing the logs…"), _progressPanel));
    progressLayout->addWidget(_progressBar);
    progressLayout->addWidget(_cancelThreadButton, 0, Qt::AlignRight);
    // Escape cancels like the button.
    connect(_progressPanel, &QDialog::rejected, this, [this] {
        // The worker is not waited for here. It still posts its result, and importEnded() then
        // finishes the run.
        if (_working)
            mustStopThread = true;
    });

    _nodeListPanel = new QDialog(this);
    _nodeListPanel->setObjectName(QStringLiteral("nodeListPanel"));
    _nodeListPanel->setWindowModality(Qt::WindowModal);
    _nodeListPanel->setWindowTitle(tr("Choose a Node"));
    _nodeListPopUpButton = new QComboBox(_nodeListPanel);
    _nodeListPopUpButton->setObjectName(QStringLiteral("nodeListPopUpButton"));
    auto* choose = new QPushButton(tr("OK"), _nodeListPanel);
    choose->setObjectName(QStringLiteral("nodeChosenButton"));
    choose->setDefault(true);
    connect(choose, &QPushButton::clicked, this, &LogAnalyzerWindowController::nodeChosen);
    auto* nodeLayout = new QVBoxLayout(_nodeListPanel);
    nodeLayout->addWidget(new QLabel(tr("The logs come from several nodes. Analyze the logs of:"), _nodeListPanel));
    nodeLayout->addWidget(_nodeListPopUpButton);
    nodeLayout->addWidget(choose, 0, Qt::AlignRight);
    // Closing the chooser without a choice ends the analysis with empty tables.
    connect(_nodeListPanel, &QDialog::rejected, this, [this] {
        // No worker runs while the chooser is open, since filesFound() has joined it.
        // importEnded() will not be reached, so the lock, the bar and the button must be put back
        // here.
        if (!_working)
            return;
        _working = false;
        _progressBar->setRange(0, 1);
        _progressBar->reset();
        if (QAction* analyze = toolbarItem(QStringLiteral("Analyze")))
            analyze->setEnabled(true);
        emit analysisDisplayed();
    });
}

void LogAnalyzerWindowController::awakeFromNib()
{
    const QDateTime end = now();
    QDateTime begin = end;
    if (_services.defaults) {
        const platform::defaults::Defaults& defaults = *_services.defaults;
        auto interval = [&](const QString& key) { return ToolsDefaults::integerValue(defaults, key); };
        // Months go first because the order changes the result. From 31 March, one month back is
        // clamped to 28 February in a common year and one day more gives the 27th; taking the day
        // first would end on the 28th.
        begin = begin.addMonths(-static_cast<int>(interval(keys::kMonthTimeInterval)));
        begin = begin.addDays(-interval(keys::kDayTimeInterval));
        begin = begin.addSecs(-3600 * interval(keys::kHourTimeInterval));
        begin = begin.addSecs(-60 * interval(keys::kMinutesTimeInterval));
        begin = begin.addSecs(-interval(keys::kSecondesTimeInterval));
    }
    // Without defaults both pickers show the same moment, which analyzeButtonPushed() accepts as a
    // range.
    _beginDatePicker->setDateTime(begin);
    _endDatePicker->setDateTime(end);
    loadToolBar();
}

void LogAnalyzerWindowController::loadToolBar()
{
    // May be called again at any time: the bar is shown each time, but its items are made only
    // once.
    _toolBar->show();
    if (!_toolbarItems.isEmpty())
        return;
    // The identifier is label, object name and key in _toolbarItems at once. Code that looks up
    // "Analyze" relies on it, so renaming an item means changing those lookups too. The caller
    // adds the returned action to the bar, which sets its position.
    auto item = [this](const QString& identifier, const QString& toolTip, const QString& image, auto slot) {
        QAction* action = new QAction(toolbarImage(image), identifier, _toolBar);
        action->setObjectName(identifier);
        action->setToolTip(toolTip);
        action->setProperty("imageName", image);
        connect(action, &QAction::triggered, this, slot);
        _toolbarItems.insert(identifier, action);
        return action;
    };
    auto viewItem = [this](const QString& identifier, const QString& toolTip, QWidget* view) {
        view->setToolTip(toolTip);
        // Fixed at the larger of the wanted and the minimum size, so the toolbar does not stretch
        // or squeeze the field.
        view->setFixedSize(view->sizeHint().expandedTo(view->minimumSize()));
        // Unlike item(), this adds the widget to the bar itself, so the order of the calls below
        // is the order on screen.
        QAction* action = _toolBar->addWidget(view);
        action->setObjectName(identifier);
        action->setText(identifier);
        action->setToolTip(toolTip);
        _toolbarItems.insert(identifier, action);
    };

    _toolBar->addAction(item(QStringLiteral("Log Folder"), QStringLiteral("Log Folder"), QStringLiteral("logfolder.png"),
                             &LogAnalyzerWindowController::chooseLogFolderPushed));
    viewItem(QStringLiteral("From"), QStringLiteral("From"), _beginDatePicker);
    viewItem(QStringLiteral("To"), QStringLiteral("This is the begin date"), _endDatePicker);
    QAction* analyze = item(QStringLiteral("Analyze"), QStringLiteral("This perform the Analyze"),
                            QStringLiteral("ReloadIcon.tiff"), &LogAnalyzerWindowController::analyzeButtonPushed);
    _toolBar->addAction(analyze);
    _toolBar->addSeparator();
    _toolBar->addAction(item(QStringLiteral("Export details"), QStringLiteral("Export details"),
                             QStringLiteral("Export.png"), &LogAnalyzerWindowController::showDetailsExportPanel));
    _toolBar->addAction(item(QStringLiteral("Export totals"), QStringLiteral("Export totals"),
                             QStringLiteral("Export.png"), &LogAnalyzerWindowController::showGlobalExportPanel));
    _toolBar->addAction(item(QStringLiteral("Print"), QStringLiteral("Print"), QStringLiteral("Print"),
                             &LogAnalyzerWindowController::printDocument));
    _toolBar->addSeparator();
    // "Details" matches no listed picture and so gets the drawer.
    QAction* details = item(QStringLiteral("Details"), QStringLiteral("Details"), QStringLiteral("Details"),
                            &LogAnalyzerWindowController::showHideDetailsButtonPushed);
    _toolBar->addAction(details);
    // An empty widget that takes up all spare width and so pushes the search field to the far end.
    auto* space = new QWidget(_toolBar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _toolBar->addWidget(space);
    viewItem(QStringLiteral("Search"), QStringLiteral("Search"), _searchView);
    _beginDatePicker->show();
    _endDatePicker->show();
    _searchView->show();
}

QString LogAnalyzerWindowController::startFolder() const
{
    // An empty text when there are no stored settings; the choosers then get no start folder from
    // here.
    return _services.defaults ? _services.defaults->string(kPathPrefixKey) : QString();
}

void LogAnalyzerWindowController::alert(const QString& title, const QString& text)
{
    const platform::alerts::Alert message{platform::alerts::AlertStyle::Warning, title, text, {tr("OK")}};
    // A presenter passed in by the services takes the message; otherwise a message box over this
    // window is used.
    if (_services.alerts) {
        _services.alerts->present(message);
    } else {
        platform::alerts::MessageBoxPresenter presenter(this);
        presenter.present(message);
    }
}

void LogAnalyzerWindowController::analyzeButtonPushed()
{
    // Covers the file search, the node question and the import, so a second run cannot start while
    // one is under way.
    if (_working)
        return;
    const QDateTime begin = _beginDatePicker->dateTime();
    const QDateTime end = _endDatePicker->dateTime();
    // Equal times pass; only an end before the beginning is refused, before anything on screen has
    // changed.
    if (begin > end) {
        _services.beep();
        alert(QStringLiteral("Incorrect Timeframe"), QStringLiteral("The end time is earlier than the start time."));
        return;
    }
    const QString folder = _services.defaults ? _services.defaults->string(kLogsFolderKey) : QString();
    // Nothing happens when no folder is set or it holds no entries, hidden and system ones
    // included. This comes before _working is set, so there is nothing to undo.
    if (folder.isEmpty() || QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return;

    _working = true;
    if (QAction* analyze = toolbarItem(QStringLiteral("Analyze")))
        analyze->setEnabled(false);
    // A range of 0 to 0 makes the bar a busy indicator, since the amount of work is not known.
    _progressBar->setRange(0, 0);
    // The selection is cleared while the rows still exist, so the slot it triggers runs on data
    // that fits together. Only then are the analyzer, the lists and the models emptied.
    _logEventSummaryTableView->clearSelection();
    _logEventTableView->clearSelection();
    _logEventAnalyzer.clear();
    _logEventSummary.clear();
    _logEvent.clear();
    _editedRow = -1;
    _logEventSummaryModel->setSummaries({});
    _logEventModel->setEvents({});
    // Clears a stop left over from an earlier cancel, before the worker that might be affected by
    // it starts.
    mustStopThread = false;

    joinWorker();
    // The folder and dates are captured by value, as widgets must not be read from another thread.
    // The queued call delivers the lists to filesFound() on the window's thread.
    _worker = std::thread([this, folder, begin, end] {
        QStringList files = logFilesUnderFolder(folder);
        LogFileSelection selection = selectLogFiles(files, begin, end);
        QMetaObject::invokeMethod(
            this,
            [this, files = std::move(files), selection = std::move(selection)]() mutable {
                filesFound(std::move(files), std::move(selection));
            },
            Qt::QueuedConnection);
    });
}

void LogAnalyzerWindowController::filesFound(QStringList filesToAnalyze, LogFileSelection selection)
{
    // The worker posted this call as its last act, so the wait is short.
    joinWorker();
    _filesToAnalyze = std::move(filesToAnalyze);
    _logFiles = std::move(selection.logFiles);
    _discoveredNodes = std::move(selection.discoveredNodes);
    // With several nodes the run pauses here, still marked as working, until the chooser calls
    // nodeChosen() or is closed.
    if (_discoveredNodes.size() >= 2) {
        _nodeListPopUpButton->clear();
        _nodeListPopUpButton->addItems(_discoveredNodes);
        // Offers the node of the previous run again if it is still among those found; otherwise
        // indexOf() gives -1 and the first is preselected.
        const int previous = static_cast<int>(_discoveredNodes.indexOf(_selectedNode));
        _nodeListPopUpButton->setCurrentIndex(previous >= 0 ? previous : 0);
        _nodeListPanel->open();
        return;
    }
    if (_discoveredNodes.size() == 1)
        _selectedNode = _discoveredNodes.first();
    startImport();
}

void LogAnalyzerWindowController::nodeChosen()
{
    _selectedNode = _nodeListPopUpButton->currentText();
    // Hidden rather than rejected: rejecting would run the handler that ends the analysis, as
    // _working is still true.
    _nodeListPanel->hide();
    startImport();
}

void LogAnalyzerWindowController::startImport()
{
    // open() returns at once, so the worker below starts while the sheet is shown.
    _progressPanel->open();
    // Copies for the worker, taken on the window's thread, so that it reads neither widgets nor
    // members that may change.
    const QStringList files = _logFiles;
    const QDateTime begin = _beginDatePicker->dateTime();
    const QDateTime end = _endDatePicker->dateTime();
    const QString node = _selectedNode;
    const std::function<void()> willStart = _services.importWillStart;
    joinWorker();
    _worker = std::thread([this, files, begin, end, node, willStart] {
        // Runs on the worker thread, so whatever is passed as importWillStart must not touch
        // widgets.
        if (willStart)
            willStart();
        // The analyzer belongs to this thread until it is moved into the queued call, so no lock
        // is needed.
        LogEventAnalyzer analyzer;
        analyzer.importLogEventWithContentOfPath(files, begin, end, node);
        analyzer.logEventSummaryArray();
        QMetaObject::invokeMethod(
            this, [this, analyzer = std::move(analyzer)]() mutable { importEnded(std::move(analyzer)); },
            Qt::QueuedConnection);
    });
}

void LogAnalyzerWindowController::importEnded(LogEventAnalyzer analyzer)
{
    // Cancelled imports arrive here as well, because the worker posts its result in either case.
    joinWorker();
    // Replaced before the table is filled: a selection in the new rows asks this analyzer for the
    // events of a clip.
    _logEventAnalyzer = std::move(analyzer);
    _logEventSummary = _logEventAnalyzer.logEventSummary();
    _logEventSummaryModel->setSummaries(_logEventSummary);
    _progressBar->setRange(0, 1);
    _progressBar->reset();
    _progressPanel->hide();
    // Only now can Analyze be pressed again, also after a cancel, which hides the sheet earlier.
    _working = false;
    if (QAction* analyze = toolbarItem(QStringLiteral("Analyze")))
        analyze->setEnabled(true);
    emit analysisDisplayed();
}

void LogAnalyzerWindowController::cancelThreadButtonPushed()
{
    // Only asks the worker to stop. _working stays set and Analyze stays disabled until
    // importEnded() has taken over the result.
    mustStopThread = true;
    _progressPanel->hide();
}

QList<LogEventSummary> LogAnalyzerWindowController::arrangedSummaries() const
{
    QList<LogEventSummary> rows;
    const QList<LogEventSummary>& summaries = _logEventSummaryModel->summaries();
    const int count = _logEventSummaryArrayController->rowCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        // Walks the proxy's rows, so the result has the filter and order seen on screen. Row 0
        // there may be row 7 of the source, hence the mapping. Export and printing both take their
        // rows from here.
        const QModelIndex source = _logEventSummaryArrayController->mapToSource(_logEventSummaryArrayController->index(row, 0));
        rows.append(summaries[source.row()]);
    }
    return rows;
}

void LogAnalyzerWindowController::tableViewSelectionDidChange()
{
    // Starts from an empty state, so losing the selection also empties the details table.
    _logEvent.clear();
    _editedRow = -1;
    const QModelIndexList selected = _logEventSummaryTableView->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        // This is the row as shown, in the proxy's order, with -1 for no selection; the summary
        // itself is found through the mapped index.
        _editedRow = selected.first().row();
        const QModelIndex source = _logEventSummaryArrayController->mapToSource(selected.first());
        _logEvent = _logEventAnalyzer.logEventsForClipName(_logEventSummaryModel->summaries()[source.row()].clipName);
    }
    _logEventModel->setEvents(_logEvent);
}

void LogAnalyzerWindowController::showDetailsExportPanel()
{
    gDetailsExport = true;
    startExport(true);
}

void LogAnalyzerWindowController::showGlobalExportPanel()
{
    gDetailsExport = false;
    startExport(false);
}

void LogAnalyzerWindowController::startExport(bool details)
{
    QString path = _services.chooseExportPath(this, startFolder());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // "list.csv" becomes "list.csv.txt"; the comparison is case-sensitive.
    if (!path.endsWith(QLatin1String(".txt")))
        path += QStringLiteral(".txt");
    // Waits for an earlier export to finish, as its thread object is about to be assigned again.
    if (_exportWorker.joinable())
        _exportWorker.join();
    mustStopThread = false;
    // The rows and the analyzer are copied here, before the thread starts, so a new analysis may
    // clear the members while the export is still running.
    _exportWorker = std::thread([this, path, details, rows = arrangedSummaries(), analyzer = _logEventAnalyzer] {
        const std::optional<QByteArray> data = logExportData(rows, analyzer, details);
        QString error;
        // Nothing is written when there is no data; the test has to come before *data is read.
        const bool written = data && writeLogExport(path, *data, &error);
        QMetaObject::invokeMethod(
            this,
            [this, path, written, stopped = !data, error] {
                if (_exportWorker.joinable())
                    _exportWorker.join();
                // No data counts as a stop and raises no alert, only a failed write does.
                // exportEnded is emitted in each case, with false for both.
                if (!written && !stopped)
                    alert(tr("The export could not be written"),
                          tr("The file \"%1\" could not be written: %2").arg(path, error));
                emit exportEnded(written);
            },
            Qt::QueuedConnection);
    });
}

void LogAnalyzerWindowController::chooseLogFolderPushed()
{
    const QString folder = _services.chooseFolder(this, startFolder());
    // A cancelled dialog gives an empty folder and leaves the stored one as it is. The next
    // Analyze reads the setting again, so a new folder needs no further step.
    if (folder.isEmpty() || !_services.defaults)
        return;
    _services.defaults->setValue(kLogsFolderKey, folder);
    _services.defaults->synchronize();
}

void LogAnalyzerWindowController::showHideDetailsButtonPushed()
{
    _drawer->setVisible(!_drawer->isVisible());
}

void LogAnalyzerWindowController::printDocument()
{
    // Prints the rows as filtered and sorted on screen, with the analyzer passed along for the
    // rest of the printout.
    _services.print(this, logPrintLines(arrangedSummaries(), _logEventAnalyzer));
}

namespace {

// Adapts the window to the interface of the tools. The window is a direct member, so it is built
// with the tool and destroyed with it, which also waits for its threads.
class LogAnalyzerTool : public ToolWindowController {
public:
    explicit LogAnalyzerTool(LogAnalyzerServices services) : _window(std::move(services)) {}
    void showWindow() override
    {
        // show() alone would leave an already open window behind others, so it is also raised and
        // activated.
        _window.show();
        _window.raise();
        _window.activateWindow();
    }
    void loadToolBar() override { _window.loadToolBar(); }

private:
    LogAnalyzerWindowController _window;
};

} // namespace

std::unique_ptr<ToolWindowController> makeLogAnalyzerTool(platform::defaults::Defaults& defaults,
                                                          platform::alerts::Presenter& alerts)
{
    // Only the settings and the alerts are given; the window's constructor fills in the dialogs,
    // the beep and the printing. Both are kept as pointers, so they must outlive the returned
    // tool.
    LogAnalyzerServices services;
    services.defaults = &defaults;
    services.alerts = &alerts;
    return std::make_unique<LogAnalyzerTool>(std::move(services));
}

} // namespace tools
