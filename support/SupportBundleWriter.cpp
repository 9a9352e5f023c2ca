/*
 * Gathers the files of a support request in a new folder, moves aside what exceeds a size bound
 * and zips the result on a worker thread. createSupportFolderAtPath() copies what the worker needs
 * into a Job; startWorker() then writes, filters, splits and zips. The worker talks back through
 * report(), whose eventfd wakes takeReports() on the main thread, and finish() joins it, logs,
 * cleans up and tells the listeners. One bundle runs at a time: _busy is set at the start and
 * cleared in finish(), which the failure paths reach as well.
 */
#include "SupportBundleWriter.h"

#include "Profiler.h"

#include "platform/defaults/Defaults.h"
#include "platform/keyring/Keyring.h"
#include "platform/plist/Value.h"
#include "platform/zip/Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace plist = platform::plist;

const QString SupportBundleWriter::kSizeBoundKey = QStringLiteral("Support Bundle Size Bound");
const QString SupportBundleWriter::kSystemLogLimitKey = QStringLiteral("Support Bundle System Log Limit");

namespace {

// Fills each "%@" in turn.
QString fill(QString text, const QStringList& values)
{
    // The search goes on after the inserted value, so a "%@" within a value, such as a file name,
    // is left as it is. Extra values are dropped and unfilled marks stay.
    qsizetype from = 0;
    for (const QString& v : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

// QSaveFile writes to a temporary file and replaces the target at commit(), so a failure on the
// way leaves the old file as it was. None means success; otherwise the text says what failed.
std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> writePlist(const QString& path, const plist::Value& value)
{
    try {
        const std::string xml = plist::toXml(value);
        return writeWhole(path, QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    } catch (const plist::Error& e) {
        return QString::fromUtf8(e.what());
    }
}

// lstat() looks at the link itself, so a link whose target is gone still counts as an existing
// name.
bool lexists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Every entry below `folder`, at any depth, links not followed.
QStringList entriesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Reads one value from lines of the form KEY=value; the first line with the key wins. One pair of
// equal quotes is taken off, then each escaping backslash is dropped and the character after it
// kept: "Lab \"A\"" gives Lab "A". A missing key gives a null string.
QString keyValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString v = line.mid(key.size() + 1).trimmed();
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        QString out;
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size())
                ++i;
            out.append(v.at(i));
        }
        return out;
    }
    return {};
}

}  // namespace

// One bundle's inputs and outcome. The main thread fills it, hands it to the worker, and reads it
// again once finish() has joined the thread, so it needs no lock. It is held by shared_ptr, since
// queued calls, the keyring callback and the thread each keep it alive.
struct SupportBundleWriter::Job {
    SupportBundleResult result;
    QString parentFolder;
    QString folderName;
    // what the worker writes, taken on the main thread
    QString applicationName;
    QString version;
    QString system;
    bool os105 = false;
    std::optional<QString> rawProfile;
    std::optional<plist::Array> profile;
    plist::Dictionary customer;
    bool copyPlaylists = false;
    QStringList playlists;
    QStringList supportFiles;
    QString preferencesFile;
    QString actionsFolder;
    std::optional<QDateTime> occurred;
    QString bundleName;
    QString crashPrefix;
    QString coredumpctl;
    BundleGathering::SystemLogSources systemLogs;
    qint64 sizeBound = 0;
    QList<QByteArray> secrets;
    decltype(Settings::zipFolder) zipFolder;
    QStringList logLines;  // the worker's, logged on the main thread
};

// Takes over only values above zero; a missing, zero or negative one leaves the setting as it came
// in.
void SupportBundleWriter::applyDefaults(Settings& settings, const platform::defaults::Defaults& defaults)
{
    if (defaults.contains(kSizeBoundKey) && defaults.integer(kSizeBoundKey) > 0)
        settings.sizeBound = defaults.integer(kSizeBoundKey);
    if (defaults.contains(kSystemLogLimitKey) && defaults.integer(kSystemLogLimitKey) > 0)
        settings.systemLogs.journalByteLimit = defaults.integer(kSystemLogLimitKey);
}

