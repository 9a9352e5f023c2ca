// The XML form of an item: one "playlistItem" element, its reader and its writer.
#include "PlaylistItem.h"

#include <pugixml.hpp>

#include <array>

#include "CryptoHelper.h"
#include "ReadRules.h"
#include "Shell/ToolsDefaults.h"

namespace tools {

namespace pl = platform::plist;
namespace rr = readrules;

namespace {

// Element text is UTF-8 in pugixml's default build; a missing or empty element gives an empty
// string, not a null pointer.
QString textOf(const pugi::xml_node& node) { return QString::fromUtf8(node.text().get()); }

// A number as the platform's text reading gives it: the leading number, in single precision.
double numberOf(const char* text) {
    // The null test is needed because a std::string must not be built from a null pointer. The
    // trip through float limits precision: 29.97 comes back as about 29.9699993, and 123456.789 as
    // 123456.7890625. Compare such values with a tolerance.
    return static_cast<double>(static_cast<float>(pl::Value(std::string(text != nullptr ? text : "")).toReal()));
}
double numberOf(const pugi::xml_node& node) { return numberOf(node.text().get()); }
int32_t integerOf(const char* text) {
    // The parsed integer is wider than the field, so saturate brings it into 32 bits instead of a
    // plain cast.
    return rr::saturate(pl::Value(std::string(text != nullptr ? text : "")).toInteger());
}

// "true" in any case, or "1".
bool flagOf(const pugi::xml_node& node) {
    // The text is not trimmed here, so "TRUE" and "1" give true, while "yes" or "1.0" give false.
    const QString t = textOf(node);
    return t.toLower() == QLatin1String("true") || t == QLatin1String("1");
}

// Fixed notation keeps exponents out of the file, and QString::number ignores the user's locale,
// so the decimal mark is a point: 25 with three decimals becomes "25.000".
QString number(double value, int decimals) { return QString::number(value, 'f', decimals); }

// A name an element may carry: a letter or "_" first, then letters, digits, "-", "." or "_".
bool isElementName(const QString& name) {
    // The empty test must stay first, since at(0) needs a character to look at.
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == u'_')) return false;
    // XML reserves names that begin with "xml" in any case, so "XmlTitle" is refused too.
    if (name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)) return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_')) return false;
    // Reached only when each character passed. "Title_2" is accepted, while "Frame Rate" fails on
    // its space and "2nd" on its first character.
    return true;
}

// The element is created even for empty text. pugixml copies both name and value, so the temporary
// UTF-8 buffer need only live to the end of the statement.
void addText(pugi::xml_node& parent, const char* name, const QString& text) {
    parent.append_child(name).text().set(text.toUtf8().constData());
}

void addFlag(pugi::xml_node& parent, const char* name, bool flag) { addText(parent, name, QLatin1String(flag ? "true" : "false")); }

void addList(pugi::xml_node& parent, const char* name, const char* child, const QStringList& values) {
    // An empty list still gets its enclosing element, which the reader turns back into an empty
    // list.
    pugi::xml_node list = parent.append_child(name);
    for (const QString& v : values) addText(list, child, v);
}

QStringList childTexts(const pugi::xml_node& list, const char* child) {
    QStringList values;
    // Children with other names are passed over; an empty child is kept as an empty string.
    for (const pugi::xml_node& c : list.children(child)) values.append(textOf(c));
    return values;
}

}  // namespace

