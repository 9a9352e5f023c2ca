#pragma once
// The window of a playlist document: a thin view over it. The settings' check boxes, the transport
// buttons (enabled only with a video device and while the transport is not locked), the clip and
// playlist time fields, the two progress bars, the two counters with the menus that choose what
// they count, and the clip count and playlist duration. Every button ends in the document; closing
// asks the document first, then closes it; the window goes with its document.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "CTimeCodeFormatter.h"
#include "CVideoPlaylistDocument.h"
#include "PlaylistDocumentView.h"

class CClipDrawerController;
class CDocumentSheets;
class CCustomPlaylistTableView;
class CProgressView;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QFrame;

class CVideoPlaylistWindow : public QWidget, public playout::PlaylistDocumentView {
    Q_OBJECT

public:
    // `closeDocument` is asked to close the document once the window may close.
    CVideoPlaylistWindow(playout::CVideoPlaylistDocument& document,
                         std::function<void(playout::CVideoPlaylistDocument*)> closeDocument,
                         QWidget* parent = nullptr);
    ~CVideoPlaylistWindow() override;

    playout::CVideoPlaylistDocument& document() const { return _document; }

    // ---- PlaylistDocumentView ----
    void settingsChanged() override;
    void playbackDisplayChanged(const playout::PlaybackDisplay& display) override;
    void showClipsCount(const QString& text) override;
    void showPlaylistDuration(double seconds) override;
    // The clip table.
    void reloadTable() override;
    QList<int> selectedRows() const override;
    void selectRow(int row) override;
    void deselectAll() override;
    void scrollClipToCenter(int row) override;
    bool hasChildWindows() const override;
    // Shows the clip inspector drawer when hidden, else hides it.
    void toggleDrawer() override;
    QRectF windowFrame() const override { return isVisible() ? QRectF(frameGeometry()) : QRectF(); }
    void tableKeyDown(QKeyEvent* event) override;

    // The window's parts, by the names the document gives them.
    QPushButton* playButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* skipToPreviousButton = nullptr;
    QPushButton* skipToNextButton = nullptr;
    QPushButton* keyButton = nullptr;
    QCheckBox* loopCheckBox = nullptr;
    QCheckBox* chainCheckBox = nullptr;
    QCheckBox* cueCheckBox = nullptr;
    QCheckBox* timeCodeStartCheckBox = nullptr;
    QCheckBox* lockPlaybackCheckBox = nullptr;
    // Opens the playlist settings sheet (the playlist's start time).
    QPushButton* playlistSettingsButton = nullptr;
    QLabel* lockPlaybackControlsLabel = nullptr;
    QLabel* itemElapsedField = nullptr;
    QLabel* itemRemainingField = nullptr;
    QLabel* itemDurationField = nullptr;
    QLabel* playlistElapsedField = nullptr;
    QLabel* playlistRemainingField = nullptr;
    CProgressView* itemProgressView = nullptr;
    CProgressView* playlistProgressView = nullptr;
    QToolButton* leftCounterLabel = nullptr;
    QToolButton* rightCounterLabel = nullptr;
    QLabel* leftCounterField = nullptr;
    QLabel* rightCounterField = nullptr;
    QMenu* leftCounterMenu = nullptr;
    QMenu* rightCounterMenu = nullptr;
    QLabel* itemsCountField = nullptr;
    QLabel* playlistDurationField = nullptr;
    QFrame* tableScrollView = nullptr;
    QWidget* playbackControlsView = nullptr;
    QWidget* permanentControlsView = nullptr;
    // The document's sheets.
    CDocumentSheets* sheets = nullptr;
    // The clip table inside tableScrollView, and its selection summary.
    CCustomPlaylistTableView* listView = nullptr;
    QLabel* selectionInfoField = nullptr;
    // The clip inspector drawer beside the table.
    CClipDrawerController* drawer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int _drawerGrowth = 0;  // the width the window grew by when the drawer opened
    QString time(double seconds) const;
    QString counter(double seconds) const;
    QMenu* counterMenu(QToolButton* label, bool left);

    playout::CVideoPlaylistDocument& _document;
    QPointer<playout::CVideoPlaylistDocument> _alive;  // null once the document is gone
    std::function<void(playout::CVideoPlaylistDocument*)> _closeDocument;
    CTimeCodeFormatter _timeCodeFormatter;
    bool _closing = false;
    // Gives the window the stored outer frame, less the frame margins known now.
    void applyStoredFrame();
    // Once a window manager that frames the window after its show reports the frame's margins.
    void storedFrameAfterFraming();

    // The outer frame the playlist file stored, until the window has it: from its first show, or
    // once the window manager has framed it (for a short time after the show).
    QRect _storedFrame;
    QElapsedTimer _shownAt;
};
