/*
 * Adapts a playlist document to Qt's table interface without keeping any row data: reads and edits
 * are translated by column identifier and passed to the document, with times converted to and from
 * timecode text on the way. A drag is written by the document as pasteboard data. A drop is
 * checked first, then packed into a closure that runs later, either when the last drag loop ends
 * or from the event queue. The drag loop count and the waiting drops are shared by all models of
 * the program.
 */
#include "CPlaylistTableModel.h"

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <vector>

#include "CVideoPlaylistDocument.h"
#include "PlaylistPasteboard.h"

using playout::CVideoPlaylistDocument;

namespace {

// A count rather than a flag, so that nested loops hold drops back until the outermost one ends.
int gDragLoops = 0;
std::vector<std::function<void()>>& pendingDrops() {
    static std::vector<std::function<void()>> drops;
    return drops;
}

}  // namespace

// The document is held twice: the reference is used for calls, while the guarded pointer turns
// null when the document is destroyed. Methods that reach the document from a view test the
// pointer first.
CPlaylistTableModel::CPlaylistTableModel(CVideoPlaylistDocument& document, QObject* parent)
    : QAbstractTableModel(parent), _document(document), _alive(&document) {
    _timeCodeFormatter.setFramesPerSecond(document.getFramesPerSecond());
}

const QStringList& CPlaylistTableModel::columnIdentifiers() {
    static const QStringList ids = {QStringLiteral("Thumbnail"),   QStringLiteral("Status"),
                                    QStringLiteral("Filename"),    QStringLiteral("AutoStartTC"),
                                    QStringLiteral("StartTime"),   QStringLiteral("Logo"),
                                    QStringLiteral("LogoFilename")};
    return ids;
}

void CPlaylistTableModel::reload() {
    beginResetModel();
    // The frame rate is read again inside the reset, so that views asking for their cells
    // afterwards get timecodes at the current rate.
    _timeCodeFormatter.setFramesPerSecond(_document.getFramesPerSecond());
    endResetModel();
}

void CPlaylistTableModel::beginDragLoop() { ++gDragLoops; }

// Each call must match an earlier beginDragLoop. With two loops open, the first call leaves the
// count at 1 and returns; the second runs the waiting drops in the order they arrived.
void CPlaylistTableModel::endDragLoop() {
    if (--gDragLoops > 0) return;
    std::vector<std::function<void()>> drops;
    // The list is emptied before any drop runs, so a drop that leads to another being queued adds
    // to a fresh list and not to the one being iterated.
    drops.swap(pendingDrops());
    for (const std::function<void()>& drop : drops) drop();
}

int CPlaylistTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, because the table is flat; a destroyed document counts as
    // empty.
    return parent.isValid() || _alive == nullptr ? 0 : _document.numberOfRowsInTableView();
}

int CPlaylistTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers().size());
}

QVariant CPlaylistTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || _alive == nullptr) return {};
    const QString& id = columnIdentifiers().at(index.column());
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QVariant value = _document.objectValueForTableColumn(id, row);
        // The document gives times as values, which become text here; an invalid value leaves the
        // cell blank.
        if (id == QLatin1String("AutoStartTC") || id == QLatin1String("StartTime"))
            return value.isValid() ? _timeCodeFormatter.stringForObjectValue(value) : QVariant();
        if (id == QLatin1String("Filename") || id == QLatin1String("LogoFilename")) return value;
        return {};
    }
    case Qt::DecorationRole:
        if (id == QLatin1String("Thumbnail") || id == QLatin1String("Status")) {
            const QVariant value = _document.objectValueForTableColumn(id, row);
            return value.canConvert<QImage>() && !value.value<QImage>().isNull() ? value : QVariant();
        }
        return {};
    case Qt::CheckStateRole:
        if (id == QLatin1String("Logo"))
            return _document.objectValueForTableColumn(id, row).toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (id == QLatin1String("AutoStartTC") || id == QLatin1String("StartTime") || id == QLatin1String("Logo"))
            return int(Qt::AlignCenter);
        return {};
    case Qt::ToolTipRole: {
        const QString tip = _document.toolTipForRow(row);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default:
        return {};
    }
}

