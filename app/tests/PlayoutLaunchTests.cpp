// How the program starts once the controller exists, and which restart-position files resume it.
#include "PlayoutLaunch.h"
#include "RestartPositionFile.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One launch scenario per row: the three flags set up the stored preferences and the device check,
// while start and alert are the expected outcome. An alert is expected exactly where allFound is
// false, even on a first launch, which opens the preferences either way.
struct StartCase {
    const char* name;
    bool initialized, scheduling, allFound;
    LaunchStart start;
    bool alert;
};

TEST(PlayoutLaunch, StartsTheSchedulerResumesOrAsksForThePreferences)
{
    const StartCase cases[] = {
        {"first launch, devices listed", false, false, true, LaunchStart::Preferences, false},
        {"first launch, devices missing", false, false, false, LaunchStart::Preferences, true},
        {"initialised, a device missing", true, false, false, LaunchStart::Preferences, true},
        {"initialised, scheduling on", true, true, true, LaunchStart::Scheduling, false},
        {"initialised, scheduling off", true, false, true, LaunchStart::Resume, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // The preferences file lies in a folder created anew for each row, so values set for one
        // row cannot leak into the next.
        platform::defaults::Defaults defaults(QStringLiteral("com.example.launch"), folder.filePath("prefs.plist"));
        defaults.set(QStringLiteral("Preferences Initialized"), c.initialized);
        defaults.set(QStringLiteral("Enable Scheduling"), c.scheduling);
        platform::alerts::RecordingPresenter alerts;
        std::vector<std::string> calls;
        std::vector<double> delays;
        std::function<void()> delayed;
        // The delay callback stores the call instead of waiting, which lets the test look at the
        // state before and after it runs. The last three callbacks have the same shape, so
        // swapping them would still compile; their order must match the fields of LaunchServices.
        // The lambdas capture the locals above by reference, so those must outlive services.
        LaunchServices services{defaults, alerts,
                                [&](double seconds, std::function<void()> call) {
                                    delays.push_back(seconds);
                                    delayed = std::move(call);
                                },
                                [&] { calls.push_back("preferences"); }, [&] { calls.push_back("scheduler"); },
                                [&] { calls.push_back("resume"); }};
        OutputConfigurationCheck check;
        check.standardFound = check.outputFound = check.modeFound = true;
        // Only the audio flag varies, so a missing device in these rows is a missing audio device.
        check.audioFound = c.allFound;

        EXPECT_EQ(startAfterLaunch(check, services), c.start);
        // This has to be an ASSERT because alerts()[0] is read below; a failure ends the whole
        // test, including the remaining rows.
        ASSERT_EQ(alerts.alerts().size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts.alerts()[0].title, "Hardware Configuration Changed");
            EXPECT_EQ(alerts.alerts()[0].text,
                      "Your hardware configuration has changed.\nPlease verify your video and audio settings.");
        }
        if (c.start == LaunchStart::Preferences) {
            // The alert comes at once, the preferences window only after the delay.
            EXPECT_EQ(delays, std::vector<double>{2.0});
            EXPECT_TRUE(calls.empty());
            // Calling an empty std::function would throw, so the test stops here if nothing was
            // scheduled.
            ASSERT_TRUE(delayed);
            delayed();
            EXPECT_EQ(calls, std::vector<std::string>{"preferences"});
        } else {
            EXPECT_TRUE(delays.empty());
            EXPECT_EQ(calls, std::vector<std::string>{c.start == LaunchStart::Resume ? "resume" : "scheduler"});
        }
    }
}

TEST(PlayoutLaunch, ResumesOnlyRestartFilesInNameOrderAndRemovesOnlyThose)
{
    QTemporaryDir folder;
    // B is written before A, so the expected order below can only come from sorting by name, not
    // from the order of creation.
    ASSERT_TRUE(playout::writeRestartPositionFile(folder.filePath("B.plist"), "/lists/second.vpls", 3, 12.5));
    ASSERT_TRUE(playout::writeRestartPositionFile(folder.filePath("A.plist"), "/lists/first.vpls", 0, 0.0));
    // ASSERT_TRUE inside the lambda leaves only the lambda, not the test. The file is flushed and
    // closed when f goes out of scope, so the bytes are on disk before the folder is read.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("C.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Path</key>");  // damaged
    write("D.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");       // no dictionary
    write("notes.txt", "a file of someone else's");

    const std::vector<playout::RestartPosition> positions = takeRestartPositions(folder.path());
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].path, "/lists/first.vpls");
    EXPECT_EQ(positions[0].itemIndex, 0);
    EXPECT_EQ(positions[1].path, "/lists/second.vpls");
    EXPECT_EQ(positions[1].itemIndex, 3);
    EXPECT_DOUBLE_EQ(positions[1].itemPosition, 12.5);
    // A.plist and B.plist were consumed by the call above; files that gave no position stay, even
    // those with the plist extension.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"C.plist", "D.plist", "notes.txt"}));
    EXPECT_TRUE(takeRestartPositions(QString()).empty());
}

} // namespace
