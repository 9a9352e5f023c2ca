// A playlist document's sheets: adding clips and offline clips, the playlist's start time, a
// clip's in and out points on the movie preview (with split and range export), and a clip's timed
// actions. The document keeps what each sheet edits; its window shows them (DocumentSheets.h).
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "CTimeCodeFormatter.h"
#include "CVideoPlaylistDocument.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"
#include "platform/movie/MovieFile.h"

namespace playout {

namespace {

const QString kPathPrefix = QStringLiteral("Path Prefix");
// The movie files the add-clip panel offers.
const QStringList kMovieNameFilters = {QStringLiteral("*.mov"), QStringLiteral("*.dv"), QStringLiteral("*.mp4"),
                                       QStringLiteral("*.m4v"), QStringLiteral("*.avi"), QStringLiteral("*.ref")};
// At least one video frame between the in and out points.
constexpr double kMinimumClipLength = 0.03;
// The time scale of the points when the movie does not open.
constexpr int32_t kFallbackTimeScale = 600;
constexpr int kUpdateInterval = 200;  // ms

constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

void incorrectPointsAlert(platform::alerts::Presenter& alerts) {
    platform::alerts::Alert alert;
    alert.title = QStringLiteral("Incorrect in/out points!");
    alert.text = QStringLiteral("You need to have at least one video frame between the in and out points.");
    alert.buttons = {QStringLiteral("OK")};
    alerts.present(alert);
}

}  // namespace

QString CVideoPlaylistDocument::pathPrefixFolder() const { return _s.defaults.string(kPathPrefix); }

void CVideoPlaylistDocument::insertAtSelectionOrAppend(const CPlaylistItemPtr& clip, int* row) {
    clip->setDocument(_self);
    if (*row < 0) {
        insertClip(clip, numberOfRowsInTableView());
    } else {
        insertClip(clip, *row);
        ++*row;
    }
}

// ---------------------------------------------------------------- adding clips

void CVideoPlaylistDocument::addClip() {
    if (_hasOpenSheet || _closed) return;
    _hasOpenSheet = true;
    if (_sheets != nullptr)
        _sheets->showAddClipPanel(pathPrefixFolder(), kMovieNameFilters);
    else
        openPanelDidEnd({});
}

void CVideoPlaylistDocument::openPanelDidEnd(const QStringList& paths) {
    _hasOpenSheet = false;
    if (!paths.isEmpty() && !_closed) {
        int row = -1;
        if (_view != nullptr) {
            const QList<int> rows = _view->selectedRows();
            if (!rows.isEmpty()) row = *std::min_element(rows.begin(), rows.end());
        }
        for (const QString& path : paths) {
            CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
            clip->setDocument(_self);
            if (!clip->setFile(path, true)) continue;  // the clip told why
            if (row >= 0) clip->initializeClip(true, false);
            insertAtSelectionOrAppend(clip, &row);
        }
        markEdited();
    }
    updatePlaylist();
}

void CVideoPlaylistDocument::addOfflineClip() {
    if (_hasOpenSheet || _closed) return;
    _hasOpenSheet = true;
    if (_sheets != nullptr)
        _sheets->showOfflineClipSavePanel(pathPrefixFolder(), QStringLiteral("Offline Clip"));
    else
        addOfflineClipPanelDidEnd({});
}

void CVideoPlaylistDocument::addOfflineClipPanelDidEnd(const QString& path) {
    _hasOpenSheet = false;
    if (path.isEmpty() || _closed) return;
    _lastOfflineClipPath = path;
    // The save panel is gone once the event loop turns: the duration sheet follows then.
    QTimer::singleShot(0, this, [this] { offlineClipSettingsButtonPushed(); });
}

void CVideoPlaylistDocument::offlineClipSettingsButtonPushed() {
    if (_hasOpenSheet || _closed || _lastOfflineClipPath.isEmpty()) return;
    _hasOpenSheet = true;
    if (_sheets != nullptr) _sheets->showOfflineClipSettingsSheet();
}

bool CVideoPlaylistDocument::okOfflineClipSettingsButtonPushed(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return false;
    CPlaylistItemPtr clip = CPlaylistItem::create(_clipServices);
    clip->setDocument(_self);
    clip->setFile(_lastOfflineClipPath, false);
    if (clip->filename().isEmpty()) clip->setFilename(QFileInfo(_lastOfflineClipPath).fileName());
    if (!QFileInfo::exists(_lastOfflineClipPath)) clip->setIsOffline(true);
    clip->setFileDuration(seconds);
    clip->setOutPoint(seconds);
    clip->setDuration(seconds);
    int row = -1;
    if (_view != nullptr) {
        const QList<int> rows = _view->selectedRows();
        if (!rows.isEmpty()) row = *std::min_element(rows.begin(), rows.end());
    }
    _hasOpenSheet = false;
    if (_sheets != nullptr) _sheets->closeOfflineClipSettingsSheet();
    insertAtSelectionOrAppend(clip, &row);
    markEdited();
    return true;
}

void CVideoPlaylistDocument::cancelOfflineClipSettingsButtonPushed() {
    _hasOpenSheet = false;
    if (_sheets != nullptr) _sheets->closeOfflineClipSettingsSheet();
}

// ---------------------------------------------------------------- the playlist's start time

void CVideoPlaylistDocument::playlistSettingsButtonPushed() {
    if (_hasOpenSheet || _closed) return;
    _hasOpenSheet = true;
    if (_sheets != nullptr) _sheets->showPlaylistSettingsSheet(_absoluteStartTime);
}

void CVideoPlaylistDocument::okPlaylistSettingsButtonPushed(double absoluteStartTime) {
    if (!_hasOpenSheet) return;
    setAbsoluteStartTime(absoluteStartTime);
    _hasOpenSheet = false;
    if (_sheets != nullptr) _sheets->closePlaylistSettingsSheet();
    playlistHasBeenModified();
}

void CVideoPlaylistDocument::cancelPlaylistSettingsButtonPushed() {
    _hasOpenSheet = false;
    if (_sheets != nullptr) _sheets->closePlaylistSettingsSheet();
}

// ---------------------------------------------------------------- the preview

void CVideoPlaylistDocument::openPreviewMovie(const CPlaylistItem& clip) {
    _editedMoviePath = clip.path();
    _timeScale = kFallbackTimeScale;
    _movieDuration = 0;
    _configurationFramesPerSecond = 0;
    std::unique_ptr<platform::movie::MovieFile> movie;
    const bool opened = !_editedMoviePath.isEmpty() &&
                        platform::movie::MovieFile::open(_editedMoviePath.toStdString(), movie) ==
                            platform::movie::kMovieOk &&
                        movie != nullptr && movie->timeScale() > 0;
    if (opened) {
        _timeScale = movie->timeScale();
        _movieDuration = movie->duration();
        // The frame rate: the duration of the first video sample, as a whole number of frames a
        // second; a movie without one keeps the formatter's rate.
        const platform::movie::MovieTrack* video =
            movie->indexedTrack(1, fourCC("vide"), platform::movie::TrackSelection::EnabledOnly);
        std::vector<platform::movie::SampleReference> first;
        std::int64_t firstTime = 0;
        if (video != nullptr && video->mediaTimeScale() > 0 &&
            video->sampleReferences(0, 1, first, firstTime) == platform::movie::kMovieOk && !first.empty() &&
            first.front().durationPerSample > 0)
            _configurationFramesPerSecond =
                static_cast<int32_t>(video->mediaTimeScale() / static_cast<std::int64_t>(first.front().durationPerSample));
    }
    if (SheetMoviePreview* preview = _sheets != nullptr ? _sheets->moviePreview() : nullptr)
        preview->setMoviePath(opened ? _editedMoviePath : QString());
}

CTimeCodeFormatter CVideoPlaylistDocument::timeCodeFormatterWithZero() const {
    CTimeCodeFormatter formatter;
    formatter.setDisplayZero(true);
    // Without a video sample, the document's rate: never the rate of a movie configured before.
    formatter.setFramesPerSecond(_configurationFramesPerSecond > 0 ? _configurationFramesPerSecond
                                                                   : getFramesPerSecond());
    return formatter;
}

double CVideoPlaylistDocument::previewSeconds() const {
    SheetMoviePreview* preview = _sheets != nullptr ? _sheets->moviePreview() : nullptr;
    if (preview == nullptr || _timeScale <= 0) return 0;
    return static_cast<double>(preview->currentTime()) / _timeScale;
}

void CVideoPlaylistDocument::setValueOfCurrentPositionActionField(double seconds) {
    SheetMoviePreview* preview = _sheets != nullptr ? _sheets->moviePreview() : nullptr;
    if (preview != nullptr && _timeScale > 0) preview->setCurrentTime(std::llround(seconds * _timeScale));
}

double CVideoPlaylistDocument::valueOfCurrentPositionActionField() const { return previewSeconds(); }

void CVideoPlaylistDocument::startUpdateTimer() {
    if (!_updateTimerConnected) {
        _updateTimer.setInterval(kUpdateInterval);
        connect(&_updateTimer, &QTimer::timeout, this, &CVideoPlaylistDocument::updateCurrentMovieTime);
        _updateTimerConnected = true;
    }
    _updateTimer.start();
}

void CVideoPlaylistDocument::updateCurrentMovieTime() {
    if (_sheets == nullptr || _sheets->moviePreview() == nullptr || _editedMoviePath.isEmpty()) return;
    _sheets->showCurrentPosition(previewSeconds());
}

void CVideoPlaylistDocument::endConfiguration() {
    _updateTimer.stop();
    if (SheetMoviePreview* preview = _sheets != nullptr ? _sheets->moviePreview() : nullptr) {
        preview->stop();
        preview->setMoviePath(QString());
    }
    _configuredClip.reset();
    _editingActions = false;
    _editedMoviePath.clear();
    _hasOpenSheet = false;
}

void CVideoPlaylistDocument::closeSheetOfRemovedClip() {
    if (_configuredClip == nullptr || rowOf(_configuredClip.get()) >= 0) return;
    const bool actions = _editingActions;
    // The actions table edits the clip as it goes: what it did is taken back, as a cancel does.
    if (actions) _configuredClip->setActions(std::move(_savedItemActions));
    _savedItemActions = {};
    endConfiguration();
    if (_sheets != nullptr) {
        if (actions)
            _sheets->closeActionsSheet();
        else
            _sheets->closeClipConfigurationSheet();
    }
}

// ---------------------------------------------------------------- in and out points

void CVideoPlaylistDocument::configureButton(int row) {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip == nullptr || _hasOpenSheet || _closed) return;
    _configuredClip = clip;
    _editingActions = false;
    openPreviewMovie(*clip);
    _inPoint = std::llround(clip->inPoint() * _timeScale);
    _outPoint = std::llround(clip->outPoint() * _timeScale);
    _configurationInField = clip->inPoint();
    _configurationOutField = clip->outPoint();
    if (SheetMoviePreview* preview = _sheets != nullptr ? _sheets->moviePreview() : nullptr)
        preview->setCurrentTime(_inPoint);
    startUpdateTimer();
    _hasOpenSheet = true;
    if (_sheets != nullptr) _sheets->showClipConfigurationSheet();
}