bool CPlaylistTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || _alive == nullptr) return false;
    const QString& id = columnIdentifiers().at(index.column());
    if (id == QLatin1String("AutoStartTC") && role == Qt::EditRole) {
        QVariant seconds;
        // Text that does not parse as a timecode is refused before the document is touched, so the
        // old start time stays.
        if (!_timeCodeFormatter.getObjectValue(&seconds, value.toString(), nullptr)) return false;
        _document.setObjectValueForTableColumn(seconds, id, index.row());
    } else if (id == QLatin1String("Logo") && role == Qt::CheckStateRole) {
        _document.setObjectValueForTableColumn(value.toInt() == Qt::Checked, id, index.row());
    } else if (id == QLatin1String("LogoFilename") && role == Qt::EditRole) {
        _document.setObjectValueForTableColumn(value.toString(), id, index.row());
    } else {
        return false;
    }
    // The whole table is announced as changed, not just the edited cell, so views also refresh
    // values in other rows.
    emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
    return true;
}

QVariant CPlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList titles = {QString(),          QString(),          QStringLiteral("Clip"),
                                       QStringLiteral("Start TC"), QStringLiteral("Start Time"),
                                       QStringLiteral("Logo"),     QStringLiteral("Logo File")};
    return titles.value(section);
}

Qt::ItemFlags CPlaylistTableModel::flags(const QModelIndex& index) const {
    // The area outside the rows has no index, yet must accept drops for clips to be added below
    // the last row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const QString& id = columnIdentifiers().at(index.column());
    if (id == QLatin1String("AutoStartTC") || id == QLatin1String("LogoFilename")) f |= Qt::ItemIsEditable;
    if (id == QLatin1String("Logo")) f |= Qt::ItemIsUserCheckable;
    return f;
}

QStringList CPlaylistTableModel::mimeTypes() const {
    return {playout::pasteboard::kRowDragInfoType, playout::pasteboard::kPlaylistItemsDragInfoType,
            playout::pasteboard::kFileNamesType};
}

QMimeData* CPlaylistTableModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    // The view passes one index per selected cell, so a row turns up once for each of its columns.
    // Cells from rows 4, 2 and 2 become the list 2, 4.
    for (const QModelIndex& i : indexes)
        if (i.isValid() && !rows.contains(i.row())) rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() || _alive == nullptr) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    if (!_document.writeRowsToPasteboard(rows, *mime)) return nullptr;
    // Ownership passes to the caller; until here the smart pointer frees the data if the document
    // declines to write.
    return mime.release();
}

bool CPlaylistTableModel::copyModifierHeld() const {
    if (_copyModifier) return _copyModifier();
    return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
}

// Qt gives a valid parent for a drop on a row, a row number for one between rows, and neither for
// empty space. With 5 rows, files dropped on empty space yield 5, as do the document's own clips,
// while clips from another document yield -1.
int CPlaylistTableModel::dropRow(const QMimeData& data, int row, const QModelIndex& parent) const {
    if (parent.isValid()) return parent.row();
    if (row >= 0) return row;
    // Below the last row: after it. Clips of another document given so are appended as they are.
    const bool ownRows = data.hasFormat(playout::pasteboard::kPlaylistItemsDragInfoType) &&
                         CVideoPlaylistDocument::currentDraggingSource == &_document;
    const bool files = !data.hasFormat(playout::pasteboard::kPlaylistItemsDragInfoType);
    return ownRows || files ? rowCount() : -1;
}

bool CPlaylistTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                          const QModelIndex& parent) const {
    if (data == nullptr || _alive == nullptr) return false;
    // Whether the parent is valid tells the document if the drop is on a row or between rows,
    // which the row number alone cannot show.
    return _document.validateDrop(*data, dropRow(*data, row, parent), parent.isValid(), copyModifierHeld()) !=
           Qt::IgnoreAction;
}

bool CPlaylistTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // The drop runs after this call has returned, when the caller's data may be gone, so every
    // format is copied. The target row and the copy key are settled now for the same reason: the
    // key may be released before the drop runs.
    auto copy = std::make_shared<QMimeData>();
    for (const QString& format : data->formats()) copy->setData(format, data->data(format));
    const int at = dropRow(*data, row, parent);
    const bool copyOnly = copyModifierHeld();
    // A waiting drop can outlive the document, in which case it does nothing.
    QPointer<CVideoPlaylistDocument> document = _alive;
    auto drop = [document, copy, at, copyOnly] {
        if (document != nullptr) document->acceptDrop(*copy, at, copyOnly);
    };
    if (gDragLoops > 0)
        pendingDrops().push_back(drop);
    else
        QMetaObject::invokeMethod(this, drop, Qt::QueuedConnection);
    // True means that the drop was accepted; the document has not changed yet.
    return true;
}
