#pragma once
// The movie exporter: collects ranges of clips into one movie and writes it to a file on a
// thread of its own, while its progress panel shows how far it got and offers to cancel.
//
// The caller prepares, adds its ranges and saves in one go. The collected movie belongs to one
// thread at a time: saving hands it to the export thread inside the request, and the end
// report hands it back. While an export runs, a new prepare, add or save is refused.
//
// Progress reports cross from the export thread to the main thread through a queue of the
// exporter's own (under its lock), applied by the main thread's event loop when the thread wakes
// it; the export thread waits until each one has been applied and then reads the stop flag, so a
// cancel takes effect at the next report.
//
// Nothing is lost to an export: a destination that is one of the collected movies' files is
// refused before anything is written, the movie is written beside the destination and renamed
// over it only at the end, and a cancelled or failed export removes what it wrote.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform::alerts {
class Presenter;
}
namespace platform::movie {
class MovieFile;
}
class QSocketNotifier;

namespace playout {

// The keys of the export request and of a progress report.
namespace exportkeys {
inline constexpr const char* kMovie = "Movie";
inline constexpr const char* kDestinationPath = "Destination Path";
inline constexpr const char* kFlatten = "Flatten";
inline constexpr const char* kPhase = "Phase";
inline constexpr const char* kMessage = "Message";
inline constexpr const char* kPercentage = "Percentage";
}  // namespace exportkeys

enum ExportPhase : int { kExportPhaseBegin = 0, kExportPhaseUpdate = 1, kExportPhaseEnd = 2 };

// A segment of a source movie, in the source's time units.
struct MovieSegmentTimes {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// The exporter's segment: from trunc(in x scale), of trunc((out - in) x scale), or to the end of
// the source when `out` is 0; never past the source's end (`duration`, in its units).
MovieSegmentTimes exporterSegment(double in, double out, std::int32_t scale, std::int64_t duration);

// One range of the collected movie.
struct CollectedSegment {
    std::shared_ptr<const platform::movie::MovieFile> movie;
    QString path;
    std::string name;  // the file's name, for the export thread's reports
    MovieSegmentTimes times;
};

struct CollectedMovie {
    std::vector<CollectedSegment> segments;
};
using CollectedMoviePtr = std::shared_ptr<CollectedMovie>;

// A clip of a composite movie: its file and its points in seconds.
struct CompositeClip {
    QString path;
    double in = 0;
    double out = 0;
};

// A modal save panel for a movie: its title (empty for the panel's own) and the proposed file
// name, e.g. "Movie.mov"; answers the chosen path, or an empty string when the user cancelled.
// The panel asks for the movie type: a path without the extension "mov" gets it
// (withMovieExtension).
using MovieSavePanel = std::function<QString(const QString& title, const QString& proposedName)>;

// `path`, ending in ".mov" (appended when it has another extension or none).
QString withMovieExtension(const QString& path);

// How the last export ended.
struct ExportResult {
    bool succeeded = false;
    bool cancelled = false;
    int status = 0;            // 0 or the failing step's code
    QString error;             // why it failed; empty on success
    QStringList leftOut;       // the clips that could not be copied, by file name
};

class MovieExporter : public QObject {
    Q_OBJECT
public:
    // `alerts` shows the open error; `diagnostic` takes the diagnostic lines (standard error
    // when unset).
    explicit MovieExporter(platform::alerts::Presenter* alerts,
                           std::function<void(const QString&)> diagnostic = {}, QObject* parent = nullptr);
    // A running export is stopped and waited for; its file is removed.
    ~MovieExporter() override;

