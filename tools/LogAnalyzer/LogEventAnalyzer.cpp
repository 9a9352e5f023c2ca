/*
 * Turns a folder of tab-separated as-run logs into events with durations, per-clip sums and export
 * text. Files are first chosen by name and day, then read in product and day order, because each
 * event ends where the next one of its product starts. The import also builds an index by clip
 * name, so it has to run before the sums or the details are asked for. The long loops poll a stop
 * flag: reading and summing keep what they have so far, while the export text is given up.
 * Diagnostics from any thread pass through one sink behind a mutex.
 */
#include "LogEventAnalyzer.h"

#include "NSStringAdditions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <utility>

namespace tools {

std::atomic<bool> mustStopThread{false};
std::atomic<bool> gDetailsExport{false};

namespace {

std::mutex gSinkMutex;
LogDiagnosticSink gSink;

// write() may take only part of the bytes, so the loop goes on from where it stopped. An
// interrupted call is repeated; after any other failure the rest of the line is dropped.
void writeToStandardError(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

const QString kLogMarker = QStringLiteral("Log ");
const QString kNodeMarker = QStringLiteral("Corvane Node");
const QString kScheduledStart = QStringLiteral("SCHEDULED START");
const QString kNoClipLog = QStringLiteral("no clipLog");

// The integer value of a text as the platform's intValue reads it: leading white space, an
// optional sign, then digits up to the first other character; 0 when none.
int intValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Clamping inside the loop keeps the next multiplication by ten within long long, however
        // many digits follow: "99999999999" gives INT_MAX.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

QString fileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The day a log file holds, from the last space-separated word of its name ("… 2013-05-01.txt").
std::optional<QDate> dayOfFileName(const QString& fileName)
{
    // Without a space the index is -1, so the word starts at 0 and is the whole name.
    const qsizetype space = fileName.lastIndexOf(u' ');
    const QStringView word = QStringView(fileName).mid(space + 1);
    const QList<QStringView> parts = word.split(u'-');
    if (parts.size() < 3)
        return std::nullopt;
    // The suffix needs no removal, since intValue stops at the dot: "2013-05-01.txt" splits into
    // "2013", "05" and "01.txt", read as 2013, 5 and 1. Parts after the third are ignored.
    const QDate day(intValue(parts[0]), intValue(parts[1]), intValue(parts[2]));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

// The same instant with the local offset it has, fixed: comparing and subtracting such dates asks
// the time zone nothing.
QDateTime withFixedOffset(const QDateTime& local)
{
    if (!local.isValid())
        return local;
    // Goes through whole seconds, so milliseconds are dropped.
    return QDateTime::fromSecsSinceEpoch(local.toSecsSinceEpoch(), Qt::OffsetFromUTC, local.offsetFromUtc());
}

// Local dates and times of log lines: the time zone is asked once per hour of a day, unless that
// hour holds a change of the offset.
class LocalTimeComposer {
public:
    // Remembers only the last day and hour asked for, which suits log lines that follow each other
    // in time. Day and time must be valid; readFile checks both before calling.
    QDateTime compose(const QDate& day, const QTime& time)
    {
        if (day != _day || time.hour() != _hour) {
            _day = day;
            _hour = time.hour();
            const QTime top(_hour, 0, 0);
            const QTime end(_hour, 59, 59);
            const QDateTime first(day, top);
            const QDateTime last(day, end);
            // The shortcut holds only if both ends of the hour exist as written, share one offset
            // and lie 3599 seconds apart. An hour skipped or cut by a clock change fails this, and
            // each of its times is then resolved on its own.
            _uniform = first.isValid() && last.isValid() && first.time() == top && last.time() == end &&
                       first.offsetFromUtc() == last.offsetFromUtc() && first.secsTo(last) == 3599;
            _epoch = first.toSecsSinceEpoch();
            _offset = first.offsetFromUtc();
        }
        // For 14:03:22 this adds 3 * 60 + 22 = 202 seconds to the instant of 14:00:00.
        if (_uniform)
            return QDateTime::fromSecsSinceEpoch(_epoch + time.minute() * 60 + time.second(), Qt::OffsetFromUTC, _offset);
        return withFixedOffset(QDateTime(day, time));
    }

private:
    QDate _day;
    int _hour = -1;
    bool _uniform = false;
    qint64 _epoch = 0;
    int _offset = 0;
};

// Stop events serve only to end the event before them; updateEventLogsEndTimes removes them once
// the durations are set. The names depend on the product, and a Video event is never taken for a
// stop.
bool isStopEvent(const LogEvent& event)
{
    if (event.productType == kProductNode)
        return event.action == QLatin1String("CLIP STOP") || event.action == QLatin1String("LIVE STOP") ||
               event.action == QLatin1String("MANUAL RESYNCHRONIZE");
    if (event.productType == kProductStudio)
        return event.action == QLatin1String("CLIP STOP");
    return false;
}

struct OrderedFile {
    int product;
    QDate day;
    QString name;
    QString path;
};

// Import order: by product, then day, then file name, so that the events of one product follow
// each other in time and their end times can be chained.
void sortForImport(std::vector<OrderedFile>& files)
{
    std::stable_sort(files.begin(), files.end(), [](const OrderedFile& a, const OrderedFile& b) {
        // Unknown products (-1) are moved behind the known ones. Files equal in product, day and
        // name, as from two folders, keep their incoming order because the sort is stable.
        const int pa = a.product < 0 ? INT_MAX : a.product;
        const int pb = b.product < 0 ? INT_MAX : b.product;
        if (pa != pb)
            return pa < pb;
        if (a.day != b.day)
            return a.day < b.day;
        return a.name < b.name;
    });
}

// A name without a readable day gets a null date, which sorts before the real days of its product.
OrderedFile orderedFile(const QString& path)
{
    const QString name = fileNameOf(path);
    return {logProductTypeOfFileName(name), dayOfFileName(name).value_or(QDate()), name, path};
}

void walkFolder(const QString& folder, QStringList& files, std::set<std::pair<dev_t, ino_t>>& visited,
                const std::atomic<bool>& stop)
{
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    // stat() follows symbolic links, so a link to a parent folder would make the walk endless.
    // Device and inode identify a folder whatever path leads to it, and each one is listed once.
    if (!visited.insert({status.st_dev, status.st_ino}).second)
        return;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
        struct stat entry {};
        // Also passes over links whose target is gone, which the System filter includes in the
        // listing.
        if (::stat(QFile::encodeName(path).constData(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode))
            walkFolder(path, files, visited, stop);
        else
            files.append(path);
    }
}

} // namespace

// An empty sink brings back the output to standard error.
void setLogDiagnosticSink(LogDiagnosticSink sink)
{
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

void writeLogDiagnostic(const QString& line)
{
    // Held while the sink runs, so lines from several threads do not mix and a replaced sink is no
    // longer running once the setter returns. A sink must not call this function or the setter, as
    // the mutex is not recursive.
    std::lock_guard lock(gSinkMutex);
    if (gSink)
        gSink(line);
    else
        writeToStandardError(line);
}

QStringList logFilesUnderFolder(const QString& path, const std::atomic<bool>& stop)
{
    QStringList files;
    std::set<std::pair<dev_t, ino_t>> visited;
    walkFolder(path, files, visited, stop);
    return files;
}

// The result -1 is not an error here: selectLogFiles keeps such a file, and the import reports it
// and passes over it.
int logProductTypeOfFileName(const QString& fileName)
{
    if (fileName.contains(QLatin1String("CorvaneStudio")))
        return kProductStudio;
    if (fileName.contains(kNodeMarker))
        return kProductNode;
    if (fileName.contains(QLatin1String("Corvane Video")) || fileName.contains(QLatin1String("CorvaneVideo")))
        return kProductVideo;
    return -1;
}

// Takes the text between the first "(" and the next ")". Empty parentheses give an empty name,
// which differs from no name at all.
std::optional<QString> logNodeNameOfFileName(const QString& fileName)
{
    const qsizetype open = fileName.indexOf(u'(');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = fileName.indexOf(u')', open + 1);
    if (close < 0)
        return std::nullopt;
    return fileName.mid(open + 1, close - open - 1);
}

LogFileSelection selectLogFiles(const QStringList& files, const QDateTime& begin, const QDateTime& end,
                                const std::atomic<bool>& stop)
{
    LogFileSelection selection;
    std::vector<OrderedFile> kept;
    const QTime timeOfDay = begin.time();
    for (const QString& path : files) {
        if (stop.load(std::memory_order_relaxed))
            break;
        const QString name = fileNameOf(path);
        if (!name.contains(kLogMarker))
            continue;
        if (name.contains(kNodeMarker)) {
            const std::optional<QString> node = logNodeNameOfFileName(name);
            if (!node) {
                writeLogDiagnostic(QStringLiteral("reject file:%1").arg(path));
                continue;
            }
            // Collected before the day is looked at, so a node is listed even when none of its
            // logs fall in the time frame.
            if (!selection.discoveredNodes.contains(*node))
                selection.discoveredNodes.append(*node);
        }
        const std::optional<QDate> day = dayOfFileName(name);
        if (!day) {
            writeLogDiagnostic(QStringLiteral("reject file:%1").arg(path));
            continue;
        }
        // A rough cut with a margin of a day on each side; readFile applies the exact frame to
        // each line. With a frame from 5 May 10:00 to 6 May 12:00, the files of 4 to 7 May stay: 3
        // May ends at 4 May 10:00, before the begin, and 8 May starts at 7 May 10:00, after the
        // end.
        const QDateTime dayAfter(day->addDays(1), timeOfDay);
        const QDateTime dayBefore(day->addDays(-1), timeOfDay);
        if (begin > dayAfter)
            continue;
        if (end < dayBefore) {
            writeLogDiagnostic(QStringLiteral("reject file:%1").arg(path));
            continue;
        }
        kept.push_back({logProductTypeOfFileName(name), *day, name, path});
    }
    // Reached after a stop as well, so the files kept until then are still returned in import
    // order.
    sortForImport(kept);
    for (const OrderedFile& file : kept)
        selection.logFiles.append(file.path);
    return selection;
}

void LogEventAnalyzer::clear()
{
    _logEvents.clear();
    _logEventSummary.clear();
    _eventsByClip.clear();
}

void LogEventAnalyzer::importLogEventWithContentOfPath(const QStringList& paths, const QDateTime& begin,
                                                       const QDateTime& end, const QString& selectedNode)
{
    // The sums of the previous import stay until logEventSummaryArray is called again.
    _logEvents.clear();
    _eventsByClip.clear();
    std::vector<OrderedFile> files;
    files.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths)
        files.push_back(orderedFile(path));
    // Sorted here too, so the order of the given paths does not matter: the chaining of end times
    // relies on it.
    sortForImport(files);

    std::optional<QDateTime> lastDate;
    const QDateTime frameBegin = withFixedOffset(begin);
    const QDateTime frameEnd = withFixedOffset(end);
    for (const OrderedFile& file : files) {
        if (stopped())
            break;
        if (file.product < 0) {
            writeLogDiagnostic(QStringLiteral("File:%1 is not supported for analyze").arg(file.path));
            continue;
        }
        // A Node file without a name in parentheses compares unequal to any selected node, so it
        // is skipped as well.
        if (file.product == kProductNode && logNodeNameOfFileName(file.name) != selectedNode)
            continue;
        readFile(file.path, file.product, frameBegin, frameEnd, lastDate);
    }
    // The pool is needed only while reading; the events keep their own references to the shared
    // texts.
    _names.names.clear();
    if (!_logEvents.isEmpty())
        updateEventLogsEndTimes(_logEvents);
    // Has to come after the end times, because the index stores positions in _logEvents and
    // removing the stop events shifts them.
    buildClipIndex();
}

// Equal names get the same implicitly shared QString data, so a clip that appears in thousands of
// lines has its text in memory once.
QString LogEventAnalyzer::NamePool::shared(QStringView text)
{
    QString name = text.toString();
    const auto found = names.constFind(name);
    if (found != names.constEnd())
        return *found;
    names.insert(name, name);
    return name;
}

void LogEventAnalyzer::readFile(const QString& path, int productType, const QDateTime& begin,
                                const QDateTime& end, std::optional<QDateTime>& lastDate)
{
    QFile file(path);
    QString text;
    bool decoded = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            // The decoder reports an error only after the conversion has run. Invalid bytes reject
            // the whole file, with the same diagnostic as a file that can't be opened or read.
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder(bytes);
            decoded = !decoder.hasError();
        }
    }
    if (!decoded) {
        writeLogDiagnostic(QStringLiteral("%1 have no item!").arg(path));
        return;
    }

