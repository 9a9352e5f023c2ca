#include "CPlaylistItem.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include "CTimeCodeFormatter.h"
#include "PathPrefix.h"
#include "PlayoutCallbacks.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FinderLabel.h"
#include "platform/plist/QtValue.h"

namespace playout {

namespace plist = platform::plist;

namespace {

QString stringOf(const plist::Value& value) {
    if (const std::string* s = value.ifString()) return plist::toQString(*s);
    return QString();
}

// A stored number as an int: truncated toward zero, and clamped so that a damaged file cannot
// make an out-of-range conversion.
int32_t truncatedInt(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t clampedInt(std::int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t clampedUnsigned(std::int64_t value) {
    if (value < 0) return 0;
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace

// ---- creation ----

CPlaylistItem::CPlaylistItem(std::shared_ptr<const ClipServices> services) : _services(std::move(services)) {
    const platform::defaults::Defaults& prefs = defaults();
    _playbackMode.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultClipEndBehaviour))));
    _shouldOverlayLogo.store(prefs.boolean(QString::fromLatin1(clipprefs::kDefaultShouldOverlayLogo)));
    _horizontalPosition.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultHorizontalClipPosition))));
    _verticalPosition.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultVerticalClipPosition))));
    _horizontalSize.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultHorizontalClipSize))));
    _verticalSize.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultVerticalClipSize))));
    _uniqueIndex = _services->newItemUniqueIndex ? _services->newItemUniqueIndex()
                                                 : _services->fallbackUniqueIndex.fetch_add(1) + 1;
}

CPlaylistItem::~CPlaylistItem() = default;

CPlaylistItemPtr CPlaylistItem::create(std::shared_ptr<const ClipServices> services) {
    return std::make_shared<CPlaylistItem>(std::move(services));
}

platform::defaults::Defaults& CPlaylistItem::defaults() const {
    return *_services->defaults;
}

