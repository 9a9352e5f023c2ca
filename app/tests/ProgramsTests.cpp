// The built programs, run as the desktop runs them (offscreen): each puts up its window and
// ends with status 0 when asked to by SIGTERM or SIGINT.
#include <gtest/gtest.h>

#include <chrono>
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

class Program : public testing::TestWithParam<Run> {};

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
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, GetParam().program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);

    std::string log;
    bool ready = waitForLine(err[0], "main window open", log, std::chrono::seconds(60));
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
