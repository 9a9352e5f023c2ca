/*
 * Makes test clips with the ffmpeg command and loads them. A clip is written under a temporary
 * name in the media folder and published under its final name only after ffmpeg succeeds, so later
 * calls with the same name and arguments reuse it. Failures are recorded in the running test and
 * the helpers still return.
 */
#include "TestClip.h"
#include "platform/movie/VideoTestKit.h"
#include "platform/system/PublishFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

namespace testclip {

std::string mediaDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    // An empty variable counts as unset. Only the last folder level is made, and one already there
    // is fine.
    std::string dir = env && *env ? env : std::string(CORVANE_TEST_BINARY_DIR) + "/tmp";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string makeMedia(const std::string& name, const std::string& args) {
    // The arguments are part of the name, so a changed recipe never reuses an old file.
    const std::string path = mediaDir() + "/" + std::to_string(std::hash<std::string>{}(args) % 1000000) + "-" + name;
    struct stat st {};
    // An empty file is not taken as a finished clip.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    // The process id keeps test programs making the same clip at once out of each other's output.
    const std::string tmp = path + ".part" + std::to_string(::getpid());
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + tmp + "'";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    // The path is returned although nothing was published there.
    if (rc != 0) return path;
    EXPECT_TRUE(platform::system::publishFileNoReplace(tmp, path));
    return path;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Clip readClip(const std::string& path) {
    Clip clip;
    platform::movie::testkit::VideoPackets packets;
    std::string why;
    if (!platform::movie::testkit::readVideoPackets(path, &packets, &why)) {
        ADD_FAILURE() << why;
        return clip;
    }
    clip.params = std::move(packets.params);
    clip.packets = std::move(packets.packets);
    return clip;
}

}  // namespace testclip