void CVideoPlaylistDocument::setConfigurationFields(double inSeconds, double outSeconds) {
    _configurationInField = inSeconds;
    _configurationOutField = outSeconds;
}

void CVideoPlaylistDocument::markInButtonPushed() {
    _configurationInField = previewSeconds();
    if (_sheets != nullptr) _sheets->configurationFieldsChanged();
}

void CVideoPlaylistDocument::markOutButtonPushed() {
    _configurationOutField = previewSeconds();
    if (_sheets != nullptr) _sheets->configurationFieldsChanged();
}

void CVideoPlaylistDocument::clearInButtonPushed() {
    _configurationInField = 0;
    if (_sheets != nullptr) _sheets->configurationFieldsChanged();
}

void CVideoPlaylistDocument::clearOutButtonPushed() {
    const CPlaylistItemPtr clip = configuredClip();
    if (_movieDuration > 0 && _timeScale > 0)
        _configurationOutField = static_cast<double>(_movieDuration) / _timeScale;
    else if (clip != nullptr)
        _configurationOutField = clip->fileDuration();
    if (_sheets != nullptr) _sheets->configurationFieldsChanged();
}

void CVideoPlaylistDocument::gotoInButtonPushed() { setValueOfCurrentPositionActionField(_configurationInField); }

void CVideoPlaylistDocument::gotoOutButtonPushed() { setValueOfCurrentPositionActionField(_configurationOutField); }

