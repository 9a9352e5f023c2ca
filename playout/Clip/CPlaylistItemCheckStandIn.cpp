// Temporary: the movie checks of a clip without a movie layer behind them, so that the clip model
// builds and its tests run before the checks proper exist. It knows the steps that open no movie
// (the path prefix, a missing file, an unchanged file); a file that would need opening is treated
// as one that does not open. The build uses CPlaylistItemVerification.cpp instead as soon as that
// file exists, and this one goes then.
#include "CPlaylistItem.h"

#include <QFileInfo>

#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace playout {

namespace {

bool outsidePrefix(const QString& stored, const QString& full, const QString& prefix) {
    return stored == full && !prefix.isEmpty();
}

}  // namespace

bool CPlaylistItem::setFile(const QString& fullPath, bool displayDialog) {
    (void)displayDialog;
    setIsValid(false);
    setStoredPath(removePrefixFromFilePath(fullPath));
    setLastFileModificationDate(QDateTime());
    setThumbnail(QImage());
    setStartOffset(0);
    setIsOffline(false);
    setIsResuming(false);
    setLockedCount(0);
    setFileDuration(0);
    setReverseFieldOrder(false);
    if (outsidePrefix(storedPath(), fullPath, defaults().string(QString::fromLatin1(clipprefs::kPathPrefix)))) {
        setInvalidReason(4);
        return false;
    }
    initializeClip(false, false);
    return isValid();
}

void CPlaylistItem::setPath(const QString& fullPath) {
    setStoredPath(removePrefixFromFilePath(fullPath));
    if (outsidePrefix(storedPath(), fullPath, defaults().string(QString::fromLatin1(clipprefs::kPathPrefix)))) {
        if (_services->alerts) {
            platform::alerts::Alert alert;
            alert.style = platform::alerts::AlertStyle::Informational;
            alert.title = QStringLiteral("File Location Error");
            alert.text = QStringLiteral("The file '%1' is not located within the currently set path prefix.\n"
                                        "Please either change the prefix in the preferences or move the file.")
                             .arg(QFileInfo(fullPath).fileName());
            alert.buttons = QStringList{QStringLiteral("OK")};
            _services->alerts->present(alert);
        }
        setIsValid(false);
        setInvalidReason(4);
        return;
    }
    const double oldFileDuration = fileDuration();
    if (!_lastFileModificationDate.isValid()) setLastFileModificationDate(QDateTime::currentDateTimeUtc());
    const QFileInfo info(fullPath);
    if (!info.exists()) return;
    setIsOffline(false);
    const QDateTime fileDate = QDateTime::fromSecsSinceEpoch(info.lastModified().toSecsSinceEpoch(), Qt::UTC);
    if (fileDate == _lastFileModificationDate && hasThumbnail()) {
        setIsValid(true);
        if (_inPoint.load() > fileDuration()) setInPoint(0);
        if (outPoint() == 0 || outPoint() > fileDuration()) {
            _outPoint.store(fileDuration());
            updateDuration();
        }
        if (std::shared_ptr<ClipDocument> doc = clipDocument()) doc->playlistHasBeenModified();
        return;
    }
    (void)oldFileDuration;
    setIsValid(false);
    setInvalidReason(1);
    setIsOffline(true);
}

bool CPlaylistItem::verifyClip() {
    setIsValid(false);
    if (path().isEmpty()) return false;
    if (!QFileInfo::exists(path())) {
        setIsOffline(true);
        setInvalidReason(4);
    }
    return false;
}

void CPlaylistItem::initializeClip(bool reopen, bool keepInOutPoints) {
    (void)reopen;
    (void)keepInOutPoints;
    setIsValid(true);
    if (!QFileInfo::exists(path())) {
        setIsOffline(true);
        setFileDuration(0);
        setIsValid(false);
        setInvalidReason(4);
        setInPoint(0);
        updateDuration();
        return;
    }
    setIsValid(false);
    setIsOffline(true);
    setInvalidReason(1);
}

void CPlaylistItem::updateThumbnail() {}

bool CPlaylistItem::checkLanguages() const {
    return true;
}

}  // namespace playout
