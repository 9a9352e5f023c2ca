/*
 * Turns a playlist into the bytes of its property list and back, and adds up a playlist's length
 * straight from the file. On saving, PlaylistSettings::saveToDict() fills the settings dictionary
 * and playlistFileData() joins it with one dictionary per clip; parsePlaylistFile() hands the root
 * dictionary back for the caller to read. Saving and the duration count share clipKey(), whose
 * numbers must run from 0 without a gap. saveToDict() stores the window frame as it stands, so
 * frameForFile() has to be applied before.
 */
#include "PlaylistFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "MovieUtilities.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/plist/QtValue.h"

namespace playout {

namespace pl = platform::plist;

std::string clipKey(int index) { return "Clip " + std::to_string(index); }
std::string midiChannelKey(int button) { return "MIDI Channel for Button " + std::to_string(button); }
std::string midiNoteKey(int button) { return "MIDI Note for Button " + std::to_string(button); }

void PlaylistSettings::saveToDict(pl::Dictionary& dict) const {
    using namespace playlistkeys;
    dict.set(kAbsoluteStartTime, absoluteStartTime);
    dict.set(kLoop, loop);
    dict.set(kChain, chain);
    dict.set(kCue, cue);
    dict.set(kTimecodeStart, timeCodeStart);
    dict.set(kShowThumbnails, showThumbnails);
    dict.set(kLeftCounterMode, leftCounterMode);
    dict.set(kRightCounterMode, rightCounterMode);
    // Single precision, as the window's frame has always been stored.
    dict.set(kWindowOriginX, static_cast<double>(static_cast<float>(windowFrame.x())));
    dict.set(kWindowOriginY, static_cast<double>(static_cast<float>(windowFrame.y())));
    dict.set(kWindowSizeWidth, static_cast<double>(static_cast<float>(windowFrame.width())));
    dict.set(kWindowSizeHeight, static_cast<double>(static_cast<float>(windowFrame.height())));
    for (int i = 0; i < 12; ++i) {
        dict.set(midiChannelKey(i), midiChannel[static_cast<std::size_t>(i)]);
        dict.set(midiNoteKey(i), midiNote[static_cast<std::size_t>(i)]);
    }
}

ScreenArea mainScreenArea() {
    // The cast fails for a missing application and for one without a GUI; the empty result then
    // makes the frame functions leave frames as they are.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    // As a QRectF the bottom edge is top plus height; QRect::bottom() would be one less and shift
    // every flipped frame by a pixel.
    return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

QRectF frameFromFile(const QRectF& stored, const ScreenArea& area) {
    if (area.screen.isEmpty()) return stored;
    const QRectF usable = area.available.isEmpty() ? area.screen : area.available;
    // On a 1920 x 1080 screen at 0, 0 a stored frame with y 200 and height 600 gets its top at
    // 1080 - 800 = 280. The top comes from the stored height, so shrinking moves the bottom edge
    // up and leaves the top.
    QRectF frame(area.screen.left() + stored.x(), area.screen.bottom() - (stored.y() + stored.height()),
                 std::min(stored.width(), usable.width()), std::min(stored.height(), usable.height()));
    // Shrinking first keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    frame.moveLeft(std::clamp(frame.left(), usable.left(), usable.left() + usable.width() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), usable.top(), usable.top() + usable.height() - frame.height()));
    return frame;
}

QRectF frameForFile(const QRectF& window, const ScreenArea& area) {
    // An empty frame stays as it is: flipped, the y of a default frame would turn from 0 into the
    // screen's bottom edge.
    if (area.screen.isEmpty() || window.isEmpty()) return window;
    return {window.x() - area.screen.left(), area.screen.bottom() - (window.y() + window.height()),
            window.width(), window.height()};
}

std::optional<QByteArray> playlistFileData(const pl::Dictionary& settings, const std::vector<CPlaylistItemPtr>& clips,
                                           QString* error) {
    pl::Dictionary root;
    root.set(playlistkeys::kDocumentSettings, settings);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        pl::Dictionary clip;
        clips[i]->saveSettingsToDict(clip);
        root.set(clipKey(static_cast<int>(i)), std::move(clip));
    }
    const pl::Value value(std::move(root));
    // An unwritable value is found here with its reason; the catch below turns a pl::Error thrown
    // while writing into the same kind of answer, so callers deal with one way of failing.
    if (const std::optional<std::string> why = pl::whyNotWritable(value)) {
        if (error != nullptr) *error = QStringLiteral("The playlist cannot be written: %1.").arg(pl::toQString(*why));
        return std::nullopt;
    }
    try {
        const std::string xml = pl::toXml(value);
        return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
    } catch (const pl::Error& e) {
        if (error != nullptr) *error = QStringLiteral("The playlist cannot be written: %1.").arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<pl::Dictionary> parsePlaylistFile(const QByteArray& data, QString* error) {
    try {
        pl::Value root = pl::read(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        if (pl::Dictionary* dict = root.ifDictionary()) return std::move(*dict);
        if (error != nullptr) *error = QStringLiteral("The file is not a playlist: it holds no dictionary of settings and clips.");
    } catch (const pl::Error& e) {
        if (error != nullptr) *error = QStringLiteral("The file is not a playlist: %1.").arg(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

bool writePlaylistFileForClips(const QString& path, const QStringList& moviePaths,
                               const std::shared_ptr<const ClipServices>& clipServices, QString* error) {
    std::vector<CPlaylistItemPtr> clips;
    for (const QString& moviePath : moviePaths) {
        CPlaylistItemPtr clip = CPlaylistItem::create(clipServices);
        clip->setFile(moviePath, false);
        clips.push_back(std::move(clip));
    }
    pl::Dictionary settings;
    PlaylistSettings().saveToDict(settings);
    const std::optional<QByteArray> data = playlistFileData(settings, clips, error);
    if (!data) return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file until commit() renames it, so leaving after a failed
    // open or a short write keeps an older file at path intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        if (error != nullptr) *error = file.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- duration of a file

namespace {

// The array of five takes four characters and the closing null. The first lands in the top byte,
// so "dvc " is 0x64766320 and its trailing space counts.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return (std::uint32_t{static_cast<unsigned char>(c[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(c[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(c[2])} << 8) | std::uint32_t{static_cast<unsigned char>(c[3])};
}

// Bytes of one DV25 frame at 625 lines, and per second.
constexpr double kDVFrameBytes = 144000;
// 25 frames of 144000 bytes, so one frame lasts 0.04 s.
constexpr double kDVBytesPerSecond = 3600000;

std::optional<std::uint32_t> videoCodecOf(const QString& path) {
    std::unique_ptr<ToolboxMovie> movie;
    // The raw DV test is reached when the file does not open as a movie; for one that opens, the
    // movie's own answer stands.
    if (OpenMovieWithoutResolvingDataRefs(path, movie) == 0 && movie != nullptr) return GetMovieVideoCodecType(*movie);
    return rawDVCodecType(path);
}

double number(const pl::Dictionary& dict, const char* key, double fallback) {
    const pl::Value* v = dict.find(key);
    return v != nullptr && v->isNumber() ? v->toReal() : fallback;
}

}  // namespace

std::optional<std::uint32_t> rawDVCodecType(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(4);
    // A DV stream starts with the header block of its first DIF sequence: section type 0 with
    // the sequence and block numbers 0, then the flag of the 625-line system in the top bit.
    if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0x1F || static_cast<unsigned char>(head[1]) != 0x07 ||
        head[2] != 0)
        return std::nullopt;
    return (static_cast<unsigned char>(head[3]) & 0x80) != 0 ? fourCC("dvcp") : fourCC("dvc ");
}

double computePlaylistFileDuration(const QString& playlistPath, int32_t* missingClips,
                                   const PlaylistDurationContext& context) {
    auto log = [&](const QString& line) {
        if (context.log)
            context.log(line);
        else
            platform::appbase::diagnosticLog(line.toStdString());
    };
    log(QStringLiteral("Computing playlist duration..."));
    if (missingClips != nullptr) *missingClips = 0;
    // The playlist and clip pointers below point into root, so it is declared outside the try
    // block and lives to the end.
    pl::Value root;
    try {
        root = pl::readFile(QFile::encodeName(playlistPath).toStdString());
    } catch (const pl::Error&) {
        return 0;
    }
    const pl::Dictionary* playlist = root.ifDictionary();
    if (playlist == nullptr) return 0;

    double sum = 0;
    int32_t missing = 0;
    for (int index = 0;; ++index) {
        const pl::Value* entry = playlist->find(clipKey(index));
        // The first missing number ends the playlist. An entry of the wrong type, or one without a
        // path string, is passed over and not counted as missing.
        if (entry == nullptr) break;
        const pl::Dictionary* clip = entry->ifDictionary();
        if (clip == nullptr) continue;
        const pl::Value* stored = clip->find(clipkeys::kFilePath);
        if (stored == nullptr || !stored->ifString()) continue;
        const QString fullPath = CPlaylistItem::addPrefix(context.pathPrefix, pl::toQString(*stored->ifString()));
        // A clip without points (never written by the program) counts from the start to the end.
        const double in = number(*clip, clipkeys::kInPoint, 0);
        const double out = number(*clip, clipkeys::kOutPoint, std::numeric_limits<double>::infinity());
        const double duration = number(*clip, clipkeys::kDuration, 0);
        const double fileDuration = number(*clip, clipkeys::kFileDuration, 0);

        const QByteArray native = QFile::encodeName(fullPath);
        struct stat info{};
        if (::stat(native.constData(), &info) != 0) {
            log(QStringLiteral("File '%1' is missing in playlist '%2'!").arg(fullPath, playlistPath));
            ++missing;
            continue;
        }
        const pl::Value* date = clip->find(clipkeys::kLastModificationDate);
        // When the modification time still matches in whole seconds, the stored file duration is
        // used and the movie need not be opened.
        if (date != nullptr && date->ifDate() != nullptr &&
            date->ifDate()->secondsSince1970 == static_cast<std::int64_t>(info.st_mtim.tv_sec)) {
            // With a file of 60 s, in 10 and out 50 this adds 50 - 10 = 40; without an out point
            // it adds 60 - 10 = 50, and points that both lie past the end add 0.
            sum += std::min(fileDuration, out) - std::min(fileDuration, in);
            continue;
        }
        log(QStringLiteral("Updating data for movie: '%1'").arg(fullPath));
        const std::optional<std::uint32_t> codec = videoCodecOf(fullPath);
        if (!codec) {
            // A file that exists but yields no codec counts as missing too and adds nothing.
            ++missing;
            continue;
        }
        if (*codec == fourCC("dvcp") || *codec == fourCC("dvpp")) {
            double size = static_cast<double>(info.st_size);
            // One frame's worth is taken off a file larger than a frame: 36144000 bytes leave
            // 36000000, which is 250 whole frames and 10 s. A size that is not a whole number of
            // frames falls back to the stored clip duration.
            if (size > kDVFrameBytes) size -= kDVFrameBytes;
            if (std::fmod(size, kDVFrameBytes) == 0) {
                const double length = RoundToUnit(size / kDVBytesPerSecond, 0.04);
                sum += std::min(length, out) - std::min(length, in);
            } else {
                sum += duration;
            }
        } else {
            // A codec other than the two above counts with the stored duration; 'dvc ' does so
            // without the error line.
            if (*codec != fourCC("dvc ")) log(QStringLiteral("Error: the specified movie is using an incorrect codec"));
            sum += duration;
        }
    }
    if (missingClips != nullptr) *missingClips = missing;
    return sum;
}

}  // namespace playout
