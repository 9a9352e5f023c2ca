/*
 * Answers questions about a movie from its track boxes. One call walks the file into boxes; the
 * track functions then scan them in stored order, sorting by media type and, where captions and
 * timecode must be passed over, by sample format too. Data references become paths as text alone,
 * so a caller must test for itself that the file exists.
 */
#include "MovieUtilities.h"

#include <cmath>

#include <QUrl>

#include "platform/movie/CodecComponents.h"
#include "platform/movie/MovieErrors.h"

namespace playout {

namespace pm = platform::movie;

namespace {

bool isCaptionOrTimecodeData(OSType format) {
    return format == pm::fourcc("atcc") || format == pm::fourcc("c608") || format == pm::fourcc("c708") ||
           format == pm::fourcc("tmcd");
}

// The bytes are copied, so the result outlives the movie. Empty description bytes give an empty
// array, which still counts as a value in the caller's optional.
QByteArray descriptionOf(const pm::TrackBoxes& track) {
    return QByteArray(reinterpret_cast<const char*>(track.firstSampleDescription.data()),
                      static_cast<qsizetype>(track.firstSampleDescription.size()));
}

// The file that a track's one data reference names: the movie's own for a self-contained one,
// else the file an external one names.
QString referencedFile(const ToolboxMovie& movie, const pm::DataReference& ref) {
    if (ref.selfContained) return movie.path;
    const QString target = QString::fromUtf8(ref.target.data(), static_cast<qsizetype>(ref.target.size()));
    const QUrl url(target);
    return url.isLocalFile() ? url.toLocalFile() : target;
}

}  // namespace

bool isVisualMediaType(OSType mediaType) {
    return mediaType == pm::fourcc("vide") || mediaType == pm::fourcc("clcp") || mediaType == pm::fourcc("sbtl") ||
           mediaType == pm::fourcc("subt") || mediaType == pm::fourcc("text") || mediaType == pm::fourcc("tmcd");
}

const pm::TrackBoxes* firstPictureTrack(const pm::MovieBoxes& movie) {
    for (const pm::TrackBoxes& t : movie.tracks) {
        if (t.mediaType != pm::fourcc("vide")) continue;
        if (t.sampleDescriptionCount > 0 && isCaptionOrTimecodeData(t.sampleFormat)) continue;
        return &t;
    }
    return nullptr;
}

bool isAudibleMediaType(OSType mediaType) {
    return mediaType == pm::fourcc("soun");
}

int OpenMovieWithoutResolvingDataRefs(const QString& path, std::unique_ptr<ToolboxMovie>& movie) {
    movie.reset();
    if (path.isNull()) return kParamErr;
    auto opened = std::make_unique<ToolboxMovie>();
    opened->path = path;
    const int r = pm::walkMoviePath(path.toStdString(), opened->boxes);
    if (r != pm::kMovieOk) return r;
    // The caller's pointer is filled only after a successful walk; on failure it stays null from
    // the reset above.
    movie = std::move(opened);
    return 0;
}

OSType GetMovieVideoCodecType(const ToolboxMovie& movie) {
    for (const pm::TrackBoxes& t : movie.boxes.tracks) {
        if (t.mediaType != pm::fourcc("vide")) continue;
        return t.sampleDescriptionCount > 0 && t.sampleFormat != 0 ? t.sampleFormat : pm::fourcc("null");
    }
    return pm::fourcc("null");
}

bool IsComponentThreadSafe(OSType componentType, OSType componentSubtype) {
    const auto components = pm::findCodecComponents(componentType, componentSubtype);
    // No match counts as safe, so a format without a component is not refused here; among several
    // matches one flagged component is enough.
    if (components.empty()) return true;
    for (const pm::CodecComponent& c : components) {
        if (c.flags & pm::kComponentThreadSafe) return true;
    }
    return false;
}

OSErr GetVideoElementaryInfoForMovie(const ToolboxMovie& movie, QString& path,
                                     std::optional<QByteArray>& sampleDescription) {
    OSErr status = 0;
    bool found = false;
    for (const pm::TrackBoxes& t : movie.boxes.tracks) {
        if (!isVisualMediaType(t.mediaType)) continue;
        if (t.sampleDescriptionCount > 0 && isCaptionOrTimecodeData(t.sampleFormat)) continue;
        if (found) {
            // A second video track.
            sampleDescription.reset();
            // The path still names the first track's file although the description is dropped, so
            // callers must test the status before using either.
            return kInvalidDataRefCount;
        }
        found = true;
        sampleDescription = descriptionOf(t);
        if (t.dataReferences.size() != 1) {
            sampleDescription.reset();
            return kInvalidDataRefCount;
        }
        path = referencedFile(movie, t.dataReferences.front());
        status = 0;
    }
    return status;
}

OSErr GetAudioElementaryInfoForMovie(const ToolboxMovie& movie, int index, QString& path,
                                     std::optional<QByteArray>& sampleDescription) {
    int n = 0;
    for (const pm::TrackBoxes& t : movie.boxes.tracks) {
        if (!isAudibleMediaType(t.mediaType)) continue;
        // The count runs over sound tracks alone: with sound, video, sound, index 1 is the third
        // track. A negative or too large index ends in the error below with both outs untouched.
        if (n++ != index) continue;
        sampleDescription = descriptionOf(t);
        if (t.dataReferences.size() != 1) {
            sampleDescription.reset();
            return kInvalidDataRefCount;
        }
        path = referencedFile(movie, t.dataReferences.front());
        return 0;
    }
    return kInvalidDataRefCount;
}

int CountAudioTracks(const ToolboxMovie& movie) {
    int n = 0;
    for (const pm::TrackBoxes& t : movie.boxes.tracks) {
        if (isAudibleMediaType(t.mediaType)) ++n;
    }
    return n;
}

double RoundToUnit(double value, double unit) {
    // 1.03 at a unit of 0.04 is 25.75 steps, rounded to 26, giving about 1.04. The unit must not
    // be 0, and the quotient must fit a long long.
    return static_cast<double>(static_cast<long long>(std::round(value / unit))) * unit;
}

}  // namespace playout
