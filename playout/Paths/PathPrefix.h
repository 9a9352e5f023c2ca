#pragma once
// The rule that joins a stored path to the folder it is stored under ("Path Prefix", "Logos Folder
// Path") and takes that folder off again. Shared by the playout program's clips and by the tools
// program's playlist readers, so both read a stored path the same way; it needs no engine.
#include <QString>

namespace playout::paths {

// Joins the folder and the stored path as path components (an empty folder gives the stored path;
// an empty stored path stays empty).
QString addPrefix(const QString& folder, const QString& storedPath);
// Takes the folder off a path that is the folder or lies under it, component by component; any
// other path (and every path under an empty folder) comes back unchanged.
QString removePrefix(const QString& folder, const QString& fullPath);

}  // namespace playout::paths
