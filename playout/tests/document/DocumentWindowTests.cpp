// The playlist document's window on the offscreen platform: the transport follows the video device
// and the lock, Play starts row 0, the check boxes and counter menus reach the document, the times
// are shown, and closing a playing playlist asks first.
#include "DocumentFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <optional>

#include "CProgressView.h"
#include "CCustomPlaylistTableView.h"
#include "CVideoPlaylistWindow.h"
#include "PlaylistFile.h"

using namespace playout;
using namespace documenttest;

namespace {

class DocumentWindow : public DocumentTest {
protected:
    // A document opened from "<name>.vpls" with its window shown.
    CVideoPlaylistWindow& window(const std::string& name = "Morning") {
        CVideoPlaylistDocument* d = openEmpty(name);
        auto* w = new CVideoPlaylistWindow(*d, [this](CVideoPlaylistDocument* doc) { documents->closeDocument(doc); });
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return *w;
    }
    static std::vector<bool> transportEnabled(CVideoPlaylistWindow& w) {
        return {w.playButton->isEnabled(), w.pauseButton->isEnabled(), w.stopButton->isEnabled(),
                w.skipToPreviousButton->isEnabled(), w.skipToNextButton->isEnabled()};
    }
};

const std::vector<bool> kAllOn(5, true), kAllOff(5, false);

}  // namespace

