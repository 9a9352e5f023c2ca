// The built playout programs as processes on the real engine, in a home of their own prepared by
// the run command's profile maker: a restart-position file resumes its playlist on "Movie File
// Output" by itself, SIGTERM quits in order with status 0, a program killed mid-clip takes up
// again near where it stood, and each edition resumes only its own playlists. The recordings are
// read with the engine's end-to-end stamp reader.
#include "EndToEndFixture.h"
#include "RestartPositionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kVideo3 = "com.plenwickmedia.CorvaneVideo3";
constexpr const char* kVideo4 = "com.plenwickmedia.CorvaneVideo4";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string readText(const std::string& path)
{
    QFile f(q(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ProgramChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One playout at a time beside the other playout tests: the output threads keep real time.
        lockFd = ::open(CORVANE_PLAYOUT_LOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd >= 0)
            ::flock(lockFd, LOCK_EX);
        home = e2e::Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (busPid > 0)
            ::kill(busPid, SIGTERM);
        if (!HasFailure() && std::getenv("E2E_KEEP") == nullptr)
            e2e::Run("rm -rf '" + home + "'");
        if (lockFd >= 0)
            ::close(lockFd);
    }

    // Ours, with the home and XDG folders in the test's home, the offscreen platform, no session
    // bus (each run starts on its own) and the recordings in `recordings`.
    std::vector<std::string> environment(const std::string& recordings) const
    {
        std::vector<std::string> out;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("CORVANE_RECORDING_FOLDER=", 0) != 0)
                out.push_back(entry);
        }
        out.push_back("HOME=" + home + "/home");
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            out.push_back(std::string(xdg) + "=" + home + "/" + xdg);
        out.push_back("QT_QPA_PLATFORM=offscreen");
        out.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus.empty() ? "unix:path=" + home + "/no-session-bus" : bus));
        out.push_back("CORVANE_RECORDING_FOLDER=" + recordings);
        return out;
    }

    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& recordings,
                const std::string& output)
    {
        e2e::Run("mkdir -p '" + recordings + "'");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment(recordings);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            return -1;
        running.push_back(pid);
        return pid;
    }

    // The exit status, or -1 after a signal or when it did not end in time (then it is killed).
    int waitExit(pid_t pid, std::chrono::seconds limit = 60s)
    {
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        std::erase(running, pid);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The run command's profile for the edition: its preferences, a chained playlist of the
    // clips and a restart-position file for clip 0 at 0.0 s.
    bool makeProfile(const char* identifier, const std::string& logs, const std::string& playlist,
                     const std::vector<std::string>& clips)
    {
        std::vector<std::string> args{identifier, logs, playlist};
        args.insert(args.end(), clips.begin(), clips.end());
        const pid_t pid = spawn(CORVANE_DEMO_PROFILE, args, home + "/unused", home + "/profile.txt");
        return pid > 0 && waitExit(pid) == 0;
    }

    std::string restartFolder(const char* identifier) const
    {
        return home + "/XDG_CACHE_HOME/com.plenwickmedia/" + identifier;
    }
    QStringList restartFiles(const char* identifier) const
    {
        return QDir(q(restartFolder(identifier))).entryList({"*.plist"}, QDir::Files, QDir::Name);
    }
    std::optional<playout::RestartPosition> onlyRestartPosition(const char* identifier) const
    {
        const QStringList files = restartFiles(identifier);
        if (files.size() != 1)
            return std::nullopt;
        return playout::readRestartPositionFile(q(restartFolder(identifier)) + "/" + files[0]);
    }

    std::string asRunLog(const std::string& logs) const
    {
        const QStringList files = QDir(q(logs)).entryList({"CorvaneVideo Log *.txt"}, QDir::Files, QDir::Name);
        return files.isEmpty() ? std::string() : readText(logs + "/" + files.back().toStdString());
    }
    static size_t count(const std::string& text, const std::string& needle)
    {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    // A session bus of the test's own (dbus-daemon); false when none can be started.
    bool startSessionBus()
    {
        const std::string out = e2e::Capture("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
        const size_t line = out.find('\n');
        if (line == std::string::npos)
            return false;
        bus = out.substr(0, line);
        busPid = std::atoi(out.c_str() + line + 1);
        return !bus.empty() && busPid > 0;
    }

    std::string home;
    std::string bus;
    pid_t busPid = -1;
    int lockFd = -1;
    std::vector<pid_t> running;
};

TEST_F(ProgramChild, ResumesARestartFileOnTheFileOutputAndQuitsInOrderAtSIGTERM)
{
    const std::string c0 = e2e::MakeClip(home, 0, 30, 500), c1 = e2e::MakeClip(home, 1, 50, 1000);
    ASSERT_FALSE(c0.empty());
    ASSERT_FALSE(c1.empty());
    const std::string logs = home + "/logs", playlist = home + "/Evening.vpls";
    ASSERT_TRUE(makeProfile(kVideo3, logs, playlist, {c0, c1})) << readText(home + "/profile.txt");
    // Where the playlist stood: its second clip, 0.4 s in (frame 10).
    const QStringList files = restartFiles(kVideo3);
    ASSERT_EQ(files.size(), 1);
    ASSERT_TRUE(playout::writeRestartPositionFile(q(restartFolder(kVideo3)) + "/" + files[0], q(playlist), 1, 0.4));

    const std::string recordings = home + "/recordings";
    const pid_t pid = spawn(CORVANE_VIDEO, {}, recordings, home + "/run.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return count(asRunLog(logs), "\tCLIP START\t") >= 1; }, 60s)) << readText(home + "/run.txt");
    EXPECT_FALSE(restartFiles(kVideo3).contains(files[0])) << "the restart file stayed";
    // The playlist plays to its end (1.6 s), then the quit.
    std::this_thread::sleep_for(3s);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0) << readText(home + "/run.txt");

    const std::string asRun = asRunLog(logs);
    EXPECT_EQ(count(asRun, "********** CORVANE VIDEO STOPPED **********"), 1u) << asRun;
    EXPECT_EQ(count(asRun, "\tCLIP START\t"), 1u) << asRun;
    // The diagnostic log (standard error, which the engine's daily log takes over) says so too.
    EXPECT_TRUE(e2e::Run("grep -rqF -- '********** CORVANE VIDEO STOPPED **********' '" + logs + "' '" + home +
                         "/run.txt' --exclude='CorvaneVideo Log *'"));
    EXPECT_TRUE(QFileInfo::exists(q(home + "/XDG_DATA_HOME/Plenwick Media/Playlist Database.xml")));

    // ffprobe reads the recording; it holds the second clip from frame 10 to its end.
    const std::string movie = e2e::Recording(recordings, ".mov");
    ASSERT_FALSE(movie.empty());
    EXPECT_TRUE(e2e::Run("ffprobe -v error -show_streams '" + movie + "' > /dev/null"));
    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(movie);
    EXPECT_EQ(e2e::FirstSlotOf(stamps, 0), -1);
    const long start = e2e::FirstSlotOf(stamps, 1);
    ASSERT_GE(start, 0) << "the resumed clip never went to air";
    // From frame 10 on, in order, to the clip's last frame (a loaded host may repeat or pass over
    // a frame on the way; the engine's own tests hold it to every frame).
    EXPECT_TRUE((stamps[static_cast<size_t>(start)] == e2e::Stamp{1, 10}));
    int last = 10;
    for (size_t slot = static_cast<size_t>(start); slot < stamps.size() && stamps[slot].clip == 1; ++slot) {
        EXPECT_GE(stamps[slot].frame, last) << "slot " << slot;
        last = stamps[slot].frame;
    }
    EXPECT_EQ(last, 49);
}

// A quit by SIGTERM or SIGINT asks nothing (no one may be there to answer): the program ends at
// once with status 0, its one diagnostic line naming each playlist whose changes went unsaved (an
// imported text list is unsaved from the start).
TEST_F(ProgramChild, ASignalQuitsWithoutAskingAndNamesTheUnsavedPlaylists)
{
    const std::string c0 = e2e::MakeClip(home, 0, 10, 500);
    ASSERT_FALSE(c0.empty());
    const std::string logs = home + "/logs", playlist = home + "/Evening.vpls";
    ASSERT_TRUE(makeProfile(kVideo3, logs, playlist, {c0})) << readText(home + "/profile.txt");
    // Nothing resumed: only the text list is open.
    for (const QString& file : restartFiles(kVideo3))
        QFile::remove(q(restartFolder(kVideo3)) + "/" + file);
    const std::string list = home + "/Night.txt";
    {
        QFile text(q(list));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("/News/a.mov\n/News/b.mov\n");
    }
    // The diagnostic lines: standard error until the engine's daily log takes it over.
    auto diagnostics = [&] {
        std::string text;
        for (const QString& file : QDir(q(logs)).entryList({"Kiro_LOG_*"}, QDir::Files, QDir::Name))
            text += readText(logs + "/" + file.toStdString());
        for (const QString& file : QDir(q(home)).entryList({"run-*.txt"}, QDir::Files, QDir::Name))
            text += readText(home + "/" + file.toStdString());
        return text;
    };
    const std::string line = "Quitting with unsaved changes in the playlists \u201CNight\u201D (" + list + ")\n";
    size_t runs = 0;
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        const std::string output = home + "/run-" + std::to_string(signalNumber) + ".txt";
        const pid_t pid = spawn(CORVANE_VIDEO, {list}, home + "/recordings", output);
        ASSERT_GT(pid, 0);
        ++runs;
        ASSERT_TRUE(waitFor([&] { return count(diagnostics(), "main window open") == runs; }, 60s)) << diagnostics();
        ::kill(pid, signalNumber);
        EXPECT_EQ(waitExit(pid, 30s), 0) << "a question held the quit: " << diagnostics();
        EXPECT_EQ(count(diagnostics(), line), runs) << diagnostics();
        EXPECT_EQ(count(diagnostics(), "********** CORVANE VIDEO STOPPED **********"), runs) << diagnostics();
    }
}

TEST_F(ProgramChild, AfterSIGKILLMidClipTheNextLaunchResumesWithinFiveSecondsBeforeTheKill)
{
    const std::string c0 = e2e::MakeClip(home, 0, 450, 500);
    ASSERT_FALSE(c0.empty());
    const std::string logs = home + "/logs", playlist = home + "/Long.vpls";
    ASSERT_TRUE(makeProfile(kVideo3, logs, playlist, {c0})) << readText(home + "/profile.txt");

    const pid_t first = spawn(CORVANE_VIDEO, {}, home + "/recordings-1", home + "/run-1.txt");
    ASSERT_GT(first, 0);
    // The playing document rewrites its restart file once the clip has moved more than 5 s on.
    std::optional<playout::RestartPosition> written;
    ASSERT_TRUE(waitFor(
        [&] {
            written = onlyRestartPosition(kVideo3);
            return written && written->itemPosition > 5.0;
        },
        60s))
        << readText(home + "/run-1.txt");
    const auto writtenAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    written = onlyRestartPosition(kVideo3);
    ASSERT_TRUE(written);
    ::kill(first, SIGKILL);
    // The clip's position at the kill, at the latest.
    const double killedAt =
        written->itemPosition + std::chrono::duration<double>(std::chrono::steady_clock::now() - writtenAt).count();
    EXPECT_EQ(waitExit(first), -1);
    EXPECT_EQ(written->path, q(QFileInfo(q(playlist)).absoluteFilePath().toStdString()));
    EXPECT_EQ(written->itemIndex, 0);

    const std::string recordings = home + "/recordings-2";
    const pid_t second = spawn(CORVANE_VIDEO, {}, recordings, home + "/run-2.txt");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitFor([&] { return count(asRunLog(logs), "\tCLIP START\t") >= 2; }, 60s)) << readText(home + "/run-2.txt");
    std::this_thread::sleep_for(1500ms);
    ::kill(second, SIGTERM);
    EXPECT_EQ(waitExit(second), 0) << readText(home + "/run-2.txt");

    const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(recordings, ".mov"));
    const long start = e2e::FirstSlotOf(stamps, 0);
    ASSERT_GE(start, 0) << "the clip never went to air again";
    const double resumedAt = stamps[static_cast<size_t>(start)].frame / 25.0;
    EXPECT_NEAR(resumedAt, written->itemPosition, 0.041);
    EXPECT_LE(resumedAt, killedAt);
    EXPECT_GE(resumedAt, killedAt - 5.0 - 0.1) << "resumed at " << resumedAt << " s, killed at " << killedAt << " s";
}

