/*
 * Checks the rules of the analysis without its window: which log files are chosen, which lines
 * become events, how long each event lasts, and how sums, texts and exports come out. Most tests
 * write log files, import them into a LogEventAnalyzer and compare text dumps of its events and
 * sums. An event's length is derived from a later line, so the expected durations depend on which
 * lines are dropped and which one ends a clip. One test takes its logs from the playout program's
 * own writer, the others from lines built by hand. The stop flag mustStopThread is shared by the
 * whole process, so the test that sets it also clears it.
 */
#include "LogAnalyzerFixture.h"

#include "AsRunLog.h"
#include "LogTimeTexts.h"

#include <QFileInfo>
#include <QHash>

#include <thread>

#include <filesystem>
#include <gtest/gtest.h>

using namespace tools;
using namespace tools::testing;

namespace {

// Keeps preferences in a plain table. A key that was not set gives an invalid QVariant, as an
// absent preference.
class Preferences : public playout::AsRunPreferences {
public:
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QHash<QString, QVariant> values;
};

// The playout program's writer, its clock set to each line's local time.
class PlayoutLogWriter {
public:
    // log receives the preferences while they are still empty and the keys are filled in
    // afterwards, so it has to look them up when it writes and not in its constructor.
    PlayoutLogWriter(const QString& folder, bool options) : log(preferences)
    {
        preferences.values[playout::asrunkeys::kGenerateLogs] = true;
        preferences.values[playout::asrunkeys::kLogsFolderPath] = folder;
        preferences.values[playout::asrunkeys::kLogActions] = options;
        preferences.values[playout::asrunkeys::kLogLogo] = options;
        preferences.values[playout::asrunkeys::kLogMetadata] = options;
        // The clock captures this object, so the writer has to stay where it was made and must not
        // be copied or moved.
        log.setClock([this] { return now; });
    }
    // Returns the writer so that a log call can follow on the same line. The time stays until the
    // next at(), so calls without one share the second of the call before.
    PlayoutLogWriter& at(const QDateTime& when)
    {
        now = static_cast<std::time_t>(when.toSecsSinceEpoch());
        return *this;
    }

