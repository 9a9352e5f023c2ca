#pragma once
// What a playlist document shows in its window, and what it asks the window: a thin view over the
// document. Every call comes on the main thread; a document without a window has no view.
#include <QList>
#include <QRectF>
#include <QString>

class QKeyEvent;

namespace playout {

// The clip and playlist times of the window, as the fields show them (single precision).
struct PlaybackDisplay {
    float itemElapsed = 0, itemRemaining = 0, itemDuration = 0;
    float playlistElapsed = 0, playlistRemaining = 0;
    float itemProgress = 0, playlistProgress = 0;  // 0 to 1
    float leftCounter = 0, rightCounter = 0;
    friend bool operator==(const PlaybackDisplay&, const PlaybackDisplay&) = default;
};

class PlaylistDocumentView {
public:
    virtual ~PlaylistDocumentView() = default;

    // The settings' check boxes, the transport's enabling and the lock-playback layout changed.
    virtual void settingsChanged() = 0;
    // The times, bars and counters changed.
    virtual void playbackDisplayChanged(const PlaybackDisplay& display) = 0;
    virtual void showClipsCount(const QString& text) = 0;       // "%d item(s) in list"
    virtual void showPlaylistDuration(double seconds) = 0;
    // The clip table: reload, the selection, and centring a row.
    virtual void reloadTable() = 0;
    virtual QList<int> selectedRows() const = 0;
    virtual void selectRow(int row) = 0;       // that row alone
    virtual void deselectAll() = 0;
    virtual void scrollClipToCenter(int row) = 0;
    // Whether a window of its own (a sheet, a panel) is attached to the document's window.
    virtual bool hasChildWindows() const = 0;
    // The window's outer frame on the screen (top-left coordinates); empty while it is not shown.
    virtual QRectF windowFrame() const { return {}; }
    // Shows the clip inspector drawer when hidden, else hides it; a view without one ignores it.
    virtual void toggleDrawer() {}
    // A key the document was offered and does not use itself: the clip table handles it as one
    // typed into the table. A view without a table ignores it.
    virtual void tableKeyDown(QKeyEvent*) {}
};

}  // namespace playout
