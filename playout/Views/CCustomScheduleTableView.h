// The schedule window's table: the row on air in green, a row that cannot be scheduled in orange
// (both asked of the row status source, normally the scheduler), with the usual row drawn on top.
#pragma once

#include <QColor>
#include <QTableView>

#include "ScheduleRowStatus.h"

class CCustomScheduleTableView : public QTableView {
public:
    explicit CCustomScheduleTableView(QWidget* parent = nullptr) : QTableView(parent) {}

    // Not owned; may be null (no row is coloured).
    void setRowStatus(const playout::ScheduleRowStatus* status);
    const playout::ScheduleRowStatus* rowStatus() const { return _rowStatus; }

    // Scrolls so that `row` sits in the middle of the visible rows, as far as the ends allow.
    void scrollRowToCenter(int row);

    static QColor playingRowColor();
    static QColor wrongLineRowColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const playout::ScheduleRowStatus* _rowStatus = nullptr;
};
