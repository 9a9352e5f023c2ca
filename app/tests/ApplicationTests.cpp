// The application object's creation, launch and shutdown over fakes of the parts that live
// elsewhere (device lists, scheduler, timecode source and windows, inputs), in a temporary home,
// with the alerts recorded and the delayed calls held by the test.
#include "CActionsManager.h"
#include "CAppController.h"
#include "PlaylistDocuments.h"
#include "CVideoPlaylistDocument.h"
#include "CCorvaneApplication.h"
#include "CPlaylistDatabase.h"
#include "CTimeCodeFormatter.h"
#include "CVideoPlayer.h"
#include "MovieExporter.h"
#include "PlatformChecks.h"
#include "PlayoutLaunch.h"
#include "RestartPositionFile.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "TestProgramHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace {

using app_test::kVideo;
using app_test::TemporaryHome;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// cares about the difference checks for existence separately.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What the fakes saw, in order, with the state of the program at each step.
struct Journal {
    std::vector<std::string> steps;
    std::function<std::string()> state; // appended to each step when set
    // state() is called at the moment of the step, so the text shows what the program had already
    // done by then: "timecode stop" becomes "timecode stop [database saved]" once the file is
    // there.
    void add(const std::string& step) { steps.push_back(state ? step + state() : step); }
};

// Answers the device questions with fixed lists, so that a test does not depend on the hardware of
// the machine, and notes which alpha and which standards were asked for.
class FakeLists : public OutputDeviceLists {
public:
    // A test may replace this list to take away the standard the preferences name.
    QStringList standards{"SD 50Hz (PAL)", "HD 1080i 50"};
    std::vector<int32_t> alphas;
    std::vector<QString> outputsAskedFor;
    QStringList videoStandardsWithAlphaChannel(int32_t alpha) override
    {
        alphas.push_back(alpha);
        return standards;
    }
    QStringList videoOutputsForVideoStandard(const QString& standard, int32_t) override
    {
        outputsAskedFor.push_back(standard);
        return {"Movie File Output", "Blackmagic Video Output"};
    }
    QStringList videoOutputModesForVideoOutput(const QString&, const QString&, int32_t) override
    {
        return {"Blackmagic PAL - 8 Bit"};
    }
    QStringList audioOutputsArray() override { return {"WAV File Output", "Blackmagic Audio"}; }
};

// The fakes from here on write one line per call into a shared journal. They keep a reference to
// it, so the journal must outlive them; because they all share one, the order of calls across
// different services can be compared.
class FakeScheduler : public SchedulerService {
public:
    explicit FakeScheduler(Journal& j) : journal(j) {}
    void setSchedulerStatus(int status) override { journal.add("scheduler status " + std::to_string(status)); }
    void readSchedule() override { journal.add("read schedule"); }
    void cancelAndJoinReader() override { journal.add("join schedule reader"); }
    Journal& journal;
};
class FakeTimecodeSource : public TimecodeSourceService {
public:
    explicit FakeTimecodeSource(Journal& j) : journal(j) {}
    // The rate is cut to a whole number for the text: 25.0 gives "timecode fps 25", and 29.97
    // would give 29.
    void setFramesPerSecond(double fps) override { journal.add("timecode fps " + std::to_string(static_cast<int>(fps))); }
    void setSelectedSourceTypeName(const QString& name) override { journal.add("timecode type '" + name.toStdString() + "'"); }
    void start() override { journal.add("timecode start"); }
    void stop() override { journal.add("timecode stop"); }
    Journal& journal;
};
class FakeLtc : public LtcCaptureService {
public:
    explicit FakeLtc(Journal& j) : journal(j) {}
    void stop() override { journal.add("ltc stop"); }
    Journal& journal;
};
class FakeMidi : public MidiInputService {
public:
    explicit FakeMidi(Journal& j) : journal(j) {}
    void close() override { journal.add("midi close"); }
    Journal& journal;
};
class FakePreferences : public PreferencesWindowService {
public:
    explicit FakePreferences(Journal& j) : journal(j) {}
    void editPreferences() override { journal.add("edit preferences"); }
    Journal& journal;
};
class FakeTimecodeWindow : public TimecodeWindowService {
public:
    explicit FakeTimecodeWindow(Journal& j) : journal(j) {}
    void showHideTimeCodePalette(bool show) override { journal.add(show ? "palette shown" : "palette hidden"); }
    void invalidateTimer() override
    {
        // Noted before the callback runs, so that whatever the callback sets off is journalled
        // after this step.
        journal.add("palette timer invalidated");
        if (onInvalidate)
            onInvalidate();
    }
    std::function<void()> onInvalidate;
    Journal& journal;
};

// An application over fakes; the delayed calls are kept, with their delays.
struct Fixture {
    // Declared first, so that it exists before the timecode window that refers to it and is
    // destroyed after it. Tests likewise make the fixture before the application, which therefore
    // goes first.
    Journal journal;
    platform::alerts::RecordingPresenter alerts;
    FakeLists lists;
    std::vector<std::pair<double, std::function<void()>>> delayed;
    std::shared_ptr<FakeTimecodeWindow> timecodeWindow = std::make_shared<FakeTimecodeWindow>(journal);

