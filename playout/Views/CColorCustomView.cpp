/*
 * Lays a translucent highlight over the area being repainted, reading the palette at each paint.
 */
#include "CColorCustomView.h"

#include <QPaintEvent>
#include <QPainter>

void CColorCustomView::paintEvent(QPaintEvent* event) {
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.65f);
    QPainter painter(this);
    painter.fillRect(event->rect(), tint);
}