TEST_F(DocumentWindow, TheTransportNeedsAVideoDeviceAndFollowsTheLock) {
    CVideoPlaylistWindow& without = window("Without");
    EXPECT_EQ(transportEnabled(without), kAllOff);
    withVideoDevice();
    CVideoPlaylistWindow& w = window();
    EXPECT_EQ(transportEnabled(w), kAllOn);
    EXPECT_TRUE(w.keyButton->isEnabled());
    QTest::mouseClick(w.keyButton, Qt::LeftButton);  // the keyer off
    EXPECT_FALSE(player->alphaKey());
    EXPECT_EQ(engine.callsNamed("Output_Video_SetAlphaKeyingMode").size(), 1u);

    const int tableHeight = w.tableScrollView->height();
    QTest::mouseClick(w.lockPlaybackCheckBox, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(w.document().lockPlayback());
    EXPECT_EQ(transportEnabled(w), kAllOff);
    EXPECT_FALSE(w.playbackControlsView->isVisible());
    EXPECT_TRUE(w.lockPlaybackControlsLabel->isVisible());
    EXPECT_GT(w.tableScrollView->height(), tableHeight);  // the table takes the controls' place

    QTest::mouseClick(w.lockPlaybackCheckBox, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(transportEnabled(w), kAllOn);
    EXPECT_TRUE(w.playbackControlsView->isVisible());
    EXPECT_FALSE(w.lockPlaybackControlsLabel->isVisible());
}

TEST_F(DocumentWindow, PlayStartsRowZeroAndTheTimesAreShown) {
    withVideoDevice();
    CVideoPlaylistWindow& w = window();
    auto clips = fill(w.document(), {10, 20});
    EXPECT_EQ(w.itemsCountField->text(), QStringLiteral("2 item(s) in list"));
    QTest::mouseClick(w.chainCheckBox, Qt::LeftButton);
    EXPECT_TRUE(w.document().chain());
    EXPECT_EQ(w.playlistDurationField->text(), QStringLiteral("00:00:30:00"));

    QTest::mouseClick(w.playButton, Qt::LeftButton);
    EXPECT_EQ(messages(), Strings{"MANUAL START|Morning"});
    EXPECT_EQ(player->currentlyReadingItem().get(), clips[0].get());
    onAir(clips[0], 2.5);
    EXPECT_EQ(w.itemElapsedField->text(), QStringLiteral("00:00:02:12"));
    EXPECT_EQ(w.itemRemainingField->text(), QStringLiteral("00:00:07:12"));
    EXPECT_EQ(w.itemDurationField->text(), QStringLiteral("00:00:10:00"));
    EXPECT_EQ(w.playlistRemainingField->text(), QStringLiteral("00:00:27:12"));
    EXPECT_EQ(w.leftCounterField->text(), QStringLiteral("-00:00:02:12"));
    EXPECT_EQ(w.rightCounterField->text(), QStringLiteral("00:00:27:12"));
    EXPECT_DOUBLE_EQ(w.itemProgressView->doubleValue(), static_cast<double>(0.25f));

    // The counter menus choose what the counters count.
    EXPECT_EQ(w.rightCounterLabel->text(), QStringLiteral("Playlist Remaining"));
    w.rightCounterMenu->actions().value(0)->trigger();
    EXPECT_EQ(w.document().rightCounterMode(), 0);
    EXPECT_EQ(w.rightCounterLabel->text(), QStringLiteral("Clip Remaining"));
    EXPECT_TRUE(w.rightCounterMenu->actions().value(0)->isChecked());
    onAir(clips[0], 3.5);
    EXPECT_EQ(w.rightCounterField->text(), QStringLiteral("00:00:06:12"));

    // Take a picture of the window as the user sees it.
    const QString picture = QString::fromStdString(folder + "/document-window.png");
    ASSERT_TRUE(w.grab().save(picture));
    std::printf("window picture: %s\n", picture.toLocal8Bit().constData());
}

TEST_F(DocumentWindow, ClosingAPlayingPlaylistAsksAndNoKeepsItPlaying) {
    withVideoDevice();
    QPointer<CVideoPlaylistWindow> w = &window();
    CVideoPlaylistDocument* d = &w->document();
    auto clips = fill(*d, {10});
    d->setEdited(false);
    QTest::mouseClick(w->playButton, Qt::LeftButton);
    onAir(clips[0], 1);
    ASSERT_TRUE(d->isPlaying());

    alerts.answerNext(0);  // "No"
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(d->isPlaying());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Stop Playback")}));

    alerts.answerNext(1);  // "Stop Playback"
    EXPECT_TRUE(w->close());
    EXPECT_EQ(engine.callsNamed("Movie_Stop").size(), 1u);
    EXPECT_TRUE(documents->documents().isEmpty());
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());  // the window went with its document
}

// The program closes a document while its window is shown (a scheduled playlist that ended, the
// quit): the window is hidden at once, so that a paint already waiting never reaches the table of a
// document that is gone, and it is deleted on the next turn of the event loop.
TEST_F(DocumentWindow, AWindowWhoseDocumentTheProgramClosesIsHiddenAtOnceAndThenGoes) {
    withVideoDevice();
    QPointer<CVideoPlaylistWindow> w = &window();
    CVideoPlaylistDocument* d = &w->document();
    fill(*d, {10, 20});
    d->setEdited(false);
    w->listView->viewport()->update();
    ASSERT_TRUE(documents->closeDocument(d));
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->listView->isVisible());
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(DocumentWindow, ASaveQuestionAnsweredCancelKeepsTheWindowAndItsClips) {
    CVideoPlaylistWindow& w = window();
    fill(w.document(), {10, 20});
    ASSERT_TRUE(w.document().isEdited());
    alerts.answerNext(2);  // "Cancel"
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.document().numberOfRowsInTableView(), 2);
    EXPECT_FALSE(w.document().isClosed());
}