    // Declared before log, which is constructed from it.
    Preferences preferences;
    playout::AsRunLog log;
    std::time_t now = 0;
};

// A playout evening: a manual start, clips with a logo and metadata, a timed action, a clip found
// missing while editing, a scheduled restart, a stop, and a clip on air over midnight.
void writePlayoutEvening(const QString& folder, bool options)
{
    PlayoutLogWriter writer(folder, options);
    const QString playlist = QStringLiteral("Evening");
    const playout::AsRunMetadata metadata{{QStringLiteral("k"), QStringLiteral("v")}};
    // One minute before the frame that the test analyses, so this line must not show up in the
    // results.
    writer.at(localDate(2024, 5, 6, 9, 59, 0)).log.logProgramStarted(QStringLiteral("3.1"));
    writer.at(localDate(2024, 5, 6, 10, 0, 0)).log.logManualStart(playlist);
    // Written in the same second as the manual start, which therefore lasts 00:00:00.
    writer.log.logClipStart(playlist, QStringLiteral("a.mov"), QString(), {});
    // This action and the missing clip ten seconds later fall inside the first airing of a.mov and
    // must not shorten it.
    writer.at(localDate(2024, 5, 6, 10, 0, 30)).log.logAction(playlist, QStringLiteral("Logo"), QStringLiteral("on"));
    writer.at(localDate(2024, 5, 6, 10, 0, 40)).log.logMissingClip(playlist, 3, QStringLiteral("gone.mov"), metadata);
    writer.at(localDate(2024, 5, 6, 10, 1, 0)).log.logClipStart(playlist, QStringLiteral("b.mov"),
                                                                  QStringLiteral("/logos/Station.png"), metadata);
    // A scheduled start gives no event of its own; b.mov ends at 10:02:00 because a.mov starts in
    // that second.
    writer.at(localDate(2024, 5, 6, 10, 2, 0)).log.logScheduledStart(playlist);
    writer.log.logClipStart(playlist, QStringLiteral("a.mov"), QString(), {});
    writer.at(localDate(2024, 5, 6, 10, 3, 0)).log.logPlaybackStoppedManually(playlist);
    // Starts thirty seconds before midnight and is stopped thirty seconds after it, so its end has
    // to be found in the next day's file.
    writer.at(localDate(2024, 5, 6, 23, 59, 30)).log.logClipStart(playlist, QStringLiteral("Nuit d'été.mov"),
                                                                    QString(), metadata);
    writer.at(localDate(2024, 5, 7, 0, 0, 30)).log.logPlaybackStoppedManually(playlist);
    writer.at(localDate(2024, 5, 7, 0, 1, 0)).log.logProgramStopped();
}

// The parameter switches the log lines for actions, logos and metadata on or off. The expected
// results are the same for both.
class PlayoutWriterLogs : public ::testing::TestWithParam<bool> {};

TEST_P(PlayoutWriterLogs, SumsAndDetailsOfAnEveningOverMidnight)
{
    const QString folder = freshFolder(GetParam() ? QStringLiteral("options") : QStringLiteral("plain"));
    writePlayoutEvening(folder, GetParam());
    // Makes sure that the writer began a new file at midnight; otherwise the clip over midnight
    // would not test the step from one file to the next.
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/CorvaneVideo Log 2024-05-07.txt")));

    LogEventAnalyzer analyzer;
    const QDateTime begin = localDate(2024, 5, 6, 10, 0, 0);
    const QDateTime end = localDate(2024, 5, 7, 23, 59, 59);
    const AnalysisResult first = analyse(analyzer, folder, begin, end);
    // The manual start names its playlist in the clip field, so "Evening" is counted like a clip.
    // a.mov airs from 10:00 to 10:01 and from 10:02 to 10:03, which makes 00:02:00. The stops
    // carry no clip name and have no row here.
    EXPECT_EQ(first.sums.toStdString(),
              "Clip Name:\tCount:\t Total Duration:\tFirst Diff:\tLast Diff:\n"
              "Evening\t1\t  00:00:00\t2024-05-06 10:00:00 +0200\t2024-05-06 10:00:00 +0200\n"
              "a.mov\t2\t  00:02:00\t2024-05-06 10:00:00 +0200\t2024-05-06 10:02:00 +0200\n"
              "b.mov\t1\t  00:01:00\t2024-05-06 10:01:00 +0200\t2024-05-06 10:01:00 +0200\n"
              "Nuit d'été.mov\t1\t  00:01:00\t2024-05-06 23:59:30 +0200\t2024-05-06 23:59:30 +0200\n");
    // Grouped by clip in the order of the sums, so the 10:02:00 airing of a.mov stands before the
    // 10:01:00 airing of b.mov.
    EXPECT_EQ(first.details.toStdString(),
              "Clip Name:\tDuration:\tDate on air:\t Playlist Name:\n"
              "Evening\t00:00:00\t2024-05-06 10:00:00 +0200\tEvening\n"
              "a.mov\t00:01:00\t2024-05-06 10:00:00 +0200\tEvening\n"
              "a.mov\t00:01:00\t2024-05-06 10:02:00 +0200\tEvening\n"
              "b.mov\t00:01:00\t2024-05-06 10:01:00 +0200\tEvening\n"
              "Nuit d'été.mov\t00:01:00\t2024-05-06 23:59:30 +0200\tEvening\n");
    // The stops and the program's last line are events too; the last one has no end.
    EXPECT_EQ(eventDump(analyzer.logEventsForClipName(QStringLiteral("no clipLog"))),
              (QStringList{"10:03:00|no clipLog|Playback stopped manually|Evening|13:56:30",
                           "00:00:30|no clipLog|Playback stopped manually|Evening|00:00:30",
                           "00:01:00|no clipLog|********** CORVANE VIDEO STOPPED **********||unknown value"}));

    // The same analyzer over the same files gives the same result.
    const AnalysisResult second = analyse(analyzer, folder, begin, end);
    // Events kept from the first run would show up as doubled counts, a.mov with 4 instead of 2.
    EXPECT_EQ(second.sums, first.sums);
    EXPECT_EQ(second.details, first.details);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLogOptions, PlayoutWriterLogs, ::testing::Bool());

// One log file with the frame and node it is analysed for, and all that should come out. The
// product is told by fileName, so the same bytes can give different events under another name.
struct LineCase {
    const char* name;
    QString fileName;
    QByteArray bytes;
    QDateTime begin;
    QDateTime end;
    // Empty when no node is chosen.
    QString node;
    QStringList events;     // eventDump of the analyzer's events
    QStringList summaries;  // "clip count total"
    QStringList diagnostics;  // with "%f" for the file's path
};

// The total text starts with two spaces for its column, so it is trimmed here: a clip aired twice
// for an hour reads "x 2 01:00:00".
QStringList summaryDump(const QList<LogEventSummary>& summaries)
{
    QStringList dump;
    for (const LogEventSummary& summary : summaries)
        dump.append(summary.clipName + u' ' + QString::number(summary.passageFrequency) + u' ' +
                    summary.totalDurationString().trimmed());
    return dump;
}

// Puts the mark, day, time and weekday before the given fields, so rest starts with the fifth
// field: playlist, action, then clip. The mark is empty except on problem lines, which carry "!".
QStringList dated(const QString& time, const QStringList& rest, const QString& mark = QString())
{
    return QStringList{mark, QStringLiteral("2024-05-06"), time, QStringLiteral("Monday")} + rest;
}

// The file name decides the rules for stops: a playout log keeps CLIP STOP as an event, a studio
// log lets it end the clip and drops it.
const QString kVideoFile = QStringLiteral("CorvaneVideo Log 2024-05-06.txt");
const QString kStudioFile = QStringLiteral("CorvaneStudio Log 2024-05-06.txt");

// Events are written as time, clip, action, playlist and duration. A duration runs to the next
// event that counts, and the last event reads "unknown value" and adds nothing to the total. With
// x at 10:00:00 and 11:00:00 the first lasts an hour, the second has no end, and the sum is "x 2
// 01:00:00".
std::vector<LineCase> lineCases()
{
    // Covers the whole of 6 May, for the cases that are not about the edges of the frame.
    const QDateTime dayBegin = localDate(2024, 5, 6, 0, 0, 0);
    const QDateTime dayEnd = localDate(2024, 5, 6, 23, 59, 59);
    // Shared by the studio and the playout case. In the studio log a ends at its stop after 20
    // seconds, and the 40 seconds up to b belong to nobody. In the playout log the stop is an
    // event named a, so a counts twice with 20 and 40 seconds, one minute in all.
    const QList<QStringList> stopLines{dated("10:00:00", {"PL", "CLIP START", "a"}),
                                       dated("10:00:20", {"PL", "CLIP STOP", "a"}),
                                       dated("10:01:00", {"PL", "CLIP START", "b"})};
    // In the node case the clip c starts at 10:00:15 and is ended by the resynchronize line at
    // 10:00:20, five seconds later, not by its stop at 10:00:25. In the summer time case the clock
    // jumps from 02:00 to 03:00, so 01:59:00 to 03:01:00 lasts two minutes. A line without a
    // usable date takes over the whole time before it, so y starts at 10:00:00 like x and leaves x
    // with no length.
    return {
        {"frame edges are in, a second outside is out", kVideoFile,
         logLines({dated("09:59:59", {"PL", "CLIP START", "x"}), dated("10:00:00", {"PL", "CLIP START", "x"}),
                   dated("11:00:00", {"PL", "CLIP START", "x"}), dated("11:00:01", {"PL", "CLIP START", "x"})}),
         localDate(2024, 5, 6, 10, 0, 0), localDate(2024, 5, 6, 11, 0, 0), {},
         {"10:00:00|x|CLIP START|PL|01:00:00", "11:00:00|x|CLIP START|PL|unknown value"},
         {"x 2 01:00:00"}, {}},
        {"six fields give no clip, and count under no name but theirs", kVideoFile,
         logLines({dated("10:00:00", {"PL", "CUEING ITEM"}), dated("10:00:05", {"PL", "CLIP START", "x"}),
                   dated("10:00:09", {"PL", "CUEING"})}),
         dayBegin, dayEnd, {},
         {"10:00:00|no clipLog|CUEING ITEM|PL|00:00:05", "10:00:05|x|CLIP START|PL|00:00:04",
          "10:00:09|no clipLog|CUEING|PL|unknown value"},
         {"x 1 00:00:04"}, {}},
        {"fewer than six fields and scheduled starts anywhere are dropped", kVideoFile,
         logLines({dated("10:00:00", {"PL"}), dated("10:00:01", {"PL", "CLIP START", "a SCHEDULED START b"}),
                   dated("10:00:02", {"PL", "SCHEDULED START", "PL"}), dated("10:00:03", {"PL", "CLIP START", "y"})}),
         dayBegin, dayEnd, {}, {"10:00:03|y|CLIP START|PL|unknown value"}, {"y 1 00:00:00"}, {}},
        {"a dateless line takes the previous date, and is dropped without one", kVideoFile,
         logLines({{"", "", "", "", "PL", "CLIP START", "first"}, dated("10:00:00", {"PL", "CLIP START", "x"}),
                   {"", "someday", "10:00", "Monday", "PL", "CLIP START", "y"},
                   dated("10:00:30", {"PL", "CLIP START", "z"})}),
         dayBegin, dayEnd, {},
         {"10:00:00|x|CLIP START|PL|00:00:00", "10:00:00|y|CLIP START|PL|00:00:30",
          "10:00:30|z|CLIP START|PL|unknown value"},
         {"x 1 00:00:00", "y 1 00:00:30", "z 1 00:00:00"}, {}},
        {"node logs take the playlist from field 7 and end clips at their stops",
         QStringLiteral("Corvane Node (A) Log 2024-05-06.txt"),
         logLines({dated("10:00:00", {"Ch1", "LIVE START", "cam", "Show"}),
                   dated("10:00:10", {"Ch1", "LIVE STOP", "cam", "Show"}),
                   dated("10:00:15", {"Ch1", "CLIP START", "c"}),
                   dated("10:00:20", {"Ch1", "MANUAL RESYNCHRONIZE", "c"}),
                   dated("10:00:25", {"Ch1", "CLIP STOP", "c"})}),
         dayBegin, dayEnd, QStringLiteral("A"),
         {"10:00:00|cam|LIVE START|Show|00:00:10", "10:00:15|c|CLIP START|Ch1|00:00:05"},
         {"cam 1 00:00:10", "c 1 00:00:05"}, {}},
        {"a node other than the chosen one is not read", QStringLiteral("Corvane Node (A) Log 2024-05-06.txt"),
         logLines({dated("10:00:00", {"Ch1", "CLIP START", "c"})}), dayBegin, dayEnd, QStringLiteral("B"), {}, {},
         {}},
        {"a studio clip stop ends the clip and is removed", kStudioFile, logLines(stopLines), dayBegin, dayEnd, {},
         {"10:00:00|a|CLIP START|PL|00:00:20", "10:01:00|b|CLIP START|PL|unknown value"},
         {"a 1 00:00:20", "b 1 00:00:00"}, {}},
        {"a clip stop in a playout log is an ordinary event", kVideoFile, logLines(stopLines), dayBegin, dayEnd, {},
         {"10:00:00|a|CLIP START|PL|00:00:20", "10:00:20|a|CLIP STOP|PL|00:00:40",
          "10:01:00|b|CLIP START|PL|unknown value"},
         {"a 2 00:01:00", "b 1 00:00:00"}, {}},
        {"timed actions and problem lines leave playout air times alone", kVideoFile,
         logLines({dated("10:00:00", {"PL", "CLIP START", "a"}), dated("10:00:10", {"PL", "ACTION", "Logo", "on"}),
                   dated("10:00:20", {"PL", "MISSING CLIP AT POSITION 2", "gone.mov"}, QStringLiteral("!")),
                   dated("10:01:00", {"PL", "CLIP START", "b"})}),
         dayBegin, dayEnd, {}, {"10:00:00|a|CLIP START|PL|00:01:00", "10:01:00|b|CLIP START|PL|unknown value"},
         {"a 1 00:01:00", "b 1 00:00:00"}, {}},
        {"durations across the change to summer time count the hour that is not there", kVideoFile,
         logLines({{"", "2024-03-31", "01:59:00", "Sunday", "PL", "CLIP START", "a"},
                   {"", "2024-03-31", "03:01:00", "Sunday", "PL", "CLIP START", "b"},
                   {"", "2024-03-31", "03:01:30", "Sunday", "PL", "CLIP START", "c"}}),
         localDate(2024, 3, 31, 0, 0, 0), localDate(2024, 3, 31, 23, 59, 59), {},
         {"01:59:00|a|CLIP START|PL|00:02:00", "03:01:00|b|CLIP START|PL|00:00:30",
          "03:01:30|c|CLIP START|PL|unknown value"},
         {"a 1 00:02:00", "b 1 00:00:30", "c 1 00:00:00"}, {}},
        {"a file that is not UTF-8 is skipped and named", kVideoFile,
         QByteArray("\t2024-05-06\t10:00:00\tMonday\tPL\tCLIP START\t\xff\xfe.mov\r\n"), dayBegin, dayEnd, {}, {},
         {}, {"%f have no item!"}},
        {"a log of another product is named and skipped", QStringLiteral("Other Log 2024-05-06.txt"),
         logLines({dated("10:00:00", {"PL", "CLIP START", "a"})}), dayBegin, dayEnd, {}, {}, {},
         {"File:%f is not supported for analyze"}},
    };
}

TEST(LogLineRules, EachCaseGivesItsEventsSummariesAndDiagnostics)
{
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.name);
        // The case names are whole sentences, so their hash serves as a short folder name.
        const QString folder = freshFolder(QString::number(qHash(QString::fromUtf8(c.name))));
        const QString path = folder + u'/' + c.fileName;
        writeBytes(path, c.bytes);
        // Has to exist before the import to catch its messages, and is made anew for each case so
        // that no message carries over.
        DiagnosticRecorder diagnostics;
        LogEventAnalyzer analyzer;
        // The path goes straight to the import, past selectLogFiles, so a foreign product has to
        // be recognised here as well.
        analyzer.importLogEventWithContentOfPath({path}, c.begin, c.end, c.node);
        EXPECT_EQ(eventDump(analyzer.logEvents()), c.events);
        EXPECT_EQ(summaryDump(analyzer.logEventSummaryArray()), c.summaries);
        QStringList expected = c.diagnostics;
        // The folder is known only at run time, so the cases write %f where the path belongs.
        expected.replaceInStrings(QStringLiteral("%f"), path);
        EXPECT_EQ(diagnostics.lines, expected);
    }
}

