#pragma once
// One kept line of an as-run log, and one row of the per-clip table built from them.
#include <QDateTime>
#include <QString>

namespace tools {

// The products whose as-run logs the analyzer reads.
enum LogProductType : int { kProductVideo = 0, kProductStudio = 1, kProductNode = 2 };

struct LogEvent {
    QDateTime startDate;  // local time
    QDateTime endDate;    // the next kept line's start; null until set
    QString playlistName;
    QString clipName;
    QString action;
    double duration = 0;  // seconds; -1 for the last event of its product
    int productType = kProductVideo;

    // "%Y-%m-%d %H:%M:%S %z" of the start, e.g. "2024-05-06 14:03:22 +0200".
    QString startDateString() const;
    // "HH:MM:SS" ("unknown value" for -1); a day or more shows its full hours.
    QString durationString() const;

    bool operator==(const LogEvent&) const = default;
};

struct LogEventSummary {
    QString clipName;
    int passageFrequency = 0;
    double totalDuration = 0;  // the sum of the known (non-negative) durations
    QDateTime firstDiff;       // the clip's first start event
    QDateTime lastDiff;        // the latest start among its events
    int productType = -1;

    QString totalDurationString() const;  // "  HH:MM:SS", hours unwrapped
    QString firstDiffString() const;      // "%Y-%m-%d %H:%M:%S %z", empty when none
    QString lastDiffString() const;

    bool operator==(const LogEventSummary&) const = default;
};

// "%Y-%m-%d %H:%M:%S %z" of a local date; empty for a null date.
QString calendarDateText(const QDateTime& date);

} // namespace tools
