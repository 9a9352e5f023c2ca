// The clip inspector drawer on the playlist window, offscreen: shown by toggleDrawer, told the
// table's selection, its controls showing common values or their mixed forms, and a control's edit
// reaching every selected clip; the preview's keys playing and stopping the preview only.
#include "DocumentFixture.h"

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "CClipDrawerController.h"
#include "CCustomPlaylistTableView.h"
#include "CVideoPlaylistWindow.h"
#include "MovieFixtures.h"
#include "MoviePreviewWidget.h"

using namespace playout;
using namespace documenttest;

namespace {

class DrawerWindow : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        document = std::make_unique<CVideoPlaylistDocument>(services());
        clips = fill(*document, {10, 20, 30});
        window = std::make_unique<CVideoPlaylistWindow>(*document, [](CVideoPlaylistDocument*) {});
        window->show();
        drawer = window->drawer;
    }
    void TearDown() override {
        window.reset();
        document.reset();
        DocumentTest::TearDown();
    }
    std::unique_ptr<CVideoPlaylistDocument> document;
    std::vector<CPlaylistItemPtr> clips;
    std::unique_ptr<CVideoPlaylistWindow> window;
    CClipDrawerController* drawer = nullptr;
};

}  // namespace

TEST_F(DrawerWindow, ToggledByTheDocumentAndToldTheTablesSelection) {
    EXPECT_FALSE(drawer->isVisible());
    document->toggleDrawer();
    EXPECT_TRUE(drawer->isVisible());
    window->selectRow(1);
    ASSERT_EQ(drawer->model().currentSelection().size(), 1u);
    EXPECT_EQ(drawer->model().currentSelection().front(), clips[1]);
    EXPECT_TRUE(drawer->MIDILearnButton->isEnabled());
    EXPECT_FALSE(drawer->movieView->isHidden());
    drawer->setSelectedItems({0, 1});
    EXPECT_TRUE(drawer->movieView->isHidden());
    EXPECT_FALSE(drawer->MIDILearnButton->isEnabled());
    document->toggleDrawer();
    EXPECT_FALSE(drawer->isVisible());
}

TEST_F(DrawerWindow, DifferentVolumesShowOneAndAMoveSetsBoth) {
    clips[0]->setVolume(0.5);
    clips[1]->setVolume(0.8);
    drawer->setSelectedItems({0, 1});
    EXPECT_EQ(drawer->volumeSlider->value(), CClipDrawerController::kVolumeSteps);
    EXPECT_FALSE(document->isEdited());
    drawer->volumeSlider->setValue(CClipDrawerController::kVolumeSteps * 3 / 10);
    EXPECT_DOUBLE_EQ(clips[0]->volume(), 0.3);
    EXPECT_DOUBLE_EQ(clips[1]->volume(), 0.3);
    EXPECT_TRUE(document->isEdited());
}

TEST_F(DrawerWindow, ThePreviewPlaysAtItsClipsVolumeAndTheSliderSetsIt) {
    clips[0]->setVolume(0.4);
    clips[2]->setVolume(1.2);
    drawer->setSelectedItems({0});
    EXPECT_FLOAT_EQ(drawer->movieView->volume(), 0.4f);
    drawer->volumeSlider->setValue(CClipDrawerController::kVolumeSteps * 7 / 10);
    EXPECT_DOUBLE_EQ(clips[0]->volume(), 0.7);
    EXPECT_FLOAT_EQ(drawer->movieView->volume(), 0.7f);
    drawer->setSelectedItems({2});
    EXPECT_FLOAT_EQ(drawer->movieView->volume(), 1.2f);
}

