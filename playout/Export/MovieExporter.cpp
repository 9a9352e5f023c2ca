/*
 * Exports a movie on a thread of its own while the main thread keeps the visible state. Clips come
 * either from prepare and addMovie, then saveMovieToFile, or all at once through
 * saveCompositeMovieToFile; both end in startThread. The export thread puts reports into _pending
 * and wakes the main thread through an eventfd, where applyPendingReports applies them in order. A
 * progress report makes the export thread wait until it has been applied, and the end report is
 * what clears _exporting and allows the next export.
 */
#include "MovieExporter.h"

#include "AbandonedExports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSocketNotifier>

#include "CompositeMovie.h"
#include "platform/alerts/Alert.h"
#include "platform/movie/MovieErrors.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace playout {

namespace pm = platform::movie;

MovieExporter* gMovieExporter = nullptr;

namespace {

// How much the progress must have grown before the next report crosses to the main thread.
constexpr double kReportStep = 0.01;

// NaN and values far below zero become 0, values far above the largest integer; exporterSegment
// then clamps to the clip.
std::int64_t truncated(double value) {
    if (!(value > -9.0e18 && value < 9.0e18)) return value > 0 ? INT64_MAX : 0;
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

// An out point of 0 means the clip's end. At scale 600 with duration 6000, an in point of 2 starts
// at 1200: out 0 gives the remaining 4800, out 5 gives 1800, and out 20 would give 10800 but is
// cut to 4800. An out point before the in point gives length 0.
MovieSegmentTimes exporterSegment(double in, double out, std::int32_t scale, std::int64_t duration) {
    MovieSegmentTimes t;
    if (duration < 0) duration = 0;
    t.start = std::clamp<std::int64_t>(truncated(in * scale), 0, duration);
    const std::int64_t rest = duration - t.start;
    t.length = out == 0 ? rest : std::clamp<std::int64_t>(truncated((out - in) * scale), 0, rest);
    return t;
}

// "a.MOV" stays as it is, while "a.mp4" becomes "a.mp4.mov".
QString withMovieExtension(const QString& path) {
    if (path.endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive)) return path;
    return path + QStringLiteral(".mov");
}

MovieExporter::MovieExporter(platform::alerts::Presenter* alerts, std::function<void(const QString&)> diagnostic,
                             QObject* parent)
    : QObject(parent), _alerts(alerts), _diagnostic(std::move(diagnostic)) {
    // Non-blocking, so that reading the counter cannot stall the main thread. Without the counter
    // both save methods answer false.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd >= 0) {
        _wakeNotifier = new QSocketNotifier(_wakeFd, QSocketNotifier::Read, this);
        connect(_wakeNotifier, &QSocketNotifier::activated, this, [this] {
            std::uint64_t count = 0;
            // Reading resets the counter, so several posts may arrive as one wake-up and the whole
            // queue is then drained. The read comes first: an item posted during the draining
            // raises the counter again and is not forgotten.
            [[maybe_unused]] const ssize_t r = ::read(_wakeFd, &count, sizeof count);
            applyPendingReports();
        });
    } else {
        diagnostic(QStringLiteral("Movie export: no wake-up counter; exports cannot run"));
    }
}

MovieExporter::~MovieExporter() {
    {
        // Set under the lock the waiting thread tests it with, so the notification below cannot
        // slip in between its test and its sleep. The main thread is busy here and applies no more
        // reports, so without _closing the join would wait for ever.
        std::lock_guard lock(_reportLock);
        _closing = true;
    }
    _shouldStopExporting = true;
    _appliedChanged.notify_all();
    if (_thread.joinable()) _thread.join();
    // The descriptor outlives both its users: the thread writes to it until joined, and the
    // notifier watches it until deleted. An end report still queued is not applied, so
    // exportFinished is not emitted for it.
    delete _wakeNotifier;
    if (_wakeFd >= 0) ::close(_wakeFd);
}

