/*
 * Runs the helper's commands through a shell without blocking, parses what they print, and hands
 * out the form's texts in a JSON-safe form. A request goes through sendCommand(), whose child
 * process collects output until it ends; the completion handler then stores the parsed value and
 * tells the delegate. The delegate is told of a missing or unreadable result too, so it must look
 * at the stored value. The copy methods pass stored paths and dates on to BundleGathering, so
 * these have to be set before a copy is asked for.
 */
#include "Profiler.h"

#include "BundleGathering.h"

#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"
#include "platform/defaults/FileHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The delegate is asked for its applicationInfo() during construction, so it must be able to
// answer by then. Name and version are taken once here, whereas macOSVersionString() asks again on
// each call.
Profiler::Profiler(ProfilerDelegate_Protocol* delegate, QObject* parent)
    : QObject(parent)
    , _delegate(delegate)
    , _helperFolder(defaultHelperFolder())
    , _temporaryProfilePath(defaultTemporaryProfilePath())
{
    _applicationName = gatherApplicationName();
    _version = gatherVersion();
    if (platform::defaults::Defaults::hasStandard())
        _preferencesFilePath = platform::defaults::Defaults::standard().filePath();
    if (QCoreApplication::instance())
        _actionsFolderPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
}

Profiler::~Profiler() = default;

QString Profiler::gatherApplicationName() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleName")).toString() : QString();
}

QString Profiler::gatherVersion() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("bundleVersion")).toString() : QString();
}

QString Profiler::macOSVersionString() const
{
    return _delegate ? _delegate->applicationInfo().value(QStringLiteral("macOSVersionString")).toString() : QString();
}

namespace {
QString jsonSafeOrEmpty(const QString& text)
{
    return text.isNull() ? QString("") : Profiler::makeStringComplientForJsonFormat(text);
}
}  // namespace

QString Profiler::yourName() const { return jsonSafeOrEmpty(_yourName); }
QString Profiler::yourCompany() const { return jsonSafeOrEmpty(_yourCompany); }
QString Profiler::email() const { return jsonSafeOrEmpty(_email); }
QString Profiler::title() const { return jsonSafeOrEmpty(_title); }
QString Profiler::endUserCompany() const { return jsonSafeOrEmpty(_endUserCompany); }

void Profiler::setEmail(const QString& email)
{
    if (email.isNull()) {
        _email = QString();
        return;
    }
    QString stored = email;
    stored.remove(QLatin1Char(' '));
    _email = stored;
}

QDateTime Profiler::occuredDate() const
{
    return _occuredDate ? *_occuredDate : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QString Profiler::makeStringComplientForJsonFormat(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Backslashes must go before the next two steps add their own; in the other order a tab would
    // end up as a plain t. The text a"b\c becomes a'bc.
    out.remove(QLatin1Char('\\'));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

// A key found with nothing after it gives an empty text, not none, so a caller can tell the two
// apart. With the key "Model Name: " and a line feed as the end, a line "Model Name: X1" gives
// "X1".
std::optional<QString> Profiler::stringBetween(const QString& key, const QString& text, QChar endChar)
{
    const qsizetype start = text.indexOf(key);
    if (key.isEmpty() || start < 0)
        return std::nullopt;
    QString collected;
    for (qsizetype i = start + key.size(); i < text.size(); ++i) {
        if (text.at(i) == endChar)
            break;
        collected.append(text.at(i));
        if (i >= 100000)
            break;
    }
    return collected;
}

QString Profiler::defaultHelperFolder()
{
    // Installed, the helper folder lies beside the programs' folder; in the build tree the
    // programs sit one folder deeper than the build's top, where the helper folder is.
    const QString programFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../" CORVANE_HELPER_DIR));
    // An executable helper decides for the installed folder. The build folder is returned
    // untested, so a missing helper shows only when the shell cannot find the command.
    if (QFileInfo(installed + QStringLiteral("/system_profiler")).isExecutable())
        return installed;
    return QStringLiteral(CORVANE_HELPER_BUILD_DIR);
}

QString Profiler::defaultTemporaryProfilePath()
{
    return platform::defaults::cacheHome() + QStringLiteral("/Plenwick Media/Temp profiler.plist");
}

void Profiler::log(const QString& line) const
{
    if (_log)
        _log(line);
    else
        platform::appbase::diagnosticLog(line.toStdString());
}

void Profiler::sendCommand(const QString& command, const QString& directory, CommandHandler handler)
{
    auto* process = new QProcess(this);
    if (!directory.isEmpty())
        process->setWorkingDirectory(directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = environment.value(QStringLiteral("PATH"));
    // An empty PATH gets no colon after the helper folder, because an empty element would make the
    // shell search the current folder too.
    environment.insert(QStringLiteral("PATH"), path.isEmpty() ? _helperFolder : _helperFolder + QLatin1Char(':') + path);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    QString text = command;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));

    auto output = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QPointer<Profiler> self(this);
    // A crash raises both errorOccurred and finished, so the flag lets only the first of them read
    // the rest of the output and call the handler. The handler gets whatever was printed, even
    // after a failure, and no exit code.
    auto finish = [self, process, output, done, handler]() {
        if (*done)
            return;
        *done = true;
        *output += process->readAllStandardOutput();
        process->deleteLater();
        if (self && handler)
            (self.data()->*handler)(*output);
    };
    // The process is the context: nothing queued for it runs once it is gone.
    connect(process, &QProcess::readyReadStandardOutput, process, [process, output]() { *output += process->readAllStandardOutput(); });
    // Queued, so that the handler cannot run before sendCommand() has returned, even when the
    // start fails at once.
    connect(process, &QProcess::finished, process, [finish](int, QProcess::ExitStatus) { finish(); }, Qt::QueuedConnection);
    connect(process, &QProcess::errorOccurred, process,
            [finish, process](QProcess::ProcessError error) {
                // A failed start brings no finished signal, so this is its one way to the handler,
                // with empty output. An error while the child still runs does not end the wait.
                if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning)
                    finish();
            },
            Qt::QueuedConnection);
    // The shell interprets the text, so a caller must quote paths with blanks itself.
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), text});
}