void CPlaylistItem::diagnostic(const QString& line) const {
    if (_services->diagnostic) {
        _services->diagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

// ---- copy ----

CPlaylistItemPtr CPlaylistItem::copy() const {
    CPlaylistItemPtr c = create(_services);
    {
        std::lock_guard lock(_fieldsLock);
        c->_document = _document;
    }
    c->setPath(path());
    c->setOverlayLogoPath(overlayLogoPath());
    c->setShouldOverlayLogo(shouldOverlayLogo());
    c->initializeClip(false, false);
    c->setStartTimeCode(startTimeCode());
    c->setInPoint(inPoint());
    c->setOutPoint(outPoint());
    c->setReverseFieldOrder(reverseFieldOrder());
    c->setVolume(volume());
    c->setPlaybackMode(playbackMode());
    // A new clip is not in the engine's hands: a copied count would never be released.
    c->setLockedCount(0);
    c->setStartOffset(startOffset());
    c->setIsCuttable(isCuttable());
    c->setIsResuming(isResuming());
    c->setHorizontalPosition(horizontalPosition());
    c->setVerticalPosition(verticalPosition());
    c->setHorizontalSize(horizontalSize());
    c->setVerticalSize(verticalSize());
    // The copy's own containers: editing one clip's actions must not edit the other's.
    c->_actions = _actions;
    c->_metadata = _metadata;
    c->_audioLanguages = _audioLanguages;
    c->_languagesString = _languagesString;
    return c;
}

// ---- document ----

PlayoutDocument* CPlaylistItem::document() const {
    return clipDocument().get();
}

std::shared_ptr<ClipDocument> CPlaylistItem::clipDocument() const {
    std::lock_guard lock(_fieldsLock);
    return _document.lock();
}

void CPlaylistItem::setDocument(std::weak_ptr<ClipDocument> document) {
    replaceLocked(_document, std::move(document));
}

// ---- file and description ----

QString CPlaylistItem::path() const {
    return addPrefixToFilePath(storedPath());
}

QString CPlaylistItem::storedPath() const {
    std::lock_guard lock(_fieldsLock);
    return _path;
}

void CPlaylistItem::setStoredPath(const QString& storedPath) {
    replaceLocked(_path, QString(storedPath));
}

QString CPlaylistItem::filename() const {
    std::lock_guard lock(_fieldsLock);
    return _filename;
}

void CPlaylistItem::setFilename(const QString& filename) {
    replaceLocked(_filename, QString(filename));
}

void CPlaylistItem::setLastFileModificationDate(const QDateTime& date) {
    // Whole seconds, as a playlist file keeps them, so that a loaded date compares equal to the
    // file's.
    _lastFileModificationDate = date.isValid() ? QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC)
                                               : QDateTime();
}

QImage CPlaylistItem::thumbnail() const {
    return _thumbnail;
}

bool CPlaylistItem::hasThumbnail() const {
    return !_thumbnail.isNull();
}

void CPlaylistItem::setThumbnail(const QImage& thumbnail) {
    _thumbnail = thumbnail;
    _thumbnailData.clear();
}

QByteArray CPlaylistItem::thumbnailTIFF() const {
    if (_thumbnail.isNull()) return QByteArray();
    if (_thumbnailData.isEmpty()) {
        QBuffer buffer(&_thumbnailData);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        if (!writer.write(_thumbnail)) {
            diagnostic(QStringLiteral("The clip's thumbnail could not be stored: %1").arg(writer.errorString()));
            _thumbnailData.clear();
        }
    }
    return _thumbnailData;
}

void CPlaylistItem::setIsOffline(bool offline) {
    _isOffline.store(offline, std::memory_order_release);
    if (offline) _lastFileModificationDate = QDateTime();
}

// ---- points ----

double CPlaylistItem::inPoint() const {
    if (!isValid() || isOffline()) return 0.0;
    return _inPoint.load(std::memory_order_acquire);
}

void CPlaylistItem::setOutPoint(double seconds) {
    if (seconds > 0) _outPoint.store(seconds, std::memory_order_release);
}

void CPlaylistItem::updateDuration() {
    const double played = outPoint() - _inPoint.load(std::memory_order_acquire);
    _duration = played > 0 ? played : _fileDuration;
}

bool CPlaylistItem::hasOutPoint() const {
    // A billionth of a second of slack, so that an out point 0.03 s before the end counts however
    // the subtraction rounds.
    return fileDuration() - outPoint() >= 0.03 - 1e-9;
}

QString CPlaylistItem::inPointString() const {
    CTimeCodeFormatter formatter;
    formatter.setFramesPerSecond(_services->framesPerSecond ? _services->framesPerSecond() : 25.0);
    return formatter.stringForObjectValue(QVariant(inPoint()));
}

QString CPlaylistItem::outPointString() const {
    CTimeCodeFormatter formatter;
    formatter.setFramesPerSecond(_services->framesPerSecond ? _services->framesPerSecond() : 25.0);
    return formatter.stringForObjectValue(QVariant(outPoint()));
}

// ---- logo ----

QString CPlaylistItem::overlayLogoPath() const {
    return addPrefixToLogoFilePath(overlayLogoFilename());
}

void CPlaylistItem::setOverlayLogoPath(const QString& fullPath) {
    setOverlayLogoFilename(removePrefixFromLogoFilePath(fullPath));
}

QString CPlaylistItem::overlayLogoFilename() const {
    std::lock_guard lock(_fieldsLock);
    return _overlayLogoPath;
}

void CPlaylistItem::setOverlayLogoFilename(const QString& filename) {
    replaceLocked(_overlayLogoPath, QString(filename));
}

QString CPlaylistItem::logoPath() const {
    if (!shouldOverlayLogo()) return QString();
    const QString own = overlayLogoFilename();
    if (!own.isEmpty()) return addPrefixToLogoFilePath(own);
    const QString fallback = defaults().string(QString::fromLatin1(clipprefs::kDefaultLogoOverlayFileName));
    if (!fallback.isEmpty()) return addPrefixToLogoFilePath(fallback);
    return QString();
}

// ---- MIDI ----

QString CPlaylistItem::MIDIInfoString() const {
    return QStringLiteral("Ch %1 - N %2").arg(_MIDIChannel).arg(_MIDINote);
}

// ---- languages ----

void CPlaylistItem::setLanguagesString(const QString& languages) {
    if (languages == _languagesString) return;
    _languagesString = languages;
}

QString CPlaylistItem::getLanguageAbbreviation(int32_t languageCode) const {
    if (!_services->languageDictionaries) return QString();
    for (const plist::Value& entry : *_services->languageDictionaries) {
        const plist::Dictionary* language = entry.ifDictionary();
        if (!language) continue;
        const plist::Value* number = language->find("LanguageNumber");
        if (!number || number->toInteger() != languageCode) continue;
        const plist::Value* abbreviation = language->find("LanguageAbbreviation");
        return abbreviation ? plist::toQString(abbreviation->toString().value_or(std::string())) : QString();
    }
    return QString();
}

void CPlaylistItem::buildLanguagesString() {
    QStringList parts;
    for (int32_t code : _audioLanguages) {
        const QString abbreviation = getLanguageAbbreviation(code);
        if (!abbreviation.isEmpty()) parts.append(abbreviation);
    }
    setLanguagesString(parts.join(QLatin1Char('-')));
}

bool CPlaylistItem::hasAudioLanguage(int16_t languageCode) const {
    for (int32_t code : _audioLanguages) {
        if (code == languageCode) return true;
    }
    return false;
}

// ---- metadata ----

QString CPlaylistItem::metadataAsString() const {
    QStringList entries;
    for (std::size_t i = 0; i < _metadata.size(); ++i) {
        const QString value = plist::toQString(_metadata.valueAt(i).toString().value_or(std::string()));
        entries.append(QStringLiteral("%1=%2").arg(plist::toQString(_metadata.keyAt(i)), value));
    }
    return entries.join(QLatin1Char('\t'));
}

// ---- elementary media ----

QString CPlaylistItem::elementaryVideoFilePath() const {
    std::lock_guard lock(_fieldsLock);
    return _elementaryVideoFilePath;
}

std::optional<QByteArray> CPlaylistItem::elementaryVideoSampleDescriptionAsHandle() const {
    std::lock_guard lock(_fieldsLock);
    if (!_elementaryVideoSampleDescription) return std::nullopt;
    // A deep copy: the caller owns it.
    return QByteArray(_elementaryVideoSampleDescription->constData(), _elementaryVideoSampleDescription->size());
}

std::optional<QByteArray> CPlaylistItem::elementaryAudioSampleDescriptionAtIndexAsHandle(int index) const {
    std::lock_guard lock(_fieldsLock);
    const int count = static_cast<int>(_elementaryAudioSampleDescriptions.size());
    if (index < 1 || index >= count) return std::nullopt;
    const QByteArray& d = _elementaryAudioSampleDescriptions[static_cast<std::size_t>(index)];
    return QByteArray(d.constData(), d.size());
}

QString CPlaylistItem::elementaryAudioFilePathAtIndex(int index) const {
    std::lock_guard lock(_fieldsLock);
    if (index >= 0 && index < _elementaryAudioFilePaths.size()) return _elementaryAudioFilePaths.at(index);
    return _elementaryAudioFilePaths.isEmpty() ? QString() : _elementaryAudioFilePaths.first();
}

int CPlaylistItem::elementaryAudioTrackCount() const {
    std::lock_guard lock(_fieldsLock);
    return static_cast<int>(_elementaryAudioFilePaths.size());
}

void CPlaylistItem::clearElementaryData() {
    replaceLocked(_elementaryVideoFilePath, QString());
    replaceLocked(_elementaryVideoSampleDescription, std::optional<QByteArray>());
    replaceLocked(_elementaryAudioFilePaths, QStringList());
    replaceLocked(_elementaryAudioSampleDescriptions, std::vector<QByteArray>());
}

void CPlaylistItem::setElementaryVideo(const QString& path, const QByteArray& sampleDescription) {
    replaceLocked(_elementaryVideoFilePath, QString(path));
    replaceLocked(_elementaryVideoSampleDescription, std::optional<QByteArray>(QByteArray(sampleDescription)));
}

void CPlaylistItem::appendElementaryAudio(const QString& path, const QByteArray& sampleDescription) {
    QStringList paths = [&] {
        std::lock_guard lock(_fieldsLock);
        return _elementaryAudioFilePaths;
    }();
    paths.append(path);
    std::vector<QByteArray> descriptions = [&] {
        std::lock_guard lock(_fieldsLock);
        return _elementaryAudioSampleDescriptions;
    }();
    descriptions.push_back(sampleDescription);
    replaceLocked(_elementaryAudioFilePaths, std::move(paths));
    replaceLocked(_elementaryAudioSampleDescriptions, std::move(descriptions));
}

// ---- derived values ----

QString CPlaylistItem::toolTipString() const {
    const QString name = filename();
    if (!hasInPoint() && !hasOutPoint()) {
        return QStringLiteral("%1\n%2").arg(name, _languagesString);
    }
    const QString midi = hasMIDIInfo() ? QStringLiteral("MIDI: %1\n").arg(MIDIInfoString()) : QString();
    const QString in = hasInPoint() ? QStringLiteral("In: %1  ").arg(inPointString()) : QString();
    const QString out = hasOutPoint() ? QStringLiteral("Out: %1").arg(outPointString()) : QString();
    return QStringLiteral("%1\n%2%3%4\n%5").arg(name, midi, in, out, _languagesString);
}

int32_t CPlaylistItem::finderLabel() const {
    const QString full = path();
    if (full.isEmpty()) return 0;
    return platform::files::finderLabel(QFile::encodeName(full).toStdString());
}

int CPlaylistItem::compareStartTimeCodes(const CPlaylistItem& other) const {
    if (_startTimeCode < other._startTimeCode) return -1;
    if (_startTimeCode > other._startTimeCode) return 1;
    return 0;
}

// ---- path prefix rules ----

QString CPlaylistItem::addPrefix(const QString& folder, const QString& storedPath) {
    return paths::addPrefix(folder, storedPath);
}

QString CPlaylistItem::removePrefix(const QString& folder, const QString& fullPath) {
    return paths::removePrefix(folder, fullPath);
}

QString CPlaylistItem::addPrefixToFilePath(const QString& storedPath) const {
    return addPrefix(defaults().string(QString::fromLatin1(clipprefs::kPathPrefix)), storedPath);
}

QString CPlaylistItem::removePrefixFromFilePath(const QString& fullPath) const {
    return removePrefix(defaults().string(QString::fromLatin1(clipprefs::kPathPrefix)), fullPath);
}

QString CPlaylistItem::addPrefixToLogoFilePath(const QString& storedPath) const {
    return addPrefix(defaults().string(QString::fromLatin1(clipprefs::kLogosFolderPath)), storedPath);
}

QString CPlaylistItem::removePrefixFromLogoFilePath(const QString& fullPath) const {
    return removePrefix(defaults().string(QString::fromLatin1(clipprefs::kLogosFolderPath)), fullPath);
}

// ---- class operations ----

QString CPlaylistItem::resolveAliasPath(const QString& path) {
    return QString(path);
}

bool CPlaylistItem::checkLogoFileSuffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("png") || suffix == QLatin1String("tga") || suffix == QLatin1String("psd");
}

