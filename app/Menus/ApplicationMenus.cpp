/*
 * Makes one set of actions, shares it among the menu bars of all windows and routes the choices to
 * the current playlist document or to the application's parts. Window activation and the document
 * list decide which document is current; setCurrent() records it, refreshes the items and tells
 * listeners. Commands on a document go through runOnCurrent(), which does nothing without one.
 * updateMenuItems() brings states and the schedule item's title up to date, also just before a
 * menu opens. File panels and the opening of the manual can be replaced through Services.
 */
#include "ApplicationMenus.h"

#include "CCustomPlaylistTableView.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "LaterServices.h"
#include "platform/appbase/ProgramShell.h"
#include "platform/document/DocumentCommands.h"
#include "platform/edit/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWindow>

ApplicationMenus::ApplicationMenus(MenuCommands& application, Services services, QObject* parent)
    : QObject(parent)
    , mApplication(application)
    , mServices(std::move(services))
{
    // The standard key sequences take the platform's own keys. As the actions are shared by all
    // bars, a shortcut is set once, here.
    make(Action::NewVideoPlaylist, QStringLiteral("&New Playlist"), [this] { newVideoPlaylistDocument(); })
        ->setShortcut(QKeySequence::New);
    make(Action::Open, QStringLiteral("&Open…"), [this] { openDocument(); })->setShortcut(QKeySequence::Open);
    make(Action::ImportASCIIPlaylist, QStringLiteral("&Import Text Playlist…"), [this] { importASCIIPlaylist(); });
    make(Action::ExportPlaylistAsMovie, QStringLiteral("Export as &Movie…"), [this] { exportPlaylistAsMovie(); });
    make(Action::ExportPlaylistAsText, QStringLiteral("Export as &Text…"), [this] { exportPlaylistAsText(); });
    make(Action::RandomizePlaylist, QStringLiteral("&Randomize"), [this] { randomizePlaylist(); });
    make(Action::AddClip, QStringLiteral("&Add Clip…"), [this] { addClip(); });
    make(Action::AddOfflineClip, QStringLiteral("Add &Offline Clip…"), [this] { addOfflineClip(); });
    make(Action::CheckForMissingClips, QStringLiteral("&Check for Missing Clips"), [this] { checkForMissingClips(); });
    // The key filter takes Ctrl+I, so the item only shows it: one toggle per key.
    make(Action::ToggleDrawer, QStringLiteral("Clip &Inspector\tCtrl+I"), [this] { toggleDrawerOfCurrentDocument(); });
    make(Action::EditPreferences, QStringLiteral("&Preferences…"), [this] { editPreferences(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    make(Action::ShowSchedule, QStringLiteral("&Show Schedule"), [this] { showSchedule(); });
    make(Action::ReadSchedule, QStringLiteral("&Read Schedule"), [this] { readSchedule(); });
    // The title depends on the scheduler's state, so it is asked for here and again at each
    // update.
    make(Action::EnableDisableSchedule, mApplication.scheduler().enableDisableMenuTitle(),
         [this] { enableDisableButtonPushed(); });
    make(Action::About, QStringLiteral("&About %1").arg(QString::fromUtf8(mApplication.identity().name)),
         [this] { orderFrontStandardAboutPanel(); });
    make(Action::Help, QStringLiteral("%1 &Help").arg(QString::fromUtf8(mApplication.identity().name)),
         [this] { showHelp(); })
        ->setShortcut(QKeySequence::HelpContents);
    make(Action::ContactSupport, QStringLiteral("&Contact Support…"), [this] { mApplication.contactSupport(); });
    make(Action::SearchKnowledgeBase, QStringLiteral("Search the &Knowledge Base"),
         [this] { mApplication.searchKnowledgeBase(); });
    // The quit item quits without asking; the typed Ctrl+Q is asked about by the key filter.
    mActions[Action::Quit] = mApplication.quitAction();

    // A window becoming active (with or without a focused control in it).
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (QWidget* active = QApplication::activeWindow())
            windowActivated(active);
    });
    // Covers focus moving to a control. When focus leaves the program `now` is null, and the
    // current document stays as it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now)
            windowActivated(now->window());
    });
    connect(&mApplication.documentController(), &platform::document::DocumentController::documentsChanged, this,
            [this] {
                // A document that has left the controller's list must not stay current, or the
                // menu commands would still go to it.
                if (mCurrent && !mApplication.documentController().documents().contains(mCurrent.data()))
                    setCurrent(nullptr);
                updateMenuItems();
            });
    // Comes last because it looks up actions by their key, so all of them must have been made.
    updateMenuItems();
}

