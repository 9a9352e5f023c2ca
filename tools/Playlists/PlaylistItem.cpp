/*
 * Covers one playlist clip as a value: creating it, copying it, deriving texts from it, and
 * converting it to and from its own stored form. archive() turns dictionary() into bytes.
 * fromArchive() reverses that through initWithDictionary(), which first takes the media file's
 * current date and then decides whether the stored measurements still apply. The point setters all
 * feed updateDuration(), so code that wants to keep a stored duration must assign it after them.
 * Preferences and date formatting come in through PlaylistReadingContext, whose two pointers may
 * be null.
 */
#include "PlaylistItem.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

#include <array>
#include <utility>

#include "ReadRules.h"
#include "Formatters/VideoFormat.h"
#include "Shell/ToolsDefaults.h"
#include "Shell/ToolsUtilities.h"
#include "Shell/XMLDateFormatter.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FinderLabel.h"

namespace tools {

namespace pl = platform::plist;
namespace rr = readrules;

// ---------------------------------------------------------------- enumerations

namespace {

// One pairing of a stored number with its word. The pointer refers to a string literal, so the
// tables own nothing and need no cleanup.
struct Word {
    int32_t value;
    const char* word;
};

// The array size must match the number of entries. A spare slot would be filled as value 0 with a
// null word, and valueOf() would then accept an empty text as 0.
constexpr std::array<Word, 4> kStatusWords{{{0, "notYetValidated"}, {1, "invalid"}, {2, "valid"}, {3, "offline"}}};
constexpr std::array<Word, 8> kReasonWords{{{0, "none"},
                                            {1, "fileNotFound"},
                                            {2, "notAMovie"},
                                            {6, "videoCodecNotSupported"},
                                            {7, "noVideoTrack"},
                                            {10, "fileFormatNotSupported"},
                                            {11, "incorrectFrameRate"},
                                            {-1, "unknown"}}};
// The -1 entry is needed for reading: it lets valueOf() turn "undefined" into -1. Writing reaches
// the same word by the range check in playbackModeWord().
constexpr std::array<Word, 6> kModeWords{
    {{0, "normal"}, {1, "stop"}, {2, "holdLastFrame"}, {3, "chain"}, {4, "loop"}, {-1, "undefined"}}};
constexpr std::array<Word, 3> kResizeWords{{{0, "fill"}, {1, "letterbox"}, {2, "panAndScan"}}};

// Linear search, first match wins. N is deduced from the table, so tables of different lengths
// share this one body.
template <std::size_t N>
QString wordOf(const std::array<Word, N>& table, int32_t value) {
    for (const Word& w : table)
        if (w.value == value) return QString::fromLatin1(w.word);
    // A number outside the table gives a null string, which compares equal to "" but also answers
    // true to isNull().
    return QString();
}

template <std::size_t N>
std::optional<int32_t> valueOf(const std::array<Word, N>& table, const QString& word) {
    // The comparison is exact and case-sensitive: "loop" gives 4 in the mode table, while "Loop"
    // gives nothing.
    for (const Word& w : table)
        if (word == QLatin1String(w.word)) return w.value;
    return std::nullopt;
}

}  // namespace

// Defined with its namespace prefix because the name belongs to readrules; the using-declaration
// after it lets the code below call it unqualified.
QString readrules::newUniqueID() { return GenerateUniqueID::generateUniqueID(); }
using readrules::newUniqueID;

QString validationStatusWord(int32_t status) { return wordOf(kStatusWords, status); }
std::optional<int32_t> validationStatusForWord(const QString& word) { return valueOf(kStatusWords, word); }
QString validationErrorReasonWord(int32_t reason) { return wordOf(kReasonWords, reason); }
std::optional<int32_t> validationErrorReasonForWord(const QString& word) { return valueOf(kReasonWords, word); }
QString playbackModeWord(int32_t mode) {
    // The range check sends unknown numbers to "undefined" instead of the null string wordOf()
    // would return: 4 gives "loop", while 7 and -1 both give "undefined".
    return mode >= 0 && mode <= 4 ? wordOf(kModeWords, mode) : QStringLiteral("undefined");
}
std::optional<int32_t> playbackModeForWord(const QString& word) { return valueOf(kModeWords, word); }
QString resizeModeWord(int32_t mode) { return wordOf(kResizeWords, mode); }
std::optional<int32_t> resizeModeForWord(const QString& word) { return valueOf(kResizeWords, word); }

// ---------------------------------------------------------------- context

QString PlaylistReadingContext::pathPrefix() const {
    return defaults != nullptr ? defaults->string(keys::kPathPrefix) : QString();
}

int32_t PlaylistReadingContext::integerPreference(const QString& key) const {
    return defaults != nullptr ? rr::saturate(ToolsDefaults::integerValue(*defaults, key)) : 0;
}

bool PlaylistReadingContext::booleanPreference(const QString& key) const {
    // The null test must stay on the left, since && then skips the dereference.
    return defaults != nullptr && defaults->boolean(key);
}

QDateTime PlaylistReadingContext::dateWithXMLString(const QString& text) const {
    // Without a formatter in the context, a temporary one is built for each call, so a caller
    // converting many dates does better to supply one.
    const std::optional<QDateTime> date = dates != nullptr ? dates->dateWithXMLString(text)
                                                           : XMLDateFormatter().dateWithXMLString(text);
    // A failed reading becomes an invalid QDateTime, which sameStoredDate() never accepts as a
    // match.
    return date.value_or(QDateTime());
}

QString PlaylistReadingContext::XMLStringWithDate(const QDateTime& date) const {
    return dates != nullptr ? dates->XMLStringWithDate(date) : XMLDateFormatter().XMLStringWithDate(date);
}

// ---------------------------------------------------------------- creation

PlaylistItem::PlaylistItem(Zero) {}

// Texts set to "" here are empty but not null, so dictionary() writes their keys, whereas the
// untouched codec description and logo name are null and left out. Likewise the thumbnail and
// metadata are present but empty, while the actions are none. The 1970 date counts as valid and is
// written as 0 seconds.
PlaylistItem::PlaylistItem()
    : mUniqueID(newUniqueID()),
      mDisplayName(QStringLiteral("")),
      mMediaFilePath(QStringLiteral("")),
      mMediaFileLastModificationDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)),
      mFramesPerSecond(25.0),
      mAudioVolume(1.0),
      mThumbnail(StoredImage{}),
      mMetadata(pl::Dictionary{}) {}

