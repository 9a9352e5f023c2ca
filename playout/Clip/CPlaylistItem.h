#pragma once
// One clip of a playlist: a movie file with its in and out points, end behaviour, volume, logo,
// MIDI trigger, picture position and size, field order, audio languages, metadata and timed
// actions, plus what the last check of the movie file learned (validity, offline state,
// durations, thumbnail, sample rate, the files that hold its media).
//
// A clip is made by the playlist document, which owns it (through a shared pointer) and gives it
// a weak reference to itself; the engine knows each airing of it by a reference of its own
// (PlayoutAiring.h). Its form inside a playlist file and on the pasteboard is the clip
// dictionary of saveSettingsToDict() and loadSettingsFromDict().
//
// Threads: everything runs on the main thread except what the engine callbacks use on engine
// threads: the path, file name, logo path, in and out points, start offset and resuming flag,
// volume, field order, end behaviour, positions and sizes, validity and offline state, the
// document and the elementary media descriptions, and the lock count. Those scalars are atomic;
// the strings, the document and the elementary data are read and written under the clip's own
// lock, which is held only to copy them. The lock count and the resuming flag are the only
// engine-side writes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "PlayoutClip.h"
#include "platform/plist/Value.h"

namespace platform::defaults {
class Defaults;
}
namespace platform::alerts {
class Presenter;
}
namespace platform::movie {
struct MovieBoxes;
class MovieFile;
}

