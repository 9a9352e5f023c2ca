// The playlist table on the offscreen platform: row colours and the clip cell's text colours and
// badges painted into images, the keys, the context menu, the edit menu through the clipboard,
// the model's deferred drops and the view's refused drag start, centring and the summary.
#include <sys/xattr.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

#include "CCustomPlaylistCell.h"
#include "CCustomPlaylistTableView.h"
#include "CPlaylistTableModel.h"
#include "PlaylistPasteboard.h"
#include "TableFixture.h"
#include "platform/files/FinderLabel.h"

using namespace playout;
using namespace tabletest;

namespace {

// The view with its drag start reachable.
class TestTable : public CCustomPlaylistTableView {
public:
    using CCustomPlaylistTableView::CCustomPlaylistTableView;
    using CCustomPlaylistTableView::startDrag;
};

// The document's view of its window, as far as the table goes.
class TableWindow : public documenttest::RecordingView {
public:
    explicit TableWindow(CCustomPlaylistTableView& table) : table_(table) {}
    void reloadTable() override { table_.reloadData(); }
    QList<int> selectedRows() const override { return table_.selectedRowList(); }
    void selectRow(int row) override { table_.selectRowAlone(row); }
    void deselectAll() override { table_.deselectAllRows(); }
    void scrollClipToCenter(int row) override { table_.scrollClipToCenter(row); }

private:
    CCustomPlaylistTableView& table_;
};

class Table : public TableTest {
protected:
    void TearDown() override {
        for (auto& d : docs) d->windowWillClose();
        windows.clear();
        tables.clear();
        TableTest::TearDown();
    }
    // A shown, active table over a document of `durations` clips (a, b, c ...).
    TestTable& table(CVideoPlaylistDocument& d) {
        tables.push_back(std::make_unique<TestTable>(d));
        TestTable& t = *tables.back();
        windows.push_back(std::make_unique<TableWindow>(t));
        d.windowControllerDidLoadNib(windows.back().get());
        t.resize(520, 300);
        t.show();
        t.activateWindow();
        t.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&t));
        return t;
    }
    static QImage shot(TestTable& t) {
        t.viewport()->repaint();
        return t.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The colour at the right end of a row, where no column draws anything.
    static QColor rowColour(TestTable& t, int row) {
        const QImage image = shot(t);
        const int y = t.rowViewportPosition(row) + t.rowHeight(row) / 2;
        return image.pixelColor(image.width() - 4, y);
    }
    // The clip cell of `row` painted alone over a grey ground.
    static QImage cell(TestTable& t, int row, bool selected) {
        const QModelIndex index = t.model()->index(row, t.columnOf(QStringLiteral("Filename")));
        const QRect rect = t.visualRect(index);
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.initFrom(&t);
        option.rect = QRect(QPoint(0, 0), rect.size());
        option.widget = &t;
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        option.palette.setColor(QPalette::Highlight, QColor(128, 128, 128));
        t.clipCell()->paint(&p, option, index);
        return image;
    }
    static bool hasColour(const QImage& image, const QRect& area, const QColor& c, int tolerance = 40) {
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) < tolerance && std::abs(p.green() - c.green()) < tolerance &&
                    std::abs(p.blue() - c.blue()) < tolerance)
                    return true;
            }
        return false;
    }
    static void select(TestTable& t, const QList<int>& rows) {
        t.deselectAllRows();
        for (int row : rows)
            t.selectionModel()->select(t.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::vector<std::unique_ptr<TestTable>> tables;
    std::vector<std::unique_ptr<TableWindow>> windows;
};

}  // namespace

// Offline rows are red, the clip on air green; the other rows keep the table's ground.
TEST_F(Table, RowColoursByClipState) {
    CVideoPlaylistDocument& d = newDocument();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 2, 3});
    clips[0]->setIsOffline(true);
    clips[1]->setIsPlaying(true);
    for (bool thumbnails : {true, false}) {
        SCOPED_TRACE(thumbnails);
        d.setShowThumbnails(thumbnails);
        TestTable& t = table(d);
        t.applyDocumentLayout();
        const QColor offline = rowColour(t, 0), onAir = rowColour(t, 1), plain = rowColour(t, 2);
        EXPECT_GT(offline.red(), 200);
        EXPECT_LT(offline.green(), 100);
        EXPECT_GT(onAir.green(), 200);
        EXPECT_LT(onAir.red(), 150);
        EXPECT_EQ(plain, t.palette().color(QPalette::Base));
        EXPECT_EQ(t.rowHeight(0), thumbnails ? 54 : 20);
    }
}