    const QStringList lines = componentsSeparatedByLineDelimiter(text);
    LocalTimeComposer localTime;
    QStringView lastDateFields;  // the date and time text of the previous dated line
    QStringView lastTimeFields;
    for (const QString& line : lines) {
        if (stopped())
            break;
        // Fields by position: 0 a mark, 1 the date, 2 the time, 4 the playlist, 5 the action, 6
        // the clip and, in Node logs, 7 the playlist. The six required here make the indexes up to
        // 5 valid; 6 and 7 are tested where they are used.
        const QList<QStringView> fields = QStringView(line).split(u'\t');
        if (fields.size() < 6 || line.contains(kScheduledStart))
            continue;
        // A playout line that changes nothing on air: a timed action of the clip on air, or a
        // problem found while editing.
        if (productType == kProductVideo && (fields[0] == u'!' || fields[5] == QLatin1String("ACTION")))
            continue;

        QDateTime date;
        const QList<QStringView> dayParts = fields[1].split(u'-');
        const QList<QStringView> timeParts = fields[2].split(u':');
        if (dayParts.size() == 3 && timeParts.size() == 3) {
            // Lines often share the same second, so equal text reuses the parsed date. The two
            // views point into `lines` and start empty for each file, hence a match always refers
            // to a dated line of this file.
            if (lastDate && fields[1] == lastDateFields && fields[2] == lastTimeFields) {
                date = *lastDate;
            } else {
                const QDate day(intValue(dayParts[0]), intValue(dayParts[1]), intValue(dayParts[2]));
                const QTime time(intValue(timeParts[0]), intValue(timeParts[1]), intValue(timeParts[2]));
                // A value out of range, such as hour 25, drops the line and leaves the last date
                // as it was.
                if (!day.isValid() || !time.isValid())
                    continue;
                date = localTime.compose(day, time);
                // Set before the frame is checked, so undated lines after a line outside the frame
                // fall outside with it.
                lastDate = date;
                lastDateFields = fields[1];
                lastTimeFields = fields[2];
            }
        } else if (lastDate) {
            // A line whose date or time does not have three parts takes the date of the last dated
            // line, which may belong to a file read earlier.
            date = *lastDate;
        } else {
            continue;
        }

        // Both ends of the frame are included. Lines beyond it are not kept even to close an
        // event, so the last one inside has no known duration.
        if (date < begin || date > end)
            continue;
        LogEvent event;
        event.startDate = date;
        event.playlistName = _names.shared(productType == kProductNode && fields.size() >= 8 ? fields[7] : fields[4]);
        // Lines without a clip field are all gathered under this one name.
        event.clipName = fields.size() >= 7 ? _names.shared(fields[6]) : kNoClipLog;
        event.action = _names.shared(fields[5]);
        event.productType = productType;
        _logEvents.append(std::move(event));
    }
}

// One pass that remembers the position of the latest event of each product, so products do not end
// each other's events. The events must be in time order within a product.
void LogEventAnalyzer::updateEventLogsEndTimes(QList<LogEvent>& events) const
{
    QHash<int, qsizetype> lastOfProduct;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const int product = events[i].productType;
        const auto previous = lastOfProduct.constFind(product);
        if (previous != lastOfProduct.constEnd()) {
            LogEvent& event = events[*previous];
            // Stop events take part here. With a Node CLIP START at 10:00:00, a CLIP STOP at
            // 10:02:00 and the next start at 10:05:00, the first event gets 120 seconds, not 300.
            event.endDate = events[i].startDate;
            event.duration = static_cast<double>(event.startDate.msecsTo(event.endDate)) / 1000.0;
        }
        lastOfProduct.insert(product, i);
    }
    // Nothing follows the last event of a product, so its duration is marked unknown with -1.
    for (const qsizetype last : std::as_const(lastOfProduct)) {
        events[last].endDate = QDateTime();
        events[last].duration = -1;
    }
    // Only now, as removing the stops earlier would stretch each clip to the next start.
    events.removeIf(isStopEvent);
}

