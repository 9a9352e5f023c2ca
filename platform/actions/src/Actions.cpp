#include "platform/actions/Actions.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::actions {

QString actionName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

bool isActionFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QList<ActionFile> listActions(const QString& folder)
{
    QList<ActionFile> actions;
    // The iterator gives the entries in the file system's own order.
    QDirIterator entries(QDir(folder).absolutePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (isActionFile(path))
            actions.append({actionName(entries.fileName()), path});
    }
    return actions;
}

// One run: its process, the watches on its end and its output, its time limit and the output line
// being gathered.
struct ActionProcesses::Run {
    QString name;
    QString quoted;
    pid_t pid = -1;
    int exitFd = -1;    // a pidfd, readable once the process has ended; -1 where there is none
    int outputFd = -1;  // the read end of its standard and error output
    std::unique_ptr<QSocketNotifier> exitWatch;
    std::unique_ptr<QSocketNotifier> outputWatch;
    QTimer exitPoll;  // in place of the pidfd where the kernel has none
    QTimer limit;
    bool timedOut = false;
    bool ended = false;
    QByteArray pending;

    ~Run()
    {
        exitWatch.reset();
        outputWatch.reset();
        if (exitFd >= 0)
            ::close(exitFd);
        if (outputFd >= 0)
            ::close(outputFd);
    }
};

namespace {

// A line of output longer than this is logged in pieces.
constexpr qsizetype kLongestLine = 4096;

// Called only while the action's process is not yet reaped, so its id is still its own.
void killGroup(pid_t pid)
{
    if (pid <= 0)
        return;
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);  // no group of its own: at least the action
}

// Reaps `pid` if it has ended: its wait status, or nothing while it runs. A process someone else
// reaped (SIGCHLD ignored) counts as ended with status 0.
std::optional<int> reap(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        return 0;
    }
}

// Reads what the pipe `fd` holds now onto `to`, without waiting; false at its end or on an error.
bool drain(int fd, QByteArray& to)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            to.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Starts `path` with `argument` as its one argument: standard input from /dev/null, standard and
// error output onto `output`, no other file of ours open in it, a process group of its own, no
// signal blocked and every signal at its default. The child runs no code of ours before the
// program: the C library sets it up and executes the program, and a program that cannot be
// executed is an error here. Returns 0 or the error number.
int spawn(const QByteArray& path, const QByteArray& argument, int output, pid_t& pid)
{
    posix_spawn_file_actions_t files;
    if (const int error = ::posix_spawn_file_actions_init(&files))
        return error;
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawnattr_init(&attributes)) {
        ::posix_spawn_file_actions_destroy(&files);
        return error;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The output first, so that an output pipe on 0 is not lost to /dev/null.
    int error = ::posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
    if (!error)
        error = ::posix_spawn_file_actions_adddup2(&files, output, STDERR_FILENO);
    if (!error)
        error = ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error)
        error = ::posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    if (!error)
        error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                            POSIX_SPAWN_SETSIGDEF);
    if (!error)
        error = ::posix_spawnattr_setpgroup(&attributes, 0);
    if (!error)
        error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (!error)
        error = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) {
        QByteArray program = path, first = argument;
        char* const arguments[] = {program.data(), first.data(), nullptr};
        error = ::posix_spawn(&pid, program.constData(), &files, &attributes, arguments, environ);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&files);
    return error;
}

} // namespace

ActionProcesses::ActionProcesses(Log log, QObject* parent)
    : QObject(parent)
    , _log(log ? std::move(log) : Log([](const QString& line) { appbase::diagnosticLog(line.toStdString()); }))
{
}

ActionProcesses::~ActionProcesses()
{
    for (Run* run : std::as_const(_runs)) {
        run->exitWatch.reset();
        run->outputWatch.reset();
        run->exitPoll.stop();
        run->limit.stop();
        killGroup(run->pid);
        // It was killed: it ends at once unless the kernel holds it in a wait it cannot break.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!reap(run->pid) && std::chrono::steady_clock::now() < deadline) {
            if (run->exitFd >= 0) {
                pollfd ended{run->exitFd, POLLIN, 0};
                ::poll(&ended, 1, 100);
            } else {
                ::usleep(10000);
            }
        }
        delete run;
    }
    qDeleteAll(_ended);
}

void ActionProcesses::setTimeLimit(std::chrono::milliseconds limit)
{
    _timeLimit = limit;
}

std::chrono::milliseconds ActionProcesses::timeLimit() const
{
    return _timeLimit;
}

int ActionProcesses::runningCount() const
{
    return static_cast<int>(_runs.size());
}

