#pragma once
// The application object of Corvane Video (both editions). For now it opens the program's
// window, hands the documents named on the command line to the document controller (each
// playlist opens in a window of its own), and activates the narrow face for the program's windows.
#include "PlenwickApplication.h"

#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/document/DocumentController.h"
#include "platform/fonts/NarrowFace.h"

#include <QStringList>

#include <memory>

class PlaylistDocuments;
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
    QMainWindow* mainWindow() const { return mWindow.get(); }

private:
    void showDocuments();

    QStringList mDocumentPaths;
    platform::alerts::MessageBoxPresenter mMessageBoxes;
    // Before the document controller: its documents use the playlists' services until they go.
    std::unique_ptr<PlaylistDocuments> mPlaylists;
    std::unique_ptr<platform::document::DocumentController> mDocuments;
    platform::fonts::NarrowFace mNarrowFace;
    std::unique_ptr<QMainWindow> mWindow;
    QListWidget* mDocumentList = nullptr;
};