ApplicationMenus::~ApplicationMenus()
{
    // A bar belongs to its window and is usually deleted with it; its QPointer is then null and
    // the delete does nothing. Bars still alive are removed here, since their menus show this
    // object's actions.
    for (const QPointer<QMenuBar>& bar : std::as_const(mMenuBars))
        delete bar.data();
    // The panel has no parent widget, so nothing else deletes it; before its first use there is
    // nothing to delete.
    delete mAboutPanel;
}

// The action is a child of this object, not of a window, so it survives the closing of any window
// whose menus show it.
QAction* ApplicationMenus::make(Action which, const QString& title, std::function<void()> run)
{
    auto* action = new QAction(title, this);
    connect(action, &QAction::triggered, this, std::move(run));
    mActions[which] = action;
    return action;
}

// Builds the bar for one window around the shared actions. The File menu must come first, because
// the document commands are then placed in it by position.
QMenuBar* ApplicationMenus::createMenuBar(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    // An empty entry in the list stands for a separator.
    auto add = [this, bar](const QString& title, std::initializer_list<std::optional<Action>> items) {
        QMenu* menu = bar->addMenu(title);
        for (const std::optional<Action>& item : items) {
            if (item)
                menu->addAction(action(*item));
            else
                menu->addSeparator();
        }
        // Titles and states can change without a signal to this object, so they are refreshed each
        // time the menu is about to open.
        connect(menu, &QMenu::aboutToShow, this, &ApplicationMenus::updateMenuItems);
    };
    add(QStringLiteral("&File"), {Action::NewVideoPlaylist, Action::Open, std::nullopt, Action::ImportASCIIPlaylist,
                                  Action::ExportPlaylistAsMovie, Action::ExportPlaylistAsText, std::nullopt,
                                  Action::EditPreferences, std::nullopt, Action::Quit});
    // A document window's own commands after Open…: Close, Save, Save As…, Revert to Saved.
    if (auto* commands = platform::document::DocumentCommands::of(window)) {
        // File is the only menu so far, so the bar's first action is the one that holds it.
        QMenu* file = bar->actions().constFirst()->menu();
        // Position 2 is the separator after New and Open. The commands go before it and a further
        // separator before them: New, Open, separator, the window's commands, separator, Import.
        QAction* before = file->actions().at(2);
        file->insertActions(before, commands->actions());
        file->insertSeparator(commands->actions().constFirst());
        // The window's own commands refresh their states by themselves; updateMenuItems() does not
        // know them.
        connect(file, &QMenu::aboutToShow, commands, &platform::document::DocumentCommands::update);
    }
    // A playlist window's Edit menu works on its clip table.
    if (auto* playlist = qobject_cast<CVideoPlaylistWindow*>(window))
        playlist->listView->editCommands().addMenuTo(*bar);
    add(QStringLiteral("&Playlist"), {Action::AddClip, Action::AddOfflineClip, std::nullopt, Action::RandomizePlaylist,
                                      Action::CheckForMissingClips, std::nullopt, Action::ToggleDrawer});
    add(QStringLiteral("&Schedule"), {Action::ShowSchedule, Action::ReadSchedule, Action::EnableDisableSchedule});
    add(QStringLiteral("&Help"), {Action::Help, Action::ContactSupport, Action::SearchKnowledgeBase, std::nullopt,
                                  Action::About});
    // Remembered so that the destructor can delete a bar whose window is still there.
    mMenuBars.append(bar);
    return bar;
}

// A main window has a place for a menu bar, and another widget gets it through its layout. A null
// window, or a plain widget without a layout, gets no bar.
void ApplicationMenus::attach(QWidget* window)
{
    if (!window)
        return;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(createMenuBar(main));
    else if (QLayout* layout = window->layout())
        layout->setMenuBar(createMenuBar(window));
}