void ActionProcesses::logOutput(Run* run, bool all)
{
    for (;;) {
        qsizetype end = run->pending.indexOf('\n');
        if (end < 0 && run->pending.size() >= kLongestLine)
            end = kLongestLine;
        if (end < 0 && all && !run->pending.isEmpty())
            end = run->pending.size();
        if (end < 0)
            break;
        QByteArray line = run->pending.left(end);
        run->pending.remove(0, end < run->pending.size() && run->pending.at(end) == '\n' ? end + 1 : end);
        if (line.endsWith('\r'))
            line.chop(1);
        _log(QStringLiteral("Action %1: %2").arg(run->quoted, QString::fromUtf8(line)));
    }
}

void ActionProcesses::readOutput(Run* run)
{
    if (run->outputFd < 0)
        return;
    const bool open = drain(run->outputFd, run->pending);
    logOutput(run, false);
    if (!open) {
        // Every writer has closed it (or it failed): nothing more comes. The watch may be in its
        // own signal, so it goes with the run.
        run->outputWatch->setEnabled(false);
        ::close(run->outputFd);
        run->outputFd = -1;
    }
}

void ActionProcesses::checkEnded(Run* run)
{
    if (run->ended)
        return;
    const std::optional<int> status = reap(run->pid);
    if (!status)
        return;
    // What it wrote before it ended is in the pipe; a process it started may hold the pipe open
    // longer, and is not waited for.
    readOutput(run);
    logOutput(run, true);
    if (run->timedOut) {
        // Logged when the limit was reached.
    } else if (WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        // One pass of arguments, so that a "%" in the action's name stays as it is.
        _log(QStringLiteral("Action %1 was ended by signal %2 (%3)")
                 .arg(run->quoted, QString::number(signal), QString::fromLocal8Bit(::strsignal(signal))));
    } else if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
        _log(QStringLiteral("Action %1 exited with status %2").arg(run->quoted, QString::number(WEXITSTATUS(*status))));
    }
    finish(run);
}

void ActionProcesses::run(const QString& name, const QString& fullPath, const QString& parameter)
{
    auto* run = new Run;
    run->name = name;
    run->quoted = u'"' + name + u'"';
    _runs.append(run);

    int output[2] = {-1, -1};
    int error = ::pipe2(output, O_CLOEXEC | O_NONBLOCK) == 0 ? 0 : errno;
    if (!error) {
        // The action's end of the pipe blocks as any output does.
        ::fcntl(output[1], F_SETFL, 0);
        error = spawn(QFile::encodeName(fullPath), parameter.toUtf8(), output[1], run->pid);
        ::close(output[1]);
        run->outputFd = output[0];
    }
    if (error) {
        _log(QStringLiteral("Action %1 could not be started: %2")
                 .arg(run->quoted, QString::fromLocal8Bit(::strerror(error))));
        finish(run);
        return;
    }

    run->outputWatch = std::make_unique<QSocketNotifier>(run->outputFd, QSocketNotifier::Read);
    connect(run->outputWatch.get(), &QSocketNotifier::activated, this, [this, run] { readOutput(run); });

    run->exitFd = static_cast<int>(::syscall(SYS_pidfd_open, run->pid, 0));
    if (run->exitFd >= 0) {
        run->exitWatch = std::make_unique<QSocketNotifier>(run->exitFd, QSocketNotifier::Read);
        connect(run->exitWatch.get(), &QSocketNotifier::activated, this, [this, run] { checkEnded(run); });
    } else {
        run->exitPoll.setInterval(20);
        connect(&run->exitPoll, &QTimer::timeout, this, [this, run] { checkEnded(run); });
        run->exitPoll.start();
    }

    run->limit.setSingleShot(true);
    run->limit.setInterval(_timeLimit);
    connect(&run->limit, &QTimer::timeout, this, [this, run] {
        run->timedOut = true;
        _log(QStringLiteral("Action %1 still running after %2 s: its process group is ended")
                 .arg(run->quoted, QString::number(run->limit.interval() / 1000.0)));
        killGroup(run->pid);
    });
    run->limit.start();
}

void ActionProcesses::finish(Run* run)
{
    if (run->ended)
        return;
    run->ended = true;
    run->limit.stop();
    run->exitPoll.stop();
    if (run->exitWatch)
        run->exitWatch->setEnabled(false);
    if (run->outputWatch)
        run->outputWatch->setEnabled(false);
    _runs.removeOne(run);
    // Its watches may be inside one of their own signals: it goes once that has returned.
    _ended.append(run);
    QTimer::singleShot(0, this, [this] {
        qDeleteAll(_ended);
        _ended.clear();
    });
    emit runEnded(run->name);
}

} // namespace platform::actions