// The clip cell's text: black for an offline clip even when selected in the focused table; white
// for a selected clip there; otherwise the colour of the file's label.
TEST_F(Table, ClipCellTextColours) {
    CVideoPlaylistDocument& d = newDocument();
    d.setPlaylistArray({movieClip(QStringLiteral("online")), movieClip(QStringLiteral("offline")),
                        movieClip(QStringLiteral("labelled"))});
    d.objectAtIndex(1)->setIsOffline(true);
    d.setShowThumbnails(false);
    TestTable& t = table(d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
    ASSERT_TRUE(t.hasFocus());
    const QRect name(3, 2, 60, 14);

    EXPECT_TRUE(hasColour(cell(t, 0, true), name, Qt::white));
    EXPECT_FALSE(hasColour(cell(t, 0, true), name, Qt::black));
    EXPECT_TRUE(hasColour(cell(t, 1, true), name, Qt::black));
    EXPECT_FALSE(hasColour(cell(t, 1, true), name, Qt::white));
    EXPECT_TRUE(hasColour(cell(t, 0, false), name, Qt::black));  // label 0
    EXPECT_FALSE(hasColour(cell(t, 0, false), name, Qt::white));

    std::vector<std::uint8_t> info(32, 0);
    info[9] = 2 << 1;  // label 2, green
    const QByteArray path = QFile::encodeName(d.objectAtIndex(2)->path());
    if (::setxattr(path.constData(), platform::files::kFinderInfoAttribute, info.data(), info.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes (errno " << errno << ")";
    ASSERT_EQ(d.objectAtIndex(2)->finderLabel(), 2);
    EXPECT_TRUE(hasColour(cell(t, 2, false), name, t.clipCell()->labelColor(2), 60));
    EXPECT_FALSE(hasColour(cell(t, 2, false), name, Qt::black, 30));
}

// With thumbnails, end behaviour 0 shows no badge; behaviour 1 shows the stop badge.
TEST_F(Table, NoBadgeForBehaviourZero) {
    CVideoPlaylistDocument& d = newDocument();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 1});
    clips[1]->setPlaybackMode(kClipEndStop);
    d.setShowThumbnails(true);
    TestTable& t = table(d);
    const QImage none = cell(t, 0, false), stop = cell(t, 1, false);
    const QRect badge(3, none.height() - 2 - 1 - 14, 14, 14);
    EXPECT_FALSE(hasColour(none, badge, QColor(210, 30, 30), 60));
    EXPECT_TRUE(hasColour(stop, badge, QColor(210, 30, 30), 60));
}

// Escape stops and space plays unless the transport is locked; T switches the timecode start
// unless locked; P selects the current clip; Backspace and Delete remove the selected unlocked
// clips, also while locked.
TEST_F(Table, Keys) {
    withVideoDevice();
    CVideoPlaylistDocument& d = newDocument();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {5, 5, 5, 5});
    TestTable& t = table(d);

    QTest::keyClick(&t, Qt::Key_P);
    EXPECT_TRUE(t.selectedRowList().isEmpty());  // no current clip: the table's own handling
    select(t, {2});
    QTest::keyClick(&t, Qt::Key_Space);
    EXPECT_TRUE(d.isPlaying());
    EXPECT_EQ(d.currentItemIndex(), 2);
    select(t, {0});
    QTest::keyClick(&t, Qt::Key_P);
    EXPECT_EQ(t.selectedRowList(), QList<int>{2});

    d.setLockPlayback(true);
    QTest::keyClick(&t, Qt::Key_Escape);
    EXPECT_TRUE(lines.empty() || lines.back() != "STOPPED because the user typed on the ESC key");
    QTest::keyClick(&t, Qt::Key_T);
    EXPECT_FALSE(d.timeCodeStart());
    d.setLockPlayback(false);
    QTest::keyClick(&t, Qt::Key_T);
    EXPECT_TRUE(d.timeCodeStart());
    QTest::keyClick(&t, Qt::Key_T);
    EXPECT_FALSE(d.timeCodeStart());
    QTest::keyClick(&t, Qt::Key_Escape);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "STOPPED because the user typed on the ESC key"), lines.end());

    d.setLockPlayback(true);
    clips[1]->incrementLockedCount();
    select(t, {0, 1});
    QTest::keyClick(&t, Qt::Key_Delete);
    EXPECT_EQ(filenames(d), (std::vector<std::string>{"b", "c", "d"}));
    select(t, {2});
    QTest::keyClick(&t, Qt::Key_Backspace);
    EXPECT_EQ(filenames(d), (std::vector<std::string>{"b", "c"}));
    clips[1]->decrementLockedCount();
    d.stopPlayback();
}