void ApplicationMenus::windowActivated(QWidget* window)
{
    // Only a playlist window changes the current document.
    if (auto* playlist = qobject_cast<CVideoPlaylistWindow*>(window))
        setCurrent(&playlist->document());
}

void ApplicationMenus::setCurrent(playout::CVideoPlaylistDocument* document)
{
    // One activation can be reported by both the focus window and the focused control; the second
    // report ends here, so the signal goes out once per change.
    if (mCurrent.data() == document)
        return;
    mCurrent = document;
    // The items are brought up to date before the signal, so listeners find them matching the new
    // document.
    updateMenuItems();
    emit currentDocumentChanged();
}

bool ApplicationMenus::validateMenuItem(Action which) const
{
    switch (which) {
    case Action::ShowSchedule:
    case Action::EnableDisableSchedule:
    case Action::ReadSchedule:
        return true;
    // These three are disabled without a current document. Other document items, such as
    // Randomize, stay enabled and then do nothing, because runOnCurrent() checks for a document
    // itself.
    case Action::ExportPlaylistAsMovie:
    case Action::CheckForMissingClips:
    case Action::AddClip:
        return mCurrent != nullptr;
    default:
        return true;
    }
}

void ApplicationMenus::updateMenuItems()
{
    // Quit is skipped because that action comes from the application object, which governs it.
    for (const auto& [which, action] : mActions)
        if (which != Action::Quit)
            action->setEnabled(validateMenuItem(which));
    action(Action::EnableDisableSchedule)->setText(mApplication.scheduler().enableDisableMenuTitle());
}

void ApplicationMenus::runOnCurrent(const std::function<void(playout::CVideoPlaylistDocument&)>& command)
{
    // Does nothing without a current document, and also when the command was not set, as calling
    // an empty std::function would throw.
    if (mCurrent && command)
        command(*mCurrent);
}

void ApplicationMenus::newVideoPlaylistDocument()
{
    mApplication.documentController().openUntitledDocument(MenuCommands::kPlaylistTypeName);
}

void ApplicationMenus::openDocument()
{
    // A chooser given in Services replaces the file dialog. A cancelled dialog gives an empty
    // list, so the loop below opens nothing.
    const QStringList paths =
        mServices.choosePlaylists
            ? mServices.choosePlaylists(QDir::homePath())
            : QFileDialog::getOpenFileNames(nullptr, QString(), QDir::homePath(),
                                            QStringLiteral("Playlists (*.%1)").arg(MenuCommands::kPlaylistExtension));
    for (const QString& path : paths)
        mApplication.documentController().openDocument(path);
}

void ApplicationMenus::importASCIIPlaylist()
{
    // Chosen as in openDocument(), but with a filter for text files.
    const QStringList paths =
        mServices.chooseTextPlaylists
            ? mServices.chooseTextPlaylists(QDir::homePath())
            : QFileDialog::getOpenFileNames(nullptr, QString(), QDir::homePath(),
                                            QStringLiteral("Text playlists (*.txt *.text)"));
    // In the panel's order; the document controller picks the text playlist type by the file.
    for (const QString& path : paths)
        mApplication.documentController().openDocument(path);
}

void ApplicationMenus::exportPlaylistAsMovie()
{
    runOnCurrent([](playout::CVideoPlaylistDocument& d) { d.exportPlaylistAsMovie(); });
}

void ApplicationMenus::exportPlaylistAsText()
{
    runOnCurrent([](playout::CVideoPlaylistDocument& d) { d.exportPlaylistAsText(); });
}

// The commands in mCommands are functions held by this object, not methods of the document; one
// that is not set makes its menu item do nothing.
void ApplicationMenus::randomizePlaylist() { runOnCurrent(mCommands.randomize); }
void ApplicationMenus::addClip() { runOnCurrent(mCommands.addClip); }
void ApplicationMenus::addOfflineClip() { runOnCurrent(mCommands.addOfflineClip); }
void ApplicationMenus::checkForMissingClips() { runOnCurrent(mCommands.checkForMissingClips); }
void ApplicationMenus::toggleDrawerOfCurrentDocument() { runOnCurrent(mCommands.toggleDrawer); }

