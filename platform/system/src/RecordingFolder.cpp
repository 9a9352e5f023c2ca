/*
 * Picks the folder from the environment or the home folder, then creates it level by level before
 * returning it. File names are made separately, and the caller joins the two.
 */
#include "platform/system/RecordingFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform::system {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
// slash. Existing levels are accepted.
bool makeFolders(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string recordingFolder() {
    std::string folder;
    if (const char* env = std::getenv("CORVANE_RECORDING_FOLDER"); env && *env) folder = env;
    else folder = homeFolder() + "/Videos/Corvane Video Recordings";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return makeFolders(folder) ? folder : std::string();
}

std::string recordingFileName(const char* extension) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "Output %Y-%m-%d %H-%M-%S", &local);
    return std::string(name) + (extension ? extension : "");
}

}  // namespace platform::system
