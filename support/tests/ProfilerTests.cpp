// The support request's model, its commands through the helper, and the gathering of its files.
#include "BundleGathering.h"
#include "BundleTestKit.h"
#include "Profiler.h"

#include <QDateTime>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using namespace bundletest;

// The setters keep what they are given and the getters build the form that fits into JSON. For the
// title, double quotes become single ones and a tab becomes a backslash and "t"; the name loses
// its backslash and the e-mail address all its spaces. Problem description and requester type come
// back unchanged.
TEST(Profiler, AccessorsStoreRawTextAndReturnJsonSafeForms)
{
    RecordingDelegate delegate;
    Profiler p(&delegate);
    EXPECT_EQ(p.applicationName(), "Corvane Video");
    EXPECT_EQ(p.version(), "3.2.1");
    // Before the model has been asked for there is a placeholder name. It differs from the missing
    // value that a search without a result leaves.
    EXPECT_EQ(p.deviceModelName().value_or("none"), "unknown_device");

    // None set: every text getter answers the empty text, the date 1970.
    EXPECT_EQ(p.yourName(), "");
    // Checked separately because QString compares null and empty as equal.
    EXPECT_FALSE(p.yourName().isNull());
    EXPECT_EQ(p.email(), "");
    EXPECT_EQ(p.problemDescription(), "");
    EXPECT_EQ(p.requesterType(), "");
    EXPECT_EQ(p.occuredDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));

    // Pointers to the setter and getter let one loop drive each pair.
    struct Case {
        void (Profiler::*set)(const QString&);
        QString (Profiler::*get)() const;
        QString in;
        QString out;
    } cases[] = {
        {&Profiler::setTitle, &Profiler::title, "The \"big\"\tone", "The 'big'\\tone"},
        {&Profiler::setYourName, &Profiler::yourName, "Jo\\e O'Neil", "Joe O'Neil"},
        {&Profiler::setYourCompany, &Profiler::yourCompany, "A\nB", "A\\nB"},
        {&Profiler::setEndUserCompany, &Profiler::endUserCompany, "  spaced  ", "  spaced  "},
        {&Profiler::setEmail, &Profiler::email, " jo e@exa mple.com ", "joe@example.com"},
        {&Profiler::setProblemDescription, &Profiler::problemDescription, "\"as is\"\t\\", "\"as is\"\t\\"},
        {&Profiler::setRequesterType, &Profiler::requesterType, "reseller", "reseller"},
    };
    for (const Case& c : cases) {
        (p.*c.set)(c.in);
        EXPECT_EQ((p.*c.get)(), c.out) << c.in.toStdString();
        // A second call must not convert the converted text. If the form had been stored, the
        // backslash in \\tone would be dropped this time.
        EXPECT_EQ((p.*c.get)(), c.out) << "the form does not stack: " << c.in.toStdString();
    }
    // The stored text keeps what the getter drops: the JSON form of the stored name again.
    EXPECT_EQ(Profiler::makeStringComplientForJsonFormat("Jo\\e"), "Joe");
}

// The result is what follows the first argument in the text, up to the end character or the end of
// the text. A missing key gives no value, while a key with nothing behind it gives an empty one.
TEST(Profiler, TextScan)
{
    using S = std::optional<QString>;
    EXPECT_EQ(Profiler::stringBetween("Model Name: ", "Hardware:\n  Model Name: Acme 9\n  Memory: 1\n", '\n'), S("Acme 9"));
    EXPECT_EQ(Profiler::stringBetween("Model Name: ", "no such line\n", '\n'), std::nullopt);
    EXPECT_EQ(Profiler::stringBetween("k=", "k=\n", '\n'), S(""));
    EXPECT_EQ(Profiler::stringBetween("k=", "k=to the end", '\n'), S("to the end"));
    // The scan stops once it has read the character at position 100000 of the whole text.
    const QString key = "k=";
    const auto longScan = Profiler::stringBetween(key, key + QString(200000, 'a'), '\n');
    ASSERT_TRUE(longScan);
    // The key takes positions 0 and 1, so the value covers positions 2 to 100000, which is 99999
    // characters.
    EXPECT_EQ(longScan->size(), 100001 - key.size());
}

namespace {

// A helper folder whose `system_profiler` prints the given bytes.
QString fakeHelper(const QString& dir, const QByteArray& output)
{
    const QString folder = dir + "/helper";
    put(folder + "/output", output);
    // The script prints a file lying beside itself, so the bytes need no shell quoting and may
    // even be empty. It must be executable to be started as the helper.
    put(folder + "/system_profiler", "#!/bin/sh\ncat \"$(dirname \"$0\")/output\"\n");
    ::chmod(QFile::encodeName(folder + "/system_profiler").constData(), 0755);
    return folder;
}

}  // namespace