// Every element is optional, and an absent one leaves the default from step 1 or the Zero state.
// What the user chose is read first, then the file on disk is compared with the stored date, and
// only then are the facts about the file read. Moving an element across the date check changes
// whether it survives a changed file.
PlaylistItem PlaylistItem::initWithXMLElement(const pugi::xml_node& element, const PlaylistReadingContext& context) {
    PlaylistItem item{Zero{}};
    // Step 1: the defaults of this form.
    item.mFramesPerSecond = 25.0;
    // The action loop pushes through mActions, so it must hold an array before that point.
    item.mActions = pl::Array{};
    item.mAudioVolume = 1.0;

    // Step 2: the elements before the date check, in the reader's order; the first of each name.
    if (pugi::xml_node n = element.child(PWKPlaylistItemUniqueIDKey)) item.mUniqueID = textOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemMediaFilePathKey)) item.mMediaFilePath = textOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemDisplayNameKey)) item.mDisplayName = textOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemLogoFilenameKey)) item.mLogoFilename = textOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemLogoIsEnabledKey)) item.mLogoIsEnabled = flagOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemMediaFileDisplaySizeKey))
        item.mMediaFileDisplaySize = QSizeF(integerOf(n.attribute("width").value()), integerOf(n.attribute("height").value()));
    // The preference goes in first and is replaced only by a word that resizeModeForWord knows, so
    // an unknown word falls back to the preference.
    item.mResizeMode = context.integerPreference(keys::kDefaultResizeMode);
    if (pugi::xml_node n = element.child(PWKPlaylistItemResizeModeKey))
        if (auto mode = resizeModeForWord(textOf(n))) item.mResizeMode = *mode;
    if (pugi::xml_node n = element.child(PWKPlaylistItemDisplayRectKey))
        item.mDisplayRect = QRectF(numberOf(n.attribute("x").value()), numberOf(n.attribute("y").value()),
                                   numberOf(n.attribute("width").value()), numberOf(n.attribute("height").value()));
    // Same order as for the resize mode: preference first, then a recognised word.
    item.mPlaybackMode = context.integerPreference(keys::kPlaybackMode);
    if (pugi::xml_node n = element.child(PWKPlaylistItemPlaybackModeKey))
        if (auto mode = playbackModeForWord(textOf(n))) item.mPlaybackMode = *mode;
    // The presence of the element sets the flag, not its value: an in point of 0.000000 still
    // counts as set, whereas the dictionary readers take 0 for none. The writer leaves the element
    // out when the flag is off.
    if (pugi::xml_node n = element.child(PWKPlaylistItemInPointInSecondsKey)) {
        item.setInPointInSeconds(numberOf(n));
        item.setHasInPoint(true);
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemOutPointInSecondsKey)) {
        item.setOutPointInSeconds(numberOf(n));
        item.setHasOutPoint(true);
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemDurationInSecondsKey)) item.mDurationInSeconds = numberOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemAudioVolumeKey)) item.mAudioVolume = numberOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemIsStillImageKey)) item.mIsStillImage = flagOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemMIDINote)) {
        // A channel is read only together with a note; an element carrying just a channel changes
        // nothing.
        if (pugi::xml_attribute note = n.attribute("note")) {
            item.mMIDINote = integerOf(note.value());
            if (pugi::xml_attribute channel = n.attribute("channel")) item.mMIDIChannel = integerOf(channel.value());
        }
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemActionsKey)) {
        // The children's element names are not checked, only that they are elements, which skips
        // comments and stray text.
        for (const pugi::xml_node& action : n.children()) {
            if (action.type() != pugi::node_element) continue;
            const pugi::xml_attribute name = action.attribute("name");
            if (!name) continue;  // an action is known by its name
            pl::Dictionary a;
            // The keys must match those the writer looks up, or actions would lose their values
            // when saved. An absent parameter is stored as an empty string, which the writer
            // leaves out again.
            a.set("Action Name", std::string(name.value()));
            a.set("Action Time", numberOf(action.attribute("time").value()));
            a.set("Action Parameter", std::string(action.attribute("parameter").value()));
            item.mActions->push_back(pl::Value(std::move(a)));
        }
    }

    // Step 3: the date check.
    item.mMediaFileLastModificationDate = lastModificationDateOfFileAtPath(item.mMediaFilePath);
    const bool missing = !item.mMediaFileLastModificationDate.isValid();
    // Stays an invalid date when the element is absent, and is compared as such below.
    QDateTime stored;
    if (pugi::xml_node n = element.child(PWKPlaylistItemMediaFileLastModificationDateKey))
        stored = context.dateWithXMLString(textOf(n));
    // The file exists but its date differs from the stored one, so the reader stops here. Points,
    // duration, volume and actions read above are kept; codec, thumbnail, metadata and language
    // lists are not read, and the frame rate stays at 25. A missing file does not stop here,
    // because its stored facts are the only ones there are.
    if (!missing && !sameStoredDate(item.mMediaFileLastModificationDate, stored)) {
        item.mVideoCodecDescription = QString();
        item.mValidationStatus = kValidationNotYetValidated;
        item.mValidationErrorReason = kReasonNone;
        item.dropDurationWhenUnplayable();
        return item;
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemVideoCodecDescriptionKey)) item.mVideoCodecDescription = textOf(n);
    // For a missing file the stored words are ignored: an item saved as valid still comes back
    // offline.
    if (missing) {
        item.mValidationStatus = kValidationOffline;
        item.mValidationErrorReason = kReasonFileNotFound;
    } else {
        // The cautious status is set first and holds when the element is absent or its word is
        // unknown.
        item.mValidationStatus = kValidationNotYetValidated;
        if (pugi::xml_node n = element.child(PWKPlaylistItemValidationStatusKey))
            if (auto status = validationStatusForWord(textOf(n))) item.mValidationStatus = *status;
        item.mValidationErrorReason = kReasonNone;
        if (pugi::xml_node n = element.child(PWKPlaylistItemValidationErrorReasonKey))
            if (auto reason = validationErrorReasonForWord(textOf(n))) item.mValidationErrorReason = *reason;
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemThumbnailDataKey))
        item.mThumbnail = imageWithData(CryptoHelper::base64DecodeString(textOf(n)));
    if (pugi::xml_node n = element.child(PWKPlaylistItemMediaFileDurationInSecondsKey))
        item.mMediaFileDurationInSeconds = numberOf(n);
    if (pugi::xml_node n = element.child(PWKPlaylistItemFramesPerSecondKey)) item.mFramesPerSecond = numberOf(n);
    // This flag goes through the platform's own text-to-boolean reading instead of flagOf, so the
    // two need not accept the same words.
    if (pugi::xml_node n = element.child(PWKPlaylistItemDropFrameKey)) item.mDropFrame = pl::Value(std::string(n.text().get())).toBoolean();
    if (pugi::xml_node n = element.child(PWKPlaylistItemFinderLabelIndexKey)) item.mFinderLabelIndex = integerOf(n.text().get());
    // Each child's element name becomes a key and its text the value, so values that were numbers
    // before saving come back as text.
    if (pugi::xml_node n = element.child(PWKPlaylistItemMetadataKey)) {
        pl::Dictionary metadata;
        for (const pugi::xml_node& entry : n.children())
            if (entry.type() == pugi::node_element) metadata.set(entry.name(), std::string(entry.text().get()));
        item.mMetadata = std::move(metadata);
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemAvailableAudioLanguagesKey)) {
        pl::Array languages;
        // Audio languages are held as property-list values, while the caption and subtitle lists
        // below are plain string lists, hence the conversion here alone.
        for (const QString& l : childTexts(n, "language")) languages.emplace_back(l.toStdString());
        item.mAvailableAudioLanguages = std::move(languages);
    }
    if (pugi::xml_node n = element.child(PWKPlaylistItemAvailableClosedCaptionTypesKey))
        item.mAvailableClosedCaptionTypes = childTexts(n, "type");
    if (pugi::xml_node n = element.child(PWKPlaylistItemAvailableSubtitleLanguagesKey))
        item.mAvailableSubtitleLanguages = childTexts(n, "language");

    // Step 4.
    item.dropDurationWhenUnplayable();
    return item;
}