PlaylistItem PlaylistItem::initWithMediaFilePath(const QString& path, const PlaylistReadingContext& context) {
    // Starts from the all-zero item, so what is not set below, such as the durations and the
    // validation status, stays 0, and the thumbnail and metadata stay none.
    PlaylistItem item{Zero{}};
    item.mUniqueID = newUniqueID();
    // Strips just the last extension: "/clips/news.v2.mov" gives "news.v2".
    item.mDisplayName = QFileInfo(path).completeBaseName();
    item.takeMediaFile(path);
    // The preference numbers are stored without checking them against the enumerations, so later
    // code has to cope with values outside them.
    item.mResizeMode = context.integerPreference(keys::kDefaultResizeMode);
    item.mLogoIsEnabled = context.booleanPreference(keys::kLogoEnabledByDefault);
    item.mPlaybackMode = context.integerPreference(keys::kPlaybackMode);
    item.mFramesPerSecond = 25.0;
    item.mAudioVolume = 1.0;
    item.mActions = pl::Array{};
    return item;
}

PlaylistItem PlaylistItem::copy() const {
    // Starting from init means a field with no setter call below keeps its init value. A field
    // added to the class therefore needs a line here if copies are to carry it.
    PlaylistItem c;
    // Replaces the ID just generated by init, so the copy and its source share one uniqueID; a
    // caller wanting a distinct clip has to set a new one.
    c.setUniqueID(mUniqueID);
    c.setDisplayName(mDisplayName);
    c.setMediaFilePath(mMediaFilePath);
    c.setVideoCodecDescription(mVideoCodecDescription);
    c.setMediaFileLastModificationDate(mMediaFileLastModificationDate);
    c.setResizeMode(mResizeMode);
    c.setFinderLabelIndex(mFinderLabelIndex);
    c.setMIDIChannel(mMIDIChannel);
    c.setMIDINote(mMIDINote);
    c.setMediaFileDurationInSeconds(mMediaFileDurationInSeconds);
    c.setRelativeStartTimeInSeconds(mRelativeStartTimeInSeconds);
    c.setFramesPerSecond(mFramesPerSecond);
    c.setDropFrame(mDropFrame);
    c.setAudioVolume(mAudioVolume);
    // Each of these four setters recomputes the duration from a partly filled item, so the value
    // passes through intermediate results until setDurationInSeconds() below.
    c.setHasInPoint(mHasInPoint);
    c.setHasOutPoint(mHasOutPoint);
    c.setInPointInSeconds(mInPointInSeconds);
    c.setOutPointInSeconds(mOutPointInSeconds);
    // Must come after the four point setters, which would overwrite it. An offline clip with a 30
    // s file and no points has duration 0; the setters would compute 30, and this line restores
    // the 0.
    c.setDurationInSeconds(mDurationInSeconds);
    c.setAvailableAudioLanguages(mAvailableAudioLanguages);
    c.setAvailableClosedCaptionTypes(mAvailableClosedCaptionTypes);
    c.setAvailableSubtitleLanguages(mAvailableSubtitleLanguages);
    c.setThumbnail(mThumbnail);
    c.setMetadata(mMetadata);
    c.setValidationStatus(mValidationStatus);
    c.setValidationErrorReason(mValidationErrorReason);
    c.setPlaybackStatus(0);
    c.setPlaybackMode(mPlaybackMode);
    // Each action a copy of its own (values: the copy shares nothing with this item).
    c.setActions(mActions);
    c.setLogoIsEnabled(mLogoIsEnabled);
    c.setLogoFilename(mLogoFilename);
    c.setMediaFileDisplaySize(mMediaFileDisplaySize);
    c.setDisplayRect(mDisplayRect);
    c.setDocument(mDocument);
    return c;
}

