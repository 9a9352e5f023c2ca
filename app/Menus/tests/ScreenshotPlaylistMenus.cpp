// Pictures of a playlist window with its File menu open and with its Edit menu open, the whole
// screen as a user sees it: screenshot_playlist_menus <output folder>. Run under a virtual display
// (a grab of the screen shows the open menu); runs in a temporary home, touching no preferences
// or playlists of the user.
#include "CCorvaneApplication.h"
#include "CCustomPlaylistTableView.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "platform/alerts/Alert.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Gives a freshly opened menu 300 ms to be mapped and painted before the grab. Returns false when
// the picture can't be written, so the caller can go on to the next menu and still report failure.
bool grabScreen(const QDir& folder, const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(300);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // Window 0 means the whole screen. An open menu is a top-level window of its own, so grabbing
    // only the playlist window would leave it out.
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QMenu* menuOf(QWidget* window, const QString& title)
{
    // Titles are compared with their mnemonic mark, so callers pass "&File", not "File". The
    // window must already have a menu bar, as the result of findChild is used directly.
    for (QAction* action : window->findChild<QMenuBar*>()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // The variables must be set before QApplication and the application object exist, so that
    // paths derived from them land in the temporary folder. Each gets its own subfolder, such as
    // HOME or XDG_CACHE_HOME. Declared first, the folder is removed last.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qputenv(variable, QFile::encodeName(home.filePath(QString::fromLatin1(variable))));
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    // A saved playlist of three clips (their movies are not there: offline).
    const QString path = home.filePath(QStringLiteral("Evening News.vpls"));
    {
        // The inner block closes and flushes the file before the application is given its path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        int i = 0;
        // The first arg fills %1 with the index and the second fills both %2 marks. The third clip
        // gives key "Clip 2", path "/News/Weather.mov" and name "Weather.mov".
        for (const char* clip : {"Opening Titles.mov", "Headlines.mov", "Weather.mov"})
            xml += QStringLiteral("<key>Clip %1</key><dict><key>File Path</key><string>/News/%2</string>"
                                  "<key>File Name</key><string>%2</string></dict>")
                       .arg(i++)
                       .arg(QString::fromLatin1(clip))
                       .toUtf8();
        file.write(xml + "</dict></plist>\n");
    }

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication::Services services;
    services.presenter = &alerts;
    // Delayed work is dropped, not run later, so nothing scheduled through this service can change
    // the screen between pictures.
    services.callAfter = [](double, std::function<void()>) {};
    constexpr platform::appbase::ProgramIdentity identity{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3,
                                                          "0.1.0"};
    CCorvaneApplication corvane(identity, {path}, std::move(services));
    corvane.finishLaunching();
    // The grab takes in the whole screen, so the main window would otherwise show beside the
    // playlist.
    if (corvane.mainWindow())
        corvane.mainWindow()->hide();
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().currentDocument());
    auto* window = document ? dynamic_cast<CVideoPlaylistWindow*>(document->view()) : nullptr;
    if (window == nullptr) {
        std::fprintf(stderr, "no playlist window\n");
        return 1;
    }
    window->move(40, 40);
    window->resize(760, 520);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window, 2000);
    // An edit (the title's mark), a selected row and a copied one (Paste enabled).
    window->loopCheckBox->click();
    window->listView->selectRowAlone(1);
    window->listView->copy();

    bool ok = true;
    for (const QString& title : {QStringLiteral("&File"), QStringLiteral("&Edit")}) {
        QMenu* menu = menuOf(window, title);
        if (menu == nullptr) {
            std::fprintf(stderr, "no menu %s\n", qPrintable(title));
            ok = false;
            continue;
        }
        QMenuBar* bar = window->findChild<QMenuBar*>();
        // Opens the menu as a popup and returns at once, whereas QMenu::exec would block here
        // until the menu closed.
        bar->setActiveAction(menu->menuAction());
        QString name = title.toLower().remove(QLatin1Char('&'));
        // The grab stands left of && so that it still runs after an earlier failure. "&Edit" gives
        // playlist-menu-edit.png.
        ok = grabScreen(folder, QStringLiteral("playlist-menu-") + name) && ok;
        menu->hide();
        bar->setActiveAction(nullptr);
        QCoreApplication::processEvents();
    }
    // The check box click above counted as an edit, so the mark is cleared before shutting down.
    document->setEdited(false);
    corvane.willTerminate();
    return ok ? 0 : 1;
}
