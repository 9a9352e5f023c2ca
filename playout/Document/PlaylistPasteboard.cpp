/*
 * Carries playlist rows through a QMimeData in three independent forms, so one object can hold row
 * numbers, clip dictionaries and file URLs side by side. The row and clip writers build a plist
 * array and pass it to writeArray; their readers get it back through readArray and then check the
 * type of each element.
 */
#include "PlaylistPasteboard.h"

#include <QUrl>

#include <string_view>

namespace playout::pasteboard {

namespace {

// A missing format, XML that does not parse and a root that is not an array all give nullopt. The
// array is copied out because `value` ends with this scope.
std::optional<platform::plist::Array> readArray(const QMimeData& pasteboard, const QString& type) {
    if (!pasteboard.hasFormat(type)) return std::nullopt;
    const QByteArray bytes = pasteboard.data(type);
    try {
        platform::plist::Value value = platform::plist::read(std::string_view(bytes.constData(), bytes.size()));
        if (const platform::plist::Array* array = value.ifArray()) return *array;
    } catch (const platform::plist::Error&) {
    }
    return std::nullopt;
}

void writeArray(QMimeData& pasteboard, const QString& type, platform::plist::Array array) {
    const std::string xml = platform::plist::toXml(platform::plist::Value(std::move(array)));
    pasteboard.setData(type, QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
}

}  // namespace

void writeRows(QMimeData& pasteboard, const QList<int>& rows) {
    platform::plist::Array array;
    for (int row : rows) array.emplace_back(row);
    writeArray(pasteboard, kRowDragInfoType, std::move(array));
}

void writeClips(QMimeData& pasteboard, const std::vector<platform::plist::Dictionary>& clips) {
    platform::plist::Array array;
    for (const platform::plist::Dictionary& clip : clips) array.emplace_back(clip);
    writeArray(pasteboard, kPlaylistItemsDragInfoType, std::move(array));
}

void writeFileNames(QMimeData& pasteboard, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        if (!path.isEmpty()) urls.append(QUrl::fromLocalFile(path));
    pasteboard.setUrls(urls);
}

std::optional<QList<int>> readRows(const QMimeData& pasteboard) {
    const std::optional<platform::plist::Array> array = readArray(pasteboard, kRowDragInfoType);
    if (!array) return std::nullopt;
    QList<int> rows;
    for (const platform::plist::Value& v : *array) {
        const std::int64_t* row = v.ifInteger();
        // One bad entry rejects the whole list, so a caller never acts on part of a drag. The
        // range is checked before the cast, since 2147483648 would not fit an int. An empty array
        // still gives an empty list, not nullopt.
        if (row == nullptr || *row < 0 || *row > INT32_MAX) return std::nullopt;
        rows.append(static_cast<int>(*row));
    }
    return rows;
}

std::optional<std::vector<platform::plist::Dictionary>> readClips(const QMimeData& pasteboard) {
    const std::optional<platform::plist::Array> array = readArray(pasteboard, kPlaylistItemsDragInfoType);
    if (!array) return std::nullopt;
    std::vector<platform::plist::Dictionary> clips;
    for (const platform::plist::Value& v : *array) {
        const platform::plist::Dictionary* clip = v.ifDictionary();
        if (clip == nullptr) return std::nullopt;
        clips.push_back(*clip);
    }
    return clips;
}

// Unlike the two readers above, this one filters instead of rejecting: a web URL between two files
// still leaves both paths.
QStringList readFileNames(const QMimeData& pasteboard) {
    QStringList paths;
    if (!pasteboard.hasUrls()) return paths;
    for (const QUrl& url : pasteboard.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace playout::pasteboard
