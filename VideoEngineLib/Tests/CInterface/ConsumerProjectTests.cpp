// A CMake project outside the repository adds it, links VideoEngineLib, includes only the public
// header from a strict C11 program, and runs: the engine target carries everything it needs.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

using namespace enginetest;

TEST(ConsumerProject, AddsTheRepositoryLinksTheEngineAndRunsFromC) {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    const std::string root = (tmp != nullptr && tmp[0] != '\0') ? tmp : CORVANE_TEST_BINARY_DIR;
    // Kept between runs, so that a second run only rebuilds what changed.
    const std::string build = root + "/ConsumerProject";
    const std::string source = std::string(CORVANE_SOURCE_DIR) + "/VideoEngineLib/Tests/ConsumerProject";
    ASSERT_TRUE(HaveProgram("cmake") && HaveProgram("ninja")) << "the build needs cmake and ninja";

    ASSERT_EQ(RunCommand({"cmake", "-G", "Ninja", "-S", source, "-B", build,
                          "-DCORVANE_REPOSITORY=" CORVANE_SOURCE_DIR, "-DCMAKE_BUILD_TYPE="},
                         {}),
              0)
        << "configure";
    ASSERT_EQ(RunCommand({"cmake", "--build", build, "--target", "engine_consumer", "--parallel", "6"}, {}), 0)
        << "build";
    EXPECT_EQ(RunCommand({build + "/engine_consumer"}, {}), 0) << "the program creates and deletes an engine object";
}
