// Engine threads set their own scheduling. Without the privilege they run at normal priority
// and the refusal is written once per process.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "OS_Kernel.h"
#include "platform/system/ThreadScheduling.h"

namespace {

// Shared between the test and the thread body. The thread pointer has to be set before Start, and
// the results are read after WaitToFinish, when the body no longer writes them.
struct Worker {
    cOS_Thread* thread = nullptr;
    std::atomic<bool> ran{false};
    int32_t priorityAfterUpdate = 0;
};

void* schedulingBody(void* parameter) {
    auto* worker = static_cast<Worker*>(parameter);
    worker->thread->UpdatePriority();
    // Asks about pthread_self, so it has to run on the engine thread itself and after
    // UpdatePriority.
    worker->priorityAfterUpdate = cOS_Thread::getThreadPriority(pthread_self(), 0);
    worker->ran = true;
    return nullptr;
}

// Runs engine threads with the engine's priorities one after the other; returns how many ran.
int runEngineThreads(std::vector<int32_t>* priorities = nullptr) {
    // The same priorities come up more than once, so a refusal would be met repeatedly and a
    // second log line would show.
    const struct {
        uint32_t priority;
        bool fixed;
    } wanted[] = {{98, true}, {50, false}, {48, false}, {98, true}, {50, false}};
    int ran = 0;
    for (const auto& w : wanted) {
        Worker worker;
        worker.thread = new cOS_Thread(&schedulingBody, &worker, w.priority, w.fixed);
        worker.thread->Start();
        worker.thread->WaitToFinish();
        if (worker.ran) ++ran;
        if (priorities) priorities->push_back(worker.priorityAfterUpdate);
        // Gives back the creating reference. This comes before worker leaves scope, since the
        // thread holds a pointer to it.
        cBasicClass::Detach(worker.thread);
    }
    return ran;
}

int countRefusals(const enginetest::LogCapture& logs) {
    return logs.CountDebug("cOS_Thread::SetPriority: failed to set the");
}

// Does two jobs: its presence marks the process as the child, and its value names the folder for
// the child's logs.
constexpr const char* kChildFolderVariable = "CORVANE_SCHEDULING_CHILD_FOLDER";

}  // namespace

TEST(Scheduling, ThreadsRunAtTheirPriorityOrAtNormalPriorityWithOneRefusalLine) {
    enginetest::LogCapture logs;
    std::vector<int32_t> priorities;
    EXPECT_EQ(runEngineThreads(&priorities), 5);
    const int refusals = countRefusals(logs);
    // None when the system grants the priorities, one when it refuses. The values are compared
    // only in the first case.
    EXPECT_LE(refusals, 1) << "a refusal is written once per process";
    if (refusals == 0) {
        EXPECT_EQ(priorities[0], platform::system::planForPriority(98, true).fifoPriority)
            << "98 fixed runs first-in-first-out";
        // Nice values run the other way from priorities, three steps for each nice step around 31:
        // a nice of -5 would read back as 46, a nice of 0 as 31.
        EXPECT_EQ(priorities[1], 31 - 3 * platform::system::planForPriority(50, false).niceValue);
        EXPECT_EQ(priorities[2], 31 - 3 * platform::system::planForPriority(48, false).niceValue);
        EXPECT_GT(priorities[1], priorities[2]);
    }
}

// Body of the unprivileged child below; skipped when run on its own.
TEST(Scheduling, UnprivilegedChildBody) {
    const char* folder = std::getenv(kChildFolderVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the unprivileged scheduling test";
    ASSERT_EQ(OS_Debug_Init("child", folder, "Kiro_LOG_", "Kiro_ERR_", true), 0);
    ASSERT_EQ(runEngineThreads(), 5);
    // Written last, so the parent can tell that the child got past all five threads.
    OS_Debug_Log("child threads all ran\n");
}

TEST(Scheduling, WithoutPrivilegeEveryThreadStillRunsAndOneLineIsWritten) {
    if (!enginetest::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed; cannot drop privileges";
    if (::geteuid() != 0) {
        // Already unprivileged: the plain run is the unprivileged case.
        enginetest::LogCapture logs;
        EXPECT_EQ(runEngineThreads(), 5);
        EXPECT_EQ(countRefusals(logs), 1);
        return;
    }
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/corvane-scheduling-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // mkdtemp gives access to the owner only, and the child runs under another user id that has to
    // create its log files here.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const int status = enginetest::RunCommand(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", enginetest::SelfExecutable(),
         "--gtest_filter=Scheduling.UnprivilegedChildBody"},
        {std::string(kChildFolderVariable) + "=" + folder, "HOME=" + folder});
    // 127 is the usual status for a command that could not be run. That says nothing about
    // scheduling, so the test is skipped rather than failed.
    if (status == 127 || status == -1) GTEST_SKIP() << "could not run the test program as an unprivileged user";
    ASSERT_EQ(status, 0);

    // Read what the child wrote.
    std::string text;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // rfind with position 0 matches only at the start of the name, so the error files and
            // directory entries are passed over.
            if (name.rfind("Kiro_LOG_", 0) == 0) text += enginetest::ReadFile(folder + "/" + name);
        }
        ::closedir(dir);
    }
    int refusals = 0;
    for (const auto& line : enginetest::SplitLines(text))
        if (line.find("cOS_Thread::SetPriority: failed to set the") != std::string::npos) ++refusals;
    // Five threads ask for a priority in the child, but only one refusal may be in its log.
    EXPECT_EQ(refusals, 1) << text;
    EXPECT_NE(text.find("child threads all ran"), std::string::npos);
}
