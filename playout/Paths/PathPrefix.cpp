/*
 * Joins a stored path to its folder and takes the folder off again. Both directions first drop the
 * folder's trailing slashes, so "/Media/" and "/Media" act alike.
 */
#include "PathPrefix.h"

namespace playout::paths {
namespace {

QString stripTrailingSlashes(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    return f;
}

}  // namespace

QString addPrefix(const QString& folder, const QString& storedPath) {
    if (storedPath.isEmpty()) return QString();
    if (folder.isEmpty()) return storedPath;
    const QString f = stripTrailingSlashes(folder);
    qsizetype start = 0;
    while (start < storedPath.size() && storedPath.at(start) == QLatin1Char('/')) ++start;
    const QString rest = storedPath.mid(start);
    // A stored "/" stands for the folder itself, matching what removePrefix answers for it.
    if (rest.isEmpty()) return f;
    // The root already ends in the separator, and adding another would give "//".
    if (f == QLatin1String("/")) return f + rest;
    return f + QLatin1Char('/') + rest;
}

QString removePrefix(const QString& folder, const QString& fullPath) {
    if (folder.isEmpty()) return QString(fullPath);
    const QString f = stripTrailingSlashes(folder);
    if (f == QLatin1String("/")) {
        // Everything absolute lies under the root: what is kept is relative to it.
        if (fullPath.size() > 1 && fullPath.startsWith(QLatin1Char('/'))) return fullPath.mid(1);
        return QString(fullPath);
    }
    if (fullPath == f) return QStringLiteral("/");
    // The slash in the test keeps "/Media2/a.mov" out of "/Media". The slash stays in the result:
    // "/Media/a.mov" becomes "/a.mov".
    if (fullPath.startsWith(f + QLatin1Char('/'))) return fullPath.mid(f.size());
    return QString(fullPath);
}

}  // namespace playout::paths
