/*
 * Works out each row's duration, status, start and offset, and rounds these figures for display.
 * The refresh goes down the rows once, and each row builds on the end of the row above, so the
 * order of the pass matters. It works on its own copy of the rows and returns it, while progress
 * and cancelling go through the atomics in the context. The display functions round starts and
 * ends first and derive the other figures from them, so that what is shown adds up.
 */
#include "ScheduleRefresh.h"

#include "platform/plist/QtValue.h"
#include "platform/plist/Value.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace tools {

std::optional<double> lastAudioLayoutDuration(const QString& path)
{
    QVariant root;
    try {
        root = platform::plist::toQVariant(platform::plist::readFile(path.toStdString()));
    } catch (const std::exception&) {
        // With no value the caller falls back to the duration source; an empty clip list does the
        // same.
        return std::nullopt;
    }
    const QVariantList clips = root.toMap().value(QStringLiteral("clips")).toList();
    if (clips.isEmpty()) return std::nullopt;
    double sum = 0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const QVariantMap clip = clips[i].toMap();
        const double duration = clip.value(QStringLiteral("durationInSeconds")).toDouble();
        if (i + 1 < clips.size()) {
            sum += duration;
        } else {
            // The last clip also plays its fade-out, held in tenths of a second, but not past the
            // end of its media. With duration 20, fade 25, media 30 and in point 8, the fade would
            // end at 22.5 and the media at 22, so 22 is added.
            const double media = clip.value(QStringLiteral("mediaDurationInSeconds")).toDouble() -
                                 clip.value(QStringLiteral("inPointInSeconds")).toDouble();
            const double faded = duration + clip.value(QStringLiteral("fadeOutDuration")).toDouble() / 10.0;
            sum += std::min(media, faded);
        }
    }
    return sum;
}

std::vector<PlaylistInfo> refreshSchedule(std::vector<PlaylistInfo> rows, const ScheduleRefreshContext& context)
{
    const auto exists = [&](const QString& path) {
        return context.fileExists ? context.fileExists(path) : QFileInfo(path).isFile();
    };
    const auto now = [&]() {
        const double t = context.now ? context.now() : static_cast<double>(QDateTime::currentSecsSinceEpoch());
        return std::floor(t);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PlaylistInfo& row = rows[i];
        if (context.purge && context.durations) context.durations->purgeDatabase();
        const bool isAudioLayout = QFileInfo(row.path()).suffix() == QStringLiteral("apls");
        std::optional<double> duration;
        int32_t missing = 0;
        // Only a final row that does not loop is measured by its last clip's fade; elsewhere, or
        // when that gives nothing, the duration source decides.
        if (i + 1 == rows.size() && !row.loop() && isAudioLayout) duration = lastAudioLayoutDuration(row.path());
        if (!duration) {
            bool looping = false;
            duration = context.durations ? context.durations->playlistDuration(row.path(), &looping, &missing) : 0.0;
        }
        // An audio layout is therefore not marked as having missing clips, whatever the source
        // counted.
        if (isAudioLayout) missing = 0;
        const QString problem = context.durations ? context.durations->playlistProblem(row.path()) : QString();
        row.setDuration(*duration);
        row.setProblem(problem);
        // The first match wins: an absent file is shown as missing even when the source also
        // reports a problem for it.
        row.setStatus(!exists(row.path()) ? PlaylistInfo::StatusMissingPlaylist
                      : !problem.isEmpty() ? PlaylistInfo::StatusUnreadablePlaylist
                      : missing > 0       ? PlaylistInfo::StatusMissingClips
                                          : PlaylistInfo::StatusOK);
        if (i == 0) {
            // The first row has no row above to follow, so it must be timed; the rows below take
            // their starts from it.
            if (!row.timed() || !row.startDateTime()) {
                row.setTimed(true);
                row.setStartDateTime(now());
            }
            row.setOffset(0);
            row.setPreviousLooped(false);
        } else {
            const PlaylistInfo& previous = rows[i - 1];
            const double previousEnd = previous.endDateTime().value_or(0.0);
            if (!row.timed() || !row.startDateTime()) row.setStartDateTime(previousEnd);
            // Positive means the row above runs past this start, negative means a gap. An end of
            // 1000.7 gives 10 for a start of 990 and -4 for 1005.5; an untimed row gets 0.
            row.setOffset(std::trunc(previousEnd - *row.startDateTime()));
            row.setPreviousLooped(previous.loop());
        }
        if (context.rowsDone) context.rowsDone->store(static_cast<int>(i + 1), std::memory_order_relaxed);
        // Tested after the row is complete, so a cancelled refresh returns finished rows followed
        // by rows with their earlier figures.
        if (context.continueThread && !context.continueThread->load(std::memory_order_relaxed)) break;
    }
    return rows;
}

// Rounds up only from about six tenths: 10.5 shows as 10, 10.7 as 11.
double shownSecond(double seconds) { return std::floor(seconds + 0.4); }

std::vector<ShownFigures> shownFigures(const std::vector<PlaylistInfo>& rows)
{
    std::vector<ShownFigures> figures;
    figures.reserve(rows.size());
    for (const PlaylistInfo& row : rows) {
        ShownFigures shown;
        if (row.startDateTime()) {
            shown.start = shownSecond(*row.startDateTime());
            shown.end = shownSecond(*row.startDateTime() + row.duration());
            // Taken from the rounded ends so the columns agree: start 10.5 and duration 5.3 show
            // as 10 to 16, hence 6, though 5.3 alone would show as 5.
            shown.duration = *shown.end - *shown.start;
        } else {
            shown.duration = shownSecond(row.duration());
        }
        if (!figures.empty() && figures.back().end && shown.start) shown.offset = *figures.back().end - *shown.start;
        figures.push_back(shown);
    }
    return figures;
}

// Adds the durations as shown, so the total matches the column. Three rows of 5.3 without starts
// give 15 here and 15.9 in computeTotalTime.
double shownTotalTime(const std::vector<ShownFigures>& figures)
{
    double total = 0;
    for (const ShownFigures& shown : figures) total += shown.duration;
    return total;
}

double computeTotalTime(const std::vector<PlaylistInfo>& rows)
{
    double total = 0;
    for (const PlaylistInfo& row : rows) total += row.duration();
    return total;
}

}  // namespace tools