// ---------------------------------------------------------------- points and derived values

void PlaylistItem::setHasInPoint(bool v) {
    mHasInPoint = v;
    updateDuration();
}
void PlaylistItem::setHasOutPoint(bool v) {
    mHasOutPoint = v;
    updateDuration();
}
void PlaylistItem::setInPointInSeconds(double v) {
    mInPointInSeconds = v;
    updateDuration();
}
void PlaylistItem::setOutPointInSeconds(double v) {
    mOutPointInSeconds = v;
    updateDuration();
}

void PlaylistItem::updateDuration() {
    // For a 60 s file with in point 10 and out point 50 this gives 40; with the in point alone it
    // gives 50. setMediaFileDurationInSeconds() does not trigger this calculation, so after
    // changing the file's length call it explicitly.
    mDurationInSeconds =
        (mHasOutPoint ? mOutPointInSeconds : mMediaFileDurationInSeconds) - (mHasInPoint ? mInPointInSeconds : 0.0);
}

QString PlaylistItem::metadataAsString() const {
    // None and an empty dictionary both end as an empty text, so the result cannot tell them
    // apart.
    if (!mMetadata) return QStringLiteral("");
    QStringList entries;
    for (std::size_t i = 0; i < mMetadata->size(); ++i) {
        const std::optional<std::string> value = mMetadata->valueAt(i).toString();
        // A value with no text form leaves its key in place with nothing after the sign, as
        // "key=". Tabs and "=" inside keys or values are not escaped, so the result is for display
        // and cannot be split back reliably.
        entries.append(pl::toQString(mMetadata->keyAt(i)) + u'=' + pl::toQString(value.value_or(std::string())));
    }
    return entries.join(u'\t');
}

