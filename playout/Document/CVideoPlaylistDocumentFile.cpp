// The playlist document's files: the playlist file it is read from and saved to, the text list
// it may be imported from, and the text list it exports.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CTimeFormatter.h"
#include "CVideoPlaylistDocument.h"
#include "MacRoman.h"
#include "MovieExporter.h"
#include "NSStringAdditions.h"
#include "PlaylistMovieExport.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace playout {

namespace pl = platform::plist;

namespace {

// Moves a playlist between bytes on disk and the document's settings and clip array, in both
// directions. A playlist file is parsed to a dictionary first, then its settings are applied and
// its clips appended, and the document ends up clean; an imported text list adds one clip per path
// and leaves it edited. Saving gathers the settings into a dictionary and hands it over with the
// clip array. Problems found while loading are queued as reports and told once the load is over.
// The two exports read the same clip array and change nothing in it.
const QString kImportUTF8ASCII = QStringLiteral("ImportUTF8ASCII");

// The longest file-system path the text export writes to, terminator included.
constexpr qsizetype kExportPathBufferSize = 1024;

const pl::Value* valueOf(const pl::Dictionary& dict, const char* key) { return dict.find(key); }

// One line of a text list as text: UTF-8 when asked for and valid, else Mac Roman.
QString decodeLine(const QByteArray& line, bool utf8) {
    if (utf8) {
        QString text;
        // Stateless makes a sequence cut off at the end of the line count as an error instead of
        // being kept for a next call. The error can be asked for only after the conversion.
        // Example: the bytes of "Caf" followed by 0x8E are not valid UTF-8, so the line falls
        // through to Mac Roman, where 0x8E is "é".
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(line);
        if (!decoder.hasError()) return text;
    }
    return fromMacRoman(line);
}

}  // namespace

// ---------------------------------------------------------------- the playlist file

bool CVideoPlaylistDocument::readFromData(const QByteArray& data, QString* error) {
    if (_importsTextList && fileType() != kPlaylistDocumentType) return loadASCIIPlaylistData(data);
    // Parsed before anything is touched: when the bytes are no playlist, the document keeps its
    // present clips and settings.
    const std::optional<pl::Dictionary> root = parsePlaylistFile(data, error);
    if (!root) return false;
    // Read again (a revert): the file's clips replace the document's instead of following them.
    if (!mPlaylistArray.empty()) setPlaylistArray({});
    loadPlaylist(*root);
    return true;
}

std::optional<QByteArray> CVideoPlaylistDocument::dataForSaving(QString* error) const {
    return dataRepresentationOfType(kPlaylistDocumentType, error);
}

// The type is ignored: whatever is asked for, the result is a playlist file.
std::optional<QByteArray> CVideoPlaylistDocument::dataRepresentationOfType(const QString&, QString* error) const {
    pl::Dictionary settings;
    saveSettingsToDict(settings);
    return playlistFileData(settings, mPlaylistArray, error);
}

void CVideoPlaylistDocument::saveSettingsToDict(pl::Dictionary& dict) const {
    PlaylistSettings settings;
    settings.absoluteStartTime = _absoluteStartTime;
    settings.loop = mLoop;
    settings.chain = mChain;
    settings.cue = mCue;
    settings.timeCodeStart = mTimeCodeStart;
    settings.showThumbnails = mShowThumbnails;
    settings.leftCounterMode = mLeftCounterMode;
    settings.rightCounterMode = mRightCounterMode;
    // The live window's frame; the stored one while the window is not shown.
    const QRectF window = _view != nullptr && !_view->windowFrame().isEmpty() ? _view->windowFrame() : mFrame;
    // With neither a view nor a stored frame, windowFrame keeps its default. frameForFile() is the
    // counterpart of frameFromFile() in loadSettingsFromDict(); both are given the main screen's
    // area, so a change to one needs the same change in the other.
    if (_view != nullptr || !mFrame.isEmpty()) settings.windowFrame = frameForFile(window, mainScreenArea());
    settings.midiChannel = mButtonAssignedMIDIChannel;
    settings.midiNote = mButtonAssignedMIDINote;
    settings.saveToDict(dict);
}