bool CPlaylistItem::checkIfLogoFileExistsAt(QString* path) { return path != nullptr && logoFileExistsAt(*path); }

// ---- clip dictionary ----

void CPlaylistItem::saveSettingsToDict(plist::Dictionary& dict) const {
    using namespace clipkeys;
    const QString stored = storedPath();
    if (!stored.isEmpty()) dict.set(kFilePath, plist::toUtf8(stored));
    const QString logo = overlayLogoFilename();
    if (!logo.isEmpty()) dict.set(kOverlayLogoPath, plist::toUtf8(logo));
    const QString name = filename();
    if (!name.isEmpty()) dict.set(kFileName, plist::toUtf8(name));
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
    plist::Array languages;
    languages.reserve(_audioLanguages.size());
    for (int32_t code : _audioLanguages) languages.emplace_back(code);
    dict.set(kLanguages, std::move(languages));
    if (hasThumbnail()) {
        const QByteArray tiff = thumbnailTIFF();
        if (!tiff.isEmpty()) {
            dict.set(kThumbnail, plist::Data(reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                             reinterpret_cast<const std::uint8_t*>(tiff.constData()) + tiff.size()));
        }
    }
}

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
    if (const plist::Value* v = dict.find(kInPoint)) _inPoint.store(v->toReal(), std::memory_order_release);
    if (const plist::Value* v = dict.find(kOutPoint)) _outPoint.store(v->toReal(), std::memory_order_release);
    if (const plist::Value* v = dict.find(kFileDuration)) _fileDuration = v->toReal();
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
            const QByteArray bytes(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
            if (image.loadFromData(bytes)) {
                _thumbnail = image;
                _thumbnailData = bytes;
            }
        }
    }
    if (const plist::Value* v = dict.find(kFilePath)) {
        const QString stored = stringOf(*v);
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
        if (const plist::Array* a = v->ifArray()) _actions = *a;
    }
    if (const plist::Value* v = dict.find(kMetadata)) {
        if (const plist::Dictionary* d = v->ifDictionary()) _metadata = *d;
    }
    if (const plist::Value* v = dict.find(kLanguages)) {
        if (const plist::Array* a = v->ifArray()) {
            _audioLanguages.clear();
            _audioLanguages.reserve(a->size());
            for (const plist::Value& code : *a) _audioLanguages.push_back(clampedInt(code.toInteger()));
        }
        buildLanguagesString();
    }
}