    // Builds services that pass the platform checks and touch no device. A test changes single
    // members of the result before handing it over. With fakeLists false no list object is given;
    // the shutdown test does so because it needs a working video device.
    CCorvaneApplication::Services services(bool fakeLists = true)
    {
        CCorvaneApplication::Services s;
        s.presenter = &alerts;
        // Built and running versions are equal and there are several processors, so that neither
        // the refusal nor the warning appears unless a test overrides a probe.
        s.probes.builtFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.runtimeFormatLibrary = [] { return platform::ffmpeg::LibraryVersion{59, 27}; };
        s.probes.processorCount = [] { return 8; };
        // Nothing is run here: the call is kept with its delay, and the test checks the seconds
        // and then runs it by hand, without waiting. It holds the fixture's address, so the
        // fixture must outlive the services.
        s.callAfter = [this](double seconds, std::function<void()> call) { delayed.emplace_back(seconds, std::move(call)); };
        s.later.scheduler = std::make_shared<FakeScheduler>(journal);
        s.later.timecodeSource = std::make_shared<FakeTimecodeSource>(journal);
        s.later.ltcCapture = std::make_shared<FakeLtc>(journal);
        s.later.midiInput = std::make_shared<FakeMidi>(journal);
        s.later.preferencesWindow = std::make_shared<FakePreferences>(journal);
        s.later.timecodeWindow = timecodeWindow;
        s.deviceLists = fakeLists ? &lists : nullptr;
        return s;
    }
};

// Writes the preferences that the application finds at its launch, so it must be called after the
// TemporaryHome is made and before the application is.
void store(const std::map<QString, platform::plist::Value>& values)
{
    platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
    for (const auto& [key, value] : values)
        profile.set(key, value);
    // A fatal assertion leaves this helper only: the calling test is marked as failed but runs on.
    ASSERT_TRUE(profile.synchronize());
}

// The running library must have the same major version and at least the minor version built
// against. A refusal comes from init() and leaves nothing made, while a single processor brings a
// warning and the program goes on.
TEST(ApplicationCreation, RefusesAnFFmpegLibraryOfAnotherMajorOrAnOlderMinorAndWarnsOfOneProcessor)
{
    struct Case {
        platform::ffmpeg::LibraryVersion runtime;
        int processors;
        bool accepted;
        std::vector<QString> titles;
    };
    // Against the built 59.27, 59.30 passes, 59.26 is too old and 60.0 is refused although it is
    // newer, since its major differs. A count of 0 processors brings no warning; 1 does.
    const Case cases[] = {
        {{59, 27}, 2, true, {}},
        {{59, 30}, 8, true, {}},
        {{59, 26}, 2, false, {"Incorrect FFmpeg version!"}},
        {{60, 0}, 2, false, {"Incorrect FFmpeg version!"}},
        {{59, 27}, 1, true, {"Not enough CPUs!"}},
        {{59, 27}, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.runtime.major << "." << c.runtime.minor << ", " << c.processors << " CPUs");
        // A fresh home for each case, so that the folders checked further down were made by this
        // launch and not by an earlier one.
        TemporaryHome home;
        Fixture fixture;
        CCorvaneApplication::Services services = fixture.services();
        // The lambdas refer to the loop's case; the application that calls them ends within the
        // same pass.
        services.probes.runtimeFormatLibrary = [&] { return c.runtime; };
        services.probes.processorCount = [&] { return c.processors; };
        CCorvaneApplication corvane(kVideo, {}, services);
        EXPECT_EQ(corvane.init(), c.accepted);
        std::vector<QString> titles;
        for (const auto& alert : fixture.alerts.alerts())
            titles.push_back(alert.title);
        EXPECT_EQ(titles, c.titles);
        if (!c.accepted) {
            // The text names the version built against, 59.27, not the one that was found running.
            EXPECT_EQ(fixture.alerts.alerts()[0].text,
                      "This application requires FFmpeg (libavformat 59.27) or later. Please update FFmpeg  and try again.");
            // Nothing of the program was made, and launching does nothing.
            EXPECT_EQ(playout::gMovieExporter, nullptr);
            EXPECT_EQ(playout::gPlaylistDatabase, nullptr);
            EXPECT_EQ(gTimeCodeFormatter, nullptr);
            // A caller that launches after a refused init() must get neither a player nor a
            // window.
            corvane.finishLaunching();
            EXPECT_EQ(corvane.videoPlayer(), nullptr);
            EXPECT_EQ(playout::gVideoPlayer, nullptr);
            EXPECT_EQ(corvane.mainWindow(), nullptr);
        } else {
            EXPECT_EQ(playout::gMovieExporter != nullptr, true);
            EXPECT_NE(gTimeCodeFormatter, nullptr);
            EXPECT_NE(playout::gPlaylistDatabase, nullptr);
            // A sample from the label colours filled in during creation: entry 6 is pure red.
            EXPECT_EQ(gFinderLabelColorsArray[6], QColor::fromRgbF(1.0f, 0.0f, 0.0f));
            EXPECT_TRUE(QFileInfo(home.filePath("HOME/Documents/Corvane Video Logs")).isDir());
            EXPECT_TRUE(QFileInfo(home.filePath("XDG_CACHE_HOME/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3")).isDir());
            EXPECT_EQ(corvane.cacheDirectory(),
                      home.filePath("XDG_CACHE_HOME/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3"));
        }
    }
    // Every application of the loop is gone by now, so the global pointer must have been cleared
    // with the last of them.
    EXPECT_EQ(playout::gMovieExporter, nullptr) << "the exporter outlived its application";
    // Asks the machine itself, not the fixture's probe, and so can expect no more than one
    // processor.
    EXPECT_GE(usableProcessorCount(), 1);
}

