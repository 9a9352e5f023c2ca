#pragma once
// One clip of a playlist as Corvane Tools sees it. The tools program neither plays nor edits
// playlists: it reads them to learn how long they run, whether a clip loops and how many clips
// are missing (PlaylistDocument.h). Items are made by the readers below, asked for
// durationInSeconds(), playbackMode() and validationStatus(), and dropped.
//
// Readers, one per playlist form; none fails, whatever the input:
//   initWithKiro2Dictionary  one clip dictionary of the playout program's "vpls" playlists
//   initWithXMLElement       one "playlistItem" element of the XML playlist form ("xpls")
//   initWithBrel1Dictionary  one clip dictionary of a Brel1 playlist
//   initWithSava1Dictionary  one clip dictionary of a Sava1 playlist
//   initWithDictionary       the item's own dictionary form (dictionary(), archive())
//
// Stored measurements: a stored playlist holds, per clip, the media file's modification date at
// saving and what was measured then. A reader takes the file's current date and compares it
// with the stored one at whole seconds (the file system's nanoseconds are not kept in playlists):
// a missing file reads as offline (status 3, reason 1) with the stored values; an unchanged file
// keeps the stored values; a changed file (or no stored date) reads with status 0 and without
// the measurements each reader says it drops. Last of all, an item of status 1 or 3 lasts 0 s.
//
// Values of an unexpected type read by one rule: numbers from integer, real or boolean values
// and from text by the number it starts with; texts, dates, arrays and dictionaries only from
// values of their own type; anything else counts as absent.
//
// Threads: an item is a plain value; readers may run on any thread (they read the preferences
// through platform::defaults, which any thread may read).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <cstdint>
#include <optional>

#include "platform/plist/Value.h"

namespace platform::defaults {
class Defaults;
}
namespace pugi {
class xml_node;
}