TEST(Profiler, ModelNameFromTheHelpersLineElseNone)
{
    const QString dir = tempDir();
    struct Case {
        QByteArray output;
        std::optional<QString> model;
    } cases[] = {{"Hardware:\n\n      Model Name: Acme Playout 9000\n      Memory: 8 GB\n", QString("Acme Playout 9000")},
                 {"Hardware:\n\n      Memory: 8 GB\n", std::nullopt}};
    int i = 0;
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        Profiler p(&delegate);
        // Each case gets its own numbered folder, so one case's output cannot be read by the next.
        p.setHelperFolder(fakeHelper(dir + "/" + QString::number(i++), c.output));
        p.getDeviceModelName();
        // The call above only starts the helper; the delegate is told once when the answer has
        // been dealt with, found or not.
        ASSERT_TRUE(waitUntil([&] { return delegate.models == 1; }));
        // A listing without the line leaves no model at all, not the initial placeholder.
        EXPECT_EQ(p.deviceModelName(), c.model);
    }
}

TEST(Profiler, SystemProfileFromOurHelperIsParsedAndItsFileRemoved)
{
    const QString dir = tempDir();
    RecordingDelegate delegate;
    Profiler p(&delegate);  // the program's helper folder, beside the build's programs
    // The real helper is used here, so its absence is reported on its own and with its folder,
    // before it can look like a parsing failure.
    ASSERT_TRUE(QFileInfo(Profiler::defaultHelperFolder() + "/system_profiler").isExecutable())
        << Profiler::defaultHelperFolder().toStdString();
    const QString temporary = dir + "/cache/Temp profiler.plist";
    p.setTemporaryProfilePath(temporary);
    QStringList logged;
    p.setLog([&](const QString& line) { logged << line; });
    p.gatherXmlSystemProfileThread();
    // The gathering ends on the event loop; the results may be read once the delegate has counted
    // one profile.
    ASSERT_TRUE(waitUntil([&] { return delegate.profiles == 1; }));
    ASSERT_TRUE(p.xmlSystemProfile().has_value());
    ASSERT_FALSE(p.xmlSystemProfile()->empty());
    // The profile is an array of dictionaries, one per data type, and the software section has to
    // come first.
    const auto* first = p.xmlSystemProfile()->front().ifDictionary();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first->at("_dataType").ifString(), "SPSoftwareDataType");
    EXPECT_TRUE(logged.isEmpty());
    // Hidden entries are listed too, so a leftover temporary file with a dotted name would also
    // show.
    EXPECT_EQ(QDir(dir + "/cache").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    // The profile describes the user's machine, so the folder that holds it for a moment must not
    // be readable by group or others.
    EXPECT_EQ(QFileInfo(dir + "/cache").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// A gathering that fails must still report to the delegate, or a window waiting for the profile
// would wait on.
TEST(Profiler, UnreadableProfileIsLoggedAndStillReported)
{
    const QString dir = tempDir();
    // Three ways to fail: text that is no property list, no output at all, and a well-formed list
    // whose root is a dictionary instead of an array.
    for (const QByteArray& output : {QByteArray("not a property list <<<"), QByteArray(), QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")}) {
        RecordingDelegate delegate;
        Profiler p(&delegate);
        p.setHelperFolder(fakeHelper(dir, output));
        p.setTemporaryProfilePath(dir + "/cache/Temp profiler.plist");
        // An earlier result is put in place so that the check below shows the failure clearing it,
        // not merely leaving it unset.
        p.setXmlSystemProfile(platform::plist::Array{});
        QStringList logged;
        p.setLog([&](const QString& line) { logged << line; });
        p.gatherXmlSystemProfileThread();
        ASSERT_TRUE(waitUntil([&] { return delegate.profiles == 1; }));
        EXPECT_FALSE(p.xmlSystemProfile().has_value());
        // Exactly one line is logged, the same for all three outputs.
        EXPECT_EQ(logged, QStringList{"Gather SystemProfiler failed"});
        EXPECT_FALSE(QFileInfo::exists(dir + "/cache/Temp profiler.plist"));
        EXPECT_EQ(QDir(dir + "/cache").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }
}

// The version string "10.5.8" selects the older path, where the helper's output is kept unparsed
// under its own getter.
TEST(Profiler, OlderSystemFormKeepsRawTextAndWritesNoFile)
{
    const QString dir = tempDir();
    RecordingDelegate delegate;
    delegate.info["macOSVersionString"] = "10.5.8";
    Profiler p(&delegate);
    p.setHelperFolder(fakeHelper(dir, "<raw profile/>"));
    p.setTemporaryProfilePath(dir + "/cache/Temp profiler.plist");
    p.gatherXmlSystemProfileThread();
    ASSERT_TRUE(waitUntil([&] { return delegate.profiles == 1; }));
    EXPECT_EQ(p.xmlSystemProfileForOS105().value_or("none"), "<raw profile/>");
    // Not even the folder for the temporary file is created, since this path does not use one.
    EXPECT_FALSE(QFileInfo::exists(dir + "/cache"));
}

// Among records whose program name starts with the prefix, the newest one not later than the
// problem is chosen. A record whose core file is missing still counts, as process 14 shows.
TEST(BundleGathering, CrashRecordSelection)
{
    // Three records of ours and one of another program, as coredumpctl lists them.
    const QByteArray listing = R"([
        {"time":1700000000000000,"pid":11,"exe":"/usr/bin/corvane-video","corefile":"present"},
        {"time":1700007200000000,"pid":12,"exe":"/usr/bin/corvane-video","corefile":"present"},
        {"time":1700003600000000,"pid":13,"exe":"/usr/bin/other-program","corefile":"present"},
        {"time":1700010800000000,"pid":14,"exe":"/usr/bin/corvane-video","corefile":"missing"}])";
    // The listing gives microseconds: 1700000000000000 is second 1700000000. In time order the
    // processes are 11, 13, 12 and 14, each an hour apart, so sorting has to change the listed
    // order.
    const auto records = BundleGathering::parseCoredumpListing(listing);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.front().pid, 14);  // newest first
    auto at = [](qint64 s) { return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)); };
    struct Case {
        QString prefix;
        std::optional<QDateTime> occurred;
        qint64 pid;  // 0: none
    } cases[] = {
        {"corvane-video", std::nullopt, 14},           // no date: the newest of ours
        {"corvane-video", at(1700009000), 12},         // the newest before the date, not the newer after it
        {"corvane-video", at(1700007200), 12},         // at the very date
        {"corvane-video", at(1699999999), 0},          // every crash came later
        {"other", at(1700009000), 13},                 // another prefix
        {"nobody", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // The answer is an index into the sorted records, or nothing. For second 1700009000,
        // process 14 at 1700010800 is too late and process 12 at 1700007200 is taken.
        const auto chosen = BundleGathering::selectCrashRecord(records, c.prefix, c.occurred);
        EXPECT_EQ(chosen ? records[*chosen].pid : 0, c.pid) << c.prefix.toStdString();
    }
    // Output that cannot be parsed counts as no crashes rather than as an error.
    EXPECT_TRUE(BundleGathering::parseCoredumpListing("not json").empty());
    // Report names use local time, so the zone is fixed to make second 1700000000 read 22:13:20.
    // The setting stays for the rest of the process.
    qputenv("TZ", "UTC0");
    ::tzset();
    EXPECT_EQ(BundleGathering::crashReportName("Corvane Video", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)),
              "Corvane Video_2023-11-14-221320.crash");
}