// With the legacy file alone, the launch copies it, tells the user to restart and ends with status
// 0. With a current file present, the legacy one is ignored and the launch goes on as usual.
TEST(ApplicationCreation, MigratesTheLegacyPreferencesOnlyWhenTheCurrentFileIsMissing)
{
    for (const bool currentToo : {false, true}) {
        SCOPED_TRACE(currentToo ? "both files" : "legacy file only");
        TemporaryHome home;
        const QString current = platform::defaults::Defaults::filePathFor(QString::fromUtf8(kVideo.identifier));
        // Derived from the current path by leaving out the edition number: CorvaneVideo3 becomes
        // CorvaneVideo.
        const QString legacy = legacyPreferencesPath(current);
        EXPECT_EQ(QFileInfo(legacy).fileName(), "com.plenwickmedia.CorvaneVideo.plist");
        // QFile creates no folders, and the temporary home may not have the configuration folder
        // yet.
        QDir().mkpath(QFileInfo(current).absolutePath());
        const QString logs = home.filePath("logs");
        // The old release logged to air: a launch that ran on would write its banner there.
        const QByteArray old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>Generate Logs</key><true/><key>As Run Logs Folder Path</key><string>" +
                               logs.toUtf8() + "</string></dict></plist>\n";
        QFile f(legacy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        if (currentToo)
            store({{"Video Output", "Movie File Output"}});
        // Taken after store(), so that the comparison at the end covers what the launch itself did
        // to the file. Without a current file this is empty and not used.
        const QString currentBefore = readAll(current);

        Fixture fixture;
        {
            CCorvaneApplication corvane(kVideo, {}, fixture.services());
            // init() is not called first here: the launch carries out the creation itself, as the
            // player expected in the second case shows.
            corvane.finishLaunching();
            if (!currentToo) {
                // The status is kept for the caller to end the program with; main() passes it to
                // the event loop's exit.
                EXPECT_EQ(corvane.launchEndStatus(), std::optional<int>(0));
                ASSERT_EQ(fixture.alerts.alerts().size(), 1u);
                EXPECT_EQ(fixture.alerts.alerts()[0].title, "The application preferences have been updated !");
                EXPECT_EQ(fixture.alerts.alerts()[0].text, "This application will need to be restarted.");
                EXPECT_EQ(corvane.videoPlayer(), nullptr);
                EXPECT_EQ(corvane.mainWindow(), nullptr);
                // An empty journal means that the launch stopped before it set up even the
                // timecode source.
                EXPECT_TRUE(fixture.journal.steps.empty()) << ::testing::PrintToString(fixture.journal.steps);
                // Ending after a migration must skip the shutdown, which would stop services that
                // were never started.
                corvane.willTerminate();
                EXPECT_TRUE(fixture.journal.steps.empty()) << "the shutdown ran after the migration";
            } else {
                EXPECT_EQ(corvane.launchEndStatus(), std::nullopt);
                EXPECT_NE(corvane.videoPlayer(), nullptr);
            }
        }
        // The copy is the legacy file byte for byte, and no launch logged.
        EXPECT_EQ(readAll(current), currentToo ? currentBefore : QString::fromUtf8(old));
        EXPECT_EQ(readAll(legacy), QString::fromUtf8(old));
        if (!currentToo) {
            // The copied preferences turn logging on, so a folder here would mean that the launch
            // had read them and run on.
            EXPECT_FALSE(QFileInfo::exists(logs)) << "a banner was written";
        }
    }
}

// Three stored facts decide the launch: whether the preferences were initialised, whether the
// stored devices are still offered, and whether scheduling is on. A table covers their effects on
// the alerts, on the preferences window, on the schedule and on the resuming of a playlist.
TEST(ApplicationLaunch, StartsAsTheStoredConfigurationAndThePreferencesAllow)
{
    struct Case {
        const char* name;
        std::map<QString, platform::plist::Value> stored;
        bool dropDefaultStandard;
        std::vector<std::string> steps;   // after the launch's own (fps, type, start, palette)
        bool hardwareAlert;
        bool preferencesAfterTwoSeconds;
    };
    // In the first case nothing is stored and the registered defaults match the fake lists, so no
    // alert comes but the preferences window still opens. The second names an audio output that is
    // not in the lists. The last is initialised, yet its standard is gone, so it gets both the
    // alert and the window.
    const Case cases[] = {
        {"first launch, default devices listed", {}, false, {}, false, true},
        {"first launch, default devices missing", {{"Audio Output", "Nowhere Audio"}}, false, {}, true, true},
        {"initialised and found, scheduling on",
         {{"Preferences Initialized", true}, {"Enable Scheduling", true}},
         false,
         {"scheduler status 0", "read schedule"},
         false,
         false},
        {"initialised and found, scheduling off", {{"Preferences Initialized", true}}, false, {}, false, false},
        {"a standard no longer offered", {{"Preferences Initialized", true}}, true, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        store(c.stored);
        Fixture fixture;
        // The old name returns with one letter added, so that a comparison by prefix would wrongly
        // find it. The HD standard stands first and is the one expected to be asked about.
        if (c.dropDefaultStandard)
            fixture.lists.standards = {"HD 1080i 50", "SD 50Hz (PAL)x"};
        CCorvaneApplication corvane(kVideo, {}, fixture.services());
        ASSERT_TRUE(corvane.init());
        // A restart file: resumed (and removed) only when the program resumes.
        const QString restart = corvane.cacheDirectory() + "/A.plist";
        // The file names a playlist that does not exist. A resume then shows itself twice, by the
        // removed file and by an alert about "gone.vpls", and it leaves no document open.
        ASSERT_TRUE(playout::writeRestartPositionFile(restart, home.filePath("gone.vpls"), 0, 0.0));
        corvane.finishLaunching();

        EXPECT_NE(gTimecodeSource, nullptr);
        // These four steps open each launch in the table, whatever is stored; the steps of the
        // case come after them.
        std::vector<std::string> expected{"timecode fps 25", "timecode type ''", "timecode start", "palette hidden"};
        expected.insert(expected.end(), c.steps.begin(), c.steps.end());
        EXPECT_EQ(fixture.journal.steps, expected);
        // Resuming removes the file, so its absence after the launch is the sign of a resume.
        const bool resumed = !QFileInfo::exists(restart);
        // Only this case has initialised preferences, the devices found and scheduling off, which
        // are all needed for a resume.
        EXPECT_EQ(resumed, std::string(c.name) == "initialised and found, scheduling off");

        std::vector<QString> titles;
        for (const auto& alert : fixture.alerts.alerts())
            titles.push_back(alert.title);
        if (c.hardwareAlert) {
            // Stops here when the alert is missing, with a clearer message than the title checks
            // below, which are skipped for an empty list.
            ASSERT_FALSE(titles.empty());
        }
        if (!titles.empty()) {
            // The device alert must be the first one. In the resumed case the first title is the
            // one about the playlist, so the comparison is false on both sides.
            EXPECT_EQ(titles[0] == "Hardware Configuration Changed", c.hardwareAlert) << titles[0].toStdString();
        }
        if (resumed) {
            EXPECT_EQ(titles, std::vector<QString>{"The document \u201Cgone.vpls\u201D could not be opened."});
        }
        // One question and no more: the outputs are looked up for the first standard still
        // offered, not for the stored one.
        if (c.dropDefaultStandard) {
            EXPECT_EQ(fixture.lists.outputsAskedFor, std::vector<QString>{"HD 1080i 50"});
        }

        // The preferences window opens only when the injected clock has run 2.0 s.
        if (c.preferencesAfterTwoSeconds) {
            ASSERT_EQ(fixture.delayed.size(), 1u);
            EXPECT_EQ(fixture.delayed[0].first, 2.0);
            // Runs the kept call by hand in place of the two seconds; until then the journal has
            // no "edit preferences" step.
            fixture.delayed[0].second();
            EXPECT_EQ(fixture.journal.steps.back(), "edit preferences");
        } else {
            EXPECT_TRUE(fixture.delayed.empty());
        }
        // No document was named and none resumed: an untitled one.
        ASSERT_EQ(corvane.documentController().documents().size(), 1);
        EXPECT_TRUE(corvane.documentController().documents()[0]->filePath().isEmpty());
    }
}

// The folder given in the services replaces the default one. Its single file must be found by
// name, and the playlists must use the same manager object that the global pointer names.
TEST(ApplicationCreation, LoadsTheActionsFolderAndRunsTheDocumentsActionsThroughIt)
{
    TemporaryHome home;
    const QString actions = home.filePath("Actions");
    QDir().mkpath(actions);
    QFile action(actions + "/Lights Up");
    ASSERT_TRUE(action.open(QIODevice::WriteOnly));
    action.write("#!/bin/sh\nexit 0\n");
    action.close();
    // Made executable for its owner, as a script has to be to run as an action.
    action.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Fixture fixture;
    CCorvaneApplication::Services services = fixture.services();
    services.actionsFolder = actions;
    {
        CCorvaneApplication corvane(kVideo, {}, services);
        ASSERT_TRUE(corvane.init());
        ASSERT_NE(gActionsManager, nullptr);
        EXPECT_EQ(gActionsManager->actionsFolder(), actions);
        EXPECT_EQ(gActionsManager->itemIndexOfActionName("Lights Up"), 0);
        corvane.finishLaunching();
        // The playlists run their clips' actions through the program's manager.
        EXPECT_EQ(corvane.playlists().actionRunner(), gActionsManager);
    }
    // The application owned the manager, so the global must be null once the block has ended.
    EXPECT_EQ(gActionsManager, nullptr);
    // Only the last part of the default path is compared, since the folders above it depend on the
    // environment.
    EXPECT_EQ(QFileInfo(CActionsManager::defaultActionsFolder()).fileName(), "Actions");
}

TEST(ApplicationLaunch, LoadsTheLanguageTableForTheClipsAndReadsAMissingOneAsEmpty)
{
    TemporaryHome home;
    Fixture fixture;
    CCorvaneApplication corvane(kVideo, {}, fixture.services());
    corvane.finishLaunching();
    const auto languages = corvane.languageDictionaries();
    ASSERT_TRUE(languages);
    // A lower bound and not an exact count, so that the table can gain languages; it still shows
    // that the program's own file was found and read.
    ASSERT_GT(languages->size(), 40u);
    const platform::plist::Dictionary* english = (*languages)[0].ifDictionary();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->find("LanguageNumber")->toInteger(), 0);
    EXPECT_EQ(*english->find("LanguageAbbreviation")->ifString(), "eng");
    EXPECT_EQ(*english->find("LanguageName")->ifString(), "English");
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(playlist, nullptr);
    // The clips of a new document are given the table that the application loaded.
    EXPECT_EQ(playlist->clipServices()->languageDictionaries, languages);

    QTemporaryDir folder;
    // A missing file still yields a table object, an empty one, so that callers can go through it
    // without a special case.
    const auto missing = loadLanguageDictionaries(folder.filePath("none.plist"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    // A well-formed file without the expected key is treated in the same way as a missing one.
    QFile noKey(folder.filePath("nokey.plist"));
    ASSERT_TRUE(noKey.open(QIODevice::WriteOnly));
    noKey.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Other</key><array/></dict></plist>");
    noKey.close();
    EXPECT_TRUE(loadLanguageDictionaries(noKey.fileName())->empty());
}

// Restart files belong to one edition and are taken in the order of their names. Whatever cannot
// be read as a restart file stays where it is, and so does another edition's file.
TEST(ApplicationLaunch, ResumesOnlyItsOwnRestartFilesInNameOrderAndRemovesOnlyThose)
{
    TemporaryHome home;
    store({{"Preferences Initialized", true}});
    // The file is closed as the lambda returns, so its contents are on disk before the launch
    // reads them.
    const auto writePlaylist = [&](const char* name) {
        QFile f(home.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>\n");
        return f.fileName();
    };
    const QString first = writePlaylist("First.vpls"), second = writePlaylist("Second.vpls");
    const QString own = playout::restartPositionFolder(QString::fromUtf8(kVideo.identifier));
    const QString other = playout::restartPositionFolder(QStringLiteral("com.plenwickmedia.CorvaneVideo4"));
    ASSERT_NE(own, other);
    // B is written before A and names the second playlist, so that opening in the order of
    // creation would fail the checks below.
    ASSERT_TRUE(playout::writeRestartPositionFile(own + "/B.plist", second, 3, 12.5));
    ASSERT_TRUE(playout::writeRestartPositionFile(own + "/A.plist", first, 0, 0.0));
    ASSERT_TRUE(playout::writeRestartPositionFile(other + "/C.plist", first, 1, 1.0));
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Breaks off in the middle of the dictionary. It is written after the restart files above,
    // whose success shows that the folder exists; QFile would not make it.
    write(own + "/damaged.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Path</key>");
    // Readable as a property list, but ItemIndex is a string where a restart file holds a number,
    // so it must be neither resumed nor removed.
    write(own + "/wrong types.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Path</key><string>/x</string>"
          "<key>ItemIndex</key><string>1</string><key>ItemPosition</key><real>1</real></dict></plist>");
    write(own + "/notes.txt", "someone else's");

    Fixture fixture;
    CCorvaneApplication corvane(kVideo, {}, fixture.services());
    corvane.finishLaunching();
    // Both playlists, opened in the files' name order (the document controller lists the last
    // opened first); no untitled one beside them.
    const auto& documents = corvane.documentController().documents();
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[1]->filePath(), first);
    EXPECT_EQ(documents[0]->filePath(), second);
    // A.plist and B.plist are gone because they were resumed; the three others are exactly those
    // that could not be.
    EXPECT_EQ(QDir(own).entryList(QDir::Files, QDir::Name), (QStringList{"damaged.plist", "notes.txt", "wrong types.plist"}));
    EXPECT_EQ(QDir(other).entryList(QDir::Files), QStringList{"C.plist"});
}

// A stored 5 is out of range and counts as no choice, which is -1, the same as a missing value; a
// stored 2 is used as it stands. The check is called directly, without an application around it.
TEST(ApplicationLaunch, TheAlphaChoiceIsTheStoredOneUpToThree)
{
    const std::pair<std::optional<int>, int32_t> cases[] = {{5, -1}, {std::nullopt, -1}, {2, 2}};
    for (const auto& [stored, alpha] : cases) {
        // A new home per case, so that the 5 stored by the first does not reach the second, which
        // stores nothing.
        TemporaryHome home;
        if (stored)
            store({{"AlphaSupport", *stored}});
        FakeLists lists;
        platform::defaults::Defaults defaults(QString::fromUtf8(kVideo.identifier));
        const OutputConfigurationCheck check = checkOutputConfiguration(lists, defaults);
        EXPECT_EQ(check.alpha, alpha);
        // The lists are asked once, with the alpha that the check reports.
        EXPECT_EQ(lists.alphas, std::vector<int32_t>{alpha});
    }
}

// Both the answer of the controller and its effect are checked: the launch ends with no document
// at all.
TEST(ApplicationLaunch, NoUntitledPlaylistWhenThePreferenceSaysNo)
{
    TemporaryHome home;
    store({{"Should Open Untitled File", false}});
    Fixture fixture;
    CCorvaneApplication corvane(kVideo, {}, fixture.services());
    corvane.finishLaunching();
    EXPECT_FALSE(corvane.appController().applicationShouldOpenUntitledFile());
    EXPECT_TRUE(corvane.documentController().documents().isEmpty());
}

// The two banners put the version in different places, before STARTED in the diagnostic one and
// after it in the as-run one, so a missing version leaves its blanks in different places too.
TEST(ApplicationLaunch, TheBannersCarryTheVersionOrNothing)
{
    EXPECT_EQ(versionText("1.2.3"), "v.1.2.3");
    EXPECT_EQ(startedDiagnosticBanner(versionText("1.2.3")), "********** CORVANE VIDEO v.1.2.3 STARTED **********");
    // Without a version: two blanks.
    EXPECT_EQ(startedAsRunBanner(versionText("")), "********** CORVANE VIDEO STARTED  **********");
    // A null version reads the same as an empty one.
    EXPECT_EQ(startedDiagnosticBanner(versionText(nullptr)), "********** CORVANE VIDEO  STARTED **********");

    TemporaryHome home;
    const QString logs = home.filePath("logs");
    QDir().mkpath(logs);
    // Logging is turned on before the launch, since the started banner is written during it.
    store({{"Generate Logs", true}, {"As Run Logs Folder Path", logs.toStdString()}});
    Fixture fixture;
    {
        // The identity has an empty version, which gives the as-run banner with two blanks before
        // its closing stars.
        CCorvaneApplication corvane({"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, ""}, {}, fixture.services());
        corvane.finishLaunching();
        // Writes the stopped banner. The application is then destroyed at the end of the block,
        // and the count of one below shows that this adds no second banner.
        corvane.willTerminate();
    }
    // The as-run log beside the engine's own.
    const QStringList files = QDir(logs).entryList({"CorvaneVideo Log *.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString log = readAll(QDir(logs).filePath(files[0]));
    EXPECT_TRUE(log.contains("********** CORVANE VIDEO STARTED  **********")) << log.toStdString();
    EXPECT_EQ(log.count("********** CORVANE VIDEO STOPPED **********"), 1) << log.toStdString();
}

// The question needs both a status other than 0 and an open document; otherwise the quit goes
// ahead. The answer is the index of the button, so 0 is "No" and keeps the program running, while
// 1 is "Stop Playback" and lets it quit.
TEST(ApplicationQuit, AsksOnlyWhilePlayingWithADocumentOpen)
{
    struct Case {
        int32_t status;
        bool documents;
        int answer;
        bool quits;
        bool asked;
    };
    const Case cases[] = {
        {0, true, 0, true, false}, {1, false, 0, true, false}, {1, true, 0, false, true},
        {1, true, 1, true, true},  {2, true, 0, false, true},  {3, true, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << ", documents " << c.documents);
        platform::alerts::RecordingPresenter alerts;
        // Set in every case, though it is used only where a question comes. In the second case the
        // answer would be "No", yet the quit is confirmed, since nobody is asked.
        alerts.answerNext(c.answer);
        EXPECT_EQ(quitConfirmed(c.status, c.documents, alerts), c.quits);
        // A fatal check, because the lines below read the first alert.
        ASSERT_EQ(alerts.alerts().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(alerts.alerts()[0].title, "Warning!");
            EXPECT_EQ(alerts.alerts()[0].text, "If you quit now, playback will stop!\nAre you sure you want to do this?");
            EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"No", "Stop Playback"}));
        }
    }
    // A stopped program quits without a question.
    TemporaryHome home;
    Fixture fixture;
    CCorvaneApplication corvane(kVideo, {}, fixture.services());
    corvane.finishLaunching();
    // Drops whatever the launch recorded, so that the empty list below speaks for the quit alone.
    fixture.alerts.clear();
    EXPECT_TRUE(corvane.shouldTerminate());
    EXPECT_TRUE(fixture.alerts.alerts().empty());
}

// Runs with a working file output, so that there is an engine to end. Three signals arrive, one
// before, one during and one after the shutdown, and the journal must still hold each step once
// and in the same order.
TEST(ApplicationQuit, ShutsDownInOrderOnceWhicheverSignalsArrive)
{
    TemporaryHome home;
    QDir().mkpath(home.filePath("recordings"));
    // Set before any player is made, so that the file output keeps its recordings inside the
    // temporary home. It is unset at the end because the environment is shared with the tests that
    // follow.
    qputenv("CORVANE_RECORDING_FOLDER", QFile::encodeName(home.filePath("recordings")));
    QString mode;
    {
        // The file output's first mode, as the preferences window lists it.
        platform::alerts::RecordingPresenter alerts;
        QTemporaryDir scratchFolder;
        // These preferences have a file of their own, so that listing the modes leaves the
        // program's profile untouched. The player used for it is destroyed with the block, before
        // the application makes its own.
        platform::defaults::Defaults scratch(QStringLiteral("com.example.modes"), scratchFolder.filePath("modes.plist"));
        playout::CVideoPlayer lister(false, false, {playout::RealEngineApi::instance(), {}, scratch, alerts, {}});
        mode = lister.videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 0).value(0);
    }
    ASSERT_FALSE(mode.isEmpty());
    store({{"Video Output", "Movie File Output"}, {"Video Output Mode", mode.toStdString()},
           {"Audio Output", "WAV File Output"}});
    Fixture fixture;
    // Without the fake lists, whose answers would not include the mode stored above.
    CCorvaneApplication corvane(kVideo, {}, fixture.services(false));
    corvane.finishLaunching();
    ASSERT_NE(corvane.videoPlayer(), nullptr);
    ASSERT_TRUE(corvane.videoPlayer()->hasVideoDevice());
    // Leaves out the steps of the launch; from here on the journal holds the shutdown alone.
    fixture.journal.steps.clear();
    const QString database = home.filePath("XDG_DATA_HOME/Plenwick Media/Playlist Database.xml");
    // The file must not exist yet, or the "[database saved]" mark would prove nothing.
    ASSERT_FALSE(QFileInfo::exists(database));
    // Each step from now on carries three marks: the database file exists, the engine's graph is
    // there, the font face is active. They show the order of work that the fakes cannot see
    // themselves.
    fixture.journal.state = [&] {
        return std::string(QFileInfo::exists(database) ? " [database saved]" : "") +
               (corvane.videoPlayer()->graph().gOSMovie ? " [engine]" : "") +
               (corvane.narrowFaceActive() ? " [face]" : "");
    };
    // Whether the face is active depends on the machine, so the expected text takes it from the
    // state before the shutdown.
    const std::string face = corvane.narrowFaceActive() ? " [face]" : "";
    // A second signal while the shutdown runs, and a third after it.
    fixture.timecodeWindow->onInvalidate = [] {
        ::raise(SIGINT);
        // Gives the nested signal its chance to be handled while the first shutdown is still under
        // way.
        QCoreApplication::processEvents();
    };
    ::raise(SIGTERM);
    // The wait runs the event loop, in which the shutdown takes place, and ends as soon as a step
    // is in the journal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.journal.steps.empty(); }, 5000));
    ::raise(SIGTERM);
    // Time for a repeated shutdown to show itself as extra steps in the journal.
    QTest::qWait(50);
    // After the timecode window's timer: the database saved, the engine ended and the face gone;
    // then the inputs and the schedule reader stop; each once.
    const std::string saved = " [database saved]";
    // The first step still carries the engine mark and no saved database; the four after it carry
    // the reverse. So the saving and the end of the engine lie between the palette's timer and the
    // timecode stop.
    EXPECT_EQ(fixture.journal.steps,
              (std::vector<std::string>{"palette timer invalidated [engine]" + face, "timecode stop" + saved,
                                        "ltc stop" + saved, "midi close" + saved, "join schedule reader" + saved}));
    EXPECT_FALSE(corvane.videoPlayer()->hasVideoDevice());
    qunsetenv("CORVANE_RECORDING_FOLDER");
}

// A signal that ends the program while the quit's review asks about a playlist dismisses the
// question (as the end of the event loop closes a message box): the review stops there, asks about
// no other playlist, saves nothing, and the shutdown runs once.
TEST(ApplicationQuit, ASignalDuringTheReviewEndsItWithoutAnotherQuestion)
{
    // Records the question, raises the signal from inside it and stays there until the program has
    // ended, as a message box would with the user still looking at it.
    class SignalledPresenter : public platform::alerts::RecordingPresenter {
    public:
        std::function<bool()> terminated;
        int present(const platform::alerts::Alert& alert) override
        {
            RecordingPresenter::present(alert);
            ::raise(SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor(terminated, 5000)) << "the signal never ended the program";
            // The index of no button: the question was dismissed, not answered.
            return -1;
        }
    };
    TemporaryHome home;
    Fixture fixture;
    CCorvaneApplication::Services services = fixture.services();
    SignalledPresenter presenter;
    services.presenter = &presenter;
    int panels = 0;
    // Counts the save panels and would give a usable path, so that a review that wrongly went on
    // to save would leave a file to find.
    services.savePanel = [&](const platform::document::SavePanelRequest&) {
        ++panels;
        return home.filePath("Saved.vpls");
    };
    CCorvaneApplication corvane(kVideo, {}, std::move(services));
    int terminations = 0;
    QObject::connect(&corvane.shell(), &platform::appbase::ProgramShell::willTerminate, [&] { ++terminations; });
    // Must be set before the first alert, since present() calls it. The default devices are in the
    // fake lists, so the launch raises no alert that would send the signal too early.
    presenter.terminated = [&] { return terminations > 0; };
    corvane.finishLaunching();
    // A second edited playlist beside the launch's untitled one, so that a review that did not
    // stop would have another question to ask.
    corvane.documentController().openUntitledDocument(CCorvaneApplication::kPlaylistTypeName);
    ASSERT_EQ(corvane.documentController().documents().size(), 2);
    for (platform::document::Document* document : corvane.documentController().documents())
        document->setEdited(true);
    presenter.clear();

    // Returns after the whole nested course: the question, the signal, the shutdown and the
    // dismissed answer.
    corvane.shell().quitAction()->trigger();
    EXPECT_EQ(terminations, 1);
    // Two documents are edited but one question was asked.
    ASSERT_EQ(presenter.alerts().size(), 1u);
    EXPECT_TRUE(presenter.alerts()[0].title.startsWith("Do you want to save the changes"));
    EXPECT_EQ(panels, 0);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Saved.vpls")));
}

// ---- the base class's support hooks ----

class FakeSupportController : public ContactSupportController {
public:
    explicit FakeSupportController(int& shown) : mShown(shown) {}
    // Shows nothing; the count is kept outside so that the test can read it without reaching the
    // controller.
    void showWindow() override { ++mShown; }

private:
    int& mShown;
};

// The support controller is made once, at the launch, with the information gathered then, and
// later requests show that same one. An application without support services must go through the
// same calls with no effect.
TEST(PlenwickApplication, AnswersTheSupportInformationInOrderWithEmptyValuesForMissingOnes)
{
    QTemporaryDir folder;
    QFile release(folder.filePath("os-release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.write("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
    release.close();

    // The version is null here and must come out as an empty string, with its key still present.
    PlenwickApplication application({"Corvane Video 4", "com.plenwickmedia.CorvaneVideo4", 4, nullptr});
    int made = 0, shown = 0;
    ApplicationInformation given;
    PlenwickApplication* host = nullptr;
    application.setSupportServices({[&](const ApplicationInformation& info, PlenwickApplication& delegate) {
                                        ++made;
                                        given = info;
                                        host = &delegate;
                                        // The controller goes to the application, which keeps it
                                        // between requests.
                                        return std::make_unique<FakeSupportController>(shown);
                                    },
                                    {}, {}, {folder.filePath("missing"), release.fileName()}});
    // The system fields come from the file written above, as the first path in the list does not
    // exist. The version string joins ID and VERSION_ID with a dot: "debian.12".
    const ApplicationInformation expected{{"bundleName", "Corvane Video 4"},
                                          {"bundleVersion", ""},
                                          {"macOSVersionString", "debian.12"},
                                          {"operatingSystemName", "Debian GNU/Linux 12 (bookworm)"},
                                          {"contactSupportVersion", "1.0.3"}};
    EXPECT_EQ(application.applicationInformationForSupport(), expected);
    application.finishLaunching();
    // Already made before anyone asked for support.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(given, expected);
    EXPECT_EQ(host, &application);
    application.contactSupport();
    application.contactSupport();
    EXPECT_EQ(made, 1) << "a second controller was made";
    EXPECT_EQ(shown, 2);
    // The base class has no playlists or files to offer; it answers with an empty list and false.
    EXPECT_TRUE(application.supportFilePathsWithDate(QDate(2026, 1, 2)).isEmpty());
    EXPECT_FALSE(application.showInvolvedPlaylistsView());

    // Without a support window: nothing to show, nothing breaks.
    PlenwickApplication bare(kVideo);
    bare.finishLaunching();
    bare.contactSupport();
    EXPECT_EQ(bare.contactSupportController(), nullptr);
}

// Covers the reading of one value from text, then the choice of file. The first file that opens is
// used alone and the others are not looked at.
TEST(PlenwickApplication, ReadsTheSystemNameFromTheFirstReadableOsReleaseFile)
{
    struct Case {
        const char* text;
        const char* pretty;
    };
    // Double or single quotes are removed and backslash escapes resolved. The last case shows that
    // the key must begin its line and match in full: neither a commented line nor XPRETTY_NAME
    // counts.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"ID=x\nPRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"An \\\"escaped\\\" \\\\ name\"\n", "An \"escaped\" \\ name"},
        {"NAME=\"No pretty name\"\n", ""},
        {"#PRETTY_NAME=\"commented\"\nXPRETTY_NAME=no\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlenwickApplication::osReleaseValue(QString::fromUtf8(c.text), "PRETTY_NAME"), c.pretty) << c.text;

    QTemporaryDir folder;
    const auto write = [&](const char* name, const char* text) {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString etc = write("etc", "PRETTY_NAME=\"From etc\"\nID=etc\nVERSION_ID=1\n"),
                  usr = write("usr", "PRETTY_NAME=\"From usr\"\nID=usr\nVERSION_ID=2\n");
    const QString missing = folder.filePath("none");
    // Both files are readable and the first wins; with the first missing, the second is used.
    EXPECT_EQ(PlenwickApplication::operatingSystemName({etc, usr}), "From etc");
    EXPECT_EQ(PlenwickApplication::operatingSystemName({missing, usr}), "From usr");
    EXPECT_EQ(PlenwickApplication::operatingSystemName({missing, missing}), "");
    EXPECT_EQ(PlenwickApplication::macOSVersionString({etc, usr}), "etc.1");
    EXPECT_EQ(PlenwickApplication::macOSVersionString({missing, usr}), "usr.2");
    // With no file there is an empty string and not a lone dot.
    EXPECT_EQ(PlenwickApplication::macOSVersionString({missing, missing}), "");
}

// The page address is built from the host of the desk's address, whatever form that has.
TEST(PlenwickApplication, OpensTheKnowledgeBaseOnTheDeskHostOverHttps)
{
    // The scheme becomes https even when http was given, a path such as /api/v2/ is dropped, a
    // port such as 8443 is kept and a bare host is accepted. An empty address gives an empty URL.
    const std::pair<const char*, const char*> cases[] = {
        {"https://desk.example.com", "https://desk.example.com/forums"},
        {"http://desk.example.com/api/v2/", "https://desk.example.com/forums"},
        {"desk.example.com", "https://desk.example.com/forums"},
        {"https://desk.example.com:8443", "https://desk.example.com:8443/forums"},
        {"", ""},
    };
    for (const auto& [address, page] : cases)
        EXPECT_EQ(PlenwickApplication::knowledgeBaseUrl(address).toString(), page) << address;

    PlenwickApplication application(kVideo);
    std::vector<QUrl> opened;
    QString desk;
    // The address is asked for through a function, so a desk that is set up later is found without
    // handing over the services again.
    application.setSupportServices({{}, [&] { return desk; }, [&](const QUrl& url) {
                                        opened.push_back(url);
                                        return true;
                                    },
                                    {}});
    // No desk is configured yet, so the browser function must not be called, not even with an
    // empty URL.
    application.searchKnowledgeBase();
    EXPECT_TRUE(opened.empty());
    desk = "https://desk.example.com";
    application.searchKnowledgeBase();
    // One entry in all: the first search opened nothing and the second opened the page once.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://desk.example.com/forums")});
}

} // namespace
