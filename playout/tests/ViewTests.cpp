/*
 * Checks widgets by the pixels they draw, the paint events they receive and the way key presses
 * travel through them. Most drawing checks render a widget into an image and compare single pixels
 * with colours worked out from its size and value. The schedule table is shown in a window of
 * fixed geometry first, so that a pixel's height translates into a row. Small implementations of
 * the widgets' interfaces supply row states or record keys, and the tests change or read them
 * between steps. A QApplication has to exist before any of the widgets is made.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWindow>

#include "CColorCustomView.h"
#include "CCustomScheduleTableView.h"
#include "CProgressView.h"
#include "CSimpleProgressIndicator.h"
#include "NonKeyMovieView.h"

namespace {

class ViewTest : public ::testing::Test {
protected:
    // The widget drawn on its own into a picture that starts as `background`.
    static QImage draw(QWidget& widget, QColor background = Qt::transparent) {
        // The format has an alpha channel, so a pixel the widget did not touch can be told from
        // one it painted.
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(background);
        // DrawChildren alone leaves out the window background that render() draws by default. With
        // it, pixels the widget leaves clear would not keep `background`.
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Returns once the window is exposed and the pending events are handled, so the first paints
    // are over before a test counts or grabs anything. The rounds are limited, so a window that is
    // never exposed fails the test instead of hanging it.
    static void showAndSettle(QWidget& widget) {
        widget.show();
        for (int i = 0; i < 200 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(widget.windowHandle() && widget.windowHandle()->isExposed());
        QApplication::processEvents();
    }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on to the widget. True would swallow the paint that is being
        // counted.
        return false;
    }
    int paints = 0;
};

TEST_F(ViewTest, ProgressViewDrawsSegmentsOfTheValue) {
    CProgressView view;
    view.resize(30, 6);
    // The step is the share of the width that one slot of 3 pixels takes: 3 / 30 here, and 3 / 300
    // for the wider view in the next test.
    EXPECT_DOUBLE_EQ(view.valueStep(), 0.1);
    const QColor gray = QColor::fromRgbF(0.8f, 0.8f, 0.8f), bar(200, 30, 40);
    struct Case {
        bool colored;
        double value;
        // A bar is filled only when the value reaches its right edge. Bar 4 covers pixels 12 and
        // 13 and so needs 14 of the 30: 0.46 gives 13.8 pixels and 4 bars, 14.0 / 30 gives 5.
        int filledBars;
    };
    // Slots of 2 pixels every 3 from the left while a whole slot fits: 10 at width 30.
    const Case cases[] = {{true, 0.5, 5},  {true, 0.0, 0},   {true, 0.05, 0},  {true, 2.0 / 30, 1},
                          {true, 0.46, 4}, {true, 14.0 / 30, 5}, {true, 1.0, 10},  {false, 0.5, 0},  {true, -0.5, 0}};
    for (const auto& c : cases) {
        // An invalid QColor means no colour: the slots are then all drawn gray, even at 0.5.
        view.setColor(c.colored ? bar : QColor());
        view.setDoubleValue(c.value);
        const QImage image = draw(view);
        for (int x = 0; x < 30; ++x) {
            const int slot = x / 3;
            // The third pixel of each slot is the gap and stays transparent.
            QColor expected = Qt::transparent;
            if (x % 3 != 2 && x + (1 - x % 3) + 1 <= 30)
                expected = slot < c.filledBars ? bar : gray;
            for (int y : {0, 5})
                EXPECT_EQ(image.pixelColor(x, y), expected) << "value " << c.value << " x " << x << " y " << y;
        }
    }
}

TEST_F(ViewTest, ProgressViewRedrawsOnlyAfterAWholeStep) {
    CProgressView view;
    view.resize(30, 6);
    view.setColor(Qt::red);
    showAndSettle(view);
    PaintCounter counter;
    // Installed only after the window has settled, so the paints of showing it are not counted.
    view.installEventFilter(&counter);
    struct Step {
        double value;
        bool redraw;
    };
    // The distance is measured from the value last drawn, not the one last set. After 0.2 is
    // drawn, 0.11 is only 0.09 away and waits; 0.1 is then a whole step from 0.2 and is drawn,
    // though it differs from 0.11 by 0.01.
    const Step steps[] = {{0.05, false}, {0.0999, false}, {0.1, true},  {0.15, false},
                          {0.1999, false}, {0.2, true},   {0.11, false}, {0.1, true}, {1.0, true}};
    for (const auto& s : steps) {
        counter.paints = 0;
        view.setDoubleValue(s.value);
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, s.redraw) << s.value;
        // The value is kept exactly even when no redraw follows, so reading it back does not
        // depend on what is on the screen.
        EXPECT_EQ(view.doubleValue(), s.value);
    }
    // The step follows the width: at 300 pixels it is a hundredth.
    view.resize(300, 6);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.valueStep(), 0.01);
}

TEST_F(ViewTest, SimpleProgressIndicatorFillsItsShareAndLeavesTheRestClear) {
    CSimpleProgressIndicator indicator;
    indicator.resize(40, 5);
    indicator.setRange(0, 100);
    const QColor fill(10, 100, 200);
    indicator.setColor(fill);
    const QColor white(Qt::white);
    // The pairs are the value and the filled pixels of 40. For 33 the share is 13.2 pixels, and
    // the begun pixel stays clear.
    for (const auto& [value, filled] : {std::pair{25, 10}, {0, 0}, {100, 40}, {33, 13}}) {
        indicator.setValue(value);
        const QImage image = draw(indicator, white);
        for (int x = 0; x < 40; ++x) {
            const QColor expected = x < filled ? fill : white;
            EXPECT_EQ(image.pixelColor(x, 2), expected) << "value " << value << " x " << x;
        }
    }
}

TEST_F(ViewTest, ColorCustomViewTintsWithTheHighlight) {
    CColorCustomView view;
    view.resize(8, 8);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Highlight, QColor(10, 120, 200));
    view.setPalette(palette);
    const QImage image = draw(view);
    for (const QPoint p : {QPoint(0, 0), QPoint(7, 7), QPoint(3, 4)}) {
        const QColor c = image.pixelColor(p);
        // The tint has an opacity of 0.65, and 0.65 * 255 = 165.75, which rounds to 166.
        EXPECT_NEAR(c.alpha(), 166, 1);
        EXPECT_NEAR(c.red(), 10, 1);
        EXPECT_NEAR(c.green(), 120, 1);
        EXPECT_NEAR(c.blue(), 200, 1);
    }
    // Over white it is a blend, not a replacement.
    const QColor over = draw(view, Qt::white).pixelColor(3, 3);
    EXPECT_EQ(over.alpha(), 255);
    // White gives 255 * 0.35 = 89.25 and the highlight's red 10 * 0.65 = 6.5, together 95.75, so
    // about 96.
    EXPECT_NEAR(over.red(), qRound(255 * 0.35 + 10 * 0.65), 2);
}

class RowStatus : public playout::ScheduleRowStatus {
public:
    bool isPlaying(int row) const override { return playing.count(row) > 0; }
    bool isWrongLine(int row) const override { return wrong.count(row) > 0; }
    std::set<int> playing, wrong;
};

// A table of 100 rows, of which exactly 10 fit in the viewport. While it is scrolled to the top,
// row r begins at y = 20 * r.
class ScheduleTableTest : public ViewTest {
protected:
    static constexpr int kRows = 100, kRowHeight = 20, kVisibleRows = 10;

    void SetUp() override {
        model.setRowCount(kRows);
        model.setColumnCount(3);
        table.setModel(&model);
        table.setRowStatus(&status);
        table.horizontalHeader()->hide();
        table.verticalHeader()->hide();
        // Lowered first, so that a larger minimum taken from the style cannot keep the rows above
        // 20 pixels.
        table.verticalHeader()->setMinimumSectionSize(1);
        table.verticalHeader()->setDefaultSectionSize(kRowHeight);
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.setFrameShape(QFrame::NoFrame);
        table.setShowGrid(false);
        table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table.resize(240, kRowHeight * kVisibleRows);
        showAndSettle(table);
        // A frame, header or scroll bar that took up space would shift the row arithmetic of the
        // tests, so the height is checked before they run.
        ASSERT_EQ(table.viewport()->height(), kRowHeight * kVisibleRows);
    }

    // The cells hold no text, so the centre pixel shows the row's background.
    QColor rowColor(const QImage& image, int row) const {
        const QRect r = table.visualRect(model.index(row, 1));
        return image.pixelColor(r.center());
    }

    // The model and the status are declared before the table and so destroyed after it, because
    // the table is given pointers to both.
    QStandardItemModel model;
    RowStatus status;
    CCustomScheduleTableView table;
};

TEST_F(ScheduleTableTest, RowsAreColouredByTheirStatus) {
    status.playing = {2, 6};
    // Row 6 is in both sets, and the wrong-line colour is expected to win there.
    status.wrong = {4, 6};
    const QImage image = table.viewport()->grab().toImage();
    const QColor base = table.palette().color(QPalette::Base);
    const QColor expected[] = {base, base, CCustomScheduleTableView::playingRowColor(), base,
                               CCustomScheduleTableView::wrongLineRowColor(), base,
                               CCustomScheduleTableView::wrongLineRowColor(), base};
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(rowColor(image, row).rgb(), expected[row].rgb()) << "row " << row;
    // The whole row is coloured, from the left edge to the right.
    EXPECT_EQ(image.pixelColor(0, 2 * kRowHeight + 1).rgb(), CCustomScheduleTableView::playingRowColor().rgb());
    // Row 2 covers y 40 to 59, so this is its bottom right pixel, after the one near its top left
    // corner.
    EXPECT_EQ(image.pixelColor(239, 3 * kRowHeight - 1).rgb(), CCustomScheduleTableView::playingRowColor().rgb());

    // A selected row is drawn as usual on top of its colour.
    table.selectRow(2);
    const QImage selected = table.viewport()->grab().toImage();
    EXPECT_EQ(rowColor(selected, 2).rgb(), table.palette().color(QPalette::Active, QPalette::Highlight).rgb());
}

// Row 50 with five rows on either side makes 45 to 55, eleven rows where ten fit. The lower end
// wins, so 46 to 55 show whichever side the scroll starts from. For row 97 the rows below end at
// 99, which makes 90 the top row.
TEST_F(ScheduleTableTest, ScrollRowToCenterAtTheFirstMiddleAndLastRows) {
    const int middleY = table.viewport()->height() / 2;
    struct Case {
        int from, row;
        int topRow;  // the first visible row afterwards
    };
    // Half the visible rows (5) above and below the row are brought into view, as far as the ends allow.
    const Case cases[] = {{50, 0, 0},  {0, 0, 0},   {0, 50, 46}, {99, 50, 46}, {0, 99, 90},
                          {99, 99, 90}, {0, 3, 0},  {0, 97, 90}, {70, 50, 46}};
    for (const auto& c : cases) {
        table.scrollTo(model.index(c.from, 0), QAbstractItemView::PositionAtCenter);
        status.playing = {c.row};
        table.scrollRowToCenter(c.row);
        QApplication::processEvents();
        EXPECT_EQ(table.rowAt(0), c.topRow) << "row " << c.row << " from " << c.from;
        const QRect r = table.visualRect(model.index(c.row, 1));
        EXPECT_TRUE(table.viewport()->rect().contains(r)) << "row " << c.row << " from " << c.from;
        // Only rows 5 to 94 can come near the middle. With row 46 on top, y = 100 lies in row 51,
        // one away from row 50, hence the tolerance of 1.
        if (c.row >= kVisibleRows / 2 && c.row < kRows - kVisibleRows / 2) {
            EXPECT_LE(std::abs(table.rowAt(middleY) - c.row), 1) << "row " << c.row << " from " << c.from;
        }
        // Its colour is where the row now shows.
        const QImage image = table.viewport()->grab().toImage();
        EXPECT_EQ(image.pixelColor(r.center()).rgb(), CCustomScheduleTableView::playingRowColor().rgb())
            << "row " << c.row;
    }
}

// A parent that sees the keys its child lets through.
class KeyWitness : public QWidget {
public:
    std::vector<int> keys;

protected:
    // Qt passes a key event that a widget ignores on to its parent, so a key recorded here was not
    // accepted by the child.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class SpaceTaker : public playout::KeyboardDelegate {
public:
    // True claims the key. Refused keys are recorded too, so a test can see that the delegate was
    // asked first.
    bool keyDown(QKeyEvent* event) override {
        offered.push_back(event->key());
        return event->key() == Qt::Key_Space;
    }
    std::vector<int> offered;
};

TEST_F(ViewTest, MovieViewOffersKeysToItsDelegateFirst) {
    KeyWitness window;
    auto* movie = new NonKeyMovieView(&window);
    SpaceTaker document;
    movie->setKeyboardDelegate(&document);
    const auto press = [&](int key) {
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack and the checks can follow directly.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(movie, &event);
    };
    press(Qt::Key_Space);
    EXPECT_EQ(document.offered, std::vector<int>{Qt::Key_Space});
    EXPECT_TRUE(window.keys.empty()) << "a handled key goes nowhere else";
    press(Qt::Key_A);
    EXPECT_EQ(document.offered, (std::vector<int>{Qt::Key_Space, Qt::Key_A}));
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_A});
    // Without a delegate even Space reaches the parent, and `document` still counts two keys.
    // `document` is also destroyed before `window` and its child, so the view no longer points to
    // it by then.
    movie->setKeyboardDelegate(nullptr);
    press(Qt::Key_Space);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Space}));
    EXPECT_EQ(document.offered.size(), 2u);
}

}  // namespace