// ---- the actions sheet's table ----

int CPlaylistItem::numberOfRowsInTableView() const {
    return static_cast<int>(_actions.size());
}

QVariant CPlaylistItem::objectValueForTableColumn(const QString& identifier, int row) const {
    if (row < 0 || row >= numberOfRowsInTableView()) return QVariant();
    const plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return QVariant();
    const std::string key = plist::toUtf8(identifier);
    const plist::Value* value = action->find(key);
    if (identifier == QLatin1String(clipkeys::kActionName)) {
        const QString name = value ? stringOf(*value) : QString();
        const ClipActionsManager* manager = _services->actionsManager;
        return QVariant(manager ? manager->itemIndexOfActionName(name) : -1);
    }
    return value ? plist::toQVariant(*value) : QVariant();
}

void CPlaylistItem::setObjectValueForTableColumn(const QVariant& value, const QString& identifier, int row) {
    if (row < 0 || row >= numberOfRowsInTableView()) return;
    plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return;
    if (identifier == QLatin1String(clipkeys::kActionName)) {
        const ClipActionsManager* manager = _services->actionsManager;
        const QString name = manager ? manager->actionNameAtIndex(value.toInt()) : QString();
        action->set(clipkeys::kActionName, plist::toUtf8(name));
        return;
    }
    try {
        action->set(plist::toUtf8(identifier), plist::fromQVariant(value));
    } catch (const plist::Error&) {
        // A value a property list cannot hold is not stored.
    }
}