TEST_F(ProgramChild, EachEditionResumesOnlyItsOwnPlaylists)
{
    const std::string c0 = e2e::MakeClip(home, 0, 40, 500), c1 = e2e::MakeClip(home, 1, 40, 1000);
    ASSERT_FALSE(c0.empty());
    ASSERT_FALSE(c1.empty());
    ASSERT_TRUE(makeProfile(kVideo3, home + "/logs-3", home + "/Three.vpls", {c0})) << readText(home + "/profile.txt");
    ASSERT_TRUE(makeProfile(kVideo4, home + "/logs-4", home + "/Four.vpls", {c1})) << readText(home + "/profile.txt");
    ASSERT_EQ(restartFiles(kVideo3).size(), 1);
    ASSERT_EQ(restartFiles(kVideo4).size(), 1);

    struct Run {
        const char* program;
        const char* identifier;
        const char* other;
        std::string logs;
        int clip;
    };
    const Run runs[] = {{CORVANE_VIDEO, kVideo3, kVideo4, home + "/logs-3", 0},
                        {CORVANE_VIDEO_4, kVideo4, kVideo3, home + "/logs-4", 1}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.identifier);
        const QStringList otherBefore = restartFiles(run.other);
        const std::string recordings = home + "/recordings-" + run.identifier, output = recordings + ".txt";
        const pid_t pid = spawn(run.program, {}, recordings, output);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] { return count(asRunLog(run.logs), "\tCLIP START\t") >= 1; }, 60s)) << readText(output);
        std::this_thread::sleep_for(2500ms);
        ::kill(pid, SIGTERM);
        EXPECT_EQ(waitExit(pid), 0) << readText(output);
        EXPECT_TRUE(restartFiles(run.identifier).isEmpty());
        EXPECT_EQ(restartFiles(run.other), otherBefore) << "the other edition's restart file was touched";
        const std::vector<e2e::Stamp> stamps = e2e::ReadStamps(e2e::Recording(recordings, ".mov"));
        EXPECT_EQ(e2e::FirstSlotOf(stamps, 1 - run.clip), -1) << "the other edition's playlist played";
        const long start = e2e::FirstSlotOf(stamps, run.clip);
        ASSERT_GE(start, 0);
        EXPECT_TRUE((stamps[static_cast<size_t>(start)] == e2e::Stamp{run.clip, 0}));
    }
}

