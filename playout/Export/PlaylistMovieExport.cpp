#include "PlaylistMovieExport.h"

#include <QEventLoop>
#include <QFileInfo>

#include "MovieExporter.h"

namespace playout {

QString exportPlaylistAsMovie(const std::vector<CPlaylistItemPtr>& clips, const QString& playlistFileName,
                              MovieExporter& exporter, const SaveMoviePanel& savePanel) {
    const QFileInfo playlist(playlistFileName);
    const QString base = playlist.completeBaseName();
    QString proposed = (base.isEmpty() ? QStringLiteral("Untitled") : base) + QStringLiteral(".mov");
    // The panel starts in the playlist's folder.
    if (playlist.isAbsolute()) proposed = playlist.absolutePath() + QLatin1Char('/') + proposed;
    const QString answer = savePanel ? savePanel(proposed) : QString();
    if (answer.isEmpty()) return {};
    const QString chosen = withMovieExtension(answer);

    // The movie is written beside the chosen path and renamed there once whole: nothing stands
    // under its name meanwhile, and a file already there is left as it is until then.

    std::vector<CompositeClip> parts;
    parts.reserve(clips.size());
    for (const CPlaylistItemPtr& clip : clips) parts.push_back({clip->path(), clip->inPoint(), clip->outPoint()});

    bool started = exporter.saveCompositeMovieToFile(parts, chosen);
    if (started && exporter.isExporting()) {
        QEventLoop loop;
        QObject::connect(&exporter, &MovieExporter::exportFinished, &loop, &QEventLoop::quit);
        if (exporter.isExporting()) loop.exec();
    }
    if (started && exporter.lastResult().succeeded) return QFileInfo(chosen).fileName();
    return {};
}

}  // namespace playout
