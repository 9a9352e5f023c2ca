#pragma once
// The export of a whole playlist as one movie: the clips one after the other, each from its in
// point to its out point, built as a composite movie on the movie exporter's thread with its
// progress panel, while the main thread's event loop (and so the playout timer) keeps running.
#include <functional>
#include <vector>

#include <QString>

#include "CPlaylistItem.h"

namespace playout {

class MovieExporter;

// The save panel: proposed a file name, answers the chosen path, or an empty string when the
// user cancelled.
using SaveMoviePanel = std::function<QString(const QString& proposedName)>;

// Asks for the movie's path (proposing `playlistFileName` with the extension "mov", in its folder
// when it is a full path), builds the
// movie there and answers the written movie's file name; an empty string when cancelled or
// failed (the "Error in ...: %i" lines say which step failed). An older file at the chosen path
// stays as it was unless the new movie replaces it whole.
QString exportPlaylistAsMovie(const std::vector<CPlaylistItemPtr>& clips, const QString& playlistFileName,
                              MovieExporter& exporter, const SaveMoviePanel& savePanel);

}  // namespace playout