// The choice rests on names alone, as none of these files exists. The frame runs from 6 to 7 May,
// and a day on either side is kept, so logs from 5 to 8 May pass.
TEST(LogFileSelection, KeepsTheFilesWithinADayOfTheFrameInImportOrder)
{
    const QString folder = QStringLiteral("/logs");
    auto path = [&](const char* name) { return folder + u'/' + QString::fromUtf8(name); };
    const QStringList files{
        path("CorvaneVideo Log 2024-05-09.txt"),   // its day before lies after the end: rejected
        path("CorvaneVideo Log 2024-05-08.txt"),   // its day before is the end: kept
        path("CorvaneStudio Log 2024-05-06.txt"),  // another product: after all playout files
        path("CorvaneVideo Log 2024-05-06.txt"),
        path("CorvaneVideo Log 2024-05-05.txt"),   // its day after is the begin: kept
        path("CorvaneVideo Log 2024-05-04.txt"),   // its day after lies before the begin: silent
        path("Kiro_LOG_2024-05-06.txt"),           // not a log: never read
        path("CorvaneVideo Log undated.txt"),      // no day: rejected
        path("Corvane Node Log 2024-05-06.txt"),   // no node name: rejected
        path("Corvane Node (B) Log 2024-05-01.txt"),  // outside, yet its node is discovered
        path("Corvane Node (A) Log 2024-05-06.txt"),
        path("Corvane Node (B) Log 2024-05-06.txt"),
    };
    DiagnosticRecorder diagnostics;
    const LogFileSelection selection =
        selectLogFiles(files, localDate(2024, 5, 6, 12, 0, 0), localDate(2024, 5, 7, 12, 0, 0));
    // Playout logs come first, then studio logs, then nodes, and within a product the days ascend
    // whatever the order of the input. Node A stands before B here although B was met first.
    EXPECT_EQ(selection.logFiles,
              (QStringList{path("CorvaneVideo Log 2024-05-05.txt"), path("CorvaneVideo Log 2024-05-06.txt"),
                           path("CorvaneVideo Log 2024-05-08.txt"), path("CorvaneStudio Log 2024-05-06.txt"),
                           path("Corvane Node (A) Log 2024-05-06.txt"), path("Corvane Node (B) Log 2024-05-06.txt")}));
    // The chooser's list keeps the order of discovery instead. B comes first through its log of 1
    // May, which is itself outside the frame, and its second log does not list it again.
    EXPECT_EQ(selection.discoveredNodes, (QStringList{"B", "A"}));
    // Only a file too late, without a day or without a node name is reported. The log of 4 May,
    // the node log of 1 May and the file that is not a log leave no message.
    EXPECT_EQ(diagnostics.lines, (QStringList{"reject file:" + path("CorvaneVideo Log 2024-05-09.txt"),
                                              "reject file:" + path("CorvaneVideo Log undated.txt"),
                                              "reject file:" + path("Corvane Node Log 2024-05-06.txt")}));
}

