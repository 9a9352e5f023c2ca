/*
 * Filters the application's key events, runs a few commands through KeyCommands and lets
 * everything else pass. A key the filter wants is accepted at the shortcut-override stage, which
 * keeps it from the shortcuts, and its command runs at the press that follows. Quitting differs:
 * the question is asked at the first stage seen, and its answer is kept until Q is released so
 * that later events of the same key reuse it.
 */
#include "ApplicationKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

ApplicationKeyFilter::ApplicationKeyFilter(KeyCommands& commands, QObject* parent)
    : QObject(parent)
    , mCommands(commands)
{
}

ApplicationKeyFilter::~ApplicationKeyFilter()
{
    // The filter may outlive the application object, in which case there is nothing to remove it
    // from.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void ApplicationKeyFilter::install() { QCoreApplication::instance()->installEventFilter(this); }

// With `run` false it only tells whether the key is in the table, so the override stage can claim
// a key without running its command.
bool ApplicationKeyFilter::tableKey(int key, bool run)
{
    switch (key) {
    case Qt::Key_K:
        if (run)
            mCommands.toggleAlphaKey();
        return true;
    case Qt::Key_A:
        if (run)
            mCommands.toggleAudioSourceFromClip();
        return true;
    case Qt::Key_D:
        if (run)
            mCommands.togglePerformanceLogDecompress();
        return true;
    case Qt::Key_O:
        if (run)
            mCommands.togglePerformanceLogOutput();
        return true;
    case Qt::Key_P:
        if (run)
            mCommands.togglePerformanceLogProgress();
        return true;
    case Qt::Key_Q:
        if (run)
            mCommands.togglePerformanceLogRelease();
        return true;
    case Qt::Key_R:
        if (run)
            mCommands.togglePerformanceLogRead();
        return true;
    case Qt::Key_S:
        if (run)
            mCommands.logStatus();
        return true;
    default:
        return false;
    }
}

bool ApplicationKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Handled before the modifiers are looked at, since Ctrl may be released before Q and the
    // stored answer must still be cleared.
    if (type == QEvent::KeyRelease) {
        if (key->key() == Qt::Key_Q) {
            mQuitAnswer.reset();
            mQuitOverride = nullptr;
        }
        return false;
    }
    const bool press = type == QEvent::KeyPress;
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (!control)
        return false;
    // A key taken at the override stage comes back as a press: the command runs then, once (a
    // taken event goes to no other receiver).
    if (alt) {
        if (!tableKey(key->key(), press))
            return false;
        key->accept();
        return true;
    }
    if (shift)
        return false;
    if (key->key() == Qt::Key_I) {
        if (press)
            mCommands.toggleDrawerOfCurrentDocument();
        key->accept();
        return true;
    }
    if (key->key() == Qt::Key_Q) {
        // Asked once per typed key: at its override (which may pass through several receivers),
        // or at its press when no override came.
        if (!mQuitAnswer || (!press && event != mQuitOverride)) {
            // The same override event seen by a second receiver, and the press after it, reuse the
            // answer; a different override event, as from a repeating key, asks again. The stored
            // pointer is compared and not dereferenced.
            mQuitAnswer = mCommands.shouldTerminate();
            mQuitOverride = press ? nullptr : event;
        }
        if (*mQuitAnswer)
            return false;
        key->accept();
        return true;
    }
    return false;
}