// A key that is absent leaves the document's current value alone, so a file holding only some
// settings changes only those.
void CVideoPlaylistDocument::loadSettingsFromDict(const pl::Dictionary& dict) {
    using namespace playlistkeys;
    if (const pl::Value* v = valueOf(dict, kAbsoluteStartTime)) setAbsoluteStartTime(v->toReal());
    if (const pl::Value* v = valueOf(dict, kLoop)) setLoop(v->toBoolean());
    if (const pl::Value* v = valueOf(dict, kChain)) setChain(v->toBoolean());
    if (const pl::Value* v = valueOf(dict, kCue)) setCue(v->toBoolean());
    if (const pl::Value* v = valueOf(dict, kTimecodeStart)) mTimeCodeStart = v->toBoolean();
    if (const pl::Value* v = valueOf(dict, kShowThumbnails)) mShowThumbnails = v->toBoolean();
    if (const pl::Value* v = valueOf(dict, kLeftCounterMode)) mLeftCounterMode = static_cast<int32_t>(v->toInteger());
    if (const pl::Value* v = valueOf(dict, kRightCounterMode)) mRightCounterMode = static_cast<int32_t>(v->toInteger());
    // An absent number reads as 0, and the frame is taken only when all four numbers are above
    // zero. Example: 40, 60 and 800 with no height gives a height of 0, so mFrame stays as it was.
    auto single = [&](const char* key) {
        const pl::Value* v = valueOf(dict, key);
        return v != nullptr ? static_cast<float>(v->toReal()) : 0.0f;
    };
    const float x = single(kWindowOriginX), y = single(kWindowOriginY);
    const float width = single(kWindowSizeWidth), height = single(kWindowSizeHeight);
    if (x > 0 && y > 0 && width > 0 && height > 0) mFrame = frameFromFile(QRectF(x, y, width, height), mainScreenArea());
    // Channel and note are looked up separately, so a slot may get one and keep its old value for
    // the other. Both arrays must have at least 12 entries.
    for (int i = 0; i < 12; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (const pl::Value* v = dict.find(midiChannelKey(i))) mButtonAssignedMIDIChannel[at] = static_cast<int32_t>(v->toInteger());
        if (const pl::Value* v = dict.find(midiNoteKey(i))) mButtonAssignedMIDINote[at] = static_cast<int32_t>(v->toInteger());
    }
    // The fields assigned directly above refresh nothing by themselves, so the controls are
    // brought up to date once, after the last value is in.
    showSettings();
}

// Unlike readFromData(), this refuses other types and does not empty the array first: the file's
// clips follow those already there.
bool CVideoPlaylistDocument::loadDataRepresentation(const QByteArray& data, const QString& type, QString* error) {
    if (type != kPlaylistDocumentType) {
        if (error != nullptr) *error = QStringLiteral("The file is not a playlist.");
        return false;
    }
    const std::optional<pl::Dictionary> root = parsePlaylistFile(data, error);
    if (!root) return false;
    loadPlaylist(*root);
    return true;
}

