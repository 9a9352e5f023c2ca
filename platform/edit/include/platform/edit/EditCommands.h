#pragma once
// The Edit menu of a window over one of its tables: Cut (Ctrl+X), Copy (Ctrl+C), Paste (Ctrl+V),
// Clear and Select All (Ctrl+A). The table says what it does for each; an item whose operation it
// does not have stays in the menu, disabled. Enabled:
//   Cut, Copy, Clear  while a row is selected;
//   Paste             while the clipboard holds what the table takes (`canPaste`);
//   Select All        while the table has rows and takes more than one selected row.
// The enabling follows the selection, the rows and the clipboard. The keys work anywhere in the
// window; a text field with the focus keeps its own. Typed into the table they do what the items
// do and nothing else: while an item is disabled its key does nothing there either (the table's
// own copy of the current cell's text is not one of its operations). Clear has no key of its own:
// it shows Delete, which the table takes itself, so that Delete typed into another control
// removes no row.
// The table is the commands' parent: they live as long as it.
#include <QList>
#include <QObject>

#include <functional>

class QAbstractItemView;
class QAction;
class QMenu;
class QMenuBar;

namespace platform::edit {

struct TableEditing {
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> clear;
    std::function<bool()> canPaste;  // paste is enabled only while it answers yes
};

class EditCommands : public QObject {
    Q_OBJECT
public:
    EditCommands(QAbstractItemView& table, TableEditing editing);
    ~EditCommands() override;

    QAction* cutAction() const { return mCut; }
    QAction* copyAction() const { return mCopy; }
    QAction* pasteAction() const { return mPaste; }
    QAction* clearAction() const { return mClear; }
    QAction* selectAllAction() const { return mSelectAll; }
    // In menu order: Cut, Copy, Paste, Clear, Select All.
    QList<QAction*> actions() const;

    // Adds the "Edit" menu to the bar (Select All after a separator); it is brought up to date
    // each time it opens.
    QMenu* addMenuTo(QMenuBar& bar);

    // Brings the enabling up to date.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasSelectedRow() const;
    void watchSelection();

    QAbstractItemView& mTable;
    TableEditing mEditing;
    QAction* mCut;
    QAction* mCopy;
    QAction* mPaste;
    QAction* mClear;
    QAction* mSelectAll;
};

} // namespace platform::edit
