#pragma once
// The as-run log analyzer window: a time frame, the log folder, the per-clip sums of the logs of
// that frame in a table, the selected clip's events in a drawer, export and printing.
//
// Each step that reads files runs on a worker thread of its own over copies (the folder search
// with the file selection, the import with the sums, the export); its results reach the window by
// queued calls on the main thread.
#include "LogAnalyzerModels.h"
#include "LogEventAnalyzer.h"
#include "RecordView.h"
#include "Shell/CorvaneTools.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <thread>

class QAction;
class QDateTimeEdit;
class QDialog;
class QDockWidget;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;

namespace platform::alerts {
class Presenter;
}
namespace platform::defaults {
class Defaults;
}
namespace platform::edit {
class EditCommands;
}

namespace tools {

// What the window needs from the program; tests replace the dialogs, the printer and the clock.
struct LogAnalyzerServices {
    platform::defaults::Defaults* defaults = nullptr;
    platform::alerts::Presenter* alerts = nullptr;  // message boxes on the window when none
    std::function<void()> beep;                     // the system beep when none
    std::function<QDateTime()> now;                 // the current local time when none
    // The folder chosen for the logs (empty: cancelled), the dialog starting in `startFolder`.
    std::function<QString(QWidget* parent, const QString& startFolder)> chooseFolder;
    // The text file chosen to export into (empty: cancelled).
    std::function<QString(QWidget* parent, const QString& startFolder)> chooseExportPath;
    // Prints the lines (the print dialog, then the chosen printer, when none).
    std::function<void(QWidget* parent, const QList<PrintableLine>& lines)> print;
    // Called on the import worker before it reads the first file (tests hold it there).
    std::function<void()> importWillStart;
};

class LogAnalyzerWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit LogAnalyzerWindowController(LogAnalyzerServices services, QWidget* parent = nullptr);
    ~LogAnalyzerWindowController() override;  // stops and waits for its workers

    // Builds the toolbar; called again each time the window is brought up.
    void loadToolBar();

    // The summaries in the table's order (sorting and filtering applied).
    QList<LogEventSummary> arrangedSummaries() const;
    const LogEventAnalyzer& logEventAnalyzer() const { return _logEventAnalyzer; }
    const QString& selectedNode() const { return _selectedNode; }
    bool isWorking() const { return _working; }

    QDateTimeEdit* beginDatePicker() const { return _beginDatePicker; }
    QDateTimeEdit* endDatePicker() const { return _endDatePicker; }
    QTableView* logEventSummaryTableView() const { return _logEventSummaryTableView; }
    QTableView* logEventTableView() const { return _logEventTableView; }
    QLineEdit* searchView() const { return _searchView; }
    QDockWidget* drawer() const { return _drawer; }
    QToolBar* toolBar() const { return _toolBar; }
    QAction* toolbarItem(const QString& identifier) const { return _toolbarItems.value(identifier); }
    // The Edit menu over the sums' table.
    platform::edit::EditCommands* editCommands() const { return _editCommands; }

public slots:
    void analyzeButtonPushed();
    void nodeChosen();
    void cancelThreadButtonPushed();
    void showDetailsExportPanel();
    void showGlobalExportPanel();
    void chooseLogFolderPushed();
    void showHideDetailsButtonPushed();
    void printDocument();
    void tableViewSelectionDidChange();

signals:
    // After each analysis has been displayed and after each export has ended.
    void analysisDisplayed();
    void exportEnded(bool written);

private:
    void awakeFromNib();
    void buildWindow();
    void buildSheets();
    QDateTime now() const;
    void alert(const QString& title, const QString& text);
    QString startFolder() const;
    void filesFound(QStringList filesToAnalyze, LogFileSelection selection);
    void startImport();
    void importEnded(LogEventAnalyzer analyzer);
    void startExport(bool details);
    void joinWorker();

    LogAnalyzerServices _services;

    QDateTimeEdit* _beginDatePicker = nullptr;
    QDateTimeEdit* _endDatePicker = nullptr;
    QLineEdit* _searchView = nullptr;
    QTableView* _logEventSummaryTableView = nullptr;
    QTableView* _logEventTableView = nullptr;
    LogEventSummaryModel* _logEventSummaryModel = nullptr;
    QSortFilterProxyModel* _logEventSummaryArrayController = nullptr;
    LogEventModel* _logEventModel = nullptr;
    QDockWidget* _drawer = nullptr;
    QToolBar* _toolBar = nullptr;
    platform::edit::EditCommands* _editCommands = nullptr;
    QDialog* _progressPanel = nullptr;
    QProgressBar* _progressBar = nullptr;
    QPushButton* _cancelThreadButton = nullptr;
    QDialog* _nodeListPanel = nullptr;
    QComboBox* _nodeListPopUpButton = nullptr;

    QStringList _filesToAnalyze;
    QStringList _logFiles;
    QStringList _discoveredNodes;
    QString _selectedNode;
    LogEventAnalyzer _logEventAnalyzer;
    QList<LogEventSummary> _logEventSummary;
    QList<LogEvent> _logEvent;
    int _editedRow = -1;
    QHash<QString, QAction*> _toolbarItems;

    bool _working = false;  // from Analyze until the result is displayed
    std::thread _worker;
    std::thread _exportWorker;
};

// The window, as the program's main controller opens it: made on first use, then kept.
std::unique_ptr<ToolWindowController> makeLogAnalyzerTool(platform::defaults::Defaults& defaults,
                                                          platform::alerts::Presenter& alerts);

} // namespace tools
