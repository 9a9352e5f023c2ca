/*
 * Turns one schedule line into an item and drives the playlist document behind it. The constructor
 * parses the line and settles whether it can be played; openScheduledPlaylist then binds a
 * document, which the cue, preroll and start methods need before they do anything. Documents are
 * looked up by path, so two items naming the same playlist can share one. The flags hold the
 * item's own view of its progress, while isOpen and holdsOpenDocument ask the document service
 * what is open now.
 */
#include "CScheduleItem.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QFileInfo>

namespace schedule {

CScheduleItem::CScheduleItem(const QString& line, ScheduleItemServices services) : _services(std::move(services))
{
    const ScheduleLineFields fields = parseScheduleLine(line);
    if (!fields.hasFields) return;
    _playlistPath = fields.playlistPath;
    _hasURL = true;
    _isValid = !_playlistPath.isEmpty() &&
               (_services.fileExists ? _services.fileExists(_playlistPath) : QFileInfo::exists(_playlistPath));
    // duration() reads _playlistPath and _hasURL, so both are set before this. An answer of 0, as
    // when no durations service is given, makes the item invalid too; 29.9 s is refused and 30.0 s
    // accepted.
    if (_isValid && duration() < kMinimumScheduledDuration) _isValid = false;
    _shouldLoop = fields.shouldLoop;
    _hasStartDateTime = fields.hasStartDateTime;
    _startDateTime = fields.startDateTime;
}

void CScheduleItem::diagnostic(const QString& line) const
{
    if (_services.diagnostic)
        _services.diagnostic(line);
    else
        platform::appbase::diagnosticLog(line.toStdString());
}

QString CScheduleItem::startDateString(const QString& format) const
{
    if (!_startDateTime) return {};
    std::tm parts{};
    const std::time_t t = *_startDateTime;
    // Local time, through the reentrant call, which keeps its result in parts and not in a shared
    // static buffer. strftime returns 0 when the text does not fit in 256 bytes, and the string is
    // then empty.
    localtime_r(&t, &parts);
    char text[256];
    const QByteArray fmt = format.toUtf8();
    // The format is the user's calendar format; strftime writes no more than the buffer holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = std::strftime(text, sizeof text, fmt.constData(), &parts);
#pragma GCC diagnostic pop
    return QString::fromUtf8(text, static_cast<qsizetype>(n));
}

QString CScheduleItem::startTimeString() const
{
    return startDateString(QStringLiteral("%H:%M:%S"));
}

QString CScheduleItem::playlistNameString() const
{
    if (!_hasURL) return {};
    return QFileInfo(_playlistPath).completeBaseName();
}

double CScheduleItem::duration()
{
    // 0.0 stands for not yet known, so only a nonzero answer is kept and spares later calls the
    // query. _missingClips is handed to that same query.
    if (_duration != 0.0) return _duration;
    if (!_hasURL || _services.durations == nullptr) return 0.0;
    _duration = _services.durations->playlistDuration(_playlistPath, &_missingClips);
    return _duration;
}

bool CScheduleItem::isOpen() const
{
    if (!_hasURL || _services.documents == nullptr) return false;
    return _services.documents->documentForPath(_playlistPath) != nullptr;
}

bool CScheduleItem::holdsOpenDocument() const
{
    if (!_alreadyOpened || !_playlistDocument || _services.documents == nullptr) return false;
    return _services.documents->documentForPath(_playlistPath) == _playlistDocument;
}

bool CScheduleItem::isCuedPlaylist() const
{
    return _playlistDocument && _playlistDocument->isLoadedAsNext();
}

void CScheduleItem::setShouldLoop(bool loop)
{
    _shouldLoop = loop;
    // Without a document the flag is only remembered; openScheduledPlaylist applies it.
    if (_playlistDocument) _playlistDocument->setLoop(loop);
}

void CScheduleItem::setAlreadyStarted(bool started)
{
    _alreadyStarted = started;
    if (started && _playlistDocument) _playlistDocument->setIsUsedByTheScheduler(true);
}

void CScheduleItem::setIsUsedByTheScheduler(bool used)
{
    if (_playlistDocument) _playlistDocument->setIsUsedByTheScheduler(used);
}

void CScheduleItem::positionDocumentWindowAtPoint(QPoint topLeft)
{
    if (_playlistDocument) _playlistDocument->positionWindowAt(topLeft);
}

// True means that a document was opened, not that it can play: with no online clip the item is
// marked to be skipped and its document closed, and the answer is still true. shouldBeSkipped
// tells the two apart.
bool CScheduleItem::openScheduledPlaylist()
{
    _alreadyCued = false;
    _playlistDocument.reset();
    ScheduleDocumentPtr document;
    if (_hasURL && _services.documents != nullptr) {
        document = _services.documents->documentForPath(_playlistPath);
        // A playlist left by an earlier line and scheduled again: its close is called off.
        if (document && document->closeHasBeenRequested()) {
            document->cancelCloseRequest();
            diagnostic(QStringLiteral("Close of playlist '") + _playlistPath + QStringLiteral("' withdrawn: it is scheduled again"));
        }
        if (!document) document = _services.documents->openDocument(_playlistPath);
    }
    if (!document) {
        _shouldBeSkipped = true;
        _alreadyOpened = false;
        return false;
    }
    _alreadyOpened = true;
    _playlistDocument = document;
    document->setIsUsedByTheScheduler(true);
    document->setLoop(_shouldLoop);
    document->clearChangeCount();
    if (document->firstOnlineClipIndex() >= 0) {
        _shouldBeSkipped = false;
        return true;
    }
    _shouldBeSkipped = true;
    _services.documents->closeDocument(document);
    return true;
}

bool CScheduleItem::cueScheduledPlaylist()
{
    if (_alreadyOpened && _playlistDocument) {
        _playlistDocument->setLockPlayback(true);
        // The engine took the playlist already (it was loaded as next before a re-read or a
        // restart of the scheduler): loading it again would air it twice.
        if (_playlistDocument->isTakenAsNext() || _playlistDocument->loadAsNextPlaylist()) {
            _alreadyCued = true;
            return true;
        }
    }
    _alreadyCued = false;
    return false;
}

bool CScheduleItem::startScheduledPlaylist()
{
    if (_alreadyOpened && _playlistDocument) {
        const int index = _playlistDocument->firstOnlineClipIndex();
        // startPlayback takes a 16-bit index, so a larger one is refused here instead of wrapping
        // in the cast; a negative index means that no clip is online.
        if (index >= 0 && index <= INT16_MAX) {
            _playlistDocument->startPlayback(static_cast<int16_t>(index), 0.0, false, true);
            _playlistDocument->setIsUsedByTheScheduler(true);
            _alreadyStarted = true;
            _playlistDocument->setLockPlayback(true);
            return true;
        }
        diagnostic(QStringLiteral("No online clip found in playlist '") + _playlistPath + u'\'');
        closeScheduledPlaylist(true);
    }
    // Reached both by an item that is not open and by one without an online clip; the scheduler
    // then passes over it.
    _shouldBeSkipped = true;
    return false;
}

bool CScheduleItem::prerollScheduledPlaylist()
{
    if (!_alreadyOpened || !_playlistDocument || _alreadyStarted) return false;
    const int index = _playlistDocument->firstOnlineClipIndex();
    if (index < 0 || index > INT16_MAX) return false;
    return _playlistDocument->prerollPlayback(static_cast<int16_t>(index));
}

void CScheduleItem::cancelPreroll()
{
    if (_playlistDocument) _playlistDocument->cancelPreroll();
}

bool CScheduleItem::startScheduledPlaylistAtPosition(double offset, bool entireClipOnly)
{
    if (!_alreadyOpened || !_playlistDocument) return false;
    _playlistDocument->setIsUsedByTheScheduler(true);
    _playlistDocument->setLockPlayback(true);
    _alreadyStarted = _playlistDocument->startPlaybackAtAbsolutePosition(offset, entireClipOnly, true);
    return _alreadyStarted;
}

void CScheduleItem::unCueScheduledPlaylist()
{
    // Only a cue made through this item is withdrawn; a document loaded as next by other means is
    // left alone.
    if (!_alreadyOpened || !_alreadyCued || !_playlistDocument) return;
    _playlistDocument->setIsUsedByTheScheduler(false);
    _playlistDocument->clearLoadedAsNextPlaylist();
    _alreadyCued = false;
}

void CScheduleItem::closeScheduledPlaylist(bool requestClose)
{
    // With nothing open on the path the flags stay as they are. Otherwise they are cleared even
    // when requestClose is false, which ends the item's own progress while the document stays
    // open, for instance for another item of the same playlist.
    if (!isOpen()) return;
    _alreadyStarted = false;
    _alreadyOpened = false;
    _alreadyCued = false;
    if (!_playlistDocument) _playlistDocument = _services.documents->documentForPath(_playlistPath);
    if (!_playlistDocument) return;
    _playlistDocument->cancelPreroll();
    _playlistDocument->setAbsoluteStartTime(_savedAbsoluteStartTime);
    if (requestClose && !_playlistDocument->closeHasBeenRequested()) _playlistDocument->requestClose();
}

void CScheduleItem::doubleClick()
{
    // _alreadyOpened is left alone, so an item the scheduler has not opened still goes through
    // openScheduledPlaylist when its time comes. Should the document be loaded as next already,
    // cueScheduledPlaylist finds that out and does not load it twice.
    _alreadyCued = false;
    _playlistDocument.reset();
    if (!_hasURL || _services.documents == nullptr) return;
    _playlistDocument = _services.documents->openDocument(_playlistPath);
    if (!_playlistDocument) return;
    _playlistDocument->setLoop(_shouldLoop);
    _playlistDocument->clearChangeCount();
}

} // namespace schedule
