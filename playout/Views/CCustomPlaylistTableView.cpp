/*
 * Shows a playlist document as a table and turns keys, clicks, the context menu, the clipboard and
 * drags into calls on that document. The document holds the clips and the model presents them,
 * while selection and scrolling live in the view. After a change reloadData resets the model and
 * puts the selection back by clip, using the weak list that selectionChanged keeps. Painting goes
 * in three layers: row tints, then the cells, then state pictures. The drag handlers record
 * whether a drag is over the table and which modifiers are held, for the model and for
 * scrollClipToCenter to read.
 */
#include "CCustomPlaylistTableView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "CCustomPlaylistCell.h"
#include "CPlaylistTableModel.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlayer.h"
#include "PlaylistArtwork.h"
#include "PlaylistPasteboard.h"
#include "platform/edit/EditCommands.h"

using playout::CPlaylistItemPtr;
using playout::CVideoPlaylistDocument;
using playout::playlistArtwork;

namespace {

// The rows' vertical spacing, and where the state pictures stand.
constexpr int kRowSpacing = 4;
// Measured in the table's content, so the horizontal scroll offset is taken off when drawing.
constexpr int kStateImageX = 94;
// Heights without the spacing: with it, rows are 54 pixels high with thumbnails and 20 without.
constexpr int kThumbnailRowHeight = 50, kPlainRowHeight = 16;

}  // namespace

// The model is set before any column is configured, because the header has no sections to size or
// stretch until then.
CCustomPlaylistTableView::CCustomPlaylistTableView(CVideoPlaylistDocument& document, QWidget* parent)
    : QTableView(parent), _document(document) {
    _model = new CPlaylistTableModel(document, this);
    // The model asks at the moment it needs the answer, so the drag handlers have to store the
    // modifiers before they call the base class.
    _model->setCopyModifier([this] { return (_dragModifiers & Qt::ControlModifier) != 0; });
    setModel(_model);

    // The view does not take ownership of a column's delegate; the parent given here is what
    // deletes it.
    _column2Cell = new CCustomPlaylistCell(this);
    _column2Cell->setDataSource(&document);
    _column2Cell->setPlayingImage(playlistArtwork(QStringLiteral("Playing.tif")));
    _column2Cell->setPausedImage(playlistArtwork(QStringLiteral("Paused.tif")));
    _column2Cell->setMIDIImage(playlistArtwork(QStringLiteral("MIDI.tif")));
    _column2Cell->setLockedImage(playlistArtwork(QStringLiteral("Locked.tif")));
    _column2Cell->setInPointImage(playlistArtwork(QStringLiteral("In Point.tif")));
    _column2Cell->setOutPointImage(playlistArtwork(QStringLiteral("Out Point.tif")));
    _column2Cell->setStopImage(playlistArtwork(QStringLiteral("Stop.tif")));
    _column2Cell->setHoldLastFrameImage(playlistArtwork(QStringLiteral("HoldLastFrame.tif")));
    _column2Cell->setSkipToNextImage(playlistArtwork(QStringLiteral("SkipToNext.tif")));
    _column2Cell->setLoopImage(playlistArtwork(QStringLiteral("Loop.tif")));
    _column2Cell->setActionImage(playlistArtwork(QStringLiteral("Action.tif")));
    _column2Cell->setResizeImage(playlistArtwork(QStringLiteral("Resize.tif")));
    setItemDelegateForColumn(columnOf(QStringLiteral("Filename")), _column2Cell);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Fixed rows keep the default height that applyDocumentLayout sets, and the user cannot drag
    // them to another.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    // The file name takes whatever width the other columns leave.
    horizontalHeader()->setSectionResizeMode(columnOf(QStringLiteral("Filename")), QHeaderView::Stretch);
    setColumnWidth(columnOf(QStringLiteral("StartTime")), 82);
    setColumnWidth(columnOf(QStringLiteral("Logo")), 40);
    setColumnWidth(columnOf(QStringLiteral("LogoFilename")), 110);
    setIconSize(QSize(64, 48));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);

    buildContextMenu();
    applyDocumentLayout();
}

