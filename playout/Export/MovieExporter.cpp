#include "MovieExporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFileInfo>
#include <QMetaObject>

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

std::int64_t truncated(double value) {
    if (!(value > -9.0e18 && value < 9.0e18)) return value > 0 ? INT64_MAX : 0;
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

MovieSegmentTimes exporterSegment(double in, double out, std::int32_t scale, std::int64_t duration) {
    MovieSegmentTimes t;
    if (duration < 0) duration = 0;
    t.start = std::clamp<std::int64_t>(truncated(in * scale), 0, duration);
    const std::int64_t rest = duration - t.start;
    t.length = out == 0 ? rest : std::clamp<std::int64_t>(truncated((out - in) * scale), 0, rest);
    return t;
}

MovieExporter::MovieExporter(platform::alerts::Presenter* alerts, std::function<void(const QString&)> diagnostic,
                             QObject* parent)
    : QObject(parent), _alerts(alerts), _diagnostic(std::move(diagnostic)) {}

MovieExporter::~MovieExporter() {
    {
        std::lock_guard lock(_reportLock);
        _closing = true;
    }
    _shouldStopExporting = true;
    _appliedChanged.notify_all();
    if (_thread.joinable()) _thread.join();
}

void MovieExporter::diagnostic(const QString& line) const {
    if (_diagnostic) {
        _diagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

void MovieExporter::joinFinishedThread() {
    if (_thread.joinable()) _thread.join();
}

bool MovieExporter::prepare() {
    if (_exporting) {
        diagnostic(QStringLiteral("A movie export is running: a new one cannot be prepared"));
        return false;
    }
    _movie = std::make_shared<CollectedMovie>();
    return true;
}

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
    segment.times = exporterSegment(inPoint, outPoint, opened->timeScale(), opened->duration());
    segment.path = path;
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
    const std::string destination = path.toStdString();
    for (const CollectedSegment& s : _movie->segments) {
        if (pm::isSameFile(destination, *s.movie)) {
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
    }
    joinFinishedThread();

    _attributes.clear();
    _attributes.insert(exportkeys::kFlatten, flatten);
    _attributes.insert(exportkeys::kDestinationPath, path);
    _attributes.insert(exportkeys::kMovie, QVariant::fromValue(_movie));

    _progressMaximum = 1.0;
    _shouldStopExporting = false;
    _exporting = true;
    _result = ExportResult{};
    {
        std::lock_guard lock(_reportLock);
        _reportsSent = _reportsApplied = 0;
    }
    // The collected movie now belongs to the export thread until its end report.
    _movie.reset();
    _thread = std::thread([this, request = _attributes] { exportMovieThread(request); });
    return true;
}

void MovieExporter::cancelButtonPushed() { _shouldStopExporting = true; }

bool MovieExporter::movieShouldContinue(int phase, const QString& message, double percent) {
    QVariantMap report;
    report.insert(exportkeys::kPhase, phase);
    report.insert(exportkeys::kMessage, message);
    report.insert(exportkeys::kPercentage, percent);
    std::uint64_t sequence;
    {
        std::lock_guard lock(_reportLock);
        sequence = ++_reportsSent;
    }
    QMetaObject::invokeMethod(
        this,
        [this, report, sequence] {
            updateProgress(report);
            {
                std::lock_guard lock(_reportLock);
                _reportsApplied = sequence;
            }
            _appliedChanged.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(_reportLock);
    _appliedChanged.wait(lock, [&] { return _reportsApplied >= sequence || _closing; });
    return !_shouldStopExporting.load();
}

void MovieExporter::exportMovieThread(QVariantMap request) {
    const CollectedMoviePtr movie = request.value(exportkeys::kMovie).value<CollectedMoviePtr>();
    const QString destination = request.value(exportkeys::kDestinationPath).toString();
    ExportResult result;
    auto note = [this](const QString& line) {
        QMetaObject::invokeMethod(this, [this, line] { diagnostic(line); }, Qt::QueuedConnection);
    };

    double total = 0;
    for (const CollectedSegment& s : movie->segments) {
        if (s.movie->timeScale() > 0) total += static_cast<double>(s.times.length) / s.movie->timeScale();
    }
    const QString writing = QStringLiteral("Writing %1").arg(QFileInfo(destination).fileName());
    bool goOn = movieShouldContinue(kExportPhaseBegin, writing, 0.0);

    std::unique_ptr<pm::MovieWriter> writer;
    std::string text;
    int status = goOn ? pm::MovieWriter::create(destination.toStdString(), writer, text) : pm::kWriteErrCancelled;
    double done = 0;
    double lastSent = 0;
    for (std::size_t i = 0; status == pm::kMovieOk && i < movie->segments.size(); ++i) {
        const CollectedSegment& s = movie->segments[i];
        const double seconds = s.movie->timeScale() > 0 ? static_cast<double>(s.times.length) / s.movie->timeScale() : 0;
        const QString name = QFileInfo(s.path).fileName();
        pm::MovieSegment segment{s.movie, s.times.start, s.times.length};
        const int r = writer->append(
            segment,
            [&](double fraction) {
                const double percent = total > 0 ? std::min(1.0, (done + fraction * seconds) / total) : 1.0;
                if (percent - lastSent < kReportStep) return !_shouldStopExporting.load();
                lastSent = percent;
                return movieShouldContinue(kExportPhaseUpdate, writing, percent);
            },
            text);
        done += seconds;
        if (r == pm::kWriteErrNotCopyable) {
            result.leftOut.append(name);
            note(QStringLiteral("Movie export: %1 left out: %2").arg(name, QString::fromStdString(text)));
        } else if (r != pm::kMovieOk) {
            status = r;
            if (r != pm::kWriteErrCancelled) {
                result.error = QStringLiteral("%1: %2").arg(name, QString::fromStdString(text.empty() ? pm::movieWriteErrorText(r) : text));
            }
        }
    }
    if (status == pm::kMovieOk) {
        status = writer->finish(text);
        if (status != pm::kMovieOk) result.error = QString::fromStdString(text.empty() ? pm::movieWriteErrorText(status) : text);
    } else if (writer) {
        writer->abort();
        if (result.error.isEmpty() && status != pm::kWriteErrCancelled) {
            result.error = QString::fromStdString(text.empty() ? pm::movieWriteErrorText(status) : text);
        }
    } else if (status != pm::kWriteErrCancelled) {
        result.error = QString::fromStdString(text);
    }
    writer.reset();
    result.status = status;
    result.cancelled = status == pm::kWriteErrCancelled;
    result.succeeded = status == pm::kMovieOk;

    QString summary;
    if (result.succeeded && !result.leftOut.isEmpty()) {
        summary = QStringLiteral("The movie was written without these clips, which cannot be copied into it: %1")
                      .arg(result.leftOut.join(QStringLiteral(", ")));
    } else if (!result.succeeded && !result.cancelled) {
        summary = QStringLiteral("The movie could not be written: %1").arg(result.error);
        if (!result.leftOut.isEmpty()) {
            summary += QStringLiteral(" (clips that cannot be copied into it: %1)").arg(result.leftOut.join(QStringLiteral(", ")));
        }
    }

    QVariantMap end;
    end.insert(exportkeys::kPhase, static_cast<int>(kExportPhaseEnd));
    end.insert(exportkeys::kMessage, summary);
    end.insert(exportkeys::kPercentage, 1.0);
    end.insert(exportkeys::kMovie, QVariant::fromValue(movie));
    QMetaObject::invokeMethod(
        this,
        [this, end, result, summary] {
            updateProgress(end);
            _result = result;
            _exporting = false;
            if (!result.succeeded && !result.cancelled) diagnostic(summary);
            emit exportFinished(result.succeeded, summary);
        },
        Qt::QueuedConnection);
}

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
        if (report.contains(exportkeys::kMovie)) _movie = report.value(exportkeys::kMovie).value<CollectedMoviePtr>();
        _panelVisible = false;
        break;
    default: return;
    }
    emit progressApplied(phase, message, phase == kExportPhaseUpdate ? percentage : 0.0);
}

}  // namespace playout
