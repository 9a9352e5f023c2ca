#pragma once
// The sheets of a playlist document's window, as the document asks for them: it keeps what they
// edit and decides what their buttons do; the window shows them (window-modal, never blocking)
// and hands every edit and button back to the document. A document without a window has none.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace playout {

// The movie preview of the configuration and actions sheets, in the movie's time units.
class SheetMoviePreview {
public:
    virtual ~SheetMoviePreview() = default;
    // Shows the movie at `path` (its controller bar on); an empty path shows none.
    virtual void setMoviePath(const QString& path) = 0;
    virtual std::int64_t currentTime() const = 0;
    virtual void setCurrentTime(std::int64_t time) = 0;
    virtual void stop() = 0;
};

class DocumentSheets {
public:
    virtual ~DocumentSheets() = default;

    // The MIDI assignment sheet: shows the document's assignment fields (assignMIDIChannelField(),
    // assignMIDINoteField()) and gives its edits back through setAssignMIDINoteFields().
    virtual void showAssignMIDINoteSheet() = 0;
    // The fields changed in the document (a received note): the sheet shows them again.
    virtual void assignMIDINoteFieldsChanged() = 0;
    virtual void closeAssignMIDINoteSheet() = 0;

    // The open panel of movie files (several allowed) in `folder`, of the given name filters;
    // its answer goes to the document's openPanelDidEnd().
    virtual void showAddClipPanel(const QString& folder, const QStringList& nameFilters) = 0;
    // The save panel of an offline clip (can create folders); its answer goes to
    // addOfflineClipPanelDidEnd().
    virtual void showOfflineClipSavePanel(const QString& folder, const QString& proposedName) = 0;
    // The offline clip's duration sheet; its buttons go to okOfflineClipSettingsButtonPushed()
    // and cancelOfflineClipSettingsButtonPushed().
    virtual void showOfflineClipSettingsSheet() = 0;
    virtual void closeOfflineClipSettingsSheet() = 0;
    // The playlist settings sheet showing `absoluteStartTime` (seconds since midnight).
    virtual void showPlaylistSettingsSheet(double absoluteStartTime) = 0;
    virtual void closePlaylistSettingsSheet() = 0;

    // The clip configuration sheet (in and out points); its fields show the document's
    // configurationInField() and configurationOutField().
    virtual void showClipConfigurationSheet() = 0;
    virtual void configurationFieldsChanged() = 0;
    virtual void closeClipConfigurationSheet() = 0;
    // The actions sheet of the clip being configured.
    virtual void showActionsSheet() = 0;
    virtual void closeActionsSheet() = 0;
    // The clip's actions or the enabling of the sheet's buttons changed: the table shows them again.
    virtual void actionsTableChanged() = 0;
    // The preview of the open configuration or actions sheet; null when there is none.
    virtual SheetMoviePreview* moviePreview() = 0;
    // The current position fields (seconds) of the open configuration or actions sheet.
    virtual void showCurrentPosition(double seconds) = 0;
};

}  // namespace playout
