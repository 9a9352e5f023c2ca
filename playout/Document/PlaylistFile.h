#pragma once
// The playlist file: an XML property list whose root dictionary holds the playlist settings under
// "Document Settings" and one clip dictionary per clip under "Clip 0", "Clip 1", ... in playlist
// order. The window values keep the form the file has always had: the window's outer frame with
// its origin at the bottom left of the main screen; they are turned into and out of the screen's
// top-left coordinates when a file is read and written.
//
// Also here: what a playlist file adds up to without opening a document (for the scheduler, on
// any thread), and the writer of a plain playlist file from a list of movie paths.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CPlaylistItem.h"
#include "platform/plist/Value.h"

namespace playout {

inline const QString kPlaylistDocumentType = QStringLiteral("VideoPlaylistDocument");
inline const QString kPlaylistTextType = QStringLiteral("VideoPlaylistText");
inline const QString kPlaylistExtension = QStringLiteral("vpls");

namespace playlistkeys {
inline constexpr const char* kDocumentSettings = "Document Settings";
inline constexpr const char* kAbsoluteStartTime = "Absolute Start Time";
inline constexpr const char* kLoop = "Loop";
inline constexpr const char* kChain = "Chain";
inline constexpr const char* kCue = "Cue";
inline constexpr const char* kTimecodeStart = "Timecode Start";
inline constexpr const char* kShowThumbnails = "Show Thumbnails";
inline constexpr const char* kLeftCounterMode = "Left Counter Mode";
inline constexpr const char* kRightCounterMode = "Right Counter Mode";
inline constexpr const char* kWindowOriginX = "Window Origin X";
inline constexpr const char* kWindowOriginY = "Window Origin Y";
inline constexpr const char* kWindowSizeWidth = "Window Size Width";
inline constexpr const char* kWindowSizeHeight = "Window Size Height";
}  // namespace playlistkeys

// "Clip %i".
std::string clipKey(int index);
// "MIDI Channel for Button %i" and "MIDI Note for Button %i".
std::string midiChannelKey(int button);
std::string midiNoteKey(int button);

// The playlist settings as the file holds them.
struct PlaylistSettings {
    double absoluteStartTime = 0;
    bool loop = false, chain = false, cue = false, timeCodeStart = false, showThumbnails = true;
    int32_t leftCounterMode = 1, rightCounterMode = 1;
    // The outer frame, origin at the main screen's bottom left; all 0 without a window.
    QRectF windowFrame;
    std::array<int32_t, 12> midiChannel{}, midiNote{};

    // Sets every key, in the file's order (the 24 MIDI keys always).
    void saveToDict(platform::plist::Dictionary& dict) const;
};

// The screen a window frame is placed on, in top-left coordinates: the whole main screen and the
// part of it windows may use. Empty without a screen (no window is shown then).
struct ScreenArea {
    QRectF screen, available;
};
// The main screen of the running application, when it has one.
ScreenArea mainScreenArea();
// A stored frame (bottom-left origin) as a window frame on `area`: flipped, shrunk to the usable
// part when larger, and moved inside it. Unchanged when there is no screen.
QRectF frameFromFile(const QRectF& stored, const ScreenArea& area);
// A window frame as stored (bottom-left origin of the main screen).
QRectF frameForFile(const QRectF& window, const ScreenArea& area);

// The bytes of a playlist file: "Document Settings" from `settings`, then the clips' dictionaries.
// Nothing (and why in *error) when the values cannot be written.
std::optional<QByteArray> playlistFileData(const platform::plist::Dictionary& settings,
                                           const std::vector<CPlaylistItemPtr>& clips, QString* error);

// Parses the bytes of a playlist file (XML or binary); nothing, and why in *error, when they do
// not parse or their root is not a dictionary.
std::optional<platform::plist::Dictionary> parsePlaylistFile(const QByteArray& data, QString* error);

// Writes a playlist file at `path` (replacing it in one step) with the default settings and one
// clip for each movie path, each checked as a clip added by the user is. False, and why in
// *error, when it cannot be written.
bool writePlaylistFileForClips(const QString& path, const QStringList& moviePaths,
                               const std::shared_ptr<const ClipServices>& clipServices, QString* error);

// What the duration of a playlist file reads besides the file: the "Path Prefix" preference and
// where its lines go (the program's diagnostic log when unset). Safe to use from any thread.
struct PlaylistDurationContext {
    QString pathPrefix;
    std::function<void(const QString&)> log;
};
// The playlist's duration in seconds and its count of missing clip files, from the file alone.
// 0 s and 0 missing when the file cannot be read. Any thread.
double computePlaylistFileDuration(const QString& playlistPath, int32_t* missingClips,
                                   const PlaylistDurationContext& context);

// The video codec of a raw DV stream file (a file of DIF blocks, not a movie): 'dvcp' for
// 625-line PAL, 'dvc ' for 525-line NTSC; nothing when the file does not start like one.
std::optional<std::uint32_t> rawDVCodecType(const QString& path);

}  // namespace playout