QString PlaylistItem::mediaFileLastModificationDateDescription() const {
    if (!mMediaFileLastModificationDate.isValid()) return QStringLiteral("");
    const QLocale locale;
    // The date is held in UTC, so it has to be converted before its day and time are taken; near
    // midnight even the day can differ.
    const QDateTime local = mMediaFileLastModificationDate.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + locale.toString(local.time(), QLocale::ShortFormat);
}

QList<TextRun> PlaylistItem::attributedStringWithSeconds(double seconds, const QTextCharFormat& defaultAttributes) const {
    return attributedTimecode(VideoFormat::timeCodeStringWithSeconds(seconds, mFramesPerSecond, true), defaultAttributes);
}

qsizetype PlaylistItem::dimmedPrefixLength(const QString& text) {
    // For "00:00:12:05" the loop stops at the "1", giving 6, so "12:05" keeps its full colour.
    qsizetype n = 0;
    while (n < text.size() && (text.at(n) == u'0' || text.at(n) == u':')) ++n;
    // With nothing but zeros and colons the last four characters stay visible: "00:00:00:00" has
    // 11 characters, so 7 are dimmed and "0:00" remains. The lower bound of 0 covers texts shorter
    // than four, such as "0:0".
    if (n == text.size()) return std::max<qsizetype>(0, n - 4);
    return n;
}

QList<TextRun> PlaylistItem::attributedTimecode(const QString& text, const QTextCharFormat& defaultAttributes) {
    QList<TextRun> runs;
    const qsizetype dim = dimmedPrefixLength(text);
    if (dim > 0) {
        // A copy is faded, so the font and other attributes carry over and the caller's format
        // stays as it was.
        QTextCharFormat faded = defaultAttributes;
        QColor colour = defaultAttributes.foreground().color();
        colour.setAlphaF(0.1f);
        faded.setForeground(colour);
        runs.append({text.left(dim), faded});
    }
    // The prefix is shorter than any non-empty text, so this run is skipped just for an empty
    // text, which yields an empty list.
    if (dim < text.size()) runs.append({text.mid(dim), defaultAttributes});
    return runs;
}

// ---------------------------------------------------------------- class utilities