namespace tools {

class PlaylistDocument;
class XMLDateFormatter;

// ---- key values: dictionary keys, XML element names and user-default keys ----
inline constexpr char PWKPlaylistItemUniqueIDKey[] = "uniqueID";
inline constexpr char PWKPlaylistItemDisplayNameKey[] = "displayName";
inline constexpr char PWKPlaylistItemMediaFilePathKey[] = "mediaFilePath";
inline constexpr char PWKPlaylistItemVideoCodecDescriptionKey[] = "videoCodecDescription";
inline constexpr char PWKPlaylistItemMediaFileLastModificationDateKey[] = "fileLastModificationDate";
inline constexpr char PWKPlaylistItemResizeModeKey[] = "resizeMode";
inline constexpr char PWKPlaylistItemFinderLabelIndexKey[] = "finderLabelIndex";
inline constexpr char PWKPlaylistItemMIDIChannelKey[] = "MIDIChannel";
inline constexpr char PWKPlaylistItemMIDINote[] = "MIDINote";
inline constexpr char PWKPlaylistItemMediaFileDurationInSecondsKey[] = "fileDurationInSeconds";
inline constexpr char PWKPlaylistItemFramesPerSecondKey[] = "framesPerSecond";
inline constexpr char PWKPlaylistItemDropFrameKey[] = "dropFrame";
inline constexpr char PWKPlaylistItemAudioVolumeKey[] = "audioVolume";
inline constexpr char PWKPlaylistItemHasInPointKey[] = "hasInPoint";
inline constexpr char PWKPlaylistItemHasOutPointKey[] = "hasOutPoint";
inline constexpr char PWKPlaylistItemIsStillImageKey[] = "isStillImage";
inline constexpr char PWKPlaylistItemInPointInSecondsKey[] = "inPointInSeconds";
inline constexpr char PWKPlaylistItemOutPointInSecondsKey[] = "outPointInSeconds";
inline constexpr char PWKPlaylistItemDurationInSecondsKey[] = "durationInSeconds";
inline constexpr char PWKPlaylistItemAvailableAudioLanguagesKey[] = "availableAudioLanguages";
inline constexpr char PWKPlaylistItemAvailableClosedCaptionTypesKey[] = "availableClosedCaptionTypes";
inline constexpr char PWKPlaylistItemAvailableSubtitleLanguagesKey[] = "availableSubtitleLanguages";
inline constexpr char PWKPlaylistItemThumbnailDataKey[] = "thumbnailData";
inline constexpr char PWKPlaylistItemMetadataKey[] = "metadata";
inline constexpr char PWKPlaylistItemValidationStatusKey[] = "validationStatus";
inline constexpr char PWKPlaylistItemValidationErrorReasonKey[] = "validationErrorReason";
inline constexpr char PWKPlaylistItemPlaybackStatusKey[] = "playbackStatus";
inline constexpr char PWKPlaylistItemPlaybackModeKey[] = "playbackMode";
inline constexpr char PWKPlaylistItemActionsKey[] = "actions";
inline constexpr char PWKPlaylistItemIsLockedKey[] = "isLocked";
inline constexpr char PWKPlaylistItemLogoIsEnabledKey[] = "logoIsEnabled";
inline constexpr char PWKPlaylistItemLogoFilenameKey[] = "logoFilename";
inline constexpr char PWKPlaylistItemMediaFileDisplaySizeKey[] = "mediaFileDisplaySize";
inline constexpr char PWKPlaylistItemDisplayRectKey[] = "displayRect";
// A key for which the item has no field.
inline constexpr char PWKPlaylistItemClosedCaptionCodecDescription[] = "closedCaptionCodecDescription";

// ---- enumerations, with their words in the XML form ----
enum ValidationStatus : int32_t {
    kValidationNotYetValidated = 0,
    kValidationInvalid = 1,
    kValidationValid = 2,
    kValidationOffline = 3
};
enum ValidationErrorReason : int32_t {
    kReasonNone = 0,
    kReasonFileNotFound = 1,
    kReasonNotAMovie = 2,
    kReasonVideoCodecNotSupported = 6,
    kReasonNoVideoTrack = 7,
    kReasonFileFormatNotSupported = 10,
    kReasonIncorrectFrameRate = 11,
    kReasonUnknown = -1
};
enum PlaybackMode : int32_t {
    kPlaybackNormal = 0,
    kPlaybackStop = 1,
    kPlaybackHoldLastFrame = 2,
    kPlaybackChain = 3,
    kPlaybackLoop = 4,
    kPlaybackUndefined = -1
};
enum ResizeMode : int32_t { kResizeFill = 0, kResizeLetterbox = 1, kResizePanAndScan = 2 };

// The word of a value ("" for a value outside the enumeration; playbackModeWord gives
// "undefined" for any value outside 0 to 4), and the value of a word (nothing for another word).
QString validationStatusWord(int32_t status);
std::optional<int32_t> validationStatusForWord(const QString& word);
QString validationErrorReasonWord(int32_t reason);
std::optional<int32_t> validationErrorReasonForWord(const QString& word);
QString playbackModeWord(int32_t mode);
std::optional<int32_t> playbackModeForWord(const QString& word);
QString resizeModeWord(int32_t mode);
std::optional<int32_t> resizeModeForWord(const QString& word);

// A picture as the bytes a playlist stored it in (TIFF data). The tools program shows no
// thumbnail, so the bytes are never decoded: they are kept, compared and written back as they
// came. An empty image holds no bytes.
struct StoredImage {
    QByteArray data;
    friend bool operator==(const StoredImage&, const StoredImage&) = default;
};

// What a reader takes besides the playlist: the tools program's preferences ("PathPrefix",
// joined to the playout program's stored clip paths, and "playbackMode", "defaultResizeMode" and
// "logoEnabledByDefault", which this program does not register, so that they read 0 unless the
// user's preferences hold them) and the application's XML date formatter. Null preferences read
// as empty or 0; a null formatter is one in the machine's time zone.
struct PlaylistReadingContext {
    const platform::defaults::Defaults* defaults = nullptr;
    const XMLDateFormatter* dates = nullptr;

    QString pathPrefix() const;
    int32_t integerPreference(const QString& key) const;
    bool booleanPreference(const QString& key) const;
    // The formatter's readings; an invalid date for a text that names none.
    QDateTime dateWithXMLString(const QString& text) const;
    QString XMLStringWithDate(const QDateTime& date) const;
};

// One run of an attributed text: its characters and their attributes.
struct TextRun {
    QString text;
    QTextCharFormat format;
};

class PlaylistItem {
public:
    // init: a new uniqueID, "" names and path, the date 1970-01-01 00:00:00 UTC, 25 frames per
    // second, volume 1.0, empty language and caption arrays, an empty thumbnail and metadata,
    // no actions, everything else 0.
    PlaylistItem();
    // A media file with the user's defaults: its name without extension, its current date,
    // "defaultResizeMode", "logoEnabledByDefault" and "playbackMode", empty actions.
    static PlaylistItem initWithMediaFilePath(const QString& path, const PlaylistReadingContext& context);

