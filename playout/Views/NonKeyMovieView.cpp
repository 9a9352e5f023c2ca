/*
 * Takes keyboard focus by click or Tab, so that typed keys can reach the delegate.
 */
#include "NonKeyMovieView.h"

#include <QKeyEvent>

NonKeyMovieView::NonKeyMovieView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void NonKeyMovieView::keyPressEvent(QKeyEvent* event) {
    if (keyboardDelegate && keyboardDelegate->keyDown(event)) {
        event->accept();
        return;
    }
    // QWidget ignores the key, which then goes on to the parent widget.
    QWidget::keyPressEvent(event);
}