SupportBundleWriter::SupportBundleWriter(Profiler& profiler, SupportBundleHost& host, QVariantMap& applicationInfo,
                                         Settings settings, QObject* parent)
    : QObject(parent)
    , _profiler(profiler)
    , _host(host)
    , _applicationInfo(applicationInfo)
    , _settings(std::move(settings))
{
    qRegisterMetaType<SupportBundleResult>();
    // A counter descriptor the worker can write and the event loop can watch. Non-blocking, so
    // that a read with nothing pending returns at once. If it cannot be had, startWorker() gives
    // the bundle up, since its end could not be announced.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd >= 0) {
        _wakeNotifier = new QSocketNotifier(_wakeFd, QSocketNotifier::Read, this);
        connect(_wakeNotifier, &QSocketNotifier::activated, this, &SupportBundleWriter::takeReports);
    }
}

// Waits for a running worker first, because the thread uses this object and writes to _wakeFd. The
// notifier goes before the descriptor is closed, so it does not watch a closed one. A bundle that
// ends during this wait sends no completion.
SupportBundleWriter::~SupportBundleWriter()
{
    if (_worker.joinable())
        _worker.join();
    delete _wakeNotifier;
    if (_wakeFd >= 0)
        ::close(_wakeFd);
}

// Called on the worker. Leaves the newest value in the slots and wakes the main loop, so a slow
// main thread skips intermediate fractions instead of piling them up. A done once set stays until
// takeReports() takes it.
void SupportBundleWriter::report(double fraction, bool done)
{
    {
        std::lock_guard lock(_reportLock);
        _pendingProgress = fraction;
        _pendingDone = _pendingDone || done;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(_wakeFd, &one, sizeof one);
}

void SupportBundleWriter::takeReports()
{
    std::uint64_t count = 0;
    // The counter is emptied before the slots are read: a report that comes in between makes the
    // descriptor readable again, at worst for one empty round. In the other order its wake-up
    // could be lost.
    [[maybe_unused]] const ssize_t r = ::read(_wakeFd, &count, sizeof count);
    std::optional<double> progressed;
    bool done = false;
    {
        std::lock_guard lock(_reportLock);
        progressed = _pendingProgress;
        done = _pendingDone;
        _pendingProgress.reset();
        _pendingDone = false;
    }
    if (progressed)
        emit progress(*progressed);
    // finish() takes its own copy of the pointer, which keeps the job alive when it resets _job.
    if (done && _job)
        finish(_job);
}

void SupportBundleWriter::log(const QString& line) const
{
    if (_log)
        _log(line);
    else
        _profiler.log(line);
}

// Drops blanks, apostrophes, slashes and control characters, so that the name is one path
// component. With the bundle name "My App", the computer "Lab/2" and index 3 the result starts
// with MyApp-Lab2- and ends with -3.
QString SupportBundleWriter::folderName(const QString& bundleName, const QString& computerName, const QDateTime& date, int index)
{
    const QString raw = bundleName + QLatin1Char('-') + computerName + QLatin1Char('-')
                        + date.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")) + QLatin1Char('-') + QString::number(index);
    QString name;
    for (QChar c : raw) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\'') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        name.append(c);
    }
    return name;
}

// The first index whose four names are all free wins: the folder, the set-aside folder and the zip
// of each. Checking them all keeps the later steps from running into what an earlier bundle left.
// If only the zip with index 0 exists, index 1 is taken. None when all 100 are in use.
std::optional<QString> SupportBundleWriter::chooseFolderPath(const QString& parentFolder, const QString& bundleName,
                                                             const QString& computerName, const QDateTime& date)
{
    for (int index = 0; index < 100; ++index) {
        const QString path = parentFolder + QLatin1Char('/') + folderName(bundleName, computerName, date, index);
        if (!lexists(path) && !lexists(path + QStringLiteral(".zip")) && !lexists(path + QStringLiteral("_TooLarge"))
            && !lexists(path + QStringLiteral("_TooLarge.zip")))
            return path;
    }
    return std::nullopt;
}