void ApplicationMenus::editPreferences() { mApplication.preferencesWindow().showPreferences(); }
void ApplicationMenus::showSchedule() { mApplication.scheduler().showScheduleMenuItemPushed(); }
void ApplicationMenus::readSchedule() { mApplication.scheduler().readSchedule(); }

// The scheduler's new state changes the item's title, so the items are updated at once and not
// just when a menu next opens.
void ApplicationMenus::enableDisableButtonPushed()
{
    mApplication.scheduler().enableDisableButtonPushed();
    updateMenuItems();
}

// The panel is built at the first call and kept; later calls refill the version, centre it again
// and bring it forward.
void ApplicationMenus::orderFrontStandardAboutPanel()
{
    const platform::appbase::ProgramIdentity& identity = mApplication.identity();
    if (!mAboutPanel) {
        // Without a parent the panel belongs to no document window and does not close with one.
        mAboutPanel = new QDialog(nullptr, Qt::Dialog);
        mAboutPanel->setWindowTitle(QStringLiteral("About %1").arg(QString::fromUtf8(identity.name)));
        auto* layout = new QVBoxLayout(mAboutPanel);
        auto* name = new QLabel(QString::fromUtf8(identity.name));
        QFont font = name->font();
        font.setPointSize(font.pointSize() * 2);
        font.setBold(true);
        name->setFont(font);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
        mAboutVersionField = new QLabel;
        mAboutVersionField->setAlignment(Qt::AlignCenter);
        layout->addWidget(mAboutVersionField);
        auto* maker = new QLabel(QStringLiteral("Plenwick Media"));
        maker->setAlignment(Qt::AlignCenter);
        layout->addWidget(maker);
        auto* close = new QPushButton(QStringLiteral("OK"));
        // Accepting hides the dialog without deleting it, so the same panel can be shown again.
        connect(close, &QPushButton::clicked, mAboutPanel, &QDialog::accept);
        layout->addWidget(close, 0, Qt::AlignCenter);
        mAboutPanel->setMinimumWidth(320);
    }
    // A null version and an empty one both show as 0.0.0.
    const QString version = identity.version && *identity.version ? QString::fromUtf8(identity.version)
                                                                   : QStringLiteral("0.0.0");
    mAboutVersionField->setText(QStringLiteral("version ") + version);
    // Sizes the panel to its text first, because the centring below works with the size it has
    // then.
    mAboutPanel->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = mAboutPanel->frameGeometry();
        // A frame of 320 x 200 on an available area of 1920 x 1080 at the origin ends with its top
        // left corner at (800, 440). The available area leaves out panels and docks.
        frame.moveCenter(screen->availableGeometry().center());
        mAboutPanel->move(frame.topLeft());
    }
    // show() does little for a panel that is already open, so raise() and activateWindow() bring
    // it to the front.
    mAboutPanel->show();
    mAboutPanel->raise();
    mAboutPanel->activateWindow();
}

// Searches the folders in order and answers the first regular file with the manual's name, as an
// absolute path; the string is empty when there is none.
QString ApplicationMenus::manualPath() const
{
    QStringList folders = mServices.manualFolders;
    // Folders given in Services replace the default ones and are not added to them.
    if (folders.isEmpty()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        // The program's own folder comes first, then the installed place relative to it: from
        // /usr/bin the second folder is /usr/share/doc/corvane-video.
        folders << programFolder
                << QDir(programFolder).filePath(QStringLiteral("../share/doc/corvane-video"));
    }
    for (const QString& folder : std::as_const(folders)) {
        const QFileInfo file(QDir(folder).filePath(kManualFileName));
        // Tests for a file and not just for existence, so a folder of that name is passed over.
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

void ApplicationMenus::showHelp()
{
    const QString path = manualPath();
    // Without the manual nothing opens and nothing is said.
    if (path.isEmpty())
        return;
    // fromLocalFile() builds a proper file URL, also for a path with spaces or other characters
    // special in a URL.
    const QUrl url = QUrl::fromLocalFile(path);
    if (mServices.openUrl)
        mServices.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}
