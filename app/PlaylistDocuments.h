#pragma once
// The program's playlist documents and their windows: what a playlist document needs of the
// program (the preferences, the as-run log, the playout controller, notifications, alerts and the
// folder of restart-position files), the document type the document controller makes them from,
// and one window for each document it opens.
#include "AsRunLog.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "DefaultsAsRunPreferences.h"
#include "MovieExporter.h"
#include "platform/document/DocumentController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform::defaults {
class Defaults;
}

class PlaylistDocuments : public QObject {
    Q_OBJECT
public:
    // For the program `identifier` over its preferences, asking through `presenter`. It must
    // outlive the document controller it is attached to: the documents use what it holds until
    // they go.
    PlaylistDocuments(const QString& identifier, platform::defaults::Defaults& defaults,
                      platform::alerts::Presenter& presenter, QObject* parent = nullptr);
    ~PlaylistDocuments() override;

    // Shows the playlists that `controller` opens, each in a window, and closes them through it.
    void attach(platform::document::DocumentController& controller);

    // The type of playlist files, "*.vpls", making playlist documents.
    platform::document::DocumentType documentType();
    // Text lists of movie paths, read into a new playlist (saved only as a playlist file).
    platform::document::DocumentType textDocumentType();

    // The program's playout controller, which every document plays through; it must outlive
    // the documents. No document is made before it is set.
    void setPlayer(playout::CVideoPlayer* player) { mPlayer = player; }
    playout::CVideoPlayer* player() const { return mPlayer; }
    playout::AsRunLog& asRunLog() { return *mAsRunLog; }
    // What the documents run their clips' timed actions with and read the time of day from; null:
    // no actions, the system clock. Set before the first document is made.
    void setActionRunner(playout::ActionRunner* runner) { mActionRunner = runner; }
    void setTimeOfDaySource(playout::TimeOfDaySource* source) { mTimeOfDaySource = source; }
    playout::ActionRunner* actionRunner() const { return mActionRunner; }
    playout::TimeOfDaySource* timeOfDaySource() const { return mTimeOfDaySource; }
    // Where the documents register for MIDI note-ons (null: none), what their clips look their
    // actions up in (null: the document's own choice), and the save panel of the movie exports
    // (of a playlist and of a clip; empty: no export). Set before the first document is made.
    void setMIDIClientRegistry(playout::MIDIClientRegistry* registry) { mMIDIClients = registry; }
    playout::MIDIClientRegistry* midiClientRegistry() const { return mMIDIClients; }
    void setClipActionsManager(playout::ClipActionsManager* manager) { mClipActions = manager; }
    void setMovieSavePanel(playout::MovieSavePanel panel) { mMovieSavePanel = std::move(panel); }
    // The application's language table, which the documents' clips read their languages from.
    void setLanguageDictionaries(std::shared_ptr<const platform::plist::Array> languages)
    {
        mLanguages = std::move(languages);
    }
    QString restartFolder() const;
    // Called with each playlist window before it shows (the application's menus go into it).
    void setWindowDecorator(std::function<void(QWidget*)> decorate) { mDecorateWindow = std::move(decorate); }

private:
    playout::CVideoPlaylistDocument::Services services();
    // A new document over the program's services, its clips reading the language table.
    std::unique_ptr<playout::CVideoPlaylistDocument> makeDocument();
    // A window for each open playlist that has none yet.
    void showWindows();

    QString mIdentifier;
    platform::document::DocumentController* mController = nullptr;
    platform::alerts::Presenter& mPresenter;
    platform::defaults::Defaults& mDefaults;
    std::unique_ptr<playout::DefaultsAsRunPreferences> mAsRunPreferences;
    std::unique_ptr<playout::AsRunLog> mAsRunLog;
    playout::CVideoPlayer* mPlayer = nullptr;
    playout::ActionRunner* mActionRunner = nullptr;
    playout::TimeOfDaySource* mTimeOfDaySource = nullptr;
    playout::MIDIClientRegistry* mMIDIClients = nullptr;
    playout::ClipActionsManager* mClipActions = nullptr;
    playout::MovieSavePanel mMovieSavePanel;
    std::shared_ptr<const platform::plist::Array> mLanguages;
    QList<QPointer<QWidget>> mWindows;
    std::function<void(QWidget*)> mDecorateWindow;
};
