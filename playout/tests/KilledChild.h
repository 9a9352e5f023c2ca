#pragma once
// A program killed with SIGKILL at a chosen moment: this test executable again, running one child
// test case whose standard output says how far it got.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace playouttest {

// This process's environment without the variables named in `without`, then `extra` ("NAME=value").
inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra,
                                                const std::vector<std::string>& without = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        bool dropped = false;
        for (const std::string& name : without) dropped = dropped || std::string(*e).rfind(name + "=", 0) == 0;
        if (!dropped) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

struct KilledChild {
    bool started = false;  // false when the pipe or the program could not be made
    std::string output;    // all it wrote on its standard output
    int status = 0;        // waitpid()'s status
};

// Runs this executable on the one test `test` with `environment`, reads its standard output until
// `marker` appears in it, `moment` milliseconds more, then kills it and reads what is left.
inline KilledChild killChildAfter(const std::string& test, std::vector<std::string> environment,
                                  const std::string& marker, int moment) {
    KilledChild child;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string filter = "--gtest_filter=" + test;
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return child;
    }
    child.started = true;

    auto readSome = [&] {
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) child.output.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    };
    while (child.output.find(marker) == std::string::npos && readSome()) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(moment);
    while (std::chrono::steady_clock::now() < until && readSome()) {
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &child.status, 0);
    while (readSome()) {
    }
    ::close(pipeFds[0]);
    return child;
}

}  // namespace playouttest