namespace playout {

// The keys of the clip dictionary and of a timed action.
namespace clipkeys {
inline constexpr const char* kFilePath = "File Path";
inline constexpr const char* kOverlayLogoPath = "Overlay Logo Path";
inline constexpr const char* kFileName = "File Name";
inline constexpr const char* kLastModificationDate = "Last Modification Date";
inline constexpr const char* kShouldOverlayLogo = "Should Overlay Logo";
inline constexpr const char* kInPoint = "In Point";
inline constexpr const char* kOutPoint = "Out Point";
inline constexpr const char* kDuration = "Duration";
inline constexpr const char* kFileDuration = "File Duration";
inline constexpr const char* kVideoStandard = "Video Standard";
inline constexpr const char* kAudioSampleRate = "Audio Sample Rate";
inline constexpr const char* kStartTimecode = "Start Timecode";
inline constexpr const char* kMIDIChannel = "MIDI Channel";
inline constexpr const char* kMIDINote = "MIDI Note";
inline constexpr const char* kVolume = "Volume";
inline constexpr const char* kPlaybackMode = "Playback Mode";
inline constexpr const char* kCuttable = "Cuttable";
inline constexpr const char* kReverseFieldOrder = "Reverse Field Order";
inline constexpr const char* kHorizontalPosition = "Horizontal Position";
inline constexpr const char* kVerticalPosition = "Vertical Position";
inline constexpr const char* kHorizontalSize = "Horizontal Size";
inline constexpr const char* kVerticalSize = "Vertical Size";
inline constexpr const char* kActions = "Actions";
inline constexpr const char* kMetadata = "Metadata";
inline constexpr const char* kLanguages = "Languages";
inline constexpr const char* kThumbnail = "Thumbnail";

inline constexpr const char* kActionName = "Action Name";
inline constexpr const char* kActionTime = "Action Time";
inline constexpr const char* kActionParameter = "Action Parameter";
}  // namespace clipkeys

// The preferences a clip reads.
namespace clipprefs {
inline constexpr const char* kPathPrefix = "Path Prefix";
inline constexpr const char* kLogosFolderPath = "Logos Folder Path";
inline constexpr const char* kDefaultLogoOverlayFileName = "Default Logo Overlay File Name";
inline constexpr const char* kDefaultClipEndBehaviour = "Default Clip End Behaviour";
inline constexpr const char* kDefaultShouldOverlayLogo = "Default Should Overlay Logo";
inline constexpr const char* kDefaultHorizontalClipPosition = "Default Horizontal Clip Position";
inline constexpr const char* kDefaultVerticalClipPosition = "Default Vertical Clip Position";
inline constexpr const char* kDefaultHorizontalClipSize = "Default Horizontal Clip Size";
inline constexpr const char* kDefaultVerticalClipSize = "Default Vertical Clip Size";
inline constexpr const char* kAudioPairs = "Audio Pairs";
inline constexpr const char* kAudioOutputsLanguages = "Audio Outputs Languages";
inline constexpr const char* kEnforceAudioLanguages = "Enforce Audio Languages";
}  // namespace clipprefs

// End-of-clip behaviours.
enum : int32_t {
    kClipEndFollowPlaylist = 0,
    kClipEndStop = 1,
    kClipEndHoldLastFrame = 2,
    kClipEndNextClip = 3,
    kClipEndLoop = 4
};

// The actions manager as the clips' action tables see it.
class ClipActionsManager {
public:
    virtual ~ClipActionsManager() = default;
    virtual int numberOfActions() const = 0;
    // The index of the named action in the manager's list, or -1.
    virtual int itemIndexOfActionName(const QString& name) const = 0;
    // The name at the index; empty out of range.
    virtual QString actionNameAtIndex(int index) const = 0;
    // Reads the list again from where the manager keeps its actions (the actions sheet does this
    // each time it opens); a manager with a fixed list keeps it.
    virtual void loadActions() {}
};

// The playlist document as its clips see it. The document hands its clips a weak pointer to
// itself (for instance a shared pointer with a no-op deleter that it resets when it goes), so a
// clip never keeps its document alive.
class ClipDocument : public PlayoutDocument {
public:
    // The clip's description changed (its check of the movie ran).
    virtual void playlistHasBeenModified() = 0;
    // The actions sheet's current position field, seconds.
    virtual double valueOfCurrentPositionActionField() const = 0;
    virtual void reloadActionTableView() = 0;
    // The actions sheet's selection changed; `rowSelected` says whether a row is selected now.
    virtual void enableDisableActionsButton(bool rowSelected) = 0;
};

// What a clip takes from the program: its preferences, the controller's clip counter and
// timecode rate, the language table, and where alerts, as-run problem lines and diagnostic lines
// go. Shared by the clips of a program (and by the clips made from them: copies and loaded
// clips take their maker's). Unset members fall back as each one says.
struct ClipServices {
    // The preferences. Required.
    platform::defaults::Defaults* defaults = nullptr;
    // The playout controller's newItemUniqueIndex(); a counter of the services when unset.
    std::function<int32_t()> newItemUniqueIndex;
    // The controller's framesPerSecond(); 25 when unset.
    std::function<double()> framesPerSecond;
    // The application's language dictionaries ("LanguageNumber", "LanguageAbbreviation" ...);
    // an empty table when null.
    std::shared_ptr<const platform::plist::Array> languageDictionaries;
    // The actions manager; none when null (an action then gets an empty name).
    ClipActionsManager* actionsManager = nullptr;
    // Alerts for the check of a movie. Required by the checks that may show one.
    platform::alerts::Presenter* alerts = nullptr;
    // The application's writeStringToLog:isProblem: (the as-run log); nothing when unset.
    std::function<void(const QString& line, bool isProblem)> writeStringToLog;
    // A diagnostic line; the program's standard error when unset.
    std::function<void(const QString& line)> diagnostic;
    // The save panel of a clip's range export: its title and the proposed file name; answers the
    // chosen path, empty when cancelled. A clip is not exported without it.
    std::function<QString(const QString& title, const QString& proposedName)> chooseMovieSavePath;

    // The counter behind newItemUniqueIndex when it is unset.
    mutable std::atomic<int32_t> fallbackUniqueIndex{0};
};

class CPlaylistItem;
using CPlaylistItemPtr = std::shared_ptr<CPlaylistItem>;

class CPlaylistItem : public PlayoutClip, public std::enable_shared_from_this<CPlaylistItem> {
public:
    // init: the creation values; the six clip preferences are read now, once, and the unique
    // index is drawn from the controller.
    explicit CPlaylistItem(std::shared_ptr<const ClipServices> services);
    ~CPlaylistItem() override;
    CPlaylistItem(const CPlaylistItem&) = delete;
    CPlaylistItem& operator=(const CPlaylistItem&) = delete;

    static CPlaylistItemPtr create(std::shared_ptr<const ClipServices> services);

