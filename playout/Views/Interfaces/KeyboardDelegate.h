// Whoever takes the keys typed into a view before the view itself (a playlist document for its
// movie view).
#pragma once

class QKeyEvent;

namespace playout {

class KeyboardDelegate {
public:
    virtual ~KeyboardDelegate() = default;
    // True when the key was handled; the view then does nothing more with it.
    virtual bool keyDown(QKeyEvent* event) = 0;
};

}  // namespace playout
