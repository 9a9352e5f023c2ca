#pragma once
// Runs a part of a test in a child process: forked (for limits that must not touch the test
// process), or as a fresh copy of the test program under another command (setpriv).
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

// Forks; the child runs body and exits with its result. Returns the child's exit code, or -1
// when it ended on a signal.
int RunInForkedChild(const std::function<int()>& body);

// Path of the running test program.
std::string SelfExecutable();

// Runs argv (argv[0] looked up on PATH) with the extra environment entries "NAME=value";
// returns the exit code, or -1 when it could not run or ended on a signal.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment);

// True when the program is found on PATH.
bool HaveProgram(const std::string& name);

}  // namespace enginetest