    const std::shared_ptr<const ClipServices>& services() const { return _services; }

    // ---- copy ----
    // copyWithZone: a new clip (new unique index, the preference defaults) given this clip's
    // document, file (checked again), logo, points and settings; its actions, metadata and
    // languages are its own copies and its lock count is 0.
    CPlaylistItemPtr copy() const;

    // ---- PlayoutClip ----
    bool isValid() const override { return _isValid.load(std::memory_order_acquire); }
    bool isOffline() const override { return _isOffline.load(std::memory_order_acquire); }
    double startOffset() const override { return _startOffset.load(std::memory_order_acquire); }
    PlayoutDocument* document() const override;
    std::shared_ptr<PlayoutDocument> heldDocument() const override { return clipDocument(); }

    // ---- the document ----
    std::shared_ptr<ClipDocument> clipDocument() const;
    void setDocument(std::weak_ptr<ClipDocument> document);

    // ---- file and description ----
    // The full path: "Path Prefix" joined with the stored path; empty when there is none.
    QString path() const override;
    // The stored path (less the prefix); empty when there is none.
    QString storedPath() const;
    QString filename() const override;
    void setFilename(const QString& filename);
    // Whole seconds; an invalid QDateTime when the file was never checked.
    QDateTime lastFileModificationDate() const { return _lastFileModificationDate; }
    void setLastFileModificationDate(const QDateTime& date);
    QImage thumbnail() const;
    bool hasThumbnail() const;
    void setThumbnail(const QImage& thumbnail);
    // Stores the flag; YES also forgets the stored file date, so that the next check reopens.
    void setIsOffline(bool offline);
    int32_t invalidReason() const { return _invalidReason; }
    double fileDuration() const { return _fileDuration; }
    void setFileDuration(double seconds) { _fileDuration = seconds; }
    uint32_t sampleRate() const { return _audioSampleRate; }
    uint32_t standard() const { return _videoStandard; }

    // ---- points and timing ----
    // 0 while the clip is not valid or is offline.
    double inPoint() const override;
    void setInPoint(double seconds) { _inPoint.store(seconds, std::memory_order_release); }
    double outPoint() const override { return _outPoint.load(std::memory_order_acquire); }
    // Only a value above 0 is stored.
    void setOutPoint(double seconds);
    double duration() const { return _duration; }
    void setDuration(double seconds) { _duration = seconds; }
    void updateDuration();
    double startTimeCode() const { return _startTimeCode; }
    void setStartTimeCode(double seconds) { _startTimeCode = seconds; }
    double startTimeInPlaylist() const { return _startTimeInPlaylist; }
    void setStartTimeInPlaylist(double seconds) { _startTimeInPlaylist = seconds; }
    double absoluteStartTimeInPlaylist() const { return _absoluteStartTimeInPlaylist; }
    void setAbsoluteStartTimeInPlaylist(double seconds) { _absoluteStartTimeInPlaylist = seconds; }
    void setStartOffset(double seconds) { _startOffset.store(seconds, std::memory_order_release); }
    bool isResuming() const { return _isResuming.load(std::memory_order_acquire); }
    void setIsResuming(bool resuming) override { _isResuming.store(resuming, std::memory_order_release); }
    bool isStartingAPlaylist() const { return _isStartingAPlaylist; }
    void setIsStartingAPlaylist(bool starting) { _isStartingAPlaylist = starting; }
    bool isPlaying() const { return _isPlaying.load(std::memory_order_acquire); }
    void setIsPlaying(bool playing) { _isPlaying.store(playing, std::memory_order_release); }

