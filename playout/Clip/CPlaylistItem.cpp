// A playlist clip: its file and description, in and out points, logo, languages, metadata, its
// elementary media and the path prefix rules. Its stored form is in CPlaylistItemDictionary.cpp,
// its timed actions' table in CPlaylistItemActions.cpp.
#include "CPlaylistItem.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include "CTimeCodeFormatter.h"
#include "ClipStoredValues.h"
#include "PathPrefix.h"
#include "PlayoutCallbacks.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FinderLabel.h"
#include "platform/plist/QtValue.h"

namespace playout {

namespace plist = platform::plist;

// ---- creation ----

CPlaylistItem::CPlaylistItem(std::shared_ptr<const ClipServices> services) : _services(std::move(services)) {
    // Both `services` and its `defaults` member must be set: they are used here without a check.
    // The values are copied into the clip, so a later change of these preferences leaves existing
    // clips as they are.
    const platform::defaults::Defaults& prefs = defaults();
    _playbackMode.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultClipEndBehaviour))));
    _shouldOverlayLogo.store(prefs.boolean(QString::fromLatin1(clipprefs::kDefaultShouldOverlayLogo)));
    _horizontalPosition.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultHorizontalClipPosition))));
    _verticalPosition.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultVerticalClipPosition))));
    _horizontalSize.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultHorizontalClipSize))));
    _verticalSize.store(clampedInt(prefs.integer(QString::fromLatin1(clipprefs::kDefaultVerticalClipSize))));
    // The fallback counter starts at 0 and fetch_add returns the value before the addition, so the
    // first clip gets 1, the next 2. It lives in the shared services, which keeps the numbers
    // distinct among clips that use the same services.
    _uniqueIndex = _services->newItemUniqueIndex ? _services->newItemUniqueIndex()
                                                 : _services->fallbackUniqueIndex.fetch_add(1) + 1;
}

CPlaylistItem::~CPlaylistItem() = default;

CPlaylistItemPtr CPlaylistItem::create(std::shared_ptr<const ClipServices> services) {
    // The clip derives from enable_shared_from_this, which works only on an object already owned
    // by a shared pointer, so clips are made here rather than on the stack.
    return std::make_shared<CPlaylistItem>(std::move(services));
}

platform::defaults::Defaults& CPlaylistItem::defaults() const {
    return *_services->defaults;
}

