/*
 * Presents two lists, per-clip sums and single events, as read-only tables for Qt views. Each
 * model holds its own copy of its list, which is replaced as a whole, and answers each cell by row
 * and column. The display role gives formatted text, while the sort role gives the raw value
 * behind it, so a proxy can order durations and dates correctly.
 */
#include "LogAnalyzerModels.h"

namespace tools {

void LogEventSummaryModel::setSummaries(QList<LogEventSummary> summaries)
{
    // The new list must be put in between the two reset calls: attached views and proxies then
    // drop their old indexes, selection included, and read everything again.
    beginResetModel();
    _summaries = std::move(summaries);
    endResetModel();
}

int LogEventSummaryModel::rowCount(const QModelIndex& parent) const
{
    // A table has rows only under the invalid root index; a valid parent is a cell, and cells have
    // no children.
    return parent.isValid() ? 0 : static_cast<int>(_summaries.size());
}

int LogEventSummaryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LogEventSummaryModel::data(const QModelIndex& index, int role) const
{
    // Other roles get an empty value, which leaves fonts, alignment and the like to the view's
    // defaults. The row check comes before the list is indexed.
    if (!index.isValid() || index.row() >= _summaries.size() || (role != Qt::DisplayRole && role != kLogSortRole))
        return QVariant();
    const LogEventSummary& summary = _summaries[index.row()];
    const bool sorting = role == kLogSortRole;
    switch (index.column()) {
    case kClipName:
        return summary.clipName;
    case kPassageFrequency:
        return summary.passageFrequency;
    case kTotalDuration:
        // Text sorts by characters, so the raw value is handed out for sorting. Clip name and
        // count are the same for both roles.
        return sorting ? QVariant(summary.totalDuration) : QVariant(summary.totalDurationString());
    case kFirstDiff:
        return sorting ? QVariant(summary.firstDiff) : QVariant(summary.firstDiffString());
    case kLastDiff:
        return sorting ? QVariant(summary.lastDiff) : QVariant(summary.lastDiffString());
    default:
        return QVariant();
    }
}

QVariant LogEventSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles are left to Qt's own handling.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kClipName: return tr("Clip Name");
    case kPassageFrequency: return tr("Count");
    case kTotalDuration: return tr("Total Duration");
    case kFirstDiff: return tr("First Diff");
    case kLastDiff: return tr("Last Diff");
    default: return QVariant();
    }
}

void LogEventModel::setEvents(QList<LogEvent> events)
{
    // Same rule as for the sums: a full reset, so no index into the old list stays in use.
    beginResetModel();
    _events = std::move(events);
    endResetModel();
}

int LogEventModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_events.size());
}

int LogEventModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LogEventModel::data(const QModelIndex& index, int role) const
{
    // Rejects stale or foreign positions before _events is read.
    if (!index.isValid() || index.row() >= _events.size() || (role != Qt::DisplayRole && role != kLogSortRole))
        return QVariant();
    const LogEvent& event = _events[index.row()];
    const bool sorting = role == kLogSortRole;
    // Only the date and the duration differ between the two roles; the other columns are text
    // either way.
    switch (index.column()) {
    case kClipName:
        return event.clipName;
    case kStartDate:
        return sorting ? QVariant(event.startDate) : QVariant(event.startDateString());
    case kDuration:
        return sorting ? QVariant(event.duration) : QVariant(event.durationString());
    case kPlaylistName:
        return event.playlistName;
    case kAction:
        return event.action;
    default:
        return QVariant();
    }
}

QVariant LogEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the column titles are given here, matched to the Column values rather than to fixed
    // numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kClipName: return tr("Clip Name");
    case kStartDate: return tr("Date on air");
    case kDuration: return tr("Duration");
    case kPlaylistName: return tr("Playlist Name");
    case kAction: return tr("Action");
    default: return QVariant();
    }
}

} // namespace tools
