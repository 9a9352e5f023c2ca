// The support bundle written, set aside and zipped, checked with the zip and unzip commands and
// Python's plistlib.
#include "BundleTestKit.h"
#include "Profiler.h"
#include "SupportBundleWriter.h"

#include "platform/defaults/Defaults.h"
#include "platform/keyring/Keyring.h"
#include "platform/zip/Zip.h"

#include <QDateTime>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace bundletest;

namespace {

// Plays the application that the writer asks for its information and log files. Tests fill the
// fields in and may change them between two runs, since make hands over the host object itself.
struct FakeHost : SupportBundleHost {
    // Left empty, the bundle's name comes from the delegate's information ("CorvaneVideo-...");
    // when set, this map takes its place, as UpdateTakesTheReplyDate checks.
    std::optional<QVariantMap> info;
    bool playlists = true;
    QStringList supportFiles;
    // Dates the writer passed, in call order, so a test can check both the date and the number of
    // requests.
    QList<QDateTime> asked;
    std::optional<QVariantMap> applicationInformationForSupport() override { return info; }
    bool showInvolvedPlaylistsView() override { return playlists; }
    QStringList supportFilePathsWithDate(const QDateTime& date) override
    {
        asked << date;
        return supportFiles;
    }
};

// Makes a file that reports the given size without its data being written, so files of up to 90 MB
// cost hardly any time or disk space. The file is created by put, because open is called without
// O_CREAT.
void sparse(const QString& path, qint64 size)
{
    put(path, "");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Sets the zone for the whole process, and it stays set for later tests, so those that compare the
// clock part of a name set their own. POSIX counts west as positive: "CET-1" is one hour ahead of
// UTC.
void setTimeZone(const char* tz)
{
    qputenv("TZ", tz);
    ::tzset();
}

// Everything one bundle run needs. A test first fills in host, profiler and settings, then calls
// make, then write, and reads the outcome from result. Lambdas made in make hold this object's
// address, so it must not be copied or moved afterwards.
struct Bundle {
    RecordingDelegate delegate;
    // Order of the members counts: the profiler takes the delegate's address, and the writer,
    // declared after profiler, host and info, is destroyed before them.
    Profiler profiler{&delegate};
    FakeHost host;
    // Starts as a copy of the delegate's map. The writer works on this very member, so a test can
    // see here what it put in.
    QVariantMap info = delegate.info;
    SupportBundleWriter::Settings settings;
    std::unique_ptr<SupportBundleWriter> writer;
    std::optional<SupportBundleResult> result;
    QStringList logged;

    // Cuts the run off from the machine it is on: a fixed host name, no syslog folder, empty
    // journalctl and coredumpctl commands, and paths to files that do not exist. Without this the
    // exact list of zip entries would differ from one computer to another.
    explicit Bundle(const QString& dir)
    {
        settings.machineInfoPath = dir + "/machine-info";
        settings.hostName = [] { return QString("studio-a"); };
        settings.systemLogs.syslogFolder = dir + "/no-syslog";
        settings.systemLogs.journalctl.clear();
        settings.coredumpctl.clear();
        profiler.setPreferencesFilePath(dir + "/missing.plist");
        profiler.setActionsFolderPath(dir + "/missing-actions");
    }
    // Hands the settings over, so tests finish changing them before this call.
    void make()
    {
        writer = std::make_unique<SupportBundleWriter>(profiler, host, info, settings);
        writer->setLog([this](const QString& line) { logged << line; });
        QObject::connect(writer.get(), &SupportBundleWriter::supportFolderZipped, [this](const SupportBundleResult& r) { result = r; });
    }
    // Starts a run and waits for its signal. False means the start was refused or no result came
    // in time; true only means that a result arrived, so callers still check result->ok.
    bool write(const QString& parent, int action = kGatherLogs)
    {
        // Cleared first, or a second run would take the first one's result for its own.
        result.reset();
        if (!writer->createSupportFolderAtPath(parent, action))
            return false;
        return waitUntil([this] { return result.has_value(); });
    }
};

}  // namespace

TEST(SupportBundleWriter, FolderNames)
{
    // A name is made of application, computer, date, time and index, joined by hyphens. Spaces,
    // tabs, line breaks, apostrophes, slashes and null characters drop out while a hyphen stays,
    // and the clock is local: the same instant reads 0000 in UTC and 0100 in CET.
    const QString dir = tempDir();
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    setTimeZone("UTC0");
    EXPECT_EQ(SupportBundleWriter::folderName("Corvane Video", "Studio A's/PC", epoch, 0), "CorvaneVideo-StudioAsPC-19700101-0000-0");
    EXPECT_EQ(SupportBundleWriter::folderName("Corvane\tVideo\n4", QString("x") + QChar(0) + "y", epoch, 7), "CorvaneVideo4-xy-19700101-0000-7");
    setTimeZone("CET-1");
    EXPECT_EQ(SupportBundleWriter::folderName("Corvane Video", "studio-a", epoch, 0), "CorvaneVideo-studio-a-19700101-0100-0");
    setTimeZone("UTC0");

    const QString base = dir + "/CorvaneVideo-studio-a-19700101-0000-";
    // Looks at the disk again on each call, so every expectation below sees the folders and files
    // made just before it. "none" stands for an empty optional.
    auto chosen = [&] { return SupportBundleWriter::chooseFolderPath(dir, "Corvane Video", "studio-a", epoch).value_or("none"); };
    EXPECT_EQ(chosen(), base + "0");
    QDir().mkpath(base + "0");
    EXPECT_EQ(chosen(), base + "1");
    put(base + "1.zip", "leftover");  // a zip file alone takes its index
    EXPECT_EQ(chosen(), base + "2");
    // The set-aside names take an index too: a folder at 2 and a zip file at 3 leave 4 as the next
    // free one.
    QDir().mkpath(base + "2_TooLarge");
    put(base + "3_TooLarge.zip", "");
    EXPECT_EQ(chosen(), base + "4");
    for (int i = 4; i < 100; ++i)
        QDir().mkpath(base + QString::number(i));
    EXPECT_EQ(chosen(), "none");

    // All 100 taken: a clear error and no bundle.
    Bundle b(dir + "/b");
    // This run arrives at the same base name: same application and computer, the epoch as default
    // date, and the zone set back to UTC above. Under another zone it would find a free index.
    b.make();
    // The start is accepted and the shortage of names comes back in the result. The delegate is
    // told even though there is no zip file.
    ASSERT_TRUE(b.write(dir));
    EXPECT_FALSE(b.result->ok);
    EXPECT_NE(b.result->error.indexOf("0 to 99"), -1) << b.result->error.toStdString();
    EXPECT_TRUE(b.result->zippedSupportFolderPath.isEmpty());
    EXPECT_EQ(b.delegate.zipped, 1);
}

TEST(SupportBundleWriter, ComputerName)
{
    // With no machine-info file the name falls back to the host name. Once the file exists, its
    // PRETTY_HOSTNAME is used without the quotes, and is read at the call, since the file is
    // written after make. Passing true skips it.
    const QString dir = tempDir();
    Bundle b(dir);
    b.make();
    EXPECT_EQ(b.writer->computerName(false), "studio-a");
    put(dir + "/machine-info", "CHASSIS=desktop\nPRETTY_HOSTNAME=\"Studio A's Playout\"\n");
    EXPECT_EQ(b.writer->computerName(false), "Studio A's Playout");
    EXPECT_EQ(b.writer->computerName(true), "studio-a");
}

TEST(SupportBundleWriter, SetAsideAboveTheBound)
{
    const QString dir = tempDir();
    const qint64 bound = 70'000'000;
    // Starts as true so that the check for false below proves the function wrote it.
    bool tooLarge = true;
    // Below the bound nothing moves and no folder is made.
    sparse(dir + "/small/a.log", 30'000'000);
    // Together 60,000,000 bytes, under the bound of 70,000,000.
    sparse(dir + "/small/b.log", 30'000'000);
    EXPECT_TRUE(SupportBundleWriter::checkSupportFolderSizeBeforeZip(dir + "/small", dir + "/small_TooLarge", bound, &tooLarge).isEmpty());
    EXPECT_FALSE(tooLarge);
    EXPECT_FALSE(QFileInfo::exists(dir + "/small_TooLarge"));

    // Above it the smallest stay; once the running total passes the bound every larger entry
    // moves, by size; "Schedule (" never does.
    const QString big = dir + "/big";
    put(big + "/Customer Infos.plist", "<plist/>");
    sparse(big + "/Support Files/b.log", 30'000'000);
    // The plist's 8 bytes, b.log and c.log add up to 70,000,008, just past the bound, and the
    // first entry moved is c.log.
    sparse(big + "/c.log", 40'000'000);
    sparse(big + "/d.log", 50'000'000);
    // Larger than the bound by itself and still left in place, so a folder can remain above the
    // bound after this check.
    sparse(big + "/Schedule (main).txt", 90'000'000);
    const QStringList moved = SupportBundleWriter::checkSupportFolderSizeBeforeZip(big, big + "_TooLarge", bound, &tooLarge);
    EXPECT_TRUE(tooLarge);
    // The order matters too: smallest first, the order in which the warning below names them.
    EXPECT_EQ(moved, (QStringList{"c.log", "d.log"}));
    EXPECT_TRUE(QFileInfo::exists(big + "_TooLarge/c.log"));
    EXPECT_TRUE(QFileInfo::exists(big + "_TooLarge/d.log"));
    EXPECT_TRUE(QFileInfo::exists(big + "/Schedule (main).txt"));
    EXPECT_TRUE(QFileInfo::exists(big + "/Support Files/b.log"));
    EXPECT_TRUE(QFileInfo::exists(big + "/Customer Infos.plist"));

    // The breaks expected here are a backslash followed by an n, two characters, not real line
    // breaks. The text is added to the problem description, whose own line breaks are stored the
    // same way in the property list.
    EXPECT_EQ(SupportBundleWriter::tooLargeWarning(moved, "/x/B_TooLarge.zip"),
              "\\n\\n\\nWarning!\\nThe following files could not be attached to the ticket as they were too big.\\nc.log\\nd.log\\n\\n\\n"
              "They all have been zipped into one file (/x/B_TooLarge.zip) on the user computer. This file still needs to be sent "
              "separately (using a FTP server or other File Sharing Service).\\nThe ticket will only be processed when these files "
              "are received.\\n\\n");
}

TEST(SupportBundleWriter, Measures)
{
    const QString dir = tempDir();
    put(dir + "/f/a", QByteArray(1000, 'a'));
    put(dir + "/f/sub/b", QByteArray(24, 'b'));
    EXPECT_EQ(SupportBundleWriter::fileSizeAtPath(dir + "/f/a"), 1000);
    // A missing file measures zero; it is not an error.
    EXPECT_EQ(SupportBundleWriter::fileSizeAtPath(dir + "/none"), 0);
    // The files give 1000 + 24 = 1024 bytes, and the subfolder's own size attribute is added. That
    // attribute depends on the file system, so it is measured here and not written as a number.
    EXPECT_EQ(SupportBundleWriter::folderSizeAtPath(dir + "/f"), 1024 + SupportBundleWriter::fileSizeAtPath(dir + "/f/sub"));
    const auto created = SupportBundleWriter::creationDateAtPath(dir + "/f/a");
    ASSERT_TRUE(created);
    // Allows an hour either way, enough to catch a wrong unit or zone without depending on the
    // exact moment.
    EXPECT_LE(qAbs(created->secsTo(QDateTime::currentDateTimeUtc())), 3600);
    EXPECT_FALSE(SupportBundleWriter::creationDateAtPath(dir + "/none"));
}

// A whole bundle: written, zipped as the zip command would, the folder removed, the property
// lists readable by plistlib, links and secrets kept out.
TEST(SupportBundleWriter, WholeBundleZippedWithoutSecrets)
{
    const QString dir = tempDir();
    setTimeZone("UTC0");
    const QString parent = dir + "/Desktop";
    QDir().mkpath(parent);
    // Two secrets that reach the writer in different ways: this one through the keyring, the
    // password through setSessionSecrets. Each is also planted in a file that goes into the
    // bundle.
    const QByteArray credential = "desk-api-credential-9f3b";
    const QByteArray password = "session-desk-password-77";

    Bundle b(dir);
    // Holds the credential in plain text, so a byte for byte copy of the preferences would fail
    // the search further down.
    put(dir + "/prefs/com.plenwickmedia.CorvaneVideo3.plist", "<plist><dict><key>Token</key><string>" + credential + "</string></dict></plist>");
    b.profiler.setPreferencesFilePath(dir + "/prefs/com.plenwickmedia.CorvaneVideo3.plist");
    put(dir + "/Actions/run.sh", "#!/bin/sh\n");
    put(dir + "/outside/private.txt", "outside the bundle");
    // A link inside the actions folder to a file outside it. Neither the link's name nor the text
    // behind it may turn up in the zip file.
    QFile::link(dir + "/outside/private.txt", dir + "/Actions/private-link.txt");
    b.profiler.setActionsFolderPath(dir + "/Actions");
    put(dir + "/Playlists/Morning.vpls", "playlist");
    b.profiler.playlistsInvolved() << dir + "/Playlists/Morning.vpls";
    put(dir + "/Logs/Kiro_LOG_1970-01-01.log", "engine log with " + password + " in it\n");
    // The second path does not exist. It has to be passed over without failing the bundle and
    // without a log line, as the check on logged shows.
    b.host.supportFiles = {dir + "/Logs/Kiro_LOG_1970-01-01.log", dir + "/Logs/missing.log"};
    // Double quotes arrive as single ones in the property list, and the line break in the
    // description as a backslash and an n; the Python script checks both.
    b.profiler.setYourName("Jo \"Q\" Public");
    b.profiler.setProblemDescription("It stopped.\nTwice.");
    platform::plist::Dictionary item;
    item.set("_dataType", platform::plist::Value("SPSoftwareDataType"));
    b.profiler.setXmlSystemProfile(platform::plist::Array{platform::plist::Value(item)});

    platform::keyring::MemoryStore store;
    store.write("com.plenwickmedia.CorvaneVideo3.helpdesk", "agent@example.com", credential, [](const platform::keyring::Result&) {});
    // The store reports through a callback, so the entry is awaited before a writer that may need
    // it is made.
    ASSERT_TRUE(waitUntil([&] { return store.contains("com.plenwickmedia.CorvaneVideo3.helpdesk", "agent@example.com"); }));
    b.settings.keyring = &store;
    b.settings.keyringService = "com.plenwickmedia.CorvaneVideo3.helpdesk";
    b.settings.keyringAccount = "agent@example.com";
    b.make();
    // Has to come after make, which creates the writer, and before write, which gathers the files.
    b.writer->setSessionSecrets({password});
    double lastProgress = 0;
    QObject::connect(b.writer.get(), &SupportBundleWriter::progress, [&](double f) { lastProgress = f; });

    ASSERT_TRUE(b.write(parent));
    const SupportBundleResult& r = *b.result;
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // write passes no date, so the host is asked once, with the epoch; the folder name and
    // occuredDate show the same instant.
    EXPECT_EQ(b.host.asked, QList<QDateTime>{QDateTime::fromSecsSinceEpoch(0, Qt::UTC)});
    EXPECT_EQ(r.zippedSupportFolderPath, parent + "/CorvaneVideo-studio-a-19700101-0000-0.zip");
    EXPECT_FALSE(r.supportFolderWasTooLarge);
    // After a successful zip the folder is gone, and with nothing set aside there is no second
    // folder either.
    EXPECT_FALSE(QFileInfo::exists(r.folderPath));
    EXPECT_FALSE(QFileInfo::exists(r.tooLargeFolderPath));
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    EXPECT_TRUE(b.logged.isEmpty()) << b.logged.join("; ").toStdString();

    const std::string zip = q(r.zippedSupportFolderPath);
    int status = 0;
    capture("unzip -tq " + zip, &status);
    EXPECT_EQ(status, 0);
    const auto entries = lines(capture("unzip -Z1 " + zip));
    const std::string top = "CorvaneVideo-studio-a-19700101-0000-0/";
    // Compared as a set, so order is free but an extra or missing entry fails. That is what shows
    // the link and missing.log were left out.
    EXPECT_EQ(entries, (std::set<std::string>{top, top + "Application Info.plist", top + "System Profiler.spx", top + "Customer Infos.plist",
                                              top + "Playlists Involved/", top + "Playlists Involved/Morning.vpls", top + "Actions/",
                                              top + "Actions/run.sh", top + "com.plenwickmedia.CorvaneVideo3.plist", top + "Support Files/",
                                              top + "Support Files/Kiro_LOG_1970-01-01.log"}));
    // The zip command stores the same entries for the same folder.
    const QString out = dir + "/out";
    QDir().mkpath(out);
    // Unpacks the bundle and zips it again with the zip command as a reference. zip drops the
    // leading "./" from stored names, so both lists can be compared as they are.
    capture("cd " + q(out) + " && unzip -q " + zip + " && zip -qr -X ref.zip ./CorvaneVideo-studio-a-19700101-0000-0", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(lines(capture("unzip -Z1 " + q(out + "/ref.zip"))), entries);

    // Unpacks all contents to one string. Searching the zip file itself would miss text that is
    // compressed.
    const std::string everything = capture("unzip -p " + zip);
    EXPECT_EQ(everything.find(credential.toStdString()), std::string::npos);
    EXPECT_EQ(everything.find(password.toStdString()), std::string::npos);
    // The password is replaced by eight asterisks and the rest of the line is kept, so the
    // searches above did not pass just because the log was absent.
    EXPECT_NE(everything.find("engine log with ******** in it"), std::string::npos);
    EXPECT_EQ(everything.find("outside the bundle"), std::string::npos);

    // Four backslashes here become two in the Python source and one in its string, so the script
    // expects a backslash and an n. Comparing list(c) also fixes the order of the keys, since
    // plistlib keeps the file's order.
    put(dir + "/check.py",
        "import plistlib, sys, datetime\n"
        "d = sys.argv[1]\n"
        "a = plistlib.load(open(d + '/Application Info.plist', 'rb'))\n"
        "assert a == {'ApplicationName': 'Corvane Video', 'Version': '3.2.1'}, a\n"
        "c = plistlib.load(open(d + '/Customer Infos.plist', 'rb'))\n"
        "assert list(c) == ['yourName', 'yourCompany', 'requesterType', 'endUserCompagny', 'email', 'title', 'problemDescription',"
        " 'occuredDate', 'alreadySearched', 'contactSupportVersion'], list(c)\n"
        "assert c['yourName'] == \"Jo 'Q' Public\", c\n"
        "assert c['problemDescription'] == 'It stopped.\\\\nTwice.', c\n"
        "assert c['occuredDate'] == datetime.datetime(1970, 1, 1), c\n"
        "assert c['alreadySearched'] == 'NO' and c['contactSupportVersion'] == '1.0.2', c\n"
        "p = plistlib.load(open(d + '/System Profiler.spx', 'rb'))\n"
        "assert p == [{'_dataType': 'SPSoftwareDataType'}], p\n");
    // A failed assert makes Python exit with a status other than zero. The script reads the copy
    // unpacked by unzip, not the writer's own folder.
    EXPECT_EQ(std::system(("python3 " + q(dir + "/check.py") + " " + q(out + "/CorvaneVideo-studio-a-19700101-0000-0")).c_str()), 0);
}

TEST(SupportBundleWriter, TooLargeBundleZipsBothAndTheNextStartsFresh)
{
    const QString dir = tempDir();
    setTimeZone("UTC0");
    Bundle b(dir);
    put(dir + "/Logs/big.log", QByteArray(5000, 'x'));
    b.host.supportFiles = {dir + "/Logs/big.log"};
    // The log is 5000 bytes, so it passes this bound without a large file being needed.
    b.settings.sizeBound = 3000;
    b.make();
    ASSERT_TRUE(b.write(dir, kNewTicket));
    // A copy, because the next write clears b.result; the second result can be a reference, as no
    // run follows it.
    SupportBundleResult first = *b.result;
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_TRUE(first.supportFolderWasTooLarge);
    // A folder counts by its own size attribute, smaller than the file in it, so the folder moves.
    EXPECT_TRUE(first.movedEntries.contains("Support Files")) << first.movedEntries.join(",").toStdString();
    // The folder set aside stays on disk next to its zip file, while the main folder is removed.
    EXPECT_TRUE(QFileInfo::exists(first.tooLargeFolderPath + "/Support Files/big.log"));
    EXPECT_TRUE(QFileInfo::exists(first.tooLargeZipPath));
    EXPECT_FALSE(QFileInfo::exists(first.folderPath));
    // The warning goes into the profiler's description, naming the zip file that still has to be
    // sent.
    EXPECT_TRUE(b.profiler.problemDescription().contains("zipped into one file (" + first.tooLargeZipPath + ")"));
    const QString text = SupportBundleWriter::gatherLogsResultText(first, "https://help.example.com");
    EXPECT_TRUE(text.contains(first.zippedSupportFolderPath + "\n" + first.tooLargeZipPath));
    EXPECT_TRUE(text.contains("here: \"https://help.example.com\"\n\nNote that the zip file is too big"));
    int status = 0;
    capture("unzip -tq " + q(first.tooLargeZipPath), &status);
    EXPECT_EQ(status, 0);

    // Without the log the second run stays below the bound, and nothing from the first may show in
    // its result. Both use the epoch as date, so the names differ only by index, and the first
    // run's files already hold 0.
    b.host.supportFiles.clear();
    ASSERT_TRUE(b.write(dir));
    const SupportBundleResult& second = *b.result;
    ASSERT_TRUE(second.ok);
    EXPECT_FALSE(second.supportFolderWasTooLarge);
    EXPECT_TRUE(second.movedEntries.isEmpty());
    EXPECT_TRUE(second.zippedSupportFolderPath.endsWith("-1.zip")) << second.zippedSupportFolderPath.toStdString();
    EXPECT_EQ(SupportBundleWriter::gatherLogsResultTitle(), "You're almost done!");
    EXPECT_EQ(SupportBundleWriter::gatherLogsResultText(second, "https://help.example.com"),
              "All the files required for support have been gathered and compressed in one file.\nYou can find the file here:\n"
                  + second.zippedSupportFolderPath
                  + "\n\nNow you will need to either create or update a support ticket on our support desk from a computer with "
                    "Internet access.\n\nYou can access our support desk here: https://help.example.com");
}

TEST(SupportBundleWriter, FailedZipKeepsTheFolder)
{
    const QString dir = tempDir();
    Bundle b(dir);
    // Passes the real zip function a target under /proc, where no file can be created, so a
    // genuine failure runs through the writer's own error path.
    b.settings.zipFolder = [](const std::string& parent, const std::string& name, const std::string&, const platform::zip::Progress& p) {
        return platform::zip::zipFolder(parent, name, "/proc/corvane-bundle-test.zip", p);
    };
    b.make();
    ASSERT_TRUE(b.write(dir));
    const SupportBundleResult& r = *b.result;
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // When zipping fails the folder is the only copy of what was gathered, so it has to remain
    // with its contents. The delegate is still told once.
    EXPECT_TRUE(QFileInfo(r.folderPath).isDir());
    EXPECT_TRUE(QFileInfo::exists(r.folderPath + "/Customer Infos.plist"));
    EXPECT_EQ(b.delegate.zipped, 1);
    ASSERT_EQ(b.logged.size(), 1);
    EXPECT_TRUE(b.logged.front().startsWith("Zip support folder failed: ")) << b.logged.front().toStdString();
}

TEST(SupportBundleWriter, UpdateTakesTheReplyDate)
{
    const QString dir = tempDir();
    setTimeZone("UTC0");
    Bundle b(dir);
    // Takes the place of the delegate's information, so the file name below starts with
    // CorvaneTools.
    b.host.info = QVariantMap{{"bundleName", "Corvane Tools"}, {"bundleVersion", "9"}, {"contactSupportVersion", "1.0.2"}};
    b.make();
    const QDateTime reply = QDateTime(QDate(2014, 3, 5), QTime(9, 41), Qt::UTC);
    // write is not used here because it passes no date, so the result is cleared by hand.
    b.result.reset();
    ASSERT_TRUE(b.writer->createSupportFolderAtPath(dir, kUpdateWithAttachment, reply));
    // Refused while the first run is under way. The host's list holding a single date shows that
    // the refused call did not reach it.
    EXPECT_FALSE(b.writer->createSupportFolderAtPath(dir, kUpdateWithAttachment, reply));  // one at a time
    ASSERT_TRUE(waitUntil([&] { return b.result.has_value(); }));
    EXPECT_TRUE(b.result->ok);
    // The name uses the reply's date, 5 March 2014 at 09:41, which under UTC reads 20140305-0941.
    EXPECT_EQ(b.result->zippedSupportFolderPath, dir + "/CorvaneTools-studio-a-20140305-0941-0.zip");
    EXPECT_EQ(b.host.asked, QList<QDateTime>{reply});
    // The host's map was written through to the shared member, which began with the delegate's
    // values.
    EXPECT_EQ(b.info.value("bundleName").toString(), "Corvane Tools");
}

TEST(SupportBundleWriter, SettingsFromThePreferences)
{
    const QString dir = tempDir();
    platform::defaults::Defaults defaults("com.plenwickmedia.BundleTest", dir + "/prefs.plist");
    SupportBundleSettings settings;
    // Nothing is stored yet, so the built-in values must come through unchanged. The second call,
    // on the same object, shows that stored values replace them.
    SupportBundleWriter::applyDefaults(settings, defaults);
    EXPECT_EQ(settings.sizeBound, 70'000'000);
    EXPECT_EQ(settings.systemLogs.journalByteLimit, 8'000'000);
    defaults.set(SupportBundleWriter::kSizeBoundKey, platform::plist::Value(7'000'000));
    defaults.set(SupportBundleWriter::kSystemLogLimitKey, platform::plist::Value(1'000'000));
    SupportBundleWriter::applyDefaults(settings, defaults);
    EXPECT_EQ(settings.sizeBound, 7'000'000);
    EXPECT_EQ(settings.systemLogs.journalByteLimit, 1'000'000);
    // Fixes the text of the stored key: if it changed, a bound saved under the old name would no
    // longer be read.
    EXPECT_EQ(SupportBundleWriter::kSizeBoundKey, "Support Bundle Size Bound");
}
