// The programs' application objects: their windows, and the documents named on the command line.
#include "CCorvaneApplication.h"
#include "CVideoPlaylistDocument.h"
#include "CVideoPlaylistWindow.h"
#include "LumoApp.h"

#include "platform/alerts/Alert.h"

#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr platform::appbase::ProgramIdentity kVideo{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, "0.1.0"};
constexpr platform::appbase::ProgramIdentity kTools{"Corvane Tools", "com.plenwickmedia.CorvaneTools", 1, "0.1.0"};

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
    QTemporaryDir folder;
    QFile playlist(folder.filePath("Evening.vpls"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist version=\"1.0\"><dict/></plist>\n");
    playlist.close();

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {playlist.fileName(), folder.filePath("Missing.vpls"), playlist.fileName()},
                                &alerts);
    corvane.finishLaunching();
    QMainWindow* window = corvane.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Corvane Video");
    EXPECT_EQ(window->menuBar()->actions().value(0)->menu()->actions().value(0)->text(), "Quit Corvane Video");

    const auto& documents = corvane.documentController().documents();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0]->fileType(), CCorvaneApplication::kPlaylistTypeName);
    EXPECT_EQ(listed(window), QStringList{"Evening"});
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "The document \u201CMissing.vpls\u201D could not be opened.");
}

TEST(CCorvaneApplication, EachPlaylistOpensInAWindowOfItsOwnWithoutTransportUntilThereIsAVideoDevice)
{
    QTemporaryDir folder;
    QFile playlist(folder.filePath("Evening.vpls"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("<plist version=\"1.0\"><dict/></plist>\n");
    playlist.close();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.filePath("cache")));

    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane(kVideo, {playlist.fileName()}, &alerts);
    corvane.finishLaunching();
    ASSERT_EQ(corvane.documentController().documents().size(), 1);
    auto* document = qobject_cast<playout::CVideoPlaylistDocument*>(corvane.documentController().documents()[0]);
    ASSERT_NE(document, nullptr);
    auto* window = dynamic_cast<CVideoPlaylistWindow*>(document->view());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Evening");
    EXPECT_FALSE(window->playButton->isEnabled());
    EXPECT_EQ(document->positionCacheFilePath(),
              folder.filePath("cache/com.plenwickmedia/com.plenwickmedia.CorvaneVideo3/") + document->uuidString() +
                  ".plist");

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(corvane.documentController().documents().isEmpty());
    EXPECT_EQ(listed(corvane.mainWindow()), QStringList{"No playlist open"});
}

TEST(CCorvaneApplication, WithoutDocumentsTheWindowSaysSo)
{
    platform::alerts::RecordingPresenter alerts;
    CCorvaneApplication corvane({"Corvane Video 4", "com.plenwickmedia.CorvaneVideo4", 4, "0.1.0"}, {}, &alerts);
    corvane.finishLaunching();
    EXPECT_EQ(corvane.mainWindow()->windowTitle(), "Corvane Video 4");
    EXPECT_EQ(listed(corvane.mainWindow()), QStringList{"No playlist open"});
    EXPECT_TRUE(alerts.alerts().empty());
}

TEST(LumoApp, OpensTheToolsWindow)
{
    tools::LumoApp lumo(kTools);
    lumo.finishLaunching();
    ASSERT_NE(lumo.mainWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(lumo.mainWindow()));
    EXPECT_EQ(lumo.mainWindow()->windowTitle(), "Corvane Tools");
}

} // namespace