TEST_F(DocumentWindow, TheStoredFrameIsAppliedWhenItHasASize) {
    struct Case {
        QRectF frame;
        QSize size;
    };
    const Case cases[] = {{QRectF(40, 30, 700, 500), QSize(700, 500)}, {QRectF(40, 30, 0, 500), QSize(640, 420)}};
    for (const Case& c : cases) {
        const QString path = QString::fromStdString(folder + "/Framed.vpls");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<plist version=\"1.0\"><dict/></plist>\n");
        f.close();
        auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
        d->setFrame(c.frame);
        auto* w = new CVideoPlaylistWindow(*d, {});
        EXPECT_EQ(w->size(), c.size);
        documents->closeDocument(d);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {

// A stored frame has its origin at the bottom left of the main screen and is the window's outer
// frame: it is turned into the screen's top-left coordinates and kept on the screen, and written
// back in the stored form.
TEST_F(DocumentWindow, AStoredFrameLandsOnTheScreenAndIsWrittenBackInItsOwnForm) {
    const playout::ScreenArea area = playout::mainScreenArea();
    ASSERT_FALSE(area.screen.isEmpty());
    const double h = area.screen.height();
    struct Case {
        QRectF stored, shown;
    };
    const Case cases[] = {
        {QRectF(100, 50, 400, 300), QRectF(100, h - 350, 400, 300)},
        // From a larger screen far to the right and above: moved and shrunk onto this one.
        {QRectF(3000, 2000, 5000, 400), QRectF(area.available.left(), area.available.top(), area.available.width(), 400)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playout::frameFromFile(c.stored, area), c.shown);
        EXPECT_EQ(playout::frameForFile(c.shown, area).topLeft().y(), h - (c.shown.top() + c.shown.height()));
    }
    const QString path = QString::fromStdString(folder + "/Placed.vpls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist version=\"1.0\"><dict><key>Document Settings</key><dict>"
            "<key>Window Origin X</key><real>100</real><key>Window Origin Y</key><real>50</real>"
            "<key>Window Size Width</key><real>400</real><key>Window Size Height</key><real>300</real>"
            "</dict></dict></plist>\n");
    f.close();
    auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frame(), QRectF(100, h - 350, 400, 300));
    // Without a shown window the stored frame is written back as it was read.
    ASSERT_TRUE(documents->saveDocument(d));
    const std::string read = readWithPlistlib(path);
    EXPECT_NE(read.find("'Window Origin X': 100.0, 'Window Origin Y': 50.0, 'Window Size Width': 400.0, "
                        "'Window Size Height': 300.0"),
              std::string::npos)
        << read;
}

// A shown window's outer frame is what saving writes and what reopening gives back: a playlist
// saved and reopened (again and again) keeps its window where it was and as large, and a frame
// from a larger screen opens whole on this one.
TEST_F(DocumentWindow, ASavedAndReopenedWindowKeepsItsFrameAndAForeignFrameLandsOnTheScreen) {
    const playout::ScreenArea area = playout::mainScreenArea();
    ASSERT_FALSE(area.screen.isEmpty());
    const QRect usable = area.available.toRect();
    const QString path = QString::fromStdString(folder + "/Kept.vpls");
    auto writeFrame = [&](double x, double y, double width, double height) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<plist version=\"1.0\"><dict><key>Document Settings</key><dict>"
                               "<key>Window Origin X</key><real>%1</real><key>Window Origin Y</key><real>%2</real>"
                               "<key>Window Size Width</key><real>%3</real><key>Window Size Height</key><real>%4</real>"
                               "</dict></dict></plist>\n")
                    .arg(x)
                    .arg(y)
                    .arg(width)
                    .arg(height)
                    .toUtf8());
    };
    // Opens the file in a shown window, answers its outer frame, saves it (moved by the user when
    // `moveTo` is set) and closes it.
    auto openShowSave = [&](std::optional<QPoint> moveTo = std::nullopt) {
        auto* d = dynamic_cast<CVideoPlaylistDocument*>(documents->openDocument(path));
        EXPECT_NE(d, nullptr);
        if (d == nullptr) return QRect();
        auto* w = new CVideoPlaylistWindow(*d, {});
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        if (moveTo) {
            w->move(*moveTo);
            QApplication::processEvents();
        }
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(documents->saveDocument(d));
        documents->closeDocument(d);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame;
    };

    const double h = area.screen.height();
    writeFrame(40, 80, 660, 380);
    const QRect first = openShowSave();
    EXPECT_EQ(first, QRect(40, static_cast<int>(h) - 80 - 380, 660, 380));
    EXPECT_EQ(openShowSave(), first);
    EXPECT_EQ(openShowSave(), first);
    // Moved by the user: reopened where it was left.
    const QRect moved = openShowSave(QPoint(first.x() + 30, first.y() - 20));
    EXPECT_EQ(moved, first.translated(30, -20));
    EXPECT_EQ(openShowSave(), moved);

    // Saved on a screen far larger, to the right and above this one: it opens on this screen,
    // whole, and is written back as shown.
    writeFrame(2600, 1900, 700, 400);
    const QRect landed = openShowSave();
    EXPECT_TRUE(usable.contains(landed)) << landed.x() << "," << landed.y() << " " << landed.width() << "x"
                                         << landed.height();
    EXPECT_EQ(landed.size(), QSize(700, 400));
    EXPECT_EQ(openShowSave(), landed);
}

}  // namespace
