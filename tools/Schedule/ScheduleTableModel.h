#pragma once
// The schedule table's data source: one line per row of the editor, a column per shown property
// (named by the property, as the table's columns are), the row drags and the drops from the file
// manager. Both tables of the window (the schedule and the drawer's) show it.
#include "ScheduleEditor.h"
#include "ScheduleRefresh.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPainter>

namespace tools {

// The drag types of the editor's own rows (the program's identifier keeps them apart from the
// playout program's clip drags).
inline const QString kRowDragInfoType = QStringLiteral("com.plenwickmedia.CorvaneTools.RowDragInfoType");
inline const QString kPlaylistItemsDragInfoType =
    QStringLiteral("com.plenwickmedia.CorvaneTools.PlaylistItemsDragInfoType");
inline const QString kFileNamesType = QStringLiteral("text/uri-list");

class ScheduleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns' property names.
    static const QStringList& columnIdentifiers();
    static int column(const QString& identifier) { return static_cast<int>(columnIdentifiers().indexOf(identifier)); }

    explicit ScheduleTableModel(ScheduleEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The loop and timed boxes set the row's flags.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // A drag starts at the first index's row; a timed or missing row is refused with the alert.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // The rows as a drag and the clipboard carry them: their numbers, their settings and their
    // playlist files.
    QMimeData* copyRows(const QList<int>& rows) const;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The image of a status name ("playlistOK", "missingPlaylist", ...).
    static QIcon statusImage(const QString& name);

private:
    ScheduleEditor& mEditor;
    std::vector<ShownFigures> mFigures; // of the editor's rows, made again whenever they change
};

// The table's crosshair: gray lines 0.5 wide through `mouse`, across `area`, without antialiasing.
void drawCrosshair(QPainter& painter, const QRect& area, const QPoint& mouse);

}  // namespace tools