    // Starts a new, empty collection. Refused (false) while an export runs.
    bool prepare();
    // Opens the movie file and appends its range (seconds). An unreadable file shows the
    // "Movie Open Error" alert and answers false; so does a call while an export runs.
    bool addMovie(const QString& path, double inPoint, double outPoint);
    // Starts writing the collected movie to `path` on the export thread and returns at once;
    // false when it could not start (an export is running, nothing was collected, or the
    // destination is one of the collected files). The movie written is always self-contained
    // (its samples copied into it); `flatten` travels in the request as asked.
    bool saveMovieToFile(const QString& path, bool flatten);
    // Builds the composite movie of `clips` at `path` (MakeNewCompositeMovie, AddMovieToComposite
    // for each clip, CloseCompositeMovie) on the export thread, with the same reports and panel;
    // a failing step writes its "Error in ...: %i" line. Refused like saveMovieToFile.
    bool saveCompositeMovieToFile(const std::vector<CompositeClip>& clips, const QString& path);
    // While an export runs, tells the user in an alert that a new one has to wait, and answers
    // true; false when none runs. Asked before a save panel, so that nobody chooses a file for an
    // export that would be refused.
    bool tellWhenExporting();
    // The panel's cancel button.
    void cancelButtonPushed();
    // Applies a progress report (main thread).
    void updateProgress(const QVariantMap& report);

    bool isExporting() const { return _exporting; }
    bool shouldStopExporting() const { return _shouldStopExporting.load(); }
    // The collected movie (none while the export thread holds it).
    const CollectedMovie* movie() const { return _movie.get(); }
    const ExportResult& lastResult() const { return _result; }
    // The panel's state as the reports left it.
    bool panelVisible() const { return _panelVisible; }
    double progressValue() const { return _progress; }
    double progressMaximum() const { return _progressMaximum; }
    QString message() const { return _message; }

signals:
    // A report was applied: the panel shows `message` and `percentage` (of `maximum`); the begin
    // report shows the panel and the end report closes it.
    void progressApplied(int phase, const QString& message, double percentage);
    // The export ended (after the end report was applied).
    void exportFinished(bool succeeded, const QString& summary);

private:
    // Applies what the export thread handed over, in order (main thread).
    void applyPendingReports();

    // What the export thread hands to the main thread: a progress report, a diagnostic line, or
    // the end of the export. Plain values only: the thread shares no Qt data with the main thread.
    struct Pending {
        enum Kind { Report, Line, End } kind = Report;
        int phase = 0;
        std::string message;  // the report's message, or the line
        double percentage = 0;
        CollectedMoviePtr movie;  // the end report hands the collected movie back
        int status = 0;
        std::string error;
        std::vector<std::string> leftOut;
        std::uint64_t sequence = 0;
    };
    struct ThreadRequest {
        CollectedMoviePtr movie;
        std::string destination;
        bool flatten = true;
        // A composite movie instead: its clips (file, name, in, out).
        bool composite = false;
        struct Clip {
            std::string path, name;
            double in = 0, out = 0;
        };
        std::vector<Clip> clips;
    };
    bool startThread(ThreadRequest request);
    // The destination is one of the movies exported from: the export is refused, logged and told
    // to the user, since saving would replace its own source. Answers false.
    bool refuseDestinationAmongClips(const QString& path);
    void compositeMovieThread(ThreadRequest request);
    void post(Pending item);

    void exportMovieThread(ThreadRequest request);
    // The export thread's progress step: hands the report to the main thread, waits until it has
    // been applied, and answers whether the export may go on.
    bool movieShouldContinue(int phase, const std::string& message, double percent);
    void diagnostic(const QString& line) const;
    void joinFinishedThread();

    platform::alerts::Presenter* _alerts;
    std::function<void(const QString&)> _diagnostic;
    CollectedMoviePtr _movie;
    QVariantMap _attributes;
    std::atomic<bool> _shouldStopExporting{false};
    bool _exporting = false;
    ExportResult _result;

    // The panel's state.
    bool _panelVisible = false;
    double _progress = 0;
    double _progressMaximum = 1.0;
    QString _message;

    std::thread _thread;
    // Reports handed to the main thread and applied there; the thread waits on `_appliedChanged`.
    std::mutex _reportLock;
    std::condition_variable _appliedChanged;
    std::uint64_t _reportsSent = 0;
    std::uint64_t _reportsApplied = 0;
    std::deque<Pending> _pending;
    // The export thread wakes the main thread through this counter, watched by the notifier; it
    // touches no Qt object.
    int _wakeFd = -1;
    QSocketNotifier* _wakeNotifier = nullptr;
    bool _closing = false;
};

// The program's exporter, made by the application object at start-up.
extern MovieExporter* gMovieExporter;

}  // namespace playout

Q_DECLARE_METATYPE(playout::CollectedMoviePtr)
