#include "CSimpleProgressIndicator.h"

#include <cmath>

#include <QPainter>

void CSimpleProgressIndicator::setColor(const QColor& color) {
    mColor = color;
    update();
}

void CSimpleProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bounds = rect();
    // The filled share is the value over the maximum; a bar with no maximum or value shows none.
    int filled = 0;
    if (maximum() > 0 && value() > 0)
        filled = static_cast<int>(std::lround(static_cast<double>(bounds.width()) * value() / maximum()));
    if (mColor.isValid() && filled > 0)
        painter.fillRect(QRect(bounds.left(), bounds.top(), filled, bounds.height()), mColor);
    // The rest stays clear: what lies behind the bar shows through it.
}