void CPlaylistItem::tableViewSelectionDidChange(int selectedRow) {
    if (std::shared_ptr<ClipDocument> doc = clipDocument()) doc->enableDisableActionsButton(selectedRow >= 0);
}

void CPlaylistItem::addItemInActionsTableview() {
    const ClipActionsManager* manager = _services->actionsManager;
    const QString name = manager && manager->numberOfActions() > 0 ? manager->actionNameAtIndex(0) : QString();
    std::shared_ptr<ClipDocument> doc = clipDocument();
    plist::Dictionary action;
    action.set(clipkeys::kActionName, plist::toUtf8(name));
    action.set(clipkeys::kActionTime, doc ? doc->valueOfCurrentPositionActionField() : 0.0);
    action.set(clipkeys::kActionParameter, std::string());
    _actions.emplace_back(std::move(action));
    if (doc) doc->reloadActionTableView();
}

void CPlaylistItem::changeTimeActionsInActionsTableview(int row) {
    if (row < 0 || row >= numberOfRowsInTableView()) return;
    plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return;
    std::shared_ptr<ClipDocument> doc = clipDocument();
    action->set(clipkeys::kActionTime, doc ? doc->valueOfCurrentPositionActionField() : 0.0);
}

double CPlaylistItem::getActionTime(int row) const {
    if (row < 0 || row >= numberOfRowsInTableView()) return 0.0;
    const plist::Dictionary* action = _actions[static_cast<std::size_t>(row)].ifDictionary();
    if (!action) return 0.0;
    const plist::Value* time = action->find(clipkeys::kActionTime);
    return time ? time->toReal() : 0.0;
}

void CPlaylistItem::sortActionItem() {
    const std::size_t count = _actions.size();
    if (count == 0) return;
    // A bubble sort: only a strictly earlier action moves forward, so equal times keep their order.
    for (std::size_t pass = 0; pass < count; ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            if (getActionTime(static_cast<int>(i) + 1) < getActionTime(static_cast<int>(i))) {
                std::swap(_actions[i], _actions[i + 1]);
                moved = true;
            }
        }
        if (!moved) break;
    }
}

plist::Array CPlaylistItem::duplicateActions() const {
    plist::Array copies;
    copies.reserve(_actions.size());
    for (const plist::Value& entry : _actions) {
        plist::Dictionary copy;
        if (const plist::Dictionary* action = entry.ifDictionary()) {
            for (const char* key : {clipkeys::kActionName, clipkeys::kActionTime, clipkeys::kActionParameter}) {
                if (const plist::Value* v = action->find(key)) copy.set(key, *v);
            }
        }
        copies.emplace_back(std::move(copy));
    }
    return copies;
}

}  // namespace playout
