// The programs' application objects: their windows, and the documents named on the command line.
#include "CCorvaneApplication.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "LumoApp.h"

#include "CVideoPlayer.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "TestProgramHome.h"

#include <gtest/gtest.h>

namespace {

using app_test::kVideo;
using app_test::TemporaryHome;
constexpr platform::appbase::ProgramIdentity kTools{"Corvane Tools", "com.plenwickmedia.CorvaneTools", 1, "0.1.0"};

const QString kHardwareChanged = QStringLiteral("Hardware Configuration Changed");

// The texts of the list in the window's centre, top to bottom. A central widget of another kind
// gives an empty result, since the cast yields null and the loop does not start.
QStringList listed(QMainWindow* window)
{
    QStringList items;
    auto* list = qobject_cast<QListWidget*>(window->centralWidget());
    for (int row = 0; list && row < list->count(); ++row)
        items << list->item(row)->text();
    return items;
}

TEST(CCorvaneApplication, OpensTheCommandLinesPlaylistsAndTellsOfThoseItCannot)
{
    TemporaryHome home;
    QTemporaryDir folder;
    QFile playlist(folder.filePath("Evening.vpls"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist version=\"1.0\"><dict/></plist>\n");
    playlist.close();

    platform::alerts::RecordingPresenter alerts;
    // The same playlist stands before and after a missing one. The single document expected below
    // shows that the second naming opens no copy, and the one alert for the missing file that it
    // is reported by name.
    CCorvaneApplication corvane(kVideo, {playlist.fileName(), folder.filePath("Missing.vpls"), playlist.fileName()},
                                &alerts);
    corvane.finishLaunching();
    QMainWindow* window = corvane.mainWindow();
    ASSERT_NE(window, nullptr);
    // A window is exposed some time after it is shown, so the test runs the event loop until then.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Corvane Video");
    EXPECT_EQ(window->menuBar()->actions().value(0)->menu()->actions().constLast()->text(), "Quit Corvane Video");

    const auto& documents = corvane.documentController().documents();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0]->fileType(), CCorvaneApplication::kPlaylistTypeName);
    EXPECT_EQ(listed(window), QStringList{"Evening"});
    // A first launch: the registered devices are none of those here.
    ASSERT_EQ(alerts.alerts().size(), 2u);
    // The device check comes before the documents are opened, hence this order of the alerts.
    EXPECT_EQ(alerts.alerts()[0].title, kHardwareChanged);
    EXPECT_EQ(alerts.alerts()[1].title, "The document \u201CMissing.vpls\u201D could not be opened.");
}

TEST(CCorvaneApplication, EachPlaylistOpensInAWindowOfItsOwnWithoutTransportWhenTheGraphCannotBeBuilt)
{
    TemporaryHome home;
    QTemporaryDir folder;
    QFile playlist(folder.filePath("Evening.vpls"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist version=\"1.0\"><dict/></plist>\n");
    playlist.close();
    {
        // An audio output that is no name: the controller builds no graph, so has no video device.
        platform::defaults::Defaults profile(QStringLiteral("com.plenwickmedia.CorvaneVideo3"));
        // A number stands where a name is expected. The profile is written and closed before the
        // application is made, which then finds it under the same identifier.
        profile.set(QStringLiteral("Audio Output"), std::int64_t{3});
        ASSERT_TRUE(profile.synchronize());
    }

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {playlist.fileName()}, &alerts);
    corvane.finishLaunching();
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    auto* window = dynamic_cast<CVideoPlaylistWindow*>(document->view());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    // Its name, with no edited mark.
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->title(), "Evening");
    ASSERT_NE(corvane.videoPlayer(), nullptr);
    EXPECT_FALSE(corvane.videoPlayer()->hasVideoDevice());
    EXPECT_FALSE(window->playButton->isEnabled());
    // The position file is named after the document's own identifier, in the cache folder of this
    // edition.
    EXPECT_EQ(document->positionCacheFilePath(),
              home.filePath("XDG_CACHE_HOME/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3/") + document->uuidString() +
                  ".plist");

    // Closing the window closes its document too, and the main window's list falls back to its
    // placeholder line.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(corvane.documentController().documents().isEmpty());
    EXPECT_EQ(listed(corvane.mainWindow()), QStringList{"No playlist open"});
}

TEST(CCorvaneApplication, WithoutDocumentsAnUntitledPlaylistOpens)
{
    TemporaryHome home;
    platform::alerts::RecordingPresenter alerts;
    // Another edition's identity with no paths: the title must come from the identity given. The
    // first launch still raises the device alert, but no alert about a document.
    CCorvaneApplication corvane({"Corvane Video 4", "com.plenwickmedia.CorvaneVideo4", 4, "0.1.0"}, {}, &alerts);
    corvane.finishLaunching();
    EXPECT_EQ(corvane.mainWindow()->windowTitle(), "Corvane Video 4");
    EXPECT_EQ(listed(corvane.mainWindow()), QStringList{"Untitled"});
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, kHardwareChanged);
}

// The tools program shares the launch sequence but has no documents; its title is the name in
// kTools.
TEST(LumoApp, OpensTheToolsWindow)
{
    tools::LumoApp lumo(kTools);
    lumo.finishLaunching();
    ASSERT_NE(lumo.mainWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(lumo.mainWindow()));
    EXPECT_EQ(lumo.mainWindow()->windowTitle(), "Corvane Tools");
}

} // namespace