void CVideoPlaylistDocument::loadPlaylist(const pl::Dictionary& file) {
    const pl::Dictionary* root = &file;
    // Settings that are not a dictionary are passed over, and the clips are still read.
    if (const pl::Value* settings = root->find(playlistkeys::kDocumentSettings)) {
        if (const pl::Dictionary* dict = settings->ifDictionary()) loadSettingsFromDict(*dict);
    }
    // A file being opened is read before the document learns its name: what it has to tell
    // waits for the name.
    _holdLoadReports = isUntitled();
    bool added = false;
    QStringList notClips;
    // Clip keys count up from 0 and the first missing one ends the list: with entries 0, 1 and 3,
    // reading stops at 2. An entry that exists but is malformed is only skipped, so the ones after
    // it still load.
    for (int i = 0;; ++i) {
        const std::string key = clipKey(i);
        const pl::Value* entry = root->find(key);
        if (entry == nullptr) break;
        const pl::Dictionary* dict = entry->ifDictionary();
        const pl::Value* path = dict != nullptr ? dict->find(clipkeys::kFilePath) : nullptr;
        // A clip without a path is accepted; a path that is there but is not a string makes the
        // entry no clip.
        if (dict == nullptr || (path != nullptr && path->ifString() == nullptr)) {
            notClips.append(QString::fromStdString(key));
            continue;
        }
        CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
        clip->setDocument(_self);
        clip->loadSettingsFromDict(*dict);
        // Appended as insertClip() does; its modification steps (durations, start times, the
        // table) run once after the last clip, which leaves the same document.
        addClipToPlaylist(clip, static_cast<int>(mPlaylistArray.size()));
        added = true;
    }
    if (!notClips.isEmpty())
        _loadReports.push_back([this, notClips] {
            platform::alerts::Alert alert;
            alert.style = platform::alerts::AlertStyle::Warning;
            // The name is asked for when the report runs, not when it is queued, so the alert
            // shows the file's name even if the document was untitled during the load.
            alert.title = QStringLiteral("Some entries of the playlist \u201C%1\u201D are not clips.").arg(displayName());
            alert.text = QStringLiteral("They were left out: %1.").arg(notClips.join(QStringLiteral(", ")));
            alert.buttons = {QStringLiteral("OK")};
            _s.alerts.present(alert);
        });
    _holdLoadReports = false;
    if (added) playlistHasBeenModified();
    // Comes after the setters and the modification steps, so that nothing done while loading
    // leaves the document marked as edited.
    markClean();
    if (_loadReports.empty()) return;
    if (!isUntitled()) {
        tellLoadReports();
        return;
    }
    // Told once the document has its file's name, or on the next turn of the event loop when
    // it stays untitled.
    connect(this, &platform::document::Document::displayNameChanged, this, &CVideoPlaylistDocument::tellLoadReports,
            Qt::SingleShotConnection);
    // Both the signal and the timer may fire. Whichever comes first empties the queue, so the
    // other finds nothing to tell.
    QTimer::singleShot(0, this, &CVideoPlaylistDocument::tellLoadReports);
}

void CVideoPlaylistDocument::tellLoadReports() {
    std::vector<std::function<void()>> reports;
    // The queue is emptied before the first report runs: a report that leads to another call, or
    // to a new report, cannot disturb the loop or be told twice.
    reports.swap(_loadReports);
    for (const std::function<void()>& report : reports) report();
}

// ---------------------------------------------------------------- text lists

bool CVideoPlaylistDocument::loadASCIIPlaylist(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading failed, so the error is checked before any
    // clip is made from half a list.
    if (file.error() != QFileDevice::NoError) return false;
    return loadASCIIPlaylistData(bytes);
}

bool CVideoPlaylistDocument::loadASCIIPlaylistData(const QByteArray& bytes) {
    const bool utf8 = _s.defaults.boolean(kImportUTF8ASCII);
    // A UTF-8 byte-order mark opening the list is no part of its first path.
    const QByteArray list = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    for (const QByteArray& line : componentsSeparatedByLineDelimiter(list)) {
        // A blank line names no movie.
        if (line.isEmpty()) continue;
        const QString path = decodeLine(line, utf8);
        CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
        // Offline needs both: setFile() refused the path and nothing exists there. A file that
        // exists but was refused still gets its row, unmarked.
        if (!clip->setFile(path, false) && !QFileInfo::exists(path)) clip->setIsOffline(true);
        // A clip left without a name shows the last part of its path: "/Movies/a.mov" gives
        // "a.mov".
        if (clip->filename().isEmpty()) clip->setFilename(QFileInfo(path).fileName());
        clip->setDocument(_self);
        {
            // The lock is held for the append alone, not during the file checks above.
            std::lock_guard lock(_playlistArrayLock);
            mPlaylistArray.push_back(clip);
        }
        mHasPlaylist = true;
    }
    updateClipsCount();
    computePlaylistDuration();
    updateItemsStartTimes();
    updatePlaylist();
    // The clips are not in any playlist file yet, so the document counts as changed, where
    // loadPlaylist() ends clean. A list with no paths also ends here and returns true.
    markEdited();
    return true;
}