    // ---- playback settings ----
    int32_t playbackMode() const override { return _playbackMode.load(std::memory_order_acquire); }
    void setPlaybackMode(int32_t mode) { _playbackMode.store(mode, std::memory_order_release); }
    double volume() const override { return _volume.load(std::memory_order_acquire); }
    void setVolume(double volume) { _volume.store(volume, std::memory_order_release); }
    bool reverseFieldOrder() const override { return _reverseFieldOrder.load(std::memory_order_acquire); }
    void setReverseFieldOrder(bool reverse) { _reverseFieldOrder.store(reverse, std::memory_order_release); }
    bool isCuttable() const { return _isCuttable; }
    void setIsCuttable(bool cuttable) { _isCuttable = cuttable; }
    int32_t horizontalPosition() const override { return _horizontalPosition.load(std::memory_order_acquire); }
    void setHorizontalPosition(int32_t v) { _horizontalPosition.store(v, std::memory_order_release); }
    int32_t verticalPosition() const override { return _verticalPosition.load(std::memory_order_acquire); }
    void setVerticalPosition(int32_t v) { _verticalPosition.store(v, std::memory_order_release); }
    int32_t horizontalSize() const override { return _horizontalSize.load(std::memory_order_acquire); }
    void setHorizontalSize(int32_t v) { _horizontalSize.store(v, std::memory_order_release); }
    int32_t verticalSize() const override { return _verticalSize.load(std::memory_order_acquire); }
    void setVerticalSize(int32_t v) { _verticalSize.store(v, std::memory_order_release); }

    // ---- logo ----
    bool shouldOverlayLogo() const override { return _shouldOverlayLogo.load(std::memory_order_acquire); }
    void setShouldOverlayLogo(bool overlay) { _shouldOverlayLogo.store(overlay, std::memory_order_release); }
    // The full logo path ("Logos Folder Path" joined with the stored one); empty when none.
    QString overlayLogoPath() const;
    // Takes a full path and stores it less the logos folder.
    void setOverlayLogoPath(const QString& fullPath);
    // The stored logo path as it is.
    QString overlayLogoFilename() const;
    void setOverlayLogoFilename(const QString& filename);
    // The logo this clip plays with: empty when the logo is off; else its own logo, else the
    // default logo file when that preference is not empty, else empty.
    QString logoPath() const override;

    // ---- MIDI ----
    int32_t MIDIChannel() const { return _MIDIChannel; }
    void setMIDIChannel(int32_t channel) { _MIDIChannel = channel; }
    int32_t MIDINote() const { return _MIDINote; }
    void setMIDINote(int32_t note) { _MIDINote = note; }
    bool hasMIDIInfo() const { return _MIDINote != 0; }
    QString MIDIInfoString() const;

    // ---- languages ----
    std::vector<int32_t> audioLanguages() const { return _audioLanguages; }
    void setAudioLanguages(std::vector<int32_t> languages) { _audioLanguages = std::move(languages); }
    QString languagesString() const { return _languagesString; }
    void setLanguagesString(const QString& languages);
    // The abbreviation of the first language dictionary whose number is the code; empty when none.
    QString getLanguageAbbreviation(int32_t languageCode) const;
    void buildLanguagesString();
    bool hasAudioLanguage(int16_t languageCode) const;

    // ---- metadata and actions ----
    const platform::plist::Dictionary& metadata() const { return _metadata; }
    void setMetadata(platform::plist::Dictionary metadata) { _metadata = std::move(metadata); }
    // Every entry as key=value in the dictionary's order, joined by a tab.
    QString metadataAsString() const;
    const platform::plist::Array& actions() const { return _actions; }
    void setActions(platform::plist::Array actions) { _actions = std::move(actions); }

    // ---- lock count (any thread) ----
    void incrementLockedCount() override { _lockedCount.fetch_add(1, std::memory_order_acq_rel); }
    void decrementLockedCount() override { _lockedCount.fetch_sub(1, std::memory_order_acq_rel); }
    int32_t lockedCount() const { return _lockedCount.load(std::memory_order_acquire); }
    void setLockedCount(int32_t count) { _lockedCount.store(count, std::memory_order_release); }
    bool isLocked() const { return lockedCount() > 0; }

    int64_t uniqueIndex() const { return _uniqueIndex; }

    // ---- media files of the last reference check (any thread) ----
    QString elementaryVideoFilePath() const;
    // A copy of the video track's first sample description; nothing when there is none.
    std::optional<QByteArray> elementaryVideoSampleDescriptionAsHandle() const;
    // The description at `index`, answered for indexes 1 to count - 1 only.
    std::optional<QByteArray> elementaryAudioSampleDescriptionAtIndexAsHandle(int index) const;
    // The path at `index` for 0 to count - 1, else the path at 0; empty when there is none.
    QString elementaryAudioFilePathAtIndex(int index) const;
    int elementaryAudioTrackCount() const;

