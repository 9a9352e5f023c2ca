#include "RestartPositionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/defaults/FileHelpers.h"
#include "platform/plist/Value.h"

namespace playout {

QString restartPositionFolder(const QString& identifier) {
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier == QLatin1String(".") ||
        identifier == QLatin1String(".."))
        return {};
    const QString folder = platform::defaults::cacheHome() + QStringLiteral("/com.plenwickmedia/") + identifier;
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

bool writeRestartPositionFile(const QString& filePath, const QString& documentPath, long long itemIndex,
                              double itemPosition) {
    platform::plist::Dictionary dictionary;
    if (!documentPath.isEmpty()) {
        dictionary.set("Path", documentPath.toStdString());
        dictionary.set("ItemIndex", static_cast<std::int64_t>(itemIndex));
        dictionary.set("ItemPosition", itemPosition);
    }
    const std::string xml = platform::plist::toXml(platform::plist::Value(std::move(dictionary)));

    // The temporary name does not end in ".plist": whoever looks for the files never takes it for one.
    const QByteArray target = QFile::encodeName(filePath);
    std::string temporary = target.toStdString() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = platform::defaults::writeAll(fd, xml) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written || ::rename(temporary.c_str(), target.constData()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool eraseRestartPositionFile(const QString& filePath) {
    if (filePath.isEmpty()) return true;
    const QByteArray path = QFile::encodeName(filePath);
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

std::optional<RestartPosition> readRestartPositionFile(const QString& filePath) {
    platform::plist::Value value;
    try {
        value = platform::plist::readFile(QFile::encodeName(filePath).toStdString());
    } catch (const platform::plist::Error&) {
        return std::nullopt;
    }
    const platform::plist::Dictionary* dictionary = value.ifDictionary();
    if (dictionary == nullptr || dictionary->size() != 3) return std::nullopt;
    const platform::plist::Value* path = dictionary->find("Path");
    const platform::plist::Value* index = dictionary->find("ItemIndex");
    const platform::plist::Value* position = dictionary->find("ItemPosition");
    if (path == nullptr || index == nullptr || position == nullptr) return std::nullopt;
    if (path->ifString() == nullptr || index->ifInteger() == nullptr || position->ifReal() == nullptr)
        return std::nullopt;
    if (!std::isfinite(*position->ifReal())) return std::nullopt;
    return RestartPosition{QString::fromStdString(*path->ifString()), static_cast<long long>(*index->ifInteger()),
                           *position->ifReal()};
}

}  // namespace playout