// The context menu: no row, no menu; the row items follow the clicked clip (set in/out only once
// its action is given); replace only for an unlocked clip.
TEST_F(Table, ContextMenu) {
    CVideoPlaylistDocument& d = newDocument();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {1, 1, 1});
    clips[1]->setIsOffline(true);
    clips[2]->incrementLockedCount();
    d.setShowThumbnails(false);
    TestTable& t = table(d);
    auto at = [&](int row) { return QPoint(40, t.rowViewportPosition(row) + 2); };

    EXPECT_EQ(t.menuForPoint(QPoint(40, t.viewport()->height() - 2)), nullptr);
    ASSERT_NE(t.menuForPoint(at(0)), nullptr);
    EXPECT_FALSE(t.setInOutPointsMenuItem()->isEnabled());
    EXPECT_TRUE(t.revealInFinderMenuItem()->isEnabled());
    EXPECT_TRUE(t.replaceClipMenuItem()->isEnabled());
    EXPECT_EQ(t.contextualMenu()->actions().indexOf(t.replaceClipMenuItem()), 2);

    int configured = -1;
    t.setConfigureAction([&](int row) { configured = row; });
    t.menuForPoint(at(0));
    EXPECT_TRUE(t.setInOutPointsMenuItem()->isEnabled());
    t.setInOutPointsMenuItem()->trigger();
    EXPECT_EQ(configured, 0);

    t.menuForPoint(at(1));
    EXPECT_FALSE(t.setInOutPointsMenuItem()->isEnabled());
    EXPECT_FALSE(t.revealInFinderMenuItem()->isEnabled());
    EXPECT_TRUE(t.replaceClipMenuItem()->isEnabled());
    t.menuForPoint(at(2));
    EXPECT_TRUE(t.revealInFinderMenuItem()->isEnabled());
    EXPECT_FALSE(t.replaceClipMenuItem()->isEnabled());
    EXPECT_EQ(d.lastClickedRow(), 2);
    clips[2]->decrementLockedCount();
}

