/*
 * Paints row backgrounds beneath an ordinary table: while a status source is set, a repaint asks
 * it about the exposed rows and fills their full width before the base class draws the cells over
 * the colours.
 */
#include "CCustomScheduleTableView.h"

#include <algorithm>

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

QColor CCustomScheduleTableView::playingRowColor() {
    return QColor(0, 170, 0);
}

QColor CCustomScheduleTableView::wrongLineRowColor() {
    return QColor(255, 140, 0);
}

// The pointer is kept and read again at later paints, so the source must outlive its use here or
// be replaced by null first.
void CCustomScheduleTableView::setRowStatus(const playout::ScheduleRowStatus* status) {
    _rowStatus = status;
    viewport()->update();
}

void CCustomScheduleTableView::scrollRowToCenter(int row) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return;
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int half = rowHeight > 0 ? viewport()->height() / rowHeight / 2 : 0;
    // Only the rows move: the column at the left edge stays.
    const int column = std::max(columnAt(0), 0);
    // Two scrolls do the centring: with 10 rows visible, half is 5, so row 20 brings 15 and then
    // 25 into view.
    scrollTo(model()->index(std::clamp(row - half, 0, rows - 1), column, rootIndex()));
    scrollTo(model()->index(std::clamp(row + half, 0, rows - 1), column, rootIndex()));
    viewport()->update();
}

void CCustomScheduleTableView::paintEvent(QPaintEvent* event) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (_rowStatus && rows > 0) {
        // This painter must be destroyed before the base class paints on the same viewport, hence
        // the enclosing block.
        QPainter painter(viewport());
        const QRect area = event->rect();
        const int first = rowAt(area.top());  // -1: the area lies below the last row
        int last = rowAt(area.bottom());
        if (last < 0)
            last = rows - 1;
        for (int row = first; first >= 0 && row <= last; ++row) {
            if (isRowHidden(row))
                continue;
            const QRect rowRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
            if (_rowStatus->isPlaying(row))
                painter.fillRect(rowRect, playingRowColor());
            // Filled second, so orange covers green when both states hold.
            if (_rowStatus->isWrongLine(row))
                painter.fillRect(rowRect, wrongLineRowColor());
        }
    }
    QTableView::paintEvent(event);
}
