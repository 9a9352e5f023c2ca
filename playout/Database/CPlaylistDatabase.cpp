#include "CPlaylistDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CPlaylistItem.h"
#include "CVideoPlaylistDocument.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"
#include "platform/defaults/FileHelpers.h"
#include "platform/plist/QtValue.h"

namespace playout {

CPlaylistDatabase* gPlaylistDatabase = nullptr;

namespace pl = platform::plist;

namespace {

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process's file creation mask, read without changing it (other threads may make files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// The modification date of the file at `path` (links followed), at whole seconds; nothing when
// its attributes cannot be read.
std::optional<pl::Date> modificationDate(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return pl::Date{static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

}  // namespace

QString programDataFolder() {
    return platform::defaults::dataHome() + QStringLiteral("/Plenwick Media");
}

CPlaylistDatabase::CPlaylistDatabase(const platform::defaults::Defaults& preferences)
    : CPlaylistDatabase(programDataFolder(), [&preferences](const QString& path, int32_t* missingClips) {
          const QString prefix = preferences.string(QString::fromLatin1(clipprefs::kPathPrefix));
          return CVideoPlaylistDocument::computePlaylistDuration(path, missingClips, {prefix, {}});
      }) {}

CPlaylistDatabase::CPlaylistDatabase(QString folder, PlaylistDurationFunction measure, PlaylistDatabaseLog log)
    : _folder(std::move(folder)), _measure(std::move(measure)), _log(std::move(log)) {
    readDatabase();
}

void CPlaylistDatabase::log(const QString& line) const {
    if (_log)
        _log(line);
    else
        platform::appbase::diagnosticLog(line.toStdString());
}

QString CPlaylistDatabase::databasePath() const {
    const QByteArray folder = QFile::encodeName(_folder);
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) {
        // The folders above it as usual; the database's own folder open to the group, as the
        // umask would not leave it.
        QDir().mkpath(QFileInfo(_folder).absolutePath());
        if (::mkdir(folder.constData(), 0775) == 0) {
            if (::chown(folder.constData(), ::geteuid(), ::getegid()) != 0) {
                // Not ours to give away (a set-group folder above): the mode still applies.
            }
            ::chmod(folder.constData(), 0775);
        }
    }
    return _folder + QLatin1Char('/') + kPlaylistDatabaseFileName;
}

void CPlaylistDatabase::readDatabase() {
    log(QStringLiteral("Reading playlist database..."));
    const QString path = databasePath();
    const QByteArray native = QFile::encodeName(path);
    std::lock_guard guard(_lock);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) return;  // none yet: nothing known
    QString reason;
    try {
        pl::Value stored = pl::readFile(native.toStdString());
        if (pl::Dictionary* dictionary = stored.ifDictionary()) {
            _knownPlaylists = std::move(*dictionary);
            _measured.clear();
            return;
        }
        reason = QStringLiteral("it holds a %1, not a dictionary").arg(QString::fromLatin1(pl::typeName(stored.type())));
    } catch (const pl::Error& e) {
        reason = QString::fromStdString(e.what());
    }
    log(QStringLiteral("Playlist database \"%1\" could not be read (%2); the known playlists stay as they were")
            .arg(path, reason));
}

bool CPlaylistDatabase::saveDatabase() {
    const QString path = databasePath();
    std::lock_guard guard(_lock);

    // The other edition saves under the same lock: what it wrote since this one read the file is
    // read again and kept, with this database's own measurings over it.
    // The lock is on the database's folder: no lock file of its own is left beside the database.
    const int lockFd = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd >= 0) {
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    } else {
        log(QStringLiteral("Playlist database saved without its lock: %1").arg(errorText(errno)));
    }
    struct LockRelease {
        int fd;
        ~LockRelease() {
            if (fd >= 0) ::close(fd);  // closing lets go of the lock
        }
    } release{lockFd};
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            try {
                pl::Value stored = pl::readFile(native.toStdString());
                if (pl::Dictionary* onDisk = stored.ifDictionary()) {
                    for (std::size_t i = 0; i < _knownPlaylists.size(); ++i) {
                        const std::string& key = _knownPlaylists.keyAt(i);
                        if (_measured.count(key) != 0 || onDisk->find(key) == nullptr)
                            onDisk->set(key, _knownPlaylists.valueAt(i));
                    }
                    _knownPlaylists = std::move(*onDisk);
                }
            } catch (const pl::Error& e) {
                log(QStringLiteral("Playlist database \"%1\" could not be read again before saving (%2); it is replaced")
                        .arg(path, QString::fromStdString(e.what())));
            }
        }
    }

    // Only what the file can hold: a record that toXml() would refuse stays out, not the whole file.
    pl::Dictionary writable;
    for (std::size_t i = 0; i < _knownPlaylists.size(); ++i) {
        pl::Dictionary one;
        one.set(_knownPlaylists.keyAt(i), _knownPlaylists.valueAt(i));
        if (const std::optional<std::string> why = pl::whyNotWritable(pl::Value(one))) {
            log(QStringLiteral("Playlist '%1' left out of the playlist database file: %2")
                    .arg(pl::toQString(_knownPlaylists.keyAt(i)), QString::fromStdString(*why)));
            continue;
        }
        writable.set(_knownPlaylists.keyAt(i), _knownPlaylists.valueAt(i));
    }
    std::string xml;
    try {
        xml = pl::toXml(pl::Value(std::move(writable)));
    } catch (const pl::Error& e) {
        log(QStringLiteral("Playlist database not saved to \"%1\": %2").arg(path, QString::fromStdString(e.what())));
        return false;
    }

    // A temporary file beside the real one, flushed to the disk before it replaces it, and the
    // folder flushed after: a kill at any point leaves the old file or the new one, whole.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = QFile::encodeName(_folder + QStringLiteral("/.") + kPlaylistDatabaseFileName + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        log(QStringLiteral("Playlist database not saved to \"%1\": %2").arg(path, errorText(errno)));
        return false;
    }
    // The mode a plain new file would get, not the private one of a temporary file.
    bool written = ::fchmod(fd, 0666 & ~currentUmask()) == 0 && platform::defaults::writeAll(fd, xml) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), target.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        log(QStringLiteral("Playlist database not saved to \"%1\": %2").arg(path, errorText(error)));
        return false;
    }
    const int folder = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    _measured.clear();
    return true;
}

