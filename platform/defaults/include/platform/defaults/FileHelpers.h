#pragma once
// What the programs' own files (preferences, the playlist database, restart positions) share:
// the XDG base folders they live under and the whole write of a file's bytes.
#include <QString>

#include <string>

namespace platform::defaults {

// "$XDG_DATA_HOME" and "$XDG_CACHE_HOME"; a value that is empty or relative is ignored, as the
// XDG rule says, for the home's ~/.local/share and ~/.cache. Not created here.
QString dataHome();
QString cacheHome();

// Writes all of `bytes` to `fd`, going on after an interrupted write; false when a write fails
// or writes nothing (errno tells why).
bool writeAll(int fd, const std::string& bytes);

}  // namespace platform::defaults