bool LogEventAnalyzer::isValidLog(const LogEvent& event)
{
    return event.action == QLatin1String("MANUAL START") || event.action == QLatin1String("CLIP START") ||
           event.action == QLatin1String("SCHEDULED START") || event.action == QLatin1String("LIVE START");
}

void LogEventAnalyzer::buildClipIndex()
{
    _eventsByClip.clear();
    for (qsizetype i = 0; i < _logEvents.size(); ++i)
        _eventsByClip[_logEvents[i].clipName].append(i);
}

// Works in two passes, because a row needs the totals of all the clip's events but takes its
// place, date and product from the first start event in import order. A clip without a start event
// gets no row. A stop in the first pass gives an empty list, one in the second the rows made so
// far.
QList<LogEventSummary> LogEventAnalyzer::logEventSummaryArray()
{
    _logEventSummary.clear();
    struct Sums {
        int count = 0;
        double duration = 0;
        QDateTime latest;
        bool summarised = false;
    };
    QHash<QString, Sums> sums;
    for (const LogEvent& event : std::as_const(_logEvents)) {
        if (stopped())
            return _logEventSummary;
        Sums& clip = sums[event.clipName];
        // Counts every kept event of the clip, not just its starts.
        ++clip.count;
        // Leaves out the -1 of an unknown duration: events of 30 and -1 seconds give a count of 2
        // and a total of 30.
        if (event.duration > 0)
            clip.duration += event.duration;
        if (!clip.latest.isValid() || event.startDate > clip.latest)
            clip.latest = event.startDate;
    }
    for (const LogEvent& event : std::as_const(_logEvents)) {
        if (stopped())
            break;
        if (!isValidLog(event))
            continue;
        Sums& clip = sums[event.clipName];
        if (clip.summarised)
            continue;
        clip.summarised = true;
        LogEventSummary summary;
        summary.clipName = event.clipName;
        summary.passageFrequency = clip.count;
        summary.totalDuration = clip.duration;
        summary.firstDiff = event.startDate;
        summary.lastDiff = clip.latest;
        summary.productType = event.productType;
        _logEventSummary.append(std::move(summary));
    }
    return _logEventSummary;
}

