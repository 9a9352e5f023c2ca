#pragma once
// Actions: the executable files of a folder, each run by name with one text parameter.
//
// An action is a regular file (symbolic links followed) that the user may execute. It runs with
// its full path as the program and the parameter as its one argument: no shell and no command
// line, so the parameter's bytes reach the program as they are. Standard input is empty
// (/dev/null), standard and error output go to the diagnostic log line by line, no other file of
// the program stays open in it, no signal is blocked and each is at its default, and it runs in a
// process group of its own. Runs are asynchronous: starting one returns at once, its end (the
// action's own exit; a job it leaves behind is not waited for) is reported on the thread that
// started it (which needs a Qt event loop), and a run still going at its time limit has its whole
// process group killed.
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::actions {

// One action of a folder: its name (the file name less its extension) and its full path.
struct ActionFile {
    QString name;
    QString fullPath;
};

// The name of the action in the file `fileName`: the name less its last extension ("a.b.sh"
// gives "a.b"); a name whose only dot leads it (".hidden") is kept whole.
QString actionName(const QString& fileName);

// Whether `path` is an action: a regular file, links followed, with the user's execute permission.
bool isActionFile(const QString& path);

// The actions of `folder`, in the order the file system lists its entries (not sorted), with
// absolute paths; entries that are no action are skipped. A missing or unreadable folder gives none.
QList<ActionFile> listActions(const QString& folder);

// Starts actions and watches them to their end. Lives on the thread that starts the runs.
class ActionProcesses : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString&)>;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};

    // `log` receives every diagnostic line (the action's output, its failures); by default they
    // go to the program's diagnostic log.
    explicit ActionProcesses(Log log = {}, QObject* parent = nullptr);
    // Kills the process group of every run still going.
    ~ActionProcesses() override;

    void setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const;

    // Starts `fullPath` with `parameter` as its one argument, under `name` in the log, and returns
    // at once. A failed start, a non-zero exit status, a signal and the time limit are logged with
    // the name.
    void run(const QString& name, const QString& fullPath, const QString& parameter);

    // Runs started and not yet ended.
    int runningCount() const;

signals:
    // A run has ended, whatever the way (finished, failed to start, killed at its limit).
    void runEnded(const QString& name);

private:
    struct Run;
    void readOutput(Run* run);
    void logOutput(Run* run, bool all);
    void checkEnded(Run* run);
    void finish(Run* run);
    Log _log;
    std::chrono::milliseconds _timeLimit = kDefaultTimeLimit;
    QList<Run*> _runs;
    QList<Run*> _ended;
};

}  // namespace platform::actions
