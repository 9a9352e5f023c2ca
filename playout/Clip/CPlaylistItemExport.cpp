// The export of a clip's range as a movie of its own, through the program's movie exporter: the
// exporter refuses a destination that is the clip's own file, writes beside the destination and
// renames over it only at the end, and reports what went wrong in its panel.
#include "CPlaylistItem.h"

#include "MovieExporter.h"

namespace playout {

namespace {

// The save panel's title and the name it proposes, in the program's language.
const QString kSelectOutputMovie = QStringLiteral("Select Output Movie");
const QString kProposedMovieName = QStringLiteral("Movie");

}  // namespace

bool CPlaylistItem::exportClipFrom(double from, double to) {
    MovieExporter* exporter = gMovieExporter;
    if (exporter == nullptr) {
        diagnostic(QStringLiteral("No movie exporter: the clip cannot be exported"));
        return false;
    }
    // Asked before the panel: nobody chooses a file for an export that would be refused.
    if (exporter->tellWhenExporting()) return false;
    if (!_services->chooseMovieSavePath) {
        diagnostic(QStringLiteral("No save panel: the clip cannot be exported"));
        return false;
    }
    const QString chosen = _services->chooseMovieSavePath(kSelectOutputMovie, kProposedMovieName + QStringLiteral(".mov"));
    if (chosen.isEmpty()) return false;
    if (!exporter->prepare()) return false;
    if (!exporter->addMovie(path(), from, to)) return false;
    return exporter->saveMovieToFile(withMovieExtension(chosen), true);
}

}  // namespace playout
