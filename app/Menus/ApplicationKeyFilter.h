#pragma once
// The keys the application takes before any window or shortcut sees them (an event filter on the
// application object, at the shortcut-override stage and at the key press):
//   Ctrl+Alt+K, A, D, O, P, Q, R, S (either case): the playout controller's keyer, audio source,
//     performance logs and status; taken. Any other Ctrl+Alt key goes on.
//   Ctrl+I (without Shift or Alt): the current document's clip inspector, once; taken.
//   Ctrl+Q (without Shift or Alt): asks whether to quit; on yes the key goes on to the Quit
//     shortcut, on no it is taken and the program keeps running.
// Every other key goes on.
#include "ApplicationCommands.h"

#include <QObject>

#include <optional>

class QKeyEvent;

class ApplicationKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit ApplicationKeyFilter(KeyCommands& commands, QObject* parent = nullptr);
    ~ApplicationKeyFilter() override;
    // Installs the filter on the application object.
    void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The table's command for the key, run when `run`; false when the key is not in it.
    bool tableKey(int key, bool run);

    KeyCommands& mCommands;
    // The answer to the quit question for the Ctrl+Q being typed, until its release.
    std::optional<bool> mQuitAnswer;
    const QEvent* mQuitOverride = nullptr;
};