// Folder names are made to mislead: a playout log lies in a folder named like the studio product,
// and the node logs lie under parentheses like those around a node's name.
TEST(LogFolders, FolderNamesNeitherHideNodesNorChangeProductsAndLinkLoopsEnd)
{
    const QString folder = freshFolder(QStringLiteral("tree"));
    const QList<QStringList> lines{dated("10:00:00", {"PL", "CLIP START", "a"}),
                                   dated("10:00:20", {"PL", "CLIP STOP", "a"}),
                                   dated("10:01:00", {"PL", "CLIP START", "b"})};
    writeBytes(folder + QStringLiteral("/CorvaneStudio/CorvaneVideo Log 2024-05-06.txt"), logLines(lines));
    writeBytes(folder + QStringLiteral("/Media (2)/Corvane Node (A) Log 2024-05-06.txt"),
               logLines({dated("11:00:00", {"Ch", "CLIP START", "n-a"})}));
    writeBytes(folder + QStringLiteral("/Media (2)/Corvane Node (B) Log 2024-05-06.txt"),
               logLines({dated("12:00:00", {"Ch", "CLIP START", "n-b"}), dated("12:00:30", {"Ch", "CLIP STOP", "n-b"})}));
    // Points from a subfolder back to the root. A walk that followed it would find the same files
    // again under "up", and go round without end.
    std::filesystem::create_directory_symlink(folder.toStdString(), (folder + QStringLiteral("/Media (2)/up")).toStdString());
    // Its target does not exist; the walk has to pass over it without failing.
    std::filesystem::create_symlink((folder + QStringLiteral("/nowhere")).toStdString(),
                                    (folder + QStringLiteral("/dangling")).toStdString());

    // Each file appears once, under its real path and not through the link.
    EXPECT_EQ(logFilesUnderFolder(folder),
              (QStringList{folder + QStringLiteral("/CorvaneStudio/CorvaneVideo Log 2024-05-06.txt"),
                           folder + QStringLiteral("/Media (2)/Corvane Node (A) Log 2024-05-06.txt"),
                           folder + QStringLiteral("/Media (2)/Corvane Node (B) Log 2024-05-06.txt")}));

    LogEventAnalyzer analyzer;
    const AnalysisResult result = analyse(analyzer, folder, localDate(2024, 5, 6, 0, 0, 0),
                                          localDate(2024, 5, 6, 23, 59, 59), QStringLiteral("B"));
    // Both nodes are discovered although only B is chosen and read; the events below hold nothing
    // of A.
    EXPECT_EQ(result.nodes, (QStringList{"A", "B"}));
    // The playout log keeps its stop as an event; each product's last event has no end.
    EXPECT_EQ(eventDump(analyzer.logEvents()),
              (QStringList{"10:00:00|a|CLIP START|PL|00:00:20", "10:00:20|a|CLIP STOP|PL|00:00:40",
                           "10:01:00|b|CLIP START|PL|unknown value", "12:00:00|n-b|CLIP START|Ch|00:00:30"}));
}