    // ---- readers (the header's comment says which form each reads) ----
    // A null dictionary gives an item whose every field is 0 or none.
    static PlaylistItem initWithKiro2Dictionary(const platform::plist::Dictionary* dictionary,
                                                const PlaylistReadingContext& context);
    static PlaylistItem initWithXMLElement(const pugi::xml_node& element, const PlaylistReadingContext& context);
    // A null dictionary reads as an empty one.
    static PlaylistItem initWithBrel1Dictionary(const platform::plist::Dictionary* dictionary,
                                                const PlaylistReadingContext& context);
    static PlaylistItem initWithSava1Dictionary(const platform::plist::Dictionary* dictionary,
                                                const PlaylistReadingContext& context);
    static PlaylistItem initWithDictionary(const platform::plist::Dictionary* dictionary);

    // ---- writers ----
    // The dictionary form: the keys of the item's own form (not isStillImage, the MIDI values,
    // audioVolume, displayRect nor isLocked). Keys whose value is none are left out.
    platform::plist::Dictionary dictionary() const;
    // Appends this item's "playlistItem" element to `parent` and answers it. Numbers are written
    // in the C locale, whatever the user's; the date through the context's formatter. A metadata
    // key that cannot name an element is left out.
    pugi::xml_node XMLElement(pugi::xml_node& parent, const PlaylistReadingContext& context) const;
    // The archive: the dictionary form as a binary property list; nothing when a value cannot
    // be stored (a date out of a property list's range, a NUL in a text).
    std::optional<QByteArray> archive() const;
    // An item from an archive; nothing when the bytes are not one.
    static std::optional<PlaylistItem> fromArchive(const QByteArray& bytes);

    // copyWithZone: a new item (init) given every field through its setter, the actions copied
    // one dictionary at a time, and the same document; playbackStatus 0, and isStillImage,
    // isSoundFile, isLocked and timeUntilNextStopOrEndOfPlaylist as a new item has them.
    PlaylistItem copy() const;

    // ---- derived values ----
    // durationInSeconds = (out point when hasOutPoint, else the file's duration) minus (in
    // point when hasInPoint, else 0).
    void updateDuration();
    bool isPlayable() const { return mValidationStatus == kValidationValid; }
    bool isResized() const { return mDisplayRect.width() > 0 && mDisplayRect.height() > 0; }
    // Every metadata entry as key=value in the stored order, joined by a tab; "" for none.
    QString metadataAsString() const;
    // The modification date in the user's short date and short time formats; "" for none.
    QString mediaFileLastModificationDateDescription() const;
    // The timecode text of `seconds` at this item's frame rate (drop-frame flag on) with the
    // given attributes, its leading run of "0" and ":" in their foreground colour at alpha 0.1
    // (see dimmedPrefixLength).
    QList<TextRun> attributedStringWithSeconds(double seconds, const QTextCharFormat& defaultAttributes) const;
    // How many leading characters of a timecode text are dimmed: the leading run of "0" and
    // ":"; when the whole text is such characters, all but its last four.
    static qsizetype dimmedPrefixLength(const QString& text);
    // The runs of a timecode text: the dimmed prefix (when not empty) and the rest (when not
    // empty), each with the attributes, the prefix's foreground at alpha 0.1.
    static QList<TextRun> attributedTimecode(const QString& text, const QTextCharFormat& defaultAttributes);

    // ---- class utilities ----
    // The file's modification date (symbolic links followed), with its milliseconds; invalid
    // when the file cannot be examined.
    static QDateTime lastModificationDateOfFileAtPath(const QString& path);
    // Whether a file's current date and a stored one name the same second (both set).
    static bool sameStoredDate(const QDateTime& fileDate, const QDateTime& storedDate);
    static std::optional<StoredImage> imageWithData(const std::optional<QByteArray>& data);
    static std::optional<QByteArray> dataWithImage(const std::optional<StoredImage>& image);
    // The Finder label 0 to 7 of the file; 0 when it has none.
    static int32_t finderLabelIndexForFile(const QString& path);
    // The name of a Finder label: 1 "Red" ... 7 "Gray", "" for any other number.
    static QString preferenceNameForLabel(long label);