double CPlaylistDatabase::playlistDuration(const QString& playlistPath, int32_t* missingClips) {
    const std::optional<pl::Date> date = modificationDate(playlistPath);
    if (!date) return 0;
    const std::string key = pl::toUtf8(playlistPath);
    {
        std::lock_guard guard(_lock);
        if (const pl::Value* entry = _knownPlaylists.find(key)) {
            const pl::Dictionary* record = entry->ifDictionary();
            const pl::Value* stored = record != nullptr ? record->find(databasekeys::kModificationDate) : nullptr;
            if (stored != nullptr && stored->ifDate() != nullptr && *stored->ifDate() == *date) {
                const pl::Value* duration = record->find(databasekeys::kDuration);
                const pl::Value* missing = record->find(databasekeys::kMissingClips);
                if (missingClips != nullptr) *missingClips = missing != nullptr ? static_cast<int32_t>(missing->toInteger()) : 0;
                return duration != nullptr ? duration->toReal() : 0;
            }
        }
    }

    // Measured outside the lock: opening a playlist's movies may take a while.
    int32_t missing = 0;
    const double duration = _measure ? _measure(playlistPath, &missing) : 0;

    bool known = false;
    {
        std::lock_guard guard(_lock);
        pl::Value* entry = _knownPlaylists.find(key);
        known = entry != nullptr;
        if (known && entry->ifDictionary() != nullptr) {
            pl::Dictionary* record = entry->ifDictionary();
            record->set(databasekeys::kMissingClips, static_cast<std::int64_t>(missing));
            record->set(databasekeys::kDuration, duration);
            record->set(databasekeys::kModificationDate, *date);
        } else {
            pl::Dictionary record;
            record.set(databasekeys::kModificationDate, *date);
            record.set(databasekeys::kDuration, duration);
            record.set(databasekeys::kMissingClips, static_cast<std::int64_t>(missing));
            _knownPlaylists.set(key, pl::Value(std::move(record)));
        }
        _measured.insert(key);
    }
    if (known)
        log(QStringLiteral("Modifiying playlist '%1' in our database").arg(playlistPath));
    else
        log(QStringLiteral("Adding playlist '%1' to our database").arg(playlistPath));
    if (missingClips != nullptr) *missingClips = missing;
    return duration;
}

pl::Dictionary CPlaylistDatabase::knownPlaylists() const {
    std::lock_guard guard(_lock);
    return _knownPlaylists;
}

std::unique_ptr<CPlaylistDatabase> startPlaylistDatabase(const platform::defaults::Defaults& preferences) {
    auto database = std::make_unique<CPlaylistDatabase>(preferences);
    gPlaylistDatabase = database.get();
    return database;
}

void quitPlaylistDatabase() {
    if (gPlaylistDatabase != nullptr) gPlaylistDatabase->saveDatabase();
}

}  // namespace playout
