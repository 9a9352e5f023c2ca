#pragma once
// The application object of Corvane Video (both editions). Its creation (init()) registers the
// program's defaults, checks the platform (the FFmpeg library it runs with, the processors it may
// use) and makes the program-wide objects; finishing the launch migrates an earlier release's
// preferences, opens the program's window, writes the start banners, creates the one playout
// controller and builds its engine graph from the preferences, starts the timecode source,
// checks the stored output configuration and then starts the scheduler, resumes the playlists
// that were on air, or opens the preferences window; the documents named on the command line (or
// an untitled one) open last. At quit it asks before stopping a running playout
// (shouldTerminate()) and ends everything in order (willTerminate()), once.
#include "ApplicationCommands.h"
#include "LaterServices.h"
#include "PlatformChecks.h"
#include "PlayoutLaunch.h"
#include "PlenwickApplication.h"
#include "ProgramGlobals.h"

#include "platform/alerts/MessageBoxPresenter.h"
#include "platform/document/DocumentController.h"
#include "platform/document/SavePanel.h"
#include "platform/fonts/NarrowFace.h"

#include <QColor>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class ApplicationKeyFilter;
class ApplicationMenus;
class CActionsManager;
class CAppController;
class CTimeCodeFormatter;
class CTimeFormatter;
class PlaylistDocuments;
class QListWidget;
class QMainWindow;
namespace platform::defaults {
class Defaults;
}
namespace playout {
class CPlaylistDatabase;
class CVideoPlayer;
class MovieExporter;
class MovieExporterPanel;
}

class CCorvaneApplication : public PlenwickApplication {
    Q_OBJECT
public:
    // The type of playlist files, "*.vpls".
    static inline const QString& kPlaylistTypeName = MenuCommands::kPlaylistTypeName;
    static inline const QString& kPlaylistExtension = MenuCommands::kPlaylistExtension;

    struct Services {
        // Null: message boxes.
        platform::alerts::Presenter* presenter = nullptr;
        PlatformProbes probes;
        // Calls the function on the main thread after the delay (the application's timer when empty).
        std::function<void(double seconds, std::function<void()>)> callAfter;
        LaterServices later;
        // The lists the stored output configuration is checked against; null: the controller's.
        OutputDeviceLists* deviceLists = nullptr;
        SupportServices support;
        // The folder of the timed actions; empty: the user's "Actions" folder, then the one beside
        // the executable.
        QString actionsFolder;
        // Makes the scheduler over the application's documents once they exist (called by the
        // constructor); empty: later.scheduler as given.
        std::function<std::shared_ptr<SchedulerService>(CCorvaneApplication&)> makeScheduler;
        // Makes the preferences window over the application (called by the constructor); empty:
        // later.preferencesWindow as given.
        std::function<std::shared_ptr<PreferencesWindowService>(CCorvaneApplication&)> makePreferencesWindow;
        // The save panel of the movie exports (title, proposed name → path, empty when
        // cancelled); empty: a file dialog.
        std::function<QString(const QString& title, const QString& proposedName)> movieSavePanel;
        // The panels and the desktop opener of the menus; empty: the platform's.
        MenuServices menus;
        // The save panel of the playlists (Save As, and Save of a new or imported playlist);
        // empty: a file dialog. Its replace question goes through the presenter.
        platform::document::SavePanel::Chooser savePanel;
    };

    CCorvaneApplication(const platform::appbase::ProgramIdentity& identity, QStringList documentPaths,
                        platform::alerts::Presenter* presenter = nullptr);
    CCorvaneApplication(const platform::appbase::ProgramIdentity& identity, QStringList documentPaths,
                        Services services);
    ~CCorvaneApplication() override;

    // The creation's checks and the program-wide objects. False when the platform refuses the
    // program (after its alert): the program ends with status 1 and nothing else runs.
    bool init();
    // The launch, once the event loop runs (init() first, when it was not called).
    void finishLaunching() override;
    // Set when the launch ended the program at once (the preferences migration: 0); the caller
    // ends the event loop with it.
    std::optional<int> launchEndStatus() const { return mLaunchEndStatus; }

    // Opens the playlists whose restart-position files the program's cache folder holds and
    // starts each at its clip and position; those files are removed, other files stay.
    void resumePlayback();
    // The quit question, asked for the typed quit key: true to quit.
    bool shouldTerminate();
    // The quit item and the typed quit key (once shouldTerminate() said yes): each playlist with
    // unsaved changes is asked about (Save, Don't Save, Cancel) and the program quits unless one
    // answer kept it. SIGTERM, SIGINT and the session's end quit without asking.
    void quitRequested();
    // The shutdown in order; runs once, whichever way the program quits.
    void willTerminate();

