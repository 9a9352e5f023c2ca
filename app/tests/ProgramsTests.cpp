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

INSTANTIATE_TEST_SUITE_P(Programs, Program,
                         testing::Values(Run{CORVANE_VIDEO, SIGTERM}, Run{CORVANE_VIDEO, SIGINT},
                                         Run{CORVANE_VIDEO_4, SIGTERM}, Run{CORVANE_VIDEO_4, SIGINT},
                                         Run{CORVANE_TOOLS, SIGTERM}, Run{CORVANE_TOOLS, SIGINT}),
                         nameOf);

} // namespace
