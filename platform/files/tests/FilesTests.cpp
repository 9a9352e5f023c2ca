/*
 * Checks the label on real files: the tests write the extended attribute themselves and read it
 * back through finderLabel, so the attribute call and the bit decoding are covered together.
 */
#include "platform/files/FinderLabel.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::files::finderLabel;

// The process id in the name keeps test processes running at the same time out of each other's
// files.
fs::path testFolder() {
    const char* tmp = std::getenv("CORVANE_TEST_TMP");
    fs::path folder = fs::path(tmp ? tmp : "/tmp") / ("files-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

// Finder information with `flags` as its Finder flags word.
std::vector<std::uint8_t> finderInfo(unsigned flags, std::size_t size = 32) {
    std::vector<std::uint8_t> info(size, 0);
    // type and creator codes, which must not be taken for the flags
    for (std::size_t i = 0; i < 8 && i < size; ++i) info[i] = 0xFF;
    // Both flag bytes must fit. With size 9 the word is left out and byte 8 stays zero.
    if (size > 9) {
        info[8] = static_cast<std::uint8_t>(flags >> 8);
        info[9] = static_cast<std::uint8_t>(flags);
    }
    return info;
}

TEST(FinderLabel, LabelBitsOfTheFinderFlags) {
    const fs::path file = testFolder() / "labelled.mov";
    std::ofstream(file) << "x";
    struct Case { unsigned flags; std::size_t size; int label; };
    // In the fifth case 0xFFF1 shifted right by one is 0x7FF8, whose low three bits are 0.
    const Case cases[] = {
        {0x0000, 32, 0},
        {0x0002, 32, 1},
        {0x000E, 32, 7},
        {0x000C, 32, 6},
        {0xFFF1, 32, 0},   // every other flag set, no label
        {0x400A, 32, 5},   // invisible and label 5
        {0x000E, 9, 0},    // too short to hold the flags
        {0x000E, 10, 7},   // just long enough
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> info = finderInfo(c.flags, c.size);
        // Flags of 0 create the attribute or replace the previous case's value, length included,
        // so one file serves all the cases.
        if (::setxattr(file.c_str(), platform::files::kFinderInfoAttribute, info.data(), info.size(), 0) != 0) {
            GTEST_SKIP() << "this file system keeps no user attributes (errno " << errno << ")";
        }
        EXPECT_EQ(finderLabel(file.string()), c.label) << "flags " << c.flags << " size " << c.size;
    }
}

// The first two calls fail inside getxattr, for want of the attribute and of the file; the empty
// path returns before it.
TEST(FinderLabel, NoneWithoutTheAttributeOrTheFile) {
    const fs::path file = testFolder() / "plain.mov";
    std::ofstream(file) << "x";
    EXPECT_EQ(finderLabel(file.string()), 0);
    EXPECT_EQ(finderLabel((testFolder() / "missing.mov").string()), 0);
    EXPECT_EQ(finderLabel(""), 0);
}

}  // namespace