    platform::document::DocumentController& documentController() { return *mDocuments; }
    platform::defaults::Defaults& defaults() { return *mDefaults; }
    platform::alerts::Presenter& presenter() { return mPresenter; }
    PlaylistDocuments& playlists() { return *mPlaylists; }
    // The playout controller; null until launching has created it.
    playout::CVideoPlayer* videoPlayer() const { return mPlayer.get(); }
    CAppController& appController() { return *mAppController; }
    SchedulerService& scheduler() { return *mLater.scheduler; }
    TimecodeSourceService& timecodeSource() { return *mLater.timecodeSource; }
    TimecodeWindowService& timecodeWindow() { return *mLater.timecodeWindow; }
    PreferencesWindowService& preferencesWindow() { return *mLater.preferencesWindow; }

    QString cacheDirectory() const { return mCacheDirectory; }
    void setLanguageDictionaries(std::shared_ptr<const platform::plist::Array> languages);
    std::shared_ptr<const platform::plist::Array> languageDictionaries() const { return mLanguageDictionaries; }
    // The playout controller's; 25 before it exists.
    double framesPerSecond() const;
    void initializeFinderLabelColors();
    // The narrow face for the program's windows: 0 when activated, -1 when not.
    short installArialNarrow();
    short removeArialNarrow();

    // One line of the as-run log (written when the logs are on).
    void writeStringToLog(const QString& message, bool isProblem);
    QMainWindow* mainWindow() const { return mWindow.get(); }
    // The menus and the keys, made once launching has opened the main window; null before.
    ApplicationMenus* menus() const { return mMenus.get(); }
    // What the menus ask of the application.
    MenuCommands& menuCommands() { return *mMenuCommands; }

    // The support window's hooks: the schedule file and the day's engine log; the involved
    // playlists are asked for.
    QStringList supportFilePathsWithDate(const QDate& date) const override;
    bool showInvolvedPlaylistsView() const override { return true; }
    bool narrowFaceActive() const { return mNarrowFace.isActive(); }

private:
    void showDocuments();
    void callAfter(double seconds, std::function<void()> call);

    QStringList mDocumentPaths;
    platform::alerts::MessageBoxPresenter mMessageBoxes;
    platform::alerts::Presenter& mPresenter;
    PlatformProbes mProbes;
    std::function<void(double, std::function<void()>)> mCallAfter;
    LaterServices mLater;
    OutputDeviceLists* mDeviceLists = nullptr;
    QString mActionsFolder;
    std::unique_ptr<platform::defaults::Defaults> mOwnDefaults;
    platform::defaults::Defaults* mDefaults = nullptr;
    std::unique_ptr<CAppController> mAppController;
    // Before the playlists: the documents play through it until they go.
    std::unique_ptr<playout::CVideoPlayer> mPlayer;
    std::unique_ptr<CActionsManager> mActionsManager;
    std::unique_ptr<playout::MovieExporter> mMovieExporter;
    // After the exporter: the panel goes first.
    std::unique_ptr<playout::MovieExporterPanel> mMovieExporterPanel;
    std::function<QString(const QString&, const QString&)> mMovieSavePanel;
    std::unique_ptr<playout::CPlaylistDatabase> mPlaylistDatabase;
    std::unique_ptr<CTimeCodeFormatter> mTimeCodeFormatter;
    std::unique_ptr<CTimeFormatter> mTimeFormatter;
    // Before the document controller: its documents use the playlists' services until they go.
    std::unique_ptr<PlaylistDocuments> mPlaylists;
    std::unique_ptr<platform::document::DocumentController> mDocuments;
    std::unique_ptr<platform::document::SavePanel> mSavePanel;
    platform::fonts::NarrowFace mNarrowFace;
    std::shared_ptr<const platform::plist::Array> mLanguageDictionaries;
    QString mCacheDirectory;
    std::unique_ptr<QMainWindow> mWindow;
    MenuServices mMenuServices;
    // Before the menus: they ask it until they go.
    std::unique_ptr<MenuCommands> mMenuCommands;
    std::unique_ptr<ApplicationMenus> mMenus;
    std::unique_ptr<KeyCommands> mKeyCommands;
    std::unique_ptr<ApplicationKeyFilter> mKeyFilter;
    QListWidget* mDocumentList = nullptr;
    std::optional<bool> mInitialized;
    std::optional<int> mLaunchEndStatus;
    bool mLaunched = false;
    bool mTerminated = false;
    bool mReviewingQuit = false;
};
