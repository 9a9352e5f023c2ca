#include "platform/actions/Actions.h"

#include "platform/appbase/DiagnosticLog.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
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
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (isActionFile(path))
            actions.append({actionName(entries.fileName()), path});
    }
    return actions;
}

// One run: its process, its time limit and the output line being gathered.
struct ActionProcesses::Run {
    QString name;
    QProcess process;
    QTimer limit;
    qint64 pid = 0;
    bool timedOut = false;
    bool ended = false;
    QByteArray pending;
};

namespace {

// A line of output longer than this is logged in pieces.
constexpr qsizetype kLongestLine = 4096;

void killGroup(qint64 pid)
{
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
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
        run->process.disconnect();
        run->limit.disconnect();
        killGroup(run->pid);
        run->process.waitForFinished(5000);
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

void ActionProcesses::run(const QString& name, const QString& fullPath, const QString& parameter)
{
    auto* run = new Run;
    run->name = name;
    _runs.append(run);
    QProcess& process = run->process;
    process.setProgram(fullPath);
    process.setArguments({parameter});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that the time limit ends whatever the action started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    const QString quoted = u'"' + name + u'"';
    auto logOutput = [this, run, quoted](bool all) {
        run->pending += run->process.readAll();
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
            _log(QStringLiteral("Action %1: %2").arg(quoted, QString::fromUtf8(line)));
        }
    };
    connect(&process, &QProcess::readyReadStandardOutput, this, [logOutput] { logOutput(false); });
    connect(&process, &QProcess::finished, this, [this, run, quoted, logOutput](int code, QProcess::ExitStatus status) {
        logOutput(true);
        if (run->timedOut) {
            // Logged when the limit was reached.
        } else if (status == QProcess::CrashExit) {
            _log(QStringLiteral("Action %1 was ended by signal %2 (%3)")
                     .arg(quoted)
                     .arg(code)
                     .arg(QString::fromLocal8Bit(::strsignal(code))));
        } else if (code != 0) {
            _log(QStringLiteral("Action %1 exited with status %2").arg(quoted).arg(code));
        }
        finish(run);
    });
    connect(&process, &QProcess::errorOccurred, this, [this, run, quoted](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        _log(QStringLiteral("Action %1 could not be started: %2").arg(quoted, run->process.errorString()));
        finish(run);
    });

    run->limit.setSingleShot(true);
    run->limit.setInterval(_timeLimit);
    connect(&run->limit, &QTimer::timeout, this, [this, run, quoted] {
        run->timedOut = true;
        _log(QStringLiteral("Action %1 still running after %2 s: its process group is ended")
                 .arg(quoted)
                 .arg(static_cast<double>(_timeLimit.count()) / 1000.0));
        killGroup(run->pid);
    });

    process.start();
    if (run->ended)
        return;
    run->pid = process.processId();
    run->limit.start();
}

void ActionProcesses::finish(Run* run)
{
    if (run->ended)
        return;
    run->ended = true;
    run->limit.stop();
    _runs.removeOne(run);
    // The process is inside one of its own signals: it goes once that has returned.
    _ended.append(run);
    QTimer::singleShot(0, this, [this] {
        qDeleteAll(_ended);
        _ended.clear();
    });
    emit runEnded(run->name);
}

} // namespace platform::actions
