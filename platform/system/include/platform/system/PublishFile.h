#pragma once
// Gives a finished file its final name without ever replacing a file of that name: when another
// process published it first, that file stays (whoever has it open keeps the same file) and ours
// is dropped. Used where several processes may make the same file side by side.
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::system {

inline bool publishFileNoReplace(const std::string& finished, const std::string& finalName) {
    const bool published = ::link(finished.c_str(), finalName.c_str()) == 0 || errno == EEXIST;
    ::unlink(finished.c_str());
    return published;
}

}  // namespace platform::system