void MovieExporter::diagnostic(const QString& line) const {
    if (_diagnostic) {
        _diagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

void MovieExporter::joinFinishedThread() {
    // A thread that has finished stays joinable until joined, and assigning a new one over it
    // would terminate the program.
    if (_thread.joinable()) _thread.join();
}

bool MovieExporter::prepare() {
    if (_exporting) {
        diagnostic(QStringLiteral("A movie export is running: a new one cannot be prepared"));
        return false;
    }
    // Starts an empty collection; clips added since an earlier prepare are dropped from it.
    _movie = std::make_shared<CollectedMovie>();
    return true;
}

// Opens the clip at once and keeps it open in the collection, so a bad file is told to the user
// here and not during the export. A failure leaves the clips already collected in place.
bool MovieExporter::addMovie(const QString& path, double inPoint, double outPoint) {
    diagnostic(QString::asprintf("in: %f out: %f", inPoint, outPoint));
    if (_exporting || !_movie) {
        diagnostic(_exporting ? QStringLiteral("A movie export is running: no clip can be added")
                              : QStringLiteral("No movie is prepared for export"));
        return false;
    }
    std::unique_ptr<pm::MovieFile> opened;
    const int r = pm::MovieFile::open(path.toStdString(), opened);
    if (r != pm::kMovieOk) {
        if (_alerts) {
            platform::alerts::Alert alert;
            alert.style = platform::alerts::AlertStyle::Critical;
            alert.title = QStringLiteral("Movie Open Error");
            alert.text = QString::fromUtf8(pm::movieErrorText(r));
            alert.buttons = QStringList{QStringLiteral("OK")};
            _alerts->present(alert);
        }
        return false;
    }
    CollectedSegment segment;
    // The points are turned into the clip's own time scale here, and the export uses these numbers
    // without looking at the seconds again.
    segment.times = exporterSegment(inPoint, outPoint, opened->timeScale(), opened->duration());
    segment.path = path;
    segment.name = QFileInfo(path).fileName().toStdString();
    segment.movie = std::move(opened);
    _movie->segments.push_back(std::move(segment));
    return true;
}

bool MovieExporter::saveMovieToFile(const QString& path, bool flatten) {
    if (_exporting) {
        diagnostic(QStringLiteral("A movie export is running: a second one is refused"));
        return false;
    }
    if (!_movie || _movie->segments.empty()) {
        diagnostic(QStringLiteral("No clip was collected for the movie export"));
        return false;
    }
    if (_wakeFd < 0) return false;
    const std::string destination = path.toStdString();
    // Tested before the thread starts, while the collected movie is still held, so after a refusal
    // it can be saved under another name.
    for (const CollectedSegment& s : _movie->segments) {
        if (pm::isSameFile(destination, *s.movie)) {
            return refuseDestinationAmongClips(path);
        }
    }
    _attributes.clear();
    _attributes.insert(exportkeys::kFlatten, flatten);
    _attributes.insert(exportkeys::kDestinationPath, path);
    _attributes.insert(exportkeys::kMovie, QVariant::fromValue(_movie));

    ThreadRequest request;
    request.movie = _attributes.value(exportkeys::kMovie).value<CollectedMoviePtr>();
    request.destination = _attributes.value(exportkeys::kDestinationPath).toString().toStdString();
    request.flatten = _attributes.value(exportkeys::kFlatten).toBool();
    // The collected movie now belongs to the export thread until its end report.
    _movie.reset();
    return startThread(std::move(request));
}

// Answers false in every case, for the callers to return. It fills _result but emits no
// exportFinished, since no export was started.
bool MovieExporter::refuseDestinationAmongClips(const QString& path) {
    _result = ExportResult{};
    _result.status = pm::kWriteErrSameFile;
    _result.error = QStringLiteral("%1 is one of the clips being exported").arg(path);
    diagnostic(QStringLiteral("Movie export refused: ") + _result.error);
    if (_alerts) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Critical;
        alert.title = QStringLiteral("The movie cannot be saved there");
        alert.text = _result.error + QStringLiteral(", and saving would replace it.");
        alert.buttons = QStringList{QStringLiteral("OK")};
        _alerts->present(alert);
    }
    return false;
}

bool MovieExporter::saveCompositeMovieToFile(const std::vector<CompositeClip>& clips, const QString& path) {
    if (_exporting) {
        diagnostic(QStringLiteral("A movie export is running: a second one is refused"));
        return false;
    }
    if (_wakeFd < 0) return false;
    ThreadRequest request;
    request.composite = true;
    request.destination = path.toStdString();
    for (const CompositeClip& c : clips) {
        // A clip that is the destination file would be replaced by the movie made of it.
        struct stat clipStat{}, destinationStat{};
        // Device and inode together identify a file, so a link or another spelling of the path is
        // found as well. A destination that does not exist yet matches no clip.
        if (::stat(c.path.toStdString().c_str(), &clipStat) == 0 &&
            ::stat(request.destination.c_str(), &destinationStat) == 0 && clipStat.st_dev == destinationStat.st_dev &&
            clipStat.st_ino == destinationStat.st_ino) {
            return refuseDestinationAmongClips(path);
        }
        request.clips.push_back({c.path.toStdString(), QFileInfo(c.path).fileName().toStdString(), c.in, c.out});
    }
    return startThread(std::move(request));
}

bool MovieExporter::startThread(ThreadRequest request) {
    // The flags and counters below are set while no export thread exists, so the new one cannot
    // find values left by the last export.
    joinFinishedThread();
    _progressMaximum = 1.0;
    _shouldStopExporting = false;
    _exporting = true;
    _result = ExportResult{};
    {
        std::lock_guard lock(_reportLock);
        // Both counters restart together: a wait ends when the applied number reaches the sent
        // one, and an old applied number would end it too early.
        _reportsSent = _reportsApplied = 0;
    }
    // The request is moved into the thread, which shares none of it with the caller except the
    // collected movie it points to.
    _thread = std::thread([this, request = std::move(request)]() mutable {
        if (request.composite) {
            compositeMovieThread(std::move(request));
        } else {
            exportMovieThread(std::move(request));
        }
    });
    return true;
}

// For callers that want to know before they ask for a file name; it answers true, with an alert if
// there is a presenter, only while an export runs.
bool MovieExporter::tellWhenExporting() {
    if (!_exporting) return false;
    diagnostic(QStringLiteral("A movie export is running: a second one is refused"));
    if (_alerts) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Informational;
        alert.title = QStringLiteral("A movie is being exported.");
        alert.text = QStringLiteral("Another movie can be exported once this one has been written.");
        alert.buttons = QStringList{QStringLiteral("OK")};
        _alerts->present(alert);
    }
    return true;
}

