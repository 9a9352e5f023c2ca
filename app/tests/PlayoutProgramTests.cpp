// The whole program on the real engine: the application object started in a temporary home whose
// preferences name "Movie File Output" and "WAV File Output", a two-clip playlist played through
// its window's Play button, and the quit by SIGTERM; a restart file resumed, also one that a
// program killed with SIGKILL left after an edit it never saved; read back with the engine's
// end-to-end clip maker and stamp reader.
#include "AsRunLog.h"
#include "AsRunLogLines.h"
#include "CCorvaneApplication.h"
#include "CPlaylistItem.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "EndToEndFixture.h"
#include "PlaylistFile.h"
#include "RestartPositionFile.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "KilledChild.h"
#include "TestProgramHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>

namespace {

using app_test::kVideo;

// The folder of the playlist of a killed program (the test's), and the clip it drops in.
constexpr const char* kKilledFolder = "CORVANE_KILLED_PLAYOUT_FOLDER";
constexpr const char* kKilledInsert = "CORVANE_KILLED_PLAYOUT_INSERT";

// A thread's name as the kernel keeps it.
QString threadName(int id)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

// The process's threads by id, but those that are not the playout's: Qt's pooled workers, which
// Qt keeps for a while after their last job whatever started them (the table's pictures, for
// one), and the movie preview's decoder, which lives with its window.
std::set<int> threadIds()
{
    std::set<int> ids;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = threadName(task.toInt());
        if (name != QStringLiteral("Thread (pooled)") && name != QStringLiteral("movie preview"))
            ids.insert(task.toInt());
    }
    return ids;
}

std::string namesOf(const std::set<int>& ids)
{
    std::string names;
    for (int id : ids)
        names += std::to_string(id) + " \"" + threadName(id).toStdString() + "\" ";
    return names;
}

// The threads of `later` that are in `during` but were not in `before`.
std::set<int> startedBetween(const std::set<int>& before, const std::set<int>& during, const std::set<int>& later)
{
    std::set<int> left;
    for (int id : later)
        if (during.count(id) != 0 && before.count(id) == 0)
            left.insert(id);
    return left;
}

using app_test::runUntil;

class PlayoutProgram : public ::testing::Test {
protected:
    // The file outputs run on the slowed test clock (e2e::ClockScale), so that every frame goes
    // to air in its own slot also on a busy host and under the sanitizers; the bounds of waits on
    // a playout are in wall seconds on that clock (e2e::WallSeconds).
    static void SetUpTestSuite() { e2e::ClockScale(); }
    void SetUp() override
    {
        // One playout at a time beside the documents' own: the output threads keep real time.
        lockFd = ::open(CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0)
            ::flock(lockFd, LOCK_EX);
        folder = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        app_test::usePlayoutFolders(folder);

        // The profile: what the preferences window would have stored.
        platform::defaults::Defaults profile(QString::fromUtf8(kVideo.identifier));
        profile.set("Video Standard Name", "SD 50Hz (PAL)");
        profile.set("Video Output", "Movie File Output");
        profile.set("Video Output Mode", firstModeOfTheMovieFileOutput().toStdString());
        profile.set("Audio Output", "WAV File Output");
        profile.set("As Run Logs Folder Path", folder + "/logs");
        profile.set("Generate Logs", true);
        profile.set("Preferences Initialized", true);
        profile.set("VideoBuffer", 5.0);
        ASSERT_TRUE(profile.synchronize());
    }
    void TearDown() override
    {
        if (!HasFailure() && std::getenv("E2E_KEEP") == nullptr)
            e2e::Run("rm -rf '" + folder + "'");
        if (lockFd >= 0)
            ::close(lockFd);
    }

    // The engine's modes of the file output for the standard, asked as the preferences window does.
    static QString firstModeOfTheMovieFileOutput()
    {
        platform::alerts::RecordingPresenter alerts;
        // A scratch preferences file of its own (never a device: the defaults layer replaces
        // the file it saves, through a temporary beside it).
        QTemporaryDir scratchFolder;
        platform::defaults::Defaults scratch(QStringLiteral("com.example.modes"),
                                             scratchFolder.filePath(QStringLiteral("modes.plist")));
        playout::CVideoPlayer lister(false, false,
                                     {playout::RealEngineApi::instance(), {}, scratch, alerts, {}});
        return lister.videoOutputModesForVideoOutput("Movie File Output", "SD 50Hz (PAL)", 0).value(0);
    }