    // ---- fields ----
    const QString& uniqueID() const { return mUniqueID; }
    void setUniqueID(const QString& v) { mUniqueID = v; }
    const QString& displayName() const { return mDisplayName; }
    void setDisplayName(const QString& v) { mDisplayName = v; }
    const QString& mediaFilePath() const { return mMediaFilePath; }
    void setMediaFilePath(const QString& v) { mMediaFilePath = v; }
    const QString& videoCodecDescription() const { return mVideoCodecDescription; }
    void setVideoCodecDescription(const QString& v) { mVideoCodecDescription = v; }
    // Invalid when the file was missing.
    const QDateTime& mediaFileLastModificationDate() const { return mMediaFileLastModificationDate; }
    void setMediaFileLastModificationDate(const QDateTime& v) { mMediaFileLastModificationDate = v; }
    int32_t resizeMode() const { return mResizeMode; }
    void setResizeMode(int32_t v) { mResizeMode = v; }
    int32_t finderLabelIndex() const { return mFinderLabelIndex; }
    void setFinderLabelIndex(int32_t v) { mFinderLabelIndex = v; }
    int32_t MIDIChannel() const { return mMIDIChannel; }
    void setMIDIChannel(int32_t v) { mMIDIChannel = v; }
    int32_t MIDINote() const { return mMIDINote; }
    void setMIDINote(int32_t v) { mMIDINote = v; }
    double mediaFileDurationInSeconds() const { return mMediaFileDurationInSeconds; }
    void setMediaFileDurationInSeconds(double v) { mMediaFileDurationInSeconds = v; }
    double relativeStartTimeInSeconds() const { return mRelativeStartTimeInSeconds; }
    void setRelativeStartTimeInSeconds(double v) { mRelativeStartTimeInSeconds = v; }
    double timeUntilNextStopOrEndOfPlaylist() const { return mTimeUntilNextStopOrEndOfPlaylist; }
    void setTimeUntilNextStopOrEndOfPlaylist(double v) { mTimeUntilNextStopOrEndOfPlaylist = v; }
    double framesPerSecond() const { return mFramesPerSecond; }
    void setFramesPerSecond(double v) { mFramesPerSecond = v; }
    bool dropFrame() const { return mDropFrame; }
    void setDropFrame(bool v) { mDropFrame = v; }
    double audioVolume() const { return mAudioVolume; }
    void setAudioVolume(double v) { mAudioVolume = v; }
    // The four setters of the points store the value and then updateDuration().
    bool hasInPoint() const { return mHasInPoint; }
    void setHasInPoint(bool v);
    bool hasOutPoint() const { return mHasOutPoint; }
    void setHasOutPoint(bool v);
    double inPointInSeconds() const { return mInPointInSeconds; }
    void setInPointInSeconds(double v);
    double outPointInSeconds() const { return mOutPointInSeconds; }
    void setOutPointInSeconds(double v);
    bool isStillImage() const { return mIsStillImage; }
    void setIsStillImage(bool v) { mIsStillImage = v; }
    bool isSoundFile() const { return mIsSoundFile; }
    void setIsSoundFile(bool v) { mIsSoundFile = v; }
    double durationInSeconds() const { return mDurationInSeconds; }
    void setDurationInSeconds(double v) { mDurationInSeconds = v; }
    // Numbers from the playout program's playlists, texts from the XML form.
    const platform::plist::Array& availableAudioLanguages() const { return mAvailableAudioLanguages; }
    void setAvailableAudioLanguages(const platform::plist::Array& v) { mAvailableAudioLanguages = v; }
    const QStringList& availableClosedCaptionTypes() const { return mAvailableClosedCaptionTypes; }
    void setAvailableClosedCaptionTypes(const QStringList& v) { mAvailableClosedCaptionTypes = v; }
    const QStringList& availableSubtitleLanguages() const { return mAvailableSubtitleLanguages; }
    void setAvailableSubtitleLanguages(const QStringList& v) { mAvailableSubtitleLanguages = v; }
    const std::optional<StoredImage>& thumbnail() const { return mThumbnail; }
    void setThumbnail(const std::optional<StoredImage>& v) { mThumbnail = v; }
    // Text keys to text values, in their stored order; none or a dictionary.
    const std::optional<platform::plist::Dictionary>& metadata() const { return mMetadata; }
    void setMetadata(const std::optional<platform::plist::Dictionary>& v) { mMetadata = v; }
    int32_t validationStatus() const { return mValidationStatus; }
    void setValidationStatus(int32_t v) { mValidationStatus = v; }
    int32_t validationErrorReason() const { return mValidationErrorReason; }
    void setValidationErrorReason(int32_t v) { mValidationErrorReason = v; }
    int32_t playbackStatus() const { return mPlaybackStatus; }
    void setPlaybackStatus(int32_t v) { mPlaybackStatus = v; }
    int32_t playbackMode() const { return mPlaybackMode; }
    void setPlaybackMode(int32_t v) { mPlaybackMode = v; }
    // Dictionaries of "Action Name", "Action Time" and "Action Parameter"; none or an array.
    const std::optional<platform::plist::Array>& actions() const { return mActions; }
    void setActions(const std::optional<platform::plist::Array>& v) { mActions = v; }
    bool isLocked() const { return mIsLocked; }
    void setIsLocked(bool v) { mIsLocked = v; }
    bool logoIsEnabled() const { return mLogoIsEnabled; }
    void setLogoIsEnabled(bool v) { mLogoIsEnabled = v; }
    // Null for the default logo.
    const QString& logoFilename() const { return mLogoFilename; }
    void setLogoFilename(const QString& v) { mLogoFilename = v; }
    const QSizeF& mediaFileDisplaySize() const { return mMediaFileDisplaySize; }
    void setMediaFileDisplaySize(const QSizeF& v) { mMediaFileDisplaySize = v; }
    const QRectF& displayRect() const { return mDisplayRect; }
    void setDisplayRect(const QRectF& v) { mDisplayRect = v; }
    // The owning document, not owned; never set by this program's readers.
    PlaylistDocument* document() const { return mDocument; }
    void setDocument(PlaylistDocument* v) { mDocument = v; }

private:
    struct Zero {};
    // Every field 0, false, empty or none: where the readers start.
    explicit PlaylistItem(Zero);

