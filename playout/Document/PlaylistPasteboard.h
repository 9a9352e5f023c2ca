#pragma once
// The pasteboard forms of playlist rows: "RowDragInfoType" (the row numbers) and
// "PlaylistItemsDragInfoType" (the clip dictionaries), each an XML property list holding an
// array, and the file names as a list of file URLs ("text/uri-list"). Reading never trusts the
// payload: a form that does not parse, or holds anything but what it should, reads as nothing.
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/plist/Value.h"

namespace playout::pasteboard {

inline const QString kRowDragInfoType = QStringLiteral("RowDragInfoType");
inline const QString kPlaylistItemsDragInfoType = QStringLiteral("PlaylistItemsDragInfoType");
inline const QString kFileNamesType = QStringLiteral("text/uri-list");

void writeRows(QMimeData& pasteboard, const QList<int>& rows);
void writeClips(QMimeData& pasteboard, const std::vector<platform::plist::Dictionary>& clips);
void writeFileNames(QMimeData& pasteboard, const QStringList& paths);

std::optional<QList<int>> readRows(const QMimeData& pasteboard);
std::optional<std::vector<platform::plist::Dictionary>> readClips(const QMimeData& pasteboard);
// The local files named; remote URLs are left out.
QStringList readFileNames(const QMimeData& pasteboard);

}  // namespace playout::pasteboard