CCustomPlaylistTableView::~CCustomPlaylistTableView() = default;

int CCustomPlaylistTableView::columnOf(const QString& identifier) const { return CPlaylistTableModel::columnOf(identifier); }

// The menu is built once and reused; menuForPoint sets its row and enables its items before each
// showing.
void CCustomPlaylistTableView::buildContextMenu() {
    _contextualMenu = new QMenu(this);
    _setInOutPointsItem = _contextualMenu->addAction(QStringLiteral("Set In/Out Points..."));
    _revealItem = _contextualMenu->addAction(QStringLiteral("Show in File Manager"));
    _replaceItem = _contextualMenu->addAction(QStringLiteral("Replace Clip..."));
    // The callback is looked up when the item is chosen, so it may be set or replaced after the
    // menu is built.
    connect(_setInOutPointsItem, &QAction::triggered, this, [this] {
        if (_configureAction) _configureAction(_menuRow);
    });
    connect(_revealItem, &QAction::triggered, this, [this] { _document.revealInFinderAction(); });
    connect(_replaceItem, &QAction::triggered, this, [this] { _document.replaceClipAction(); });
}

void CCustomPlaylistTableView::setConfigureAction(std::function<void(int row)> action) {
    _configureAction = std::move(action);
}

// Selection follows the clips, not the row numbers: with B selected in A, B, C, a clip inserted
// before A puts B at row 2, and row 2 is selected in place of row 1.
void CCustomPlaylistTableView::reloadData() {
    QList<int> rows = selectedRowList();
    // The rows of the selected clips now, when any is still in the playlist.
    {
        const std::vector<playout::CPlaylistItemPtr> clips = _document.playlistArray();
        QList<int> followed;
        // A clip that no longer exists locks to null, and one taken out of the playlist is not
        // found; both are skipped.
        for (const auto& weak : _selectedClips) {
            const playout::CPlaylistItemPtr clip = weak.lock();
            const auto at = clip ? std::find(clips.begin(), clips.end(), clip) : clips.end();
            if (at != clips.end()) followed.append(static_cast<int>(at - clips.begin()));
        }
        // When none of the selected clips remains, the old row numbers are kept, so after a
        // deletion the selection stays in the same place.
        if (!followed.isEmpty()) {
            std::sort(followed.begin(), followed.end());
            rows = followed;
        }
    }
    // Read before the reset, which can move the scroll bar; setting it afterwards is clamped to
    // the new range.
    const int scroll = verticalScrollBar()->value();
    _model->reload();
    // A reset forgets the selection; it is set again on those rows.
    QItemSelection keep;
    // Rows past the new end are dropped.
    for (int row : rows)
        if (row < _model->rowCount()) keep.select(_model->index(row, 0), _model->index(row, _model->columnCount() - 1));
    // This leads into selectionChanged, which rebuilds the list of selected clips from the new
    // rows.
    if (!keep.isEmpty()) selectionModel()->select(keep, QItemSelectionModel::Select);
    verticalScrollBar()->setValue(scroll);
    _dirty = true;
}

void CCustomPlaylistTableView::resetToolTips() { _dirty = true; }

// Has to run again whenever the thumbnail or timecode start setting changes. Exactly one of the
// Thumbnail and Status columns is shown, and the row height goes with that choice.
void CCustomPlaylistTableView::applyDocumentLayout() {
    const bool thumbnails = _document.showThumbnails();
    const int thumbnail = columnOf(QStringLiteral("Thumbnail")), status = columnOf(QStringLiteral("Status"));
    setColumnHidden(thumbnail, !thumbnails);
    setColumnHidden(status, thumbnails);
    if (thumbnails)
        setColumnWidth(thumbnail, 70);
    else
        setColumnWidth(status, 18);
    verticalHeader()->setDefaultSectionSize((thumbnails ? kThumbnailRowHeight : kPlainRowHeight) + kRowSpacing);
    const int autoStart = columnOf(QStringLiteral("AutoStartTC"));
    setColumnHidden(autoStart, !_document.timeCodeStart());
    if (_document.timeCodeStart()) setColumnWidth(autoStart, 82);
    viewport()->update();
}

