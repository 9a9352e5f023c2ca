#include "CVideoPlaylistWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QProgressDialog>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "CClipDrawerController.h"
#include <QWindow>

#include <cmath>

#include "CDocumentSheets.h"
#include "CCustomPlaylistTableView.h"
#include "MoviePreviewWidget.h"
#include "CProgressView.h"

using playout::CVideoPlaylistDocument;

namespace {

// The height the playback controls take; locking the transport gives it to the clip table.
constexpr int kPlaybackControlsHeight = 60;

// How long after the window is first shown a window manager may take to frame it and report the
// frame's margins.
constexpr qint64 kFrameMarginsWait = 1000;  // ms

const QString kCounterTitles[2] = {QStringLiteral("Clip"), QStringLiteral("Playlist")};

QLabel* timeField(QWidget* parent) {
    auto* field = new QLabel(parent);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFrameShape(QFrame::StyledPanel);
    field->setMinimumWidth(90);
    field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return field;
}

QPushButton* pushButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CVideoPlaylistWindow::CVideoPlaylistWindow(CVideoPlaylistDocument& document,
                                           std::function<void(CVideoPlaylistDocument*)> closeDocument, QWidget* parent)
    : QWidget(parent), _document(document), _alive(&document), _closeDocument(std::move(closeDocument)) {
    setWindowTitle(document.displayName());
    _timeCodeFormatter.setFramesPerSecond(document.getFramesPerSecond());
    _timeCodeFormatter.setDisplayZero(true);

    auto* layout = new QVBoxLayout(this);

    // The settings, always shown.
    permanentControlsView = new QWidget(this);
    auto* settings = new QHBoxLayout(permanentControlsView);
    settings->setContentsMargins(0, 0, 0, 0);
    loopCheckBox = new QCheckBox(QStringLiteral("Loop"), permanentControlsView);
    chainCheckBox = new QCheckBox(QStringLiteral("Chain"), permanentControlsView);
    cueCheckBox = new QCheckBox(QStringLiteral("Cue"), permanentControlsView);
    timeCodeStartCheckBox = new QCheckBox(QStringLiteral("Timecode Start"), permanentControlsView);
    lockPlaybackCheckBox = new QCheckBox(QStringLiteral("Lock Playback"), permanentControlsView);
    for (QCheckBox* box : {loopCheckBox, chainCheckBox, cueCheckBox, timeCodeStartCheckBox}) settings->addWidget(box);
    playlistSettingsButton = pushButton(QStringLiteral("Playlist Settings…"), permanentControlsView);
    settings->addWidget(playlistSettingsButton);
    settings->addStretch();
    lockPlaybackControlsLabel = new QLabel(QStringLiteral("Playback controls are locked"), permanentControlsView);
    settings->addWidget(lockPlaybackControlsLabel);
    settings->addWidget(lockPlaybackCheckBox);

    // The clip table's place.
    tableScrollView = new QFrame(this);
    tableScrollView->setFrameShape(QFrame::StyledPanel);
    tableScrollView->setMinimumHeight(120);
    // The clip table, its selection summary, the replace panel and the long work's progress.
    {
        auto* tableLayout = new QVBoxLayout(tableScrollView);
        tableLayout->setContentsMargins(0, 0, 0, 0);
        listView = new CCustomPlaylistTableView(document, tableScrollView);
        tableLayout->addWidget(listView);
        selectionInfoField = new QLabel(this);
        selectionInfoField->hide();
        connect(listView, &CCustomPlaylistTableView::selectionSummaryChanged, this, [this](const QString& summary) {
            selectionInfoField->setText(summary);
            selectionInfoField->setVisible(!summary.isEmpty());
        });
        document.setReplaceOpenPanel([this](const QString& folder, const QString& fileName) {
            return QFileDialog::getOpenFileName(this, QStringLiteral("Replace Clip"), folder + u'/' + fileName);
        });
        document.setLongWorkProgress([this, dialog = QPointer<QProgressDialog>()](int done, int total) mutable {
            if (done >= total) {
                if (dialog != nullptr) dialog->deleteLater();
                dialog = nullptr;
                return true;
            }
            if (dialog == nullptr) {
                dialog = new QProgressDialog(QStringLiteral("Working on the clips..."), QStringLiteral("Cancel"), 0,
                                             total, this);
                dialog->setWindowModality(Qt::WindowModal);
                dialog->setMinimumDuration(500);
            }
            dialog->setMaximum(total);
            dialog->setValue(done);
            return !dialog->wasCanceled();
        });
    }

    // The transport, the times, the bars and the counters.
    playbackControlsView = new QWidget(this);
    playbackControlsView->setMinimumHeight(kPlaybackControlsHeight);
    auto* playback = new QGridLayout(playbackControlsView);
    playback->setContentsMargins(0, 0, 0, 0);
    skipToPreviousButton = pushButton(QStringLiteral("Previous"), playbackControlsView);
    playButton = pushButton(QStringLiteral("Play"), playbackControlsView);
    pauseButton = pushButton(QStringLiteral("Pause"), playbackControlsView);
    stopButton = pushButton(QStringLiteral("Stop"), playbackControlsView);
    skipToNextButton = pushButton(QStringLiteral("Next"), playbackControlsView);
    keyButton = pushButton(QStringLiteral("Key"), playbackControlsView);
    keyButton->setCheckable(true);
    keyButton->setChecked(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {skipToPreviousButton, playButton, pauseButton, stopButton, skipToNextButton, keyButton})
        buttons->addWidget(b);
    playback->addLayout(buttons, 0, 0, 1, 4);

    itemElapsedField = timeField(playbackControlsView);
    itemRemainingField = timeField(playbackControlsView);
    itemDurationField = timeField(playbackControlsView);
    playlistElapsedField = timeField(playbackControlsView);
    playlistRemainingField = timeField(playbackControlsView);
    itemProgressView = new CProgressView(playbackControlsView);
    itemProgressView->setColor(Qt::blue);
    playlistProgressView = new CProgressView(playbackControlsView);
    playlistProgressView->setColor(Qt::red);
    auto* clipRow = new QHBoxLayout;
    clipRow->addWidget(new QLabel(QStringLiteral("Clip"), playbackControlsView));
    clipRow->addWidget(itemElapsedField);
    clipRow->addWidget(itemProgressView, 1);
    clipRow->addWidget(itemRemainingField);
    clipRow->addWidget(itemDurationField);
    auto* playlistRow = new QHBoxLayout;
    auto* clipTitle = qobject_cast<QLabel*>(clipRow->itemAt(0)->widget());
    auto* playlistTitle = new QLabel(QStringLiteral("Playlist"), playbackControlsView);
    clipTitle->setMinimumWidth(playlistTitle->sizeHint().width());
    playlistRow->addWidget(playlistTitle);
    playlistRow->addWidget(playlistElapsedField);
    playlistRow->addWidget(playlistProgressView, 1);
    playlistRow->addWidget(playlistRemainingField);
    // Under the clip's duration field: the playlist's duration is in the status line.
    playlistRow->addSpacing(itemDurationField->minimumWidth() + clipRow->spacing());
    playback->addLayout(clipRow, 1, 0, 1, 4);
    playback->addLayout(playlistRow, 2, 0, 1, 4);

    leftCounterLabel = new QToolButton(playbackControlsView);
    rightCounterLabel = new QToolButton(playbackControlsView);
    leftCounterField = new QLabel(playbackControlsView);
    rightCounterField = new QLabel(playbackControlsView);
    QFont big = leftCounterField->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    for (QLabel* f : {leftCounterField, rightCounterField}) {
        f->setFont(big);
        f->setAlignment(Qt::AlignCenter);
    }
    leftCounterMenu = counterMenu(leftCounterLabel, true);
    rightCounterMenu = counterMenu(rightCounterLabel, false);
    auto* counters = new QHBoxLayout;
    counters->addWidget(leftCounterLabel);
    counters->addWidget(leftCounterField, 1);
    counters->addWidget(rightCounterLabel);
    counters->addWidget(rightCounterField, 1);

    // The clip count and the playlist's duration.
    auto* status = new QHBoxLayout;
    itemsCountField = new QLabel(this);
    playlistDurationField = new QLabel(this);
    status->addWidget(itemsCountField);
    status->addStretch();
    status->addWidget(selectionInfoField);
    status->addStretch();
    status->addWidget(new QLabel(QStringLiteral("Duration:"), this));
    status->addWidget(playlistDurationField);

    layout->addWidget(permanentControlsView);
    // The table beside the clip inspector drawer, shown and hidden by toggleDrawer().
    drawer = new CClipDrawerController(document, this);
    drawer->setAllowedAreas(Qt::RightDockWidgetArea);
    drawer->hide();
    // A hidden drawer follows nothing (its preview would open each selected movie): it takes the
    // selection when shown.
    connect(listView, &CCustomPlaylistTableView::selectedItemsChanged, drawer, [this](const QList<int>& rows) {
        if (drawer->isVisible()) drawer->setSelectedItems(rows);
    });
    // A cell edited in the table (the Logo check box, a logo file, a start timecode) shows in the
    // inspector at once.
    connect(listView->model(), &QAbstractItemModel::dataChanged, drawer, [this] {
        if (drawer->isVisible()) drawer->updateDisplay();
    });
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(tableScrollView, 1);
    tableRow->addWidget(drawer);
    layout->addLayout(tableRow, 1);
    layout->addWidget(playbackControlsView);
    layout->addLayout(counters);
    layout->addLayout(status);

    connect(loopCheckBox, &QCheckBox::clicked, this, [this](bool on) { _document.loopCheckBoxHasChanged(on); });
    connect(chainCheckBox, &QCheckBox::clicked, this, [this](bool on) { _document.chainCheckBoxHasChanged(on); });
    connect(cueCheckBox, &QCheckBox::clicked, this, [this](bool on) { _document.cueCheckBoxHasChanged(on); });
    connect(timeCodeStartCheckBox, &QCheckBox::clicked, this,
            [this](bool on) { _document.timeCodeStartCheckBoxHasChanged(on); });
    connect(lockPlaybackCheckBox, &QCheckBox::clicked, this,
            [this](bool on) { _document.lockPlaybackCheckBoxHasChanged(on); });
    connect(playlistSettingsButton, &QPushButton::clicked, this, [this] { _document.playlistSettingsButtonPushed(); });
    connect(playButton, &QPushButton::clicked, this, [this] { _document.playButtonPushed(); });
    connect(pauseButton, &QPushButton::clicked, this, [this] { _document.pauseButtonPushed(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { _document.stopButtonPushed(); });
    connect(skipToPreviousButton, &QPushButton::clicked, this, [this] { _document.skipToPreviousButtonPushed(); });
    connect(skipToNextButton, &QPushButton::clicked, this, [this] { _document.skipToNextButtonPushed(); });
    connect(keyButton, &QPushButton::toggled, this, [this](bool on) { _document.keyButtonPushed(on); });
    // The document's sheets, and each control's context menu that assigns it a MIDI note.
    sheets = new CDocumentSheets(document, this);
    {
        using D = CVideoPlaylistDocument;
        const std::pair<QAbstractButton*, int32_t> assignable[] = {
            {stopButton, D::kMIDIStopButton},           {playButton, D::kMIDIPlayButton},
            {pauseButton, D::kMIDIPauseButton},         {skipToPreviousButton, D::kMIDISkipToPreviousButton},
            {skipToNextButton, D::kMIDISkipToNextButton}, {chainCheckBox, D::kMIDIChainButton},
            {loopCheckBox, D::kMIDILoopButton},         {timeCodeStartCheckBox, D::kMIDITimeCodeStartButton},
            {keyButton, D::kMIDIKeyButton}};
        for (const auto& [control, number] : assignable) sheets->addAssignMIDINoteMenu(control, number);
    }
    // The drawer's preview is a plain movie view: its keys play and stop the preview, never the
    // playlist (no keyboard delegate, unlike the sheets' previews).
    // The table's "set in/out points": the window comes to the front with the row's sheet.
    listView->setConfigureAction([this](int row) {
        raise();
        activateWindow();
        _document.configureButton(row);
    });
    // The window goes with its document. Deleting it is left to the event loop (the document may
    // go from inside one of the window's own handlers), but it is hidden at once: no paint, key or
    // mouse event that is still waiting may reach the views of a document that is gone.
    connect(&document, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
    connect(&document, &platform::document::Document::displayNameChanged, this,
            [this] { setWindowTitle(_document.displayName()); });

    // The frame the playlist file stored, when it has one: the window's outer frame, as the window
    // gives it back when the playlist is saved. Placed now; its size is the outer size once the
    // window's frame margins are known, when it is shown.
    const QRectF frame = document.frame();
    if (frame.width() > 0 && frame.height() > 0) {
        _storedFrame = frame.toRect();
        move(_storedFrame.topLeft());
        resize(_storedFrame.size());
    } else {
        resize(640, 420);
    }
    _document.windowControllerDidLoadNib(this);
    playbackDisplayChanged(_document.playbackDisplay());
}

CVideoPlaylistWindow::~CVideoPlaylistWindow() {
    if (_alive != nullptr && _document.view() == this) _document.windowWillClose();
}

QMenu* CVideoPlaylistWindow::counterMenu(QToolButton* label, bool left) {
    auto* menu = new QMenu(label);
    for (int mode = 0; mode < 2; ++mode) {
        QAction* action = menu->addAction(kCounterTitles[mode]);
        action->setCheckable(true);
        action->setData(mode);
        connect(action, &QAction::triggered, this, [this, left, mode] {
            if (left)
                _document.setLeftCounterMode(mode);
            else
                _document.setRightCounterMode(mode);
        });
    }
    label->setMenu(menu);
    label->setPopupMode(QToolButton::InstantPopup);
    return menu;
}

QString CVideoPlaylistWindow::time(double seconds) const {
    return _timeCodeFormatter.stringForObjectValue(std::max(0.0, seconds));
}

QString CVideoPlaylistWindow::counter(double seconds) const {
    const QString text = _timeCodeFormatter.stringForObjectValue(std::fabs(seconds));
    return seconds < 0 ? QStringLiteral("-") + text : text;
}

void CVideoPlaylistWindow::settingsChanged() {
    loopCheckBox->setChecked(_document.loop());
    chainCheckBox->setChecked(_document.chain());
    cueCheckBox->setChecked(_document.cue());
    timeCodeStartCheckBox->setChecked(_document.timeCodeStart());
    lockPlaybackCheckBox->setChecked(_document.lockPlayback());
    keyButton->setChecked(_document.keyOn());
    listView->applyDocumentLayout();
    const bool enabled = _document.buttonsEnabled();
    for (QPushButton* b : {playButton, stopButton, pauseButton, skipToPreviousButton, skipToNextButton})
        b->setEnabled(enabled);
    // Locked: the playback controls go and the clip table takes their place.
    playbackControlsView->setVisible(!_document.lockPlayback());
    lockPlaybackControlsLabel->setVisible(_document.lockPlayback());
    const int modes[2] = {_document.leftCounterMode(), _document.rightCounterMode()};
    QMenu* menus[2] = {leftCounterMenu, rightCounterMenu};
    QToolButton* labels[2] = {leftCounterLabel, rightCounterLabel};
    for (int i = 0; i < 2; ++i) {
        for (QAction* a : menus[i]->actions()) a->setChecked(a->data().toInt() == modes[i]);
        labels[i]->setText((modes[i] == 1 ? kCounterTitles[1] : kCounterTitles[0]) +
                           (i == 0 ? QStringLiteral(" Elapsed") : QStringLiteral(" Remaining")));
    }
}

void CVideoPlaylistWindow::playbackDisplayChanged(const playout::PlaybackDisplay& d) {
    itemElapsedField->setText(time(d.itemElapsed));
    itemRemainingField->setText(time(d.itemRemaining));
    itemDurationField->setText(time(d.itemDuration));
    playlistElapsedField->setText(time(d.playlistElapsed));
    playlistRemainingField->setText(time(d.playlistRemaining));
    itemProgressView->setDoubleValue(d.itemProgress);
    playlistProgressView->setDoubleValue(d.playlistProgress);
    leftCounterField->setText(counter(d.leftCounter));
    rightCounterField->setText(counter(d.rightCounter));
}

void CVideoPlaylistWindow::reloadTable() {
    listView->reloadData();
    if (drawer->isVisible()) drawer->setSelectedItems(listView->selectedRowList());
}

void CVideoPlaylistWindow::toggleDrawer() {
    // The window grows by the inspector's width as it opens, as a drawer opens beside its
    // window, so that the table keeps its columns in view; it gives that width back on closing.
    const bool showing = !drawer->isVisible();
    const int widthBefore = width();
    drawer->setVisible(showing);
    if (showing) {
        drawer->setSelectedItems(listView->selectedRowList());
        if (!isMaximized() && !isFullScreen()) {
            const int grow = drawer->sizeHint().width() + (layout() != nullptr ? layout()->spacing() : 0);
            resize(widthBefore + std::max(0, grow), height());
            _drawerGrowth = width() - widthBefore;
        }
    } else if (_drawerGrowth > 0 && !isMaximized() && !isFullScreen()) {
        resize(std::max(minimumWidth(), widthBefore - _drawerGrowth), height());
        _drawerGrowth = 0;
    }
}

void CVideoPlaylistWindow::tableKeyDown(QKeyEvent* event) { listView->keyDown(event); }

QList<int> CVideoPlaylistWindow::selectedRows() const { return listView->selectedRowList(); }

void CVideoPlaylistWindow::selectRow(int row) { listView->selectRowAlone(row); }

void CVideoPlaylistWindow::deselectAll() { listView->deselectAllRows(); }

void CVideoPlaylistWindow::scrollClipToCenter(int row) { listView->scrollClipToCenter(row); }

void CVideoPlaylistWindow::showClipsCount(const QString& text) { itemsCountField->setText(text); }

void CVideoPlaylistWindow::showPlaylistDuration(double seconds) { playlistDurationField->setText(time(seconds)); }

bool CVideoPlaylistWindow::hasChildWindows() const {
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && w->isWindow() && w->isVisible()) return true;
    return false;
}

void CVideoPlaylistWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_storedFrame.isEmpty()) return;
    _shownAt.start();
    applyStoredFrame();
}

void CVideoPlaylistWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    storedFrameAfterFraming();
}

void CVideoPlaylistWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    storedFrameAfterFraming();
}

void CVideoPlaylistWindow::storedFrameAfterFraming() {
    if (_storedFrame.isEmpty() || !_shownAt.isValid()) return;
    if (_shownAt.elapsed() > kFrameMarginsWait)
        _storedFrame = QRect();
    else if (windowHandle() != nullptr && !windowHandle()->frameMargins().isNull())
        applyStoredFrame();
}

void CVideoPlaylistWindow::applyStoredFrame() {
    const QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QRect frame = _storedFrame;
    // Done once the margins are known; without them, the window manager may still report them.
    if (!margins.isNull()) _storedFrame = QRect();
    setGeometry(frame.marginsRemoved(margins));
}

void CVideoPlaylistWindow::closeEvent(QCloseEvent* event) {
    if (_alive == nullptr || _closing) {
        event->accept();
        return;
    }
    if (!_document.windowShouldClose()) {
        event->ignore();
        return;
    }
    // The document controller may still ask to save, and the answer may keep the document open.
    _closing = true;
    if (_closeDocument)
        _closeDocument(&_document);
    else
        _document.windowWillClose();
    _closing = false;
    if (_alive != nullptr && !_document.isClosed()) {
        event->ignore();
        return;
    }
    event->accept();
}