    // ---- derived values ----
    bool hasInPoint() const { return inPoint() != 0.0; }
    bool hasOutPoint() const;
    QString inPointString() const;
    QString outPointString() const;
    QString toolTipString() const;
    // The Finder colour label of the movie file, 0 to 7; 0 without a path or a label.
    int32_t finderLabel() const;
    // <0 when this clip's start timecode is smaller, >0 when larger, 0 when equal.
    int compareStartTimeCodes(const CPlaylistItem& other) const;

    // ---- path prefix rules ----
    // Over the "Path Prefix" and "Logos Folder Path" preferences.
    QString addPrefixToFilePath(const QString& storedPath) const;
    QString removePrefixFromFilePath(const QString& fullPath) const;
    QString addPrefixToLogoFilePath(const QString& storedPath) const;
    QString removePrefixFromLogoFilePath(const QString& fullPath) const;
    // The rules over a given folder. Adding joins the folder and the stored path as path
    // components (an empty folder gives the stored path; an empty stored path stays empty).
    // Removing takes the folder off a path that is the folder or lies under it, component by
    // component; any other path (and every path under an empty folder) comes back unchanged.
    static QString addPrefix(const QString& folder, const QString& storedPath);
    static QString removePrefix(const QString& folder, const QString& fullPath);

    // ---- class operations ----
    // A copy of the path: aliases are not followed here, and symbolic links stay as stored.
    static QString resolveAliasPath(const QString& path);
    // The extension is exactly "png", "tga" or "psd".
    static bool checkLogoFileSuffix(const QString& path);
    // With an extension: whether the file exists. Without one: the first of path + ".png",
    // ".tga", ".psd" that exists replaces *path, and the answer is true; false when none exists.
    static bool checkIfLogoFileExistsAt(QString* path);

    // ---- clip dictionary ----
    // Writes the clip into `dict`, keys in their fixed order. "File Path" and "File Name" are
    // left out when the clip has none.
    void saveSettingsToDict(platform::plist::Dictionary& dict) const;
    // Reads a clip dictionary into this (new) clip; a missing key leaves the field as created.
    // "File Path" checks the movie with the values read before it.
    void loadSettingsFromDict(const platform::plist::Dictionary& dict);

    // ---- the actions sheet's table (main thread) ----
    int numberOfRowsInTableView() const;
    // Column "Action Name": the action's index in the manager's list; any other column: the
    // action's value. Invalid for a row past the end.
    QVariant objectValueForTableColumn(const QString& identifier, int row) const;
    void setObjectValueForTableColumn(const QVariant& value, const QString& identifier, int row);
    void tableViewSelectionDidChange(int selectedRow);
    void addItemInActionsTableview();
    void changeTimeActionsInActionsTableview(int row);
    double getActionTime(int row) const;
    // Stable sort by ascending "Action Time".
    void sortActionItem();
    platform::plist::Array duplicateActions() const;

    // ---- checking the movie (the verification half) ----
    // Gives a new clip its file; the clip's validity.
    bool setFile(const QString& fullPath, bool displayDialog);
    // Stores the path and checks the movie, reusing the stored description when the file is
    // unchanged.
    void setPath(const QString& fullPath);
    // Checks an existing clip again; its validity.
    bool verifyClip();
    // (Re)reads the movie; `reopen` even when the file is unchanged; `keepInOutPoints` keeps the
    // points.
    void initializeClip(bool reopen, bool keepInOutPoints);
    // Opens the movie at the full path and takes its poster at the in point plus half the
    // duration (else at 0) as the thumbnail.
    void updateThumbnail();
    bool checkLanguages() const;

    // ---- export ----
    // Asks for a movie file ("SelectOutputMovie", proposing "Movie.mov") and has the program's
    // movie exporter (gMovieExporter) write the clip's range from `from` to `to` seconds into it,
    // flattened, on its thread with its progress panel. True when the export started; false when
    // the user cancelled, an export was running, or the clip or destination was refused (each
    // told in an alert).
    bool exportClipFrom(double from, double to);

private:
    // The three variants of the movie check share their steps through this helper of the
    // verification half.
    friend class ClipMovieCheck;
    // True (after the "File Location Error" alert) when a path prefix is set and fullPath,
    // already stored, lies outside it.
    bool refuseOutsidePathPrefix(const QString& fullPath);