// Only raises a flag. The export thread reads it at its next progress call, and _exporting stays
// true until its end report has been applied.
void MovieExporter::cancelButtonPushed() { _shouldStopExporting = true; }

// Runs on the export thread and holds it until the main thread has applied this report; the answer
// is whether to go on. Called on the main thread it would wait for itself.
bool MovieExporter::movieShouldContinue(int phase, const std::string& message, double percent) {
    Pending item;
    item.kind = Pending::Report;
    item.phase = phase;
    item.message = message;
    item.percentage = percent;
    {
        std::lock_guard lock(_reportLock);
        item.sequence = ++_reportsSent;
    }
    const std::uint64_t sequence = item.sequence;
    post(std::move(item));
    std::unique_lock lock(_reportLock);
    // The condition compares sequence numbers, so a stray wake-up does no harm. _closing ends the
    // wait when the exporter is being destroyed.
    _appliedChanged.wait(lock, [&] { return _reportsApplied >= sequence || _closing; });
    return !_shouldStopExporting.load();
}

void MovieExporter::post(Pending item) {
    {
        std::lock_guard lock(_reportLock);
        // Queued before the counter is raised, so the woken main thread finds the item.
        _pending.push_back(std::move(item));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(_wakeFd, &one, sizeof one);
}

void MovieExporter::applyPendingReports() {
    for (;;) {
        Pending item;
        {
            // The lock covers just the taking of one item. Slots run by updateProgress or
            // exportFinished may therefore take time or call back without holding up post.
            std::lock_guard lock(_reportLock);
            if (_pending.empty()) return;
            item = std::move(_pending.front());
            _pending.pop_front();
        }
        QVariantMap report;
        report.insert(exportkeys::kPhase, item.kind == Pending::End ? static_cast<int>(kExportPhaseEnd) : item.phase);
        report.insert(exportkeys::kMessage, QString::fromStdString(item.message));
        report.insert(exportkeys::kPercentage, item.percentage);
        switch (item.kind) {
        case Pending::Report:
            updateProgress(report);
            {
                // Marked as applied only after updateProgress has returned, so a cancel made by a
                // slot during this report is already seen in the answer movieShouldContinue gives.
                std::lock_guard lock(_reportLock);
                _reportsApplied = item.sequence;
            }
            _appliedChanged.notify_all();
            break;
        case Pending::Line: diagnostic(QString::fromStdString(item.message)); break;
        case Pending::End: {
            ExportResult result;
            result.status = item.status;
            result.succeeded = item.status == pm::kMovieOk;
            result.cancelled = item.status == pm::kWriteErrCancelled;
            result.error = QString::fromStdString(item.error);
            for (const std::string& name : item.leftOut) result.leftOut.append(QString::fromStdString(name));
            // Stays empty for a cancelled export and for a complete one; it is filled when clips
            // were left out or the writing failed.
            QString summary;
            if (result.succeeded && !result.leftOut.isEmpty()) {
                summary = QStringLiteral("The movie was written without these clips, which cannot be copied into it: %1")
                              .arg(result.leftOut.join(QStringLiteral(", ")));
            } else if (!result.succeeded && !result.cancelled) {
                summary = QStringLiteral("The movie could not be written: %1").arg(result.error);
                if (!result.leftOut.isEmpty()) {
                    summary += QStringLiteral(" (clips that cannot be copied into it: %1)")
                                   .arg(result.leftOut.join(QStringLiteral(", ")));
                }
            }
            report.insert(exportkeys::kMessage, summary);
            report.insert(exportkeys::kMovie, QVariant::fromValue(item.movie));
            // Emits progressApplied for the end phase while _exporting is still true; a slot on
            // that signal cannot start another export yet.
            updateProgress(report);
            _result = result;
            _exporting = false;
            if (!result.succeeded && !result.cancelled) diagnostic(summary);
            // Comes after _result and _exporting are settled, so a slot can read the outcome or
            // start the next export at once.
            emit exportFinished(result.succeeded, summary);
            break;
        }
        }
    }
}

// Writes the collected segments one after the other. A clip that cannot be copied is left out and
// the rest goes on, while any other failure ends the loop. Whatever happens, one end report is
// posted last, because without it _exporting would stay true.
void MovieExporter::exportMovieThread(ThreadRequest request) {
    CollectedMoviePtr movie = std::move(request.movie);
    const std::string& destination = request.destination;
    Pending end;
    end.kind = Pending::End;
    auto note = [this](std::string line) {
        Pending item;
        item.kind = Pending::Line;
        item.message = std::move(line);
        post(std::move(item));
    };

    // Counted in seconds because the clips may have different time scales. 3000 units at 600 and
    // 150000 at 30000 are 5 seconds each, so half way through the second clip the progress is (5 +
    // 0.5 x 5) / 10 = 0.75.
    double total = 0;
    for (const CollectedSegment& s : movie->segments) {
        if (s.movie->timeScale() > 0) total += static_cast<double>(s.times.length) / s.movie->timeScale();
    }
    const std::size_t slash = destination.rfind('/');
    const std::string writing = "Writing " + (slash == std::string::npos ? destination : destination.substr(slash + 1));
    // Asked before anything is created or removed, so a cancel at this point leaves the folder
    // untouched.
    const bool goOn = movieShouldContinue(kExportPhaseBegin, writing, 0.0);

    std::unique_ptr<pm::MovieWriter> writer;
    std::string text;
    if (goOn) removeAbandonedExportFiles(destination);
    int status = goOn ? pm::MovieWriter::create(destination, writer, text) : pm::kWriteErrCancelled;
    // Held while written: another export into the folder leaves it alone.
    const ExportTemporaryClaim claim(status == pm::kMovieOk && writer ? writer->temporaryPath() : std::string());
    // Prefers the writer's own message and falls back to the general text for the code.
    auto reason = [&](int code) { return text.empty() ? std::string(pm::movieWriteErrorText(code)) : text; };
    double done = 0;
    double lastSent = 0;
    for (std::size_t i = 0; status == pm::kMovieOk && i < movie->segments.size(); ++i) {
        const CollectedSegment& s = movie->segments[i];
        const double seconds = s.movie->timeScale() > 0 ? static_cast<double>(s.times.length) / s.movie->timeScale() : 0;
        pm::MovieSegment segment{s.movie, s.times.start, s.times.length};
        const int r = writer->append(
            segment,
            [&](double fraction) {
                const double percent = total > 0 ? std::min(1.0, (done + fraction * seconds) / total) : 1.0;
                // Below one percent of growth no report crosses over, which would cost a wait for
                // the main thread at each sample. The flag is still read, so a cancel does not
                // have to wait for the next report.
                if (percent - lastSent < kReportStep) return !_shouldStopExporting.load();
                lastSent = percent;
                return movieShouldContinue(kExportPhaseUpdate, writing, percent);
            },
            text);
        // Added for a clip left out as well, so the progress does not stay behind by its length.
        done += seconds;
        if (r == pm::kWriteErrNotCopyable) {
            end.leftOut.push_back(s.name);
            note("Movie export: " + s.name + " left out: " + text);
        } else if (r != pm::kMovieOk) {
            status = r;
            // The name tells which clip stopped the export; a cancel is no error and gets no text.
            if (r != pm::kWriteErrCancelled) end.error = s.name + ": " + reason(r);
        }
    }
    if (status == pm::kMovieOk) {
        status = writer->finish(text);
        if (status != pm::kMovieOk) end.error = reason(status);
    } else if (writer) {
        writer->abort();
        // A failure inside the loop has already put the clip's name into the error, and that
        // fuller text is kept.
        if (end.error.empty() && status != pm::kWriteErrCancelled) end.error = reason(status);
    } else if (status != pm::kWriteErrCancelled) {
        end.error = reason(status);
    }
    // The writer is gone before the end report is posted, so by the time exportFinished is emitted
    // it no longer holds the temporary file.
    writer.reset();
    end.status = status;
    // Hands the collected movie back to the main thread, which may then export it again.
    end.movie = std::move(movie);
    post(std::move(end));
}

// Builds the movie through the composite functions, whose globals belong to this thread while it
// runs. A clip that fails does not end the loop; the final status is the one CloseCompositeMovie
// gives.
void MovieExporter::compositeMovieThread(ThreadRequest request) {
    Pending end;
    end.kind = Pending::End;
    auto line = [this](std::string text) {
        Pending item;
        item.kind = Pending::Line;
        item.message = std::move(text);
        post(std::move(item));
    };
    const std::string& destination = request.destination;
    const std::size_t slash = destination.rfind('/');
    const std::string writing = "Writing " + (slash == std::string::npos ? destination : destination.substr(slash + 1));
    int status = movieShouldContinue(kExportPhaseBegin, writing, 0.0) ? MakeNewCompositeMovie(destination.c_str())
                                                                       : pm::kWriteErrCancelled;
    if (status != 0) {
        line("Error in MakeNewCompositeMovie: " + std::to_string(status));
        end.error = pm::movieWriteErrorText(status);
    } else {
        double lastSent = 0;
        const double count = static_cast<double>(request.clips.size());
        for (std::size_t i = 0; i < request.clips.size(); ++i) {
            const ThreadRequest::Clip& c = request.clips[i];
            const int r = AddMovieToComposite(c.path.c_str(), c.in, c.out, [&](double fraction) {
                // Each clip counts the same whatever its length: half way through the third of
                // four the progress is (2 + 0.5) / 4 = 0.625. With no clips the loop does not run,
                // so there is no division by zero.
                const double percent = std::min(1.0, (static_cast<double>(i) + fraction) / count);
                if (percent - lastSent < kReportStep) return !_shouldStopExporting.load();
                lastSent = percent;
                return movieShouldContinue(kExportPhaseUpdate, writing, percent);
            });
            if (r != 0) {
                line("Error in AddMovieToComposite: " + std::to_string(r));
                if (r != pm::kWriteErrCancelled) end.leftOut.push_back(c.name);
            }
        }
        // Called after failed clips too, since it also closes the build and clears the globals.
        status = CloseCompositeMovie();
        if (status != 0) {
            line("Error in CloseCompositeMovie: " + std::to_string(status));
            // A stop makes the movie fail, so a failed close after one is told as a cancel and
            // raises no error. When the close succeeds the movie stands, even if the stop came at
            // the last moment.
            if (_shouldStopExporting.load()) status = pm::kWriteErrCancelled;
            end.error = pm::movieWriteErrorText(status);
        }
    }
    end.status = status;
    post(std::move(end));
}

// Runs on the main thread. The begin phase shows the panel and the end phase hides it; an unknown
// phase changes nothing and emits nothing.
void MovieExporter::updateProgress(const QVariantMap& report) {
    const int phase = report.value(exportkeys::kPhase).toInt();
    const QString message = report.value(exportkeys::kMessage).toString();
    const double percentage = report.value(exportkeys::kPercentage).toDouble();
    switch (phase) {
    case kExportPhaseBegin:
        _progress = 0;
        _message = message;
        _panelVisible = true;
        break;
    case kExportPhaseUpdate:
        _message = message;
        _progress = percentage;
        break;
    case kExportPhaseEnd:
        _progress = 0;
        _message = message;
        // After saveMovieToFile this returns the collected clips, so they can be saved again
        // without a new prepare. A composite export carries a null movie, so prepare is needed
        // after it.
        if (report.contains(exportkeys::kMovie)) _movie = report.value(exportkeys::kMovie).value<CollectedMoviePtr>();
        _panelVisible = false;
        break;
    default: return;
    }
    // Begin and end pass 0 whatever the report holds, in step with the _progress set above.
    emit progressApplied(phase, message, phase == kExportPhaseUpdate ? percentage : 0.0);
}

}  // namespace playout
