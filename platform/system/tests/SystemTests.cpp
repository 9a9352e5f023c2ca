/*
 * Exercises the host clock, scheduling, memory and recording folder helpers against the running
 * system. Only the plan table is pure computation; the other tests depend on the kernel, the
 * process's privileges or the file system.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/system/HostTime.h"
#include "platform/system/ProcessMemory.h"
#include "platform/system/ThreadScheduling.h"

using namespace platform::system;

TEST(HostTime, MonotonicAndSleepsUntilDeadline) {
    const auto a = hostTimeNanos();
    sleepUntilHostNanos(a + 20'000'000);
    const auto b = hostTimeNanos();
    EXPECT_GE(b - a, 20'000'000u);
    // The two clock reads happen at different moments, hence the tolerance of 10 ms.
    EXPECT_NEAR(hostTimeSeconds(), static_cast<double>(hostTimeNanos()) / 1e9, 0.01);
}

TEST(ThreadScheduling, PlanTable) {
    struct Case { int priority; bool fixed; bool realTime; int fifo; int nice; };
    const Case cases[] = {
        {98, true, true, 90, 0},  // the video output thread
        {98, false, false, 0, -20},  // clamped to the strongest nice level
        {50, false, false, 0, -6},  // decoders
        {48, false, false, 0, -5},  // clip readers
        {31, false, false, 0, 0},
        {1, false, false, 0, 10},
        {50, true, false, 0, -6},   // fixed below the real-time band stays time sharing
    };
    for (const auto& c : cases) {
        const auto plan = planForPriority(c.priority, c.fixed);
        EXPECT_EQ(plan.realTime, c.realTime) << c.priority;
        // Only the field that the plan's kind uses is compared; the other column is a filler.
        if (c.realTime) EXPECT_EQ(plan.fifoPriority, c.fifo) << c.priority;
        else EXPECT_EQ(plan.niceValue, c.nice) << c.priority;
    }
}

TEST(ThreadScheduling, ApplyingAPlanNeverStopsTheThread) {
    // With or without the privilege the thread goes on running; a refusal is described.
    std::thread t([] {
        std::string why;
        const bool ok = applyToCallingThread(planForPriority(98, true), &why);
        if (!ok) EXPECT_FALSE(why.empty());
        else EXPECT_EQ(callingThreadPriority(), 90);
        // Priority 10 gives nice (31 - 10) / 3 = 7.
        EXPECT_TRUE(applyToCallingThread(planForPriority(10, false), &why)) << why;  // raising nice is always allowed
    });
    t.join();
}

TEST(ProcessMemory, ReadsStatm) {
    std::uint64_t v = 0, r = 0;
    ASSERT_TRUE(processMemory(&v, &r));
    EXPECT_GT(v, 0u);
    EXPECT_GT(r, 0u);
    // Resident pages are part of the virtual size.
    EXPECT_GE(v, r);
}

#include <cstdlib>
#include <sys/stat.h>

#include "platform/system/RecordingFolder.h"

TEST(RecordingFolder, EnvironmentOverridesAndIsCreated) {
    // The process id keeps parallel runs apart, the nested a/b needs several levels created, and
    // the final slash must be stripped from the result.
    const std::string base = std::string(std::getenv("CORVANE_TEST_TMP") ? std::getenv("CORVANE_TEST_TMP") : "/tmp") +
                             "/rec-" + std::to_string(::getpid()) + "/a/b/";
    ::setenv("CORVANE_RECORDING_FOLDER", base.c_str(), 1);
    const std::string folder = recordingFolder();
    EXPECT_EQ(folder + "/", base);
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0);
    const std::string name = recordingFileName(".mov");
    // Date and time fields have fixed widths, so the length is the same for whatever moment the
    // test runs.
    ASSERT_EQ(name.size(), std::string("Output 2026-12-18 09-30-00.mov").size());
    EXPECT_EQ(name.rfind("Output ", 0), 0u);
}
