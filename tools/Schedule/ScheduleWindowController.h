#pragma once
// The schedule editor's window ("Schedule"): the schedule table with its crosshair, the drawer
// with the missing clips' table, the toolbar, the totals and the sheets (progress, start time,
// increment, import report). What the rows become is ScheduleEditor's business.
#include "ScheduleEditor.h"
#include "ScheduleTableModel.h"
#include "Shell/CorvaneTools.h"

#include <QMainWindow>
#include <QTableView>

#include <functional>
#include <memory>

class QAction;
class QDateTimeEdit;
class QDialog;
class QDockWidget;
class QLabel;
class QPlainTextEdit;
class QProgressDialog;
class QSpinBox;
class QTimer;
class QToolBar;

namespace platform::edit {
class EditCommands;
}

namespace tools {

// A table view that draws a thin crosshair at the mouse, until the mouse leaves it.
class MyTableView : public QTableView {
    Q_OBJECT
public:
    explicit MyTableView(QWidget* parent = nullptr);
    QPoint mousePosition() const { return mMousePosition; }
    bool dontDraw() const { return mDontDraw; }

signals:
    void deletePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint mMousePosition;
    bool mDontDraw = true;
};

struct ScheduleWindowServices {
    ScheduleEditorServices editor;
    // The file panels; the platform's dialogs when empty. Each answers nothing when cancelled.
    std::function<QStringList(QWidget* parent, const QString& folder)> choosePlaylists;
    std::function<QString(QWidget* parent, const QString& folder)> chooseScheduleToOpen;
    std::function<QString(QWidget* parent, const QString& folder)> chooseScheduleToSave;
};

class ScheduleWindowController : public QObject, public ScheduleEditorController {
    Q_OBJECT
public:
    explicit ScheduleWindowController(ScheduleWindowServices services);
    ~ScheduleWindowController() override;

    // ---- ScheduleEditorController ----
    void showWindow() override;
    void loadToolBar() override;
    QString savedSchedulePath() const override { return mEditor->savedFilePath(); }
    bool mayGiveUpRows() override { return askToSaveUnsavedRows(QStringLiteral("creating a new schedule")); }
    bool mayQuit() override { return askToSaveUnsavedRows(QStringLiteral("quitting")); }

    // With rows not saved: "Save" (to the saved path, or one chosen), "Don't Save" or "Cancel",
    // before `what` happens; true when it may go on.
    bool askToSaveUnsavedRows(const QString& what);

    QMainWindow* window() const { return mWindow.get(); }
    ScheduleEditor& editor() { return *mEditor; }
    ScheduleTableModel& model() { return *mModel; }
    MyTableView* tableView() const { return mTableView; }
    QTableView* missingClipTableView() const { return mMissingClipTableView; }
    QDockWidget* drawer() const { return mDrawer; }
    QToolBar* toolbar() const { return mToolbar; }
    QLabel* totalTimeField() const { return mTotalTimeField; }
    QLabel* pathField() const { return mPathField; }
    QDialog* incrementSheet() const { return mIncrementSheet; }
    QDialog* importReportSheet() const { return mImportReportSheet; }
    QAction* toolbarItem(const QString& identifier) const;
    // The window's Edit menu over the schedule table.
    platform::edit::EditCommands* editCommands() const { return mEditCommands; }

    // The toolbar item's enabled state: "Delete Playlist" with a selected row, "In-Decrement
    // Date" with a timed row among the selected; the others always.
    bool validateToolbarItem(const QString& identifier) const;
    QList<int> selectedRows() const;

    // ---- actions ----
    void addPlaylistButtonPushed();
    void deletePlaylistButtonPushed();
    void refreshButtonPushed();
    void saveSchedule();
    void saveScheduleAs();
    void openScheduleButtonPushed();
    void importScheduleButtonPushed();
    void showHideMissingClipDrawer();
    void showIncrementTimeItem();
    void okIncrementDayItem();
    void cancelIncrementDayItem();
    void showSetItemStartTimePanel(int row);
    void okSetItemStartTimeButtonPushed();
    void showWrongLines();
    void doubleClick(const QModelIndex& index);
    void datePickerAction();
    // The window closes: the next start of the editor asks the reopen question.
    bool windowShouldClose();

    // ---- the Edit menu ----
    // Copy puts the selected rows on the clipboard as a drag carries them, so that the file
    // manager takes their playlist files; cut copies, then deletes them; clear deletes them.
    // Paste adds the playlist files on the clipboard as Add Playlist adds them: after the
    // selected row, else at the end.
    void copy();
    void cut();
    void paste();
    bool canPaste() const;

private:
    void buildWindow();
    void updateFields();
    void updateToolbarStates();
    void showImportReport(const QString& report);
    QString pathPrefix() const;

    ScheduleWindowServices mServices;
    std::unique_ptr<ScheduleEditor> mEditor;
    std::unique_ptr<QMainWindow> mWindow;
    ScheduleTableModel* mModel = nullptr;
    MyTableView* mTableView = nullptr;
    QTableView* mMissingClipTableView = nullptr;
    QDockWidget* mDrawer = nullptr;
    QToolBar* mToolbar = nullptr;
    platform::edit::EditCommands* mEditCommands = nullptr;
    QLabel* mTotalTimeField = nullptr;
    QLabel* mNbrOfPlaylist = nullptr;
    QLabel* mPathField = nullptr;
    QDateTimeEdit* mScheduleStartTimeDatePicker = nullptr;
    QDialog* mIncrementSheet = nullptr;
    QSpinBox* mIncrement[4] = {};
    QDialog* mSetItemStartTimePanel = nullptr;
    QDateTimeEdit* mItemStartTimeDatePicker = nullptr;
    int mStartRow = -1;
    QProgressDialog* mProgressPanel = nullptr;
    QTimer* mProgressTimer = nullptr;
    QDialog* mImportReportSheet = nullptr;
    QPlainTextEdit* mImportReportTextField = nullptr;
};

}  // namespace tools
