/*
 * Serves the editor's rows to Qt's item views and turns clicks, drags and drops back into editor
 * calls. Cell contents are read from the editor at each request, while starts, ends, durations and
 * offsets come from figures computed for the whole list at once and held until the editor reports
 * a change. Edits go to the editor, and the views learn of them through a model reset. Row drags
 * depend on the shared gMoveRow, which is set when a drag begins, consulted while it hovers and
 * cleared when its drop is handled.
 */
#include "ScheduleTableModel.h"

#include "Formatters/CTimeFormatter.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QUrl>

#include <cmath>

namespace tools {

// The order here is the column order on screen. The titles in headerData follow it by position, so
// a column added or moved here needs the same change there. Elsewhere columns are found by name.
const QStringList& ScheduleTableModel::columnIdentifiers()
{
    static const QStringList identifiers = {QStringLiteral("statusIcon"),     QStringLiteral("filename"),
                                            QStringLiteral("startDateTime"),  QStringLiteral("durationString"),
                                            QStringLiteral("endDateTime"),    QStringLiteral("offsetString"),
                                            QStringLiteral("loop"),           QStringLiteral("timed")};
    return identifiers;
}

ScheduleTableModel::ScheduleTableModel(ScheduleEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), mEditor(editor), mFigures(shownFigures(editor.playlistInfoArray()))
{
    // The figures are made again for the whole list, not for one row, because a row's offset
    // depends on the row above it. They are replaced between the begin and end of the reset, so
    // views that read again at its end get rows and figures that match.
    connect(&editor, &ScheduleEditor::rowsChanged, this, [this] {
        beginResetModel();
        mFigures = shownFigures(mEditor.playlistInfoArray());
        endResetModel();
    });
}

int ScheduleTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, which tells the views that this is a flat table and not a
    // tree.
    return parent.isValid() ? 0 : static_cast<int>(mEditor.playlistInfoArray().size());
}

int ScheduleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers().size());
}

QIcon ScheduleTableModel::statusImage(const QString& name)
{
    // Drawn, not loaded: a disc in the status's colour ("empty" draws nothing).
    static const QHash<QString, QColor> colors = {{QStringLiteral("playlistOK"), QColor(60, 170, 60)},
                                                  {QStringLiteral("missingPlaylist"), QColor(210, 40, 40)},
                                                  {QStringLiteral("missingClip"), QColor(230, 150, 20)},
                                                  {QStringLiteral("clipCut"), QColor(60, 110, 210)},
                                                  {QStringLiteral("unreadablePlaylist"), QColor(210, 40, 40)}};
    QPixmap pixmap(12, 12);
    // The pixmap starts out transparent, so a name without a colour gives an empty icon of the
    // same size and the column keeps its width. The disc takes 10 of the 12 pixels and leaves a
    // clear edge of one.
    pixmap.fill(Qt::transparent);
    if (colors.contains(name)) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colors.value(name));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(1, 1, 10, 10);
    }
    return QIcon(pixmap);
}

namespace {

// No value gives an empty cell. The floor rounds towards the earlier second even before the epoch,
// where a plain cast would round -0.5 up to 0 instead of down to -1.
QString dateText(std::optional<double> seconds)
{
    if (!seconds) return {};
    return localDateTimeText(static_cast<std::time_t>(std::floor(*seconds)));
}

}  // namespace

QVariant ScheduleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    PlaylistInfo info = mEditor.playlistInfoArray()[static_cast<std::size_t>(index.row())];
    const QString& id = columnIdentifiers()[index.column()];
    if (id == QStringLiteral("statusIcon")) {
        if (role == Qt::DecorationRole) return statusImage(info.statusIcon());
        if (role == Qt::ToolTipRole) return info.problem().isEmpty() ? info.statusIcon() : info.problem();
        return {};
    }
    if (id == QStringLiteral("loop") || id == QStringLiteral("timed")) {
        if (role == Qt::CheckStateRole)
            return (id == QStringLiteral("loop") ? info.loop() : info.timed()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (id == QStringLiteral("filename")) {
        if (role == Qt::DisplayRole) return info.filename();
        if (role == Qt::ForegroundRole)
            return info.status() == PlaylistInfo::StatusUnreadablePlaylist ? QColor(Qt::red) : info.attributedFilename().color;
        if (role == Qt::ToolTipRole)
            return info.problem().isEmpty() ? info.path() : info.path() + QLatin1Char('\n') + info.problem();
        return {};
    }
    // The editor's rows can be longer than the held figures until the reset has run. Such a row is
    // worked out alone, which avoids reading past the end of mFigures.
    const ShownFigures shown = static_cast<std::size_t>(index.row()) < mFigures.size()
                                   ? mFigures[static_cast<std::size_t>(index.row())]
                                   : shownFigures({info}).front();
    if (id == QStringLiteral("offsetString")) {
        // The first row has no row above it to be measured against, so its offset is given as
        // zero.
        const ColoredText text = offsetText(index.row() == 0 ? 0.0 : shown.offset, info.previousLooped());
        if (role == Qt::DisplayRole) return text.text;
        if (role == Qt::ForegroundRole) return text.color;
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    if (id == QStringLiteral("startDateTime")) return dateText(shown.start);
    if (id == QStringLiteral("endDateTime")) return dateText(shown.end);
    if (id == QStringLiteral("durationString")) return durationText(shown.duration);
    return {};
}

bool ScheduleTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Changes are refused while the editor is busy, and only the check state role can be set. No
    // dataChanged is emitted here: the reset on rowsChanged is what makes the views read again.
    if (!index.isValid() || role != Qt::CheckStateRole || mEditor.busy()) return false;
    const QString& id = columnIdentifiers()[index.column()];
    const bool on = value.toInt() == Qt::Checked;
    if (id == QStringLiteral("loop"))
        mEditor.setLoop({index.row()}, on);
    else if (id == QStringLiteral("timed"))
        mEditor.setTimed({index.row()}, on);
    else
        return false;
    return true;
}

QVariant ScheduleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList titles = {QString(),  QStringLiteral("Playlist"), QStringLiteral("Start"),
                                       QStringLiteral("Duration"), QStringLiteral("End"), QStringLiteral("Offset"),
                                       QStringLiteral("Loop"), QStringLiteral("Timed")};
    // value() gives an empty title for a section outside the list, where indexing would fail.
    return titles.value(section);
}

