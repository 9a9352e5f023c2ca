/*
 * Keeps running exports and the clean-up of dead ones apart by means of flock on the temporary
 * file. A claim holds an open, locked descriptor; removeAbandonedExportFiles tries the same lock
 * without waiting and deletes a file only when it gets it. The system drops the lock when the
 * descriptor closes, also when the program dies, so no record has to be kept.
 */
#include "AbandonedExports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <utility>

namespace playout {

// Waits if another descriptor holds the lock. When the file cannot be opened or locked the claim
// stays empty, without an error.
ExportTemporaryClaim::ExportTemporaryClaim(const std::string& path) {
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd >= 0 && ::flock(_fd, LOCK_EX) != 0) {
        ::close(_fd);
        _fd = -1;
    }
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock.
ExportTemporaryClaim::ExportTemporaryClaim(ExportTemporaryClaim&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

ExportTemporaryClaim& ExportTemporaryClaim::operator=(ExportTemporaryClaim&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

ExportTemporaryClaim::~ExportTemporaryClaim() {
    if (_fd >= 0) ::close(_fd);
}

namespace {

// ".<name>.XXXXXX": a hidden name, then a dot and six letters or digits (as mkstemp makes them).
bool isExportTemporaryName(const std::string& name) {
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
    // For ".a.mov.Ab12Cd" the base is "a.mov"; a bare ".mov" is too short to pass.
    const std::string base = name.substr(1, name.size() - 8);
    return base.size() > 4 && base.compare(base.size() - 4, 4, ".mov") == 0;
}

}  // namespace

int removeAbandonedExportFiles(const std::string& destination, long idleSeconds) {
    const std::size_t slash = destination.rfind('/');
    // "a.mov" gives ".", "/a.mov" gives "/" and "/x/a.mov" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash == 0 ? 1 : slash);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    const std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isExportTemporaryName(name)) continue;
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW makes a symbolic link fail to open, so its target is not what gets examined.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The idle time spares a file that an export has just created but not yet locked.
        struct stat info {};
        // Unlocked, a plain file, idle: no export is writing it any more.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime > idleSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace playout
