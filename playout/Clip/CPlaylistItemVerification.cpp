// The verification half of a clip: opening its movie file, deciding whether the clip can be
// played, and describing it (display name, durations, points, sample rate, languages, thumbnail,
// file date).
//
// Reason codes of an invalid clip:
//   1  the movie does not open, or its structure gives no usable media file (two video tracks, a
//      track whose media does not lie in exactly one file)
//   3  no sound track carries a language an audio output pair accepts
//   4  the file is missing or lies outside the "Path Prefix" folder
//   5  the media lives in another file (a reference movie), or the movie's structure opens but
//      the movie does not open for playing
//   6  the movie's duration is not above 0
//   7  the codec check failed
#include "CPlaylistItem.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "AsRunLog.h"
#include "ClipStockPictures.h"
#include "MovieUtilities.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/movie/CodecComponents.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MoviePoster.h"

namespace playout {

namespace pm = platform::movie;

namespace {

// The video codecs the playout engine plays, compared exactly (case and spaces count).
constexpr std::array<const char*, 45> kCodecWhitelist = {
    "2Vuy", "2vuy", "ap4h", "apch", "apcn", "apco", "apcs", "avc1", "cvid", "dv5n", "dv5p", "dvc ",
    "dvcp", "dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "dvpp", "icod", "jpeg", "mjpa", "mjpb",
    "mp4v", "mx3n", "mx3p", "mx4n", "mx4p", "mx5n", "mx5p", "r210", "r408", "raw ", "rle ", "rpza",
    "smc ", "v210", "v216", "v308", "v408", "v410", "y420", "yuvs", "yuvu"};

OSType packed(const char* s) {
    return (static_cast<OSType>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(s[2])) << 8) | static_cast<OSType>(static_cast<unsigned char>(s[3]));
}

bool whitelisted(OSType codec) {
    return std::any_of(kCodecWhitelist.begin(), kCodecWhitelist.end(),
                       [codec](const char* name) { return packed(name) == codec; });
}

enum class Variant { SetPath, Verify, Initialize };

// The outcome of the reference check.
enum class ReferenceCheck {
    Passed,
    NoUsableMedia,    // reason 1: two video tracks, a track without exactly one data reference
    ReferenceMovie,   // the media lies in another file, or in none that exists
};

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// The file's modification date at whole seconds, as stored dates are kept.
QDateTime wholeSeconds(const QDateTime& date) {
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

QString standardized(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

}  // namespace

// The steps the three variants of the movie check share, with the variant's own rows.
class ClipMovieCheck {
public:
    ClipMovieCheck(CPlaylistItem& clip, Variant variant) : c_(clip), v_(variant) {}

    // setPath: (row A done by the caller). verifyClip and initializeClip: from row A on.
    bool run(bool reopen, bool keepInOutPoints, double oldFileDuration);

    static ReferenceCheck referenceCheck(CPlaylistItem& clip, const ToolboxMovie& movie);

private:
    void stockPicture();       // step 15 with row J
    void tellDocument();       // row K of setPath
    void offlineKeepingDate() { c_._isOffline.store(true, std::memory_order_release); }
    bool invalid(int reason) {
        c_.setIsValid(false);
        c_.setInvalidReason(reason);
        return false;
    }

    CPlaylistItem& c_;
    const Variant v_;
};

// ---- giving a clip its file ----

bool CPlaylistItem::setFile(const QString& fullPath, bool displayDialog) {
    setIsValid(false);
    setStoredPath(removePrefixFromFilePath(fullPath));
    setLastFileModificationDate(QDateTime());
    setThumbnail(QImage());
    setStartOffset(0);
    setIsOffline(false);
    setIsResuming(false);
    setLockedCount(0);
    setFileDuration(0);
    setReverseFieldOrder(false);
    if (refuseOutsidePathPrefix(fullPath)) {
        setFileDuration(0);
        setInvalidReason(4);
        return false;
    }
    initializeClip(false, false);
    if (isValid()) return true;
    if (displayDialog && _services->alerts) {
        QString text;
        switch (invalidReason()) {
        case 3:
            text = QStringLiteral("The file '%1' does not have an audio track with an acceptable language. "
                                  "Please check the playback preferences and the movie file.");
            break;
        case 4:
        case 5: text = QStringLiteral("The file '%1' cannot be opened and therefore cannot be added to the playlist."); break;
        case 6: text = QStringLiteral("The file '%1' has an incorrect duration and cannot be added to the playlist."); break;
        default:
            text = QStringLiteral("The file '%1' is not a correct movie file and cannot be added to the playlist.");
            break;
        }
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Critical;
        alert.title = QStringLiteral("File Error");
        alert.text = text.arg(fileNameOf(fullPath));
        alert.buttons = QStringList{QStringLiteral("OK")};
        _services->alerts->present(alert);
    }
    return false;
}

// ---- the three variants ----

bool CPlaylistItem::refuseOutsidePathPrefix(const QString& fullPath) {
    const QString prefix = defaults().string(QString::fromLatin1(clipprefs::kPathPrefix));
    if (storedPath() != fullPath || prefix.isEmpty()) return false;
    if (_services->alerts) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Informational;
        alert.title = QStringLiteral("File Location Error");
        alert.text = QStringLiteral("The file '%1' is not located within the currently set path prefix.\n"
                                    "Please either change the prefix in the preferences or move the file.")
                         .arg(fileNameOf(fullPath));
        alert.buttons = QStringList{QStringLiteral("OK")};
        _services->alerts->present(alert);
    }
    return true;
}

void CPlaylistItem::setPath(const QString& fullPath) {
    setStoredPath(removePrefixFromFilePath(fullPath));
    if (refuseOutsidePathPrefix(fullPath)) {
        setIsValid(false);
        setInvalidReason(4);
        return;
    }
    ClipMovieCheck(*this, Variant::SetPath).run(false, false, fileDuration());
}

bool CPlaylistItem::verifyClip() {
    const double oldFileDuration = fileDuration();
    setIsValid(false);
    if (path().isEmpty()) return false;
    if (!QFileInfo::exists(path())) {
        setIsOffline(true);
        setInvalidReason(4);
        return false;
    }
    return ClipMovieCheck(*this, Variant::Verify).run(false, false, oldFileDuration);
}

void CPlaylistItem::initializeClip(bool reopen, bool keepInOutPoints) {
    setIsValid(true);
    ClipMovieCheck(*this, Variant::Initialize).run(reopen, keepInOutPoints, fileDuration());
}

bool ClipMovieCheck::run(bool reopen, bool keepInOutPoints, double oldFileDuration) {
    const QString fullPath = c_.path();

    // A first check always reopens the movie.
    if (!c_.lastFileModificationDate().isValid() && v_ != Variant::Verify) {
        c_.setLastFileModificationDate(QDateTime::currentDateTimeUtc());
    }

    const QFileInfo info(fullPath);
    if (fullPath.isEmpty() || !info.exists()) {
        switch (v_) {
        case Variant::SetPath: return false;
        case Variant::Verify:
            c_.setInvalidReason(4);
            stockPicture();
            return false;
        case Variant::Initialize:
            c_.setIsOffline(true);
            if (c_.filename().isEmpty()) c_.setFilename(fileNameOf(fullPath));
            c_.setFileDuration(0);
            invalid(4);
            c_.setInPoint(0);
            c_.updateDuration();
            stockPicture();
            return false;
        }
    }

    c_.setIsOffline(false);
    const QDateTime fileDate = wholeSeconds(info.lastModified());

    // Quick path: the stored description is still right.
    if (fileDate == c_.lastFileModificationDate() && c_.hasThumbnail() && !(v_ == Variant::Initialize && reopen)) {
        c_.setIsValid(true);
        bool inPointReset = false;
        if (c_._inPoint.load() > c_.fileDuration()) {
            c_.setInPoint(0);
            inPointReset = true;
        }
        if (c_.outPoint() == 0 || c_.outPoint() > c_.fileDuration()) {
            c_._outPoint.store(c_.fileDuration());
            c_.updateDuration();
            c_.updateThumbnail();
        } else if (inPointReset && v_ != Variant::SetPath) {
            c_.updateDuration();
            c_.updateThumbnail();
        }
        stockPicture();
        tellDocument();
        return c_.isValid();
    }

    // Full path: the movie's structure, then the reference check.
    if (v_ == Variant::Verify) c_.diagnostic(fullPath);
    if (v_ == Variant::Initialize) c_.setFileDuration(0);
    std::unique_ptr<ToolboxMovie> movie;
    if (OpenMovieWithoutResolvingDataRefs(fullPath, movie) != 0) {
        switch (v_) {
        case Variant::SetPath:
            invalid(1);
            c_.setIsOffline(true);
            return false;
        case Variant::Verify:
            c_.diagnostic(QStringLiteral("Error: Could not initialize a Movie instance from the specified URL"));
            invalid(1);
            c_.setIsOffline(true);
            c_.setLastFileModificationDate(fileDate);
            stockPicture();
            return false;
        case Variant::Initialize:
            invalid(1);
            offlineKeepingDate();
            return false;
        }
    }

    const ReferenceCheck references = referenceCheck(c_, *movie);
    if (references != ReferenceCheck::Passed) {
        // A movie whose media lies elsewhere is never valid; the structural failures keep their 1.
        c_.setIsOffline(true);
        invalid(references == ReferenceCheck::NoUsableMedia ? 1 : 5);
        if (v_ != Variant::SetPath) c_.setLastFileModificationDate(fileDate);
        stockPicture();
        tellDocument();
        return false;
    }

    // The movie opened for playing.
    std::unique_ptr<pm::MovieFile> file;
    if (pm::MovieFile::open(fullPath.toStdString(), file) != pm::kMovieOk) {
        if (v_ == Variant::Verify) {
            c_.diagnostic(QStringLiteral("Error: Could not initialize a Movie instance from the specified URL"));
            invalid(1);
            c_.setIsOffline(true);
        } else {
            invalid(v_ == Variant::SetPath ? 5 : 1);
        }
        c_.setLastFileModificationDate(fileDate);
        stockPicture();
        tellDocument();
        return false;
    }

    if (!c_.validateMovie(movie->boxes, file.get())) {
        // Offline, the stored file date and the thumbnail as they were.
        invalid(7);
        offlineKeepingDate();
        if (c_._services->writeStringToLog) {
            c_._services->writeStringToLog(
                formatAsRunText(QStringLiteral("Unsupported Codec/Audio Format in file: %@"), {fullPath}), true);
        }
        return false;
    }

    // The layer reads no display name from the movie; the file's name serves (below).
    c_.setFileDuration(file->timeScale() > 0 ? static_cast<double>(file->duration()) / file->timeScale() : 0.0);
    if (c_.fileDuration() > 0) {
        c_.setIsValid(true);
        if (v_ == Variant::SetPath) c_.setInvalidReason(6);
    } else {
        invalid(6);
        if (v_ == Variant::Initialize) c_.setIsOffline(true);
    }

    if (v_ != Variant::Initialize) {
        if (c_._inPoint.load() > c_.fileDuration()) c_.setInPoint(0);
        const double out = c_.outPoint();
        if (out == 0 || out > c_.fileDuration() || out == oldFileDuration) c_._outPoint.store(c_.fileDuration());
        c_.updateDuration();
    } else if (!keepInOutPoints) {
        c_.setInPoint(0);
        c_._outPoint.store(c_.fileDuration());
        c_.updateDuration();
    }

    c_.setSampleRate(c_.getAudioSampleRate(*file));
    c_.getAudioLanguages(*file);
    if (!c_.checkLanguages()) {
        invalid(3);
        if (v_ == Variant::Initialize) c_.setIsOffline(true);
    }

    if (c_.filename().isEmpty()) c_.setFilename(fileNameOf(fullPath));

    QImage poster = c_.getPosterImage(*file, c_.inPoint() + c_.duration() / 2);
    if (poster.isNull()) poster = c_.getPosterImage(*file, 0);
    if (!poster.isNull()) c_.setThumbnail(poster);
    file.reset();
    c_.setLastFileModificationDate(fileDate);

    stockPicture();
    tellDocument();
    return c_.isValid();
}

void ClipMovieCheck::stockPicture() {
    if (c_.hasThumbnail()) return;
    c_.setThumbnail(applicationImage(v_ == Variant::SetPath ? QStringLiteral("QuestionMark") : QStringLiteral("Offline")));
}

void ClipMovieCheck::tellDocument() {
    if (v_ != Variant::SetPath) return;
    if (std::shared_ptr<ClipDocument> doc = c_.clipDocument()) doc->playlistHasBeenModified();
}

// ---- the codec check ----

bool CPlaylistItem::validateMovie(const pm::MovieBoxes& movie, const pm::MovieFile* file) {
    if (!isMovieThreadSafe(movie)) return false;

    // The picture track, wherever it stands: a timecode or caption track before it is visual
    // too, but the engine decodes the pictures, so theirs is the track that must play.
    const pm::TrackBoxes* visual = firstPictureTrack(movie);
    if (!visual) return false;

    // The layer's track of the same id: it knows whether the pictures are reordered, and whether
    // a decoder of ours takes the format.
    auto opened = [file](std::uint32_t trackId) -> const pm::MovieTrack* {
        if (!file) return nullptr;
        for (std::size_t i = 0; i < file->trackCount(); ++i) {
            if (file->track(i).trackId() == trackId) return &file->track(i);
        }
        return nullptr;
    };
    if (const pm::MovieTrack* t = opened(visual->trackId)) {
        const OSErr status = t->codecParameters().videoDelay > 0 ? kPicturesReordered : 0;
        if (status == kPicturesReordered) return false;
    }

    const OSType codec = GetMovieVideoCodecType(ToolboxMovie{QString(), movie});
    if (!whitelisted(codec)) return false;
    const pm::MovieTrack* video = opened(visual->trackId);
    return video && pm::videoDecoderAvailable(video->codecParameters());
}

bool CPlaylistItem::isMovieThreadSafe(const pm::MovieBoxes& movie) const {
    bool safe = true;
    for (const pm::TrackBoxes& t : movie.tracks) {
        if (t.mediaType == pm::fourcc("soun")) continue;
        OSType type = 0;
        if (t.mediaType == pm::fourcc("tmcd")) type = pm::kComponentTypeMediaHandler;
        if (t.mediaType == pm::fourcc("vide")) type = pm::kComponentTypeDecompressor;
        for (const OSType format : t.sampleFormats) {
            if (!IsComponentThreadSafe(type, format)) safe = false;
        }
    }
    return safe;
}

// ---- the reference check ----

bool CPlaylistItem::checkForValidReferenceMovie(const pm::MovieBoxes& movie) {
    return ClipMovieCheck::referenceCheck(*this, ToolboxMovie{path(), movie}) == ReferenceCheck::Passed;
}

ReferenceCheck ClipMovieCheck::referenceCheck(CPlaylistItem& clip, const ToolboxMovie& movie) {
    // Indexed by sound track from 0, filled afresh at each check.
    clip.clearElementaryData();
    const QString clipPath = clip.path();
    const QString standardClipPath = standardized(clipPath);
    auto fail = [&clip]() {
        clip.setIsValid(false);
        clip.setInvalidReason(1);
        return ReferenceCheck::NoUsableMedia;
    };

    QString videoPath;
    std::optional<QByteArray> videoDescription;
    const OSErr video = GetVideoElementaryInfoForMovie(movie, videoPath, videoDescription);
    // A movie without any visual track has no video file to check; the codec check refuses it.
    const bool hasVisualTrack =
        std::any_of(movie.boxes.tracks.begin(), movie.boxes.tracks.end(),
                    [](const platform::movie::TrackBoxes& t) { return isVisualMediaType(t.mediaType); });
    if (video != 0 || (hasVisualTrack && (videoPath.isNull() || !videoDescription))) return fail();
    if (!videoPath.isNull()) {
        const QString standardVideoPath = standardized(videoPath);
        clip.setElementaryVideo(standardVideoPath, *videoDescription);
        if (!QFileInfo::exists(standardVideoPath)) {
            clip.diagnostic(QStringLiteral("The reference movie %1 is pointing to a video track that cannot be found (%2)")
                                .arg(clipPath, videoPath));
            return ReferenceCheck::ReferenceMovie;
        }
        if (standardVideoPath != standardClipPath) {
            clip.diagnostic(QStringLiteral("Reference movies are currently not supported (%1)").arg(clipPath));
            return ReferenceCheck::ReferenceMovie;
        }
    }

    const int sounds = CountAudioTracks(movie);
    for (int i = 0; i < sounds; ++i) {
        QString soundPath;
        std::optional<QByteArray> soundDescription;
        if (GetAudioElementaryInfoForMovie(movie, i, soundPath, soundDescription) != 0 || soundPath.isNull() ||
            !soundDescription) {
            return fail();
        }
        const QString standardSoundPath = standardized(soundPath);
        clip.appendElementaryAudio(standardSoundPath, *soundDescription);
        if (!QFileInfo::exists(standardSoundPath)) {
            clip.diagnostic(QStringLiteral("The reference movie %1 is pointing to an audio track that cannot be found (%2)")
                                .arg(clipPath, soundPath));
            return ReferenceCheck::ReferenceMovie;
        }
        if (standardSoundPath != standardClipPath) {
            clip.diagnostic(QStringLiteral("Reference movies are currently not supported (%1)").arg(clipPath));
            return ReferenceCheck::ReferenceMovie;
        }
    }
    return ReferenceCheck::Passed;
}

// ---- description ----

void CPlaylistItem::getAudioLanguages(const pm::MovieFile& movie) {
    std::vector<int32_t> languages;
    for (int i = 1;; ++i) {
        const pm::MovieTrack* t = movie.indexedTrack(i, pm::fourcc("soun"), pm::TrackSelection::EnabledOnly);
        if (!t) break;
        languages.push_back(t->language());
    }
    _audioLanguages = std::move(languages);
    buildLanguagesString();
}

bool CPlaylistItem::checkLanguages() const {
    const platform::defaults::Defaults& prefs = defaults();
    if (!prefs.boolean(QString::fromLatin1(clipprefs::kEnforceAudioLanguages))) return true;
    const std::int64_t lastPair = prefs.integer(QString::fromLatin1(clipprefs::kAudioPairs));
    if (lastPair < 0) return false;
    const platform::plist::Array languages = prefs.array(QString::fromLatin1(clipprefs::kAudioOutputsLanguages));
    for (std::int64_t pair = 0; pair <= lastPair; ++pair) {
        // A pair beyond the stored list has no language and accepts none.
        if (pair >= static_cast<std::int64_t>(languages.size())) break;
        const std::int64_t language = languages[static_cast<std::size_t>(pair)].toInteger();
        if (language == -1) return true;
        if (language >= INT16_MIN && language <= INT16_MAX && hasAudioLanguage(static_cast<int16_t>(language))) return true;
    }
    return false;
}

// The sound description's own rate: a version 2 description keeps 1.0 in its 16.16 field when
// the rate does not fit there (above 65535 Hz) and the rate itself in a field of its own.
uint32_t CPlaylistItem::getAudioSampleRate(const pm::MovieFile& movie) const {
    const pm::MovieTrack* t = movie.indexedTrack(1, pm::fourcc("soun"), pm::TrackSelection::All);
    if (!t) return 0;
    const pm::SoundDescription* sound = t->soundDescription();
    if (!sound || !(sound->sampleRate > 0) || sound->sampleRate >= 4294967296.0) return 0;
    return static_cast<uint32_t>(sound->sampleRate);
}

// ---- thumbnails ----

QImage CPlaylistItem::getPosterImage(const pm::MovieFile& movie, double seconds) const {
    const auto time = static_cast<std::int64_t>(static_cast<double>(movie.timeScale()) * seconds);
    pm::PosterPicture picture;
    if (pm::moviePosterPicture(movie, time, kThumbnailWidth, kThumbnailHeight, picture) != pm::kMovieOk) {
        return QImage();
    }
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* src = picture.argb.data() + static_cast<std::size_t>(y) * picture.width * 4;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x) dst[x] = qRgb(src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]);
    }
    return image;
}

void CPlaylistItem::updateThumbnail() {
    std::unique_ptr<pm::MovieFile> movie;
    if (pm::MovieFile::open(path().toStdString(), movie) != pm::kMovieOk) return;
    QImage poster = getPosterImage(*movie, inPoint() + duration() / 2);
    if (poster.isNull()) poster = getPosterImage(*movie, 0);
    if (!poster.isNull()) setThumbnail(poster);
}

}  // namespace playout