// Copy, cut, paste and clear through the clipboard, and their enabling.
TEST_F(Table, EditMenuThroughTheClipboard) {
    CVideoPlaylistDocument& source = newDocument();
    CVideoPlaylistDocument& target = newDocument();
    source.setPlaylistArray({movieClip(QStringLiteral("a")), movieClip(QStringLiteral("b")), movieClip(QStringLiteral("c"))});
    target.setPlaylistArray({movieClip(QStringLiteral("x"))});
    TestTable& s = table(source);
    TestTable& t = table(target);

    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    EXPECT_FALSE(s.canCopy());
    EXPECT_FALSE(t.canPaste());
    t.paste();  // refused: a beep, nothing changes
    EXPECT_EQ(target.numberOfRowsInTableView(), 1);

    select(s, {1});
    EXPECT_TRUE(s.canCopy());
    s.copy();
    EXPECT_TRUE(t.canPaste());
    t.paste();
    EXPECT_EQ(names(target), (std::vector<std::string>{"x", "b"}));

    select(s, {0, 2});
    s.cut();
    EXPECT_EQ(names(source), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(s.selectedRowList().isEmpty());
    select(t, {0});
    t.paste();
    EXPECT_EQ(names(target), (std::vector<std::string>{"x", "a", "c", "b"}));
    select(t, {0, 3});
    t.clear();
    EXPECT_EQ(names(target), (std::vector<std::string>{"a", "c"}));
}

// Drops through the model wait for the event loop, and for the end of a drag loop of the program
// that is running; a locked row refuses the view's drag start with its alert.
TEST_F(Table, DropsThroughTheModelAndTheDragStart) {
    CVideoPlaylistDocument& d = newDocument();
    d.setPlaylistArray({movieClip(QStringLiteral("a")), movieClip(QStringLiteral("b"))});
    TestTable& t = table(d);
    CPlaylistTableModel& model = *t.playlistModel();

    QMimeData files;
    pasteboard::writeFileNames(files, {movie(QStringLiteral("new/z.mov"))});
    EXPECT_TRUE(model.canDropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(d.numberOfRowsInTableView(), 2);  // not yet
    QCoreApplication::processEvents();
    EXPECT_EQ(names(d), (std::vector<std::string>{"a", "b", "z"}));

    // A row moved inside the document while a drag loop runs: done once it ends.
    std::unique_ptr<QMimeData> rows(model.mimeData({model.index(0, 2)}));
    ASSERT_NE(rows, nullptr);
    model.setCopyModifier([] { return false; });
    EXPECT_FALSE(model.canDropMimeData(rows.get(), Qt::CopyAction, 0, -1, QModelIndex()));  // its own place
    EXPECT_FALSE(model.canDropMimeData(rows.get(), Qt::CopyAction, -1, -1, model.index(1, 2)));  // onto a row
    CPlaylistTableModel::beginDragLoop();
    EXPECT_TRUE(model.dropMimeData(rows.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    QCoreApplication::processEvents();
    EXPECT_EQ(names(d), (std::vector<std::string>{"a", "b", "z"}));
    CPlaylistTableModel::endDragLoop();
    EXPECT_EQ(names(d), (std::vector<std::string>{"b", "z", "a"}));
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);

    d.objectAtIndex(1)->incrementLockedCount();
    select(t, {1});
    t.startDrag(Qt::CopyAction);
    ASSERT_EQ(checked.alerts().size(), 1u);
    EXPECT_EQ(checked.alerts()[0].title, QStringLiteral("Locked item"));
    d.objectAtIndex(1)->decrementLockedCount();
}

// Centring a row at either end of a short list stays inside it; the selection's summary and rows
// are told as the selection changes.
TEST_F(Table, CentringAndTheSelection) {
    CVideoPlaylistDocument& d = newDocument();
    fill(d, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    d.setShowThumbnails(true);
    TestTable& t = table(d);
    t.applyDocumentLayout();
    t.scrollClipToCenter(0);
    EXPECT_EQ(t.verticalScrollBar()->value(), 0);
    t.scrollClipToCenter(11);
    EXPECT_EQ(t.verticalScrollBar()->value(), t.verticalScrollBar()->maximum());
    EXPECT_GT(t.verticalScrollBar()->maximum(), 0);

    QSignalSpy summaries(&t, &CCustomPlaylistTableView::selectionSummaryChanged);
    QSignalSpy items(&t, &CCustomPlaylistTableView::selectedItemsChanged);
    t.selectRowAlone(1);
    ASSERT_FALSE(summaries.isEmpty());
    EXPECT_EQ(summaries.last().at(0).toString(), QStringLiteral("Selection: 00:00:20:00 (1 item)"));
    EXPECT_EQ(items.last().at(0).value<QList<int>>(), QList<int>{1});
    select(t, {0, 1, 2});
    EXPECT_EQ(summaries.last().at(0).toString(), QStringLiteral("Selection: 00:01:00:00 (3 items)"));
    EXPECT_EQ(items.last().at(0).value<QList<int>>(), (QList<int>{0, 1, 2}));
    t.deselectAllRows();
    EXPECT_EQ(summaries.last().at(0).toString(), QString());
    EXPECT_EQ(t.model()->data(t.model()->index(0, 2), Qt::ToolTipRole), QVariant());  // thumbnails: none
}

// The clip on air is orange while the controller is paused, green again once it plays.
TEST_F(Table, PausedRowIsOrange) {
    withVideoDevice();
    CVideoPlaylistDocument& d = newDocument();
    const std::vector<CPlaylistItemPtr> clips = fill(d, {5, 5});
    TestTable& t = table(d);
    d.playButtonPushed();
    onAir(clips[0], 0.04);
    ASSERT_TRUE(clips[0]->isPlaying());
    EXPECT_GT(rowColour(t, 0).green(), 200);
    d.pauseButtonPushed();
    ASSERT_TRUE(player->isPaused());
    const QColor paused = rowColour(t, 0);
    EXPECT_GT(paused.red(), 200);
    EXPECT_GT(paused.green(), 140);
    EXPECT_LT(paused.green(), 210);
    EXPECT_LT(paused.blue(), 130);
    d.pauseButtonPushed();
    EXPECT_GT(rowColour(t, 0).green(), 200);
    EXPECT_LT(rowColour(t, 0).red(), 150);
    d.stopPlayback();
}
