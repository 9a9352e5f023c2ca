// The readers of the property-list playlists: the playout program's clip dictionary and the
// clip dictionaries of the two sibling products.
#include "PlaylistItem.h"

#include "PathPrefix.h"
#include "ReadRules.h"
#include "Shell/ToolsDefaults.h"

namespace tools {

namespace pl = platform::plist;
namespace rr = readrules;

namespace {

// The four display keys as a rectangle, when both sizes are above 0; zero otherwise.
QRectF displayRectangle(const pl::Dictionary* dict, const char* x, const char* y, const char* width, const char* height) {
    // An absent key and a stored 0 or negative size come out alike: width 1920 with height 0 gives
    // the zero rectangle, and the position is dropped with it. The position itself is not checked,
    // so a negative x or y passes through when both sizes are above 0.
    const int32_t w = rr::integer(dict, width).value_or(0);
    const int32_t h = rr::integer(dict, height).value_or(0);
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    return {static_cast<double>(rr::integer(dict, x).value_or(0)), static_cast<double>(rr::integer(dict, y).value_or(0)),
            static_cast<double>(w), static_cast<double>(h)};
}

}  // namespace

// Shared last part of the three dictionary readers. The label is looked up by mMediaFilePath, so
// takeMediaFile has to run first. The resize mode comes from the preferences, because none of
// these readers takes one from its dictionary.
void PlaylistItem::takeFileFacts(const PlaylistReadingContext& context) {
    mVideoCodecDescription = QString();
    mFinderLabelIndex = finderLabelIndexForFile(mMediaFilePath);
    mResizeMode = context.integerPreference(keys::kDefaultResizeMode);
}

// ---------------------------------------------------------------- the playout program's clips

PlaylistItem PlaylistItem::initWithKiro2Dictionary(const pl::Dictionary* dict, const PlaylistReadingContext& context) {
    // The item starts from the Zero state, and whatever a branch below does not assign keeps that
    // value. A null dictionary returns this bare item, without even a unique ID.
    PlaylistItem item{Zero{}};
    if (dict == nullptr) return item;
    // The ID is made anew on every read, so identity does not carry over from the dictionary.
    item.mUniqueID = rr::newUniqueID();
    item.mDisplayName = rr::text(dict, "File Name").value_or(QStringLiteral(""));
    if (const pl::Array* actions = rr::array(dict, "Actions")) item.mActions = *actions;
    item.mMediaFileDisplaySize = rr::size(dict, "mediaFileDisplaySize");
    item.mVideoCodecDescription = rr::text(dict, "videoCodecDescription").value_or(QStringLiteral(""));
    item.mIsLocked = false;
    item.mPlaybackStatus = 0;
    // The playout program stores clip paths less its "Path Prefix"; this program's "PathPrefix"
    // names the same folder, joined by the playout program's own rule.
    item.takeMediaFile(
        playout::paths::addPrefix(context.pathPrefix(), rr::text(dict, "File Path").value_or(QString())));
    // The mode is a number in this dictionary and is taken as it stands, while the Sava1 reader
    // has to translate words.
    item.mPlaybackMode = rr::integer(dict, "Playback Mode").value_or(0);
    if (auto logo = rr::text(dict, "Overlay Logo Path")) item.mLogoFilename = *logo;
    item.mLogoIsEnabled = rr::boolean(dict, "Should Overlay Logo").value_or(false);

    // takeMediaFile must come before this test: an invalid modification date is how a file that
    // was not found shows itself.
    const bool missing = !item.mMediaFileLastModificationDate.isValid();
    // Three cases are folded into two branches. A missing file or an unchanged date trusts the
    // stored facts; a file whose date differs goes to the else branch, where they are not taken
    // over.
    if (missing || sameStoredDate(item.mMediaFileLastModificationDate, rr::date(dict, "Last Modification Date"))) {
        item.mValidationStatus = missing ? kValidationOffline : kValidationNotYetValidated;
        item.mValidationErrorReason = missing ? kReasonFileNotFound : kReasonNone;
        const double fileDuration = rr::real(dict, "File Duration").value_or(0);
        const double in = rr::real(dict, "In Point").value_or(0);
        const double out = rr::real(dict, "Out Point").value_or(0);
        item.mMediaFileDurationInSeconds = fileDuration;
        item.mInPointInSeconds = in;
        item.mOutPointInSeconds = out;
        // An in point of 0 is the start of the file and counts as none set.
        item.mHasInPoint = in != 0;
        // Here an out point at the very end counts as none: with a file duration of 60, an out
        // point of 60 gives false and 45 gives true. Both numbers come from the dictionary, so the
        // exact comparison is between stored values.
        item.mHasOutPoint = out != fileDuration;
        item.mDurationInSeconds = rr::real(dict, "Duration").value_or(0);
        if (const pl::Array* languages = rr::array(dict, "Languages")) item.mAvailableAudioLanguages = *languages;
        item.mThumbnail = imageWithData(rr::data(dict, "Thumbnail"));
        const pl::Dictionary* metadata = rr::dictionary(dict, "Metadata");
        item.mMetadata = metadata != nullptr ? *metadata : pl::Dictionary{};
    } else {
        // The file has changed since the dictionary was written. The stored points, durations and
        // languages would describe the older file, so they are not read and keep their starting
        // values.
        item.mValidationStatus = kValidationNotYetValidated;
        item.mValidationErrorReason = kReasonNone;
        item.mThumbnail = StoredImage{};
        item.mMetadata = pl::Dictionary{};
    }
    item.takeFileFacts(context);
    item.mDisplayRect =
        displayRectangle(dict, "Horizontal Position", "Vertical Position", "Horizontal Size", "Vertical Size");
    item.mMIDIChannel = rr::integer(dict, "MIDI Channel").value_or(0);
    item.mMIDINote = rr::integer(dict, "MIDI Note").value_or(0);
    // Without a stored volume the item keeps the one it started with, rather than being set to 0.
    if (auto volume = rr::real(dict, "Volume")) item.mAudioVolume = *volume;
    item.mRelativeStartTimeInSeconds = 0;
    item.mFramesPerSecond = 25.0;
    item.mDropFrame = false;
    // Comes last, once the validation status and the durations have been settled by either branch.
    item.dropDurationWhenUnplayable();
    return item;
}

// ---------------------------------------------------------------- Brel1 clips

PlaylistItem PlaylistItem::initWithBrel1Dictionary(const pl::Dictionary* dict, const PlaylistReadingContext& context) {
    // Same course as the playout program's reader, with fewer keys: the path is used without a
    // prefix, and no actions, logo, languages, metadata or display rectangle are read.
    PlaylistItem item{Zero{}};
    item.mUniqueID = rr::newUniqueID();
    item.mDisplayName = rr::text(dict, "File Name").value_or(QStringLiteral(""));
    item.mActions = pl::Array{};
    item.takeMediaFile(rr::text(dict, "File Path").value_or(QString()));
    item.mPlaybackMode = kPlaybackNormal;
    item.mLogoIsEnabled = false;

    const bool missing = !item.mMediaFileLastModificationDate.isValid();
    if (missing || sameStoredDate(item.mMediaFileLastModificationDate, rr::date(dict, "Last Modification Date"))) {
        item.mValidationStatus = missing ? kValidationOffline : kValidationNotYetValidated;
        item.mValidationErrorReason = missing ? kReasonFileNotFound : kReasonNone;
        item.mMediaFileDurationInSeconds = rr::real(dict, "File Duration").value_or(0);
        item.mInPointInSeconds = rr::real(dict, "In Point").value_or(0);
        item.mOutPointInSeconds = rr::real(dict, "Out Point").value_or(0);
        // In this form 0 means "not set" for both points. An out point of 60 in a file of 60
        // seconds therefore counts as set, unlike in the playout program's reader.
        item.mHasInPoint = item.mInPointInSeconds != 0;
        item.mHasOutPoint = item.mOutPointInSeconds != 0;
        item.mDurationInSeconds = rr::real(dict, "Duration").value_or(0);
        item.mThumbnail = imageWithData(rr::data(dict, "Thumbnail"));
    } else {
        // A changed file keeps its starting points and durations; only the path, name and MIDI and
        // volume settings come from the dictionary.
        item.mValidationStatus = kValidationNotYetValidated;
        item.mValidationErrorReason = kReasonNone;
        item.mThumbnail = StoredImage{};
    }
    item.mMetadata = pl::Dictionary{};
    item.takeFileFacts(context);
    item.mMIDIChannel = rr::integer(dict, "MIDI Channel").value_or(0);
    item.mMIDINote = rr::integer(dict, "MIDI Note").value_or(0);
    if (auto volume = rr::real(dict, "Volume")) item.mAudioVolume = *volume;
    item.mFramesPerSecond = 25.0;
    item.dropDurationWhenUnplayable();
    return item;
}

// ---------------------------------------------------------------- Sava1 clips

PlaylistItem PlaylistItem::initWithSava1Dictionary(const pl::Dictionary* dict, const PlaylistReadingContext& context) {
    // This form keeps playback, logo and volume in a nested "clipInfoAttributes" dictionary, and
    // the rest in "clipInfo" keys at the top level.
    PlaylistItem item{Zero{}};
    item.mUniqueID = rr::newUniqueID();
    item.mDisplayName = rr::text(dict, "clipInfoDisplayName").value_or(QStringLiteral(""));
    item.mActions = pl::Array{};
    item.takeMediaFile(rr::text(dict, "clipInfoAbsolutePathToMediaItem").value_or(QString()));

    const pl::Dictionary* attributes = rr::dictionary(dict, "clipInfoAttributes");
    const QString end = rr::text(attributes, "Clip End Behaviour").value_or(QString());
    // The words must match exactly, including case. An absent or unknown word matches no branch
    // and leaves the mode the item started with.
    if (end == QLatin1String("Normal"))
        item.mPlaybackMode = kPlaybackNormal;
    else if (end == QLatin1String("Stop At End"))
        item.mPlaybackMode = kPlaybackStop;
    else if (end == QLatin1String("Hold Last Frame"))
        item.mPlaybackMode = kPlaybackHoldLastFrame;
    else if (end == QLatin1String("Loop"))
        item.mPlaybackMode = kPlaybackLoop;
    else if (end == QLatin1String("Chain"))
        item.mPlaybackMode = kPlaybackChain;
    // The absence of the key has a meaning of its own here, so the optional is kept instead of
    // falling back to an empty string. Absent turns the logo on without naming a file, "None"
    // turns it off, and other text turns it on and becomes the file name.
    const std::optional<QString> logo = rr::text(attributes, "Overlay Logo");
    if (!logo) {
        item.mLogoIsEnabled = true;  // the default logo
    } else if (*logo == QLatin1String("None")) {
        item.mLogoIsEnabled = false;
    } else {
        item.mLogoIsEnabled = true;
        item.mLogoFilename = *logo;
    }
    // Full volume is set explicitly when the key is absent; the other two readers leave the
    // starting value alone.
    item.mAudioVolume = rr::real(attributes, "Audio Volume").value_or(1.0);

    const bool missing = !item.mMediaFileLastModificationDate.isValid();
    if (missing ||
        sameStoredDate(item.mMediaFileLastModificationDate, rr::date(dict, "clipInfoLastModificationDate"))) {
        // An unchanged file is accepted as valid straight away, where the other two dictionary
        // readers still mark it as not yet validated.
        item.mValidationStatus = missing ? kValidationOffline : kValidationValid;
        item.mValidationErrorReason = missing ? kReasonFileNotFound : kReasonNone;
        item.mMediaFileDurationInSeconds = rr::real(dict, "clipInfoMediaFileDurationInSeconds").value_or(0);
        item.mInPointInSeconds = rr::real(dict, "clipInfoInPointInSeconds").value_or(0);
        item.mOutPointInSeconds = rr::real(dict, "clipInfoOutPointInSeconds").value_or(0);
        item.mHasInPoint = item.mInPointInSeconds != 0;
        // As with Brel1 clips, 0 stands for no point, and the out point is not compared with the
        // file duration.
        item.mHasOutPoint = item.mOutPointInSeconds != 0;
        item.mDurationInSeconds = rr::real(dict, "clipInfoDurationInSeconds").value_or(0);
        if (const pl::Array* languages = rr::array(dict, "clipInfoLanguages")) item.mAvailableAudioLanguages = *languages;
        item.mThumbnail = imageWithData(rr::data(dict, "clipInfoThumbnail"));
        const pl::Dictionary* metadata = rr::dictionary(dict, "clipInfoMetadata");
        item.mMetadata = metadata != nullptr ? *metadata : pl::Dictionary{};
    } else {
        // A changed file loses the stored verdict as well as the stored facts, so it has to be
        // validated again.
        item.mValidationStatus = kValidationNotYetValidated;
        item.mValidationErrorReason = kReasonNone;
        item.mThumbnail = StoredImage{};
        item.mMetadata = pl::Dictionary{};
    }
    item.takeFileFacts(context);
    item.mDisplayRect = displayRectangle(dict, "clipInfoDisplayVideoOriginX", "clipInfoDisplayVideoOriginY",
                                         "clipInfoDisplayVideoSizeWidth", "clipInfoDisplayVideoSizeHeight");
    item.mFramesPerSecond = 25.0;
    // Needs the status and duration from the branches above, so nothing that sets them may follow.
    item.dropDurationWhenUnplayable();
    return item;
}

}  // namespace tools
