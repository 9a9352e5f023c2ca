#pragma once
// The schedule editor's refresh: every row's duration and status from its playlist, the start of
// every untimed row from the row before it, and each row's offset to the row before. It works on
// a copy of the rows (a worker's snapshot) and gives the rows back for the main thread to install.
#include "CPlaylistDatabase.h"
#include "PlaylistInfo.h"

#include <atomic>
#include <functional>
#include <vector>

namespace tools {

struct ScheduleRefreshContext {
    PlaylistDurationSource* durations = nullptr;
    bool purge = false;
    // Now, seconds since the epoch (the wall clock when empty); taken at whole seconds.
    std::function<double()> now;
    // Whether a playlist file exists (the file system's answer when empty).
    std::function<bool(const QString&)> fileExists;
    // Cleared by Cancel: the refresh stops after the row at which it finds it cleared.
    const std::atomic<bool>* continueThread = nullptr;
    // Rows done, for the progress display.
    std::atomic<int>* rowsDone = nullptr;
};

std::vector<PlaylistInfo> refreshSchedule(std::vector<PlaylistInfo> rows, const ScheduleRefreshContext& context);

// The duration of an audio layout that ends the schedule without looping: the clips' sum, the
// last clip counting the smaller of its media left after the in-point and its duration plus a
// tenth of its fade-out. None when the layout has no clips or cannot be read.
std::optional<double> lastAudioLayoutDuration(const QString& path);

// The sum of the rows' durations.
double computeTotalTime(const std::vector<PlaylistInfo>& rows);

// What the editor shows of a row. One rule for every figure: a moment is shown at its second, 0.4 s
// late and rounded down (as durations are), and a duration or an offset is the difference of the
// moments shown, so that start plus duration is the end shown, an untimed row starts at the end
// shown above it, and the total is the sum of the durations shown. The rows keep their values.
struct ShownFigures {
    std::optional<double> start, end;  // whole seconds since the epoch; none before a refresh
    double duration = 0;               // whole seconds
    double offset = 0;                 // the end shown above minus the start shown, whole seconds
};
double shownSecond(double seconds);
std::vector<ShownFigures> shownFigures(const std::vector<PlaylistInfo>& rows);
// The sum of the durations shown.
double shownTotalTime(const std::vector<ShownFigures>& figures);

}  // namespace tools