QList<int> CCustomPlaylistTableView::selectedRowList() const {
    QList<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.append(i.row());
    // Qt does not promise the rows in order, and removeSelectedRows relies on them rising.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CCustomPlaylistTableView::selectRowAlone(int row) {
    // A row outside the table is ignored and the selection stays as it was.
    if (row < 0 || row >= _model->rowCount()) return;
    selectionModel()->select(QItemSelection(_model->index(row, 0), _model->index(row, _model->columnCount() - 1)),
                             QItemSelectionModel::ClearAndSelect);
    // Moves the current cell too, so the arrow keys go on from this row; NoUpdate keeps that from
    // touching the selection.
    selectionModel()->setCurrentIndex(_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

void CCustomPlaylistTableView::deselectAllRows() {
    if (selectionModel() != nullptr) selectionModel()->clearSelection();
}

QString CCustomPlaylistTableView::selectionSummary() const { return _document.selectionInfo(selectedRowList()); }

void CCustomPlaylistTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    const QList<int> rows = selectedRowList();
    // Kept as weak references, so remembering a selection does not keep a removed clip alive.
    _selectedClips.clear();
    for (int row : rows)
        if (const playout::CPlaylistItemPtr clip = _document.objectAtIndex(row)) _selectedClips.push_back(clip);
    emit selectionSummaryChanged(_document.selectionInfo(rows));
    emit selectedItemsChanged(rows);
    // The edit commands exist only once editCommands has been called.
    if (_editCommands != nullptr) _editCommands->update();
}

// Centres a row by scrolling to one half a view above it and then to one half a view below. In a
// view 540 high with rows of 54, ten fit and n is 5, so row 20 is reached through rows 15 and 25.
// Near the ends both targets are clamped to the table.
void CCustomPlaylistTableView::scrollClipToCenter(int row) {
    // Scrolling during a drag would move the rows away from under the pointer.
    if (_isDragging) return;
    const int count = _model->rowCount();
    if (count == 0 || row < 0) return;
    // At least 1, as it is divided by next.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int n = (viewport()->height() / rowHeight) / 2;
    scrollTo(_model->index(std::max(0, row - n), 0));
    scrollTo(_model->index(std::min(row + n, count - 1), 0));
    reloadData();
}

// ---------------------------------------------------------------- painting

void CCustomPlaylistTableView::paintEvent(QPaintEvent* event) {
    const int count = _model->rowCount();
    // rowAt gives -1 where there is no row: an empty table then starts at 0 and stops at once, and
    // a table shorter than the view ends at its last row.
    const int first = std::max(0, rowAt(0)), last = rowAt(viewport()->height() - 1) < 0 ? count - 1
                                                                                        : rowAt(viewport()->height() - 1);
    const bool paused = _document.getIsPaused();
    {
        // The tints go under the cells, so they are painted before the base class. The block ends
        // this painter first, because only one may be active on the viewport at a time.
        QPainter p(viewport());
        for (int row = first; row <= last && row < count; ++row) {
            const CPlaylistItemPtr clip = _document.objectAtIndex(row);
            if (clip == nullptr) continue;
            const QRect r(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
            // Offline wins over playing; a clip that is neither gets no tint.
            if (clip->isOffline())
                p.fillRect(r, QColor::fromRgbF(1, 0, 0, 0.8));
            else if (clip->isPlaying())
                p.fillRect(r, paused ? QColor::fromRgbF(1, 0.5, 0, 0.6) : QColor::fromRgbF(0, 1, 0, 0.6));
        }
    }
    QTableView::paintEvent(event);
    // Without thumbnails no state picture is drawn over the cells.
    if (!_document.showThumbnails()) return;
    QPainter p(viewport());
    for (int row = first; row <= last && row < count; ++row) {
        const CPlaylistItemPtr clip = _document.objectAtIndex(row);
        if (clip == nullptr) continue;
        QImage image;
        double opacity = 1.0;
        // One picture at most, in the order offline, playing or paused, locked.
        if (clip->isOffline()) {
            image = playlistArtwork(QStringLiteral("Offline.tif"));
            opacity = 0.9;
        } else if (clip->isPlaying()) {
            image = playlistArtwork(paused ? QStringLiteral("Paused.tif") : QStringLiteral("Playing.tif"));
        } else if (clip->isLocked()) {
            image = playlistArtwork(QStringLiteral("Locked.tif"));
        }
        if (image.isNull()) continue;
        // Centred in the row: a picture 32 high in a row of 54 starts 11 pixels down.
        const int top = rowViewportPosition(row) + (rowHeight(row) - image.height()) / 2;
        p.setOpacity(opacity);
        p.drawImage(QPoint(kStateImageX - horizontalOffset(), top), image);
    }
}

// ---------------------------------------------------------------- keys and mouse

void CCustomPlaylistTableView::removeSelectedRows() {
    const QList<int> rows = selectedRowList();
    // From the last row to the first, so a removal does not shift the rows still to go: of 1 and
    // 3, row 3 goes first.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) _document.removeClipAtIndex(*it);
    reloadData();
}

// A key handled here returns without the base class. While playback is locked, Escape, Space and T
// are swallowed and do nothing; P, the delete keys and the clipboard keys work regardless.
void CCustomPlaylistTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::Cut)) return cut();
    if (event->matches(QKeySequence::Paste)) return paste();
    const bool locked = _document.lockPlayback();
    switch (event->key()) {
    case Qt::Key_Escape:
        if (!locked) {
            _document.systemLog(QStringLiteral("STOPPED because the user typed on the ESC key"));
            _document.stopPlayback();
        }
        return;
    case Qt::Key_Space:
        if (!locked) _document.playButtonPushed();
        return;
    // Jumps to the current clip. With none, the key falls through to the table's own search by
    // typing.
    case Qt::Key_P: {
        const int current = _document.getCurrentItemIndex();
        if (current >= 0 && current < _model->rowCount()) {
            scrollTo(_model->index(current, 0));
            selectRowAlone(current);
            return;
        }
        break;
    }
    case Qt::Key_T:
        if (!locked) {
            // The setting is changed first, so the handler is told the new value.
            _document.setTimeCodeStart(!_document.timeCodeStart());
            _document.timeCodeStartCheckBoxHasChanged(_document.timeCodeStart());
        }
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        removeSelectedRows();
        return;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void CCustomPlaylistTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Cells that can be edited or ticked keep the table's own double click; on any other cell it
    // goes to the document, and outside the cells it does nothing.
    if (index.isValid() && (index.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) != 0) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    if (index.isValid()) _document.doubleClick(index.row());
}

