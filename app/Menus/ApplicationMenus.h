#pragma once
// The application's menus: one set of actions, shown as a menu bar in the main window, in every
// playlist window and in the schedule window (a window is where a menu bar lives here). Most
// actions go to the current document, the playlist whose window was last active (another window
// of ours becoming active leaves it); sent without one they do nothing. The actions' enabling is
// brought up to date when a menu opens and when the current document changes.
#include "ApplicationCommands.h"
#include "CVideoPlaylistDocument.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QWidget;

// What the menus ask of a playlist document beyond its own methods; an empty entry does nothing.
struct PlaylistCommands {
    std::function<void(playout::CVideoPlaylistDocument&)> addClip;
    std::function<void(playout::CVideoPlaylistDocument&)> addOfflineClip;
    std::function<void(playout::CVideoPlaylistDocument&)> randomize;
    std::function<void(playout::CVideoPlaylistDocument&)> checkForMissingClips;
    // The clip inspector drawer.
    std::function<void(playout::CVideoPlaylistDocument&)> toggleDrawer;
};

class ApplicationMenus : public QObject {
    Q_OBJECT
public:
    enum class Action {
        NewVideoPlaylist,
        Open,
        ImportASCIIPlaylist,
        ExportPlaylistAsMovie,
        ExportPlaylistAsText,
        RandomizePlaylist,
        AddClip,
        AddOfflineClip,
        CheckForMissingClips,
        ToggleDrawer,
        EditPreferences,
        ShowSchedule,
        ReadSchedule,
        EnableDisableSchedule,
        About,
        Help,
        ContactSupport,
        SearchKnowledgeBase,
        Quit,
    };

    using Services = MenuServices;

    static inline const QString kManualFileName = QStringLiteral("Kiro_UserManual.pdf");

    ApplicationMenus(MenuCommands& application, Services services, QObject* parent = nullptr);
    ~ApplicationMenus() override;

    void setPlaylistCommands(PlaylistCommands commands) { mCommands = std::move(commands); }
    const PlaylistCommands& playlistCommands() const { return mCommands; }

    QAction* action(Action which) const { return mActions.at(which); }
    // A menu bar over the shared actions, for `window`.
    QMenuBar* createMenuBar(QWidget* window);
    // Puts a menu bar into the window (its layout's menu bar, or a main window's).
    void attach(QWidget* window);

    // The current document; null when there is none.
    playout::CVideoPlaylistDocument* currentDocument() const { return mCurrent.data(); }
    // The window that became active: a playlist window makes its document current.
    void windowActivated(QWidget* window);

    // Whether the action is enabled now.
    bool validateMenuItem(Action which) const;
    void updateMenuItems();

    // ---- the actions ----
    void newVideoPlaylistDocument();
    void openDocument();
    void importASCIIPlaylist();
    void exportPlaylistAsMovie();
    void exportPlaylistAsText();
    void randomizePlaylist();
    void addClip();
    void addOfflineClip();
    void checkForMissingClips();
    void toggleDrawerOfCurrentDocument();
    void editPreferences();
    void showSchedule();
    void readSchedule();
    void enableDisableButtonPushed();
    void orderFrontStandardAboutPanel();
    // Opens the user manual; nothing when it is not there.
    void showHelp();
    QString manualPath() const;

    // The About panel (made on first use) and its version field.
    QDialog* aboutPanel() const { return mAboutPanel; }
    QLabel* aboutVersionField() const { return mAboutVersionField; }

signals:
    void currentDocumentChanged();

private:
    QAction* make(Action which, const QString& title, std::function<void()> run);
    void runOnCurrent(const std::function<void(playout::CVideoPlaylistDocument&)>& command);
    void setCurrent(playout::CVideoPlaylistDocument* document);

    MenuCommands& mApplication;
    Services mServices;
    PlaylistCommands mCommands;
    std::map<Action, QAction*> mActions;
    QPointer<playout::CVideoPlaylistDocument> mCurrent;
    QList<QPointer<QMenuBar>> mMenuBars;
    QDialog* mAboutPanel = nullptr;
    QLabel* mAboutVersionField = nullptr;
};
