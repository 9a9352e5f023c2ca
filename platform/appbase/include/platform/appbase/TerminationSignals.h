#pragma once
// SIGTERM and SIGINT turned into a Qt signal on the main thread.
//
// The handlers only write the signal number into a pipe of their own (the one thing a handler
// may safely do); a socket notifier on the pipe's read end emits terminationRequested() from the
// event loop. One instance per process; it must be created on the main thread.
#include <QObject>

class QSocketNotifier;

namespace platform::appbase {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();
    QSocketNotifier* mNotifier = nullptr;
};

} // namespace platform::appbase