// Prefers the descriptive name from the machine info file, then the settings' function, then the
// system's host name; hostNameOnly skips the file.
QString SupportBundleWriter::computerName(bool hostNameOnly) const
{
    if (!hostNameOnly) {
        QFile file(_settings.machineInfoPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QString pretty = keyValue(QString::fromUtf8(file.read(65536)), QStringLiteral("PRETTY_HOSTNAME"));
            if (!pretty.isEmpty())
                return pretty;
        }
    }
    if (_settings.hostName)
        return _settings.hostName();
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}

std::optional<QString> SupportBundleWriter::saveApplicationInfosToFileAtPath(const QString& bundle, const QString& name,
                                                                             const QString& version, const QString& system)
{
    plist::Dictionary d;
    d.set("ApplicationName", plist::Value(name.toStdString()));
    d.set("Version", plist::Value(version.toStdString()));
    if (!system.isEmpty())
        d.set("OperatingSystem", plist::Value(system.toStdString()));
    return writePlist(bundle + QStringLiteral("/Application Info.plist"), plist::Value(std::move(d)));
}

// The raw text goes first and is written as UTF-8 without parsing; with neither form, no file is
// made and that is no error.
std::optional<QString> SupportBundleWriter::saveXmlSystemProfilerFileAtPath(const QString& bundle, const std::optional<QString>& rawText,
                                                                            const std::optional<plist::Array>& profile)
{
    const QString path = bundle + QStringLiteral("/System Profiler.spx");
    if (rawText)
        return writeWhole(path, rawText->toUtf8());
    if (profile)
        writePlist(path, plist::Value(*profile));  // only the raw form reports an error
    return std::nullopt;
}

plist::Dictionary SupportBundleWriter::customerInfos(const Profiler& profiler, const QString& contactSupportVersion)
{
    auto s = [](const QString& t) { return plist::Value(t.toStdString()); };
    // Unlike yourName() and its like, problemDescription() comes back unescaped, so its line feeds
    // are made the two characters backslash and n here.
    QString description = profiler.problemDescription();
    description.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    plist::Dictionary d;
    d.set("yourName", s(profiler.yourName()));
    d.set("yourCompany", s(profiler.yourCompany()));
    d.set("requesterType", s(profiler.requesterType()));
    d.set("endUserCompagny", s(profiler.endUserCompany()));
    d.set("email", s(profiler.email()));
    d.set("title", s(profiler.title()));
    d.set("problemDescription", s(description));
    // With no date set this writes second 0, that is the start of 1970.
    d.set("occuredDate", plist::Value(plist::Date{profiler.occuredDate().toSecsSinceEpoch()}));
    d.set("alreadySearched", s(profiler.alreadySearchedInDB() ? QStringLiteral("YES") : QStringLiteral("NO")));
    d.set("contactSupportVersion", s(contactSupportVersion));
    return d;
}

void SupportBundleWriter::addSetAsideEntries(plist::Dictionary& infos, const QStringList& moved, const QString& tooLargeZipPath)
{
    plist::Array names;
    for (const QString& name : moved)
        names.emplace_back(name.toStdString());
    infos.set("filesSetAside", plist::Value(std::move(names)));
    infos.set("filesSetAsideZip", plist::Value(QFileInfo(tooLargeZipPath).fileName().toStdString()));
}

std::optional<QString> SupportBundleWriter::saveCustomerInfosToFileAtPath(const QString& bundle, const plist::Dictionary& infos)
{
    return writePlist(bundle + QStringLiteral("/Customer Infos.plist"), plist::Value(infos));
}