bool CVideoPlaylistDocument::okConfigurationAction() {
    closeSheetOfRemovedClip();
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || _editingActions) return false;
    if (_configurationOutField - _configurationInField < kMinimumClipLength) {
        incorrectPointsAlert(_s.alerts);
        return false;
    }
    clip->setInPoint(_configurationInField);
    clip->setOutPoint(_configurationOutField);
    clip->updateDuration();
    clip->updateThumbnail();
    computePlaylistDuration();
    endConfiguration();
    if (_sheets != nullptr) _sheets->closeClipConfigurationSheet();
    playlistHasBeenModified();
    return true;
}

void CVideoPlaylistDocument::cancelConfigurationAction() {
    if (_configuredClip == nullptr || _editingActions) return;
    endConfiguration();
    if (_sheets != nullptr) _sheets->closeClipConfigurationSheet();
}

bool CVideoPlaylistDocument::splitClipButtonPushed() {
    closeSheetOfRemovedClip();
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || _editingActions) return false;
    const double t = previewSeconds();
    // Both halves keep a frame: the split is refused before anything is added.
    if (t - _configurationInField < kMinimumClipLength || _configurationOutField - t < kMinimumClipLength) {
        incorrectPointsAlert(_s.alerts);  // the sheet stays open
        return false;
    }
    CPlaylistItemPtr copy = clip->copy();
    copy->setInPoint(t);
    copy->setOutPoint(_configurationOutField);
    copy->updateDuration();
    copy->updateThumbnail();
    _configurationOutField = t;
    if (_sheets != nullptr) _sheets->configurationFieldsChanged();
    const int row = rowOf(clip.get());
    copy->setDocument(_self);
    addClipToPlaylist(copy, row + 1);
    return okConfigurationAction();
}