bool CVideoPlaylistDocument::exportPlaylistAsText() {
    // Returns false so that a failing step can show its alert and leave in one statement.
    auto tell = [this](const QString& title, const QString& text) {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::AlertStyle::Warning;
        alert.title = title;
        alert.text = text;
        alert.buttons = {QStringLiteral("OK")};
        _s.alerts.present(alert);
        return false;
    };
    const QString cannotExport = QStringLiteral("The playlist could not be exported as text.");
    // An imported text list has no playlist file either: its export would land on the list itself.
    if (isUntitled() || needsNewFileToSave())
        return tell(cannotExport, QStringLiteral("Save the playlist first: its text list is written beside the playlist file."));
    const QString path = QFileInfo(filePath()).absolutePath() + QLatin1Char('/') + QStringLiteral("%1.txt").arg(displayName());
    const QByteArray native = QFile::encodeName(path);
    // The length is counted in encoded bytes, not characters, and needs room for the terminator:
    // 1023 bytes pass, 1024 are refused.
    if (native.size() >= kExportPathBufferSize)
        return tell(cannotExport, QStringLiteral("The path of the file \u201C%1\u201D is too long.").arg(path));
    if (QFileInfo::exists(path)) {
        platform::alerts::Alert ask;
        ask.style = platform::alerts::AlertStyle::Warning;
        ask.title = QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(QFileInfo(path).fileName());
        ask.text = QStringLiteral("A file with the same name already exists in \u201C%1\u201D. Replacing it will overwrite its contents.")
                       .arg(QFileInfo(path).absoluteDir().dirName());
        ask.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        // The result is the button's index, 0 being Replace. Any other answer leaves the existing
        // file untouched, without a further alert.
        if (_s.alerts.present(ask) != 0) return false;
    }

    QByteArray text = toMacRoman(displayName());
    text += "\r\n";
    const CTimeFormatter time;
    for (std::size_t i = 0; i < mPlaylistArray.size(); ++i) {
        const CPlaylistItem& clip = *mPlaylistArray[i];
        // Rows are numbered from 1. The duration is written twice, formatted and as plain seconds
        // with six decimals: 12.5 becomes 12.500000.
        const QString row = QString::asprintf("%i\t", static_cast<int>(i + 1)) + clip.filename() + QLatin1Char('\t') +
                            time.stringForObjectValue(clip.duration()) +
                            QString::asprintf("\t%f\t%i", clip.duration(), static_cast<int>(clip.finderLabel()));
        text += toMacRoman(row);
        text += "\r\n";
    }

    // Opened only after the whole text is built, because O_TRUNC empties an existing file at once.
    // The mode 0200 applies only to a newly created file; fchmod() then asks for 0664 for new and
    // replaced files alike, which the umask does not reduce.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0200);
    if (fd < 0)
        return tell(cannotExport, QStringLiteral("The file \u201C%1\u201D cannot be opened: %2.")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0664);
    qsizetype written = 0;
    // write() may take only part of the text: if 4096 of 5000 bytes go out, the next turn offers
    // the remaining 904. An interrupted call is repeated; an error or a zero result ends the loop
    // and leaves written short.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<std::size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    // Kept before close(), which may overwrite errno. The result of close() counts too, since some
    // write errors are reported only there.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != text.size() || !closed)
        return tell(cannotExport, QStringLiteral("The file \u201C%1\u201D could not be written: %2.")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(written != text.size() ? writeErrno : errno))));
    return true;
}

// ---------------------------------------------------------------- movie export

QString CVideoPlaylistDocument::exportPlaylistAsMovie() {
    MovieExporter* exporter = gMovieExporter;
    if (exporter == nullptr) {
        diagnostic(QStringLiteral("No movie exporter: the playlist cannot be exported as a movie"));
        return {};
    }
    // Asked before the panel: nobody chooses a file for an export that would be refused.
    if (exporter->tellWhenExporting()) return {};
    if (!_movieSavePanel) {
        diagnostic(QStringLiteral("No save panel: the playlist cannot be exported as a movie"));
        return {};
    }
    // A saved playlist's full path: the panel starts in its folder.
    const QString fileName = isUntitled() ? displayName() + QLatin1Char('.') + kPlaylistExtension : filePath();
    // The panel and the exporter outlive a document closed while the export runs; the clips are
    // held by the copy of the array.
    const MovieSavePanel panel = _movieSavePanel;
    // The namespace is spelled out because this method has the same name as the free function and
    // would hide it.
    return playout::exportPlaylistAsMovie(playlistArray(), fileName, *exporter,
                                          [panel](const QString& proposed) { return panel(QString(), proposed); });
}

}  // namespace playout
