/*
 * Finds the XDG base folders from the environment, falling back to a path under the home, and
 * writes whole buffers to a file descriptor.
 */
#include "platform/defaults/FileHelpers.h"

#include <QDir>

#include <cerrno>

#include <unistd.h>

namespace platform::defaults {

namespace {

QString baseFolder(const char* variable, const QString& underHome) {
    const QString xdg = qEnvironmentVariable(variable);
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + underHome;
}

}  // namespace

QString dataHome() { return baseFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")); }

QString cacheHome() { return baseFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")); }

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // Empty input succeeds without a system call.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A short write is continued: after 10 of 25 bytes, the next call offers 15 from offset
        // 10.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform::defaults
