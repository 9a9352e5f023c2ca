#pragma once
// What the menus and the key filter ask of the application, and no more. They take these
// interfaces instead of the application object, so neither includes the application's header
// and the application's header includes neither of theirs; the application object answers them
// (CCorvaneApplication.cpp).
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class PreferencesWindowService;
class SchedulerService;
namespace platform::appbase {
struct ProgramIdentity;
}
namespace platform::document {
class DocumentController;
}

// The commands the menus send to the application.
class MenuCommands {
public:
    // The type of playlist files, "*.vpls".
    static inline const QString kPlaylistTypeName = QStringLiteral("VideoPlaylistDocument");
    static inline const QString kPlaylistExtension = QStringLiteral("vpls");

    virtual ~MenuCommands() = default;
    // The program's name and version (the About panel, the Help item).
    virtual const platform::appbase::ProgramIdentity& identity() const = 0;
    // The shell's one quit action.
    virtual QAction* quitAction() = 0;
    virtual platform::document::DocumentController& documentController() = 0;
    virtual SchedulerService& scheduler() = 0;
    virtual PreferencesWindowService& preferencesWindow() = 0;
    virtual void contactSupport() = 0;
    virtual void searchKnowledgeBase() = 0;
};

// The panels and the desktop opener of the menus, as the program gives them.
struct MenuServices {
    // The open panel of the text playlists (starting folder → chosen paths in order, none when
    // cancelled); empty: a file dialog.
    std::function<QStringList(const QString& startFolder)> chooseTextPlaylists;
    // The open panel of playlists; empty: a file dialog.
    std::function<QStringList(const QString& startFolder)> choosePlaylists;
    // Opens the file with the desktop's opener; empty: QDesktopServices.
    std::function<bool(const QUrl&)> openUrl;
    // The folders the user manual is looked for in, first found first; empty: beside the
    // program and its installed data folder.
    QStringList manualFolders;
};

// The commands of the keys the application takes first (ApplicationKeyFilter).
class KeyCommands {
public:
    virtual ~KeyCommands() = default;
    virtual void toggleAlphaKey() = 0;
    virtual void toggleAudioSourceFromClip() = 0;
    virtual void togglePerformanceLogDecompress() = 0;
    virtual void togglePerformanceLogOutput() = 0;
    virtual void togglePerformanceLogProgress() = 0;
    virtual void togglePerformanceLogRelease() = 0;
    virtual void togglePerformanceLogRead() = 0;
    virtual void logStatus() = 0;
    virtual void toggleDrawerOfCurrentDocument() = 0;
    // True to quit.
    virtual bool shouldTerminate() = 0;
};