    // The media path and its current date (the first step of every reader).
    void takeMediaFile(const QString& path);
    // The last step of every reader: an invalid or offline item lasts 0 s.
    void dropDurationWhenUnplayable();
    // What the readers of the property-list forms set alike after the measurements.
    void takeFileFacts(const PlaylistReadingContext& context);

    QString mUniqueID;
    QString mDisplayName;
    QString mMediaFilePath;
    QString mVideoCodecDescription;
    QDateTime mMediaFileLastModificationDate;
    int32_t mResizeMode = 0;
    int32_t mFinderLabelIndex = 0;
    int32_t mMIDIChannel = 0;
    int32_t mMIDINote = 0;
    double mMediaFileDurationInSeconds = 0;
    double mRelativeStartTimeInSeconds = 0;
    double mTimeUntilNextStopOrEndOfPlaylist = 0;
    double mFramesPerSecond = 0;
    bool mDropFrame = false;
    double mAudioVolume = 0;
    bool mHasInPoint = false;
    bool mHasOutPoint = false;
    bool mIsStillImage = false;
    bool mIsSoundFile = false;
    double mInPointInSeconds = 0;
    double mOutPointInSeconds = 0;
    double mDurationInSeconds = 0;
    platform::plist::Array mAvailableAudioLanguages;
    QStringList mAvailableClosedCaptionTypes;
    QStringList mAvailableSubtitleLanguages;
    std::optional<StoredImage> mThumbnail;
    std::optional<platform::plist::Dictionary> mMetadata;
    int32_t mValidationStatus = 0;
    int32_t mValidationErrorReason = 0;
    int32_t mPlaybackStatus = 0;
    int32_t mPlaybackMode = 0;
    std::optional<platform::plist::Array> mActions;
    bool mIsLocked = false;
    bool mLogoIsEnabled = false;
    QString mLogoFilename;
    QSizeF mMediaFileDisplaySize{0, 0};
    QRectF mDisplayRect{0, 0, 0, 0};
    PlaylistDocument* mDocument = nullptr;
};

}  // namespace tools
