/*
 * Runs work in child processes and folds each outcome into one int: the child's exit code, or -1
 * when the fork fails or a signal ended it. One path forks and calls a function in the copy, the
 * other replaces the copy with a program through exec. Both block the caller until the child has
 * ended.
 */
#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

extern char** environ;

namespace enginetest {

int RunInForkedChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        int result = 99;
        try {
            result = body();
        } catch (...) {
            // An exception must not unwind into the caller's frames, or the child would carry on
            // with the rest of the test program. It becomes exit code 98.
            result = 98;
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SelfExecutable() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    // readlink does not terminate the text, which is why one byte of the buffer was held back.
    path[n] = '\0';
    return path;
}

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    if (argv.empty()) return -1;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    for (const auto& extra : extraEnvironment) environment.push_back(extra);
    // These arrays point into argv and environment, so neither may change before the exec. They
    // are built before the fork, leaving the child nothing to allocate.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace enginetest