bool CVideoPlaylistDocument::saveAsDVFileButtonPushed() {
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || _editingActions) return false;
    return clip->exportClipFrom(_configurationInField, _configurationOutField);
}

bool CVideoPlaylistDocument::keyDown(QKeyEvent* event) {
    if (event == nullptr) return false;
    if (_configuredClip == nullptr) {
        if (_view != nullptr) _view->tableKeyDown(event);
        return false;
    }
    if (_editingActions) return false;
    const QString text = event->text();
    if (text == QLatin1String("I") || text == QLatin1String("i")) {
        markInButtonPushed();
        return true;
    }
    if (text == QLatin1String("O") || text == QLatin1String("o")) {
        markOutButtonPushed();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- timed actions

void CVideoPlaylistDocument::editActions(int row) {
    const CPlaylistItemPtr clip = objectAtIndex(row);
    if (clip == nullptr || _hasOpenSheet || _closed) return;
    _configuredClip = clip;
    _editingActions = true;
    _savedItemActions = clip->duplicateActions();
    openPreviewMovie(*clip);
    startUpdateTimer();
    _hasOpenSheet = true;
    _actionsButtonsEnabled = false;
    // The name popup lists the actions as they are now: scripts added since start-up included.
    if (_clipServices != nullptr && _clipServices->actionsManager != nullptr) _clipServices->actionsManager->loadActions();
    if (_sheets != nullptr) _sheets->showActionsSheet();
}

void CVideoPlaylistDocument::reloadActionTableView() {
    if (_sheets != nullptr && _editingActions) _sheets->actionsTableChanged();
}

void CVideoPlaylistDocument::enableDisableActionsButton(bool rowSelected) {
    _actionsButtonsEnabled = rowSelected;
    reloadActionTableView();
}

void CVideoPlaylistDocument::addAction() {
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    clip->addItemInActionsTableview();
    reloadActionTableView();
}

void CVideoPlaylistDocument::deleteAction(const QList<int>& selectedRows) {
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    QList<int> rows = selectedRows;
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    platform::plist::Array actions = clip->actions();
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < actions.size())
            actions.erase(actions.begin() + row);
    clip->setActions(std::move(actions));
    _actionsButtonsEnabled = false;
    reloadActionTableView();
}

void CVideoPlaylistDocument::changeTimeActions(const QList<int>& selectedRows) {
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    for (int row : selectedRows) clip->changeTimeActionsInActionsTableview(row);
    reloadActionTableView();
}

void CVideoPlaylistDocument::goToActionTime(const QList<int>& selectedRows) {
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    QList<int> rows = selectedRows;
    std::sort(rows.begin(), rows.end());
    // From the last row to the first: the first selected action's time wins.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (*r >= 0 && *r < clip->numberOfRowsInTableView()) setValueOfCurrentPositionActionField(clip->getActionTime(*r));
}

void CVideoPlaylistDocument::okActionsSetting() {
    closeSheetOfRemovedClip();
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    clip->sortActionItem();
    endConfiguration();
    _savedItemActions = {};
    if (_sheets != nullptr) _sheets->closeActionsSheet();
    markEdited();
}

void CVideoPlaylistDocument::cancelActionsSetting() {
    closeSheetOfRemovedClip();
    const CPlaylistItemPtr clip = configuredClip();
    if (clip == nullptr || !_editingActions) return;
    clip->setActions(std::move(_savedItemActions));
    _savedItemActions = {};
    endConfiguration();
    if (_sheets != nullptr) _sheets->closeActionsSheet();
}

}  // namespace playout
