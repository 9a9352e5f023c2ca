// A clip's stored form: the dictionary a playlist file keeps for it, written and read back.
#include <QDateTime>
#include <QImage>

#include "CPlaylistItem.h"
#include "ClipStoredValues.h"
#include "platform/plist/QtValue.h"

namespace playout {

namespace plist = platform::plist;

// ---- clip dictionary ----

void CPlaylistItem::saveSettingsToDict(plist::Dictionary& dict) const {
    using namespace clipkeys;
    // This is the path without the configured prefix; loadSettingsFromDict puts the prefix back
    // before it calls setPath. Empty strings are not written, here and for the logo and name
    // below, so on loading the missing key leaves the clip's field untouched.
    const QString stored = storedPath();
    if (!stored.isEmpty()) dict.set(kFilePath, plist::toUtf8(stored));
    const QString logo = overlayLogoFilename();
    if (!logo.isEmpty()) dict.set(kOverlayLogoPath, plist::toUtf8(logo));
    const QString name = filename();
    if (!name.isEmpty()) dict.set(kFileName, plist::toUtf8(name));
    // The date is kept in whole seconds. setPath cuts the file's own date to seconds as well
    // before comparing, so a fraction lost here does not make an unchanged file look changed.
    if (_lastFileModificationDate.isValid()) {
        dict.set(kLastModificationDate, plist::Date{_lastFileModificationDate.toSecsSinceEpoch()});
    }
    dict.set(kShouldOverlayLogo, shouldOverlayLogo());
    // The stored in point, also while the clip is offline: the file coming back plays from it.
    dict.set(kInPoint, _inPoint.load(std::memory_order_acquire));
    dict.set(kOutPoint, outPoint());
    dict.set(kDuration, _duration);
    dict.set(kFileDuration, _fileDuration);
    dict.set(kVideoStandard, static_cast<std::int64_t>(_videoStandard));
    dict.set(kAudioSampleRate, static_cast<std::int64_t>(_audioSampleRate));
    dict.set(kStartTimecode, _startTimeCode);
    dict.set(kMIDIChannel, _MIDIChannel);
    dict.set(kMIDINote, _MIDINote);
    dict.set(kVolume, volume());
    dict.set(kPlaybackMode, playbackMode());
    dict.set(kCuttable, _isCuttable);
    dict.set(kReverseFieldOrder, reverseFieldOrder());
    dict.set(kHorizontalPosition, horizontalPosition());
    dict.set(kVerticalPosition, verticalPosition());
    dict.set(kHorizontalSize, horizontalSize());
    dict.set(kVerticalSize, verticalSize());
    dict.set(kActions, _actions);
    dict.set(kMetadata, _metadata);
    // The language codes go out as a plain array of integers in their present order; loading
    // rebuilds the list from it.
    plist::Array languages;
    languages.reserve(_audioLanguages.size());
    for (int32_t code : _audioLanguages) languages.emplace_back(code);
    dict.set(kLanguages, std::move(languages));
    if (hasThumbnail()) {
        const QByteArray tiff = thumbnailTIFF();
        // An image that yields no TIFF bytes is left out, since an empty entry could not be
        // decoded on loading.
        if (!tiff.isEmpty()) {
            dict.set(kThumbnail, plist::Data(reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                             reinterpret_cast<const std::uint8_t*>(tiff.constData()) + tiff.size()));
        }
    }
}

// A key that is missing leaves the clip's present value alone, so a partial dictionary can be
// applied over existing settings. The order matters: the modification date, in and out points,
// file duration and thumbnail must be in place before the file path is handled, because setPath
// reads them.
void CPlaylistItem::loadSettingsFromDict(const plist::Dictionary& dict) {
    using namespace clipkeys;
    if (const plist::Value* v = dict.find(kFileName)) setFilename(stringOf(*v));
    // The stored logo path is already relative to the logos folder: it is kept as it is.
    if (const plist::Value* v = dict.find(kOverlayLogoPath)) setOverlayLogoFilename(stringOf(*v));
    if (const plist::Value* v = dict.find(kShouldOverlayLogo)) setShouldOverlayLogo(v->toBoolean());
    if (const plist::Value* v = dict.find(kLastModificationDate)) {
        if (const plist::Date* d = v->ifDate()) {
            setLastFileModificationDate(QDateTime::fromSecsSinceEpoch(d->secondsSince1970, Qt::UTC));
        }
    }
    // The points are stored as they come, without a range check here. When setPath finds the file
    // unchanged, it checks them against the file duration: with a duration of 10, an in point of
    // 12 becomes 0, and an out point of 0 or 12 becomes 10.
    if (const plist::Value* v = dict.find(kInPoint)) _inPoint.store(v->toReal(), std::memory_order_release);
    if (const plist::Value* v = dict.find(kOutPoint)) _outPoint.store(v->toReal(), std::memory_order_release);
    if (const plist::Value* v = dict.find(kFileDuration)) _fileDuration = v->toReal();
    // A saved duration is taken as it is. Without one it is worked out by updateDuration, which is
    // why this step follows the points and the file duration.
    if (const plist::Value* v = dict.find(kDuration)) {
        _duration = v->toReal();
    } else {
        updateDuration();
    }
    if (const plist::Value* v = dict.find(kVideoStandard)) _videoStandard = clampedUnsigned(v->toInteger());
    if (const plist::Value* v = dict.find(kAudioSampleRate)) _audioSampleRate = clampedUnsigned(v->toInteger());
    if (const plist::Value* v = dict.find(kStartTimecode)) _startTimeCode = v->toReal();
    if (const plist::Value* v = dict.find(kMIDIChannel)) _MIDIChannel = truncatedInt(v->toReal());
    if (const plist::Value* v = dict.find(kMIDINote)) _MIDINote = truncatedInt(v->toReal());
    if (const plist::Value* v = dict.find(kThumbnail)) {
        if (const plist::Data* data = v->ifData()) {
            QImage image;
            // This constructor copies the bytes, so the clip's thumbnail data does not depend on
            // the dictionary staying alive.
            const QByteArray bytes(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
            // Image and bytes are replaced together and only when the data decodes; otherwise the
            // clip keeps the thumbnail it had.
            if (image.loadFromData(bytes)) {
                _thumbnail = image;
                _thumbnailData = bytes;
            }
        }
    }
    if (const plist::Value* v = dict.find(kFilePath)) {
        const QString stored = stringOf(*v);
        // setPath expects a full path and strips the prefix again itself. It accepts a file
        // without opening it when the file's date equals the date loaded above and a thumbnail is
        // present, so moving this step up would defeat that shortcut. An empty path skips the
        // check and leaves the clip's validity as it was.
        if (!stored.isEmpty()) setPath(addPrefixToFilePath(stored));
    }
    if (const plist::Value* v = dict.find(kVolume)) setVolume(v->toReal());
    if (const plist::Value* v = dict.find(kPlaybackMode)) setPlaybackMode(clampedInt(v->toInteger()));
    if (const plist::Value* v = dict.find(kCuttable)) _isCuttable = v->toBoolean();
    if (const plist::Value* v = dict.find(kReverseFieldOrder)) setReverseFieldOrder(v->toBoolean());
    if (const plist::Value* v = dict.find(kHorizontalPosition)) setHorizontalPosition(clampedInt(v->toInteger()));
    if (const plist::Value* v = dict.find(kVerticalPosition)) setVerticalPosition(clampedInt(v->toInteger()));
    if (const plist::Value* v = dict.find(kHorizontalSize)) setHorizontalSize(clampedInt(v->toInteger()));
    if (const plist::Value* v = dict.find(kVerticalSize)) setVerticalSize(clampedInt(v->toInteger()));
    if (const plist::Value* v = dict.find(kActions)) {
        // The array replaces the present actions as a whole, and its entries are not checked here.
        // That is why the table methods test each row with ifDictionary before using it.
        if (const plist::Array* a = v->ifArray()) _actions = *a;
    }
    if (const plist::Value* v = dict.find(kMetadata)) {
        if (const plist::Dictionary* d = v->ifDictionary()) _metadata = *d;
    }
    if (const plist::Value* v = dict.find(kLanguages)) {
        if (const plist::Array* a = v->ifArray()) {
            // The old codes are cleared first, so loading twice does not double the list.
            _audioLanguages.clear();
            _audioLanguages.reserve(a->size());
            for (const plist::Value& code : *a) _audioLanguages.push_back(clampedInt(code.toInteger()));
        }
        // Runs after the loop so that the text is built from the new codes.
        buildLanguagesString();
    }
}

}  // namespace playout