    std::vector<std::string> asRunLines() const
    {
        std::vector<std::string> lines;
        for (const QString& line : playouttest::asRunLogLines(QString::fromStdString(folder + "/logs")))
            lines.push_back(line.toStdString());
        return lines;
    }

    // A playlist file of the movies, written as the program writes one.
    QString writePlaylist(const std::vector<std::string>& movies) const
    {
        platform::defaults::Defaults defaults(QString::fromUtf8(kVideo.identifier));
        platform::alerts::RecordingPresenter alerts;
        auto services = std::make_shared<playout::ClipServices>();
        services->defaults = &defaults;
        services->alerts = &alerts;
        services->diagnostic = [](const QString&) {};
        QStringList paths;
        for (const std::string& movie : movies)
            paths << QString::fromStdString(movie);
        const QString path = QString::fromStdString(folder + "/Evening.vpls");
        QString error;
        EXPECT_TRUE(playout::writePlaylistFileForClips(path, paths, services, &error)) << error.toStdString();
        return path;
    }

    int lockFd = -1;
    std::string folder;
};

TEST_F(PlayoutProgram, PlaysAPlaylistThroughItsWindowToTheFileOutputsAndEndsTheEngineAtSIGTERM)
{
    const std::string a = e2e::MakeClip(folder, 0, 40, 500), b = e2e::MakeClip(folder, 1, 30, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const QString playlistPath = writePlaylist({a, b});

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {playlistPath}, &alerts);
    // The threads before the engine exists: launching starts the engine's, the quit ends them.
    const std::set<int> threadsBefore = threadIds();
    corvane.finishLaunching();
    ASSERT_NE(corvane.videoPlayer(), nullptr);
    EXPECT_EQ(playout::gVideoPlayer, corvane.videoPlayer());
    EXPECT_TRUE(corvane.videoPlayer()->hasVideoDevice());
    EXPECT_TRUE(alerts.alerts().empty()) << alerts.alerts()[0].title.toStdString();

    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    auto* window = dynamic_cast<CVideoPlaylistWindow*>(document->view());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ASSERT_EQ(document->numberOfRowsInTableView(), 2);
    ASSERT_FALSE(document->chain());
    QTest::mouseClick(window->chainCheckBox, Qt::LeftButton);
    ASSERT_TRUE(document->chain());
    ASSERT_TRUE(window->playButton->isEnabled());
    QTest::mouseClick(window->playButton, Qt::LeftButton);
    ASSERT_EQ(document->status(), playout::kDocumentPlaying);
    ASSERT_TRUE(runUntil([&] { return document->itemPosition() > 0.5; }, e2e::WallSeconds(20))) << "the counters never ran";
    const std::set<int> threadsPlaying = threadIds();
    if (const char* shot = std::getenv("CORVANE_SCREENSHOT"))
        window->grab().save(QString::fromLocal8Bit(shot));
    ASSERT_TRUE(runUntil([&] { return document->status() == playout::kDocumentStopped; }, e2e::WallSeconds(60)))
        << "the playlist never ended";

    // SIGTERM takes the program's one quit path: the engine and its threads end there.
    ::raise(SIGTERM);
    ASSERT_TRUE(runUntil([&] { return corvane.videoPlayer()->graph().gOSMovie == nullptr; }, 20))
        << "the quit never ended the graph";
    EXPECT_FALSE(corvane.videoPlayer()->hasVideoDevice());
    // Every engine thread ended but the writer of its daily logs, which the engine keeps for the
    // process (its C interface has no call that ends it); ThreadSanitizer starts a thread of its
    // own on the way.
#if defined(__SANITIZE_THREAD__)
    constexpr size_t kKeptThreads = 2;
#else
    constexpr size_t kKeptThreads = 1;
#endif
    EXPECT_TRUE(runUntil([&] { return startedBetween(threadsBefore, threadsPlaying, threadIds()).size() <= kKeptThreads; }, 10))
        << "threads of the playout left after the quit: "
        << namesOf(startedBetween(threadsBefore, threadsPlaying, threadIds()));

    const std::vector<std::string> lines = asRunLines();
    const auto starts = std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.find("\tCLIP START\t") != std::string::npos; });
    EXPECT_EQ(starts, 2) << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("CORVANE VIDEO STOPPED") != std::string::npos;
    })) << ::testing::PrintToString(lines);

    // Every frame of both clips went to air once, in order.
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder + "/recordings", ".mov"));
    const long start = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(start, 0) << "the first clip never went to air";
    std::vector<e2e::Stamp> expected;
    for (int f = 0; f < 40; ++f)
        expected.push_back({0, f});
    for (int f = 0; f < 30; ++f)
        expected.push_back({1, f});
    ASSERT_GE(stamps.size(), static_cast<size_t>(start) + expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(stamps[static_cast<size_t>(start) + i] == expected[i])
            << "slot " << i << ": clip " << stamps[static_cast<size_t>(start) + i].clip << " frame "
            << stamps[static_cast<size_t>(start) + i].frame;
    EXPECT_FALSE(e2e::Recording(folder + "/recordings", ".wav").empty());
}