// Returns copies in import order, or an empty list for a name not in the index.
QList<LogEvent> LogEventAnalyzer::logEventsForClipName(const QString& clipName) const
{
    QList<LogEvent> events;
    const auto found = _eventsByClip.constFind(clipName);
    if (found == _eventsByClip.constEnd())
        return events;
    events.reserve(found->size());
    for (const qsizetype i : *found)
        events.append(_logEvents[i]);
    return events;
}

// Lines follow the order of `rows`. For details the analyzer must still hold the import the rows
// came from, since events are looked up by clip name and an unknown name adds no line.
std::optional<QByteArray> logExportData(const QList<LogEventSummary>& rows, const LogEventAnalyzer& analyzer,
                                        bool details, const std::atomic<bool>& stop)
{
    QString text = details ? QStringLiteral("Clip Name:\tDuration:\tDate on air:\t Playlist Name:\n")
                           : QStringLiteral("Clip Name:\tCount:\t Total Duration:\tFirst Diff:\tLast Diff:\n");
    for (const LogEventSummary& row : rows) {
        // Checked before each row; a stop gives no data at all rather than a shortened table.
        if (stop.load(std::memory_order_relaxed))
            return std::nullopt;
        if (details) {
            for (const LogEvent& event : analyzer.logEventsForClipName(row.clipName)) {
                text += event.clipName + u'\t' + event.durationString() + u'\t' + event.startDateString() + u'\t' +
                        event.playlistName + u'\n';
            }
        } else {
            text += row.clipName + u'\t' + QString::number(row.passageFrequency) + u'\t' +
                    row.totalDurationString() + u'\t' + row.firstDiffString() + u'\t' + row.lastDiffString() + u'\n';
        }
    }
    return text.toUtf8();
}

bool writeLogExport(const QString& path, const QByteArray& data, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed export
    // leaves an existing file at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace tools
