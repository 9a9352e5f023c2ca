#pragma once
// The table of a playlist window: one row per clip of its document, over CPlaylistTableModel
// (which asks the document for each column's value by identifier). Row backgrounds by clip state
// and the on-air, paused, offline and locked pictures are painted by the view; the "Filename"
// column is drawn by CCustomPlaylistCell. The keyboard replaces the table's own: Escape stops,
// space plays, P shows the current clip, T switches the timecode start, Backspace and Delete
// remove the selected clips; letters do not search. A double click edits an editable cell and
// otherwise starts the row. The context menu sets in and out points (through a hook that the
// clip sheets fill in), reveals a clip's file and replaces it. Copy, cut, paste and clear go
// through the document's pasteboard forms.
//
// Dragging offers only the copy action, so that no other program ever moves or deletes a file it
// is given; inside its own document a drop moves the row unless Ctrl is held.
#include <QList>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class CCustomPlaylistCell;
class CPlaylistTableModel;

namespace playout {
class CVideoPlaylistDocument;
class CPlaylistItem;
}
namespace platform::edit {
class EditCommands;
}

class CCustomPlaylistTableView : public QTableView {
    Q_OBJECT

public:
    explicit CCustomPlaylistTableView(playout::CVideoPlaylistDocument& document, QWidget* parent = nullptr);
    ~CCustomPlaylistTableView() override;

    playout::CVideoPlaylistDocument& document() const { return _document; }
    CPlaylistTableModel* playlistModel() const { return _model; }
    CCustomPlaylistCell* clipCell() const { return _column2Cell; }

    // The column of an identifier ("Thumbnail", "Status", "Filename", "AutoStartTC", "StartTime",
    // "Logo", "LogoFilename"), or -1.
    int columnOf(const QString& identifier) const;

    // Reloads every row from the document. The selection follows its clips to their rows (a
    // re-sort moves them); when none of them is left, the rows that still exist stay selected.
    void reloadData();
    // The tool tips are asked again (the document's modification steps call this).
    void resetToolTips();
    // Scrolls so that the row stands in the middle of the visible rows (nothing while dragging).
    void scrollClipToCenter(int row);
    // Column widths and row heights of the document's thumbnails and timecode start settings.
    void applyDocumentLayout();

    // The selected rows in ascending order; a row alone; none.
    QList<int> selectedRowList() const;
    void selectRowAlone(int row);
    void deselectAllRows();

    // "Selection: <duration> (1 item)" / "(%i items)"; empty without a selection.
    QString selectionSummary() const;

    // The context menu's entry that sets a clip's in and out points: disabled while no action is
    // set. The action is given the clicked row.
    void setConfigureAction(std::function<void(int row)> action);
    QMenu* contextualMenu() const { return _contextualMenu; }
    QAction* setInOutPointsMenuItem() const { return _setInOutPointsItem; }
    QAction* revealInFinderMenuItem() const { return _revealItem; }
    QAction* replaceClipMenuItem() const { return _replaceItem; }
    // Builds the context menu for the row at `viewportPoint` as it would be shown (null: no row).
    QMenu* menuForPoint(const QPoint& viewportPoint);

    // The edit menu.
    void copy();
    void cut();
    void paste();
    void clear();
    // Whether the edit menu's item is enabled: cut, copy and clear need a selection; paste needs
    // clips on the clipboard.
    bool canCopy() const;
    bool canPaste() const;
    // The window's Edit menu over this table: Cut (Ctrl+X), Copy (Ctrl+C), Paste (Ctrl+V), Clear
    // (the Delete key, which the table takes itself) and Select All (Ctrl+A); their keys work
    // anywhere in the window. Each is enabled as above (Select All while there are rows), kept up
    // to date with the selection, the rows and the clipboard. Made on first use; the table owns them.
    platform::edit::EditCommands& editCommands();
    QList<QAction*> editMenuActions();

    bool isDragging() const { return _isDragging; }

    // A key typed elsewhere in the window (a movie preview) that the document hands to the table:
    // handled as one typed into the table.
    void keyDown(QKeyEvent* event) { keyPressEvent(event); }

signals:
    // The selection changed: the rows selected now (the clip drawer's setSelectedItems:).
    void selectedItemsChanged(const QList<int>& rows);
    // The selection summary changed; empty when it is to be hidden.
    void selectionSummaryChanged(const QString& summary);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void removeSelectedRows();
    void buildContextMenu();

    playout::CVideoPlaylistDocument& _document;
    CPlaylistTableModel* _model = nullptr;
    CCustomPlaylistCell* _column2Cell = nullptr;
    QMenu* _contextualMenu = nullptr;
    QAction* _setInOutPointsItem = nullptr;
    QAction* _revealItem = nullptr;
    QAction* _replaceItem = nullptr;
    std::function<void(int row)> _configureAction;
    platform::edit::EditCommands* _editCommands = nullptr;
    int _menuRow = -1;
    bool _isDragging = false;
    // The keys held over the table during the current drag (Ctrl copies a row of its own).
    Qt::KeyboardModifiers _dragModifiers;
    bool _dirty = true;
    // The clips at the selected rows, as the selection last changed.
    std::vector<std::weak_ptr<playout::CPlaylistItem>> _selectedClips;
};