// Gives the size of a link itself, not of its target, and 0 for a path that cannot be examined, so
// that one such entry does not stop a sum.
qint64 SupportBundleWriter::fileSizeAtPath(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return static_cast<qint64>(st.st_size);
}

std::optional<QDateTime> SupportBundleWriter::creationDateAtPath(const QString& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    // Some file systems record no birth time; the mask tells whether it was filled in, and the
    // modification time serves otherwise.
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

// Folders add the size of their own entry too, so the sum can be above that of the files alone.
qint64 SupportBundleWriter::folderSizeAtPath(const QString& path)
{
    qint64 total = 0;
    for (const QString& entry : entriesBelow(path))
        total += fileSizeAtPath(entry);
    return total;
}

// Keeps the small entries and moves the large ones: sorted by size, an entry is moved when the
// running total including it exceeds the bound. With a bound of 10 and sizes 2, 3, 4 and 6 the
// totals are 2, 5, 9 and 15, so only the 6 moves. A total equal to the bound stays. Returns the
// bare names of what was moved, which can be an empty list even when the folder was too large.
QStringList SupportBundleWriter::checkSupportFolderSizeBeforeZip(const QString& folder, const QString& tooLargeFolder, qint64 bound,
                                                                 bool* wasTooLarge)
{
    *wasTooLarge = false;
    QStringList moved;
    if (folderSizeAtPath(folder) <= bound)
        return moved;
    *wasTooLarge = true;
    QDir().mkpath(tooLargeFolder);

    struct Entry {
        QString path;
        qint64 size;
    };
    std::vector<Entry> entries;
    for (const QString& path : entriesBelow(folder)) {
        // Entries with this prefix are neither moved for their own size nor counted in the running
        // total.
        if (QFileInfo(path).fileName().startsWith(QStringLiteral("Schedule (")))
            continue;
        entries.push_back({path, fileSizeAtPath(path)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The path breaks ties, so that the same folder gives the same choice each time.
        return a.size != b.size ? a.size < b.size : a.path < b.path;
    });
    qint64 total = 0;
    for (const Entry& e : entries) {
        total += e.size;
        if (total <= bound || !lexists(e.path))
            continue;  // an entry inside a folder already moved is not found
        const QString name = QFileInfo(e.path).fileName();
        const QString target = tooLargeFolder + QLatin1Char('/') + name;
        // rename() would silently replace a file of the same name, so the second one stays in the
        // bundle.
        if (lexists(target))
            continue;
        if (::rename(QFile::encodeName(e.path).constData(), QFile::encodeName(target).constData()) == 0)
            moved << name;
    }
    return moved;
}

// Breaks are the two characters backslash and n, the form customerInfos() also gives the
// description this text is added to.
QString SupportBundleWriter::tooLargeWarning(const QStringList& moved, const QString& tooLargeZipPath)
{
    QString names;
    for (const QString& n : moved)
        names += n + QStringLiteral("\\n");
    return fill(QStringLiteral("\\n\\n\\nWarning!\\nThe following files could not be attached to the ticket as they were too big.\\n%@\\n\\n"
                               "They all have been zipped into one file (%@) on the user computer. This file still needs to be sent "
                               "separately (using a FTP server or other File Sharing Service).\\nThe ticket will only be processed when "
                               "these files are received.\\n\\n"),
                {names, tooLargeZipPath});
}

QString SupportBundleWriter::gatherLogsResultTitle()
{
    return QStringLiteral("You're almost done!");
}

QString SupportBundleWriter::gatherLogsResultText(const SupportBundleResult& result, const QString& deskAddress)
{
    if (result.supportFolderWasTooLarge) {
        const QString where = result.zippedSupportFolderPath + QLatin1Char('\n') + result.tooLargeZipPath;
        return fill(QStringLiteral("All the files required for support have been gathered and compressed in one file.\n\nYou can find the "
                                   "file here\n%@\n\nNow you will need to either create or update a support ticket on our support desk "
                                   "from a computer with internet access.\nYou can access our support desk here: "),
                    {where})
               + QLatin1Char('"') + deskAddress + QLatin1Char('"')
               + QStringLiteral("\n\nNote that the zip file is too big (over the 7MB limit) and you won't be able to attach it on the "
                                "support desk. Before going on our support desk upload this file to an FTP server or a file sharing "
                                "service and send us the link and credentials when you create the support ticket.");
    }
    return fill(QStringLiteral("All the files required for support have been gathered and compressed in one file.\nYou can find the file "
                               "here:\n%@\n\nNow you will need to either create or update a support ticket on our support desk from a "
                               "computer with Internet access.\n\nYou can access our support desk here: %@"),
                {result.zippedSupportFolderPath, deskAddress});
}

// Replaces each occurrence by eight asterisks, so that the secret's length does not show. Links
// are not followed, so no file outside the folder gets rewritten.
void SupportBundleWriter::filterSecrets(const QString& folder, const QList<QByteArray>& secrets)
{
    QList<QByteArray> wanted;
    // An empty pattern would match in every file, so empty secrets are dropped first.
    for (const QByteArray& s : secrets)
        if (!s.isEmpty())
            wanted << s;
    if (wanted.isEmpty())
        return;
    for (const QString& path : entriesBelow(folder)) {
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        file.close();
        if (bytes.contains('\0'))
            continue;  // not a text file
        bool changed = false;
        for (const QByteArray& s : wanted) {
            if (bytes.contains(s)) {
                bytes.replace(s, QByteArrayLiteral("********"));
                changed = true;
            }
        }
        if (changed)
            writeWhole(path, bytes);
    }
}

// Returns false only while another bundle is under way; a failure found later still gives true
// here and comes with the result through finish(). What the worker will read is copied into the
// job here, so later changes in the form do not reach a running bundle.
bool SupportBundleWriter::createSupportFolderAtPath(const QString& parentFolder, int action, std::optional<QDateTime> replyDate)
{
    if (_busy)
        return false;
    _busy = true;
    if (_worker.joinable())
        _worker.join();

    auto job = std::make_shared<Job>();
    job->result.action = action;  // each bundle starts from a fresh result
    // An update is dated by the reply. This must come before the folder name, the support file
    // search and the job are made from the date; a replyDate of none clears it.
    if (action == kUpdateWithAttachment)
        _profiler.setOccuredDate(replyDate);
    if (auto info = _host.applicationInformationForSupport())
        _applicationInfo = *info;

    const QString bundleName = _applicationInfo.value(QStringLiteral("bundleName")).toString();
    const bool os105 = _applicationInfo.value(QStringLiteral("macOSVersionString")).toString().startsWith(QStringLiteral("10.5"));
    const auto folder = chooseFolderPath(parentFolder, bundleName, computerName(os105), _profiler.occuredDate());
    if (!folder) {
        job->result.error = QStringLiteral("No support folder could be named: the names with the indexes 0 to 99 are all taken in %1.")
                                .arg(parentFolder);
        // Queued, so that the listeners hear of the failure after this call has returned, as with
        // a bundle that ran.
        QMetaObject::invokeMethod(this, [this, job]() { finish(job); }, Qt::QueuedConnection);
        return true;
    }
    job->parentFolder = QFileInfo(*folder).absolutePath();
    job->folderName = QFileInfo(*folder).fileName();
    job->result.folderPath = *folder;
    job->result.zippedSupportFolderPath = *folder + QStringLiteral(".zip");
    job->result.tooLargeFolderPath = *folder + QStringLiteral("_TooLarge");
    job->result.tooLargeZipPath = *folder + QStringLiteral("_TooLarge.zip");

    job->applicationName = _profiler.applicationName();
    job->version = _profiler.version();
    job->system = _applicationInfo.value(QStringLiteral("operatingSystemName")).toString();
    job->os105 = os105;
    if (os105)
        job->rawProfile = _profiler.xmlSystemProfileForOS105();
    else
        job->profile = _profiler.xmlSystemProfile();
    job->customer = customerInfos(_profiler, _applicationInfo.value(QStringLiteral("contactSupportVersion")).toString());
    job->copyPlaylists = _host.showInvolvedPlaylistsView();
    job->playlists = _profiler.playlistsInvolved();
    _profiler.setSupportFilesPath(_host.supportFilePathsWithDate(_profiler.occuredDate()));
    job->supportFiles = _profiler.supportFilesPath();
    job->preferencesFile = _profiler.preferencesFilePath();
    job->actionsFolder = _profiler.actionsFolderPath();
    job->occurred = _profiler.hasOccuredDate() ? std::optional<QDateTime>(_profiler.occuredDate()) : std::nullopt;
    job->bundleName = bundleName;
    job->crashPrefix = !_settings.crashPrefix.isEmpty()                 ? _settings.crashPrefix
                       : QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                                        : QString();
    job->coredumpctl = _settings.coredumpctl;
    job->systemLogs = _settings.systemLogs;
    job->sizeBound = _settings.sizeBound;
    job->secrets = _sessionSecrets;
    job->zipFolder = _settings.zipFolder;
    if (!job->zipFolder)
        job->zipFolder = [](const std::string& parent, const std::string& name, const std::string& zipPath,
                            const platform::zip::Progress& progress) { return platform::zip::zipFolder(parent, name, zipPath, progress); };

    if (_settings.keyring && !_settings.keyringService.isEmpty()) {
        // The answer may come after this object is gone; the job is then dropped.
        QPointer<SupportBundleWriter> self(this);
        _settings.keyring->read(_settings.keyringService, _settings.keyringAccount, [self, job](const platform::keyring::Result& r) {
            if (!self)
                return;
            if (r.ok())
                job->secrets << r.secret;
            self->startWorker(job);
        });
    } else {
        startWorker(job);
    }
    return true;
}

void SupportBundleWriter::startWorker(std::shared_ptr<Job> job)
{
    if (_wakeFd < 0) {
        job->result.error = QStringLiteral("No support folder could be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QMetaObject::invokeMethod(this, [this, job]() { finish(job); }, Qt::QueuedConnection);
        return;
    }
    _job = job;
    // The worker touches only the job (the main thread leaves it alone until the worker is
    // done) and the report slots.
    _worker = std::thread([this, job]() {
        auto report = [this](double fraction) { this->report(fraction, false); };
        const QString folder = job->result.folderPath;
        // A failure in the writing steps is only noted and the work goes on; the outcome of the
        // zipping alone decides whether the bundle succeeded.
        if (!QDir().mkpath(folder))
            job->logLines << QStringLiteral("Create Plenwick Support Folder error: %1").arg(QStringLiteral("cannot create %1").arg(folder));
        if (auto e = saveApplicationInfosToFileAtPath(folder, job->applicationName, job->version, job->system))
            job->logLines << QStringLiteral("Save application infos error: %1").arg(*e);
        if (auto e = saveXmlSystemProfilerFileAtPath(folder, job->rawProfile, job->profile))
            job->logLines << QStringLiteral("Save xml system profiler error: %1").arg(*e);
        if (auto e = saveCustomerInfosToFileAtPath(folder, job->customer))
            job->logLines << QStringLiteral("Save customer infos error: %1").arg(*e);
        report(0.05);
        if (job->copyPlaylists)
            BundleGathering::copyListInto(job->playlists, folder, QStringLiteral("Playlists Involved"));
        BundleGathering::copyItem(job->actionsFolder, folder);
        BundleGathering::copyItem(job->preferencesFile, folder);
        BundleGathering::copyCrashReport(folder, job->bundleName, job->crashPrefix, job->occurred, job->coredumpctl);
        BundleGathering::copySystemLogs(folder, job->systemLogs, job->occurred);
        BundleGathering::copyListInto(job->supportFiles, folder, QStringLiteral("Support Files"));
        // Placed after the last copy and before the size check, so that copied files are filtered
        // whether they stay or are set aside.
        filterSecrets(folder, job->secrets);
        report(0.15);

        SupportBundleResult& r = job->result;
        r.movedEntries = checkSupportFolderSizeBeforeZip(folder, r.tooLargeFolderPath, job->sizeBound, &r.supportFolderWasTooLarge);
        if (!r.movedEntries.isEmpty()) {
            // The bundle says what it lacks and where that went.
            plist::Dictionary customer = job->customer;
            addSetAsideEntries(customer, r.movedEntries, r.tooLargeZipPath);
            // Replaces the file written at the start, or writes it anew if it was itself set
            // aside.
            if (auto e = saveCustomerInfosToFileAtPath(folder, customer))
                job->logLines << QStringLiteral("Save customer infos error: %1").arg(*e);
        }
        // Progress from 0.15 to 1.0 is shared by the zips: a single zip takes it all, two take
        // half each. With two, the first ends at 0.15 + 0.85 * 0.5 = 0.575 and the second runs
        // from there to 1.0.
        const double mainShare = r.supportFolderWasTooLarge ? 0.5 : 1.0;
        auto zipped = job->zipFolder(job->parentFolder.toStdString(), job->folderName.toStdString(),
                                               r.zippedSupportFolderPath.toStdString(),
                                               [&](double f) { report(0.15 + 0.85 * mainShare * f); });
        // The second zip is made only after a good first one and its outcome replaces the first's,
        // so ok means that both were written.
        if (zipped.ok && r.supportFolderWasTooLarge) {
            zipped = job->zipFolder(job->parentFolder.toStdString(), QFileInfo(r.tooLargeFolderPath).fileName().toStdString(),
                                              r.tooLargeZipPath.toStdString(), [&](double f) { report(0.15 + 0.85 * (0.5 + 0.5 * f)); });
        }
        r.ok = zipped.ok;
        if (!zipped.ok)
            r.error = QString::fromStdString(zipped.error);
        // Has to stay the last step: finish() joins the thread on this report, so work added after
        // it would hold up the main thread.
        this->report(1.0, true);
    });
}

// Ends each bundle on the main thread, whether it ran or failed before the worker. The join comes
// before the job is read, since it makes the worker's writes visible here.
void SupportBundleWriter::finish(std::shared_ptr<Job> job)
{
    if (_worker.joinable())
        _worker.join();
    _job.reset();
    for (const QString& line : job->logLines)
        log(line);
    SupportBundleResult& r = job->result;
    // Done before the listeners are told, so that they read the description with the warning. The
    // copy in the bundle keeps the text without it and lists the names under filesSetAside.
    if (!r.movedEntries.isEmpty())
        _profiler.setProblemDescription(_profiler.problemDescription() + tooLargeWarning(r.movedEntries, r.tooLargeZipPath));
    // The folder goes only once the zipping has succeeded; after a failure it stays, so what was
    // gathered is not lost.
    if (r.ok) {
        if (!QDir(r.folderPath).removeRecursively())
            log(QStringLiteral("Remove plenwick support folder failed: %1").arg(QStringLiteral("cannot remove %1").arg(r.folderPath)));
    } else if (!r.error.isEmpty() && !r.folderPath.isEmpty()) {
        log(QStringLiteral("Zip support folder failed: %1").arg(r.error));
    }
    _result = r;
    // Cleared before the callbacks, so that a listener can start the next bundle from within one.
    _busy = false;
    if (auto* delegate = _profiler.delegate())
        delegate->supportFolderZipped();
    emit supportFolderZipped(_result);
}