void CPlaylistItem::diagnostic(const QString& line) const {
    if (_services->diagnostic) {
        // The line is an argument and not the format, so a percent sign in a file name prints as
        // it is.
        _services->diagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

// ---- copy ----

CPlaylistItemPtr CPlaylistItem::copy() const {
    // The copy starts as a new clip, is given its file and has it checked, and only then receives
    // the points and settings. The order matters: the check runs without keeping in and out
    // points, so points set before it could be lost.
    CPlaylistItemPtr c = create(_services);
    {
        // The guard must end with this block. path() and overlayLogoPath() below take the same
        // lock, and a std::mutex locked twice by one thread deadlocks. The copy's own lock is not
        // needed for `c->_document`, since nobody else has the copy yet.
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
    // Assigned after the check, as are the languages below, so this clip's values replace whatever
    // the check put there.
    c->_metadata = _metadata;
    c->_audioLanguages = _audioLanguages;
    c->_languagesString = _languagesString;
    return c;
}

// ---- document ----

PlayoutDocument* CPlaylistItem::document() const {
    // The shared pointer is a temporary that ends with this statement, so the result does not keep
    // the document alive; it is null once the document is gone. A caller that needs it to stay
    // holds clipDocument() instead.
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
    // The prefix is joined at each call and never stored, so a change of the "Path Prefix"
    // preference moves the clip's full path at once. storedPath() has released the lock before the
    // preference is read.
    return addPrefixToFilePath(storedPath());
}

QString CPlaylistItem::storedPath() const {
    std::lock_guard lock(_fieldsLock);
    return _path;
}

void CPlaylistItem::setStoredPath(const QString& storedPath) {
    // Stored as given: the caller must already have taken the prefix off, or path() would add it a
    // second time.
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
    // The cached TIFF belongs to the previous image. Without this, thumbnailTIFF() would go on
    // returning the old picture.
    _thumbnailData.clear();
}

QByteArray CPlaylistItem::thumbnailTIFF() const {
    if (_thumbnail.isNull()) return QByteArray();
    // The image is encoded at the first request and the bytes are kept, so later calls cost
    // nothing until setThumbnail() empties them.
    if (_thumbnailData.isEmpty()) {
        QBuffer buffer(&_thumbnailData);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        if (!writer.write(_thumbnail)) {
            diagnostic(QStringLiteral("The clip's thumbnail could not be stored: %1").arg(writer.errorString()));
            // A failed write may leave part of a file in the buffer. Emptying it keeps those bytes
            // from passing as a finished TIFF, and makes the next call try again.
            _thumbnailData.clear();
        }
    }
    return _thumbnailData;
}

void CPlaylistItem::setIsOffline(bool offline) {
    _isOffline.store(offline, std::memory_order_release);
    // Coming back online does not restore the date; it stays invalid until
    // setLastFileModificationDate() is called again.
    if (offline) _lastFileModificationDate = QDateTime();
}

// ---- points ----

double CPlaylistItem::inPoint() const {
    if (!isValid() || isOffline()) return 0.0;
    return _inPoint.load(std::memory_order_acquire);
}

void CPlaylistItem::setOutPoint(double seconds) {
    // Zero, a negative value and NaN all fail this test and leave the previous out point standing,
    // without telling the caller.
    if (seconds > 0) _outPoint.store(seconds, std::memory_order_release);
}

void CPlaylistItem::updateDuration() {
    // Reads the stored in point directly because inPoint() answers 0 for an invalid or offline
    // clip, which would lengthen the result. With in 10 and out 25 the duration is 15; with in 10
    // and out 10 nothing would play, so the whole file's duration is used.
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
    // The rate is asked for at each call, so the text follows the controller's current rate. The
    // same seconds can therefore read differently after a change of rate.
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
    // Only the part below the logos folder is kept, and overlayLogoPath() joins it again. With the
    // folder "/Logos", "/Logos/news/a.png" is stored as "news/a.png".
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
    // Read once into a local, so that the name tested and the name used are the same even if the
    // main thread sets another logo while an engine thread is here.
    const QString own = overlayLogoFilename();
    if (!own.isEmpty()) return addPrefixToLogoFilePath(own);
    const QString fallback = defaults().string(QString::fromLatin1(clipprefs::kDefaultLogoOverlayFileName));
    if (!fallback.isEmpty()) return addPrefixToLogoFilePath(fallback);
    return QString();
}

// ---- MIDI ----

QString CPlaylistItem::MIDIInfoString() const {
    // Channel 1 with note 60 gives "Ch 1 - N 60".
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
        // Entries that are not dictionaries, or that have no matching number, are passed over, so
        // a malformed entry does not hide the ones after it.
        if (!language) continue;
        const plist::Value* number = language->find("LanguageNumber");
        if (!number || number->toInteger() != languageCode) continue;
        const plist::Value* abbreviation = language->find("LanguageAbbreviation");
        // The first entry with the right number settles the answer: if it lacks an abbreviation
        // the result is empty, and later entries are not tried.
        return abbreviation ? plist::toQString(abbreviation->toString().value_or(std::string())) : QString();
    }
    return QString();
}

void CPlaylistItem::buildLanguagesString() {
    QStringList parts;
    for (int32_t code : _audioLanguages) {
        const QString abbreviation = getLanguageAbbreviation(code);
        // A code without an abbreviation is left out, so no doubled or trailing dash appears:
        // codes giving "EN", nothing and "FR" make "EN-FR". The order of the codes is kept and a
        // repeated code is repeated.
        if (!abbreviation.isEmpty()) parts.append(abbreviation);
    }
    setLanguagesString(parts.join(QLatin1Char('-')));
}

bool CPlaylistItem::hasAudioLanguage(int16_t languageCode) const {
    for (int32_t code : _audioLanguages) {
        // The 16-bit argument is widened to 32 bits, not the stored code narrowed, so a stored
        // 65536 does not match 0.
        if (code == languageCode) return true;
    }
    return false;
}

// ---- metadata ----

QString CPlaylistItem::metadataAsString() const {
    QStringList entries;
    for (std::size_t i = 0; i < _metadata.size(); ++i) {
        const QString value = plist::toQString(_metadata.valueAt(i).toString().value_or(std::string()));
        // Both values go in one arg() call, which replaces the markers in a single pass; with
        // chained calls, a "%2" inside a key would be taken for a marker. A value without a string
        // form leaves "key=".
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
    // Built from pointer and size, which copies the bytes. Copying the QByteArray itself would
    // only share them with the clip's own array.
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
    // Spelled out as an optional because replaceLocked() deduces one type from both the field and
    // the value.
    replaceLocked(_elementaryVideoSampleDescription, std::optional<QByteArray>());
    replaceLocked(_elementaryAudioFilePaths, QStringList());
    replaceLocked(_elementaryAudioSampleDescriptions, std::vector<QByteArray>());
}

void CPlaylistItem::setElementaryVideo(const QString& path, const QByteArray& sampleDescription) {
    replaceLocked(_elementaryVideoFilePath, QString(path));
    replaceLocked(_elementaryVideoSampleDescription, std::optional<QByteArray>(QByteArray(sampleDescription)));
}

void CPlaylistItem::appendElementaryAudio(const QString& path, const QByteArray& sampleDescription) {
    // The list is copied under the lock, extended outside it and then swapped in, so readers wait
    // only for a copy or a swap. An append made by another thread between the copy and the swap
    // would be lost, so only one thread may write these lists.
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
    // Each call adds one path and one description, which keeps a track's two entries at the same
    // index in both lists.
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
    // Missing parts are empty strings, and the MIDI part carries its own line break. A clip with
    // only an in point therefore shows its name, "In: ..." and the languages on three lines, with
    // no blank line for MIDI.
    return QStringLiteral("%1\n%2%3%4\n%5").arg(name, midi, in, out, _languagesString);
}

int32_t CPlaylistItem::finderLabel() const {
    const QString full = path();
    if (full.isEmpty()) return 0;
    return platform::files::finderLabel(QFile::encodeName(full).toStdString());
}

int CPlaylistItem::compareStartTimeCodes(const CPlaylistItem& other) const {
    // Compared rather than subtracted: the difference between 10.2 and 10.7 would become 0 as an
    // int and make the two clips look equal.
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
    // Removing and adding undo each other only for paths under the prefix. With "/Media",
    // "/Media/a.mov" becomes "a.mov" and comes back whole, while "/Other/a.mov" is returned
    // unchanged and would gain the prefix when added again.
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
    // suffix() takes what follows the last dot, so "logo.v2.png" passes. The comparison is
    // case-sensitive, so "logo.PNG" does not.
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("png") || suffix == QLatin1String("tga") || suffix == QLatin1String("psd");
}

// The null test comes first, so a null pointer answers false and is not dereferenced. The string
// is passed on by reference and may be changed, so callers should go on with *path, not an earlier
// copy.
bool CPlaylistItem::checkIfLogoFileExistsAt(QString* path) { return path != nullptr && logoFileExistsAt(*path); }

}  // namespace playout