TEST_F(DrawerWindow, AClickOnTheMixedFieldOrderReversesBoth) {
    clips[0]->setReverseFieldOrder(true);
    drawer->setSelectedItems({0, 1});
    EXPECT_EQ(drawer->reverseFieldOrderCheckBox->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(drawer->reverseFieldOrderCheckBox, Qt::LeftButton, {},
                      QPoint(6, drawer->reverseFieldOrderCheckBox->height() / 2));
    EXPECT_EQ(drawer->reverseFieldOrderCheckBox->checkState(), Qt::Checked);
    EXPECT_TRUE(clips[0]->reverseFieldOrder());
    EXPECT_TRUE(clips[1]->reverseFieldOrder());
}

TEST_F(DrawerWindow, AnOfflineFirstClipTurnsSetInOutOffAndTheLogoPopupShowsTheChoice) {
    clips[0]->setIsOffline(true);
    drawer->setSelectedItems({0, 1, 2});
    EXPECT_FALSE(drawer->inOutPointsSetButton->isEnabled());
    EXPECT_TRUE(drawer->inOutPointsClearButton->isEnabled());
    drawer->setSelectedItems({1, 2});
    EXPECT_TRUE(drawer->inOutPointsSetButton->isEnabled());
    for (const auto& c : clips) c->setShouldOverlayLogo(false);
    drawer->setSelectedItems({1, 2});
    EXPECT_EQ(drawer->logoOverlayPopUpButton->currentIndex(), 0);
    emit drawer->logoOverlayPopUpButton->activated(1);
    EXPECT_TRUE(clips[1]->shouldOverlayLogo());
    EXPECT_TRUE(clips[2]->shouldOverlayLogo());
}

// The inspector's preview is a plain movie view: Space plays and stops the preview, Escape stops
// it, and neither reaches the playlist's transport, stopped or playing.
TEST_F(DrawerWindow, ThePreviewsKeysPlayAndStopThePreviewOnly) {
    const std::string movie = folder + "/preview.mov";
    platform::movie::testing::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                          "testsrc=s=160x120:r=25:d=4", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                                          "-tag:v", "2vuy", movie});
    clips[1]->setPath(QString::fromStdString(movie));
    withVideoDevice();
    document->toggleDrawer();
    window->selectRow(1);
    MoviePreviewWidget* preview = drawer->movieView;
    ASSERT_TRUE(preview->hasMovie());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A click on the picture gives the preview the keyboard.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, 20));
    ASSERT_TRUE(preview->hasFocus());

    const Strings before = messages();
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_TRUE(preview->isPlaying());
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isPlaying());
    QTest::keyClick(preview, Qt::Key_Space);
    QTest::keyClick(preview, Qt::Key_Space);
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(player->status(), kVideoPlayerStatusStopped);
    EXPECT_EQ(document->status(), kDocumentStopped);
    EXPECT_EQ(messages(), before);

    // While the playlist plays, Escape in the preview leaves it on air.
    document->playButtonPushed();
    ASSERT_EQ(player->status(), kVideoPlayerStatusPlaying);
    const Strings playing = messages();
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, 20));
    QTest::keyClick(preview, Qt::Key_Space);
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(player->status(), kVideoPlayerStatusPlaying);
    EXPECT_EQ(messages(), playing);
}

// The inspector follows the clips, not the rows: a cell edited in the table shows at once, and a
// start-timecode edit that re-sorts the table takes the selection (and so the inspector and the
// selection summary) along with its clip.
TEST_F(DrawerWindow, TheInspectorFollowsTheClipsThroughCellEditsAndAReSort) {
    document->toggleDrawer();
    for (const auto& c : clips) {
        c->setShouldOverlayLogo(true);
        c->setOverlayLogoFilename(QString());
    }
    window->selectRow(1);
    ASSERT_EQ(drawer->logoOverlayPopUpButton->currentIndex(), 1);  // "Default"
    QAbstractItemModel* table = window->listView->model();
    const int logo = window->listView->columnOf(QStringLiteral("Logo"));
    ASSERT_TRUE(table->setData(table->index(1, logo), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(clips[1]->shouldOverlayLogo());
    EXPECT_EQ(drawer->logoOverlayPopUpButton->currentIndex(), 0);  // "None"

    // Clips at 100, 200 and 300 s; the first moves after the last.
    const double starts[] = {100, 200, 300};
    for (std::size_t i = 0; i < 3; ++i) clips[i]->setStartTimeCode(starts[i]);
    document->setTimeCodeStart(true);
    clips[0]->setVolume(0.25);
    window->selectRow(0);
    ASSERT_EQ(drawer->model().currentSelection().front(), clips[0]);
    const QString summary = window->selectionInfoField->text();
    const int start = window->listView->columnOf(QStringLiteral("AutoStartTC"));
    ASSERT_TRUE(table->setData(table->index(0, start), QStringLiteral("00:06:40:00"), Qt::EditRole));
    ASSERT_EQ(document->objectAtIndex(2), clips[0]);
    EXPECT_EQ(window->listView->selectedRowList(), QList<int>{2});
    ASSERT_EQ(drawer->model().currentSelection().size(), 1u);
    EXPECT_EQ(drawer->model().currentSelection().front(), clips[0]);
    EXPECT_EQ(drawer->volumeSlider->value(), CClipDrawerController::kVolumeSteps / 4);
    EXPECT_EQ(window->selectionInfoField->text(), summary);
    document->setTimeCodeStart(false);
}

// Opened at the window's default width, the inspector takes its room beside the table: the
// window grows by it (and gives it back on closing), so the table keeps its columns in view.
TEST_F(DrawerWindow, OpeningTheInspectorKeepsTheTablesWidth) {
    QApplication::processEvents();
    const int windowWidth = window->width();
    const int tableWidth = window->tableScrollView->width();
    document->toggleDrawer();
    ASSERT_TRUE(drawer->isVisible());
    window->layout()->activate();
    QApplication::processEvents();
    EXPECT_GE(window->tableScrollView->width(), tableWidth - 2) << "window " << window->width();
    EXPECT_GT(window->width(), windowWidth);
    document->toggleDrawer();
    window->layout()->activate();
    QApplication::processEvents();
    EXPECT_EQ(window->width(), windowWidth);
}