// The log wanted is the oldest one changed after the problem, since the lines written around that
// time are in it. For 2.5 hours, syslog.1 changed at 3 and syslog.2.gz at 2, so syslog.1 is
// chosen.
TEST(BundleGathering, SyslogWalk)
{
    const QString dir = tempDir();
    const qint64 t0 = 1700000000;
    // The current log changed last, each rotation an hour older than the one before it.
    const std::pair<const char*, qint64> files[] = {{"syslog", 4}, {"syslog.1", 3}, {"syslog.2.gz", 2}, {"syslog.8.gz", 1}};
    for (const auto& [name, hours] : files) {
        const QString path = dir + "/log/" + name;
        put(path, name);
        // Access and modification time are both set, after the file is written, because writing
        // would reset the latter to now.
        const struct timespec times[2] = {{t0 + hours * 3600, 0}, {t0 + hours * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    auto at = [&](double hours) {
        return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(t0 + static_cast<qint64>(hours * 3600), Qt::UTC));
    };
    const QString log = dir + "/log/";
    struct Case {
        std::optional<QDateTime> occurred;
        QStringList chosen;
    } cases[] = {
        {std::nullopt, {log + "syslog"}},   // no date: only the current log
        {at(0), {log + "syslog.8.gz"}},     // before every rotation: the oldest, and the walk stops
        {at(5), {log + "syslog"}},          // after the last change: nothing passes, then the current log
        {at(2.5), {log + "syslog.1"}},      // the oldest log written after the problem
    };
    for (const Case& c : cases)
        EXPECT_EQ(BundleGathering::selectSystemLogs(dir + "/log", c.occurred), c.chosen);

    BundleGathering::SystemLogSources sources;
    sources.syslogFolder = dir + "/log";
    // With no journal program to run, the files copied below can only come from the syslog folder.
    sources.journalctl = "/nonexistent/journalctl";
    QDir().mkpath(dir + "/bundle");
    BundleGathering::copySystemLogs(dir + "/bundle", sources, at(2.5));
    // Only the chosen rotation is copied, and it keeps its name.
    EXPECT_EQ(QDir(dir + "/bundle").entryList(QDir::Files), QStringList{"syslog.1"});

    // Neither syslog nor a journal: no system log.
    sources.syslogFolder = dir + "/empty";
    QDir().mkpath(dir + "/bundle2");
    BundleGathering::copySystemLogs(dir + "/bundle2", sources, std::nullopt);
    // With both sources absent the copying leaves the folder empty; it does not create an empty
    // system.log.
    EXPECT_TRUE(QDir(dir + "/bundle2").entryList(QDir::Files).isEmpty());
}

TEST(BundleGathering, JournalExportHoldsALoggedLine)
{
    // The socket alone is not enough: the user running the tests must also be able to read at
    // least one line of the journal.
    if (!QFileInfo::exists("/run/systemd/journal/socket") || capture("journalctl -n 1 --quiet 2>/dev/null").empty())
        GTEST_SKIP() << "no journald here";
    const QString dir = tempDir();
    // The time in milliseconds makes the marker unique, so a line logged by an earlier run cannot
    // satisfy the test.
    const std::string marker = "corvane-bundle-journal-" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(std::system(("logger -t corvane-test " + marker).c_str()), 0);
    BundleGathering::SystemLogSources sources;
    sources.syslogFolder = dir + "/no-syslog";
    // A logged line reaches the journal with some delay, so the export is repeated until the
    // marker shows up.
    ASSERT_TRUE(waitUntil([&] {
        // Each attempt starts with an empty folder, so the export read below is the one just made.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        BundleGathering::copySystemLogs(dir, sources, QDateTime::currentDateTimeUtc());
        return slurp(dir + "/system.log").contains(QByteArray::fromStdString(marker));
    }));
}

TEST(BundleGathering, CopiesKeepNamesAndExistingFilesAndSkipLinks)
{
    const QString dir = tempDir();
    const QString bundle = dir + "/bundle";
    QDir().mkpath(bundle);
    // An empty list must not leave an empty subfolder in the bundle.
    BundleGathering::copyListInto({}, bundle, "Playlists Involved");
    BundleGathering::copyListInto({}, bundle, "Support Files");
    EXPECT_TRUE(QDir(bundle).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    put(dir + "/a/one.vpls", "new one");
    put(dir + "/b/two.vpls", "two");
    // This file is in the bundle before the copying starts; a source of the same name must not
    // replace it.
    put(bundle + "/Playlists Involved/one.vpls", "kept");
    // The missing file stands between two others to show that it is passed over and the rest of
    // the list still copied.
    BundleGathering::copyListInto({dir + "/a/one.vpls", dir + "/missing.vpls", dir + "/b/two.vpls"}, bundle, "Playlists Involved");
    EXPECT_EQ(slurp(bundle + "/Playlists Involved/one.vpls"), "kept");
    EXPECT_EQ(slurp(bundle + "/Playlists Involved/two.vpls"), "two");

    put(dir + "/outside/secret.txt", "outside");
    put(dir + "/Actions/run.sh", "#!/bin/sh\n");
    put(dir + "/Actions/sub/more.sh", "#!/bin/sh\n");
    // One link leads to a file and one to a folder, both outside the copied tree. Following either
    // would bring into the bundle files the user did not choose.
    QFile::link(dir + "/outside/secret.txt", dir + "/Actions/link.txt");
    QFile::link(dir + "/outside", dir + "/Actions/linked");
    EXPECT_TRUE(BundleGathering::copyItem(dir + "/Actions", bundle));
    // QDir::System also lists broken links, so a link copied as a link would not go unnoticed.
    QStringList copied = QDir(bundle + "/Actions").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    EXPECT_EQ(copied, (QStringList{"run.sh", "sub"}));
    // Real subfolders are copied with their contents, so leaving out links does not stop the
    // descent.
    EXPECT_TRUE(QFileInfo::exists(bundle + "/Actions/sub/more.sh"));
}

// The limit counts bytes from the end, and a line cut by it is dropped whole. Of these 9 bytes the
// last 6 are "b\nccc\n", so only "ccc\n" remains; the last 7 begin exactly at "bb" and both lines
// stay.
TEST(BundleGathering, NewestLinesStartAtALine)
{
    EXPECT_EQ(BundleGathering::newestLines("a\nbb\nccc\n", 100), "a\nbb\nccc\n");
    EXPECT_EQ(BundleGathering::newestLines("a\nbb\nccc\n", 6), "ccc\n");
    EXPECT_EQ(BundleGathering::newestLines("a\nbb\nccc\n", 7), "bb\nccc\n");
    EXPECT_EQ(BundleGathering::newestLines("a\nbb\nccc\n", 0), "");
}
