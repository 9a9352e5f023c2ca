#pragma once
// The application object of Corvane Video (both editions). It registers the program's defaults,
// opens the program's window, creates the one playout controller and builds its engine graph from
// the preferences, checks the stored output configuration and then resumes the playlists that
// were on air, hands the documents named on the command line to the document controller (each
// playlist opens in a window of its own, playing through the controller), activates the narrow
// face for the program's windows, and at quit ends the playout in order.
#include "PlenwickApplication.h"

#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/document/DocumentController.h"
#include "platform/fonts/NarrowFace.h"

#include <QStringList>

#include <memory>

class PlaylistDocuments;
namespace platform::defaults {
class Defaults;
}
namespace playout {
class CVideoPlayer;
}
class QListWidget;
class QMainWindow;

class CCorvaneApplication : public PlenwickApplication {
    Q_OBJECT
public:
    // The type of playlist files, "*.vpls".
    static inline const QString kPlaylistTypeName = QStringLiteral("VideoPlaylistDocument");
    static inline const QString kPlaylistExtension = QStringLiteral("vpls");

    CCorvaneApplication(const platform::appbase::ProgramIdentity& identity, QStringList documentPaths,
                        platform::alerts::Presenter* presenter = nullptr);
    ~CCorvaneApplication() override;

    void finishLaunching() override;

    platform::document::DocumentController& documentController() { return *mDocuments; }
    platform::defaults::Defaults& defaults() { return *mDefaults; }
    // The playout controller; null until launching has finished.
    playout::CVideoPlayer* videoPlayer() const { return mPlayer.get(); }

    // Opens the playlists whose restart-position files the program's cache folder holds and
    // starts each at its clip and position; the files are removed.
    void resumePlayback();
    // One line of the as-run log (written when the logs are on).
    void writeStringToLog(const QString& message, bool isProblem);
    QMainWindow* mainWindow() const { return mWindow.get(); }

private:
    void showDocuments();
    void willTerminate();

    QStringList mDocumentPaths;
    platform::alerts::MessageBoxPresenter mMessageBoxes;
    platform::alerts::Presenter& mPresenter;
    std::unique_ptr<platform::defaults::Defaults> mOwnDefaults;
    platform::defaults::Defaults* mDefaults = nullptr;
    // Before the playlists: the documents play through it until they go.
    std::unique_ptr<playout::CVideoPlayer> mPlayer;
    // Before the document controller: its documents use the playlists' services until they go.
    std::unique_ptr<PlaylistDocuments> mPlaylists;
    std::unique_ptr<platform::document::DocumentController> mDocuments;
    platform::fonts::NarrowFace mNarrowFace;
    std::unique_ptr<QMainWindow> mWindow;
    QListWidget* mDocumentList = nullptr;
};
