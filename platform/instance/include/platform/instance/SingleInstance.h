#pragma once
// One running instance per program identity on the session bus (QtDBus). The running program
// serves the bus name made from its identifier; a second launch of the same identity hands its
// document paths to it and ends, as opening a running program does. Without a session bus every
// launch starts as usual. Both editions have their own identifier, so each has its own instance.
//
// Start-up, on the main thread once the QApplication exists and before anything else starts:
//     if (platform::instance::tryHandOffToRunningInstance(identifier, documentPaths)) return 0;
//     platform::instance::InstanceServer server(identifier);   // lives as long as the program
//     connect(&server, &InstanceServer::pathsReceived, ...open each path as a document...);
// Peers: the session bus admits only processes of the same user; received paths are only ever
// opened as documents, as paths on the command line are; relative ones are dropped.
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform::instance {

// The bus name served for an identifier: the identifier with every character outside
// [A-Za-z0-9_-] (and dots at either end or doubled) replaced so that it is a valid bus name;
// "com.plenwickmedia.CorvaneVideo3" stays as it is.
QString serviceName(const QString& identifier);

// What a second launch's hand-off came to.
enum class HandOff {
    NoInstance,    // no session bus, or no program of the identifier runs: start as usual
    HandedOff,     // the running program took the paths: end with status 0
    NotAnswering,  // a program of the identifier holds the name but did not take the paths (it
                   // hangs, or serves no hand-off): say so and end, never start a second copy
                   // on the same preferences and the same card
};

// How long a second launch waits for the running program's answer by default: a program that
// runs its event loop answers at once.
inline constexpr int kHandOffTimeoutMilliseconds = 5000;

// Second launch: when a running program of this identifier holds its bus name, gives it the
// paths (made absolute against this process's working folder) and waits for its answer at most
// timeoutMilliseconds. Main thread or any other.
HandOff handOffToRunningInstance(const QString& identifier, const QStringList& paths,
                                 int timeoutMilliseconds = kHandOffTimeoutMilliseconds);

// The same, true only when the paths were handed off.
bool tryHandOffToRunningInstance(const QString& identifier, const QStringList& paths,
                                 int timeoutMilliseconds = kHandOffTimeoutMilliseconds);

// First launch: serves the identifier's bus name while it lives (from the constructor on) and
// emits pathsReceived on the main thread for each hand-off, after the second launch had its
// answer (so a slot may open documents and alerts freely). Create it on the main thread.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(const QString& identifier, QObject* parent = nullptr);
    ~InstanceServer() override;

    // True when the name is ours. False without a session bus, or when another process took the
    // name first (two launches at one moment): then hand off to it as a second launch does.
    bool isServing() const { return serving_; }

signals:
    // The absolute paths of one hand-off, in the order given (possibly none: the program was
    // launched again without documents).
    void pathsReceived(const QStringList& paths);

private:
    friend class InstanceAdaptor;
    void receive(const QStringList& paths);

    QString service_;
    bool serving_ = false;
};

}  // namespace platform::instance
