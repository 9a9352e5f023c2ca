#pragma once
// The rows of a playlist table: one per clip of the document, one column per identifier, each
// value asked of the document (its reads run on the main thread without the playlist lock; its
// edits take it). Drags offer only the copy action; drops are validated by the document and
// carried out once no drag loop of the program runs any more, so that no alert opens inside one.
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "CTimeCodeFormatter.h"

namespace playout {
class CVideoPlaylistDocument;
}

class CPlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit CPlaylistTableModel(playout::CVideoPlaylistDocument& document, QObject* parent = nullptr);

    // The column identifiers, in column order.
    static const QStringList& columnIdentifiers();
    static int columnOf(const QString& identifier) { return static_cast<int>(columnIdentifiers().indexOf(identifier)); }

    // Every row again.
    void reload();

    // Whether the copy modifier (Ctrl) is held; the keyboard's by default.
    void setCopyModifier(std::function<bool()> held) { _copyModifier = std::move(held); }

    // The program's drag loop: drops that arrive while one runs wait for its end.
    static void beginDragLoop();
    static void endDragLoop();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    // The document's row of a drop, -1 for after the last row of another source.
    int dropRow(const QMimeData& data, int row, const QModelIndex& parent) const;
    bool copyModifierHeld() const;

    playout::CVideoPlaylistDocument& _document;
    QPointer<playout::CVideoPlaylistDocument> _alive;
    CTimeCodeFormatter _timeCodeFormatter;
    std::function<bool()> _copyModifier;
};