void Profiler::getDeviceModelName()
{
    sendCommand(QStringLiteral("system_profiler SPHardwareDataType"), {}, &Profiler::deviceModelNameRetrieved);
}

// Without a model name line in the output the value becomes none, which also replaces the initial
// "unknown_device".
void Profiler::deviceModelNameRetrieved(const QByteArray& output)
{
    _deviceModelName = stringBetween(QStringLiteral("Model Name: "), QString::fromUtf8(output), QLatin1Char('\n'));
    if (_delegate)
        _delegate->deviceModelNameRetrieved();
}

void Profiler::gatherXmlSystemProfileThread()
{
    sendCommand(QStringLiteral("system_profiler -xml -detailLevel full"), {}, &Profiler::systemProfilerRetrieved);
}

namespace {
// Writes the bytes to a file only the user can read, replacing it whole; false on any failure.
bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The temporary file lies in the target's folder, so that the rename stays within one file
    // system and replaces the target in one step. mkstemp() writes the chosen name into the
    // pattern, hence the second, changeable copy.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    QByteArray pattern = temporary;
    const int fd = ::mkstemp(pattern.data());  // 0600
    if (fd < 0)
        return false;
    const bool written = platform::defaults::writeAll(fd, bytes.toStdString()) || bytes.isEmpty();
    const bool closed = ::close(fd) == 0;
    // The rename runs only after a good write and close, so an incomplete file does not take the
    // target's place.
    if (!written || !closed || ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}
}  // namespace

void Profiler::systemProfilerRetrieved(const QByteArray& output)
{
    const QString text = QString::fromUtf8(output);
    // On 10.5 the raw text is kept unparsed; SupportBundleWriter writes it to the bundle as it is.
    if (macOSVersionString().startsWith(QStringLiteral("10.5"))) {
        _xmlSystemProfileForOS105 = text;
    } else {
        bool failed = false;
        // Cleared first, so that a failed run leaves no profile instead of the one from an earlier
        // run.
        _xmlSystemProfile.reset();
        if (!writePrivateFile(_temporaryProfilePath, text.toUtf8())) {
            failed = true;
        } else {
            try {
                platform::plist::Value value = platform::plist::readFile(QFile::encodeName(_temporaryProfilePath).toStdString());
                if (const auto* array = value.ifArray())
                    _xmlSystemProfile = *array;
                else
                    failed = true;
            } catch (const platform::plist::Error&) {
                failed = true;
            }
            QFile::remove(_temporaryProfilePath);
        }
        if (failed)
            log(QStringLiteral("Gather SystemProfiler failed"));
    }
    if (_delegate)
        _delegate->systemProfileRetrieved();
}

void Profiler::copyPlaylistsInvolvedFilesAtPath(const QString& bundle) const
{
    BundleGathering::copyListInto(_playlistsInvolved, bundle, QStringLiteral("Playlists Involved"));
}

void Profiler::copySupportFilesAtPath(const QString& bundle) const
{
    BundleGathering::copyListInto(_supportFilesPath, bundle, QStringLiteral("Support Files"));
}

void Profiler::copyPreferencesFilesAtPath(const QString& bundle) const
{
    BundleGathering::copyItem(_preferencesFilePath, bundle);
}

void Profiler::copyActionsFolderToPath(const QString& bundle) const
{
    BundleGathering::copyItem(_actionsFolderPath, bundle);
}

// The name is asked of the delegate anew, so setApplicationName() has no effect here. The date is
// passed as the optional itself, not through occuredDate(), so no date stays no date rather than
// 1970.
void Profiler::copyCrashLogToPath(const QString& bundle) const
{
    const QString prefix = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
    BundleGathering::copyCrashReport(bundle, gatherApplicationName(), prefix, _occuredDate, QStringLiteral("coredumpctl"));
}

void Profiler::copySystemLogsToPath(const QString& bundle) const
{
    BundleGathering::copySystemLogs(bundle, {}, _occuredDate);
}
