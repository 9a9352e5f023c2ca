/*
 * Draws progress as separate vertical bars: grey ones across the whole width, then coloured ones
 * over the fraction that the value fills.
 */
#include "CProgressView.h"

#include <cmath>

#include <QPainter>

CProgressView::CProgressView(QWidget* parent)
    : QWidget(parent), _myGrayColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f)) {}

void CProgressView::setColor(const QColor& color) {
    _myColor = color;
    update();
}

// The step is taken at the width the view has now, so it follows the layout.
void CProgressView::setDoubleValue(double value) {
    _myValue = value;
    // The comparison is with the value at the last accepted step, not the last one set, so small
    // changes add up until they justify a repaint.
    if (std::fabs(value - _myPreviousValue) >= valueStep()) {
        _myPreviousValue = value;
        update();
    }
}

void CProgressView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bounds = rect();
    const int step = _myBarWidth + _mySpaceWidth;
    for (int x = bounds.left(); x + _myBarWidth <= bounds.left() + bounds.width(); x += step)
        painter.fillRect(QRect(x, bounds.top(), _myBarWidth, bounds.height()), _myGrayColor);

    const double filled = _myValue * bounds.width();
    if (!_myColor.isValid() || _myValue <= 0.0 || filled < _myBarWidth)
        return;
    // Partial bars are left out: with bars of 4 and gaps of 2, 50 filled pixels give 8 bars, the
    // last ending at 46.
    for (int x = bounds.left(); x - bounds.left() + _myBarWidth <= filled; x += step)
        painter.fillRect(QRect(x, bounds.top(), _myBarWidth, bounds.height()), _myColor);
}