    // The verification half's steps over an opened movie.
    bool validateMovie(const platform::movie::MovieBoxes& movie, const platform::movie::MovieFile* file);
    bool isMovieThreadSafe(const platform::movie::MovieBoxes& movie) const;
    bool checkForValidReferenceMovie(const platform::movie::MovieBoxes& movie);
    void getAudioLanguages(const platform::movie::MovieFile& movie);
    uint32_t getAudioSampleRate(const platform::movie::MovieFile& movie) const;
    QImage getPosterImage(const platform::movie::MovieFile& movie, double seconds) const;

    // Shared by the verification half.
    void setIsValid(bool valid) { _isValid.store(valid, std::memory_order_release); }
    void setInvalidReason(int32_t reason) { _invalidReason = reason; }
    void setSampleRate(uint32_t rate) { _audioSampleRate = rate; }
    void setStoredPath(const QString& storedPath);
    void clearElementaryData();
    void setElementaryVideo(const QString& path, const QByteArray& sampleDescription);
    void appendElementaryAudio(const QString& path, const QByteArray& sampleDescription);
    void diagnostic(const QString& line) const;
    platform::defaults::Defaults& defaults() const;

    // Puts `value` in place of a field guarded by the clip's lock and lets the old value go after
    // the lock is released, so that a reader's copy and the old value's release meet only in the
    // shared data's own reference count.
    template <typename T>
    void replaceLocked(T& field, T value) {
        std::lock_guard lock(_fieldsLock);
        std::swap(field, value);
    }

    // The thumbnail's TIFF form, made when first needed (and kept as loaded).
    QByteArray thumbnailTIFF() const;

    std::shared_ptr<const ClipServices> _services;

    // Guards the strings, the document and the elementary data (held only to copy them).
    mutable std::mutex _fieldsLock;
    QString _path;
    QString _filename;
    QString _overlayLogoPath;
    std::weak_ptr<ClipDocument> _document;
    QString _elementaryVideoFilePath;
    std::optional<QByteArray> _elementaryVideoSampleDescription;
    QStringList _elementaryAudioFilePaths;
    std::vector<QByteArray> _elementaryAudioSampleDescriptions;

    // Main thread only.
    QDateTime _lastFileModificationDate;
    mutable QImage _thumbnail;
    mutable QByteArray _thumbnailData;  // the thumbnail as TIFF; decoded into _thumbnail on demand
    int32_t _invalidReason = 0;
    double _fileDuration = 0;
    double _duration = 0;
    double _startTimeCode = 0;
    double _startTimeInPlaylist = 0;
    double _absoluteStartTimeInPlaylist = 0;
    bool _isStartingAPlaylist = false;
    bool _isCuttable = true;
    int32_t _MIDIChannel = 0;
    int32_t _MIDINote = 0;
    std::vector<int32_t> _audioLanguages;
    QString _languagesString;
    uint32_t _audioSampleRate = 0;
    uint32_t _videoStandard = 0;
    platform::plist::Dictionary _metadata;
    platform::plist::Array _actions;
    int64_t _uniqueIndex = 0;

    // Read by engine threads.
    std::atomic<bool> _isValid{true};
    std::atomic<bool> _isOffline{false};
    std::atomic<double> _inPoint{0};
    std::atomic<double> _outPoint{0};
    std::atomic<double> _startOffset{0};
    std::atomic<bool> _isResuming{false};
    std::atomic<bool> _isPlaying{false};
    std::atomic<int32_t> _playbackMode{0};
    std::atomic<double> _volume{1.0};
    std::atomic<bool> _shouldOverlayLogo{true};
    std::atomic<bool> _reverseFieldOrder{false};
    std::atomic<int32_t> _horizontalPosition{0};
    std::atomic<int32_t> _verticalPosition{0};
    std::atomic<int32_t> _horizontalSize{0};
    std::atomic<int32_t> _verticalSize{0};
    std::atomic<int32_t> _lockedCount{0};
};

}  // namespace playout