Qt::ItemFlags ScheduleTableModel::flags(const QModelIndex& index) const
{
    // Only the space outside the rows accepts drops. Rows lack the drop flag, so the view offers
    // the gaps between them as targets and not the rows themselves.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const QString& id = columnIdentifiers()[index.column()];
    if (id == QStringLiteral("loop") || id == QStringLiteral("timed")) f |= Qt::ItemIsUserCheckable;
    return f;
}

QStringList ScheduleTableModel::mimeTypes() const
{
    return {kRowDragInfoType, kPlaylistItemsDragInfoType, kFileNamesType};
}

QMimeData* ScheduleTableModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty()) return nullptr;
    if (!mEditor.canDragRow(indexes.first().row())) return nullptr;
    QList<int> rows;
    // The view passes one index per cell, so two fully selected rows arrive as sixteen indexes and
    // are reduced to two row numbers.
    for (const QModelIndex& index : indexes)
        if (!rows.contains(index.row())) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QMimeData* mime = copyRows(rows);
    // Only a drag of a single row is remembered as a move; -1 marks the others, and dropMimeData
    // then refuses them.
    gMoveRow = rows.size() == 1 ? rows.first() : -1;
    return mime;
}

// Rows outside the table are skipped. Rows 2 and 5 give the row text "2\n5\n", which draggedRows
// reads back. The caller owns the returned object until it hands it to a drag or the clipboard.
QMimeData* ScheduleTableModel::copyRows(const QList<int>& rows) const
{
    QByteArray rowBytes;
    QVariantList settings;
    QList<QUrl> urls;
    for (int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        const PlaylistInfo& info = mEditor.playlistInfoArray()[static_cast<std::size_t>(row)];
        rowBytes += QByteArray::number(row) + '\n';
        settings.append(info.settingsDictionary());
        urls.append(QUrl::fromLocalFile(info.path()));
    }
    auto* mime = new QMimeData;
    mime->setData(kRowDragInfoType, rowBytes);
    QByteArray settingsBytes;
    {
        QDataStream out(&settingsBytes, QIODevice::WriteOnly);
        out << settings;
    }
    mime->setData(kPlaylistItemsDragInfoType, settingsBytes);
    mime->setUrls(urls);
    return mime;
}

namespace {

QList<int> draggedRows(const QMimeData* data)
{
    QList<int> rows;
    // Each number ends with a newline, so the split leaves an empty last piece, which would
    // otherwise be read as row 0.
    for (const QByteArray& line : data->data(kRowDragInfoType).split('\n'))
        if (!line.isEmpty()) rows.append(line.toInt());
    return rows;
}

QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

bool ScheduleTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                         const QModelIndex& parent) const
{
    if (!data || mEditor.busy()) return false;
    // The row format is tested first because a row drag also carries file URLs and would otherwise
    // be taken for files from outside.
    if (data->hasFormat(kRowDragInfoType)) {
        // Only between rows, and not onto the dragged row itself.
        if (parent.isValid()) return false;
        return !(gMoveRow >= 0 && row == gMoveRow);
    }
    const QStringList paths = droppedPaths(data);
    // One schedulable file among those dropped is enough to accept the drop; an empty list is
    // refused.
    return std::any_of(paths.begin(), paths.end(), isSchedulablePlaylist);
}

bool ScheduleTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    // The same test as during hovering is run again, since the editor may have become busy in
    // between. A refusal also forgets the dragged row.
    if (!canDropMimeData(data, action, row, column, parent)) {
        gMoveRow = -1;
        return false;
    }
    if (data->hasFormat(kRowDragInfoType)) {
        const QList<int> rows = draggedRows(data);
        // The row is saved before the shared value is cleared, so no later drop can reuse it,
        // whichever way this one ends.
        const int from = gMoveRow;
        gMoveRow = -1;
        // A drag of several rows is refused.
        if (rows.size() != 1 || from != rows.first()) return false;
        // A row of -1 means the drop fell outside the rows, and the dragged row then goes to the
        // end. With four rows the target becomes 4.
        mEditor.moveRow(from, row < 0 ? rowCount() : row, action == Qt::CopyAction);
        // The move is done here; the view must not remove the source row itself.
        return false;
    }
    return mEditor.insertDroppedPaths(droppedPaths(data), row);
}

// The painter's state is saved and restored, so the caller's pen and antialiasing setting survive
// the call.
void drawCrosshair(QPainter& painter, const QRect& area, const QPoint& mouse)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(Qt::gray));
    pen.setWidthF(0.5);
    painter.setPen(pen);
    painter.drawLine(QPointF(area.left(), mouse.y()), QPointF(area.right(), mouse.y()));
    painter.drawLine(QPointF(mouse.x(), area.top()), QPointF(mouse.x(), area.bottom()));
    painter.restore();
}

}  // namespace tools