// Prepares the menu for the row at this height, or gives null below the last row. Only y counts,
// so a click to the right of the last column still finds its row.
QMenu* CCustomPlaylistTableView::menuForPoint(const QPoint& viewportPoint) {
    const int row = rowAt(viewportPoint.y());
    if (row < 0) return nullptr;
    // Both notes of the row are made before the items are enabled, and the items act on them
    // later, when one is chosen.
    _menuRow = row;
    _document.setLastClickedRow(row);
    const CPlaylistItemPtr clip = _document.objectAtIndex(row);
    const bool rowItems = _document.rowItemsEnabled();
    _setInOutPointsItem->setEnabled(rowItems && static_cast<bool>(_configureAction));
    _revealItem->setEnabled(rowItems);
    // Asks about the clip itself: it has to exist and not be locked.
    _replaceItem->setEnabled(clip != nullptr && !clip->isLocked());
    return _contextualMenu;
}

void CCustomPlaylistTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForPoint(event->pos())) menu->exec(event->globalPos());
}

// ---------------------------------------------------------------- edit menu

bool CCustomPlaylistTableView::canCopy() const { return !selectedRowList().isEmpty(); }

bool CCustomPlaylistTableView::canPaste() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Looks only for the presence of the playlist format; whether the content can be used shows in
    // pasteRows.
    return data != nullptr && data->hasFormat(playout::pasteboard::kPlaylistItemsDragInfoType);
}