TEST_F(PlayoutProgram, ResumesThePlaylistOfARestartFileAtItsClipAndPositionByItself)
{
    const std::string a = e2e::MakeClip(folder, 0, 20, 500), b = e2e::MakeClip(folder, 1, 40, 1000);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const QString playlistPath = writePlaylist({a, b});
    const QString restartFolder = playout::restartPositionFolder(QString::fromUtf8(kVideo.identifier));
    ASSERT_FALSE(restartFolder.isEmpty());
    ASSERT_TRUE(playout::writeRestartPositionFile(restartFolder + "/0A.plist", playlistPath, 1, 0.4));

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {}, &alerts);
    corvane.finishLaunching();
    EXPECT_TRUE(alerts.alerts().empty());
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->status(), playout::kDocumentPlaying);
    EXPECT_TRUE(QDir(restartFolder).entryList({"0A.plist"}, QDir::Files).isEmpty()) << "the restart file stayed";
    ASSERT_TRUE(runUntil([&] { return document->status() == playout::kDocumentStopped; }, e2e::WallSeconds(60)))
        << "the playlist never ended";
    ::raise(SIGTERM);
    ASSERT_TRUE(runUntil([&] { return corvane.videoPlayer()->graph().gOSMovie == nullptr; }, 20));

    // The second clip from 0.4 s on (frame 10), to its end; the first never.
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder + "/recordings", ".mov"));
    EXPECT_EQ(e2e::FirstSlotOf(stamps, 0), -1);
    const long start = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(start, 0) << "the resumed clip never went to air";
    ASSERT_GE(stamps.size(), static_cast<size_t>(start) + 30);
    for (int f = 0; f < 30; ++f)
        EXPECT_TRUE((stamps[static_cast<size_t>(start + f)] == e2e::Stamp{1, 10 + f})) << "slot " << f;
    const std::vector<std::string> lines = asRunLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("\tCLIP START\t") != std::string::npos; }),
              1)
        << ::testing::PrintToString(lines);
}

