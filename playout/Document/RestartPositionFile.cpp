/*
 * Stores where playback stood in a small property list and later turns it back into a row and an
 * offset. The write goes through a temporary file and a rename, the read accepts only the exact
 * set of keys the writer produces, and chooseResumeRow then matches the result against the rows as
 * they are now. Failures are reported through return values: an empty string, false or nullopt.
 */
#include "RestartPositionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The identifier becomes one folder name, so a slash, "." or ".." is refused: each would lead
    // to a folder other than a direct child of the program's cache folder.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier == QLatin1String(".") ||
        identifier == QLatin1String(".."))
        return {};
    const QString folder = platform::defaults::cacheHome() + QStringLiteral("/com.plenwickmedia/") + identifier;
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

bool writeRestartPositionFile(const QString& filePath, const QString& documentPath, long long itemIndex,
                              double itemPosition, const QString& itemPath) {
    platform::plist::Dictionary dictionary;
    if (!documentPath.isEmpty()) {
        dictionary.set("Path", documentPath.toStdString());
        dictionary.set("ItemIndex", static_cast<std::int64_t>(itemIndex));
        dictionary.set("ItemPosition", itemPosition);
        if (!itemPath.isEmpty()) dictionary.set("ItemPath", itemPath.toStdString());
    }
    const std::string xml = platform::plist::toXml(platform::plist::Value(std::move(dictionary)));

    // The temporary name does not end in ".plist": whoever looks for the files never takes it for one.
    const QByteArray target = QFile::encodeName(filePath);
    std::string temporary = target.toStdString() + ".tmp-XXXXXX";
    // mkstemp needs the six X at the end and overwrites them in place, so `temporary` holds the
    // real name from here on. Sharing the target's folder keeps the rename within one file system.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // The data must be on the disk before the rename gives it the final name. A failing close also
    // counts as a failed write, and the old file then stays in place.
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
    if (dictionary == nullptr) return std::nullopt;
    const platform::plist::Value* path = dictionary->find("Path");
    const platform::plist::Value* index = dictionary->find("ItemIndex");
    const platform::plist::Value* position = dictionary->find("ItemPosition");
    const platform::plist::Value* itemPath = dictionary->find("ItemPath");
    // This is also where the empty dictionary of a never saved playlist ends up: it is valid XML
    // but reads as nullopt.
    if (path == nullptr || index == nullptr || position == nullptr) return std::nullopt;
    if (path->ifString() == nullptr || index->ifInteger() == nullptr || position->ifReal() == nullptr)
        return std::nullopt;
    if (itemPath != nullptr && itemPath->ifString() == nullptr) return std::nullopt;
    // With the known keys checked, the size alone shows whether there is an extra one: 3 entries
    // without "ItemPath", 4 with it.
    if (dictionary->size() != (itemPath != nullptr ? 4u : 3u)) return std::nullopt;
    return RestartPosition{QString::fromStdString(*path->ifString()), static_cast<long long>(*index->ifInteger()),
                           *position->ifReal(),
                           itemPath != nullptr ? QString::fromStdString(*itemPath->ifString()) : QString()};
}

ResumeChoice chooseResumeRow(const RestartPosition& position, const std::vector<ResumeCandidate>& rows,
                             double frameDuration) {
    ResumeChoice choice;
    if (rows.empty()) return choice;
    const long long count = static_cast<long long>(rows.size());
    const long long index = position.itemIndex;
    const bool inRange = index >= 0 && index < count;
    long long row = -1;
    if (position.itemPath.isEmpty()) {
        if (inRange) row = index;
    } else if (inRange && rows[static_cast<std::size_t>(index)].path == position.itemPath) {
        row = index;
    } else {
        // The nearest row that holds the clip's file; the earlier of two as near.
        long long best = -1;
        // `index` may lie outside the rows here, since it only serves to measure distance. With
        // index 5 and the file in rows 3, 6 and 7 the distances are 2, 1 and 2, so row 6 wins; in
        // rows 4 and 6 the strict comparison keeps row 4.
        for (long long r = 0; r < count; ++r) {
            if (rows[static_cast<std::size_t>(r)].path != position.itemPath) continue;
            const auto distance = [&](long long at) { return at > index ? at - index : index - at; };
            if (best < 0 || distance(r) < distance(best)) best = r;
        }
        row = best;
    }
    if (row < 0) {
        choice.row = 0;
        return choice;
    }
    choice.row = static_cast<int>(row);
    choice.found = true;
    const double duration = rows[static_cast<std::size_t>(row)].duration;
    // A clip of 10 s at 0.04 s per frame gives 9.96. The outer max keeps the limit at 0 or more
    // for a clip shorter than a frame, as std::clamp needs its upper bound no lower than its lower
    // one.
    const double last = std::max(0.0, std::isfinite(duration) ? duration - std::max(0.0, frameDuration) : 0.0);
    const double at = position.itemPosition;
    // NaN is caught first because std::clamp would hand it back unchanged; an infinite position
    // simply lands on one of the two bounds.
    choice.position = std::isnan(at) ? 0.0 : std::clamp(at, 0.0, last);
    return choice;
}

}  // namespace playout