// Appends the element to the parent and returns it; the parent's document owns it. Most fields are
// written even when empty. Unset points, an incomplete MIDI assignment, a thumbnail without data
// and metadata keys that cannot name an element are left out.
pugi::xml_node PlaylistItem::XMLElement(pugi::xml_node& parent, const PlaylistReadingContext& context) const {
    pugi::xml_node e = parent.append_child("playlistItem");
    addText(e, PWKPlaylistItemUniqueIDKey, mUniqueID);
    addText(e, PWKPlaylistItemMediaFilePathKey, mMediaFilePath);
    addText(e, PWKPlaylistItemDisplayNameKey, mDisplayName);
    addText(e, PWKPlaylistItemLogoFilenameKey, mLogoFilename);
    addFlag(e, PWKPlaylistItemLogoIsEnabledKey, mLogoIsEnabled);
    addText(e, PWKPlaylistItemVideoCodecDescriptionKey, mVideoCodecDescription);
    addText(e, PWKPlaylistItemPlaybackModeKey, playbackModeWord(mPlaybackMode));
    addText(e, PWKPlaylistItemFinderLabelIndexKey, QString::number(mFinderLabelIndex));
    pugi::xml_node actions = e.append_child(PWKPlaylistItemActionsKey);
    if (mActions) {
        for (const pl::Value& v : *mActions) {
            const pl::Dictionary* a = v.ifDictionary();
            // Entries that are not dictionaries have no name or time to write and are skipped.
            if (a == nullptr) continue;
            pugi::xml_node action = actions.append_child("action");
            action.append_attribute("name") = rr::text(a, "Action Name").value_or(QString()).toUtf8().constData();
            action.append_attribute("time") = number(rr::real(a, "Action Time").value_or(0), 6).toUtf8().constData();
            const QString parameter = rr::text(a, "Action Parameter").value_or(QString());
            if (!parameter.isEmpty()) action.append_attribute("parameter") = parameter.toUtf8().constData();
        }
    }
    addText(e, PWKPlaylistItemValidationStatusKey, validationStatusWord(mValidationStatus));
    addText(e, PWKPlaylistItemValidationErrorReasonKey, validationErrorReasonWord(mValidationErrorReason));
    addText(e, PWKPlaylistItemResizeModeKey, resizeModeWord(mResizeMode));
    pugi::xml_node size = e.append_child(PWKPlaylistItemMediaFileDisplaySizeKey);
    // Written with two decimals, as in "1920.00", but read back through integerOf, so only whole
    // sizes are meant to survive.
    size.append_attribute("width") = number(mMediaFileDisplaySize.width(), 2).toUtf8().constData();
    size.append_attribute("height") = number(mMediaFileDisplaySize.height(), 2).toUtf8().constData();
    pugi::xml_node rect = e.append_child(PWKPlaylistItemDisplayRectKey);
    rect.append_attribute("x") = number(mDisplayRect.x(), 2).toUtf8().constData();
    rect.append_attribute("y") = number(mDisplayRect.y(), 2).toUtf8().constData();
    rect.append_attribute("width") = number(mDisplayRect.width(), 2).toUtf8().constData();
    rect.append_attribute("height") = number(mDisplayRect.height(), 2).toUtf8().constData();
    // The context both writes and reads this date. The two conversions must agree, or the date
    // check would treat unchanged files as changed.
    addText(e, PWKPlaylistItemMediaFileLastModificationDateKey, context.XMLStringWithDate(mMediaFileLastModificationDate));
    addText(e, PWKPlaylistItemMediaFileDurationInSecondsKey, number(mMediaFileDurationInSeconds, 6));
    // Three decimals are enough to tell the fractional rates apart: 23.976 stays "23.976" and
    // 30000/1001 becomes "29.970".
    addText(e, PWKPlaylistItemFramesPerSecondKey, number(mFramesPerSecond, 3));
    addFlag(e, PWKPlaylistItemDropFrameKey, mDropFrame);
    // Leaving the element out is how "no point set" is stored, since the reader turns its presence
    // into the flag.
    if (mHasInPoint) addText(e, PWKPlaylistItemInPointInSecondsKey, number(mInPointInSeconds, 6));
    if (mHasOutPoint) addText(e, PWKPlaylistItemOutPointInSecondsKey, number(mOutPointInSeconds, 6));
    addText(e, PWKPlaylistItemDurationInSecondsKey, number(mDurationInSeconds, 6));
    // Both numbers must be above 0: channel 1 with note 60 is written, channel 0 with note 60 is
    // not.
    if (mMIDIChannel > 0 && mMIDINote > 0) {
        pugi::xml_node midi = e.append_child(PWKPlaylistItemMIDINote);
        midi.append_attribute("channel") = QString::number(mMIDIChannel).toUtf8().constData();
        midi.append_attribute("note") = QString::number(mMIDINote).toUtf8().constData();
    }
    addText(e, PWKPlaylistItemAudioVolumeKey, number(mAudioVolume, 6));
    pugi::xml_node languages = e.append_child(PWKPlaylistItemAvailableAudioLanguagesKey);
    // A value that gives no string still produces an empty "language" element, so the number of
    // entries is kept.
    for (const pl::Value& v : mAvailableAudioLanguages)
        addText(languages, "language", pl::toQString(v.toString().value_or(std::string())));
    addList(e, PWKPlaylistItemAvailableClosedCaptionTypesKey, "type", mAvailableClosedCaptionTypes);
    addList(e, PWKPlaylistItemAvailableSubtitleLanguagesKey, "language", mAvailableSubtitleLanguages);
    addFlag(e, PWKPlaylistItemIsStillImageKey, mIsStillImage);
    // Without image data there is no element at all, and the reader then leaves the thumbnail
    // untouched.
    if (const std::optional<QByteArray> data = dataWithImage(mThumbnail))
        addText(e, PWKPlaylistItemThumbnailDataKey, CryptoHelper::base64EncodeData(*data));
    pugi::xml_node metadata = e.append_child(PWKPlaylistItemMetadataKey);
    if (mMetadata) {
        for (std::size_t i = 0; i < mMetadata->size(); ++i) {
            const QString key = pl::toQString(mMetadata->keyAt(i));
            // A key that cannot name an element has no place in this form.
            if (!isElementName(key)) continue;
            // A value with no string form is written as an empty element, so its key is kept but
            // its content is not.
            addText(metadata, mMetadata->keyAt(i).c_str(),
                    pl::toQString(mMetadata->valueAt(i).toString().value_or(std::string())));
        }
    }
    return e;
}

}  // namespace tools
