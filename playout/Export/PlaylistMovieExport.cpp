#include "PlaylistMovieExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFileInfo>

#include "MovieExporter.h"

namespace playout {

QString exportPlaylistAsMovie(const std::vector<CPlaylistItemPtr>& clips, const QString& playlistFileName,
                              MovieExporter& exporter, const SaveMoviePanel& savePanel) {
    const QString base = QFileInfo(playlistFileName).completeBaseName();
    const QString answer = savePanel ? savePanel((base.isEmpty() ? QStringLiteral("Untitled") : base) + QStringLiteral(".mov"))
                                     : QString();
    if (answer.isEmpty()) return {};
    const QString chosen = withMovieExtension(answer);

    // The movie is started on an empty file at the chosen path; a file already there is left as it
    // is until the finished movie replaces it.
    const QByteArray path = chosen.toLocal8Bit();
    bool madeEmptyFile = false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        madeEmptyFile = true;
        ::close(fd);
    }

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
    if (madeEmptyFile) ::unlink(path.constData());
    return {};
}

}  // namespace playout