void CCustomPlaylistTableView::copy() {
    const QList<int> rows = selectedRowList();
    if (rows.isEmpty()) return;
    auto* data = new QMimeData;
    _document.copyRows(rows, *data);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void CCustomPlaylistTableView::cut() {
    if (!canCopy()) return;
    // Copied before the removal, while the row numbers still refer to these clips.
    copy();
    removeSelectedRows();
    // The reload can leave the same row numbers selected, now holding the clips that moved up, so
    // the selection is cleared.
    deselectAllRows();
}

void CCustomPlaylistTableView::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The beep covers both an empty clipboard and data the document does not take.
    if (data == nullptr || !_document.pasteRows(*data)) QApplication::beep();
}

// The same as cut, but the clipboard is left as it was.
void CCustomPlaylistTableView::clear() {
    if (!canCopy()) return;
    removeSelectedRows();
    deselectAllRows();
}

// Made at the first call and kept; the commands call back into this view, the last callback
// telling whether pasting is possible.
platform::edit::EditCommands& CCustomPlaylistTableView::editCommands() {
    if (_editCommands == nullptr)
        _editCommands = new platform::edit::EditCommands(*this, {[this] { cut(); }, [this] { copy(); },
                                                                 [this] { paste(); }, [this] { clear(); },
                                                                 [this] { return canPaste(); }});
    return *_editCommands;
}

QList<QAction*> CCustomPlaylistTableView::editMenuActions() { return editCommands().actions(); }

// ---------------------------------------------------------------- drag and drop

void CCustomPlaylistTableView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    QMimeData* data = _model->mimeData(rows);
    if (data == nullptr) return;  // refused (a locked clip)
    auto* drag = new QDrag(this);
    // The drag now owns the data, and Qt deletes the drag itself once it is over.
    drag->setMimeData(data);
    const QImage picture = playlistArtwork(QStringLiteral("Playing.tif"));
    drag->setPixmap(QPixmap::fromImage(picture));
    // Only copying is offered: no file manager may move or delete a clip's file.
    CPlaylistTableModel::beginDragLoop();
    // Blocks in an event loop of its own until the drop, so a drop on this same table arrives
    // inside the call, between the begin and end calls around it.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    CPlaylistTableModel::endDragLoop();
}

void CCustomPlaylistTableView::dragEnterEvent(QDragEnterEvent* event) {
    _isDragging = true;
    // Stored before the base class runs, which can ask the model about the drop and so reach the
    // copy modifier.
    _dragModifiers = event->modifiers();
    QTableView::dragEnterEvent(event);
}

void CCustomPlaylistTableView::dragMoveEvent(QDragMoveEvent* event) {
    // Read again at each move, so Control pressed or released midway through a drag counts.
    _dragModifiers = event->modifiers();
    QTableView::dragMoveEvent(event);
}

void CCustomPlaylistTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    // A drag ends over this table either here or in dropEvent, and both clear the flag; left set,
    // it would keep scrollClipToCenter from working.
    _isDragging = false;
    QTableView::dragLeaveEvent(event);
}

void CCustomPlaylistTableView::dropEvent(QDropEvent* event) {
    // Cleared before the base class carries out the drop, so a scroll asked for during it is not
    // refused.
    _isDragging = false;
    _dragModifiers = event->modifiers();
    QTableView::dropEvent(event);
}