// The two texts treat the same number differently. A duration of exactly -1 means unknown and
// other negative values show as zero, while a total drops the sign: -3725 is 3600 + 120 + 5
// seconds, hence 01:02:05.
TEST(LogTexts, DurationsAndTotals)
{
    // 59.7 seconds round up to 00:01:00 as a duration but are cut to 00:00:59 as a total, and 59.5
    // gives 59 in both. Hours do not wrap at a day, so 90000 seconds are 25:00:00.
    struct Case {
        double seconds;
        const char* duration;
        const char* total;
    } const cases[] = {
        {-1, "unknown value", "  00:00:01"},  {-1.5, "00:00:00", "  00:00:01"}, {0, "00:00:00", "  00:00:00"},
        {59.5, "00:00:59", "  00:00:59"},      {59.7, "00:01:00", "  00:00:59"}, {86399, "23:59:59", "  23:59:59"},
        {86400, "24:00:00", "  24:00:00"},     {90000, "25:00:00", "  25:00:00"}, {-3725, "00:00:00", "  01:02:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(logDurationText(c.seconds).toStdString(), c.duration);
        EXPECT_EQ(logTotalDurationText(c.seconds).toStdString(), c.total);
    }
    // A summary that no event was added to has no first air time, and its text is empty rather
    // than some default date.
    LogEventSummary none;
    EXPECT_EQ(none.firstDiffString(), QString());
    // A January date has the offset +0100, while the May dates in the other tests have +0200, so
    // the offset follows the date and not the current season.
    EXPECT_EQ(calendarDateText(localDate(2024, 1, 2, 3, 4, 5)), QStringLiteral("2024-01-02 03:04:05 +0100"));
}

TEST(LogExport, WritesAtomicallyAHeaderAloneWithoutRowsAndFailsIntoAMissingFolder)
{
    const QString folder = freshFolder(QStringLiteral("export"));
    LogEventAnalyzer analyzer;
    const QString path = folder + QStringLiteral("/totals.txt");
    QString error;
    // The last argument chooses the export: false gives the totals, true the details. Without rows
    // the header line is still written.
    ASSERT_TRUE(writeLogExport(path, *logExportData({}, analyzer, false), &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Clip Name:\tCount:\t Total Duration:\tFirst Diff:\tLast Diff:\n"));

    // The parent folder is not made for the export: the write fails, gives a reason and leaves
    // nothing behind.
    EXPECT_FALSE(writeLogExport(folder + QStringLiteral("/missing/totals.txt"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing")));

    // The stop is set before the call, so the export gives no data at all rather than a part,
    // although there is a row to write.
    std::atomic<bool> stop{true};
    LogEventSummary row;
    row.clipName = QStringLiteral("a");
    EXPECT_FALSE(logExportData({row}, analyzer, true, stop).has_value());
}

} // namespace

namespace {

// Stops an import that runs on its own thread. When the stop takes effect is left to chance, so
// the checks hold for each possible moment.
TEST(LogStopRequest, AnImportStoppedFromAnotherThreadEndsWithWhatItRead)
{
    const QString folder = freshFolder(QStringLiteral("many"));
    // Twenty files of 200 lines each make 4000 events, the most that a full import can give.
    for (int day = 1; day <= 20; ++day) {
        QList<QStringList> lines;
        for (int i = 0; i < 200; ++i)
            lines.append(dated(QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                               {"PL", "CLIP START", QStringLiteral("clip %1").arg(i % 7)}));
        writeBytes(folder + QStringLiteral("/CorvaneVideo Log 2024-05-%1.txt").arg(day, 2, 10, QLatin1Char('0')),
                   logLines(lines));
    }
    const QStringList files = logFilesUnderFolder(folder);
    // The flag is shared with whatever ran before, and a value left true would end the import
    // before the thread has done anything.
    mustStopThread = false;
    LogEventAnalyzer analyzer;
    std::thread worker([&] {
        analyzer.importLogEventWithContentOfPath(files, localDate(2024, 5, 1, 0, 0, 0), localDate(2024, 5, 31, 0, 0, 0),
                                                 QString());
        // Building the sums has to come to an end too when the stop is already requested.
        analyzer.logEventSummaryArray();
    });
    // Set right after the thread is started, so it may meet the import before its first file, in
    // the middle or after the last one.
    mustStopThread = true;
    // The analyzer is used by the worker until here, so nothing may read its events before the
    // join.
    worker.join();
    // Cleared again so that later imports in this process are not stopped.
    mustStopThread = false;
    // Only the upper limit can be checked, since how much was read depends on timing; no events at
    // all is also a valid outcome.
    EXPECT_LE(analyzer.logEvents().size(), 4000);
    // What was read before the stop has to be made of whole events, each with its action in place.
    for (const LogEvent& event : analyzer.logEvents())
        EXPECT_EQ(event.action, QStringLiteral("CLIP START"));
}

} // namespace