// The quit of a user (File ▸ Quit, or Ctrl+Q once its question let it go) asks about each playlist
// with unsaved changes while the playlist stays on air: Cancel keeps the program running and
// playing, Don't Save quits with the file as it was, Save writes it first.
struct QuitCase {
    const char* name;
    bool typed;               // Ctrl+Q (asked first while playing) rather than the menu item
    std::vector<int> answers; // to the questions in order
    bool quits;
    bool saved;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitReview : public PlayoutProgram, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitReview, AsksAboutEachUnsavedPlaylistWhileItStaysOnAir)
{
    const QuitCase& c = GetParam();
    const std::string clip = e2e::MakeClip(folder, 0, 50, 500);
    ASSERT_FALSE(clip.empty());
    const QString playlistPath = writePlaylist({clip});
    QFile file(playlistPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {playlistPath}, &alerts);
    int terminations = 0;
    QObject::connect(&corvane.shell(), &platform::appbase::ProgramShell::willTerminate, [&] { ++terminations; });
    corvane.finishLaunching();
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    auto* window = dynamic_cast<CVideoPlaylistWindow*>(document->view());
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Loop on (the edit): the clip plays until the test is done.
    QTest::mouseClick(window->loopCheckBox, Qt::LeftButton);
    ASSERT_TRUE(document->isEdited());
    QTest::mouseClick(window->playButton, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return document->itemPosition() > 0.2; }, e2e::WallSeconds(20))) << "never on air";

    alerts.clear();
    for (int answer : c.answers)
        alerts.answerNext(answer);
    if (c.typed)
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    else
        corvane.shell().quitAction()->trigger();

    ASSERT_EQ(alerts.alerts().size(), c.answers.size());
    if (c.typed) {
        EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"No", "Stop Playback"}));
    }
    const platform::alerts::Alert& review = alerts.alerts().back();
    EXPECT_EQ(review.title, "Do you want to save the changes made to the document \u201CEvening\u201D?");
    EXPECT_EQ(review.buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(terminations, c.quits ? 1 : 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    if (c.saved) {
        QString error;
        const std::optional<platform::plist::Dictionary> root = playout::parsePlaylistFile(after, &error);
        ASSERT_TRUE(root) << error.toStdString();
        const platform::plist::Value* settings = root->find("Document Settings");
        ASSERT_TRUE(settings && settings->ifDictionary());
        const platform::plist::Value* loop = settings->ifDictionary()->find("Loop");
        ASSERT_NE(loop, nullptr);
        EXPECT_TRUE(loop->toBoolean()) << "saved with the loop on";
    } else {
        EXPECT_EQ(after, before);
    }

    if (c.quits) {
        EXPECT_EQ(corvane.videoPlayer()->graph().gOSMovie, nullptr) << "the quit ends the engine";
        return;
    }
    // Still running, and still on air: the clip's position goes on.
    EXPECT_EQ(document->status(), playout::kDocumentPlaying);
    EXPECT_TRUE(document->isEdited());
    const double at = document->itemPosition();
    const int32_t index = document->currentItemIndex();
    EXPECT_TRUE(runUntil([&] { return document->itemPosition() > at + 0.3 || document->currentItemIndex() != index ||
                                      document->itemPosition() < at; },
                         e2e::WallSeconds(20)))
        << "playback stopped at " << at << " s";
    EXPECT_NE(corvane.videoPlayer()->graph().gOSMovie, nullptr);
    document->stopPlayback();
    corvane.willTerminate();
}

INSTANTIATE_TEST_SUITE_P(
    PlayoutProgram, QuitReview,
    ::testing::Values(QuitCase{"MenuCancel", false, {2}, false, false},
                      QuitCase{"MenuDontSave", false, {1}, true, false},
                      QuitCase{"MenuSave", false, {0}, true, true},
                      QuitCase{"TypedStopPlaybackThenCancel", true, {1, 2}, false, false},
                      QuitCase{"TypedStopPlaybackThenSave", true, {1, 0}, true, true}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// The program killed: it plays "Evening.vpls" chained, a clip inserted at row 0 while the first
// clip is on air (never saved), until its restart file holds the second clip of the saved list,
// now row 2, some 5 s in. Runs only as the child of the case below.
TEST(PlayoutProgramKilled, PlaysWithAnUnsavedInsertUntilKilled)
{
    const char* folderVariable = std::getenv(kKilledFolder);
    if (folderVariable == nullptr)
        GTEST_SKIP() << "runs only as the killed program";
    const std::string folder = folderVariable;
    app_test::usePlayoutFolders(folder);
    ::setenv("CORVANE_RECORDING_FOLDER", (folder + "/recordings-killed").c_str(), 1);
    QDir().mkpath(QString::fromStdString(folder + "/recordings-killed"));

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {QString::fromStdString(folder + "/Evening.vpls")}, &alerts);
    [&] {
        corvane.finishLaunching();
        ASSERT_EQ(corvane.documentController().documents().size(), 1);
        auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
        ASSERT_NE(document, nullptr);
        document->setChain(true);
        document->startPlayback(0, 0, false, false);
        ASSERT_TRUE(runUntil([&] { return document->currentItemIndex() == 0 && document->itemPosition() > 0.1; },
                             e2e::WallSeconds(30)));
        // As a script's insert at row 0 makes it.
        const playout::CPlaylistItemPtr inserted = playout::CPlaylistItem::create(document->clipServices());
        ASSERT_TRUE(inserted->setFile(QString::fromLocal8Bit(std::getenv(kKilledInsert)), false));
        inserted->initializeClip(true, true);
        document->addInClipsAtIndex(inserted, 0);
        ASSERT_EQ(document->currentItemIndex(), 1);
        ASSERT_TRUE(runUntil(
            [&] {
                const auto written = playout::readRestartPositionFile(document->positionCacheFilePath());
                return written && written->itemIndex == 2 && written->itemPosition > 4.0;
            },
            e2e::WallSeconds(60)));
    }();
    // A child that went wrong ends at once (its playout is not quit in order): the case above
    // reads why.
    std::printf(::testing::Test::HasFailure() ? "failed\n" : "written\n");
    std::fflush(stdout);
    if (::testing::Test::HasFailure())
        std::_Exit(1);
    // Playing on, saying so (the killer reads on until the kill).
    for (;;) {
        runUntil([] { return false; }, 0.05);
        std::printf("playing\n");
        std::fflush(stdout);
    }
}

TEST_F(PlayoutProgram, AfterAnUnsavedInsertAndSIGKILLTheNextLaunchAirsTheClipThatWasOnAirAtItsPosition)
{
    // The saved list: a (2 s), b (8 s), c (2 s); the clip dropped in is d.
    const std::string a = e2e::MakeClip(folder, 0, 50, 500), b = e2e::MakeClip(folder, 1, 200, 1000),
                      c = e2e::MakeClip(folder, 2, 50, 1500), d = e2e::MakeClip(folder, 3, 25, 2000);
    for (const std::string* clip : {&a, &b, &c, &d})
        ASSERT_FALSE(clip->empty());
    const QString playlistPath = writePlaylist({a, b, c});

    const playouttest::KilledChild child = playouttest::killChildAfter(
        "PlayoutProgramKilled.PlaysWithAnUnsavedInsertUntilKilled",
        playouttest::environmentWith({std::string(kKilledFolder) + "=" + folder, std::string(kKilledInsert) + "=" + d},
                                     {kKilledFolder, kKilledInsert}),
        "written\n", 100);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.output;
    const QString restartFolder = playout::restartPositionFolder(QString::fromUtf8(kVideo.identifier));
    const QStringList files = QDir(restartFolder).entryList({"*.plist"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << child.output;
    const std::optional<playout::RestartPosition> written =
        playout::readRestartPositionFile(restartFolder + "/" + files[0]);
    ASSERT_TRUE(written);
    // The edited list's row 2 was b; the saved file's row 2 is c, shorter than the position.
    EXPECT_EQ(written->itemIndex, 2);
    EXPECT_EQ(written->itemPath, QString::fromStdString(b));
    ASSERT_GT(written->itemPosition, 4.0);

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {}, &alerts);
    corvane.finishLaunching();
    EXPECT_TRUE(alerts.alerts().empty());
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->status(), playout::kDocumentPlaying);
    EXPECT_EQ(document->currentItemIndex(), 1);
    EXPECT_TRUE(QDir(restartFolder).entryList({"*.plist"}, QDir::Files).isEmpty()) << "the restart file stayed";
    ASSERT_TRUE(runUntil([&] { return document->status() == playout::kDocumentStopped; }, e2e::WallSeconds(60)))
        << "the playlist never ended";
    ::raise(SIGTERM);
    ASSERT_TRUE(runUntil([&] { return corvane.videoPlayer()->graph().gOSMovie == nullptr; }, 20));

    // b from the written position on, in order, to its last frame; no other clip (the saved list
    // is not chained).
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(folder + "/recordings", ".mov"));
    const long start = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(start, 0) << "the resumed clip never went to air";
    for (int other : {0, 2, 3})
        EXPECT_EQ(e2e::FirstSlotOf(stamps, other), -1) << "clip " << other << " went to air";
    EXPECT_NEAR(stamps[static_cast<size_t>(start)].frame / 25.0, written->itemPosition, 0.041);
    int last = stamps[static_cast<size_t>(start)].frame;
    for (size_t slot = static_cast<size_t>(start); slot < stamps.size() && stamps[slot].clip == 1; ++slot) {
        EXPECT_GE(stamps[slot].frame, last) << "slot " << slot;
        last = stamps[slot].frame;
    }
    EXPECT_EQ(last, 199);
    // The as-run lines of this launch (the killed one wrote before it).
    const std::vector<std::string> lines = asRunLines();
    std::vector<std::string> starts;
    for (const std::string& l : lines) {
        if (l.find("CORVANE VIDEO STARTED") != std::string::npos)
            starts.clear();
        if (l.find("\tCLIP START\t") != std::string::npos)
            starts.push_back(l.substr(l.find("\tCLIP START\t") + 12));
    }
    EXPECT_EQ(starts, std::vector<std::string>{"clip1.mov"}) << ::testing::PrintToString(lines);
}

} // namespace