TEST_F(ProgramChild, ASecondLaunchOfTheSameEditionHandsItsDocumentsToTheRunningOneAndEnds)
{
    if (!startSessionBus())
        GTEST_SKIP() << "no dbus-daemon to start a session bus with";
    const std::string c0 = e2e::MakeClip(home, 0, 200, 500);
    ASSERT_FALSE(c0.empty());
    const std::string logs = home + "/logs", playlist = home + "/Evening.vpls";
    ASSERT_TRUE(makeProfile(kVideo3, logs, playlist, {c0})) << readText(home + "/profile.txt");
    ASSERT_TRUE(makeProfile(kVideo4, home + "/logs-4", home + "/Four.vpls", {c0})) << readText(home + "/profile.txt");

    const pid_t first = spawn(CORVANE_VIDEO, {}, home + "/recordings-1", home + "/run-1.txt");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitFor([&] { return count(asRunLog(logs), "\tCLIP START\t") >= 1; }, 60s)) << readText(home + "/run-1.txt");

    // The same edition again, with a document: it hands over and ends without starting.
    const pid_t second = spawn(CORVANE_VIDEO, {playlist}, home + "/recordings-2", home + "/run-2.txt");
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(second, 30s), 0) << readText(home + "/run-2.txt");
    EXPECT_EQ(readText(home + "/run-2.txt").find("CORVANE VIDEO"), std::string::npos) << readText(home + "/run-2.txt");
    EXPECT_EQ(count(asRunLog(logs), "CORVANE VIDEO STARTED"), 1u);
    EXPECT_FALSE(QFileInfo::exists(q(home + "/recordings-2")) &&
                 !QDir(q(home + "/recordings-2")).entryList(QDir::Files).isEmpty());

    // The other edition is a program of its own: it starts beside the first.
    const pid_t other = spawn(CORVANE_VIDEO_4, {}, home + "/recordings-4", home + "/run-4.txt");
    ASSERT_GT(other, 0);
    EXPECT_TRUE(waitFor([&] { return count(asRunLog(home + "/logs-4"), "CORVANE VIDEO STARTED") == 1; }, 60s))
        << readText(home + "/run-4.txt");

    ::kill(other, SIGTERM);
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitExit(other), 0) << readText(home + "/run-4.txt");
    EXPECT_EQ(waitExit(first), 0) << readText(home + "/run-1.txt");
}

} // namespace
