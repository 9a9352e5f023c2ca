/*
 * Declares the Qt table models and the role by which their raw values are read. A list is handed
 * in whole, and the base class's virtual methods serve it to a view or proxy from then on.
 */
#pragma once
// The analyzer window's two tables: the per-clip sums and the events of the selected clip.
#include "LogEvent.h"

#include <QAbstractTableModel>
#include <QList>

namespace tools {

// Sorting reads Qt::UserRole: numbers and dates as themselves, not as their texts.
inline constexpr int kLogSortRole = Qt::UserRole;

class LogEventSummaryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The order is the column order on screen. kColumnCount must stay last, as columnCount()
    // returns it.
    enum Column { kClipName, kPassageFrequency, kTotalDuration, kFirstDiff, kLastDiff, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void setSummaries(QList<LogEventSummary> summaries);
    // Rows are in the order they were set. A row number from a sorting or filtering proxy must be
    // mapped to the source before it is used here.
    const QList<LogEventSummary>& summaries() const { return _summaries; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<LogEventSummary> _summaries;
};

class LogEventModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // New columns go before kColumnCount and need a case in both data() and headerData().
    enum Column { kClipName, kStartDate, kDuration, kPlaylistName, kAction, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;
    void setEvents(QList<LogEvent> events);
    // A reference to the model's own list, whose contents change with the next setEvents().
    const QList<LogEvent>& events() const { return _events; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<LogEvent> _events;
};

} // namespace tools
