// The built programs, run as the desktop runs them (offscreen) in a home of their own: each puts
// up its window and ends with status 0 when asked to by SIGTERM or SIGINT.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <vector>
#include <cctype>
#include <csignal>
#include <ostream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    const char* program;
    int signalNumber;
};

std::string describe(const Run& run)
{
    return std::string(strrchr(run.program, '/') + 1) + (run.signalNumber == SIGTERM ? " SIGTERM" : " SIGINT");
}

void PrintTo(const Run& run, std::ostream* out) { *out << describe(run); }

std::string nameOf(const testing::TestParamInfo<Run>& info)
{
    std::string name = describe(info.param);
    for (char& c : name)
        c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class Program : public testing::TestWithParam<Run> {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        std::string base = tmp != nullptr ? tmp : "/tmp";
        std::system(("mkdir -p '" + base + "'").c_str());
        std::string pattern = base + "/program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override
    {
        if (!HasFailure())
            std::system(("rm -rf '" + home + "'").c_str());
    }

    // The environment of the child: ours, with its home and XDG folders in the temporary home.
    std::vector<std::string> childEnvironment() const
    {
        std::vector<std::string> out;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
                entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
                out.push_back(entry);
        }
        out.push_back("HOME=" + home);
        // No session bus: runs of the same edition at one time would hand off to each other.
        out.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-session-bus");
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            out.push_back(std::string(xdg) + "=" + home + "/" + xdg);
        return out;
    }

    // Whether a log file under the home (the engine's daily log takes over standard error once
    // the program opens the engine) holds the line.
    bool logsHold(const std::string& needle) const
    {
        const std::string found = home + "/found";
        const std::string command = "grep -rlF -- '" + needle + "' '" + home + "' --include='*.log' > '" + found +
                                    "' 2>/dev/null";
        std::system(command.c_str());
        std::ifstream in(found);
        std::stringstream text;
        text << in.rdbuf();
        return !text.str().empty();
    }

    std::string home;
};

// Reads the child's standard error until the line arrives or the time is up; keeps what it read.
bool waitForLine(int fd, const std::string& needle, std::string& read, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        read.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

TEST_P(Program, PutsUpItsWindowAndEndsWithStatusZeroOnTheSignal)
{
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(GetParam().program), nullptr};
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, GetParam().program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);

    std::string log;
    bool ready = waitForLine(err[0], "main window open", log, std::chrono::seconds(60));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ready && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        ready = logsHold("main window open");
    EXPECT_TRUE(ready) << log;
    kill(child, ready ? GetParam().signalNumber : SIGKILL);

    // Drain what it writes while it ends, so a full pipe never holds it up.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        waitForLine(err[0], "\x01", log, std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "still running 60 s after the signal\n" << log;
    }
    waitForLine(err[0], "\x01", log, std::chrono::seconds(1));
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?") << "\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
}

// One running copy per card: with a first Corvane Video that holds the edition's bus name but
// hangs (stopped), a second launch of the same edition says so at once and ends with status 1
// before it opens any output, instead of starting a second copy on the same preferences and card.
class SecondLaunch : public Program {
protected:
    void TearDown() override
    {
        if (first > 0) {
            kill(first, SIGCONT);
            kill(first, SIGKILL);
            waitpid(first, nullptr, 0);
        }
        if (busPid > 0)
            kill(busPid, SIGTERM);
        Program::TearDown();
    }

    // Spawns the program with standard error on a pipe whose reading end it answers.
    pid_t spawn(const char* program, std::vector<std::string> environment, int& errFd)
    {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        char* argv[] = {const_cast<char*>(program), nullptr};
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        errFd = err[0];
        return spawned == 0 ? child : -1;
    }

    pid_t first = -1;
    pid_t busPid = -1;
};

TEST_F(SecondLaunch, WithAFirstInstanceThatDoesNotAnswerEndsAtOnceAndOpensNoOutput)
{
    if (std::system("command -v dbus-daemon > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus): no session bus to test on";
    // A session bus of the test's own.
    const std::string started = home + "/bus.txt";
    ASSERT_EQ(std::system(("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 --address=unix:dir='" +
                           home + "' > '" + started + "'")
                              .c_str()),
              0);
    std::ifstream in(started);
    std::string address;
    in >> address >> busPid;
    ASSERT_FALSE(address.empty());
    ASSERT_GT(busPid, 0);
    std::vector<std::string> environment;
    for (std::string& entry : childEnvironment())
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
            environment.push_back(entry);
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    int firstErr = -1;
    first = spawn(CORVANE_VIDEO, environment, firstErr);
    ASSERT_GT(first, 0);
    std::string firstLog;
    bool ready = waitForLine(firstErr, "main window open", firstLog, std::chrono::seconds(60));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ready && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        ready = logsHold("main window open");
    ASSERT_TRUE(ready) << firstLog;
    // The first instance hangs: it keeps its bus name but answers nothing.
    ASSERT_EQ(kill(first, SIGSTOP), 0);

    int secondErr = -1;
    const pid_t second = spawn(CORVANE_VIDEO, environment, secondErr);
    ASSERT_GT(second, 0);
    std::string secondLog;
    EXPECT_TRUE(waitForLine(secondErr, "is already running but does not answer", secondLog, std::chrono::seconds(60)))
        << secondLog;
    int status = 0;
    pid_t done = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         (done = waitpid(second, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(second, SIGKILL);
        waitpid(second, &status, 0);
        FAIL() << "the second launch still runs\n" << secondLog;
    }
    waitForLine(secondErr, "\x01", secondLog, std::chrono::seconds(1));
    close(secondErr);
    close(firstErr);
    ASSERT_TRUE(WIFEXITED(status)) << secondLog;
    EXPECT_EQ(WEXITSTATUS(status), 1) << secondLog;
    // It never started: no window, no engine (whose log would have taken its standard error).
    EXPECT_EQ(secondLog.find("main window open"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("STARTED"), std::string::npos) << secondLog;
}

INSTANTIATE_TEST_SUITE_P(Programs, Program,
                         testing::Values(Run{CORVANE_VIDEO, SIGTERM}, Run{CORVANE_VIDEO, SIGINT},
                                         Run{CORVANE_VIDEO_4, SIGTERM}, Run{CORVANE_VIDEO_4, SIGINT},
                                         Run{CORVANE_TOOLS, SIGTERM}, Run{CORVANE_TOOLS, SIGINT}),
                         nameOf);

} // namespace
