// The movie area of a playlist window: keys typed into it go to its keyboard delegate (the playlist
// document) first; a key the delegate does not handle is the view's own.
#pragma once

#include <QWidget>

#include "KeyboardDelegate.h"

class NonKeyMovieView : public QWidget {
public:
    explicit NonKeyMovieView(QWidget* parent = nullptr);

    void setKeyboardDelegate(playout::KeyboardDelegate* delegate) { keyboardDelegate = delegate; }
    playout::KeyboardDelegate* delegate() const { return keyboardDelegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    playout::KeyboardDelegate* keyboardDelegate = nullptr;  // not owned: the document owns the view
};