QDateTime PlaylistItem::lastModificationDateOfFileAtPath(const QString& path) {
    if (path.isEmpty()) return {};
    // The word struct is required here because stat names both a type and a function. The braces
    // zero the structure.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    // Nanoseconds are cut to milliseconds: 5 s and 750,900,000 ns become 5750 ms. The cast comes
    // before the multiplication so that it is done in 64 bits.
    const qint64 ms = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool PlaylistItem::sameStoredDate(const QDateTime& fileDate, const QDateTime& storedDate) {
    if (!fileDate.isValid() || !storedDate.isValid()) return false;
    // Whole seconds, rounded down, on both sides.
    auto seconds = [](const QDateTime& d) {
        const qint64 ms = d.toMSecsSinceEpoch();
        // Integer division rounds toward zero, which would be up for dates before 1970, so
        // negatives are handled apart: -1 ms gives -1 and -1001 ms gives -2. dictionary() uses the
        // same formula, and the two must stay alike.
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    };
    return seconds(fileDate) == seconds(storedDate);
}

std::optional<StoredImage> PlaylistItem::imageWithData(const std::optional<QByteArray>& data) {
    // Absent data and empty data stay distinct: the first gives no image, the second an image of
    // zero bytes.
    if (!data) return std::nullopt;
    return StoredImage{*data};
}

std::optional<QByteArray> PlaylistItem::dataWithImage(const std::optional<StoredImage>& image) {
    if (!image) return std::nullopt;
    return image->data;
}

int32_t PlaylistItem::finderLabelIndexForFile(const QString& path) {
    if (path.isEmpty()) return 0;
    return platform::files::finderLabel(QFile::encodeName(path).toStdString());
}

QString PlaylistItem::preferenceNameForLabel(long label) {
    static constexpr std::array<const char*, 8> kNames{"", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    // The bounds check must precede the cast to an unsigned index, where a negative label would
    // become a huge number.
    if (label < 1 || label > 7) return QStringLiteral("");
    return QString::fromLatin1(kNames[static_cast<std::size_t>(label)]);
}

// ---------------------------------------------------------------- reader steps shared by all

void PlaylistItem::takeMediaFile(const QString& path) {
    mMediaFilePath = path;
    // Path and date are set together, so the date always describes the path just taken. It stays
    // invalid for an empty path or a file that cannot be examined, and initWithDictionary() reads
    // that as a missing file.
    mMediaFileLastModificationDate = lastModificationDateOfFileAtPath(path);
}

void PlaylistItem::dropDurationWhenUnplayable() {
    // Clears the clip's duration but leaves the file's own duration and the points alone. A later
    // call to updateDuration() would compute a length again.
    if (mValidationStatus == kValidationInvalid || mValidationStatus == kValidationOffline) mDurationInSeconds = 0;
}

// ---------------------------------------------------------------- dictionary form and archive

namespace {

pl::Value sizeValue(const QSizeF& size) {
    // QString::number ignores the user's locale, so the decimal sign is a point. Seventeen
    // significant digits are enough to restore a double exactly; 1920 by 1080 becomes "{1920,
    // 1080}".
    return pl::Value(QStringLiteral("{%1, %2}")
                         .arg(QString::number(size.width(), 'g', 17), QString::number(size.height(), 'g', 17))
                         .toStdString());
}

pl::Array stringArray(const QStringList& list) {
    pl::Array a;
    for (const QString& s : list) a.emplace_back(s.toStdString());
    return a;
}

QStringList stringList(const pl::Array* array) {
    QStringList list;
    if (array == nullptr) return list;
    // Elements that are not texts are skipped, so the list can be shorter than the array and
    // positions need not correspond.
    for (const pl::Value& v : *array)
        if (v.ifString() != nullptr) list.append(pl::toQString(*v.ifString()));
    return list;
}

}  // namespace

pl::Dictionary PlaylistItem::dictionary() const {
    pl::Dictionary d;
    auto setText = [&](const char* key, const QString& value) {
        // The test is for null, not for empty: "" is stored as an empty text, while a null string
        // leaves its key out.
        if (!value.isNull()) d.set(key, value.toStdString());
    };
    setText(PWKPlaylistItemUniqueIDKey, mUniqueID);
    d.set(PWKPlaylistItemPlaybackModeKey, mPlaybackMode);
    setText(PWKPlaylistItemMediaFilePathKey, mMediaFilePath);
    if (mMediaFileLastModificationDate.isValid()) {
        // Rounded down to whole seconds as in sameStoredDate(), so an untouched file matches on
        // the next reading: a file date of 12,750 ms is stored as 12, and the file's 12,750 ms
        // again counts as 12.
        const qint64 ms = mMediaFileLastModificationDate.toMSecsSinceEpoch();
        d.set(PWKPlaylistItemMediaFileLastModificationDateKey,
              pl::Date{ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)});
    }
    setText(PWKPlaylistItemDisplayNameKey, mDisplayName);
    d.set(PWKPlaylistItemMediaFileDisplaySizeKey, sizeValue(mMediaFileDisplaySize));
    setText(PWKPlaylistItemVideoCodecDescriptionKey, mVideoCodecDescription);
    d.set(PWKPlaylistItemValidationStatusKey, mValidationStatus);
    d.set(PWKPlaylistItemValidationErrorReasonKey, mValidationErrorReason);
    d.set(PWKPlaylistItemLogoIsEnabledKey, mLogoIsEnabled);
    setText(PWKPlaylistItemLogoFilenameKey, mLogoFilename);
    d.set(PWKPlaylistItemMediaFileDurationInSecondsKey, mMediaFileDurationInSeconds);
    d.set(PWKPlaylistItemFinderLabelIndexKey, mFinderLabelIndex);
    d.set(PWKPlaylistItemResizeModeKey, mResizeMode);
    d.set(PWKPlaylistItemFramesPerSecondKey, mFramesPerSecond);
    d.set(PWKPlaylistItemDropFrameKey, mDropFrame);
    d.set(PWKPlaylistItemHasInPointKey, mHasInPoint);
    d.set(PWKPlaylistItemHasOutPointKey, mHasOutPoint);
    d.set(PWKPlaylistItemInPointInSecondsKey, mInPointInSeconds);
    d.set(PWKPlaylistItemOutPointInSecondsKey, mOutPointInSeconds);
    d.set(PWKPlaylistItemDurationInSecondsKey, mDurationInSeconds);
    if (mActions) d.set(PWKPlaylistItemActionsKey, *mActions);
    d.set(PWKPlaylistItemAvailableAudioLanguagesKey, mAvailableAudioLanguages);
    d.set(PWKPlaylistItemAvailableClosedCaptionTypesKey, stringArray(mAvailableClosedCaptionTypes));
    d.set(PWKPlaylistItemAvailableSubtitleLanguagesKey, stringArray(mAvailableSubtitleLanguages));
    // A present but empty thumbnail still writes the key, with zero bytes, so reading it back
    // gives an empty image and not none.
    if (const std::optional<QByteArray> data = dataWithImage(mThumbnail))
        d.set(PWKPlaylistItemThumbnailDataKey, pl::Data(data->begin(), data->end()));
    if (mMetadata) d.set(PWKPlaylistItemMetadataKey, *mMetadata);
    return d;
}

PlaylistItem PlaylistItem::initWithDictionary(const pl::Dictionary* dict) {
    PlaylistItem item{Zero{}};
    const QString id = rr::text(dict, PWKPlaylistItemUniqueIDKey).value_or(QString());
    // An absent or empty ID is replaced, so the item always gets one from here; reading the same
    // dictionary twice then gives two different IDs.
    item.mUniqueID = id.isEmpty() ? newUniqueID() : id;
    item.mDisplayName = rr::text(dict, PWKPlaylistItemDisplayNameKey).value_or(QStringLiteral(""));
    item.mVideoCodecDescription = rr::text(dict, PWKPlaylistItemVideoCodecDescriptionKey).value_or(QStringLiteral(""));
    const pl::Array* actions = rr::array(dict, PWKPlaylistItemActionsKey);
    item.mActions = actions != nullptr ? *actions : pl::Array{};
    item.mPlaybackMode = rr::integer(dict, PWKPlaylistItemPlaybackModeKey).value_or(0);
    item.mMediaFileDisplaySize = rr::size(dict, PWKPlaylistItemMediaFileDisplaySizeKey);
    item.mLogoIsEnabled = rr::boolean(dict, PWKPlaylistItemLogoIsEnabledKey).value_or(false);
    // Assigned only when the key holds a text, which keeps the null name, with its own meaning,
    // apart from "".
    if (auto logo = rr::text(dict, PWKPlaylistItemLogoFilenameKey)) item.mLogoFilename = *logo;
    // Has to run before the comparison below, which relies on the file's current date. An absent
    // path ends up in the missing-file case.
    item.takeMediaFile(rr::text(dict, PWKPlaylistItemMediaFilePathKey).value_or(QString()));

    const QDateTime stored = rr::date(dict, PWKPlaylistItemMediaFileLastModificationDateKey);
    const bool missing = !item.mMediaFileLastModificationDate.isValid();
    // A missing file shares this branch because it cannot be measured again, so the stored values
    // are the best available. An invalid stored date fails the comparison, so a file that does
    // exist then goes to the else branch.
    if (missing || sameStoredDate(item.mMediaFileLastModificationDate, stored)) {
        if (missing) {
            // Overrides the stored verdict: a clip saved as valid (2) reads as offline (3) while
            // its file is gone.
            item.mValidationStatus = kValidationOffline;
            item.mValidationErrorReason = kReasonFileNotFound;
        } else {
            item.mValidationStatus = rr::integer(dict, PWKPlaylistItemValidationStatusKey).value_or(0);
            item.mValidationErrorReason = rr::integer(dict, PWKPlaylistItemValidationErrorReasonKey).value_or(0);
        }
        item.mFinderLabelIndex = rr::integer(dict, PWKPlaylistItemFinderLabelIndexKey).value_or(0);
        item.mResizeMode = rr::integer(dict, PWKPlaylistItemResizeModeKey).value_or(0);
        item.mMediaFileDurationInSeconds = rr::real(dict, PWKPlaylistItemMediaFileDurationInSecondsKey).value_or(0);
        item.mFramesPerSecond = rr::real(dict, PWKPlaylistItemFramesPerSecondKey).value_or(0);
        item.mDropFrame = rr::boolean(dict, PWKPlaylistItemDropFrameKey).value_or(false);
        item.mHasInPoint = rr::boolean(dict, PWKPlaylistItemHasInPointKey).value_or(false);
        item.mHasOutPoint = rr::boolean(dict, PWKPlaylistItemHasOutPointKey).value_or(false);
        item.mInPointInSeconds = rr::real(dict, PWKPlaylistItemInPointInSecondsKey).value_or(0);
        item.mOutPointInSeconds = rr::real(dict, PWKPlaylistItemOutPointInSecondsKey).value_or(0);
        // The fields are assigned directly and not through the point setters, so the stored
        // duration is taken as it is and not recomputed.
        item.mDurationInSeconds = rr::real(dict, PWKPlaylistItemDurationInSecondsKey).value_or(0);
        if (const pl::Array* a = rr::array(dict, PWKPlaylistItemAvailableAudioLanguagesKey))
            item.mAvailableAudioLanguages = *a;
        item.mAvailableClosedCaptionTypes = stringList(rr::array(dict, PWKPlaylistItemAvailableClosedCaptionTypesKey));
        item.mAvailableSubtitleLanguages = stringList(rr::array(dict, PWKPlaylistItemAvailableSubtitleLanguagesKey));
        item.mThumbnail = imageWithData(rr::data(dict, PWKPlaylistItemThumbnailDataKey));
        if (const pl::Dictionary* m = rr::dictionary(dict, PWKPlaylistItemMetadataKey)) item.mMetadata = *m;
    } else {
        // The file at this path is not the one that was measured. The durations, points,
        // drop-frame flag and language lists keep the zero or empty values the item started with.
        item.mValidationStatus = kValidationNotYetValidated;
        item.mValidationErrorReason = kReasonNone;
        // Here the label is asked of the file itself, since the stored one belongs to the earlier
        // state.
        item.mFinderLabelIndex = finderLabelIndexForFile(item.mMediaFilePath);
        item.mResizeMode = 0;
        item.mFramesPerSecond = 25.0;
        item.mThumbnail = StoredImage{};
        item.mMetadata = pl::Dictionary{};
    }
    // Needed after both branches: the first may just have restored a non-zero duration for an
    // offline or invalid clip.
    item.dropDurationWhenUnplayable();
    return item;
}

std::optional<QByteArray> PlaylistItem::archive() const {
    // Building the dictionary is inside the try as well, so a pl::Error from either step gives
    // nothing. Other exceptions pass through to the caller.
    try {
        const std::string bytes = pl::toBinary(pl::Value(dictionary()));
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } catch (const pl::Error&) {
        return std::nullopt;
    }
}

std::optional<PlaylistItem> PlaylistItem::fromArchive(const QByteArray& bytes) {
    try {
        const pl::Value root = pl::read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // The pointer refers into root, which lives until the end of the try block; the item
        // copies what it keeps. A well-formed property list whose top value is not a dictionary
        // falls through to the same empty result as unreadable bytes.
        if (const pl::Dictionary* d = root.ifDictionary()) return initWithDictionary(d);
    } catch (const pl::Error&) {
    }
    return std::nullopt;
}

}  // namespace tools
